#pragma once

#include "link/DiscoveryService.h"
#include "ops/AddressChangeSender.h"

namespace station::ops {

// Sends the address-change frame through the discovery service; the terminal's confirmation
// arrives as the service's addressChanged.
class DiscoveryAddressSender final : public AddressChangeSender {
public:
    explicit DiscoveryAddressSender(link::DiscoveryService& service) : m_service(service) {}
    void send(const QString& adapterName, const QString& newIp, const QString& machine) override {
        // An adapter that does not open starts no worker; the address is still recorded.
        m_service.StartAddressChange(adapterName, newIp, machine);
    }

private:
    link::DiscoveryService& m_service;
};

}  // namespace station::ops
