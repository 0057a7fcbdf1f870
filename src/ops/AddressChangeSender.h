#pragma once

#include <QString>

namespace station::ops {

// Tells a terminal on the local segment its new address, through the network adapter by which
// discovery reached it. Returns at once; the terminal's confirmation arrives later on its own.
class AddressChangeSender {
public:
    virtual ~AddressChangeSender() = default;
    virtual void send(const QString& adapterName, const QString& newIp, const QString& machine) = 0;
};

}  // namespace station::ops
