// The record pages in the main window as the station assembles it: their page buttons fill the
// device boxes, the boxes fill again as they drop down, and the new-record button opens the
// newest records.
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>

#include "AssembledWindow.h"
#include "RecordPagesFixture.h"
#include "app/LoginGate.h"
#include "app/ui/MainWindow.h"
#include "app/ui/StationAssembly.h"
#include "common/SettingsFile.h"
#include "common/SkinPackage.h"
#include "common/StatusLine.h"
#include "db/SqlDateTime.h"
#include "reports/ui/DetailModel.h"
#include "reports/ui/DetailPage.h"
#include "reports/ui/DeviceDropDown.h"
#include "reports/ui/PhotoButton.h"
#include "reports/ui/RecordPhoto.h"
#include "reports/ui/SummaryModel.h"
#include "reports/ui/TotalPage.h"

using namespace station;
using station::ui::MainWindow;
using station::ui::Page;

namespace {

// Renders a widget; with STATION_SNAPSHOT_DIR set, also keeps the picture there for a look.
QImage Snapshot(QWidget& widget, const QString& name) {
    // grab() renders the widget into an image whether or not it is on screen. A failed save is
    // ignored, and the image is returned either way.
    const QImage image = widget.grab().toImage();
    const QString folder = qEnvironmentVariable("STATION_SNAPSHOT_DIR");
    if (!folder.isEmpty()) {
        image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    return image;
}

// Collects the texts in box order so that whole lists, including the trailing all-devices entry,
// compare at once.
QStringList Items(const QComboBox& box) {
    QStringList items;
    for (int i = 0; i < box.count(); ++i) {
        items << box.itemText(i);
    }
    return items;
}

// One device, before the window is assembled.
struct WindowData {
    // A separate base so that the station and its device exist before AssembledWindow is built.
    // Bases are built in the order they are listed, and Window lists WindowData first.
    WindowData() { station.addDevice(QStringLiteral("一号门"), 1); }

    test::RecordStation station;
};

struct Window : WindowData, test::AssembledWindow {
    Window() : AssembledWindow(station.dir, *station.database, station.prompter) {}
    reports::ui::DetailPage* detail() const {
        // qobject_cast gives null if the page is missing or of another type, which pagesAreInPlace
        // checks with QVERIFY.
        return qobject_cast<reports::ui::DetailPage*>(window->page(Page::Detail));
    }
    reports::ui::TotalPage* total() const {
        return qobject_cast<reports::ui::TotalPage*>(window->page(Page::Total));
    }
    void clickPageButton(Page page) const {
        // click() fires the button's signals as a user click would. The cast assumes page buttons
        // are radio buttons.
        static_cast<QRadioButton*>(window->pageButton(page))->click();
    }
};

}  // namespace

class RecordPagesWiringTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Keeps the application alive when a test's window closes, so later tests still run.
        QApplication::setQuitOnLastWindowClosed(false);
        // On failure, the skin's note gives the reason.
        QVERIFY2(test::ApplyBuiltSkin(m_skin), qPrintable(m_skin.note()));
    }
    // Clears the skin's style sheet at the end so that it does not outlast the run.
    void cleanupTestCase() { qApp->setStyleSheet(QString()); }

    void pagesAreInPlace() {
        Window w;
        QVERIFY(w.detail());
        QVERIFY(w.total());
        QCOMPARE(w.detail()->objectName(), QStringLiteral("gbxDetail"));
        QCOMPARE(w.total()->objectName(), QStringLiteral("gbTotal"));
        // Both pages start hidden and show only when their page button is used.
        QVERIFY(w.detail()->isHidden());
        QVERIFY(w.total()->isHidden());
    }

    void pickers_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("format");
        // An invalid time marks a date picker row, and such a row checks the date instead.
        QTest::addColumn<QTime>("time");  // invalid for a date picker
        // The quoted parts are literal text in the display format.
        const QString date = QStringLiteral("yyyy'年'M'月 'd'日'");
        const QString time = QStringLiteral("HH:mm:ss");
        QTest::newRow("dpDate1") << "detail"
                                 << "dpDate1" << date << QTime();
        QTest::newRow("dpTime1") << "detail"
                                 << "dpTime1" << time << QTime(0, 0, 0);
        QTest::newRow("dpDate2") << "detail"
                                 << "dpDate2" << date << QTime();
        QTest::newRow("dpTime2") << "detail"
                                 << "dpTime2" << time << QTime(23, 59, 59);
        QTest::newRow("dpDate1T") << "total"
                                  << "dpDate1T" << date << QTime();
        QTest::newRow("dpTime1T") << "total"
                                  << "dpTime1T" << time << QTime(0, 0, 0);
        QTest::newRow("dpDate2T") << "total"
                                  << "dpDate2T" << date << QTime();
        QTest::newRow("dpTime2T") << "total"
                                  << "dpTime2T" << time << QTime(23, 59, 59);
    }
    void pickers() {
        QFETCH(QString, page);
        QFETCH(QString, name);
        QFETCH(QString, format);
        QFETCH(QTime, time);
        Window w;
        QWidget* owner = page == QLatin1String("detail") ? static_cast<QWidget*>(w.detail())
                                                         : static_cast<QWidget*>(w.total());
        auto* picker = owner->findChild<QDateTimeEdit*>(name);
        QVERIFY(picker);
        QCOMPARE(picker->displayFormat(), format);
        if (time.isValid()) {
            QCOMPARE(picker->time(), time);
        } else {
            // Date pickers default to today.
            QCOMPARE(picker->date(), QDate::currentDate());
        }
    }

    void pageButtonsFillTheDeviceBoxes_data() {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QString>("box");
        QTest::newRow("记录明细") << Page::Detail << "cbbMachine";
        QTest::newRow("汇总报表") << Page::Total << "cbbMachineT";
    }
    void pageButtonsFillTheDeviceBoxes() {
        QFETCH(Page, page);
        QFETCH(QString, box);
        Window w;
        auto* combo = w.window->page(page)->findChild<reports::ui::DeviceDropDown*>(box);
        QVERIFY(combo);
        // The device box stays empty until its page is first shown through its button.
        QCOMPARE(combo->count(), 0);
        w.clickPageButton(page);
        QVERIFY(w.window->isPageShowing(page));
        // Devices come first and the all-devices entry last, with the first device selected.
        QCOMPARE(Items(*combo), QStringList({"一号门", "[全部]"}));
        QCOMPARE(combo->currentIndex(), 0);

        // A terminal added meanwhile appears when the box drops down.
        w.station.addDevice(QStringLiteral("二号门"), 2);
        // The window must be shown so that showPopup() really opens the list and triggers the
        // refill.
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        combo->showPopup();
        QCOMPARE(Items(*combo), QStringList({"一号门", "二号门", "[全部]"}));
        combo->hidePopup();
    }

    // Terminal names that differ only in their middle stay apart in the window's start size:
    // the list is as wide as its widest entry, the closed box shows the start of the name.
    void deviceBoxesTellLongNamesApart_data() { pageButtonsFillTheDeviceBoxes_data(); }
    void deviceBoxesTellLongNamesApart() {
        QFETCH(Page, page);
        QFETCH(QString, box);
        Window w;
        const QStringList names = {QStringLiteral("二号矿区东门入口地磅终端"),
                                   QStringLiteral("二号矿区西门入口地磅终端"),
                                   QStringLiteral("二号矿区南门入口地磅终端")};
        for (int i = 0; i < names.size(); ++i) {
            // The new devices take ids 2 to 4 after the first device's 1, so the box holds 1 + 3
            // devices + the all-devices entry = 5 items.
            w.station.addDevice(names[i], i + 2);
        }
        // A width of 899 is narrower than these long names need, so the closed box must shorten
        // them.
        w.window->resize(899, 500);
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        w.clickPageButton(page);
        auto* combo = w.window->page(page)->findChild<reports::ui::DeviceDropDown*>(box);
        QVERIFY(combo);

        combo->showPopup();
        QAbstractItemView* list = combo->view();
        // The popup opens asynchronously, so the test waits for it to be visible.
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(combo->count(), 5);
        for (int row = 0; row < combo->count(); ++row) {
            const QString text = combo->itemText(row);
            // Every entry must fit both the list's viewport and its own item rectangle, so no
            // entry in the open list is cut.
            const int needed = list->fontMetrics().horizontalAdvance(text);
            QVERIFY2(list->viewport()->width() >= needed,
                     qPrintable(QStringLiteral("%1: %2 < %3")
                                    .arg(text)
                                    .arg(list->viewport()->width())
                                    .arg(needed)));
            const QRect rect = list->visualRect(combo->model()->index(row, 0));
            QVERIFY2(rect.width() >= needed, qPrintable(text));
        }
        combo->hidePopup();

        // The box is narrower than these names: it shows their start, cut at the right.
        for (int row = 1; row <= names.size(); ++row) {
            // Rows 1 to 3 hold the long names in the order they were added, and row 0 is the first
            // device.
            combo->setCurrentIndex(row);
            const QString& name = names[row - 1];
            QCOMPARE(combo->currentText(), name);
            QCOMPARE(combo->toolTip(), name);
            const QString text = combo->shownText();
            // The shown text must be at least three characters, end in an ellipsis and be a start
            // of the full name. For example, "AB…" passes only if the name starts with "AB". The
            // tooltip keeps the whole name.
            QVERIFY2(text.size() >= 3 && text.endsWith(QChar(0x2026)) &&
                         name.startsWith(text.chopped(1)),
                     qPrintable(text));
            Snapshot(*combo, QStringLiteral("device-box-%1-%2").arg(box).arg(row));
        }
        // A name that fits is shown whole.
        combo->setCurrentIndex(0);
        QCOMPARE(combo->shownText(), QStringLiteral("一号门"));
        QCOMPARE(combo->toolTip(), QStringLiteral("一号门"));
    }

    void newRecordButtonShowsTheNewestRecords() {
        Window w;
        // The checks below expect the newest-first view of these 60 swipes to be capped at 50
        // records, with 08:59 on top.
        w.station.addSwipes(60, QDateTime(QDate(2024, 5, 1), QTime(8, 0)));
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        // The marker alone must not switch pages.
        w.window->showNewRecordMarker();
        QVERIFY(!w.window->isPageShowing(Page::Detail));

        auto* newRecords = qobject_cast<QAbstractButton*>(w.window->newRecordButton());
        QVERIFY(newRecords);
        // The click must switch to the detail page and check its page button, as if that button
        // had been used.
        newRecords->click();
        QVERIFY(w.window->isPageShowing(Page::Detail));
        QVERIFY(static_cast<QRadioButton*>(w.window->pageButton(Page::Detail))->isChecked());
        QCOMPARE(w.detail()->model()->totalCount(), 50);
        QCOMPARE(w.detail()->model()->row(0).ioDate,
                 station::db::WallClock(QDate(2024, 5, 1), QTime(8, 59)));
        QCOMPARE(Items(*w.detail()->rangeBar()->deviceBox()), QStringList({"一号门", "[全部]"}));
        QCOMPARE(test::PositionText(*w.detail()), QStringLiteral("1/50"));
        // Opening the newest records hides the marker's logo again.
        QVERIFY(ui::FindSubItem(newRecords, QStringLiteral("item.logo"))->isHidden());
    }

    void hidingTheDetailPageLetsGoOfItsCursor() {
        Window w;
        w.station.addSwipes(500, QDateTime(QDate(2024, 5, 1), QTime(0, 0)));
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        w.clickPageButton(Page::Detail);
        reports::ui::RecordRangeBar* bar = w.detail()->rangeBar();
        bar->setRange({QDate(2024, 5, 1), QTime(0, 0), QDate(2024, 5, 2), QTime(0, 0)});
        // The search leaves the model still reading through its 500 records, which isReading()
        // confirms.
        bar->searchButton()->click();
        QVERIFY(w.detail()->model()->isReading());
        w.clickPageButton(Page::Total);
        // Switching pages stops the reading. fetchUpTo(499) then shows it can still reach the last
        // of the 500 records.
        QVERIFY(!w.detail()->model()->isReading());
        QVERIFY(w.detail()->model()->fetchUpTo(499));  // reading on where it was
    }

    void pagesRenderInTheWindow() {
        Window w;
        // Dating the swipes today puts them inside the pickers' default range, so a plain search
        // finds all 40.
        w.station.addSwipes(40, QDateTime(QDate::currentDate(), QTime(8, 0)));
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        w.clickPageButton(Page::Detail);
        w.detail()->rangeBar()->searchButton()->click();
        QCOMPARE(w.detail()->model()->totalCount(), 40);
        // The test waits until the layout has given the photo a size before taking the snapshot.
        QTRY_VERIFY(w.detail()->photo()->width() > 0);
        const QImage detail = Snapshot(*w.window, QStringLiteral("record-detail"));
        // The grabbed picture covers the whole window, scaled by the device pixel ratio.
        QCOMPARE(detail.size(), w.window->size() * detail.devicePixelRatio());
        const QStringList shown =
            test::ShownTexts(*w.detail()->grid(), reports::ui::DetailModel::ColumnPlateNo);
        QVERIFY2(shown.size() >= 3, qPrintable(shown.join(QLatin1Char(' '))));
        // The rows on screen must be the model's first rows in the same order, with the first
        // plate on top.
        QCOMPARE(shown,
                 test::ColumnTexts(*w.detail()->model(), reports::ui::DetailModel::ColumnPlateNo)
                     .mid(0, shown.size()));
        QCOMPARE(shown.first(), QStringLiteral("京A00000"));
        // No photo file: the fallback picture is shown in the photo's frame.
        const reports::ui::PhotoButton* photo = w.detail()->photo();
        // No photo file exists for these records, so the fallback path is used and must still load
        // a picture.
        QCOMPARE(photo->picturePath(), reports::ui::RecordPhoto::kFallbackPath);
        QVERIFY(!photo->picture().isNull());
        QVERIFY(photo->pictureItem()->isVisibleTo(w.window.get()));
        QVERIFY(!photo->pictureItem()->pixmap().isNull());

        w.clickPageButton(Page::Total);
        w.total()->rangeBar()->searchButton()->click();
        Snapshot(*w.window, QStringLiteral("trip-summary"));
        const QStringList plates =
            test::ShownTexts(*w.total()->grid(), reports::ui::SummaryModel::ColumnPlateNo);
        QVERIFY2(plates.size() >= 3, qPrintable(plates.join(QLatin1Char(' '))));
        // The summary lists plates in the same ascending order as the detail rows.
        QCOMPARE(plates.mid(0, 3), QStringList({"京A00000", "京A00001", "京A00002"}));
    }

private:
    // Kept for the whole run, so its note can explain a failed skin at start.
    SkinPackage m_skin;
};

// QTEST_MAIN creates a full widget application, which the assembled window needs.
QTEST_MAIN(RecordPagesWiringTest)
#include "RecordPagesWiringTest.moc"
