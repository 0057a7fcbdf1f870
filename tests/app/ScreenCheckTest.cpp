// The display-scaling warning at start-up.
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "app/ScreenCheck.h"
#include "common/Prompter.h"
#include "support/ScriptedPrompter.h"

using namespace station;

namespace {
const QString kWarning = QStringLiteral(
    "由于在操作系统/控制面板/显示设置中设置放大文本显示，可能导致本程序显示不正常！");
}

class ScreenCheckTest : public QObject {
    Q_OBJECT
private slots:
    void isScaledDisplay_data();
    void isScaledDisplay();
    void noScreenNoWarning();
    void warnsOnScaledDpi_data();
    void warnsOnScaledDpi();
    void readsTheScreen();
};

void ScreenCheckTest::isScaledDisplay_data() {
    QTest::addColumn<double>("dpiX");
    QTest::addColumn<double>("dpiY");
    QTest::addColumn<bool>("scaled");

    QTest::newRow("plain 96") << 96.0 << 96.0 << false;
    QTest::newRow("125 percent") << 120.0 << 120.0 << true;
    QTest::newRow("only y scaled") << 96.0 << 120.0 << true;
    QTest::newRow("only x scaled") << 144.0 << 96.0 << true;
    QTest::newRow("95.6 rounds to 96") << 95.6 << 95.6 << false;
    QTest::newRow("96.4 rounds to 96") << 96.4 << 96.0 << false;
    QTest::newRow("96.6 rounds to 97") << 96.6 << 96.0 << true;
    QTest::newRow("below 96") << 72.0 << 72.0 << true;
}

void ScreenCheckTest::isScaledDisplay() {
    QFETCH(double, dpiX);
    QFETCH(double, dpiY);
    QFETCH(bool, scaled);
    QCOMPARE(IsScaledDisplay(dpiX, dpiY), scaled);
}

void ScreenCheckTest::noScreenNoWarning() {
    test::ScriptedPrompter prompter;  // any prompt fails the test
    CheckScreenDpi(prompter, nullptr);
    QVERIFY(prompter.asked().isEmpty());
}

void ScreenCheckTest::warnsOnScaledDpi_data() {
    QTest::addColumn<double>("dpiX");
    QTest::addColumn<double>("dpiY");
    QTest::addColumn<bool>("warned");
    QTest::newRow("plain 96") << 96.0 << 96.0 << false;
    QTest::newRow("125 percent") << 120.0 << 120.0 << true;
    QTest::newRow("only y scaled") << 96.0 << 144.0 << true;
    QTest::newRow("below 96") << 72.0 << 96.0 << true;
}

// The DPI is given, so the expectation does not come from the function under test.
void ScreenCheckTest::warnsOnScaledDpi() {
    QFETCH(double, dpiX);
    QFETCH(double, dpiY);
    QFETCH(bool, warned);
    test::ScriptedPrompter prompter;  // an unexpected prompt fails the test
    if (warned) {
        prompter.answer(mb::kIdOk);
    }
    CheckScreenDpi(prompter, dpiX, dpiY);
    QCOMPARE(prompter.texts(), warned ? QStringList{kWarning} : QStringList{});
    if (warned) {
        // A notice, not a question: the start goes on whatever the answer.
        QCOMPARE(prompter.asked().first().caption, QStringLiteral("信息"));
        QCOMPARE(prompter.asked().first().flags, mb::kOk | mb::kIconInformation);
    }
}

// The screen's scaling is read: main() below gives it 120 pixels per inch, which Qt reports as
// 96 logical pixels per inch at a device pixel ratio of 1.25.
void ScreenCheckTest::readsTheScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    QCOMPARE(screen->name(), QStringLiteral("scaled"));
    test::ScriptedPrompter prompter;
    prompter.answer(mb::kIdOk);
    CheckScreenDpi(prompter, screen);
    QCOMPARE(prompter.texts(), QStringList{kWarning});
}

int main(int argc, char** argv) {
    // A screen scaled to 125 percent, through the offscreen platform's screen configuration.
    QTemporaryDir configDir;
    QFile config(configDir.filePath(QStringLiteral("screens.json")));
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(R"({"screens": [{"name": "scaled", "x": 0, "y": 0, "width": 1280,
                        "height": 800, "logicalDpi": 120, "logicalBaseDpi": 96, "dpr": 1}]})") <
            0) {
        return 1;
    }
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    QGuiApplication application(argc, argv);
    ScreenCheckTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ScreenCheckTest.moc"
