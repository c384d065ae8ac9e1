// L3 reception: the channel operations over the receive ring, and the classic variant that reads
// the frames from the port's receive FIFO.

#include "Zqapi/inpchannel/L3InpChannel.h"

#include "Zqapi/hal/ZqHal.h"
#include "Zqapi/inpchannel/DemodInpChannel.h"
#include "Zqapi/inpchannel/InpChannel.h"
#include "Zqapi/inpchannel/L3Records.h"

#include <algorithm>
#include <cstring>

namespace Zqapi {

// ---------------------------------------------------------------- the channel

L3InpChannel::L3InpChannel(const ZqCapSet& caps) : m_caps(caps)
{
    // Without its ring the channel cannot start (SetRxControl answers ZQAPI_E_OUT_OF_MEM).
    (void)m_ring.Allocate(kRingBytes);
}

ZQAPI_RESULT L3InpChannel::ClearFlags(std::int32_t mask)
{
    if (!m_active) return ZQAPI_E_INVALID_MODE;
    // Current flags go whatever the mask holds, since a later record that does not fit or a failed
    // header search sets them again. Latched bits go only when the mask names them.
    m_status = 0;
    m_latched &= ~mask;
    return ClearHwFlags(mask);
}

ZQAPI_RESULT L3InpChannel::GetFifoLoad(std::int32_t& bytes)
{
    if (!m_active) return ZQAPI_E_INVALID_MODE;
    // A hardware failure is told, so that a read waiting for bytes does not wait on a device
    // that has gone.
    const ZQAPI_RESULT r = Poll();
    // Set even when the poll failed, so the caller gets the bytes already in the ring together
    // with the error.
    bytes = m_ring.IsAllocated() ? m_ring.GetLoad() : 0;
    return r;
}

ZQAPI_RESULT L3InpChannel::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    if (!m_active) return ZQAPI_E_INVALID_MODE;
    (void)Poll();
    status = 0;
    latched = 0;
    const ZQAPI_RESULT r = GetHwFlags(status, latched);
    // Bit 0x4 is the channel's own frame-sync flag here, so the hardware's bit of that value is
    // masked out first; overflow 0x2 is joined from both. Hardware status 0x6 with m_status 0
    // gives 0x2.
    status = (status & ~kFlagSyncLost) | m_status;
    latched = (latched & ~kFlagSyncLost) | m_latched;
    return r;
}

ZQAPI_RESULT L3InpChannel::GetFifoSize(std::int32_t& bytes)
{
    if (!m_active) return ZQAPI_E_INVALID_MODE;
    // WriteL3Record keeps 4 bytes of the ring spare, so the size told is 8388608 - 4 = 8388604.
    bytes = kRingBytes - 4;
    return ZQAPI_OK;
}

ZQAPI_RESULT L3InpChannel::GetRxControl(std::int32_t& value)
{
    if (!m_active) return ZQAPI_E_INVALID_MODE;
    value = m_rxControl;
    return ZQAPI_OK;
}

ZQAPI_RESULT L3InpChannel::GetRxMode(std::int32_t& mode)
{
    if (!m_active) return ZQAPI_E_INVALID_MODE;
    mode = m_rxMode;
    return ZQAPI_OK;
}

ZQAPI_RESULT L3InpChannel::GetTsRate(std::int32_t&)
{
    return m_active ? ZQAPI_E_NOT_SUPPORTED : ZQAPI_E_INVALID_MODE;
}

ZQAPI_RESULT L3InpChannel::Read(std::uint8_t* dst, std::int32_t n)
{
    if (!m_active) return ZQAPI_E_INVALID_MODE;
    if (m_rxControl != 1) return ZQAPI_E_IDLE;
    if (n < 0 || (n > 0 && dst == nullptr)) return ZQAPI_E_INVALID_BUF;
    // No poll happens here: the load counts what earlier GetFifoLoad or GetFlags calls moved into
    // the ring, so a caller waiting for bytes has to ask for the load.
    if (m_ring.GetLoad() < n) return ZQAPI_E_INTERNAL;
    m_ring.Read(dst, n);
    return ZQAPI_OK;
}

ZQAPI_RESULT L3InpChannel::Reset(std::int32_t kind)
{
    if (!m_active) return ZQAPI_E_INVALID_MODE;
    ZQAPI_RESULT r = SetRxControl(0);
    if (ZqFailed(r)) return r;
    r = ResetHw(kind);
    // The ring is emptied even when the hardware reset failed; the flags are cleared only after a
    // successful one.
    m_ring.Clear();
    if (ZqFailed(r)) return r;
    return ClearFlags(-1);
}

ZQAPI_RESULT L3InpChannel::SetRxControl(std::int32_t value)
{
    if (!m_active) return ZQAPI_E_INVALID_MODE;
    // Setting the present value again changes nothing, so a repeated start keeps the records
    // already waiting.
    if (value == m_rxControl) return ZQAPI_OK;
    if (value == 1 && !m_ring.IsAllocated()) return ZQAPI_E_OUT_OF_MEM;
    // Cleared before the hardware is told, so that Poll moves nothing more even if the stop fails.
    // In that case m_rxControl stays 1 and the stop can be asked for again.
    if (value == 0) m_receiving = false;
    const ZQAPI_RESULT r = SetHwRxControl(value);
    m_ring.Clear();
    if (ZqFailed(r)) return r;
    if (value == 1) {
        // A start forgets raw bytes of the previous run, and m_outOfSync keeps the pause between
        // the runs from being filled with dummy-frame records.
        m_assembler.Reset();
        m_outOfSync = true;
        m_receiving = true;
    }
    m_rxControl = value;
    return ZQAPI_OK;
}

void L3InpChannel::SetHeaderOffset(int offset, bool fullFrame) noexcept { m_assembler.SetHeaderOffset(offset, fullFrame); }

void L3InpChannel::WriteRecord(const std::uint8_t* a, int na, const std::uint8_t* b, int nb) noexcept
{
    // The current flag tells whether the latest record fitted, so one that fits lowers it again;
    // the latched flag stays until ClearFlags.
    if (WriteL3Record(m_ring, a, na, b, nb)) {
        m_status &= ~kFlagOverflow;
        return;
    }
    m_status |= kFlagOverflow;
    m_latched |= kFlagOverflow;
}

void L3InpChannel::WriteDummies(std::uint32_t ticks, std::uint8_t counter, std::uint8_t pls) noexcept
{
    WriteL3DummyRecords(m_dummies.Frame(ticks, counter, pls, m_outOfSync), TimeStamps(),
                        [this](const std::uint8_t* record, int length) { WriteRecord(record, length, nullptr, 0); });
}

bool L3InpChannel::Resynchronise() noexcept
{
    const bool found = m_assembler.Resync();
    if (!found) m_assembler.Reset();
    // Finding the first header after a start is no loss of sync: m_outOfSync is then still true
    // and no flag is raised. The flag comes up when frames were being delivered before, or when no
    // header was found.
    if (!found || !m_outOfSync) {
        m_status |= kFlagSyncLost;
        m_latched |= kFlagSyncLost;
    }
    m_outOfSync = true;
    return found;
}

// ---------------------------------------------------------------- the classic variant

L3InpChannel_Hal::L3InpChannel_Hal(ZqHal* hal, const ZqCapSet& caps, std::int32_t typeNumber,
                                   std::int32_t firmwareVersion)
    : L3InpChannel(caps), m_hal(hal), m_useSwCounter(typeNumber == 4812 && firmwareVersion == 7)
{
    // The assembler starts out with an 8-byte prefix; this port's frames have 4 bytes and come
    // without padding.
    SetHeaderOffset(kPrefix, false);
    if (m_hal != nullptr) (void)m_hal->ClearFlags(-1);
}

ZQAPI_RESULT L3InpChannel_Hal::SetRxMode(std::int32_t mode)
{
    if (m_rxControl != 0) return ZQAPI_E_NOT_IDLE;
    std::int32_t hwControl = 0;
    // The port is asked as well, because it may be receiving although this channel did not start
    // it.
    ZQAPI_RESULT r = m_hal->GetRxControl(hwControl);
    if (ZqFailed(r)) return r;
    if (hwControl != 0) return ZQAPI_E_NOT_IDLE;
    const std::int32_t low = mode & 0x1F;
    // Any other mode just gives up L3 here; the port is not touched.
    if (low != 21 && low != 22) {
        m_active = false;
        return ZQAPI_OK;
    }
    // Beside the low five bits only the time-stamp bit may be set: 0x1000016 (mode 22 with time
    // stamps) passes, 0x35 (21 with bit 0x20) does not. A refused mode leaves the former one in
    // force.
    if ((mode & ~(0x1F | kTimeStamps)) != 0) return ZQAPI_E_NOT_SUPPORTED;
    std::int32_t hwMode = 0;
    if (m_caps.Has(ZQCAP_ASI))
        hwMode = 20;
    else if (m_caps.Has(ZQCAP_RX_DVBS2))
        hwMode = kTimeStamps | 21;
    else
        return ZQAPI_E_NOT_SUPPORTED;
    // The port's mode does not depend on whether 21 or 22 was asked for, nor on the time-stamp
    // bit: Deliver applies both in software. The members change only once the port has accepted
    // its mode.
    r = m_hal->SetTsRxMode(hwMode);
    if (ZqFailed(r)) return r;
    m_hwMode = hwMode;
    m_rxMode = mode;
    m_active = true;
    return ZQAPI_OK;
}

ZQAPI_RESULT L3InpChannel_Hal::ClearHwFlags(std::int32_t mask) { return m_hal->ClearFlags(mask); }
ZQAPI_RESULT L3InpChannel_Hal::GetHwFlags(std::int32_t& status, std::int32_t& latched)
{
    return m_hal->GetFlags(status, latched);
}
ZQAPI_RESULT L3InpChannel_Hal::SetHwRxControl(std::int32_t value) { return m_hal->SetRxControl(value); }

ZQAPI_RESULT L3InpChannel_Hal::ResetHw(std::int32_t kind)
{
    const ZQAPI_RESULT r = m_hal->Reset(kind);
    if (ZqFailed(r) || kind != 1 || m_hwMode < 0) return r;
    // A full reset returns the port to its default receive mode: the L3 mode stays the channel's,
    // so the port is set to deliver frames again.
    return m_hal->SetTsRxMode(m_hwMode);
}

void L3InpChannel_Hal::Deliver(const std::uint8_t* frame, int length) noexcept
{
    // The prefix, 0xB8, the PLS byte, a byte not interpreted and the counter, copied so that the
    // counter can be the software's.
    std::uint8_t head[kPrefix + 4];
    // Eight bytes: the stamp at 0, 0xB8 at 4, the PLS byte at 5 and the counter at 7.
    std::memcpy(head, frame, sizeof head);
    if (m_useSwCounter) head[kPrefix + 3] = m_swCounter++;
    std::uint32_t ticks = 0;
    std::memcpy(&ticks, frame, 4);  // little-endian, as the device writes it
    // Dummy records go in ahead of the frame they precede in time. Mode 21 skips this call, so it
    // adds no samples to the symbol-rate estimate.
    if ((m_rxMode & 0x1F) == 22) WriteDummies(ticks, head[kPrefix + 3], head[kPrefix + 1]);
    // Without time stamps the first piece begins at the 0xB8. A frame of 1000 bytes then gives 4 +
    // 992 = 996 bytes, and with them 8 + 992 = 1000.
    const int skip = TimeStamps() ? 0 : kPrefix;
    WriteRecord(head + skip, static_cast<int>(sizeof head) - skip, frame + sizeof head,
                length - static_cast<int>(sizeof head));
}

ZQAPI_RESULT L3InpChannel_Hal::Poll()
{
    L3PollFill fill;
    // Frames already in the assembler are taken out before more bytes are fetched, which makes
    // room for them. Bytes of the move that drains the source wait in the assembler for the next
    // poll.
    while (m_receiving && !fill.Drained()) {
        const std::uint8_t* frame = nullptr;
        int length = 0;
        const ZQAPI_RESULT r = m_assembler.GetFrame(frame, length);
        if (r == ZQAPI_E_OUT_OF_SYNC) {
            Resynchronise();
            continue;
        }
        if (ZqFailed(r)) return r;
        SyncFound();
        if (frame != nullptr) {
            Deliver(frame, length);
            // Released after Deliver, which still reads the frame through this pointer.
            // m_outOfSync is lowered after it too, because WriteDummies has to see the old value
            // for the first frame.
            m_assembler.Release();
            m_outOfSync = false;
            continue;
        }
        int moved = 0;
        const ZQAPI_RESULT q = fill.Move(
            m_assembler, [this](std::int32_t& load) { return m_hal->GetFifoLoad(load); },
            [this](std::uint8_t* area, int n, int& got) {
                std::int32_t read = 0;
                const ZQAPI_RESULT result = m_hal->Read(area, n, read);
                got = read;
                return result;
            },
            moved);
        if (ZqFailed(q)) return q;
        // Less than a 4-byte word could be moved, so another round would find nothing new.
        if (moved == 0) break;
    }
    return ZQAPI_OK;
}

}  // namespace Zqapi
