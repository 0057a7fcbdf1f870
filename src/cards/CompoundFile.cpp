/*
 * Reads one named stream out of a compound file that is held whole in memory. ReadCompoundStream
 * loads the file and hands it to Reader, whose stream() checks the header and builds the sector
 * allocation table (FAT) from the header's list and any further list sectors. It then reads the
 * directory as a chain of sectors and finds the wanted entry by name. A stream at least as large
 * as the header's cutoff is read as a chain of regular sectors; a smaller one is read in mini
 * sectors out of the root entry's stream, through the mini table. Every chain walk is bounded by
 * the sector count, so a chain that loops or leaves the file ends in nullopt.
 */
#include "cards/CompoundFile.h"

#include <QFile>
#include <QList>
#include <QtEndian>

namespace station::cards {

namespace {

// The file is read whole into memory, so a larger file is refused before any reading.
constexpr qint64 kMaxFileBytes = 512LL * 1024 * 1024;
// The FAT entry that ends a chain; any value above kMaxRegularSector is a marker, not a sector
// number.
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kMaxRegularSector = 0xFFFFFFFA;
constexpr int kDirectoryEntryBytes = 128;

// These read without bounds checks; each caller makes sure the bytes at `at` lie inside `data`.
quint16 U16(const QByteArray& data, qint64 at) {
    return qFromLittleEndian<quint16>(data.constData() + at);
}
quint32 U32(const QByteArray& data, qint64 at) {
    return qFromLittleEndian<quint32>(data.constData() + at);
}

class Reader {
public:
    explicit Reader(QByteArray file) : m_file(std::move(file)) {}

    std::optional<QByteArray> stream(const QStringList& names) {
        static const QByteArray kSignature = QByteArray::fromHex("D0CF11E0A1B11AE1");
        // The header takes 512 bytes, so anything shorter, or not starting with the eight-byte
        // signature, is not read.
        if (m_file.size() < 512 || !m_file.startsWith(kSignature)) {
            return std::nullopt;
        }
        const quint16 sectorShift = U16(m_file, 0x1E);
        const quint16 miniShift = U16(m_file, 0x20);
        // Only 512- or 4096-byte sectors (shift 9 or 12) with 64-byte mini sectors (shift 6) are
        // accepted.
        if ((sectorShift != 9 && sectorShift != 12) || miniShift != 6) {
            return std::nullopt;
        }
        m_sectorSize = 1 << sectorShift;
        m_miniSize = 1 << miniShift;
        // This is rounded up and counts the header's own space: a 2000-byte file with 512-byte
        // sectors gives 4. It bounds every chain walk below.
        m_sectorCount = quint32((m_file.size() + m_sectorSize - 1) / m_sectorSize);
        if (!readFat()) {
            return std::nullopt;
        }
        // The directory's length is not stored, so its chain is read to the end.
        const std::optional<QByteArray> directory = chain(m_fat, U32(m_file, 0x30), -1);
        if (!directory) {
            return std::nullopt;
        }
        const quint32 miniCutoff = U32(m_file, 0x38);
        QByteArray miniStream;
        QList<quint32> miniFat;
        bool miniRead = false;
        // The outer loop runs over the wanted names, so the earliest of `names` that the directory
        // holds wins, wherever its entry stands.
        for (const QString& wanted : names) {
            for (qint64 at = 0; at + kDirectoryEntryBytes <= directory->size();
                 at += kDirectoryEntryBytes) {
                const quint16 nameBytes = U16(*directory, at + 0x40);
                const quint8 type = quint8(directory->at(at + 0x42));
                // Only stream entries (type 2) whose name takes 2 to 64 bytes, terminator
                // included, are compared.
                if (nameBytes < 2 || nameBytes > 64 || type != 2) {
                    continue;
                }
                // The byte count includes the terminating zero: 18 bytes are 9 UTF-16 units, which
                // gives 8 characters.
                const QString name = QString::fromUtf16(
                    reinterpret_cast<const char16_t*>(directory->constData() + at),
                    nameBytes / 2 - 1);
                if (name.compare(wanted, Qt::CaseInsensitive) != 0) {
                    continue;
                }
                const quint32 start = U32(*directory, at + 0x74);
                const quint32 size = U32(*directory, at + 0x78);
                // A stream at or above the cutoff lives in regular sectors; a smaller one lives in
                // the mini stream.
                if (size >= miniCutoff) {
                    return chain(m_fat, start, size);
                }
                // The mini stream and the mini table are read only once, when the first small
                // stream is found.
                if (!miniRead) {
                    miniRead = true;
                    // The root entry holds the mini stream; the mini FAT is a chain of sectors.
                    const std::optional<QByteArray> root =
                        chain(m_fat, U32(*directory, 0x74), U32(*directory, 0x78));
                    const std::optional<QByteArray> table = chain(m_fat, U32(m_file, 0x3C), -1);
                    if (!root || !table) {
                        return std::nullopt;
                    }
                    miniStream = *root;
                    for (qint64 i = 0; i + 4 <= table->size(); i += 4) {
                        miniFat.append(U32(*table, i));
                    }
                }
                return miniChain(miniStream, miniFat, start, size);
            }
        }
        return std::nullopt;
    }

private:
    bool readFat() {
        QList<quint32> fatSectors;
        // The header itself holds the first 109 FAT sector numbers.
        for (int i = 0; i < 109; ++i) {
            fatSectors.append(U32(m_file, 0x4C + i * 4));
        }
        quint32 difat = U32(m_file, 0x44);
        quint32 guard = 0;
        // Further FAT sector numbers sit in a chain of DIFAT sectors. Each holds sectorSize / 4 -
        // 1 numbers and, in its last word, the next DIFAT sector. The guard ends a looping chain
        // after m_sectorCount steps.
        while (difat <= kMaxRegularSector) {
            if (++guard > m_sectorCount || !validSector(difat)) {
                return false;
            }
            const qint64 base = (qint64(difat) + 1) * m_sectorSize;
            const int entries = m_sectorSize / 4 - 1;
            for (int i = 0; i < entries; ++i) {
                fatSectors.append(U32(m_file, base + i * 4));
            }
            difat = U32(m_file, base + entries * 4);
        }
        for (const quint32 sector : fatSectors) {
            // Unused slots hold marker values. They are passed over and not taken as the end of
            // the list.
            if (sector > kMaxRegularSector) {
                continue;
            }
            // A table that already has more than twice the sector count in entries is refused,
            // which caps the memory a damaged list can claim.
            if (!validSector(sector) || m_fat.size() > qsizetype(m_sectorCount) * 2) {
                return false;
            }
            const qint64 base = (qint64(sector) + 1) * m_sectorSize;
            for (int i = 0; i < m_sectorSize / 4; ++i) {
                m_fat.append(U32(m_file, base + i * 4));
            }
        }
        // An empty FAT leaves no chain to follow.
        return !m_fat.isEmpty();
    }

    bool validSector(quint32 sector) const {
        // Sector n starts at (n + 1) * sectorSize, after the header, and is valid only when it
        // ends inside the file. With 512-byte sectors, sector 0 needs a file of at least 1024
        // bytes.
        return (qint64(sector) + 2) * m_sectorSize <= m_file.size();
    }

    // The bytes of a chain; `size` < 0 reads the whole chain.
    std::optional<QByteArray> chain(const QList<quint32>& table, quint32 start, qint64 size) {
        QByteArray data;
        quint32 sector = start;
        quint32 steps = 0;
        // With a known size, the walk stops once enough bytes are gathered, so the chain's tail is
        // never checked.
        while (sector != kEndOfChain && (size < 0 || data.size() < size)) {
            // More steps than m_sectorCount means the chain revisits a sector.
            if (sector >= quint32(table.size()) || !validSector(sector) ||
                ++steps > m_sectorCount) {
                return std::nullopt;
            }
            data.append(m_file.constData() + (qint64(sector) + 1) * m_sectorSize, m_sectorSize);
            sector = table.at(sector);
        }
        // A chain that ends before `size` bytes is damaged; otherwise the unused end of the last
        // sector is cut off.
        if (size >= 0) {
            if (data.size() < size) {
                return std::nullopt;
            }
            data.truncate(size);
        }
        return data;
    }

    std::optional<QByteArray> miniChain(const QByteArray& miniStream, const QList<quint32>& table,
                                        quint32 start, qint64 size) {
        QByteArray data;
        quint32 sector = start;
        quint32 steps = 0;
        // A size of 0 returns an empty array without reading anything.
        while (data.size() < size) {
            // Mini sector n lies at n * 64 bytes in the mini stream. A walk longer than the mini
            // table's entry count must be looping.
            const qint64 at = qint64(sector) * m_miniSize;
            if (sector >= quint32(table.size()) || at + m_miniSize > miniStream.size() ||
                ++steps > quint32(table.size())) {
                return std::nullopt;
            }
            data.append(miniStream.constData() + at, m_miniSize);
            sector = table.at(sector);
        }
        data.truncate(size);
        return data;
    }

    QByteArray m_file;
    int m_sectorSize = 512;
    int m_miniSize = 64;
    quint32 m_sectorCount = 0;
    QList<quint32> m_fat;
};

}  // namespace

std::optional<QByteArray> ReadCompoundStream(const QString& path, const QStringList& names) {
    QFile file(path);
    // The size is checked before readAll(), so an oversized file is never loaded.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) {
        return std::nullopt;
    }
    return Reader(file.readAll()).stream(names);
}

}  // namespace station::cards
