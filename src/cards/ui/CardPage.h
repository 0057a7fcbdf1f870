#pragma once

#include <QGroupBox>
#include <QList>

#include "cards/CardRecord.h"
#include "cards/ui/RecordNavigator.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QTableView;

namespace station {
class Prompter;
}

namespace station::cards {
class CardDataset;
}

namespace station::cards::ui {

class CardTableModel;

// gbCardInfo, the vehicle archive page: the card grid, the edit boxes of the current card, the
// record navigator and the search. Reads the widgets, calls one CardDataset action and shows
// its refusal through the Prompter. The dataset is opened here when still closed and stays
// open; both it and the prompter outlive the page.
class CardPage : public QGroupBox {
    Q_OBJECT
public:
    CardPage(CardDataset& dataset, Prompter& prompter, QWidget* parent = nullptr);
    ~CardPage() override;

    CardDataset& dataset() const { return m_dataset; }
    QTableView* grid() const { return m_grid; }
    RecordNavigator* navigator() const { return m_navigator; }
    // cbxCardInfoFind: free search text; a card import may fill its list with table names.
    QComboBox* findBox() const { return m_findBox; }

    // Sorts the cards by the column's field.
    void dbgCardInfoTitleClick(int column);
    // Switches the filter on or off; the search text is read as the cards are read.
    void btnFindClick();
    // Runs after a navigator button's action succeeded: refresh reads every card anew; insert and
    // edit put the editing border on the boxes and the focus in the card number; every other
    // button takes the borders off.
    void DBNavigator1Click(RecordNavigator::Button button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildGrid();
    QWidget* buildEditors();
    QLineEdit* addEditor(QFormLayout* form, const QString& name, const QString& label,
                         CardField field);
    void onNavigatorClicked(RecordNavigator::Button button);
    // The navigator's own part of a button; false when it was refused or not confirmed.
    bool performAction(RecordNavigator::Button button);
    bool confirmDelete();
    void deleteSelectedRows();
    // Shows a refusal; true when there was none.
    bool report(const QString& error);
    void setEditing(bool editing);
    void tbCardInfoDataChange();
    void updateEditors();
    void showCurrentInGrid();
    void onGridCurrentChanged(const QModelIndex& current);

    CardDataset& m_dataset;
    Prompter& m_prompter;
    CardTableModel* m_model = nullptr;
    QTableView* m_grid = nullptr;
    QLineEdit* m_id = nullptr;
    QLineEdit* m_cardId = nullptr;
    QLineEdit* m_plateNo = nullptr;
    QCheckBox* m_used = nullptr;
    QLineEdit* m_driver = nullptr;
    QLineEdit* m_tel = nullptr;
    QLineEdit* m_groupName = nullptr;
    QList<QLineEdit*> m_editableBoxes;  // all boxes but ID
    RecordNavigator* m_navigator = nullptr;
    QLabel* m_position = nullptr;
    QComboBox* m_findBox = nullptr;
    QPushButton* m_find = nullptr;
    bool m_gridMoving = false;       // the grid is moving the dataset: leave its selection alone
    bool m_updatingEditors = false;  // values are written into the boxes, not typed
    bool m_gridPressed = false;      // a mouse button went down on the grid and is not yet up
    // While the button is down a move from the grid dropped an untouched new card, so the rows
    // under the mouse are no longer the ones the view pressed on.
    bool m_rowDroppedUnderMouse = false;
    bool m_lastPressDroppedRow = false;  // kept past the release, for a double click's second press
};

}  // namespace station::cards::ui
