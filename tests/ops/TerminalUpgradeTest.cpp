// A terminal software upgrade from start to end: the simulator as the terminal with its
// communication module, pyftpdlib as the terminal's and the cloud's FTP servers.
#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "UpgradeFixture.h"
#include "devices/ui/NetPage.h"
#include "ops/ui/HDUpdateDialog.h"
#include "ops/ui/UpgradeCommand.h"

using namespace station;
using namespace station::test;

namespace {

// The simulated terminal is started reporting this version. For it, prepare() proposes kPackage.
const QString kVersion = QStringLiteral("V1.2_rtsp_Mar 20240301");
const QString kPackage = QStringLiteral("Brumo_rtsp.zip");
// After the upgrade the simulator reports this version, and the final message kDone quotes it.
const QString kUpgraded = QStringLiteral("SIM-2.0.0 20260101");
const QString kDone = QStringLiteral("升级完成!,版本号为：") + kUpgraded;
// At 300000 bytes the transfer reports progress often enough that currentSoftware() sees more than
// two progress lines.
const QByteArray kPackageBytes(300000, 'R');
// This script is stored in the cloud as update.htm and must reach the terminal byte for byte.
const QByteArray kScript = "#!/bin/sh\nunzip -o /home/root/Brumo.zip\n";

// Main and Module build a Received entry for the "main" or the "module" port, with its command and
// optional text. They are used to write out expected sequences.
Received Main(const char* command, const char* text = "") {
    return {QStringLiteral("main"), QString::fromLatin1(command), QString::fromLatin1(text)};
}
Received Module(const char* command, const char* text = "") {
    return {QStringLiteral("module"), QString::fromLatin1(command), QString::fromLatin1(text)};
}

// What a terminal with current software receives in a whole attempt.
const QList<Received> kCurrentPath{
    Main("GetInfo"), Main("EXEC", "chmod +x /home/root/update.htm&"), Module("GetInfo"),
    Main("Exit"),    Module("EXEC", "/home/root/update.htm"),         Module("RunBrumo"),
    Main("GetInfo"),
};

// What a terminal with older software receives: the module is installed, then a restart asked.
const QList<Received> kOlderPath{
    Main("GetInfo"),
    Main("EXEC", "chmod +x /home/root/update.htm&"),
    Module("GetInfo"),
    Main("EXEC", "killall connect&"),
    Main("EXEC", "chmod +x /home/root/connect.zip&"),
    Main("EXEC", "cp /home/root/connect.zip /home/root/connect&"),
    Main("EXEC", "reboot&"),
};

// Starts the simulator with its options, then fills the cloud folder with the package, a different
// Brumo.zip, the script and two add-ons. It returns false only when the start fails.
bool StartTerminal(UpgradeTerminal& terminal, const QStringList& options = {}) {
    if (!terminal.start(kVersion, options)) {
        return false;
    }
    terminal.putCloud(kPackage, kPackageBytes);
    // The cloud's own Brumo.zip holds 1000 'P' bytes, so a check that the terminal's Brumo.zip
    // equals kPackageBytes proves the chosen package was uploaded under that name.
    terminal.putCloud(QStringLiteral("Brumo.zip"), QByteArray(1000, 'P'));
    terminal.putCloud(QStringLiteral("update.htm"), kScript);
    terminal.putCloud(QStringLiteral("connect.zip"), "NEW-CONNECT");
    terminal.putCloud(QStringLiteral("view.cgi.zip"), "VIEW");
    return true;
}

// Returns a file in the station's temporary folder, where add-ons are kept. Returning a QFile by
// value relies on C++17 guaranteed copy elision, as QFile cannot be copied.
QFile TempFile(const UpgradeStation& s, const char* name) {
    return QFile(QDir(s.temp.path()).filePath(QString::fromLatin1(name)));
}

}  // namespace

// Each test builds its own UpgradeTerminal and UpgradeStation. Prompter answers are queued before
// the call that asks, and they are used in the order the questions come, as addOnReuse() shows.
class TerminalUpgradeTest : public QObject {
    Q_OBJECT

private slots:
    // The version read proposes the package; the files reach the terminal; the terminal is
    // stopped, upgraded and restarted; the new version is told.
    void currentSoftware() {
        UpgradeTerminal terminal;
        QVERIFY(StartTerminal(terminal));
        UpgradeStation s(terminal);

        // prepare() reads the version through "main" GetInfo, returns the proposed package, and
        // writes it as the first status line.
        QCOMPARE(s.upgrade->prepare(), std::optional<QString>(kPackage));
        QCOMPARE(s.statusLines, QStringList{kPackage});
        // The OK for the final message box is queued first. run() has ended the whole attempt by
        // the time it returns, as the checks right after it show.
        s.station.prompter.answer(mb::kIdOk);
        // The empty braces tick no add-on; dialog() collects the dialog's status lines.
        s.upgrade->run(kPackage, {}, s.dialog());

        QCOMPARE(s.station.prompter.texts(), QStringList{kDone});
        // The full received sequence is compared, so both the order and the port of every command
        // count.
        QCOMPARE(terminal.received(), kCurrentPath);
        // No add-on ticked: only the package, as Brumo.zip, and the script.
        QCOMPARE(terminal.homeFiles(),
                 (QStringList{QStringLiteral("Brumo.zip"), QStringLiteral("update.htm")}));
        QCOMPARE(terminal.homeFile(QStringLiteral("Brumo.zip")), kPackageBytes);
        QCOMPARE(terminal.homeFile(QStringLiteral("update.htm")), kScript);
        QCOMPARE(s.statusLines,
                 (QStringList{kPackage, QStringLiteral("开始授权..."),
                              QStringLiteral("执行升级..."), QStringLiteral("重启主程序..."),
                              QStringLiteral("检验升级结果..."), QStringLiteral("升级完成!")}));
        // Dialog lines begin with the copy notice, pass through several progress lines including
        // 100.00%, and end with "传输完成！".
        QCOMPARE(s.dialogLines.first(), QStringLiteral("开始复制文件..."));
        QVERIFY(s.dialogLines.contains(QStringLiteral("正在下载文件(100.00%)...")));
        QVERIFY(s.dialogLines.filter(QStringLiteral("正在下载文件(")).size() > 2);
        QCOMPARE(s.dialogLines.last(), QStringLiteral("传输完成！"));
        // No file is left in the temporary folder; only add-ons are kept there.
        QVERIFY(QDir(s.temp.path()).isEmpty());  // the package passed through memory only
    }

    // Without the communication module the terminal gets it installed and is restarted; once
    // restarted, the next attempt takes the current-software path.
    void olderSoftware() {
        UpgradeTerminal terminal;
        // With the module off, the probe sends the attempt down the older-software path of
        // kOlderPath.
        QVERIFY(StartTerminal(terminal, {QStringLiteral("--module-off")}));
        UpgradeStation s(terminal);

        QCOMPARE(s.upgrade->prepare(), std::optional<QString>(kPackage));
        s.station.prompter.answer(mb::kIdOk);
        // {0} ticks the first add-on, connect.zip, which the older path copies over the terminal's
        // connect before the reboot command.
        s.upgrade->run(kPackage, {0}, s.dialog());

        const QString restartFirst = QStringLiteral("旧程序版本过低，需重启设备后，重新运行安装！");
        QCOMPARE(s.station.prompter.texts(), QStringList{restartFirst});
        QCOMPARE(terminal.received(), kOlderPath);
        QCOMPARE(terminal.homeFile(QStringLiteral("connect.zip")), QByteArray("NEW-CONNECT"));
        // mid(1) skips the package line that prepare() wrote.
        QCOMPARE(s.statusLines.mid(1),
                 (QStringList{QStringLiteral("开始授权..."), QStringLiteral("OK"),
                              QStringLiteral("等设备重启后，再运行升级！OK")}));
        // The add-on stays in the temporary folder for later attempts.
        QFile kept = TempFile(s, "connect.zip");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("NEW-CONNECT"));

        // Clearing the prompter makes the next comparison count only the second attempt's message.
        s.station.prompter.clear();
        QCOMPARE(s.upgrade->prepare(), std::optional<QString>(kPackage));
        s.station.prompter.answer(mb::kIdOk);
        s.upgrade->run(kPackage, {}, s.dialog());
        QCOMPARE(s.station.prompter.texts(), QStringList{kDone});
        // received() keeps every entry, so the first seven are kOlderPath. The rest must be the
        // current path, showing the second attempt found the module.
        QCOMPARE(terminal.received().mid(7), kCurrentPath);
    }

    // A terminal that sends an answer twice: the late copy is no answer to the next message,
    // whether it comes from another port (the main application's copy during the module probe)
    // or from the same one (the module's probe answer again while the script runs).
    void duplicateAnswers_data() {
        // Each row pairs simulator options with the expected final message and command sequence.
        // These equal the rows of olderSoftware() and currentSoftware(), so a late copy must
        // change nothing.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QList<Received>>("path");
        QTest::newRow("main copy during the probe")
            << QStringList{QStringLiteral("--module-off"), QStringLiteral("--duplicate-answer"),
                           QStringLiteral("EXEC")}
            << QStringLiteral("旧程序版本过低，需重启设备后，重新运行安装！") << kOlderPath;
        QTest::newRow("module copy during the script")
            << QStringList{QStringLiteral("--module-duplicate-answer"), QStringLiteral("GetInfo")}
            << kDone << kCurrentPath;
    }
    void duplicateAnswers() {
        QFETCH(QStringList, options);
        QFETCH(QString, told);
        QFETCH(QList<Received>, path);
        UpgradeTerminal terminal;
        QVERIFY(StartTerminal(terminal, options));
        UpgradeStation s(terminal);
        QVERIFY(s.upgrade->prepare());
        s.station.prompter.answer(mb::kIdOk);
        // Both rows tick the first add-on; in the current path its upload does not change the
        // received sequence.
        s.upgrade->run(kPackage, {0}, s.dialog());
        QCOMPARE(s.station.prompter.texts(), QStringList{told});
        QCOMPARE(terminal.received(), path);
    }

    // A package the cloud lacks ends the attempt with nothing sent to the terminal; both
    // connections are closed, so the next attempt connects and runs.
    void missingPackage() {
        UpgradeTerminal terminal;
        QVERIFY(StartTerminal(terminal));
        UpgradeStation s(terminal);
        QVERIFY(s.upgrade->prepare());
        s.station.prompter.answer(mb::kIdOk);
        // This name is not in the cloud, so only prepare()'s GetInfo reaches the terminal, no file
        // is uploaded, and the dialog never reports "传输完成！".
        s.upgrade->run(QStringLiteral("Brumo_nope.zip"), {}, s.dialog());
        QCOMPARE(s.station.prompter.texts(),
                 QStringList{QStringLiteral("未找到对应的升级版本：Brumo_nope.zip")});
        QCOMPARE(terminal.received(), QList<Received>{Main("GetInfo")});
        QCOMPARE(terminal.homeFiles(), QStringList{});
        QVERIFY(!s.dialogLines.contains(QStringLiteral("传输完成！")));

        // The same UpgradeStation runs again with the real package and succeeds, so the failed
        // attempt left nothing open that would block it.
        s.station.prompter.clear();
        QVERIFY(s.upgrade->prepare());
        s.station.prompter.answer(mb::kIdOk);
        s.upgrade->run(kPackage, {}, s.dialog());
        QCOMPARE(s.station.prompter.texts(), QStringList{kDone});
    }

    // A ticked add-on already in the temporary folder: asked about; No keeps the copy and still
    // uploads it, Yes downloads it again first.
    void addOnReuse_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QByteArray>("uploaded");
        QTest::newRow("No") << int(mb::kIdNo) << QByteArray("OLD-CONNECT");
        QTest::newRow("Yes") << int(mb::kIdYes) << QByteArray("NEW-CONNECT");
    }
    void addOnReuse() {
        QFETCH(int, answer);
        QFETCH(QByteArray, uploaded);
        UpgradeTerminal terminal;
        QVERIFY(StartTerminal(terminal));
        UpgradeStation s(terminal);
        {
            QFile old = TempFile(s, "connect.zip");
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("OLD-CONNECT");
        }
        QVERIFY(s.upgrade->prepare());
        // The first answer is for the reuse question (No or Yes), the second for the final
        // message.
        s.station.prompter.answer(answer);
        s.station.prompter.answer(mb::kIdOk);
        s.upgrade->run(kPackage, {0}, s.dialog());

        const auto& asked = s.station.prompter.asked();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0).caption, QStringLiteral("确认"));
        QCOMPARE(asked.at(0).text, QStringLiteral("通讯模块已存在，是否重新下载?"));
        QCOMPARE(asked.at(1).text, kDone);
        // The terminal's copy and the kept copy must match: No keeps the old content, Yes replaces
        // it with the cloud's.
        QCOMPARE(terminal.homeFile(QStringLiteral("connect.zip")), uploaded);
        QFile kept = TempFile(s, "connect.zip");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), uploaded);
    }

    // The add-on folder is the station's own: a folder others may write to, or a link to one,
    // is refused before anything moves; a missing one is made for this user alone; a link
    // inside is neither read nor written through.
    void addOnFolder_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("refused");
        QTest::newRow("shared") << QStringLiteral("shared") << true;
        QTest::newRow("link to a folder") << QStringLiteral("link") << true;
        QTest::newRow("missing") << QStringLiteral("missing") << false;
        QTest::newRow("link inside") << QStringLiteral("link inside") << false;
    }
    void addOnFolder() {
        QFETCH(QString, form);
        QFETCH(bool, refused);
        UpgradeTerminal terminal;
        QVERIFY(StartTerminal(terminal));
        // base holds the folder real and the file victim outside it. victim's content "PLANTED"
        // must stay untouched in every row.
        QTemporaryDir base;
        const QString real = base.filePath(QStringLiteral("real"));
        const QString victim = base.filePath(QStringLiteral("victim"));
        QVERIFY(QDir().mkdir(real));
        // On failure QVERIFY returns only from this lambda, not from the test. The failure is
        // still recorded.
        const auto plant = [](const QString& path) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("PLANTED");
        };
        plant(victim);
        QString folder = real;
        if (form == QLatin1String("shared")) {
            // 0x7777 sets every read, write and execute flag of Qt's permission enum, so group and
            // others may write to the folder.
            QVERIFY(QFile::setPermissions(real, QFileDevice::Permissions(0x7777)));
            plant(QDir(real).filePath(QStringLiteral("connect.zip")));
        } else if (form == QLatin1String("link")) {
            plant(QDir(real).filePath(QStringLiteral("connect.zip")));
            // alias is a symbolic link to real, which already holds a connect.zip.
            folder = base.filePath(QStringLiteral("alias"));
            QVERIFY(QFile::link(real, folder));
        } else if (form == QLatin1String("missing")) {
            // Neither "new" nor "addons" exists yet, so the station must make both.
            folder = base.filePath(QStringLiteral("new/addons"));
        } else {
            // In the remaining row, real/connect.zip is a link to victim. Downloading through it
            // would overwrite victim.
            QVERIFY(QFile::link(victim, QDir(real).filePath(QStringLiteral("connect.zip"))));
        }
        // The hook changes the settings before the station is built, pointing the add-on folder at
        // the row's path.
        UpgradeStation s(terminal,
                         [&](ops::UpgradeSettings& settings) { settings.addOnFolder = folder; });
        QVERIFY(s.upgrade->prepare());
        s.station.prompter.answer(mb::kIdOk);
        s.upgrade->run(kPackage, {0}, s.dialog());

        QFile kept(victim);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("PLANTED"));
        // A refused folder is named in the message, nothing is uploaded, and only prepare()'s
        // GetInfo reached the terminal.
        if (refused) {
            QCOMPARE(s.station.prompter.texts(),
                     QStringList{QStringLiteral("附属程序目录不可用：") + folder});
            QCOMPARE(terminal.homeFiles(), QStringList{});
            QCOMPARE(terminal.received(), QList<Received>{Main("GetInfo")});
            return;
        }
        QCOMPARE(s.station.prompter.texts(), QStringList{kDone});  // no reuse question
        QCOMPARE(terminal.homeFile(QStringLiteral("connect.zip")), QByteArray("NEW-CONNECT"));
        // Even where connect.zip was a link, a regular file now stands in its place.
        const QFileInfo copy(QDir(folder).filePath(QStringLiteral("connect.zip")));
        QVERIFY(copy.isFile() && !copy.isSymLink());
        if (form == QLatin1String("missing")) {  // made for this user alone
            // 0x0077 masks the group and other flags; none may be set on the new folder.
            QCOMPARE(QFileInfo(folder).permissions() & 0x0077, QFileDevice::Permissions());
        }
    }

    // The success tests are exact: an "OK" written with a blank after the colon is no
    // authorisation, and nothing further is sent.
    void blankAfterColon() {
        UpgradeTerminal terminal;
        // With this option the simulator writes JSON with a blank after each colon, as the last
        // status line shows.
        QVERIFY(StartTerminal(terminal, {QStringLiteral("--spaced-json")}));
        UpgradeStation s(terminal);
        QVERIFY(s.upgrade->prepare());
        s.station.prompter.answer(mb::kIdOk);
        s.upgrade->run(kPackage, {}, s.dialog());
        // The attempt stops after the chmod step, the first one judged by its "OK".
        QCOMPARE(s.station.prompter.texts(), QStringList{QStringLiteral("授权失败!")});
        QCOMPARE(
            terminal.received(),
            (QList<Received>{Main("GetInfo"), Main("EXEC", "chmod +x /home/root/update.htm&")}));
        QVERIFY(s.statusLines.last().contains(QLatin1String(R"("Result": "OK")")));
    }

    // A terminal whose main application does not stop is not upgraded.
    void exitRefused() {
        UpgradeTerminal terminal;
        // With this option the main application answers Exit with FAIL, so received ends at Exit,
        // the fourth entry of kCurrentPath.
        QVERIFY(StartTerminal(terminal, {QStringLiteral("--fail"), QStringLiteral("Exit")}));
        UpgradeStation s(terminal);
        QVERIFY(s.upgrade->prepare());
        s.station.prompter.answer(mb::kIdOk);
        s.upgrade->run(kPackage, {}, s.dialog());
        QCOMPARE(s.station.prompter.texts(), QStringList{QStringLiteral("主程序退出失败！")});
        QCOMPARE(terminal.received(), kCurrentPath.mid(0, 4));
        QVERIFY(s.statusLines.last().contains(QLatin1String(R"("Result":"FAIL")")));
    }

    // A step of the module that fails ends the upgrade with its text; the reply shows in the
    // status line and nothing after it is sent.
    void moduleStepFails_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("told");
        QTest::addColumn<qsizetype>("sent");
        QTest::addColumn<QString>("reply");
        // The counts follow kCurrentPath: the module's EXEC is its fifth entry and RunBrumo its
        // sixth. reply is the failing field expected in the last status line.
        QTest::newRow("script") << QStringLiteral("EXEC") << QStringLiteral("执行升级失败！")
                                << qsizetype(5) << QStringLiteral(R"("Result":1)");
        QTest::newRow("restart") << QStringLiteral("RunBrumo") << QStringLiteral("重启主程序失败！")
                                 << qsizetype(6) << QStringLiteral(R"("RunBrumo":1)");
    }

    void moduleStepFails() {
        QFETCH(QString, step);
        QFETCH(QString, told);
        QFETCH(qsizetype, sent);
        QFETCH(QString, reply);
        UpgradeTerminal terminal;
        QVERIFY(StartTerminal(terminal, {QStringLiteral("--module-fail"), step}));
        UpgradeStation s(terminal);
        QVERIFY(s.upgrade->prepare());
        s.station.prompter.answer(mb::kIdOk);
        s.upgrade->run(kPackage, {}, s.dialog());
        QCOMPARE(s.station.prompter.texts(), QStringList{told});
        QCOMPARE(terminal.received(), kCurrentPath.mid(0, sent));
        // QVERIFY2 prints the actual last status line when the check fails.
        QVERIFY2(s.statusLines.last().contains(reply), qPrintable(s.statusLines.last()));
    }

    // Refusals before any file moves: the selection, a silent terminal, a package name that
    // would leave the account's folder, and each FTP server refusing the log-in.
    void refusals() {
        UpgradeTerminal terminal;
        QVERIFY(StartTerminal(terminal));
        {
            UpgradeStation s(terminal);
            // Row -1 means no terminal is selected, so prepare() returns nullopt and asks for a
            // selection.
            s.station.selectedRow = -1;
            s.station.prompter.answer(mb::kIdOk);
            QCOMPARE(s.upgrade->prepare(), std::nullopt);
            QCOMPARE(s.station.prompter.texts(), QStringList{QStringLiteral("请先选择设备!")});
        }
        {
            UpgradeStation s(terminal);
            QVERIFY(s.upgrade->prepare());
            // One name climbs out with "..", the other names a subfolder. Both are refused before
            // the dialog gets any line.
            for (const QString& name :
                 {QStringLiteral("../Brumo.zip"), QStringLiteral("a/b.zip")}) {
                s.station.prompter.clear();
                s.station.prompter.answer(mb::kIdOk);
                s.upgrade->run(name, {}, s.dialog());
                QCOMPARE(s.station.prompter.texts(),
                         QStringList{QStringLiteral("升级程序名称无效：") + name});
            }
            QVERIFY(s.dialogLines.isEmpty());
        }
        {
            UpgradeStation s(terminal, [](ops::UpgradeSettings& settings) {
                settings.cloud.password = QStringLiteral("wrong");
            });
            QVERIFY(s.upgrade->prepare());
            s.station.prompter.answer(mb::kIdOk);
            s.upgrade->run(kPackage, {}, s.dialog());
            QCOMPARE(s.station.prompter.texts().size(), 1);
            // Only the fixed start of the message and its CR LF are compared; the server detail
            // after it can vary.
            QVERIFY2(s.station.prompter.texts().first().startsWith(
                         QStringLiteral("连接云服务器失败！\r\n")),
                     qPrintable(s.station.prompter.texts().first()));
        }
        {
            UpgradeStation s(terminal, [](ops::UpgradeSettings& settings) {
                settings.terminal.ftpPassword = QStringLiteral("wrong");
            });
            QVERIFY(s.upgrade->prepare());
            s.station.prompter.answer(mb::kIdOk);
            s.upgrade->run(kPackage, {}, s.dialog());
            QCOMPARE(s.station.prompter.texts().size(), 1);
            QVERIFY2(s.station.prompter.texts().first().startsWith(
                         QStringLiteral("连接设备127.0.0.1失败！\r\n")),
                     qPrintable(s.station.prompter.texts().first()));
        }
        // After all four blocks, no file reached the terminal and every received entry is a
        // GetInfo.
        QCOMPARE(terminal.homeFiles(), QStringList{});
        for (const Received& r : terminal.received()) {
            QCOMPARE(r, Main("GetInfo"));
        }
    }

    void silentTerminal() {
        UpgradeTerminal terminal;
        QVERIFY(
            StartTerminal(terminal, {QStringLiteral("--no-answer-to"), QStringLiteral("GetInfo")}));
        UpgradeStation s(terminal);
        // The prompter is told to expect an error box, and the last check confirms the box shown
        // was one.
        s.station.prompter.expectError();
        QCOMPARE(s.upgrade->prepare(), std::nullopt);
        QCOMPARE(s.station.prompter.texts(), QStringList{QStringLiteral("未能读取设备版本信息！")});
        QVERIFY(s.station.prompter.asked().first().isError);
    }

    // A slow cloud transfer stops on 取消, Escape or the dialog's close: the dialog closes with
    // the Cancel result, nothing more reaches the terminal, no partial add-on stays, and the
    // status line says so.
    void cancelTransfer_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("duringAddOn");
        QTest::newRow("取消, package") << QStringLiteral("button") << false;
        QTest::newRow("Escape, package") << QStringLiteral("escape") << false;
        QTest::newRow("close, add-on") << QStringLiteral("close") << true;
        QTest::newRow("取消, add-on") << QStringLiteral("button") << true;
    }
    void cancelTransfer() {
        QFETCH(QString, way);
        QFETCH(bool, duringAddOn);
        UpgradeTerminal terminal;
        QVERIFY(StartTerminal(terminal));
        // The small package uploads quickly, and the add-on is made 300000 bytes, so in add-on
        // rows the slow step is the add-on's download.
        const QString small = QStringLiteral("Brumo_small.zip");
        terminal.putCloud(small, "SMALL");
        terminal.putCloud(QStringLiteral("connect.zip"), QByteArray(300000, 'C'));
        SlowFtp cloud;
        // By the inline note, 20000 per second gives 300000 / 20000 = 15 s for 300 kB, leaving the
        // poll time to act.
        QVERIFY(cloud.start(terminal.cloud.path(), 20000));  // 15 s for 300 kB
        UpgradeStation s(terminal,
                         [&](ops::UpgradeSettings& settings) { settings.cloud.port = cloud.port; });
        devices::ui::NetPage page(*s.station.net);
        // The selection is fixed at row 1 without clicking the page.
        s.station.selection = [] { return 1; };
        auto* command = new ops::ui::UpgradeCommand(page, *s.upgrade);
        const QDir addOns(s.temp.path());
        // Hidden and system files are listed too, so a partial download under any such name would
        // still be found.
        const auto inFolder = [&addOns] {
            return addOns.entryList(QDir::Files | QDir::Hidden | QDir::System);
        };

        bool acted = false;
        int result = -1;
        // The runner replaces the normal running of the dialog. It sets the choices, starts the
        // upgrade by clicking, and returns the dialog's result.
        command->setDialogRunner([&](ops::ui::HDUpdateDialog& dialog) {
            dialog.setWindowModality(Qt::ApplicationModal);
            dialog.show();
            auto* list = dialog.findChild<QListWidget*>(QStringLiteral("lstAppendApp"));
            list->item(0)->setCheckState(duringAddOn ? Qt::Checked : Qt::Unchecked);
            dialog.setPackageName(duringAddOn ? small : kPackage);
            // Acts once the chosen download is under way.
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
                const QString shown = dialog.statusText();
                // The add-on's download follows the package's upload (its progress is new).
                const bool downloading =
                    shown.startsWith(QStringLiteral("正在下载文件(")) &&
                    (!duringAddOn || (terminal.homeFiles().contains(QStringLiteral("Brumo.zip")) &&
                                      shown != QStringLiteral("正在下载文件(100.00%)...")));
                if (acted || !downloading) {
                    return;
                }
                acted = true;
                if (way == QLatin1String("button")) {
                    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnCancel")),
                                      Qt::LeftButton);
                } else if (way == QLatin1String("escape")) {
                    QTest::keyClick(&dialog, Qt::Key_Escape);
                } else {
                    dialog.close();
                }
            });
            poll.start(20);
            // The poll fires while this click runs the upgrade, so the transfer must keep the
            // event loop turning for the cancel to arrive.
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnUpdate")),
                              Qt::LeftButton);
            result = dialog.result();
            return result;
        });
        command->muUpgradeClick();

        // Cancelling must give Rejected and hide the dialog, show no message box, and send nothing
        // beyond GetInfo. Only the package from an add-on row may remain on the terminal, and no
        // partial add-on may remain in the folder.
        QVERIFY(acted);
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(!command->dialog()->isVisible());
        QCOMPARE(s.station.prompter.texts(), QStringList{});
        QCOMPARE(terminal.received(), QList<Received>{Main("GetInfo")});
        QCOMPARE(terminal.homeFiles(),
                 duringAddOn ? QStringList{QStringLiteral("Brumo.zip")} : QStringList{});
        QCOMPARE(inFolder(), QStringList{});
        QCOMPARE(s.statusLines.last(), QStringLiteral("升级已取消"));
        QCOMPARE(command->dialog()->statusText(), QStringLiteral("升级已取消"));
    }

    // The menu item and the dialog, clicked as the operator does.
    void menuAndDialog() {
        UpgradeTerminal terminal;
        QVERIFY(StartTerminal(terminal));
        UpgradeStation s(terminal);
        devices::ui::NetPage page(*s.station.net);
        s.station.selection = [&page] { return page.selectedRow(); };
        auto* command = new ops::ui::UpgradeCommand(page, *s.upgrade);
        // The page is shown and exposed so the click below lands on real row geometry.
        page.resize(800, 420);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QListView* list = page.list();
        // A click at the centre of row 1's rectangle selects that terminal.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(1, 0)).center());
        QCOMPARE(page.selectedRow(), 1);

        QAction* item = page.moreMenu()->findChild<QAction*>(QStringLiteral("muUpgrade"));
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("升级设备软件"));
        int result = -1;
        QString proposed;
        // The runner records the proposed package, ticks the second add-on, and starts the
        // upgrade.
        command->setDialogRunner([&](ops::ui::HDUpdateDialog& dialog) {
            dialog.show();
            proposed = dialog.findChild<QComboBox*>(QStringLiteral("cbbAppName"))->currentText();
            auto* addOns = dialog.findChild<QListWidget*>(QStringLiteral("lstAppendApp"));
            addOns->item(1)->setCheckState(Qt::Checked);  // 网页程序
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnUpdate")),
                              Qt::LeftButton);
            result = dialog.result();
            return result;
        });
        // One OK is queued, for the final message.
        s.station.prompter.answer(mb::kIdOk);
        item->trigger();

        QCOMPARE(proposed, kPackage);
        QStringList offered;
        auto* packages = command->dialog()->findChild<QComboBox*>(QStringLiteral("cbbAppName"));
        for (int i = 0; i < packages->count(); ++i) {
            offered << packages->itemText(i);
        }
        // Six names are offered, Brumo.zip and Brumo_rtsp.zip first, and each starts with "Brumo"
        // and ends with ".zip".
        QCOMPARE(offered.size(), 6);
        QCOMPARE(offered.mid(0, 2),
                 (QStringList{QStringLiteral("Brumo.zip"), QStringLiteral("Brumo_rtsp.zip")}));
        for (const QString& name : offered) {
            QVERIFY2(
                name.startsWith(QLatin1String("Brumo")) && name.endsWith(QLatin1String(".zip")),
                qPrintable(name));
        }
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(s.station.prompter.texts(), QStringList{kDone});
        // view.cgi.zip is uploaded because the second add-on was ticked.
        QCOMPARE(terminal.homeFiles(),
                 (QStringList{QStringLiteral("Brumo.zip"), QStringLiteral("update.htm"),
                              QStringLiteral("view.cgi.zip")}));
        QCOMPARE(command->dialog()->statusText(), QStringLiteral("传输完成！"));
        QCOMPARE(command->dialog()->windowTitle(), QStringLiteral("设备升级"));
        QCOMPARE(command->dialog()->objectName(), QStringLiteral("TfmHDUpdate"));
    }
};

// QTEST_MAIN creates the application object that the widgets and dialogs here require.
QTEST_MAIN(TerminalUpgradeTest)
#include "TerminalUpgradeTest.moc"
