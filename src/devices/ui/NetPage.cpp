/*
 * Builds the network page: a list view over a NetListModel that wraps the shared terminal list, a
 * right-hand button column ending in btnMore, and btnMore's popup menu. A one-second timer asks
 * the list to redraw every entry. Two handlers on the list's removal signals clear the selection
 * when its own row goes. Callers extend the page through addButton, addPanel and the menu
 * insertion methods, and those methods keep a closing group at the end of the menu.
 */
#include "devices/ui/NetPage.h"

#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "common/ui/Skin.h"
#include "devices/NetDeviceList.h"
#include "devices/NetListModel.h"
#include "devices/ui/SkinRowDelegate.h"

namespace station::devices::ui {

namespace {
// Interval of the redraw timer, in milliseconds.
constexpr int kUpdateInfoMs = 1000;
}  // namespace

NetPage::NetPage(NetDeviceList& list, QWidget* parent) : QGroupBox(parent), m_list(list) {
    setObjectName(QStringLiteral("gbNet"));

    // When the selected terminal's row goes, nothing stays selected: the view would move the
    // selection onto a neighbour, and the next command would go to a terminal nobody chose.
    // Connected around the model's own handlers, so the first runs before the view moves the
    // current row and the second after the row is gone.
    connect(&list, &NetDeviceList::entryAboutToBeRemoved, this,
            [this](int row) { m_selectionRemoved = m_selectionRemoved || row == selectedRow(); });
    m_model = new NetListModel(list, this);
    // The flag is reset before the selection is cleared. Clearing the selection model also drops
    // the current index, so selectedRow() then returns -1.
    connect(&list, &NetDeviceList::entryRemoved, this, [this] {
        if (m_selectionRemoved) {
            m_selectionRemoved = false;
            m_lbxNet->selectionModel()->clear();
        }
    });
    m_lbxNet = new QListView(this);
    m_lbxNet->setObjectName(QStringLiteral("lbxNet"));
    m_lbxNet->setModel(m_model);
    m_lbxNet->setItemDelegate(new SkinRowDelegate(m_lbxNet));
    m_lbxNet->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lbxNet->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lbxNet->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lbxNet->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    station::ui::SetSkinElement(m_lbxNet, QStringLiteral("listbox.net"));
    // Marks the current row as chosen (none), so that focus does not pick the title row.
    m_lbxNet->setCurrentIndex(QModelIndex());

    m_btnMore = new QPushButton(QStringLiteral("更多..."), this);
    m_btnMore->setObjectName(QStringLiteral("btnMore"));
    station::ui::SetSkinElement(m_btnMore, QStringLiteral("button"));
    m_pmMore = new QMenu(this);
    m_pmMore->setObjectName(QStringLiteral("pmMore"));
    m_muRefresh = m_pmMore->addAction(QStringLiteral("刷新(&R)"));
    m_muRefresh->setObjectName(QStringLiteral("muRefresh"));
    // Until a closing item is added, the refresh action itself starts the closing group, so plain
    // items are inserted before it.
    m_closingStart = m_muRefresh;
    connect(m_btnMore, &QPushButton::clicked, this, &NetPage::btnMoreClick);

    // The stretch keeps the buttons packed at the top of the column. The layout is parented when
    // it is added to the page's layout.
    m_buttons = new QVBoxLayout;
    m_buttons->setSpacing(8);
    m_buttons->addWidget(m_btnMore);
    m_buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(12);
    m_listColumn = new QVBoxLayout;
    m_listColumn->addWidget(m_lbxNet, 1);
    layout->addLayout(m_listColumn, 1);
    layout->addLayout(m_buttons);

    m_tmrUpdateInfo = new QTimer(this);
    m_tmrUpdateInfo->setObjectName(QStringLiteral("tmrUpdateInfo"));
    m_tmrUpdateInfo->setInterval(kUpdateInfoMs);
    // The timer calls redrawAll directly and starts at construction, whether or not the page is
    // shown.
    connect(m_tmrUpdateInfo, &QTimer::timeout, &m_list, &NetDeviceList::redrawAll);
    m_tmrUpdateInfo->start();
}

NetPage::~NetPage() = default;

int NetPage::selectedRow() const {
    const QModelIndex current = m_lbxNet->currentIndex();
    return current.isValid() ? current.row() : -1;
}

THDInfo* NetPage::selectedEntry() const {
    const int row = selectedRow();
    // Row 0 is the title and -1 means no row, so only rows from 1 upward map to entries.
    return row >= 1 ? m_list.entryAtRow(row) : nullptr;
}

void NetPage::addButton(QAbstractButton* button) {
    button->setParent(this);
    // Each new button is inserted at btnMore's index, so it lands directly above btnMore and
    // buttons read top to bottom in the order they were added.
    m_buttons->insertWidget(m_buttons->indexOf(m_btnMore), button);
}

void NetPage::addPanel(QWidget* panel) {
    panel->setParent(this);
    m_listColumn->addWidget(panel, 1);
}

QAction* NetPage::addMenuItem(const QString& text, QAction* before) {
    auto* action = new QAction(text, m_pmMore);
    m_pmMore->insertAction(before ? before : m_closingStart, action);
    return action;
}

QAction* NetPage::addMenuSeparator(QAction* before) {
    return m_pmMore->insertSeparator(before ? before : m_closingStart);
}

// Only the first closing item becomes m_closingStart, and later ones go between it and refresh.
// Example: adding "server mode" gives [server mode, refresh]; then addMenuItem("X") gives [X,
// server mode, refresh].
QAction* NetPage::addClosingMenuItem(const QString& text) {
    auto* action = new QAction(text, m_pmMore);
    m_pmMore->insertAction(m_muRefresh, action);
    if (m_closingStart == m_muRefresh) {
        m_closingStart = action;
    }
    return action;
}

void NetPage::btnMoreClick() {
    // Opens the menu at the button's bottom-left corner, just under it.
    m_pmMore->popup(m_btnMore->mapToGlobal(QPoint(0, m_btnMore->height())));
}

}  // namespace station::devices::ui
