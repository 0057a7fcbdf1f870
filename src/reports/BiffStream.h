#pragma once

#include <QByteArray>
#include <QString>
#include <QtEndian>

namespace station::reports {

// Builds BIFF8 records (Excel 97-2003) into a byte array: a 2-byte id, a 2-byte length and at
// most 8224 bytes of data each, all little-endian. Knows the records the workbook writer needs.
class BiffStream {
public:
    static constexpr int kMaxRecordData = 8224;

    enum RecordId : quint16 {
        kEof = 0x000A,
        kDateMode = 0x0022,
        kFont = 0x0031,
        kWindow1 = 0x003D,
        kContinue = 0x003C,
        kCodePage = 0x0042,
        kColInfo = 0x007D,
        kBoundSheet = 0x0085,
        kXf = 0x00E0,
        kSst = 0x00FC,
        kLabelSst = 0x00FD,
        kExtSst = 0x00FF,
        kDimensions = 0x0200,
        kNumber = 0x0203,
        kWindow2 = 0x023E,
        kStyle = 0x0293,
        kFormat = 0x041E,
        kBof = 0x0809,
    };
    enum SubstreamType : quint16 { kGlobals = 0x0005, kWorksheet = 0x0010 };

    // Cell formats the writer uses: XF 0-14 are style XFs, 15 the default cell XF.
    static constexpr quint16 kGeneralXf = 15;
    static constexpr quint16 kDateTimeXf = 16;
    static constexpr quint16 kDateTimeFormatIndex = 164;  // first user-defined number format

    explicit BiffStream(QByteArray& out) : m_out(out) {}

    void begin(quint16 id);
    void end();
    // Bytes left in the record begun last.
    int room() const { return kMaxRecordData - int(m_out.size() - m_recordStart - 4); }
    qsizetype size() const { return m_out.size(); }
    qsizetype recordStart() const { return m_recordStart; }

    void u8(quint8 value) { m_out.append(char(value)); }
    void u16(quint16 value);
    void u32(quint32 value);
    // UTF-16 units from `from`, `count` of them, 8-bit when `compressed` (all Latin-1).
    void characters(const QString& text, qsizetype from, qsizetype count, bool compressed);
    // Counted string with its flags byte; `wide` count is 16-bit, else 8-bit.
    void string(const QString& text, bool wideCount);

    static bool IsLatin1(const QString& text);

    // Whole records.
    void bof(SubstreamType type);
    void eof();
    void codePageUtf16();
    void window1();
    void dateMode1900();
    void font(const QString& name, quint16 twips, quint8 charset);
    void format(quint16 index, const QString& code);
    // `usedAttributes`: 0 for the Normal style (XF 0), 0xF4 for the other built-in style XFs.
    void styleXf(quint8 usedAttributes);
    void cellXf(quint16 formatIndex);
    void normalStyle();
    // Returns where the 4-byte sheet offset sits, to be patched once it is known.
    qsizetype boundSheet(const QString& name);
    void colInfo(quint16 column, quint16 width256);
    void dimensions(quint32 rows, quint16 columns);
    void window2(bool selected);

    // Cell records, appended without the bookkeeping above (they are written by the million).
    static void AppendLabelSst(QByteArray& out, quint16 row, quint16 column, quint16 xf,
                               quint32 index) {
        char record[14];
        qToLittleEndian<quint16>(kLabelSst, record);
        qToLittleEndian<quint16>(10, record + 2);
        qToLittleEndian(row, record + 4);
        qToLittleEndian(column, record + 6);
        qToLittleEndian(xf, record + 8);
        qToLittleEndian(index, record + 10);
        out.append(record, sizeof record);
    }
    static void AppendNumber(QByteArray& out, quint16 row, quint16 column, quint16 xf,
                             double value) {
        char record[18];
        qToLittleEndian<quint16>(kNumber, record);
        qToLittleEndian<quint16>(14, record + 2);
        qToLittleEndian(row, record + 4);
        qToLittleEndian(column, record + 6);
        qToLittleEndian(xf, record + 8);
        qToLittleEndian(value, record + 10);
        out.append(record, sizeof record);
    }

private:
    QByteArray& m_out;
    qsizetype m_recordStart = 0;
};

}  // namespace station::reports
