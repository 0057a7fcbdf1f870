#include "cards/ui/CardPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleHints>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "cards/CardDataset.h"
#include "cards/ui/CardTableModel.h"
#include "common/Prompter.h"
#include "common/TextHelpers.h"
#include "common/ui/Skin.h"
#include "db/DbError.h"

namespace station::cards::ui {

namespace {

using Button = RecordNavigator::Button;

// Grid column widths in characters: the fields' display widths; where a field keeps its default,
// a number's is 10 and a text's is its size.
constexpr int kColumnChars[kCardFieldCount] = {10, 16, 20, 10, 16, 11, 8};
// Room beside a column's text: the view's text margins, the grid line and one spare pixel.
constexpr int kCellExtra = 8;
constexpr int kRowGap = 8;
constexpr int kFindChars = 12;
constexpr int kIndicatorExtra = 8;

// The property the skin selects the editing border on.
const char* const kEditingProperty = "editing";

void SetBoxEditing(QLineEdit* box, bool editing) {
    box->setFrame(editing);
    box->setProperty(kEditingProperty, editing);
    // A property selector is evaluated again only after a re-polish.
    box->style()->unpolish(box);
    box->style()->polish(box);
}

// The card grid. A press that leaves an untouched new card takes that card's row away while the
// view still handles the press, and the view goes on selecting by the pressed point, which by
// then shows another card; the page gets a word around each mouse step to set that right.
class CardGrid final : public QTableView {
public:
    using QTableView::QTableView;

    std::function<void()> pressStarting;
    // After the view handled a press, a move with a button held, or a release.
    std::function<void(QEvent::Type)> mouseHandled;
    // Whether the last press took a row away.
    std::function<bool()> lastPressDroppedRow;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // The second press of a double click whose first press took a row away would land on
        // the card that moved up under the pointer: the double click stays on the first card.
        m_ignoring = isSecondPressAfterDrop(*event);
        if (m_ignoring) {
            event->accept();
            return;
        }
        m_lastPressTime = event->timestamp();
        m_lastPressPoint = event->position().toPoint();
        if (pressStarting) {
            pressStarting();
        }
        QTableView::mousePressEvent(event);
        handled(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (m_ignoring || isSecondPressAfterDrop(*event)) {
            event->accept();
            return;
        }
        QTableView::mouseDoubleClickEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (m_ignoring) {
            event->accept();
            return;
        }
        QTableView::mouseMoveEvent(event);
        handled(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (m_ignoring) {
            m_ignoring = false;
            event->accept();
            return;
        }
        QTableView::mouseReleaseEvent(event);
        handled(event);
    }

private:
    void handled(QMouseEvent* event) {
        if (mouseHandled) {
            mouseHandled(event->type());
        }
    }
    bool isSecondPressAfterDrop(const QMouseEvent& event) const {
        return lastPressDroppedRow && lastPressDroppedRow() &&
               event.timestamp() - m_lastPressTime <=
                   ulong(QGuiApplication::styleHints()->mouseDoubleClickInterval()) &&
               (event.position().toPoint() - m_lastPressPoint).manhattanLength() <=
                   QApplication::startDragDistance();
    }

    ulong m_lastPressTime = 0;
    QPoint m_lastPressPoint;
    bool m_ignoring = false;  // the presses and moves of an ignored click, up to its release
};

}  // namespace

CardPage::CardPage(CardDataset& dataset, Prompter& prompter, QWidget* parent)
    : QGroupBox(parent), m_dataset(dataset), m_prompter(prompter) {
    setObjectName(QStringLiteral("gbCardInfo"));
    if (!m_dataset.isOpen()) {
        try {
            m_dataset.open();
        } catch (const db::DbError& error) {
            m_prompter.showError(error.text());
        }
    }
    buildGrid();

    // Below the grid: the navigator, the position and the search. Beside it: the edit boxes.
    m_navigator = new RecordNavigator(this);
    connect(m_navigator, &RecordNavigator::clicked, this, &CardPage::onNavigatorClicked);

    m_position = new QLabel(QStringLiteral("0/0"), this);
    m_position->setObjectName(QStringLiteral("txtRec"));

    m_findBox = new QComboBox(this);
    m_findBox->setObjectName(QStringLiteral("cbxCardInfoFind"));
    m_findBox->setEditable(true);
    m_findBox->setInsertPolicy(QComboBox::NoInsert);
    m_findBox->setMinimumContentsLength(kFindChars);
    station::ui::SetSkinElement(m_findBox, QStringLiteral("combobox"));
    connect(m_findBox, &QComboBox::editTextChanged, this,
            [this](const QString& text) { m_dataset.setSearchText(text); });
    m_dataset.setSearchText(m_findBox->currentText());
    m_find = new QPushButton(QStringLiteral("\u3000查找"), this);
    m_find->setObjectName(QStringLiteral("btnFind"));
    station::ui::SetSkinElement(m_find, QStringLiteral("btn.find"));
    connect(m_find, &QPushButton::clicked, this, &CardPage::btnFindClick);

    auto* below = new QHBoxLayout;
    below->addWidget(m_navigator);
    below->addSpacing(kRowGap);
    below->addWidget(m_position);
    below->addStretch(1);
    below->addWidget(m_findBox);
    below->addWidget(m_find);

    auto* left = new QVBoxLayout;
    left->addWidget(m_grid, 1);
    left->addLayout(below);

    auto* side = new QVBoxLayout;
    side->addWidget(buildEditors());
    side->addStretch(1);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kRowGap);
    layout->addLayout(left, 1);
    layout->addLayout(side);

    connect(&m_dataset, &CardDataset::dataChanged, this, &CardPage::tbCardInfoDataChange);
    connect(&m_dataset, &CardDataset::currentChanged, this, &CardPage::showCurrentInGrid);
    connect(&m_dataset, &CardDataset::stateChanged, this, [this](CardDataset::State state) {
        // Back to browsing by any way (a delete in the grid too): no box stays marked.
        if (state == CardDataset::State::Browsing || state == CardDataset::State::Inactive) {
            setEditing(false);
        }
    });
    setEditing(false);
    updateEditors();
    showCurrentInGrid();
    m_navigator->setStatus({m_dataset.isOpen(), m_dataset.canMovePrior(), m_dataset.canMoveNext(),
                            m_dataset.currentRow() >= 0, m_dataset.isModifying()});
}

CardPage::~CardPage() = default;

void CardPage::buildGrid() {
    auto* grid = new CardGrid(this);
    grid->pressStarting = [this] {
        m_gridPressed = true;
        m_rowDroppedUnderMouse = false;
        m_lastPressDroppedRow = false;
    };
    grid->lastPressDroppedRow = [this] { return m_lastPressDroppedRow; };
    grid->mouseHandled = [this](QEvent::Type type) {
        if (m_rowDroppedUnderMouse) {
            showCurrentInGrid();  // only the card the operator pressed on stays selected
        }
        if (type == QEvent::MouseButtonRelease) {
            m_gridPressed = false;
            m_rowDroppedUnderMouse = false;
        }
    };
    m_grid = grid;
    m_grid->setObjectName(QStringLiteral("dbgCardInfo"));
    m_model = new CardTableModel(m_dataset, m_grid);
    m_grid->setModel(m_model);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setShowGrid(true);
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->setVisible(true);  // the row indicator
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    QHeaderView* titles = m_grid->horizontalHeader();
    titles->setSectionsClickable(true);
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setHighlightSections(false);
    station::ui::SetSkinElement(m_grid, QStringLiteral("panel.cardinfo.grid"));
    m_grid->ensurePolished();  // measured in the skin's font
    const int charWidth = m_grid->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    int columnsWidth = 0;
    for (int column = 0; column < kCardFieldCount; ++column) {
        titles->resizeSection(column, kColumnChars[column] * charWidth + kCellExtra);
        columnsWidth += titles->sectionSize(column);
    }
    // The row indicator is one mark wide.
    const QFontMetrics marks(m_grid->verticalHeader()->font());
    const int indicatorWidth = std::max({marks.horizontalAdvance(QStringLiteral("▶")),
                                         marks.horizontalAdvance(QLatin1Char('*')),
                                         marks.horizontalAdvance(QLatin1Char('I'))}) +
                               kIndicatorExtra;
    m_grid->verticalHeader()->setFixedWidth(indicatorWidth);
    // Every column stays in sight, also with a vertical scroll bar.
    const int scrollBar = m_grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_grid);
    m_grid->setMinimumWidth(columnsWidth + indicatorWidth + scrollBar + 2 * m_grid->frameWidth());
    connect(titles, &QHeaderView::sectionClicked, this, &CardPage::dbgCardInfoTitleClick);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &CardPage::onGridCurrentChanged);
    m_grid->installEventFilter(this);
}

QWidget* CardPage::buildEditors() {
    auto* box = new QWidget(this);
    auto* form = new QFormLayout(box);
    form->setContentsMargins(0, 0, 0, 0);
    m_id = addEditor(form, QStringLiteral("dbedtID"), QStringLiteral("ID:"), CardField::Id);
    m_id->setReadOnly(true);
    m_id->setFocusPolicy(Qt::ClickFocus);  // not in the tab order
    m_cardId =
        addEditor(form, QStringLiteral("dbedtCardID"), QStringLiteral("卡号:"), CardField::CardId);
    m_plateNo = addEditor(form, QStringLiteral("dbedtPlateNo"), QStringLiteral("车号:"),
                          CardField::PlateNo);

    m_used = new QCheckBox(QStringLiteral("启用/禁用"), box);
    m_used->setObjectName(QStringLiteral("dbchkUsed"));
    auto* usedLabel = new QLabel(QStringLiteral("启用:"), box);
    usedLabel->setBuddy(m_used);
    form->addRow(usedLabel, m_used);
    connect(m_used, &QCheckBox::clicked, this, [this](bool checked) {
        if (!m_updatingEditors) {
            m_dataset.setField(CardField::Used, checked);
        }
    });

    m_driver = addEditor(form, QStringLiteral("dbedtDriver"), QStringLiteral("驾驶员:"),
                         CardField::Driver);
    m_tel = addEditor(form, QStringLiteral("dbedtTel"), QStringLiteral("电话:"), CardField::Tel);
    m_groupName = addEditor(form, QStringLiteral("dbedtGroupName"), QStringLiteral("组别:"),
                            CardField::GroupName);
    m_editableBoxes = {m_cardId, m_plateNo, m_driver, m_tel, m_groupName};
    return box;
}

QLineEdit* CardPage::addEditor(QFormLayout* form, const QString& name, const QString& label,
                               CardField field) {
    auto* edit = new QLineEdit(form->parentWidget());
    edit->setObjectName(name);
    if (const int size = CardFieldSize(field); size > 0) {
        edit->setMaxLength(size);
    }
    auto* caption = new QLabel(label, form->parentWidget());
    caption->setBuddy(edit);
    form->addRow(caption, edit);
    if (field != CardField::Id) {
        connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& text) {
            if (!m_updatingEditors) {
                m_dataset.setField(field, text);
            }
        });
    }
    return edit;
}

void CardPage::dbgCardInfoTitleClick(int column) {
    if (column >= 0 && column < kCardFieldCount) {
        report(m_dataset.setSortField(CardTableModel::fieldOf(column)));
    }
}

void CardPage::btnFindClick() {
    report(m_dataset.setFiltered(!m_dataset.isFiltered()));
}

void CardPage::onNavigatorClicked(RecordNavigator::Button button) {
    if (performAction(button)) {
        DBNavigator1Click(button);
    }
}

bool CardPage::performAction(RecordNavigator::Button button) {
    switch (button) {
        case Button::First:
            return report(m_dataset.moveFirst());
        case Button::Prior:
            return report(m_dataset.movePrior());
        case Button::Next:
            return report(m_dataset.moveNext());
        case Button::Last:
            return report(m_dataset.moveLast());
        case Button::Insert:
            return report(m_dataset.insert());
        case Button::Delete:
            return confirmDelete() && report(m_dataset.deleteCurrent());
        case Button::Edit:
            return report(m_dataset.edit());
        case Button::Post:
            return report(m_dataset.post());
        case Button::Cancel:
            m_dataset.cancel();
            return true;
        case Button::Refresh:
            return true;  // the reading anew is DBNavigator1Click's part
    }
    return false;
}

void CardPage::DBNavigator1Click(RecordNavigator::Button button) {
    switch (button) {
        case Button::Refresh:
            if (!report(m_dataset.refresh())) {
                return;  // a pending card was refused: it stays in editing
            }
            setEditing(false);
            break;
        case Button::Insert:
        case Button::Edit:
            setEditing(true);
            m_cardId->setFocus(Qt::OtherFocusReason);
            break;
        default:
            setEditing(false);
            break;
    }
}

bool CardPage::confirmDelete() {
    return MessageBoxAuto(m_prompter, DeleteCurrentQuestion(), 0) == mb::kIdYes;
}

void CardPage::deleteSelectedRows() {
    QList<int> selected;
    for (const QModelIndex& index : m_grid->selectionModel()->selectedRows()) {
        selected << index.row();
    }
    const CardDataset::DeleteRequest request = m_dataset.deleteRequest(selected);
    if (request.question.isEmpty() ||
        MessageBoxAuto(m_prompter, request.question, 0) != mb::kIdYes) {
        return;
    }
    report(request.rows.isEmpty() ? m_dataset.deleteCurrent() : m_dataset.deleteRows(request.rows));
}

bool CardPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete) {
            deleteSelectedRows();
            return true;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

bool CardPage::report(const QString& error) {
    if (error.isEmpty()) {
        return true;
    }
    m_prompter.showError(error);
    return false;
}

void CardPage::setEditing(bool editing) {
    SetBoxEditing(m_id, false);
    for (QLineEdit* box : std::as_const(m_editableBoxes)) {
        SetBoxEditing(box, editing);
    }
}

void CardPage::tbCardInfoDataChange() {
    m_position->setText(
        QString::asprintf("%d/%d", m_dataset.recordNumber(), m_dataset.recordCount()));
    updateEditors();
    m_navigator->setStatus({m_dataset.isOpen(), m_dataset.canMovePrior(), m_dataset.canMoveNext(),
                            m_dataset.currentRow() >= 0, m_dataset.isModifying()});
}

void CardPage::updateEditors() {
    CardRecord card;
    try {
        card = m_dataset.current();
    } catch (const db::DbError&) {
        // The boxes show nothing until the card can be read.
    }
    m_updatingEditors = true;
    auto put = [](QLineEdit* box, const QString& text) {
        if (box->text() != text) {
            box->setText(text);  // only on a change, so typing keeps its cursor
        }
    };
    put(m_id, card.id > 0 ? QString::number(card.id) : QString());
    put(m_cardId, card.cardId);
    put(m_plateNo, card.plateNo);
    m_used->setChecked(card.used);
    put(m_driver, card.driver);
    put(m_tel, card.tel);
    put(m_groupName, card.groupName);
    m_updatingEditors = false;
}

void CardPage::showCurrentInGrid() {
    if (m_gridMoving) {
        return;  // the operator's own selection in the grid stays as it is
    }
    const int row = m_dataset.currentRow();
    QItemSelectionModel* selection = m_grid->selectionModel();
    if (row < 0) {
        selection->clear();
        return;
    }
    const int column = std::max(selection->currentIndex().column(), 0);
    const QModelIndex target = m_model->index(row, column);
    m_gridMoving = true;
    selection->setCurrentIndex(target,
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_gridMoving = false;
    m_grid->scrollTo(target);
}

void CardPage::onGridCurrentChanged(const QModelIndex& current) {
    if (m_gridMoving || m_dataset.isRestructuring() || !current.isValid()) {
        return;
    }
    const int rowsBefore = m_dataset.recordCount();
    m_gridMoving = true;
    const QString error = m_dataset.moveTo(current.row());
    m_gridMoving = false;
    if (m_gridPressed && m_dataset.recordCount() < rowsBefore) {
        m_rowDroppedUnderMouse = true;
        m_lastPressDroppedRow = true;
    }
    if (!report(error)) {
        // The card could not be left: the grid goes back to it once this change is over.
        QMetaObject::invokeMethod(this, &CardPage::showCurrentInGrid, Qt::QueuedConnection);
    }
}

}  // namespace station::cards::ui
