#pragma once
// What the input and output ports of a network device share when they attach: the channel
// proxy's attach, then the port's data path in the services' order (open the RTXP channel; the
// connection parameters keep-alive 100 ms, link time-out, 16 blocks of gap; the host's RTXP end
// with SetIpPars; start the data path), then what the port does last. On any failure after the
// attach the channel is detached again and the data path closed. Results are library codes: a
// failed exchange is ZQAPI_E_COMMUNICATION, else the device's result.

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/rpc/ZqChannelRpc.h"

#include <cstdint>

namespace Zqapi {

// The result by reference: it is read only after the call that fills it, which is evaluated in
// the same argument list.
inline std::uint32_t ZqeOutcome(int status, const std::uint32_t& result)
{
    return status != 0 ? ZQAPI_E_COMMUNICATION : result;
}

// Proxy: ZqInpChannelRpc or ZqOutpChannelRpc; Path: the port's handler. last(channel) runs after
// the data path started and gives the attach's result.
template <class Proxy, class Path, class Last>
std::uint32_t ZqeAttachChannel(Proxy& proxy, Path& path, const std::uint8_t ip[4], int port, int servicePort,
                               int dataPortBase, int linkTimeoutMs, std::uint32_t& channel, Last&& last)
{
    proxy.SetEndpoint(ZqeEndpoint(ip, servicePort));
    std::uint32_t result = 0;
    std::uint32_t attached = 0;
    std::uint32_t r = ZqeOutcome(proxy.Attach(port, false, result, attached), result);
    if (r >= 0x1000) return r;
    channel = attached;
    auto fail = [&](std::uint32_t code) {
        std::uint32_t ignored = 0;
        proxy.Detach(channel, ignored);
        path.Close();
        return code;
    };
    path.SetDataPortBase(dataPortBase);
    ZqIpPars pars;
    int localPort = 0;
    r = path.Open(ip, port, 8 << 20, 100, linkTimeoutMs, 16, 100, pars.m_Ip, localPort);
    if (r != ZQAPI_OK) return fail(r);
    pars.m_Port = static_cast<std::uint16_t>(localPort);
    r = ZqeOutcome(proxy.SetConnectionParams(channel, 100, linkTimeoutMs, 16, result), result);
    if (r >= 0x1000) return fail(r);
    r = ZqeOutcome(proxy.SetIpPars(channel, result, pars), result);
    if (r >= 0x1000) return fail(r);
    r = path.Start();
    if (r != ZQAPI_OK) return fail(r);
    r = last(channel);
    if (r >= 0x1000) return fail(r);
    return ZQAPI_OK;
}

}  // namespace Zqapi
