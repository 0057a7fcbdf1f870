#pragma once

#include "common/StatusLine.h"
#include "link/DiscoveryService.h"
#include "ops/AddressChangeSender.h"

namespace station::ops {

// Sends the address-change frame through the discovery service; the terminal's confirmation
// arrives as the service's addressChanged. When the frame cannot go out the status line says so;
// the address is still recorded by the caller. Main thread.
class DiscoveryAddressSender final : public AddressChangeSender {
public:
    DiscoveryAddressSender(link::DiscoveryService& service, StatusLine& status)
        : m_service(service), m_status(status) {}
    void send(const QString& adapterName, const QString& newIp, const QString& machine) override {
        const QString why = m_service.StartAddressChange(adapterName, newIp, machine);
        if (!why.isEmpty()) {
            m_status.ShowStatus(
                QStringLiteral("无法通过网口%1发送修改IP指令：%2").arg(adapterName, why));
        }
    }

private:
    link::DiscoveryService& m_service;
    StatusLine& m_status;
};

}  // namespace station::ops
