// Stepping a record page's range shift by shift, with day shifts from 07:00 and night shifts
// from 19:00.
#include <QTest>

#include "reports/ShiftStepper.h"

using namespace station::reports;

// Registers ShiftRange as a metatype so it can be a QTest data column and be read with QFETCH.
Q_DECLARE_METATYPE(ShiftRange)

namespace {
// Dates are parsed as ISO and times as HH:mm:ss. A malformed text gives an invalid QDate or QTime,
// and the row then fails its comparison.
ShiftRange Range(const char* d1, const char* t1, const char* d2, const char* t2) {
    return ShiftRange{QDate::fromString(QString::fromLatin1(d1), Qt::ISODate),
                      QTime::fromString(QString::fromLatin1(t1), QStringLiteral("HH:mm:ss")),
                      QDate::fromString(QString::fromLatin1(d2), Qt::ISODate),
                      QTime::fromString(QString::fromLatin1(t2), QStringLiteral("HH:mm:ss"))};
}
}  // namespace

class ShiftStepperTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a direction, a starting range and the range one arrow press should produce,
    // with shifts 07:00–19:00 and 19:00–07:00.
    void detailArrows_data() {
        QTest::addColumn<bool>("up");
        QTest::addColumn<ShiftRange>("from");
        QTest::addColumn<ShiftRange>("to");
        QTest::newRow("up: day shift to the night before")
            << true << Range("2024-05-02", "07:00:00", "2024-05-02", "19:00:00")
            << Range("2024-05-01", "19:00:00", "2024-05-02", "07:00:00");
        QTest::newRow("up: night shift to the day before")
            << true << Range("2024-05-01", "19:00:00", "2024-05-02", "07:00:00")
            << Range("2024-05-01", "07:00:00", "2024-05-01", "19:00:00");
        QTest::newRow("up: a whole day becomes its day shift")
            << true << Range("2024-05-02", "00:00:00", "2024-05-02", "23:59:59")
            << Range("2024-05-02", "07:00:00", "2024-05-02", "19:00:00");
        // 07:00:30 counts as 07:00 here because only hours and minutes are compared. The range is
        // stepped as a day shift, to the night from 05-01 19:00.
        QTest::newRow("up: start compared as hh:mm")
            << true << Range("2024-05-02", "07:00:30", "2024-05-02", "19:00:00")
            << Range("2024-05-01", "19:00:00", "2024-05-02", "07:00:00");
        QTest::newRow("down: day shift to the night after")
            << false << Range("2024-05-01", "07:00:00", "2024-05-01", "19:00:00")
            << Range("2024-05-01", "19:00:00", "2024-05-02", "07:00:00");
        QTest::newRow("down: night shift to the next day shift")
            << false << Range("2024-05-01", "19:00:00", "2024-05-02", "07:00:00")
            << Range("2024-05-02", "07:00:00", "2024-05-02", "19:00:00");
        // 05-03 00:00 to 05-04 23:59:59 matches neither shift, so down falls back to the day shift
        // of the start date, 05-03.
        QTest::newRow("down: otherwise the start day's day shift")
            << false << Range("2024-05-03", "00:00:00", "2024-05-04", "23:59:59")
            << Range("2024-05-03", "07:00:00", "2024-05-03", "19:00:00");
    }
    void detailArrows() {
        QFETCH(bool, up);
        QFETCH(ShiftRange, from);
        QFETCH(ShiftRange, to);
        QString error;
        // On failure the step returns an empty optional and fills error, which QVERIFY2 prints.
        const auto next = StepDetailShift(up ? ShiftArrow::Up : ShiftArrow::Down, from,
                                          QStringLiteral("07:00"), QStringLiteral("19:00"), &error);
        QVERIFY2(next.has_value(), qPrintable(error));
        QCOMPARE(*next, to);
    }

    // These rows use the same shifts as the detail rows, but two rows show where the summary
    // stepper differs from the detail one.
    void summaryArrows_data() {
        QTest::addColumn<bool>("up");
        QTest::addColumn<ShiftRange>("from");
        QTest::addColumn<ShiftRange>("to");
        QTest::newRow("up: day shift to the night before")
            << true << Range("2024-05-02", "07:00:00", "2024-05-02", "19:00:00")
            << Range("2024-05-01", "19:00:00", "2024-05-02", "07:00:00");
        // Unlike the detail stepper, the seconds count here. 07:00:30 is not a shift start, so up
        // only snaps to that day's day shift.
        QTest::newRow("up: 07:00:30 is no shift start here")
            << true << Range("2024-05-02", "07:00:30", "2024-05-02", "19:00:00")
            << Range("2024-05-02", "07:00:00", "2024-05-02", "19:00:00");
        QTest::newRow("down: day shift to the night after")
            << false << Range("2024-05-01", "07:00:00", "2024-05-01", "19:00:00")
            << Range("2024-05-01", "19:00:00", "2024-05-02", "07:00:00");
        // Only the start moves a day, to 05-02 07:00. The end keeps its date, 05-05, and just
        // takes the day shift's end time, 19:00.
        QTest::newRow("down: night shift to the next day shift, end date kept")
            << false << Range("2024-05-01", "19:00:00", "2024-05-05", "07:00:00")
            << Range("2024-05-02", "07:00:00", "2024-05-05", "19:00:00");
        QTest::newRow("down: otherwise the start day's day shift")
            << false << Range("2024-05-03", "00:00:00", "2024-05-04", "23:59:59")
            << Range("2024-05-03", "07:00:00", "2024-05-03", "19:00:00");
    }
    void summaryArrows() {
        QFETCH(bool, up);
        QFETCH(ShiftRange, from);
        QFETCH(ShiftRange, to);
        QString error;
        const auto next =
            StepSummaryShift(up ? ShiftArrow::Up : ShiftArrow::Down, from, QStringLiteral("07:00"),
                             QStringLiteral("19:00"), &error);
        QVERIFY2(next.has_value(), qPrintable(error));
        QCOMPARE(*next, to);
    }

    // "[全部]" has no shift times: the step fails and says why.
    void emptyShiftsRefuse() {
        const ShiftRange range = Range("2024-05-02", "07:00:00", "2024-05-02", "19:00:00");
        // Both steppers are tried with empty shift times, one arrow direction each. A refusal must
        // come with a non-empty message.
        for (const bool detail : {true, false}) {
            QString error;
            const auto next = detail ? StepDetailShift(ShiftArrow::Up, range, {}, {}, &error)
                                     : StepSummaryShift(ShiftArrow::Down, range, {}, {}, &error);
            QVERIFY(!next);
            QVERIFY(!error.isEmpty());
        }
    }
};

// Runs without a GUI application object. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(ShiftStepperTest)
#include "ShiftStepperTest.moc"
