// The matrix framework's USB frame channel: whole line parts of ancillary data.

#include "Zqapi/sdi/frame/HdChannelUsbMx.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "Zqapi/sdi/HdChannelCodes.h"

namespace Zqapi {

namespace {

// Serves a USB frame channel by frame buffer instead of by running frame number: reception runs
// with the ring off, the caller names the slot to fill next, waits for a completed frame and then
// reads that slot. Ancillary reads rebuild complete line parts from the stored symbols and the
// slot's table of run ends, while raw and video reads go to the base class. The reads also pass
// through one timing step, whose figures a statistics call hands out and a matrix start clears.
std::int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ZQAPI_RESULT HdChannelUsbMx::Start(std::int64_t firstFrame, bool ring, std::int32_t third, std::int32_t, std::int32_t,
                                   std::int32_t, std::int32_t)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    // With the ring off, frames go to the fill slot, which SetNextFrame moves; ring mode would
    // pick slots by frame number instead.
    if (ring || third != 0)
        return ZQAPI_E_NOT_SUPPORTED;
    return StartReception(firstFrame, false);
}

ZQAPI_RESULT HdChannelUsbMx::ReadAnc(ZqFrameBufTrParsAnc2& tr, std::int32_t)
{
    const std::int64_t t0 = NowUs();
    const ZQAPI_RESULT r = ReadAncLines(tr);
    // On success the read has replaced the buffer sizes with the bytes written, so a split HD read
    // is counted as the sum of both buffers. The time includes any wait for the slot's lock.
    return Measured(r, t0, std::int64_t(tr.m_BufSize) + (tr.Split() != 0 ? tr.m_BufSize2 : 0));
}

ZQAPI_RESULT HdChannelUsbMx::ReadAncLines(ZqFrameBufTrParsAnc2& tr)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (tr.m_pBuf == nullptr)
        return ZQAPI_E_INVALID_BUF;
    const bool split = tr.Split() != 0;
    if (split && tr.m_pBuf2 == nullptr)
        return ZQAPI_E_INVALID_BUF;
    // One write position and one size check serve both buffers, so they must be equally large.
    if (split && tr.m_BufSize2 != tr.m_BufSize)
        return ZQAPI_E_INTERNAL;
    // Lines outside the frame are refused (ZQAPI_E_INVALID_ARG) before the frame is looked at: the
    // run table has entries for the frame's lines alone, and a line before the first or past the
    // last would be read from outside it.
    if (tr.m_StartLine < 1 || tr.m_NumLines < 1 || tr.m_StartLine + tr.m_NumLines - 1 > m_Props.GetNumLines())
        return ZQAPI_E_INVALID_ARG;
    // Held until the method returns, so the receive thread cannot hand the slot to a new frame
    // during the copy.
    std::unique_lock<SlotLock> lock;
    Slot* s = LockFrame(tr.m_Frame, lock);
    if (s == nullptr)
        return ZQAPI_E_INVALID_FRAME;
    const bool hd = m_Props.IsHd();
    // HD needs separate Y and C buffers, SD exactly one interleaved buffer.
    if (split != hd)
        return ZQAPI_E_INVALID_BUF;
    const bool hanc = tr.Space() == HDCH_ANC_HANC;
    if ((hanc && tr.TimingRef() != 1) || (!hanc && tr.TimingRef() != 0))
        return ZQAPI_E_NOT_SUPPORTED;
    const std::int32_t first = tr.m_StartLine, last = tr.m_StartLine + tr.m_NumLines - 1;
    const std::int32_t V = m_Props.m_NumVideoSyms;
    const auto run = [&](std::int32_t line, std::int32_t which, std::int32_t& begin) {
        const std::int32_t end = s->m_Lines[std::size_t(line)][std::size_t(which)];
        begin = s->m_Lines[std::size_t(line - 1)][std::size_t(which)];
        return end - begin;
    };
    // Needed symbols of each buffer.
    std::int64_t need = 0;
    // Sizes everything before the first write, so a short buffer is refused untouched. An HD
    // horizontal read of one line with 100 Y and 60 C symbols needs 8 + 100 + 4, plus 4 closing
    // words: 116 symbols, or 232 bytes in each buffer.
    for (std::int32_t line = first; line <= last; ++line) {
        std::int32_t b = 0;
        if (hanc) {
            const std::int32_t y = run(line, 0, b), c = hd ? run(line, 1, b) : 0;
            need += (hd ? 8 : 4) + std::max(y, c) + 4;
        } else {
            need += hd ? V / 2 : V;
        }
    }
    if (hanc)
        need += 4;
    if (need * 2 > tr.m_BufSize)
        return ZQAPI_E_BUF_TOO_SMALL;
    auto* y16 = reinterpret_cast<std::uint16_t*>(tr.m_pBuf);
    auto* c16 = reinterpret_cast<std::uint16_t*>(tr.m_pBuf2);
    std::int64_t at = 0;  // the same in both buffers
    const auto put = [&](std::uint16_t yv, std::uint16_t cv) {
        y16[at] = yv;
        if (hd)
            c16[at] = cv;
        ++at;
    };
    for (std::int32_t line = first; line <= last; ++line) {
        const std::uint16_t eav = m_Props.GetTrsXyzWord(line, 1), sav = m_Props.GetTrsXyzWord(line, 0);
        std::int32_t yb = 0, cb = 0;
        if (hanc) {
            const std::int32_t yn = run(line, 0, yb), cn = hd ? run(line, 1, cb) : 0;
            put(0x3FF, 0x3FF);
            put(0, 0);
            put(0, 0);
            put(eav, eav);
            if (hd) {
                const auto ln0 = std::uint16_t((((line >> 6) & 1) ? 0 : 0x200) | (line & 0x7F) << 2);
                const auto ln1 = std::uint16_t(0x200 | ((line >> 7) & 0xF) << 2);
                put(ln0, ln0);
                put(ln1, ln1);
                // These two words follow the line number where an HD line has its CRC; they are
                // constants, not computed from the data.
                put(0x100, 0x100);
                put(0x100, 0x100);
            }
            const std::int32_t n = std::max(yn, cn);
            // The shorter stream is padded with blanking level, 0x040 for Y and 0x200 for C, so
            // both buffers stay in step.
            for (std::int32_t j = 0; j < n; ++j)
                put(j < yn ? s->m_Hanc[std::size_t(yb + j)] : 0x040, j < cn ? s->m_Hanc2[std::size_t(cb + j)] : 0x200);
            put(0x3FF, 0x3FF);
            put(0, 0);
            put(0, 0);
            put(sav, sav);
        } else {
            const std::int32_t yn = run(line, 2, yb), cn = hd ? run(line, 3, cb) : 0;
            if (hd) {
                // Each line fills exactly V / 2 symbols per buffer, whatever its packets: a
                // shorter run is padded and a longer one cut.
                for (std::int32_t j = 0; j < V / 2; ++j)
                    put(j < yn ? s->m_Vanc[std::size_t(yb + j)] : 0x040, j < cn ? s->m_Vanc2[std::size_t(cb + j)] : 0x200);
            } else {
                for (std::int32_t j = 0; j < V; ++j)
                    put(j < yn ? s->m_Vanc[std::size_t(yb + j)] : ((j & 1) == 0 ? 0x200 : 0x040), 0);
            }
        }
    }
    // Closing words after the last line, already counted in the needed size.
    if (hanc)
        for (int i = 0; i < 4; ++i)
            put(0x3FF, 0x3FF);
    tr.m_BufSize = std::int32_t(at * 2);
    if (hd)
        tr.m_BufSize2 = std::int32_t(at * 2);
    return ZQAPI_OK;
}

// ---- Matrix mode ----

ZQAPI_RESULT HdChannelUsbMx::StartMatrix(std::int64_t firstBuffer, std::int32_t zero, bool multiLink, std::int32_t,
                                         std::uint32_t, std::uint32_t, bool)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (zero != 0 || firstBuffer < 0 || firstBuffer >= kSlots)
        return ZQAPI_E_INVALID_ARG;
    if (multiLink)
        return ZQAPI_E_NOT_SUPPORTED;
    if (IsStarted())
        return ZQAPI_E_STARTED;
    if (TransferMode() != 0) {
        // The channel is stopped here, so the mode is taken at once and no first frame comes back;
        // it must be set before reception starts.
        std::int64_t ignored = 0;
        const ZQAPI_RESULT r = SetRxMode(TransferMode(), ignored);
        if (ZqFailed(r))
            return r;
    }
    m_ReadUs = m_ReadBytes = m_Reads = 0;
    return Start(firstBuffer, false, 0, 0, 0, 0, 0);
}

ZQAPI_RESULT HdChannelUsbMx::SetNextFrame(std::int64_t bufferIndex)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (bufferIndex < 0 || bufferIndex >= kSlots)
        return ZQAPI_E_INVALID_ARG;
    return SetFillSlot(bufferIndex);
}

ZQAPI_RESULT HdChannelUsbMx::GetRefClockCount(std::int64_t& count)
{
    count = 0;
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    // The clock the frames are time-stamped on.
    count = PortClock();
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannelUsbMx::GetRefClockFreq(std::int32_t& frequency)
{
    frequency = 0;
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    frequency = 54000000;
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannelUsbMx::WaitFrameInterrupt(std::int64_t& frameIndex, std::int64_t& prevTime, std::int64_t& time,
                                                std::int64_t& counter, std::int32_t& field)
{
    frameIndex = -1;
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (!IsStarted())
        return ZQAPI_E_NOT_STARTED;
    Irq irq;
    // The counter is input and output: a negative value asks for the next frame, otherwise for the
    // earliest kept one at or past it. After lost frames a request for 5 may return 7, so callers
    // should continue from the returned value.
    if (!WaitIrq(counter < 0 ? -1 : counter, 100, irq))
        return IsStarted() ? ZQAPI_E_TIMEOUT : ZQAPI_E_NOT_STARTED;
    frameIndex = irq.m_Slot;
    prevTime = irq.m_PrevTime;
    time = irq.m_Time;
    counter = irq.m_Counter;
    field = 1;
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannelUsbMx::GetFrameTime(std::int64_t frameIndex, std::int64_t& time)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (frameIndex < 0 || frameIndex >= kSlots)
        return ZQAPI_E_INVALID_ARG;
    std::unique_lock<SlotLock> lock;
    const Slot* s = LockFrame(frameIndex, lock);
    if (s == nullptr)
        return ZQAPI_E_INVALID_FRAME;
    time = s->m_End;
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannelUsbMx::GetDmaStats(std::int64_t values[3])
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    values[0] = m_ReadUs;
    values[1] = m_ReadBytes;
    values[2] = m_Reads;
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannelUsbMx::ReadRaw(ZqFrameBufTrParsRaw& tr, std::int32_t option)
{
    const std::int64_t t0 = NowUs();
    const ZQAPI_RESULT r = HdChannelUsb::ReadRaw(tr, option);
    return Measured(r, t0, tr.m_BufSize);
}

ZQAPI_RESULT HdChannelUsbMx::ReadVideo(ZqFrameBufTrParsVideo& tr, std::int32_t option)
{
    const std::int64_t t0 = NowUs();
    const ZQAPI_RESULT r = HdChannelUsb::ReadVideo(tr, option);
    return Measured(r, t0, tr.m_BufSize);
}

ZQAPI_RESULT HdChannelUsbMx::Measured(ZQAPI_RESULT result, std::int64_t startUs, std::int64_t bytes)
{
    // Time and bytes describe the latest read only, whereas the count accumulates; a failed read
    // counts with 0 bytes.
    m_ReadUs = NowUs() - startUs;
    m_ReadBytes = ZqFailed(result) ? 0 : bytes;
    m_Reads.fetch_add(1, std::memory_order_relaxed);
    return result;
}

}  // namespace Zqapi
