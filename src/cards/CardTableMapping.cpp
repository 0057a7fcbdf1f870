/*
 * Turns rows of an imported table into cards. Find locates each card field's column by its head
 * for one of three table kinds and records the positions. card then reads one row's cells through
 * those positions, rendering them with CellText and the Used cell with ReadYesNo. card relies on a
 * mapping that Find returned, where the card number, plate and Used columns are known to exist.
 */
#include "cards/CardTableMapping.h"

#include <QLocale>
#include <cmath>

#include "cards/CardImportTexts.h"

namespace station::cards {

namespace {

// A card number of these tables keeps its last eight characters, the card's own number.
constexpr int kCardNumberLength = 8;

// The expected column heads of one table kind; a null head means the field is never read from that
// kind.
struct Heads {
    const char* cardId;
    const char* plateNo;
    const char* used;
    const char* driver;  // nullptr: not read from this kind of table
    const char* tel;
    const char* groupName;
    bool optionalPersonColumns;  // driver, tel and group may be missing
};

Heads HeadsOf(CardTableKind kind) {
    switch (kind) {
        case CardTableKind::TerminalDatabase:
            return {"CardID", "PlateNo", "Used", nullptr, nullptr, "grpName", false};
        case CardTableKind::AccessTable:
            return {"CardID", "BusNo", "CardStatus", "UserName", "Tel", "UserType", false};
        case CardTableKind::WorkbookSheet:
            return {"卡片内码", "车牌号", "卡片使用状态", "驾驶员", "电话", "组别", true};
    }
    // Only for a kind outside the enum: all heads null and no optional columns.
    return {};
}

QVariant CellAt(const QList<QVariant>& cells, int column) {
    // A column of -1 (absent) or a row shorter than the head row reads as an empty cell.
    return column >= 0 && column < cells.size() ? cells.at(column) : QVariant();
}

bool IsNumber(const QVariant& cell) {
    switch (cell.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
    }
}

}  // namespace

QString CellText(const QVariant& cell) {
    if (cell.isNull()) {
        return QString();
    }
    switch (cell.typeId()) {
        case QMetaType::Bool:
            return cell.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        case QMetaType::Double:
        case QMetaType::Float: {
            const double value = cell.toDouble();
            // Whole doubles below 9e15 print as integers, so 1234567890.0 gives "1234567890".
            // Fractions and larger values use the shortest fixed form: 12.5 gives "12.5" and 1e20
            // gives the full digits, with no exponent.
            if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15) {
                return QString::number(qint64(value));
            }
            return QString::number(value, 'f', QLocale::FloatingPointShortest);
        }
        default:
            return cell.toString();
    }
}

std::optional<bool> ReadYesNo(const QVariant& cell) {
    if (cell.isNull()) {
        return std::nullopt;
    }
    if (cell.typeId() == QMetaType::Bool) {
        return cell.toBool();
    }
    // Numbers by value: 2.0 reads yes, 0 reads no.
    if (IsNumber(cell)) {
        return cell.toDouble() != 0.0;
    }
    const QString text = cell.toString().trimmed();
    // Whole words after trimming, with letter case ignored, so " YES " reads yes.
    for (const char* yes : {"1", "true", "yes"}) {
        if (text.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    for (const char* no : {"0", "false", "no"}) {
        if (text.compare(QLatin1String(no), Qt::CaseInsensitive) == 0) {
            return false;
        }
    }
    // Any other numeric text reads by value: "2.5" is yes, "0.0" is no. "abc" and empty text give
    // nullopt.
    bool number = false;
    const double value = text.toDouble(&number);
    if (number && std::isfinite(value)) {
        return value != 0.0;
    }
    return std::nullopt;
}

std::optional<CardTableMapping> CardTableMapping::Find(CardTableKind kind,
                                                       const QStringList& columns, QString* error) {
    const Heads heads = HeadsOf(kind);
    QString missing;
    // Gives the first column whose head matches without letter case. Only the first missing
    // required head is kept, so the error names the earliest one in the order card number, plate,
    // used, driver, tel, group.
    auto find = [&](const char* head, bool required) {
        if (!head) {
            return -1;
        }
        const QString name = QString::fromUtf8(head);
        for (int i = 0; i < columns.size(); ++i) {
            if (columns.at(i).compare(name, Qt::CaseInsensitive) == 0) {
                return i;
            }
        }
        if (required && missing.isEmpty()) {
            missing = name;
        }
        return -1;
    };
    CardTableMapping mapping;
    mapping.m_kind = kind;
    mapping.m_cardId = find(heads.cardId, true);
    mapping.m_plateNo = find(heads.plateNo, true);
    mapping.m_used = find(heads.used, true);
    // Person columns are required except on workbook sheets. A null head (driver and tel of a
    // terminal database) is never required, since find returns before the check.
    mapping.m_driver = find(heads.driver, !heads.optionalPersonColumns);
    mapping.m_tel = find(heads.tel, !heads.optionalPersonColumns);
    mapping.m_groupName = find(heads.groupName, !heads.optionalPersonColumns);
    if (!missing.isEmpty()) {
        if (error) {
            *error = MissingColumnText(missing);
        }
        return std::nullopt;
    }
    // Used is required for every kind, so m_used is a valid index here; its head is kept in the
    // table's own spelling.
    mapping.m_usedHead = columns.at(mapping.m_used);
    return mapping;
}

std::optional<CardRecord> CardTableMapping::card(const QList<QVariant>& cells, qint64 row,
                                                 QString* error) const {
    CardRecord card;
    card.cardId = CellText(CellAt(cells, m_cardId)).trimmed();
    if (m_kind != CardTableKind::TerminalDatabase) {
        // Keeps the last eight characters: "0012345678" becomes "12345678"; shorter numbers stay
        // whole.
        card.cardId = card.cardId.right(kCardNumberLength);
    }
    // A row without a card number comes back as an empty card before Used is checked, so a blank
    // row never fails the import.
    if (card.cardId.isEmpty()) {
        return card;
    }
    const QVariant used = CellAt(cells, m_used);
    // A workbook Used cell holding a plain number is refused outright rather than read as yes or
    // no.
    if (m_kind == CardTableKind::WorkbookSheet && IsNumber(used)) {
        if (error) {
            *error = NumericYesNoText(CellText(used), m_usedHead, row);
        }
        return std::nullopt;
    }
    const std::optional<bool> yes = ReadYesNo(used);
    if (!yes) {
        if (error) {
            *error = NotYesNoText(CellText(used), m_usedHead, row);
        }
        return std::nullopt;
    }
    card.used = *yes;
    // These fields are not trimmed, unlike the card number.
    card.plateNo = CellText(CellAt(cells, m_plateNo));
    card.driver = CellText(CellAt(cells, m_driver));
    card.tel = CellText(CellAt(cells, m_tel));
    card.groupName = CellText(CellAt(cells, m_groupName));
    return card;
}

}  // namespace station::cards
