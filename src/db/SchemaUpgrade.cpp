#include "db/SchemaUpgrade.h"

#include <QHash>

#include "db/DbError.h"

namespace station::db {

namespace {

QString Quoted(const QString& identifier) {
    QString escaped = identifier;
    escaped.replace(QLatin1Char(']'), QLatin1String("]]"));
    return QLatin1Char('[') + escaped + QLatin1Char(']');
}

QString CounterTriggerName(const QString& table, const QString& column) {
    return table + QLatin1Char('_') + column + QStringLiteral("_counter");
}

QString CounterIndexName(const QString& table, const QString& column) {
    return table + QLatin1Char('_') + column + QStringLiteral("_unique");
}

// A running number that is not the key: unique, and given by the engine as max + 1 when a row
// arrives without one, so it follows arrival order and survives table rebuilds.
void CreateCounterSupport(Database& db, const QString& table, const QString& column) {
    db.execute(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                   .arg(Quoted(CounterIndexName(table, column)), Quoted(table), Quoted(column)));
    db.execute(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER INSERT ON %2 "
                              "WHEN NEW.%3 IS NULL BEGIN "
                              "UPDATE %2 SET %3 = (SELECT ifnull(max(%3), 0) + 1 FROM %2) "
                              "WHERE rowid = NEW.rowid; END")
                   .arg(Quoted(CounterTriggerName(table, column)), Quoted(table), Quoted(column)));
}

bool IndexExists(Database& db, const QString& name) {
    return db
        .scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND "
                               "name = ? COLLATE NOCASE"),
                {name})
        .isValid();
}

// Definition of an existing column for a rebuilt table: our own types get their checks again,
// anything else keeps its declared type.
QString ExistingColumnDefinition(const ColumnInfo& column, bool singleKey) {
    QString definition;
    if (column.type == FieldType::Unsupported) {
        definition = Quoted(column.name) + QLatin1Char(' ') + column.declaredType;
        if (singleKey && column.primaryKey) {
            definition += QStringLiteral(" NOT NULL PRIMARY KEY");
        }
    } else {
        FieldDef field{column.name, column.type, column.size, {}};
        definition = ColumnDefinition(field, singleKey && column.primaryKey);
    }
    if (column.notNull && !(singleKey && column.primaryKey)) {
        definition += QStringLiteral(" NOT NULL");
    }
    if (!column.defaultValue.isEmpty()) {
        definition += QStringLiteral(" DEFAULT ") + column.defaultValue;
    }
    return definition;
}

// Rebuilds the table with new column definitions, keeping its rows, indexes and triggers
// (the engine's documented way to change a column's type).
void RebuildTable(Database& db, const QString& table, const QList<ColumnInfo>& columns) {
    struct SchemaObject {
        QString sql;
    };
    QList<SchemaObject> dependents;
    {
        Statement statement = db.prepare(
            QStringLiteral("SELECT sql FROM sqlite_master WHERE tbl_name = ? COLLATE NOCASE AND "
                           "type IN ('index', 'trigger') AND sql IS NOT NULL"));
        statement.bind(1, table);
        while (statement.step()) {
            dependents << SchemaObject{statement.text(0)};
        }
    }
    int keyColumns = 0;
    for (const ColumnInfo& column : columns) {
        keyColumns += column.primaryKey ? 1 : 0;
    }
    QStringList definitions;
    QStringList names;
    QStringList keys;
    for (const ColumnInfo& column : columns) {
        definitions << ExistingColumnDefinition(column, keyColumns == 1);
        names << Quoted(column.name);
        if (column.primaryKey) {
            keys << Quoted(column.name);
        }
    }
    if (keyColumns > 1) {
        definitions << QStringLiteral("PRIMARY KEY (%1)").arg(keys.join(QLatin1Char(',')));
    }
    const QString scratch = table + QStringLiteral("__rebuild");
    db.execute(QStringLiteral("CREATE TABLE %1 (%2)")
                   .arg(Quoted(scratch), definitions.join(QStringLiteral(", "))));
    db.execute(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3")
                   .arg(Quoted(scratch), names.join(QLatin1Char(',')), Quoted(table)));
    db.execute(QStringLiteral("DROP TABLE %1").arg(Quoted(table)));
    db.execute(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(Quoted(scratch), Quoted(table)));
    for (const SchemaObject& object : dependents) {
        db.execute(object.sql);
    }
}

}  // namespace

QString ColumnDefinition(const FieldDef& field, bool primaryKey) {
    const QString name = Quoted(field.name);
    if (field.type == FieldType::AutoInc && primaryKey) {
        // The engine's own row number: assigned on insert and never reused.
        return name + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
    }
    QString definition = name + QLatin1Char(' ');
    definition += field.type == FieldType::Memo ? QStringLiteral("TEXT") : ColumnTypeText(field);
    if (IsTextType(field.type) || field.type == FieldType::Memo) {
        // Text compares, sorts and keys without regard to ASCII case, as the station's users
        // expect of card numbers and machine codes.
        definition += QStringLiteral(" COLLATE NOCASE");
    }
    if (primaryKey) {
        definition += QStringLiteral(" NOT NULL PRIMARY KEY");
    }
    if (IsTextType(field.type)) {
        definition += QStringLiteral(" CONSTRAINT %1 CHECK (length(%2) <= %3)")
                          .arg(Quoted(field.name + QStringLiteral(" too long")), name)
                          .arg(field.size);
    } else if (field.type == FieldType::DateTime) {
        definition += QStringLiteral(
                          " CONSTRAINT %1 CHECK (%2 IS NULL OR %2 = "
                          "ifnull(datetime(julianday(%2)), ''))")
                          .arg(Quoted(field.name + QStringLiteral(" not a date-time")), name);
    }
    if (!field.constraintText.isEmpty()) {
        definition += QLatin1Char(' ') + field.constraintText;
    }
    return definition;
}

bool UpgradeTable(Database& db, const TableDef& table, const QString& tableName,
                  QStringList* changes) {
    auto record = [changes](const QString& change) {
        if (changes) {
            *changes << change;
        }
    };
    const QString declaredName = tableName.isEmpty() ? table.name : tableName;
    const std::optional<QString> existing = db.findTable(declaredName);
    const QString name = existing.value_or(declaredName);

    Transaction transaction(db);
    bool changed = false;
    QList<ColumnInfo> columns = existing ? db.columns(name) : QList<ColumnInfo>();
    auto findColumn = [&columns](const QString& column) -> ColumnInfo* {
        for (ColumnInfo& c : columns) {
            if (c.name.compare(column, Qt::CaseInsensitive) == 0) {
                return &c;
            }
        }
        return nullptr;
    };

    bool needsRebuild = false;
    QStringList definitions;
    QStringList counters;
    for (const FieldDef& field : table.fields) {
        const QString columnType = ColumnTypeText(field);
        if (columnType.isEmpty()) {
            break;  // an unknown type ends the walk
        }
        const bool isKey = table.indexFieldName == field.name;
        if (!existing) {
            definitions << ColumnDefinition(field, isKey);
            if (field.type == FieldType::AutoInc && !isKey) {
                counters << field.name;
            }
            continue;
        }
        if (ColumnInfo* column = findColumn(field.name)) {
            if (IsTextType(field.type) && IsTextType(column->type) && column->size < field.size) {
                record(QStringLiteral("ALTER TABLE [%1] ALTER Column [%2] %3(%4)")
                           .arg(name, field.name, QStringLiteral("TEXT"))
                           .arg(field.size));
                column->size = field.size;
                needsRebuild = true;
            }
            if (field.type == FieldType::Float && column->type == FieldType::Integer32) {
                record(QStringLiteral("ALTER TABLE [%1] ALTER Column [%2] float")
                           .arg(name, field.name));
                column->type = FieldType::Float;
                needsRebuild = true;
            }
            continue;
        }
        // A missing column is added; the key of an existing table stays as it is.
        record(QStringLiteral("ALTER TABLE %1 ADD [%2] %3")
                   .arg(name, field.name,
                        columnType + (isKey ? QStringLiteral(" Primary Key") : QString())));
        db.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                       .arg(Quoted(name), ColumnDefinition(field, false)));
        if (field.type == FieldType::AutoInc) {
            db.execute(
                QStringLiteral("UPDATE %1 SET %2 = rowid").arg(Quoted(name), Quoted(field.name)));
            counters << field.name;
        }
        columns << ColumnInfo{field.name, columnType, field.type, field.size, false, false, {}};
        changed = true;
    }

    if (!existing) {
        record(
            QStringLiteral("CREATE TABLE %1 (%2)").arg(name, definitions.join(QLatin1Char(','))));
        db.execute(QStringLiteral("CREATE TABLE %1 (%2)")
                       .arg(Quoted(name), definitions.join(QStringLiteral(", "))));
        changed = true;
    } else if (needsRebuild) {
        RebuildTable(db, name, columns);
        changed = true;
    }
    for (const QString& counter : counters) {
        CreateCounterSupport(db, name, counter);
    }
    for (const IndexDef& index : table.indexes) {
        if (IndexExists(db, index.name)) {
            continue;
        }
        QStringList quotedColumns;
        for (const QString& column : index.columns) {
            quotedColumns << Quoted(column);
        }
        db.execute(
            QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                .arg(Quoted(index.name), Quoted(name), quotedColumns.join(QLatin1Char(','))));
        record(QStringLiteral("CREATE INDEX %1 ON %2").arg(index.name, name));
        changed = true;
    }
    transaction.commit();
    return changed;
}

}  // namespace station::db
