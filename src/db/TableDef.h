#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace station::db {

// Data types a declared field may have. `Unsupported` stands for any type the schema layer
// cannot write; a declaration walk stops at such a field.
enum class FieldType {
    Text,
    WideText,
    Integer32,
    Boolean,
    Float,
    Currency,
    DateTime,
    AutoInc,
    Blob,
    Memo,
    Unsupported,
};

struct FieldDef {
    QString name;
    FieldType type = FieldType::Text;
    int size = 0;            // characters, for text fields
    QString constraintText;  // extra column constraint, usually empty
};

struct IndexDef {
    QString name;
    QStringList columns;
};

// The declared layout of one table: what `UpgradeTable` brings a file's table up to.
struct TableDef {
    QString name;
    QString indexFieldName;  // primary key field; empty for none
    QList<FieldDef> fields;
    QList<IndexDef> indexes;  // secondary indexes for lookups

    const FieldDef* field(const QString& fieldName) const;
};

// The column type written for a declared field ("TEXT(16)", "LONG", ...), or an empty text when
// the field's type has no column type.
QString ColumnTypeText(const FieldDef& field);

bool IsTextType(FieldType type);

}  // namespace station::db
