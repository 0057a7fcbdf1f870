// StepSequence: named steps run in the order added.
#include <QTest>

#include "app/StepSequence.h"

using namespace station;

class StepSequenceTest : public QObject {
    Q_OBJECT
private slots:
    void runsInOrderAndListsNames();
    void emptySequence();
};

void StepSequenceTest::runsInOrderAndListsNames() {
    StepSequence steps;
    QStringList ran;
    const QStringList names{QStringLiteral("devices"), QStringLiteral("cards"),
                            QStringLiteral("link"), QStringLiteral("reports")};
    for (const QString& name : names) {
        // name is captured by value, so each step appends its own name no matter how the loop
        // variable changes.
        steps.add(name, [&ran, name] { ran << name; });
    }
    QVERIFY(!steps.isEmpty());
    QCOMPARE(steps.names(), names);
    QVERIFY(ran.isEmpty());  // adding runs nothing

    steps.run();
    QCOMPARE(ran, names);
    // Steps are kept after a run, so the second run repeats the whole list in the same order.
    steps.run();  // every run calls every step again
    QCOMPARE(ran, names + names);
}

void StepSequenceTest::emptySequence() {
    StepSequence steps;
    QVERIFY(steps.isEmpty());
    QVERIFY(steps.names().isEmpty());
    // Running an empty sequence does nothing, and the sequence stays usable for later adds.
    steps.run();
    int calls = 0;
    steps.add(QStringLiteral("only"), [&calls] { ++calls; });
    QVERIFY(!steps.isEmpty());
    steps.run();
    QCOMPARE(calls, 1);
}

QTEST_GUILESS_MAIN(StepSequenceTest)
#include "StepSequenceTest.moc"
