#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace station::link {

// The raw Ethernet frame terminals answer on the local segment: 184 bytes, EtherType 0x9090,
// big-endian numbers, single-byte texts. Pure functions, no I/O; safe from any thread.

inline constexpr int kDiscoveryFrameSize = 184;
inline constexpr std::uint16_t kDiscoveryEtherType = 0x9090;

enum class DiscoveryOperation : std::uint16_t {
    Search = 0x2811,
    SearchReply = 0x2812,
    AddressChange = 0x2813,
    AddressChangeReply = 0x2814,
};

using MacAddress = std::array<std::uint8_t, 6>;

// What the station takes from one frame it captured.
struct DiscoveryReply {
    DiscoveryOperation operation = DiscoveryOperation::SearchReply;
    // SearchReply: the terminal's address; AddressChangeReply: the address now in force.
    QString ipText;
    // SearchReply only; printable ASCII, at most 16 characters, possibly empty or "MLX".
    QString machineCode;
    // Search only (a request seen on the wire): the marker text, up to its NUL.
    QString marker;
};

// Broadcast search request from the adapter's MAC (all zero when it cannot be read).
QByteArray BuildSearchRequest(const MacAddress& sourceMac);

// Address-change request telling the terminal `machineCode` to take `newAddress`. Nothing when
// the address is empty or longer than 16 characters, the machine code is longer than 27
// characters, or either holds a character that is not printable ASCII: such a frame would
// name another address or terminal than the one asked for.
std::optional<QByteArray> BuildAddressChangeRequest(const MacAddress& sourceMac,
                                                    const QString& newAddress,
                                                    const QString& machineCode);

// Whether `ipText` can be a terminal's own address: a strict dotted IPv4 address (as the address
// input accepts it), not 0.0.0.0, not 255.255.255.255, not multicast and none of
// `subnetBroadcasts` (the broadcast addresses of the receiving adapter's subnets). Anything else
// would send later commands to many hosts, or to none.
bool IsTerminalAddress(const QString& ipText, const QList<quint32>& subnetBroadcasts = {});

// One captured frame (possibly cut to the capture's snapshot length). Nothing for a frame
// shorter than 48 bytes, another EtherType, an operation other than Search, SearchReply or
// AddressChangeReply, a search reply whose machine code holds a byte that is not printable
// ASCII, or a reply whose address is no terminal address (IsTerminalAddress with
// `subnetBroadcasts`). Text fields are read up to their first NUL within their 16 bytes.
std::optional<DiscoveryReply> ParseDiscoveryFrame(QByteArrayView frame,
                                                  const QList<quint32>& subnetBroadcasts = {});

// False for the codes a reply may carry that name no terminal to list: exactly "MLX", or
// nothing but blanks.
bool IsListableMachineCode(const QString& machineCode);

// A capture run: records one after another, each a header (8-byte time stamp, 32-bit captured
// length, 32-bit wire length, 16-bit header length; numbers little-endian) followed by the
// captured bytes at the header length, header plus frame padded to a multiple of 4.
inline constexpr int kCaptureHeaderSize = 18;
// The header length this side writes: the header padded to a multiple of 4.
inline constexpr int kCaptureHeaderLength = 20;

// The captured frames of a run in order. The walk stops at a record whose wire length is 0 or
// less (as a signed number), whose header length is below the header's size, or whose header
// or captured bytes would reach past the end of the run; it never reads outside `run`.
QList<QByteArray> WalkCaptureRun(QByteArrayView run);

// Appends one record in the form WalkCaptureRun reads (header length kCaptureHeaderLength,
// time stamp zero unless given), so a capture layer can hand its frames on as a run.
void AppendCaptureRecord(QByteArray& run, QByteArrayView frame, std::int32_t wireLength,
                         std::uint64_t timeStamp = 0);

}  // namespace station::link
