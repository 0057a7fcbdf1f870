#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include "cards/CardRecord.h"

namespace station::cards {

class CardRepository;

// tbCardInfo: the cards in the current order and filter, a current card and its editing state.
// Holds only the ordered row keys; card contents are read in pages when asked for and kept in a
// small cache, so a table of 100,000 cards opens, sorts and filters without reading them all.
//
// Actions the operator starts return the text to show him, empty when done; they never throw.
// Leaving an edited or inserted card (moving, sorting, filtering, refreshing, inserting) saves it
// first when a value was set since editing began, and a refused save stops the action; a card
// nobody changed is left without a write (a new one disappears). Main thread only.
class CardDataset : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browsing, Editing, Inserting };
    Q_ENUM(State)

    explicit CardDataset(CardRepository& repository, QObject* parent = nullptr);
    ~CardDataset() override;

    // What a delete from the grid takes. `rows` empty: the current card; else exactly those
    // rows. `question` names what goes; empty when there is nothing to delete.
    struct DeleteRequest {
        QList<int> rows;
        QString question;
    };
    // The grid's selected rows are deleted whenever they are not just the current card (nothing
    // selected counts as the current card), and the question then says how many.
    DeleteRequest deleteRequest(const QList<int>& selectedRows) const;
    // Why a card without a plate number is not saved.
    static QString emptyPlateError();
    // The check before a card is saved: the text that refuses it, empty when it may be saved.
    // A plate number of spaces is a plate number.
    static QString saveRefusal(const CardRecord& card);

    // Reads the row keys; the first card becomes current. Throws DbError.
    void open();
    // Drops pending changes and forgets the cards.
    void close();
    bool isOpen() const { return m_state != State::Inactive; }
    // Saves a pending card, then closes and opens again: every card read anew, first current.
    [[nodiscard]] QString refresh();

    CardField sortField() const { return m_sortField; }
    // Orders by the field ascending, replacing the previous order; the current card stays.
    [[nodiscard]] QString setSortField(CardField field);

    bool isFiltered() const { return m_filtered; }
    // With the filter on only cards whose CardID, PlateNo, Driver or Tel contains the search text
    // are read (case-sensitive); an empty text shows none. The current card stays when shown.
    [[nodiscard]] QString setFiltered(bool filtered);
    // Used the next time the cards are read (filter switched on, refresh), not at once.
    void setSearchText(const QString& text) { m_searchText = text; }

    // Rows, counting a card being inserted.
    int recordCount() const;
    // -1 when there is no card.
    int currentRow() const { return m_current; }
    // 1-based number of the current card, 0 when none.
    int recordNumber() const { return m_current + 1; }
    bool canMovePrior() const { return m_current > 0; }
    bool canMoveNext() const { return m_current >= 0 && m_current < recordCount() - 1; }

    // The card in a row; the pending values for the card being edited or inserted. Reads its
    // page from the engine when it is not cached (throws DbError).
    CardRecord record(int row);
    CardRecord current();
    // Cards held in memory now (for tests: the cache stays small).
    int cachedRecordCount() const { return int(m_cache.size()); }
    // True while rows are being added, removed or reread; views must not move the current card
    // from their own change signals then.
    bool isRestructuring() const { return m_restructuring > 0; }

    [[nodiscard]] QString moveFirst();
    [[nodiscard]] QString movePrior();
    [[nodiscard]] QString moveNext();
    [[nodiscard]] QString moveLast();
    [[nodiscard]] QString moveTo(int row);

    State state() const { return m_state; }
    bool isModifying() const { return m_state == State::Editing || m_state == State::Inserting; }
    // Starts a new empty card before the current one.
    [[nodiscard]] QString insert();
    // Starts editing the current card; with no card, inserts one.
    [[nodiscard]] QString edit();
    // Changes a pending value; while browsing it starts editing first (as typing into a bound
    // box does). Ignored when closed.
    void setField(CardField field, const QVariant& value);
    // Saves the pending card. Refused: empty plate number (emptyPlateError()) or the engine's
    // refusal (its text); the card then stays in its editing state with its values. An edited
    // card with no value set is not written.
    [[nodiscard]] QString post();
    // Drops the pending values (an inserted card disappears).
    void cancel();

    // Deletes the current card (pending values dropped); while inserting it only cancels.
    [[nodiscard]] QString deleteCurrent();
    // Deletes the cards in these rows in one transaction; pending changes are dropped.
    [[nodiscard]] QString deleteRows(const QList<int>& rows);

    // Adds a stored card at the end of the rows, only while browsing; returns false and does
    // nothing otherwise. The current card stays. Throws DbError when the engine refuses it, and
    // a DbError with code 0 and emptyPlateError() for a card without plate number.
    bool appendWhileBrowsing(const CardRecord& card);

signals:
    // The whole row list is replaced (open, close, order, filter, several deletes).
    void aboutToReload();
    void reloaded();
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    // The values shown in a row changed.
    void rowChanged(int row);
    void currentChanged(int row);
    void stateChanged(station::cards::CardDataset::State state);
    // After every change of rows, values, state or current card.
    void dataChanged();

private:
    // Saves a pending card that was changed, drops one that was not; empty when nothing was
    // pending, it was dropped or it was saved.
    QString leaveModifying();
    // Reads the keys again, keeping the current card when it is still there.
    QString reload(bool keepCurrent);
    void replaceKeys(QList<qint64> keys, int current, State state);
    // Index into m_keys of a row; -1 for the row being inserted or out of range.
    int keyIndex(int row) const;
    CardRecord stored(int index);
    CardRecord readBack(qint64 key, const CardRecord& fallback);
    void setCurrent(int row);
    void setState(State state);

    CardRepository& m_repository;
    State m_state = State::Inactive;
    CardField m_sortField = CardField::CardId;
    bool m_filtered = false;
    QString m_searchText;
    QList<qint64> m_keys;
    QHash<qint64, CardRecord> m_cache;
    int m_current = -1;
    int m_insertRow = -1;     // row of the card being inserted
    CardRecord m_pending;     // values of the card being edited or inserted
    bool m_modified = false;  // a value of m_pending was set since editing began
    int m_restructuring = 0;
};

}  // namespace station::cards
