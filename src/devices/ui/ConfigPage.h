#pragma once

#include <QGroupBox>
#include <QList>
#include <functional>
#include <optional>

#include "devices/DeviceRecord.h"

class QGridLayout;
class QLineEdit;
class QListView;
class QModelIndex;
class QPushButton;

namespace station {
class Prompter;
}

namespace station::devices {
class ConfigEditor;
class ConfigListModel;
}  // namespace station::devices

namespace station::devices::ui {

class AdvSetDialog;

// gbConfig, the configuration page: the terminal list on the left, the editors of the shown
// terminal on the right. Each handler reads the widgets, calls one ConfigEditor action and shows
// its answer through the Prompter; engine errors go to the Prompter's error box. The editor, the
// list model and the prompter outlive the page.
class ConfigPage : public QGroupBox {
    Q_OBJECT
public:
    ConfigPage(ConfigEditor& editor, ConfigListModel& list, Prompter& prompter,
               QWidget* parent = nullptr);
    ~ConfigPage() override;

    QListView* list() const { return m_lbxConfig; }
    // One instance for the page's lifetime, so tests can fill it and accept or reject it.
    AdvSetDialog* advSetDialog() const { return m_advSet; }
    // The list's current row: 0 is the title, -1 when there is none.
    int selectedRow() const;
    // The shown record overwritten by what the operator typed into the editors, with the
    // advanced values of a rejected advanced settings dialog when there are such.
    DeviceRecord editedRecord() const;

    void lbxConfigClick(int row);
    void btAddClick();
    // As btAddClick, with the machine code and address filled in; the focus moves on to the
    // name, for the operator to complete and save.
    void startAdding(const QString& machine, const QString& ipAddr);
    void btEditClick();
    void btDeleteClick();
    void btnAdvSetClick();
    // How the advanced settings dialog ended. Accepted: saves the editors with the dialog's
    // values and keeps editing. Rejected: keeps the dialog's values for the next OK (Cancel
    // drops them).
    void applyAdvancedSettings(bool accepted);

public slots:
    // Serves both btnOk (save) and btnCancel (drop the changes), told apart by the sender.
    void btnOkClick();

protected:
    // Shows the advanced settings dialog modally; true when the operator accepted it.
    virtual bool execAdvSetDialog();

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildWidgets();
    QLineEdit* addEditor(QGridLayout* form, const QString& objectName, const QString& label,
                         int row, Qt::Alignment alignment = {});
    QPushButton* addButton(const QString& objectName, const QString& caption,
                           const QString& element);
    void onListCurrentChanged(const QModelIndex& current);
    void onListClicked(const QModelIndex& index);
    void save();
    // Posts the record (keeping the edit open for the advanced settings' OK) and shows a
    // refusal. True when it was saved.
    bool post(const DeviceRecord& record, bool keepEditing);
    // Leaves no row of the list current, without that counting as a click.
    void clearListChoice();
    void showCurrent();
    void applyLook();
    void placeAdvSetButton();
    void tell(const QString& text);
    // Runs an editor action; an engine error goes to the error box. False after an error.
    bool run(const std::function<void()>& action);

    ConfigEditor& m_editor;
    ConfigListModel& m_model;
    Prompter& m_prompter;

    QListView* m_lbxConfig = nullptr;
    QLineEdit* m_etMachine = nullptr;
    QLineEdit* m_etName = nullptr;
    QLineEdit* m_etAddr = nullptr;
    QLineEdit* m_etBrushBetween = nullptr;
    QLineEdit* m_etClass1 = nullptr;
    QLineEdit* m_etClass2 = nullptr;
    QList<QLineEdit*> m_editors;
    QPushButton* m_btnAdvSet = nullptr;
    QPushButton* m_btAdd = nullptr;
    QPushButton* m_btEdit = nullptr;
    QPushButton* m_btDelete = nullptr;
    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnCancel = nullptr;
    AdvSetDialog* m_advSet = nullptr;

    // Advanced values of a rejected dialog, waiting for the next OK or Cancel.
    std::optional<DeviceRecord> m_pendingAdvanced;
    // Set while the page itself moves the list's current row, which is no operator click.
    bool m_quietList = false;
    // The row a current-row change has just clicked, so the click that follows is not doubled.
    int m_rowClickedByChange = -2;
};

}  // namespace station::devices::ui
