/*
 * Keeps the network list's entries as owned pointers and announces each insertion, removal and
 * redraw by signal, for a view model to follow. Entries come from Config rows (refresh,
 * LoadNetEntry) or from contacts (MarkDeviceSeen), and both reuse an entry found by
 * case-insensitive code before appending a new one. Each entry's rowIndex is its list position
 * plus one, and renumber restores this after removals.
 */
#include "devices/NetDeviceList.h"

#include "common/Clock.h"
#include "devices/ConfigRepository.h"

namespace station::devices {

NetDeviceList::NetDeviceList(const Clock& clock, QObject* parent)
    : QObject(parent), m_clock(clock) {}

NetDeviceList::~NetDeviceList() {
    // An empty code clears every entry, so each reader is stopped and each entry deleted before
    // the list itself goes.
    ClearNetEntries(QString());
}

THDInfo* NetDeviceList::entryAtRow(int row) const {
    // Screen row 1 is list index 0, since row 0 is the title; row 0 or a row past the end gives
    // nullptr.
    const int index = row - 1;
    return index >= 0 && index < m_entries.size() ? m_entries.at(index) : nullptr;
}

int NetDeviceList::indexOf(const QString& machine) const {
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i)->machine.compare(machine, Qt::CaseInsensitive) == 0) {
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
    entry->machine = machine;
    // The row is announced before the append as count plus one: with 3 entries the new one becomes
    // row 4, the same value rowIndex gets after it.
    emit entryAboutToBeInserted(int(m_entries.size()) + 1);
    m_entries.append(entry);
    entry->rowIndex = int(m_entries.size());
    emit entryInserted(entry->rowIndex);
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
    entry->name = row.name;
    entry->addr = row.addr;
    entry->ipAddr = row.ipAddr;
    // A stored port of 0 means none is set, so the entry falls back to kDefaultPort.
    entry->port = row.port == 0 ? kDefaultPort : row.port;
    DrawNetRow(*entry);
    return entry;
}

THDInfo* NetDeviceList::MarkDeviceSeen(const QString& machine, const QString& ipAddress,
                                       const QString& adapterName) {
    if (machine.trimmed().isEmpty()) {
        return nullptr;
    }
    THDInfo* entry = find(machine);
    // Only a new entry takes the contact's address here; an existing one changes address only
    // below, when an adapter name came with the contact.
    if (!entry) {
        entry = append(machine);
        entry->ipAddr = ipAddress;
    }
    entry->lastSeen = m_clock.now();
    entry->online = true;
    if (!adapterName.isEmpty()) {
        entry->adapterName = adapterName;
        entry->ipAddr = ipAddress;
    }
    DrawNetRow(*entry);
    return entry;
}

void NetDeviceList::ClearNetEntries(const QString& machine) {
    // Walking backwards keeps the indexes not yet visited valid while removeAt shifts later
    // entries; rows in the signals are index plus one.
    for (int i = int(m_entries.size()) - 1; i >= 0; --i) {
        THDInfo* entry = m_entries.at(i);
        // Unlike find, this comparison is case-sensitive.
        if (!machine.isEmpty() && entry->machine != machine) {
            continue;
        }
        StopEntryReader(*entry);
        emit entryAboutToBeRemoved(i + 1);
        m_entries.removeAt(i);
        emit entryRemoved(i + 1);
        delete entry;
    }
    // Later entries moved up, so rowIndex is rebuilt from list positions.
    renumber();
}

void NetDeviceList::StopEntryReader(THDInfo& entry) {
    if (entry.reader) {
        entry.reader->stop();
        delete entry.reader;
        entry.reader = nullptr;
    }
}

void NetDeviceList::refresh(ConfigRepository& repository) {
    ClearNetEntries(QString());
    for (const DeviceRecord& row : repository.withFullMachineCode()) {
        LoadNetEntry(row.machine, row);
    }
}

void NetDeviceList::DrawNetRow(THDInfo& entry, const QString& stateText) {
    emit entryChanged(entry.rowIndex, stateText);
}

void NetDeviceList::redrawAll() {
    for (int i = int(m_entries.size()) - 1; i >= 0; --i) {
        DrawNetRow(*m_entries.at(i));
    }
}

QString NetDeviceList::StateText(const THDInfo& entry, const QString& callerState) {
    QString state = QStringLiteral("断开");
    if (entry.name.isEmpty()) {
        state = QStringLiteral("未注册");
    }
    if (entry.online) {
        state = QStringLiteral("联机");
    }
    if (entry.found) {
        state = QStringLiteral("发现设备");
    }
    if (!callerState.isEmpty()) {
        state = callerState;
    }
    return state;
}

void NetDeviceList::renumber() {
    for (int i = 0; i < m_entries.size(); ++i) {
        m_entries.at(i)->rowIndex = i + 1;
    }
}

}  // namespace station::devices
