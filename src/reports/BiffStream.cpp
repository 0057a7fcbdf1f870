#include "reports/BiffStream.h"

#include <QtGlobal>

namespace station::reports {

void BiffStream::begin(quint16 id) {
    m_recordStart = m_out.size();
    u16(id);
    u16(0);  // length, set by end()
}

void BiffStream::end() {
    const qsizetype length = m_out.size() - m_recordStart - 4;
    Q_ASSERT(length <= kMaxRecordData);
    qToLittleEndian(quint16(length), m_out.data() + m_recordStart + 2);
}

void BiffStream::u16(quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    m_out.append(bytes, 2);
}

void BiffStream::u32(quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    m_out.append(bytes, 4);
}

bool BiffStream::IsLatin1(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() > 0xFF) {
            return false;
        }
    }
    return true;
}

void BiffStream::characters(const QString& text, qsizetype from, qsizetype count, bool compressed) {
    const QChar* units = text.constData() + from;
    if (compressed) {
        const qsizetype at = m_out.size();
        m_out.resize(at + count);
        char* to = m_out.data() + at;
        for (qsizetype i = 0; i < count; ++i) {
            to[i] = char(units[i].unicode());
        }
    } else {
        const qsizetype at = m_out.size();
        m_out.resize(at + count * 2);
        char* to = m_out.data() + at;
        for (qsizetype i = 0; i < count; ++i) {
            qToLittleEndian(units[i].unicode(), to + i * 2);
        }
    }
}

void BiffStream::string(const QString& text, bool wideCount) {
    const bool compressed = IsLatin1(text);
    if (wideCount) {
        u16(quint16(text.size()));
    } else {
        u8(quint8(text.size()));
    }
    u8(compressed ? 0x00 : 0x01);  // fHighByte
    characters(text, 0, text.size(), compressed);
}

void BiffStream::bof(SubstreamType type) {
    begin(kBof);
    u16(0x0600);  // BIFF8
    u16(type);
    u16(0x0DBB);  // build
    u16(0x07CC);  // year 1996
    u32(0);       // file history flags
    u32(0x0006);  // lowest version that reads every record: BIFF8
    end();
}

void BiffStream::eof() {
    begin(kEof);
    end();
}

void BiffStream::codePageUtf16() {
    begin(kCodePage);
    u16(1200);
    end();
}

void BiffStream::window1() {
    begin(kWindow1);
    u16(0x0000);  // left, top (twips)
    u16(0x0000);
    u16(0x4000);  // width, height (twips)
    u16(0x2000);
    u16(0x0038);  // horizontal and vertical scroll bars, sheet tabs
    u16(0);       // active sheet
    u16(0);       // first visible tab
    u16(1);       // selected sheets
    u16(600);     // tab bar width ratio, per mille
    end();
}

void BiffStream::dateMode1900() {
    begin(kDateMode);
    u16(0);
    end();
}

void BiffStream::font(const QString& name, quint16 twips, quint8 charset) {
    begin(kFont);
    u16(twips);
    u16(0);       // not italic, not struck out
    u16(0x7FFF);  // automatic colour
    u16(400);     // normal weight
    u16(0);       // no super-/subscript
    u8(0);        // no underline
    u8(0);        // font family: don't care
    u8(charset);
    u8(0);
    string(name, false);
    end();
}

void BiffStream::format(quint16 index, const QString& code) {
    begin(kFormat);
    u16(index);
    string(code, true);
    end();
}

namespace {

// Alignment (bottom), rotation, indent, then borders and pattern: none, default colours
// (foreground 64, background 65 in the 7-bit fields of the last word).
void XfTail(BiffStream& s, quint8 usedAttributes) {
    s.u8(0x20);
    s.u8(0);
    s.u8(0);
    s.u8(usedAttributes);
    s.u32(0);
    s.u32(0);
    s.u16(0x20C0);
}

}  // namespace

void BiffStream::styleXf(quint8 usedAttributes) {
    begin(kXf);
    u16(0);       // font 0
    u16(0);       // General
    u16(0xFFF5);  // locked, style XF, no parent
    XfTail(*this, usedAttributes);
    end();
}

void BiffStream::cellXf(quint16 formatIndex) {
    begin(kXf);
    u16(0);
    u16(formatIndex);
    u16(0x0001);  // locked, cell XF, parent style 0
    // Bit 2: this XF's number format differs from its style's.
    XfTail(*this, formatIndex == 0 ? 0x00 : 0x04);
    end();
}

void BiffStream::normalStyle() {
    begin(kStyle);
    u16(0x8000);  // built-in style on XF 0
    u8(0);        // "Normal"
    u8(0xFF);
    end();
}

qsizetype BiffStream::boundSheet(const QString& name) {
    begin(kBoundSheet);
    const qsizetype offsetAt = m_out.size();
    u32(0);
    u8(0);  // visible
    u8(0);  // worksheet
    string(name, false);
    end();
    return offsetAt;
}

void BiffStream::colInfo(quint16 column, quint16 width256) {
    begin(kColInfo);
    u16(column);
    u16(column);
    u16(width256);
    u16(kGeneralXf);
    u16(0);
    u16(0);
    end();
}

void BiffStream::dimensions(quint32 rows, quint16 columns) {
    begin(kDimensions);
    u32(0);
    u32(rows);  // one past the last row
    u16(0);
    u16(columns);  // one past the last column
    u16(0);
    end();
}

void BiffStream::window2(bool selected) {
    begin(kWindow2);
    // Grid lines, headings, zeros, default grid colour, outline symbols; the first sheet is
    // also selected and shown.
    u16(selected ? 0x06B6 : 0x00B6);
    u16(0);     // top row
    u16(0);     // left column
    u32(0x40);  // grid colour: default
    u16(0);     // zoom in page break preview: default
    u16(0);     // zoom in normal view: default
    u32(0);
    end();
}

}  // namespace station::reports
