/*
 * Adds the port's genlock-reference setting to the non-IP receive channel and lets it steer other
 * calls. Attach and RefreshConfig read the setting into m_genRefItem; GetStatus and SetRxMode
 * decide by that copy, so a change made elsewhere counts here only after RefreshConfig.
 */
#include "Zqapi/inpchannel/AsiSdiInpChannel.h"

namespace Zqapi {

// The item counts ports from one, so index 0 becomes 1; the -1 fields wait for GetIoConfig.
AsiSdiInpChannel::AsiSdiInpChannel(std::int32_t portIndex)
    : NonIpInpChannel(portIndex), m_genRefItem{portIndex + 1, ZQIO_GENREF, -1, -1, -1, -1}
{
}

ZQAPI_RESULT AsiSdiInpChannel::GetAsiRxValue(std::int32_t& value) { return m_portHal->GetAsiRxValue(value); }

ZQAPI_RESULT AsiSdiInpChannel::Attach(Device* device, bool exclusive)
{
    ZQAPI_RESULT r = NonIpInpChannel::Attach(device, exclusive);
    if (ZqFailed(r)) return r;
    r = GetIoConfig(&m_genRefItem, 1);
    if (ZqFailed(r)) return r;
    // The fail-safe scan: the port count is read again after every port.
    for (std::int32_t p = 0; p < m_device->NumPorts(); ++p) {
        if (!m_device->GetPortCaps(p).Has(ZQCAP_FAILSAFE)) continue;
        std::int32_t value = -1, sub = -1;
        std::int64_t x0 = -1, x1 = -1;
        r = m_device->GetIoConfig(p, ZQIO_FAILSAFE, value, sub, x0, x1);
        if (ZqFailed(r)) return r;
        if (value == ZQIO_TRUE) return ZQAPI_OK_FAILSAFE;
    }
    return r;
}

ZQAPI_RESULT AsiSdiInpChannel::RefreshConfig()
{
    const ZQAPI_RESULT r = NonIpInpChannel::RefreshConfig();
    if (ZqFailed(r)) return r;
    return GetIoConfig(&m_genRefItem, 1);
}

ZQAPI_RESULT AsiSdiInpChannel::GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock,
                                         std::int32_t& bit0, std::int32_t& bit1, std::int32_t& bit2)
{
    ZQAPI_RESULT r = NonIpInpChannel::GetStatus(packetSize, second, lock, bit0, bit1, bit2);
    if (ZqFailed(r)) return r;
    // A port that is not the reference, or whose mode has bit 0x1000, reports the receiver's own
    // bits.
    if (m_genRefItem.m_Value != ZQIO_TRUE || (m_rxMode & 0x1000) != 0) {
        std::int32_t bits[3] = {-1, -1, -1};
        r = m_portHal->GetAsiSdiStatusBits(bits);
        if (ZqFailed(r)) return r;
        bit0 = bits[0];
        bit1 = bits[1];
        bit2 = bits[2];
        return r;
    }
    // The port is the genlock reference and receives no SDI: its genlock state.
    bool enabled = false, locked = false;
    r = m_portHal->GetGenRefStatus(m_portIndex, enabled, locked);
    // Only bit0 changes on this path; bit1 and bit2 stay as the base call left them.
    if (ZqSuccess(r)) bit0 = locked ? 1 : 0;
    return r;
}

ZQAPI_RESULT AsiSdiInpChannel::GetTsRateBps(std::int32_t& rate)
{
    ZQAPI_RESULT r = NonIpInpChannel::GetTsRateBps(rate);
    if (ZqFailed(r)) return r;
    if (m_category == 3 || m_stdItem.m_Value != ZQIO_ASI) return r;
    std::int32_t mode = -1;
    r = GetRxMode(mode);
    if (ZqFailed(r)) return r;
    if ((mode & 0x1F) == 20 && HasExclusiveAccess()) return r;
    std::int32_t size = -1, second, lock, b0, b1, b2;
    // Packet size 3 is the 204-byte case, of which 188 bytes count: 40,800,000 becomes 37,600,000.
    // The product exceeds 32 bits, hence the 64-bit step. A failed status read leaves the rate
    // unscaled.
    if (ZqSuccess(GetStatus(size, second, lock, b0, b1, b2)) && size == 3)
        rate = static_cast<std::int32_t>(static_cast<std::int64_t>(rate) * 188 / 204);
    return ZQAPI_OK;
}

ZQAPI_RESULT AsiSdiInpChannel::SetRxMode(std::int32_t mode)
{
    // A reference port takes only modes with bit 0x1000, the bit GetStatus tests.
    if (m_genRefItem.m_Value == ZQIO_TRUE && (mode & 0x1000) == 0) return ZQAPI_E_INVALID_MODE;
    return NonIpInpChannel::SetRxMode(mode);
}

}  // namespace Zqapi
