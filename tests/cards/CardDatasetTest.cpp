// The card dataset over a real station database: search filter, order, saving rules, states,
// deletes and the paged reading of a large table.
#include <QSignalSpy>
#include <QTest>

#include "CardFixture.h"
#include "db/DbError.h"

using namespace station;
using namespace station::cards;
using station::test::CardRow;
using station::test::CardStation;
using State = CardDataset::State;

// Registers CardField with Qt's meta-type system, which QTest::addColumn<CardField> and QFETCH
// need to carry the enum through the data rows.
Q_DECLARE_METATYPE(station::cards::CardField)

class CardDatasetTest : public QObject {
    Q_OBJECT

private:
    // The engine's own refusal for a statement, to compare the dataset's text with.
    static QString EngineRefusal(db::Database& database, const QString& sql) {
        // Runs the statement straight on the engine so the test learns the exact refusal text,
        // then compares it word for word with what the dataset returns.
        try {
            database.execute(sql);
        } catch (const db::DbError& error) {
            return error.text();
        }
        // A statement that succeeds yields this marker instead, so a later comparison with a
        // dataset refusal fails and shows that the engine raised nothing.
        return QStringLiteral("(the engine accepted it)");
    }

private slots:
    // --- search filter ---------------------------------------------------------------------

    void filterFindsTextInFourColumnsOnly_data() {
        // Each row gives a search text and the card numbers expected, in card-number order. "1"
        // finds C100 by its number and C200 by its telephone 13900000002, but not C300, whose four
        // searched columns hold no 1. "xyz" against "XYZ", "li si" and "c1" show that matching is
        // case-sensitive. "%" and "_" match only themselves, and the group column is never
        // searched.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("card number") << "C2" << QStringList{"C200"};
        QTest::newRow("plate") << "京A" << QStringList{"C100"};
        QTest::newRow("driver") << "王" << QStringList{"C300"};
        QTest::newRow("telephone only") << "5555" << QStringList{"C300"};
        QTest::newRow("several columns") << "1" << QStringList{"C100", "C200"};
        QTest::newRow("every card") << "C" << QStringList{"C100", "C200", "C300"};
        QTest::newRow("group name only") << "一组" << QStringList{};
        QTest::newRow("group name latin") << "Alpha" << QStringList{};
        QTest::newRow("same case") << "xyz" << QStringList{"C200"};
        QTest::newRow("other case plate") << "XYZ" << QStringList{};
        QTest::newRow("other case driver") << "li si" << QStringList{};
        QTest::newRow("other case card number") << "c1" << QStringList{};
        QTest::newRow("LIKE wildcard is a character") << "%" << QStringList{};
        QTest::newRow("single-character wildcard") << "_" << QStringList{};
        QTest::newRow("empty text finds nothing") << "" << QStringList{};
    }
    // Turning the filter on and off each return an empty string on success. Switching the filter
    // off shows all three cards again, whatever the search text.
    void filterFindsTextInFourColumnsOnly() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        CardStation station;
        test::AddSearchCards(station);
        station.dataset->open();
        station.dataset->setSearchText(text);
        QCOMPARE(station.dataset->setFiltered(true), QString());
        QCOMPARE(station.cardIds(), expected);
        // With no match there is no current card, so the row is -1; otherwise the first match, row
        // 0, is current.
        QCOMPARE(station.dataset->currentRow(), expected.isEmpty() ? -1 : 0);
        QCOMPARE(station.dataset->setFiltered(false), QString());
        QCOMPARE(station.cardIds(), (QStringList{"C100", "C200", "C300"}));
    }

    // Setting the search text alone changes nothing shown. It is read at the next reading of the
    // cards, either a refresh or switching the filter on again.
    void searchTextIsReadWhenCardsAreRead() {
        CardStation station;
        test::AddSearchCards(station);
        CardDataset& cards = *station.dataset;
        cards.open();
        cards.setSearchText(QStringLiteral("C1"));
        QCOMPARE(cards.setFiltered(true), QString());
        QCOMPARE(station.cardIds(), QStringList{"C100"});
        cards.setSearchText(QStringLiteral("C3"));
        QCOMPARE(station.cardIds(), QStringList{"C100"});  // not before the next reading
        QCOMPARE(cards.refresh(), QString());
        QCOMPARE(station.cardIds(), QStringList{"C300"});
        cards.setSearchText(QStringLiteral("C2"));
        // Switching the filter off and on again also rereads, this time with "C2", so the filter
        // stays on and shows C200.
        QCOMPARE(cards.setFiltered(false), QString());
        QCOMPARE(cards.setFiltered(true), QString());
        QCOMPARE(station.cardIds(), QStringList{"C200"});
        QVERIFY(cards.isFiltered());
    }

    // Switching the filter on keeps the current card when it is among the matches: C300 stays
    // current after "C" matches all three. A refresh instead returns to the first match.
    void filterKeepsTheCurrentCardWhenItIsShown() {
        CardStation station;
        test::AddSearchCards(station);
        CardDataset& cards = *station.dataset;
        cards.open();
        QCOMPARE(cards.moveLast(), QString());
        cards.setSearchText(QStringLiteral("C"));
        QCOMPARE(cards.setFiltered(true), QString());
        QCOMPARE(cards.current().cardId, QStringLiteral("C300"));
        cards.setSearchText(QStringLiteral("C1"));
        QCOMPARE(cards.refresh(), QString());  // a refresh starts at the first card
        QCOMPARE(cards.current().cardId, QStringLiteral("C100"));
    }

    // --- order -----------------------------------------------------------------------------

    void sortReplacesTheOrder_data() {
        // Each row gives the field to sort by and the ascending card order expected. With the
        // three cards below: plates A1 < M5 < Z9 give C3, B2, A1. Used false sorts first (B2), and
        // the two true cards tie and fall back to card number (A1, C3). Telephones 1, 2, 3 give
        // B2, C3, A1.
        QTest::addColumn<CardField>("field");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("ID") << CardField::Id << QStringList{"C3", "A1", "B2"};
        QTest::newRow("card number") << CardField::CardId << QStringList{"A1", "B2", "C3"};
        QTest::newRow("plate") << CardField::PlateNo << QStringList{"C3", "B2", "A1"};
        QTest::newRow("state, ties by card") << CardField::Used << QStringList{"B2", "A1", "C3"};
        QTest::newRow("driver") << CardField::Driver << QStringList{"B2", "A1", "C3"};
        QTest::newRow("telephone") << CardField::Tel << QStringList{"B2", "C3", "A1"};
        QTest::newRow("group") << CardField::GroupName << QStringList{"A1", "C3", "B2"};
    }
    void sortReplacesTheOrder() {
        QFETCH(CardField, field);
        QFETCH(QStringList, expected);
        // CardRow fields in order: card number, plate, used, driver, telephone, group.
        CardStation station;
        // Inserted in this order, so ID gives C3, A1, B2.
        station.add({"C3", "A1", true, "c", "2", "y"});
        station.add({"A1", "Z9", true, "b", "3", "x"});
        station.add({"B2", "M5", false, "a", "1", "z"});
        CardDataset& cards = *station.dataset;
        cards.open();
        // After opening, cards are ordered by card number, not by insertion.
        QCOMPARE(station.cardIds(), (QStringList{"A1", "B2", "C3"}));  // start-up order
        // The sort is first set to plate so that each row proves the new field replaces the old
        // one. Sorting by card number must then restore A1, B2, C3 and not keep any trace of the
        // plate order.
        QCOMPARE(cards.setSortField(CardField::PlateNo), QString());
        QCOMPARE(cards.setSortField(field), QString());
        QCOMPARE(station.cardIds(), expected);
        QCOMPARE(cards.sortField(), field);
    }

    // Sorting keeps the same card current and moves the cursor to its new row. B2 is at row 1 both
    // by card number and by plate (A1 < M5 < Z9). After moving to C3, sorting by card number puts
    // the cursor at row 2.
    void sortKeepsTheCurrentCard() {
        CardStation station;
        station.add("A1", "Z9");
        station.add("B2", "M5");
        station.add("C3", "A1");
        CardDataset& cards = *station.dataset;
        cards.open();
        QCOMPARE(cards.moveTo(1), QString());
        QCOMPARE(cards.setSortField(CardField::PlateNo), QString());
        QCOMPARE(cards.current().cardId, QStringLiteral("B2"));
        QCOMPARE(cards.moveFirst(), QString());
        QCOMPARE(cards.current().cardId, QStringLiteral("C3"));
        QCOMPARE(cards.setSortField(CardField::CardId), QString());
        QCOMPARE(cards.currentRow(), 2);
    }

    // --- saving ----------------------------------------------------------------------------

    void plateOfSpacesIsSavedAsTyped() {
        // A plate made only of spaces counts as filled: it is not trimmed, it passes the
        // empty-plate check, and it is stored and shown exactly as typed.
        CardStation station;
        CardDataset& cards = *station.dataset;
        cards.open();
        QCOMPARE(cards.insert(), QString());
        cards.setField(CardField::CardId, QStringLiteral("K1"));
        cards.setField(CardField::PlateNo, QStringLiteral("   "));
        QCOMPARE(cards.post(), QString());
        QCOMPARE(cards.state(), State::Browsing);
        QCOMPARE(station.stored("K1", "PlateNo").toString(), QStringLiteral("   "));
        QCOMPARE(cards.current().plateNo, QStringLiteral("   "));
    }

    // A missing plate is refused by the dataset before anything is written. The card stays in
    // Inserting with its typed values, so the operator can finish it and save again.
    void emptyPlateIsRefusedAndTheCardStaysPending() {
        CardStation station;
        CardDataset& cards = *station.dataset;
        cards.open();
        QCOMPARE(cards.insert(), QString());
        cards.setField(CardField::CardId, QStringLiteral("K1"));
        cards.setField(CardField::Driver, QStringLiteral("老王"));
        QCOMPARE(cards.post(), QStringLiteral("车号不能为空！"));
        QCOMPARE(cards.state(), State::Inserting);
        QCOMPARE(cards.current().cardId, QStringLiteral("K1"));
        QCOMPARE(cards.current().driver, QStringLiteral("老王"));
        QCOMPARE(station.storedCount(), 0);
        // Leaving the card tries to save it and is refused the same way.
        QCOMPARE(cards.refresh(), QStringLiteral("车号不能为空！"));
        QCOMPARE(cards.state(), State::Inserting);
        cards.setField(CardField::PlateNo, QStringLiteral("京A1"));
        QCOMPARE(cards.post(), QString());
        QCOMPARE(station.storedCount(), 1);
    }

    void engineRefusalIsReturnedAndTheCardStaysPending_data() {
        QTest::addColumn<bool>("inserting");
        QTest::newRow("edited card") << false;
        QTest::newRow("new card") << true;
    }
    // Runs once for an edit and once for a new card: giving it card number C100 clashes with the
    // existing C100, and the engine's unique-key refusal must pass through unchanged.
    void engineRefusalIsReturnedAndTheCardStaysPending() {
        QFETCH(bool, inserting);
        CardStation station;
        station.add("C100", "京A1");
        station.add("C200", "京A2");
        // The refusal is captured before the dataset opens, using a statement that breaks the same
        // unique key.
        const QString engineText = EngineRefusal(
            *station.database, QStringLiteral("UPDATE CardInfo SET CardID = 'C100' WHERE "
                                              "CardID = 'C200'"));
        CardDataset& cards = *station.dataset;
        cards.open();
        // On the last card, C200, an edit changes C200 itself, while an insert adds a pending row
        // there.
        QCOMPARE(cards.moveLast(), QString());
        QCOMPARE(inserting ? cards.insert() : cards.edit(), QString());
        cards.setField(CardField::CardId, QStringLiteral("C100"));
        cards.setField(CardField::PlateNo, QStringLiteral("京B9"));
        QCOMPARE(cards.post(), engineText);
        QVERIFY(engineText.contains(QStringLiteral("UNIQUE")));
        QCOMPARE(cards.state(), inserting ? State::Inserting : State::Editing);
        QCOMPARE(cards.current().cardId, QStringLiteral("C100"));
        QCOMPARE(cards.current().plateNo, QStringLiteral("京B9"));
        // Still two rows, and C200 keeps its plate, so a refused edit writes nothing.
        QCOMPARE(station.storedCount(), 2);
        QCOMPARE(station.stored("C200", "PlateNo").toString(), QStringLiteral("京A2"));
    }

    // No card number is ever set. The refusal comes from the engine and must name the CardID
    // column; QVERIFY2 prints the actual text on failure.
    void cardWithoutNumberIsRefusedByTheEngine() {
        CardStation station;
        CardDataset& cards = *station.dataset;
        cards.open();
        QCOMPARE(cards.insert(), QString());
        cards.setField(CardField::PlateNo, QStringLiteral("京A1"));
        const QString refusal = cards.post();
        QVERIFY2(refusal.contains(QStringLiteral("CardID")), qPrintable(refusal));
        QCOMPARE(cards.state(), State::Inserting);
        QCOMPARE(station.storedCount(), 0);
    }

    // Quotes, text shaped like SQL and a 16-character plate must reach the table and come back
    // exactly as typed.
    void valuesAreStoredUnchanged_data() {
        QTest::addColumn<QString>("plate");
        QTest::addColumn<QString>("driver");
        QTest::newRow("quote") << "京A'1"
                               << "O'Neil";
        QTest::newRow("statement text") << "'); DELETE--"
                                        << "\"x\";";
        QTest::newRow("longest plate") << "一二三四五六七八九十一二三四五六"
                                       << "李";
    }
    void valuesAreStoredUnchanged() {
        QFETCH(QString, plate);
        QFETCH(QString, driver);
        CardStation station;
        station.add("C100", "京A1");
        CardDataset& cards = *station.dataset;
        cards.open();
        QCOMPARE(cards.insert(), QString());
        cards.setField(CardField::CardId, QStringLiteral("Q1"));
        cards.setField(CardField::PlateNo, plate);
        cards.setField(CardField::Driver, driver);
        QCOMPARE(cards.post(), QString());
        QCOMPARE(station.stored("Q1", "PlateNo").toString(), plate);
        QCOMPARE(station.stored("Q1", "Driver").toString(), driver);
        QCOMPARE(station.storedCount(), 2);
        // After the refresh the rows are in card-number order, C100 then Q1, so Q1 is read back
        // from row 1.
        QCOMPARE(cards.refresh(), QString());
        QCOMPARE(cards.record(1).plateNo, plate);
    }

    // An insert opens a pending row at the current row, pushing B2 down, with id 0 until saved.
    // After the save the row stays where it was and is not re-sorted. It takes the id the engine
    // assigned: 4, as the fourth insert into a fresh table.
    void newCardGetsTheEngineNumberInItsInsertedRow() {
        CardStation station;
        station.add("A1", "P1");
        station.add("B2", "P2");
        station.add("C3", "P3");
        CardDataset& cards = *station.dataset;
        cards.open();
        QCOMPARE(cards.moveTo(1), QString());
        QCOMPARE(cards.insert(), QString());
        QCOMPARE(cards.recordCount(), 4);
        QCOMPARE(cards.currentRow(), 1);
        QCOMPARE(cards.current().id, 0);
        cards.setField(CardField::CardId, QStringLiteral("Z9"));
        cards.setField(CardField::PlateNo, QStringLiteral("P9"));
        cards.setField(CardField::Used, true);
        QCOMPARE(cards.post(), QString());
        QCOMPARE(station.cardIds(), (QStringList{"A1", "Z9", "B2", "C3"}));
        QCOMPARE(cards.current().id, 4);
        QCOMPARE(station.stored("Z9", "ID").toLongLong(), 4);
        QCOMPARE(station.stored("Z9", "Used").toLongLong(), 1);
        // Driver was never set, and the stored value is NULL rather than an empty string.
        QVERIFY(station.stored("Z9", "Driver").isNull());  // an empty box stores no text
    }

    // Cancelling an insert removes the pending row and returns to the card that was current
    // before, B2. Cancelling an edit restores the read values without writing.
    void cancelDropsThePendingValues() {
        CardStation station;
        station.add("A1", "P1");
        station.add("B2", "P2");
        CardDataset& cards = *station.dataset;
        cards.open();
        QCOMPARE(cards.moveLast(), QString());
        QCOMPARE(cards.insert(), QString());
        cards.setField(CardField::PlateNo, QStringLiteral("X"));
        cards.cancel();
        QCOMPARE(cards.recordCount(), 2);
        QCOMPARE(cards.current().cardId, QStringLiteral("B2"));
        cards.setField(CardField::PlateNo, QStringLiteral("typed"));  // typing starts editing
        QCOMPARE(cards.state(), State::Editing);
        QCOMPARE(cards.record(1).plateNo, QStringLiteral("typed"));
        cards.cancel();
        QCOMPARE(cards.state(), State::Browsing);
        QCOMPARE(cards.current().plateNo, QStringLiteral("P2"));
        QCOMPARE(station.stored("B2", "PlateNo").toString(), QStringLiteral("P2"));
    }

    // Moving off an edited card saves it first: A1's new driver is stored by the time the cursor
    // reaches row 1. When the save is refused, the move is refused too and the card stays in
    // Editing.
    void movingSavesTheEditedCardOrStays() {
        CardStation station;
        station.add("A1", "P1");
        station.add("B2", "P2");
        CardDataset& cards = *station.dataset;
        cards.open();
        QCOMPARE(cards.edit(), QString());
        cards.setField(CardField::Driver, QStringLiteral("新"));
        QCOMPARE(cards.moveNext(), QString());
        QCOMPARE(cards.currentRow(), 1);
        QCOMPARE(station.stored("A1", "Driver").toString(), QStringLiteral("新"));
        QCOMPARE(cards.edit(), QString());
        cards.setField(CardField::PlateNo, QString());
        QCOMPARE(cards.moveFirst(), QStringLiteral("车号不能为空！"));
        QCOMPARE(cards.currentRow(), 1);
        QCOMPARE(cards.state(), State::Editing);
    }

    // A new card nobody typed into is dropped when left, and the step counts from the card
    // that was current before it; an edited card with no value set is left without a write.
    void leavingAnUntouchedCard_data() {
        // Each row gives the mode, the step taken and the card expected current afterwards. The
        // pending card starts at row 1, where B2 sits. Steps count from B2, so prior and first
        // both reach A1, while next and last both reach C3.
        QTest::addColumn<bool>("inserting");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("landsOn");
        for (const bool inserting : {true, false}) {
            const QString mode = inserting ? QStringLiteral("new, ") : QStringLiteral("edited, ");
            QTest::newRow(qPrintable(mode + QStringLiteral("first"))) << inserting << "first"
                                                                      << "A1";
            QTest::newRow(qPrintable(mode + QStringLiteral("prior"))) << inserting << "prior"
                                                                      << "A1";
            QTest::newRow(qPrintable(mode + QStringLiteral("next"))) << inserting << "next"
                                                                     << "C3";
            QTest::newRow(qPrintable(mode + QStringLiteral("last"))) << inserting << "last"
                                                                     << "C3";
            QTest::newRow(qPrintable(mode + QStringLiteral("post"))) << inserting << "post"
                                                                     << "B2";
        }
    }
    // The untouched pending card is at row 1, and B2's driver is then changed in the table behind
    // the dataset's back.
    void leavingAnUntouchedCard() {
        QFETCH(bool, inserting);
        QFETCH(QString, step);
        QFETCH(QString, landsOn);
        CardStation station;
        station.add("A1", "P1");
        station.add("B2", "P2");
        station.add("C3", "P3");
        CardDataset& cards = *station.dataset;
        cards.open();
        QCOMPARE(cards.moveTo(1), QString());
        QCOMPARE(inserting ? cards.insert() : cards.edit(), QString());
        // If leaving an untouched edited card wrote its read values back, this outside change
        // would be overwritten; the check on B2's driver at the end catches that.
        station.database->execute(QStringLiteral("UPDATE CardInfo SET Driver = ? WHERE CardID = ?"),
                                  {QStringLiteral("外改"), QStringLiteral("B2")});
        QString result;
        if (step == QLatin1String("first")) {
            result = cards.moveFirst();
        } else if (step == QLatin1String("prior")) {
            result = cards.movePrior();
        } else if (step == QLatin1String("next")) {
            result = cards.moveNext();
        } else if (step == QLatin1String("last")) {
            result = cards.moveLast();
        } else {
            result = cards.post();
        }
        // A deliberate post of an untouched new card is not dropped: it goes through the plate
        // check and stays pending.
        if (inserting && step == QLatin1String("post")) {
            // Saving on purpose still checks the card.
            QCOMPARE(result, CardDataset::emptyPlateError());
            QCOMPARE(cards.state(), State::Inserting);
            return;
        }
        QCOMPARE(result, QString());
        QCOMPARE(cards.state(), State::Browsing);
        // Three rows, both shown and stored, so the untouched new row was dropped without a write.
        QCOMPARE(cards.recordCount(), 3);
        QCOMPARE(station.storedCount(), 3);
        QCOMPARE(cards.current().cardId, landsOn);
        QCOMPARE(station.stored("B2", "Driver").toString(), QStringLiteral("外改"));
    }

    // On an empty table there is no current row (-1), so an edit starts inserting instead, giving
    // one pending row that recordNumber reports as 1.
    void editOnAnEmptyTableInserts() {
        CardStation station;
        CardDataset& cards = *station.dataset;
        cards.open();
        QCOMPARE(cards.currentRow(), -1);
        QCOMPARE(cards.edit(), QString());
        QCOMPARE(cards.state(), State::Inserting);
        QCOMPARE(cards.recordCount(), 1);
        QCOMPARE(cards.recordNumber(), 1);
    }

    // --- cards reported while the operator works -------------------------------------------

    void appendWhileBrowsingOnlyWhenBrowsing_data() {
        // The state travels as an int. Inactive stands for a dataset that was never opened.
        QTest::addColumn<int>("state");
        QTest::newRow("browsing") << int(State::Browsing);
        QTest::newRow("editing") << int(State::Editing);
        QTest::newRow("inserting") << int(State::Inserting);
        QTest::newRow("closed") << int(State::Inactive);
    }
    // appendWhileBrowsing writes and shows a card reported from elsewhere only while Browsing. In
    // any other state it returns false and leaves the table, rows, cursor and state as they were.
    void appendWhileBrowsingOnlyWhenBrowsing() {
        QFETCH(int, state);
        CardStation station;
        station.add("B2", "P2");
        station.add("C3", "P3");
        CardDataset& cards = *station.dataset;
        if (State(state) != State::Inactive) {
            cards.open();
        }
        if (State(state) == State::Editing) {
            QCOMPARE(cards.edit(), QString());
        } else if (State(state) == State::Inserting) {
            QCOMPARE(cards.insert(), QString());
        }
        QCOMPARE(cards.state(), State(state));
        const int rowsBefore = cards.recordCount();
        const int currentBefore = cards.currentRow();
        CardRecord reported;
        reported.cardId = QStringLiteral("A1");
        reported.plateNo = QStringLiteral("终端");
        const bool browsing = State(state) == State::Browsing;
        QCOMPARE(cards.appendWhileBrowsing(reported), browsing);
        QCOMPARE(station.storedCount(), browsing ? 3 : 2);
        QCOMPARE(cards.recordCount(), rowsBefore + (browsing ? 1 : 0));
        QCOMPARE(cards.currentRow(), currentBefore);
        QCOMPARE(cards.state(), State(state));
        if (browsing) {
            // Appended as the last row even though A1 sorts first by card number. Its id 3 is the
            // engine's number for the third insert.
            QCOMPARE(cards.record(2).cardId, QStringLiteral("A1"));  // at the end, not sorted in
            QCOMPARE(cards.record(2).id, 3);
        }
    }

    // Unlike post, appendWhileBrowsing reports refusals by throwing DbError. A duplicate number is
    // refused by the engine, and a missing plate is refused with the same text post returns.
    void appendWhileBrowsingPassesTheSavingRules() {
        CardStation station;
        station.add("A1", "P1");
        CardDataset& cards = *station.dataset;
        cards.open();
        CardRecord duplicate;
        duplicate.cardId = QStringLiteral("A1");
        duplicate.plateNo = QStringLiteral("P");
        QVERIFY_THROWS_EXCEPTION(db::DbError, cards.appendWhileBrowsing(duplicate));
        CardRecord noPlate;
        noPlate.cardId = QStringLiteral("B2");
        try {
            cards.appendWhileBrowsing(noPlate);
            QFAIL("a card without plate was added");
        } catch (const db::DbError& error) {
            QCOMPARE(error.text(), QStringLiteral("车号不能为空！"));
        }
        // Neither refused card reached the table or the rows.
        QCOMPARE(station.storedCount(), 1);
        QCOMPARE(cards.recordCount(), 1);
    }

    // --- deleting --------------------------------------------------------------------------

    void deleteRowsRemovesExactlyThoseCards() {
        // deleteRows takes row numbers in any order, and repeats count once: {3, 1, 3} removes B2
        // (row 1) and D4 (row 3). Afterwards row 1, C3, is current.
        CardStation station;
        for (const char* id : {"A1", "B2", "C3", "D4", "E5"}) {
            station.add(QString::fromLatin1(id), QStringLiteral("P"));
        }
        CardDataset& cards = *station.dataset;
        cards.open();
        QCOMPARE(cards.deleteRows({3, 1, 3}), QString());
        QCOMPARE(station.cardIds(), (QStringList{"A1", "C3", "E5"}));
        QCOMPARE(cards.currentRow(), 1);
        QCOMPARE(station.storedCount(), 3);
        // stored returns a null QVariant for a card number with no row, so null here means B2 is
        // gone.
        QVERIFY(station.stored("B2", "CardID").isNull());
        QCOMPARE(cards.moveLast(), QString());
        // Deleting the last card, E5, leaves row 1, C3, current as the new last card. Then
        // deleting both remaining rows leaves nothing current, which recordNumber reports as 0.
        QCOMPARE(cards.deleteCurrent(), QString());
        QCOMPARE(station.cardIds(), (QStringList{"A1", "C3"}));
        QCOMPARE(cards.currentRow(), 1);
        QCOMPARE(cards.deleteRows({0, 1}), QString());
        QCOMPARE(cards.recordCount(), 0);
        QCOMPARE(cards.recordNumber(), 0);
        QCOMPARE(station.storedCount(), 0);
    }

    // Deleting while inserting discards only the pending row; nothing is deleted from the table.
    void deleteWhileInsertingOnlyCancels() {
        CardStation station;
        station.add("A1", "P1");
        CardDataset& cards = *station.dataset;
        cards.open();
        QCOMPARE(cards.insert(), QString());
        QCOMPARE(cards.deleteCurrent(), QString());
        QCOMPARE(cards.state(), State::Browsing);
        QCOMPARE(station.storedCount(), 1);
        QCOMPARE(cards.recordCount(), 1);
    }

    // --- large tables ----------------------------------------------------------------------

    void largeTableIsReadInPages() {
        // addMany gives card i the plate P(5000 - i), so card numbers and plates run in opposite
        // orders. Opening reports the count without fetching any rows. Reading row 0 fetches at
        // most one page of 64, and reading row 4999 (card 00005000, plate P000000) brings the
        // total to at most 128, so the read jumps there instead of scanning from the start.
        CardStation station;
        station.addMany(5000);
        CardDataset& cards = *station.dataset;
        cards.open();
        QCOMPARE(cards.recordCount(), 5000);
        QCOMPARE(station.repository->rowsFetched(), 0);
        QCOMPARE(cards.record(0).cardId, QStringLiteral("00000001"));
        QVERIFY2(station.repository->rowsFetched() <= 64,
                 qPrintable(QString::number(station.repository->rowsFetched())));
        QCOMPARE(cards.record(4999).plateNo, QStringLiteral("P000000"));
        QVERIFY(station.repository->rowsFetched() <= 128);
        // Every row is read in order and checked against its zero-padded card number. Afterwards
        // at most 1024 records may stay cached, so earlier pages must have been released.
        for (int row = 0; row < cards.recordCount(); ++row) {
            QCOMPARE(cards.record(row).cardId,
                     QStringLiteral("%1").arg(row + 1, 8, 10, QChar('0')));
        }
        QVERIFY2(cards.cachedRecordCount() <= 1024,
                 qPrintable(QString::number(cards.cachedRecordCount())));
        // Sorting by plate reverses the order, so the card with the smallest plate, 00005000,
        // comes first.
        QCOMPARE(cards.setSortField(CardField::PlateNo), QString());
        QCOMPARE(cards.record(0).cardId, QStringLiteral("00005000"));
    }

    // Every successful change emits dataChanged. The lambda returns true only when the call
    // returned no error and at least one signal arrived since the last clear. It clears the spy
    // each time, so each check sees only its own call.
    void everyChangeIsAnnounced() {
        CardStation station;
        station.add("A1", "P1");
        station.add("B2", "P2");
        CardDataset& cards = *station.dataset;
        QSignalSpy changes(&cards, &CardDataset::dataChanged);
        cards.open();
        QVERIFY(changes.count() > 0);
        auto announced = [&changes](const QString& result) {
            const bool was = !changes.isEmpty();
            changes.clear();
            return result.isEmpty() && was;
        };
        // Drops the signals from opening so the first check sees only moveNext.
        changes.clear();
        QVERIFY(announced(cards.moveNext()));
        QVERIFY(announced(cards.edit()));
        cards.setField(CardField::Driver, QStringLiteral("d"));
        // Passes an empty result so this checks that setField, which returns nothing, emitted
        // dataChanged by itself.
        QVERIFY(announced(QString()));
        QVERIFY(announced(cards.post()));
        QVERIFY(announced(cards.refresh()));
        // Deleting B2 leaves A1 as the only card and the current one.
        QVERIFY(announced(cards.deleteCurrent()));
        QVERIFY(!announced(cards.moveFirst()));  // already on the only card: nothing changed
    }
};

// Runs the test class under a QCoreApplication without a GUI. The moc include below is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(CardDatasetTest)
#include "CardDatasetTest.moc"
