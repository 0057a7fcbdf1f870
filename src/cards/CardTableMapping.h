#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

#include "cards/CardRecord.h"

namespace station::cards {

// Which table the rows come from; each maps its own columns onto a card.
enum class CardTableKind {
    TerminalDatabase,  // CardInfo of a terminal's SQLite file: CardID (whole), PlateNo, Used,
                       // grpName
    AccessTable,       // Employee: CardID (last 8), BusNo, CardStatus, UserName, Tel, UserType
    WorkbookSheet,  // heads 卡片内码 (last 8), 车牌号, 卡片使用状态; 驾驶员, 电话, 组别 optional
};

// A cell as text: a number without ".0" and without exponent (1234567890 stays "1234567890"), a
// yes/no as "True"/"False", an empty cell as empty text.
QString CellText(const QVariant& cell);

// A cell read as yes/no: a bool as itself; a number non-zero yes, 0 no; a text (trimmed, any
// letter case) "1"/"True"/"Yes" yes, "0"/"False"/"No" no, another number written as text by its
// value. Nothing else (an empty cell or text included) reads as yes/no.
std::optional<bool> ReadYesNo(const QVariant& cell);

// Where the card fields sit among a table's columns (heads compared without letter case).
class CardTableMapping {
public:
    // The mapping for these column heads, or nullopt and `error` naming the first required
    // column the table lacks.
    static std::optional<CardTableMapping> Find(CardTableKind kind, const QStringList& columns,
                                                QString* error);

    // The card of one row; `row` counts from 1. A card with an empty number is no card (the
    // caller passes over it). Nullopt and `error` when the yes/no cell cannot be read.
    std::optional<CardRecord> card(const QList<QVariant>& cells, qint64 row, QString* error) const;

private:
    CardTableKind m_kind = CardTableKind::TerminalDatabase;
    QString m_usedHead;  // as the table spells it, for messages
    int m_cardId = -1;
    int m_plateNo = -1;
    int m_used = -1;
    int m_driver = -1;  // -1: the table has no such column, the field stays empty
    int m_tel = -1;
    int m_groupName = -1;
};

}  // namespace station::cards
