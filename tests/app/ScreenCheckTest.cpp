// The display-scaling warning at start-up.
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "app/Prompter.h"
#include "app/ScreenCheck.h"
#include "support/ScriptedPrompter.h"

using namespace station;

class ScreenCheckTest : public QObject {
    Q_OBJECT
private slots:
    void isScaledDisplay_data();
    void isScaledDisplay();
    void noScreenNoWarning();
    void warnsOnlyOnScaledScreen();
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

void ScreenCheckTest::warnsOnlyOnScaledScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    const bool scaled =
        IsScaledDisplay(screen->logicalDotsPerInchX(), screen->logicalDotsPerInchY());
    test::ScriptedPrompter prompter;
    if (scaled) {
        prompter.answer(mb::kIdOk);
    }
    CheckScreenDpi(prompter, screen);
    QCOMPARE(prompter.asked().size(), scaled ? 1 : 0);
    if (scaled) {
        // A notice, not a question: the start goes on whatever the answer.
        QCOMPARE(prompter.asked().first().caption, QStringLiteral("信息"));
        QCOMPARE(prompter.asked().first().flags, mb::kOk | mb::kIconInformation);
    }
}

QTEST_MAIN(ScreenCheckTest)
#include "ScreenCheckTest.moc"
