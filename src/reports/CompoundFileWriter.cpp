/*
 * Lays out and writes an OLE2 compound file from named streams whose sizes are known before any
 * content exists. write() checks names and sizes. plan() then assigns every sector and each
 * stream's start, in the order FAT, DIFAT, directory, MiniFAT, mini stream, big streams.
 * fillTables() turns that layout into FAT, MiniFAT and DIFAT chains, and the pieces are written in
 * the same order so each one lands on the sectors plan() gave it. Stream contents are pulled from
 * their producers only while writing: small ones are gathered in memory into the mini stream, big
 * ones go straight to the output, padded to whole sectors. The first failure stops everything and
 * leaves its reason in m_error.
 */
#include "reports/CompoundFileWriter.h"

#include <QBuffer>
#include <QtEndian>
#include <algorithm>

namespace station::reports {

namespace {

// Special FAT entry values; kNoStream marks an absent sibling or child in a directory entry and
// has the same bit pattern as kFreeSector.
constexpr quint32 kFreeSector = 0xFFFFFFFF;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFatSector = 0xFFFFFFFD;
constexpr quint32 kDifatSector = 0xFFFFFFFC;
constexpr quint32 kNoStream = 0xFFFFFFFF;
// The header itself holds the numbers of the first 109 FAT sectors; any further ones need DIFAT
// sectors.
constexpr int kHeaderDifatEntries = 109;
constexpr int kEntriesPerSector = CompoundFileWriter::kSectorSize / 4;  // 128
constexpr int kDirectoryEntrySize = 128;
// Four 128-byte directory entries fit in one 512-byte sector.
constexpr int kDirectoryEntriesPerSector = CompoundFileWriter::kSectorSize / kDirectoryEntrySize;

quint32 SectorsFor(qint64 bytes, int sectorSize) {
    // Rounds up: 4096 bytes in 512-byte sectors gives 8, 4097 gives 9, and 0 gives 0.
    return quint32((bytes + sectorSize - 1) / sectorSize);
}

void Put16(QByteArray& bytes, int at, quint16 value) {
    qToLittleEndian(value, bytes.data() + at);
}

void Put32(QByteArray& bytes, int at, quint32 value) {
    qToLittleEndian(value, bytes.data() + at);
}

// Serialises a FAT, MiniFAT or DIFAT as little-endian 32-bit entries; an empty list gives no
// bytes, so an absent table writes nothing.
QByteArray SectorTable(const QList<quint32>& entries) {
    QByteArray bytes(entries.size() * 4, Qt::Uninitialized);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        Put32(bytes, int(i * 4), entries[i]);
    }
    return bytes;
}

// Marks `count` sectors from `first` as one chain.
void Chain(QList<quint32>& table, quint32 first, quint32 count) {
    for (quint32 i = 0; i < count; ++i) {
        // Each sector points at the next and the last ends the chain: first 5, count 3 gives 5→6,
        // 6→7, 7→end. A count of 0 changes nothing.
        table[first + i] = i + 1 < count ? first + i + 1 : kEndOfChain;
    }
}

// Directory order: shorter names first, then by upper-cased UTF-16 units.
bool NameLess(const QString& a, const QString& b) {
    // Length decides first, so "Book" sorts before "Alpha"; only names of equal length are
    // compared by their upper-cased units.
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    return a.toUpper() < b.toUpper();
}

struct TreeNode {
    quint32 left = kNoStream;
    quint32 right = kNoStream;
    int depth = 0;
};

// Builds a size-balanced binary tree over sorted[lo, hi); every level but the last is full,
// so colouring the last level red and the rest black makes a valid red-black tree.
quint32 BuildTree(const QList<int>& sorted, int lo, int hi, int depth, QList<TreeNode>& nodes,
                  int* maxDepth) {
    if (lo >= hi) {
        return kNoStream;
    }
    // The middle element becomes the node. For sorted streams a, b, c the root is b at depth 0,
    // with a and c at depth 1. The returned value is the directory entry id.
    const int mid = lo + (hi - lo) / 2;
    const int entry = sorted[mid];
    // directory() uses the recorded depths to colour the deepest level red.
    nodes[entry].depth = depth;
    *maxDepth = std::max(*maxDepth, depth);
    nodes[entry].left = BuildTree(sorted, lo, mid, depth + 1, nodes, maxDepth);
    nodes[entry].right = BuildTree(sorted, mid + 1, hi, depth + 1, nodes, maxDepth);
    return quint32(entry);
}

}  // namespace

struct CompoundFileWriter::Layout {
    quint32 fatSectors = 0;
    quint32 difatSectors = 0;
    quint32 directorySectors = 0;
    quint32 miniFatSectors = 0;
    quint32 miniStreamSectors = 0;
    quint32 miniSectorCount = 0;
    quint32 firstDirectory = 0;
    quint32 firstMiniFat = kEndOfChain;
    quint32 firstMiniStream = kEndOfChain;
    QList<quint32> fat;
    QList<quint32> miniFat;
    QList<quint32> difat;
};

void CompoundFileWriter::addStream(const QString& name, qint64 size, Producer producer) {
    m_streams.append(Stream{name, size, std::move(producer)});
}

bool CompoundFileWriter::fail(const QString& text) {
    m_error = text;
    return false;
}

bool CompoundFileWriter::writeAll(QIODevice& out, const QByteArray& bytes) {
    if (out.write(bytes) != bytes.size()) {
        return fail(out.errorString());
    }
    return true;
}

QByteArray CompoundFileWriter::directory(const Layout& layout) const {
    // Entry 0 is the root storage and stream i of m_streams is entry i + 1, which is why the
    // comparator subtracts 1.
    const int entries = int(m_streams.size()) + 1;
    // Zero-filled, so entries past the last stream have zero name length and type 0.
    QByteArray bytes(int(layout.directorySectors) * kSectorSize, '\0');
    QList<TreeNode> nodes(entries);
    QList<int> sorted;
    for (int i = 1; i < entries; ++i) {
        sorted.append(i);
    }
    std::sort(sorted.begin(), sorted.end(), [this](int a, int b) {
        return NameLess(m_streams[a - 1].name, m_streams[b - 1].name);
    });
    int maxDepth = 0;
    // The tree of all streams hangs below the root entry as its child.
    const quint32 treeRoot = BuildTree(sorted, 0, int(sorted.size()), 0, nodes, &maxDepth);

    auto entry = [&](int id, const QString& name, quint8 type, quint32 child, quint32 start,
                     qint64 size) {
        const int at = id * kDirectoryEntrySize;
        for (qsizetype i = 0; i < name.size(); ++i) {
            Put16(bytes, int(at + i * 2), name[i].unicode());
        }
        // "Workbook" (8 units) stores 18. Names occupy the 32 units before offset 0x40, which is
        // why checkStreams allows at most 31.
        Put16(bytes, at + 0x40, quint16((name.size() + 1) * 2));  // with the terminating 0
        bytes[at + 0x42] = char(type);
        // Colour byte 0 is red and 1 is black. Only the deepest level is red; a one-node tree
        // (maxDepth 0) and the root entry stay black.
        const bool red = id > 0 && maxDepth > 0 && nodes[id].depth == maxDepth;
        bytes[at + 0x43] = char(red ? 0 : 1);
        Put32(bytes, at + 0x44, id > 0 ? nodes[id].left : kNoStream);
        Put32(bytes, at + 0x48, id > 0 ? nodes[id].right : kNoStream);
        Put32(bytes, at + 0x4C, child);
        Put32(bytes, at + 0x74, start);
        Put32(bytes, at + 0x78, quint32(size));
    };
    // The root entry's start and size describe the mini stream: miniSectorCount × 64 bytes, so 10
    // mini sectors give 640.
    entry(0, QStringLiteral("Root Entry"), 5, treeRoot, layout.firstMiniStream,
          qint64(layout.miniSectorCount) * kMiniSectorSize);
    for (int i = 1; i < entries; ++i) {
        const Stream& s = m_streams[i - 1];
        // Streams are type-2 leaves with no child; an empty stream gets no chain.
        entry(i, s.name, 2, kNoStream, s.size == 0 ? kEndOfChain : s.start, s.size);
    }
    // Unused entries: no name, no siblings, no child.
    for (int id = entries; id < int(layout.directorySectors) * kDirectoryEntriesPerSector; ++id) {
        const int at = id * kDirectoryEntrySize;
        Put32(bytes, at + 0x44, kNoStream);
        Put32(bytes, at + 0x48, kNoStream);
        Put32(bytes, at + 0x4C, kNoStream);
    }
    return bytes;
}

bool CompoundFileWriter::checkStreams() {
    for (qsizetype i = 0; i < m_streams.size(); ++i) {
        const Stream& s = m_streams[i];
        if (s.name.isEmpty() || s.name.size() > 31) {
            return fail(QStringLiteral("流名“%1”应为 1 到 31 个字符。").arg(s.name));
        }
        for (qsizetype j = 0; j < i; ++j) {
            // Each name is checked against every earlier one ignoring case, so "Data" after "DATA"
            // fails.
            if (m_streams[j].name.compare(s.name, Qt::CaseInsensitive) == 0) {
                return fail(QStringLiteral("流名“%1”重复。").arg(s.name));
            }
        }
        if (s.size < 0 || s.size > kMaxStreamSize) {
            return fail(QStringLiteral("流“%1”有 %2 字节，超过复合文件的 2 GB 上限。")
                            .arg(s.name)
                            .arg(s.size));
        }
    }
    return true;
}

// Sector order: FAT, DIFAT, directory, MiniFAT, mini stream, then the big streams.
CompoundFileWriter::Layout CompoundFileWriter::plan() {
    Layout layout;
    quint32 bigSectors = 0;
    for (Stream& s : m_streams) {
        // An empty stream is classed as mini too, but it takes no mini sectors. Mini streams are
        // packed in the order they were added, each from a fresh 64-byte mini sector: sizes 100
        // and 30 take mini sectors 0–1 and 2.
        s.mini = s.size < kMiniStreamCutoff;
        if (s.size == 0) {
            s.start = kEndOfChain;
        } else if (s.mini) {
            s.start = layout.miniSectorCount;
            layout.miniSectorCount += SectorsFor(s.size, kMiniSectorSize);
        } else {
            bigSectors += SectorsFor(s.size, kSectorSize);
        }
    }
    // Eight mini sectors fill one sector: 10 mini sectors (640 bytes) need 2 sectors, while their
    // 10 MiniFAT entries fit in 1.
    layout.miniStreamSectors =
        SectorsFor(qint64(layout.miniSectorCount) * kMiniSectorSize, kSectorSize);
    layout.miniFatSectors = SectorsFor(qint64(layout.miniSectorCount) * 4, kSectorSize);
    // One extra entry is for the root: 3 streams need 4 entries and 1 sector, while 4 streams need
    // 2 sectors.
    layout.directorySectors = quint32((m_streams.size() + 1 + kDirectoryEntriesPerSector - 1) /
                                      kDirectoryEntriesPerSector);
    const qint64 dataSectors = qint64(layout.directorySectors) + layout.miniFatSectors +
                               layout.miniStreamSectors + bigSectors;
    // The FAT covers itself and the DIFAT sectors that list it.
    qint64 fat = std::max<qint64>(1, (dataSectors + kEntriesPerSector - 1) / kEntriesPerSector);
    qint64 difat = 0;
    // Grows from the data-only estimate until every sector, FAT and DIFAT included, has an entry.
    // With 255 data sectors, 2 FAT sectors give 256 entries, which is short of 257, so 3 are used.
    for (;;) {
        // Each DIFAT sector lists 127 FAT sectors and uses its last entry as the link, hence
        // ceil((fat − 109) / 127): 240 FAT sectors need 2.
        difat = fat > kHeaderDifatEntries
                    ? (fat - kHeaderDifatEntries + kEntriesPerSector - 2) / (kEntriesPerSector - 1)
                    : 0;
        if (fat * kEntriesPerSector >= dataSectors + fat + difat) {
            break;
        }
        ++fat;
    }
    layout.fatSectors = quint32(fat);
    layout.difatSectors = quint32(difat);
    // The FAT starts at sector 0 and the DIFAT follows directly; Header() and fillTables() rely on
    // both positions.
    quint32 next = layout.fatSectors + layout.difatSectors;
    layout.firstDirectory = next;
    next += layout.directorySectors;
    // MiniFAT sectors exist only when some stream uses mini sectors; otherwise firstMiniFat and
    // firstMiniStream stay end-of-chain.
    if (layout.miniFatSectors > 0) {
        layout.firstMiniFat = next;
        next += layout.miniFatSectors;
        layout.firstMiniStream = next;
        next += layout.miniStreamSectors;
    }
    // Big streams follow in the order they were added, which writeBigStreams repeats.
    for (Stream& s : m_streams) {
        if (!s.mini && s.size > 0) {
            s.start = next;
            next += SectorsFor(s.size, kSectorSize);
        }
    }
    return layout;
}

void CompoundFileWriter::fillTables(Layout* layout) const {
    QList<quint32>& fatTable = layout->fat;
    // The table spans whole FAT sectors; entries past the last used sector stay free.
    fatTable.fill(kFreeSector, qsizetype(layout->fatSectors) * kEntriesPerSector);
    for (quint32 i = 0; i < layout->fatSectors; ++i) {
        // FAT and DIFAT sectors carry their marker values instead of being chained.
        fatTable[i] = kFatSector;
    }
    for (quint32 i = 0; i < layout->difatSectors; ++i) {
        fatTable[layout->fatSectors + i] = kDifatSector;
    }
    Chain(fatTable, layout->firstDirectory, layout->directorySectors);
    QList<quint32>& miniFat = layout->miniFat;
    if (layout->miniFatSectors > 0) {
        Chain(fatTable, layout->firstMiniFat, layout->miniFatSectors);
        Chain(fatTable, layout->firstMiniStream, layout->miniStreamSectors);
        // Sized to whole sectors, with the unused entries left free.
        miniFat.fill(kFreeSector, qsizetype(layout->miniFatSectors) * kEntriesPerSector);
    }
    for (const Stream& s : m_streams) {
        if (s.size == 0) {
            continue;
        }
        if (s.mini) {
            // Mini chains link mini sector numbers inside the MiniFAT, not file sectors.
            Chain(miniFat, s.start, SectorsFor(s.size, kMiniSectorSize));
        } else {
            Chain(fatTable, s.start, SectorsFor(s.size, kSectorSize));
        }
    }

    // DIFAT: the header lists the first 109 FAT sectors, each DIFAT sector 127 more and then
    // the next DIFAT sector.
    QList<quint32>& difatTable = layout->difat;
    difatTable.fill(kFreeSector, qsizetype(layout->difatSectors) * kEntriesPerSector);
    // FAT sector i ≥ 109 goes to slot k % 127 of DIFAT sector k / 127. With 240 FAT sectors,
    // sector 236 (k = 127) lands in slot 0 of the second DIFAT sector, which is table index 128.
    for (quint32 i = kHeaderDifatEntries; i < layout->fatSectors; ++i) {
        const quint32 k = i - kHeaderDifatEntries;
        difatTable[(k / (kEntriesPerSector - 1)) * kEntriesPerSector +
                   k % (kEntriesPerSector - 1)] = i;
    }
    for (quint32 d = 0; d < layout->difatSectors; ++d) {
        // The last slot of each DIFAT sector names the next DIFAT sector, which directly follows
        // it.
        difatTable[d * kEntriesPerSector + kEntriesPerSector - 1] =
            d + 1 < layout->difatSectors ? layout->fatSectors + d + 1 : kEndOfChain;
    }
}

QByteArray CompoundFileWriter::Header(const Layout& layout) {
    QByteArray header(kSectorSize, '\0');
    static const char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    std::copy_n(kSignature, 8, header.data());
    Put16(header, 0x18, 0x003E);  // minor version
    Put16(header, 0x1A, 0x0003);  // major version 3
    Put16(header, 0x1C, 0xFFFE);  // little-endian
    Put16(header, 0x1E, 9);       // 2^9 = 512-byte sectors
    Put16(header, 0x20, 6);       // 2^6 = 64-byte mini sectors
    Put32(header, 0x2C, layout.fatSectors);
    Put32(header, 0x30, layout.firstDirectory);
    Put32(header, 0x38, quint32(kMiniStreamCutoff));
    Put32(header, 0x3C, layout.firstMiniFat);
    Put32(header, 0x40, layout.miniFatSectors);
    // DIFAT sectors come right after the FAT, so the first one is numbered fatSectors.
    Put32(header, 0x44, layout.difatSectors > 0 ? layout.fatSectors : kEndOfChain);
    Put32(header, 0x48, layout.difatSectors);
    for (int i = 0; i < kHeaderDifatEntries; ++i) {
        // The FAT occupies the file's first sectors, so FAT sector i is sector i; unused slots are
        // free.
        Put32(header, 0x4C + i * 4, quint32(i) < layout.fatSectors ? quint32(i) : kFreeSector);
    }
    return header;
}

bool CompoundFileWriter::writeMiniStream(QIODevice& out, const Layout& layout) {
    if (layout.miniSectorCount == 0) {
        return true;
    }
    QByteArray miniStream;
    // Streams are visited in the order plan() numbered them, so padding to start × 64 before each
    // append puts its bytes on its first mini sector. A 100-byte stream at 0 is padded to 128
    // before a stream starting at mini sector 2.
    for (const Stream& s : m_streams) {
        if (!s.mini || s.size == 0) {
            continue;
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // A false result or a byte count other than the declared size is reported as a size
        // mismatch.
        if (!s.producer(buffer) || bytes.size() != s.size) {
            return fail(QStringLiteral("流“%1”的内容与声明的大小不符。").arg(s.name));
        }
        miniStream.resize(qsizetype(s.start) * kMiniSectorSize, '\0');
        miniStream.append(bytes);
    }
    // Pads the last partial sector so the big streams begin on their planned sectors.
    miniStream.resize(qsizetype(layout.miniStreamSectors) * kSectorSize, '\0');
    return writeAll(out, miniStream);
}

bool CompoundFileWriter::writeBigStreams(QIODevice& out) {
    for (const Stream& s : m_streams) {
        if (s.mini || s.size == 0) {
            continue;
        }
        const qint64 before = out.pos();
        if (!s.producer(out)) {
            // The device's own error text wins; the generic message is used only when it has none.
            return fail(out.errorString().isEmpty()
                            ? QStringLiteral("流“%1”的内容写不出来。").arg(s.name)
                            : out.errorString());
        }
        // The change in out.pos() measures the producer's output; too few or too many bytes would
        // shift every later sector.
        if (out.pos() - before != s.size) {
            return fail(QStringLiteral("流“%1”的内容与声明的大小不符。").arg(s.name));
        }
        // A 5000-byte stream takes 10 sectors, so 120 zero bytes follow.
        const qint64 pad = qint64(SectorsFor(s.size, kSectorSize)) * kSectorSize - s.size;
        if (!writeAll(out, QByteArray(pad, '\0'))) {
            return false;
        }
    }
    return true;
}

bool CompoundFileWriter::write(QIODevice& out) {
    if (!checkStreams()) {
        return false;
    }
    // plan() also stores each stream's mini flag and start in m_streams, which the later steps
    // read.
    Layout layout = plan();
    fillTables(&layout);
    // The pieces go out in plan()'s sector order after the one-sector header; empty MiniFAT or
    // DIFAT tables write nothing. && stops at the first failure, whose reason fail() has already
    // stored.
    return writeAll(out, Header(layout)) && writeAll(out, SectorTable(layout.fat)) &&
           writeAll(out, SectorTable(layout.difat)) && writeAll(out, directory(layout)) &&
           writeAll(out, SectorTable(layout.miniFat)) && writeMiniStream(out, layout) &&
           writeBigStreams(out);
}

}  // namespace station::reports
