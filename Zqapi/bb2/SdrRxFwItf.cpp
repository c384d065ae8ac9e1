/*
 * Runs the IQ receive path from claiming the device function to handing samples to the reader.
 * Init claims the function, sets up the DMA stream and the blocks and zeroes the IQ rate, so the
 * rates have to be set before SetStreaming can start. While streaming, the device fills the DMA
 * ring, and GetLoad and Read pump it through the unpacker into a second ring, which they measure
 * and empty. Set-up, start and stop gather their register writes into one list and send it as a
 * batch. Release, or Abort after a failed set-up, gives the claim back.
 */
#include "Zqapi/bb2/SdrRxFwItf.h"

#include "Zqapi/device/ZqBb2Device.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>

namespace Zqapi {

// ---------------------------------------------------------------- the DMA receive stream

namespace {
// Has to be the same in operator new and operator delete: memory obtained with an explicit
// alignment must be freed with it.
constexpr std::align_val_t kBb2RxStreamAlign{4096};
}

ZQAPI_RESULT ZqBb2RxStream::Bind(ZqBb2Device& device, const std::string& role, std::int32_t function)
{
    const Bb2DeviceDescriptor& d = device.GetBb2Descriptor();
    if (function < 0 || static_cast<std::size_t>(function) >= d.functions.size()) return ZQAPI_E_CONFIG;
    const auto it = d.streamIndex.find({d.functions[static_cast<std::size_t>(function)].port, role});
    if (it == d.streamIndex.end()) return ZQAPI_E_CONFIG;
    const std::int32_t position = it->second;
    if (!d.HasMember(function, 3, position)) return ZQAPI_E_CONFIG;
    const std::int32_t kind = d.streams[static_cast<std::size_t>(position)].kind;
    if (kind != 0 && kind != 1) return ZQAPI_E_CONFIG;
    // Members change only from here on, so a failed lookup leaves an earlier binding as it was.
    m_stream = position;
    m_streamPart = device.GetDal().GetStreamPart();
    m_bound = m_streamPart != nullptr;
    return m_bound ? ZQAPI_OK : ZQAPI_E_CONFIG;
}

ZQAPI_RESULT ZqBb2RxStream::AllocBuffer(std::int32_t size)
{
    if (size <= 0) return ZQAPI_E_INVALID_ARG;
    if (m_buffer != nullptr) return ZQAPI_E_INIT_ERROR;
    if (!m_bound) return ZQAPI_E_NOT_INITIALIZED;
    // Rounds up to whole blocks of 4096 bytes: 10000 gives 14095 / 4096 = 3 blocks, 12288 bytes.
    // The sum is made in 64 bits because a size near the 32-bit limit would overflow.
    const std::int64_t rounded = (std::int64_t{size} + 4095) / 4096 * 4096;
    // 0x7FFFF000 is the largest multiple of 4096 that an int32 holds; one byte more would round up
    // to 0x80000000.
    if (rounded > 0x7FFFF000) return ZQAPI_E_INVALID_ARG;
    auto* block = static_cast<std::uint8_t*>(
        ::operator new[](static_cast<std::size_t>(rounded), kBb2RxStreamAlign, std::nothrow));
    if (block == nullptr) return ZQAPI_E_OUT_OF_MEM;
    // The members are set only after the stream part has accepted the block. On a refusal the
    // block is freed here, and Free later finds no buffer.
    const ZQAPI_RESULT r = m_streamPart->SetBuffer(m_stream, block, static_cast<std::int32_t>(rounded));
    if (ZqFailed(r)) {
        ::operator delete[](block, kBb2RxStreamAlign);
        return r;
    }
    m_buffer = block;
    m_size = static_cast<std::int32_t>(rounded);
    m_readOffset = 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqBb2RxStream::SetRate(std::int64_t rate)
{
    // The rate is handed over only by the start in SetState, so a change during a run would not
    // reach the device.
    if (m_running != 0) return ZQAPI_E_NOT_IDLE;
    m_rate = rate;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqBb2RxStream::SetState(std::int32_t state)
{
    if (m_buffer == nullptr && state != 0) return ZQAPI_E_NOT_INITIALIZED;
    // Also answers a stop on a stream without a buffer: m_running is then 0, and m_streamPart,
    // which may be null, is not used.
    if (state == m_running) return ZQAPI_OK;
    ZQAPI_RESULT r = ZQAPI_OK;
    if (state == 1) {
        // Both copies of the read position, the local one and the device's, go back to 0 before
        // the start, so that they agree from the first byte.
        m_readOffset = 0;
        r = m_streamPart->SetReadOffset(m_stream, 0);
        if (ZqSuccess(r)) r = m_streamPart->Start(m_stream, m_rate);
    } else if (state == 0) {
        r = m_streamPart->Stop(m_stream);
    } else {
        return ZQAPI_E_INVALID_ARG;
    }
    // Follows the device only on success, so a stop that failed can be asked for again.
    if (ZqSuccess(r)) m_running = state;
    return r;
}

const std::uint8_t* ZqBb2RxStream::GetReadPointer(std::int32_t& available, std::int32_t& contiguous)
{
    available = 0;
    contiguous = 0;
    if (m_running == 0 || m_buffer == nullptr) return nullptr;
    std::int32_t write = 0;
    std::int32_t status = 0;
    // An offset outside the ring is refused, since the fill level computed from it would be
    // meaningless.
    if (ZqFailed(m_streamPart->GetStatus(m_stream, write, status)) || write < 0 || write >= m_size) return nullptr;
    // Distance from read to write position around the ring. With size 8192, write 1000 and read
    // 8000, 1192 bytes are available, but only 192 lie in one piece before the end. Equal offsets
    // count as empty.
    available = (m_size + write - m_readOffset) % m_size;
    contiguous = std::min(m_size - m_readOffset, available);
    return m_buffer + m_readOffset;
}

// Copies without consuming: the bytes stay in the ring until Advance moves the read position.
ZQAPI_RESULT ZqBb2RxStream::Read(std::uint8_t* dst, std::int32_t n)
{
    if (m_running == 0 || m_buffer == nullptr) return ZQAPI_E_IDLE;
    std::int32_t write = 0;
    std::int32_t status = 0;
    const ZQAPI_RESULT r = m_streamPart->GetStatus(m_stream, write, status);
    if (ZqFailed(r)) return r;
    if (write < 0 || write >= m_size) return ZQAPI_E_INTERNAL;
    const std::int32_t available = (m_size + write - m_readOffset) % m_size;
    // A negative n has to stop here, because the casts for memcpy would turn it into a huge
    // length.
    if (n < 0 || available < n) return ZQAPI_E_INVALID_SIZE;
    // A request that crosses the end is copied in two pieces: 500 bytes from offset 8000 of 8192
    // are 192 from the end and 308 from the beginning.
    const std::int32_t first = std::min(n, m_size - m_readOffset);
    std::memcpy(dst, m_buffer + m_readOffset, static_cast<std::size_t>(first));
    if (n > first) std::memcpy(dst + first, m_buffer, static_cast<std::size_t>(n - first));
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqBb2RxStream::Advance(std::int32_t n)
{
    if (m_running == 0 || m_buffer == nullptr) return ZQAPI_E_IDLE;
    if (n < 0) return ZQAPI_E_INVALID_SIZE;
    // Wraps at the ring's size: 8000 + 500 becomes 308 in a ring of 8192. n is not compared with
    // the fill level, so the caller must not pass more than is available.
    const std::int32_t o = static_cast<std::int32_t>((std::int64_t{m_readOffset} + n) % m_size);
    const ZQAPI_RESULT r = m_streamPart->SetReadOffset(m_stream, o);
    // Moves only when the device took the new offset, which keeps both copies equal.
    if (ZqSuccess(r)) m_readOffset = o;
    return r;
}

void ZqBb2RxStream::Free()
{
    if (m_buffer != nullptr) {
        // The device writes into this memory, so the stream is stopped and the buffer withdrawn
        // before the block is deleted. A second call, such as the destructor's, finds no buffer
        // and skips all this.
        m_streamPart->Stop(m_stream);
        m_streamPart->ReleaseBuffer(m_stream);
        ::operator delete[](m_buffer, kBb2RxStreamAlign);
        m_buffer = nullptr;
        m_size = 0;
    }
    m_running = 0;
}

// ---------------------------------------------------------------- the chain's blocks

namespace {

// Ties a role to the name and type it is bound by and to the fields that take its enable and mode
// values, so that the queue helpers work for every block alike.
struct SdrBlockInfo {
    const char* role;
    Bb2BlockType type;
    std::int32_t enableField;
    std::int32_t modeField;
};

// Indexes into the block types' field lists; the named values are 0 DISABLED, 1 ENABLED,
// 2 IDLE, 3 STANDBY, 4 RUN for every type.
constexpr SdrBlockInfo kSdrBlocks[SdrRxFwItf::kRoles] = {
    {"Fx3DataBridgeIn", Bb2BlockType::Fx3DataBridgeIn, 4, 5},
    {"IqBurstFifo", Bb2BlockType::IqBurstFifo, 7, 8},
    {"IqPacker", Bb2BlockType::IqPacker, 4, 7},
    {"RawAdcSelect", Bb2BlockType::Switch, 6, 7},
    {"RawAdcCoupler", Bb2BlockType::Coupler, 4, 5},
    {"IqDownsampler", Bb2BlockType::IqDownsampler, 4, 6},
    {"IqInvert", Bb2BlockType::IqInvert, 4, 6},
    {"IqCoupler", Bb2BlockType::Coupler, 4, 5},
    {"TestModeSelect", Bb2BlockType::Switch, 6, 7},
    {"ConstRateSource", Bb2BlockType::ConstRateSource, 10, 11},
};

// Indexes of named values, meant for QueueWriteNamed; QueueWrite takes the number itself.
constexpr std::int32_t kDisabled = 0, kEnabled = 1, kIdle = 2, kRun = 4;
// Burst FIFO fields and values.
constexpr std::int32_t kFifoDataWidth = 4, kFifoSize = 5, kFifoRxTx = 6, kFifoFlow = 9, kFifoRxOrTx = 10,
                       kFifoFreeClear = 12, kFifoLoadClear = 15, kFifoOverflows = 17;
// Indexes into the FIFO's named values too. The first three name the capabilities Init accepts,
// the last two are settings it writes.
constexpr std::int32_t kRxOnly = 5, kRxOrTx = 7, kRxAndTx = 8, kRx = 9, kVirtualPush = 12;

}  // namespace

void SdrRxFwItf::QueueMode(std::vector<Bb2BrpOp>& ops, Role role, std::int32_t valueIndex) const
{
    // An unbound block is skipped, so the fixed role lists also work without the optional
    // TestModeSelect and after a set-up that failed half-way.
    if (m_blocks[role].bound) m_blocks[role].QueueWriteNamed(ops, kSdrBlocks[role].modeField, valueIndex);
}

void SdrRxFwItf::QueueEnable(std::vector<Bb2BrpOp>& ops, Role role, std::int32_t valueIndex) const
{
    if (m_blocks[role].bound) m_blocks[role].QueueWriteNamed(ops, kSdrBlocks[role].enableField, valueIndex);
}

ZQAPI_RESULT SdrRxFwItf::Send(const std::vector<Bb2BrpOp>& ops)
{
    // Happens when Abort runs before the first block was bound, for instance after a failed buffer
    // allocation.
    if (ops.empty()) return ZQAPI_OK;
    return m_device->GetDal().GetBrpPart()->Execute(ops);
}

std::int32_t SdrRxFwItf::SampleWidthFor(std::int32_t iqRate)
{
    // Narrower samples hold the bit rate down as the sample rate grows: 60 MHz takes 2 x 12 x 60 =
    // 1440 Mbit/s, where 16 bits would need 1920.
    return iqRate < 50000000 ? 16 : iqRate < 66000000 ? 12 : 10;
}

// Expects positive rates with iqRate not above feRate, which Start checks before it calls.
void SdrRxFwItf::DecimationFor(std::int32_t iqRate, std::int32_t feRate, std::int32_t& bypass, std::int32_t& ratio)
{
    const std::int64_t g = std::gcd(std::int64_t{iqRate}, std::int64_t{feRate});
    const std::int64_t num = g > 0 ? iqRate / g : 0;
    const std::int64_t den = g > 0 ? feRate / g : 1;
    // Equal rates reduce to 1 / 1. That ratio would need 2^32, one more than the word can hold, so
    // the down-sampler is bypassed instead.
    if (num == den) {
        bypass = 1;
        ratio = 0;
        return;
    }
    bypass = 0;
    // num / den x 2^32, halves rounded up; the product needs more than 64 bits.
    const __int128 scaled = (static_cast<__int128>(num) << 33) + den;
    // 10 MHz from 40 MHz is 1 / 4: (2^33 + 4) / 8 gives 2^30. For 3 / 4 the word is 3221225472,
    // which the signed output shows as -1073741824 with the same bits.
    ratio = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(scaled / (2 * den))));
}

// ---------------------------------------------------------------- set-up and release

// The probe is asked of the port's "IqDemodRx" function; it asks about "IqDemodRxUsb" instead, the
// function Init claims: a probe of another function tells nothing about the attach that follows,
// and refuses USB receivers that offer only the function they are attached through.
ZQAPI_RESULT ProbeSdrRxAccess(ZqBb2Device& device, std::int32_t port)
{
    std::int32_t function = -1;
    if (!device.GetBb2Descriptor().FindFunction({port, "IqDemodRxUsb"}, function)) return ZQAPI_E_NOT_FOUND;
    // Init claims with 1; the 2 here only asks, so no release follows.
    return device.GetDal().GetDevicePart()->ExclusiveAccess(2, function);
}

ZQAPI_RESULT SdrRxFwItf::Init(ZqBb2Device* device, std::int32_t port, bool exclusive, std::int32_t bufferSize)
{
    if (m_initialised) return ZQAPI_E_INIT_ERROR;
    if (!exclusive) return ZQAPI_E_EXCL_MANDATORY;
    if (device == nullptr) return ZQAPI_E_INVALID_ARG;
    m_device = device;
    if (!device->GetBb2Descriptor().FindFunction({port, "IqDemodRxUsb"}, m_function)) {
        m_device = nullptr;
        m_function = -1;
        return ZQAPI_E_NOT_FOUND;
    }
    ZQAPI_RESULT r = device->GetDal().GetDevicePart()->ExclusiveAccess(1, m_function);
    // m_claimed is still false here, so Abort only resets the members and does not release a
    // function that was never obtained.
    if (ZqFailed(r)) return Abort(r);
    // From here on each failure has to go through Abort, which gives the function back.
    m_claimed = true;
    m_overflowLatched = false;
    m_streaming = 0;

    r = m_rxStream.Bind(*device, "RxData", m_function);
    if (ZqSuccess(r)) r = m_rxStream.AllocBuffer(bufferSize);
    if (ZqFailed(r)) return Abort(r);
    // The host ring is asked for with the requested size, while the DMA buffer may be larger
    // through its rounding; GetBufferSize reports the requested one.
    if (!m_ring.Allocate(bufferSize)) return Abort(ZQAPI_E_OUT_OF_MEM);
    m_bufferSize = bufferSize;

    const Bb2DeviceDescriptor& d = device->GetBb2Descriptor();
    std::vector<Bb2BrpOp> ops;
    // Positions of the queued reads among the batch's results; -1 stands for a read that was not
    // queued.
    std::int32_t reads[4] = {-1, -1, -1, -1};
    // The batch follows this order, which is not the numeric order of Role.
    static constexpr Role kBindOrder[] = {Fx3DataBridgeIn, IqBurstFifo, TestModeSelect, ConstRateSource, IqPacker,
                                          RawAdcSelect, RawAdcCoupler, IqDownsampler, IqInvert, IqCoupler};
    for (Role role : kBindOrder) {
        Bb2BlockProxy& b = m_blocks[role];
        r = b.Bind(kSdrBlocks[role].type, d, device->GetDal(), kSdrBlocks[role].role, m_function);
        if (ZqFailed(r)) {
            // An empty proxy counts as unbound, so later batches leave this role out.
            b = Bb2BlockProxy{};
            if (role == TestModeSelect) continue;  // optional
            return Abort(r);
        }
        QueueEnable(ops, role, kEnabled);
        QueueMode(ops, role, kIdle);
        switch (role) {
        case IqBurstFifo:
            b.QueueWriteNamed(ops, kFifoRxOrTx, kRx);
            b.QueueWriteNamed(ops, kFifoFlow, kVirtualPush);
            b.QueueWrite(ops, kFifoLoadClear, 1);
            b.QueueWrite(ops, kFifoFreeClear, 1);
            reads[0] = b.QueueRead(ops, kFifoRxTx);
            reads[1] = b.QueueRead(ops, kFifoDataWidth);
            reads[2] = b.QueueRead(ops, kFifoSize);
            reads[3] = b.QueueRead(ops, kFifoOverflows);
            break;
        case TestModeSelect: b.QueueWrite(ops, 8, 0); break;
        case ConstRateSource:
            b.QueueWriteNamed(ops, 12, 5);  // INCREMENTING
            b.QueueWrite(ops, 15, 2071261);
            break;
        case IqPacker:
            b.QueueWrite(ops, 8, 16);
            b.QueueWrite(ops, 6, kSamplesPerPacket);
            b.QueueWrite(ops, 5, 0);
            break;
        case RawAdcSelect:
            b.QueueWrite(ops, 8, 0);
            // Queued after the idle above, so this block is already running when Init ends, unlike
            // the others.
            QueueMode(ops, role, kRun);
            break;
        case IqDownsampler:
            b.QueueWrite(ops, 5, 1);
            b.QueueWrite(ops, 7, 0);
            // Makes Start refuse until SetIqSampleRate has given a rate.
            m_iqRate = 0;
            break;
        // m_invert outlives Release, so a new set-up writes the inversion chosen before.
        case IqInvert: b.QueueWrite(ops, 5, m_invert ? 1 : 0); break;
        default: break;
        }
    }
    std::vector<Bb2BrpResult> results;
    // The loop only collected the block requests; they are carried out here, in one go.
    r = m_device->GetDal().GetBrpPart()->Execute(ops, results);
    if (ZqFailed(r)) return Abort(r);
    // Leaves the output untouched and answers false when the batch returned no such result.
    auto value = [&](std::int32_t index, std::int32_t& out) {
        if (index < 0 || static_cast<std::size_t>(index) >= results.size()) return false;
        out = results[static_cast<std::size_t>(index)].wideReadValue;
        return true;
    };
    // Without the capability or the overflow counter the chain cannot be checked or watched.
    if (!value(reads[0], m_rxTxCapability) || !value(reads[3], m_overflowBase)) return Abort(ZQAPI_E_NOT_SUPPORTED);
    // Width and size are taken when present; their absence does not fail the set-up.
    value(reads[1], m_dataWidth);
    value(reads[2], m_fifoSize);
    const auto& fifoValues = m_blocks[IqBurstFifo].values;
    // The capability is compared through the block's own value table, and an entry not marked
    // valid matches nothing.
    auto is = [&](std::int32_t index) {
        return fifoValues[static_cast<std::size_t>(index)].valid &&
               fifoValues[static_cast<std::size_t>(index)].value == m_rxTxCapability;
    };
    if (!is(kRxOnly) && !is(kRxOrTx) && !is(kRxAndTx)) return Abort(ZQAPI_E_NOT_SUPPORTED);
    // Set last, so the rate, streaming and data calls are refused until the whole set-up has
    // succeeded.
    m_initialised = true;
    return ZQAPI_OK;
}

// Undoes a set-up that stopped at any point and returns the error it was given. Failures of the
// clean-up itself are ignored, so the caller sees the first cause.
ZQAPI_RESULT SdrRxFwItf::Abort(ZQAPI_RESULT error)
{
    if (m_claimed) {
        DisableAll();
        m_rxStream.Free();
        m_device->GetDal().GetDevicePart()->ReleaseExclusiveAccess(m_function);
    }
    for (auto& b : m_blocks) b = Bb2BlockProxy{};
    m_initialised = m_claimed = false;
    m_device = nullptr;
    return error;
}

ZQAPI_RESULT SdrRxFwItf::Release()
{
    // False on a second call or after Abort, so the destructor may follow either one.
    if (m_claimed) {
        // Called directly and not through SetStreaming, so the blocks are sent to idle even when
        // m_streaming is already 0.
        Stop();
        m_streaming = 0;
        DisableAll();
        // The blocks are disabled before the ring they feed is freed, and the function is given
        // back last, when nothing uses it any more.
        m_rxStream.Free();
        m_device->GetDal().GetDevicePart()->ReleaseExclusiveAccess(m_function);
    }
    for (auto& b : m_blocks) b = Bb2BlockProxy{};
    m_initialised = m_claimed = false;
    m_device = nullptr;
    return ZQAPI_OK;
}

ZQAPI_RESULT SdrRxFwItf::DisableAll()
{
    std::vector<Bb2BrpOp> ops;
    for (Role role : {Fx3DataBridgeIn, IqBurstFifo, TestModeSelect, IqPacker, RawAdcSelect, RawAdcCoupler,
                      IqDownsampler, IqInvert, IqCoupler}) {
        // Each block goes to idle before it is disabled.
        QueueMode(ops, role, kIdle);
        QueueEnable(ops, role, kDisabled);
    }
    return Send(ops);
}

// ---------------------------------------------------------------- start and stop

ZQAPI_RESULT SdrRxFwItf::SetStreaming(std::int32_t state)
{
    if (!m_initialised) return ZQAPI_E_NOT_INITIALIZED;
    if (state != 0 && state != 1) return ZQAPI_E_INVALID_ARG;
    // A repeated start ends here and so does not clear the ring of a running stream.
    if (state == m_streaming) return ZQAPI_OK;
    const ZQAPI_RESULT r = state == 1 ? Start() : Stop();
    // Keeps the old state on failure, so the same request can be repeated.
    if (ZqSuccess(r)) m_streaming = state;
    return r;
}

ZQAPI_RESULT SdrRxFwItf::Start()
{
    // The down-sampler only decimates.
    if (m_iqRate < 1 || m_feRate < 1 || m_iqRate > m_feRate) return ZQAPI_E_INVALID_PARS;
    m_ring.Clear();
    // One width serves the unpacker, the stream rate and the packer; if they differed, the packets
    // would be unpacked wrongly.
    const std::int32_t w = SampleWidthFor(m_iqRate);
    ZQAPI_RESULT r = m_unpacker.Configure(&m_rxStream, &m_ring, false, kSamplesPerPacket, w);
    if (ZqFailed(r)) return r;
    r = m_rxStream.SetRate(std::int64_t{w} * m_iqRate * 2);
    // The DMA stream runs before the blocks do, so the first packets already find a buffer.
    if (ZqSuccess(r)) r = m_rxStream.SetState(1);
    if (ZqFailed(r)) return r;
    std::int32_t bypass = 1, ratio = 0;
    DecimationFor(m_iqRate, m_feRate, bypass, ratio);
    std::vector<Bb2BrpOp> ops;
    m_blocks[IqDownsampler].QueueWrite(ops, 5, bypass);
    m_blocks[IqDownsampler].QueueWrite(ops, 7, ratio);
    m_blocks[IqPacker].QueueWrite(ops, 8, w);
    m_blocks[IqPacker].QueueWrite(ops, 6, kSamplesPerPacket);
    m_blocks[IqPacker].QueueWrite(ops, 5, 0);
    m_blocks[IqBurstFifo].QueueWrite(ops, kFifoLoadClear, 1);
    m_blocks[IqBurstFifo].QueueWrite(ops, kFifoFreeClear, 1);
    // The bridge and the FIFO are set running ahead of the blocks that feed them; Stop uses
    // exactly the reverse order.
    for (Role role : {Fx3DataBridgeIn, IqBurstFifo, TestModeSelect, IqPacker, RawAdcSelect, RawAdcCoupler,
                      IqDownsampler, IqInvert, IqCoupler, ConstRateSource})
        QueueMode(ops, role, kRun);
    r = Send(ops);
    if (ZqFailed(r)) m_rxStream.SetState(0);  // not left running behind a refused start
    return r;
}

ZQAPI_RESULT SdrRxFwItf::Stop()
{
    std::vector<Bb2BrpOp> ops;
    for (Role role : {ConstRateSource, IqCoupler, IqInvert, IqDownsampler, RawAdcCoupler, RawAdcSelect, IqPacker,
                      TestModeSelect, IqBurstFifo, Fx3DataBridgeIn})
        QueueMode(ops, role, kIdle);
    const ZQAPI_RESULT sent = Send(ops);
    // Stopped even when the batch failed, so the DMA does not go on because of a refused register
    // write. The batch's error is the one reported first.
    const ZQAPI_RESULT stopped = m_rxStream.SetState(0);
    m_ring.Clear();
    return ZqFailed(sent) ? sent : stopped;
}

// ---------------------------------------------------------------- rates and inversion

ZQAPI_RESULT SdrRxFwItf::SetIqSampleRate(std::int32_t rate)
{
    if (!m_initialised) return ZQAPI_E_NOT_INITIALIZED;
    // Repeating the current rate is accepted while streaming. The value itself is not judged here;
    // Start refuses rates below 1.
    if (rate != m_iqRate && m_streaming == 1) return ZQAPI_E_NOT_IDLE;
    m_iqRate = rate;
    return ZQAPI_OK;
}

ZQAPI_RESULT SdrRxFwItf::SetFrontEndRate(std::int32_t rate)
{
    if (!m_initialised) return ZQAPI_E_NOT_INITIALIZED;
    if (rate != m_feRate && m_streaming == 1) return ZQAPI_E_NOT_IDLE;
    m_feRate = rate;
    return ZQAPI_OK;
}

ZQAPI_RESULT SdrRxFwItf::SetSpectralInversion(std::int32_t invert)
{
    if (!m_initialised) return ZQAPI_E_NOT_INITIALIZED;
    // Only the low byte counts: 0x100 means off, 0x101 means on.
    const bool value = (invert & 0xFF) != 0;
    if (value == m_invert) return ZQAPI_OK;
    const ZQAPI_RESULT r = m_blocks[IqInvert].WriteField(5, value ? 1 : 0);
    // Changes only after the register write succeeded; otherwise the comparison above would
    // swallow the next attempt.
    if (ZqSuccess(r)) m_invert = value;
    return r;
}

ZQAPI_RESULT SdrRxFwItf::GetSpectralInversion(bool& invert) const
{
    if (!m_initialised) return ZQAPI_E_NOT_INITIALIZED;
    invert = m_invert;
    return ZQAPI_OK;
}

ZQAPI_RESULT SdrRxFwItf::GetBufferSize(std::int32_t& size) const
{
    if (!m_initialised) return ZQAPI_E_NOT_INITIALIZED;
    size = m_bufferSize;
    return ZQAPI_OK;
}

// ---------------------------------------------------------------- data and flags

ZQAPI_RESULT SdrRxFwItf::GetLoad(std::int32_t& load)
{
    if (!m_initialised) return ZQAPI_E_NOT_INITIALIZED;
    if (m_streaming == 1) {
        // A failed pump is answered with its error (the output untouched), not with success: a
        // success without a count would hide a stream that no longer delivers.
        const ZQAPI_RESULT r = m_unpacker.Pump();
        if (ZqFailed(r)) return r;
    }
    // While stopped this is 0, since Stop empties the ring.
    load = m_ring.GetLoad();
    return ZQAPI_OK;
}

ZQAPI_RESULT SdrRxFwItf::Read(std::uint8_t* dst, std::int32_t n)
{
    if (!m_initialised) return ZQAPI_E_NOT_INITIALIZED;
    if (m_streaming != 1) return ZQAPI_E_IDLE;
    if (n < 0 || (n > 0 && dst == nullptr)) return ZQAPI_E_INVALID_ARG;
    const ZQAPI_RESULT pumped = m_unpacker.Pump();
    // A pump error matters only when too few bytes wait; data that already arrived is still
    // delivered. On a shortfall nothing is taken from the ring.
    if (m_ring.GetLoad() < n) return ZqFailed(pumped) ? pumped : ZQAPI_E_INVALID_BUF;
    m_ring.Read(dst, n);
    return ZQAPI_OK;
}

ZQAPI_RESULT SdrRxFwItf::ClearFlags(std::int32_t flags)
{
    if (!m_initialised) return ZQAPI_E_NOT_INITIALIZED;
    // Overflow is the only flag kept here, so other bits succeed without a register access.
    if ((flags & 2) == 0) return ZQAPI_OK;
    // The current count becomes the new base, so overflows up to now are no longer reported.
    const ZQAPI_RESULT r = m_blocks[IqBurstFifo].ReadField(kFifoOverflows, m_overflowBase);
    if (ZqSuccess(r)) m_overflowLatched = false;
    return r;
}

ZQAPI_RESULT SdrRxFwItf::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    if (!m_initialised) return ZQAPI_E_NOT_INITIALIZED;
    status = latched = 0;
    std::int32_t count = 0;
    const ZQAPI_RESULT r = m_blocks[IqBurstFifo].ReadField(kFifoOverflows, count);
    if (ZqFailed(r)) return r;
    // With base 5 and counter 7, status and latched are both 2 and the base becomes 7. If the
    // counter stays at 7, the next call gives status 0 but latched 2, until ClearFlags. Testing
    // for a difference, not for growth, also catches a counter that wrapped.
    if (count != m_overflowBase) {
        m_overflowLatched = true;
        status = 2;
    }
    if (m_overflowLatched) latched = 2;
    m_overflowBase = count;
    return ZQAPI_OK;
}

}  // namespace Zqapi
