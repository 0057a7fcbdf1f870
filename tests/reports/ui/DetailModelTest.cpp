// The detail grid's rows: counted at once, read in chunks as the view asks, bounded by what
// has been scrolled to.
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "RecordPagesFixture.h"
#include "db/DbError.h"
#include "db/SqlDateTime.h"
#include "reports/ui/DetailModel.h"

using namespace station;
using station::reports::DetailColumn;
using station::reports::DetailQuery;
using station::reports::RecordFilter;
using station::reports::ui::DetailModel;

namespace {

// The first swipe's time for addSwipes; the later assertions read the swipes as one minute apart
// from it, so swipe n lies at kFirst.addSecs(60 * n).
const QDateTime kFirst = station::db::WallClock(QDate(2024, 5, 1), QTime(0, 0, 0));

// Covers all of May 2024 to the last second, with no ordering set. Every swipe these tests add
// from kFirst falls inside it: 5000 swipes a minute apart end on the fourth day.
DetailQuery WholeDay() {
    RecordFilter filter;
    filter.start = QDateTime(QDate(2024, 5, 1), QTime(0, 0, 0));
    filter.end = QDateTime(QDate(2024, 5, 31), QTime(23, 59, 59));
    DetailQuery query;
    query.filter = filter;
    return query;
}

}  // namespace

class DetailModelTest : public QObject {
    Q_OBJECT
private slots:
    // Checks the six columns in order, their titles and one row's texts. addSwipe's last argument
    // is the device number, which shows in the 机号 column as 3. The date shows as yyyy-MM-dd
    // HH:mm:ss. row() also carries a machine field that no column shows.
    void columnsAndTexts() {
        test::RecordStation station;
        const qint64 id = station.addSwipe(QStringLiteral("00000001"), QStringLiteral("京A12345"),
                                           QDateTime(QDate(2024, 5, 1), QTime(7, 8, 9)), 3);
        DetailModel model(*station.records);
        model.setQuery(WholeDay());
        QCOMPARE(model.columnCount(), 6);
        QStringList titles;
        for (int column = 0; column < model.columnCount(); ++column) {
            titles << model.headerData(column, Qt::Horizontal).toString();
        }
        QCOMPARE(titles, QStringList({"ID", "卡号", "车号", "时间", "机号", "状态"}));
        QCOMPARE(model.rowCount(), 1);
        QStringList row;
        for (int column = 0; column < model.columnCount(); ++column) {
            row << model.index(0, column).data().toString();
        }
        QCOMPARE(row, QStringList({QString::number(id), "00000001", "京A12345",
                                   "2024-05-01 07:08:09", "3", "第1次刷卡"}));
        QCOMPARE(model.row(0).machine, QStringLiteral("A00000000001"));
    }

    // Each view column must map to the DetailColumn that names the same field.
    // DetailQuery::orderBy takes that type, so a wrong pair would order by the wrong field.
    void fieldsOfColumns_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<DetailColumn>("field");
        QTest::newRow("ID") << int(DetailModel::ColumnId) << DetailColumn::Id;
        QTest::newRow("卡号") << int(DetailModel::ColumnCardId) << DetailColumn::CardId;
        QTest::newRow("车号") << int(DetailModel::ColumnPlateNo) << DetailColumn::PlateNo;
        QTest::newRow("时间") << int(DetailModel::ColumnIoDate) << DetailColumn::IoDate;
        QTest::newRow("机号") << int(DetailModel::ColumnAddr) << DetailColumn::Addr;
        QTest::newRow("状态") << int(DetailModel::ColumnIoState) << DetailColumn::IoState;
    }
    void fieldsOfColumns() {
        QFETCH(int, column);
        QFETCH(DetailColumn, field);
        QCOMPARE(DetailModel::fieldOf(column), field);
    }

    // With 5000 rows, setQuery counts them all at once but reads only the first kChunk. Each
    // fetchMore adds one chunk and emits rowsInserted once. fetchUpTo(4999) reads up to the last
    // row and returns true. fetchUpTo(5000), one past the count, returns false.
    void readsInChunks() {
        test::RecordStation station;
        station.addSwipes(5000, kFirst);
        DetailModel model(*station.records);
        model.setQuery(WholeDay());
        QCOMPARE(model.totalCount(), 5000);
        QCOMPARE(model.rowCount(), DetailModel::kChunk);
        QVERIFY(model.rowCount() < 5000);
        // An empty index is the root, the only parent a flat table fetches for.
        QVERIFY(model.canFetchMore({}));
        QVERIFY(model.isReading());

        QSignalSpy inserted(&model, &DetailModel::rowsInserted);
        model.fetchMore({});
        QCOMPARE(model.rowCount(), 2 * DetailModel::kChunk);
        QCOMPARE(inserted.size(), 1);

        QVERIFY(model.fetchUpTo(4999));
        QCOMPARE(model.rowCount(), 5000);
        QVERIFY(!model.canFetchMore({}));
        QVERIFY(!model.isReading());  // read to the end: the engine has let go
        QVERIFY(!model.fetchUpTo(5000));
    }

    // A shown view fetches on its own. Scrolling to the bottom makes the model grow past one
    // chunk, yet it stays short of the 5000 counted rows.
    void aViewShowsTheFirstRowsOnly() {
        test::RecordStation station;
        station.addSwipes(5000, kFirst);
        DetailModel model(*station.records);
        QTableView view;
        view.setModel(&model);
        view.resize(600, 300);
        model.setQuery(WholeDay());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(model.rowCount() < 5000);
        QCOMPARE(view.model()->index(0, DetailModel::ColumnIoDate).data().toString(),
                 QStringLiteral("2024-05-01 00:00:00"));
        view.scrollToBottom();  // the view asks for the next chunk
        // QTRY_VERIFY polls while running events, which gives the view its chance to ask for more
        // rows.
        QTRY_VERIFY(model.rowCount() > DetailModel::kChunk);
        QVERIFY(model.rowCount() < 5000);
    }

    // suspendReading lets go of the engine while rows remain. canFetchMore still holds, and later
    // reads must go on where reading stopped. The 700 ids match, row by row, those of a model that
    // read straight through.
    void goesOnAfterLettingGoOfTheCursor() {
        test::RecordStation station;
        station.addSwipes(700, kFirst);
        DetailModel straight(*station.records);
        straight.setQuery(WholeDay());
        QVERIFY(straight.fetchUpTo(699));

        DetailModel suspended(*station.records);
        suspended.setQuery(WholeDay());
        suspended.suspendReading();
        QVERIFY(!suspended.isReading());
        QVERIFY(suspended.canFetchMore({}));
        QVERIFY(suspended.fetchUpTo(699));
        QCOMPARE(suspended.rowCount(), 700);
        for (int row = 0; row < 700; ++row) {
            QCOMPARE(suspended.row(row).id, straight.row(row).id);
        }
    }

    void closeLeavesNoRows() {
        test::RecordStation station;
        station.addSwipes(3, kFirst);
        DetailModel model(*station.records);
        model.setQuery(WholeDay());
        QVERIFY(model.isOpen());
        // Closing drops the count as well as the rows read, so nothing is left to fetch.
        model.close();
        QVERIFY(!model.isOpen());
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.totalCount(), 0);
        QVERIFY(!model.canFetchMore({}));
    }

    void anEngineErrorClosesTheModel() {
        test::RecordStation station;
        station.addSwipes(3, kFirst);
        DetailModel model(*station.records);
        model.setQuery(WholeDay());
        // Dropping the table makes the next setQuery fail. It throws DbError and leaves the model
        // closed and empty, not holding the previous query's rows.
        station.database->execute(QStringLiteral("DROP TABLE IoData"));
        QVERIFY_THROWS_EXCEPTION(db::DbError, model.setQuery(WholeDay()));
        QVERIFY(!model.isOpen());
        QCOMPARE(model.rowCount(), 0);
    }

    // A query with no filter reads only the 50 newest swipes, newest first. Of 120 swipes a minute
    // apart, row 0 is swipe 119 at kFirst + 7140 s. Setting orderBy to IoDate instead gives the 50
    // earliest in ascending order: row 0 at kFirst and row 49 at kFirst + 2940 s.
    void newestFiftyThenOrderedByTime() {
        test::RecordStation station;
        station.addSwipes(120, kFirst);
        DetailModel model(*station.records);
        model.setQuery(DetailQuery{});
        QCOMPARE(model.totalCount(), 50);
        QCOMPARE(model.row(0).ioDate, kFirst.addSecs(60 * 119));
        DetailQuery byTime;
        byTime.orderBy = DetailColumn::IoDate;
        model.setQuery(byTime);
        QCOMPARE(model.totalCount(), 50);
        QCOMPARE(model.row(0).ioDate, kFirst);
        QCOMPARE(model.row(49).ioDate, kFirst.addSecs(60 * 49));
    }
};

QTEST_MAIN(DetailModelTest)
#include "DetailModelTest.moc"
