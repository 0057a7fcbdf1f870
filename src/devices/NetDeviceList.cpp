#include "devices/NetDeviceList.h"

#include "common/Clock.h"
#include "devices/ConfigRepository.h"

namespace station::devices {

NetDeviceList::NetDeviceList(const Clock& clock, QObject* parent)
    : QObject(parent), m_clock(clock) {}

NetDeviceList::~NetDeviceList() {
    ClearNetEntries(QString());
}

THDInfo* NetDeviceList::entryAtRow(int row) const {
    const int index = row - 1;
    return index >= 0 && index < m_entries.size() ? m_entries.at(index) : nullptr;
}

int NetDeviceList::indexOf(const QString& machine) const {
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i)->Machine.compare(machine, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

THDInfo* NetDeviceList::find(const QString& machine) const {
    const int index = indexOf(machine);
    return index < 0 ? nullptr : m_entries.at(index);
}

THDInfo* NetDeviceList::append(const QString& machine) {
    auto* entry = new THDInfo;
    entry->Machine = machine;
    emit entryAboutToBeInserted(int(m_entries.size()) + 1);
    m_entries.append(entry);
    entry->RowIndex = int(m_entries.size());
    emit entryInserted(entry->RowIndex);
    return entry;
}

THDInfo* NetDeviceList::LoadNetEntry(const QString& machine, const DeviceRecord& row) {
    if (machine.trimmed().isEmpty()) {
        return nullptr;
    }
    THDInfo* entry = find(machine);
    if (!entry) {
        entry = append(machine);
    }
    entry->Name = row.name;
    entry->Addr = row.addr;
    entry->IPAddr = row.ipAddr;
    entry->Port = row.port == 0 ? kDefaultPort : row.port;
    DrawNetRow(*entry);
    return entry;
}

THDInfo* NetDeviceList::MarkDeviceSeen(const QString& machine, const QString& ipAddress,
                                       const QString& adapterName) {
    if (machine.trimmed().isEmpty()) {
        return nullptr;
    }
    THDInfo* entry = find(machine);
    if (!entry) {
        entry = append(machine);
        entry->IPAddr = ipAddress;
    }
    entry->LastSeen = m_clock.now();
    entry->Online = true;
    if (!adapterName.isEmpty()) {
        entry->AdapterName = adapterName;
        entry->IPAddr = ipAddress;
    }
    DrawNetRow(*entry);
    return entry;
}

void NetDeviceList::ClearNetEntries(const QString& machine) {
    for (int i = int(m_entries.size()) - 1; i >= 0; --i) {
        THDInfo* entry = m_entries.at(i);
        if (!machine.isEmpty() && entry->Machine != machine) {
            continue;
        }
        StopEntryReader(*entry);
        emit entryAboutToBeRemoved(i + 1);
        m_entries.removeAt(i);
        emit entryRemoved(i + 1);
        delete entry;
    }
    renumber();
}

void NetDeviceList::StopEntryReader(THDInfo& entry) {
    if (entry.Reader) {
        entry.Reader->stop();
        delete entry.Reader;
        entry.Reader = nullptr;
    }
}

void NetDeviceList::muRefreshClick(ConfigRepository& repository) {
    ClearNetEntries(QString());
    for (const DeviceRecord& row : repository.withFullMachineCode()) {
        LoadNetEntry(row.machine, row);
    }
}

void NetDeviceList::DrawNetRow(THDInfo& entry, const QString& stateText) {
    emit entryChanged(entry.RowIndex, stateText);
}

void NetDeviceList::tmrUpdateInfoTimer() {
    for (int i = int(m_entries.size()) - 1; i >= 0; --i) {
        DrawNetRow(*m_entries.at(i));
    }
}

QString NetDeviceList::StateText(const THDInfo& entry, const QString& callerState) {
    QString state = QStringLiteral("断开");
    if (entry.Name.isEmpty()) {
        state = QStringLiteral("未注册");
    }
    if (entry.Online) {
        state = QStringLiteral("联机");
    }
    if (entry.Found) {
        state = QStringLiteral("发现设备");
    }
    if (!callerState.isEmpty()) {
        state = callerState;
    }
    return state;
}

void NetDeviceList::renumber() {
    for (int i = 0; i < m_entries.size(); ++i) {
        m_entries.at(i)->RowIndex = i + 1;
    }
}

}  // namespace station::devices
