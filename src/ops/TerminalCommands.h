#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "ops/Notice.h"

namespace station {
class Clock;
}
namespace station::devices {
class ConfigRepository;
class NetDeviceList;
struct THDInfo;
}  // namespace station::devices
namespace station::link {
class CommandExchange;
}

namespace station::ops {

class AddressChangeSender;

// The operator's commands to the terminal selected in the network list: sending its settings,
// reading its settings and state, setting its clock, asking it to offer records again, and
// recording its new address. Each gives what is left to tell the operator (nothing when the
// exchange already told it or there is nothing to tell). Exchange failures are told by the
// exchange itself. Main thread only; database errors arrive as db::DbError.
class TerminalCommands {
public:
    static constexpr int kExchangeWaitMs = 3000;
    static constexpr int kClockWaitMs = 2000;
    static constexpr int kRereadWaitMs = 1000;

    struct Services {
        link::CommandExchange& exchange;
        devices::NetDeviceList& list;
        devices::ConfigRepository& configs;
        const Clock& clock;
        quint16 commandPort;  // where a terminal takes the clock and re-read commands
        AddressChangeSender* addressSender;  // none until raw frames can be sent
    };

    explicit TerminalCommands(const Services& services) : m_s(services) {}

    std::optional<Notice> sendConfig();
    std::optional<Notice> readSettings();
    std::optional<Notice> readState();
    std::optional<Notice> syncTime();

    // A terminal to send a clock or re-read command to straight: refused without a selected
    // terminal or without its address.
    std::optional<Notice> checkDirectTarget() const;
    std::optional<Notice> reread(const QDateTime& start, const QDateTime& end);

    // A terminal row is selected.
    std::optional<Notice> checkSelection() const;
    // Records the typed address for the selected terminal: its entry, its Config rows and its
    // row; a terminal reached on the local segment is told its new address as well.
    std::optional<Notice> changeAddress(const QString& input);

private:
    Services m_s;
};

}  // namespace station::ops
