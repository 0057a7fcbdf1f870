/*
 * Opens the database behind a password gate and changes its password, keeping the password that
 * works in the caller's DatabaseLogin. The open first creates a missing file. It then probes with
 * the known password and prompts until a probe passes, the operator cancels or three probes have
 * failed.
 */
#include "app/LoginGate.h"

#include <QFileInfo>

#include "common/Prompter.h"
#include "db/Database.h"
#include "db/DbError.h"

namespace station {

namespace {
constexpr int kMaxFailures = 3;
}

bool OpenDatabaseWithLogin(DatabaseLogin& login, PasswordPrompt& prompt, Prompter& prompter) {
    if (!QFileInfo::exists(login.path)) {
        try {
            db::Database::CreateFile(login.path);
        } catch (const db::DbError& error) {
            prompter.showError(error.text());
            return false;
        }
    }
    int failures = 0;
    QString attempt = login.password;
    for (;;) {
        try {
            db::Database::Probe(login.path, attempt);
            login.password = attempt;
            return true;
        } catch (const db::DbError& error) {
            // The known password counts as the first attempt: it fails, two typed passwords fail,
            // and the third failure ends here, so the prompt shows at most twice.
            if (++failures >= kMaxFailures) {
                MessageBoxAuto(prompter, QStringLiteral("密码无效。"), 0);
                return false;
            }
            const std::optional<QString> typed = prompt.askPassword(error.text());
            // Cancelling leaves without a message.
            if (!typed) {
                return false;
            }
            attempt = *typed;
        }
    }
}

bool ChangeDatabasePassword(db::Database& database, DatabaseLogin& login,
                            const QString& newPassword, Prompter& prompter) {
    try {
        database.changePassword(newPassword);
    } catch (const db::DbError& error) {
        // When only the reopen after the swap failed, the file already has the new password.
        login.password = database.password();
        prompter.showError(error.text());
        return false;
    }
    login.password = newPassword;
    return true;
}

}  // namespace station
