#pragma once
// Address and link changes on Linux: a route-netlink socket subscribed to IPv4 address and link
// messages. An address message is an address change; a link message makes the registered ports
// be checked at once (they are also checked every 2 s). Stop ends a wait at once.

#include "Zqapi/os/IXpEvents.h"
#include "Zqapi/os/posix/XpEventPosix.h"

#include <array>
#include <atomic>
#include <vector>

namespace Zqapi {

class XpNetworkEventsPosix final : public IXpNetworkEvents {
public:
    XpNetworkEventsPosix();
    ~XpNetworkEventsPosix() override;

    ZQAPI_RESULT Stop() override;
    ZQAPI_RESULT WaitEvent(std::uint32_t* type, XpEventRecord* record) override;
    ZQAPI_RESULT Start() override;
    ZQAPI_RESULT AddPort(std::int32_t portNumber, const std::uint8_t* macAddress, std::int32_t upState) override;

private:
    struct Port {
        std::int32_t m_Number;
        std::array<std::uint8_t, 6> m_Mac;
        std::int32_t m_Up;
        std::uint32_t m_Index;
    };
    // Reads every waiting message: bit 0 an address changed, bit 1 a link changed.
    int Drain();
    bool CheckPorts(std::uint32_t& type, XpEventRecord& record);

    std::atomic<bool> m_stop{false};
    XpEventFd m_stopEvent;
    int m_socket = -1;
    bool m_linkPending = false;
    std::vector<Port> m_ports;
};

}  // namespace Zqapi
