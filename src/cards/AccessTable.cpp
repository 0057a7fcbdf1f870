#include "cards/AccessTable.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <vector>

// libmdb's header needs glib's types first.
#include <glib.h>
#include <mdbtools.h>

#include "cards/CardImportTexts.h"

namespace station::cards {

namespace {

// Bytes bound per column: long enough for any memo a card system keeps in one field.
constexpr size_t kBindSize = 32768;

bool Bindable(int columnType) {
    // Pictures and other binary data are not card fields; their cells stay null.
    return columnType != MDB_OLE && columnType != MDB_BINARY && columnType != MDB_COMPLEX;
}

class AccessTable final : public ImportTable {
public:
    AccessTable(MdbHandle* handle, MdbTableDef* table) : m_handle(handle), m_table(table) {
        mdb_read_columns(m_table);
        mdb_rewind_table(m_table);
        const int count = int(m_table->num_cols);
        m_types.resize(count);
        m_buffers.resize(count);
        m_lengths.assign(count, 0);
        for (int i = 0; i < count; ++i) {
            auto* column = static_cast<MdbColumn*>(g_ptr_array_index(m_table->columns, i));
            m_columns.append(QString::fromUtf8(column->name));
            m_types[i] = column->col_type;
            if (Bindable(column->col_type)) {
                m_buffers[i].assign(kBindSize, '\0');
                mdb_bind_column(m_table, i + 1, m_buffers[i].data(), &m_lengths[i]);
            }
        }
    }

    ~AccessTable() override {
        mdb_free_tabledef(m_table);
        mdb_close(m_handle);
    }

    QStringList columns() const override { return m_columns; }
    std::optional<qint64> rowCount() const override { return qint64(m_table->num_rows); }

    std::optional<QList<QVariant>> nextRow(QString* error) override {
        if (error) {
            error->clear();
        }
        for (size_t i = 0; i < m_buffers.size(); ++i) {
            m_lengths[i] = 0;
            if (!m_buffers[i].empty()) {
                m_buffers[i][0] = '\0';
            }
        }
        // libmdb starts over when asked past the end.
        if (m_ended || !mdb_fetch_row(m_table)) {
            m_ended = true;
            return std::nullopt;
        }
        QList<QVariant> row;
        row.reserve(m_columns.size());
        for (size_t i = 0; i < m_buffers.size(); ++i) {
            if (m_buffers[i].empty()) {
                row.append(QVariant());
                continue;
            }
            const int length = qBound(0, m_lengths[i], int(kBindSize) - 1);
            row.append(AccessCellValue(m_types[i], QByteArray(m_buffers[i].data(), length)));
        }
        return row;
    }

private:
    MdbHandle* m_handle;
    MdbTableDef* m_table;
    QStringList m_columns;
    std::vector<int> m_types;
    std::vector<std::vector<char>> m_buffers;
    std::vector<int> m_lengths;
    bool m_ended = false;
};

}  // namespace

QVariant AccessCellValue(int columnType, const QByteArray& text) {
    if (text.isEmpty()) {
        return QVariant();
    }
    switch (columnType) {
        case MDB_BOOL:
            return QVariant(text != "0");
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT: {
            bool ok = false;
            const qint64 value = text.toLongLong(&ok);
            return ok ? QVariant(value) : QVariant(QString::fromUtf8(text));
        }
        case MDB_MONEY:
        case MDB_FLOAT:
        case MDB_DOUBLE:
        case MDB_NUMERIC: {
            // libmdb prints with the C library, whose decimal mark follows the process locale.
            QByteArray digits = text;
            digits.replace(',', '.');
            bool ok = false;
            const double value = QLocale::c().toDouble(QString::fromLatin1(digits), &ok);
            return ok ? QVariant(value) : QVariant(QString::fromUtf8(text));
        }
        default:
            return QVariant(QString::fromUtf8(text));
    }
}

std::unique_ptr<ImportTable> OpenAccessTable(const QString& path, const QString& table,
                                             QString* error) {
    auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return nullptr;
    };
    if (!QFileInfo(path).isFile()) {
        return fail(CannotOpenFileText(path));
    }
    MdbHandle* handle = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!handle) {
        return fail(CannotOpenFileText(path));
    }
    mdb_set_bind_size(handle, kBindSize);
    mdb_set_boolean_fmt_numbers(handle);
    mdb_set_date_fmt(handle, "%Y-%m-%d %H:%M:%S");
    if (!mdb_read_catalog(handle, MDB_TABLE)) {
        mdb_close(handle);
        return fail(CannotOpenFileText(path));
    }
    QByteArray name = table.toUtf8();
    MdbTableDef* definition = mdb_read_table_by_name(handle, name.data(), MDB_TABLE);
    if (!definition) {
        mdb_close(handle);
        return fail(TableNotFoundText(table));
    }
    return std::make_unique<AccessTable>(handle, definition);
}

}  // namespace station::cards
