// Opening, sorting and filtering the card archive over 100,000 cards (5,000 with --quick), each
// timed next to a plain full read of the table in the same run: the page must stay far below that
// baseline.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "BenchRows.h"
#include "cards/CardDataset.h"
#include "cards/CardRepository.h"
#include "cards/ui/CardPage.h"
#include "cards/ui/CardTableModel.h"
#include "common/Prompter.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/StationSchema.h"

using namespace station;

namespace {

int gCards = 100000;
constexpr int kScreenRows = 50;
int gRuns = 5;
bench::Options gOptions;

// Fills CardInfo inside one transaction with exactly gCards rows. The fixed seed gives every run
// the same cards, so timings from different runs compare the same data.
void FillCards(db::Database& database) {
    QRandomGenerator random(20240131);
    const QStringList provinces{"京", "沪", "粤", "苏", "浙", "鲁", "豫", "川"};
    db::Transaction transaction(database);
    db::Statement insert = database.prepare(
        QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo, Used, Driver, Tel, GroupName) "
                       "VALUES (?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < gCards; ++i) {
        insert.reset();
        // The card number is zero-padded to eight digits, so 4217 becomes "00004217". Numbers are
        // drawn from 0..10^8-1, so two cards can get the same number.
        insert.bind(1, QStringLiteral("%1").arg(random.bounded(100000000), 8, 10, QChar('0')));
        const QString plate = provinces.at(random.bounded(int(provinces.size()))) +
                              QChar('A' + random.bounded(26)) +
                              QStringLiteral("%1").arg(random.bounded(100000), 5, 10, QChar('0'));
        insert.bind(2, plate);
        insert.bind(3, random.bounded(2) == 1);
        insert.bind(4, QStringLiteral("司机%1").arg(random.bounded(1000)));
        insert.bind(5, QStringLiteral("139%1").arg(random.bounded(100000000), 8, 10, QChar('0')));
        insert.bind(6, QStringLiteral("组%1").arg(random.bounded(20)));
        // A failed insert is not counted: the catch steps i back, and the loop keeps drawing until
        // gCards rows are stored.
        try {
            insert.execute();
        } catch (const db::DbError&) {
            --i;  // a random card number came twice: draw another
        }
    }
    transaction.commit();
}

// Fastest of several runs of `work`, in milliseconds; `setup` runs untimed before each.
double Best(const std::function<void()>& work, const std::function<void()>& setup = {}) {
    // Starting at 1e18 lets the first run's time replace it. gRuns is at least 2 here, so a
    // measured value is always returned.
    double best = 1e18;
    for (int run = 0; run < gRuns; ++run) {
        if (setup) {
            setup();
        }
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

// Reads the first screen of the grid through the model, as a view paints it.
int ReadScreen(cards::ui::CardTableModel& model) {
    int characters = 0;
    // The min matters when fewer than 50 cards are visible: a filter that shows 12 cards reads 12
    // rows.
    const int rows = std::min(kScreenRows, model.rowCount());
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < model.columnCount(); ++column) {
            // Each cell goes through data() as a view would ask for it. The lengths are summed so
            // that the caller can pass the result into the volatile sink and the reads are not
            // optimized away.
            characters += int(model.index(row, column).data().toString().size());
        }
    }
    return characters;
}

// The page never asks anything in these runs; a question would be a fault.
class SilentPrompter final : public Prompter {
public:
    // The answer is mb::kIdNo, so an unexpected question is declined and the run goes on. The
    // message on stderr shows that it happened.
    int showMessage(const MessageBoxRequest& request) override {
        std::fprintf(stderr, "unexpected question: %s\n", qPrintable(request.text));
        return mb::kIdNo;
    }
    void showError(const QString& text) override {
        std::fprintf(stderr, "unexpected error: %s\n", qPrintable(text));
    }
    QString askSaveFileName(const QString& caption, const QStringList&, QString*) override {
        std::fprintf(stderr, "unexpected save dialog: %s\n", qPrintable(caption));
        return {};
    }
    QString askOpenFileName(const QString& caption, const QStringList&) override {
        std::fprintf(stderr, "unexpected open dialog: %s\n", qPrintable(caption));
        return {};
    }
    std::optional<QString> askText(const QString&, const QString& prompt, const QString&) override {
        std::fprintf(stderr, "unexpected input box: %s\n", qPrintable(prompt));
        return std::nullopt;
    }
};

// Every figure is in milliseconds against the same full-read baseline, with no goal, so the goal
// and met columns stay empty.
void Print(const char* name, double ms, double baseline) {
    bench::Row(gOptions, name, ms, "ms", "SELECT * ORDER BY CardID, every row read", baseline);
}

}  // namespace

int main(int argc, char** argv) {
    gOptions = bench::ParseOptions(argc, argv);
    if (gOptions.quick) {
        gCards = 5000;
        gRuns = 2;
    }
    // With no X or Wayland display, the offscreen platform lets QApplication start and the card
    // page be shown and painted without a screen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tripstation.db"));
    db::Database::CreateFile(path);
    auto database = db::Database::Open(path, QString(), db::OpenMode::Exclusive);
    db::UpgradeStationTables(*database);
    FillCards(*database);
    std::fprintf(gOptions.text, "cards: %lld\n",
                 database->scalar(QStringLiteral("SELECT count(*) FROM CardInfo")).toLongLong());

    // Each timed lambda adds its result to this volatile value, so the compiler cannot discard
    // reads whose results are otherwise unused.
    volatile qint64 sink = 0;
    // The baseline reads every column of every row as text, in CardID order: the cost of fetching
    // the whole table that the page is compared against.
    const double baseline = Best([&] {
        db::Statement all =
            database->prepare(QStringLiteral("SELECT * FROM CardInfo ORDER BY CardID"));
        qint64 characters = 0;
        while (all.step()) {
            for (int column = 0; column < all.columnCount(); ++column) {
                characters += all.text(column).size();
            }
        }
        sink = sink + characters;
    });
    std::fprintf(gOptions.text, "baseline: SELECT * ORDER BY CardID, every row read: %.2f ms\n",
                 baseline);

    cards::CardRepository repository(*database);
    // The dataset and model are built inside the timed lambda, so each run times construction,
    // open() and the first screen together.
    const double open = Best([&] {
        cards::CardDataset dataset(repository);
        cards::ui::CardTableModel model(dataset);
        dataset.open();
        sink = sink + ReadScreen(model);
    });
    Print("open dataset + first screen (50 rows)", open, baseline);

    // This one dataset and model serve all the sort, filter and jump timings. Each setup lambda
    // restores the opposite state before a timed run, so the timed call makes a real change: the
    // setup sorts by CardId, then the timed run sorts by PlateNo.
    cards::CardDataset dataset(repository);
    cards::ui::CardTableModel model(dataset);
    dataset.open();
    const double sort = Best(
        [&] {
            (void)dataset.setSortField(cards::CardField::PlateNo);
            sink = sink + ReadScreen(model);
        },
        [&] { (void)dataset.setSortField(cards::CardField::CardId); });
    Print("sort by PlateNo + first screen", sort, baseline);
    const double back = Best(
        [&] {
            (void)dataset.setSortField(cards::CardField::CardId);
            sink = sink + ReadScreen(model);
        },
        [&] { (void)dataset.setSortField(cards::CardField::PlateNo); });
    Print("sort by CardID again + first screen", back, baseline);

    // The search text is set once here. The timed runs only switch the filter on and off, so each
    // filtered run matches "京A".
    dataset.setSearchText(QStringLiteral("京A"));
    const double filter = Best(
        [&] {
            (void)dataset.setFiltered(true);
            sink = sink + ReadScreen(model);
        },
        [&] { (void)dataset.setFiltered(false); });
    // Best ends on a timed run, so the filter is on at this point, and recordCount() is the number
    // of filtered cards.
    std::fprintf(gOptions.text, "  (the filter shows %d cards)\n", dataset.recordCount());
    Print("filter on + first screen", filter, baseline);
    const double off = Best(
        [&] {
            (void)dataset.setFiltered(false);
            sink = sink + ReadScreen(model);
        },
        [&] { (void)dataset.setFiltered(true); });
    Print("filter off + first screen", off, baseline);

    // refresh() runs untimed before each jump, so every run times moveLast() and reading the
    // current card from the state refresh() leaves.
    const double last = Best(
        [&] {
            (void)dataset.moveLast();
            sink = sink + dataset.current().plateNo.size();
        },
        [&] { (void)dataset.refresh(); });
    Print("jump to the last card and read its page", last, baseline);
    // These figures compare the cards the dataset holds in memory with the rows the repository has
    // fetched over all the runs so far.
    std::fprintf(gOptions.text, "cards held in memory: %d, contents read from the engine: %lld\n",
                 dataset.cachedRecordCount(), repository.rowsFetched());

    // The page as the operator sees it: the grid painted after each action.
    (void)dataset.setSortField(cards::CardField::CardId);
    SilentPrompter prompter;
    // Each run builds a fresh page, shows it and calls repaint(), which paints the grid
    // synchronously inside the timed span instead of leaving it to a later event.
    const double page = Best([&] {
        cards::ui::CardPage shown(dataset, prompter);
        shown.resize(1000, 700);
        shown.show();
        shown.grid()->viewport()->repaint();
    });
    Print("card page built, shown and grid painted", page, baseline);
    // One page is kept for the title-click and find timings. processEvents() lets the show
    // complete before any timing starts.
    cards::ui::CardPage shown(dataset, prompter);
    shown.resize(1000, 700);
    shown.show();
    QCoreApplication::processEvents();
    // The find box gets the same "京A" text that the dataset filter used above.
    shown.findBox()->setEditText(QStringLiteral("京A"));
    const double title = Best(
        [&] {
            // The setup clicks title 1 before each run, so each timed click on title 2 changes the
            // sort again instead of repeating it.
            shown.dbgCardInfoTitleClick(2);
            shown.grid()->viewport()->repaint();
        },
        [&] { shown.dbgCardInfoTitleClick(1); });
    Print("title click on the plate column + grid painted", title, baseline);
    const double find = Best(
        [&] {
            shown.btnFindClick();
            shown.grid()->viewport()->repaint();
        },
        [&] {
            // Find is pressed only when the dataset is filtered, so each timed press starts from
            // the unfiltered state and turns the filter on.
            if (dataset.isFiltered()) {
                shown.btnFindClick();
            }
        });
    Print("find button (filter on) + grid painted", find, baseline);
    // Compared with the count printed earlier, this shows how many more rows the page's actions
    // fetched.
    std::fprintf(gOptions.text, "after the page runs: contents read from the engine: %lld\n",
                 repository.rowsFetched());
    return 0;
}
