/*
 * Gives declared fields a lookup by name, and maps each field type to the column type text written
 * for it.
 */
#include "db/TableDef.h"

namespace station::db {

// Scans the fields in order and returns the first whose name matches ignoring case, or nullptr.
// The pointer points into this TableDef's fields and stays valid only while that list is
// unchanged.
const FieldDef* TableDef::field(const QString& fieldName) const {
    for (const FieldDef& f : fields) {
        if (f.name.compare(fieldName, Qt::CaseInsensitive) == 0) {
            return &f;
        }
    }
    return nullptr;
}

bool IsTextType(FieldType type) {
    return type == FieldType::Text || type == FieldType::WideText;
}

QString ColumnTypeText(const FieldDef& field) {
    switch (field.type) {
        case FieldType::Text:
        case FieldType::WideText:
            // Both text kinds share one column type carrying the declared size; for example, size
            // 16 gives TEXT(16).
            return QStringLiteral("TEXT(%1)").arg(field.size);
        case FieldType::Integer32:
            return QStringLiteral("LONG");
        case FieldType::Boolean:
            return QStringLiteral("YESNO");
        case FieldType::Float:
            return QStringLiteral("DOUBLE");
        case FieldType::Currency:
            return QStringLiteral("CURRENCY");
        case FieldType::DateTime:
            return QStringLiteral("DATETIME");
        case FieldType::AutoInc:
            return QStringLiteral("COUNTER");
        case FieldType::Blob:
            return QStringLiteral("IMAGE");
        case FieldType::Memo:
            return QStringLiteral("MEMO");
        // Unsupported breaks out to the empty text after the switch, which tells callers that the
        // field has no column type.
        case FieldType::Unsupported:
            break;
    }
    return {};
}

}  // namespace station::db
