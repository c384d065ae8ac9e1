#pragma once
// The function-block layer of the devices without a port HAL: a function object (ZqAf) of one
// driver function of one port holds a proxy per block of the function, keyed by {block type id,
// role name}, and a cache of the port-abstraction objects (PALs) built on them. The getters that
// hand out a PAL of one block type (creating and caching it on first use) belong to the input
// channels that use them.

#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace Zqapi {

// Block type ids.
inline constexpr std::int32_t ZQ_BLOCK_ASIRX = 9;
inline constexpr std::int32_t ZQ_BLOCK_BURSTFIFO = 12;
inline constexpr std::int32_t ZQ_BLOCK_CDMAC = 13;
inline constexpr std::int32_t ZQ_BLOCK_CHSDIRXPHYONLY = 15;
inline constexpr std::int32_t ZQ_BLOCK_IOSERIN = 29;
inline constexpr std::int32_t ZQ_BLOCK_NW = 46;
inline constexpr std::int32_t ZQ_BLOCK_SDIRX = 53;
inline constexpr std::int32_t ZQ_BLOCK_SI2166ITF = 60;
inline constexpr std::int32_t ZQ_BLOCK_SWITCH = 65;
inline constexpr std::int32_t ZQ_BLOCK_TSRXFMT = 68;

using ZqBlockKey = std::pair<std::int32_t, std::string>;

// The device's access object as the function layer sees it.
class IZqDal {
public:
    virtual ~IZqDal() = default;
    // ZQAPI_E_DRIVER_INCOMP when the driver is older than the block type needs.
    virtual ZQAPI_RESULT CheckBlockDriverVersion(std::int32_t blockTypeId) = 0;
};

// A block proxy: the identity every block request of the block carries.
class ZqProxy {
public:
    ZqProxy(std::int32_t blockTypeId, std::string role, std::int32_t portIndex, std::int32_t blockId)
        : m_BlockTypeId(blockTypeId), m_Role(std::move(role)), m_PortIndex(portIndex), m_BlockId(blockId)
    {
    }
    virtual ~ZqProxy() = default;

    std::int32_t m_BlockTypeId;
    std::string m_Role;
    std::int32_t m_PortIndex;
    std::int32_t m_BlockId;
};

// The proxy classes of the blocks the input channels use.
#define ZQ_PROXY_CLASS(Name, Id)                                                                 \
    class Name : public ZqProxy {                                                                \
    public:                                                                                      \
        Name(std::string role, std::int32_t portIndex, std::int32_t blockId)                     \
            : ZqProxy(Id, std::move(role), portIndex, blockId)                                   \
        {                                                                                        \
        }                                                                                        \
    };
ZQ_PROXY_CLASS(ZqProxyASIRX, ZQ_BLOCK_ASIRX)
ZQ_PROXY_CLASS(ZqProxyBURSTFIFO, ZQ_BLOCK_BURSTFIFO)
ZQ_PROXY_CLASS(ZqProxyCDMAC, ZQ_BLOCK_CDMAC)
ZQ_PROXY_CLASS(ZqProxyCHSDIRXPHYONLY, ZQ_BLOCK_CHSDIRXPHYONLY)
ZQ_PROXY_CLASS(ZqProxyIOSERIN, ZQ_BLOCK_IOSERIN)
ZQ_PROXY_CLASS(ZqProxySDIRX, ZQ_BLOCK_SDIRX)
ZQ_PROXY_CLASS(ZqProxySI2166ITF, ZQ_BLOCK_SI2166ITF)
ZQ_PROXY_CLASS(ZqProxySWITCH, ZQ_BLOCK_SWITCH)
ZQ_PROXY_CLASS(ZqProxyTSRXFMT, ZQ_BLOCK_TSRXFMT)
ZQ_PROXY_CLASS(ZqProxyNw, ZQ_BLOCK_NW)
#undef ZQ_PROXY_CLASS

// A port-abstraction object built on a proxy.
class ZqPal {
public:
    virtual ~ZqPal() = default;
};

// A PAL over one proxy of a block (it keeps the proxy it was built on).
template <class Proxy>
class ZqPalSpecific : public ZqPal {
public:
    explicit ZqPalSpecific(Proxy* proxy) : m_proxy(proxy) {}
    Proxy* GetProxy() const noexcept { return m_proxy; }

private:
    Proxy* m_proxy;
};

class ZqPalBURSTFIFO_Rx : public ZqPalSpecific<ZqProxyBURSTFIFO> {
    using ZqPalSpecific::ZqPalSpecific;
};
class ZqPalCDMAC_Rx : public ZqPalSpecific<ZqProxyCDMAC> {
    using ZqPalSpecific::ZqPalSpecific;
};
class ZqPalCHSDIRXPHYONLY : public ZqPalSpecific<ZqProxyCHSDIRXPHYONLY> {
    using ZqPalSpecific::ZqPalSpecific;
};
class ZqPalSDIRX : public ZqPalSpecific<ZqProxySDIRX> {
    using ZqPalSpecific::ZqPalSpecific;
};

// A PAL that is at the same time a copy of its block's proxy; the getters hand out the copy.
template <class Proxy>
class ZqPalTransparent : public ZqPal {
public:
    explicit ZqPalTransparent(const Proxy& proxy) : m_proxy(proxy) {}
    Proxy* GetProxy() noexcept { return &m_proxy; }

private:
    Proxy m_proxy;
};

// The proxies of a function by key; owns them.
// The network-pipe PAL of a network block: a transparent PAL, usable as its proxy.
class ZqPalPipe_Nw : public ZqPalTransparent<ZqProxyNw> {
public:
    using ZqPalTransparent::ZqPalTransparent;
};

class ZqProxyCollection {
public:
    ZqProxy* Find(const ZqBlockKey& key) const;
    void Add(std::unique_ptr<ZqProxy> proxy);
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::map<ZqBlockKey, std::unique_ptr<ZqProxy>> m_proxies;
};

// The PALs handed out so far, by key; owns them.
class ZqPalCollection {
public:
    ZqPal* Find(const ZqBlockKey& key) const;
    // Stores (or replaces) the PAL and takes ownership.
    void Add(const ZqBlockKey& key, std::unique_ptr<ZqPal> pal);
    void Clear();
    std::size_t Size() const;

private:
    mutable std::mutex m_mutex;
    std::map<ZqBlockKey, std::unique_ptr<ZqPal>> m_pals;
};

// The function object of one driver function of one port.
class ZqAf {
public:
    explicit ZqAf(IZqDal* dal) : m_dal(dal) {}
    ~ZqAf()
    {
        m_pals.Clear();
        m_proxies.Clear();
    }
    ZqAf(const ZqAf&) = delete;
    ZqAf& operator=(const ZqAf&) = delete;

    ZqProxyCollection& Proxies() noexcept { return m_proxies; }
    ZqPalCollection& Pals() noexcept { return m_pals; }

    // The getters: (out, role name) -> result; the out pointer is null on failure.
    ZQAPI_RESULT GetPalBurstFifoRx(ZqPalBURSTFIFO_Rx** out, const std::string& role);
    ZQAPI_RESULT GetPalCdmacRx(ZqPalCDMAC_Rx** out, const std::string& role);
    ZQAPI_RESULT GetPalChSdiRxPhyOnly(ZqPalCHSDIRXPHYONLY** out, const std::string& role);
    ZQAPI_RESULT GetPalSdiRx(ZqPalSDIRX** out, const std::string& role);
    ZQAPI_RESULT GetPalTransparentAsiRx(ZqProxyASIRX** out, const std::string& role);
    ZQAPI_RESULT GetPalTransparentIoSerIn(ZqProxyIOSERIN** out, const std::string& role);
    ZQAPI_RESULT GetPalTransparentSi2166Itf(ZqProxySI2166ITF** out, const std::string& role);
    ZQAPI_RESULT GetSwitch(ZqProxySWITCH** out, const std::string& role);
    ZQAPI_RESULT GetPalTransparentTsRxFmt(ZqProxyTSRXFMT** out, const std::string& role);
    // The network function: its pipe PAL, and its block proxy (the proxy part of the pipe PAL
    // when that was made first; ZQAPI_E_INTERNAL for a pipe PAL asked after a plain one).
    ZQAPI_RESULT GetPalPipe_Nw(ZqPalPipe_Nw** out, const std::string& role);
    ZQAPI_RESULT GetProxyNw(ZqProxyNw** out, const std::string& role);

private:
    template <class Pal, class Proxy>
    ZQAPI_RESULT GetPal(Pal** out, std::int32_t blockTypeId, const std::string& role);
    template <class Proxy>
    ZQAPI_RESULT GetTransparent(Proxy** out, std::int32_t blockTypeId, const std::string& role);

    ZqProxyCollection m_proxies;
    ZqPalCollection m_pals;
    IZqDal* m_dal;
};

}  // namespace Zqapi
