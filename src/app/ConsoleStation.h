#pragma once

#include <QString>
#include <memory>

namespace station {

namespace db {
class Database;
}

// The set-up that the commands without a window share: the data folder, the database password
// and the database. The password comes from TRIPSTATION_DB_PASSWORD; without it a plain file
// opens as it is, and a protected one is asked for without echo when standard input is a
// terminal. Every failure is said on standard error as "tripstation <command>: …"; the command
// then ends with status 1.
class ConsoleStation {
public:
    enum class Use {
        // Creates a missing data folder and database, holds the file alone, upgrades the tables.
        Serve,
        // Needs both to exist; reads beside a running station and changes nothing.
        Report,
        // Needs both to exist; adds records beside a running station, as its servers do.
        Import,
    };

    ConsoleStation(QString command, Use use);
    ~ConsoleStation();

    bool resolveDataFolder(const QString& requested);
    // After resolveDataFolder.
    bool openDatabase();

    QString dataFolder() const { return m_dataFolder; }
    QString databasePath() const;
    QString password() const { return m_password; }
    // After openDatabase succeeded.
    db::Database& database() const { return *m_database; }

    // Says `text` on standard error as this command's failure; gives the exit status, 1.
    int fail(const QString& text) const;

private:
    QString m_command;
    Use m_use;
    QString m_dataFolder;
    QString m_password;
    std::unique_ptr<db::Database> m_database;
};

}  // namespace station
