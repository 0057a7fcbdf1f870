// FTP control-connection bytes from the network: any bytes split into bounded lines and parse
// or are refused without a crash; a virtual path built from any argument never climbs above
// "/".
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "link/FtpCommandLine.h"
#include "link/FtpPathResolver.h"

using namespace station::link;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    constexpr qsizetype kMaxLine = 64;
    FtpLineReader reader(kMaxLine);
    // Fed in uneven pieces, as a socket hands them over.
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype piece = 1 + (bytes.size() - at) % 7;
        reader.append(bytes.mid(at, piece));
        at += piece;
        while (const std::optional<FtpLineReader::Line> line = reader.next()) {
            if (line->text.size() > kMaxLine || line->text.contains('\n')) {
                std::abort();
            }
            const FtpCommand command = ParseFtpCommand(line->text);
            if (!command.verb.isEmpty() && (command.verb.size() < 3 || command.verb.size() > 4 ||
                                            command.verb != command.verb.toUpper())) {
                std::abort();
            }
            (void)ParsePortArgument(command.argument);
            (void)ParseEprtArgument(command.argument);
            const std::optional<QString> path =
                FtpPathResolver::VirtualPath(QStringLiteral("/M/d"), command.argument);
            if (path && (!path->startsWith(QLatin1Char('/')) ||
                         path->split(QLatin1Char('/')).contains(QStringLiteral("..")))) {
                std::abort();
            }
            (void)FtpPathResolver::StoredName(command.argument);
        }
        // Memory stays bounded by the longest line plus one piece.
        if (reader.buffered() > kMaxLine + 8) {
            std::abort();
        }
    }
    return 0;
}
