// The trip summary page: one row per vehicle and the total row last, its position sub-item,
// the export of its rows and the printed report.
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextDocument>

#include "RecordPagesFixture.h"
#include "reports/ui/DeviceDropDown.h"
#include "reports/ui/SummaryModel.h"
#include "reports/ui/TotalPage.h"

using namespace station;
using station::reports::ui::SummaryModel;

namespace {

// The search range is 05-01 from 07:00 to 19:00, and every swipe addVehicle adds at 08:00 plus n
// minutes falls inside it.
const QDateTime kStart(QDate(2024, 5, 1), QTime(7, 0));
const QDateTime kEnd(QDate(2024, 5, 1), QTime(19, 0));

// The page with the print preview replaced by keeping the document's text.
class TotalPage final : public reports::ui::TotalPage {
public:
    using reports::ui::TotalPage::TotalPage;
    QStringList previews;

protected:
    void showPrintPreview(QTextDocument& document) override { previews << document.toPlainText(); }
};

struct TotalFixture {
    // `station` is declared before `page`, so it exists when page's constructor reads
    // station.services().
    TotalFixture() : page(station.services()) { page.resize(900, 420); }
    // Fills the device box first, then sets the range and, when given, the device. It always sets
    // the plate filter, clearing it when empty, and then clicks search. An empty device leaves
    // whatever entry the drop-down selected.
    void search(const QString& device = {}, const QString& plate = {}) {
        page.cbbMachineDropDown();
        reports::ui::RecordRangeBar* bar = page.rangeBar();
        bar->setRange({kStart.date(), kStart.time(), kEnd.date(), kEnd.time()});
        if (!device.isEmpty()) {
            test::ChooseDevice(*bar->deviceBox(), device);
        }
        bar->plateEdit()->setText(plate);
        bar->searchButton()->click();
    }
    // Swipes of one vehicle, one minute apart from 08:00, card numbers from `firstCard`.
    void addVehicle(const QString& plate, int swipes, int addr = 1, int firstCard = 1) {
        // QTime(8, n) is only valid while n stays below 60, so one vehicle can take at most 60
        // swipes.
        for (int n = 0; n < swipes; ++n) {
            station.addSwipe(QString::number(firstCard + n), plate,
                             QDateTime(kStart.date(), QTime(8, n)), addr);
        }
    }
    // The display texts of one model row, left to right, across all columns.
    QStringList row(int row) const {
        QStringList texts;
        for (int column = 0; column < page.model()->columnCount(); ++column) {
            texts << page.model()->index(row, column).data().toString();
        }
        return texts;
    }
    // Writes rpTotal.html into the "program" folder, which services() hands to the page, so
    // printing can find its template there.
    void writeTemplate(const QString& html) {
        QDir().mkpath(station.dir.filePath(QStringLiteral("program")));
        QFile file(station.dir.filePath(QStringLiteral("program/rpTotal.html")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(html.toUtf8());
    }

    test::RecordStation station;
    TotalPage page;
};

}  // namespace

class TotalPageTest : public QObject {
    Q_OBJECT
private slots:
    // The page, its widgets and its column titles must keep these names and texts.
    void widgetsHaveTheirNames() {
        TotalFixture f;
        QCOMPARE(f.page.objectName(), QStringLiteral("gbTotal"));
        for (const char* name :
             {"cbbMachineT", "edtSearchT", "dpDate1T", "dpTime1T", "dpDate2T", "dpTime2T",
              "UpDown1", "btnSearchT", "dbgTotal", "btnPrintT", "btnExportT"}) {
            QVERIFY2(f.page.findChild<QWidget*>(QString::fromLatin1(name)), name);
        }
        QCOMPARE(f.page.printButton()->text(), QStringLiteral("打印"));
        QCOMPARE(f.page.exportButton()->text(), QStringLiteral("导出EXCEL"));
        QStringList titles;
        for (int column = 0; column < f.page.model()->columnCount(); ++column) {
            titles << f.page.model()->headerData(column, Qt::Horizontal).toString();
        }
        QCOMPARE(titles, QStringList({"序号", "车号", "卡号", "开始时间", "结束时间", "刷卡次数"}));
    }

    // Even with no swipes the model has its total row: number 1, the search bounds as start and
    // end, and a count of 0.
    void aRangeWithoutRecordsHasTheTotalRowOnly() {
        TotalFixture f;
        f.search();
        QCOMPARE(f.page.model()->rowCount(), 1);
        QCOMPARE(f.row(0),
                 QStringList({"1", "合计", "", "2024-05-01 07:00:00", "2024-05-01 19:00:00", "0"}));
        QCOMPARE(test::PositionText(f.page), QStringLiteral("1/1"));
    }

    // The rows come out as A1, B2, C3 whatever order they were inserted in. The total row takes
    // the search bounds and counts 5 + 2 + 1 = 8. The position label follows the current index,
    // from 1/4 to 4/4.
    void vehiclesThenTheTotal() {
        TotalFixture f;
        f.addVehicle(QStringLiteral("京C3"), 1, 1, 300);
        f.addVehicle(QStringLiteral("京A1"), 5, 1, 100);
        f.addVehicle(QStringLiteral("京B2"), 2, 1, 200);
        f.search();
        QCOMPARE(f.page.model()->rowCount(), 4);
        QCOMPARE(f.row(0), QStringList({"1", "京A1", "100", "2024-05-01 08:00:00",
                                        "2024-05-01 08:04:00", "5"}));
        QCOMPARE(f.row(1), QStringList({"2", "京B2", "200", "2024-05-01 08:00:00",
                                        "2024-05-01 08:01:00", "2"}));
        QCOMPARE(f.row(2), QStringList({"3", "京C3", "300", "2024-05-01 08:00:00",
                                        "2024-05-01 08:00:00", "1"}));
        QCOMPARE(f.row(3),
                 QStringList({"4", "合计", "", "2024-05-01 07:00:00", "2024-05-01 19:00:00", "8"}));
        QCOMPARE(test::PositionText(f.page), QStringLiteral("1/4"));
        f.page.grid()->selectionModel()->setCurrentIndex(f.page.model()->index(3, 0),
                                                         QItemSelectionModel::ClearAndSelect);
        QCOMPARE(test::PositionText(f.page), QStringLiteral("4/4"));
    }

    // A1 has 5 swipes at terminal 1 and B2 has 2 at terminal 2. All terminals give 7, terminal 2
    // gives B2's 2, and the plate part "A" gives A1's 5. Both filters together leave only the
    // total row, at 0.
    void filtersApplyToRowsAndTotal_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("plate");
        QTest::addColumn<QStringList>("plates");
        QTest::addColumn<QString>("total");
        QTest::newRow("every terminal") << "[全部]"
                                        << "" << QStringList({"京A1", "京B2"}) << "7";
        QTest::newRow("terminal number 2") << "二号门"
                                           << "" << QStringList({"京B2"}) << "2";
        QTest::newRow("plate part") << "[全部]"
                                    << "A" << QStringList({"京A1"}) << "5";
        QTest::newRow("both, nothing left") << "二号门"
                                            << "A" << QStringList() << "0";
    }
    void filtersApplyToRowsAndTotal() {
        QFETCH(QString, device);
        QFETCH(QString, plate);
        QFETCH(QStringList, plates);
        QFETCH(QString, total);
        TotalFixture f;
        f.station.addDevice(QStringLiteral("一号门"), 1);
        f.station.addDevice(QStringLiteral("二号门"), 2);
        f.addVehicle(QStringLiteral("京A1"), 5, 1);
        f.addVehicle(QStringLiteral("京B2"), 2, 2);
        f.search(device, plate);
        QStringList expected = plates;
        expected << QStringLiteral("合计");
        QCOMPARE(test::ColumnTexts(*f.page.model(), SummaryModel::ColumnPlateNo), expected);
        // The last cell of the last row is the total swipe count.
        QCOMPARE(f.row(f.page.model()->rowCount() - 1).last(), total);
    }

    void anEngineErrorIsShownAndTheGridStaysEmpty() {
        TotalFixture f;
        f.addVehicle(QStringLiteral("京A1"), 2);
        f.search();
        QCOMPARE(f.page.model()->rowCount(), 2);
        // Dropping the table makes the next search fail inside the database.
        f.station.database->execute(QStringLiteral("DROP TABLE IoData"));
        f.station.prompter.expectError();
        f.page.btnSearchTClick();
        QCOMPARE(f.station.prompter.asked().size(), 1);
        QVERIFY(f.station.prompter.asked().first().isError);
        // A failed search empties the model, including the total row, and the position label reads
        // 0/0.
        QCOMPARE(f.page.model()->rowCount(), 0);
        QCOMPARE(test::PositionText(f.page), QStringLiteral("0/0"));
    }

    // Before any search the save dialog is the only prompt, and no file is written.
    void exportBeforeAnySearchWritesNothing() {
        TotalFixture f;
        const QString chosen = f.station.dir.filePath(QStringLiteral("summary.csv"));
        f.station.prompter.answerSaveFile(chosen, QStringLiteral("CSV UTF-8(*.csv)"));
        f.page.exportButton()->click();
        QCOMPARE(f.station.prompter.asked().size(), 1);  // the dialog, no message
        QVERIFY(!QFile::exists(chosen));
    }

    // The export reads the total row: the view stays on it afterwards, whether the workbook could
    // be written or not; a cancelled dialog leaves the view where it was.
    void exportLeavesTheViewOnTheTotalRow_data() {
        // A path relative to the station folder. "no-such-folder" is never created, so that write
        // fails.
        QTest::addColumn<QString>("chosen");  // in the station folder; empty: cancelled
        QTest::addColumn<QString>("position");
        QTest::addColumn<bool>("isError");
        QTest::newRow("written") << QStringLiteral("summary.csv") << QStringLiteral("4/4") << false;
        QTest::newRow("not writable")
            << QStringLiteral("no-such-folder/summary.csv") << QStringLiteral("4/4") << true;
        QTest::newRow("cancelled") << QString() << QStringLiteral("1/4") << false;
    }
    void exportLeavesTheViewOnTheTotalRow() {
        QFETCH(QString, chosen);
        QFETCH(QString, position);
        QFETCH(bool, isError);
        TotalFixture f;
        f.addVehicle(QStringLiteral("京A1"), 5);
        f.addVehicle(QStringLiteral("京B2"), 2);
        f.addVehicle(QStringLiteral("京C3"), 1);
        f.search();
        QCOMPARE(test::PositionText(f.page), QStringLiteral("1/4"));
        // An empty answer stands for a cancelled dialog, and the OK answer is queued for the
        // result message that follows a chosen file.
        f.station.prompter.answerSaveFile(
            chosen.isEmpty() ? QString() : f.station.dir.filePath(chosen),
            QStringLiteral("CSV UTF-8(*.csv)"));
        if (!chosen.isEmpty()) {
            f.station.prompter.answer(mb::kIdOk);
        }
        f.page.btnExportTClick();
        // A chosen file brings the dialog and one result message, while a cancel brings the dialog
        // alone.
        QCOMPARE(f.station.prompter.asked().size(), chosen.isEmpty() ? 1 : 2);
        if (!chosen.isEmpty()) {
            // The result message carries an error icon when the write failed and an information
            // icon when it succeeded.
            QCOMPARE(f.station.prompter.asked().last().flags,
                     mb::kOk | (isError ? mb::kIconError : mb::kIconInformation));
        }
        QCOMPARE(test::PositionText(f.page), position);
        // The current row's plate cell tells whether the view is on the total row or still on the
        // first vehicle.
        const QModelIndex current = f.page.grid()->selectionModel()->currentIndex();
        QCOMPARE(
            current.siblingAtColumn(SummaryModel::ColumnPlateNo).data().toString(),
            position == QLatin1String("4/4") ? QStringLiteral("合计") : QStringLiteral("京A1"));
    }

    // Three vehicles with 5 + 2 + 1 swipes. The file must hold a header, one line per vehicle and
    // a total line labelled 总计 that carries the 8, while the grid labels that row 合计.
    void exportWritesVehiclesAndTotal() {
        TotalFixture f;
        f.addVehicle(QStringLiteral("京A1"), 5);
        f.addVehicle(QStringLiteral("京B2"), 2);
        f.addVehicle(QStringLiteral("京C3"), 1);
        f.search();
        const QString chosen = f.station.dir.filePath(QStringLiteral("summary.csv"));
        f.station.prompter.answerSaveFile(chosen, QStringLiteral("CSV UTF-8(*.csv)"));
        f.station.prompter.answer(mb::kIdOk);
        f.page.btnExportTClick();
        const auto shown = f.station.prompter.asked().last();
        QVERIFY(shown.text.startsWith(QStringLiteral("导出数据成功：汇总表")));
        QCOMPARE(shown.flags, mb::kOk | mb::kIconInformation);
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);  // header, three vehicles, "总计"
        QVERIFY(lines.last().contains(QStringLiteral("总计")));
        QVERIFY(lines.last().contains(QStringLiteral("8")));
    }

    // Without rpTotal.html, printing raises one error that names the template, and no preview is
    // made.
    void printWithoutTheTemplateShowsTheError() {
        TotalFixture f;
        f.search();
        f.station.prompter.expectError();
        f.page.printButton()->click();
        QCOMPARE(f.station.prompter.asked().size(), 1);
        QVERIFY(f.station.prompter.asked().first().isError);
        QVERIFY(f.station.prompter.asked().first().text.contains(QStringLiteral("rpTotal")));
        QVERIFY(f.page.previews.isEmpty());
    }

    // The template has {{…}} fields and a block of rows between <!--rows--> and <!--/rows-->. The
    // preview must contain each row's values, the total with 5 + 2 = 7, the device name and the
    // range start.
    void printPreviewsTheRenderedRows() {
        TotalFixture f;
        f.writeTemplate(
            QStringLiteral("<html><body><h1>{{title}}</h1><p>{{device}} {{from}} {{to}}</p><table>"
                           "<!--rows--><tr><td>{{id}}</td><td>{{plate}}</td><td>{{card}}</td>"
                           "<td>{{times}}</td></tr><!--/rows--></table></body></html>"));
        f.station.addDevice(QStringLiteral("一号门"), 1);
        f.addVehicle(QStringLiteral("京A1"), 5, 1, 100);
        f.addVehicle(QStringLiteral("京B2"), 2, 1, 200);
        f.search(QStringLiteral("一号门"));
        f.page.printButton()->click();
        QVERIFY(f.station.prompter.asked().isEmpty());
        QCOMPARE(f.page.previews.size(), 1);
        const QString text = f.page.previews.first();
        for (const QString& part :
             {QStringLiteral("京A1"), QStringLiteral("100"), QStringLiteral("京B2"),
              QStringLiteral("200"), QStringLiteral("合计"), QStringLiteral("7"),
              QStringLiteral("一号门"), QStringLiteral("2024-05-01 07:00:00")}) {
            QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral(" in ") + text));
        }
    }

    // A typed name that is no terminal is refused; neither the grid nor the printout shows it,
    // and the printout keeps the device of the rows it prints.
    void aTypedNameOfNoTerminalIsRefusedAndNeverPrinted() {
        TotalFixture f;
        f.writeTemplate(
            QStringLiteral("<html><body><p>[{{device}}]</p><table><!--rows--><tr><td>"
                           "{{plate}}</td><td>{{times}}</td></tr><!--/rows--></table>"
                           "</body></html>"));
        f.station.addDevice(QStringLiteral("一号门"), 1);
        f.station.addDevice(QStringLiteral("二号门"), 2);
        f.addVehicle(QStringLiteral("京A1"), 5, 1);
        f.addVehicle(QStringLiteral("京B2"), 2, 2);

        // The typed name is refused with this exact text, and the grid stays empty. Printing
        // afterwards still makes a preview that does not show the refused name.
        f.station.prompter.expectError();
        f.search(QStringLiteral("三号门"));
        QCOMPARE(f.station.prompter.texts(),
                 QStringList{QStringLiteral("设备 \"三号门\" 不存在，请从列表中选择设备。")});
        QCOMPARE(f.page.model()->rowCount(), 0);
        f.page.printButton()->click();
        QCOMPARE(f.page.previews.size(), 1);
        QVERIFY2(!f.page.previews.last().contains(QStringLiteral("三号门")),
                 qPrintable(f.page.previews.last()));

        // After a real search of terminal 2, editing the box text without searching must not
        // change what is printed: the preview keeps [二号门].
        f.search(QStringLiteral("二号门"));
        QCOMPARE(test::ColumnTexts(*f.page.model(), SummaryModel::ColumnPlateNo),
                 QStringList({"京B2", "合计"}));
        f.page.rangeBar()->deviceBox()->setEditText(QStringLiteral("三号门"));  // not searched
        f.page.printButton()->click();
        QCOMPARE(f.page.previews.size(), 2);
        QVERIFY2(f.page.previews.last().contains(QStringLiteral("[二号门]")),
                 qPrintable(f.page.previews.last()));
        QVERIFY(!f.page.previews.last().contains(QStringLiteral("三号门")));
        // Only the first refusal raised a message during the whole test.
        QCOMPARE(f.station.prompter.asked().size(), 1);
    }

    // The page is grabbed after it is exposed, and the image has the widget's size times the
    // device pixel ratio. ShownTexts reads the cells where they are laid out on screen, so the
    // vehicle row and the total row must both be visible, each with 5 swipes.
    void pageRenders() {
        TotalFixture f;
        f.addVehicle(QStringLiteral("京A1"), 5);
        f.search();
        f.page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.page));
        const QImage image = f.page.grab().toImage();
        QCOMPARE(image.size(), f.page.size() * image.devicePixelRatio());
        QCOMPARE(test::ShownTexts(*f.page.grid(), SummaryModel::ColumnPlateNo),
                 QStringList({"京A1", "合计"}));
        QCOMPARE(test::ShownTexts(*f.page.grid(), SummaryModel::ColumnTimes),
                 QStringList({"5", "5"}));
    }
};

QTEST_MAIN(TotalPageTest)
#include "TotalPageTest.moc"
