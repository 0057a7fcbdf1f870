#include "db/Database.h"

#include <fcntl.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QRegularExpression>
#include <cstdio>

#include "db/DbError.h"
#include "db/SqlFunctions.h"
#include "db/SqliteHeader.h"

namespace station::db {

namespace {

// Open connections per file, so a password change can refuse while another one is open.
class ConnectionRegistry {
public:
    void add(const QString& path) {
        QMutexLocker lock(&m_mutex);
        ++m_counts[key(path)];
    }
    void remove(const QString& path) {
        QMutexLocker lock(&m_mutex);
        if (--m_counts[key(path)] <= 0) {
            m_counts.remove(key(path));
        }
    }
    int count(const QString& path) {
        QMutexLocker lock(&m_mutex);
        return m_counts.value(key(path));
    }

private:
    static QString key(const QString& path) { return QFileInfo(path).absoluteFilePath(); }
    QMutex m_mutex;
    QHash<QString, int> m_counts;
};

ConnectionRegistry& Registry() {
    static ConnectionRegistry registry;
    return registry;
}

void SyncDirectory(const QString& filePath) {
    const QByteArray dir = QFile::encodeName(QFileInfo(filePath).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

void ParseDeclaredType(const QString& declared, FieldType* type, int* size) {
    static const QRegularExpression withSize(QStringLiteral(R"(^\s*(\w+)\s*\(\s*(\d+)\s*\)\s*$)"));
    *size = 0;
    QString base = declared.trimmed().toUpper();
    const QRegularExpressionMatch m = withSize.match(base);
    if (m.hasMatch()) {
        base = m.captured(1);
        *size = m.captured(2).toInt();
    }
    if (base == QLatin1String("TEXT") || base == QLatin1String("VARCHAR") ||
        base == QLatin1String("CHAR") || base == QLatin1String("NVARCHAR")) {
        *type = *size > 0 ? FieldType::Text : FieldType::Memo;
    } else if (base == QLatin1String("MEMO") || base == QLatin1String("LONGTEXT")) {
        *type = FieldType::Memo;
    } else if (base == QLatin1String("LONG") || base == QLatin1String("INTEGER") ||
               base == QLatin1String("INT")) {
        *type = FieldType::Integer32;
    } else if (base == QLatin1String("YESNO") || base == QLatin1String("BIT") ||
               base == QLatin1String("BOOLEAN")) {
        *type = FieldType::Boolean;
    } else if (base == QLatin1String("DOUBLE") || base == QLatin1String("FLOAT") ||
               base == QLatin1String("REAL")) {
        *type = FieldType::Float;
    } else if (base == QLatin1String("CURRENCY") || base == QLatin1String("MONEY")) {
        *type = FieldType::Currency;
    } else if (base == QLatin1String("DATETIME") || base == QLatin1String("DATE")) {
        *type = FieldType::DateTime;
    } else if (base == QLatin1String("COUNTER") || base == QLatin1String("AUTOINCREMENT")) {
        *type = FieldType::AutoInc;
    } else if (base == QLatin1String("IMAGE") || base == QLatin1String("BLOB") ||
               base == QLatin1String("LONGBINARY")) {
        *type = FieldType::Blob;
    } else {
        *type = FieldType::Unsupported;
    }
}

Database::Database(QString path, QString password, OpenMode mode)
    : m_path(std::move(path)), m_password(std::move(password)), m_mode(mode) {}

Database::~Database() {
    closeHandle();
    if (m_lock) {
        m_lock->unlock();
    }
}

void Database::CreateFile(const QString& path) {
    if (QFileInfo::exists(path)) {
        throw DbError(QStringLiteral("Database already exists: %1").arg(path));
    }
    sqlite3* db = nullptr;
    const QByteArray name = QFile::encodeName(path);
    int rc =
        sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        // Writing the header makes the file a database on disk, not an empty file.
        rc = sqlite3_exec(db, "PRAGMA user_version = 0; PRAGMA journal_mode = WAL;", nullptr,
                          nullptr, nullptr);
    }
    const QString text = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        QFile::remove(path);
        throw DbError(text, rc);
    }
}

std::unique_ptr<Database> Database::Open(const QString& path, const QString& password,
                                         OpenMode mode) {
    std::unique_ptr<Database> db(new Database(path, password, mode));
    if (!QFileInfo::exists(path)) {
        throw DbError(QStringLiteral("Could not find file '%1'.").arg(path), SQLITE_CANTOPEN);
    }
    if (mode == OpenMode::Exclusive) {
        db->m_lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
        db->m_lock->setStaleLockTime(0);  // only a dead owner makes the lock stale
        if (!db->m_lock->tryLock(0)) {
            const bool held = db->m_lock->error() == QLockFile::LockFailedError;
            db->m_lock.reset();
            throw DbError(held ? QStringLiteral("数据库文件正被另一个程序使用：%1").arg(path)
                               : QStringLiteral("无法锁定数据库文件：%1").arg(path),
                          SQLITE_BUSY);
        }
    }
    db->openHandle();
    return db;
}

void Database::Probe(const QString& path, const QString& password) {
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0) && lock.error() == QLockFile::LockFailedError) {
        throw DbError(QStringLiteral("数据库文件正被另一个程序使用：%1").arg(path), SQLITE_BUSY);
    }
    lock.unlock();
    Open(path, password, OpenMode::Shared);
}

void Database::openHandle() {
    const QByteArray name = QFile::encodeName(m_path);
    // CREATE lets ATTACH make new files; Open() checked that the main file exists.
    int rc = sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    if (rc == SQLITE_OK && !m_password.isEmpty()) {
        const QByteArray key = m_password.toUtf8();
        rc = sqlite3_key(m_db, key.constData(), int(key.size()));
    }
    if (rc == SQLITE_OK) {
        // A wrong key is only noticed at the first read.
        rc = sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        const QString text = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : "out of memory");
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DbError(text, rc);
    }
    Registry().add(m_path);
    try {
        configure();
    } catch (...) {
        closeHandle();
        throw;
    }
}

void Database::closeHandle() {
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        Registry().remove(m_path);
    }
}

void Database::configure() {
    sqlite3_busy_timeout(m_db, 10000);
    if (m_mode == OpenMode::Exclusive) {
        // The journal mode is kept in the file; the main connection sets it once per start.
        execute(QStringLiteral("PRAGMA journal_mode = WAL"));
    }
    execute(QStringLiteral("PRAGMA synchronous = FULL"));
    // Records go into several indexes of a table that grows to millions of rows; a larger page
    // cache keeps their upper levels in memory.
    execute(QStringLiteral("PRAGMA cache_size = -32768"));
    RegisterSqlFunctions(m_db);
}

Statement Database::prepare(const QString& sql) {
    return Statement(m_db, sql);
}

int Database::execute(const QString& sql, const QVariantList& values) {
    Statement statement(m_db, sql);
    statement.bindAll(values);
    return statement.execute();
}

QVariant Database::scalar(const QString& sql, const QVariantList& values) {
    Statement statement(m_db, sql);
    statement.bindAll(values);
    return statement.step() ? statement.value(0) : QVariant();
}

qint64 Database::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(m_db);
}

QStringList Database::userTables() {
    QStringList names;
    Statement statement(m_db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                             "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                                             "ORDER BY name"));
    while (statement.step()) {
        names << statement.text(0);
    }
    return names;
}

std::optional<QString> Database::findTable(const QString& name) {
    for (const QString& table : userTables()) {
        if (table.compare(name, Qt::CaseInsensitive) == 0) {
            return table;
        }
    }
    return std::nullopt;
}

QList<ColumnInfo> Database::columns(const QString& table) {
    QList<ColumnInfo> result;
    // table_info takes no bound value; the name is quoted as an identifier instead.
    QString quoted = table;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    Statement statement(m_db, QStringLiteral("PRAGMA table_info(\"%1\")").arg(quoted));
    int keyColumns = 0;
    while (statement.step()) {
        ColumnInfo column;
        column.name = statement.text(1);
        column.declaredType = statement.text(2);
        column.notNull = statement.integer(3) != 0;
        column.defaultValue = statement.text(4);
        column.primaryKey = statement.integer(5) != 0;
        keyColumns += column.primaryKey ? 1 : 0;
        ParseDeclaredType(column.declaredType, &column.type, &column.size);
        result << column;
    }
    // A lone INTEGER PRIMARY KEY is the engine's own running number.
    for (ColumnInfo& column : result) {
        if (keyColumns == 1 && column.primaryKey &&
            column.declaredType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0) {
            column.type = FieldType::AutoInc;
        }
    }
    return result;
}

void Database::changePassword(const QString& newPassword) {
    if (Registry().count(m_path) > 1) {
        throw DbError(QStringLiteral("数据库正被其他连接使用，不能修改密码。"), SQLITE_BUSY);
    }
    const QString target = m_path + QStringLiteral(".rekey");
    QFile::remove(target);
    // The copy is written under the new key and then swapped in, so a failure at any step
    // leaves the file as it was.
    try {
        execute(QStringLiteral("ATTACH DATABASE ? AS rekeyed KEY ?"), {target, newPassword});
        try {
            execute(QStringLiteral("SELECT sqlcipher_export('rekeyed')"));
            const qint64 version = scalar(QStringLiteral("PRAGMA main.user_version")).toLongLong();
            execute(QStringLiteral("PRAGMA rekeyed.user_version = %1").arg(version));
        } catch (...) {
            execute(QStringLiteral("DETACH DATABASE rekeyed"));
            throw;
        }
        execute(QStringLiteral("DETACH DATABASE rekeyed"));
    } catch (...) {
        QFile::remove(target);
        throw;
    }

    closeHandle();
    const QByteArray from = QFile::encodeName(target);
    const QByteArray to = QFile::encodeName(m_path);
    if (std::rename(from.constData(), to.constData()) != 0) {
        QFile::remove(target);
        openHandle();
        throw DbError(QStringLiteral("无法替换数据库文件：%1").arg(m_path));
    }
    SyncDirectory(m_path);
    m_password = newPassword;
    openHandle();
}

Transaction::Transaction(Database& db) : m_db(db) {
    m_db.execute(QStringLiteral("BEGIN IMMEDIATE"));
}

Transaction::~Transaction() {
    if (!m_done) {
        try {
            m_db.execute(QStringLiteral("ROLLBACK"));
        } catch (const DbError&) {
            // Already rolled back by the engine after the error that brought us here.
        }
    }
}

void Transaction::commit() {
    m_db.execute(QStringLiteral("COMMIT"));
    m_done = true;
}

}  // namespace station::db
