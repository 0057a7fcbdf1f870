/*
 * Filesystem helpers for tests. TempDataDir names the database and settings files inside a
 * temporary directory. OpenFreshStation creates a database file, opens it and gives it the station
 * tables. RunSqlite3 inspects a database file through the sqlite3 command-line tool.
 */
#include "support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include "db/StationSchema.h"

namespace station::test {

// QTemporaryDir replaces the XXXXXX at the end of the template with random characters.
TempDataDir::TempDataDir() : m_dir(QDir::tempPath() + QStringLiteral("/tripstation-test-XXXXXX")) {}

QString TempDataDir::databasePath() const {
    return m_dir.filePath(QStringLiteral("tripstation.db"));
}

bool TempDataDir::writeSettings(const QString& text) const {
    QFile ini(m_dir.filePath(QStringLiteral("tripstation.ini")));
    const QByteArray bytes = text.toUtf8();
    // A write that stores fewer bytes than given counts as failure, just like a file that cannot
    // be opened.
    return ini.open(QIODevice::WriteOnly) && ini.write(bytes) == bytes.size();
}

std::unique_ptr<db::Database> OpenFreshStation(const QString& path) {
    // Order matters here: the file is created first, then opened exclusively, then upgraded to the
    // station tables.
    db::Database::CreateFile(path);
    auto database = db::Database::Open(path, QString(), db::OpenMode::Exclusive);
    db::UpgradeStationTables(*database);
    return database;
}

QString RunSqlite3(const QString& databasePath, const QString& sql, bool* ok) {
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), databasePath, sql});
    process.waitForFinished(30000);
    const bool success = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (ok) {
        *ok = success;
    }
    const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    // On failure the caller gets standard error instead of standard output, so the text is then a
    // message rather than query results; ok tells the two apart.
    return success ? out : QString::fromUtf8(process.readAllStandardError()).trimmed();
}

}  // namespace station::test
