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
