// The servers' configuration that the window and `serve` both build from the station's settings.
#include <QDir>
#include <QFile>
#include <QTest>

#include "common/SettingsFile.h"
#include "link/LinkService.h"
#include "support/TempDataDir.h"

using namespace station;

class StationServerConfigTest : public QObject {
    Q_OBJECT
private slots:
    // Rows pair a settings text with the expected port. 9092 is expected when the file, the key or
    // a usable value is missing, while 65535 is still accepted.
    void port_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("port");
        QTest::newRow("no file") << QByteArray() << 9092;
        QTest::newRow("no key") << QByteArray("[Net]\nServerMode=true\n") << 9092;
        QTest::newRow("set") << QByteArray("[Net]\nServerPort=9300\n") << 9300;
        QTest::newRow("highest") << QByteArray("[Net]\nServerPort=65535\n") << 65535;
        // A port the servers cannot use never turns into another one.
        QTest::newRow("not a number") << QByteArray("[Net]\nServerPort=abc\n") << 9092;
        QTest::newRow("zero") << QByteArray("[Net]\nServerPort=0\n") << 9092;
        QTest::newRow("too high") << QByteArray("[Net]\nServerPort=70000\n") << 9092;
        QTest::newRow("negative") << QByteArray("[Net]\nServerPort=-1\n") << 9092;
    }
    void port() {
        QFETCH(QByteArray, ini);
        QFETCH(int, port);
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("tripstation.ini"));
        // The "no file" row writes nothing, so the settings are read from a path that does not
        // exist.
        if (!ini.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(ini);
        }
        const SettingsFile settings(path);
        // SettingsFile and StationServerConfig must give the same port for each row.
        QCOMPARE(int(settings.serverPort()), port);
        QCOMPARE(int(link::StationServerConfig(settings, dir.path(), QString(), QString()).port),
                 port);
    }

    // The cloud relay's port follows the same rule; the relay itself is unset until configured.
    void cloudServer_data() { port_data(); }
    // Reuses port_data's rows for the cloud relay's port.
    void cloudServer() {
        QFETCH(QByteArray, ini);
        QFETCH(int, port);
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("tripstation.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Turns each row into cloud settings. For example, "set" becomes "[Cloud]\nPort=9300\n"
        // plus the server line, giving port 9300. "no key" keeps only its [Net] line, so it has no
        // cloud port and expects 9092.
        file.write(QByteArray(ini).replace("[Net]\nServerPort=", "[Cloud]\nPort=") +
                   "[Cloud]\nServer=10.1.2.3\n");
        file.close();
        const SettingsFile settings(path);
        QCOMPARE(settings.cloudServer().host, QStringLiteral("10.1.2.3"));
        QCOMPARE(int(settings.cloudServer().port), port);
        // With no settings file at all, the relay host is empty.
        QCOMPARE(SettingsFile(dir.filePath(QStringLiteral("none.ini"))).cloudServer().host,
                 QString());
    }

    // The database path and password come back unchanged, non-ASCII and space included. Photos go
    // to PIC under the data folder, and the servers listen on any address.
    void databaseAndPhotos() {
        test::TempDataDir dir;
        const SettingsFile settings(dir.filePath(QStringLiteral("tripstation.ini")));
        const link::ServerConfig config = link::StationServerConfig(
            settings, dir.path(), dir.databasePath(), QStringLiteral("密码 secret"));
        QCOMPARE(config.databasePath, dir.databasePath());
        QCOMPARE(config.databasePassword, QStringLiteral("密码 secret"));
        QCOMPARE(config.photoRoot, QDir(dir.path()).filePath(QStringLiteral("PIC")));
        QCOMPARE(config.address, QHostAddress(QHostAddress::Any));
    }
};

QTEST_GUILESS_MAIN(StationServerConfigTest)
#include "StationServerConfigTest.moc"
