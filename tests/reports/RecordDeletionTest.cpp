// What the detail page's delete button removes: the marked rows, never the cursor's row alone.
#include <QTest>

#include "reports/RecordDeletion.h"

using namespace station::reports;

class RecordDeletionTest : public QObject {
    Q_OBJECT
private slots:
    // Expected rows come back sorted and without duplicates, whatever the marking order. The
    // current-record question is expected only when the cursor's row is the sole row marked; every
    // other plan asks with the count.
    void markedRowsGo_data() {
        QTest::addColumn<QList<int>>("marked");
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<int>>("rows");  // empty: nothing happens
        QTest::addColumn<QString>("question");
        const QString current = QStringLiteral("确定要删除当前记录?");
        QTest::newRow("the current row marked alone")
            << QList<int>{4} << 4 << QList<int>{4} << current;
        QTest::newRow("one row marked, the cursor elsewhere")
            << QList<int>{2} << 5 << QList<int>{2} << QStringLiteral("确定要删除这 1 条记录?");
        QTest::newRow("several, the cursor on one of them")
            << QList<int>{7, 2, 5} << 5 << QList<int>{2, 5, 7}
            << QStringLiteral("确定要删除这 3 条记录?");
        QTest::newRow("several, the cursor on none of them")
            << QList<int>{3, 1} << 0 << QList<int>{1, 3}
            << QStringLiteral("确定要删除这 2 条记录?");
        QTest::newRow("a row reported twice counts once")
            << QList<int>{6, 6} << 6 << QList<int>{6} << current;
        // No marks gives no plan even with a cursor, and a current row of -1 gives no plan even
        // with marks.
        QTest::newRow("nothing marked, a cursor") << QList<int>{} << 3 << QList<int>{} << QString();
        QTest::newRow("no current row") << QList<int>{1, 2} << -1 << QList<int>{} << QString();
    }
    void markedRowsGo() {
        QFETCH(QList<int>, marked);
        QFETCH(int, current);
        QFETCH(QList<int>, rows);
        QFETCH(QString, question);
        const std::optional<RecordDeletion> plan = PlanRecordDeletion(marked, current);
        // An empty expected list stands for no plan at all.
        QCOMPARE(plan.has_value(), !rows.isEmpty());
        if (plan) {
            QCOMPARE(plan->rows, rows);
            QCOMPARE(plan->question, question);
        }
    }
};

QTEST_GUILESS_MAIN(RecordDeletionTest)
#include "RecordDeletionTest.moc"
