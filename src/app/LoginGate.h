#pragma once

#include <QString>
#include <optional>

namespace station {
namespace db {
class Database;
}

class Prompter;

// The database file and the password known for it. The password lives in memory only.
struct DatabaseLogin {
    QString path;
    QString password;
};

// Asks the operator for the database password. The same prompt serves every attempt, so what
// was typed last is still there. `engineText` is the reason the last attempt failed.
class PasswordPrompt {
public:
    virtual ~PasswordPrompt() = default;
    // The password typed, or nothing when the operator cancelled.
    virtual std::optional<QString> askPassword(const QString& engineText) = 0;
};

// The start-up gate of the database: creates a missing file, tries the known password first,
// then prompts at most twice; the third failure ends with "密码无效。". On success the password
// that opened the file is in `login.password`.
bool OpenDatabaseWithLogin(DatabaseLogin& login, PasswordPrompt& prompt, Prompter& prompter);

// Gives the open file a new password (empty: none). On success `login.password` becomes the new
// one; on failure the reason is shown and `login.password` is the password the file has then
// (the old one, unless only the reopen after the swap failed).
bool ChangeDatabasePassword(db::Database& database, DatabaseLogin& login,
                            const QString& newPassword, Prompter& prompter);

}  // namespace station
