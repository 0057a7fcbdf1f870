// The terminals' and the upload server's ports and accounts, as the ini file gives them.
#include <QFile>
#include <QTest>

#include "common/SettingsFile.h"
#include "support/TempDataDir.h"

using namespace station;

class SettingsFileTest : public QObject {
    Q_OBJECT
private:
    // Writes ini as the whole file and returns a SettingsFile on it. If the file cannot be opened
    // nothing is written, so the failure shows in the value checks rather than here. Writing the
    // same name again, as cloudUpgradeAccount does, replaces the earlier content because WriteOnly
    // truncates.
    static SettingsFile Written(test::TempDataDir& dir, const QByteArray& ini) {
        const QString path = dir.filePath(QStringLiteral("tripstation.ini"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(ini);
            file.close();
        }
        return SettingsFile(path);
    }

private slots:
    // A file holding only an unrelated key yields the built-in values: command and module ports
    // 9092 and 9093, and FTP port 21 for both the terminals and the upload server.
    void defaultsWithoutKeys() {
        test::TempDataDir dir;
        const SettingsFile settings = Written(dir, "[Net]\nServerMode=true\n");
        const TerminalAccess terminal = settings.terminalAccess();
        QCOMPARE(int(terminal.commandPort), 9092);
        QCOMPARE(int(terminal.modulePort), 9093);
        QCOMPARE(int(terminal.ftpPort), 21);
        QCOMPARE(terminal.ftpUser, QStringLiteral("root"));
        QCOMPARE(terminal.ftpPassword, QStringLiteral("tormel58"));
        const UploadServerAccount upload = settings.uploadServer();
        QCOMPARE(int(upload.port), 21);
        QCOMPARE(upload.user, QStringLiteral("user1"));
        QCOMPARE(upload.password, QStringLiteral("tormel58"));
    }

    // Terminal keys sit in [Terminal] and upload server keys in [Net], both under the names
    // FtpPort, FtpUser and FtpPassword. Giving them different values shows that neither section
    // leaks into the other, and the value with a space shows it is kept whole.
    void valuesFromTheFile() {
        test::TempDataDir dir;
        const SettingsFile settings =
            Written(dir,
                    "[Terminal]\nCommandPort=9100\nModulePort=9101\nFtpPort=2121\nFtpUser=op\n"
                    "FtpPassword=s3cret\n[Net]\nFtpPort=2100\nFtpUser=up\nFtpPassword=p w\n");
        const TerminalAccess terminal = settings.terminalAccess();
        QCOMPARE(int(terminal.commandPort), 9100);
        QCOMPARE(int(terminal.modulePort), 9101);
        QCOMPARE(int(terminal.ftpPort), 2121);
        QCOMPARE(terminal.ftpUser, QStringLiteral("op"));
        QCOMPARE(terminal.ftpPassword, QStringLiteral("s3cret"));
        const UploadServerAccount upload = settings.uploadServer();
        QCOMPARE(int(upload.port), 2100);
        QCOMPARE(upload.user, QStringLiteral("up"));
        QCOMPARE(upload.password, QStringLiteral("p w"));
    }

    // The cloud account that holds the terminals' software packages.
    void cloudUpgradeAccount() {
        test::TempDataDir dir;
        // A [Cloud] section holding only another key still leaves the upgrade account at its
        // defaults, so a present section does not imply present keys.
        const SettingsFile defaults = Written(dir, "[Cloud]\nServer=10.0.0.9\n");
        QCOMPARE(defaults.cloudUpgradeFtpUser(), QStringLiteral("user2"));
        QCOMPARE(defaults.cloudUpgradeFtpPassword(), QStringLiteral("lomu475"));
        const SettingsFile written =
            Written(dir, "[Cloud]\nUpgradeFtpUser=pkg\nUpgradeFtpPassword=x y\n");
        QCOMPARE(written.cloudUpgradeFtpUser(), QStringLiteral("pkg"));
        QCOMPARE(written.cloudUpgradeFtpPassword(), QStringLiteral("x y"));
    }

    // A port that cannot be used falls back to the usual one instead of becoming another.
    void unusablePortsFallBack() {
        // Four kinds of bad value are covered: zero, above 65535, not a number, and negative. Each
        // falls back to that port's own default, never to zero or to a wrapped value such as 4464
        // for 70000 in sixteen bits.
        test::TempDataDir dir;
        const SettingsFile settings = Written(
            dir, "[Terminal]\nCommandPort=0\nModulePort=70000\nFtpPort=x\n[Net]\nFtpPort=-5\n");
        QCOMPARE(int(settings.terminalAccess().commandPort), 9092);
        QCOMPARE(int(settings.terminalAccess().modulePort), 9093);
        QCOMPARE(int(settings.terminalAccess().ftpPort), 21);
        QCOMPARE(int(settings.uploadServer().port), 21);
    }

    // The console and camera accounts: the usual ones when missing, the file's otherwise.
    void consoleAccess() {
        // The console keys come from [Terminal], and the camera account comes from [Camera] under
        // the plain names User and Password. A second temp folder keeps the two files apart.
        test::TempDataDir dir;
        const ConsoleAccess usual = Written(dir, "[Net]\nServerMode=true\n").consoleAccess();
        QCOMPARE(int(usual.telnetPort), 23);
        QCOMPARE(usual.telnetUser, QStringLiteral("root"));
        QCOMPARE(usual.telnetPassword, QStringLiteral("tormel58"));
        QCOMPARE(usual.consolePassword, QStringLiteral("wyrt860"));
        QCOMPARE(usual.cameraUser, QStringLiteral("admin"));
        QCOMPARE(usual.cameraPassword, QStringLiteral("qex70964"));
        test::TempDataDir other;
        const ConsoleAccess set =
            Written(other,
                    "[Terminal]\nTelnetPort=2323\nTelnetUser=op\nTelnetPassword=t1\n"
                    "ConsolePassword=c2\n[Camera]\nUser=cam\nPassword=p3\n")
                .consoleAccess();
        QCOMPARE(int(set.telnetPort), 2323);
        QCOMPARE(set.telnetUser, QStringLiteral("op"));
        QCOMPARE(set.telnetPassword, QStringLiteral("t1"));
        QCOMPARE(set.consolePassword, QStringLiteral("c2"));
        QCOMPARE(set.cameraUser, QStringLiteral("cam"));
        QCOMPARE(set.cameraPassword, QStringLiteral("p3"));
    }
};

QTEST_GUILESS_MAIN(SettingsFileTest)
#include "SettingsFileTest.moc"
