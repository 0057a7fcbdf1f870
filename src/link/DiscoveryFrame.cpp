/*
 * Builds and reads the raw discovery frames and the capture records that hold them. Requests start
 * from a zeroed broadcast frame carrying the source MAC, the EtherType, the operation code and a
 * marker text; replies are accepted only when long enough, of a known operation and with a usable
 * terminal address. WalkCaptureRun() and AppendCaptureRecord() read and write runs of records with
 * little-endian headers, each record padded to four bytes.
 */
#include "link/DiscoveryFrame.h"

#include <QStringList>
#include <QtEndian>

#include <cstring>

#include "common/TextHelpers.h"

namespace station::link {

namespace {

// Byte offsets in the frame: destination and source MAC fill 0–11, then EtherType and operation as
// big-endian 16-bit words, a 16-byte address text at 16, the machine code at 32 and the marker at
// 60.
constexpr int kEtherTypeAt = 12;
constexpr int kOperationAt = 14;
constexpr int kAddressAt = 16;
constexpr int kTextFieldSize = 16;
constexpr int kMachineAt = 32;
// 27 bytes from offset 32 end at 59, so byte 59 stays NUL before the marker at 60.
constexpr int kMaxRequestMachine = 27;
constexpr int kMarkerAt = 60;
// 48 is offset 32 plus the 16-byte field, so a reply's machine code lies within it.
constexpr int kMinReplySize = 48;
constexpr char kMarker[] = "MARLO";

bool IsPrintableAscii(char c) {
    return c >= 0x20 && c <= 0x7E;
}

bool IsPrintableAscii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) {
            return false;
        }
    }
    return true;
}

quint16 ReadBigEndian16(QByteArrayView bytes, int at) {
    return quint16((quint8(bytes[at]) << 8) | quint8(bytes[at + 1]));
}

void WriteBigEndian16(QByteArray& frame, int at, quint16 value) {
    frame[at] = char(value >> 8);
    frame[at + 1] = char(value & 0xFF);
}

// Bytes from `at` up to the first NUL, at most `size` and never past the end of `frame`.
QByteArrayView TextField(QByteArrayView frame, qsizetype at, qsizetype size) {
    // A start past the end gives an empty field rather than an out-of-range slice.
    if (at >= frame.size()) {
        return {};
    }
    QByteArrayView field = frame.sliced(at, qMin(size, frame.size() - at));
    const qsizetype nul = field.indexOf('\0');
    return nul < 0 ? field : field.first(nul);
}

QByteArray BaseRequest(const MacAddress& sourceMac, DiscoveryOperation operation) {
    QByteArray frame(kDiscoveryFrameSize, '\0');
    // The destination is the all-ones broadcast MAC.
    std::memset(frame.data(), 0xFF, 6);
    std::memcpy(frame.data() + 6, sourceMac.data(), sourceMac.size());
    WriteBigEndian16(frame, kEtherTypeAt, kDiscoveryEtherType);
    WriteBigEndian16(frame, kOperationAt, quint16(operation));
    std::memcpy(frame.data() + kMarkerAt, kMarker, sizeof kMarker);  // with its NUL
    return frame;
}

}  // namespace

QByteArray BuildSearchRequest(const MacAddress& sourceMac) {
    return BaseRequest(sourceMac, DiscoveryOperation::Search);
}

std::optional<QByteArray> BuildAddressChangeRequest(const MacAddress& sourceMac,
                                                    const QString& newAddress,
                                                    const QString& machineCode) {
    // A 16-character address fills its field with no NUL and runs up to the machine code at 32;
    // printable ASCII keeps toLatin1 byte for byte.
    if (newAddress.isEmpty() || newAddress.size() > kTextFieldSize ||
        machineCode.size() > kMaxRequestMachine || !IsPrintableAscii(newAddress) ||
        !IsPrintableAscii(machineCode)) {
        return std::nullopt;
    }
    QByteArray frame = BaseRequest(sourceMac, DiscoveryOperation::AddressChange);
    const QByteArray address = newAddress.toLatin1();
    const QByteArray machine = machineCode.toLatin1();
    std::memcpy(frame.data() + kAddressAt, address.constData(), size_t(address.size()));
    // The NUL after the machine code is already there: the frame starts all zero.
    std::memcpy(frame.data() + kMachineAt, machine.constData(), size_t(machine.size()));
    return frame;
}

bool IsTerminalAddress(const QString& ipText, const QList<quint32>& subnetBroadcasts) {
    if (!IsDottedIPv4(ipText)) {
        return false;
    }
    quint32 value = 0;
    for (const QString& part : ipText.split(QLatin1Char('.'))) {
        value = (value << 8) | part.toUInt();
    }
    const bool multicast = (value >> 28) == 0xE;
    return value != 0 && value != 0xFFFFFFFF && !multicast && !subnetBroadcasts.contains(value);
}

std::optional<DiscoveryReply> ParseDiscoveryFrame(QByteArrayView frame,
                                                  const QList<quint32>& subnetBroadcasts) {
    // Anything shorter, or of another EtherType, is not a discovery frame.
    if (frame.size() < kMinReplySize ||
        ReadBigEndian16(frame, kEtherTypeAt) != kDiscoveryEtherType) {
        return std::nullopt;
    }
    DiscoveryReply reply;
    switch (ReadBigEndian16(frame, kOperationAt)) {
        // A search request is another station's, returned with its marker and without any address
        // check.
        case quint16(DiscoveryOperation::Search): {
            reply.operation = DiscoveryOperation::Search;
            // The size is clamped by TextField, so the marker runs to its NUL or the frame's end.
            const QByteArrayView marker = TextField(frame, kMarkerAt, frame.size());
            reply.marker = QString::fromLatin1(marker);
            return reply;
        }
        case quint16(DiscoveryOperation::SearchReply): {
            reply.operation = DiscoveryOperation::SearchReply;
            const QByteArrayView machine = TextField(frame, kMachineAt, kTextFieldSize);
            // One unprintable byte in the machine code rejects the whole reply.
            for (const char c : machine) {
                if (!IsPrintableAscii(c)) {
                    return std::nullopt;
                }
            }
            reply.machineCode = QString::fromLatin1(machine);
            reply.ipText = QString::fromLatin1(TextField(frame, kAddressAt, kTextFieldSize));
            break;
        }
        case quint16(DiscoveryOperation::AddressChangeReply):
            reply.operation = DiscoveryOperation::AddressChangeReply;
            reply.ipText = QString::fromLatin1(TextField(frame, kAddressAt, kTextFieldSize));
            break;
        default:
            return std::nullopt;
    }
    // Both reply kinds need an address that could belong to a terminal.
    if (!IsTerminalAddress(reply.ipText, subnetBroadcasts)) {
        return std::nullopt;
    }
    return reply;
}

bool IsListableMachineCode(const QString& machineCode) {
    return machineCode != QLatin1String("MLX") && !machineCode.trimmed().isEmpty();
}

QList<QByteArray> WalkCaptureRun(QByteArrayView run) {
    QList<QByteArray> frames;
    const qint64 end = run.size();
    qint64 at = 0;
    while (end - at >= kCaptureHeaderSize) {
        const char* header = run.data() + at;
        const quint32 captured = qFromLittleEndian<quint32>(header + 8);
        const qint32 wire = qFromLittleEndian<qint32>(header + 12);
        const quint16 headerLength = qFromLittleEndian<quint16>(header + 16);
        // A non-positive wire length or too short a header ends the walk; frames found before it
        // are kept.
        if (wire <= 0 || headerLength < kCaptureHeaderSize) {
            break;
        }
        // 64-bit sums cannot overflow however large the 32-bit captured length is.
        const qint64 frameEnd = at + qint64(headerLength) + qint64(captured);
        if (frameEnd > end) {
            break;
        }
        frames.append(QByteArray(run.data() + at + headerLength, qsizetype(captured)));
        // Records are padded to four bytes: a header length of 24 plus 61 captured bytes is 85, so
        // the next record starts 88 bytes on.
        at += (qint64(headerLength) + qint64(captured) + 3) & ~qint64(3);
    }
    return frames;
}

void AppendCaptureRecord(QByteArray& run, QByteArrayView frame, std::int32_t wireLength,
                         std::uint64_t timeStamp) {
    const qsizetype start = run.size();
    // Zeroed, so header bytes not written below stay zero.
    char header[kCaptureHeaderLength] = {};
    qToLittleEndian<quint64>(timeStamp, header);
    qToLittleEndian<quint32>(quint32(frame.size()), header + 8);
    qToLittleEndian<qint32>(wireLength, header + 12);
    qToLittleEndian<quint16>(quint16(kCaptureHeaderLength), header + 16);
    run.append(header, kCaptureHeaderLength);
    run.append(frame);
    // Padding is counted from this record's start, not the run's.
    while ((run.size() - start) % 4 != 0) {
        run.append('\0');
    }
}

}  // namespace station::link
