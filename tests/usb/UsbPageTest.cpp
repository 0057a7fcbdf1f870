// The USB page over the session: its controls, the pickers, the buttons and the options dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

#include "UsbFixture.h"
#include "db/SqlDateTime.h"
#include "usb/DiskFormatter.h"
#include "usb/ui/ExportSetDialog.h"
#include "usb/ui/UsbPage.h"

using namespace station;
using namespace station::test;

namespace {

// Every call returns a result with a false first field, an empty second field and a fixed message,
// so a format request from the page never succeeds.
class NoFormat final : public usb::DiskFormatter {
public:
    Result format(const QString&) override {
        return {false, QString(), QStringLiteral("不格式化")};
    }
};

struct PageStation : UsbStation {
    // UsbStation is built first, so *session already exists here; formatter is declared before
    // page, so it is constructed before the page takes a reference to it.
    PageStation() : page(*session, prompter, formatter) {
        // Replaces the modal run of a dialog: each run is counted, and while setOptions is empty
        // the result is Rejected. The cast means only the export options dialog may be run through
        // this hook.
        page.setDialogRunner([this](QDialog& dialog) {
            ++dialogs;
            return setOptions ? setOptions(static_cast<usb::ui::ExportSetDialog&>(dialog))
                              : int(QDialog::Rejected);
        });
    }
    template <typename T>
    T* find(const char* name) {
        // Searches the page's children recursively by object name; a miss is logged with the name
        // before the caller goes on to use the null pointer.
        T* widget = page.findChild<T*>(QString::fromLatin1(name));
        if (!widget) {
            qWarning("no %s", name);
        }
        return widget;
    }
    void click(const char* name) {
        QWidget* button = find<QPushButton>(name);
        // Sends a real press and release at the button's centre, so the page reacts as it would to
        // a user click.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    // import.cmd sits at the root of the disk whose path was stored in root by plug.
    QString importCmd() const { return QDir(root).filePath(QStringLiteral("import.cmd")); }

    NoFormat formatter;
    usb::ui::UsbPage page;
    int dialogs = 0;
    std::function<int(usb::ui::ExportSetDialog&)> setOptions;
    QString root;
};

}  // namespace

class UsbPageTest : public QObject {
    Q_OBJECT
private slots:
    void controlsAndTexts() {
        PageStation s;
        s.addTerminal(QStringLiteral("A00000000001"), QStringLiteral("一号门"));
        // No arrival notice is sent, so no import starts; openPage then fills the pickers from the
        // plugged folder and the one terminal.
        s.volumes.plug(QStringLiteral("e"), QStringLiteral("FAT32"), 8004304896, false);
        s.session->openPage();
        QCOMPARE(s.page.objectName(), QStringLiteral("gbUdisk"));
        QVERIFY(s.find<QWidget>("pnlUdiskMain"));
        QCOMPARE(s.find<QLabel>("StaticText1")->text(), QStringLiteral("设备列表:"));
        QCOMPARE(s.find<QLabel>("txtTimeScope")->text(), QStringLiteral("指定时间:"));
        auto* drives = s.find<QComboBox>("cbUDisk");
        QCOMPARE(drives->count(), 1);
        // 8004304896 / 2^30 ≈ 7.45, and the label E is the plugged name upper-cased by
        // FakeVolumes.
        QVERIFY(drives->currentText().endsWith(QStringLiteral(" [E 7.45GB]")));
        auto* devices = s.find<QComboBox>("cbxYTJList");
        QCOMPARE(devices->count(), 1);
        QCOMPARE(devices->currentText(), QStringLiteral("一号门"));
        auto* fromExport = s.find<QCheckBox>("chkReadFromExport");
        QCOMPARE(fromExport->text(), QStringLiteral("从Export文件读取"));
        QCOMPARE(
            fromExport->toolTip(),
            QStringLiteral(
                "优先从U盘上的Export.cmd文件中读取数据，如果没有此文件则从DCIM目录中读取照片。"));
        auto* dest = s.find<QComboBox>("cbbDest");
        QCOMPARE(dest->count(), 2);
        QCOMPARE(dest->itemText(0), QStringLiteral("电脑硬盘"));
        QCOMPARE(dest->itemText(1), QStringLiteral("云平台"));
        QCOMPARE(dest->currentIndex(), 0);
        // The second destination entry maps to the cloud destination as soon as the index changes.
        dest->setCurrentIndex(1);
        QCOMPARE(s.session->destination(), usb::ImportDestination::Cloud);
        fromExport->click();
        QVERIFY(s.session->fromExportFile());
        // NULL shows the zero date-time.
        QCOMPARE(s.find<QDateEdit>("dpLastDate")->date(), QDate(1899, 12, 30));
        QCOMPARE(s.find<QTimeEdit>("dpLastTime")->time(), QTime(0, 0));
    }

    void timePickerStoresAtOnce() {
        PageStation s;
        const qint64 id = s.addTerminal(QStringLiteral("A00000000001"), QStringLiteral("一号门"));
        s.session->openPage();
        // Each picker change is written through the session at once; after both, the terminal's
        // row holds the combined date and time.
        s.find<QDateEdit>("dpLastDate")->setDate(QDate(2024, 3, 1));
        s.find<QTimeEdit>("dpLastTime")->setTime(QTime(8, 30));
        QCOMPARE(s.database->scalar(QStringLiteral("SELECT lstTime FROM Config WHERE ID = ?"), {id})
                     .toString(),
                 QStringLiteral("2024-03-01 08:30:00"));
        // Showing a terminal's time stores nothing.
        s.database->execute(QStringLiteral("UPDATE Config SET lstTime = NULL"));
        // Reopening shows the NULL as the zero date-time without writing that value back.
        s.session->openPage();
        QVERIFY(s.database->scalar(QStringLiteral("SELECT lstTime FROM Config")).isNull());
    }

    void importWithoutDisk() {
        PageStation s;
        // The answer is queued ahead of the message box that the click raises.
        s.prompter.answer(mb::kIdOk);
        s.click("btnImport");
        QCOMPARE(s.prompter.texts(), QStringList{QStringLiteral("未检测到U盘！")});
        QCOMPARE(s.import.calls.load(), 0);
    }

    void exportRefusalsComeBeforeTheDialog() {
        PageStation s;
        s.prompter.answer(mb::kIdOk);
        // First click: no disk. Second: an NTFS disk but no terminal, and the device message wins,
        // so the device check runs before the file-system check. Third: with a terminal, only the
        // NTFS refusal is left.
        s.click("btnUSBExport");
        s.root = s.volumes.plug(QStringLiteral("e"), QStringLiteral("NTFS"), 1, false);
        s.session->openPage();
        s.prompter.answer(mb::kIdOk);
        s.click("btnUSBExport");
        s.addTerminal(QStringLiteral("A00000000001"), QStringLiteral("一号门"));
        s.session->openPage();
        s.prompter.answer(mb::kIdOk);
        s.click("btnUSBExport");
        QCOMPARE(s.prompter.texts(),
                 (QStringList{QStringLiteral("未检测到U盘！"),
                              QStringLiteral("请指定需要导出哪台设备的参数！"),
                              QStringLiteral("U盘文件系统为：NTFS,请使用FAT32格式U盘！")}));
        // All three refusals happen before the options dialog would run, and none of them writes
        // import.cmd.
        QCOMPARE(s.dialogs, 0);
        QVERIFY(!QFile::exists(s.importCmd()));
    }

    void exportThroughTheOptionsDialog() {
        PageStation s;
        // One terminal at address 3 and one card marked used, so the export summary counts one
        // card.
        s.addTerminal(QStringLiteral("A00000000001"), QStringLiteral("一号门"), 3);
        s.addCard(QStringLiteral("00000001"), QStringLiteral("京A1"), 1);
        s.root = s.volumes.plug(QStringLiteral("e"), QStringLiteral("FAT32"), 1, false);
        s.session->openPage();
        // The page creates the options dialog before any export. Its defaults are a 15-day maximum
        // within 0..365, a 1-day minimum, the disk check off, and parameters and cards on.
        usb::ui::ExportSetDialog* dialog = s.page.exportSetDialog();
        QCOMPARE(dialog->objectName(), QStringLiteral("TfmExportSet"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("U盘导出设置"));
        auto* max = dialog->findChild<QSpinBox*>(QStringLiteral("etFromMax"));
        QCOMPARE(max->value(), 15);
        QCOMPARE(max->minimum(), 0);
        QCOMPARE(max->maximum(), 365);
        QCOMPARE(dialog->findChild<QSpinBox*>(QStringLiteral("etFromMin"))->value(), 1);
        QVERIFY(!dialog->findChild<QCheckBox*>(QStringLiteral("chkCheckUDisk"))->isChecked());
        QVERIFY(dialog->findChild<QCheckBox*>(QStringLiteral("chkParam"))->isChecked());
        QVERIFY(dialog->findChild<QCheckBox*>(QStringLiteral("chkCard"))->isChecked());

        // Cancelled: nothing written.
        s.click("btnUSBExport");
        // setOptions is still empty, so the runner returns Rejected and the export stops before
        // writing anything.
        QCOMPARE(s.dialogs, 1);
        QVERIFY(!QFile::exists(s.importCmd()));

        // Turns parameters off and the day limit on at 30, then accepts, so the runner returns
        // Accepted.
        s.setOptions = [](usb::ui::ExportSetDialog& d) {
            d.findChild<QCheckBox*>(QStringLiteral("chkParam"))->setChecked(false);
            d.findChild<QCheckBox*>(QStringLiteral("chkMaxDays"))->setChecked(true);
            d.findChild<QSpinBox*>(QStringLiteral("etFromMax"))->setValue(30);
            d.accept();
            return d.result();
        };
        s.prompter.answer(mb::kIdOk);
        s.click("btnUSBExport");
        QCOMPARE(s.prompter.texts(),
                 QStringList{QStringLiteral("最大获取天数: 30\r\n导出卡片: 1 张\r\n")});
        // The same dialog keeps its choices for the next export.
        s.setOptions = [](usb::ui::ExportSetDialog& d) {
            // Accepting without changes still gives 30 days, because the page reuses the same
            // dialog object and its settings.
            d.accept();
            return d.result();
        };
        s.prompter.answer(mb::kIdOk);
        s.click("btnUSBExport");
        QCOMPARE(s.prompter.texts().constLast(),
                 QStringLiteral("最大获取天数: 30\r\n导出卡片: 1 张\r\n"));
        QFile file(s.importCmd());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The command file starts with a JSON line that carries copy_max 30 and ends in CRLF.
        QVERIFY(file.readAll().startsWith("{\"CMD\":\"temp_value\",\"copy_max\":30}\r\n"));
    }
};

QTEST_MAIN(UsbPageTest)
#include "UsbPageTest.moc"
