#pragma once

#include <QDateTime>
#include <QString>

namespace station::devices {

// A background worker bound to one terminal entry (the record reader). The list stops it
// before the entry goes away.
class EntryReader {
public:
    virtual ~EntryReader() = default;
    // Asks the worker to end and waits until it has ended.
    virtual void stop() = 0;
};

// The station's live entry of one terminal. Also serves as the per-connection record of a TCP
// connection; such copies never join the network list.
struct THDInfo {
    QString machine;
    QString ipAddr;      // dotted text; empty when unknown
    QDateTime lastSeen;  // invalid = never
    bool online = false;
    bool found = false;  // answered a discovery search
    QString name;        // empty = not registered in Config
    int addr = 0;
    int port = 0;  // UDP command port; 0 = none known
    bool downloading = false;
    int rowIndex = 0;  // row in the network list; row 0 is the title
    QString adapterName;
    QDateTime connectTime;          // per-connection copies only
    EntryReader* reader = nullptr;  // owned by the entry while set
};

}  // namespace station::devices
