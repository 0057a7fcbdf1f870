// Drives gbConfig as an operator does, for the page tests of this folder.
#pragma once

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "DeviceUiFixture.h"
#include "Typing.h"
#include "devices/ui/AdvSetDialog.h"
#include "devices/ui/ConfigPage.h"

namespace station::test {

// The six line edits in the order that texts() and look() read them, so every digit string and
// '|'-joined text in these tests follows it: the fifth and sixth places are always the two
// shift-time editors.
inline const char* const kEditors[] = {"etMachine",      "etName",   "etAddr",
                                       "etBrushBetween", "etClass1", "etClass2"};

// The page with the advanced settings dialog played by the test instead of run modally.
class ScriptedConfigPage : public devices::ui::ConfigPage {
public:
    using devices::ui::ConfigPage::ConfigPage;

    // Works the dialog as the operator would and closes it with its OK or Cancel.
    std::function<void(devices::ui::AdvSetDialog&)> advSet;
    // Counts each call of execAdvSetDialog, including calls where no script is set and the test is
    // failed.
    int advSetShown = 0;

protected:
    // Stands in for the modal run: it counts the call and fails the test if no script was given.
    // Otherwise it hands the page's own dialog to advSet and reports true only if the script left
    // the dialog accepted.
    bool execAdvSetDialog() override {
        ++advSetShown;
        devices::ui::AdvSetDialog& dialog = *advSetDialog();
        if (!advSet) {
            QTest::qFail("unexpected advanced settings dialog", __FILE__, __LINE__);
            return false;
        }
        // Presetting Rejected means a script that never presses OK counts as a cancel, and a
        // result left from an earlier opening of the same dialog cannot carry over.
        dialog.setResult(QDialog::Rejected);
        advSet(dialog);
        return dialog.result() == QDialog::Accepted;
    }
};

// Builds a ScriptedConfigPage over the station's editor, device list and prompter. It finds
// controls by object name and reads the page back as the strings the tests compare.
struct ConfigPageDriver {
    explicit ConfigPageDriver(DeviceStation& station)
        : page(*station.editor, station.list, station.prompter) {
        // A fixed start size, so layouts and snapshots begin from the same geometry;
        // looksFollowTheState grows the page from here.
        page.resize(820, 400);
    }
    // Returns whether the window was exposed; callers check it before sending any mouse or key
    // event.
    bool show() {
        page.show();
        return QTest::qWaitForWindowExposed(&page);
    }
    // Returns null when no QLineEdit has that name; texts() and look() use the result unchecked,
    // so each name in kEditors must exist on the page.
    QLineEdit* edit(const char* name) const {
        return page.findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    QPushButton* button(const char* name) const {
        return page.findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // A failed check returns from click only, so the calling test goes on, already marked failed.
    void click(const char* name) const {
        QPushButton* target = button(name);
        QVERIFY2(target, name);
        QVERIFY2(target->isVisible() && target->isEnabled(), name);
        QTest::mouseClick(target, Qt::LeftButton);
    }
    // Sets the list's current index directly, with no mouse event, unlike the tests that click a
    // row's centre.
    void select(int row) const {
        page.list()->setCurrentIndex(page.list()->model()->index(row, 0));
    }
    // Replaces what an editor holds, typing like the operator.
    void retype(const char* name, const QString& text) const {
        QLineEdit* target = edit(name);
        target->selectAll();
        QTest::keyClick(target, Qt::Key_Delete);
        TypeText(target, text);
    }
    // An empty page gives "||||:|:", because the two masked time editors show their ':' even when
    // empty.
    QString texts() const {
        QStringList values;
        for (const char* name : kEditors) {
            values << edit(name)->text();
        }
        return values.join(QLatin1Char('|'));
    }
    // The page's look in one line: the editors' frames and read-only flags, which confirm
    // buttons show, and whether the record buttons and the list take clicks.
    QString look() const {
        QString frames;
        QString readOnly;
        for (const char* name : kEditors) {
            frames += edit(name)->hasFrame() ? QLatin1Char('1') : QLatin1Char('0');
            readOnly += edit(name)->isReadOnly() ? QLatin1Char('1') : QLatin1Char('0');
        }
        // Uses isVisibleTo(&page), so a confirm button counts as shown whenever it is not hidden
        // within the page, whether or not the page itself is on screen.
        auto shown = [this](const char* name) {
            return button(name)->isVisibleTo(&page) ? QStringLiteral("1") : QStringLiteral("0");
        };
        auto enabled = [this](const char* name) {
            return button(name)->isEnabled() ? QStringLiteral("1") : QStringLiteral("0");
        };
        return QStringLiteral(
                   "frames:%1 readonly:%2 ok:%3 cancel:%4 adv:%5 add:%6 edit:%7 "
                   "delete:%8 list:%9")
            .arg(frames, readOnly, shown("btnOk"), shown("btnCancel"), shown("btnAdvSet"),
                 enabled("btAdd"), enabled("btEdit"), enabled("btDelete"),
                 page.list()->isEnabled() ? QStringLiteral("1") : QStringLiteral("0"));
    }

    ScriptedConfigPage page;
};

// Viewing: flat read-only editors, no confirm or advanced buttons, and the record buttons and list
// take clicks.
inline const QString kViewingLook = QStringLiteral(
    "frames:000000 readonly:111111 ok:0 cancel:0 adv:0 add:1 edit:1 delete:1 list:1");
// Inserting: framed writable editors with OK and Cancel shown, the advanced button hidden, and the
// record buttons and list disabled.
inline const QString kInsertingLook = QStringLiteral(
    "frames:111111 readonly:000000 ok:1 cancel:1 adv:0 add:0 edit:0 delete:0 list:0");
// Editing differs from inserting only in showing btnAdvSet.
inline const QString kEditingLook = QStringLiteral(
    "frames:111111 readonly:000000 ok:1 cancel:1 adv:1 add:0 edit:0 delete:0 list:0");

// Stores one fixed device carrying the given LED text and returns what the repository's insert
// returns.
inline qint64 StoreWithLedText(DeviceStation& station, const QString& ledText) {
    devices::DeviceRecord record;
    record.machine = QStringLiteral("A00000000001");
    record.name = QStringLiteral("设备1");
    record.addr = 1;
    record.brushBetween = 8;
    record.ledText = ledText;
    return station.repository->insert(record);
}

}  // namespace station::test
