// TfmMain built with real services over a temporary data folder, with and without the skin.
#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <thread>

#include "app/CommandLine.h"
#include "app/LoginGate.h"
#include "app/ui/MainWindow.h"
#include "app/ui/SelectColorDialog.h"
#include "common/SettingsFile.h"
#include "common/SkinPackage.h"
#include "common/StatusLine.h"
#include "common/ui/Skin.h"
#include "db/Database.h"
#include "db/StationSchema.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDataDir.h"

using namespace station;
using station::ui::MainWindow;
using station::ui::Page;

namespace {

// One row per page: the page, its radio button's object name, the button caption, the skin element
// in the button's "skin" property, and the object name of the page box.
struct PageRow {
    Page page;
    const char* button;
    const char* caption;
    const char* element;
    const char* box;
};

const PageRow kPages[] = {
    {Page::Config, "rbConfig", "设备配置", "radio.io.config", "gbConfig"},
    {Page::CardInfo, "rbCardInfo", "车辆档案", "radio.data.cardinfo", "gbCardInfo"},
    {Page::Udisk, "rbUdisk", "U盘导出/导入", "radio.io.udisk", "gbUdisk"},
    {Page::Net, "rbNet", "网络连接", "radio.io.net", "gbNet"},
    {Page::Detail, "rbDetail", "记录明细", "radio.data.detail", "gbxDetail"},
    {Page::Total, "rbTotal", "汇总报表", "radio.data.total", "gbTotal"},
};

// The station as main.cpp composes it, over a fresh data folder.
struct Station {
    // The members are constructed in declaration order, so dir, and with it the settings path,
    // exists before the database and window. The window gets references to the services declared
    // above it.
    Station() {
        database = test::OpenFreshStation(dir.databasePath());
        login = DatabaseLogin{dir.databasePath(), QString()};
        window = std::make_unique<MainWindow>(
            ui::MainWindowServices{*database, login, settings, status, prompter});
    }
    // Destroys the window explicitly first, before the database and other services whose
    // references it holds.
    ~Station() { window.reset(); }

    QWidget* child(const char* name) const {
        return window->findChild<QWidget*>(QString::fromLatin1(name));
    }
    // Names of the page boxes the operator can see.
    QStringList visiblePages() const {
        QStringList names;
        for (const PageRow& row : kPages) {
            QWidget* box = child(row.box);
            if (box && box->isVisibleTo(window.get())) {
                names << QString::fromLatin1(row.box);
            }
        }
        return names;
    }
    // Checks the nine title backgrounds, "title.bk.1" to "title.bk.9", and returns those that are
    // currently shown.
    QStringList visibleTitleBackgrounds() const {
        QStringList names;
        for (int n = 1; n <= 9; ++n) {
            const QString name = QStringLiteral("title.bk.%1").arg(n);
            QLabel* item = ui::FindSubItem(window.get(), name);
            if (item && item->isVisibleTo(window.get())) {
                names << name;
            }
        }
        return names;
    }
    bool showAndWait() {
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    test::TempDataDir dir;
    std::unique_ptr<db::Database> database;
    DatabaseLogin login;
    SettingsFile settings{dir.filePath(QStringLiteral("tripstation.ini"))};
    StatusLine status;
    test::ScriptedPrompter prompter;
    std::unique_ptr<MainWindow> window;
};

// WCAG 2 contrast ratio of two opaque colours.
double Contrast(QColor a, QColor b) {
    const auto luminance = [](QColor c) {
        const auto channel = [](double v) {
            // Linearises one sRGB channel given in 0..1, as the WCAG luminance formula requires.
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The ratio ranges from 1 for equal colours to 21 for black against white: (1 + 0.05) / (0 +
    // 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void ClickButton(QAbstractButton* button) {
    // Clicks at the button's centre so the press lands inside it whatever its size.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void windowBasics();
    void pageButtons_data();
    void pageButtons();
    void startsOnConfigPage();
    void clickShowsExactlyItsPage_data();
    void clickShowsExactlyItsPage();
    void installedPageTakesThePlace();
    void pageInstalledBeforeShowIsShownAtStart();
    void menuItems();
    void busyWindow();
    void titleBackground();
    void colourDialogChangesTitle();
    void pageTabsReadOnEveryTitleColour();
    void statusLineShowsInSubItem();
    void showSequenceRunsOnce();
    void closeSequenceRunsOnceThenSyncs();
    void newRecordBalloon();
    void balloonIsOpaque();
    void aboutShowsVersion();
    void bringToFront();
    void plainLook();

private:
    SkinPackage m_skin;
};

void MainWindowTest::initTestCase() {
    // Keeps the application running when a test closes its last window, so later tests still have
    // an event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    // As the program runs: with the skin package's style sheet.
    QVERIFY2(m_skin.load(QStringLiteral(STATION_BINARY_DIR "/Ravlin.mlx")),
             qPrintable(m_skin.note()));
    qApp->setStyleSheet(m_skin.styleSheet());
}

void MainWindowTest::cleanupTestCase() {
    qApp->setStyleSheet(QString());
}

void MainWindowTest::windowBasics() {
    Station station;
    MainWindow& window = *station.window;
    QCOMPARE(window.objectName(), QStringLiteral("TfmMain"));
    QCOMPARE(window.windowTitle(), QStringLiteral("运输车记数系统"));
    // The size is fixed at construction and must not change when the window is shown.
    QCOMPARE(window.size(), QSize(899, 500));
    QVERIFY(station.showAndWait());
    QCOMPARE(window.size(), QSize(899, 500));
    // The dialogs exist from the start and stay hidden until asked for.
    for (const char* name : {"TfmAbout", "TfmLogin", "TfmSelectColor"}) {
        auto* dialog = window.findChild<QDialog*>(QString::fromLatin1(name));
        QVERIFY2(dialog, name);
        QVERIFY2(!dialog->isVisible(), name);
    }
    QVERIFY(station.prompter.asked().isEmpty());
}

void MainWindowTest::pageButtons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("element");
    for (const PageRow& row : kPages) {
        QTest::newRow(row.button) << QString::fromLatin1(row.button)
                                  << QString::fromUtf8(row.caption)
                                  << QString::fromUtf8(row.element);
    }
}

void MainWindowTest::pageButtons() {
    QFETCH(QString, button);
    QFETCH(QString, caption);
    QFETCH(QString, element);
    Station station;
    auto* radio = station.window->findChild<QRadioButton*>(button);
    QVERIFY(radio);
    QCOMPARE(radio->text(), caption);
    QCOMPARE(radio->property("skin").toString(), element);
    QVERIFY(radio->isVisibleTo(station.window.get()));
    // Only the configuration button starts checked.
    QCOMPARE(radio->isChecked(), button == QLatin1String("rbConfig"));
}

void MainWindowTest::startsOnConfigPage() {
    Station station;
    QCOMPARE(station.visiblePages(), QStringList{QStringLiteral("gbConfig")});
    QVERIFY(station.showAndWait());
    QCOMPARE(station.visiblePages(), QStringList{QStringLiteral("gbConfig")});
    QVERIFY(station.child("gbConfig")->isVisible());
    QVERIFY(!station.child("gbTotal")->isVisible());
}

void MainWindowTest::clickShowsExactlyItsPage_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(kPages)); ++i) {
        QTest::newRow(kPages[i].button) << i;
    }
}

void MainWindowTest::clickShowsExactlyItsPage() {
    QFETCH(int, index);
    const PageRow& row = kPages[index];
    // Start from another page so that showing this one is a change.
    const PageRow& other = kPages[(index + 3) % int(std::size(kPages))];
    Station station;
    MainWindow& window = *station.window;
    QVERIFY(station.showAndWait());

    QStringList openings;
    // Starts true, so only an opening callback that finds its page still hidden makes it false.
    bool shownDuringOpening = true;
    for (const PageRow& each : kPages) {
        // Each row is captured by value, so every callback names its own page and not the loop's
        // last one.
        window.setPageOpening(each.page, [&, each] {
            openings << QString::fromLatin1(each.box);
            shownDuringOpening = window.page(each.page)->isVisible();
        });
    }

    ClickButton(window.findChild<QRadioButton*>(QString::fromLatin1(other.button)));
    QCOMPARE(station.visiblePages(), QStringList{QString::fromLatin1(other.box)});
    openings.clear();

    auto* button = window.findChild<QRadioButton*>(QString::fromLatin1(row.button));
    ClickButton(button);
    QCOMPARE(openings, QStringList{QString::fromLatin1(row.box)});
    QVERIFY2(!shownDuringOpening, "the opening runs before the page shows");
    QCOMPARE(station.visiblePages(), QStringList{QString::fromLatin1(row.box)});
    QCOMPARE(window.page(row.page)->objectName(), QString::fromLatin1(row.box));
    QVERIFY(button->isChecked());
    const auto radios =
        window.findChildren<QRadioButton*>(QRegularExpression(QStringLiteral("^rb")));
    // Exactly six buttons start with "rb", and the loop below checks that only the clicked one
    // stays checked.
    QCOMPARE(radios.size(), int(std::size(kPages)));
    for (QRadioButton* radio : radios) {
        QCOMPARE(radio->isChecked(), radio == button);
    }

    // ShowPage from code switches too, without running the opening.
    window.ShowPage(other.page);
    QCOMPARE(station.visiblePages(), QStringList{QString::fromLatin1(other.box)});
    QCOMPARE(openings.size(), 1);
}

void MainWindowTest::installedPageTakesThePlace() {
    Station station;
    MainWindow& window = *station.window;
    QVERIFY(station.showAndWait());
    QGroupBox* oldDetail = window.page(Page::Detail);
    QVERIFY(oldDetail);

    auto* detail = new QGroupBox;
    auto* inside = new QLabel(QStringLiteral("明细"), detail);
    // The new box takes over the old page's object name and replaces it, leaving one "gbxDetail".
    // Because the configuration page is current, the new box stays hidden.
    window.installPage(Page::Detail, detail);
    QCOMPARE(window.page(Page::Detail), detail);
    QCOMPARE(detail->objectName(), QStringLiteral("gbxDetail"));
    // One "gbxDetail" under the window means the replaced box is no longer its child.
    QCOMPARE(window.findChildren<QGroupBox*>(QStringLiteral("gbxDetail")).size(), 1);
    QVERIFY(!detail->isVisibleTo(&window));

    // The page shown at that moment stays shown when replaced.
    auto* config = new QGroupBox;
    window.installPage(Page::Config, config);
    QCOMPARE(station.visiblePages(), QStringList{QStringLiteral("gbConfig")});
    QVERIFY(config->isVisible());

    ClickButton(window.findChild<QRadioButton*>(QStringLiteral("rbDetail")));
    QCOMPARE(station.visiblePages(), QStringList{QStringLiteral("gbxDetail")});
    QVERIFY(inside->isVisible());
    QVERIFY(!config->isVisible());
}

// The station installs its pages before the window first shows: the first page is shown then.
void MainWindowTest::pageInstalledBeforeShowIsShownAtStart() {
    Station station;
    MainWindow& window = *station.window;
    auto* config = new QGroupBox;
    auto* detail = new QGroupBox;
    // Installing before the first show still ends with the configuration page shown and the others
    // hidden.
    window.installPage(Page::Config, config);
    window.installPage(Page::Detail, detail);
    QVERIFY(station.showAndWait());
    QCOMPARE(station.visiblePages(), QStringList{QStringLiteral("gbConfig")});
    QVERIFY(config->isVisible());
    QVERIFY(!detail->isVisible());
}

void MainWindowTest::menuItems() {
    Station station;
    MainWindow& window = *station.window;
    QMenu* menu = window.findChild<QMenu*>(QStringLiteral("pmMain"));
    QVERIFY(menu);
    QCOMPARE(window.menu(), menu);

    // Lists the menu in order, with "-" for a separator, so the whole layout is compared at once.
    auto describe = [menu] {
        QStringList items;
        for (QAction* action : menu->actions()) {
            items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        return items;
    };
    QCOMPARE(describe(), (QStringList{QStringLiteral("设置密码(&P)"), QStringLiteral("-"),
                                      QStringLiteral("关于(&A)")}));

    // Subsystems' items go before the separator above "关于".
    auto* extra = new QAction(QStringLiteral("导出(&E)"), menu);
    window.addMenuAction(extra);
    QCOMPARE(describe(), (QStringList{QStringLiteral("设置密码(&P)"), QStringLiteral("导出(&E)"),
                                      QStringLiteral("-"), QStringLiteral("关于(&A)")}));
    // A leading item goes above all.
    window.addLeadingMenuAction(new QAction(QStringLiteral("导入(&I)"), menu));
    QCOMPARE(describe(), (QStringList{QStringLiteral("导入(&I)"), QStringLiteral("设置密码(&P)"),
                                      QStringLiteral("导出(&E)"), QStringLiteral("-"),
                                      QStringLiteral("关于(&A)")}));
}

// Busy: the pages and the menu button take no input, the page buttons still switch; the
// status line's bar stays hidden until work shows it, and sits inside the line.
void MainWindowTest::busyWindow() {
    Station station;
    MainWindow& window = *station.window;
    QVERIFY(station.showAndWait());
    QProgressBar* bar = window.statusProgress();
    QVERIFY(bar);
    // The progress bar is hidden before any work is reported.
    QVERIFY(bar->isHidden());
    QCOMPARE(bar->parentWidget(), ui::FindSubItem(&window, QStringLiteral("statusbar.main")));
    auto* menuButton = qobject_cast<QPushButton*>(station.child("btMenu"));
    auto* cardPage = station.child("gbCardInfo");
    auto* cardButton = qobject_cast<QRadioButton*>(station.child("rbCardInfo"));

    window.setBusy(true);
    QVERIFY(!menuButton->isEnabled());
    QVERIFY(!station.child("gbConfig")->isEnabled());
    // Page buttons still switch pages while busy, but the newly shown page is disabled as well.
    ClickButton(cardButton);
    QCOMPARE(station.visiblePages(), QStringList{QStringLiteral("gbCardInfo")});
    QVERIFY(!cardPage->isEnabled());

    window.setBusy(false);
    QVERIFY(menuButton->isEnabled());
    QVERIFY(cardPage->isEnabled());
}

void MainWindowTest::titleBackground() {
    Station station;
    MainWindow& window = *station.window;
    QVERIFY(station.showAndWait());
    for (int n = 1; n <= 9; ++n) {
        QVERIFY(ui::FindSubItem(&window, QStringLiteral("title.bk.%1").arg(n)));
    }
    // No title background shows until one is chosen.
    QCOMPARE(station.visibleTitleBackgrounds(), QStringList{});

    window.SetTitleBackground(3);
    QCOMPARE(station.visibleTitleBackgrounds(), QStringList{QStringLiteral("title.bk.3")});
    window.SetTitleBackground(5);
    QCOMPARE(station.visibleTitleBackgrounds(), QStringList{QStringLiteral("title.bk.5")});
    // Choosing the index already shown keeps it. Going back to 3 hides 5, so at most one
    // background shows.
    window.SetTitleBackground(5);
    QCOMPARE(station.visibleTitleBackgrounds(), QStringList{QStringLiteral("title.bk.5")});
    window.SetTitleBackground(3);
    QCOMPARE(station.visibleTitleBackgrounds(), QStringList{QStringLiteral("title.bk.3")});
    // The page buttons stay reachable above the background.
    QVERIFY(window.findChild<QRadioButton*>(QStringLiteral("rbTotal"))->isVisible());
}

void MainWindowTest::colourDialogChangesTitle() {
    Station station;
    MainWindow& window = *station.window;
    QVERIFY(station.showAndWait());
    auto* colours = window.findChild<QDialog*>(QStringLiteral("TfmSelectColor"));
    QVERIFY(colours);

    ClickButton(window.findChild<QPushButton*>(QStringLiteral("btChangeSkin")));
    QVERIFY(colours->isVisible());
    auto* swatch = colours->findChild<QRadioButton*>(QStringLiteral("RadioButton7"));
    QVERIFY(swatch);
    // Swatch n selects title background n: swatch 7 shows "title.bk.7".
    swatch->click();
    QCOMPARE(station.visibleTitleBackgrounds(), QStringList{QStringLiteral("title.bk.7")});
    colours->close();
}

// Whatever title colour is chosen, the page tabs' texts stand out from what is behind them:
// the band for the tabs not chosen, the chosen tab's own face.
void MainWindowTest::pageTabsReadOnEveryTitleColour() {
    Station station;
    MainWindow& window = *station.window;
    QVERIFY(station.showAndWait());
    ClickButton(window.findChild<QPushButton*>(QStringLiteral("btChangeSkin")));
    auto* colours = window.findChild<QDialog*>(QStringLiteral("TfmSelectColor"));
    QVERIFY(colours && colours->isVisible());
    // Tries every swatch, since each shows a different band behind the tabs.
    for (int n = 1; n <= ui::SelectColorDialog::kColourCount; ++n) {
        colours->findChild<QRadioButton*>(QStringLiteral("RadioButton%1").arg(n))->click();
        QLabel* band = ui::FindSubItem(&window, QStringLiteral("title.bk.%1").arg(n));
        QVERIFY(band && band->isVisible());
        // The band's image is taken once per colour, because every tab is measured against the
        // same band.
        const QImage behind = band->grab().toImage();
        for (const PageRow& row : kPages) {
            auto* tab = window.findChild<QRadioButton*>(QString::fromLatin1(row.button));
            QVERIFY(tab && tab->isVisible());
            const QString where = QStringLiteral("colour %1, %2").arg(n).arg(tab->text());
            // The tab is rendered on a transparent image, so pixels the tab leaves unpainted stay
            // at alpha 0.
            QImage face(tab->size(), QImage::Format_ARGB32);
            face.fill(Qt::transparent);
            tab->render(&face, QPoint(), QRegion(), QWidget::DrawChildren);
            if (tab->isChecked()) {
                // Opaque face: its text is the colour that stands out most from the face,
                // leaving out the marker line along the bottom.
                const QColor ground = face.pixelColor(2, 2);
                QCOMPARE(ground.alpha(), 255);
                // Starts at the lowest possible ratio, 1. The loops skip the bottom four rows,
                // which hold the marker line.
                double best = 1;
                for (int y = 0; y < face.height() - 4; ++y) {
                    for (int x = 0; x < face.width(); ++x) {
                        best = std::max(best, Contrast(face.pixelColor(x, y), ground));
                    }
                }
                // 4.5 is the WCAG AA minimum for normal text.
                QVERIFY2(best >= 4.5, qPrintable(where + QStringLiteral(": %1").arg(best)));
                continue;
            }
            // See-through face: every fully inked text pixel against the band under it.
            const QPoint offset = tab->mapTo(&window, QPoint()) - band->mapTo(&window, QPoint());
            int inked = 0;
            // Starts at the highest possible ratio, 21, so any inked pixel lowers it.
            double worst = 21;
            for (int y = 0; y < face.height(); ++y) {
                for (int x = 0; x < face.width(); ++x) {
                    const QColor ink = face.pixelColor(x, y);
                    if (ink.alpha() == 255) {
                        ++inked;
                        worst = std::min(worst,
                                         Contrast(ink, behind.pixelColor(offset + QPoint(x, y))));
                    }
                }
            }
            // At least ten inked pixels are required, so a tab that painted no text cannot pass on
            // an empty loop.
            QVERIFY2(inked >= 10, qPrintable(where));
            QVERIFY2(worst >= 4.5, qPrintable(where + QStringLiteral(": %1").arg(worst)));
        }
    }
    colours->close();
}

void MainWindowTest::statusLineShowsInSubItem() {
    Station station;
    QLabel* line = ui::FindSubItem(station.window.get(), QStringLiteral("statusbar.main"));
    QVERIFY(line);
    QVERIFY(station.showAndWait());
    QVERIFY(line->isVisible());

    station.status.PostStatus(QStringLiteral("已连接 192.168.1.10"));
    // QTRY_COMPARE keeps processing events until the text arrives, since a posted status may reach
    // the line later.
    QTRY_COMPARE(line->text(), QStringLiteral("已连接 192.168.1.10"));

    // A post from another thread must also reach the line. The thread is joined first, so the only
    // wait left is for delivery on the GUI side.
    std::thread worker([&station] { station.status.PostStatus(QStringLiteral("新记录 3 条")); });
    worker.join();
    QTRY_COMPARE(line->text(), QStringLiteral("新记录 3 条"));
}

void MainWindowTest::showSequenceRunsOnce() {
    Station station;
    MainWindow& window = *station.window;
    int runs = 0;
    bool visibleWhenRun = false;
    window.showSequence().add(QStringLiteral("count"), [&] {
        ++runs;
        // Records whether the window was already visible when the step ran.
        visibleWhenRun = window.isVisible();
    });
    QCOMPARE(runs, 0);
    QVERIFY(station.showAndWait());
    QCOMPARE(runs, 1);
    QVERIFY(visibleWhenRun);
    window.hide();
    window.show();
    // Hiding and re-showing, or minimising and restoring, do not run the sequence again.
    QCOMPARE(runs, 1);
    window.showMinimized();
    window.showNormal();
    QCOMPARE(runs, 1);
}

void MainWindowTest::closeSequenceRunsOnceThenSyncs() {
    Station station;
    MainWindow& window = *station.window;
    QStringList ran;
    window.closeSequence().add(QStringLiteral("first"), [&] { ran << QStringLiteral("first"); });
    window.closeSequence().add(QStringLiteral("second"), [&] {
        ran << QStringLiteral("second");
        // A close step's setting must reach the file.
        station.settings.setValue(QStringLiteral("Close/LastStep"), QStringLiteral("second"));
    });
    QVERIFY(station.showAndWait());
    QVERIFY(ran.isEmpty());

    QVERIFY(window.close());
    // Steps run in the order they were added.
    QCOMPARE(ran, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    QFile ini(station.settings.path());
    QVERIFY2(ini.open(QIODevice::ReadOnly), qPrintable(ini.fileName()));
    // Reads the file directly, so the check passes only if the setting was written to disk during
    // close.
    QVERIFY2(ini.readAll().contains("LastStep=second"), "the settings were not synced at close");

    window.show();
    window.close();
    // A second close runs no step again.
    QCOMPARE(ran.size(), 2);
}

// The balloon is a window of its own: where no compositor blends windows, whatever of it is
// see-through shows black. It paints every pixel of its rounded shape, light under dark text.
void MainWindowTest::balloonIsOpaque() {
    Station station;
    MainWindow& window = *station.window;
    QVERIFY(station.showAndWait());
    window.showNewRecordBalloon(QStringLiteral("有新记录了，点击查看。"));
    auto* balloon = window.findChild<QLabel*>(QStringLiteral("balloon"));
    QVERIFY(balloon && balloon->isVisible());

    // The window's own fill, which the desktop shows before anything is drawn on it.
    const QColor fill = balloon->palette().color(balloon->backgroundRole());
    // The fill must be fully opaque and light, with text clearly darker than it: a lightness gap
    // above 120.
    QCOMPARE(fill.alpha(), 255);
    QVERIFY2(fill.lightness() > 200, qPrintable(fill.name()));
    const QColor text = balloon->palette().color(balloon->foregroundRole());
    QVERIFY2(fill.lightness() - text.lightness() > 120, qPrintable(text.name()));

    // Drawn: the margin beside the text is the balloon's light colour, fully opaque.
    const QImage image = balloon->grab().toImage();
    // Four pixels in from the left, at mid height, lies in the margin beside the text.
    const QColor margin = image.pixelColor(4, image.height() / 2);
    QCOMPARE(margin.alpha(), 255);
    QVERIFY2(margin.lightness() > 200, qPrintable(margin.name()));

    // Rounded by its shape, not by see-through corners.
    const QRegion shape = balloon->mask();
    QVERIFY(!shape.isEmpty());
    QVERIFY(shape.contains(balloon->rect().center()));
    // The top-left and bottom-right corners fall outside the shape, so the corners are cut by the
    // mask.
    QVERIFY(!shape.contains(QPoint(0, 0)));
    QVERIFY(!shape.contains(QPoint(balloon->width() - 1, balloon->height() - 1)));
}

void MainWindowTest::newRecordBalloon() {
    Station station;
    MainWindow& window = *station.window;
    QVERIFY(station.showAndWait());
    auto* timer = window.findChild<QTimer*>(QStringLiteral("Timer1"));
    QVERIFY(timer);
    // Timer1 runs only while a balloon is up, 10000 ms (ten seconds) each time.
    QVERIFY(!timer->isActive());

    window.showNewRecordBalloon(QStringLiteral("有新记录了，点击查看。"));
    auto* balloon = window.findChild<QLabel*>(QStringLiteral("balloon"));
    QVERIFY(balloon);
    QVERIFY(balloon->isVisible());
    QVERIFY(balloon->text().contains(QStringLiteral("新记录")));
    QVERIFY(balloon->text().contains(QStringLiteral("有新记录了，点击查看。")));
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 10000);

    // A second request while one shows is dropped.
    window.ShowBalloon(window.pageButton(ui::Page::CardInfo),
                       QStringLiteral("有新卡片，点击授权。"), QStringLiteral("添加卡片"));
    // The second request creates no second balloon, and its title does not replace the first
    // balloon's text.
    QCOMPARE(window.findChildren<QLabel*>(QStringLiteral("balloon")).size(), 1);
    QVERIFY(!balloon->text().contains(QStringLiteral("添加卡片")));

    // The marker on the new-record button shows until the button is clicked, which also
    // closes the balloon.
    QLabel* marker = ui::FindSubItem(window.newRecordButton(), QStringLiteral("item.logo"));
    QVERIFY(marker && marker->isHidden());
    window.showNewRecordMarker();
    QVERIFY(!marker->isHidden());
    static_cast<QPushButton*>(window.newRecordButton())->click();
    QVERIFY(marker->isHidden());
    // The balloon may not vanish at once, so QTRY_VERIFY waits for it to be gone.
    QTRY_VERIFY(!window.findChild<QLabel*>(QStringLiteral("balloon")));
    window.showNewRecordBalloon(QStringLiteral("有新记录了，点击查看。"));

    // Calling the timer handler directly closes the balloon and stops the timer.
    window.Timer1Timer();
    QVERIFY(!timer->isActive());
    QTRY_VERIFY(!window.findChild<QLabel*>(QStringLiteral("balloon")));

    // The timer itself closes the balloon (shortened, so the test need not wait ten seconds).
    timer->setInterval(20);
    // The shortened interval still applies when the balloon starts the timer.
    window.showNewRecordBalloon(QStringLiteral("新记录"));
    QVERIFY(window.findChild<QLabel*>(QStringLiteral("balloon")));
    QTRY_VERIFY(!window.findChild<QLabel*>(QStringLiteral("balloon")));
    QVERIFY(!timer->isActive());
}

void MainWindowTest::aboutShowsVersion() {
    Station station;
    QVERIFY(station.showAndWait());
    auto* about = station.window->findChild<QDialog*>(QStringLiteral("TfmAbout"));
    QVERIFY(about);
    QCOMPARE(about->windowTitle(), QStringLiteral("关于"));
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    auto* panel1 = about->findChild<QLabel*>(QStringLiteral("Panel1"));
    auto* panel2 = about->findChild<QLabel*>(QStringLiteral("Panel2"));
    QVERIFY(panel1 && panel2);
    QCOMPARE(panel1->text(), QStringLiteral("运输车记数系统"));
    // The version text comes from VersionText(), so the label follows whatever that returns.
    QCOMPARE(panel2->text(), QStringLiteral("版本: ") + VersionText());
    about->close();
    QVERIFY(!about->isVisible());
}

void MainWindowTest::bringToFront() {
    Station station;
    MainWindow& window = *station.window;
    QVERIFY(station.showAndWait());
    window.hide();
    window.bringToFront();
    QVERIFY(window.isVisible());
    window.showMinimized();
    QVERIFY(window.isMinimized());
    // Brings the window back both from hidden and from minimised.
    window.bringToFront();
    QVERIFY(!window.isMinimized());
    QVERIFY(window.isVisible());
}

void MainWindowTest::plainLook() {
    // A missing skin package leaves the application without a style sheet.
    qApp->setStyleSheet(QString());
    {
        // The inner scope destroys the window before the skin's style sheet is set again.
        Station station;
        MainWindow& window = *station.window;
        QCOMPARE(window.size(), QSize(899, 500));
        QVERIFY(station.showAndWait());
        QCOMPARE(station.visiblePages(), QStringList{QStringLiteral("gbConfig")});
        for (const PageRow& row : kPages) {
            ClickButton(window.findChild<QRadioButton*>(QString::fromLatin1(row.button)));
            QCOMPARE(station.visiblePages(), QStringList{QString::fromLatin1(row.box)});
        }
        window.SetTitleBackground(2);
        QCOMPARE(station.visibleTitleBackgrounds(), QStringList{QStringLiteral("title.bk.2")});
        station.status.PostStatus(QStringLiteral("找不到皮肤文件"));
        QTRY_COMPARE(ui::FindSubItem(&window, QStringLiteral("statusbar.main"))->text(),
                     QStringLiteral("找不到皮肤文件"));
        QVERIFY(window.close());
    }
    // Restores the skin's style sheet, which the other tests run with.
    qApp->setStyleSheet(m_skin.styleSheet());
}

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
