#pragma once

#include <QString>
#include <stdexcept>

namespace station::db {

// An error reported by the database engine. `what()` and `text()` carry the engine's own message,
// which callers show to the operator unchanged.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& text, int code = 0)
        : std::runtime_error(text.toStdString()), m_text(text), m_code(code) {}

    QString text() const { return m_text; }
    // The engine's primary result code (SQLITE_*), 0 when the error is our own.
    int code() const { return m_code; }

private:
    QString m_text;
    int m_code;
};

}  // namespace station::db
