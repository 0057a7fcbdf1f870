#pragma once

#include <QHostAddress>
#include <QString>
#include <functional>
#include <memory>

#include "common/SettingsFile.h"
#include "usb/CloudStore.h"

class QUdpSocket;

namespace station::usb {

// Where the cloud platform listens: the record store over UDP, photos over FTP at the same
// host. The FTP account is a secret: never logged, never shown.
struct CloudPlatform {
    CloudServer server;
    quint16 ftpPort = 21;
    QString ftpUser;
    QString ftpPassword;
    int answerWaitMs = 2000;

    static CloudPlatform FromSettings(const SettingsFile& settings);
};

// The cloud platform as the destination of a disk import: each record goes over UDP to the
// cloud's record store ("Dst" "TRANS", "CMD" "STORE", "DBName" "Brumo", "Src" the record's
// "machine"); only a datagram from the cloud server's own address and port counts as the answer.
// After an accepted record its first photo is uploaded from the disk's DCIM by FTP, unless the
// cloud already holds a non-empty file of that name. One per import run; used only on the thread
// that runs the import (it owns a socket of that thread).
class CloudPlatformStore final : public CloudStore {
public:
    struct Callbacks {
        // The record's "Info" after the cloud accepted it (status line).
        std::function<void(const QString& info)> status;
        // An upload that failed after the cloud was reached: its text, for a plain message box.
        // The run goes on.
        std::function<void(const QString& error)> uploadError;
    };

    CloudPlatformStore(CloudPlatform platform, Callbacks callbacks);
    ~CloudPlatformStore() override;

    QString storeRecord(link::Message& record, const QString& usbRoot) override;

private:
    // The cloud's answer to `request`, or nullopt-like empty when none came in time.
    bool exchange(const QByteArray& request, QByteArray& answer);
    bool resolveServer();

    CloudPlatform m_platform;
    Callbacks m_callbacks;
    std::unique_ptr<QUdpSocket> m_socket;
    QHostAddress m_serverAddress;
};

}  // namespace station::usb
