// The record detail page: searching, the newest records, ordering by a title, deleting,
// the position sub-item, the layout of grid and photo, and the export.
#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleHints>
#include <QTableView>
#include <QTest>

#include "RecordPagesFixture.h"
#include "db/SqlDateTime.h"
#include "reports/ui/DetailModel.h"
#include "reports/ui/DetailPage.h"
#include "reports/ui/DeviceDropDown.h"
#include "reports/ui/PhotoButton.h"

using namespace station;
using station::reports::ui::DetailModel;
using station::reports::ui::DetailPage;

namespace {

// At(h, m, s, d) is a wall-clock time d days from kDay. positionShowsRowAndCount passes d = -2 to
// start two days earlier.
const QDate kDay(2024, 5, 1);

QDateTime At(int hour, int minute, int second = 0, int dayOffset = 0) {
    return station::db::WallClock(kDay.addDays(dayOffset), QTime(hour, minute, second));
}

// The page over the station's database with the device box filled and the range set.
struct DetailFixture {
    // The page is built over the station's services and sized so the grid shows a handful of rows.
    DetailFixture() : page(station.services()) { page.resize(900, 420); }
    // Fills the device box first, as dropping it down does, because ChooseDevice needs the entry
    // to be there. It sets both ends of the range and picks a device only when one is named. The
    // plate text is set even when empty, so the previous search's text cannot linger. Then it
    // clicks search as the operator would.
    void search(const QDateTime& start, const QDateTime& end, const QString& device = {},
                const QString& plate = {}) {
        page.cbbMachineDropDown();
        reports::ui::RecordRangeBar* bar = page.rangeBar();
        bar->setRange({start.date(), start.time(), end.date(), end.time()});
        if (!device.isEmpty()) {
            test::ChooseDevice(*bar->deviceBox(), device);
        }
        bar->plateEdit()->setText(plate);
        bar->searchButton()->click();
    }
    QStringList plates() const {
        return test::ColumnTexts(*page.model(), DetailModel::ColumnPlateNo);
    }
    // Marks the given rows, then moves the current index onto the last one with NoUpdate so the
    // marks stay as set. rows must not be empty, because rows.last() is read.
    void selectRows(const QList<int>& rows) {
        QItemSelectionModel* selection = page.grid()->selectionModel();
        selection->clearSelection();
        for (int row : rows) {
            selection->select(page.model()->index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        selection->setCurrentIndex(page.model()->index(rows.last(), 0),
                                   QItemSelectionModel::NoUpdate);
    }

    // A real click on a row's plate cell, as the operator makes it.
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {}) {
        // The cell must lie inside the viewport, or the click would land on something else. Rows
        // scrolled out of sight cannot be clicked this way.
        QTableView* grid = page.grid();
        const QRect cell = grid->visualRect(page.model()->index(row, DetailModel::ColumnPlateNo));
        QVERIFY2(grid->viewport()->rect().contains(cell), "the row is not shown");
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, cell.center());
    }
    // rowCount covers only the rows read so far, so this lists those ids, not the whole count.
    QList<qint64> ids() const {
        QList<qint64> result;
        for (int row = 0; row < page.model()->rowCount(); ++row) {
            result << page.model()->row(row).id;
        }
        return result;
    }

    // station is declared before page, and members are built in declaration order. That order lets
    // page's constructor use station.services().
    test::RecordStation station;
    DetailPage page;
};

}  // namespace

class DetailPageTest : public QObject {
    Q_OBJECT
private slots:
    // Checks the names other code finds widgets by, the button texts, the hidden second-photo box,
    // whole-row extended selection and three column widths. Before any search the position reads
    // 0/0.
    void widgetsHaveTheirNames() {
        DetailFixture f;
        QCOMPARE(f.page.objectName(), QStringLiteral("gbxDetail"));
        for (const char* name :
             {"cbbMachine", "edtSearch", "dpDate1", "dpTime1", "dpDate2", "dpTime2", "UpDown2",
              "btnSearch", "dbgDetail", "btnDelete", "btnExport", "Image1", "chkShowJpeg"}) {
            QVERIFY2(f.page.findChild<QWidget*>(QString::fromLatin1(name)), name);
        }
        QCOMPARE(f.page.deleteButton()->text(), QStringLiteral("删除"));
        QCOMPARE(f.page.exportButton()->text(), QStringLiteral("导出EXCEL"));
        QCOMPARE(f.page.showJpegBox()->text(), QStringLiteral("显示第2张图"));
        QCOMPARE(f.page.showJpegBox()->toolTip(), QStringLiteral("Ctrl键可切换双图片"));
        QVERIFY(f.page.showJpegBox()->isHidden());
        QCOMPARE(f.page.grid()->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(f.page.grid()->selectionMode(), QAbstractItemView::ExtendedSelection);
        QHeaderView* titles = f.page.grid()->horizontalHeader();
        QCOMPARE(titles->sectionSize(DetailModel::ColumnCardId), 90);
        QCOMPARE(titles->sectionSize(DetailModel::ColumnIoDate), 150);
        QCOMPARE(titles->sectionSize(DetailModel::ColumnIoState), 80);
        QCOMPARE(test::PositionText(f.page), QStringLiteral("0/0"));
    }

    // The range is inclusive at both ends to the second: 07:00:00 and 19:00:00 match, while
    // 06:59:59 and 19:00:01 do not.
    void bothEndsBelongToTheRange_data() {
        QTest::addColumn<QDateTime>("swipe");
        QTest::addColumn<bool>("found");
        QTest::newRow("a second before the start") << At(6, 59, 59) << false;
        QTest::newRow("at the start") << At(7, 0) << true;
        QTest::newRow("inside") << At(12, 30) << true;
        QTest::newRow("at the end") << At(19, 0) << true;
        QTest::newRow("a second after the end") << At(19, 0, 1) << false;
    }
    void bothEndsBelongToTheRange() {
        QFETCH(QDateTime, swipe);
        QFETCH(bool, found);
        DetailFixture f;
        f.station.addSwipe(QStringLiteral("00000001"), QStringLiteral("京A1"), swipe);
        f.search(At(7, 0), At(19, 0));
        QCOMPARE(f.page.model()->rowCount(), found ? 1 : 0);
        // Neither a match nor a miss may raise a prompt.
        QVERIFY(f.station.prompter.asked().isEmpty());
    }

    // Swipes were added as cards 2, 1, 3. The search orders by plate, then by time within a plate.
    // Both 京A swipes come before 京B, and the 07:00 one (card 3) comes before the 09:00 one (card
    // 1).
    void searchOrdersByPlateThenTime() {
        DetailFixture f;
        f.station.addSwipe(QStringLiteral("2"), QStringLiteral("京B"), At(8, 0));
        f.station.addSwipe(QStringLiteral("1"), QStringLiteral("京A"), At(9, 0));
        f.station.addSwipe(QStringLiteral("3"), QStringLiteral("京A"), At(7, 0));
        f.search(At(0, 0), At(23, 59, 59));
        QCOMPARE(f.plates(), QStringList({"京A", "京A", "京B"}));
        QCOMPARE(test::ColumnTexts(*f.page.model(), DetailModel::ColumnCardId),
                 QStringList({"3", "1", "2"}));
    }

    // The box lists terminals by name, but the filter uses the chosen terminal's device number. So
    // two terminals sharing number 5 each find both number-5 swipes, and [全部] finds every swipe.
    void terminalFilterGoesByDeviceNumber_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("cards");
        // 一号门 and 一号门副机 share the number 5; 二号门 has 6.
        QTest::newRow("either terminal of number 5 finds both")
            << QStringLiteral("一号门") << QStringList({"5a", "5b"});
        QTest::newRow("the other one of number 5")
            << QStringLiteral("一号门副机") << QStringList({"5a", "5b"});
        QTest::newRow("number 6") << QStringLiteral("二号门") << QStringList({"6a"});
        QTest::newRow("[全部]") << QStringLiteral("[全部]") << QStringList({"5a", "5b", "6a"});
    }
    void terminalFilterGoesByDeviceNumber() {
        QFETCH(QString, device);
        QFETCH(QStringList, cards);
        DetailFixture f;
        f.station.addDevice(QStringLiteral("一号门"), 5);
        f.station.addDevice(QStringLiteral("一号门副机"), 5);
        f.station.addDevice(QStringLiteral("二号门"), 6);
        f.station.addSwipe(QStringLiteral("5a"), QStringLiteral("京A1"), At(8, 0), 5);
        f.station.addSwipe(QStringLiteral("5b"), QStringLiteral("京A2"), At(9, 0), 5);
        f.station.addSwipe(QStringLiteral("6a"), QStringLiteral("京A3"), At(10, 0), 6);
        f.search(At(0, 0), At(23, 59, 59), device);
        QCOMPARE(test::ColumnTexts(*f.page.model(), DetailModel::ColumnCardId), cards);
    }

    // The typed text matches any part of the plate, and quotes count as plain characters. '12
    // finds only 京A'12, and a lone double quote finds nothing. No search may raise a prompt.
    void plateTextIsAPartOfThePlate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("plates");
        QTest::newRow("with a quote")
            << QStringLiteral("京A'1") << QStringList({"京A'1", "京A'12"});
        QTest::newRow("middle part") << QStringLiteral("'12") << QStringList({"京A'12"});
        QTest::newRow("a double quote") << QStringLiteral("\"") << QStringList();
        QTest::newRow("empty: every plate")
            << QString() << QStringList({"京A'1", "京A'12", "京B1"});
    }
    void plateTextIsAPartOfThePlate() {
        QFETCH(QString, text);
        QFETCH(QStringList, plates);
        DetailFixture f;
        for (const QString& plate :
             {QStringLiteral("京A'1"), QStringLiteral("京A'12"), QStringLiteral("京B1")}) {
            f.station.addSwipe(QStringLiteral("1"), plate, At(8, 0));
        }
        f.search(At(0, 0), At(23, 59, 59), QString(), text);
        QCOMPARE(f.plates(), plates);
        QVERIFY(f.station.prompter.asked().isEmpty());
    }

    // After the table is dropped, a search raises exactly one error prompt whose text names the
    // table. The grid ends empty and closed, and the position goes back to 0/0. expectError is set
    // before the click so the prompter accepts the error.
    void anEngineErrorIsShownAndTheGridStaysEmpty() {
        DetailFixture f;
        f.station.addSwipe(QStringLiteral("1"), QStringLiteral("京A1"), At(8, 0));
        f.search(At(0, 0), At(23, 59, 59));
        QCOMPARE(f.page.model()->rowCount(), 1);
        f.station.database->execute(QStringLiteral("DROP TABLE IoData"));
        f.station.prompter.expectError();
        f.page.btnSearchClick();
        QCOMPARE(f.station.prompter.asked().size(), 1);
        QVERIFY(f.station.prompter.asked().first().isError);
        QVERIFY(f.station.prompter.asked().first().text.contains(QStringLiteral("IoData")));
        QCOMPARE(f.page.model()->rowCount(), 0);
        QVERIFY(!f.page.model()->isOpen());
        QCOMPARE(test::PositionText(f.page), QStringLiteral("0/0"));
    }

    // The terminal stays listed in the box after its config row is removed. Searching with it is
    // refused with one message, and no rows are shown.
    void aTerminalGoneFromConfigIsReported() {
        DetailFixture f;
        const qint64 gone = f.station.addDevice(QStringLiteral("一号门"), 5);
        f.station.addSwipe(QStringLiteral("1"), QStringLiteral("京A1"), At(8, 0), 5);
        f.page.cbbMachineDropDown();  // the entry stays in the box while its row goes
        f.station.configs->remove(gone);
        f.station.prompter.expectError();
        f.page.btnSearchClick();
        QCOMPARE(f.station.prompter.asked().size(), 1);
        QCOMPARE(f.station.prompter.asked().first().text,
                 QStringLiteral("设备 \"一号门\" 已不存在，请重新选择设备。"));
        QCOMPARE(f.page.model()->rowCount(), 0);
    }

    // A typed name that is no terminal is refused: it was never a filter, so no rows of every
    // terminal stand for it. A terminal added after the box was filled is found by its name.
    void aTypedDeviceNameIsATerminalOrRefused_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");  // empty: searched
        QTest::addColumn<QStringList>("cards");
        QTest::newRow("no terminal of that name")
            << QStringLiteral("三号门")
            << QStringLiteral("设备 \"三号门\" 不存在，请从列表中选择设备。") << QStringList();
        QTest::newRow("an empty box")
            << QStringLiteral("") << QStringLiteral("请从列表中选择设备。") << QStringList();
        QTest::newRow("a terminal added after the box was filled")
            << QStringLiteral("二号门") << QString() << QStringList({"6a"});
    }
    // A first search with 一号门 shows only card 5a. 二号门 is added afterwards, so the box does not
    // list it. The typed text alone then decides the next search.
    void aTypedDeviceNameIsATerminalOrRefused() {
        QFETCH(QString, typed);
        QFETCH(QString, error);
        QFETCH(QStringList, cards);
        DetailFixture f;
        f.station.addDevice(QStringLiteral("一号门"), 5);
        f.station.addSwipe(QStringLiteral("5a"), QStringLiteral("京A1"), At(8, 0), 5);
        f.station.addSwipe(QStringLiteral("6a"), QStringLiteral("京A3"), At(10, 0), 6);
        f.search(At(0, 0), At(23, 59, 59), QStringLiteral("一号门"));
        QCOMPARE(f.page.model()->rowCount(), 1);
        f.station.addDevice(QStringLiteral("二号门"), 6);  // not in the box until it drops down

        f.page.rangeBar()->deviceBox()->setEditText(typed);
        if (!error.isEmpty()) {
            f.station.prompter.expectError();
        }
        f.page.btnSearchClick();
        QCOMPARE(f.station.prompter.texts(), error.isEmpty() ? QStringList() : QStringList{error});
        QCOMPARE(test::ColumnTexts(*f.page.model(), DetailModel::ColumnCardId), cards);
        // A refused search also closes the view left by the search before it, so only an accepted
        // one leaves the model open.
        QCOMPARE(f.page.model()->isOpen(), error.isEmpty());
    }

    // Before any view is open, a click on the time title changes nothing. showNewest gives the 50
    // newest of 120 swipes, descending: row 0 at 01:59 (swipe 119) and row 49 at 01:10 (swipe 70).
    // The same click then reorders to the 50 earliest, ascending from 00:00, and the position
    // reads 1/50.
    void newestFiftyThenTheTimeTitleGivesTheEarliest() {
        DetailFixture f;
        f.station.addSwipes(120, At(0, 0));
        f.page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.page));
        QHeaderView* titles = f.page.grid()->horizontalHeader();
        // The click point sits 10 px into the time section and halfway down, in the header
        // viewport's coordinates.
        const QPoint timeTitle(titles->sectionViewportPosition(DetailModel::ColumnIoDate) + 10,
                               titles->height() / 2);
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, timeTitle);
        QVERIFY(!f.page.model()->isOpen());  // no view open: the click does nothing

        f.page.showNewest();
        QCOMPARE(f.page.model()->totalCount(), 50);
        QCOMPARE(f.page.model()->row(0).ioDate, At(0, 0).addSecs(60 * 119));
        QCOMPARE(f.page.model()->row(49).ioDate, At(0, 0).addSecs(60 * 70));

        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, timeTitle);
        QCOMPARE(f.page.model()->totalCount(), 50);
        for (int row = 0; row < 50; ++row) {
            QCOMPARE(f.page.model()->row(row).ioDate, At(0, 0).addSecs(60 * row));
        }
        QCOMPARE(test::PositionText(f.page), QStringLiteral("1/50"));
    }

    // A title click orders the current search ascending by that column, and a second click does
    // not reverse it. The query keeps its filter, so the rows stay those of the searched range.
    void titleClickOrdersTheSearchAscending() {
        DetailFixture f;
        f.station.addSwipe(QStringLiteral("3"), QStringLiteral("京A"), At(9, 0));
        f.station.addSwipe(QStringLiteral("1"), QStringLiteral("京C"), At(7, 0));
        f.station.addSwipe(QStringLiteral("2"), QStringLiteral("京B"), At(8, 0));
        f.search(At(0, 0), At(23, 59, 59));
        for (int click = 0; click < 2; ++click) {  // a second click gives the same order
            f.page.dbgDetailTitleClick(DetailModel::ColumnCardId);
            QCOMPARE(test::ColumnTexts(*f.page.model(), DetailModel::ColumnCardId),
                     QStringList({"1", "2", "3"}));
        }
        QVERIFY(f.page.model()->query().filter.has_value());  // still the searched range
    }

    // Answers are queued before each click. A No leaves both the table and the grid at 10 rows.
    // The question names the count of marked rows, with the 确认 caption and yes/no buttons. A Yes
    // then deletes exactly the three marked ids.
    void deletingMarkedRowsAsksFirst() {
        DetailFixture f;
        f.station.addSwipes(10, At(8, 0));
        f.search(At(0, 0), At(23, 59, 59));
        QCOMPARE(f.page.model()->rowCount(), 10);
        f.selectRows({2, 4, 6});
        const QList<qint64> marked = {f.page.model()->row(2).id, f.page.model()->row(4).id,
                                      f.page.model()->row(6).id};

        f.station.prompter.answer(mb::kIdNo);
        f.page.deleteButton()->click();
        QCOMPARE(f.station.ioDataCount(), 10);
        QCOMPARE(f.page.model()->rowCount(), 10);
        const auto question = f.station.prompter.asked().last();
        QCOMPARE(question.text, QStringLiteral("确定要删除这 3 条记录?"));
        QCOMPARE(question.caption, QStringLiteral("确认"));
        QCOMPARE(question.flags, mb::kYesNo | mb::kIconQuestion);

        f.station.prompter.answer(mb::kIdYes);
        f.page.deleteButton()->click();
        QCOMPARE(f.station.ioDataCount(), 7);
        QCOMPARE(f.page.model()->rowCount(), 7);
        for (int row = 0; row < f.page.model()->rowCount(); ++row) {
            QVERIFY(!marked.contains(f.page.model()->row(row).id));
        }
        // No queued answer may be left over, so each click asked exactly once.
        QCOMPARE(f.station.prompter.pendingAnswers(), 0);
    }

    // With one row marked and the cursor on it, the question speaks of the current record. After
    // the delete, row 1 holds the record that followed the deleted one, and the cursor stays
    // there.
    void deletingTheCurrentRow() {
        DetailFixture f;
        f.station.addSwipes(3, At(8, 0));
        f.search(At(0, 0), At(23, 59, 59));
        f.selectRows({1});
        const qint64 current = f.page.model()->row(1).id;
        f.station.prompter.answer(mb::kIdYes);
        f.page.btnDeleteClick();
        QCOMPARE(f.station.prompter.asked().last().text, QStringLiteral("确定要删除当前记录?"));
        QCOMPARE(f.station.ioDataCount(), 2);
        for (int row = 0; row < f.page.model()->rowCount(); ++row) {
            QVERIFY(f.page.model()->row(row).id != current);
        }
        QCOMPARE(f.page.currentRow(), 1);  // the row after the deleted one
    }

    // Real clicks: a plain click on row 2, then Ctrl-clicks. Only what is marked is deleted, and
    // the question names the marked rows unless they are exactly the row under the cursor.
    void deletingGoesByTheMarkedRows_data() {
        QTest::addColumn<QList<int>>("ctrlClicks");
        QTest::addColumn<QString>("question");  // empty: nothing is asked
        QTest::addColumn<QList<int>>("deleted");
        // A plain click on row 2 marks it and puts the cursor on it.
        QTest::newRow("row 2 alone")
            << QList<int>{} << QStringLiteral("确定要删除当前记录?") << QList<int>{2};
        // The first Ctrl-click marks row 5 and the second unmarks it. Row 2 stays the only mark,
        // while the cursor sits on 5, so the count form of the question is used.
        QTest::newRow("Ctrl-click on row 5 twice: row 2 marked, cursor on 5")
            << QList<int>{5, 5} << QStringLiteral("确定要删除这 1 条记录?") << QList<int>{2};
        QTest::newRow("Ctrl-click on rows 5 and 7")
            << QList<int>{5, 7} << QStringLiteral("确定要删除这 3 条记录?") << QList<int>{2, 5, 7};
        // The third Ctrl-click unmarks row 5, leaving rows 2 and 7.
        QTest::newRow("Ctrl-click on rows 5, 7 and 5 again")
            << QList<int>{5, 7, 5} << QStringLiteral("确定要删除这 2 条记录?") << QList<int>{2, 7};
        // Ctrl-clicking row 2 unmarks the only marked row. With nothing marked, nothing is asked
        // or deleted, although the cursor is on row 2.
        QTest::newRow("Ctrl-click on row 2: nothing marked")
            << QList<int>{2} << QString() << QList<int>{};
    }
    void deletingGoesByTheMarkedRows() {
        QFETCH(QList<int>, ctrlClicks);
        QFETCH(QString, question);
        QFETCH(QList<int>, deleted);
        DetailFixture f;
        f.station.addSwipes(10, At(8, 0));
        f.search(At(0, 0), At(23, 59, 59));
        f.page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.page));
        f.clickRow(2);
        for (int row : std::as_const(ctrlClicks)) {
            // Waiting past the double-click interval keeps two clicks on the same row from
            // counting as a double click.
            QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
            f.clickRow(row, Qt::ControlModifier);
        }
        QCOMPARE(f.page.currentRow(), ctrlClicks.isEmpty() ? 2 : ctrlClicks.last());
        // The ids are taken before deleting, so the deleted rows' indices still point at the right
        // ids.
        QList<qint64> kept = f.ids();
        QList<qint64> gone;
        for (int row : std::as_const(deleted)) {
            gone << kept.at(row);
        }
        for (qint64 id : std::as_const(gone)) {
            kept.removeOne(id);
        }

        if (!question.isEmpty()) {
            f.station.prompter.answer(mb::kIdYes);
        }
        f.page.deleteButton()->click();
        QCOMPARE(f.station.prompter.texts(),
                 question.isEmpty() ? QStringList() : QStringList{question});
        QCOMPARE(f.ids(), kept);
        QCOMPARE(f.station.ioDataCount(), 10 - deleted.size());
    }

    // Delete asks nothing when no view is open, and nothing when the search found no rows.
    void deletingWithoutARowAsksNothing() {
        DetailFixture f;
        f.page.btnDeleteClick();  // no view
        f.search(At(0, 0), At(23, 59, 59));
        f.page.btnDeleteClick();  // an empty view
        QVERIFY(f.station.prompter.asked().isEmpty());
    }

    // 5000 swipes start two days before kDay, and the search covers them all. The count part of
    // the position is the total, 5000, not the number of rows read. The row part is 1-based, so
    // the current index at row 2 reads 3/5000.
    void positionShowsRowAndCount() {
        DetailFixture f;
        f.station.addSwipes(5000, At(0, 0, 0, -2));
        f.search(At(0, 0, 0, -2), At(23, 59, 59, 2));
        QCOMPARE(test::PositionText(f.page), QStringLiteral("1/5000"));
        QVERIFY(f.page.model()->rowCount() < 5000);
        f.page.grid()->selectionModel()->setCurrentIndex(f.page.model()->index(2, 0),
                                                         QItemSelectionModel::ClearAndSelect);
        QCOMPARE(test::PositionText(f.page), QStringLiteral("3/5000"));
    }

    void photoAndGridShareTheWidth_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("899 x 500 window") << QSize(887, 400);
        QTest::newRow("wide") << QSize(1400, 700);
        QTest::newRow("tall") << QSize(1000, 640);
    }
    // The photo is half the grid's height with a 4:3 width. It sits 10 px from the right edge and
    // 20 px right of the grid. The delete button is 8 px below the grid. For a 400 px grid the
    // photo is 200 by 267.
    void photoAndGridShareTheWidth() {
        QFETCH(QSize, size);
        DetailFixture f;
        f.page.resize(size);
        f.page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.page));
        const QRect grid = f.page.grid()->geometry();
        const QRect photo = f.page.photo()->geometry();
        QCOMPARE(photo.height(), grid.height() / 2);
        QCOMPARE(photo.width(), qRound(photo.height() * 4.0 / 3.0));
        QCOMPARE(photo.x() + photo.width() + 10, f.page.width());
        QCOMPARE(grid.x() + grid.width() + 20, photo.x());
        QCOMPARE(grid.y() + grid.height() + 8, f.page.deleteButton()->y());
        QVERIFY(grid.height() > 100);

        // A click on the photo makes it as high as the grid, keeping 4:3 and the 20 px gap.
        // right() + 1 is x() + width().
        f.page.photo()->click();  // Image1Click: as high as the grid
        QCOMPARE(f.page.photo()->height(), f.page.grid()->height());
        QCOMPARE(f.page.photo()->width(), qRound(f.page.grid()->height() * 4.0 / 3.0));
        QCOMPARE(f.page.grid()->geometry().right() + 1 + 20, f.page.photo()->x());

        f.page.resize(size + QSize(40, 20));  // the next resize brings back half the height
        // QTRY_COMPARE polls because the layout follows the resize through events.
        QTRY_COMPARE(f.page.photo()->height(), f.page.grid()->height() / 2);
        QCOMPARE(f.page.photo()->x() + f.page.photo()->width() + 10, f.page.width());
    }

    void pageRenders() {
        DetailFixture f;
        f.station.addSwipes(30, At(8, 0));
        f.search(At(0, 0), At(23, 59, 59));
        f.page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.page));
        const QImage image = f.page.grab().toImage();
        QCOMPARE(image.size(), f.page.size() * image.devicePixelRatio());
        // The visible plate texts are 京A plus a five-digit zero-padded index, in order from 00000.
        // Because the search orders by plate, the grid shows the swipes in the order they were
        // added. The first one was at 08:00.
        const QStringList shown = test::ShownTexts(*f.page.grid(), DetailModel::ColumnPlateNo);
        QVERIFY2(shown.size() >= 5, qPrintable(shown.join(QLatin1Char(' '))));
        QStringList plates;
        for (int n = 0; n < shown.size(); ++n) {
            plates << QStringLiteral("京A%1").arg(n, 5, 10, QLatin1Char('0'));
        }
        QCOMPARE(shown, plates);
        QCOMPARE(test::ShownTexts(*f.page.grid(), DetailModel::ColumnIoDate).first(),
                 QStringLiteral("2024-05-01 08:00:00"));
    }

    void exportWritesEveryRowOfTheView() {
        DetailFixture f;
        f.station.addSwipes(450, At(0, 0));
        f.search(At(0, 0), At(23, 59, 59));
        // Only part of the 450 rows has been read into the grid, yet the export must write them
        // all.
        QVERIFY(f.page.model()->rowCount() < 450);  // not all read into the grid
        const QString chosen = f.station.dir.filePath(QStringLiteral("trips.csv"));
        // The save dialog is answered with a path and the CSV filter, and kIdOk answers the
        // message that follows.
        f.station.prompter.answerSaveFile(chosen, QStringLiteral("CSV UTF-8(*.csv)"));
        f.station.prompter.answer(mb::kIdOk);
        f.page.exportButton()->click();
        const auto asked = f.station.prompter.asked();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0).caption, QStringLiteral("导出EXCEL"));
        // The dialog offers three formats in this order. The one chosen with the path decides the
        // kind of file written.
        QCOMPARE(asked.at(0).text,
                 QStringLiteral("Excel 8.0(*.xls);;Excel 2007(*.xlsx);;CSV UTF-8(*.csv)"));
        QVERIFY(asked.at(1).text.startsWith(QStringLiteral("导出数据成功")));
        QCOMPARE(asked.at(1).flags, mb::kOk | mb::kIconInformation);
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 451);  // a header and every record
        QVERIFY(lines.at(1).contains(QStringLiteral("京A00000")));
    }

    // A search that was refused leaves no view: the export has nothing to write, and does not
    // write the rows of the search before.
    void exportAfterARefusedSearchWritesNothing() {
        DetailFixture f;
        const qint64 gone = f.station.addDevice(QStringLiteral("一号门"), 5);
        f.station.addSwipes(3, At(0, 0));
        // A first search with [全部] shows 3 rows. Removing the terminal and then choosing it makes
        // the next search be refused.
        f.search(At(0, 0), At(23, 59, 59), QStringLiteral("[全部]"));
        QCOMPARE(f.page.model()->rowCount(), 3);
        f.station.configs->remove(gone);
        test::ChooseDevice(*f.page.rangeBar()->deviceBox(), QStringLiteral("一号门"));
        f.station.prompter.expectError();
        f.page.btnSearchClick();
        QCOMPARE(f.page.model()->rowCount(), 0);

        f.page.exportButton()->click();  // no dialog: a prompt here would fail the test
        // The only prompt is the refusal, and no file of any offered kind is written.
        QCOMPARE(f.station.prompter.asked().size(), 1);  // the refusal only
        QCOMPARE(QDir(f.station.dir.path())
                     .entryList({QStringLiteral("*.xls"), QStringLiteral("*.XLS"),
                                 QStringLiteral("*.csv"), QStringLiteral("*.xlsx")}),
                 QStringList());
    }

    void exportFailureShowsTheErrorIcon() {
        DetailFixture f;
        f.station.addSwipes(3, At(0, 0));
        f.search(At(0, 0), At(23, 59, 59));
        // A folder that does not exist makes the write fail, so the final message shows the error
        // icon and begins with 输出数据错误：.
        f.station.prompter.answerSaveFile(
            f.station.dir.filePath(QStringLiteral("no-such-folder/trips.xls")));
        f.station.prompter.answer(mb::kIdOk);
        f.page.btnExportClick();
        const auto shown = f.station.prompter.asked().last();
        QCOMPARE(shown.flags, mb::kOk | mb::kIconError);
        QVERIFY(shown.text.startsWith(QStringLiteral("输出数据错误：")));
    }

    // Before any search the view to export is the newest records, as the page offers them.
    void exportRightAfterStartWritesTheNewest() {
        // No search has run. The export writes a header and the 50 newest of 60 swipes, and asks
        // twice: the dialog and the success message.
        DetailFixture f;
        f.station.addSwipes(60, At(0, 0));
        const QString chosen = f.station.dir.filePath(QStringLiteral("newest.csv"));
        f.station.prompter.answerSaveFile(chosen, QStringLiteral("CSV UTF-8(*.csv)"));
        f.station.prompter.answer(mb::kIdOk);
        f.page.exportButton()->click();
        QCOMPARE(f.station.prompter.asked().size(), 2);
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 51);  // a header and the 50 newest
    }

    void cancelledExportWritesNothing() {
        DetailFixture f;
        f.station.addSwipes(3, At(0, 0));
        f.page.showNewest();
        // An empty file name from the dialog means cancel. Only the dialog is asked, and no file
        // is written.
        f.station.prompter.answerSaveFile(QString());
        f.page.btnExportClick();
        QCOMPARE(f.station.prompter.asked().size(), 1);  // the dialog only
        QCOMPARE(QDir(f.station.dir.path()).entryList({QStringLiteral("*.xls")}).size(), 0);
    }
};

QTEST_MAIN(DetailPageTest)
#include "DetailPageTest.moc"
