#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

struct sqlite3;
struct sqlite3_stmt;

namespace station::db {

// One prepared statement with bound values. Values are always bound, never formatted into the
// text. Not thread-safe; use it on the thread of its connection.
class Statement {
public:
    Statement(sqlite3* db, const QString& sql);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Binds by 1-based position. QString, integers, bool (0/1), double, QDateTime (canonical
    // text of its wall-clock date and time), QDate (midnight), QByteArray (blob) and a null
    // QVariant (NULL) are understood. An invalid QDateTime or QDate is bound as NULL.
    Statement& bind(int position, const QVariant& value);
    Statement& bindAll(const QVariantList& values);

    // Runs to the next row: true while a row is there, false when done. Throws DbError.
    bool step();
    // Runs a statement that returns no rows; gives the number of rows it changed.
    int execute();
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    // Case-insensitive; -1 when the row has no such column.
    int columnIndex(const QString& name) const;

    bool isNull(int column) const;
    QString text(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    bool boolean(int column) const;
    // Invalid QDateTime for NULL or text that is not a date-time.
    QDateTime dateTime(int column) const;
    QByteArray blob(int column) const;
    QVariant value(int column) const;

    // The same reads by column name; a missing column throws DbError.
    QString text(const QString& name) const { return text(requireColumn(name)); }
    qint64 integer(const QString& name) const { return integer(requireColumn(name)); }
    bool boolean(const QString& name) const { return boolean(requireColumn(name)); }
    QDateTime dateTime(const QString& name) const { return dateTime(requireColumn(name)); }
    bool isNull(const QString& name) const { return isNull(requireColumn(name)); }
    QVariant value(const QString& name) const { return value(requireColumn(name)); }

private:
    int requireColumn(const QString& name) const;
    [[noreturn]] void raise(int rc) const;

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};

// A text to bind where an empty field is stored as NULL, as a cleared field is.
QVariant TextOrNull(const QString& text);
// A text to bind where only a text never given (a null QString) is stored as NULL; an empty text
// stays an empty text.
QVariant NullTextAsNull(const QString& text);

}  // namespace station::db
