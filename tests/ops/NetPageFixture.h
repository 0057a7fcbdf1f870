#pragma once

#include <QAction>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "OpsFixture.h"
#include "devices/ui/NetPage.h"

namespace station::test {

// The network page over a test station, driven as the operator does: its list selects the
// terminal that commands go to.
struct NetPageDriver {
    explicit NetPageDriver(OpsStation& station) : page(*station.net) {
        station.selection = [this] { return page.selectedRow(); };
        page.addClosingMenuItem(QStringLiteral("服务器连接模式"));  // as the window adds it
    }
    // Clicks the row; true when it is selected then.
    bool select(int row) {
        if (!QTest::qWaitForWindowExposed(&page)) {
            return false;
        }
        QListView* list = page.list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 0)).center());
        return page.selectedRow() == row;
    }
    QPushButton* button(const char* name) {
        return page.findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QAction* item(const char* name) {
        return page.moreMenu()->findChild<QAction*>(QString::fromLatin1(name));
    }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    void trigger(const char* name) { item(name)->trigger(); }

    devices::ui::NetPage page;
};

}  // namespace station::test
