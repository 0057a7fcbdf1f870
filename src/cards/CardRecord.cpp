/*
 * Maps each CardField to its CardInfo column name and declared text size, and lets code read and
 * write a CardRecord's fields by CardField instead of by member. This way grid and import code can
 * walk the columns as enum values. The switches have no default: an enum value outside the listed
 * ones falls through to the return after the switch.
 */
#include "cards/CardRecord.h"

namespace station::cards {

QString CardFieldName(CardField field) {
    switch (field) {
        case CardField::Id:
            return QStringLiteral("ID");
        case CardField::CardId:
            return QStringLiteral("CardID");
        case CardField::PlateNo:
            return QStringLiteral("PlateNo");
        case CardField::Used:
            return QStringLiteral("Used");
        case CardField::Driver:
            return QStringLiteral("Driver");
        case CardField::Tel:
            return QStringLiteral("Tel");
        case CardField::GroupName:
            return QStringLiteral("GroupName");
    }
    // Only reached for a value outside the enum; gives empty text.
    return {};
}

int CardFieldSize(CardField field) {
    switch (field) {
        case CardField::CardId:
            return 8;
        case CardField::PlateNo:
            return 16;
        case CardField::Driver:
            return 8;
        case CardField::Tel:
            return 11;
        case CardField::GroupName:
            return 16;
        case CardField::Id:
        case CardField::Used:
            // ID and Used are not text columns and fall through to 0.
            break;
    }
    return 0;
}

// rowKey has no CardField, so neither value nor setValue reaches it. id yields a long long, used a
// bool, and every other field a QString.
QVariant CardRecord::value(CardField field) const {
    switch (field) {
        case CardField::Id:
            return id;
        case CardField::CardId:
            return cardId;
        case CardField::PlateNo:
            return plateNo;
        case CardField::Used:
            return used;
        case CardField::Driver:
            return driver;
        case CardField::Tel:
            return tel;
        case CardField::GroupName:
            return groupName;
    }
    return {};
}

void CardRecord::setValue(CardField field, const QVariant& value) {
    switch (field) {
        case CardField::Id:
            break;
        case CardField::CardId:
            // toString on a null QVariant gives empty text, which is stored as NULL.
            cardId = value.toString();
            break;
        case CardField::PlateNo:
            plateNo = value.toString();
            break;
        case CardField::Used:
            // QVariant::toBool reads the texts "0", "false" and empty text as false; any other
            // text reads as true.
            used = value.toBool();
            break;
        case CardField::Driver:
            driver = value.toString();
            break;
        case CardField::Tel:
            tel = value.toString();
            break;
        case CardField::GroupName:
            groupName = value.toString();
            break;
    }
}

}  // namespace station::cards
