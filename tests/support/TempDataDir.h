#pragma once

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "common/Clock.h"
#include "db/Database.h"

namespace station::test {

// A fresh data folder for one test, removed afterwards.
class TempDataDir {
public:
    TempDataDir();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    QString databasePath() const;
    // Writes the folder's settings file (tripstation.ini); false when it cannot.
    bool writeSettings(const QString& text) const;

private:
    QTemporaryDir m_dir;
};

// A clock that says what the test tells it.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime now = QDateTime(QDate(2024, 1, 31), QTime(12, 0))) : m_now(now) {}
    QDateTime now() const override { return m_now; }
    void set(const QDateTime& now) { m_now = now; }
    void advance(qint64 seconds) { m_now = m_now.addSecs(seconds); }

private:
    QDateTime m_now;
};

// A new station database file at `path` with the station's tables, opened exclusively.
std::unique_ptr<db::Database> OpenFreshStation(const QString& path);

// Runs the sqlite3 command-line tool on a file; gives its standard output (trimmed) and fails
// the test when it exits with an error.
QString RunSqlite3(const QString& databasePath, const QString& sql, bool* ok = nullptr);

}  // namespace station::test
