#pragma once
// One input port of a network device reached by address: the input-channel proxy's attach and the
// port's data path set up in the services' order (open the RTXP channel; connection parameters
// 100, 200, 16; the host's RTXP end with SetIpPars; start; receive control 0), receive control and
// mode changes in their orders, reads, and the detach. Results are library codes: a failed
// exchange is ZQAPI_E_COMMUNICATION, else the device's result.

#include "Zqapi/rpc/ZqChannelRpc.h"
#include "Zqapi/rpc/ZqeInpHandler.h"

#include <cstdint>
#include <string>

namespace Zqapi {

class ZqeInputPort {
public:
    explicit ZqeInputPort(ZqeClock& clock = ZqeClock::System()) : m_handler(clock) {}
    ~ZqeInputPort() { Detach(); }
    ZqeInputPort(const ZqeInputPort&) = delete;
    ZqeInputPort& operator=(const ZqeInputPort&) = delete;

    // port: 1-based. The service endpoint is http://a.b.c.d:servicePort; the data port is
    // dataPortBase + port.
    std::uint32_t Attach(const std::uint8_t ip[4], int port, int servicePort = 8000, int dataPortBase = 6999);
    std::uint32_t Detach();
    bool IsAttached() const { return m_attached; }

    // Idle: the device first, then the handler. Receive: the handler first, then the device.
    std::uint32_t SetRxControl(int control);
    // Idle, clear both FIFOs and the latched flags 0x2 and 0x80, set the mode on both sides and
    // restore the receive control. ZQAPI_E_DEV_DRIVER for a mode the device has no code for.
    std::uint32_t SetRxMode(std::int32_t mode);
    std::uint32_t Read(std::uint8_t* destination, int n, int timeoutMs) { return m_handler.Read(destination, n, timeoutMs); }

    ZqeInpHandler& Handler() { return m_handler; }
    ZqInpChannelRpc& Proxy() { return m_proxy; }
    std::uint32_t ChannelId() const { return m_channel; }

private:
    ZqInpChannelRpc m_proxy;
    ZqeInpHandler m_handler;
    bool m_attached = false;
    std::uint32_t m_channel = 0;
    int m_rxControl = 0;
};

}  // namespace Zqapi
