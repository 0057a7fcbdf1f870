// The vehicle archive page with real widgets over a real station database; every question and
// error goes through a scripted prompter.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <algorithm>

#include "CardFixture.h"
#include "cards/ui/CardPage.h"
#include "cards/ui/CardTableModel.h"
#include "db/DbError.h"
#include "support/ScriptedPrompter.h"

using namespace station;
using namespace station::cards;
using station::cards::ui::CardPage;
using station::cards::ui::RecordNavigator;
using State = CardDataset::State;

namespace {

// Types as an operator does: keys for Latin text, an input method's commit for Chinese.
void Type(QWidget* box, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(box, c.toLatin1());
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(box, &commit);
        }
    }
}

// A page as the main window gets it, over the three search cards.
struct PageStation : test::CardStation {
    // Passing false leaves the table empty, for tests that add their own cards, such as the eight
    // K cards or the three sorting cards.
    explicit PageStation(bool withCards = true) {
        if (withCards) {
            test::AddSearchCards(*this);
        }
        // The dataset is opened before the page is built, so the page starts over rows already
        // read: the boxes show the first card while the position label still reads 0/0.
        dataset->open();  // as the composition root does at start-up
        page = std::make_unique<CardPage>(*dataset, prompter);
        page->resize(1000, 600);
    }
    // The page is destroyed first, while the prompter and the dataset it was built over still
    // exist.
    ~PageStation() { page.reset(); }

    // Looks the widget up by object name anywhere below the page; on a miss it records a test
    // failure that names the object and returns null.
    template <typename T>
    T* child(const char* name) const {
        T* widget = page->findChild<T*>(QString::fromLatin1(name));
        if (!widget) {
            QTest::qFail(name, __FILE__, __LINE__);
        }
        return widget;
    }
    QLineEdit* box(const char* name) const { return child<QLineEdit>(name); }
    QTableView* grid() const { return child<QTableView>("dbgCardInfo"); }
    QString position() const { return child<QLabel>("txtRec")->text(); }
    // QVERIFY2 returns from this helper when the button is disabled, so a disabled button is
    // reported by its object name and never clicked.
    void press(RecordNavigator::Button button) {
        QPushButton* b = page->navigator()->button(button);
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Clicks four pixels inside the section's left edge, halfway down the header. The click is in
    // viewport coordinates, so it still hits the section when the header is scrolled.
    void clickTitle(int column) {
        QHeaderView* header = grid()->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(column) + 4, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    // Cards K01…K08 in rows 0…7, read anew.
    void addEightCards() {
        // The zero-padded argument makes K01 to K08, with plates P1 to P8. The Refresh press is
        // needed because the dataset was opened before these rows existed.
        for (int i = 1; i <= 8; ++i) {
            add(QStringLiteral("K%1").arg(i, 2, 10, QLatin1Char('0')),
                QStringLiteral("P%1").arg(i));
        }
        press(RecordNavigator::Button::Refresh);
    }
    // Always clicks the card-number column at the centre of the row's cell.
    void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTableView* view = grid();
        const QRect cell = view->visualRect(view->model()->index(row, 1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, cell.center());
    }
    // What the window system delivers for a double click: press, release, press, double
    // click, release, close together in time.
    void doubleClickRow(int row) {
        QTableView* view = grid();
        const QPoint at = view->visualRect(view->model()->index(row, 1)).center();
        const QPoint global = view->viewport()->mapToGlobal(at);
        // The static clock moves 10 000 ms ahead on every call. Each sequence then lies well after
        // the previous one, and its own steps fall within 160 ms.
        static ulong time = 1'000'000;
        time += 10'000;
        const QList<QPair<QEvent::Type, ulong>> steps{{QEvent::MouseButtonPress, 0},
                                                      {QEvent::MouseButtonRelease, 40},
                                                      {QEvent::MouseButtonPress, 120},
                                                      {QEvent::MouseButtonDblClick, 120},
                                                      {QEvent::MouseButtonRelease, 160}};
        for (const auto& [type, offset] : steps) {
            // A release reports no button held; a press or double click reports the left button
            // held.
            const Qt::MouseButtons held =
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent event(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
            event.setTimestamp(time + offset);
            QApplication::sendEvent(view->viewport(), &event);
        }
    }
    // Reads the display text of one column for every row the grid's model reports, top to bottom.
    QStringList gridColumn(int column) const {
        QStringList values;
        QAbstractItemModel* model = grid()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            values << model->index(row, column).data().toString();
        }
        return values;
    }
    // Every box but ID carries the editing border, or none does.
    bool boxesBordered(bool bordered) const {
        for (const char* name :
             {"dbedtCardID", "dbedtPlateNo", "dbedtDriver", "dbedtTel", "dbedtGroupName"}) {
            QLineEdit* edit = box(name);
            if (edit->hasFrame() != bordered || edit->property("editing").toBool() != bordered) {
                return false;
            }
        }
        // The ID box is checked on its own: it must never carry the frame or the editing property,
        // whatever the mode.
        QLineEdit* id = box("dbedtID");
        return !id->hasFrame() && !id->property("editing").toBool();
    }
    // Waiting for the window to become active lets focus checks and key clicks reach the widgets.
    void show() {
        page->show();
        page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
    }

    // Declared before the page, which is given this prompter by reference in the constructor.
    test::ScriptedPrompter prompter;
    std::unique_ptr<CardPage> page;
};

}  // namespace

// Each slot builds its own station. Slots ending in _data feed rows to the slot of the same name
// without that suffix.
class CardPageTest : public QObject {
    Q_OBJECT

private slots:
    // --- what the page shows ---------------------------------------------------------------

    void gridColumnsAndControls() {
        PageStation station;
        QTableView* grid = station.grid();
        QCOMPARE(station.page->objectName(), QStringLiteral("gbCardInfo"));
        QStringList titles;
        for (int c = 0; c < grid->model()->columnCount(); ++c) {
            titles << grid->model()->headerData(c, Qt::Horizontal).toString();
        }
        // The titles must appear in this order, starting with the ID column.
        QCOMPARE(titles, (QStringList{"ID", "卡号", "车号", "状态", "驾驶员", "联系电话", "组别"}));
        QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(grid->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(grid->verticalHeader()->isVisibleTo(grid));
        QHeaderView* header = grid->horizontalHeader();
        QVERIFY(header->sectionSize(2) > header->sectionSize(1));  // 20 characters against 16
        QVERIFY(header->sectionSize(1) > header->sectionSize(3));  // 16 against 10
        QVERIFY(header->sectionSize(3) > header->sectionSize(6));  // 10 against 8
        QCOMPARE(station.gridColumn(0), (QStringList{"1", "2", "3"}));
        // Only the horizontal part of the alignment is compared; the vertical bits are masked off.
        QCOMPARE(grid->model()->index(0, 0).data(Qt::TextAlignmentRole).toInt() &
                     Qt::AlignHorizontal_Mask,
                 int(Qt::AlignLeft));
        // The second start-up card shows as disabled; the first and third show as enabled.
        QCOMPARE(station.gridColumn(3), (QStringList{"启用", "禁用", "启用"}));
        QCOMPARE(grid->property("skin").toString(), QStringLiteral("panel.cardinfo.grid"));

        // The button text starts with an ideographic space, U+3000.
        QCOMPARE(station.child<QPushButton>("btnFind")->text(), QStringLiteral("\u3000查找"));
        QComboBox* find = station.child<QComboBox>("cbxCardInfoFind");
        QVERIFY(find->isEditable());
        // The find box starts with no items; only its edit text is used for searching.
        QCOMPARE(find->count(), 0);
        QCOMPARE(station.page->findBox(), find);
        QCOMPARE(find->property("skin").toString(), QStringLiteral("combobox"));
        QCOMPARE(station.child<QCheckBox>("dbchkUsed")->text(), QStringLiteral("启用/禁用"));
        QVERIFY(station.box("dbedtID")->isReadOnly());
        // The read-only ID box is skipped by the Tab key.
        QVERIFY(!(station.box("dbedtID")->focusPolicy() & Qt::TabFocus));
        // Length limits: card number 8, plate 16, driver 8, telephone 11, group 16.
        QCOMPARE(station.box("dbedtCardID")->maxLength(), 8);
        QCOMPARE(station.box("dbedtPlateNo")->maxLength(), 16);
        QCOMPARE(station.box("dbedtDriver")->maxLength(), 8);
        QCOMPARE(station.box("dbedtTel")->maxLength(), 11);
        QCOMPARE(station.box("dbedtGroupName")->maxLength(), 16);
        QStringList labels;
        // Only labels with a buddy are collected, in the order findChildren returns them.
        for (QLabel* label : station.page->findChildren<QLabel*>()) {
            if (label->buddy()) {
                labels << label->text();
            }
        }
        QCOMPARE(labels,
                 (QStringList{"ID:", "卡号:", "车号:", "启用:", "驾驶员:", "电话:", "组别:"}));
        // At start-up the page is browsing, so no box is marked.
        QVERIFY(station.boxesBordered(false));
    }

    void navigatorButtonsInOrder() {
        PageStation station;
        station.show();
        RecordNavigator* navigator = station.child<RecordNavigator>("DBNavigator1");
        QCOMPARE(navigator->property("skin").toString(), QStringLiteral("btn.find"));
        const QStringList hints{"首条记录", "上一条记录", "下一条记录", "最后一条记录", "添加记录",
                                "删除记录", "编辑记录",   "保存记录",   "取消保存",     "刷新记录"};
        const QStringList names{"nbFirst",  "nbPrior", "nbNext", "nbLast",   "nbInsert",
                                "nbDelete", "nbEdit",  "nbPost", "nbCancel", "nbRefresh"};
        // Exactly ten buttons; RecordNavigator::Button values 0 to 9 map in order onto the names
        // and hints below.
        QList<QPushButton*> buttons = navigator->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 10);
        for (int i = 0; i < 10; ++i) {
            QPushButton* button = navigator->button(RecordNavigator::Button(i));
            QCOMPARE(button->objectName(), names.at(i));
            QCOMPARE(button->toolTip(), hints.at(i));
        }
        // As the operator sees them: one row, left to right in the order above.
        std::sort(buttons.begin(), buttons.end(),
                  [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
        QStringList shown;
        QStringList shownHints;
        for (QPushButton* button : std::as_const(buttons)) {
            QVERIFY2(button->isVisible() && button->width() > 0, qPrintable(button->objectName()));
            // Each button's vertical centre lies within 2 px of the leftmost one, so the buttons
            // form a single row.
            QVERIFY(qAbs(button->geometry().center().y() -
                         buttons.first()->geometry().center().y()) <= 2);
            shown << button->objectName();
            shownHints << button->toolTip();
        }
        QCOMPARE(shown, names);
        QCOMPARE(shownHints, hints);
        // No button starts before the right edge of the button to its left.
        for (int i = 1; i < buttons.size(); ++i) {
            QVERIFY(buttons.at(i)->x() >= buttons.at(i - 1)->geometry().right());
        }
    }

    void positionLabel() {
        PageStation station;
        QCOMPARE(station.position(), QStringLiteral("0/0"));  // until the first data change
        QCOMPARE(station.box("dbedtCardID")->text(), QStringLiteral("C100"));
        // Moving from the first card to the second gives 2/3. The second card, C200, has its
        // enabled box unchecked.
        station.press(RecordNavigator::Button::Next);
        QCOMPARE(station.position(), QStringLiteral("2/3"));
        QCOMPARE(station.box("dbedtCardID")->text(), QStringLiteral("C200"));
        QCOMPARE(station.box("dbedtID")->text(), QStringLiteral("2"));
        QVERIFY(!station.child<QCheckBox>("dbchkUsed")->isChecked());
        station.press(RecordNavigator::Button::Last);
        QCOMPARE(station.position(), QStringLiteral("3/3"));
        // On the last row the Next button is disabled.
        QVERIFY(!station.page->navigator()->button(RecordNavigator::Button::Next)->isEnabled());
        station.press(RecordNavigator::Button::Insert);
        // Insert places the new card at the current row, so the position stays third while the
        // count becomes four.
        QCOMPARE(station.position(), QStringLiteral("3/4"));
        station.press(RecordNavigator::Button::Cancel);
        // C400 is written straight to the database; the grid shows it only after Refresh.
        station.test::CardStation::add("C400", "P");
        station.press(RecordNavigator::Button::Refresh);
        QCOMPARE(station.position(), QStringLiteral("1/4"));  // the whole table read anew
        // Deleting all four rows through the dataset gives an empty list here. The label then
        // falls back to 0/0 and the boxes clear.
        QVERIFY(station.dataset->deleteRows({0, 1, 2, 3}).isEmpty());
        QCOMPARE(station.position(), QStringLiteral("0/0"));
        QCOMPARE(station.box("dbedtCardID")->text(), QString());
        // Inserting into an empty table gives 1/1.
        station.press(RecordNavigator::Button::Insert);
        QCOMPARE(station.position(), QStringLiteral("1/1"));
    }

    // --- insert, edit, save ----------------------------------------------------------------

    void insertMarksTheBoxesAndSavingFlattensThem() {
        PageStation station;
        station.show();
        station.press(RecordNavigator::Button::Insert);
        QCOMPARE(station.dataset->state(), State::Inserting);
        // Insert moves the focus to the card-number box.
        QCOMPARE(QApplication::focusWidget(), station.box("dbedtCardID"));
        QVERIFY(station.boxesBordered(true));
        QCOMPARE(station.box("dbedtCardID")->text(), QString());
        Type(station.box("dbedtCardID"), QStringLiteral("N1"));
        Type(station.box("dbedtPlateNo"), QStringLiteral("京N1"));
        // Space toggles the enabled box, so the card is stored with Used = 1.
        QTest::keyClick(station.child<QCheckBox>("dbchkUsed"), Qt::Key_Space);
        // Fifteen digits are typed into a box limited to 11, so only 12345678901 is stored.
        Type(station.box("dbedtTel"), QStringLiteral("123456789012345"));
        station.press(RecordNavigator::Button::Post);
        QCOMPARE(station.dataset->state(), State::Browsing);
        QVERIFY(station.boxesBordered(false));
        QCOMPARE(station.stored("N1", "PlateNo").toString(), QStringLiteral("京N1"));
        QCOMPARE(station.stored("N1", "Used").toLongLong(), 1);
        QCOMPARE(station.stored("N1", "Tel").toString(), QStringLiteral("12345678901"));
        // The new card gets ID 4, after the three fixture cards.
        QCOMPARE(station.box("dbedtID")->text(), QStringLiteral("4"));
        // A valid save asks nothing and shows no error.
        QCOMPARE(station.prompter.asked().size(), 0);

        // Edit marks the boxes again and puts the focus back on the card number, just as Insert
        // does.
        station.press(RecordNavigator::Button::Edit);
        QVERIFY(station.boxesBordered(true));
        QCOMPARE(QApplication::focusWidget(), station.box("dbedtCardID"));
        station.press(RecordNavigator::Button::Cancel);
        QVERIFY(station.boxesBordered(false));
    }

    void emptyPlateIsRefusedWithItsText() {
        PageStation station(false);
        station.show();
        station.press(RecordNavigator::Button::Insert);
        Type(station.box("dbedtCardID"), QStringLiteral("K1"));
        Type(station.box("dbedtDriver"), QStringLiteral("老王"));
        // Tells the scripted prompter that an error message is expected next.
        station.prompter.expectError();
        station.press(RecordNavigator::Button::Post);
        QCOMPARE(station.prompter.texts(), QStringList{"车号不能为空！"});
        QVERIFY(station.prompter.asked().first().isError);
        // The refused card stays in Inserting with what was typed, and nothing reaches the
        // database.
        QCOMPARE(station.dataset->state(), State::Inserting);
        QCOMPARE(station.box("dbedtCardID")->text(), QStringLiteral("K1"));
        QCOMPARE(station.box("dbedtDriver")->text(), QStringLiteral("老王"));
        QVERIFY(station.boxesBordered(true));
        QCOMPARE(station.storedCount(), 0);

        // Three spaces count as a plate: they are stored as typed, and no second message appears.
        Type(station.box("dbedtPlateNo"), QStringLiteral("   "));
        station.press(RecordNavigator::Button::Post);
        QCOMPARE(station.stored("K1", "PlateNo").toString(), QStringLiteral("   "));
        QCOMPARE(station.prompter.asked().size(), 1);
    }

    void duplicateCardNumberShowsTheEngineText() {
        PageStation station;
        QString engineText;
        // The same duplicate written directly to the database must throw. Its text is what the
        // page has to show word for word.
        try {
            station.database->execute(
                QStringLiteral("UPDATE CardInfo SET CardID = 'C100' WHERE CardID = 'C200'"));
        } catch (const db::DbError& error) {
            engineText = error.text();
        }
        QVERIFY(!engineText.isEmpty());
        station.show();
        station.press(RecordNavigator::Button::Next);
        station.press(RecordNavigator::Button::Edit);
        QLineEdit* cardId = station.box("dbedtCardID");
        // Selecting all first makes the typing replace C200 instead of appending to it.
        cardId->selectAll();
        Type(cardId, QStringLiteral("C100"));
        station.prompter.expectError();
        station.press(RecordNavigator::Button::Post);
        QCOMPARE(station.prompter.texts(), QStringList{engineText});
        // The refused edit stays open with the typed value, and the stored card keeps its old
        // plate.
        QCOMPARE(station.dataset->state(), State::Editing);
        QCOMPARE(cardId->text(), QStringLiteral("C100"));
        QVERIFY(station.boxesBordered(true));
        QCOMPARE(station.stored("C200", "PlateNo").toString(), QStringLiteral("沪Bxyz9"));
    }

    void gridCannotLeaveARefusedCard() {
        PageStation station;
        station.show();
        station.press(RecordNavigator::Button::Insert);  // before the first card, in row 0
        Type(station.box("dbedtCardID"), QStringLiteral("K1"));
        station.prompter.expectError();
        QTableView* grid = station.grid();
        // Clicking row 2 while the new card has no plate tries to save it, and the save is
        // refused.
        const QRect cell = grid->visualRect(grid->model()->index(2, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QCOMPARE(station.prompter.texts(), QStringList{"车号不能为空！"});
        // QTRY_COMPARE keeps polling, so the grid may be set back to row 0 only after queued
        // events run.
        QTRY_COMPARE(grid->currentIndex().row(), 0);
        QCOMPARE(station.dataset->currentRow(), 0);
        QCOMPARE(station.dataset->state(), State::Inserting);
        // The vertical header marks the row being inserted with "*", not with the current-row
        // mark.
        QCOMPARE(grid->model()->headerData(0, Qt::Vertical).toString(), QStringLiteral("*"));
    }

    // Leaving a card nobody changed writes nothing: a new card is dropped without the empty
    // plate refusal, and an edited one keeps what another connection stored meanwhile.
    void leavingAnUntouchedCardWritesNothing_data() {
        // Two modes times five actions give ten rows.
        QTest::addColumn<bool>("inserting");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("landsOn");
        for (const bool inserting : {true, false}) {
            const char* mode = inserting ? "new card, " : "edited card, ";
            auto row = [&](const char* action, const char* landsOn) {
                QTest::newRow(qPrintable(QString::fromLatin1(mode) + QLatin1String(action)))
                    << inserting << QString::fromLatin1(action) << QString::fromLatin1(landsOn);
            };
            // While inserting, the new card sits in row 0 and pushes C100 to C300 down one row, so
            // the third grid row is C200. While editing, it is C300.
            row("grid click", inserting ? "C200" : "C300");  // the grid's third row
            row("next", "C200");
            // Sorting, finding and refreshing each land on the first card.
            row("sort", "C100");
            row("find", "C100");
            row("refresh", "C100");
        }
    }
    void leavingAnUntouchedCardWritesNothing() {
        QFETCH(bool, inserting);
        QFETCH(QString, action);
        QFETCH(QString, landsOn);
        PageStation station;
        station.show();
        // Setting this text lets the find action keep all three cards.
        station.page->findBox()->setEditText(QStringLiteral("C"));  // every card matches
        station.press(inserting ? RecordNavigator::Button::Insert : RecordNavigator::Button::Edit);
        // isModifying holds both for Insert and for Edit.
        QVERIFY(station.dataset->isModifying());
        // Another connection changes the card while it is being edited.
        station.database->execute(
            QStringLiteral("UPDATE CardInfo SET Driver = ? WHERE CardID = 'C100'"),
            {QStringLiteral("外改")});

        QTableView* grid = station.grid();
        if (action == QLatin1String("grid click")) {
            const QRect cell = grid->visualRect(grid->model()->index(2, 1));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        } else if (action == QLatin1String("next")) {
            station.press(RecordNavigator::Button::Next);
        } else if (action == QLatin1String("sort")) {
            station.clickTitle(2);
        } else if (action == QLatin1String("find")) {
            QTest::mouseClick(station.child<QPushButton>("btnFind"), Qt::LeftButton);
        } else {
            station.press(RecordNavigator::Button::Refresh);
        }

        // No question or error is shown at all.
        QCOMPARE(station.prompter.texts(), QStringList{});
        QCOMPARE(station.dataset->state(), State::Browsing);
        // The dropped new card was never written, so three cards remain.
        QCOMPARE(station.storedCount(), 3);
        QCOMPARE(station.dataset->recordCount(), 3);
        // The untouched edit wrote nothing back, so the other connection's change survives.
        QCOMPARE(station.stored("C100", "Driver").toString(), QStringLiteral("外改"));
        QCOMPARE(station.box("dbedtCardID")->text(), landsOn);
        QCOMPARE(grid->model()->index(grid->currentIndex().row(), 1).data().toString(), landsOn);
        QVERIFY(station.boxesBordered(false));
    }

    // --- deleting --------------------------------------------------------------------------

    void navigatorDeleteAsksFirst() {
        PageStation station;
        station.press(RecordNavigator::Button::Next);
        // The scripted answer is used by the next question, so this first Delete is refused.
        station.prompter.answer(mb::kIdNo);
        station.press(RecordNavigator::Button::Delete);
        QCOMPARE(station.prompter.asked().size(), 1);
        const test::ScriptedPrompter::Asked asked = station.prompter.asked().first();
        QCOMPARE(asked.caption, QStringLiteral("确认"));
        QCOMPARE(asked.text, QStringLiteral("确定要删除当前记录?"));
        // The question shows Yes and No buttons with the question icon.
        QCOMPARE(asked.flags, mb::kYesNo | mb::kIconQuestion);
        QCOMPARE(station.storedCount(), 3);
        QCOMPARE(station.dataset->recordCount(), 3);

        station.prompter.answer(mb::kIdYes);
        station.press(RecordNavigator::Button::Delete);
        QCOMPARE(station.storedCount(), 2);
        QVERIFY(station.stored("C200", "CardID").isNull());
        QCOMPARE(station.gridColumn(1), (QStringList{"C100", "C300"}));
        // After the middle card is deleted, C300 becomes current at 2/2.
        QCOMPARE(station.position(), QStringLiteral("2/2"));
    }

    // The Delete key deletes what its question names: the current card, or the selected cards
    // with their count whenever the selection is not just the current card.
    void deleteKeyDeletesWhatTheQuestionNames_data() {
        QTest::addColumn<QStringList>("clicks");  // grid rows, "^" for a Ctrl-click
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("left");
        // Clicking row 1 selects only the current card, so the single-card question is asked and
        // C200 goes.
        QTest::newRow("one card") << QStringList{"1"} << 1 << "确定要删除当前记录?"
                                  << QStringList{"C100", "C300"};
        // A click on row 0 and a Ctrl-click on row 2 select two rows and leave row 2 current.
        QTest::newRow("two selected")
            << QStringList{"0", "^2"} << 2 << "确定要删除这 2 条记录?" << QStringList{"C200"};
        // Ctrl-clicking row 2 again deselects it but leaves it current. The selection {0} is then
        // not just the current card, so the count question is asked and only C100 is deleted.
        QTest::newRow("cursor moved off the selection")
            << QStringList{"0", "^2", "^2"} << 2 << "确定要删除这 1 条记录?"
            << QStringList{"C200", "C300"};
        QTest::newRow("three selected")
            << QStringList{"0", "^1", "^2"} << 2 << "确定要删除这 3 条记录?" << QStringList{};
    }
    void deleteKeyDeletesWhatTheQuestionNames() {
        QFETCH(QStringList, clicks);
        QFETCH(int, current);
        QFETCH(QString, question);
        QFETCH(QStringList, left);
        PageStation station;
        station.show();
        QTableView* grid = station.grid();
        // A leading "^" makes the click a Ctrl-click; the rest of the entry is the row.
        for (const QString& click : std::as_const(clicks)) {
            const bool ctrl = click.startsWith(QLatin1Char('^'));
            const int row = click.mid(ctrl ? 1 : 0).toInt();
            const QRect cell = grid->visualRect(grid->model()->index(row, 1));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton,
                              ctrl ? Qt::ControlModifier : Qt::NoModifier, cell.center());
        }
        QCOMPARE(station.dataset->currentRow(), current);
        // The first Delete is refused, so the table and the database stay as they were.
        station.prompter.answer(mb::kIdNo);
        QTest::keyClick(grid, Qt::Key_Delete);
        QCOMPARE(station.storedCount(), 3);
        QCOMPARE(station.gridColumn(1), (QStringList{"C100", "C200", "C300"}));
        station.prompter.answer(mb::kIdYes);
        QTest::keyClick(grid, Qt::Key_Delete);
        // Both Delete presses must ask the same question.
        QCOMPARE(station.prompter.texts(), (QStringList{question, question}));
        QCOMPARE(station.prompter.asked().last().flags, mb::kYesNo | mb::kIconQuestion);
        QCOMPARE(station.gridColumn(1), left);
        QCOMPARE(station.storedCount(), left.size());
        for (const QString& cardId : std::as_const(left)) {
            QCOMPARE(station.stored(cardId, "CardID").toString(), cardId);
        }
    }

    // A new card nobody typed into is dropped when the operator clicks another row, and the
    // rows below it move up: the clicked card stays the marked one, so Delete asks about and
    // deletes that card, not its neighbour that moved into the clicked place.
    void droppedNewCardKeepsTheClickedCardMarked_data() {
        QTest::addColumn<int>("before");   // card current before "+", 0-based
        QTest::addColumn<int>("clicked");  // grid row clicked while the new card is shown
        QTest::addColumn<QString>("card");
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<bool>("twice");  // a double click: its second click finds the rows moved
        // With K01 current, the new card takes row 0, so K04 is shown in row 4. After the new card
        // is dropped, K04 moves back to row 3 and must stay marked.
        QTest::newRow("below the new card") << 0 << 4 << "K04" << false << false;
        QTest::newRow("last card, below") << 2 << 8 << "K08" << false << false;
        QTest::newRow("ctrl-click below") << 1 << 6 << "K06" << true << false;
        // Here the new card is at row 4, below the click, so row 1 still shows K02 and no row
        // moves under it.
        QTest::newRow("above the new card") << 4 << 1 << "K02" << false << false;
        QTest::newRow("double-click below") << 2 << 5 << "K05" << false << true;
    }
    void droppedNewCardKeepsTheClickedCardMarked() {
        QFETCH(int, before);
        QFETCH(int, clicked);
        QFETCH(QString, card);
        QFETCH(bool, ctrl);
        QFETCH(bool, twice);
        PageStation station(false);
        station.addEightCards();
        station.show();
        station.clickRow(before);
        station.press(RecordNavigator::Button::Insert);
        QTableView* grid = station.grid();
        // Checks the clicked row shows the expected card while the new card is still in place.
        QCOMPARE(grid->model()->index(clicked, 1).data().toString(), card);
        if (twice) {
            station.doubleClickRow(clicked);
        } else {
            station.clickRow(clicked, ctrl ? Qt::ControlModifier : Qt::NoModifier);
        }

        QCOMPARE(station.dataset->state(), State::Browsing);
        QCOMPARE(station.dataset->recordCount(), 8);
        QCOMPARE(station.box("dbedtCardID")->text(), card);
        // The row is wherever the card ended up after the drop, not the row that was clicked.
        const int row = station.dataset->currentRow();
        QCOMPARE(grid->model()->index(row, 1).data().toString(), card);
        // The current row's vertical header shows "▶".
        QCOMPARE(grid->model()->headerData(row, Qt::Vertical).toString(), QStringLiteral("▶"));
        QCOMPARE(grid->currentIndex().row(), row);
        QList<int> selected;
        for (const QModelIndex& index : grid->selectionModel()->selectedRows()) {
            selected << index.row();
        }
        // Exactly one row, the current one, is selected.
        QCOMPARE(selected, QList<int>{row});

        station.prompter.answer(mb::kIdYes);
        QTest::keyClick(grid, Qt::Key_Delete);
        QCOMPARE(station.prompter.texts(), QStringList{"确定要删除当前记录?"});
        QCOMPARE(station.storedCount(), 7);
        QVERIFY(station.stored(card, "CardID").isNull());
        QCOMPARE(station.gridColumn(1).size(), 7);
        QVERIFY(!station.gridColumn(1).contains(card));
    }

    // Leaving an untouched new card by a navigator step goes where that step would have gone
    // from the card that was current before "+".
    void stepFromAnUntouchedNewCard_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("card");
        // Insert puts the new card at the row given by before, and the step then moves as it would
        // from the card that was there. For example, Next from row 4 lands on K06.
        QTest::newRow("next from the first") << 0 << int(RecordNavigator::Button::Next) << "K02";
        QTest::newRow("next from the fifth") << 4 << int(RecordNavigator::Button::Next) << "K06";
        QTest::newRow("prior from the fifth") << 4 << int(RecordNavigator::Button::Prior) << "K04";
        QTest::newRow("last from the last") << 7 << int(RecordNavigator::Button::Last) << "K08";
        QTest::newRow("first from the fifth") << 4 << int(RecordNavigator::Button::First) << "K01";
    }
    void stepFromAnUntouchedNewCard() {
        QFETCH(int, before);
        QFETCH(int, button);
        QFETCH(QString, card);
        PageStation station(false);
        station.addEightCards();
        station.show();
        station.clickRow(before);
        // The clicked row shows the card numbered before + 1, zero-padded to two digits.
        QCOMPARE(station.box("dbedtCardID")->text(),
                 QStringLiteral("K%1").arg(before + 1, 2, 10, QLatin1Char('0')));
        station.press(RecordNavigator::Button::Insert);
        station.press(RecordNavigator::Button(button));

        QCOMPARE(station.dataset->state(), State::Browsing);
        QCOMPARE(station.box("dbedtCardID")->text(), card);
        const int row = station.dataset->currentRow();
        QCOMPARE(station.gridColumn(1).value(row), card);
        // The label counts from one, so row 5 reads 6/8.
        QCOMPARE(station.position(), QStringLiteral("%1/8").arg(row + 1));
        QTableView* grid = station.grid();
        QCOMPARE(grid->currentIndex().row(), row);
        QList<int> selected;
        for (const QModelIndex& index : grid->selectionModel()->selectedRows()) {
            selected << index.row();
        }
        QCOMPARE(selected, QList<int>{row});
    }

    // --- order and search ------------------------------------------------------------------

    void titleClickSortsByThatColumn() {
        PageStation station(false);
        // The plates sort in the reverse order of the card numbers, so sorting by plate gives C3,
        // B2, A1.
        station.test::CardStation::add("A1", "Z9");
        station.test::CardStation::add("B2", "M5");
        station.test::CardStation::add("C3", "A1");
        station.press(RecordNavigator::Button::Refresh);
        station.show();
        station.clickTitle(2);  // 车号
        QCOMPARE(station.gridColumn(1), (QStringList{"C3", "B2", "A1"}));
        QCOMPARE(station.dataset->sortField(), CardField::PlateNo);
        station.clickTitle(1);  // 卡号: the start-up order again
        QCOMPARE(station.gridColumn(1), (QStringList{"A1", "B2", "C3"}));
    }

    void findButtonTogglesTheFilter() {
        PageStation station;
        QPushButton* find = station.child<QPushButton>("btnFind");
        QTest::mouseClick(find, Qt::LeftButton);  // empty text: nothing matches
        QCOMPARE(station.grid()->model()->rowCount(), 0);
        QCOMPARE(station.position(), QStringLiteral("0/0"));
        // The second click removes the filter again, and all three cards come back.
        QTest::mouseClick(find, Qt::LeftButton);
        QCOMPARE(station.grid()->model()->rowCount(), 3);

        QComboBox* text = station.page->findBox();
        text->setEditText(QStringLiteral("5555"));  // only a telephone number has it
        QTest::mouseClick(find, Qt::LeftButton);
        QCOMPARE(station.gridColumn(1), QStringList{"C300"});
        QCOMPARE(station.position(), QStringLiteral("1/1"));
        // Clicking here turns the filter off, which is why all three rows return. The next click
        // applies this text and finds nothing.
        text->setEditText(QStringLiteral("一组"));  // group names are not searched
        QTest::mouseClick(find, Qt::LeftButton);
        QCOMPARE(station.grid()->model()->rowCount(), 3);
        QTest::mouseClick(find, Qt::LeftButton);
        QCOMPARE(station.grid()->model()->rowCount(), 0);
        text->setEditText(QStringLiteral("XYZ"));
        // With the filter on, Refresh searches again with the current text.
        station.press(RecordNavigator::Button::Refresh);
        QCOMPARE(station.grid()->model()->rowCount(), 0);  // another case does not match
        text->setEditText(QStringLiteral("xyz"));
        station.press(RecordNavigator::Button::Refresh);
        // The lower-case text matches only C200, whose plate is 沪Bxyz9.
        QCOMPARE(station.gridColumn(1), QStringList{"C200"});
        QCOMPARE(station.prompter.asked().size(), 0);
    }

    // --- large tables ----------------------------------------------------------------------

    void gridDoesNotReadEveryCard() {
        // Built without PageStation: 5000 cards and a page made directly over the dataset.
        test::CardStation base;
        base.addMany(5000);
        base.dataset->open();
        test::ScriptedPrompter prompter;
        CardPage page(*base.dataset, prompter);
        page.resize(1000, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTableView* grid = page.grid();
        // The grid knows the full count of 5000 while only the first screen has been read.
        QCOMPARE(grid->model()->rowCount(), 5000);
        QVERIFY(base.repository->rowsFetched() > 0);  // the first screen was read
        QVERIFY2(base.repository->rowsFetched() < 500,
                 qPrintable(QString::number(base.repository->rowsFetched())));
        // Jumping to the bottom, running events and repainting make the view ask for the last
        // rows. The rows in between are still never read.
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        grid->viewport()->repaint();
        QVERIFY2(base.repository->rowsFetched() < 500,
                 qPrintable(QString::number(base.repository->rowsFetched())));
        // The last card's number is zero-padded to eight digits.
        QCOMPARE(grid->model()->index(4999, 1).data().toString(), QStringLiteral("00005000"));
        // The dataset keeps fewer than 500 records cached at any point checked.
        QVERIFY(base.dataset->cachedRecordCount() < 500);
        // Ctrl+End makes the last row current, and the label reads 5000/5000.
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(base.dataset->currentRow(), 4999);
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("txtRec"))->text(),
                 QStringLiteral("5000/5000"));
    }
};

// Builds the application object, runs every private slot, and feeds each _data function's rows to
// its test.
QTEST_MAIN(CardPageTest)
#include "CardPageTest.moc"
