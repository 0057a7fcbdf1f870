/*
 * Builds the Config page: a skinned list of stored terminals beside an edit form and its buttons,
 * all driven by a ConfigEditor whose current record and state the page mirrors. Clicks and button
 * presses reach the editor through run, which turns a DbError into an error prompt; refusal texts
 * the editor returns are shown as messages. While the editor is not Viewing, the editors are
 * framed and writable, OK and Cancel appear, and the list and record buttons are disabled. Values
 * from AdvSetDialog wait in m_pendingAdvanced until a save, and m_quietList keeps current-row
 * changes made by the model from counting as clicks.
 */
#include "devices/ui/ConfigPage.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>

#include "common/Prompter.h"
#include "common/TextHelpers.h"
#include "common/ui/Skin.h"
#include "db/DbError.h"
#include "devices/ConfigEditor.h"
#include "devices/ConfigListModel.h"
#include "devices/ui/AdvSetDialog.h"
#include "devices/ui/MaskedText.h"
#include "devices/ui/SkinRowDelegate.h"

namespace station::devices::ui {

namespace {
// Matches the 12-character codes that ConfigRepository::withFullMachineCode lists as network
// terminals.
constexpr int kMachineLength = 12;
constexpr int kNameLength = 64;
// The device number and the brush interval take at most five digits, so toInt gives at most 99999.
constexpr int kNumberDigits = 5;
constexpr int kTimeEditPadding = 28;
constexpr int kAdvSetButtonWidth = 26;
// Where btnAdvSet sits relative to etClass2's top-right corner.
constexpr int kAdvSetRight = 5;
constexpr int kAdvSetDown = 3;
const QString kFlatEditor =
    QStringLiteral("QLineEdit { border-color: transparent; background: transparent; }");

// Copies the four fields AdvSetDialog edits, so a pending dialog result overrides them in an
// edited record.
void TakeAdvanced(DeviceRecord& to, const DeviceRecord& from) {
    to.showC3 = from.showC3;
    to.nightStart = from.nightStart;
    to.disAddCard = from.disAddCard;
    to.ledText = from.ledText;
}
}  // namespace

ConfigPage::ConfigPage(ConfigEditor& editor, ConfigListModel& list, Prompter& prompter,
                       QWidget* parent)
    : QGroupBox(parent), m_editor(editor), m_model(list), m_prompter(prompter) {
    setObjectName(QStringLiteral("gbConfig"));
    buildWidgets();
    // Created after buildWidgets, as a child of the page, so it centres over this page's window.
    m_advSet = new AdvSetDialog(this);

    // The selection model exists only once buildWidgets has set the model on the view, so this
    // connect must follow it.
    connect(m_lbxConfig->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ConfigPage::onListCurrentChanged);
    connect(m_lbxConfig, &QListView::clicked, this, &ConfigPage::onListClicked);
    connect(m_btAdd, &QPushButton::clicked, this, &ConfigPage::btAddClick);
    connect(m_btEdit, &QPushButton::clicked, this, &ConfigPage::btEditClick);
    connect(m_btDelete, &QPushButton::clicked, this, &ConfigPage::btDeleteClick);
    connect(m_btnOk, &QPushButton::clicked, this, &ConfigPage::btnOkClick);
    // Cancel shares the OK slot, which tells the two apart by sender().
    connect(m_btnCancel, &QPushButton::clicked, this, &ConfigPage::btnOkClick);
    connect(m_btnAdvSet, &QPushButton::clicked, this, &ConfigPage::btnAdvSetClick);
    connect(&m_editor, &ConfigEditor::currentChanged, this, &ConfigPage::showCurrent);
    connect(&m_editor, &ConfigEditor::stateChanged, this, [this](ConfigEditor::State state) {
        if (state == ConfigEditor::State::Viewing) {
            // Back in Viewing, any unsaved advanced values are discarded, so they cannot carry
            // over into the next edit.
            m_pendingAdvanced.reset();
        }
        showCurrent();
        applyLook();
    });

    // Draws the editor's starting record and look once, since no editor signal has fired yet.
    showCurrent();
    applyLook();
}

ConfigPage::~ConfigPage() = default;

void ConfigPage::buildWidgets() {
    m_lbxConfig = new QListView(this);
    m_lbxConfig->setObjectName(QStringLiteral("lbxConfig"));
    m_lbxConfig->setModel(&m_model);
    m_lbxConfig->setItemDelegate(new SkinRowDelegate(m_lbxConfig));
    m_lbxConfig->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lbxConfig->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lbxConfig->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lbxConfig->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    station::ui::SetSkinElement(m_lbxConfig, QStringLiteral("listbox.config"));
    // Marks the current row as chosen (none), so that focus does not pick the title row.
    m_lbxConfig->setCurrentIndex(QModelIndex());

    // Every editor is a direct child of the page, so etClass2's own move events tell where
    // the free-floating btnAdvSet belongs.
    auto* form = new QGridLayout;
    form->setHorizontalSpacing(10);
    form->setVerticalSpacing(8);
    m_etMachine = addEditor(form, QStringLiteral("etMachine"), QStringLiteral("设备编码"), 0);
    m_etMachine->setMaxLength(kMachineLength);
    m_etName = addEditor(form, QStringLiteral("etName"), QStringLiteral("设备名称"), 1);
    m_etName->setMaxLength(kNameLength);
    m_etAddr = addEditor(form, QStringLiteral("etAddr"), QStringLiteral("设备序号"), 2);
    m_etBrushBetween =
        addEditor(form, QStringLiteral("etBrushBetween"), QStringLiteral("刷卡间隔(秒)"), 3);
    // The pattern [0-9]{0,5} admits digits only and allows empty text, which toInt later turns
    // into 0.
    const QRegularExpression digits(QStringLiteral("[0-9]{0,%1}").arg(kNumberDigits));
    for (QLineEdit* number : {m_etAddr, m_etBrushBetween}) {
        number->setValidator(new QRegularExpressionValidator(digits, number));
    }
    m_etClass1 =
        addEditor(form, QStringLiteral("etClass1"), QStringLiteral("早班"), 4, Qt::AlignLeft);
    m_etClass2 =
        addEditor(form, QStringLiteral("etClass2"), QStringLiteral("晚班"), 5, Qt::AlignLeft);
    for (QLineEdit* time : {m_etClass1, m_etClass2}) {
        time->setInputMask(QStringLiteral("99:99"));
        time->ensurePolished();  // measured in the skin's font
        time->setFixedWidth(time->fontMetrics().horizontalAdvance(QStringLiteral("00:00")) +
                            kTimeEditPadding);
    }
    form->setColumnStretch(1, 1);

    m_btnAdvSet = new QPushButton(QStringLiteral("..."), this);
    m_btnAdvSet->setObjectName(QStringLiteral("btnAdvSet"));
    m_btnAdvSet->setToolTip(QStringLiteral("扩展参数设置"));
    station::ui::SetSkinElement(m_btnAdvSet, QStringLiteral("checkbox"));
    // A small square beside the editor: the skin's button minimum sizes do not apply.
    m_btnAdvSet->setStyleSheet(
        QStringLiteral("QPushButton { min-width: 0px; min-height: 0px; padding: 0px; }"));
    // The page filters etClass2's move and resize events to keep btnAdvSet beside it.
    m_etClass2->installEventFilter(this);

    m_btnOk =
        addButton(QStringLiteral("btnOk"), QStringLiteral("确定"), QStringLiteral("btn.check"));
    m_btnCancel = addButton(QStringLiteral("btnCancel"), QStringLiteral("取消"),
                            QStringLiteral("btn.uncheck"));
    m_btAdd = addButton(QStringLiteral("btAdd"), QStringLiteral("添加"), QStringLiteral("btn.add"));
    m_btEdit =
        addButton(QStringLiteral("btEdit"), QStringLiteral("编辑"), QStringLiteral("btn.edit"));
    m_btDelete =
        addButton(QStringLiteral("btDelete"), QStringLiteral("删除"), QStringLiteral("btn.remove"));

    auto* confirm = new QHBoxLayout;
    confirm->addStretch(1);
    confirm->addWidget(m_btnOk);
    confirm->addWidget(m_btnCancel);
    auto* actions = new QHBoxLayout;
    actions->addWidget(m_btAdd);
    actions->addWidget(m_btEdit);
    actions->addWidget(m_btDelete);
    actions->addStretch(1);

    auto* side = new QVBoxLayout;
    side->setSpacing(10);
    side->addLayout(form);
    side->addLayout(confirm);
    side->addStretch(1);
    side->addLayout(actions);

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(14);
    layout->addWidget(m_lbxConfig, 3);
    layout->addLayout(side, 2);
}

QLineEdit* ConfigPage::addEditor(QGridLayout* form, const QString& objectName, const QString& label,
                                 int row, Qt::Alignment alignment) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(objectName);
    station::ui::SetSkinElement(edit, QStringLiteral("edit"));
    auto* caption = new QLabel(label, this);
    // The caption is "lb" plus the editor name without its first two letters: etMachine gives
    // lbMachine.
    caption->setObjectName(QStringLiteral("lb") + objectName.mid(2));
    caption->setBuddy(edit);
    form->addWidget(caption, row, 0, Qt::AlignRight | Qt::AlignVCenter);
    form->addWidget(edit, row, 1, alignment);
    // m_editors collects every form editor for showCurrent and applyLook.
    m_editors << edit;
    return edit;
}

QPushButton* ConfigPage::addButton(const QString& objectName, const QString& caption,
                                   const QString& element) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(objectName);
    station::ui::SetSkinElement(button, element);
    return button;
}

int ConfigPage::selectedRow() const {
    const QModelIndex current = m_lbxConfig->currentIndex();
    // Gives -1 when no row is current, and that -1 is passed on unchanged to the editor.
    return current.isValid() ? current.row() : -1;
}

DeviceRecord ConfigPage::editedRecord() const {
    // An editor the operator did not touch keeps the stored value, which its shown text (a
    // number of 0, a time its mask cannot show) may not give back exactly.
    DeviceRecord record = m_editor.current();
    if (m_etMachine->isModified()) {
        record.machine = m_etMachine->text();
    }
    if (m_etName->isModified()) {
        record.name = m_etName->text();
    }
    if (m_etAddr->isModified()) {
        record.addr = m_etAddr->text().toInt();
    }
    if (m_etBrushBetween->isModified()) {
        record.brushBetween = m_etBrushBetween->text().toInt();
    }
    if (m_etClass1->isModified()) {
        record.morningStart = MaskedText(*m_etClass1);
    }
    if (m_etClass2->isModified()) {
        record.eveningStart = MaskedText(*m_etClass2);
    }
    // Pending advanced values win over the record's own, as they have not been saved yet.
    if (m_pendingAdvanced) {
        TakeAdvanced(record, *m_pendingAdvanced);
    }
    return record;
}

// True when the action finished; a DbError is shown through the prompter and gives false, and any
// other exception passes through.
bool ConfigPage::run(const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (const db::DbError& error) {
        m_prompter.showError(error.text());
        return false;
    }
}

void ConfigPage::tell(const QString& text) {
    MessageBoxAuto(m_prompter, text, 0);
}

void ConfigPage::onListCurrentChanged(const QModelIndex& current) {
    if (m_quietList) {
        return;
    }
    // Remembers which row the change came from, so the click that follows on that same row is not
    // handled twice.
    m_rowClickedByChange = current.isValid() ? current.row() : -1;
    lbxConfigClick(m_rowClickedByChange);
}

void ConfigPage::onListClicked(const QModelIndex& index) {
    // The press that made this row current has clicked it already.
    if (index.row() == m_rowClickedByChange) {
        // -2 matches no row, not even the -1 of an invalid index, so the next click on this row
        // counts again.
        m_rowClickedByChange = -2;
        return;
    }
    lbxConfigClick(index.row());
}

void ConfigPage::lbxConfigClick(int row) {
    run([&] { m_editor.select(row); });
}

void ConfigPage::btAddClick() {
    // A new record starts with no advanced values pending.
    m_pendingAdvanced.reset();
    if (run([&] { m_editor.addNew(); })) {
        m_etMachine->setFocus();
    }
}

void ConfigPage::startAdding(const QString& machine, const QString& ipAddr) {
    m_pendingAdvanced.reset();
    if (run([&] { m_editor.addNew(machine, ipAddr); })) {
        // With the code already given, focus starts at the name.
        m_etName->setFocus();
    }
}

void ConfigPage::btEditClick() {
    m_pendingAdvanced.reset();
    QString refusal;
    // A DbError ends here; a non-empty refusal is shown instead of focusing the form.
    if (!run([&] { refusal = m_editor.beginEdit(selectedRow()); })) {
        return;
    }
    if (!refusal.isEmpty()) {
        tell(refusal);
        return;
    }
    m_etMachine->setFocus();
}

void ConfigPage::btnOkClick() {
    if (sender() == m_btnOk) {
        save();
    } else if (sender() == m_btnCancel) {
        m_pendingAdvanced.reset();
        run([&] { m_editor.cancel(); });
    }
}

void ConfigPage::save() {
    // Saves and ends editing; the result of post is not needed here.
    post(editedRecord(), false);
}

bool ConfigPage::post(const DeviceRecord& record, bool keepEditing) {
    QString refusal;
    // A device found deleted leaves the list during the save; the view then moves its current
    // row, which is no click.
    m_quietList = true;
    const bool ran = run([&] {
        // keepEditing picks postAndKeepEditing, which the advanced dialog uses so that the form
        // stays open.
        refusal = keepEditing ? m_editor.postAndKeepEditing(record) : m_editor.post(record);
    });
    m_quietList = false;
    if (!ran) {
        return false;
    }
    if (refusal.isEmpty()) {
        return true;
    }
    // The editor may have left editing on a refusal; the list choice is then cleared before the
    // message.
    const bool ended = m_editor.state() == ConfigEditor::State::Viewing;
    if (ended) {
        clearListChoice();
    }
    tell(refusal);
    if (!ended) {
        m_etMachine->setFocus();
    }
    return false;
}

void ConfigPage::clearListChoice() {
    m_quietList = true;
    // Both the selection and the current index are cleared, under m_quietList, so the change
    // counts as no click.
    m_lbxConfig->selectionModel()->clearSelection();
    m_lbxConfig->selectionModel()->clearCurrentIndex();
    m_quietList = false;
}

void ConfigPage::btDeleteClick() {
    const int row = selectedRow();
    // The editor checks the row first, so an invalid or refused row gets its message without any
    // question.
    const QString refusal = m_editor.deleteRefusal(row);
    if (!refusal.isEmpty()) {
        tell(refusal);
        return;
    }
    // Any answer but Yes leaves the record untouched.
    if (MessageBoxAuto(m_prompter, DeleteCurrentQuestion(), 0) != mb::kIdYes) {
        return;
    }
    // The view moves its current row off the removed one; that is no click, and afterwards no
    // row is current, as after deleting from a list box.
    m_quietList = true;
    run([&] { m_editor.remove(row); });
    m_quietList = false;
    clearListChoice();
}

void ConfigPage::btnAdvSetClick() {
    // Only while adding or editing; a viewed record has no form to take values from.
    if (m_editor.state() == ConfigEditor::State::Viewing) {
        return;
    }
    // The dialog opens on the form's current values, including any earlier pending advanced ones.
    m_advSet->load(editedRecord());
    applyAdvancedSettings(execAdvSetDialog());
}

bool ConfigPage::execAdvSetDialog() {
    return m_advSet->exec() == QDialog::Accepted;
}

void ConfigPage::applyAdvancedSettings(bool accepted) {
    // Checked again after the modal dialog, since the editor's state may differ when it returns.
    if (m_editor.state() == ConfigEditor::State::Viewing) {
        return;
    }
    // Read afresh after the dialog, so unsaved form edits are kept alongside the dialog's values.
    DeviceRecord record = editedRecord();
    m_advSet->store(record);
    // Until saved, the dialog's values wait for the next OK or Cancel.
    m_pendingAdvanced = record;
    if (!accepted) {
        return;
    }
    // Saved at once while editing goes on; after a successful save nothing is pending any more.
    if (post(record, true)) {
        m_pendingAdvanced.reset();
    }
}

void ConfigPage::showCurrent() {
    const DeviceRecord& record = m_editor.current();
    // Blank means viewing with no stored record: the number editors then show empty text, not 0.
    const bool blank = record.id == 0 && m_editor.state() == ConfigEditor::State::Viewing;
    m_etMachine->setText(record.machine);
    m_etName->setText(record.name);
    m_etAddr->setText(blank ? QString() : QString::number(record.addr));
    m_etBrushBetween->setText(blank ? QString() : QString::number(record.brushBetween));
    m_etClass1->setText(record.morningStart);
    m_etClass2->setText(record.eveningStart);
    for (QLineEdit* edit : std::as_const(m_editors)) {
        // Cursor position 0 shows the start of long texts and puts masked time edits on their
        // first digit.
        edit->setCursorPosition(0);
    }
}

void ConfigPage::applyLook() {
    const ConfigEditor::State state = m_editor.state();
    const bool editing = state != ConfigEditor::State::Viewing;
    for (QLineEdit* edit : std::as_const(m_editors)) {
        edit->setFrame(editing);
        edit->setReadOnly(!editing);
        // A skin's border ignores the frame flag; a transparent one keeps the text in place.
        edit->setStyleSheet(editing ? QString() : kFlatEditor);
    }
    m_btnOk->setVisible(editing);
    m_btnCancel->setVisible(editing);
    // The advanced settings belong to a stored terminal.
    m_btnAdvSet->setVisible(state == ConfigEditor::State::Editing);
    // While editing, the list and the record buttons wait for OK or Cancel.
    for (QWidget* widget : {static_cast<QWidget*>(m_lbxConfig), static_cast<QWidget*>(m_btAdd),
                            static_cast<QWidget*>(m_btEdit), static_cast<QWidget*>(m_btDelete)}) {
        widget->setEnabled(!editing);
    }
    // The button's visibility may have changed, so its place is set again.
    placeAdvSetButton();
}

void ConfigPage::placeAdvSetButton() {
    const QRect editor = m_etClass2->geometry();
    // The height is the editor's minus 3 pixels above and below, at least 1: an editor at
    // (100,200) sized 80×24 gives the button (185,203) sized 26×18.
    const int height = std::max(editor.height() - 2 * kAdvSetDown, 1);
    m_btnAdvSet->setGeometry(editor.x() + editor.width() + kAdvSetRight, editor.y() + kAdvSetDown,
                             kAdvSetButtonWidth, height);
    // Raised so that sibling widgets do not cover it, since it sits outside the layout.
    m_btnAdvSet->raise();
}

bool ConfigPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_etClass2 &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        placeAdvSetButton();
    }
    // The event is never consumed here; etClass2 still gets it.
    return QGroupBox::eventFilter(watched, event);
}

void ConfigPage::showEvent(QShowEvent* event) {
    QGroupBox::showEvent(event);
    // Geometry settles only once the page is shown or resized, so the button is placed again then.
    placeAdvSetButton();
}

void ConfigPage::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    placeAdvSetButton();
}

}  // namespace station::devices::ui
