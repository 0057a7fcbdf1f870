// The telnet console's bytes from a terminal: any bytes, in any split, are taken without a crash;
// the data and the replies never outgrow what came in, and a split changes neither.
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ops/TelnetParser.h"

using station::ops::TelnetParser;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TelnetParser whole;
    const TelnetParser::Output once = whole.feed(bytes);
    // Each received option command is answered with at most one command of three bytes, and one
    // terminal-type request with its fixed answer.
    if (once.data.size() > bytes.size() ||
        once.replies.size() > bytes.size() + TelnetParser::kMaxSubnegotiation) {
        std::abort();
    }
    // The first byte decides where the input is cut in two.
    const qsizetype cut = size > 0 ? qsizetype(data[0]) % (bytes.size() + 1) : 0;
    TelnetParser split;
    const TelnetParser::Output first = split.feed(bytes.left(cut));
    const TelnetParser::Output second = split.feed(bytes.mid(cut));
    QByteArray joinedData = first.data;
    joinedData.append(second.data);
    QByteArray joinedReplies = first.replies;
    joinedReplies.append(second.replies);
    if (joinedData != once.data || joinedReplies != once.replies) {
        std::abort();
    }
    (void)TelnetParser::EscapeOutgoing(once.data);
    return 0;
}
