// The card import in the assembled window: the real menu entry clicked, the file chosen through
// the scripted prompter, the run on its own thread with the status line's bar, and the card page
// and the boxes afterwards.
#include <xlsxwriter.h>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "AssembledWindow.h"
#include "cards/CardDataset.h"
#include "cards/CardImport.h"
#include "cards/CardImportTexts.h"
#include "cards/ui/CardPage.h"
#include "common/Gbk.h"
#include "db/Database.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDataDir.h"

using namespace station;
using station::ui::Page;

namespace {

// One stored card before the window is assembled.
struct StationData {
    // Runs before the AssembledWindow base because StationData is listed first, so card 00000001
    // is already stored when the window is built.
    StationData() {
        database = test::OpenFreshStation(dir.databasePath());
        database->execute(
            QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo, Used, Driver) "
                           "VALUES (?, ?, 1, ?)"),
            {QStringLiteral("00000001"), QStringLiteral("京A00001"), QStringLiteral("张三")});
    }
    test::TempDataDir dir;
    test::ScriptedPrompter prompter;
    std::unique_ptr<db::Database> database;
};

struct Station : StationData, test::AssembledWindow {
    // dir, database and prompter are passed from the StationData base; with the bases in the other
    // order, *database would dereference an empty pointer.
    Station() : AssembledWindow(dir, *database, prompter) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    cards::ui::CardPage* cardPage() const {
        // The CardInfo page is cast to CardPage without a check.
        return static_cast<cards::ui::CardPage*>(window->page(Page::CardInfo));
    }
    QProgressBar* bar() const { return window->statusProgress(); }
    // The import menu entry is found by its object name I1.
    QAction* importEntry() const { return window->findChild<QAction*>(QStringLiteral("I1")); }

    // As the operator does it: the menu button, then the entry in the menu that pops up.
    void clickImportEntry() {
        auto* button = window->findChild<QPushButton*>(QStringLiteral("btMenu"));
        // A real mouse click at the button's centre, so the same path runs as when the operator
        // clicks.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        QMenu* menu = window->menu();
        // Waits until the menu is shown before clicking, so actionGeometry gives the entry's place
        // in the laid-out menu.
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                          menu->actionGeometry(importEntry()).center());
    }
    void waitForTheRun() {
        // The bar hiding marks the end of the run; after 60000 ms the wait fails the test.
        QVERIFY(QTest::qWaitFor([this] { return bar()->isHidden(); }, 60000));
    }

    QStringList cardIds() const {
        cards::CardDataset& dataset = cardPage()->dataset();
        QStringList ids;
        // Ids in the dataset's row order.
        for (int row = 0; row < dataset.recordCount(); ++row) {
            ids << dataset.record(row).cardId;
        }
        return ids;
    }

    // A command file as the station writes one for a terminal, in GBK.
    QString writeCommandFile(const QString& name, const QStringList& lines) const {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            // An empty path tells the caller the file could not be written; the tests check it
            // with isEmpty.
            return {};
        }
        // Lines are joined with CRLF, one more CRLF ends the last line, and the text is encoded to
        // GBK.
        file.write(ToGbk(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        return path;
    }
};

}  // namespace

class CardImportWiringTest : public QObject {
    Q_OBJECT
private slots:
    // The import entry must come first in the menu, ahead of the password entry, a separator and
    // About. No run shows the bar yet, and the window's close sequence has a step named card
    // import.
    void entryIsFirstInTheMenu() {
        Station station;
        QStringList items;
        for (QAction* action : station.window->menu()->actions()) {
            items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        QCOMPARE(items,
                 (QStringList{QStringLiteral("导入车辆档案(&I)"), QStringLiteral("设置密码(&P)"),
                              QStringLiteral("-"), QStringLiteral("关于(&A)")}));
        QVERIFY(station.bar()->isHidden());
        QVERIFY(station.window->closeSequence().names().contains(QStringLiteral("card import")));
    }

    // A command file: new cards appear in the card page, the stored one keeps its values, the
    // count comes in the information box; while the run goes the bar shows and the pages and the
    // menu take no input.
    void commandFileCardsAppearAndAreCounted() {
        Station station;
        // Four lines for terminal A00000000009: a SetMem with address 9, then three AddCard lines,
        // the first for the card already stored.
        const QString path = station.writeCommandFile(
            QStringLiteral("import.cmd"),
            {QStringLiteral("{\"Src\":\"PC\",\"Dst\":\"A00000000009\",\"CMD\":\"SetMem\","
                            "\"BrushBetween\":5,\"Class1\":\"06:00\",\"Class2\":\"18:00\","
                            "\"Class3\":\"\",\"Addr\":9}"),
             QStringLiteral("{\"Src\":\"PC\",\"Dst\":\"A00000000009\",\"CMD\":\"AddCard\","
                            "\"CardID\":\"00000001\",\"PlateNo\":\"京B99999\",\"Used\":0}"),
             QStringLiteral("{\"Src\":\"PC\",\"Dst\":\"A00000000009\",\"CMD\":\"AddCard\","
                            "\"CardID\":\"00000002\",\"PlateNo\":\"冀C12345\",\"Used\":1}"),
             QStringLiteral("{\"Src\":\"PC\",\"Dst\":\"A00000000009\",\"CMD\":\"AddCard\","
                            "\"CardID\":\"00000003\",\"PlateNo\":\"冀C54321\",\"Used\":2}")});
        QVERIFY(!path.isEmpty());
        // The scripted answers are queued before the click: the file to open, then OK for the
        // count box.
        station.prompter.answerOpenFile(path);
        station.prompter.answer(mb::kIdOk);
        station.clickImportEntry();
        // Checked right after the click while the run is still going on its own thread: the bar
        // shows, and the card page and the menu button are disabled.
        QVERIFY(!station.bar()->isHidden());
        QVERIFY(!station.cardPage()->isEnabled());
        QVERIFY(!station.window->findChild<QPushButton*>(QStringLiteral("btMenu"))->isEnabled());
        station.waitForTheRun();

        // The first prompt is the open-file question; the last is the information box with the
        // count.
        QCOMPARE(station.prompter.asked().at(0).caption, QStringLiteral("导入数据"));
        // Two, not three: card 00000001 already existed, so only 00000002 and 00000003 count as
        // imported.
        QCOMPARE(station.prompter.texts().last(), cards::CardsImportedText(2));
        QCOMPARE(station.prompter.asked().last().caption, QStringLiteral("信息"));
        QCOMPARE(station.cardIds(),
                 (QStringList{QStringLiteral("00000001"), QStringLiteral("00000002"),
                              QStringLiteral("00000003")}));
        QVERIFY(station.cardPage()->isEnabled());
        const cards::CardRecord kept = station.cardPage()->dataset().record(0);
        // The stored card keeps its plate and driver; the file's plate for it is not applied.
        QCOMPARE(kept.plateNo, QStringLiteral("京A00001"));
        QCOMPARE(kept.driver, QStringLiteral("张三"));
        QCOMPARE(station.cardPage()->dataset().record(1).plateNo, QStringLiteral("冀C12345"));
        // The file gave this card Used 2, and it is expected to arrive as not used.
        QVERIFY(!station.cardPage()->dataset().record(2).used);
        // The SetMem line's Addr of 9 is stored in Config under the terminal's id.
        QCOMPARE(station.database
                     ->scalar(QStringLiteral("SELECT Addr FROM Config WHERE Machine = ?"),
                              {QStringLiteral("A00000000009")})
                     .toInt(),
                 9);
        // The terminal the file added is listed on the device page without a restart.
        const QAbstractItemModel* devices =
            station.window->findChild<QAbstractItemView*>(QStringLiteral("lbxConfig"))->model();
        QStringList listed;
        for (int row = 0; row < devices->rowCount(); ++row) {
            listed << devices->index(row, 0).data().toString();
        }
        // The rows are joined with | so a failure message shows the whole list.
        QVERIFY2(listed.join(QLatin1Char('|')).contains(QStringLiteral("A00000000009")),
                 qPrintable(listed.join(QLatin1Char('|'))));
    }

    // A file that cannot be read: the error box with the import's own text, no count, the card
    // page as it was.
    void damagedFileShowsTheErrorOnly() {
        Station station;
        const QString path = station.dir.filePath(QStringLiteral("damaged.db"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 4096 copies of one byte in a file named .db, so the import cannot read it.
        file.write(QByteArray(4096, '\x5a'));
        file.close();
        // The expected text comes from calling ImportCards directly on the same file, so the test
        // follows the import's own wording instead of copying it.
        const QString expected = cards::ImportCards(*station.database, path).error;
        QVERIFY(!expected.isEmpty());

        station.prompter.answerOpenFile(path);
        station.prompter.expectError();
        station.clickImportEntry();
        station.waitForTheRun();
        // Exactly two prompts, the open-file question and the error; no count box follows.
        QCOMPARE(station.prompter.asked().size(), 2);
        QVERIFY(station.prompter.asked().at(1).isError);
        QCOMPARE(station.prompter.asked().at(1).text, expected);
        QCOMPARE(station.cardIds(), QStringList{QStringLiteral("00000001")});
        QVERIFY(station.cardPage()->isEnabled());
    }

    // A workbook: its cards appear, and its table names become the search box's list while
    // the typed search text stays.
    void workbookNamesFillTheSearchList() {
        Station station;
        const QString path = station.dir.filePath(QStringLiteral("cards.xlsx"));
        lxw_workbook* workbook = workbook_new(QFile::encodeName(path).constData());
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Cards");
        const char* heads[] = {"卡片内码", "车牌号", "卡片使用状态"};
        for (int column = 0; column < 3; ++column) {
            // Row 0 holds the three column titles.
            worksheet_write_string(sheet, 0, lxw_col_t(column), heads[column], nullptr);
        }
        // A numeric card id; the card list below expects it as 34567890, the last eight digits of
        // 1234567890.
        worksheet_write_number(sheet, 1, 0, 1234567890, nullptr);
        worksheet_write_string(sheet, 1, 1, "粤A12345", nullptr);
        worksheet_write_boolean(sheet, 1, 2, 1, nullptr);
        // The second row repeats the stored card 00000001, so only one card counts as imported.
        worksheet_write_string(sheet, 2, 0, "00000001", nullptr);
        worksheet_write_string(sheet, 2, 1, "粤A99999", nullptr);
        worksheet_write_boolean(sheet, 2, 2, 0, nullptr);
        // A defined name over the title row and both data rows; the search list is expected to
        // show it next to the sheet, which appears as Cards$.
        workbook_define_name(workbook, "CardArea", "=Cards!$A$1:$C$3");
        QCOMPARE(workbook_close(workbook), LXW_NO_ERROR);

        QComboBox* find = station.cardPage()->findBox();
        // Typed before the import; it must stay when the search list is refilled.
        find->setEditText(QStringLiteral("粤A"));
        station.prompter.answerOpenFile(path);
        station.prompter.answer(mb::kIdOk);
        station.clickImportEntry();
        station.waitForTheRun();
        QCOMPARE(station.prompter.texts().last(), cards::CardsImportedText(1));
        QCOMPARE(station.cardIds(),
                 (QStringList{QStringLiteral("00000001"), QStringLiteral("34567890")}));
        QStringList items;
        for (int i = 0; i < find->count(); ++i) {
            items << find->itemText(i);
        }
        QCOMPARE(items, (QStringList{QStringLiteral("CardArea"), QStringLiteral("Cards$")}));
        QCOMPARE(find->currentText(), QStringLiteral("粤A"));
    }

    // Another extension imports nothing, and says so.
    void otherExtensionCountsNothing() {
        Station station;
        // A valid AddCard line in a file named .txt: the extension decides, so nothing is imported
        // and the count is 0.
        const QString path = station.writeCommandFile(
            QStringLiteral("cards.txt"),
            {QStringLiteral("{\"CMD\":\"AddCard\",\"CardID\":\"00000002\",\"PlateNo\":\"P\"}")});
        station.prompter.answerOpenFile(path);
        station.prompter.answer(mb::kIdOk);
        station.clickImportEntry();
        station.waitForTheRun();
        QCOMPARE(station.prompter.texts().last(), cards::CardsImportedText(0));
        QCOMPARE(station.cardIds(), QStringList{QStringLiteral("00000001")});
    }
};

// A full GUI application, because the tests show the window.
QTEST_MAIN(CardImportWiringTest)
#include "CardImportWiringTest.moc"
