// The network function's accessors: the pipe PAL and the block proxy of a port's network block,
// built once over the function's proxy after the driver-version check and cached under the
// block's key.

#include "Zqapi/hal/ZqAf.h"

namespace Zqapi {

ZQAPI_RESULT ZqAf::GetPalPipe_Nw(ZqPalPipe_Nw** out, const std::string& role)
{
    if (out == nullptr) return ZQAPI_E_INVALID_ARG;
    *out = nullptr;
    const ZqBlockKey key{ZQ_BLOCK_NW, role};
    if (ZqPal* cached = m_pals.Find(key)) {
        auto* pipe = dynamic_cast<ZqPalPipe_Nw*>(cached);
        if (pipe == nullptr) return ZQAPI_E_INTERNAL;
        *out = pipe;
        return ZQAPI_OK;
    }
    auto* proxy = dynamic_cast<ZqProxyNw*>(m_proxies.Find(key));
    if (proxy == nullptr) return ZQAPI_E_NOT_FOUND;
    if (m_dal != nullptr) {
        const ZQAPI_RESULT r = m_dal->CheckBlockDriverVersion(ZQ_BLOCK_NW);
        if (ZqFailed(r)) return r;
    }
    auto pipe = std::make_unique<ZqPalPipe_Nw>(*proxy);
    ZqPalPipe_Nw* raw = pipe.get();
    m_pals.Add(key, std::move(pipe));
    *out = raw;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqAf::GetProxyNw(ZqProxyNw** out, const std::string& role)
{
    if (out == nullptr) return ZQAPI_E_INVALID_ARG;
    *out = nullptr;
    const ZqBlockKey key{ZQ_BLOCK_NW, role};
    if (ZqPal* cached = m_pals.Find(key)) {
        auto* transparent = dynamic_cast<ZqPalTransparent<ZqProxyNw>*>(cached);
        if (transparent == nullptr) return ZQAPI_E_INTERNAL;
        *out = transparent->GetProxy();
        return ZQAPI_OK;
    }
    auto* proxy = dynamic_cast<ZqProxyNw*>(m_proxies.Find(key));
    if (proxy == nullptr) return ZQAPI_E_NOT_FOUND;
    if (m_dal != nullptr) {
        const ZQAPI_RESULT r = m_dal->CheckBlockDriverVersion(ZQ_BLOCK_NW);
        if (ZqFailed(r)) return r;
    }
    auto pal = std::make_unique<ZqPalTransparent<ZqProxyNw>>(*proxy);
    ZqProxyNw* handed = pal->GetProxy();
    m_pals.Add(key, std::move(pal));
    *out = handed;
    return ZQAPI_OK;
}

}  // namespace Zqapi
