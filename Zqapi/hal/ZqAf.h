#pragma once
// The function-block layer of the devices without a port HAL: a function object (ZqAf) of one
// driver function of one port holds a proxy per block of the function, keyed by {block type id,
// role name}, and a cache of the port-abstraction objects (PALs) built on them, with the getters
// that hand out a PAL of one block type (creating and caching it on first use).

#include "Zqapi/os/IXpDriver.h"
#include "Zqapi/public/ZqAvStatus.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Zqapi {

// Function (AF) types.
inline constexpr std::int32_t ZQ_AF_ASISDIMON = 1;
inline constexpr std::int32_t ZQ_AF_ASISDIRX = 2;
inline constexpr std::int32_t ZQ_AF_ASISDITX = 3;
inline constexpr std::int32_t ZQ_AF_MORVIKSTPROBE = 6;
inline constexpr std::int32_t ZQ_AF_DMA = 7;
inline constexpr std::int32_t ZQ_AF_IQDEMODRX = 13;
inline constexpr std::int32_t ZQ_AF_NW = 17;
inline constexpr std::int32_t ZQ_AF_SDIPHYONLYRX = 19;
inline constexpr std::int32_t ZQ_AF_SDIPHYONLYTX = 20;

// Block type ids.
inline constexpr std::int32_t ZQ_BLOCK_ASIRX = 9;
inline constexpr std::int32_t ZQ_BLOCK_BURSTFIFO = 12;
inline constexpr std::int32_t ZQ_BLOCK_CDMAC = 13;
inline constexpr std::int32_t ZQ_BLOCK_CHSDIRX = 14;
inline constexpr std::int32_t ZQ_BLOCK_CHSDIRXPHYONLY = 15;
inline constexpr std::int32_t ZQ_BLOCK_DATAC = 20;
inline constexpr std::int32_t ZQ_BLOCK_IOSERIN = 29;
inline constexpr std::int32_t ZQ_BLOCK_IQDOWNSRC = 33;
inline constexpr std::int32_t ZQ_BLOCK_IQINV = 36;
inline constexpr std::int32_t ZQ_BLOCK_NW = 46;
inline constexpr std::int32_t ZQ_BLOCK_SDITXPHY = 50;
inline constexpr std::int32_t ZQ_BLOCK_SDIDMX12G = 51;
inline constexpr std::int32_t ZQ_BLOCK_SDIRX = 53;
inline constexpr std::int32_t ZQ_BLOCK_SDITXF = 56;
inline constexpr std::int32_t ZQ_BLOCK_SDITXP = 57;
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
    // The driver handle the block requests go through; null for an access object without one.
    virtual IXpDriver* GetBlockDriver() { return nullptr; }
};

// A block proxy: the identity every block request of the block carries.
class ZqProxy {
public:
    ZqProxy(std::int32_t blockTypeId, std::string role, std::int32_t portIndex, std::int32_t blockId)
        : m_BlockTypeId(blockTypeId), m_Role(std::move(role)), m_PortIndex(portIndex), m_BlockId(blockId)
    {
    }
    virtual ~ZqProxy() = default;

    // One block command: up to four arguments; `out` (when given) receives `outCount` values of
    // the reply, which must hold at least as many (else ZQAPI_E_DEV_DRIVER).
    ZQAPI_RESULT Command(std::int32_t command, std::initializer_list<std::int64_t> args, std::int64_t* out = nullptr,
                         int outCount = 0) const;
    // 1 acquire, 2 release, 3 and 4 probe; ZQAPI_E_IN_USE when another holds the block.
    ZQAPI_RESULT ExclusiveAccess(std::int32_t command) const;

    IXpDriver* m_Driver = nullptr;  // not owned: the access object's handle
    std::int32_t m_Unit = 0;        // the unit of the block the commands are for (a pipe's type)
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
// The SDI receive block that writes a port's frames line by line into a ring in host memory.
ZQ_PROXY_CLASS(ZqProxyCHSDIRX, ZQ_BLOCK_CHSDIRX)
ZQ_PROXY_CLASS(ZqProxyCHSDIRXPHYONLY, ZQ_BLOCK_CHSDIRXPHYONLY)
ZQ_PROXY_CLASS(ZqProxySDIRX, ZQ_BLOCK_SDIRX)
// The 12G demultiplexer of a quad-link output and the transmit FIFO of an SDI output.
ZQ_PROXY_CLASS(ZqProxySDIDMX12G, ZQ_BLOCK_SDIDMX12G)
ZQ_PROXY_CLASS(ZqProxySDITXF, ZQ_BLOCK_SDITXF)
ZQ_PROXY_CLASS(ZqProxySI2166ITF, ZQ_BLOCK_SI2166ITF)
ZQ_PROXY_CLASS(ZqProxyTSRXFMT, ZQ_BLOCK_TSRXFMT)
#undef ZQ_PROXY_CLASS

// The blocks of the IQ receive chain and the carrier-ID input. Operational modes are 0 idle,
// 1 standby, 2 run (ZQAPI_E_INVALID_ARG for others).
#define ZQ_PROXY_MODE_CLASS(Name, Id, Extra)                                                     \
    class Name : public ZqProxy {                                                                \
    public:                                                                                      \
        Name(std::string role, std::int32_t portIndex, std::int32_t blockId)                     \
            : ZqProxy(Id, std::move(role), portIndex, blockId)                                   \
        {                                                                                        \
        }                                                                                        \
        ZQAPI_RESULT SetOperationalMode(std::int32_t mode) const;                                \
        Extra                                                                                    \
    };
// A data coupler.
ZQ_PROXY_MODE_CLASS(ZqProxyDATAC, ZQ_BLOCK_DATAC, )
ZQ_PROXY_MODE_CLASS(ZqProxyIOSERIN, ZQ_BLOCK_IOSERIN, )
// The down-sampler: with bypass set its output is its input; else the ratio word is output rate
// over input rate, an unsigned fraction with 32 fractional bits.
ZQ_PROXY_MODE_CLASS(ZqProxyIQDOWNSRC, ZQ_BLOCK_IQDOWNSRC,
                    ZQAPI_RESULT SetRatio(bool bypass, std::uint32_t ratio) const;)
// The spectral inverter.
ZQ_PROXY_MODE_CLASS(ZqProxyIQINV, ZQ_BLOCK_IQINV, ZQAPI_RESULT SetInversion(bool on) const;)
// A selector of one of its inputs (M) for one of its outputs (N).
ZQ_PROXY_MODE_CLASS(ZqProxySWITCH, ZQ_BLOCK_SWITCH,
                    ZQAPI_RESULT Control(std::int32_t input, std::int32_t output) const;)
#undef ZQ_PROXY_MODE_CLASS

// The network block of a port.
class ZqProxyNw : public ZqProxy {
public:
    ZqProxyNw(std::string role, std::int32_t portIndex, std::int32_t blockId)
        : ZqProxy(ZQ_BLOCK_NW, std::move(role), portIndex, blockId)
    {
    }
    ZQAPI_RESULT GetMacAddress(std::uint8_t mac[6]) const;
    // 6: no link.
    ZQAPI_RESULT GetLinkState(std::int32_t& state) const;
};

// The SDI transmit protocol block of an output port: idle (0) and run (2) only.
class ZqProxySDITXP : public ZqProxy {
public:
    ZqProxySDITXP(std::string role, std::int32_t portIndex, std::int32_t blockId)
        : ZqProxy(ZQ_BLOCK_SDITXP, std::move(role), portIndex, blockId)
    {
    }
    // ZQAPI_E_INVALID_ARG for a mode other than 0 and 2.
    ZQAPI_RESULT SetOperationalMode(std::int32_t mode) const;
};

// The SDI transmit physical layer of an output, monitor or PHY-only output port.
class ZqProxySDITXPHY : public ZqProxy {
public:
    ZqProxySDITXPHY(std::string role, std::int32_t portIndex, std::int32_t blockId)
        : ZqProxy(ZQ_BLOCK_SDITXPHY, std::move(role), portIndex, blockId)
    {
    }
    // 0 idle, 1 standby, 2 run; ZQAPI_E_INVALID_ARG for others.
    ZQAPI_RESULT SetOperationalMode(std::int32_t mode) const;
    // A physical-layer value the transmit channel derives from its frame timing.
    ZQAPI_RESULT Control(std::int32_t value) const;
};

// What the network pipe admits: UDP datagrams to the destination address (none: any) and one of
// the destination ports, from the source address (none: any) and one of the source ports (none:
// any). At most three ports each.
struct ZqPipeIpFilter {
    bool m_HasSource = false;
    std::uint8_t m_Source[16] = {};
    std::uint8_t m_Destination[16] = {};
    std::vector<std::uint16_t> m_SourcePorts;
    std::vector<std::uint16_t> m_DestinationPorts;
    bool m_Enable = true;
    bool m_SourceIpv6 = false;
    bool m_DestinationIpv6 = false;
    std::int32_t m_VlanId = 0;
};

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

// The receive side of a burst FIFO: its overflow is a change of the block's status word.
class ZqPalBURSTFIFO_Rx : public ZqPalSpecific<ZqProxyBURSTFIFO> {
public:
    using ZqPalSpecific::ZqPalSpecific;
    // Status and latched flags (2: an overflow since the last read of the status word).
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched);
    // Bit 2 re-reads the status word and clears the latched overflow.
    ZQAPI_RESULT ClearFlags(std::int32_t mask);
    // Re-reads the status word and latches a change as overflow.
    ZQAPI_RESULT UpdateFlags();
    // 0 idle, 1 standby, 2 run; ZQAPI_E_INVALID_ARG for others.
    ZQAPI_RESULT SetOperationalMode(std::int32_t mode);
    ZQAPI_RESULT Configure(std::uint8_t a, std::uint8_t b);

private:
    ZQAPI_RESULT ReadStatusWord(std::int64_t& word);
    bool m_haveWord = false;
    std::int64_t m_word = 0;
    std::int32_t m_status = 0;
    std::int32_t m_latched = 0;
};

// The receive side of a DMA channel: a ring in host memory (whole pages, 4096-aligned) that the
// card writes and this object reads, reporting its read pointer back. One reader at a time.
class ZqPalCDMAC_Rx : public ZqPalSpecific<ZqProxyCDMAC> {
public:
    using ZqPalSpecific::ZqPalSpecific;
    ~ZqPalCDMAC_Rx() override;
    // Allocates the ring (rounded up to whole pages) and hands it to the card; ZQAPI_E_INVALID_ARG
    // for a size <= 0.
    ZQAPI_RESULT AllocDmaBuffer(std::int32_t bytes);
    // Stops the channel, takes the ring back from the card and frees it.
    ZQAPI_RESULT FreeDmaBuffer();
    // ZQAPI_E_NOT_IDLE while running.
    ZQAPI_RESULT ClearFifo();
    // 0 idle, 1 run (from read pointer 0); ZQAPI_E_NOT_INITIALIZED without a ring.
    ZQAPI_RESULT SetRxState(std::int32_t state);
    ZQAPI_RESULT ResetChannel();
    // Bytes waiting.
    ZQAPI_RESULT GetLoad(std::int32_t& bytes);
    // n a multiple of 4, destination 4-aligned; copies with wrap-around and advances.
    ZQAPI_RESULT Read(std::uint8_t* destination, std::int32_t n);
    // The next unread byte; bytes waiting, and of them those before the ring's end. Null on error.
    const std::uint8_t* GetReadPointer(std::int32_t& waiting, std::int32_t& contiguous, ZQAPI_RESULT* result = nullptr);
    // Copies n bytes with wrap-around without consuming them.
    void Peek(std::uint8_t* destination, std::int32_t n) const;
    // Consumes n bytes and reports the new pointer to the card.
    ZQAPI_RESULT AdvanceReadPointer(std::int32_t n);
    std::int32_t RingSize() const noexcept { return m_size; }

private:
    std::uint8_t* m_ring = nullptr;
    std::int32_t m_size = 0;
    std::int32_t m_read = 0;
    bool m_running = false;
};

// The PHY-only SDI receiver of a slave port: the receiver of one link of a multi-link input,
// which delivers its link to the main port's receive block.
class ZqPalCHSDIRXPHYONLY : public ZqPalSpecific<ZqProxyCHSDIRXPHYONLY> {
public:
    using ZqPalSpecific::ZqPalSpecific;
    ~ZqPalCHSDIRXPHYONLY() override { Release(); }
    // Registers the user: an exclusive user takes the block (ZQAPI_E_IN_USE while another holds
    // it), a shared one checks that nobody else holds it. The card's block keeps no user name.
    ZQAPI_RESULT Acquire(bool exclusive);
    // Gives back what Acquire took; nothing to do without a claim.
    ZQAPI_RESULT Release();
    // The link's SDI rate code 0 to 4; ZQAPI_E_INVALID_RATE for others.
    ZQAPI_RESULT SetRate(std::int32_t rate);
    // 0 idle, 2 run; ZQAPI_E_INVALID_ARG for others.
    ZQAPI_RESULT SetOperationalMode(std::int32_t mode);

private:
    bool m_claimed = false;
};
// A 2160-line standard on one 6G or 12G link (link standard 2 or 3) as a receiver scaling it down
// delivers it: the 1080-line standard of the same rate (2160P50 to 2160P60B give 1080P50 to
// 1080P60B, 2160P23_98 to 2160P30 give 1080P23_98 to 1080P30) without link standard. False, and
// nothing changed, for anything else.
bool ZqScaleDown12gTo3g(std::int32_t& vidStd, std::int32_t& linkStd) noexcept;

// The status of an SDI receiver: its raw status words (command 8: carrier or clock detected,
// locked, video standard, link standard, and the ST 352 payload identifier it reads, byte 1 in
// bits 0-7, 0 for none) and the input's standard taken from them.
class ZqPalSDIRX : public ZqPalSpecific<ZqProxySDIRX> {
public:
    using ZqPalSpecific::ZqPalSpecific;
    static constexpr std::int32_t kRawStatus = 8;
    static constexpr int kRawStatusWords = 5;
    ZQAPI_RESULT GetRawStatus(std::int64_t (&words)[kRawStatusWords]) const;
    // What the receiver sees. A driver error is returned with `info` untouched. Otherwise the
    // standard, link standard and link number become -1 and both identifier words and the aspect
    // ratio 0; locked to a standard, the standard and link standard (also as the native ones) and
    // the identifier are set, and with an identifier the link number (bits 30-31 plus 1 for byte 1
    // 0x97 and 0x98, bits 29-31 plus 1 for 0xC0 and 0xCE, else 1) and the aspect-ratio code (2
    // with bit 23 set, else 1). With `scale12gTo3g` a 2160-line standard on one 6G or 12G link is
    // reported as the 1080-line standard of its rate with link standard -1, the native fields
    // keeping the received ones.
    ZQAPI_RESULT GetRxStatus(ZqVidStdInfo& info, bool scale12gTo3g) const;
    // The same reduced to the reported standard (-1 when not locked) and link standard.
    ZQAPI_RESULT GetRxStatus(std::int32_t& vidStd, std::int32_t& linkStd, bool scale12gTo3g) const;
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

// The network-pipe PAL of a network block: a transparent PAL, usable as its proxy. The pipe
// delivers whole received datagrams as packet records into a ring in host memory that this object
// owns and lends the card; one reader at a time.
//
// A network block has several pipes, one per pipe type: Attach picks the type (the commands that
// follow are for that pipe) and fails with ZQAPI_E_IN_USE while another has it.
class ZqPalPipe_Nw : public ZqPalTransparent<ZqProxyNw> {
public:
    using ZqPalTransparent::ZqPalTransparent;
    ~ZqPalPipe_Nw() override;
    ZQAPI_RESULT Attach(std::int32_t pipeType, std::int32_t pipeKind);
    // Nothing to do (ZQAPI_OK) when this object has not attached a pipe.
    ZQAPI_RESULT Detach();
    bool IsAttached() const noexcept { return m_attached; }
    // The attached pipe's kind.
    ZQAPI_RESULT GetProperties(std::int32_t& pipeKind);
    // The ring: at least `bytes`, whole pages; ZQAPI_E_INVALID_ARG for a size <= 0.
    ZQAPI_RESULT AllocSharedBuffer(std::int32_t bytes);
    ZQAPI_RESULT FreeSharedBuffer();
    // The datagrams the pipe takes: one IP version (the destination's; a source address of the
    // other gives ZQAPI_E_INVALID_ARG), the frames of one VLAN (0: untagged only; above 4095
    // ZQAPI_E_INVALID_ARG), the addresses (all zero: any) and up to three ports of each side.
    ZQAPI_RESULT SetIpFilter(const ZqPipeIpFilter& filter);
    // 0 idle, 2 run.
    ZQAPI_RESULT SetPipeState(std::int32_t state);
    // Drops what the ring holds: the read offset becomes the write offset.
    ZQAPI_RESULT Flush();
    // The next unread byte, the bytes waiting and those of them before the ring's end.
    ZQAPI_RESULT GetReadInfo(const std::uint8_t*& at, std::int32_t& available, std::int32_t& toEnd);
    ZQAPI_RESULT AdvanceRead(std::int32_t n);
    ZQAPI_RESULT GetWriteOffset(std::int32_t& offset);
    ZQAPI_RESULT SetReadOffset(std::int32_t offset);
    const std::uint8_t* Ring() const noexcept { return m_ring; }
    std::int32_t RingSize() const noexcept { return m_size; }

private:
    bool m_attached = false;
    std::uint8_t* m_ring = nullptr;
    std::int32_t m_size = 0;
    std::int32_t m_read = 0;
};

// The proxies of a function by key; owns them.

class ZqProxyCollection {
public:
    ZqProxy* Find(const ZqBlockKey& key) const;
    // Every proxy, in key order.
    std::vector<ZqProxy*> All() const;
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
    ZqAf() = default;
    explicit ZqAf(IZqDal* dal) : m_dal(dal) {}
    ~ZqAf()
    {
        m_pals.Clear();
        m_proxies.Clear();
    }
    ZqAf(const ZqAf&) = delete;
    ZqAf& operator=(const ZqAf&) = delete;

    // Empties both collections and makes one proxy per block of the port's function of the type
    // (the role names prefixed); ZQAPI_E_NOT_FOUND when the port has no such function.
    ZQAPI_RESULT Init(std::int32_t afType, IZqDal* dal, std::int32_t portIndex);
    ZQAPI_RESULT InitNamed(std::int32_t afType, const std::string& rolePrefix, IZqDal* dal, std::int32_t portIndex);
    // 1 acquire, 2 release, 3 and 4 probe, on every block; a failed acquire gives back the
    // blocks already taken. ZQAPI_E_INVALID_ARG for other commands.
    ZQAPI_RESULT ExclusiveAccess(std::int32_t command);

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
    // The IQ receive chain's blocks.
    ZQAPI_RESULT GetDataC(ZqProxyDATAC** out, const std::string& role);
    ZQAPI_RESULT GetIqDownSrc(ZqProxyIQDOWNSRC** out, const std::string& role);
    ZQAPI_RESULT GetIqInv(ZqProxyIQINV** out, const std::string& role);
    // The network function: its pipe PAL, and its block proxy (the proxy part of the pipe PAL
    // when that was made first; ZQAPI_E_INTERNAL for a pipe PAL asked after a plain one).
    ZQAPI_RESULT GetPalPipe_Nw(ZqPalPipe_Nw** out, const std::string& role);
    ZQAPI_RESULT GetProxyNw(ZqProxyNw** out, const std::string& role);
    // The transmit blocks of an output port, each as the proxy part of a transparent PAL made
    // once per role: ZQAPI_E_NOT_FOUND when the function has no such block, ZQAPI_E_INTERNAL when
    // another kind of PAL is stored under the key.
    ZQAPI_RESULT GetSdiTxp(ZqProxySDITXP*& out, const std::string& role);
    ZQAPI_RESULT GetSdiTxPhy(ZqProxySDITXPHY*& out, const std::string& role);
    ZQAPI_RESULT GetSdiDemux12G(ZqProxySDIDMX12G*& out, const std::string& role);
    ZQAPI_RESULT GetSdiTxFifo(ZqProxySDITXF*& out, const std::string& role);

private:
    template <class Pal, class Proxy>
    ZQAPI_RESULT GetPal(Pal** out, std::int32_t blockTypeId, const std::string& role);
    template <class Proxy>
    ZQAPI_RESULT GetTransparent(Proxy** out, std::int32_t blockTypeId, const std::string& role);

    ZqProxyCollection m_proxies;
    ZqPalCollection m_pals;
    IZqDal* m_dal = nullptr;
};

}  // namespace Zqapi
