/*
 * Receives SDI frames or an ASI transport stream from one card port into a caller's buffer. The
 * cached I/O standard, read through IsAsi(), decides whether a call goes to the port HAL or to the
 * frame buffer and a software FIFO. Attach and SetIoConfigItem end in SetRxMode, which sizes that
 * FIFO; SetRxControl(1) then starts the thread that fills it, and ReadSdi drains it. m_Lock covers
 * configuration and the read side, while the thread announces new data through m_DataMutex and
 * m_DataArrived. SpiInpChannel at the end adds two cached configuration values and two queries.
 */
#include "Zqapi/inpchannel/FrmBufInpChannel.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "Zqapi/device/Device.h"
#include "Zqapi/sdi/SdiTiming.h"
#include "Zqapi/sdi/ZqVidStdUtilities.h"

namespace Zqapi {

namespace {

constexpr std::int32_t kFbAsiRxMode = 17;
constexpr std::int32_t kFbSdiRxMode = 0x5100;
constexpr std::int32_t kFbBufferMode = 0x10002;
// With 64-byte alignment ReadAsi is left with at most 63 bytes for the head and 63 for the tail,
// 126 in all, which the 128 bounce bytes can take.
constexpr std::int32_t kFbMaxAlignment = 64;  // head and tail must fit the bounce buffer

// Rounds a pointer up to a multiple of `to`: an address 16 past a 64-byte boundary moves on by 48,
// and an aligned one stays put because of the outer modulo. It may skip up to to - 1 bytes, so
// callers allocate extra room.
std::uint8_t* FbAlign(std::uint8_t* p, std::uintptr_t to)
{
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    return p + (to - a % to) % to;
}

}  // namespace

FrmBufInpChannel::FrmBufInpChannel(std::int32_t portIndex)
    : NonIpInpChannel(portIndex), m_BounceStore(new std::uint8_t[kBounceBytes + 64])
{
    m_Bounce = FbAlign(m_BounceStore.get(), 64);
}

FrmBufInpChannel::~FrmBufInpChannel()
{
    // The thread uses m_FrameBuf and the FIFO, so it is joined before the frame buffer is detached
    // and the members go. Destroying a joinable std::thread would also terminate the program.
    StopReceive();
    m_FrameBuf.Detach();
}

// ---- Attaching and configuration ----

ZQAPI_RESULT FrmBufInpChannel::AttachFrameBuffer()
{
    ZQAPI_RESULT r = m_FrameBuf.AttachInputPort(m_device, m_portIndex + 1, 1);
    if (ZqFailed(r)) return r;
    return m_FrameBuf.SetRxMode(kFbBufferMode, 0, 0);
}

ZQAPI_RESULT FrmBufInpChannel::Attach(Device* device, bool exclusive)
{
    if (!exclusive) return ZQAPI_E_EXCL_MANDATORY;
    ZQAPI_RESULT r = NonIpInpChannel::Attach(device, true);
    if (ZqFailed(r)) return r;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        m_Overflow = 0;
        m_OverflowLatched = 0;
        m_RxControl = 0;
    }
    std::int64_t alignment = 0;
    // The property counts bits in its low 16 bits: 512 gives 64 bytes. If it cannot be read, or is
    // below 8 and would divide down to 0, 32 bytes are assumed.
    m_DmaAlignment = ZqSuccess(m_portHal->GetProperty("DMA_MEM_ALIGNMENT", alignment)) && (alignment & 0xFFFF) >= 8
                         ? std::int32_t((alignment & 0xFFFF) / 8)
                         : 32;
    if (IsAsi()) {
        if (m_DmaAlignment > kFbMaxAlignment) return ZQAPI_E_NOT_SUPPORTED;
        m_rxMode = kFbAsiRxMode;
        m_BounceCount = 0;
    } else {
        m_rxMode = kFbSdiRxMode;
        r = AttachFrameBuffer();
        if (ZqFailed(r)) return r;
    }
    r = SetRxMode(m_rxMode);
    return ZqFailed(r) ? r : ZQAPI_OK;
}

ZQAPI_RESULT FrmBufInpChannel::SetIoConfigItem(std::int32_t group, std::int32_t value, std::int32_t subValue,
                                               std::int64_t extra0, std::int64_t extra1)
{
    // The paths below lead to SetRxMode, which may replace the FIFO the thread writes to, so a
    // change needs reception stopped.
    if (m_RxControl != 0) return ZQAPI_E_NOT_IDLE;
    ZQAPI_RESULT r = ZQAPI_OK;
    // A new standard that crosses between ASI and SDI goes through the base and swaps the receive
    // side: the frame buffer is detached for ASI and attached for SDI. Any other item goes to the
    // base on an ASI port and to the frame buffer on an SDI port.
    if (group == ZQIO_IOSTD && (value == ZQIO_ASI) != IsAsi()) {
        r = NonIpInpChannel::SetIoConfigItem(group, value, subValue, extra0, extra1);
        if (ZqFailed(r)) return r;
        if (value == ZQIO_ASI) {
            m_FrameBuf.Detach();
            if (m_DmaAlignment > kFbMaxAlignment) return ZQAPI_E_NOT_SUPPORTED;
            m_rxMode = kFbAsiRxMode;
            m_BounceCount = 0;
        } else {
            m_rxMode = kFbSdiRxMode;
            r = AttachFrameBuffer();
            if (ZqFailed(r)) return r;
        }
    } else if (IsAsi()) {
        r = NonIpInpChannel::SetIoConfigItem(group, value, subValue, extra0, extra1);
        if (ZqFailed(r)) return r;
    } else {
        r = m_FrameBuf.ApplyIoConfig(group, value, subValue, extra0, extra1);
        if (ZqFailed(r)) return r;
        // The base is not called on this path, so the cached direction and standard are updated
        // here, once the frame buffer has taken them. IsAsi() reads m_stdItem.
        const ZqIoConfigItem item{m_portIndex + 1, group, value, subValue, extra0, extra1};
        if (group == ZQIO_IODIR) m_dirItem = item;
        if (group == ZQIO_IOSTD) m_stdItem = item;
    }
    return SetRxMode(m_rxMode);
}

ZQAPI_RESULT FrmBufInpChannel::SetLoopBackMode(std::int32_t on) { return on != 0 ? ZQAPI_E_NOT_SUPPORTED : ZQAPI_OK; }

ZQAPI_RESULT FrmBufInpChannel::DetectIoStd(std::int32_t& value, std::int32_t& subValue)
{
    return m_FrameBuf.DetectIoStd(value, subValue);
}

// ---- Receive mode and the FIFO ----

ZQAPI_RESULT FrmBufInpChannel::SetRxMode(std::int32_t mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (IsAsi()) {
        const std::int32_t format = mode & 0x1F;
        if (!((format >= 17 && format <= 20) || format == 25)) return ZQAPI_E_INVALID_MODE;
        const ZQAPI_RESULT r = m_portHal->SetTsRxMode(mode);
        if (ZqFailed(r)) return r;
        m_rxMode = mode;
        return r;
    }
    // Bits 8 to 12 must read 0x1100 and bits 24 and 25 must be clear. Bits 13 to 16 stay free:
    // 0x5100 and 0x15100 both pass.
    if ((mode & 0x1F00) != 0x1100 || (mode & 0x3000000) != 0) return ZQAPI_E_INVALID_MODE;
    // The receive thread writes into the FIFO: it is sized again only while idle.
    if (m_RxControl != 0) return ZQAPI_E_NOT_IDLE;
    // SizeFifoLocked computes from m_DataFormat, so the new values go in first and the old ones
    // come back if it fails. Mode, format and FIFO then still match.
    const std::int32_t oldMode = m_rxMode, oldFormat = m_DataFormat;
    m_rxMode = mode;
    // Bit 16 (the other 10-bit packing) before bit 14, so that 0x15100 packs that way.
    m_DataFormat = (mode & 0x10000) ? 256 : (mode & 0x4000) ? 64 : (mode & 0x8000) ? 128 : 32;
    const ZQAPI_RESULT r = SizeFifoLocked();
    if (ZqFailed(r)) {
        m_rxMode = oldMode;
        m_DataFormat = oldFormat;
    }
    return r;
}

// Sizes the FIFO in whole slots so that no frame wraps around its end. A frame is rounded up to 8
// bytes and its slot to 32. For example, 900900 symbols of 10 bits are 9009000 bits: the frame
// takes 1126128 bytes and the slot 1126144, leaving a tail of 16, and 45 slots reach the 48 MiB
// target. The caller holds m_Lock and reception is stopped.
ZQAPI_RESULT FrmBufInpChannel::SizeFifoLocked()
{
    const MxFramePropsSdi props(m_FrameBuf.GetVideoStandard());
    if (!props.IsValid()) return ZQAPI_E_INVALID_VIDSTD;
    const std::int64_t bitsPerSymbol = m_DataFormat == 32 ? 8 : m_DataFormat == 128 ? 16 : 10;
    const std::int64_t bits = std::int64_t(props.GetNumSymsPerFrame()) * bitsPerSymbol;
    const std::int64_t frame = (bits + 63) / 64 * 8;
    const std::int64_t slot = (bits + 255) / 256 * 32;
    const std::int64_t size = slot * ((kFifoTarget + frame - 1) / frame);
    // Allocated before the old store is let go: on failure the previous FIFO and its sizes remain
    // intact. The 4096 extra bytes are room for FbAlign.
    std::unique_ptr<std::uint8_t[]> store(new (std::nothrow) std::uint8_t[std::size_t(size + 4096)]);
    if (!store) return ZQAPI_E_OUT_OF_MEM;
    m_FifoStore = std::move(store);
    m_Fifo = FbAlign(m_FifoStore.get(), 4096);
    m_FifoSize = size;
    m_FrameSize = std::int32_t(frame);
    m_SlotSize = std::int32_t(slot);
    m_ReadPos = 0;
    m_WritePos = 0;
    m_LeftInFrame = m_FrameSize;
    return ZQAPI_OK;
}

// Counts bytes from the read to the write position, slot tails included. With 45 slots of 1126144
// bytes, reading at slot 44 and writing at slot 1 gives a negative difference, and adding
// m_FifoSize yields 2252288, two slots. Equal positions mean empty, so the writer must never fill
// the FIFO to the last byte.
std::int64_t FrmBufInpChannel::RawLoad() const noexcept
{
    if (m_FifoSize == 0) return 0;
    const std::int64_t raw = m_WritePos.load(std::memory_order_acquire) - m_ReadPos.load(std::memory_order_acquire);
    return raw < 0 ? raw + m_FifoSize : raw;
}

std::int32_t FrmBufInpChannel::FormatFlags() const noexcept
{
    return m_DataFormat == 128 ? 0x80 : m_DataFormat == 64 ? 0x40 : m_DataFormat == 256 ? 0x100 : 0;
}

ZQAPI_RESULT FrmBufInpChannel::GetFifoLoad(std::int32_t& bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_RxControl == 0) {
        bytes = 0;
        return ZQAPI_OK;
    }
    if (IsAsi()) {
        std::int32_t load = 0;
        const ZQAPI_RESULT r = m_portHal->GetFifoLoad(load);
        if (ZqFailed(r)) return r;
        // Bytes in the bounce buffer have left the card but not reached the caller, so they still
        // count.
        bytes = load + m_BounceCount;
        return r;
    }
    // Frame bytes only, without the slots' tails.
    const std::int64_t raw = RawLoad(), slot = m_SlotSize, tail = m_SlotSize - m_FrameSize;
    // Removes one tail per whole slot and one for the frame being read. With frame 1126128 and
    // slot 1126144, a reader 100 bytes into the first of two frames has raw 2252188; less 16
    // twice, that is 2252156, two frames minus 100.
    bytes = std::int32_t(std::min<std::int64_t>(raw - raw / slot * tail - std::min(raw % slot, tail), 0x7FFFFFFF));
    return ZQAPI_OK;
}

ZQAPI_RESULT FrmBufInpChannel::GetMaxFifoSize(std::int32_t& bytes)
{
    if (IsAsi()) return NonIpInpChannel::GetMaxFifoSize(bytes);
    bytes = kFifoTarget;
    return ZQAPI_OK;
}

// ---- Receive control and the receive thread ----

ZQAPI_RESULT FrmBufInpChannel::SetRxControl(std::int32_t value)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (IsAsi()) {
        const ZQAPI_RESULT r = m_portHal->SetRxControl(value);
        if (ZqSuccess(r)) m_RxControl = value;
        return r;
    }
    // Only the changes 0 to 1 and 1 to 0 act in SDI mode; repeating a state or passing another
    // value returns ZQAPI_OK with no effect.
    if (value == 1 && m_RxControl == 0) return StartReceiveLocked();
    if (value == 0 && m_RxControl != 0) StopReceive();
    return ZQAPI_OK;
}

ZQAPI_RESULT FrmBufInpChannel::StartReceiveLocked()
{
    if (m_Fifo == nullptr) return ZQAPI_E_INTERNAL;
    // Cleared before the thread exists, or it could see the stop of the previous run and end at
    // once. The std::thread assigned to must not be joinable; StopReceive has joined it before
    // m_RxControl became 0.
    m_Stop = false;
    try {
        m_Thread = std::thread([this] { ReceiveThread(); });
    } catch (...) {
        return ZQAPI_E_OUT_OF_MEM;
    }
    m_RxControl = 1;
    return ZQAPI_OK;
}

void FrmBufInpChannel::StopReceive()
{
    if (m_Thread.joinable()) {
        {
            // Set under m_DataMutex so that a reader between testing its condition and going to
            // sleep cannot miss the wake-up.
            std::lock_guard<std::mutex> wake(m_DataMutex);
            m_Stop = true;
        }
        m_DataArrived.notify_all();
        m_Thread.join();
    }
    // Set after the join: 0 then means that the thread no longer touches the FIFO, which SetRxMode
    // relies on before replacing it.
    m_RxControl = 0;
    // A reader waiting for data learns that none comes.
    std::lock_guard<std::mutex> wake(m_DataMutex);
    m_DataArrived.notify_all();
}

void FrmBufInpChannel::ReceiveThread()
{
    // Never takes m_Lock: SetRxControl(0) waits for this thread under it.
    if (ZqFailed(m_FrameBuf.StartStop(true, -1, 0, 0, false))) return;
    const ZqVideoStandard standard = m_FrameBuf.GetVideoStandard();
    std::int64_t next = -1;
    while (!m_Stop) {
        std::int64_t first = -1, last = -1;
        const ZQAPI_RESULT r = m_FrameBuf.WaitFrame(first, last, 100);
        if (r == ZQAPI_E_TIMEOUT) continue;
        if (ZqFailed(r)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // Frames up to newest - 1 are complete.
        const std::int64_t newest = last + 1;
        // At most five finished frames are open to catching up. With last at 10, newest is 11 and
        // oldest at least 6: if that is 6, a next of 6 still reads 6 to 10, but a next of 5 flags
        // overflow and jumps to 11. The first pass also starts at newest, leaving out frames
        // captured earlier.
        const std::int64_t oldest = std::max(first, newest - 5);
        next = next == -1 ? newest : std::min(next, newest);
        if (next < oldest) {
            m_Overflow = 1;
            m_OverflowLatched = 1;
            next = newest;
        } else {
            m_Overflow = 0;
        }
        while (next < newest && !m_Stop) {
            // The 4 bytes held back keep the write position from catching up with the read
            // position, which would look empty. With the reader at a slot's start the last slot
            // thus stays unused.
            const std::int64_t free = m_FifoSize - RawLoad() - 4;
            if (free < m_SlotSize) {
                // The frame is not given up yet: next stays, and a later pass tries it again
                // unless it has fallen out of the five-frame window.
                m_Overflow = 1;
                m_OverflowLatched = 1;
                break;
            }
            const std::int64_t write = m_WritePos.load(std::memory_order_relaxed);
            const std::int64_t read = m_ReadPos.load(std::memory_order_acquire);
            const std::int64_t contiguous = read > write ? read - write : m_FifoSize - write;
            std::int32_t size = std::int32_t(std::min(contiguous, free)), lines = -1;
            const ZQAPI_RESULT t = m_FrameBuf.ReadSdiLines(next, m_Fifo + write, size, m_DataFormat, 1, lines);
            // A frame counts only once it is copied and its sync verified. One that fails is not
            // published: next still advances, and the following frame overwrites the same slot.
            if (ZqSuccess(t) && ZqSuccess(CheckSdiFrameSync(m_Fifo + write, size, standard, FormatFlags()))) {
                const std::int64_t moved = (write + m_SlotSize) % m_FifoSize;
                {
                    // Published under m_DataMutex so that ReadSdi cannot miss it between its test
                    // and its wait. The release store pairs with the acquire loads, making the
                    // frame's bytes visible before the new position.
                    std::lock_guard<std::mutex> wake(m_DataMutex);
                    m_WritePos.store(moved, std::memory_order_release);
                }
                m_DataArrived.notify_all();
            }
            ++next;
        }
    }
    m_FrameBuf.StartStop(false, -1, 0, 0, false);
}

ZQAPI_RESULT FrmBufInpChannel::GetRxControl(std::int32_t& value)
{
    value = m_RxControl;
    return ZQAPI_OK;
}

ZQAPI_RESULT FrmBufInpChannel::GetRxMode(std::int32_t& mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (IsAsi()) {
        const ZQAPI_RESULT r = m_portHal->GetTsRxMode(mode);
        if (ZqSuccess(r)) m_rxMode = mode;
        return r;
    }
    mode = m_rxMode;
    return ZQAPI_OK;
}

ZQAPI_RESULT FrmBufInpChannel::Reset(std::int32_t mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Reception stops first, since the thread would otherwise go on moving m_WritePos while the
    // positions are zeroed. SetRxControl takes m_Lock again, which the recursive mutex allows.
    SetRxControl(0);
    ClearFlags(-1);
    // The ASI personality's FIFO is the card's: its reset empties it too (positions of the SDI
    // FIFO alone would leave the card's old data to the next read).
    if (IsAsi()) {
        const ZQAPI_RESULT r = NonIpInpChannel::Reset(mode);
        if (ZqFailed(r)) return r;
    }
    m_ReadPos = 0;
    m_WritePos = 0;
    m_LeftInFrame = m_FrameSize;
    m_BounceCount = 0;
    return ZQAPI_OK;
}

// ---- Flags and status ----

ZQAPI_RESULT FrmBufInpChannel::ClearFlags(std::int32_t flags)
{
    if (IsAsi()) return NonIpInpChannel::ClearFlags(flags);
    const ZQAPI_RESULT r = m_FrameBuf.ClearFlags(flags, 0, 0);
    if (ZqFailed(r)) return r;
    // Overflow of the software FIFO is tracked in this class, so its latch is cleared apart from
    // the frame buffer's flags. m_Overflow shows the present state and is left to the thread.
    if ((flags & 2) != 0) m_OverflowLatched = 0;
    return r;
}

ZQAPI_RESULT FrmBufInpChannel::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    if (IsAsi()) return NonIpInpChannel::GetFlags(status, latched);
    const ZQAPI_RESULT r = m_FrameBuf.GetFlags(status, latched);
    if (ZqFailed(r)) return r;
    if (m_Overflow != 0) status |= 2;
    if (m_OverflowLatched != 0) latched |= 2;
    return r;
}

ZQAPI_RESULT FrmBufInpChannel::GetStatus(std::int32_t& packetSize, std::int32_t& invalid, std::int32_t& clock,
                                         std::int32_t& asiLock, std::int32_t& rateOk, std::int32_t& inverted)
{
    invalid = rateOk = -1;
    // Cards that do not report the input clock: a USB card (or any other kind than a PCIe card),
    // and a 2152 whose second device value is 0.
    const bool clockReported = m_category == 0 && !(m_typeNumber == 2152 && m_descValue == 0);
    std::int32_t size = -1, second = -1, detected = -1;
    if (IsAsi()) {
        ZQAPI_RESULT r = m_portHal->GetStatus(size, second, detected);
        if (ZqFailed(r)) return r;
        std::int32_t bits[3] = {-1, -1, -1};
        r = m_portHal->GetAsiSdiStatusBits(bits);
        if (ZqFailed(r)) return r;
        packetSize = size;
        clock = clockReported ? detected : -1;
        asiLock = bits[1];
        inverted = bits[2];
        return ZQAPI_OK;
    }
    // SDI: the detected standard in place of the packet size; no ASI lock or polarity.
    asiLock = inverted = -1;
    clock = clockReported && ZqSuccess(m_portHal->GetStatus(size, second, detected)) ? detected : -1;
    std::int32_t value = -1, subValue = -1;
    ZqVideoStandard vs;
    const bool found = ZqSuccess(m_FrameBuf.DetectIoStd(value, subValue)) && ZqSuccess(IoStdToVidStd(value, subValue, vs));
    packetSize = found ? vs.m_VidStd : -1;
    // A detected standard implies an incoming signal, so it stands in for the clock the card does
    // not report.
    if (found && !clockReported) clock = 1;
    return ZQAPI_OK;
}

ZQAPI_RESULT FrmBufInpChannel::PolarityControl(std::int32_t value)
{
    if ((m_typeNumber >= 200 && m_typeNumber <= 399) || (m_typeNumber == 2152 && m_descValue == 0))
        return ZQAPI_E_NOT_SUPPORTED;
    return NonIpInpChannel::PolarityControl(value);
}

ZQAPI_RESULT FrmBufInpChannel::GetTsRateBps(std::int32_t& rate)
{
    if (!IsAsi()) return ZQAPI_E_NOT_SUPPORTED;
    return NonIpInpChannel::GetTsRateBps(rate);
}

ZQAPI_RESULT FrmBufInpChannel::GetStatistics(std::int32_t count, ZqStatistic* statistics)
{
    if (IsAsi()) return ZQAPI_E_NOT_SUPPORTED;
    return m_FrameBuf.GetStatistics(count, statistics);
}

// ---- SDI frames ----

ZQAPI_RESULT FrmBufInpChannel::CheckSdiFrame(std::uint32_t* buffer, const std::uint32_t* dataStart, std::int32_t& count,
                                             bool& complete)
{
    complete = false;
    if ((m_rxMode & 0x1000) == 0) return ZQAPI_E_NOT_SDI_MODE;
    if (buffer == nullptr || count < 0 || (dataStart != nullptr && (dataStart < buffer || dataStart > buffer + count)))
        return ZQAPI_E_INVALID_ARG;
    if (IsAsi()) return ZQAPI_OK;
    // The caller's words are a whole frame from the buffer's start: `dataStart` only says where the
    // last read began.
    const ZQAPI_RESULT r = CheckSdiFrameSync(reinterpret_cast<const std::uint8_t*>(buffer), std::int64_t(count) * 4,
                                             m_FrameBuf.GetVideoStandard(), FormatFlags());
    // A frame out of sync is not reported as an error: the FIFO is cleared, reception is requested
    // again, count becomes 0 and complete stays false. SetRxControl(1) has an effect in SDI mode
    // only if reception is stopped by then.
    if (ZqFailed(r)) {
        ClearFifo();
        SetRxControl(1);
        complete = false;
        count = 0;
        return ZQAPI_OK;
    }
    complete = true;
    return ZQAPI_OK;
}

ZQAPI_RESULT FrmBufInpChannel::GetSdiFrameSize(std::uint32_t*, std::int32_t& count, bool& complete)
{
    if ((m_rxMode & 0x1000) == 0) return ZQAPI_E_NOT_SDI_MODE;
    // On entry count is the buffer's capacity in 32-bit words, on return the frame's length in
    // words. The division is exact because m_FrameSize is a multiple of 8.
    if (std::int64_t(count) * 4 < m_FrameSize) return ZQAPI_E_BUF_TOO_SMALL;
    complete = false;
    count = m_FrameSize / 4;
    return ZQAPI_OK;
}

ZQAPI_RESULT FrmBufInpChannel::GetSdiFrameFormat(bool& valid, std::int32_t& code)
{
    if ((m_rxMode & 0x1000) == 0) return ZQAPI_E_NOT_SDI_MODE;
    valid = false;
    if ((m_rxMode & 0x2000) != 0) return ZQAPI_E_INTERNAL;
    if (IsAsi()) return ZQAPI_OK;
    std::int32_t value = -1, subValue = -1;
    if (m_FrameBuf.DetectIoStd(value, subValue) == ZQAPI_OK) {
        code = 0x1100;
        valid = true;
    }
    return ZQAPI_OK;
}

// ---- Reading ----

ZQAPI_RESULT FrmBufInpChannel::CheckReadArgs(const std::uint8_t* buffer, std::int32_t count)
{
    // The ASI path serves any address and length; SDI frames keep the 4-byte rules.
    if (!IsAsi()) return NonIpInpChannel::CheckReadArgs(buffer, count);
    if (count < 0) return ZQAPI_E_INVALID_SIZE;
    return buffer == nullptr && count > 0 ? ZQAPI_E_INVALID_BUF : ZQAPI_OK;
}

ZQAPI_RESULT FrmBufInpChannel::Read(std::uint8_t* buffer, std::int32_t count)
{
    if (buffer == nullptr) return ZQAPI_E_INVALID_BUF;
    if (count <= 0) return count == 0 ? ZQAPI_OK : ZQAPI_E_INVALID_SIZE;
    return IsAsi() ? ReadAsi(buffer, count) : ReadSdi(buffer, count);
}

ZQAPI_RESULT FrmBufInpChannel::ReadSdi(std::uint8_t* buffer, std::int32_t count)
{
    auto lastProgress = std::chrono::steady_clock::now();
    std::int32_t done = 0;
    while (done < count) {
        std::int64_t seenWrite = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(m_Lock);
            if (m_Fifo == nullptr) return ZQAPI_E_INTERNAL;
            // Taken before the load is tested: a frame published after that changes m_WritePos,
            // and the wait below returns at once.
            seenWrite = m_WritePos.load(std::memory_order_acquire);
            // A piece ends at the frame's end at the latest, so one memcpy never runs into the
            // slot's tail or past the FIFO. Frames are published whole, hence the load falls short
            // of a piece only when the FIFO is empty.
            const std::int32_t piece = std::min(count - done, m_LeftInFrame);
            if (RawLoad() >= piece) {
                std::int64_t read = m_ReadPos.load(std::memory_order_relaxed);
                std::memcpy(buffer + done, m_Fifo + read, std::size_t(piece));
                read += piece;
                m_LeftInFrame -= piece;
                if (m_LeftInFrame == 0) {
                    m_LeftInFrame = m_FrameSize;
                    // Steps over the tail: after 1126128 frame bytes the position moves another
                    // 16, to the next slot at 1126144.
                    read += m_SlotSize - m_FrameSize;
                }
                m_ReadPos.store(read % m_FifoSize, std::memory_order_release);
                done += piece;
                lastProgress = std::chrono::steady_clock::now();
                continue;
            }
        }
        // Waits without the lock: stopped reception brings nothing, a silent one ends the read too.
        if (m_RxControl == 0) return ZQAPI_E_TIMEOUT;
        // Measured from the last piece copied, so a long read may take longer in total while
        // frames keep arriving.
        if (std::chrono::steady_clock::now() - lastProgress > std::chrono::milliseconds(kReadStallMs))
            return ZQAPI_E_TIMEOUT;
        std::unique_lock<std::mutex> wake(m_DataMutex);
        m_DataArrived.wait_for(wake, std::chrono::milliseconds(20), [&] {
            return m_Stop || m_RxControl == 0 || m_WritePos.load(std::memory_order_acquire) != seenWrite;
        });
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT FrmBufInpChannel::ReadAsi(std::uint8_t* buffer, std::int32_t count)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    std::int32_t load = 0;
    ZQAPI_RESULT r = GetFifoLoad(load);
    if (ZqFailed(r)) return r;
    if (load < count) return ZQAPI_E_INVALID_SIZE;  // never waits

    // What the bounce buffer holds comes first.
    std::int32_t done = std::min(count, m_BounceCount);
    std::memcpy(buffer, m_Bounce, std::size_t(done));
    std::memmove(m_Bounce, m_Bounce + done, std::size_t(m_BounceCount - done));
    m_BounceCount -= done;
    if (done == count) return ZQAPI_OK;

    // Reads exactly n bytes from the port's FIFO, which holds them.
    const auto readAll = [&](std::uint8_t* to, std::int32_t n) -> ZQAPI_RESULT {
        const auto start = std::chrono::steady_clock::now();
        for (std::int32_t got = 0; got < n;) {
            std::int32_t part = 0;
            const ZQAPI_RESULT e = m_portHal->Read(to + got, n - got, part);
            if (ZqFailed(e)) return e;
            got += part;
            if (part == 0) {
                if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kReadStallMs))
                    return ZQAPI_E_TIMEOUT;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return ZQAPI_OK;
    };

    std::uint8_t* at = buffer + done;
    std::int32_t left = count - done;
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    const std::int32_t alignment = std::max(m_DmaAlignment, 1);
    const std::int32_t misaligned = std::int32_t(address % std::uintptr_t(alignment));
    // For example, take 1000 bytes to an address 16 past a 64-byte boundary: head is 48 and dma
    // 896, the whole 64-byte blocks in the remaining 952. The data goes in at offset 48 and moves
    // down, leaving 104 bytes for the bounce buffer. Since head + dma never exceeds left, the
    // transfer stays inside the caller's buffer.
    const std::int32_t head = misaligned == 0 ? 0 : std::min(left, alignment - misaligned);
    std::int32_t dma = (left - head) / 64 * 64;
    if (dma > 0) {
        // Into the aligned place after the head, then moved down over it.
        r = readAll(at + head, dma);
        if (ZqFailed(r)) return r;
        if (head > 0) std::memmove(at, at + head, std::size_t(dma));
    }
    at += dma;
    left -= dma;
    if (left > 0) {
        const std::int32_t block = left > 64 ? 128 : 64;
        std::int32_t available = 0;
        r = m_portHal->GetFifoLoad(available);
        if (ZqFailed(r)) return r;
        // The surplus stays for the next read; the port may not hold a whole block yet.
        const std::int32_t take = std::max(left, std::min(block, available));
        r = readAll(m_Bounce, take);
        if (ZqFailed(r)) return r;
        std::memcpy(at, m_Bounce, std::size_t(left));
        m_BounceCount = take - left;
        std::memmove(m_Bounce, m_Bounce + left, std::size_t(m_BounceCount));
    }
    return ZQAPI_OK;
}

// ---- SPI ----

ZQAPI_RESULT SpiInpChannel::Attach(Device* device, bool exclusive)
{
    ZQAPI_RESULT r = NonIpInpChannel::Attach(device, exclusive);
    if (ZqFailed(r)) return r;
    std::int32_t sub = -1;
    std::int64_t x0 = -1, x1 = -1;
    r = m_device->GetIoConfig(m_portIndex, kSpiMode, m_SpiMode, sub, x0, x1);
    if (ZqFailed(r)) return r;
    return m_device->GetIoConfig(m_portIndex, kSpiStd, m_SpiStd, sub, x0, x1);
}

ZQAPI_RESULT SpiInpChannel::SpiQuerySingle(std::int32_t query, std::int32_t& value)
{
    return m_portHal ? m_portHal->SpiQuerySingle(query, value) : ZQAPI_E_NOT_ATTACHED;
}

ZQAPI_RESULT SpiInpChannel::SpiQueryPair(std::int32_t query, std::int32_t& first, std::int32_t& second)
{
    return m_portHal ? m_portHal->SpiQueryPair(query, first, second) : ZQAPI_E_NOT_ATTACHED;
}

ZQAPI_RESULT SpiInpChannel::SetIoConfigItem(std::int32_t group, std::int32_t value, std::int32_t subValue,
                                            std::int64_t extra0, std::int64_t extra1)
{
    const ZQAPI_RESULT r = NonIpInpChannel::SetIoConfigItem(group, value, subValue, extra0, extra1);
    if (ZqFailed(r)) return r;
    // The cached values follow only after the base accepted the item, so a refused setting does
    // not show up in SpiMode() or SpiStd().
    if (group == kSpiMode) m_SpiMode = value;
    if (group == kSpiStd) m_SpiStd = value;
    return ZQAPI_OK;
}

}  // namespace Zqapi
