// Raw frames and capture runs from the network: any bytes must walk and parse without reading
// outside them, and what the parser accepts must keep within its fields.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "link/DiscoveryFrame.h"

using namespace station::link;

namespace {

void CheckFrame(QByteArrayView frame) {
    const std::optional<DiscoveryReply> reply = ParseDiscoveryFrame(frame);
    if (!reply) {
        return;
    }
    if (frame.size() < 48 || reply->ipText.size() > 16 || reply->machineCode.size() > 16) {
        std::abort();
    }
    for (const QChar c : reply->machineCode) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) {
            std::abort();
        }
    }
    (void)IsListableMachineCode(reply->machineCode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    CheckFrame(bytes);

    qsizetype walked = 0;
    for (const QByteArray& frame : WalkCaptureRun(bytes)) {
        walked += kCaptureHeaderSize + frame.size();
        if (walked > bytes.size()) {
            std::abort();
        }
        CheckFrame(frame);
    }

    // Frames handed on as a run come back whole from the walk.
    QByteArray run;
    const QByteArray copy = bytes.toByteArray();
    AppendCaptureRecord(run, copy, qint32(copy.size()) + 1);
    AppendCaptureRecord(run, copy.left(copy.size() / 2), 1);
    const QList<QByteArray> again = WalkCaptureRun(run);
    if (again.size() != 2 || again.at(0) != copy || again.at(1) != copy.left(copy.size() / 2)) {
        std::abort();
    }

    // An address-change request built from a parsed reply reads back as the same texts.
    if (const std::optional<DiscoveryReply> reply = ParseDiscoveryFrame(bytes);
        reply && reply->operation == DiscoveryOperation::SearchReply) {
        const std::optional<QByteArray> request =
            BuildAddressChangeRequest(MacAddress{}, reply->ipText, reply->machineCode);
        if (request && (request->size() != kDiscoveryFrameSize ||
                        QByteArrayView(*request).sliced(32, reply->machineCode.size()) !=
                            reply->machineCode.toLatin1())) {
            std::abort();
        }
    }
    return 0;
}
