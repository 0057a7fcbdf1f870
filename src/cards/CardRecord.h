#pragma once

#include <QString>
#include <QVariant>

namespace station::cards {

// The columns of CardInfo, in the order the card grid shows them.
enum class CardField { Id, CardId, PlateNo, Used, Driver, Tel, GroupName };

inline constexpr int kCardFieldCount = 7;

// The column name in CardInfo.
QString CardFieldName(CardField field);
// Declared text size of a text column, 0 for ID and Used.
int CardFieldSize(CardField field);

// One vehicle card. Empty texts are stored as NULL and read back as empty texts.
struct CardRecord {
    qint64 rowKey = 0;  // the engine's row key; 0 for a card not stored yet
    qint64 id = 0;      // running number given by the engine; 0 until stored
    QString cardId;
    QString plateNo;
    bool used = false;
    QString driver;
    QString tel;
    QString groupName;

    // Id and Used as numbers and bool, the rest as texts.
    QVariant value(CardField field) const;
    // Setting Id is ignored: the engine gives it.
    void setValue(CardField field, const QVariant& value);

    bool operator==(const CardRecord&) const = default;
};

}  // namespace station::cards
