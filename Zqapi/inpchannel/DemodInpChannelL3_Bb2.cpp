// The L3 variant of the demodulator channel: baseband frames from the DMA ring, delivered as
// frame records or as the transport stream of the selected input stream.

#include "Zqapi/inpchannel/DemodInpChannel_Bb2.h"
#include "Zqapi/inpchannel/L3Records.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace Zqapi {

namespace {

// Turns the bytes of the DMA ring into FIFO records, one baseband frame at a time. Pump() moves
// ring bytes into m_assembler, takes whole frames out and hands them to Frame(), which picks frame
// records, transport packets or GSE packets by the receive format. Records reach the FIFO through
// WriteRecord(), which also keeps the overflow flags. The worker and the flag and load queries run
// Pump(), so the parsing state is shared under the recursive m_dataLock. Exclusive DoAttach()
// comes first, then a mode is set while idle, then DoSetRxControl(1) resets the parsers and starts
// the DMA.
constexpr int kL3Prefix = 8;

// The low five bits are the format; above them, either no bit or exactly ZQAPI_RXMODE_TIMESTAMP32
// is accepted. Formats 23 and 24 fail either way. Format 20 passes alone but not with the stamp,
// since OnPacket() puts no time before its packets.
bool L3ModeAccepted(std::int32_t mode)
{
    const std::int32_t low = mode & 0x1F;
    const bool stamped = (mode & ~0x1F) == static_cast<std::int32_t>(ZQAPI_RXMODE_TIMESTAMP32);
    if ((mode & ~0x1F) != 0 && !stamped) return false;
    if (!stamped) return (low >= 17 && low <= 22) || (low >= 25 && low <= 27);
    return (low >= 17 && low <= 19) || low == 21 || low == 22 || (low >= 25 && low <= 27);
}

}  // namespace

DemodInpChannelL3_Bb2::DemodInpChannelL3_Bb2(std::int32_t portIndex) : DemodDmaChannel_Bb2(portIndex)
{
    m_assembler.SetHeaderOffset(kL3Prefix, true);
}

// Released here and not in the base destructor: the worker calls this class's Pump(), which needs
// members that are gone once this destructor ends.
DemodInpChannelL3_Bb2::~DemodInpChannelL3_Bb2() { ReleaseVariant(); }

// Undoes DoAttach(), also one that failed halfway. The worker is joined without m_dataLock,
// because its Pump() takes that lock and the join would not return. The DMA stops before its ring
// is freed, and the functions go last since m_dma points into one of them.
void DemodInpChannelL3_Bb2::ReleaseVariant()
{
    StopWorker();
    {
        std::lock_guard<std::recursive_mutex> lock(m_dataLock);
        if (m_rxControl == 1 && m_dma != nullptr) StopDmaLocked();
        if (m_ringAllocated && m_dma != nullptr) m_dma->FreeDmaBuffer();
        m_ringAllocated = false;
    }
    ReleaseFunctions();
}

// Without exclusive access nothing is claimed and m_dma and m_burst stay null, which later calls
// answer with ZQAPI_E_EXCL_ACCESS_REQD. After a failure, what was already claimed stays until
// ReleaseVariant().
ZQAPI_RESULT DemodInpChannelL3_Bb2::DoAttach(Device*, bool exclusive)
{
    if (!exclusive) return ZQAPI_OK;
    ZQAPI_RESULT r = ClaimFunction(m_dmaFunction, ZQ_AF_DMA);
    if (ZqSuccess(r)) r = m_dmaFunction->GetPalCdmacRx(&m_dma, std::string());
    if (ZqSuccess(r)) r = m_dmaFunction->GetPalBurstFifoRx(&m_burst, std::string());
    if (ZqFailed(r)) return r;
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    r = PrepareDma(m_dma, m_burst, kL3RingBytes);
    m_ringAllocated = ZqSuccess(r);
    if (ZqFailed(r)) return r;
    if (!m_fifo.Allocate(kFifoBytes)) return ZQAPI_E_OUT_OF_MEM;
    return StartWorker();
}

void DemodInpChannelL3_Bb2::ClearConverterFlags(std::int32_t flags)
{
    if ((flags & ZQAPI_RX_FLAG_OVERFLOW) != 0) m_overflow = m_overflowLatched = false;
    if ((flags & ZQAPI_RX_FLAG_UNIT_ERROR) != 0) m_syncLost = m_syncLostLatched = false;
}

// Pumps first, so the flags cover the data still waiting in the ring. The burst FIFO's unit error
// bit is replaced by m_syncLost, while its overflow bit is kept and joined with m_overflow: a
// block reporting only a unit error, with the channel in sync but its FIFO full, yields just the
// overflow bit.
ZQAPI_RESULT DemodInpChannelL3_Bb2::DoGetFlags(std::int32_t& status, std::int32_t& latched)
{
    if (m_burst == nullptr) return ZQAPI_E_EXCL_ACCESS_REQD;
    ZQAPI_RESULT r = Pump();
    if (ZqFailed(r)) return r;
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    r = m_burst->GetFlags(status, latched);
    if (ZqFailed(r)) return r;
    // The frame sync is the channel's own.
    status = (status & ~ZQAPI_RX_FLAG_UNIT_ERROR) | (m_syncLost ? ZQAPI_RX_FLAG_UNIT_ERROR : 0) |
             (m_overflow ? ZQAPI_RX_FLAG_OVERFLOW : 0);
    latched = (latched & ~ZQAPI_RX_FLAG_UNIT_ERROR) | (m_syncLostLatched ? ZQAPI_RX_FLAG_UNIT_ERROR : 0) |
              (m_overflowLatched ? ZQAPI_RX_FLAG_OVERFLOW : 0);
    return ZQAPI_OK;
}

ZQAPI_RESULT DemodInpChannelL3_Bb2::DoGetTsRateBps(std::int32_t& rate)
{
    const ZqTimeOfDay t = NowTod();
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    // Capped while still a double, because converting a value beyond the int32 range would be
    // undefined.
    rate = static_cast<std::int32_t>(std::min<double>(m_meter.GetRate(t), INT_MAX));
    return ZQAPI_OK;
}

// Checks the mode and empties the FIFO, so that records of two formats do not mix; m_rxMode is not
// written here.
ZQAPI_RESULT DemodInpChannelL3_Bb2::DoSetRxMode(std::int32_t mode)
{
    if (m_dma == nullptr) return ZQAPI_E_EXCL_ACCESS_REQD;
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    if (m_rxControl != 0) return ZQAPI_E_NOT_IDLE;
    if (!L3ModeAccepted(mode)) return ZQAPI_E_NOT_SUPPORTED;
    m_fifo.Clear();
    return ZQAPI_OK;
}

ZQAPI_RESULT DemodInpChannelL3_Bb2::DoSetRxControl(std::int32_t state)
{
    if (m_dma == nullptr) return ZQAPI_E_EXCL_ACCESS_REQD;
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    if (state != 1) {
        if (m_gse) m_gse->Reset();
        return StopDmaLocked();
    }
    m_assembler.Reset();
    m_extractor.Reset();
    // Set again after Reset(), so the selection holds for the new run.
    m_extractor.SetSelectedIsi(m_isi);
    // The first frame counts as following a gap, and finding the first alignment does not raise
    // the sync flag in Pump().
    m_resynced = true;
    m_meter.Reset();
    // Zero makes PacketTicks() take the frame's time until Frame() has measured a rate.
    m_rate = 0;
    m_packetRemainder = 0;
    // Made at the first start that finds a factory, then kept and merely reset at later starts and
    // stops.
    if (!m_gse && m_gseFactory != nullptr) m_gse = m_gseFactory(*this);
    if (m_gse) m_gse->Reset();
    return StartDmaLocked();
}

double DemodInpChannelL3_Bb2::SymbolRate()
{
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    return m_dummies.Rate();
}

// Record layout: "GSEP", the length at byte 4, the frame's ticks at byte 8 (zero without the
// stamp) and four zero bytes, then the packet. A 100-byte packet thus makes 116 bytes.
void DemodInpChannelL3_Bb2::WriteGseRecord(const std::uint8_t* packet, int length)
{
    if (length <= 0) return;
    const bool stamped = (m_rxMode & static_cast<std::int32_t>(ZQAPI_RXMODE_TIMESTAMP32)) != 0;
    std::uint8_t header[16] = {'G', 'S', 'E', 'P'};
    const auto n = static_cast<std::uint32_t>(length);
    const std::uint32_t ticks = stamped ? m_frameTicks : 0;
    std::memcpy(header + 4, &n, 4);
    std::memcpy(header + 8, &ticks, 4);
    WriteRecord(header, 16, packet, length);
}

// Has to run before the frame's own record is written, so that the dummies stand ahead of it in
// the FIFO.
void DemodInpChannelL3_Bb2::WriteDummies(std::uint8_t pls, std::uint8_t counter, bool stamped)
{
    WriteL3DummyRecords(m_dummies.Frame(m_frameTicks, counter, pls, m_resynced), stamped,
                        [this](const std::uint8_t* record, int length) { WriteRecord(record, length, nullptr, 0); });
}

// The signed difference keeps the comparison right when the 32-bit ticks wrap: from 0xFFFFFFF0 to
// 0x10 counts as 32 ticks forward. Once a rate is known, the time runs on by packet durations
// alone.
std::uint32_t DemodInpChannelL3_Bb2::PacketTicks()
{
    if (m_rate <= 0) {
        // No rate yet: the frame's time, never going back.
        if (static_cast<std::int32_t>(m_frameTicks - m_packetTicks) > 0) m_packetTicks = m_frameTicks;
        m_packetRemainder = 0;
        return m_packetTicks;
    }
    // One packet's duration at the measured rate, the remainder carried to the next.
    const std::int64_t n = std::int64_t{188} * 8 * 54000000 + m_packetRemainder;
    // At 50,000,000 bit/s a packet lasts 1624.32 ticks: three packets advance by 1624 and the
    // fourth by 1625, so the cut fractions do not add up to a drift.
    m_packetRemainder = n % m_rate;
    m_packetTicks += static_cast<std::uint32_t>(n / m_rate);
    return m_packetTicks;
}

ZQAPI_RESULT DemodInpChannelL3_Bb2::GetIsiSelection(std::int32_t& isi)
{
    if (!IsAttached()) return ZQAPI_E_NOT_INITIALIZED;
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    isi = m_isi;
    return ZQAPI_OK;
}

ZQAPI_RESULT DemodInpChannelL3_Bb2::SetIsiSelection(std::int32_t isi)
{
    if (!IsAttached()) return ZQAPI_E_NOT_INITIALIZED;
    // The unsigned sum checks both ends at once: -1 becomes 0 and 255 becomes 256, both accepted,
    // while 256 and -2 land above the limit.
    if (static_cast<std::uint32_t>(isi) + 1u > 256u) return ZQAPI_E_PLP_ID;
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    m_isi = isi;
    m_extractor.SetSelectedIsi(isi);
    return ZQAPI_OK;
}

// Writes the two parts as one record. m_overflow tells how the latest record fared, so the next
// one that fits clears it; the latched flag stays until ClearConverterFlags().
void DemodInpChannelL3_Bb2::WriteRecord(const std::uint8_t* a, int na, const std::uint8_t* b, int nb)
{
    m_overflow = !WriteL3Record(m_fifo, a, na, b, nb);
    m_overflowLatched = m_overflowLatched || m_overflow;
}

void DemodInpChannelL3_Bb2::OnPacket(const std::uint8_t* packet)
{
    const std::int32_t mode = m_rxMode;
    const bool stamped = (mode & static_cast<std::int32_t>(ZQAPI_RXMODE_TIMESTAMP32)) != 0;
    // Room for the longest case: a 4-byte stamp and the 208 bytes of format 25.
    std::uint8_t record[4 + 208];
    int n = 0;
    if ((mode & 0x1F) != 20) {
        // Called without the stamp too, so the packet time keeps running.
        const std::uint32_t ticks = PacketTicks();
        if (stamped) {
            std::memcpy(record, &ticks, 4);
            n = 4;
        }
    }
    std::memcpy(record + n, packet, 188);
    switch (mode & 0x1F) {
    case 18:
        std::memset(record + n + 188, 0, 16);
        n += 204;
        break;
    case 25:
        std::memset(record + n + 188, 0, 16);
        // The four bytes behind the padding end with the packet counter's low 16 bits, low byte
        // first: 0x1234 is stored as 0x34, 0x12.
        record[n + 204] = 0x58;
        record[n + 205] = 188;
        record[n + 206] = static_cast<std::uint8_t>(m_packetCounter);
        record[n + 207] = static_cast<std::uint8_t>(m_packetCounter >> 8);
        n += 208;
        break;
    default: n += 188; break;
    }
    ++m_packetCounter;
    WriteRecord(record, n, nullptr, 0);
}

// The frame starts with seconds and nanoseconds (8 bytes), then a 4-byte header holding pls and
// counter, then the 10-byte baseband header at bb. m_frameTicks is set before the switch because
// the record writers read it.
void DemodInpChannelL3_Bb2::Frame(const std::uint8_t* frame, int length)
{
    const std::uint8_t* bb = frame + kL3Prefix + 4;
    const bool single = (bb[0] & 0x20) != 0;
    const int isi = single ? 0 : bb[1];
    // A baseband header of ten zero bytes marks a dummy frame.
    const bool dummy = std::all_of(bb, bb + 10, [](std::uint8_t b) { return b == 0; });
    const bool selected = single || isi == m_isi || m_isi == -1;
    std::uint32_t sec = 0, ns = 0;
    std::memcpy(&sec, frame, 4);
    std::memcpy(&ns, frame + 4, 4);
    const ZqTimeOfDay time{sec, ns};
    m_frameTicks = static_cast<std::uint32_t>(ZqTicks54(time));
    const bool stamped = (m_rxMode & static_cast<std::int32_t>(ZQAPI_RXMODE_TIMESTAMP32)) != 0;
    const int padding = m_assembler.Padding();
    std::int64_t counted = 0;
    const std::uint8_t pls = frame[kL3Prefix + 1];
    const std::uint8_t counter = frame[kL3Prefix + 3];
    switch (m_rxMode & 0x1F) {
    case 27:
        // The GSE packets of the selected stream; nothing counted.
        if (!dummy && (single || isi == std::max(m_isi, 0)) && m_gse) m_gse->OnFrame(frame, length - padding);
        break;
    case 26:
        WriteDummies(pls, counter, stamped);
        WriteRecord(stamped ? reinterpret_cast<const std::uint8_t*>(&m_frameTicks) : nullptr, stamped ? 4 : 0,
                    frame + kL3Prefix, length - kL3Prefix);
        counted = length - kL3Prefix;
        break;
    case 21:
    case 22:
        // Leaving here also skips the count, so dummy and unselected frames do not touch the rate.
        if (dummy || !selected) break;
        if ((m_rxMode & 0x1F) == 22) WriteDummies(pls, counter, stamped);
        WriteRecord(stamped ? reinterpret_cast<const std::uint8_t*>(&m_frameTicks) : nullptr, stamped ? 4 : 0,
                    frame + kL3Prefix, length - kL3Prefix - padding);
        counted = length - kL3Prefix;
        break;
    default: {
        const int packets = m_extractor.Frame(frame, length - padding, kL3Prefix, m_resynced);
        if (packets > 0) {
            // The stream the data field carries: its bytes less the user packets' extra bytes
            // (ISSY, DNP), plus the null packets put back.
            const int nulls = m_extractor.LastNullPackets();
            const int upl = ((bb[2] << 8) | bb[3]) / 8;
            // The 14 are the 4-byte header and the baseband header. Example: 20 packets, 2 of them
            // nulls, upl 190, length less padding 3442: 376 + 3442 - 2 * 18 - 22 = 3760, which is
            // 20 * 188.
            counted = std::int64_t{188} * nulls + (length - padding) - std::int64_t{upl - 188} * (packets - nulls) -
                      kL3Prefix - 14;
        }
        break;
    }
    }
    if (counted > 0) {
        m_meter.Update(time, static_cast<int>(std::min<std::int64_t>(counted, INT_MAX)));
        m_rate = static_cast<std::int64_t>(m_meter.GetRate(time));
    }
}

// An idle channel returns ZQAPI_OK untouched, so queries work while stopped. Otherwise buffered
// frames are used up before more bytes are fetched.
ZQAPI_RESULT DemodInpChannelL3_Bb2::Pump()
{
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    if (m_rxControl != 1 || m_dma == nullptr) return ZQAPI_OK;
    L3PollFill fill;
    for (;;) {
        const std::uint8_t* frame = nullptr;
        int length = 0;
        const ZQAPI_RESULT r = m_assembler.GetFrame(frame, length);
        if (r == ZQAPI_E_OUT_OF_SYNC) {
            const bool found = m_assembler.Resync();
            if (!found) m_assembler.Reset();
            // A realignment that succeeds right after a start or an earlier loss is not reported
            // as a new loss.
            if (!found || !m_resynced) m_syncLost = m_syncLostLatched = true;
            m_resynced = true;
            if (!found) break;
            continue;
        }
        if (ZqFailed(r)) return r;
        if (frame != nullptr) {
            m_syncLost = false;
            Frame(frame, length);
            // Given back only after Frame() has read it; m_resynced likewise falls afterwards,
            // because Frame() passes it on.
            m_assembler.Release();
            m_resynced = false;
            continue;
        }
        // No whole frame: more bytes from the ring; what came last is parsed, then the pump ends.
        if (fill.Drained()) break;
        int moved = 0;
        const ZQAPI_RESULT q = fill.Move(
            m_assembler, [this](std::int32_t& load) { return m_dma->GetLoad(load); },
            [this](std::uint8_t* area, int n, int& got) {
                got = n;
                return m_dma->Read(area, n);
            },
            moved);
        if (ZqFailed(q)) return q;
        // Without new bytes another round would find the same incomplete frame, so the loop ends.
        if (moved == 0) break;
    }
    return m_burst->UpdateFlags();
}

}  // namespace Zqapi
