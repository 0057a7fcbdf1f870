#include "reports/SharedStringTable.h"

#include <algorithm>

#include "reports/BiffStream.h"

namespace station::reports {

quint32 SharedStringTable::add(const QString& text) {
    ++m_references;
    const auto found = m_index.constFind(text);
    if (found != m_index.constEnd()) {
        return found.value();
    }
    const quint32 index = quint32(m_strings.size());
    m_index.insert(text, index);
    m_strings.append(text);
    return index;
}

void SharedStringTable::appendTo(QByteArray& globals) const {
    // EXTSST: one bucket per `perBucket` strings (at least 8, at most 128 buckets), each giving
    // the stream offset of its first string and that string's offset in its record.
    const quint32 unique = uniqueCount();
    const quint16 perBucket = quint16(std::max<quint32>(8, (unique + 127) / 128));
    struct Bucket {
        quint32 streamOffset;
        quint16 recordOffset;
    };
    QList<Bucket> buckets;

    BiffStream s(globals);
    s.begin(BiffStream::kSst);
    s.u32(m_references);
    s.u32(unique);
    for (quint32 i = 0; i < unique; ++i) {
        const QString& text = m_strings[i];
        const bool compressed = BiffStream::IsLatin1(text);
        const int unit = compressed ? 1 : 2;
        // A string's count and flags never split from its first character (nor a surrogate
        // pair from its partner).
        int firstBytes = text.isEmpty() ? 0 : unit;
        if (!compressed && text.size() > 1 && text[0].isHighSurrogate()) {
            firstBytes = 4;
        }
        if (s.room() < 3 + firstBytes) {
            s.end();
            s.begin(BiffStream::kContinue);
        }
        if (i % perBucket == 0) {
            buckets.append(Bucket{quint32(s.size()), quint16(s.size() - s.recordStart())});
        }
        s.u16(quint16(text.size()));
        s.u8(compressed ? 0x00 : 0x01);
        qsizetype done = 0;
        for (;;) {
            qsizetype count = std::min<qsizetype>(text.size() - done, s.room() / unit);
            if (count < text.size() - done && count > 1 &&
                text[done + count - 1].isHighSurrogate()) {
                --count;
            }
            s.characters(text, done, count, compressed);
            done += count;
            if (done == text.size()) {
                break;
            }
            // The rest goes on in a CONTINUE record that repeats the flags byte first.
            s.end();
            s.begin(BiffStream::kContinue);
            s.u8(compressed ? 0x00 : 0x01);
        }
    }
    s.end();

    s.begin(BiffStream::kExtSst);
    s.u16(perBucket);
    for (const Bucket& b : buckets) {
        s.u32(b.streamOffset);
        s.u16(b.recordOffset);
        s.u16(0);
    }
    s.end();
}

}  // namespace station::reports
