#include "db/SchemaUpgrade.h"

#include <QHash>
#include <algorithm>

#include "db/DbError.h"

namespace station::db {

namespace {

QString Quoted(const QString& identifier) {
    QString escaped = identifier;
    escaped.replace(QLatin1Char(']'), QLatin1String("]]"));
    return QLatin1Char('[') + escaped + QLatin1Char(']');
}

QString Literal(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// The highest number the table's sequence has given, NULL when it has none yet.
QString SequenceValueSql(const QString& table) {
    return QStringLiteral("(SELECT seq FROM sqlite_sequence WHERE name = %1 COLLATE NOCASE)")
        .arg(Literal(table));
}

bool HasSequenceTable(Database& db) {
    return db
        .scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                               "name = 'sqlite_sequence'"))
        .isValid();
}

// The engine keeps the sequences of its own keys in sqlite_sequence, which exists once a table
// with such a key was created; a throw-away one makes it exist.
void MakeSequenceTable(Database& db) {
    if (HasSequenceTable(db)) {
        return;
    }
    db.execute(
        QStringLiteral("CREATE TABLE [sequence__make] (n INTEGER PRIMARY KEY AUTOINCREMENT)"));
    db.execute(QStringLiteral("DROP TABLE [sequence__make]"));
}

struct TriggerText {
    QString name;
    QString sql;
};

// A running number that is not the key: unique, given as the next number of the table's row in
// sqlite_sequence when a row arrives without one, and that row follows every number stored, so
// a deleted row's number never comes back (the rule the engine keeps for its own keys).
QList<TriggerText> CounterTriggers(const QString& table, const QString& column) {
    const QString prefix = table + QLatin1Char('_') + column;
    const QString raise =
        QStringLiteral(
            "UPDATE sqlite_sequence SET seq = NEW.%1 WHERE name = %2 COLLATE NOCASE; "
            "INSERT INTO sqlite_sequence (name, seq) SELECT %2, NEW.%1 WHERE NOT "
            "EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = %2 COLLATE NOCASE);")
            .arg(Quoted(column), Literal(table));
    const QString above =
        QStringLiteral("NEW.%1 > ifnull(%2, 0)").arg(Quoted(column), SequenceValueSql(table));
    return {
        {prefix + QStringLiteral("_counter"),
         QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 WHEN NEW.%3 IS NULL BEGIN "
                        "UPDATE %2 SET %3 = %4 WHERE rowid = NEW.rowid; END")
             .arg(Quoted(prefix + QStringLiteral("_counter")), Quoted(table), Quoted(column),
                  NextRunningNumberSql(table, column))},
        {prefix + QStringLiteral("_sequence"),
         QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 WHEN %3 BEGIN %4 END")
             .arg(Quoted(prefix + QStringLiteral("_sequence")), Quoted(table), above, raise)},
        {prefix + QStringLiteral("_sequence_update"),
         QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3 WHEN %4 BEGIN %5 END")
             .arg(Quoted(prefix + QStringLiteral("_sequence_update")), Quoted(column),
                  Quoted(table), above, raise)},
    };
}

// Makes the running number's index, triggers and sequence row what this build expects; a file
// of an earlier build gets its max + 1 trigger replaced and its sequence started at its highest
// number. Returns whether anything was changed.
bool MakeCounterSupport(Database& db, const QString& table, const QString& column) {
    bool changed = false;
    MakeSequenceTable(db);
    const QString indexName = table + QLatin1Char('_') + column + QStringLiteral("_unique");
    if (!db.scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND "
                                  "name = ? COLLATE NOCASE"),
                   {indexName})
             .isValid()) {
        db.execute(QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3)")
                       .arg(Quoted(indexName), Quoted(table), Quoted(column)));
        changed = true;
    }
    for (const TriggerText& trigger : CounterTriggers(table, column)) {
        const QVariant stored =
            db.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND "
                                     "name = ? COLLATE NOCASE"),
                      {trigger.name});
        if (stored.toString() == trigger.sql) {
            continue;
        }
        if (stored.isValid()) {
            db.execute(QStringLiteral("DROP TRIGGER %1").arg(Quoted(trigger.name)));
        }
        db.execute(trigger.sql);
        changed = true;
    }
    const QVariant highest =
        db.scalar(QStringLiteral("SELECT max(%1) FROM %2").arg(Quoted(column), Quoted(table)));
    const QVariant sequence = db.scalar(QStringLiteral("SELECT %1").arg(SequenceValueSql(table)));
    if (sequence.isNull() || sequence.toLongLong() < highest.toLongLong()) {
        db.execute(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ? COLLATE NOCASE"),
                   {table});
        db.execute(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"),
                   {table, std::max(highest.toLongLong(), sequence.toLongLong())});
        changed = true;
    }
    return changed;
}

// An earlier build's date-time check let the empty text through.
bool HasEmptyTextDateTimeCheck(const QString& tableSql, const QString& column) {
    return tableSql.contains(
        QStringLiteral("%1 = ifnull(datetime(julianday(%1)), '')").arg(Quoted(column)),
        Qt::CaseInsensitive);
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
    const bool sequenceTable = HasSequenceTable(db);
    QStringList definitions;
    QStringList names;
    QStringList values;
    QStringList keys;
    for (const ColumnInfo& column : columns) {
        definitions << ExistingColumnDefinition(column, keyColumns == 1);
        names << Quoted(column.name);
        // An empty text was never a time; it is kept as no value.
        values << (column.type == FieldType::DateTime
                       ? QStringLiteral("nullif(%1, '')").arg(Quoted(column.name))
                       : Quoted(column.name));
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
    db.execute(QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4")
                   .arg(Quoted(scratch), names.join(QLatin1Char(',')),
                        values.join(QLatin1Char(',')), Quoted(table)));
    // Dropping a table with an engine-numbered key drops its sequence too, and the copy's
    // sequence only knows the rows that are left: the highest number ever given is kept.
    const QVariant sequence =
        sequenceTable ? db.scalar(QStringLiteral("SELECT %1").arg(SequenceValueSql(table)))
                      : QVariant();
    db.execute(QStringLiteral("DROP TABLE %1").arg(Quoted(table)));
    db.execute(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(Quoted(scratch), Quoted(table)));
    if (!sequence.isNull()) {
        const QVariant now = db.scalar(QStringLiteral("SELECT %1").arg(SequenceValueSql(table)));
        db.execute(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ? COLLATE NOCASE"),
                   {table});
        db.execute(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"),
                   {table, std::max(sequence.toLongLong(), now.toLongLong())});
    }
    for (const SchemaObject& object : dependents) {
        db.execute(object.sql);
    }
}

}  // namespace

QString NextRunningNumberSql(const QString& table, const QString& column) {
    return QStringLiteral("(max(ifnull(%1, 0), ifnull((SELECT max(%2) FROM %3), 0)) + 1)")
        .arg(SequenceValueSql(table), Quoted(column), Quoted(table));
}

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
        // IS, not =: an empty text gives no date-time and must not compare as equal to one.
        definition +=
            QStringLiteral(" CONSTRAINT %1 CHECK (%2 IS NULL OR %2 IS datetime(julianday(%2)))")
                .arg(Quoted(field.name + QStringLiteral(" not a date-time")), name);
    }
    if (!field.constraintText.isEmpty()) {
        definition += QLatin1Char(' ') + field.constraintText;
    }
    return definition;
}

bool UpgradeTable(Database& db, const TableDef& table) {
    const std::optional<QString> existing = db.findTable(table.name);
    const QString name = existing.value_or(table.name);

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

    const QString tableSql =
        existing ? db.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' "
                                            "AND name = ?"),
                             {name})
                       .toString()
                 : QString();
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
                column->size = field.size;
                needsRebuild = true;
            }
            if (field.type == FieldType::Float && column->type == FieldType::Integer32) {
                column->type = FieldType::Float;
                needsRebuild = true;
            }
            if (field.type == FieldType::DateTime && column->type == FieldType::DateTime &&
                HasEmptyTextDateTimeCheck(tableSql, column->name)) {
                needsRebuild = true;
            }
            if (field.type == FieldType::AutoInc && !isKey && !column->primaryKey) {
                counters << field.name;
            }
            continue;
        }
        // A missing column is added; the key of an existing table stays as it is.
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
        db.execute(QStringLiteral("CREATE TABLE %1 (%2)")
                       .arg(Quoted(name), definitions.join(QStringLiteral(", "))));
        changed = true;
    } else if (needsRebuild) {
        RebuildTable(db, name, columns);
        changed = true;
    }
    for (const QString& counter : counters) {
        changed = MakeCounterSupport(db, name, counter) || changed;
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
        changed = true;
    }
    transaction.commit();
    return changed;
}

}  // namespace station::db
