#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

#include "devices/DeviceRecord.h"
#include "devices/THDInfo.h"

namespace station {
class Clock;
}

namespace station::devices {

class ConfigRepository;

// The network device list: one THDInfo entry per terminal, in row order (row 0 is the title,
// entries start at row 1). Lives on the main thread; other threads reach it by queued calls.
// Every lookup matches machine codes without regard to case and takes the first match.
class NetDeviceList : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultPort = 9092;

    explicit NetDeviceList(const Clock& clock, QObject* parent = nullptr);
    ~NetDeviceList() override;

    int count() const { return int(m_entries.size()); }
    // The entry shown at `row` (1-based, as on screen), or nullptr.
    THDInfo* entryAtRow(int row) const;
    THDInfo* find(const QString& machine) const;

    // Creates or updates the entry of a Config row. Nothing for an empty code.
    THDInfo* LoadNetEntry(const QString& machine, const DeviceRecord& row);
    // Notes that a terminal was heard from. Creates an unregistered entry for an unknown code;
    // an existing entry keeps its address unless the contact came through a discovery adapter.
    THDInfo* MarkDeviceSeen(const QString& machine, const QString& ipAddress,
                            const QString& adapterName);
    // Removes the entries of exactly this code (letter case counts), or all for an empty code,
    // stopping their readers.
    void ClearNetEntries(const QString& machine);
    void StopEntryReader(THDInfo& entry);
    // Forgets every entry and lists the terminals of Config again.
    void refresh(ConfigRepository& repository);

    // Asks views to redraw an entry, with a transient state text (empty: the computed one).
    void DrawNetRow(THDInfo& entry, const QString& stateText = QString());
    // Redraws every entry, last row first, so times and states follow the entries.
    void redrawAll();

    // The state column of an entry: "断开", "未注册", "联机", "发现设备", or the caller's text,
    // each later rule overriding the earlier ones.
    static QString StateText(const THDInfo& entry, const QString& callerState = QString());

signals:
    // Rows are 1-based as on screen; the "about to" signal comes before the list changes.
    void entryAboutToBeInserted(int row);
    void entryInserted(int row);
    void entryAboutToBeRemoved(int row);
    void entryRemoved(int row);
    void entryChanged(int row, const QString& stateText);

private:
    int indexOf(const QString& machine) const;
    THDInfo* append(const QString& machine);
    void renumber();

    const Clock& m_clock;
    QList<THDInfo*> m_entries;
};

}  // namespace station::devices
