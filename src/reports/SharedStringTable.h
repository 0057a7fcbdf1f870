#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace station::reports {

// The BIFF8 shared string table: each distinct text once, cells refer to it by index.
// Serialised as SST with CONTINUE records past 8224 bytes, then EXTSST.
class SharedStringTable {
public:
    // Index of `text`, added when new; counts one cell reference.
    quint32 add(const QString& text);
    quint32 uniqueCount() const { return quint32(m_strings.size()); }

    // Appends SST, its CONTINUE records and EXTSST to `globals`, which begins at offset 0 of
    // the Workbook stream (EXTSST holds stream offsets).
    void appendTo(QByteArray& globals) const;

private:
    QHash<QString, quint32> m_index;
    QList<QString> m_strings;
    quint32 m_references = 0;
};

}  // namespace station::reports
