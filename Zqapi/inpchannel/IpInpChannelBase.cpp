/*
 * Keeps the host side that the IP receive channels share: the stored control and mode, the
 * stream's local address and its multicast memberships. SubscribeNetwork registers NetworkEvent,
 * which rewrites that address under m_addressMutex while the channel runs, so readers take their
 * copy through LocalOf.
 */
#include "Zqapi/inpchannel/IpInpChannelBase.h"

#include "Zqapi/os/Xp.h"
#include "Zqapi/public/net/ZqIpNet.h"

#include <cstring>

namespace Zqapi {

// Refuses a negative count only; zero passes and the buffer pointer is not examined.
ZQAPI_RESULT IpInpChannelBase::CheckReadArgs(const std::uint8_t*, std::int32_t count)
{
    return count < 0 ? ZQAPI_E_INVALID_SIZE : ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannelBase::GetRxControl(std::int32_t& value)
{
    value = m_rxControl;
    return ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannelBase::GetRxMode(std::int32_t& mode)
{
    mode = m_rxMode;
    return ZQAPI_OK;
}

ZQAPI_RESULT IpInpChannelBase::SubscribeNetwork(Device* device)
{
    return GetEventSubscriptions().Subscribe(ZQAPI_EVENT_KIND_NETWORK, device, NetworkEvent, ZQAPI_EVENT_ADDRESS_CHANGE,
                                             this, &m_networkSubscription);
}

void IpInpChannelBase::UnsubscribeNetwork()
{
    if (m_networkSubscription != nullptr) {
        GetEventSubscriptions().Unsubscribe(m_networkSubscription);
        m_networkSubscription = nullptr;
    }
}

void IpInpChannelBase::NetworkEvent(std::uint32_t eventId, const ZqEventArgs* args)
{
    if (args == nullptr || (eventId & ZQAPI_EVENT_ADDRESS_CHANGE) == 0) return;
    // The context is the channel given to Subscribe, so UnsubscribeNetwork must come before its
    // destruction.
    auto* self = static_cast<IpInpChannelBase*>(args->m_Context);
    std::lock_guard<std::mutex> lock(self->m_addressMutex);
    if (!self->m_parsSet) return;
    Stream& s = self->m_stream;
    const bool ipv6 = (self->m_pars.m_Flags & ZQIP_FLAG_IPV6) != 0;
    std::uint8_t address[16] = {}, mask[16] = {};
    std::uint32_t index = 0;
    bool found = false;
    const std::int32_t vlan = self->m_pars.m_VlanId;
    // IPv6 tries address kinds 1, 2 and 3 in that order and the first hit wins. The results go to
    // locals, so a failed lookup leaves the stored address as it was.
    for (int kind : ipv6 ? std::vector<int>{1, 2, 3} : std::vector<int>{0}) {
        if (ZqSuccess(Xp::Instance().NetGetAdapterAddress(s.m_Mac, &vlan, kind, address, mask, nullptr, &index))) {
            found = true;
            break;
        }
    }
    if (!found) return;
    std::memcpy(s.m_Local, address, ipv6 ? 16 : 4);
    std::memcpy(s.m_Mask, mask, ipv6 ? 16 : 4);
}

void IpInpChannelBase::LocalOf(const Stream& s, std::uint8_t out[16])
{
    std::lock_guard<std::mutex> lock(m_addressMutex);
    std::memcpy(out, s.m_Local, 16);
}

void IpInpChannelBase::LeaveGroups(Stream& s, const std::uint8_t* group, const std::vector<ZqIpSrcFlt>& sources)
{
    if (!s.m_Joined || !s.m_Socket) return;
    // The family comes from m_pars, so this must run before new parameters replace those of the
    // join.
    const bool ipv6 = (m_pars.m_Flags & ZQIP_FLAG_IPV6) != 0;
    std::uint8_t local[16];
    LocalOf(s, local);
    LeaveMulticastGroups(ipv6, s.m_InterfaceIndex, s.m_Socket.get(), local, group, sources);
    s.m_Joined = false;
}

std::int32_t IpInpChannelBase::SdiHeaderWords() const
{
    // Mode 0x1020000 gives 8 + 1 = 9 words; with both time-stamp bits set, 0x1000000 wins.
    std::int32_t words = (m_rxMode & 0x20000) != 0 ? 8 : 0;
    if ((m_rxMode & 0x1000000) != 0)
        words += 1;
    else if ((m_rxMode & 0x2000000) != 0)
        words += 2;
    return words;
}

}  // namespace Zqapi
