// The database gate at start-up and the password change, on real files.
#include <QFileInfo>
#include <QTest>

#include "app/LoginGate.h"
#include "common/Prompter.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDataDir.h"

using namespace station;

namespace {

// Holds both a double and a single quote, so the tests cover a password containing both quote
// characters.
const QString kPassword = QStringLiteral("s3\"cr'et");
// In an answer list, stands for the operator pressing 取消.
const QString kCancel = QStringLiteral("<cancel>");

// Answers the password prompt from a queue and records the reason it was shown with.
class ScriptedPasswordPrompt final : public PasswordPrompt {
public:
    // The queue holds, in order, the answers given to successive prompts.
    explicit ScriptedPasswordPrompt(QStringList answers = {}) : m_answers(std::move(answers)) {}

    std::optional<QString> askPassword(const QString& engineText) override {
        // The reason is recorded before anything else, so tests can compare both how many prompts
        // appeared and what each one showed.
        engineTexts << engineText;
        if (m_answers.isEmpty()) {
            // Running out of answers means the gate asked more often than the test planned. That
            // is reported as a failure, then treated as a cancel.
            QTest::qFail("unexpected password prompt", __FILE__, __LINE__);
            return std::nullopt;
        }
        const QString answer = m_answers.takeFirst();
        if (answer == kCancel) {
            return std::nullopt;
        }
        return answer;
    }

    QStringList engineTexts;

private:
    QStringList m_answers;
};

// Builds an unprotected file with a Marker row and only then sets the password, so the same data
// must still be readable after a later successful open.
void MakeProtectedFile(const QString& path, const QString& password) {
    db::Database::CreateFile(path);
    // Exclusive is the mode the other tests use when they change the password.
    auto database = db::Database::Open(path, QString(), db::OpenMode::Exclusive);
    database->execute(QStringLiteral("CREATE TABLE Marker (Value TEXT)"));
    database->execute(QStringLiteral("INSERT INTO Marker VALUES ('kept')"));
    database->changePassword(password);
}

// The engine's reason when the file is opened with this password, empty when it opens.
QString EngineText(const QString& path, const QString& password) {
    try {
        // The opened database is a temporary that is destroyed at once, so the file is released
        // before the caller opens it again.
        db::Database::Open(path, password, db::OpenMode::Shared);
    } catch (const db::DbError& error) {
        return error.text();
    }
    return {};
}

// Opening alone is not taken as proof. A read of the schema table must also return a valid value.
bool OpensWith(const QString& path, const QString& password) {
    try {
        auto database = db::Database::Open(path, password, db::OpenMode::Shared);
        return database->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master")).isValid();
    } catch (const db::DbError&) {
        return false;
    }
}

}  // namespace

class LoginGateTest : public QObject {
    Q_OBJECT
private slots:
    void missingFileIsCreatedWithoutPrompt();
    void plainFileOpensWithoutPrompt();
    void knownPasswordOpensWithoutPrompt();
    void protectedFile_data();
    void protectedFile();
    void changePasswordTwice();
    void failedChangeKeepsPassword();
};

void LoginGateTest::missingFileIsCreatedWithoutPrompt() {
    test::TempDataDir dir;
    QVERIFY(dir.isValid());
    // The database path points at a file that does not exist yet, and the known password is empty.
    DatabaseLogin login{dir.databasePath(), QString()};
    QVERIFY(!QFileInfo::exists(login.path));
    ScriptedPasswordPrompt prompt;
    test::ScriptedPrompter prompter;

    QVERIFY(OpenDatabaseWithLogin(login, prompt, prompter));
    QVERIFY(QFileInfo::exists(login.path));
    // A newly created file gets no password.
    QVERIFY(login.password.isEmpty());
    QVERIFY(prompt.engineTexts.isEmpty());
    QVERIFY(prompter.asked().isEmpty());
    // The created file is a real, unprotected database.
    QVERIFY(OpensWith(login.path, QString()));
}

void LoginGateTest::plainFileOpensWithoutPrompt() {
    test::TempDataDir dir;
    // An existing file without a password needs neither a prompt nor a notice.
    db::Database::CreateFile(dir.databasePath());
    DatabaseLogin login{dir.databasePath(), QString()};
    ScriptedPasswordPrompt prompt;
    test::ScriptedPrompter prompter;
    QVERIFY(OpenDatabaseWithLogin(login, prompt, prompter));
    QVERIFY(prompt.engineTexts.isEmpty());
    QVERIFY(prompter.asked().isEmpty());
}

void LoginGateTest::knownPasswordOpensWithoutPrompt() {
    test::TempDataDir dir;
    MakeProtectedFile(dir.databasePath(), kPassword);
    // The password is already known, so the gate opens the file without asking.
    DatabaseLogin login{dir.databasePath(), kPassword};
    ScriptedPasswordPrompt prompt;
    test::ScriptedPrompter prompter;
    QVERIFY(OpenDatabaseWithLogin(login, prompt, prompter));
    QCOMPARE(login.password, kPassword);
    QVERIFY(prompt.engineTexts.isEmpty());
}

void LoginGateTest::protectedFile_data() {
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("opened");
    // True when the gate is expected to show the single "password invalid" notice, which happens
    // after the second wrong answer.
    QTest::addColumn<bool>("invalidNotice");

    QTest::newRow("right at once") << QStringList{kPassword} << true << false;
    QTest::newRow("wrong, then right")
        << QStringList{QStringLiteral("nope"), kPassword} << true << false;
    QTest::newRow("two wrong") << QStringList{QStringLiteral("nope"), QStringLiteral("s3cret")}
                               << false << true;
    // An empty answer counts as a wrong password, not as a cancel.
    QTest::newRow("empty typed twice") << QStringList{QString(""), QString("")} << false << true;
    // A cancel ends the gate at once, with no notice.
    QTest::newRow("cancel") << QStringList{kCancel} << false << false;
    QTest::newRow("wrong, then cancel")
        << QStringList{QStringLiteral("nope"), kCancel} << false << false;
}

void LoginGateTest::protectedFile() {
    QFETCH(QStringList, answers);
    QFETCH(bool, opened);
    QFETCH(bool, invalidNotice);

    test::TempDataDir dir;
    MakeProtectedFile(dir.databasePath(), kPassword);
    // The engine's error text without a password, which is what each prompt is expected to show.
    const QString engineText = EngineText(dir.databasePath(), QString());
    QVERIFY2(!engineText.isEmpty(), "a protected file must not open without its password");
    // A wrong password gives the same reason as none.
    QCOMPARE(EngineText(dir.databasePath(), QStringLiteral("nope")), engineText);

    DatabaseLogin login{dir.databasePath(), QString()};
    ScriptedPasswordPrompt prompt(answers);
    test::ScriptedPrompter prompter;
    if (invalidNotice) {
        // Queues the OK press for the one notice the gate will show.
        prompter.answer(mb::kIdOk);
    }

    QCOMPARE(OpenDatabaseWithLogin(login, prompt, prompter), opened);
    // Every answer was asked for, each time with the engine's reason; never a third prompt.
    QCOMPARE(prompt.engineTexts, QStringList(answers.size(), engineText));
    if (opened) {
        QCOMPARE(login.password, kPassword);
        QVERIFY(OpensWith(login.path, login.password));
    }
    if (invalidNotice) {
        QCOMPARE(prompter.asked().size(), 1);
        const test::ScriptedPrompter::Asked& asked = prompter.asked().first();
        QVERIFY(!asked.isError);
        QCOMPARE(asked.text, QStringLiteral("密码无效。"));
        QCOMPARE(asked.caption, QStringLiteral("信息"));
        QCOMPARE(asked.flags, mb::kOk | mb::kIconInformation);
    } else {
        QVERIFY(prompter.asked().isEmpty());
    }
    // The gate never changes the file: it still opens with its own password only.
    QVERIFY(OpensWith(dir.databasePath(), kPassword));
    QVERIFY(!OpensWith(dir.databasePath(), QString()));
}

// Starts from a missing file, so the gate creates it without a password.
void LoginGateTest::changePasswordTwice() {
    test::TempDataDir dir;
    DatabaseLogin login{dir.databasePath(), QString()};
    ScriptedPasswordPrompt prompt;
    test::ScriptedPrompter prompter;
    QVERIFY(OpenDatabaseWithLogin(login, prompt, prompter));

    const QString first = kPassword;
    const QString second = QStringLiteral("第二个密码");
    {
        auto database = db::Database::Open(login.path, login.password, db::OpenMode::Exclusive);
        database->execute(QStringLiteral("CREATE TABLE Marker (Value TEXT)"));
        database->execute(QStringLiteral("INSERT INTO Marker VALUES ('kept')"));

        // On success the change also updates login.password, so later opens use the new value.
        QVERIFY(ChangeDatabasePassword(*database, login, first, prompter));
        QCOMPARE(login.password, first);
        QVERIFY(ChangeDatabasePassword(*database, login, second, prompter));
        QCOMPARE(login.password, second);
        // The connection goes on working after both changes.
        QCOMPARE(database->scalar(QStringLiteral("SELECT Value FROM Marker")).toString(),
                 QStringLiteral("kept"));
        // Successful changes show no message.
        QVERIFY(prompter.asked().isEmpty());
    }
    QVERIFY(OpensWith(login.path, second));
    QVERIFY(!OpensWith(login.path, first));
    QVERIFY(!OpensWith(login.path, QString()));

    // The next start passes the gate with the new password.
    DatabaseLogin again{login.path, QString()};
    // The file is now protected and again.password is empty, so the gate prompts once; the single
    // scripted answer is the new password.
    ScriptedPasswordPrompt retype({second});
    QVERIFY(OpenDatabaseWithLogin(again, retype, prompter));
    QCOMPARE(again.password, second);

    // Back to no password.
    {
        auto database = db::Database::Open(login.path, login.password, db::OpenMode::Exclusive);
        // An empty password removes the protection.
        QVERIFY(ChangeDatabasePassword(*database, login, QString(), prompter));
        QVERIFY(login.password.isEmpty());
    }
    QVERIFY(OpensWith(login.path, QString()));
}

void LoginGateTest::failedChangeKeepsPassword() {
    test::TempDataDir dir;
    MakeProtectedFile(dir.databasePath(), kPassword);
    DatabaseLogin login{dir.databasePath(), kPassword};
    auto database = db::Database::Open(login.path, login.password, db::OpenMode::Exclusive);
    // A second connection to the file makes the change fail.
    auto other = db::Database::Open(login.path, login.password, db::OpenMode::Shared);

    QString engineText;
    try {
        // Tries the change directly to capture the engine's own error text, which the gate's error
        // box must repeat word for word.
        database->changePassword(QStringLiteral("new"));
    } catch (const db::DbError& error) {
        engineText = error.text();
    }
    QVERIFY2(!engineText.isEmpty(), "the change must fail while another connection is open");

    test::ScriptedPrompter prompter;
    // Tells the scripted prompter that an error box is expected.
    prompter.expectError();
    QVERIFY(!ChangeDatabasePassword(*database, login, QStringLiteral("new"), prompter));
    QCOMPARE(prompter.asked().size(), 1);
    QVERIFY(prompter.asked().first().isError);
    QCOMPARE(prompter.asked().first().text, engineText);
    // A failed change leaves the known password as it was, and the open connection still reads.
    QCOMPARE(login.password, kPassword);
    QCOMPARE(database->scalar(QStringLiteral("SELECT Value FROM Marker")).toString(),
             QStringLiteral("kept"));

    // Both connections are released before OpensWith, so nothing stays open on the file.
    other.reset();
    database.reset();
    QVERIFY(OpensWith(login.path, kPassword));
    QVERIFY(!OpensWith(login.path, QStringLiteral("new")));
}

QTEST_GUILESS_MAIN(LoginGateTest)
#include "LoginGateTest.moc"
