// Every page of the assembled window at the window's start size: the window keeps its size, every
// control lies inside it, whole and apart from the others; enlarged, the grids take the room.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include "AssembledWindow.h"
#include "app/LoginGate.h"
#include "app/ui/MainWindow.h"
#include "app/ui/StationAssembly.h"
#include "common/SettingsFile.h"
#include "common/SkinPackage.h"
#include "common/StatusLine.h"
#include "db/Database.h"
#include "db/StationSchema.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDataDir.h"

using namespace station;
using station::ui::MainWindow;
using station::ui::Page;

Q_DECLARE_METATYPE(station::ui::Page)

namespace {

// The size the assembled window must report right after it is shown, and keep on every page.
const QSize kStartSize(899, 500);
// Larger in both directions than kStartSize, so the grids have room to grow both ways.
const QSize kLargeSize(1280, 800);

const Page kAllPages[] = {Page::Config, Page::CardInfo, Page::Udisk,
                          Page::Net,    Page::Detail,   Page::Total};

// What the operator does on a page before it is measured.
enum class Prepare { Nothing, AddDevice, EditDevice, InsertCard };

// One device and one card, before the window is assembled.
struct StationData {
    // StationData is the first base of Station, so this body runs before AssembledWindow is built
    // on dir, database and prompter. The window therefore reads a database that already holds one
    // Config row and one CardInfo row.
    StationData() {
        database = test::OpenFreshStation(dir.databasePath());
        database->execute(
            QStringLiteral("INSERT INTO Config (Machine, Name, Addr, BrushBetween, Class1, Class2) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {QStringLiteral("A00000000001"), QStringLiteral("一号门"), 1, 8,
             QStringLiteral("07:00"), QStringLiteral("19:00")});
        database->execute(
            QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo, Used, Driver, Tel, GroupName) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {QStringLiteral("12345678"), QStringLiteral("京A12345"), 1, QStringLiteral("张三"),
             QStringLiteral("13800000000"), QStringLiteral("一组")});
    }

    test::TempDataDir dir;
    test::ScriptedPrompter prompter;
    // Members are destroyed in reverse order, so the database is closed before the data directory
    // is removed.
    std::unique_ptr<db::Database> database;
};

struct Station : StationData, test::AssembledWindow {
    Station() : AssembledWindow(dir, *database, prompter) {}
    // The result is true only once the window has been exposed, and callers QVERIFY it before
    // measuring anything.
    bool show() {
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
    void settle() {
        // Layouts are redone on posted requests; two rounds let nested ones finish.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // The page is changed by clicking the centre of its page button, as an operator would, and the
    // posted relayouts are then processed.
    void open(Page page) {
        QWidget* button = window->pageButton(page);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        settle();
    }
    template <typename T>
    T* find(const QString& name) const {
        return window->findChild<T*>(name);
    }
};

void Click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Only strict ancestors count: the walk starts at the parent, so a widget is never within itself.
bool Within(const QWidget* widget, const QWidget* ancestor) {
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (w == ancestor) {
            return true;
        }
    }
    return false;
}

// A compound control draws its own parts: what lies inside it is not checked on its own.
bool IsCompound(const QWidget* widget) {
    return qobject_cast<const QAbstractItemView*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

// A label counts only when it shows text. Blank labels are neither measured nor tested for
// overlap.
bool IsControl(const QWidget* widget) {
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        return !label->text().isEmpty();
    }
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           IsCompound(widget);
}

// Example: a push button named btAdd with the text Add gives `QPushButton btAdd"Add"`; other
// widgets get only the class and object name.
QString Name(const QWidget* widget) {
    QString name = widget->objectName();
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        name += QLatin1Char('"') + label->text() + QLatin1Char('"');
    } else if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        name += QLatin1Char('"') + button->text() + QLatin1Char('"');
    }
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(widget->metaObject()->className()),
                                       name);
}

// The visible controls of the window itself (menus and dialogs are windows of their own).
QList<QWidget*> VisibleControls(QWidget* window) {
    // Widgets that belong to another top-level window, hidden widgets and non-controls are
    // skipped. A control that has a compound control anywhere between it and the window is
    // dropped, for example an editor inside a spin box, while the compound control itself is kept.
    QList<QWidget*> controls;
    const auto all = window->findChildren<QWidget*>();
    for (QWidget* widget : all) {
        if (widget->window() != window || !widget->isVisible() || !IsControl(widget)) {
            continue;
        }
        bool inner = false;
        for (const QWidget* w = widget->parentWidget(); w && w != window; w = w->parentWidget()) {
            inner = inner || IsCompound(w);
        }
        if (!inner) {
            controls << widget;
        }
    }
    return controls;
}

// The control's rectangle in window coordinates, so that controls with different parents can be
// compared for overlap.
QRect InWindow(const QWidget* widget) {
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// Empty when every control is whole, inside every box that holds it, and clear of the others.
QStringList LayoutFaults(QWidget* window) {
    QStringList faults;
    const QList<QWidget*> controls = VisibleControls(window);
    for (QWidget* control : controls) {
        // A control with no area gets this single fault, and the containment and size checks are
        // skipped for it.
        if (control->width() <= 0 || control->height() <= 0) {
            faults << Name(control) + QStringLiteral(" has no room");
            continue;
        }
        // Clipped by none of the boxes around it, the window included.
        for (QWidget* holder = control->parentWidget(); holder; holder = holder->parentWidget()) {
            // Each ancestor is tested in its own coordinates. The walk stops at the first box that
            // clips, so a control is reported at most once here.
            const QRect inHolder(control->mapTo(holder, QPoint(0, 0)), control->size());
            if (!holder->rect().contains(inHolder)) {
                faults << QStringLiteral("%1 at %2,%3 %4x%5 sticks out of %6")
                              .arg(Name(control))
                              .arg(inHolder.x())
                              .arg(inHolder.y())
                              .arg(inHolder.width())
                              .arg(inHolder.height())
                              .arg(Name(holder));
                break;
            }
            // The walk goes no higher than the control's own window.
            if (holder->isWindow()) {
                break;
            }
        }
        // A text control narrower or lower than its text needs shows a cut text.
        auto* button = qobject_cast<QAbstractButton*>(control);
        // Labels kept by IsControl always have text. Buttons are checked only when they have text,
        // so icon-only buttons are never measured against minimumSizeHint.
        if (qobject_cast<QLabel*>(control) || (button && !button->text().isEmpty())) {
            const QSize need = control->minimumSizeHint();
            if (control->width() < need.width() || control->height() < need.height()) {
                faults << QStringLiteral("%1 is %2x%3, needs %4x%5")
                              .arg(Name(control))
                              .arg(control->width())
                              .arg(control->height())
                              .arg(need.width())
                              .arg(need.height());
            }
        }
    }
    // Each unordered pair is compared once (j > i). A control nested inside another control
    // necessarily overlaps it, so such pairs are skipped.
    for (int i = 0; i < controls.size(); ++i) {
        for (int j = i + 1; j < controls.size(); ++j) {
            QWidget* a = controls[i];
            QWidget* b = controls[j];
            if (Within(a, b) || Within(b, a)) {
                continue;
            }
            if (InWindow(a).intersects(InWindow(b))) {
                faults << Name(a) + QStringLiteral(" overlaps ") + Name(b);
            }
        }
    }
    return faults;
}

// Both sides must fit: 900x480 does not fit 899x500.
bool Fits(QSize size, QSize room) {
    return size.width() <= room.width() && size.height() <= room.height();
}

// Gives, for example, "899x500" for failure messages.
QString Text(QSize size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// The grids and lists of a page, which are to take the room of a larger window.
QStringList GridsOf(Page page) {
    switch (page) {
        case Page::Config:
            return {QStringLiteral("lbxConfig")};
        case Page::CardInfo:
            return {QStringLiteral("dbgCardInfo")};
        case Page::Net:
            return {QStringLiteral("lbxNet")};
        case Page::Detail:
            return {QStringLiteral("dbgDetail")};
        case Page::Total:
            return {QStringLiteral("dbgTotal")};
        case Page::Udisk:
            break;
    }
    return {};
}

}  // namespace

class PageLayoutTest : public QObject {
    Q_OBJECT

private slots:
    // The window is destroyed with each Station, which is why the application must not quit when
    // its last window closes. A skin that fails to apply stops every test, with the skin's note as
    // the message.
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY2(test::ApplyBuiltSkin(m_skin), qPrintable(m_skin.note()));
    }
    // Clears the application-wide style sheet so the skin does not outlive this test case.
    void cleanupTestCase() { qApp->setStyleSheet(QString()); }

    void pageFitsStartSize_data() {
        QTest::addColumn<Page>("page");
        QTest::addColumn<Prepare>("prepare");
        QTest::newRow("gbConfig") << Page::Config << Prepare::Nothing;
        QTest::newRow("gbConfig adding") << Page::Config << Prepare::AddDevice;
        QTest::newRow("gbConfig editing") << Page::Config << Prepare::EditDevice;
        QTest::newRow("gbCardInfo") << Page::CardInfo << Prepare::Nothing;
        QTest::newRow("gbCardInfo inserting") << Page::CardInfo << Prepare::InsertCard;
        QTest::newRow("gbUdisk") << Page::Udisk << Prepare::Nothing;
        QTest::newRow("gbNet") << Page::Net << Prepare::Nothing;
        QTest::newRow("gbxDetail") << Page::Detail << Prepare::Nothing;
        QTest::newRow("gbTotal") << Page::Total << Prepare::Nothing;
    }

    // Each row builds a new Station with its own data directory and database, so nothing carries
    // over from earlier rows.
    void pageFitsStartSize() {
        QFETCH(Page, page);
        QFETCH(Prepare, prepare);
        Station station;
        QVERIFY(station.show());
        QCOMPARE(station.window->size(), kStartSize);
        // Every other page first, so that the page is reached from each of them in turn.
        for (Page other : kAllPages) {
            if (other != page) {
                station.open(other);
                station.open(page);
                QVERIFY2(station.window->size() == kStartSize,
                         qPrintable(Text(station.window->size())));
            }
        }
        QVERIFY(station.window->isPageShowing(page));
        // Each preparation reaches a state that has its own controls on the page, so those
        // controls are laid out and checked as well.
        switch (prepare) {
            case Prepare::Nothing:
                break;
            case Prepare::AddDevice:
                Click(station.find<QPushButton>(QStringLiteral("btAdd")));
                QVERIFY(station.find<QPushButton>(QStringLiteral("btnOk"))->isVisible());
                break;
            case Prepare::EditDevice: {
                // Row 1 is selected by clicking its visual rectangle, which is in viewport
                // coordinates, so the click goes to the viewport and not to the list. A visible
                // btnAdvSet then confirms that the page is in edit mode.
                auto* list = station.find<QListView>(QStringLiteral("lbxConfig"));
                const QRect row = list->visualRect(list->model()->index(1, 0));
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
                Click(station.find<QPushButton>(QStringLiteral("btEdit")));
                QVERIFY(station.find<QPushButton>(QStringLiteral("btnAdvSet"))->isVisible());
                break;
            }
            case Prepare::InsertCard:
                // nbInsert is found as a child of DBNavigator1, not searched for across the whole
                // window.
                Click(station.find<QWidget>(QStringLiteral("DBNavigator1"))
                          ->findChild<QPushButton*>(QStringLiteral("nbInsert")));
                break;
        }
        station.settle();
        // The scripted prompter must have recorded no question during preparation; a message box
        // there would mean the step did not go as intended.
        QVERIFY(station.prompter.asked().isEmpty());

        MainWindow& window = *station.window;
        // The window must still be at kStartSize, and its minimumSizeHint and minimumSize must fit
        // within it, or the layout would push the window larger.
        QVERIFY2(window.size() == kStartSize, qPrintable(Text(window.size())));
        QVERIFY2(Fits(window.minimumSizeHint(), kStartSize),
                 qPrintable(Text(window.minimumSizeHint())));
        QVERIFY2(Fits(window.minimumSize(), kStartSize), qPrintable(Text(window.minimumSize())));
        const QList<QWidget*> controls = VisibleControls(&window);
        // The page's own controls are among those checked.
        const QWidget* box = window.page(page);
        // At least one control must lie within the page's box, so the fault check below cannot
        // pass on a page that shows nothing.
        const int onPage = int(std::count_if(controls.begin(), controls.end(),
                                             [box](QWidget* w) { return Within(w, box); }));
        QVERIFY(onPage > 0);
        // Udisk has no grid, so each of its expected controls must appear among the visible
        // controls by object name.
        if (page == Page::Udisk) {
            for (const char* name :
                 {"cbUDisk", "StaticText1", "cbxYTJList", "txtTimeScope", "dpLastDate",
                  "dpLastTime", "chkReadFromExport", "cbbDest", "btnImport", "btnUSBExport"}) {
                QVERIFY2(std::any_of(
                             controls.begin(), controls.end(),
                             [name](QWidget* w) { return w->objectName() == QLatin1String(name); }),
                         name);
            }
        }
        const QStringList faults = LayoutFaults(&window);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
    }

    // The card grid shows its seven titled columns at their display widths without scrolling.
    void cardGridShowsItsColumns() {
        // The extra cards are inserted after the window is assembled but before it is shown.
        Station station;
        // More cards than the grid shows at once: its vertical scroll bar takes room too.
        for (int n = 0; n < 60; ++n) {
            station.database->execute(
                QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo, Used) VALUES (?, ?, 1)"),
                {QStringLiteral("C%1").arg(n, 7, 10, QLatin1Char('0')),
                 QStringLiteral("京B%1").arg(n)});
        }
        QVERIFY(station.show());
        station.open(Page::CardInfo);
        auto* grid = station.find<QTableView>(QStringLiteral("dbgCardInfo"));
        // The dataset was read before the cards were added.
        Click(station.find<QWidget>(QStringLiteral("DBNavigator1"))
                  ->findChild<QPushButton*>(QStringLiteral("nbRefresh")));
        station.settle();
        QVERIFY(grid->verticalScrollBar()->isVisible());
        QVERIFY(grid);
        const struct {
            const char* title;
            int chars;  // display width; the default of a number is 10, of a text its size
        } columns[] = {{"ID", 10},     {"卡号", 16},     {"车号", 20}, {"状态", 10},
                       {"驾驶员", 16}, {"联系电话", 11}, {"组别", 8}};
        QHeaderView* titles = grid->horizontalHeader();
        QCOMPARE(titles->count(), 7);
        // The width of the digit '0' is the unit. For 卡号, 16 chars at 7 px gives 112 px of text,
        // and the section may be 112 to 128 px wide.
        const int digit = grid->fontMetrics().horizontalAdvance(QLatin1Char('0'));
        QVERIFY(digit > 0);
        for (int visual = 0; visual < 7; ++visual) {
            // Columns are walked in their on-screen order, so the title table must match that
            // order, not the model order.
            const int section = titles->logicalIndex(visual);
            const QString title =
                grid->model()->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
            QCOMPARE(title, QString::fromUtf8(columns[visual].title));
            QVERIFY2(!titles->isSectionHidden(section), columns[visual].title);
            const int width = titles->sectionSize(section);
            const int text = columns[visual].chars * digit;
            QVERIFY2(
                width >= text && width <= text + 16,
                qPrintable(
                    QStringLiteral("%1: %2 px for %3 px of text").arg(title).arg(width).arg(text)));
            // The section must start and end inside the viewport, so each column is fully visible
            // without scrolling.
            const int left = titles->sectionViewportPosition(section);
            QVERIFY2(left >= 0 && left + width <= grid->viewport()->width(),
                     qPrintable(QStringLiteral("%1 at %2..%3 of a viewport %4 wide")
                                    .arg(title)
                                    .arg(left)
                                    .arg(left + width)
                                    .arg(grid->viewport()->width())));
        }
        QVERIFY(!grid->horizontalScrollBar()->isVisible());
    }

    // Enlarged, the grids grow both ways and the buttons keep their size.
    void gridsTakeTheRoomOfALargerWindow_data() {
        QTest::addColumn<Page>("page");
        // Each row is named after the page's first grid, for example lbxConfig.
        for (Page page : kAllPages) {
            if (!GridsOf(page).isEmpty()) {
                QTest::newRow(qPrintable(GridsOf(page).first())) << page;
            }
        }
    }

    void gridsTakeTheRoomOfALargerWindow() {
        QFETCH(Page, page);
        Station station;
        QVERIFY(station.show());
        station.open(page);
        const QStringList grids = GridsOf(page);
        // Grid and button sizes are recorded at the start size, before the resize they are
        // compared against.
        QHash<QString, QSize> small;
        for (const QString& name : grids) {
            auto* grid = station.find<QAbstractItemView>(name);
            QVERIFY2(grid && grid->isVisible(), qPrintable(name));
            small.insert(name, grid->size());
        }
        QHash<QPushButton*, QSize> buttons;
        // Only visible push buttons on the page are kept, and Image1 is left out. The check below
        // fails if none remain, so it is never empty.
        for (QPushButton* button : station.window->page(page)->findChildren<QPushButton*>()) {
            if (button->isVisible() && button->objectName() != QLatin1String("Image1")) {
                buttons.insert(button, button->size());
            }
        }
        QVERIFY(!buttons.isEmpty());

        // The resize takes effect through posted layout requests, hence the settle before any
        // measuring.
        station.window->resize(kLargeSize);
        station.settle();
        QCOMPARE(station.window->size(), kLargeSize);
        for (const QString& name : grids) {
            const QSize large = station.find<QAbstractItemView>(name)->size();
            // Growth must be strict in both directions: a grid that gains only width or only
            // height fails.
            QVERIFY2(large.width() > small[name].width() && large.height() > small[name].height(),
                     qPrintable(
                         QStringLiteral("%1: %2 -> %3").arg(name, Text(small[name]), Text(large))));
        }
        for (auto it = buttons.cbegin(); it != buttons.cend(); ++it) {
            QVERIFY2(
                it.key()->size() == it.value(),
                qPrintable(QStringLiteral("%1: %2 -> %3")
                               .arg(Name(it.key()), Text(it.value()), Text(it.key()->size()))));
        }
        // Containment, text room and overlap must still hold at the larger size.
        const QStringList faults = LayoutFaults(station.window.get());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
    }

private:
    SkinPackage m_skin;
};

QTEST_MAIN(PageLayoutTest)
#include "PageLayoutTest.moc"
