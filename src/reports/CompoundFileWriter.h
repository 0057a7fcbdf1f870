#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <functional>

namespace station::reports {

// Writes an OLE2 compound file (version 3: 512-byte sectors) holding streams in its root
// storage. Streams under 4096 bytes go to the mini stream (64-byte mini sectors, MiniFAT);
// larger ones get their own sector chains. The FAT grows past the 109 sectors the header lists
// through DIFAT sectors, so big streams need nothing more. The whole layout is worked out
// from the sizes first; then everything is written once, front to back, so a stream's bytes can
// come straight from a spool file.
class CompoundFileWriter {
public:
    // Writes exactly `size` bytes of the stream to `out`; false on a write error.
    using Producer = std::function<bool(QIODevice& out)>;

    // Names are at most 31 UTF-16 units and unique without regard to case.
    void addStream(const QString& name, qint64 size, Producer producer);
    // Writes the file to `out` (positioned at 0). False and errorText() on failure.
    bool write(QIODevice& out);
    QString errorText() const { return m_error; }

    static constexpr int kSectorSize = 512;
    static constexpr int kMiniSectorSize = 64;
    static constexpr qint64 kMiniStreamCutoff = 4096;
    // Stream sizes are 32-bit in version 3; readers take them as signed.
    static constexpr qint64 kMaxStreamSize = 0x7FFFFFFF;

private:
    struct Stream {
        QString name;
        qint64 size = 0;
        Producer producer;
        quint32 start = 0;  // first sector, or first mini sector for small streams
        bool mini = false;
    };
    struct Layout;

    bool checkStreams();
    // Places every sector (and sets each stream's start); then the FAT, MiniFAT and DIFAT.
    Layout plan();
    void fillTables(Layout* layout) const;
    static QByteArray Header(const Layout& layout);
    QByteArray directory(const Layout& layout) const;
    bool writeMiniStream(QIODevice& out, const Layout& layout);
    bool writeBigStreams(QIODevice& out);
    bool fail(const QString& text);
    bool writeAll(QIODevice& out, const QByteArray& bytes);

    QList<Stream> m_streams;
    QString m_error;
};

}  // namespace station::reports
