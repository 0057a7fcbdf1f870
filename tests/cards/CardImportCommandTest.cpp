// The window's side of the card import over a real card page and database: the open dialog, the
// busy window with its progress bar while the run's thread works, and what the operator sees at
// the end. The import itself is a stand-in that writes through the run's own connection.
#include <QAction>
#include <QComboBox>
#include <QProgressBar>
#include <QTest>
#include <QThread>
#include <atomic>

#include "CardFixture.h"
#include "cards/CardImportRunner.h"
#include "cards/ui/CardImportCommand.h"
#include "cards/ui/CardPage.h"
#include "common/StatusLine.h"
#include "support/ScriptedPrompter.h"

using namespace station;
using namespace station::cards;
using station::cards::ui::CardImportCommand;
using station::cards::ui::CardPage;

namespace {

const QString kFilters = QStringLiteral(
    "All Files(*.db;*.mdb;*.cmd;*.xls;*.xlsx);;Brumo sqlite3(*.db);;Vado Access(*.mdb);;"
    "Import CMD file(*.cmd);;Excel 8.0(*.xls);;Excel 2007(*.xlsx)");

// A card page with the import command, as the window wires them.
struct ImportStation : test::CardStation {
    ImportStation() {
        add(QStringLiteral("00000001"), QStringLiteral("京A00001"));
        dataset->open();
        page = std::make_unique<CardPage>(*dataset, prompter);
        runner = std::make_unique<CardImportRunner>(
            [this](db::Database& database, const QString& path, const CardImportContext& context) {
                return import(database, path, context);
            },
            [path = dir.databasePath()] {
                return db::Database::Open(path, QString(), db::OpenMode::Shared);
            });
        command = std::make_unique<CardImportCommand>(ui::CardImportServices{
            *runner, *page, prompter, status, bar, [this](bool value) { busy << value; }});
        action = command->makeAction(page.get());
    }
    ~ImportStation() {
        command.reset();
        runner.reset();
        page.reset();
    }

    // Adds cards through the run's connection, as the import does.
    static void AddCards(db::Database& database, const QStringList& cardIds) {
        for (const QString& cardId : cardIds) {
            database.execute(
                QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo, Used) VALUES (?, ?, 1)"),
                {cardId, QString(QStringLiteral("P") + cardId)});
        }
    }

    // Clicks the menu entry with the file the operator chooses; waits for the run to end.
    void importFile(const QString& path) {
        prompter.answerOpenFile(path);
        action->trigger();
        QVERIFY(QTest::qWaitFor([this] { return !command->isRunning(); }, 10000));
    }

    test::ScriptedPrompter prompter;
    StatusLine status;
    QProgressBar bar;
    QList<bool> busy;
    std::unique_ptr<CardPage> page;
    std::function<CardImportOutcome(db::Database&, const QString&, const CardImportContext&)>
        import;
    std::unique_ptr<CardImportRunner> runner;
    std::unique_ptr<CardImportCommand> command;
    QAction* action = nullptr;
};

}  // namespace

class CardImportCommandTest : public QObject {
    Q_OBJECT
private slots:
    void menuEntry() {
        ImportStation station;
        QCOMPARE(station.action->text(), QStringLiteral("导入车辆档案(&I)"));
        QCOMPARE(station.action->objectName(), QStringLiteral("I1"));
        QVERIFY(station.bar.isHidden());
    }

    // The dialog's title and filters; the chosen path reaches the import; at the end the page
    // shows the new cards and the count comes in an information box.
    void importedCardsAppearAndAreCounted() {
        ImportStation station;
        QString imported;
        station.import = [&](db::Database& database, const QString& path,
                             const CardImportContext&) {
            imported = path;
            ImportStation::AddCards(database,
                                    {QStringLiteral("00000002"), QStringLiteral("00000003")});
            CardImportOutcome outcome;
            outcome.added = 2;
            return outcome;
        };
        QCOMPARE(station.cardIds(), QStringList{QStringLiteral("00000001")});
        station.prompter.answer(mb::kIdOk);
        station.importFile(QStringLiteral("/tmp/cards.cmd"));
        QCOMPARE(imported, QStringLiteral("/tmp/cards.cmd"));
        QCOMPARE(station.cardIds(),
                 (QStringList{QStringLiteral("00000001"), QStringLiteral("00000002"),
                              QStringLiteral("00000003")}));
        const QList<test::ScriptedPrompter::Asked>& asked = station.prompter.asked();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0).caption, QStringLiteral("导入数据"));
        QCOMPARE(asked.at(0).text, kFilters);
        QCOMPARE(asked.at(1).caption, QStringLiteral("信息"));
        QCOMPARE(asked.at(1).text, QStringLiteral("导入卡片资料数据2"));
        QCOMPARE(asked.at(1).flags, mb::kOk | mb::kIconInformation);
        QCOMPARE(station.busy, (QList<bool>{true, false}));
        QVERIFY(station.bar.isHidden());
    }

    // Nothing chosen: nothing runs, nothing more is asked.
    void cancelledDialogImportsNothing() {
        ImportStation station;
        bool ran = false;
        station.import = [&](db::Database&, const QString&, const CardImportContext&) {
            ran = true;
            return CardImportOutcome{};
        };
        station.importFile(QString());
        QVERIFY(!ran);
        QCOMPARE(station.prompter.asked().size(), 1);
        QCOMPARE(station.busy, QList<bool>{});
    }

    // While the run works the bar shows its progress and the window is busy; a second click asks
    // nothing (the scripted prompter fails on an unexpected dialog).
    void progressShownWhileRunning() {
        ImportStation station;
        std::atomic<bool> halfway = false;
        std::atomic<bool> release = false;
        station.import = [&](db::Database&, const QString&, const CardImportContext& context) {
            context.progress(500, 2000);
            halfway = true;
            while (!release) {
                QThread::msleep(5);
            }
            context.progress(2000, 2000);
            return CardImportOutcome{};
        };
        station.prompter.answerOpenFile(QStringLiteral("big.cmd"));
        station.action->trigger();
        QVERIFY(QTest::qWaitFor(
            [&] { return halfway && station.bar.maximum() > 0 && station.bar.value() > 0; }, 5000));
        QVERIFY(!station.bar.isHidden());
        QCOMPARE(station.bar.value() * 4, station.bar.maximum());
        QCOMPARE(station.busy, QList<bool>{true});
        QVERIFY(station.status.text().contains(QStringLiteral("big.cmd")));
        station.action->trigger();
        QCOMPARE(station.prompter.asked().size(), 1);
        station.prompter.answer(mb::kIdOk);
        release = true;
        QVERIFY(QTest::qWaitFor([&] { return !station.command->isRunning(); }, 5000));
        QVERIFY(station.bar.isHidden());
        QCOMPARE(station.busy, (QList<bool>{true, false}));
        QCOMPARE(station.prompter.texts().last(), QStringLiteral("导入卡片资料数据0"));
    }

    // An error: its text in the error box; no count and no reading anew, though the cards added
    // before it are stored.
    void errorShowsItsTextOnly() {
        ImportStation station;
        station.import = [&](db::Database& database, const QString&, const CardImportContext&) {
            ImportStation::AddCards(database, {QStringLiteral("00000002")});
            CardImportOutcome outcome;
            outcome.added = 1;
            outcome.error = QStringLiteral("缺少列：卡片内码");
            return outcome;
        };
        station.prompter.expectError();
        station.importFile(QStringLiteral("bad.xls"));
        QCOMPARE(station.prompter.asked().size(), 2);
        QVERIFY(station.prompter.asked().at(1).isError);
        QCOMPARE(station.prompter.asked().at(1).text, QStringLiteral("缺少列：卡片内码"));
        QCOMPARE(station.cardIds(), QStringList{QStringLiteral("00000001")});
        QCOMPARE(station.storedCount(), 2);
        QVERIFY(station.bar.isHidden());
        QCOMPARE(station.busy, (QList<bool>{true, false}));
    }

    // A workbook's table names become the search box's list; the typed search text stays.
    void tableNamesFillTheSearchList() {
        ImportStation station;
        QComboBox* find = station.page->findBox();
        find->setEditText(QStringLiteral("京A"));
        station.import = [&](db::Database&, const QString&, const CardImportContext&) {
            CardImportOutcome outcome;
            outcome.tableNames = {QStringLiteral("Brumo$"), QStringLiteral("Database")};
            return outcome;
        };
        station.prompter.answer(mb::kIdOk);
        station.importFile(QStringLiteral("cards.xls"));
        QStringList items;
        for (int i = 0; i < find->count(); ++i) {
            items << find->itemText(i);
        }
        QCOMPARE(items, (QStringList{QStringLiteral("Brumo$"), QStringLiteral("Database")}));
        QCOMPARE(find->currentText(), QStringLiteral("京A"));
        QCOMPARE(station.prompter.texts().last(), QStringLiteral("导入卡片资料数据0"));
    }

    // Closing the window stops the run and waits for it; nothing of its end is shown and no widget
    // is touched.
    void stopCancelsAndWaits() {
        ImportStation station;
        std::atomic<bool> started = false;
        std::atomic<bool> sawCancel = false;
        station.import = [&](db::Database& database, const QString&,
                             const CardImportContext& context) {
            started = true;
            while (!*context.cancel) {
                QThread::msleep(5);
            }
            ImportStation::AddCards(database, {QStringLiteral("00000002")});
            sawCancel = true;
            CardImportOutcome outcome;
            outcome.added = 1;
            return outcome;
        };
        station.prompter.answerOpenFile(QStringLiteral("big.cmd"));
        station.action->trigger();
        QVERIFY(QTest::qWaitFor([&] { return started.load(); }, 5000));
        // The window may already be gone: the page is not touched.
        station.page.reset();
        station.command->stop();
        QVERIFY(sawCancel);
        QVERIFY(!station.command->isRunning());
        QCOMPARE(station.prompter.asked().size(), 1);
        QCOMPARE(station.storedCount(), 2);
        QCOMPARE(station.busy, QList<bool>{true});
    }
};

QTEST_MAIN(CardImportCommandTest)
#include "CardImportCommandTest.moc"
