#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "db/Statement.h"
#include "db/TableDef.h"

class QLockFile;
struct sqlite3;

namespace station::db {

enum class OpenMode {
    Shared,     // another connection of this process, or a probe at the login gate
    Exclusive,  // the main connection: takes the lock file, so no other program opens the file
    // Another program's plain SQLite file (a terminal's database on a USB disk): opened read-only,
    // without a key, a lock file or any setting that writes; the password must be empty.
    ReadOnlyForeign,
};

// A column of an existing table as the file declares it.
struct ColumnInfo {
    QString name;
    QString declaredType;  // as written in the file, e.g. "TEXT(16)"
    FieldType type = FieldType::Unsupported;
    int size = 0;  // declared size of text columns, else 0
    bool primaryKey = false;
    bool notNull = false;
    QString defaultValue;  // SQL text of the default, empty for none
};

// One connection to the station's database file. Throws DbError with the engine's text on every
// failure. A connection belongs to the thread that uses it; open one per thread.
class Database {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Creates an empty database file without a password. Fails when the file exists.
    static void CreateFile(const QString& path);

    // Opens the file with the given password (empty: a plain file). A wrong password or a file
    // that is not a database fails with the engine's text.
    static std::unique_ptr<Database> Open(const QString& path, const QString& password,
                                          OpenMode mode);

    // Opens the file briefly as a check, without keeping it: fails as Open would, and also when
    // another program holds the file exclusively.
    static void Probe(const QString& path, const QString& password);

    QString path() const { return m_path; }

    Statement prepare(const QString& sql);
    // Runs a statement that returns no rows; gives the number of rows changed.
    int execute(const QString& sql, const QVariantList& values = {});
    // First column of the first row, or a null QVariant when there is no row.
    QVariant scalar(const QString& sql, const QVariantList& values = {});
    qint64 lastInsertRowId() const;
    // Whether a transaction is open on this connection. The engine ends one by itself after
    // some errors (a full disk, an I/O error); a writer checks before it relies on it.
    bool inTransaction() const;

    // Names of the user tables, internal tables left out.
    QStringList userTables();
    // The file's spelling of a table name compared without regard to case.
    std::optional<QString> findTable(const QString& name);
    QList<ColumnInfo> columns(const QString& table);

    // Changes the file's password: plain to protected, protected to protected and protected to
    // plain. The file is copied under the new key and swapped in, so it needs the file alone:
    // refused while another connection of this process is open, while a statement of this
    // connection is still prepared (registered caches are released first) or while another
    // program has the file open. On a refusal or a failed copy the file keeps its old password
    // and this connection stays usable. When only the reopen after the swap fails, the file
    // already has the new password: password() gives it, and every later call throws.
    void changePassword(const QString& newPassword);
    // The password the file has now, as far as this connection knows.
    QString password() const { return m_password; }

    // How long a statement waits for a lock another connection holds before it fails with
    // "database is locked"; 10 s unless set. The wait polls the lock every millisecond or so,
    // so a short gap between another writer's transactions is enough to get in.
    void setBusyTimeout(int milliseconds);

    // A holder of prepared statements on this connection (e.g. a repository that prepares once)
    // registers how to finalize them; they are released before the file is swapped and are to be
    // prepared again when next needed. The holder unregisters before it goes.
    void addStatementCache(const void* owner, std::function<void()> release);
    void removeStatementCache(const void* owner);

private:
    Database(QString path, QString password, OpenMode mode);
    void openHandle();
    void closeHandle();
    void configure();
    sqlite3* handle() const;
    void releaseStatementCaches();
    void takeFileAlone();
    void shareFileAgain();
    QString copyUnderKey(const QString& newPassword);
    // The engine's busy handler: polls the lock at short, even intervals until the wait limit.
    static int WaitForLock(void* self, int attempt);

    QString m_path;
    QString m_password;
    OpenMode m_mode;
    sqlite3* m_db = nullptr;
    std::unique_ptr<QLockFile> m_lock;
    QList<QPair<const void*, std::function<void()>>> m_statementCaches;
    int m_busyTimeoutMs;
    int m_waitLimitMs;  // the wait of the moment: shorter while the password is changed
    qint64 m_waitStartedMs = 0;
};

// Parses a declared column type such as "TEXT(16)" into the field type and size.
void ParseDeclaredType(const QString& declared, FieldType* type, int* size);

// BEGIN IMMEDIATE ... COMMIT; rolls back when left without commit().
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& m_db;
    bool m_done = false;
};

}  // namespace station::db
