// Later starts find the running station and learn whether it has a window to raise.
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "app/SingleInstance.h"
#include "support/TempDataDir.h"

using namespace station;

class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void nobodyRunning();
    void raiseWaitsForTheWindow();
    void headlessStationSaysSo();
    void promptLooksForAStationFirst();
};

namespace {

class CountingPrompt : public PasswordPrompt {
public:
    std::optional<QString> askPassword(const QString&) override {
        ++asked;
        return QStringLiteral("typed");
    }
    int asked = 0;
};

}  // namespace

void SingleInstanceTest::nobodyRunning() {
    test::TempDataDir dir;
    SingleInstance later(dir.path());
    QVERIFY(later.CheckSingleInstance());
    QCOMPARE(later.found(), SingleInstance::Found::None);
}

// A raise asked for while the first station still sets up is delivered once its window shows.
void SingleInstanceTest::raiseWaitsForTheWindow() {
    test::TempDataDir dir;
    SingleInstance first(dir.path());
    QVERIFY(first.listen(SingleInstance::Role::Window));
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

    SingleInstance later(dir.path());
    QVERIFY(!later.CheckSingleInstance());
    QCOMPARE(later.found(), SingleInstance::Found::Window);
    QTest::qWait(300);  // the request arrives while there is no window yet
    QCOMPARE(raised.count(), 0);
    first.windowReady();
    QCOMPARE(raised.count(), 1);

    // With the window there, a raise goes through at once.
    SingleInstance third(dir.path());
    QVERIFY(!third.CheckSingleInstance());
    QTRY_COMPARE(raised.count(), 2);
}

void SingleInstanceTest::headlessStationSaysSo() {
    test::TempDataDir dir;
    SingleInstance serve(dir.path());
    QVERIFY(serve.listen(SingleInstance::Role::Headless));
    QSignalSpy raised(&serve, &SingleInstance::raiseRequested);
    // The answer needs this thread's event loop, so the later start asks from a helper thread.
    SingleInstance::Found found = SingleInstance::Found::None;
    bool alone = true;
    QThread* asker = QThread::create([&] {
        SingleInstance later(dir.path());
        alone = later.CheckSingleInstance();
        found = later.found();
    });
    asker->start();
    QTRY_VERIFY(asker->isFinished());
    delete asker;
    QVERIFY(!alone);
    QCOMPARE(found, SingleInstance::Found::Headless);
    QCOMPARE(raised.count(), 0);
}

// A start waiting at the password prompt while another start passed its gates finds that one
// before it asks again, instead of failing on a file the other now holds.
void SingleInstanceTest::promptLooksForAStationFirst() {
    test::TempDataDir dir;
    SingleInstance waiting(dir.path());
    CountingPrompt inner;
    PromptWhileAlone prompt(waiting, inner);
    QCOMPARE(prompt.askPassword(QString()), std::optional<QString>(QStringLiteral("typed")));
    QCOMPARE(waiting.found(), SingleInstance::Found::None);

    SingleInstance first(dir.path());
    QVERIFY(first.listen(SingleInstance::Role::Window));
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);
    first.windowReady();
    QCOMPARE(prompt.askPassword(QString()), std::nullopt);
    QCOMPARE(inner.asked, 1);
    QCOMPARE(waiting.found(), SingleInstance::Found::Window);
    QTRY_COMPARE(raised.count(), 1);
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
