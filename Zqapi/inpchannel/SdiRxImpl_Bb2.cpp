/*
 * Receives whole SDI frames through a matrix process row and hands them out as a byte stream.
 * ApplyIoConfig ties the port to the row, SetRxMode picks the symbol width, and SetRxControl(1)
 * runs Start, which sizes the FIFO and starts the process. From then on OnFrame passes frames of
 * status 0 to PutFrame, which pads them to m_FrameSize and writes them to m_Fifo; Read takes them
 * out and keeps its place within a frame in m_FrameLeft. Configuration and mode changes are
 * refused until reception is stopped.
 */
#include "Zqapi/inpchannel/SdiRxImpl_Bb2.h"
#include "Zqapi/inpchannel/ReadStall.h"

#include "Zqapi/device/Device.h"
#include "Zqapi/matrix/frame/ZqMxFrame.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/sdi/SdiTiming.h"
#include "Zqapi/sdi/ZqVidStdUtilities.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace Zqapi {

namespace {

constexpr std::int32_t kIoDownscale = 2;
constexpr std::int32_t kIoScale12gTo3g = 92;
constexpr std::int32_t kIo12gSdi = 31;
constexpr std::int32_t kIo6gSdi = 33;
constexpr std::int32_t kFormatCode = 0x1100;
constexpr int kCapScale12gTo3g = 144;

}  // namespace

// ---- SDI reception ----

SdiRxImpl_Bb2::SdiRxImpl_Bb2(Device* device, std::int32_t portIndex, ZqPcieProxyCORE* core)
    : AsiSdiRxImpl_Bb2(device, portIndex, core)
{
}

// Only an exclusive attachment can have started the process, so only then is it stopped and reset,
// and that happens before the function it was attached with is released.
SdiRxImpl_Bb2::~SdiRxImpl_Bb2()
{
    if (m_Exclusive && m_Function) {
        if (m_RxControl.load() != 0 && ZqSuccess(m_Process.Stop())) {
            m_RxControl = 0;
        }
        (void)m_Process.Reset();
        m_Function.reset();
    }
    // The process (a member) goes before the FIFO: no callback writes into freed memory.
}

// Bit 2 drops the latched overflow only; the current state in m_Overflow is left to PutFrame,
// Start and Reset.
ZQAPI_RESULT SdiRxImpl_Bb2::ClearFlags(std::int32_t flags)
{
    if (flags & 2)
        m_OverflowLatched = false;
    return ZQAPI_OK;
}

ZQAPI_RESULT SdiRxImpl_Bb2::GetRxStatus(std::int32_t& vidStd, std::int32_t& linkStd)
{
    vidStd = linkStd = -1;
    if (m_SdiRx == nullptr)
        return ZQAPI_E_NOT_ATTACHED;
    return m_SdiRx->GetRxStatus(vidStd, linkStd, m_Scale12gTo3g);
}

ZQAPI_RESULT SdiRxImpl_Bb2::DetectIoStd(std::int32_t& value, std::int32_t& subValue)
{
    std::int32_t vidStd = -1, linkStd = -1;
    const ZQAPI_RESULT r = GetRxStatus(vidStd, linkStd);
    if (ZqFailed(r))
        return r;
    return VidStdToIoStd(ZqVideoStandard{vidStd, 0}, linkStd, value, subValue);
}

// A frame that fails the sync check is not an error to the caller: the result is OK with valid
// false and words 0. The restart discards everything still in the FIFO.
ZQAPI_RESULT SdiRxImpl_Bb2::CheckSdiFrame(std::uint32_t* frame, const std::uint32_t*, std::int32_t& words, bool& valid)
{
    const ZQAPI_RESULT r = CheckSdiFrameSync(reinterpret_cast<const std::uint8_t*>(frame), std::int64_t(words) * 4,
                                             ZqVideoStandard{m_IoStd.m_SubValue, 0}, m_SymbolFormat);
    if (ZqFailed(r)) {
        // Out of step, short, or of no standard we know the frame of: reception starts again from
        // the next whole frame.
        (void)Reset(0);
        (void)SetRxControl(1);
        valid = false;
        words = 0;
        return ZQAPI_OK;
    }
    valid = true;
    return ZQAPI_OK;
}

// A stopped receiver reports 0 rather than an error.
ZQAPI_RESULT SdiRxImpl_Bb2::GetFifoLoad(std::int32_t& bytes)
{
    if (!m_Exclusive)
        return ZQAPI_E_EXCL_ACCESS_REQD;
    bytes = m_RxControl.load() == 0 || !m_Fifo.IsAllocated() ? 0 : m_Fifo.GetLoad();
    return ZQAPI_OK;
}

// The status bit follows the most recent frame and clears once one fits again; the latched bit
// stays until ClearFlags, so a short overflow between two polls is still seen.
ZQAPI_RESULT SdiRxImpl_Bb2::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    status = m_Overflow.load() ? 2 : 0;
    latched = m_OverflowLatched.load() ? 2 : 0;
    return ZQAPI_OK;
}

// On entry words is the room in the caller's buffer, on return the frame's size, both in 4-byte
// words. The division is exact because Start makes m_FrameSize a multiple of 8.
ZQAPI_RESULT SdiRxImpl_Bb2::GetSdiFrameSize(std::uint32_t*, std::int32_t& words, bool& out)
{
    if (std::int64_t(words) * 4 < m_FrameSize)
        return ZQAPI_E_BUF_TOO_SMALL;
    out = false;
    words = m_FrameSize / 4;
    return ZQAPI_OK;
}

// This is the target, not the allocated size: Start rounds it up to whole frames.
ZQAPI_RESULT SdiRxImpl_Bb2::GetMaxFifoSize(std::int32_t& bytes)
{
    bytes = kFifoTarget;
    return ZQAPI_OK;
}

ZQAPI_RESULT SdiRxImpl_Bb2::GetRxControl(std::int32_t& value)
{
    if (!m_Exclusive)
        return ZQAPI_E_EXCL_ACCESS_REQD;
    value = m_RxControl.load();
    return ZQAPI_OK;
}

ZQAPI_RESULT SdiRxImpl_Bb2::GetRxMode(std::int32_t& mode)
{
    if (!m_Exclusive)
        return ZQAPI_E_EXCL_ACCESS_REQD;
    mode = m_RxMode;
    return ZQAPI_OK;
}

// Only vidStd and clock get real values; the other four results stay at -1.
ZQAPI_RESULT SdiRxImpl_Bb2::GetStatus(std::int32_t& vidStd, std::int32_t& second, std::int32_t& clock,
                                      std::int32_t& fourth, std::int32_t& fifth, std::int32_t& sixth)
{
    second = fourth = fifth = sixth = -1;
    if (m_SdiRx == nullptr)
        return ZQAPI_E_NOT_ATTACHED;
    std::int64_t words[ZqPalSDIRX::kRawStatusWords];
    ZQAPI_RESULT r = m_SdiRx->GetRawStatus(words);
    if (ZqFailed(r))
        return r;
    clock = words[0] != 0 ? 1 : 0;
    std::int32_t linkStd = -1;
    r = GetRxStatus(vidStd, linkStd);
    return r;
}

// A signal whose standard cannot be detected gives OK with valid false and code -1, so callers
// must look at valid.
ZQAPI_RESULT SdiRxImpl_Bb2::GetSdiFrameFormat(bool& valid, std::int32_t& code)
{
    if (m_RxMode & 0x2000)
        return ZQAPI_E_INTERNAL;
    std::int32_t value = -1, sub = -1;
    if (ZqSuccess(DetectIoStd(value, sub))) {
        valid = true;
        code = kFormatCode;
    } else {
        valid = false;
        code = -1;
    }
    return ZQAPI_OK;
}

// Without exclusive access the attachment ends early: the status queries work, while the calls
// that control or read refuse. With it, a failure in the later steps undoes the attachment.
ZQAPI_RESULT SdiRxImpl_Bb2::Attach(bool exclusive)
{
    m_RxControl = 0;
    m_RxMode = kDefaultMode;
    m_FrameSize = 0;
    m_SymbolFormat = 64;
    m_RowSymbolCode = 1;
    m_BitsPerSymbol = 10;
    if (m_device == nullptr || m_device->GetDal() == nullptr)
        return ZQAPI_E_NOT_ATTACHED;
    auto function = std::make_unique<ZqAf>();
    ZQAPI_RESULT r = function->InitNamed(ZQ_AF_ASISDIRX, "", m_device->GetDal(), m_portIndex);
    ZqPalSDIRX* sdiRx = nullptr;
    if (r == ZQAPI_OK)
        r = function->GetPalSdiRx(&sdiRx, "");
    if (r != ZQAPI_OK)
        return r;
    m_Function = std::move(function);
    m_SdiRx = sdiRx;
    // Set before SetRxMode is called below, which refuses to work without it.
    m_Exclusive = exclusive;
    if (!exclusive)
        return ZQAPI_OK;
    r = ClearFlags(-1);
    m_Scale12gTo3g = false;
    std::int32_t value = -1, sub = -1;
    std::int64_t x0 = -1, x1 = -1;
    // The downscale setting is asked for only on ports with the capability; elsewhere the flag
    // stays false.
    if (m_device->GetPortCaps(m_portIndex).Has(kCapScale12gTo3g) &&
        ZqSuccess(m_device->GetIoConfig(m_portIndex, kIoDownscale, value, sub, x0, x1)))
        m_Scale12gTo3g = value == kIoScale12gTo3g;
    if (r == ZQAPI_OK)
        r = SetRxMode(kDefaultMode);
    if (r != ZQAPI_OK) {
        m_Function.reset();
        m_SdiRx = nullptr;
        m_Exclusive = false;
    }
    return r;
}

ZQAPI_RESULT SdiRxImpl_Bb2::PolarityControl(std::int32_t polarity)
{
    return polarity == 0 || polarity == 2 ? ZQAPI_OK : ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT SdiRxImpl_Bb2::Read(std::uint8_t* buffer, std::int32_t count)
{
    if (!m_Exclusive)
        return ZQAPI_E_EXCL_ACCESS_REQD;
    if (buffer == nullptr)
        return ZQAPI_E_INVALID_BUF;
    ReadStall stall(kReadStallMs, 1);
    const auto load = [&](std::int32_t& bytes) {
        bytes = m_Fifo.IsAllocated() ? m_Fifo.GetLoad() : 0;
        return ZQAPI_OK;
    };
    const auto running = [&] { return m_RxControl.load() != 0 && m_Fifo.IsAllocated(); };
    while (count > 0) {
        // A piece ends at the frame's end at the latest. With frames of 1000 bytes, a request for
        // 2500 takes 1000, 1000 and 500 and leaves m_FrameLeft at 500, where the next call goes
        // on.
        const std::int32_t piece = std::min(m_FrameLeft.load(), count);
        // A stopped receiver has no ring to read from.
        if (!running()) return ZQAPI_E_TIMEOUT;
        const ZQAPI_RESULT r = stall.AwaitLoad(piece, load, running);
        if (ZqFailed(r)) return r;
        // Frames lie whole in the FIFO, whose size is a multiple of theirs: a piece never wraps.
        m_Fifo.Read(buffer, piece);
        stall.Progressed();
        buffer += piece;
        count -= piece;
        const std::int32_t left = m_FrameLeft.load() - piece;
        // A finished frame starts the count again at a full one.
        m_FrameLeft = left > 0 ? left : m_FrameSize;
    }
    return ZQAPI_OK;
}

// Stopping comes first, because the FIFO may be cleared only while OnFrame cannot write to it.
// Reception stays off afterwards; the caller has to turn it on again.
ZQAPI_RESULT SdiRxImpl_Bb2::Reset(std::int32_t mode)
{
    if (!m_Exclusive)
        return ZQAPI_E_EXCL_ACCESS_REQD;
    if (mode > 1)
        return ZQAPI_E_INVALID_MODE;
    ZQAPI_RESULT r = SetRxControl(0);
    if (ZqFailed(r))
        return r;
    r = ClearFlags(-1);
    if (ZqFailed(r))
        return r;
    m_Overflow = false;
    m_Fifo.Clear();
    m_FrameLeft = m_FrameSize;
    return ZQAPI_OK;
}

ZQAPI_RESULT SdiRxImpl_Bb2::ApplyIoConfig(const ZqIoConfigItem& item)
{
    if (!m_Exclusive)
        return ZQAPI_E_EXCL_ACCESS_REQD;
    if (m_RxControl.load() != 0)
        return ZQAPI_E_NOT_IDLE;
    (void)m_Process.Reset();
    ZQAPI_RESULT r = m_device->SetIoConfig(&item, 1);
    if (ZqFailed(r))
        return r;
    // Kept only once the device has accepted it: Start and CheckSdiFrame derive the frame's size
    // and layout from it. An item of another group reuses the standard kept earlier for the port
    // below.
    if (item.m_Group == ZQIO_IOSTD)
        m_IoStd = item;
    if (item.m_Group == kIoDownscale)
        m_Scale12gTo3g = item.m_Value == kIoScale12gTo3g;
    // The port as the row's input, through a public device object of its own for the moment.
    ZqMxPort port(ZqVideoStandard{m_IoStd.m_SubValue, 0}, -1);
    {
        ZqDevice device;
        r = device.AttachToSerial(m_device->Serial());
        if (ZqSuccess(r))
            r = port.AddPort(&device, m_portIndex + 1);
        device.Detach();
    }
    if (ZqSuccess(r))
        r = m_Process.AttachRowToInput(m_Row, port, 0);
    if (ZqSuccess(r))
        r = m_Process.AddCallback(&SdiRxImpl_Bb2::OnFrame, this);
    return r;
}

// Runs with the process stopped, as it replaces the FIFO and the conversion buffer that the
// callback uses without a lock. The process is started last, when everything OnFrame touches is
// ready.
ZQAPI_RESULT SdiRxImpl_Bb2::Start()
{
    const std::int32_t linkStd = m_IoStd.m_Value == kIo6gSdi ? 2 : m_IoStd.m_Value == kIo12gSdi ? 3 : -1;
    ZqVidStdFrameProps props;
    ZQAPI_RESULT r = GetVidStdFrameProps(ZqVideoStandard{m_IoStd.m_SubValue, 0}, linkStd, props);
    if (ZqFailed(r))
        return r;
    const std::int64_t bits = std::int64_t(props.m_NumSymsPerFrame) * m_BitsPerSymbol;
    // Rounded up to whole 8-byte words, while m_FrameDataSize is rounded only to bytes. For
    // 4,950,000 symbols of 10 bits the data is 6,187,500 bytes and the frame's place 6,187,504, so
    // 4 bytes of padding follow.
    const std::int64_t frameSize = (bits + 63) / 64 * 8;
    // Rounded up to whole frames so that none straddles the ring's end: a target of 10 with frames
    // of 4 would give 12. The limit below keeps the size within the ring's 32-bit positions.
    const std::int64_t fifoSize = frameSize * ((kFifoTarget + frameSize - 1) / frameSize);
    if (frameSize <= 0 || fifoSize > 0x7FFFFFFF)
        return ZQAPI_E_INVALID_VIDSTD;
    m_FrameSize = std::int32_t(frameSize);
    m_FrameDataSize = std::int32_t((bits + 7) / 8);
    if (!m_Fifo.Allocate(std::int32_t(fifoSize)))
        return ZQAPI_E_OUT_OF_MEM;
    m_FrameLeft = m_FrameSize;
    m_Overflow = false;
    // One raw row: every received frame whole, in the chosen symbol width, lines packed.
    ZqMxRowConfig row;
    row.m_Enable = true;
    row.m_NumFrames = 1;
    row.m_RawEnable = true;
    // The matrix rows carry 10- and 16-bit symbols only: 8-bit frames come as 16-bit words, each
    // a 10-bit symbol in its low bits, and keep the symbol's upper eight bits.
    row.m_Raw.m_Format = m_RowSymbolCode == 0 ? 2 : m_RowSymbolCode;
    // One byte per symbol. Whether this buffer is empty also tells OnFrame which path to take, so
    // it must be cleared for the wider formats.
    if (m_RowSymbolCode == 0)
        m_Narrow.assign(std::size_t(m_FrameDataSize), 0);
    else
        m_Narrow.clear();
    row.m_Raw.m_LineAlignment = -1;
    r = m_Process.SetRowConfig(m_Row, row);
    if (ZqSuccess(r))
        r = m_Process.Start();
    return r;
}

// Asking for the current state does nothing, so a repeated start does not empty the FIFO. The new
// state is stored only after Start or Stop has succeeded; when Stop fails the FIFO is left alone,
// since frames may still arrive.
ZQAPI_RESULT SdiRxImpl_Bb2::SetRxControl(std::int32_t state)
{
    if (!m_Exclusive)
        return ZQAPI_E_EXCL_ACCESS_REQD;
    if (state == m_RxControl.load())
        return ZQAPI_OK;
    if (state == 1) {
        const ZQAPI_RESULT r = Start();
        if (ZqFailed(r))
            return r;
    } else {
        const ZQAPI_RESULT r = m_Process.Stop();
        if (ZqFailed(r))
            return r;
        m_RxControl = state;
        m_Fifo.Clear();
        return ZQAPI_OK;
    }
    m_RxControl = state;
    return ZQAPI_OK;
}

// The mode is only recorded here, and Start applies it. Mode 0x5100 passes the check (0x5100 &
// 0x1F00 is 0x1100) and selects 10 bits, 0x9100 selects 16 and plain 0x1100 selects 8. When both
// width bits are set, 0x4000 wins.
ZQAPI_RESULT SdiRxImpl_Bb2::SetRxMode(std::int32_t mode)
{
    if (!m_Exclusive)
        return ZQAPI_E_EXCL_ACCESS_REQD;
    if ((mode & 0x1F00) != 0x1100 || (mode & 0x3000000) != 0)
        return ZQAPI_E_INVALID_MODE;
    if (m_RxControl.load() != 0)
        return ZQAPI_E_NOT_IDLE;
    if (mode & 0x4000) {
        m_SymbolFormat = 64;
        m_RowSymbolCode = 1;
        m_BitsPerSymbol = 10;
    } else if (mode & 0x8000) {
        m_SymbolFormat = 128;
        m_RowSymbolCode = 2;
        m_BitsPerSymbol = 16;
    } else {
        m_SymbolFormat = 32;
        m_RowSymbolCode = 0;
        m_BitsPerSymbol = 8;
    }
    m_RxMode = mode;
    return ZQAPI_OK;
}

// Called by the process with the object given to AddCallback. Data without this row, or a frame
// with a nonzero status or no raw data, is skipped without touching the overflow flags.
void SdiRxImpl_Bb2::OnFrame(ZqMxData* data, void* self)
{
    auto& rx = *static_cast<SdiRxImpl_Bb2*>(self);
    const ZqMxFrame* frame = data == nullptr || data->m_Rows.size() <= std::size_t(rx.m_Row)
                                 ? nullptr
                                 : data->m_Rows[std::size_t(rx.m_Row)].m_CurFrame;
    if (frame == nullptr || !frame->m_RawEnabled || frame->m_Status != 0 || frame->m_Raw.m_Data == nullptr)
        return;
    if (rx.m_Narrow.empty()) {
        rx.PutFrame(frame->m_Raw.m_Data, frame->m_Raw.m_Size);
        return;
    }
    // Bounded by both the buffer and the 16-bit words actually delivered; a short frame is filled
    // up in PutFrame.
    const std::size_t n = std::min(rx.m_Narrow.size(), std::size_t(std::max(frame->m_Raw.m_Size, 0)) / 2);
    const std::uint8_t* w = frame->m_Raw.m_Data;
    // The bytes AC 03 form 0x3AC (940); shifted right by 2 that is 0xEB (235).
    for (std::size_t i = 0; i < n; ++i)
        rx.m_Narrow[i] = std::uint8_t((std::uint32_t(w[2 * i]) | std::uint32_t(w[2 * i + 1]) << 8) >> 2);
    rx.PutFrame(rx.m_Narrow.data(), std::int64_t(n));
}

void SdiRxImpl_Bb2::PutFrame(const std::uint8_t* data, std::int64_t size)
{
    if (!m_Fifo.IsAllocated() || m_FrameSize <= 0)
        return;
    // A frame goes in whole or is dropped whole. A partial one would shift every later frame
    // against m_FrameLeft, and Read would lose the frame boundaries.
    if (m_Fifo.GetFreeSpace() < m_FrameSize) {
        m_Overflow = true;
        m_OverflowLatched = true;
        return;
    }
    m_Overflow = false;
    // The frame's data, then zeros up to its place in the FIFO (and where the row gave less).
    const std::int32_t given = std::int32_t(std::min<std::int64_t>(std::max<std::int64_t>(size, 0), m_FrameDataSize));
    m_Fifo.Write(data, given);
    static const std::uint8_t zeros[64] = {};
    // The room was checked for the full m_FrameSize, so these writes cannot fall short. Padding
    // keeps each frame at the same length, even when the row delivered less than expected.
    for (std::int32_t left = m_FrameSize - given; left > 0;) {
        const std::int32_t n = std::min<std::int32_t>(left, sizeof zeros);
        m_Fifo.Write(zeros, n);
        left -= n;
    }
}

}  // namespace Zqapi
