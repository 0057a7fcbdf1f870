/*
 * Parses a compound file held in memory and checks its structure before exposing its streams.
 * read() validates the header, gathers FAT sector numbers from the header and the DIFAT sectors,
 * builds the FAT, follows the directory chain, loads the MiniFAT and the mini stream, and walks
 * the root's child tree. Only after all of that does it copy each stream's bytes into m_streams.
 * chain() walks both the FAT and the MiniFAT, and fail() stores the message so that any check can
 * end with return fail(...). SplitBiffRecords stands apart and cuts a stream into length-prefixed
 * records.
 */
#include "CompoundFileReader.h"

#include <QHash>
#include <QSet>
#include <QtEndian>
#include <algorithm>
#include <functional>

namespace station::test {

namespace {

// FAT values from kDifat upward are markers rather than links to a next sector. kFree is also what
// entries beyond the file's last sector must hold.
constexpr quint32 kFree = 0xFFFFFFFF;
constexpr quint32 kEnd = 0xFFFFFFFE;
constexpr quint32 kFat = 0xFFFFFFFD;
constexpr quint32 kDifat = 0xFFFFFFFC;
// Directory sibling and child ids use this value for no node. It equals kFree, and walk() treats
// it as an empty subtree.
constexpr quint32 kNone = 0xFFFFFFFF;

// Little-endian reads with no bounds check, so callers must keep at + 2 (or at + 4) within b.
quint16 U16(const QByteArray& b, qsizetype at) {
    return qFromLittleEndian<quint16>(b.constData() + at);
}
quint32 U32(const QByteArray& b, qsizetype at) {
    return qFromLittleEndian<quint32>(b.constData() + at);
}

// Holds the fields of one 128-byte directory entry at the offsets read() uses. The tree walk
// treats color 0 as red and color 1 as black.
struct Entry {
    QString name;
    quint8 type = 0;
    quint8 color = 0;
    quint32 left = kNone;
    quint32 right = kNone;
    quint32 child = kNone;
    quint32 start = 0;
    quint32 size = 0;
};

// Shorter names sort first, and names of equal length compare upper-cased. So "B" sorts before
// "Alpha", and "Workbook" neither precedes nor follows "WORKBOOK".
bool CfbLess(const QString& a, const QString& b) {
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    return a.toUpper() < b.toUpper();
}

}  // namespace

bool CompoundFileReader::fail(const QString& text) {
    m_error = text;
    return false;
}

// Sector n starts after the 512-byte header, at byte 512 + n * 512, so sector 0 covers bytes 512
// to 1023.
QByteArray CompoundFileReader::sector(quint32 index) const {
    return m_file.mid(512 + qsizetype(index) * 512, 512);
}

// Follows links in table from start until kEnd and appends each sector number to *sectors. A link
// outside the table, including kFree, fails, and so does a repeated sector, so a corrupt chain
// cannot loop forever. For table {1, kEnd} and start 0 the result is [0, 1]. A start of kEnd gives
// an empty chain.
bool CompoundFileReader::chain(const QList<quint32>& table, quint32 start,
                               QList<quint32>* sectors) {
    QSet<quint32> seen;
    for (quint32 s = start; s != kEnd;) {
        if (s >= quint32(table.size())) {
            return fail(QStringLiteral("chain leaves the table at %1").arg(s));
        }
        if (seen.contains(s)) {
            return fail(QStringLiteral("chain loops at %1").arg(s));
        }
        seen.insert(s);
        sectors->append(s);
        s = table[s];
    }
    return true;
}

bool CompoundFileReader::read(const QByteArray& file) {
    // m_file must hold the bytes before any sector() call below, and clearing m_streams drops the
    // streams of a previous call.
    m_file = file;
    m_streams.clear();
    if (file.size() < 512 || !file.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
        return fail(QStringLiteral("no compound file signature"));
    }
    // Everything after the header must be whole 512-byte sectors, so a 1536-byte file has two
    // sectors.
    if ((file.size() - 512) % 512 != 0) {
        return fail(QStringLiteral("file is not whole sectors: %1 bytes").arg(file.size()));
    }
    // These fixed values pin the geometry that read() hard-codes: shift 9 gives 512-byte sectors,
    // shift 6 gives 64-byte mini sectors, and 4096 is the mini cutoff used for s.mini.
    if (U16(file, 0x1A) != 3 || U16(file, 0x1C) != 0xFFFE || U16(file, 0x1E) != 9 ||
        U16(file, 0x20) != 6 || U32(file, 0x38) != 4096 || U32(file, 0x28) != 0) {
        return fail(QStringLiteral("unexpected header fields"));
    }
    const quint32 sectorCount = quint32((file.size() - 512) / 512);
    m_fatSectors = U32(file, 0x2C);
    m_difatSectors = U32(file, 0x48);
    m_miniFatSectors = U32(file, 0x40);

    // FAT sector numbers: 109 in the header, then DIFAT sectors of 127 plus a link.
    QList<quint32> fatList;
    // The header holds up to 109 FAT sector numbers from 0x4C onward. With m_fatSectors = 3, only
    // the first three are read.
    for (int i = 0; i < 109 && quint32(fatList.size()) < m_fatSectors; ++i) {
        fatList.append(U32(file, 0x4C + i * 4));
    }
    QList<quint32> difatList;
    quint32 d = U32(file, 0x44);
    // Each DIFAT sector adds up to 127 FAT sector numbers and keeps the link to the next DIFAT
    // sector at byte 508. So 110 FAT sectors use all 109 header slots plus one entry of a single
    // DIFAT sector.
    for (quint32 n = 0; n < m_difatSectors; ++n) {
        if (d >= sectorCount) {
            return fail(QStringLiteral("DIFAT sector %1 outside the file").arg(d));
        }
        difatList.append(d);
        const QByteArray bytes = sector(d);
        for (int i = 0; i < 127 && quint32(fatList.size()) < m_fatSectors; ++i) {
            fatList.append(U32(bytes, i * 4));
        }
        d = U32(bytes, 127 * 4);
    }
    if (d != kEnd && m_difatSectors > 0) {
        return fail(QStringLiteral("DIFAT chain does not end"));
    }
    if (quint32(fatList.size()) != m_fatSectors) {
        return fail(
            QStringLiteral("FAT sector list has %1 of %2").arg(fatList.size()).arg(m_fatSectors));
    }
    QList<quint32> fat;
    for (quint32 f : fatList) {
        if (f >= sectorCount) {
            return fail(QStringLiteral("FAT sector %1 outside the file").arg(f));
        }
        const QByteArray bytes = sector(f);
        // Each FAT sector holds 128 four-byte links, one per file sector.
        for (int i = 0; i < 128; ++i) {
            fat.append(U32(bytes, i * 4));
        }
    }
    // Three FAT sectors give 384 entries, which covers a file of up to 384 sectors.
    if (quint32(fat.size()) < sectorCount) {
        return fail(QStringLiteral("FAT covers %1 of %2 sectors").arg(fat.size()).arg(sectorCount));
    }
    // Both kinds of index are below sectorCount by the earlier checks, and fat has at least
    // sectorCount entries, so fat[f] and fat[s] are in range.
    for (quint32 f : fatList) {
        if (fat[f] != kFat) {
            return fail(QStringLiteral("FAT sector %1 not marked as such").arg(f));
        }
    }
    for (quint32 s : difatList) {
        if (fat[s] != kDifat) {
            return fail(QStringLiteral("DIFAT sector %1 not marked as such").arg(s));
        }
    }
    // Entries past the file's end must be free.
    for (qsizetype i = sectorCount; i < fat.size(); ++i) {
        // These are the unused tail entries of the last FAT sector.
        if (fat[i] != kFree) {
            return fail(QStringLiteral("FAT entry %1 beyond the file is used").arg(i));
        }
    }

    QList<quint32> dirSectors;
    if (!chain(fat, U32(file, 0x30), &dirSectors)) {
        return false;
    }
    QByteArray dir;
    for (quint32 s : dirSectors) {
        dir += sector(s);
    }
    QList<Entry> entries;
    // Directory entries are 128 bytes, four per sector.
    for (qsizetype at = 0; at + 128 <= dir.size(); at += 128) {
        Entry e;
        const int nameBytes = U16(dir, at + 0x40);
        // The length at 0x40 counts bytes including the terminating zero unit, and i + 2 <
        // nameBytes leaves that unit out. "Root Entry" has length 22 and yields 10 characters.
        for (int i = 0; i + 2 < nameBytes; i += 2) {
            e.name.append(QChar(U16(dir, at + i)));
        }
        e.type = quint8(dir[at + 0x42]);
        e.color = quint8(dir[at + 0x43]);
        e.left = U32(dir, at + 0x44);
        e.right = U32(dir, at + 0x48);
        e.child = U32(dir, at + 0x4C);
        e.start = U32(dir, at + 0x74);
        e.size = U32(dir, at + 0x78);
        if (U32(dir, at + 0x7C) != 0) {
            return fail(QStringLiteral("size high word set"));
        }
        entries.append(e);
    }
    // Entry 0 must be the root, and its start and size locate the mini stream.
    if (entries.isEmpty() || entries[0].type != 5 ||
        entries[0].name != QLatin1String("Root Entry")) {
        return fail(QStringLiteral("no root entry"));
    }

    // The mini stream lives in the root entry's chain.
    QList<quint32> miniFat;
    QByteArray miniStream;
    // Each MiniFAT sector adds 128 links for 64-byte mini sectors.
    if (m_miniFatSectors > 0) {
        QList<quint32> sectors;
        if (!chain(fat, U32(file, 0x3C), &sectors) || quint32(sectors.size()) != m_miniFatSectors) {
            return fail(m_error.isEmpty() ? QStringLiteral("MiniFAT chain length") : m_error);
        }
        for (quint32 s : sectors) {
            const QByteArray bytes = sector(s);
            for (int i = 0; i < 128; ++i) {
                miniFat.append(U32(bytes, i * 4));
            }
        }
        QList<quint32> rootSectors;
        // The mini stream is the root entry's own FAT chain, read whole, and it must hold at least
        // the root's size.
        if (!chain(fat, entries[0].start, &rootSectors)) {
            return false;
        }
        for (quint32 s : rootSectors) {
            miniStream += sector(s);
        }
        if (miniStream.size() < qsizetype(entries[0].size)) {
            return fail(QStringLiteral("mini stream shorter than the root entry says"));
        }
    } else if (U32(file, 0x3C) != kEnd) {
        return fail(QStringLiteral("MiniFAT start without MiniFAT sectors"));
    }

    // Walk the root's children: in-order names ascend, no red node has a red child and every
    // path down has the same number of black nodes.
    QList<QString> inOrder;
    QSet<quint32> visited;
    // Returns the black height of the subtree at id, or -1 for an out-of-range id, a node reached
    // twice, unequal child heights, or a red node with a red child. An absent node counts 1 and
    // each black node adds 1, so a lone black leaf returns 2 and a lone red leaf returns 1.
    std::function<int(quint32)> walk = [&](quint32 id) -> int {
        if (id == kNone) {
            return 1;
        }
        if (id >= quint32(entries.size()) || visited.contains(id)) {
            return -1;
        }
        visited.insert(id);
        const Entry& e = entries[id];
        const int left = walk(e.left);
        inOrder.append(e.name);
        const int right = walk(e.right);
        if (left < 0 || right < 0 || left != right) {
            return -1;
        }
        for (quint32 child : {e.left, e.right}) {
            // Both recursive calls returned a height of 0 or more by this point, so each child is
            // kNone or in range and entries[child] is safe to index.
            if (e.color == 0 && child != kNone && entries[child].color == 0) {
                return -1;
            }
        }
        return left + (e.color == 1 ? 1 : 0);
    };
    if (walk(entries[0].child) < 0) {
        return fail(QStringLiteral("directory tree is not a red-black tree"));
    }
    // Names must strictly ascend under CfbLess, so two names that are equal up to case fail here.
    for (qsizetype i = 1; i < inOrder.size(); ++i) {
        if (!CfbLess(inOrder[i - 1], inOrder[i])) {
            return fail(QStringLiteral("directory tree out of order at %1").arg(inOrder[i]));
        }
    }

    // The counts match and every visited entry is checked to be type 2 below, so together these
    // force the reached entries to be exactly the stream entries.
    const auto streamEntries =
        std::count_if(entries.cbegin(), entries.cend(), [](const Entry& e) { return e.type == 2; });
    if (streamEntries != visited.size()) {
        return fail(
            QStringLiteral("%1 streams, %2 reachable").arg(streamEntries).arg(visited.size()));
    }
    for (quint32 id : visited) {
        const Entry& e = entries[id];
        if (e.type != 2) {
            return fail(QStringLiteral("entry %1 is not a stream").arg(e.name));
        }
        Stream s;
        s.name = e.name;
        // Sizes from 1 to 4095 live in the mini stream, 0 reads nothing, and 4096 or more uses the
        // FAT.
        s.mini = e.size > 0 && e.size < 4096;
        QList<quint32> sectors;
        if (e.size == 0) {
            // nothing to read
        } else if (s.mini) {
            if (!chain(miniFat, e.start, &sectors)) {
                return false;
            }
            // A 100-byte stream needs (100 + 63) / 64 = 2 mini sectors.
            if (quint32(sectors.size()) != (e.size + 63) / 64) {
                return fail(QStringLiteral("mini chain of %1 has %2 sectors")
                                .arg(e.name)
                                .arg(sectors.size()));
            }
            for (quint32 m : sectors) {
                s.data += miniStream.mid(qsizetype(m) * 64, 64);
            }
        } else {
            if (!chain(fat, e.start, &sectors)) {
                return false;
            }
            // A 5000-byte stream needs (5000 + 511) / 512 = 10 sectors.
            if (quint32(sectors.size()) != (e.size + 511) / 512) {
                return fail(
                    QStringLiteral("chain of %1 has %2 sectors").arg(e.name).arg(sectors.size()));
            }
            for (quint32 m : sectors) {
                s.data += sector(m);
            }
        }
        // Drops the last sector's padding: 10 sectors hold 5120 bytes, which are cut to 5000.
        s.data.truncate(e.size);
        m_streams.append(s);
    }
    return true;
}

// Returns the first stream whose name matches exactly, with case counting. When none matches it
// returns an empty array, which looks the same as an empty stream.
QByteArray CompoundFileReader::stream(const QString& name) const {
    for (const Stream& s : m_streams) {
        if (s.name == name) {
            return s.data;
        }
    }
    return QByteArray();
}

// Each record is a 2-byte id, then a 2-byte length, then that many data bytes. A length that runs
// past the end returns false, and 1 to 3 leftover bytes fail the final check. A 6-byte stream with
// length 2 gives one record at offset 0 with two data bytes.
bool SplitBiffRecords(const QByteArray& stream, QList<BiffRecord>* records) {
    qsizetype at = 0;
    while (at + 4 <= stream.size()) {
        BiffRecord r;
        r.id = U16(stream, at);
        const quint16 size = U16(stream, at + 2);
        if (at + 4 + size > stream.size()) {
            return false;
        }
        r.offset = at;
        r.data = stream.mid(at + 4, size);
        records->append(r);
        at += 4 + size;
    }
    return at == stream.size();
}

}  // namespace station::test
