#include "db/Database.h"

#include <fcntl.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QRegularExpression>
#include <chrono>
#include <cstdio>
#include <thread>

#include "db/DbError.h"
#include "db/SqlFunctions.h"
#include "db/SqliteHeader.h"

namespace station::db {

namespace {

QString InUseText(const QString& path) {
    return QStringLiteral("数据库文件正被另一个程序使用：%1").arg(path);
}

const QString kQueriesOpenText =
    QStringLiteral("数据库仍有未结束的查询，不能修改密码。请稍后再试。");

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

constexpr int kBusyTimeoutMs = 10000;
constexpr int kChangeBusyTimeoutMs = 2000;
// A connection that waits for a lock tries again this often.
constexpr std::chrono::milliseconds kLockPoll{1};
const QString kForeignHolderText =
    QStringLiteral("数据库文件正被其他程序打开，不能修改密码。请先关闭该程序。");
const char* const kSidecars[] = {"-wal", "-shm", "-journal"};

// The engine's log, shared-memory index or rollback journal of a file.
bool HasSidecar(const QString& path) {
    for (const char* suffix : kSidecars) {
        if (QFileInfo::exists(path + QLatin1String(suffix))) {
            return true;
        }
    }
    return false;
}

void RemoveWithSidecars(const QString& path) {
    QFile::remove(path);
    for (const char* suffix : kSidecars) {
        QFile::remove(path + QLatin1String(suffix));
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
    : m_path(std::move(path)),
      m_password(std::move(password)),
      m_mode(mode),
      m_busyTimeoutMs(kBusyTimeoutMs),
      m_waitLimitMs(kBusyTimeoutMs) {}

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
    if (mode == OpenMode::ReadOnlyForeign && !password.isEmpty()) {
        throw DbError(
            QStringLiteral("A foreign database is opened without a password: %1").arg(path),
            SQLITE_MISUSE);
    }
    if (mode == OpenMode::Exclusive) {
        db->m_lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
        db->m_lock->setStaleLockTime(0);  // only a dead owner makes the lock stale
        if (!db->m_lock->tryLock(0)) {
            const bool held = db->m_lock->error() == QLockFile::LockFailedError;
            db->m_lock.reset();
            throw DbError(
                held ? InUseText(path) : QStringLiteral("无法锁定数据库文件：%1").arg(path),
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
        throw DbError(InUseText(path), SQLITE_BUSY);
    }
    lock.unlock();
    Open(path, password, OpenMode::Shared);
}

void Database::openHandle() {
    const QByteArray name = QFile::encodeName(m_path);
    // CREATE lets ATTACH make new files; Open() checked that the main file exists.
    const int flags = m_mode == OpenMode::ReadOnlyForeign
                          ? SQLITE_OPEN_READONLY
                          : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    int rc = sqlite3_open_v2(name.constData(), &m_db, flags, nullptr);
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

void Database::setBusyTimeout(int milliseconds) {
    m_busyTimeoutMs = milliseconds;
    m_waitLimitMs = milliseconds;
}

// The engine's own wait sleeps ever longer, up to 100 ms a try, and so seldom sees the short
// gap between two transactions of a busy writer (a card import) before it gives up. Short,
// even sleeps see every gap of a few milliseconds.
int Database::WaitForLock(void* self, int attempt) {
    auto* db = static_cast<Database*>(self);
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    if (attempt == 0) {
        db->m_waitStartedMs = now;
    }
    if (now - db->m_waitStartedMs >= db->m_waitLimitMs) {
        return 0;
    }
    std::this_thread::sleep_for(kLockPoll);
    return 1;
}

void Database::configure() {
    sqlite3_busy_handler(m_db, &Database::WaitForLock, this);
    if (m_mode == OpenMode::ReadOnlyForeign) {
        // Nothing of the station's own settings applies to another program's file.
        return;
    }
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

sqlite3* Database::handle() const {
    if (!m_db) {
        throw DbError(QStringLiteral("数据库未打开：%1").arg(m_path), SQLITE_MISUSE);
    }
    return m_db;
}

Statement Database::prepare(const QString& sql) {
    return Statement(handle(), sql);
}

int Database::execute(const QString& sql, const QVariantList& values) {
    Statement statement(handle(), sql);
    statement.bindAll(values);
    return statement.execute();
}

QVariant Database::scalar(const QString& sql, const QVariantList& values) {
    Statement statement(handle(), sql);
    statement.bindAll(values);
    return statement.step() ? statement.value(0) : QVariant();
}

bool Database::inTransaction() const {
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

qint64 Database::lastInsertRowId() const {
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

QStringList Database::userTables() {
    QStringList names;
    Statement statement(handle(),
                        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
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
    Statement statement(handle(), QStringLiteral("PRAGMA table_info(\"%1\")").arg(quoted));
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

void Database::addStatementCache(const void* owner, std::function<void()> release) {
    m_statementCaches.append({owner, std::move(release)});
}

void Database::removeStatementCache(const void* owner) {
    m_statementCaches.removeIf([owner](const auto& cache) { return cache.first == owner; });
}

void Database::releaseStatementCaches() {
    const auto caches = m_statementCaches;
    for (const auto& cache : caches) {
        cache.second();
    }
}

void Database::takeFileAlone() {
    // A reader that does not let go within this time makes the change refused, not slow.
    m_waitLimitMs = kChangeBusyTimeoutMs;
    try {
        {
            // Every logged page goes into the file and the log is emptied; a busy flag means
            // another connection still reads from the log.
            Statement checkpoint(handle(), QStringLiteral("PRAGMA main.wal_checkpoint(TRUNCATE)"));
            if (checkpoint.step() && checkpoint.integer(0) != 0) {
                throw DbError(kForeignHolderText, SQLITE_BUSY);
            }
        }
        // Leaving the log mode needs an exclusive lock on the file, which fails while any other
        // connection of any program has it open in that mode; the locking mode keeps the lock
        // until this connection closes, so nobody opens the file during the copy.
        execute(QStringLiteral("PRAGMA main.locking_mode = EXCLUSIVE"));
        const QString mode = scalar(QStringLiteral("PRAGMA main.journal_mode = DELETE")).toString();
        if (mode.compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0) {
            throw DbError(kForeignHolderText, SQLITE_BUSY);
        }
        execute(QStringLiteral("BEGIN EXCLUSIVE"));
        execute(QStringLiteral("COMMIT"));
        // Out of the log mode the engine checks its cached pages against the file's change
        // counter, which logged commits of other connections did not raise: pages of a table
        // they wrote would be copied as this connection last saw them. Drop the whole cache.
        sqlite3_db_release_memory(m_db);
    } catch (const DbError& error) {
        const bool busy =
            (error.code() & 0xff) == SQLITE_BUSY || (error.code() & 0xff) == SQLITE_LOCKED;
        shareFileAgain();
        if (busy) {
            throw DbError(kForeignHolderText, error.code());
        }
        throw;
    }
}

void Database::shareFileAgain() {
    try {
        execute(QStringLiteral("PRAGMA main.locking_mode = NORMAL"));
        // The exclusive lock goes at the next access.
        scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        execute(QStringLiteral("PRAGMA main.journal_mode = WAL"));
    } catch (const DbError&) {
        // The connection stays usable in the rollback mode; the next start sets the log mode.
    }
    m_waitLimitMs = m_busyTimeoutMs;
}

QString Database::copyUnderKey(const QString& newPassword) {
    const QString target = m_path + QStringLiteral(".rekey");
    RemoveWithSidecars(target);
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
        if (HasSidecar(target)) {
            throw DbError(QStringLiteral("数据库副本的日志文件仍在：%1").arg(target));
        }
    } catch (...) {
        RemoveWithSidecars(target);
        throw;
    }
    return target;
}

void Database::changePassword(const QString& newPassword) {
    handle();
    if (Registry().count(m_path) > 1) {
        throw DbError(QStringLiteral("数据库正被其他连接使用，不能修改密码。"), SQLITE_BUSY);
    }
    // A statement left prepared keeps the old file open beside the new one after the swap.
    releaseStatementCaches();
    if (sqlite3_next_stmt(m_db, nullptr) != nullptr) {
        throw DbError(kQueriesOpenText, SQLITE_BUSY);
    }
    takeFileAlone();
    // The copy is written under the new key and then swapped in, so a failure at any step
    // leaves the file as it was.
    QString target;
    try {
        target = copyUnderKey(newPassword);
    } catch (...) {
        shareFileAgain();
        throw;
    }
    if (sqlite3_close(m_db) != SQLITE_OK) {
        RemoveWithSidecars(target);
        shareFileAgain();
        throw DbError(kQueriesOpenText, SQLITE_BUSY);
    }
    m_db = nullptr;
    Registry().remove(m_path);

    // A log left beside the file would be read into the new file after the swap.
    QString refusal;
    if (HasSidecar(m_path)) {
        refusal = kForeignHolderText;
    } else {
        const QByteArray from = QFile::encodeName(target);
        const QByteArray to = QFile::encodeName(m_path);
        if (std::rename(from.constData(), to.constData()) != 0) {
            refusal = QStringLiteral("无法替换数据库文件：%1").arg(m_path);
        }
    }
    if (!refusal.isEmpty()) {
        RemoveWithSidecars(target);
        openHandle();
        throw DbError(refusal, SQLITE_BUSY);
    }
    SyncDirectory(m_path);
    m_password = newPassword;
    try {
        openHandle();
    } catch (const DbError& error) {
        throw DbError(QStringLiteral("数据库密码已改为新密码，但重新打开数据库失败：%1。"
                                     "请用新密码重新启动程序。")
                          .arg(error.text()),
                      error.code());
    }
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
