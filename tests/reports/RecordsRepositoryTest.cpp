// The record pages' statements: range ends, device and plate filters, the newest 50 and the
// trip summary with its total row.
#include <QTest>

#include "db/Database.h"
#include "db/SqlDateTime.h"
#include "db/StationSchema.h"
#include "reports/RecordsRepository.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::reports;

namespace {
// Builds times from canonical "yyyy-MM-dd HH:mm:ss" text through the database's own parser, so
// inserts and filters use the same time form.
QDateTime At(const char* text) {
    return station::db::FromCanonicalDateTime(QString::fromLatin1(text));
}
}  // namespace

class RecordsRepositoryTest : public QObject {
    Q_OBJECT

private:
    // The temporary folder lives as long as the test object. The database and repository inside it
    // are rebuilt before each test by init.
    test::TempDataDir m_dir;
    std::unique_ptr<db::Database> m_db;
    std::unique_ptr<RecordsRepository> m_records;

    // Inserts a swipe with only card, plate, time and address; the state is fixed as 第1次刷卡. Insert
    // order becomes arrival order, which the newest-50 and summary tests depend on.
    void swipe(const QString& card, const QString& plate, const char* time, int addr = 1) {
        m_db->execute(QStringLiteral("INSERT INTO IoData (CardID, PlateNo, IoDate, Addr, IoState) "
                                     "VALUES (?, ?, ?, ?, '第1次刷卡')"),
                      {card, plate, At(time), addr});
    }
    // The card ids of a detail query in returned order. Order checks compare these lists.
    QStringList cards(const DetailQuery& query) {
        QStringList result;
        for (const DetailRow& row : m_records->detailRows(query)) {
            result << row.cardId;
        }
        return result;
    }
    // The whole of 2024-05-01, from 00:00:00 to 23:59:59, with no plate text and no device
    // address.
    RecordFilter day() const {
        return RecordFilter{At("2024-05-01 00:00:00"), At("2024-05-01 23:59:59"), {}, {}};
    }

private slots:
    void init() {
        // Deletes the previous test's file so OpenFreshStation starts from an empty station each
        // time.
        QFile::remove(m_dir.databasePath());
        m_db = test::OpenFreshStation(m_dir.databasePath());
        m_records = std::make_unique<RecordsRepository>(*m_db);
    }
    // The repository is reset before the database it was built on.
    void cleanup() {
        m_records.reset();
        m_db.reset();
    }

    // B and C sit exactly on the range ends and are included; D and E, one second outside, are
    // not. The default order is plate then time: P1's C at 07:00, P1's B at 19:00, then P2's A.
    // Sorting by CardId gives A, B, C.
    void rangeIncludesBothEndsAndOrdersByPlateThenTime() {
        swipe("A", "P2", "2024-05-01 07:00:00");
        swipe("B", "P1", "2024-05-01 19:00:00");
        swipe("C", "P1", "2024-05-01 07:00:00");
        swipe("D", "P1", "2024-05-01 19:00:01");  // just after the end
        swipe("E", "P1", "2024-05-01 06:59:59");  // just before the start
        const RecordFilter shift{At("2024-05-01 07:00:00"), At("2024-05-01 19:00:00"), {}, {}};
        QCOMPARE(cards(DetailQuery{shift, {}}), QStringList({"C", "B", "A"}));
        QCOMPARE(m_records->detailCount(DetailQuery{shift, {}}), 3);
        QCOMPARE(cards(DetailQuery{shift, DetailColumn::CardId}), QStringList({"A", "B", "C"}));
    }

    // The plate text A'1 matches 京A'1 and 京a'10, so matching is by substring and ignores ASCII
    // case, and the quote in the text does not break the statement. Adding address 2 leaves only
    // C.
    void plateAndDeviceFilters() {
        swipe("A", "京A'1", "2024-05-01 08:00:00", 1);
        swipe("B", "京B2", "2024-05-01 08:00:00", 2);
        swipe("C", "京a'10", "2024-05-01 09:00:00", 2);
        RecordFilter filter = day();
        filter.plateText = QStringLiteral("A'1");
        QCOMPARE(cards(DetailQuery{filter, {}}), QStringList({"A", "C"}));
        filter.addr = 2;
        QCOMPARE(cards(DetailQuery{filter, {}}), QStringList({"C"}));
        filter.plateText.clear();
        // Plates sort without regard to ASCII case: 京a'10 before 京B2.
        QCOMPARE(cards(DetailQuery{filter, {}}), QStringList({"C", "B"}));
    }

    // A station file not yet upgraded by this build lacks the plate index: every view reads
    // without it, in the same order as with it, over a shift and over days.
    void viewsReadWithoutThePlateIndex_data() {
        QTest::addColumn<bool>("withIndex");
        QTest::newRow("plate index present") << true;
        QTest::newRow("plate index missing") << false;
    }
    void viewsReadWithoutThePlateIndex() {
        QFETCH(bool, withIndex);
        if (!withIndex) {
            // Drops the index that OpenFreshStation creates. Both data rows must then give
            // identical results.
            m_db->execute(QStringLiteral("DROP INDEX IoData_PlateNo_IoDate"));
        }
        swipe("A", "P2", "2024-05-01 07:00:00");
        swipe("B", "P1", "2024-05-02 19:00:00", 2);
        swipe("C", "P1", "2024-05-01 08:00:00");
        swipe("D", "P3", "2024-05-04 08:00:00");  // after the range
        const RecordFilter shift{At("2024-05-01 07:00:00"), At("2024-05-01 19:00:00"), {}, {}};
        // Two days, from 05-01 00:00 to 05-03 00:00. D, on 05-04, is outside.
        const RecordFilter days{At("2024-05-01 00:00:00"), At("2024-05-03 00:00:00"), {}, {}};
        RecordFilter oneTerminal = days;
        oneTerminal.addr = 2;
        RecordFilter onePlate = days;
        // The plate text "1" matches only P1, so C and B come back in time order.
        onePlate.plateText = QStringLiteral("1");
        // C comes first despite its later time, because P1 sorts before P2.
        QCOMPARE(cards(DetailQuery{shift, {}}), QStringList({"C", "A"}));
        QCOMPARE(cards(DetailQuery{days, {}}), QStringList({"C", "B", "A"}));
        QCOMPARE(cards(DetailQuery{oneTerminal, {}}), QStringList({"B"}));
        QCOMPARE(cards(DetailQuery{onePlate, {}}), QStringList({"C", "B"}));
        QCOMPARE(m_records->detailCount(DetailQuery{days, {}}), 3);
        // 3 rows: P1, P2 and the total. The total's count of 3 covers A, B and C.
        QCOMPARE(m_records->summary(days).size(), 3);
        QCOMPARE(m_records->summary(days).last().swipeCount, 3);
    }

    // The newest 50 by arrival; a clicked title then gives the first 50 of that order over the
    // whole table.
    void newestFiftyThenTitleClick() {
        // Card i is stored at 12:00:00 minus i seconds, so the later a row arrives, the earlier
        // its time.
        for (int i = 0; i < 60; ++i) {
            // Arrival order runs against time order.
            swipe(QString::number(i), QStringLiteral("P"),
                  qPrintable(At("2024-05-01 12:00:00")
                                 .addSecs(-i)
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        }
        // An empty query has no range. It returns the newest 50 by arrival, card 59 down to card
        // 10, and skips 0 to 9.
        const QStringList newest = cards(DetailQuery{});
        QCOMPARE(newest.size(), 50);
        QCOMPARE(newest.first(), QStringLiteral("59"));
        QCOMPARE(newest.last(), QStringLiteral("10"));
        // Sorting by IoDate with no range takes the first 50 of that order over all 60 rows. Card
        // 59, at 11:59:01, has the earliest time.
        const QStringList byTime = cards(DetailQuery{{}, DetailColumn::IoDate});
        QCOMPARE(byTime.size(), 50);
        QCOMPARE(byTime.first(), QStringLiteral("59"));  // the earliest time of the table
        // The count for an unfiltered query is capped at the same 50, not the table's 60.
        QCOMPARE(m_records->detailCount(DetailQuery{}), 50);
    }

    void summaryRowsAndTotal() {
        // Arrival order differs from time order for P1: first and last follow arrival.
        swipe("C1", "P1", "2024-05-01 10:00:00");
        swipe("C2", "P1", "2024-05-01 08:00:00");
        swipe("C3", "P2", "2024-05-01 09:00:00");
        swipe("C1", "P1", "2024-05-01 11:00:00");
        // This swipe lies outside day(), so P3 gets no row and the total counts 4, not 5.
        swipe("C4", "P3", "2024-05-02 09:00:00");  // outside the range
        const QList<SummaryRow> rows = m_records->summary(day());
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].plateNo, QStringLiteral("P1"));
        QCOMPARE(rows[0].cardId, QStringLiteral("C1"));
        QCOMPARE(rows[0].firstSwipe, At("2024-05-01 10:00:00"));
        QCOMPARE(rows[0].lastSwipe, At("2024-05-01 11:00:00"));
        QCOMPARE(rows[0].swipeCount, 3);
        QCOMPARE(rows[1].swipeCount, 1);
        // The total row is marked isTotal and labelled 合计 here. It has an empty card, uses the
        // filter's own start and end as its times, and has id 3, the next running number after
        // P1's 1 and P2's 2.
        const SummaryRow& total = rows.last();
        QVERIFY(total.isTotal);
        QCOMPARE(total.plateNo, QStringLiteral("合计"));
        QVERIFY(total.cardId.isEmpty());
        QCOMPARE(total.firstSwipe, day().start);
        QCOMPARE(total.lastSwipe, day().end);
        QCOMPARE(total.swipeCount, 4);
        QCOMPARE(total.id, 3);
    }

    // With no swipes in range, the summary is still one row: the total, with id 1 and a count of
    // 0.
    void emptyRangeGivesTheTotalRowAlone() {
        const QList<SummaryRow> rows = m_records->summary(day());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].id, 1);
        QCOMPARE(rows[0].swipeCount, 0);
        QCOMPARE(rows[0].plateNo, QStringLiteral("合计"));
    }

    void deleteByRunningNumber() {
        for (const char* card : {"A", "B", "C", "D"}) {
            swipe(QString::fromLatin1(card), QStringLiteral("P"), "2024-05-01 08:00:00");
        }
        // Sorted by Id, the rows come in insert order A, B, C, D. Deleting the first and third
        // removes A and C.
        const QList<DetailRow> rows = m_records->detailRows(DetailQuery{day(), DetailColumn::Id});
        m_records->deleteRecords({rows[0].id, rows[2].id});
        QCOMPARE(cards(DetailQuery{day(), DetailColumn::Id}), QStringList({"B", "D"}));
    }

    void devicesByIdAndName() {
        // One Config row: the device 一号门 at address 7, with shift times 07:00 and 19:00 in Class1
        // and Class2.
        m_db->execute(
            QStringLiteral("INSERT INTO Config (Name, Addr, Class1, Class2) VALUES "
                           "('一号门', 7, '07:00', '19:00')"));
        // A known name yields a positive id. Address and shifts are then looked up by that id;
        // first is Class1.
        const qint64 id = m_records->deviceIdByName(QStringLiteral("一号门")).value_or(0);
        QVERIFY(id > 0);
        QCOMPARE(m_records->deviceAddr(id).value_or(0), 7);
        QCOMPARE(m_records->deviceShifts(id)->first, QStringLiteral("07:00"));
        // An unknown name and an id with no row both yield empty optionals. The table holds only
        // the one row, so id + 1 cannot exist.
        QVERIFY(!m_records->deviceIdByName(QStringLiteral("没有")));
        QVERIFY(!m_records->deviceAddr(id + 1));
    }
};

// Runs the tests with a non-GUI application object.
QTEST_GUILESS_MAIN(RecordsRepositoryTest)
#include "RecordsRepositoryTest.moc"
