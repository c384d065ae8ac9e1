#include "Zqapi/rpc/ZqeInputPort.h"

#include <cstring>

namespace Zqapi {

std::uint32_t ZqeInputPort::Attach(const std::uint8_t ip[4], int port, int servicePort, int dataPortBase)
{
    if (m_attached) return ZQAPI_E_ATTACHED;
    m_proxy.SetEndpoint(ZqeEndpoint(ip, servicePort));
    std::uint32_t result = 0;
    std::uint32_t channel = 0;
    std::uint32_t r = Outcome(m_proxy.Attach(port, false, result, channel), result);
    if (r >= 0x1000) return r;
    m_channel = channel;
    auto fail = [&](std::uint32_t code) {
        std::uint32_t ignored = 0;
        m_proxy.Detach(m_channel, ignored);
        m_handler.Close();
        return code;
    };
    m_handler.SetDataPortBase(dataPortBase);
    ZqIpPars pars;
    int localPort = 0;
    r = m_handler.Open(ip, port, 8 << 20, 100, 200, 16, 100, pars.m_Ip, localPort);
    if (r != ZQAPI_OK) return fail(r);
    pars.m_Port = static_cast<std::uint16_t>(localPort);
    r = Outcome(m_proxy.SetConnectionParams(m_channel, 100, 200, 16, result), result);
    if (r >= 0x1000) return fail(r);
    r = Outcome(m_proxy.SetIpPars(m_channel, result, pars), result);
    if (r >= 0x1000) return fail(r);
    r = m_handler.Start();
    if (r != ZQAPI_OK) return fail(r);
    r = Outcome(m_proxy.SetRxControl(m_channel, 0, result), result);
    if (r >= 0x1000) return fail(r);
    m_handler.SetRxControl(0);
    m_rxControl = 0;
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
    return Outcome(status, result);
}

std::uint32_t ZqeInputPort::SetRxControl(int control)
{
    if (!m_attached) return ZQAPI_E_NOT_ATTACHED;
    if (control != 0 && control != 1) return ZQAPI_E_INVALID_ARG;
    std::uint32_t result = 0;
    std::uint32_t r;
    if (control == 0) {
        r = Outcome(m_proxy.SetRxControl(m_channel, 0, result), result);
        m_handler.SetRxControl(0);
    } else {
        m_handler.SetRxControl(1);
        r = Outcome(m_proxy.SetRxControl(m_channel, 1, result), result);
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
    r = Outcome(m_proxy.ClearFifo(m_channel, result), result);
    if (r >= 0x1000) return r;
    m_handler.ClearFifo();
    m_handler.ClearFlags(0x82);
    r = m_handler.SetRxMode(mode);
    if (r != ZQAPI_OK) return r;
    r = Outcome(m_proxy.SetRxMode(m_channel, compact, result), result);
    if (r >= 0x1000) return r;
    return SetRxControl(previous);
}

}  // namespace Zqapi
