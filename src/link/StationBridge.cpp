/*
 * Answers the servers' terminal questions from the network device list; post hands both calls over
 * to the main thread.
 */
#include "link/StationBridge.h"

#include "devices/NetDeviceList.h"

namespace station::link {

StationBridge::StationBridge(devices::NetDeviceList& netList, QObject* parent)
    : QObject(parent), m_netList(netList) {}

bool StationBridge::markSeen(const QString& machine, const QString& ipAddress) {
    // An entry without a name counts as unregistered, just like no entry at all.
    const devices::THDInfo* entry = m_netList.MarkDeviceSeen(machine, ipAddress, QString());
    return entry && !entry->name.isEmpty();
}

std::optional<TerminalAddress> StationBridge::terminalAddress(const QString& machine) const {
    const devices::THDInfo* entry = m_netList.find(machine);
    if (!entry) {
        return std::nullopt;
    }
    return TerminalAddress{entry->ipAddr, entry->port};
}

}  // namespace station::link
