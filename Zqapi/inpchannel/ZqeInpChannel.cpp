#include "Zqapi/inpchannel/ZqeInpChannel.h"

namespace Zqapi {

ZqeInpChannel::ZqeInpChannel(std::int32_t portIndex) : InpChannel(portIndex) {}

ZqeInpChannel::~ZqeInpChannel()
{
    if (m_port) m_port->Detach();
}

ZQAPI_RESULT ZqeInpChannel::Attach(Device* device, bool exclusive)
{
    if (device == nullptr || device->Family() != ZqFamily::Network) return ZQAPI_E_INVALID_ARG;
    if (m_port) return ZQAPI_E_ATTACHED;
    const ZqeDeviceInfo& record = device->NetworkRecord();
    const int servicePort = record.m_Port > 0 && record.m_Port < 65536 ? record.m_Port : 8000;
    auto port = std::make_unique<ZqeInputPort>();
    const std::uint32_t r = port->Attach(record.m_Ip, PortIndex() + 1, servicePort);
    if (r >= 0x1000) return r;
    const ZQAPI_RESULT base = InpChannel::Attach(device, exclusive);
    if (ZqFailed(base)) {
        port->Detach();
        return base;
    }
    m_port = std::move(port);
    m_rxControl = 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeInpChannel::CheckReadArgs(const std::uint8_t* buffer, std::int32_t count)
{
    if (count < 0 || count % 4 != 0) return ZQAPI_E_INVALID_SIZE;
    if (count != 0 && reinterpret_cast<std::uintptr_t>(buffer) % 4 != 0) return ZQAPI_E_INVALID_BUF;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeInpChannel::ClearFlags(std::int32_t flags)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    std::uint32_t result = 0;
    if (m_port->Proxy().ClearFlags(m_port->ChannelId(), flags, result) != 0) return ZQAPI_E_COMMUNICATION;
    if (result >= 0x1000) return result;
    return m_port->Handler().ClearFlags(static_cast<std::uint32_t>(flags));
}

ZQAPI_RESULT ZqeInpChannel::GetFifoLoad(std::int32_t& bytes)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    int load = 0;
    const ZQAPI_RESULT r = m_port->Handler().GetFifoLoad(load);
    bytes = load;
    return r;
}

ZQAPI_RESULT ZqeInpChannel::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    std::uint32_t s = 0, l = 0;
    const ZQAPI_RESULT r = m_port->Handler().GetFlags(s, l);
    status = static_cast<std::int32_t>(s);
    latched = static_cast<std::int32_t>(l);
    return r;
}

ZQAPI_RESULT ZqeInpChannel::GetMaxFifoSize(std::int32_t& bytes)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    int size = 0;
    const ZQAPI_RESULT r = m_port->Handler().GetFifoSize(size);
    bytes = size;
    return r;
}

ZQAPI_RESULT ZqeInpChannel::GetRxControl(std::int32_t& value)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    value = m_rxControl;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeInpChannel::GetRxMode(std::int32_t& mode)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    return m_port->Handler().GetRxMode(mode);
}

ZQAPI_RESULT ZqeInpChannel::GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock,
                                      std::int32_t& bit0, std::int32_t& bit1, std::int32_t& bit2)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    ZqeInpStatus s;
    const ZQAPI_RESULT r = m_port->Handler().GetStatus(s);
    packetSize = s.m_PacketSize;
    second = s.m_NumInv;
    lock = s.m_ClkDet;
    bit0 = s.m_AsiLock;
    bit1 = s.m_RateOk;
    bit2 = s.m_AsiInv;
    return r;
}

ZQAPI_RESULT ZqeInpChannel::GetTsRateBps(std::int32_t& rate)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    int value = 0;
    const ZQAPI_RESULT r = m_port->Handler().GetTsRate(value);
    rate = value;
    return r;
}

ZQAPI_RESULT ZqeInpChannel::Read(std::uint8_t* buffer, std::int32_t count)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    const ZQAPI_RESULT r = CheckReadArgs(buffer, count);
    if (ZqFailed(r)) return r;
    return m_port->Read(buffer, count, kReadTimeoutMs);
}

ZQAPI_RESULT ZqeInpChannel::Reset(std::int32_t mode)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    if (mode != 0 && mode != 1) return ZQAPI_E_INVALID_MODE;
    std::uint32_t result = 0;
    if (m_port->Proxy().Reset(m_port->ChannelId(), mode, result) != 0) return ZQAPI_E_COMMUNICATION;
    if (result >= 0x1000) return result;
    m_port->Handler().ClearFifo();
    return ClearFlags(-1);
}

ZQAPI_RESULT ZqeInpChannel::SetRxControl(std::int32_t value)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    const std::uint32_t r = m_port->SetRxControl(value);
    if (r < 0x1000) m_rxControl = value;
    return r;
}

ZQAPI_RESULT ZqeInpChannel::SetRxMode(std::int32_t mode)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    return m_port->SetRxMode(mode);
}

}  // namespace Zqapi
