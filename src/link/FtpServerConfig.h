#pragma once

#include <QHostAddress>
#include <QString>

namespace station::link {

// The photo upload server's settings: where it listens, its one account, the photo store it
// writes into and the limits that keep a hostile or stuck client from wearing the station down.
struct FtpServerConfig {
    quint16 port = 21;
    QHostAddress address = QHostAddress::Any;
    QString user = QStringLiteral("user1");
    QString password = QStringLiteral("tormel58");  // a secret: never logged or shown
    QString photoRoot;                              // PIC in the data folder
    int idleTimeoutMs = 300000;        // a connection with no activity this long is closed
    int maxConnections = 64;           // the next one is told 421 and closed
    int loginDelayMs = 1000;           // per failed log-in so far, before the 530 reply
    int maxLoginFailures = 3;          // then the connection is closed
    int dataConnectTimeoutMs = 30000;  // for the data connection of a transfer
};

}  // namespace station::link
