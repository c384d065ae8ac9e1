// The block requests of the function layer: the function object's set-up and exclusive access,
// a proxy's commands, the receive PALs of the DMA channel and the burst FIFO, and the SDI
// receiver's status.

#include "Zqapi/hal/ZqAf.h"

#include "Zqapi/hal/ZqBlockCommands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Zqapi {

// ---- Proxies ----

ZQAPI_RESULT ZqProxy::Command(std::int32_t command, std::initializer_list<std::int64_t> args, std::int64_t* out,
                              int outCount) const
{
    if (m_Driver == nullptr) return ZQAPI_E_NOT_INITIALIZED;
    if (args.size() > 4 || outCount < 0 || outCount > 8) return ZQAPI_E_INVALID_ARG;
    ZqWireBlockCmd cmd{};
    cmd.m_Block = {m_PortIndex, m_BlockTypeId, m_BlockId, m_Unit};
    cmd.m_Command = command;
    int i = 0;
    for (std::int64_t a : args) cmd.m_Args[i++] = a;
    std::int64_t reply[8] = {};
    std::uint32_t length = sizeof reply;
    const ZQAPI_RESULT r = m_Driver->IoCtl(BlkReq::kCommand, &cmd, sizeof cmd, reply, &length, nullptr);
    if (ZqFailed(r)) return r;
    if (length < static_cast<std::uint32_t>(outCount) * sizeof(std::int64_t)) return ZQAPI_E_DEV_DRIVER;
    for (int k = 0; k < outCount; ++k) out[k] = reply[k];
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqProxy::ExclusiveAccess(std::int32_t command) const
{
    if (command < 1 || command > 4) return ZQAPI_E_INVALID_ARG;
    if (m_Driver == nullptr) return ZQAPI_E_NOT_INITIALIZED;
    std::uint8_t in[sizeof(ZqWireBlockRef) + 4];
    const ZqWireBlockRef ref{m_PortIndex, m_BlockTypeId, m_BlockId, 0};
    std::memcpy(in, &ref, sizeof ref);
    std::memcpy(in + sizeof ref, &command, 4);
    std::uint32_t none = 0;
    return m_Driver->IoCtl(BlkReq::kExclusive, in, sizeof in, nullptr, &none, nullptr);
}

// ---- The blocks of the IQ chain and the carrier-ID input ----

namespace {

ZQAPI_RESULT ZqBlockMode(const ZqProxy& proxy, std::int32_t command, std::int32_t mode)
{
    if (mode < 0 || mode > 2) return ZQAPI_E_INVALID_ARG;
    return proxy.Command(command, {mode});
}

}  // namespace

ZQAPI_RESULT ZqProxyDATAC::SetOperationalMode(std::int32_t mode) const
{
    return ZqBlockMode(*this, BlkCmd::kDataCOpMode, mode);
}
ZQAPI_RESULT ZqProxyIOSERIN::SetOperationalMode(std::int32_t mode) const
{
    return ZqBlockMode(*this, BlkCmd::kIoSerInOpMode, mode);
}
ZQAPI_RESULT ZqProxyIQDOWNSRC::SetOperationalMode(std::int32_t mode) const
{
    return ZqBlockMode(*this, BlkCmd::kIqDownSrcOpMode, mode);
}
ZQAPI_RESULT ZqProxyIQDOWNSRC::SetRatio(bool bypass, std::uint32_t ratio) const
{
    return Command(BlkCmd::kIqDownSrcRatio, {bypass ? 1 : 0, static_cast<std::int64_t>(ratio)});
}
ZQAPI_RESULT ZqProxyIQINV::SetOperationalMode(std::int32_t mode) const
{
    return ZqBlockMode(*this, BlkCmd::kIqInvOpMode, mode);
}
ZQAPI_RESULT ZqProxyIQINV::SetInversion(bool on) const { return Command(BlkCmd::kIqInvInversion, {on ? 1 : 0}); }
ZQAPI_RESULT ZqProxySWITCH::SetOperationalMode(std::int32_t mode) const
{
    return ZqBlockMode(*this, BlkCmd::kSwitchOpMode, mode);
}
ZQAPI_RESULT ZqProxySWITCH::Control(std::int32_t input, std::int32_t output) const
{
    return Command(BlkCmd::kSwitchControl, {input, output});
}

// ---- The function object ----

namespace {

std::unique_ptr<ZqProxy> ZqAfMakeProxy(std::int32_t type, std::string role, std::int32_t port, std::int32_t id)
{
    switch (type) {
    case ZQ_BLOCK_ASIRX: return std::make_unique<ZqProxyASIRX>(std::move(role), port, id);
    case ZQ_BLOCK_BURSTFIFO: return std::make_unique<ZqProxyBURSTFIFO>(std::move(role), port, id);
    case ZQ_BLOCK_CDMAC: return std::make_unique<ZqProxyCDMAC>(std::move(role), port, id);
    case ZQ_BLOCK_CHSDIRX: return std::make_unique<ZqProxyCHSDIRX>(std::move(role), port, id);
    case ZQ_BLOCK_CHSDIRXPHYONLY: return std::make_unique<ZqProxyCHSDIRXPHYONLY>(std::move(role), port, id);
    case ZQ_BLOCK_DATAC: return std::make_unique<ZqProxyDATAC>(std::move(role), port, id);
    case ZQ_BLOCK_IQDOWNSRC: return std::make_unique<ZqProxyIQDOWNSRC>(std::move(role), port, id);
    case ZQ_BLOCK_IQINV: return std::make_unique<ZqProxyIQINV>(std::move(role), port, id);
    case ZQ_BLOCK_IOSERIN: return std::make_unique<ZqProxyIOSERIN>(std::move(role), port, id);
    case ZQ_BLOCK_NW: return std::make_unique<ZqProxyNw>(std::move(role), port, id);
    case ZQ_BLOCK_SDIRX: return std::make_unique<ZqProxySDIRX>(std::move(role), port, id);
    case ZQ_BLOCK_SI2166ITF: return std::make_unique<ZqProxySI2166ITF>(std::move(role), port, id);
    case ZQ_BLOCK_SWITCH: return std::make_unique<ZqProxySWITCH>(std::move(role), port, id);
    case ZQ_BLOCK_TSRXFMT: return std::make_unique<ZqProxyTSRXFMT>(std::move(role), port, id);
    case ZQ_BLOCK_SDITXP: return std::make_unique<ZqProxySDITXP>(std::move(role), port, id);
    case ZQ_BLOCK_SDITXPHY: return std::make_unique<ZqProxySDITXPHY>(std::move(role), port, id);
    case ZQ_BLOCK_SDIDMX12G: return std::make_unique<ZqProxySDIDMX12G>(std::move(role), port, id);
    case ZQ_BLOCK_SDITXF: return std::make_unique<ZqProxySDITXF>(std::move(role), port, id);
    default: return std::make_unique<ZqProxy>(type, std::move(role), port, id);
    }
}

}  // namespace

ZQAPI_RESULT ZqAf::Init(std::int32_t afType, IZqDal* dal, std::int32_t portIndex)
{
    return InitNamed(afType, std::string(), dal, portIndex);
}

ZQAPI_RESULT ZqAf::InitNamed(std::int32_t afType, const std::string& rolePrefix, IZqDal* dal, std::int32_t portIndex)
{
    m_pals.Clear();
    m_proxies.Clear();
    m_dal = dal;
    IXpDriver* driver = dal != nullptr ? dal->GetBlockDriver() : nullptr;
    if (driver == nullptr) return ZQAPI_E_NOT_INITIALIZED;
    const std::int32_t in[2] = {portIndex, afType};
    // The card's answer is bounded: no port has more than a few dozen blocks in one function.
    constexpr std::uint32_t kMaxBlocks = 64;
    std::vector<std::uint8_t> reply(4 + kMaxBlocks * sizeof(ZqWireBlock));
    auto length = static_cast<std::uint32_t>(reply.size());
    const ZQAPI_RESULT r = driver->IoCtl(BlkReq::kFunction, in, sizeof in, reply.data(), &length, nullptr);
    if (ZqFailed(r)) return r;
    std::int32_t count = 0;
    if (length < 4) return ZQAPI_E_DEV_DRIVER;
    std::memcpy(&count, reply.data(), 4);
    if (count < 0 || static_cast<std::uint32_t>(count) > (length - 4) / sizeof(ZqWireBlock))
        return ZQAPI_E_DEV_DRIVER;
    for (std::int32_t i = 0; i < count; ++i) {
        ZqWireBlock b{};
        std::memcpy(&b, reply.data() + 4 + static_cast<std::size_t>(i) * sizeof b, sizeof b);
        b.m_Role[sizeof b.m_Role - 1] = '\0';
        auto proxy = ZqAfMakeProxy(b.m_TypeId, rolePrefix + b.m_Role, portIndex, b.m_BlockId);
        proxy->m_Driver = driver;
        m_proxies.Add(std::move(proxy));
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqAf::ExclusiveAccess(std::int32_t command)
{
    if (command < 1 || command > 4) return ZQAPI_E_INVALID_ARG;
    const auto proxies = m_proxies.All();
    for (std::size_t i = 0; i < proxies.size(); ++i) {
        const ZQAPI_RESULT r = proxies[i]->ExclusiveAccess(command);
        if (ZqSuccess(r)) continue;
        if (command == 1)
            for (std::size_t k = 0; k < i; ++k) proxies[k]->ExclusiveAccess(2);
        return r;
    }
    return ZQAPI_OK;
}

// ---- SDI transmit blocks ----

ZQAPI_RESULT ZqProxySDITXP::SetOperationalMode(std::int32_t mode) const
{
    if (mode != 0 && mode != 2) return ZQAPI_E_INVALID_ARG;
    return Command(BlkCmd::kSdiTxpOpMode, {mode});
}

ZQAPI_RESULT ZqProxySDITXPHY::SetOperationalMode(std::int32_t mode) const
{
    if (mode < 0 || mode > 2) return ZQAPI_E_INVALID_ARG;
    return Command(BlkCmd::kSdiTxPhyOpMode, {mode});
}

ZQAPI_RESULT ZqProxySDITXPHY::Control(std::int32_t value) const { return Command(BlkCmd::kSdiTxPhyControl, {value}); }

// ---- Burst FIFO ----

ZQAPI_RESULT ZqPalBURSTFIFO_Rx::ReadStatusWord(std::int64_t& word)
{
    return GetProxy()->Command(BlkCmd::kBurstFifoStatus, {}, &word, 1);
}

ZQAPI_RESULT ZqPalBURSTFIFO_Rx::UpdateFlags()
{
    std::int64_t word = 0;
    const ZQAPI_RESULT r = ReadStatusWord(word);
    if (ZqFailed(r)) return r;
    const bool changed = m_haveWord && word != m_word;
    m_status = changed ? 2 : 0;
    if (changed) m_latched |= 2;
    m_word = word;
    m_haveWord = true;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqPalBURSTFIFO_Rx::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    const ZQAPI_RESULT r = UpdateFlags();
    if (ZqFailed(r)) return r;
    status = m_status;
    latched = m_latched;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqPalBURSTFIFO_Rx::ClearFlags(std::int32_t mask)
{
    if ((mask & 2) == 0) return ZQAPI_OK;
    std::int64_t word = 0;
    const ZQAPI_RESULT r = ReadStatusWord(word);
    if (ZqFailed(r)) return r;
    m_word = word;
    m_haveWord = true;
    m_status = 0;
    m_latched &= ~2;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqPalBURSTFIFO_Rx::SetOperationalMode(std::int32_t mode)
{
    if (mode < 0 || mode > 2) return ZQAPI_E_INVALID_ARG;
    return GetProxy()->Command(BlkCmd::kBurstFifoOpMode, {mode});
}

// ---- The SDI receiver's status ----

bool ZqScaleDown12gTo3g(std::int32_t& vidStd, std::int32_t& linkStd) noexcept
{
    const bool is2160 = (vidStd >= 50 && vidStd <= 55) || (vidStd >= 62 && vidStd <= 66);
    if (!is2160 || (linkStd != 2 && linkStd != 3)) return false;
    vidStd = vidStd <= 55 ? vidStd + 6 : vidStd + 8;
    linkStd = -1;
    return true;
}

ZQAPI_RESULT ZqPalSDIRX::GetRawStatus(std::int64_t (&words)[kRawStatusWords]) const
{
    for (std::int64_t& w : words) w = 0;
    if (GetProxy() == nullptr) return ZQAPI_E_NOT_INITIALIZED;
    return GetProxy()->Command(kRawStatus, {}, words, kRawStatusWords);
}

ZQAPI_RESULT ZqPalSDIRX::GetRxStatus(ZqVidStdInfo& info, bool scale12gTo3g) const
{
    std::int64_t words[kRawStatusWords];
    const ZQAPI_RESULT r = GetRawStatus(words);
    if (ZqFailed(r)) return r;
    info.m_VidStd = ZqVideoStandard{-1, 0};
    info.m_LinkStd = -1;
    info.m_LinkNumber = -1;
    info.m_Vpid = 0;
    info.m_Vpid2 = 0;
    info.m_AspectRatio = 0;
    if (words[1] == 0 || words[2] < 0) return ZQAPI_OK;  // not locked, or to no standard
    const std::int32_t code = static_cast<std::int32_t>(words[2]);
    const std::int32_t linkStd = static_cast<std::int32_t>(words[3]);
    const auto vpid = static_cast<std::uint32_t>(words[4]);
    info.m_VidStd = info.m_NativeVidStd = ZqVideoStandard{code, 0};
    info.m_LinkStd = info.m_NativeLinkStd = linkStd;
    info.m_Vpid = vpid;
    if (vpid != 0) {
        const std::uint32_t byte1 = vpid & 0xFF;
        if (byte1 == 0x97 || byte1 == 0x98)
            info.m_LinkNumber = static_cast<std::int32_t>((vpid >> 30) & 3) + 1;
        else if (byte1 == 0xC0 || byte1 == 0xCE)
            info.m_LinkNumber = static_cast<std::int32_t>((vpid >> 29) & 7) + 1;
        else
            info.m_LinkNumber = 1;
        info.m_AspectRatio = (vpid & (1u << 23)) != 0 ? 2 : 1;
    }
    std::int32_t reported = code;
    if (scale12gTo3g && ZqScaleDown12gTo3g(reported, info.m_LinkStd))
        info.m_VidStd = ZqVideoStandard{reported, 0};
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqPalSDIRX::GetRxStatus(std::int32_t& vidStd, std::int32_t& linkStd, bool scale12gTo3g) const
{
    ZqVidStdInfo info;
    const ZQAPI_RESULT r = GetRxStatus(info, scale12gTo3g);
    vidStd = info.m_VidStd.m_VidStd;
    linkStd = info.m_LinkStd;
    return r;
}

// ---- The PHY-only SDI receiver ----

ZQAPI_RESULT ZqPalCHSDIRXPHYONLY::Acquire(bool exclusive)
{
    if (m_claimed) return ZQAPI_OK;
    const ZQAPI_RESULT r = GetProxy()->ExclusiveAccess(exclusive ? 1 : 3);
    if (ZqSuccess(r)) m_claimed = exclusive;
    return r;
}

ZQAPI_RESULT ZqPalCHSDIRXPHYONLY::Release()
{
    if (!m_claimed) return ZQAPI_OK;
    m_claimed = false;
    return GetProxy()->ExclusiveAccess(2);
}

ZQAPI_RESULT ZqPalCHSDIRXPHYONLY::SetRate(std::int32_t rate)
{
    if (rate < 0 || rate > 4) return ZQAPI_E_INVALID_RATE;
    return GetProxy()->Command(BlkCmd::kChSdiRate, {rate});
}

ZQAPI_RESULT ZqPalCHSDIRXPHYONLY::SetOperationalMode(std::int32_t mode)
{
    if (mode != 0 && mode != 2) return ZQAPI_E_INVALID_ARG;
    return GetProxy()->Command(BlkCmd::kChSdiOpMode, {mode});
}

ZQAPI_RESULT ZqPalBURSTFIFO_Rx::Configure(std::uint8_t a, std::uint8_t b)
{
    return GetProxy()->Command(BlkCmd::kBurstFifoConfigure, {a, b});
}

// ---- DMA channel ----

ZqPalCDMAC_Rx::~ZqPalCDMAC_Rx()
{
    if (m_ring != nullptr) FreeDmaBuffer();
}

ZQAPI_RESULT ZqPalCDMAC_Rx::AllocDmaBuffer(std::int32_t bytes)
{
    if (bytes <= 0) return ZQAPI_E_INVALID_ARG;
    if (m_ring != nullptr) return ZQAPI_E_IN_USE;
    const std::int64_t size = (std::int64_t{bytes} + 4095) / 4096 * 4096;
    if (size > (std::int64_t{1} << 30)) return ZQAPI_E_INVALID_ARG;
    auto* ring = static_cast<std::uint8_t*>(std::aligned_alloc(4096, static_cast<std::size_t>(size)));
    if (ring == nullptr) return ZQAPI_E_OUT_OF_MEM;
    const ZQAPI_RESULT r = GetProxy()->Command(
        BlkCmd::kCdmacSetBuffer, {static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(ring)), size});
    if (ZqFailed(r)) {
        std::free(ring);
        return r;
    }
    m_ring = ring;
    m_size = static_cast<std::int32_t>(size);
    m_read = 0;
    // The card is told to run at once; reception is started with SetRxState.
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqPalCDMAC_Rx::FreeDmaBuffer()
{
    if (m_ring == nullptr) return ZQAPI_OK;
    const ZQAPI_RESULT stop = GetProxy()->Command(BlkCmd::kCdmacState, {0});
    // The card forgets the ring before it answers; until then the memory stays ours to keep.
    const ZQAPI_RESULT release = GetProxy()->Command(BlkCmd::kCdmacReleaseBuffer, {});
    if (ZqFailed(release) && release != ZQAPI_E_COMMUNICATION && release != ZQAPI_E_NOT_FOUND) return release;
    std::free(m_ring);
    m_ring = nullptr;
    m_size = 0;
    m_read = 0;
    m_running = false;
    return ZqFailed(stop) && stop != ZQAPI_E_COMMUNICATION ? stop : ZQAPI_OK;
}

ZQAPI_RESULT ZqPalCDMAC_Rx::ClearFifo()
{
    if (m_running) return ZQAPI_E_NOT_IDLE;
    const ZQAPI_RESULT r = GetProxy()->Command(BlkCmd::kCdmacClearFifo, {});
    if (ZqSuccess(r)) m_read = 0;
    return r;
}

ZQAPI_RESULT ZqPalCDMAC_Rx::SetRxState(std::int32_t state)
{
    if (state != 0 && state != 1) return ZQAPI_E_INVALID_ARG;
    if (m_ring == nullptr) return state == 0 ? ZQAPI_OK : ZQAPI_E_NOT_INITIALIZED;
    if (state == 1) m_read = 0;
    const ZQAPI_RESULT r = GetProxy()->Command(BlkCmd::kCdmacState, {state});
    if (ZqSuccess(r)) m_running = state == 1;
    return r;
}

ZQAPI_RESULT ZqPalCDMAC_Rx::ResetChannel()
{
    if (m_ring == nullptr) return ZQAPI_E_NOT_INITIALIZED;
    const ZQAPI_RESULT r = GetProxy()->Command(BlkCmd::kCdmacReset, {});
    if (ZqSuccess(r)) m_read = 0;
    return r;
}

const std::uint8_t* ZqPalCDMAC_Rx::GetReadPointer(std::int32_t& waiting, std::int32_t& contiguous, ZQAPI_RESULT* result)
{
    waiting = contiguous = 0;
    if (m_ring == nullptr) {
        if (result != nullptr) *result = ZQAPI_E_NOT_INITIALIZED;
        return nullptr;
    }
    std::int64_t write = 0;
    const ZQAPI_RESULT r = GetProxy()->Command(BlkCmd::kCdmacPointer, {}, &write, 1);
    if (result != nullptr) *result = r;
    if (ZqFailed(r)) return nullptr;
    if (write < 0 || write >= m_size) {
        if (result != nullptr) *result = ZQAPI_E_DEV_DRIVER;
        return nullptr;
    }
    const auto w = static_cast<std::int32_t>(write);
    waiting = (m_size + w - m_read) % m_size;
    contiguous = std::min(waiting, m_size - m_read);
    return m_ring + m_read;
}

ZQAPI_RESULT ZqPalCDMAC_Rx::GetLoad(std::int32_t& bytes)
{
    std::int32_t contiguous = 0;
    ZQAPI_RESULT r = ZQAPI_OK;
    GetReadPointer(bytes, contiguous, &r);
    return r;
}

void ZqPalCDMAC_Rx::Peek(std::uint8_t* destination, std::int32_t n) const
{
    if (m_ring == nullptr || n <= 0 || n > m_size) return;
    const std::int32_t first = std::min(n, m_size - m_read);
    std::memcpy(destination, m_ring + m_read, static_cast<std::size_t>(first));
    if (first < n) std::memcpy(destination + first, m_ring, static_cast<std::size_t>(n - first));
}

ZQAPI_RESULT ZqPalCDMAC_Rx::AdvanceReadPointer(std::int32_t n)
{
    if (m_ring == nullptr) return ZQAPI_E_NOT_INITIALIZED;
    if (n < 0 || n > m_size) return ZQAPI_E_INVALID_SIZE;
    m_read = (m_read + n) % m_size;
    return GetProxy()->Command(BlkCmd::kCdmacSetReadPointer, {m_read});
}

ZQAPI_RESULT ZqPalCDMAC_Rx::Read(std::uint8_t* destination, std::int32_t n)
{
    if (n < 0 || n % 4 != 0) return ZQAPI_E_INVALID_SIZE;
    if (destination == nullptr || reinterpret_cast<std::uintptr_t>(destination) % 4 != 0) return ZQAPI_E_INVALID_BUF;
    std::int32_t waiting = 0;
    const ZQAPI_RESULT r = GetLoad(waiting);
    if (ZqFailed(r)) return r;
    if (n > waiting) return ZQAPI_E_INVALID_SIZE;
    Peek(destination, n);
    return AdvanceReadPointer(n);
}

}  // namespace Zqapi
