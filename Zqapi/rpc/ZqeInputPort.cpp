#include "Zqapi/rpc/ZqeInputPort.h"

#include "Zqapi/rpc/ZqeChannelAttach.h"

#include <cstring>

namespace Zqapi {

std::uint32_t ZqeInputPort::Attach(const std::uint8_t ip[4], int port, int servicePort, int dataPortBase)
{
    if (m_attached) return ZQAPI_E_ATTACHED;
    // Last, the receive control idle on the device, then on the handler.
    auto idle = [&](std::uint32_t channel) -> std::uint32_t {
        std::uint32_t result = 0;
        const std::uint32_t r = ZqeOutcome(m_proxy.SetRxControl(channel, 0, result), result);
        if (r >= 0x1000) return r;
        m_handler.SetRxControl(0);
        m_rxControl = 0;
        return ZQAPI_OK;
    };
    const std::uint32_t r =
        ZqeAttachChannel(m_proxy, m_handler, ip, port, servicePort, dataPortBase, 200, m_channel, idle);
    if (r != ZQAPI_OK) return r;
    m_attached = true;
    return ZQAPI_OK;
}

std::uint32_t ZqeInputPort::Detach()
{
    if (!m_attached) return ZQAPI_OK;
    m_attached = false;
    std::uint32_t result = 0;
    const int status = m_proxy.Detach(m_channel, result);
    m_handler.Close();
    return ZqeOutcome(status, result);
}

std::uint32_t ZqeInputPort::SetRxControl(int control)
{
    if (!m_attached) return ZQAPI_E_NOT_ATTACHED;
    if (control != 0 && control != 1) return ZQAPI_E_INVALID_ARG;
    std::uint32_t result = 0;
    std::uint32_t r;
    if (control == 0) {
        r = ZqeOutcome(m_proxy.SetRxControl(m_channel, 0, result), result);
        m_handler.SetRxControl(0);
    } else {
        m_handler.SetRxControl(1);
        r = ZqeOutcome(m_proxy.SetRxControl(m_channel, 1, result), result);
    }
    if (r < 0x1000) m_rxControl = control;
    return r;
}

std::uint32_t ZqeInputPort::SetRxMode(std::int32_t mode)
{
    if (!m_attached) return ZQAPI_E_NOT_ATTACHED;
    std::int32_t compact = 0;
    if (ZqeRxModeToDevice(mode, compact) != ZQAPI_OK) return ZQAPI_E_DEV_DRIVER;
    const int previous = m_rxControl;
    std::uint32_t r = SetRxControl(0);
    if (r >= 0x1000) return r;
    std::uint32_t result = 0;
    r = ZqeOutcome(m_proxy.ClearFifo(m_channel, result), result);
    if (r >= 0x1000) return r;
    m_handler.ClearFifo();
    m_handler.ClearFlags(0x82);
    r = m_handler.SetRxMode(mode);
    if (r != ZQAPI_OK) return r;
    r = ZqeOutcome(m_proxy.SetRxMode(m_channel, compact, result), result);
    if (r >= 0x1000) return r;
    return SetRxControl(previous);
}

}  // namespace Zqapi
