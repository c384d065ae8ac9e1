// The SDI blocks of ports of cards driven through function blocks.

#include "Zqapi/matrix/channel/FbSdiDevices.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "Zqapi/device/Device.h"
#include "Zqapi/hal/ZqBlockCommands.h"

namespace Zqapi {

namespace {

// The function of a 0-based port, held exclusively; its block of the type (empty role).
ZQAPI_RESULT FbSdiOpen(Device& device, std::int32_t port, ZqAf& af, std::int32_t afType)
{
    // `port` counts from 1 here, while the function is looked up with `port - 1`, so port 1 asks
    // for function index 0; 0 and anything above NumPorts() is refused before the card is touched.
    if (port < 1 || port > device.NumPorts())
        return ZQAPI_E_NO_SUCH_PORT;
    if (!device.HasDal())
        return ZQAPI_E_NOT_SUPPORTED;
    const ZQAPI_RESULT r = af.InitNamed(afType, std::string(), device.GetDal(), port - 1);
    // The function is claimed with 1 and given back with 2. Once this succeeds the caller owes the
    // release, which the destructors make when `m_Held` is set.
    return ZqSuccess(r) ? af.ExclusiveAccess(1) : r;
}

ZQAPI_RESULT FbSdiBlock(Device& device, ZqAf& af, std::int32_t type, ZqProxy*& out)
{
    out = af.Proxies().Find({type, std::string()});
    if (out == nullptr)
        return ZQAPI_E_NOT_FOUND;
    // A block whose driver fails the version check is dropped again, so `out` is non-null only
    // together with a success code.
    const ZQAPI_RESULT r = device.GetDal()->CheckBlockDriverVersion(type);
    if (ZqFailed(r))
        out = nullptr;
    return r;
}

ZQAPI_RESULT FbSdiValue(const ZqProxy* block, std::int32_t command, std::int64_t& value)
{
    // The null check lets the simple getters be called before Bind: they report
    // ZQAPI_E_NOT_INITIALIZED instead of using a missing block.
    if (block == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    return block->Command(command, {}, &value, 1);
}

// Waits up to `timeoutMs` for a block's count (the first reply value of `command`) to move on,
// reading it every `pollMs`.
ZQAPI_RESULT FbSdiWaitCount(const ZqProxy* block, std::int32_t command, std::int32_t timeoutMs, std::int32_t pollMs,
                            std::int64_t& last, std::uint32_t& value)
{
    // A negative time-out counts as 0. Since the deadline is tested after the read, the count is
    // still looked at once, and a change already there is reported without any sleep.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        std::int64_t count = 0;
        const ZQAPI_RESULT r = FbSdiValue(block, command, count);
        if (ZqFailed(r))
            return r;
        // Any difference counts as an event, a step back included. With `last` at -1, the first
        // count that is not negative is reported at once.
        if (count != last && count >= 0) {
            last = count;
            value = std::uint32_t(count);
            return ZQAPI_OK;
        }
        // A negative count is remembered though it is no event. If `last` was 7 and the block
        // answers -1 and then 7 again, that second 7 is reported as new; WaitTxfEvent also
        // recognises the gap by the negative value.
        last = count;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return ZQAPI_E_TIMEOUT;
        // The sleep is cut to the time left, so one more read falls at the deadline itself. With 5
        // ms allowed and a poll of 2 ms, the reads come at about 0, 2, 4 and 5 ms.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(std::max(pollMs, kMinFrameCountPollMs)), deadline - now));
    }
}

}  // namespace

// ---- Receive ----

FbSdiRxDevice::~FbSdiRxDevice()
{
    if (m_Held)
        m_Af.ExclusiveAccess(2);
}

ZQAPI_RESULT FbSdiRxDevice::Bind(Device& device, std::int32_t port)
{
    ZQAPI_RESULT r = FbSdiOpen(device, port, m_Af, ZQ_AF_ASISDIRX);
    if (ZqFailed(r))
        return r;
    // Set before the block is looked up: when FbSdiBlock fails, the function is already held and
    // the destructor must still release it.
    m_Held = true;
    return FbSdiBlock(device, m_Af, ZQ_BLOCK_CHSDIRX, m_Block);
}

ZQAPI_RESULT FbSdiRxDevice::Configure(const ZqChsdirxConfig& c, std::uint8_t* ring, std::int64_t size)
{
    if (m_Block == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    // One bit per 1-based port, bit 0 staying clear: ports 1 and 3 give 0xA. The mask later fills
    // the upper half of a 64-bit argument, so port 31 is the last that fits, and others are left
    // out.
    std::int64_t mask = 0;
    for (const std::int32_t p : c.m_Ports)
        if (p >= 1 && p <= 31)
            mask |= std::int64_t{1} << p;
    m_Events.SetQuarterPeriodUs(c.m_QuarterPeriodUs);
    ZQAPI_RESULT r = m_Block->Command(BlkCmd::kChsdirxSetBuffer,
                                      {std::int64_t(reinterpret_cast<std::uintptr_t>(ring)), size});
    // The arguments are packed fields. The third has the lines in its low 32 bits, the rate in
    // bits 32 to 39, interlaced in bit 40 and the 12G-to-3G scaling in bit 41: 1125 progressive
    // lines at rate 2 without scaling give 0x200000465. The casts to 32 bits unsigned keep a
    // negative low field from spreading its sign into the upper one.
    if (ZqSuccess(r))
        r = m_Block->Command(BlkCmd::kChsdirxConfigure,
                             {c.m_QuarterPeriodUs, std::int64_t(std::uint32_t(c.m_HancSymbols)) |
                                                       std::int64_t(c.m_ActiveSymbols) << 32,
                              std::int64_t(std::uint32_t(c.m_Lines)) | std::int64_t(c.m_SdiRate & 0xFF) << 32 |
                                  std::int64_t(c.m_Interlaced ? 1 : 0) << 40 | std::int64_t(c.m_Scale12gTo3g ? 1 : 0) << 41,
                              std::int64_t(c.m_Fixed1 & 0xFFFF) | std::int64_t(c.m_Fixed2 & 0xFFFF) << 16 | mask << 32});
    // Either step may have failed; the block may already know the ring after the first, so the
    // release is sent in both cases and the caller can free the memory.
    if (ZqFailed(r))
        ReleaseRing();
    return r;
}

void FbSdiRxDevice::ReleaseRing()
{
    if (m_Block != nullptr)
        m_Block->Command(BlkCmd::kChsdirxReleaseBuffer, {});
}

ZQAPI_RESULT FbSdiRxDevice::GetWordWidth(std::int32_t& bits)
{
    std::int64_t v = 0;
    const ZQAPI_RESULT r = FbSdiValue(m_Block, BlkCmd::kChsdirxWordWidth, v);
    bits = ZqSuccess(r) ? std::int32_t(v) : 0;
    return r;
}

ZQAPI_RESULT FbSdiRxDevice::SetRxState(std::int32_t state)
{
    if (m_Block == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    // Every change of state restarts the event bookkeeping, so that counts and timing from before
    // a stop are not carried into the next run.
    m_Events.Restart();
    // Just the value 1 starts reception; any other state is sent as 0.
    return m_Block->Command(BlkCmd::kChsdirxState, {state == 1 ? 1 : 0});
}

std::int64_t FbSdiRxDevice::GetWriteOffset()
{
    std::int64_t v = 0;
    // A failed read gives 0, which is also the offset of the ring's start.
    return ZqSuccess(FbSdiValue(m_Block, BlkCmd::kChsdirxPointer, v)) ? v : 0;
}

void FbSdiRxDevice::SetReadOffset(std::int64_t offset)
{
    if (m_Block != nullptr)
        m_Block->Command(BlkCmd::kChsdirxSetReadPointer, {offset});
}

ZQAPI_RESULT FbSdiRxDevice::WaitFrameEvent(std::int32_t timeoutMs, std::uint32_t& value, std::uint32_t& second,
                                           std::uint8_t& flags)
{
    // An event that is already pending is handed out without asking the block for its count.
    if (m_Events.TakeMiddle(value, second, flags))
        return ZQAPI_OK;
    // Wait drives two callbacks: the first waits one slice for the frame count to change, at the
    // poll interval `m_Events` chooses, the second reads the lock flag from the same status
    // command.
    return m_Events.Wait(
        timeoutMs, value, second, flags,
        [this](std::int32_t slice, std::int64_t& last, std::uint32_t& v) {
            return FbSdiWaitCount(m_Block, BlkCmd::kChsdirxStatus, slice, m_Events.PollMs(), last, v);
        },
        [this](bool& locked) {
            std::int64_t v[4] = {};
            const ZQAPI_RESULT r = m_Block->Command(BlkCmd::kChsdirxStatus, {}, v, 4);
            locked = v[1] != 0;
            return r;
        });
}

ZQAPI_RESULT FbSdiRxDevice::GetRxStatus(ZqChsdirxStatus& status)
{
    if (m_Block == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    std::int64_t v[4] = {};
    const ZQAPI_RESULT r = m_Block->Command(BlkCmd::kChsdirxStatus, {}, v, 4);
    if (ZqFailed(r))
        return r;
    // The status reply is count, lock, video standard, link standard. Without lock the two
    // standards are given as -1 whatever the block answers; on a failed command `status` is left
    // as it was.
    status.m_Locked = v[1] != 0;
    status.m_VidStd = status.m_Locked ? std::int32_t(v[2]) : -1;
    status.m_LinkStd = status.m_Locked ? std::int32_t(v[3]) : -1;
    return ZQAPI_OK;
}

// ---- Transmit ----

FbSdiTxDevice::~FbSdiTxDevice()
{
    // The slave ports are let go first, while the main port's functions are still held.
    m_Slaves.reset();
    if (m_Held) {
        m_Tx.ExclusiveAccess(2);
        m_Dma.ExclusiveAccess(2);
    }
}

ZQAPI_RESULT FbSdiTxDevice::Bind(Device& device, std::int32_t port, bool quadLink)
{
    ZQAPI_RESULT r = FbSdiOpen(device, port, m_Tx, ZQ_AF_ASISDITX);
    if (ZqFailed(r))
        return r;
    r = FbSdiOpen(device, port, m_Dma, ZQ_AF_DMA);
    if (ZqFailed(r)) {
        // `m_Held` is not set yet, so the destructor would not release the transmit function; it
        // has to be given back here when the DMA function cannot be had.
        m_Tx.ExclusiveAccess(2);
        return r;
    }
    // From here on both functions are held, and any later failure in Bind leaves their release to
    // the destructor.
    m_Held = true;
    m_Device = &device;
    m_Port = port;
    r = FbSdiBlock(device, m_Dma, ZQ_BLOCK_CDMAC, m_Cdmac);
    if (ZqSuccess(r))
        r = FbSdiBlock(device, m_Dma, ZQ_BLOCK_BURSTFIFO, m_Fifo);
    ZqProxySDITXF* txf = nullptr;
    if (ZqSuccess(r))
        r = m_Tx.GetSdiTxFifo(txf, std::string());
    m_Txf = txf;
    if (ZqSuccess(r)) {
        r = m_Tx.GetSwitch(&m_QuadSwitch, "FROM_QUAD_LINK_MASTER");
        // The quad-link switch is optional: its absence is turned into success with a null
        // pointer, which HasQuadSwitch reports. Any other error still fails the bind.
        if (r == ZQAPI_E_NOT_FOUND) {
            m_QuadSwitch = nullptr;
            r = ZQAPI_OK;
        }
    }
    if (ZqSuccess(r))
        r = m_Tx.GetSdiTxp(m_Txp, std::string());
    if (ZqSuccess(r))
        r = m_Tx.GetSdiTxPhy(m_Phy, std::string());
    // With `quadLink` the demultiplexer and both of its switches are required, and a missing one
    // fails the bind. Without it the three pointers stay null, and SetMode and SetSwitch accept
    // these blocks as no-ops.
    if (ZqSuccess(r) && quadLink) {
        r = m_Tx.GetSwitch(&m_DemuxIn, "SDI_DEMUX_IN");
        if (ZqSuccess(r))
            r = m_Tx.GetSdiDemux12G(m_Demux, std::string());
        if (ZqSuccess(r))
            r = m_Tx.GetSwitch(&m_DemuxOut, "SDI_DEMUX_OUT");
    }
    // Created last, so a non-null `m_Slaves` means that the whole chain was bound. The slave-port
    // methods use it as that sign.
    if (ZqSuccess(r)) {
        m_Slaves = std::make_unique<AsiSdiTxSlavePorts_Bb2>(&device);
    }
    return r;
}

ZQAPI_RESULT FbSdiTxDevice::FindSlavePorts(std::vector<std::int32_t>& ports)
{
    ports.clear();
    return m_Slaves ? m_Slaves->FindSlavePorts(m_Port, ports) : ZQAPI_E_NOT_INITIALIZED;
}

ZQAPI_RESULT FbSdiTxDevice::AttachSlavePorts(const std::vector<std::int32_t>& ports)
{
    if (!m_Slaves)
        return ZQAPI_E_NOT_INITIALIZED;
    return m_Slaves->Init(ports);
}

std::vector<std::int32_t> FbSdiTxDevice::GetSlavePorts() const
{
    return m_Slaves ? m_Slaves->Ports() : std::vector<std::int32_t>{};
}

ZQAPI_RESULT FbSdiTxDevice::AttachRing(std::uint8_t* ring, std::int64_t size)
{
    if (m_Cdmac == nullptr)
        return ZQAPI_E_NOT_SUPPORTED;
    return m_Cdmac->Command(BlkCmd::kCdmacSetBuffer, {std::int64_t(reinterpret_cast<std::uintptr_t>(ring)), size});
}

void FbSdiTxDevice::ReleaseRing()
{
    if (m_Cdmac != nullptr)
        m_Cdmac->Command(BlkCmd::kCdmacReleaseBuffer, {});
}

ZQAPI_RESULT FbSdiTxDevice::ClearRing()
{
    return m_Cdmac != nullptr ? m_Cdmac->Command(BlkCmd::kCdmacClearFifo, {}) : ZQAPI_E_NOT_INITIALIZED;
}

std::int64_t FbSdiTxDevice::GetReadOffset()
{
    std::int64_t v = 0;
    return ZqSuccess(FbSdiValue(m_Cdmac, BlkCmd::kCdmacPointer, v)) ? v : 0;
}

void FbSdiTxDevice::SetWriteOffset(std::int64_t offset)
{
    if (m_Cdmac != nullptr)
        m_Cdmac->Command(BlkCmd::kCdmacSetWritePointer, {offset});
}

ZQAPI_RESULT FbSdiTxDevice::SetDmaState(std::int32_t state)
{
    if (m_Cdmac == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    // Idle and hold stop the channel; run lets it read.
    return m_Cdmac->Command(BlkCmd::kCdmacState, {state == 3 ? 1 : 0});
}

ZQAPI_RESULT FbSdiTxDevice::ResetDma()
{
    return m_Cdmac != nullptr ? m_Cdmac->Command(BlkCmd::kCdmacReset, {}) : ZQAPI_E_NOT_INITIALIZED;
}

// Gives null for an optional block the port lacks and for `Slaves`, which is a group of ports and
// no single block.
ZqProxy* FbSdiTxDevice::BlockOf(ZqSdiTxBlock block) const
{
    switch (block) {
    case ZqSdiTxBlock::BurstFifo: return m_Fifo;
    case ZqSdiTxBlock::SdiTxf: return m_Txf;
    case ZqSdiTxBlock::QuadSwitch: return m_QuadSwitch;
    case ZqSdiTxBlock::DemuxIn: return m_DemuxIn;
    case ZqSdiTxBlock::Demux12g: return m_Demux;
    case ZqSdiTxBlock::DemuxOut: return m_DemuxOut;
    case ZqSdiTxBlock::SdiTxp: return m_Txp;
    case ZqSdiTxBlock::SdiTxPhy: return m_Phy;
    default: return nullptr;
    }
}

ZQAPI_RESULT FbSdiTxDevice::SetMode(ZqSdiTxBlock block, std::int32_t mode)
{
    // The channel uses 0 for idle, 1 for standby and 2 for run. SDITXP, SDITXPHY, the burst FIFO
    // and SDITXF are used below without a null check, so Bind must have succeeded; the optional
    // blocks are checked.
    if (mode < 0 || mode > 2)
        return ZQAPI_E_INVALID_ARG;
    switch (block) {
    case ZqSdiTxBlock::Slaves: return m_Slaves ? m_Slaves->SetOperationalMode(mode) : ZQAPI_OK;
    case ZqSdiTxBlock::SdiTxp: return m_Txp->SetOperationalMode(mode);
    case ZqSdiTxBlock::SdiTxPhy: return m_Phy->SetOperationalMode(mode);
    case ZqSdiTxBlock::QuadSwitch:
    case ZqSdiTxBlock::DemuxIn:
    case ZqSdiTxBlock::DemuxOut: {
        // The downcast holds because these three cases return members declared as ZqProxySWITCH. A
        // block of another type must not be added to this group.
        auto* s = static_cast<ZqProxySWITCH*>(BlockOf(block));
        return s != nullptr ? s->SetOperationalMode(mode) : ZQAPI_OK;
    }
    case ZqSdiTxBlock::BurstFifo: return m_Fifo->Command(BlkCmd::kBurstFifoOpMode, {mode});
    case ZqSdiTxBlock::SdiTxf: return m_Txf->Command(BlkCmd::kSdiTxfOpMode, {mode});
    case ZqSdiTxBlock::Demux12g: return m_Demux != nullptr ? m_Demux->Command(BlkCmd::kSdiDmx12gOpMode, {mode}) : ZQAPI_OK;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT FbSdiTxDevice::SetSwitch(ZqSdiTxBlock block, std::int32_t in, std::int32_t out)
{
    // The type is tested before the downcast, so any block that is not a switch ends as null and
    // is accepted without effect, as an absent switch is.
    auto* s = static_cast<ZqProxySWITCH*>(
        block == ZqSdiTxBlock::QuadSwitch || block == ZqSdiTxBlock::DemuxIn || block == ZqSdiTxBlock::DemuxOut
            ? BlockOf(block)
            : nullptr);
    return s != nullptr ? s->Control(in, out) : ZQAPI_OK;
}

ZQAPI_RESULT FbSdiTxDevice::SetTxfThreshold(std::int32_t a, std::int32_t b)
{
    return m_Txf->Command(BlkCmd::kSdiTxfThreshold, {a, b});
}

ZQAPI_RESULT FbSdiTxDevice::GetTxfWordWidth(std::int32_t& bits)
{
    std::int64_t v = 0;
    const ZQAPI_RESULT r = FbSdiValue(m_Txf, BlkCmd::kSdiTxfWordWidth, v);
    bits = ZqSuccess(r) ? std::int32_t(v) : 0;
    return r;
}

ZQAPI_RESULT FbSdiTxDevice::SetPhyDelay(std::int32_t ns) { return m_Phy->Control(ns); }

ZQAPI_RESULT FbSdiTxDevice::SetSlaveDelays(const std::vector<std::pair<std::int32_t, std::int32_t>>& delays)
{
    // An empty list succeeds even without slave ports; delays for ports that cannot be reached are
    // an error.
    if (delays.empty())
        return ZQAPI_OK;
    return m_Slaves ? m_Slaves->SetPhyControl(delays) : ZQAPI_E_NO_SUCH_PORT;
}

ZQAPI_RESULT FbSdiTxDevice::SetSlaveMasterDelay(std::int32_t ns)
{
    return m_Slaves ? m_Slaves->SetPhyControlAll(ns) : ZQAPI_OK;
}

ZQAPI_RESULT FbSdiTxDevice::GetPhyStatus(std::int32_t& status)
{
    std::int64_t v = 0;
    const ZQAPI_RESULT r = FbSdiValue(m_Phy, BlkCmd::kSdiTxPhyStatus, v);
    status = ZqSuccess(r) ? std::int32_t(v) : 0;
    return r;
}

ZQAPI_RESULT FbSdiTxDevice::GetFifo(std::int64_t& size, std::int64_t& level)
{
    // The burst FIFO does not say its size: the channel measures the DMA ring instead.
    size = level = 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT FbSdiTxDevice::ConfigureFifo(std::uint8_t a, std::uint8_t b)
{
    return m_Fifo->Command(BlkCmd::kBurstFifoConfigure, {a, b});
}

ZQAPI_RESULT FbSdiTxDevice::ClearFifoFlags(std::int32_t) { return ZQAPI_OK; }

ZQAPI_RESULT FbSdiTxDevice::WaitTxfEvent(std::int32_t timeoutMs, std::uint32_t& value, std::uint32_t& second,
                                         std::uint8_t& flags, ZqTimeOfDay& time, std::uint8_t& flags2)
{
    second = 0;
    flags = flags2 = 0;
    time = {};
    // The old count is kept because the wait below may overwrite it with a negative one even when
    // it returns a time-out.
    const std::int64_t before = m_LastCount;
    const ZQAPI_RESULT r =
        FbSdiWaitCount(m_Txf, BlkCmd::kSdiTxfStatus, timeoutMs, ZqFrameCountPollMs(m_Period.PeriodUs()), m_LastCount, value);
    // Each new count and its arrival time feed `m_Period`, from which the next call derives its
    // poll interval. When the count turned negative after being valid, the measurement starts
    // afresh, as the gap would otherwise pass for a very long frame.
    if (ZqSuccess(r))
        m_Period.OnCount(std::int64_t(value), ZqRxFrameEvents::SteadyNowUs());
    else if (m_LastCount < 0 && before >= 0)
        m_Period.Restart();
    return r;
}

}  // namespace Zqapi
