// The SDI blocks of second-generation ports through the access layer.

#include "Zqapi/matrix/channel/Bb2SdiDevices.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "Zqapi/device/ZqBb2Device.h"

namespace Zqapi {

namespace {

// Field numbers handed to the block proxies for reading and writing.
constexpr std::int32_t kMode = 5, kWordWidth = 6, kFrameCount = 7, kUnderflow = 8, kLocked = 9, kVidStd = 10,
                       kLinkStd = 11, kOutputDelay = 12;
// Values written to the block's fields. Modes count up from kIdle: the modes 0, 1 and 2 that
// callers pass are written as 2, 3 and 4.
constexpr std::int32_t kEnabled = 1, kIdle = 2;

// Looks the stream up by the function's port and the given name, then accepts it only if the
// descriptor also lists it as a member of that function. The function index must be valid, as it
// is used unchecked; stream is set on success only.
ZQAPI_RESULT FindStream(ZqBb2Device& device, std::int32_t function, const char* name, std::int32_t& stream)
{
    const Bb2DeviceDescriptor& d = device.GetBb2Descriptor();
    const auto it = d.streamIndex.find({d.functions[static_cast<std::size_t>(function)].port, name});
    if (it == d.streamIndex.end() || !d.HasMember(function, 3, it->second))
        return ZQAPI_E_NOT_FOUND;
    stream = it->second;
    return ZQAPI_OK;
}

// Waits up to `timeoutMs` for the block's frame counter to move on from `last`, reading it every
// `pollMs`.
ZQAPI_RESULT WaitCount(const Bb2BlockProxy& block, std::int32_t timeoutMs, std::int32_t pollMs, std::int64_t& last,
                       std::uint32_t& value)
{
    // A negative timeout counts as 0, and the counter is still read once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        std::int32_t count = 0;
        const ZQAPI_RESULT r = block.ReadField(kFrameCount, count);
        if (ZqFailed(r))
            return r;
        // Any difference counts, a step backwards included. Frames that pass between two polls
        // merge into one event: with a last count of 10 and a reading of 13, only 13 is reported.
        if (count != last) {
            last = count;
            value = std::uint32_t(count);
            return ZQAPI_OK;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return ZQAPI_E_TIMEOUT;
        // The sleep is cut to the time left, so the wait does not sleep past the deadline on
        // purpose, and the counter is read once more after it.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(std::max(pollMs, kMinFrameCountPollMs)), deadline - now));
    }
}

// Binds the proxy to the function's block of the given role and leaves the block enabled but idle,
// so that nothing runs until a mode is set.
ZQAPI_RESULT BindBlock(Bb2BlockProxy& block, ZqBb2Device& device, const char* role, std::int32_t function)
{
    const ZQAPI_RESULT r = block.Bind(Bb2BlockType::SdiBlock, device.GetBb2Descriptor(), device.GetDal(), role, function);
    if (ZqFailed(r))
        return r;
    // Both writes go out as one batch; if neither was queued there is nothing to execute and the
    // bind still succeeds.
    std::vector<Bb2BrpOp> ops;
    block.QueueWriteNamed(ops, 4, kEnabled);
    block.QueueWriteNamed(ops, kMode, kIdle);
    return ops.empty() ? ZQAPI_OK : device.GetDal().GetBrpPart()->Execute(ops);
}

}  // namespace

// ---- Receive ----

ZQAPI_RESULT Bb2SdiRxDevice::Bind(ZqBb2Device& device, std::int32_t port)
{
    if (port < 1 || port > device.NumPorts())
        return ZQAPI_E_NO_SUCH_PORT;
    if (!device.GetBb2Descriptor().FindFunction({port, "SdiRx"}, m_Function))
        return ZQAPI_E_NOT_FOUND;
    ZQAPI_RESULT r = FindStream(device, m_Function, "SdiRxData", m_Stream);
    if (ZqSuccess(r))
        r = BindBlock(m_Block, device, "CHSDIRX", m_Function);
    if (ZqFailed(r))
        return r;
    // Set last, once the stream and the block are both bound. Configure, SetRxState and
    // GetRxStatus take a null device as not initialized.
    m_Device = &device;
    return ZQAPI_OK;
}

ZQAPI_RESULT Bb2SdiRxDevice::Configure(const ZqChsdirxConfig& config, std::uint8_t* ring, std::int64_t size)
{
    if (m_Device == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    // The limit lies 4096 bytes below 2^31, so the cast to 32 bits further down cannot overflow.
    if (size > 0x7FFFF000)
        return ZQAPI_E_INVALID_ARG;
    // The stream's rate: the frames' bytes, twice over.
    m_RingRate = std::max<std::int64_t>(config.m_RingSize, 1) * 8 * 2;
    m_Events.SetQuarterPeriodUs(config.m_QuarterPeriodUs);
    // The rate computed above is not used here but when SetRxState starts the stream, so Configure
    // has to come before the start.
    return m_Device->GetDal().GetStreamPart()->SetBuffer(m_Stream, ring, std::int32_t(size));
}

void Bb2SdiRxDevice::ReleaseRing()
{
    if (m_Device != nullptr)
        m_Device->GetDal().GetStreamPart()->ReleaseBuffer(m_Stream);
}

ZQAPI_RESULT Bb2SdiRxDevice::GetWordWidth(std::int32_t& bits)
{
    return m_Block.ReadField(kWordWidth, bits);
}

ZQAPI_RESULT Bb2SdiRxDevice::SetRxState(std::int32_t state)
{
    if (m_Device == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    ZqBb2Dal_Stream* stream = m_Device->GetDal().GetStreamPart();
    std::vector<Bb2BrpOp> ops;
    // State 1 runs the block with mode 4; any other state idles it. The block is switched before
    // the stream is touched, so a failed write leaves the stream as it was.
    m_Block.QueueWriteNamed(ops, kMode, state == 1 ? 4 : kIdle);
    ZQAPI_RESULT r = m_Device->GetDal().GetBrpPart()->Execute(ops);
    if (ZqFailed(r))
        return r;
    m_Events.DropMiddle();
    if (state != 1)
        return stream->Stop(m_Stream);
    m_Events.Restart();
    // The read offset goes back to 0 before the stream starts, so the reader begins at the head of
    // the ring.
    r = stream->SetReadOffset(m_Stream, 0);
    return ZqSuccess(r) ? stream->Start(m_Stream, m_RingRate) : r;
}

std::int64_t Bb2SdiRxDevice::GetWriteOffset()
{
    // A missing device or a failed status call also gives 0, which a caller cannot tell from a
    // real offset of 0.
    std::int32_t write = 0, status = 0;
    if (m_Device == nullptr || ZqFailed(m_Device->GetDal().GetStreamPart()->GetStatus(m_Stream, write, status)))
        return 0;
    return write;
}

void Bb2SdiRxDevice::SetReadOffset(std::int64_t offset)
{
    if (m_Device != nullptr)
        m_Device->GetDal().GetStreamPart()->SetReadOffset(m_Stream, std::int32_t(offset));
}

ZQAPI_RESULT Bb2SdiRxDevice::WaitFrameEvent(std::int32_t timeoutMs, std::uint32_t& value, std::uint32_t& second,
                                            std::uint8_t& flags)
{
    // An event already pending is handed out at once, without asking the device.
    if (m_Events.TakeMiddle(value, second, flags))
        return ZQAPI_OK;
    // The stream moves on when asked for its status.
    GetWriteOffset();
    // The wait gets two callbacks: one waits for the frame counter for a slice of the timeout, the
    // other reads the lock state. The poll interval is fetched anew for each slice.
    return m_Events.Wait(
        timeoutMs, value, second, flags,
        [this](std::int32_t slice, std::int64_t& last, std::uint32_t& v) {
            return WaitCount(m_Block, slice, m_Events.PollMs(), last, v);
        },
        [this](bool& locked) {
            std::int32_t field = 0;
            const ZQAPI_RESULT r = m_Block.ReadField(kLocked, field);
            locked = field != 0;
            return r;
        });
}

ZQAPI_RESULT Bb2SdiRxDevice::GetRxStatus(ZqChsdirxStatus& status)
{
    status = ZqChsdirxStatus();
    if (m_Device == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    // The stream moves on when asked for its status.
    GetWriteOffset();
    // Values are read into locals and copied after the last read succeeded, so a failure returns a
    // default status and not a half-filled one.
    std::int32_t locked = 0, standard = -1, link = -1;
    ZQAPI_RESULT r = m_Block.ReadField(kLocked, locked);
    if (ZqSuccess(r))
        r = m_Block.ReadField(kVidStd, standard);
    if (ZqSuccess(r))
        r = m_Block.ReadField(kLinkStd, link);
    if (ZqFailed(r))
        return r;
    status.m_Locked = locked != 0;
    status.m_VidStd = standard;
    status.m_LinkStd = link;
    return ZQAPI_OK;
}

// ---- Receive slave ports ----

ZQAPI_RESULT Bb2SdiRxSlavePorts::AttachPorts(const std::vector<std::int32_t>& ports, std::int32_t, bool)
{
    // A second set of ports is refused while one is attached.
    if (!m_Ports.empty())
        return ZQAPI_E_IN_USE;
    // Blocks are bound in a local vector and moved into the members after the last port succeeded.
    // If the third port fails, m_Blocks and m_Ports stay empty, though the first two blocks have
    // already been enabled and idled.
    std::vector<Bb2BlockProxy> blocks(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        std::int32_t function = -1;
        if (ports[i] < 1 || ports[i] > m_Device->NumPorts())
            return ZQAPI_E_NO_SUCH_PORT;
        if (!m_Device->GetBb2Descriptor().FindFunction({ports[i], "SdiRx"}, function))
            return ZQAPI_E_NOT_FOUND;
        const ZQAPI_RESULT r = BindBlock(blocks[i], *m_Device, "CHSDIRX", function);
        if (ZqFailed(r))
            return r;
    }
    m_Blocks = std::move(blocks);
    m_Ports = ports;
    return ZQAPI_OK;
}

ZQAPI_RESULT Bb2SdiRxSlavePorts::SetOperationalMode(std::int32_t mode)
{
    // Slave receivers have no middle mode: 1 is raised to 2, so the value written is 2 for modes
    // up to 0 and 4 for modes from 1 up.
    const std::int32_t sent = mode == 1 ? 2 : std::clamp(mode, 0, 2);
    for (const Bb2BlockProxy& block : m_Blocks) {
        std::vector<Bb2BrpOp> ops;
        block.QueueWriteNamed(ops, kMode, kIdle + sent);
        if (ops.empty())
            continue;
        // Ports are switched one after another; an error stops the loop with the earlier ports
        // already in the new mode.
        const ZQAPI_RESULT r = m_Device->GetDal().GetBrpPart()->Execute(ops);
        if (ZqFailed(r))
            return r;
    }
    return ZQAPI_OK;
}

// ---- Transmit ----

ZQAPI_RESULT Bb2SdiTxDevice::Bind(ZqBb2Device& device, std::int32_t port)
{
    if (port < 1 || port > device.NumPorts())
        return ZQAPI_E_NO_SUCH_PORT;
    if (!device.GetBb2Descriptor().FindFunction({port, "SdiTx"}, m_Function))
        return ZQAPI_E_NOT_FOUND;
    ZQAPI_RESULT r = FindStream(device, m_Function, "SdiTxData", m_Stream);
    // The order of the names has to match the indexes kFifo, kTxf, kTxp and kPhy, by which the
    // other methods pick a block.
    static const char* const kRoles[kNumBlocks] = {"BURSTFIFO", "SDITXF", "SDITXP", "SDITXPHY"};
    for (int i = 0; i < kNumBlocks && ZqSuccess(r); ++i)
        r = BindBlock(m_Blocks[i], device, kRoles[i], m_Function);
    if (ZqFailed(r))
        return r;
    m_Device = &device;
    return ZQAPI_OK;
}

ZQAPI_RESULT Bb2SdiTxDevice::AttachRing(std::uint8_t* ring, std::int64_t size)
{
    if (m_Device == nullptr)
        return ZQAPI_E_NOT_SUPPORTED;
    if (size > 0x7FFFF000)
        return ZQAPI_E_INVALID_ARG;
    m_Started = false;
    const ZQAPI_RESULT r = m_Device->GetDal().GetStreamPart()->SetBuffer(m_Stream, ring, std::int32_t(size));
    // The ring and its size are remembered on success only, as ClearRing attaches the same memory
    // again from them.
    if (ZqSuccess(r)) {
        m_Ring = ring;
        m_RingSize = size;
    }
    return r;
}

void Bb2SdiTxDevice::ReleaseRing()
{
    if (m_Device != nullptr)
        m_Device->GetDal().GetStreamPart()->ReleaseBuffer(m_Stream);
    m_Started = false;
    m_Ring = nullptr;
    m_RingSize = 0;
}

ZQAPI_RESULT Bb2SdiTxDevice::ClearRing()
{
    if (m_Device == nullptr || m_Ring == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    // The ring is cleared by releasing and attaching it again, which is refused while the stream
    // runs.
    if (m_Started)
        return ZQAPI_E_NOT_IDLE;
    // Copies are needed because ReleaseRing resets both members before the ring is attached again.
    std::uint8_t* ring = m_Ring;
    const std::int64_t size = m_RingSize;
    ReleaseRing();
    return AttachRing(ring, size);
}

std::int64_t Bb2SdiTxDevice::GetReadOffset()
{
    std::int32_t read = 0, status = 0;
    if (m_Device == nullptr || ZqFailed(m_Device->GetDal().GetStreamPart()->GetStatus(m_Stream, read, status)))
        return 0;
    return read;
}

void Bb2SdiTxDevice::SetWriteOffset(std::int64_t offset)
{
    // The same stream call serves both directions: it takes the host's own position, which is the
    // read offset on receive and the write offset here.
    if (m_Device != nullptr)
        m_Device->GetDal().GetStreamPart()->SetReadOffset(m_Stream, std::int32_t(offset));
}

ZQAPI_RESULT Bb2SdiTxDevice::SetDmaState(std::int32_t state)
{
    if (m_Device == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    ZqBb2Dal_Stream* stream = m_Device->GetDal().GetStreamPart();
    // State 3 starts the stream and any other state stops it. m_Started makes repeated calls
    // harmless: a second start or stop returns ZQAPI_OK without reaching the stream.
    if (state == 3) {
        if (m_Started)
            return ZQAPI_OK;
        const ZQAPI_RESULT r = stream->Start(m_Stream, 1);
        // A failed start leaves the flag clear, so a later call tries again.
        m_Started = ZqSuccess(r);
        return r;
    }
    if (!m_Started)
        return ZQAPI_OK;
    // Cleared before the call, so the stream counts as stopped whatever Stop returns.
    m_Started = false;
    return stream->Stop(m_Stream);
}

// Gives null for the slaves, which are not a single block, and for unknown values; SetMode treats
// null as nothing to do.
Bb2BlockProxy* Bb2SdiTxDevice::BlockOf(ZqSdiTxBlock block)
{
    switch (block) {
    case ZqSdiTxBlock::BurstFifo:
        return &m_Blocks[kFifo];
    case ZqSdiTxBlock::SdiTxf:
        return &m_Blocks[kTxf];
    case ZqSdiTxBlock::SdiTxp:
        return &m_Blocks[kTxp];
    case ZqSdiTxBlock::SdiTxPhy:
        return &m_Blocks[kPhy];
    default:
        return nullptr;
    }
}

ZQAPI_RESULT Bb2SdiTxDevice::AttachSlavePorts(const std::vector<std::int32_t>& ports)
{
    if (m_Device == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    if (!m_SlavePorts.empty())
        return ZQAPI_E_IN_USE;
    // The two vectors run parallel to the port list: entry i of each belongs to ports[i]. SetMode
    // and SetSlaveDelays rely on that, so the three members are replaced together and only after
    // every port was bound.
    std::vector<Bb2BlockProxy> txp(ports.size()), phy(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        std::int32_t function = -1;
        if (ports[i] < 1 || ports[i] > m_Device->NumPorts())
            return ZQAPI_E_NO_SUCH_PORT;
        if (!m_Device->GetBb2Descriptor().FindFunction({ports[i], "SdiTx"}, function))
            return ZQAPI_E_NOT_FOUND;
        ZQAPI_RESULT r = BindBlock(txp[i], *m_Device, "SDITXP", function);
        if (ZqSuccess(r))
            r = BindBlock(phy[i], *m_Device, "SDITXPHY", function);
        if (ZqFailed(r))
            return r;
    }
    m_SlaveTxp = std::move(txp);
    m_SlavePhy = std::move(phy);
    m_SlavePorts = ports;
    return ZQAPI_OK;
}

ZQAPI_RESULT Bb2SdiTxDevice::SetMode(ZqSdiTxBlock block, std::int32_t mode)
{
    if (block == ZqSdiTxBlock::Slaves) {
        // In the chain's order: the protocol block first, the physical layer after it.
        const std::int32_t m = std::clamp(mode, 0, 2);
        for (std::size_t i = 0; i < m_SlavePorts.size(); ++i) {
            std::vector<Bb2BrpOp> ops;
            // The protocol block has no middle mode and runs as soon as the mode is not 0. Mode 0
            // writes 2 to both blocks, mode 1 writes 4 here and 3 to the physical layer, mode 2
            // writes 4 to both.
            m_SlaveTxp[i].QueueWriteNamed(ops, kMode, kIdle + (m == 0 ? 0 : 2));
            m_SlavePhy[i].QueueWriteNamed(ops, kMode, kIdle + m);
            if (ops.empty())
                continue;
            const ZQAPI_RESULT r = m_Device->GetDal().GetBrpPart()->Execute(ops);
            if (ZqFailed(r))
                return r;
        }
        return ZQAPI_OK;
    }
    Bb2BlockProxy* b = BlockOf(block);
    // A block that was not bound is skipped with ZQAPI_OK, so a caller may set modes without
    // knowing which blocks the port has.
    if (b == nullptr || !b->bound)
        return ZQAPI_OK;
    std::vector<Bb2BrpOp> ops;
    b->QueueWriteNamed(ops, kMode, kIdle + std::clamp(mode, 0, 2));
    return ops.empty() ? ZQAPI_OK : m_Device->GetDal().GetBrpPart()->Execute(ops);
}

ZQAPI_RESULT Bb2SdiTxDevice::SetPhyDelay(std::int32_t ns)
{
    return m_Blocks[kPhy].WriteField(kOutputDelay, ns);
}

ZQAPI_RESULT Bb2SdiTxDevice::SetSlaveDelays(const std::vector<std::pair<std::int32_t, std::int32_t>>& delays)
{
    // Delays are written in list order. An unknown port ends the loop, and the delays ahead of it
    // stay in force.
    for (const auto& [port, ns] : delays) {
        const auto it = std::find(m_SlavePorts.begin(), m_SlavePorts.end(), port);
        if (it == m_SlavePorts.end())
            return ZQAPI_E_NO_SUCH_PORT;
        const ZQAPI_RESULT r = m_SlavePhy[std::size_t(it - m_SlavePorts.begin())].WriteField(kOutputDelay, ns);
        if (ZqFailed(r))
            return r;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT Bb2SdiTxDevice::SetSlaveMasterDelay(std::int32_t ns)
{
    for (Bb2BlockProxy& phy : m_SlavePhy) {
        const ZQAPI_RESULT r = phy.WriteField(kOutputDelay, ns);
        if (ZqFailed(r))
            return r;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT Bb2SdiTxDevice::GetTxfWordWidth(std::int32_t& bits)
{
    return m_Blocks[kTxf].ReadField(kWordWidth, bits);
}

ZQAPI_RESULT Bb2SdiTxDevice::GetPhyStatus(std::int32_t& status)
{
    // The offset is not needed; the call asks for the stream's status, which lets the stream move
    // on before the field is read.
    GetReadOffset();
    return m_Blocks[kPhy].ReadField(kUnderflow, status);
}

ZQAPI_RESULT Bb2SdiTxDevice::GetFifo(std::int64_t& size, std::int64_t& level)
{
    // No fill level is read here: both values are 0 and the call succeeds.
    size = level = 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT Bb2SdiTxDevice::ClearFifoFlags(std::int32_t)
{
    // The argument is ignored, since the one underflow field is cleared as a whole.
    return m_Blocks[kPhy].WriteField(kUnderflow, 0);
}

ZQAPI_RESULT Bb2SdiTxDevice::WaitTxfEvent(std::int32_t timeoutMs, std::uint32_t& value, std::uint32_t& second,
                                          std::uint8_t& flags, ZqTimeOfDay& time, std::uint8_t& flags2)
{
    // Only value carries information from the counter; the other outputs are zero on every return.
    second = 0;
    flags = flags2 = 0;
    time = {};
    GetReadOffset();
    // The counter names the last frame sent; -1 (nothing sent since the PHY started) is no event.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        // The time left is worked out again each round, because a negative count uses up part of
        // the timeout without ending the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const ZQAPI_RESULT r =
            WaitCount(m_Blocks[kTxf], std::max<std::int32_t>(std::int32_t(left.count()), 0), ZqFrameCountPollMs(m_Period.PeriodUs()),
                      m_LastCount, value);
        // A negative count restarts the period measurement, as the gap to the next frame would not
        // be a frame period. WaitCount has already stored it in m_LastCount, so after a fall from
        // 41 to -1 the next change, such as 0, is the event returned.
        if (ZqSuccess(r) && std::int32_t(value) >= 0)
            m_Period.OnCount(std::int32_t(value), ZqRxFrameEvents::SteadyNowUs());
        else if (ZqSuccess(r))
            m_Period.Restart();
        if (ZqFailed(r) || std::int32_t(value) >= 0)
            return r;
        // Reached after a negative count only; without this test such a count at the deadline
        // would start another round.
        if (std::chrono::steady_clock::now() >= deadline)
            return ZQAPI_E_TIMEOUT;
    }
}

}  // namespace Zqapi
