// The function object's PAL getters: each looks the PAL up in the cache, else builds it over the
// block's proxy after the driver-version check and caches it.

#include "Zqapi/hal/ZqAf.h"

namespace Zqapi {

template <class Pal, class Proxy>
ZQAPI_RESULT ZqAf::GetPal(Pal** out, std::int32_t blockTypeId, const std::string& role)
{
    if (out == nullptr) return ZQAPI_E_INVALID_ARG;
    *out = nullptr;
    const ZqBlockKey key{blockTypeId, role};
    if (ZqPal* cached = m_pals.Find(key)) {
        auto* pal = dynamic_cast<Pal*>(cached);
        if (pal == nullptr) return ZQAPI_E_INTERNAL;
        *out = pal;
        return ZQAPI_OK;
    }
    auto* proxy = dynamic_cast<Proxy*>(m_proxies.Find(key));
    if (proxy == nullptr) return ZQAPI_E_NOT_FOUND;
    if (m_dal != nullptr) {
        const ZQAPI_RESULT r = m_dal->CheckBlockDriverVersion(blockTypeId);
        if (ZqFailed(r)) return r;
    }
    auto pal = std::make_unique<Pal>(proxy);
    Pal* raw = pal.get();
    m_pals.Add(key, std::move(pal));
    *out = raw;
    return ZQAPI_OK;
}

template <class Proxy>
ZQAPI_RESULT ZqAf::GetTransparent(Proxy** out, std::int32_t blockTypeId, const std::string& role)
{
    if (out == nullptr) return ZQAPI_E_INVALID_ARG;
    *out = nullptr;
    const ZqBlockKey key{blockTypeId, role};
    if (ZqPal* cached = m_pals.Find(key)) {
        auto* pal = dynamic_cast<ZqPalTransparent<Proxy>*>(cached);
        if (pal == nullptr) return ZQAPI_E_INTERNAL;
        *out = pal->GetProxy();
        return ZQAPI_OK;
    }
    auto* proxy = dynamic_cast<Proxy*>(m_proxies.Find(key));
    if (proxy == nullptr) return ZQAPI_E_NOT_FOUND;
    if (m_dal != nullptr) {
        const ZQAPI_RESULT r = m_dal->CheckBlockDriverVersion(blockTypeId);
        if (ZqFailed(r)) return r;
    }
    auto pal = std::make_unique<ZqPalTransparent<Proxy>>(*proxy);
    Proxy* handed = pal->GetProxy();
    m_pals.Add(key, std::move(pal));
    *out = handed;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqAf::GetPalBurstFifoRx(ZqPalBURSTFIFO_Rx** out, const std::string& role)
{
    return GetPal<ZqPalBURSTFIFO_Rx, ZqProxyBURSTFIFO>(out, ZQ_BLOCK_BURSTFIFO, role);
}
ZQAPI_RESULT ZqAf::GetPalCdmacRx(ZqPalCDMAC_Rx** out, const std::string& role)
{
    return GetPal<ZqPalCDMAC_Rx, ZqProxyCDMAC>(out, ZQ_BLOCK_CDMAC, role);
}
ZQAPI_RESULT ZqAf::GetPalChSdiRxPhyOnly(ZqPalCHSDIRXPHYONLY** out, const std::string& role)
{
    return GetPal<ZqPalCHSDIRXPHYONLY, ZqProxyCHSDIRXPHYONLY>(out, ZQ_BLOCK_CHSDIRXPHYONLY, role);
}
ZQAPI_RESULT ZqAf::GetPalSdiRx(ZqPalSDIRX** out, const std::string& role)
{
    return GetPal<ZqPalSDIRX, ZqProxySDIRX>(out, ZQ_BLOCK_SDIRX, role);
}
ZQAPI_RESULT ZqAf::GetPalTransparentAsiRx(ZqProxyASIRX** out, const std::string& role)
{
    return GetTransparent<ZqProxyASIRX>(out, ZQ_BLOCK_ASIRX, role);
}
ZQAPI_RESULT ZqAf::GetPalTransparentIoSerIn(ZqProxyIOSERIN** out, const std::string& role)
{
    return GetTransparent<ZqProxyIOSERIN>(out, ZQ_BLOCK_IOSERIN, role);
}
ZQAPI_RESULT ZqAf::GetPalTransparentSi2166Itf(ZqProxySI2166ITF** out, const std::string& role)
{
    return GetTransparent<ZqProxySI2166ITF>(out, ZQ_BLOCK_SI2166ITF, role);
}
ZQAPI_RESULT ZqAf::GetSwitch(ZqProxySWITCH** out, const std::string& role)
{
    return GetTransparent<ZqProxySWITCH>(out, ZQ_BLOCK_SWITCH, role);
}
ZQAPI_RESULT ZqAf::GetPalTransparentTsRxFmt(ZqProxyTSRXFMT** out, const std::string& role)
{
    return GetTransparent<ZqProxyTSRXFMT>(out, ZQ_BLOCK_TSRXFMT, role);
}

ZQAPI_RESULT ZqAf::GetDataC(ZqProxyDATAC** out, const std::string& role)
{
    return GetTransparent<ZqProxyDATAC>(out, ZQ_BLOCK_DATAC, role);
}
ZQAPI_RESULT ZqAf::GetIqDownSrc(ZqProxyIQDOWNSRC** out, const std::string& role)
{
    return GetTransparent<ZqProxyIQDOWNSRC>(out, ZQ_BLOCK_IQDOWNSRC, role);
}
ZQAPI_RESULT ZqAf::GetIqInv(ZqProxyIQINV** out, const std::string& role)
{
    return GetTransparent<ZqProxyIQINV>(out, ZQ_BLOCK_IQINV, role);
}

// The network block's proxy: a pipe PAL made first serves as it too.
ZQAPI_RESULT ZqAf::GetProxyNw(ZqProxyNw** out, const std::string& role)
{
    return GetTransparent<ZqProxyNw>(out, ZQ_BLOCK_NW, role);
}

// The transmit blocks of an output port.
ZQAPI_RESULT ZqAf::GetSdiTxp(ZqProxySDITXP*& out, const std::string& role)
{
    return GetTransparent<ZqProxySDITXP>(&out, ZQ_BLOCK_SDITXP, role);
}
ZQAPI_RESULT ZqAf::GetSdiTxPhy(ZqProxySDITXPHY*& out, const std::string& role)
{
    return GetTransparent<ZqProxySDITXPHY>(&out, ZQ_BLOCK_SDITXPHY, role);
}
ZQAPI_RESULT ZqAf::GetSdiDemux12G(ZqProxySDIDMX12G*& out, const std::string& role)
{
    return GetTransparent<ZqProxySDIDMX12G>(&out, ZQ_BLOCK_SDIDMX12G, role);
}
ZQAPI_RESULT ZqAf::GetSdiTxFifo(ZqProxySDITXF*& out, const std::string& role)
{
    return GetTransparent<ZqProxySDITXF>(&out, ZQ_BLOCK_SDITXF, role);
}

}  // namespace Zqapi
