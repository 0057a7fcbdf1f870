// The shift arrows of both record pages, with shifts starting at 07:00 and 19:00: the detail
// page compares hours and minutes of start and end, the summary page the exact start time.
#include <QTest>
#include <QToolButton>

#include "RecordPagesFixture.h"
#include "reports/ui/DetailPage.h"
#include "reports/ui/DeviceDropDown.h"
#include "reports/ui/ShiftArrows.h"
#include "reports/ui/TotalPage.h"

using namespace station;
using station::reports::ShiftRange;
using station::reports::ui::RecordPage;

namespace {

// This format both parses the test inputs and prints the ranges, so the compared texts round-trip
// at one-second precision.
const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Splits two formatted date-times into the range's date and time fields. A string that does not
// parse gives an invalid date and time.
ShiftRange Range(const QString& start, const QString& end) {
    const QDateTime from = QDateTime::fromString(start, kFormat);
    const QDateTime to = QDateTime::fromString(end, kFormat);
    return {from.date(), from.time(), to.date(), to.time()};
}

// Joins start and end with " - ", for example "2024-05-10 07:00:00 - 2024-05-10 19:00:00".
QString Text(const ShiftRange& range) {
    return QDateTime(range.date1, range.time1).toString(kFormat) + QStringLiteral(" - ") +
           QDateTime(range.date2, range.time2).toString(kFormat);
}

// Any kind other than "detail" builds the summary page.
std::unique_ptr<RecordPage> MakePage(const QString& kind, test::RecordStation& station) {
    if (kind == QLatin1String("detail")) {
        return std::make_unique<reports::ui::DetailPage>(station.services());
    }
    return std::make_unique<reports::ui::TotalPage>(station.services());
}

}  // namespace

class ShiftArrowsTest : public QObject {
    Q_OBJECT
private slots:
    // The detail page's arrows are named UpDown2 and the summary page's UpDown1. Both pages are
    // built over the same station, one after the other.
    void arrowsNames() {
        test::RecordStation station;
        for (const auto& [kind, name] : {std::pair{"detail", "UpDown2"}, {"total", "UpDown1"}}) {
            const auto page = MakePage(QString::fromLatin1(kind), station);
            QCOMPARE(page->rangeBar()->arrows()->objectName(), QString::fromLatin1(name));
        }
    }

    // Each row gives a page, the range to start from and a string of clicks. It also lists the
    // range expected after each click, with the device's shifts at addDevice's defaults of 07:00
    // and 19:00.
    void stepping_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("arrows");      // U up, D down
        QTest::addColumn<QStringList>("ranges");  // after each arrow
        const QString day = QStringLiteral("2024-05-10 07:00:00");
        const QString dayEnd = QStringLiteral("2024-05-10 19:00:00");
        // Traced from the day shift of 05-10: up gives the night before it (05-09 19:00 to 05-10
        // 07:00), up again gives the day shift of 05-09, and two downs come back the same way.
        QTest::newRow("detail: up twice, down twice")
            << "detail" << day << dayEnd << "UUDD"
            << QStringList{"2024-05-09 19:00:00 - 2024-05-10 07:00:00",
                           "2024-05-09 07:00:00 - 2024-05-09 19:00:00",
                           "2024-05-09 19:00:00 - 2024-05-10 07:00:00",
                           "2024-05-10 07:00:00 - 2024-05-10 19:00:00"};
        QTest::newRow("summary: up twice, down twice")
            << "total" << day << dayEnd << "UUDD"
            << QStringList{"2024-05-09 19:00:00 - 2024-05-10 07:00:00",
                           "2024-05-09 07:00:00 - 2024-05-09 19:00:00",
                           "2024-05-09 19:00:00 - 2024-05-10 07:00:00",
                           "2024-05-10 07:00:00 - 2024-05-10 19:00:00"};
        // From a range that is no shift, the first click lands on the start date's day shift, even
        // when it is up. The next click down then reaches the night that follows it.
        QTest::newRow("detail: from a whole day")
            << "detail"
            << "2024-05-10 00:00:00"
            << "2024-05-11 23:59:59"
            << "UD"
            << QStringList{"2024-05-10 07:00:00 - 2024-05-10 19:00:00",
                           "2024-05-10 19:00:00 - 2024-05-11 07:00:00"};
        QTest::newRow("summary: from a whole day")
            << "total"
            << "2024-05-10 00:00:00"
            << "2024-05-11 23:59:59"
            << "D" << QStringList{"2024-05-10 07:00:00 - 2024-05-10 19:00:00"};
        // The detail page compares only hours and minutes, so 07:00:30 counts as a day-shift start
        // and up steps back to the previous night.
        QTest::newRow("detail: 07:00:30 counts as the shift start")
            << "detail"
            << "2024-05-10 07:00:30" << dayEnd << "U"
            << QStringList{"2024-05-09 19:00:00 - 2024-05-10 07:00:00"};
        // The summary page compares the exact start, so 07:00:30 is no shift start, and up snaps
        // to that day's 07:00 shift instead of stepping back.
        QTest::newRow("summary: 07:00:30 is not the shift start")
            << "total"
            << "2024-05-10 07:00:30" << dayEnd << "U"
            << QStringList{"2024-05-10 07:00:00 - 2024-05-10 19:00:00"};
        // The start moves to the next day shift, while the end keeps its hand-set date 05-12 and
        // takes the day shift's end time 19:00.
        QTest::newRow("summary: night with an end date set by hand")
            << "total"
            << "2024-05-09 19:00:00"
            << "2024-05-12 07:00:00"
            << "D" << QStringList{"2024-05-10 07:00:00 - 2024-05-12 19:00:00"};
    }
    void stepping() {
        QFETCH(QString, page);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, arrows);
        QFETCH(QStringList, ranges);
        // Each run uses a fresh station with a single device, and the test checks that the device
        // box shows it after the drop-down is filled.
        test::RecordStation station;
        station.addDevice(QStringLiteral("一号门"), 1);
        const auto recordPage = MakePage(page, station);
        recordPage->cbbMachineDropDown();
        reports::ui::RecordRangeBar* bar = recordPage->rangeBar();
        QCOMPARE(bar->deviceText(), QStringLiteral("一号门"));
        bar->setRange(Range(start, end));
        QStringList seen;
        // The range is read after every click, so one wrong step shows up at its own place in the
        // list. No click may raise a message.
        for (const QChar arrow : arrows) {
            QToolButton* button =
                arrow == QLatin1Char('U') ? bar->arrows()->upButton() : bar->arrows()->downButton();
            button->click();
            seen << Text(bar->range());
        }
        QCOMPARE(seen, ranges);
        QVERIFY(station.prompter.asked().isEmpty());
    }

    // Each row gives a device text that names no single terminal, either [全部] or a typed name, on
    // both pages and in both directions.
    void withoutATerminalTheRangeStays_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("up");
        QTest::newRow("detail, [全部], up") << "detail"
                                            << "[全部]" << true;
        QTest::newRow("detail, [全部], down") << "detail"
                                              << "[全部]" << false;
        QTest::newRow("summary, [全部], up") << "total"
                                             << "[全部]" << true;
        QTest::newRow("summary, [全部], down") << "total"
                                               << "[全部]" << false;
        QTest::newRow("detail, typed text") << "detail"
                                            << "没有这台" << true;
        QTest::newRow("summary, typed text") << "total"
                                             << "没有这台" << false;
    }
    // Stepping needs the shift times of one terminal. With any other device text, the click raises
    // exactly one error message, and the range stays as it was set.
    void withoutATerminalTheRangeStays() {
        QFETCH(QString, page);
        QFETCH(QString, device);
        QFETCH(bool, up);
        test::RecordStation station;
        station.addDevice(QStringLiteral("一号门"), 1);
        const auto recordPage = MakePage(page, station);
        recordPage->cbbMachineDropDown();
        reports::ui::RecordRangeBar* bar = recordPage->rangeBar();
        test::ChooseDevice(*bar->deviceBox(), device);
        QCOMPARE(bar->deviceText(), device);
        const ShiftRange before = Range("2024-05-10 07:00:00", "2024-05-10 19:00:00");
        bar->setRange(before);
        station.prompter.expectError();
        (up ? bar->arrows()->upButton() : bar->arrows()->downButton())->click();
        QCOMPARE(station.prompter.asked().size(), 1);
        QVERIFY(station.prompter.asked().first().isError);
        QVERIFY(!station.prompter.asked().first().text.isEmpty());
        QCOMPARE(Text(bar->range()), Text(before));
    }

    // The device's shift texts "7" and "x" are no times. A direct UpDown2Click with Up must raise
    // one message and keep the range the page opened with.
    void shiftsThatAreNoTimesLeaveTheRange() {
        test::RecordStation station;
        station.addDevice(QStringLiteral("坏班次"), 1, QStringLiteral("7"), QStringLiteral("x"));
        reports::ui::DetailPage page(station.services());
        page.cbbMachineDropDown();
        const ShiftRange before = page.rangeBar()->range();
        station.prompter.expectError();
        page.UpDown2Click(reports::ShiftArrow::Up);
        QCOMPARE(station.prompter.asked().size(), 1);
        QCOMPARE(Text(page.rangeBar()->range()), Text(before));
    }
};

QTEST_MAIN(ShiftArrowsTest)
#include "ShiftArrowsTest.moc"
