#include "cards/CardDataset.h"

#include <QSet>
#include <algorithm>

#include "cards/CardRepository.h"
#include "common/TextHelpers.h"
#include "db/DbError.h"

namespace station::cards {

namespace {

// Rows read per engine round trip; a screen of the grid needs one or two pages.
constexpr int kPageSize = 64;
// Cards kept in memory; beyond this the cache starts over.
constexpr int kCacheLimit = 1024;

}  // namespace

CardDataset::CardDataset(CardRepository& repository, QObject* parent)
    : QObject(parent), m_repository(repository) {
    setObjectName(QStringLiteral("tbCardInfo"));
}

CardDataset::~CardDataset() = default;

CardDataset::DeleteRequest CardDataset::deleteRequest(const QList<int>& selectedRows) const {
    QList<int> rows;
    for (int row : selectedRows) {
        if (row >= 0 && row < recordCount() && !rows.contains(row)) {
            rows << row;
        }
    }
    if (rows.isEmpty() || (rows.size() == 1 && rows.first() == m_current)) {
        if (m_current < 0) {
            return {};
        }
        return {{}, DeleteCurrentQuestion()};
    }
    std::sort(rows.begin(), rows.end());
    return {rows, DeleteRowsQuestion(int(rows.size()))};
}

QString CardDataset::emptyPlateError() {
    return QStringLiteral("车号不能为空！");
}

QString CardDataset::saveRefusal(const CardRecord& card) {
    return card.plateNo.isEmpty() ? emptyPlateError() : QString();
}

void CardDataset::open() {
    if (isOpen()) {
        return;
    }
    QList<qint64> keys =
        m_repository.keys(m_sortField, m_filtered ? std::optional(m_searchText) : std::nullopt);
    const int current = keys.isEmpty() ? -1 : 0;
    replaceKeys(std::move(keys), current, State::Browsing);
}

void CardDataset::close() {
    if (!isOpen()) {
        return;
    }
    replaceKeys({}, -1, State::Inactive);
}

QString CardDataset::refresh() {
    if (QString error = leaveModifying(); !error.isEmpty()) {
        return error;
    }
    close();
    try {
        open();
    } catch (const db::DbError& error) {
        return error.text();
    }
    return {};
}

QString CardDataset::setSortField(CardField field) {
    if (QString error = leaveModifying(); !error.isEmpty()) {
        return error;
    }
    const CardField previous = m_sortField;
    m_sortField = field;
    QString error = reload(true);
    if (!error.isEmpty()) {
        m_sortField = previous;
    }
    return error;
}

QString CardDataset::setFiltered(bool filtered) {
    if (filtered == m_filtered) {
        return {};
    }
    if (QString error = leaveModifying(); !error.isEmpty()) {
        return error;
    }
    m_filtered = filtered;
    QString error = reload(true);
    if (!error.isEmpty()) {
        m_filtered = !filtered;
    }
    return error;
}

QString CardDataset::reload(bool keepCurrent) {
    if (!isOpen()) {
        return {};
    }
    const int index = keyIndex(m_current);
    const qint64 currentKey = index >= 0 ? m_keys.at(index) : 0;
    QList<qint64> keys;
    try {
        keys =
            m_repository.keys(m_sortField, m_filtered ? std::optional(m_searchText) : std::nullopt);
    } catch (const db::DbError& error) {
        return error.text();
    }
    int current = keys.isEmpty() ? -1 : 0;
    if (keepCurrent && currentKey != 0) {
        const auto found = keys.indexOf(currentKey);
        if (found >= 0) {
            current = int(found);
        }
    }
    replaceKeys(std::move(keys), current, State::Browsing);
    return {};
}

void CardDataset::replaceKeys(QList<qint64> keys, int current, State state) {
    ++m_restructuring;
    emit aboutToReload();
    m_keys = std::move(keys);
    m_cache.clear();
    m_insertRow = -1;
    m_pending = CardRecord();
    m_modified = false;
    const bool stateChange = m_state != state;
    m_state = state;
    m_current = current;
    emit reloaded();
    --m_restructuring;
    emit currentChanged(m_current);
    if (stateChange) {
        emit stateChanged(m_state);
    }
    emit dataChanged();
}

int CardDataset::recordCount() const {
    return int(m_keys.size()) + (m_insertRow >= 0 ? 1 : 0);
}

int CardDataset::keyIndex(int row) const {
    if (row < 0 || row >= recordCount() || row == m_insertRow) {
        return -1;
    }
    return (m_insertRow >= 0 && row > m_insertRow) ? row - 1 : row;
}

CardRecord CardDataset::record(int row) {
    if (isModifying() && row == m_current) {
        return m_pending;
    }
    const int index = keyIndex(row);
    return index >= 0 ? stored(index) : CardRecord();
}

CardRecord CardDataset::current() {
    return m_current >= 0 ? record(m_current) : CardRecord();
}

CardRecord CardDataset::stored(int index) {
    const qint64 key = m_keys.at(index);
    if (auto hit = m_cache.constFind(key); hit != m_cache.constEnd()) {
        return *hit;
    }
    if (m_cache.size() + kPageSize > kCacheLimit) {
        m_cache.clear();
    }
    const int first = index / kPageSize * kPageSize;
    const int last = std::min<int>(first + kPageSize, int(m_keys.size()));
    QList<qint64> wanted;
    for (int i = first; i < last; ++i) {
        if (!m_cache.contains(m_keys.at(i))) {
            wanted << m_keys.at(i);
            // A card another connection deleted stays an empty row until the next read.
            CardRecord gone;
            gone.rowKey = m_keys.at(i);
            m_cache.insert(gone.rowKey, gone);
        }
    }
    const QList<CardRecord> cards = m_repository.fetch(wanted);
    for (const CardRecord& card : cards) {
        m_cache.insert(card.rowKey, card);
    }
    return m_cache.value(key);
}

CardRecord CardDataset::readBack(qint64 key, const CardRecord& fallback) {
    try {
        if (std::optional<CardRecord> card = m_repository.fetchOne(key)) {
            return *card;
        }
    } catch (const db::DbError&) {
        // The card is stored; the grid shows the typed values until the next read.
    }
    CardRecord card = fallback;
    card.rowKey = key;
    return card;
}

QString CardDataset::leaveModifying() {
    if (!isModifying()) {
        return {};
    }
    if (!m_modified) {
        cancel();
        return {};
    }
    return post();
}

void CardDataset::setCurrent(int row) {
    if (row == m_current) {
        return;
    }
    m_current = row;
    emit currentChanged(m_current);
    emit dataChanged();
}

void CardDataset::setState(State state) {
    if (state == m_state) {
        return;
    }
    m_state = state;
    emit stateChanged(m_state);
    emit dataChanged();
}

// The steps count from the card that is current once the pending one is left, as a dropped new
// card takes its row away.
QString CardDataset::moveFirst() {
    if (QString error = leaveModifying(); !error.isEmpty()) {
        return error;
    }
    return moveTo(0);
}

QString CardDataset::movePrior() {
    if (QString error = leaveModifying(); !error.isEmpty()) {
        return error;
    }
    return moveTo(m_current - 1);
}

QString CardDataset::moveNext() {
    if (QString error = leaveModifying(); !error.isEmpty()) {
        return error;
    }
    return moveTo(m_current + 1);
}

QString CardDataset::moveLast() {
    if (QString error = leaveModifying(); !error.isEmpty()) {
        return error;
    }
    return moveTo(recordCount() - 1);
}

QString CardDataset::moveTo(int row) {
    if (!isOpen() || recordCount() == 0) {
        return {};
    }
    row = std::clamp(row, 0, recordCount() - 1);
    if (row == m_current) {
        return {};
    }
    // A saved inserted card keeps its row; a dropped one takes its row away from those below.
    const int droppedRow = m_state == State::Inserting && !m_modified ? m_insertRow : -1;
    if (QString error = leaveModifying(); !error.isEmpty()) {
        return error;
    }
    if (droppedRow >= 0 && row > droppedRow) {
        --row;
    }
    if (recordCount() > 0) {
        setCurrent(std::clamp(row, 0, recordCount() - 1));
    }
    return {};
}

QString CardDataset::insert() {
    if (!isOpen()) {
        return {};
    }
    if (QString error = leaveModifying(); !error.isEmpty()) {
        return error;
    }
    const int row = std::max(m_current, 0);
    ++m_restructuring;
    emit rowAboutToBeInserted(row);
    m_insertRow = row;
    m_pending = CardRecord();
    m_modified = false;
    m_state = State::Inserting;
    m_current = row;
    emit rowInserted(row);
    --m_restructuring;
    emit currentChanged(m_current);
    emit stateChanged(m_state);
    emit dataChanged();
    return {};
}

QString CardDataset::edit() {
    if (!isOpen() || isModifying()) {
        return {};
    }
    if (m_current < 0) {
        return insert();
    }
    try {
        m_pending = current();
    } catch (const db::DbError& error) {
        return error.text();
    }
    m_modified = false;
    setState(State::Editing);
    emit rowChanged(m_current);
    return {};
}

void CardDataset::setField(CardField field, const QVariant& value) {
    if (!isOpen()) {
        return;
    }
    if (!isModifying() && !edit().isEmpty()) {
        return;
    }
    m_pending.setValue(field, value);
    m_modified = true;
    emit rowChanged(m_current);
    emit dataChanged();
}

QString CardDataset::post() {
    if (!isModifying()) {
        return {};
    }
    if (m_state == State::Editing && !m_modified) {
        // Nothing to write: the stored card stays as it is, whoever wrote it last.
        cancel();
        return {};
    }
    if (QString refusal = saveRefusal(m_pending); !refusal.isEmpty()) {
        return refusal;
    }
    try {
        if (m_state == State::Inserting) {
            const qint64 key = m_repository.insert(m_pending);
            // The pending row becomes the stored card in the same row.
            m_keys.insert(m_insertRow, key);
            m_insertRow = -1;
            m_cache.insert(key, readBack(key, m_pending));
        } else {
            const qint64 key = m_pending.rowKey;
            m_repository.update(key, m_pending);
            m_cache.insert(key, readBack(key, m_pending));
        }
    } catch (const db::DbError& error) {
        return error.text();
    }
    m_pending = CardRecord();
    m_modified = false;
    setState(State::Browsing);
    emit rowChanged(m_current);
    emit dataChanged();
    return {};
}

void CardDataset::cancel() {
    m_modified = false;
    if (m_state == State::Editing) {
        m_pending = CardRecord();
        setState(State::Browsing);
        emit rowChanged(m_current);
        emit dataChanged();
        return;
    }
    if (m_state != State::Inserting) {
        return;
    }
    const int row = m_insertRow;
    ++m_restructuring;
    emit rowAboutToBeRemoved(row);
    m_insertRow = -1;
    m_pending = CardRecord();
    m_state = State::Browsing;
    emit rowRemoved(row);
    --m_restructuring;
    // The card that was current before the insert sits in the same row again.
    m_current = std::min(row, recordCount() - 1);
    emit currentChanged(m_current);
    emit stateChanged(m_state);
    emit dataChanged();
}

QString CardDataset::deleteCurrent() {
    if (m_state == State::Inserting) {
        cancel();
        return {};
    }
    const int row = m_current;
    const int index = keyIndex(row);
    if (index < 0) {
        return {};
    }
    const qint64 key = m_keys.at(index);
    try {
        m_repository.remove({key});
    } catch (const db::DbError& error) {
        return error.text();
    }
    const bool wasEditing = m_state == State::Editing;
    ++m_restructuring;
    emit rowAboutToBeRemoved(row);
    m_keys.removeAt(index);
    m_cache.remove(key);
    m_pending = CardRecord();
    m_modified = false;
    m_state = State::Browsing;
    emit rowRemoved(row);
    --m_restructuring;
    m_current = std::min(row, recordCount() - 1);
    emit currentChanged(m_current);
    if (wasEditing) {
        emit stateChanged(m_state);
    }
    emit dataChanged();
    return {};
}

QString CardDataset::deleteRows(const QList<int>& rows) {
    if (!isOpen()) {
        return {};
    }
    QList<qint64> keys;
    QSet<qint64> doomed;
    int firstIndex = int(m_keys.size());
    for (int row : rows) {
        const int index = keyIndex(row);
        if (index >= 0 && !doomed.contains(m_keys.at(index))) {
            keys << m_keys.at(index);
            doomed.insert(m_keys.at(index));
            firstIndex = std::min(firstIndex, index);
        }
    }
    if (keys.isEmpty()) {
        if (m_state == State::Inserting && rows.contains(m_insertRow)) {
            cancel();
        }
        return {};
    }
    try {
        m_repository.remove(keys);
    } catch (const db::DbError& error) {
        return error.text();
    }
    QList<qint64> remaining;
    remaining.reserve(m_keys.size() - keys.size());
    for (qint64 key : std::as_const(m_keys)) {
        if (!doomed.contains(key)) {
            remaining << key;
        }
    }
    const int current = std::min(firstIndex, int(remaining.size()) - 1);
    replaceKeys(std::move(remaining), current, State::Browsing);
    return {};
}

bool CardDataset::appendWhileBrowsing(const CardRecord& card) {
    if (m_state != State::Browsing) {
        return false;
    }
    if (QString refusal = saveRefusal(card); !refusal.isEmpty()) {
        throw db::DbError(refusal);
    }
    const qint64 key = m_repository.insert(card);
    const int row = recordCount();
    ++m_restructuring;
    emit rowAboutToBeInserted(row);
    m_keys.append(key);
    m_cache.insert(key, readBack(key, card));
    emit rowInserted(row);
    --m_restructuring;
    if (m_current < 0) {
        m_current = 0;
        emit currentChanged(m_current);
    }
    emit dataChanged();
    return true;
}

}  // namespace station::cards
