#include "Zqapi/rpc/ZqRpcProxy.h"

#include <cstdio>

namespace Zqapi {

std::string ZqeEndpoint(const std::uint8_t ip[4], int port)
{
    char text[64];
    std::snprintf(text, sizeof text, "http://%d.%d.%d.%d:%d", ip[0], ip[1], ip[2], ip[3], port);
    return text;
}

ZqRpcProxy::ZqRpcProxy(ZqeService service, const ZqeSoapLimits& limits, bool withContext)
{
    if (withContext) m_soap = ZqeNewSoap(service, limits);
}

ZqRpcProxy::~ZqRpcProxy()
{
    ZqeFreeSoap(m_soap);
}

}  // namespace Zqapi
