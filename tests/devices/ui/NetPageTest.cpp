// gbNet over a real network device list and Config table.
#include <QAction>
#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "DeviceUiFixture.h"
#include "common/SkinPackage.h"
#include "common/TextHelpers.h"
#include "devices/NetListModel.h"
#include "devices/SkinRows.h"
#include "devices/ui/NetPage.h"
#include "devices/ui/SkinRowDelegate.h"
#include "link/CommandExchange.h"

using namespace station;
using namespace station::devices;
using station::devices::ui::NetPage;

namespace {

// Reads the map that the list model exposes under SubItemsRole for one row; Item takes one named
// field from it as text, and an absent name gives an empty string.
QVariantMap SubItemsOf(const NetPage& page, int row) {
    return page.list()->model()->index(row, 0).data(SubItemsRole).toMap();
}

QString Item(const NetPage& page, int row, const char* name) {
    return SubItemsOf(page, row).value(QString::fromLatin1(name)).toString();
}

}  // namespace

class NetPageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void controls();
    void rowsFollowTheList();
    void timerRedrawsRows();
    void selectedEntry();
    void deletingADeviceNeverSelectsAnother_data();
    void deletingADeviceNeverSelectsAnother();
    void moreMenuRefreshes();
    void laterButtonsJoinTheColumn();
    void moreMenuOrder();
    void renders();

private:
    SkinPackage m_skin;
};

// Loads the skin package once for all test functions from the build directory, reporting its note
// if loading fails, and applies its style sheet to the whole application so the rows are laid out
// as skinned.
void NetPageTest::initTestCase() {
    QVERIFY2(m_skin.load(QStringLiteral(STATION_BINARY_DIR "/Ravlin.mlx")),
             qPrintable(m_skin.note()));
    qApp->setStyleSheet(m_skin.styleSheet());
}

void NetPageTest::cleanupTestCase() {
    // Clearing the style sheet stops the application-wide skin from carrying into anything that
    // runs after this test case.
    qApp->setStyleSheet(QString());
}

void NetPageTest::controls() {
    test::DeviceStation station;
    NetPage page(*station.net);
    QCOMPARE(page.objectName(), QStringLiteral("gbNet"));
    // The list must be found by its object name and also be the same object that list() returns.
    QListView* list = page.findChild<QListView*>(QStringLiteral("lbxNet"));
    QCOMPARE(list, page.list());
    QCOMPARE(list->property("skin").toString(), QStringLiteral("listbox.net"));
    QVERIFY(qobject_cast<NetListModel*>(list->model()));
    QVERIFY(qobject_cast<devices::ui::SkinRowDelegate*>(list->itemDelegate()));

    auto* timer = page.findChild<QTimer*>(QStringLiteral("tmrUpdateInfo"));
    QVERIFY(timer);
    // The update timer ticks once a second and is already running once the page is constructed.
    QCOMPARE(timer->interval(), 1000);
    QVERIFY(timer->isActive());

    auto* more = page.findChild<QPushButton*>(QStringLiteral("btnMore"));
    QVERIFY(more);
    QCOMPARE(more->text(), QStringLiteral("更多..."));
    QCOMPARE(more->property("skin").toString(), QStringLiteral("button"));
    auto* menu = page.findChild<QMenu*>(QStringLiteral("pmMore"));
    QVERIFY(menu);
    // Before any subsystem adds items, the more menu holds only the refresh action.
    QCOMPARE(menu->actions().size(), 1);
    QAction* refresh = menu->actions().first();
    QCOMPARE(refresh->objectName(), QStringLiteral("muRefresh"));
    QCOMPARE(refresh->text(), QStringLiteral("刷新(&R)"));
    QCOMPARE(page.refreshAction(), refresh);
}

void NetPageTest::rowsFollowTheList() {
    test::DeviceStation station;
    station.storeDevices(2);
    NetPage page(*station.net);
    // Row 0 is a title row, so before start() only it exists; start() then adds the two stored
    // devices as rows 1 and 2.
    QCOMPARE(page.list()->model()->rowCount(), 1);
    station.start();
    QCOMPARE(page.list()->model()->rowCount(), 3);
    QCOMPARE(Item(page, 2, "item.title"), QStringLiteral("设备2"));
    // A stored device that has never been seen shows 断开 as its state and 未连接 as its last time.
    QCOMPARE(Item(page, 2, "item.ver"), QStringLiteral("断开"));
    QCOMPARE(Item(page, 2, "item.lsttime"), QStringLiteral("未连接"));

    // An unknown terminal gets a row of its own.
    station.net->MarkDeviceSeen(QStringLiteral("ZZ0000000001"), QStringLiteral("192.168.1.50"),
                                QString());
    // The unknown terminal is appended after the registered devices as row 3, named <未命名设备>, with
    // its machine code as remark and the address passed in.
    QCOMPARE(page.list()->model()->rowCount(), 4);
    QCOMPARE(Item(page, 3, "item.title"), QStringLiteral("<未命名设备>"));
    QCOMPARE(Item(page, 3, "item.ver"), QStringLiteral("联机"));
    QCOMPARE(Item(page, 3, "item.remark"), QStringLiteral("ZZ0000000001"));
    QCOMPARE(Item(page, 3, "item.destip"), QStringLiteral("192.168.1.50"));

    // A known one is marked in its own row.
    station.clock.advance(90);
    // The lower-case code still updates row 1 of A00000000001 without adding a row, so the match
    // ignores case; the clock advanced by 90 makes the shown time the moment of this call rather
    // than start time.
    station.net->MarkDeviceSeen(QStringLiteral("a00000000001"), QStringLiteral("192.168.1.51"),
                                QString());
    QCOMPARE(page.list()->model()->rowCount(), 4);
    QCOMPARE(Item(page, 1, "item.ver"), QStringLiteral("联机"));
    QCOMPARE(Item(page, 1, "item.lsttime"), DateTimeText(station.clock.now()));

    station.net->ClearNetEntries(QStringLiteral("ZZ0000000001"));
    // Clearing the unknown terminal removes its row, leaving the title and the two devices.
    QCOMPARE(page.list()->model()->rowCount(), 3);
}

void NetPageTest::timerRedrawsRows() {
    test::DeviceStation station;
    station.storeDevices(1);
    station.start();
    NetPage page(*station.net);
    // Row 1 holds the first device, since row 0 is the title; DrawNetRow overwrites its state
    // column with a caller's text.
    THDInfo* entry = station.net->entryAtRow(1);
    station.net->DrawNetRow(*entry, QStringLiteral("正在下载"));
    QCOMPARE(Item(page, 1, "item.ver"), QStringLiteral("正在下载"));

    // The next tick draws the entry's own state again.
    QSignalSpy redrawn(station.net.get(), &NetDeviceList::entryChanged);
    // Waits up to five seconds for a one-second tick; the first entryChanged names row 1, and
    // afterwards the row shows the entry's own 断开 again instead of the drawn text.
    QVERIFY(redrawn.wait(5000));
    QCOMPARE(redrawn.first().at(0).toInt(), 1);
    QCOMPARE(Item(page, 1, "item.ver"), QStringLiteral("断开"));
}

void NetPageTest::selectedEntry() {
    test::DeviceStation station;
    station.storeDevices(2);
    station.start();
    NetPage page(*station.net);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // With nothing chosen selectedRow is -1; choosing the title row 0 below gives a row but still
    // no entry, so selectedEntry stays null in both cases.
    QCOMPARE(page.selectedRow(), -1);
    QCOMPARE(page.selectedEntry(), nullptr);

    page.list()->setCurrentIndex(page.list()->model()->index(0, 0));
    QCOMPARE(page.selectedRow(), 0);
    QCOMPARE(page.selectedEntry(), nullptr);

    const QModelIndex second = page.list()->model()->index(2, 0);
    // A real mouse click on the centre of row 2 selects the second device the same way a user
    // would.
    QTest::mouseClick(page.list()->viewport(), Qt::LeftButton, {},
                      page.list()->visualRect(second).center());
    QCOMPARE(page.selectedRow(), 2);
    QVERIFY(page.selectedEntry());
    QCOMPARE(page.selectedEntry()->machine, QStringLiteral("A00000000002"));
}

void NetPageTest::moreMenuRefreshes() {
    test::DeviceStation station;
    station.storeDevices(1);
    station.start();
    NetPage page(*station.net);
    // As the composition root wires it.
    QObject::connect(page.refreshAction(), &QAction::triggered, station.net.get(),
                     [&station] { station.net->refresh(*station.repository); });
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    station.net->MarkDeviceSeen(QStringLiteral("ZZ0000000001"), QStringLiteral("10.0.0.9"),
                                QString());
    station.store(QStringLiteral("A00000000002"), QStringLiteral("设备2"));
    // store only writes Config, so the list still has three rows: title, device 1 and the unknown
    // terminal, with device 2 not yet listed.
    QCOMPARE(page.list()->model()->rowCount(), 3);

    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("btnMore")), Qt::LeftButton);
    // Polls until the menu is shown, rather than checking once right after the click.
    QTRY_VERIFY(page.moreMenu()->isVisible());
    page.refreshAction()->trigger();
    page.moreMenu()->hide();

    // The unregistered terminal is forgotten, the new device listed.
    QCOMPARE(page.list()->model()->rowCount(), 3);
    QCOMPARE(Item(page, 1, "item.remark"), QStringLiteral("A00000000001"));
    QCOMPARE(Item(page, 2, "item.remark"), QStringLiteral("A00000000002"));
    // find confirms the terminal is gone from the network list itself, not only from the view's
    // rows.
    QCOMPARE(station.net->find(QStringLiteral("ZZ0000000001")), nullptr);
}

void NetPageTest::laterButtonsJoinTheColumn() {
    test::DeviceStation station;
    NetPage page(*station.net);
    auto* search = new QPushButton(QStringLiteral("搜索设备"));
    page.addButton(search);
    // addButton takes the button into the page as its parent.
    QCOMPARE(search->parent(), &page);
    // A fixed size gives the layout room to put the button column beside the list before the
    // positions are compared.
    page.resize(700, 360);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto* more = page.findChild<QPushButton*>(QStringLiteral("btnMore"));
    QVERIFY(search->isVisible());
    // Stacked in one column right of the list, the new button above btnMore.
    QCOMPARE(search->x(), more->x());
    // The bottom edge of the new button lies above btnMore's top, so the two do not overlap.
    QVERIFY(search->geometry().bottom() < more->y());
    QVERIFY(search->x() > page.list()->geometry().right());
}

// Whatever order the subsystems add their items in, server mode and refresh close the menu.
void NetPageTest::moreMenuOrder() {
    test::DeviceStation station;
    NetPage page(*station.net);
    // Added first, yet the expected order below puts the closing item just before refresh, after
    // every later item.
    QAction* serverMode = page.addClosingMenuItem(QStringLiteral("服务器连接模式"));
    QAction* info = page.addMenuItem(QStringLiteral("获取设备信息"));
    page.addMenuItem(QStringLiteral("同步电脑时间到设备"));
    page.addMenuSeparator();
    QAction* reread = page.addMenuItem(QStringLiteral("重新读取设备数据"));
    page.addMenuItem(QStringLiteral("升级设备软件"));
    // A later group placed in front of another.
    page.addMenuItem(QStringLiteral("检测相机并访问"), info);
    QStringList texts;
    for (QAction* action : page.moreMenu()->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    // Ordinary items keep their adding order apart from the one placed before info, the separator
    // stays where it was added, and the closing item and refresh come last.
    QCOMPARE(texts,
             (QStringList{"检测相机并访问", "获取设备信息", "同步电脑时间到设备", "-",
                          "重新读取设备数据", "升级设备软件", "服务器连接模式", "刷新(&R)"}));
    QCOMPARE(page.moreMenu()->actions().last(), page.refreshAction());
    QCOMPARE(page.moreMenu()->actions().at(texts.size() - 2), serverMode);
    // reread, added after info, also stays after it once the camera item has been placed in front
    // of info.
    QVERIFY(page.moreMenu()->actions().indexOf(reread) > page.moreMenu()->actions().indexOf(info));
}

void NetPageTest::renders() {
    test::DeviceStation station;
    station.storeDevices(2);
    station.start();
    station.net->MarkDeviceSeen(QStringLiteral("A00000000001"), QStringLiteral("192.168.1.51"),
                                QString());
    station.net->MarkDeviceSeen(QStringLiteral("ZZ0000000001"), QStringLiteral("192.168.1.50"),
                                QString());
    NetPage page(*station.net);
    page.resize(820, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Selecting row 1 makes the snapshot include a highlighted row.
    page.list()->setCurrentIndex(page.list()->model()->index(1, 0));
    test::Snapshot(page, QStringLiteral("net"));

    // What the delegate paints into each row shown, in the order of the entries.
    const QString seen = DateTimeText(station.clock.now());
    // Row 0 expects no texts; registered devices show <IP未设置>, seen entries show the clock's
    // current time and 联机, and the unknown terminal shows the address it was seen from.
    const QList<QStringList> expected{
        {},
        {"设备1", "A00000000001", "<IP未设置>", seen, "联机"},
        {"设备2", "A00000000002", "<IP未设置>", "未连接", "断开"},
        {"<未命名设备>", "ZZ0000000001", "192.168.1.50", seen, "联机"},
    };
    QListView* list = page.list();
    // ShownRowsDiffer checks the row count, that each row lies inside the viewport, that each row
    // paints all its expected texts, and that none paints another row's machine code.
    const QString differs = test::ShownRowsDiffer(*list, expected);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    // The first painted string belongs to row 0, which must paint nothing.
    QCOMPARE(test::PaintedRowTexts(*list).first(), QString());  // the title row carries no text
}

// Deleting a device takes its terminal off the network list; when that terminal was the one
// selected, nothing is selected afterwards, so a command cannot reach a terminal nobody chose.
void NetPageTest::deletingADeviceNeverSelectsAnother_data() {
    // selected and deleted are list rows, and row n holds device n because row 0 is the title; the
    // configuration list shares that order.
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<QString>("stillSelected");  // empty: nothing selected
    QTest::newRow("selected, middle row") << 2 << 2 << QString();
    QTest::newRow("selected, last row") << 3 << 3 << QString();
    QTest::newRow("selected, first row") << 1 << 1 << QString();
    // Deleting device 1 while device 3 is selected must leave device 3 selected, although its row
    // moves up.
    QTest::newRow("another device") << 3 << 1 << QStringLiteral("A00000000003");
}

void NetPageTest::deletingADeviceNeverSelectsAnother() {
    QFETCH(int, selected);
    QFETCH(int, deleted);
    QFETCH(QString, stillSelected);
    test::DeviceStation station;
    station.storeDevices(3);
    station.database->execute(QStringLiteral("UPDATE Config SET IPAddr = '127.0.0.1'"));
    station.start();
    NetPage page(*station.net);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QListView* list = page.list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(selected, 0)).center());
    // Before deleting, the click must have selected the device of that row.
    QCOMPARE(page.selectedEntry()->machine, QStringLiteral("A0000000000%1").arg(selected));

    station.editor->remove(deleted);  // the configuration list has the same order
    // Deleting one of the three devices leaves two entries in the network list.
    QCOMPARE(station.net->count(), 2);

    test::FixedKeys keys;
    // The selected row is fetched from the page through the lambda when a command is sent, so the
    // check sees the selection as it is after the deletion.
    link::CommandExchange commands(*station.net, [&page] { return page.selectedRow(); }, keys,
                                   station.prompter, {});
    if (stillSelected.isEmpty()) {
        // The scripted prompter answers OK to the one message expected here.
        station.prompter.answer(mb::kIdOk);
        // With nothing selected, sending returns null, shows 请先选择设备! once, and the list's
        // selection model holds no index.
        QCOMPARE(commands.SendToSelectedDevice(nullptr, 0), nullptr);
        QCOMPARE(station.prompter.texts(), QStringList{QStringLiteral("请先选择设备!")});
        QCOMPARE(page.selectedRow(), -1);
        QVERIFY(list->selectionModel()->selectedIndexes().isEmpty());
    } else {
        // When another device stays selected, sending reaches that terminal without any prompt.
        devices::THDInfo* target = commands.SendToSelectedDevice(nullptr, 0);
        QVERIFY(target);
        QCOMPARE(target->machine, stillSelected);
        QVERIFY(station.prompter.asked().isEmpty());
    }
}

QTEST_MAIN(NetPageTest)
#include "NetPageTest.moc"
