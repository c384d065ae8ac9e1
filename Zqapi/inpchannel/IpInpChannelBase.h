#pragma once
// IpInpChannelBase: what the IP receive channels of classic and function-block cards keep alike.
// The host side of a stream: the network adapter that carries it (the one with the port's MAC, or
// its VLAN's), that adapter's local address and mask, which the network-event handler rewrites
// while the channel runs, and the socket that holds the stream's multicast memberships; the
// parameters as set; the receive control and mode as set; the SDI-over-IP frame header the mode
// asks for.

#include "Zqapi/inpchannel/InpChannel.h"
#include "Zqapi/os/IXpSocket.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Zqapi {

class IpInpChannelBase : public InpChannel {
public:
    explicit IpInpChannelBase(std::int32_t portIndex) : InpChannel(portIndex) {}

    ZQAPI_RESULT SetLoopBackMode(std::int32_t) override { return ZQAPI_E_NOT_SUPPORTED; }
    ZQAPI_RESULT CheckReadArgs(const std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT GetRxControl(std::int32_t& value) override;
    ZQAPI_RESULT GetRxMode(std::int32_t& mode) override;

protected:
    struct Stream {
        std::unique_ptr<IXpSocket> m_Socket;
        bool m_Joined = false;
        std::uint8_t m_Mac[6] = {};
        std::uint32_t m_InterfaceIndex = 0;
        std::uint8_t m_Local[16] = {};  // under m_addressMutex
        std::uint8_t m_Mask[16] = {};   // under m_addressMutex
    };

    // Follows the address changes of the device's network adapters (the first stream's).
    ZQAPI_RESULT SubscribeNetwork(Device* device);
    void UnsubscribeNetwork();
    // The stream's local address as it stands.
    void LocalOf(const Stream& s, std::uint8_t out[16]);
    // Ends the memberships the stream joined for the parameters as set.
    void LeaveGroups(Stream& s, const std::uint8_t* group, const std::vector<ZqIpSrcFlt>& sources);
    // Words before an SDI frame: the 8-word header and the time-stamp words the mode asks for.
    std::int32_t SdiHeaderWords() const;

    std::atomic<std::int32_t> m_rxControl{0};
    std::atomic<std::int32_t> m_rxMode{17};
    Stream m_stream;            // the first stream
    std::mutex m_addressMutex;  // the parameters and the streams' local address and mask
    ZqIpParsInt m_pars;
    std::atomic<bool> m_parsSet{false};

private:
    static void NetworkEvent(std::uint32_t eventId, const ZqEventArgs* args);

    ZqEventSubscription* m_networkSubscription = nullptr;
};

}  // namespace Zqapi
