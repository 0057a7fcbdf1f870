#pragma once

#include <QSettings>
#include <QString>
#include <QUrl>

namespace station {

// The cloud relay: commands sent with Ctrl held, and the cloud platform of disk imports.
struct CloudServer {
    QString host;  // empty: none configured
    quint16 port = 9092;
};

// How the station reaches a terminal's own services ([Terminal]).
struct TerminalAccess {
    quint16 commandPort = 9092;  // CommandPort: commands sent straight to the terminal
    quint16 modulePort = 9093;   // ModulePort: the terminal's module commands
    quint16 ftpPort = 21;        // FtpPort: the terminal's FTP server (its photos)
    QString ftpUser;             // FtpUser, "root" by default
    QString ftpPassword;         // FtpPassword, a secret
};

// A terminal's telnet console and the cameras it drives ([Terminal] TelnetPort, TelnetUser,
// TelnetPassword, ConsolePassword; [Camera] User, Password). The passwords are secrets.
struct ConsoleAccess {
    quint16 telnetPort = 23;
    QString telnetUser;       // the log-in of the console, "root" by default
    QString telnetPassword;   // the terminal's root password
    QString consolePassword;  // what the operator types before the console opens
    QString cameraUser;       // the cameras' own account
    QString cameraPassword;
};

// The station's own FTP server for uploaded photos: [Net] FtpPort, FtpUser and FtpPassword.
struct UploadServerAccount {
    quint16 port = 21;
    QString user;
    QString password;  // a secret
};

// The station's ini file (tripstation.ini in the data folder). Every fixed port, account and
// address is a key here with its usual value as default; secrets are never written back
// unless the operator set them.
class SettingsFile {
public:
    explicit SettingsFile(const QString& path);

    QString path() const { return m_settings.fileName(); }

    // [Net] ServerMode: the servers run.
    bool serverMode() const;
    void setServerMode(bool on);
    // [Net] ServerPort: the UDP and TCP port of the station's servers; 9092 when missing or not
    // a port number.
    quint16 serverPort() const;
    // [Cloud] Server and Port; the port is 9092 when missing or not a port number.
    CloudServer cloudServer() const;
    // [Cloud] FtpPort, FtpUser and FtpPassword: the cloud platform's FTP server for photos, at
    // the cloud server's address. Port 21, "user1" and "tormel58" when missing. Secrets.
    quint16 cloudFtpPort() const;
    QString cloudFtpUser() const;
    QString cloudFtpPassword() const;
    // [Cloud] UpgradeFtpUser and UpgradeFtpPassword: the cloud FTP account that holds the
    // terminals' software packages; "user2" and "lomu475" when missing. The password is a secret.
    QString cloudUpgradeFtpUser() const;
    QString cloudUpgradeFtpPassword() const;

    // Port 9092, 9093 and 21, "root" and "tormel58" when missing or not a port number.
    TerminalAccess terminalAccess() const;
    // Port 21, "user1" and "tormel58" when missing or not a port number.
    UploadServerAccount uploadServer() const;
    // Port 23, "root", "tormel58", "wyrt860", "admin" and "qex70964" when missing.
    ConsoleAccess consoleAccess() const;

    // [Help] Url: the help page opened by the help button; defaults to the page beside the
    // program.
    QUrl helpUrl() const;

    QVariant value(const QString& key, const QVariant& fallback) const;
    void setValue(const QString& key, const QVariant& value);
    void sync();

private:
    mutable QSettings m_settings;
};

}  // namespace station
