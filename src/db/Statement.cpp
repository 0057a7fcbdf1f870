/*
 * Wraps one prepared statement on a connection it does not own: it is compiled in the constructor,
 * bound by position from QVariants, stepped row by row, read by column and finalized in the
 * destructor. A moved-from object holds null handles, which finalize ignores. Engine failures
 * become DbError with the connection's message and result code. Column reads are meaningful only
 * after step returned true; reset allows another run.
 */
#include "db/Statement.h"

#include "db/DbError.h"
#include "db/SqlDateTime.h"
#include "db/SqliteHeader.h"

namespace station::db {

namespace {
QString EngineText(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}
}  // namespace

Statement::Statement(sqlite3* db, const QString& sql) : m_db(db) {
    const QByteArray utf8 = sql.toUtf8();
    // Only the first statement in the text is compiled; with no tail pointer, anything after it is
    // ignored.
    const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        // The message is read before finalizing, since finalizing may replace the connection's
        // error.
        const QString text = EngineText(m_db);
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw DbError(text, rc);
    }
}

Statement::Statement(Statement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_stmt(std::exchange(other.m_stmt, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The current statement is finalized before taking the other's, or it would be leaked.
        sqlite3_finalize(m_stmt);
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

void Statement::raise(int rc) const {
    throw DbError(EngineText(m_db), rc);
}

Statement& Statement::bind(int position, const QVariant& value) {
    int rc = SQLITE_OK;
    // A null QVariant binds SQL NULL whatever its type.
    if (value.isNull()) {
        rc = sqlite3_bind_null(m_stmt, position);
    } else {
        switch (value.metaType().id()) {
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(m_stmt, position, value.toBool() ? 1 : 0);
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::ULongLong:
                rc = sqlite3_bind_int64(m_stmt, position, value.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(m_stmt, position, value.toDouble());
                break;
            case QMetaType::QDateTime:
            case QMetaType::QDate: {
                // No time is no value: an empty text would not be a time either.
                const QDateTime time = value.metaType().id() == QMetaType::QDate
                                           ? WallClock(value.toDate(), QTime(0, 0))
                                           : value.toDateTime();
                if (!time.isValid()) {
                    rc = sqlite3_bind_null(m_stmt, position);
                    break;
                }
                // Canonical text keeps text order equal to time order and passes the date-time
                // column check.
                const QByteArray text = ToSqlDateTime(time).toUtf8();
                rc = sqlite3_bind_text(m_stmt, position, text.constData(), int(text.size()),
                                       SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                rc = sqlite3_bind_blob(m_stmt, position, bytes.constData(), int(bytes.size()),
                                       SQLITE_TRANSIENT);
                break;
            }
            default: {
                // Strings and any other type bind as their toString text in UTF-8.
                const QByteArray text = value.toString().toUtf8();
                rc = sqlite3_bind_text(m_stmt, position, text.constData(), int(text.size()),
                                       SQLITE_TRANSIENT);
                break;
            }
        }
    }
    if (rc != SQLITE_OK) {
        raise(rc);
    }
    return *this;
}

Statement& Statement::bindAll(const QVariantList& values) {
    for (int i = 0; i < values.size(); ++i) {
        // Parameters are numbered from 1: values[0] goes to the first placeholder.
        bind(i + 1, values[i]);
    }
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // The statement must be reset before the next use; the error text is kept by the connection.
    const QString text = EngineText(m_db);
    sqlite3_reset(m_stmt);
    // Masking keeps the primary result code, as DbError::code promises: SQLITE_CONSTRAINT_UNIQUE,
    // 2067, becomes 19.
    throw DbError(text, rc & 0xff);
}

int Statement::execute() {
    while (step()) {
    }
    // The count is read from the connection, so it is that of the most recent INSERT, UPDATE or
    // DELETE completed there.
    return sqlite3_changes(m_db);
}

void Statement::reset() {
    sqlite3_reset(m_stmt);
    // Reset alone keeps bindings; clearing them makes every parameter NULL until bound again.
    sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const {
    return sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int column) const {
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

int Statement::columnIndex(const QString& name) const {
    const int count = columnCount();
    for (int i = 0; i < count; ++i) {
        // Names match regardless of case; among duplicate names the first column wins.
        if (columnName(i).compare(name, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

int Statement::requireColumn(const QString& name) const {
    const int index = columnIndex(name);
    if (index < 0) {
        // An error of our own, so its code is 0.
        throw DbError(QStringLiteral("Item cannot be found: %1").arg(name));
    }
    return index;
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

QString Statement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    // The byte count is taken after the text conversion so it describes the UTF-8 bytes just
    // returned.
    const int size = sqlite3_column_bytes(m_stmt, column);
    // A NULL column gives a null QString, which NullTextAsNull turns back into NULL.
    return data ? QString::fromUtf8(data, size) : QString();
}

qint64 Statement::integer(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(m_stmt, column);
}

bool Statement::boolean(int column) const {
    if (sqlite3_column_type(m_stmt, column) == SQLITE_TEXT) {
        const QString t = text(column).trimmed().toLower();
        // Text counts as true when it reads true or yes in any case, or as a non-zero integer: "
        // Yes " is true, "0" and "1.5" are false.
        return t == QLatin1String("true") || t == QLatin1String("yes") || (t.toLongLong() != 0);
    }
    // Other values are converted to an integer first, so a real 0.5 gives false.
    return sqlite3_column_int64(m_stmt, column) != 0;
}

QDateTime Statement::dateTime(int column) const {
    if (isNull(column)) {
        return {};
    }
    // Unparseable text gives an invalid QDateTime, the same result as NULL.
    return FromSqlDateTime(text(column));
}

QByteArray Statement::blob(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    // A zero-length blob comes back as a null pointer and gives an empty QByteArray.
    return data ? QByteArray(data, size) : QByteArray();
}

QVariant Statement::value(int column) const {
    switch (sqlite3_column_type(m_stmt, column)) {
        case SQLITE_INTEGER:
            return QVariant(integer(column));
        case SQLITE_FLOAT:
            return QVariant(real(column));
        case SQLITE_BLOB:
            return QVariant(blob(column));
        case SQLITE_NULL:
            return {};
        default:
            // The default branch covers SQLITE_TEXT.
            return QVariant(text(column));
    }
}

QVariant TextOrNull(const QString& text) {
    // Both a null and an empty text become NULL.
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QVariant NullTextAsNull(const QString& text) {
    // Only a null text becomes NULL; an empty text is stored as empty text.
    return text.isNull() ? QVariant() : QVariant(text);
}

}  // namespace station::db
