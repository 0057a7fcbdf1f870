#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace station::test {

// Reads an OLE2 compound file back for the tests, checking its structure as it goes: header
// fields, FAT and DIFAT bookkeeping, chains that end where the sizes say, the mini stream, and
// the red-black tree of the root's children. Written for the tests, apart from the writer.
class CompoundFileReader {
public:
    struct Stream {
        QString name;
        QByteArray data;
        bool mini = false;
    };

    bool read(const QByteArray& file);
    QString errorText() const { return m_error; }

    QList<Stream> streams() const { return m_streams; }
    QByteArray stream(const QString& name) const;
    quint32 fatSectors() const { return m_fatSectors; }
    quint32 difatSectors() const { return m_difatSectors; }
    quint32 miniFatSectors() const { return m_miniFatSectors; }

private:
    bool fail(const QString& text);
    bool chain(const QList<quint32>& table, quint32 start, QList<quint32>* sectors);
    QByteArray sector(quint32 index) const;

    QByteArray m_file;
    QList<Stream> m_streams;
    QString m_error;
    quint32 m_fatSectors = 0;
    quint32 m_difatSectors = 0;
    quint32 m_miniFatSectors = 0;
};

// One BIFF record of a Workbook stream.
struct BiffRecord {
    quint16 id = 0;
    qint64 offset = 0;  // of its header in the stream
    QByteArray data;
};

// Splits a Workbook stream into records; false when a record runs past the end.
bool SplitBiffRecords(const QByteArray& stream, QList<BiffRecord>* records);

}  // namespace station::test
