// A device drop-down list filled from Config.
#include <QComboBox>
#include <QTest>

#include "DeviceUiFixture.h"
#include "devices/DeviceCombo.h"
#include "devices/ui/DeviceComboBox.h"

using namespace station;
using namespace station::devices;
using station::devices::ui::FillDeviceComboBox;

namespace {

// Collects every item text in index order, so that a whole filled list can be checked with one
// QCOMPARE.
QStringList Items(const QComboBox& combo) {
    QStringList items;
    for (int i = 0; i < combo.count(); ++i) {
        items << combo.itemText(i);
    }
    return items;
}

}  // namespace

class DeviceComboBoxTest : public QObject {
    Q_OBJECT
private slots:
    void fills_data();
    void fills();
    void valuesAreDeviceIds();
    void fillingAgainReplaces();
};

void DeviceComboBoxTest::fills_data() {
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<bool>("withAllItem");
    QTest::addColumn<QStringList>("items");
    // The expected lists put [全部] after the devices, not before them; the "empty Config" row shows
    // that withAllItem still adds that item when Config holds no device.
    QTest::newRow("with [全部]") << QStringList{"A", "B"} << true
                                 << QStringList{"A", "B", "[全部]"};
    QTest::newRow("without") << QStringList{"A", "B"} << false << QStringList{"A", "B"};
    QTest::newRow("empty Config") << QStringList{} << true << QStringList{"[全部]"};
}

void DeviceComboBoxTest::fills() {
    QFETCH(QStringList, devices);
    QFETCH(bool, withAllItem);
    QFETCH(QStringList, items);
    test::DeviceStation station;
    for (int i = 0; i < devices.size(); ++i) {
        // Machine codes come from the 1-based position, so the first device is stored as
        // "A00000000001" and named by the row's devices list.
        station.store(QStringLiteral("A0000000000%1").arg(i + 1), devices.at(i));
    }
    QComboBox combo;
    FillDeviceComboBox(combo, DeviceChoices(*station.repository, withAllItem));
    QCOMPARE(Items(combo), items);
    // A fresh fill leaves the first item current, which is a device when there is one and [全部]
    // when Config is empty.
    QCOMPARE(combo.currentIndex(), 0);
    QCOMPARE(combo.currentText(), items.first());
}

void DeviceComboBoxTest::valuesAreDeviceIds() {
    test::DeviceStation station;
    const qint64 a = station.store(QStringLiteral("A00000000001"), QStringLiteral("A"));
    const qint64 b = station.store(QStringLiteral("A00000000002"), QStringLiteral("B"));
    QComboBox combo;
    FillDeviceComboBox(combo, DeviceChoices(*station.repository));
    // Each device item carries as data the id that store returned from the insert, so a choice
    // leads back to its Config row; the [全部] item at index 2 carries no data at all.
    QCOMPARE(combo.itemData(0).toLongLong(), a);
    QCOMPARE(combo.itemData(1).toLongLong(), b);
    QVERIFY(!combo.itemData(2).isValid());
}

void DeviceComboBoxTest::fillingAgainReplaces() {
    test::DeviceStation station;
    station.store(QStringLiteral("A00000000001"), QStringLiteral("A"));
    QComboBox combo;
    // The stray item and the later move to index 1 check that a second fill replaces the old items
    // instead of appending, and resets the current index to 0.
    combo.addItem(QStringLiteral("旧项"));
    FillDeviceComboBox(combo, DeviceChoices(*station.repository));
    combo.setCurrentIndex(1);
    station.store(QStringLiteral("A00000000002"), QStringLiteral("B"));
    FillDeviceComboBox(combo, DeviceChoices(*station.repository));
    // B, stored between the two fills, appears, so each fill reads Config again rather than
    // reusing the earlier choices.
    QCOMPARE(Items(combo), (QStringList{"A", "B", "[全部]"}));
    QCOMPARE(combo.currentIndex(), 0);
}

QTEST_MAIN(DeviceComboBoxTest)
#include "DeviceComboBoxTest.moc"
