// BasicSwDemod: a software demodulator with the behaviour of a receive channel: stream id 1 in an
// output FIFO in the channel's receive mode.

#include "Zqapi/swdemod/DabFicCollector.h"
#include "Zqapi/swdemod/SoftDemodulation.h"

#include <cstring>

namespace Zqapi {

namespace {

// The modulation types that SetDemodControl opens as stream type 12 and for which SetRxMode
// switches between types 12, 13 and 14. The ranges have gaps: 35 and 37 pass, 36 does not.
bool IsS2Mod(std::int32_t t)
{
    return (t >= 32 && t <= 35) || t == 37 || (t >= 60 && t <= 67);
}

// The low five bits of a mode choose the output format and 0x1000000 asks for time stamps, so
// 0x1000011 is mode 17 with stamps. The modes are listed whole because not every pair exists: 20
// is accepted, 0x1000014 is not.
bool IsKnownRxMode(std::int32_t m)
{
    switch (m) {
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 25:
    case 27:
    case 0x1000011:
    case 0x1000012:
    case 0x1000013:
    case 0x1000015:
    case 0x1000016:
    case 0x1000019:
    case 0x100001B:
        return true;
    default:
        return false;
    }
}

// Fields other than the id and type keep the defaults of ZqStreamSelPars; callers fill in the PLP
// or value fields their type needs afterwards.
ZqStreamSelPars MakeSel(std::int64_t id, std::int32_t type)
{
    ZqStreamSelPars s;
    s.m_Id = id;
    s.m_StreamType = type;
    return s;
}

// Written byte by byte so the output does not depend on the host's byte order: 0x12345678 becomes
// 78 56 34 12.
void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace

// The FIFO is allocated before the demodulator is made, because the demodulator gets this object
// as the user pointer of OnData and OnBitrate, and OnData writes to the FIFO.
BasicSwDemod::BasicSwDemod(ZqHal* hal, std::int32_t deviceType, IqDemodRxChannel* iqChain, ISwDemodIqChain* sdr)
    : m_Fifo(new std::uint8_t[kFifoSize])
{
    m_Sd = std::make_unique<SoftDemodulation>(deviceType, nullptr, nullptr, &BasicSwDemod::OnData, this,
                                              &BasicSwDemod::OnBitrate, this, nullptr, nullptr);
    m_Sd->SetIqSource(hal);
    m_Sd->SetIqSource(iqChain);
    m_Sd->SetIqSource(sdr);
    m_Sd->ClearFlags(-1);
}

// Here samples come from the caller's read function, with -1 as the device type and no SetIqSource
// calls.
BasicSwDemod::BasicSwDemod(SwDemodIqReadFn iqRead, void* iqUser) : m_Fifo(new std::uint8_t[kFifoSize])
{
    m_Sd = std::make_unique<SoftDemodulation>(-1, iqRead, iqUser, &BasicSwDemod::OnData, this, &BasicSwDemod::OnBitrate,
                                              this, nullptr, nullptr);
    m_Sd->ClearFlags(-1);
}

// The demodulator holds a raw pointer to this object for its callbacks, so it is stopped and
// destroyed here, while the FIFO, lock and flags still exist.
BasicSwDemod::~BasicSwDemod()
{
    m_Sd->Stop();
    m_Sd.reset();
}

// ---------------------------------------------------------------- flags and FIFO

ZQAPI_RESULT BasicSwDemod::GetFlags(std::int32_t& current, std::int32_t& latched)
{
    // Two sources are merged: the demodulator's own flags and the FIFO overflow bit 0x2 that
    // WriteUnit keeps in this object.
    std::int32_t c = 0;
    std::int32_t l = 0;
    m_Sd->GetFlags(c, l);
    current = c | m_CurrentFlags.load();
    latched = l | m_LatchedFlags.load();
    return ZQAPI_OK;
}

ZQAPI_RESULT BasicSwDemod::ClearFlags(std::int32_t mask)
{
    m_Sd->ClearFlags(mask);
    // The mask selects bits of the latched flags only; the current flags of this object are zeroed
    // whole. WriteUnit sets 0x2 again if its next unit does not fit.
    m_LatchedFlags.fetch_and(~mask);
    m_CurrentFlags.store(0);
    return ZQAPI_OK;
}

ZQAPI_RESULT BasicSwDemod::GetFifoLoad(std::int32_t& bytes) const
{
    // Equal indices mean an empty FIFO. When the write index has wrapped, the size is added back:
    // read at kFifoSize - 10 and write at 20 give 30 bytes. The acquire load of the write index
    // pairs with the release store in WriteUnit, so the bytes counted here are visible to the
    // reader.
    const std::int32_t r = m_FifoRead.load(std::memory_order_acquire);
    const std::int32_t w = m_FifoWrite.load(std::memory_order_acquire);
    bytes = w >= r ? w - r : kFifoSize + w - r;
    return ZQAPI_OK;
}

void BasicSwDemod::EmptyFifo()
{
    // The same lock as in WriteUnit: the reset cannot fall between a unit's load of the write
    // index and its store, which would bring the old position back.
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    m_FifoRead.store(0);
    m_FifoWrite.store(0);
}

// All or nothing, without waiting: either n bytes are copied or an error comes back and the read
// index stays. Too few bytes give ZQAPI_E_INTERNAL, so a caller checks GetFifoLoad first. Outside
// the receive state even buffered data is refused with ZQAPI_E_IDLE.
ZQAPI_RESULT BasicSwDemod::Read(std::uint8_t* dst, std::int32_t n)
{
    std::int32_t state = 0;
    m_Sd->GetRxControl(state);
    if (state != SoftDemodulation::kReceive)
        return ZQAPI_E_IDLE;
    if (n < 0 || (n > 0 && !dst))
        return ZQAPI_E_INVALID_BUF;
    std::int32_t load = 0;
    GetFifoLoad(load);
    if (load < n)
        return ZQAPI_E_INTERNAL;
    const std::int32_t r = m_FifoRead.load(std::memory_order_relaxed);
    // A read across the end of the buffer takes two copies. With 100 bytes left before the end and
    // n = 188, 100 come from the read index and 88 from the start, and the new index is 88.
    const std::int32_t first = std::min(n, kFifoSize - r);
    std::memcpy(dst, m_Fifo.get() + r, static_cast<std::size_t>(first));
    if (n > first)
        std::memcpy(dst + first, m_Fifo.get(), static_cast<std::size_t>(n - first));
    std::int32_t nr = r + n;
    if (nr >= kFifoSize)
        nr -= kFifoSize;
    // Stored only after the copy, with release order, so the writer does not see the space as free
    // while it is still being read.
    m_FifoRead.store(nr, std::memory_order_release);
    return ZQAPI_OK;
}

// Stores head and body as one unit or drops both, so the reader never finds a header without its
// data. Returns the bytes written, 0 for a dropped unit.
std::int32_t BasicSwDemod::WriteUnit(const std::uint8_t* head, std::int32_t headLength, const std::uint8_t* body,
                                     std::int32_t bodyLength)
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    std::int32_t load = 0;
    GetFifoLoad(load);
    const std::int32_t total = headLength + bodyLength;
    // Four bytes always stay free, since a completely full FIFO would have equal indices and look
    // empty. With 200 bytes unused, a unit of 196 still fits and one of 197 is dropped.
    if (kFifoSize - load - 4 < total) {
        m_CurrentFlags.fetch_or(0x2);
        m_LatchedFlags.fetch_or(0x2);
        return 0;
    }
    // The current bit tells only how the latest write went; the latched bit stays until ClearFlags
    // or Reset.
    m_CurrentFlags.fetch_and(~0x2);
    std::int32_t w = m_FifoWrite.load(std::memory_order_relaxed);
    // Copies one part, wrapping at the end of the buffer, and advances only the local w, so the
    // body follows the head directly.
    auto put = [&](const std::uint8_t* src, std::int32_t n) {
        const std::int32_t first = std::min(n, kFifoSize - w);
        std::memcpy(m_Fifo.get() + w, src, static_cast<std::size_t>(first));
        if (n > first)
            std::memcpy(m_Fifo.get(), src + first, static_cast<std::size_t>(n - first));
        w += n;
        if (w >= kFifoSize)
            w -= kFifoSize;
    };
    if (headLength > 0)
        put(head, headLength);
    if (bodyLength > 0)
        put(body, bodyLength);
    // The index is published once, after both parts, so the load seen by a reader grows by whole
    // units.
    m_FifoWrite.store(w, std::memory_order_release);
    return total;
}

std::uint32_t BasicSwDemod::Stamp54(const SwDemodTimeStamp& stamp, bool useSampleCounter) const
{
    std::int64_t ticks = stamp.m_Ticks;
    std::int64_t tps = stamp.m_TicksPerSecond;
    if (useSampleCounter && ticks < 0) {
        const double rate = m_Sd->GetSampleRate();
        ticks = rate > 0.0 ? static_cast<std::int64_t>(m_Sd->GetIqSampleCount()) : 0;
        tps = rate > 0.0 ? static_cast<std::int64_t>(rate) : 1;
    }
    if (tps <= 0)
        tps = 1;
    // Whole seconds and the remainder are scaled apart to keep the product within 64 bits; with
    // nanosecond ticks a direct product would overflow after about 170 seconds. For 2500 ticks at
    // 1000 a second: 2 * 54000000 + 500 * 54000000 / 1000 = 135000000.
    const std::int64_t v = (ticks / tps) * 54000000 + (ticks % tps) * 54000000 / tps;
    return static_cast<std::uint32_t>(v);
}

// Turns what the demodulator delivers into FIFO units in the layout of the receive mode. Only
// stream 1 is stored; stream 2, which the DAB selections open beside it, is passed over. Returns
// length for data it ignores and 0 otherwise, also when the FIFO was full and the unit was
// dropped.
std::int32_t BasicSwDemod::OnData(void* user, const ZqStreamSelPars& stream, const std::uint8_t* data,
                                  std::int32_t length, const SwDemodTimeStamp& stamp)
{
    auto* self = static_cast<BasicSwDemod*>(user);
    if (stream.m_Id != 1 || !data || length <= 0)
        return length;
    const std::int32_t mode = self->m_RxMode;
    const std::int32_t low = mode & 0x1F;
    const bool stamped = (mode & 0x1000000) != 0;
    std::uint8_t ts[4];
    // Mode 20 passes data on as it came, before the packet size is looked at, so it also works for
    // streams without fixed packets.
    if (mode == 20) {
        self->WriteUnit(nullptr, 0, data, length);
        return 0;
    }
    if (low == 21 || low == 22) {
        // Mode 21 skips units under 15 bytes; mode 22 takes every length. The head is the 4-byte
        // stamp, or empty when the mode has no stamp bit.
        if (low == 21 && length < 15)
            return 0;
        PutLe32(ts, self->Stamp54(stamp, true));
        self->WriteUnit(ts, stamped ? 4 : 0, data, length);
        return 0;
    }
    if (low == 27) {
        // A fixed 16-byte header: signature, length at 4, stamp at 8, and zeros from 12 on by the
        // initializer. Without the stamp bit the header keeps its size and the stamp is 0. A
        // length of 300 is stored as 2C 01 00 00.
        std::uint8_t header[16] = {'G', 'S', 'E', 'P'};
        PutLe32(header + 4, static_cast<std::uint32_t>(length));
        PutLe32(header + 8, stamped ? self->Stamp54(stamp, true) : 0);
        self->WriteUnit(header, 16, data, length);
        return 0;
    }
    // The remaining modes cut the data into packets, so a stream without a packet size (-1) yields
    // nothing here. SetRxControl refuses to start that combination.
    const std::int32_t ps = self->m_PacketSize;
    if (ps != 188 && ps != 204)
        return 0;
    // Only whole packets are used: 1000 bytes at 188 give 5 packets, and the last 60 bytes are
    // left out.
    const std::int32_t count = length / ps;
    // The packets already have the layout asked for, so they go out in one copy. The full mode is
    // compared, not its low bits, so stamped modes take the loop below. The block is a single
    // unit: it is stored or dropped as a whole, and the counter advances either way.
    if ((mode == 17 && ps == 188) || (mode == 18 && ps == 204) || mode == 19) {
        self->WriteUnit(nullptr, 0, data, count * ps);
        self->m_Counter = static_cast<std::uint16_t>(self->m_Counter + count);
        return 0;
    }
    // frame = time stamp (4), packet padded to 204, trailer (4); the mode writes its slice.
    std::uint8_t frame[212];
    // All packets of one call carry the same stamp, and the sample counter is not used as a
    // substitute here.
    PutLe32(frame, self->Stamp54(stamp, false));
    for (std::int32_t i = 0; i < count; ++i) {
        // Clearing first makes the padding zero: a 188-byte packet in mode 18 gets 16 zero bytes,
        // not the tail of an earlier one.
        std::memset(frame + 4, 0, 204);
        std::memcpy(frame + 4, data + i * ps, static_cast<std::size_t>(ps));
        frame[208] = 0x58;
        frame[209] = static_cast<std::uint8_t>(ps);
        frame[210] = static_cast<std::uint8_t>(self->m_Counter);
        frame[211] = static_cast<std::uint8_t>(self->m_Counter >> 8);
        // Counts packets before it is known whether they fit, so in mode 25 a packet dropped for
        // lack of room shows as a gap in the trailer's counter.
        ++self->m_Counter;
        // Each mode writes one continuous slice of the frame, and without stamps it starts after
        // the first 4 bytes. Mode 17 writes bytes 4 to 191 (188 bytes), 0x1000012 writes 0 to 207
        // (208 bytes), and 0x1000019 the whole 212. A 204-byte packet in mode 17 loses its last 16
        // bytes.
        const std::int32_t start = stamped ? 0 : 4;
        std::int32_t end;
        switch (low) {
        case 17:
            end = 4 + 188;
            break;
        case 18:
            end = 4 + 204;
            break;
        case 19:
            end = 4 + ps;
            break;
        default:  // 25
            end = 212;
            break;
        }
        self->WriteUnit(nullptr, 0, frame + start, end - start);
    }
    return 0;
}

void BasicSwDemod::OnBitrate(void* user, const ZqStreamSelPars&, std::uint32_t bitsPerSecond)
{
    static_cast<BasicSwDemod*>(user)->m_TsRate.store(bitsPerSecond);
}

// ---------------------------------------------------------------- control

ZQAPI_RESULT BasicSwDemod::OpenCurrent(const ZqStreamSelPars& selIn)
{
    ZqStreamSelPars sel = selIn;
    sel.m_Id = 1;
    // Id 1 is the channel's stream, and the demodulator refuses an id that is open and some types
    // beside others of the same signal, so the new selection can only be opened in the place of the
    // old. A refused one leaves the channel as it was: the streams it replaced are opened again and
    // the refused selection does not become the current one (else a mistyped PLP would silence a
    // channel that was receiving and its selection would read back as a stream that is not open).
    std::vector<ZqStreamSelPars> before;
    // If the list cannot be read there is nothing to restore, and a refused selection then leaves
    // both ids closed.
    if (ZqFailed(m_Sd->GetStreamSelList(before)))
        before.clear();
    m_Sd->CloseStream(1);
    // Stream 2 accompanies the DAB selections only. It is closed with every change, and the DAB
    // methods open it again after this call.
    m_Sd->CloseStream(2);
    const ZQAPI_RESULT r = m_Sd->OpenStream(sel);
    if (ZqFailed(r)) {
        // Stream 1 goes back before stream 2, the order in which the DAB methods open them. The
        // results of reopening are not reported; the caller gets the error of the refused
        // selection.
        for (const ZqStreamSelPars& old : before)
            if (old.m_Id == 1)
                m_Sd->OpenStream(old);
        for (const ZqStreamSelPars& old : before)
            if (old.m_Id == 2)
                m_Sd->OpenStream(old);
        return r;
    }
    m_Current = sel;
    return r;
}

// Gives the parameters to the demodulator, then opens the default stream of the modulation type
// and sets the packet size OnData cuts by; -1 means no fixed packets. A type without a branch
// below returns ZQAPI_E_NOT_IMPLEMENTED after the demodulator has already taken the parameters.
ZQAPI_RESULT BasicSwDemod::SetDemodControl(const ZqDemodPars& pars, bool ifSampling, double ifFrequency,
                                           double sampleRate, std::int32_t inputRate)
{
    ZQAPI_RESULT r = m_Sd->SetDemodControl(pars, ifSampling, ifFrequency, sampleRate, inputRate);
    if (ZqFailed(r))
        return r;
    const std::int32_t t = pars.GetModType();
    if (t == ZQ_MOD_DVBS) {
        m_PacketSize = 188;
        return OpenCurrent(MakeSel(1, 11));
    }
    if (t >= 4 && t <= 8) {
        m_PacketSize = 188;
        return OpenCurrent(MakeSel(1, 23));
    }
    if (t == ZQ_MOD_DVBT) {
        m_PacketSize = 188;
        return OpenCurrent(MakeSel(1, 15));
    }
    if (t == ZQ_MOD_ATSC) {
        m_PacketSize = 188;
        return OpenCurrent(MakeSel(1, 0));
    }
    if (t == ZQ_MOD_DVBT2 || t == ZQ_MOD_T2MI) {
        m_PacketSize = 188;
        ZqStreamSelPars s = MakeSel(1, 16);
        s.m_T2Plp.m_PlpId = 0;
        s.m_T2Plp.m_CommonPlpId = -2;
        return OpenCurrent(s);
    }
    if (t == ZQ_MOD_ISDBT) {
        // The only type here with 204-byte packets; GetTsRateBps depends on this when it scales
        // the rate.
        m_PacketSize = 204;
        return OpenCurrent(MakeSel(1, 21));
    }
    if (IsS2Mod(t)) {
        m_PacketSize = 188;
        ZqStreamSelPars s = MakeSel(1, 12);
        s.m_Values[0] = -2;
        return OpenCurrent(s);
    }
    if (t == ZQ_MOD_DVBC2) {
        m_PacketSize = 188;
        ZqStreamSelPars s = MakeSel(1, 7);
        s.m_C2Plp = {0, 0, -2};
        return OpenCurrent(s);
    }
    if (t == ZQ_MOD_DAB) {
        m_PacketSize = -1;
        return SetStreamSelectionDabEnsemble();
    }
    if (t == ZQ_MOD_ATSC3 || t == ZQ_MOD_ATSC3_STLTP) {
        m_PacketSize = -1;
        ZqStreamSelPars s = MakeSel(1, 1);
        s.m_Atsc3Plp.m_PlpId = 0;
        return OpenCurrent(s);
    }
    return ZQAPI_E_NOT_IMPLEMENTED;
}

ZQAPI_RESULT BasicSwDemod::Reset(std::int32_t mode)
{
    ZQAPI_RESULT r = ZQAPI_OK;
    // Only the result of mode 1 is reported; any other value does reset 0 and returns ZQAPI_OK.
    if (mode == 1)
        r = m_Sd->Reset(1);
    else
        m_Sd->Reset(0);
    // Emptied and cleared after the demodulator's reset, so data and flags it produced before that
    // go too.
    EmptyFifo();
    m_Sd->ClearFlags(-1);
    m_CurrentFlags.store(0);
    m_LatchedFlags.store(0);
    return r;
}

ZQAPI_RESULT BasicSwDemod::SetRxControl(std::int32_t state)
{
    if (state == SoftDemodulation::kReceive) {
        if (!m_Sd->HasKitDemodulator())
            return ZQAPI_E_INVALID_MODPARS;
        const std::int32_t low = m_RxMode & 0x1F;
        // Without fixed packets OnData would drop everything in modes 17, 18, 19 and 25, so the
        // start fails instead of leaving a silent channel. For DAB, for example, SetRxMode(20) has
        // to come before receiving.
        if (m_PacketSize == -1 && low != 20 && low != 21 && low != 22 && low != 27)
            return ZQAPI_E_INVALID_MODE;
    }
    if (state == SoftDemodulation::kIdle)
        m_Sd->ResetDabFic();
    const ZQAPI_RESULT r = m_Sd->SetRxControl(state);
    if (ZqFailed(r))
        return r;
    if (state == SoftDemodulation::kIdle) {
        // Emptied only once the demodulator has accepted the idle state, so units written up to
        // then are discarded as well.
        EmptyFifo();
    } else if (state == SoftDemodulation::kReceive) {
        // Gives m_TsRate a starting value; OnBitrate replaces it when the demodulator reports a
        // rate.
        std::int32_t rate = 0;
        m_Sd->GetStreamRate(1, rate);
        m_TsRate.store(static_cast<std::uint32_t>(rate));
    }
    return ZQAPI_OK;
}

// For some modulation types the output format is a stream type of its own, so a mode change may
// reopen stream 1. The demodulation parameters decide this and must be readable first.
ZQAPI_RESULT BasicSwDemod::SetRxMode(std::int32_t mode)
{
    if (!IsKnownRxMode(mode))
        return ZQAPI_E_NOT_SUPPORTED;
    ZqDemodPars pars;
    ZQAPI_RESULT r = m_Sd->GetDemodControl(&pars);
    if (ZqFailed(r))
        return r;
    const std::int32_t low = mode & 0x1F;
    const std::int32_t oldLow = m_RxMode & 0x1F;
    const std::int32_t t = pars.GetModType();
    const bool s2 = IsS2Mod(t);
    auto s2Open = [&](std::int32_t type, std::int32_t ps) -> ZQAPI_RESULT {
        std::int32_t isi = -2;
        // m_Values[0] holds an ISI only for these three types; for others, such as 25 or 4, it
        // means something else, so -2 is used instead.
        if (m_Current.m_StreamType == 12 || m_Current.m_StreamType == 13 || m_Current.m_StreamType == 14)
            isi = m_Current.m_Values[0];
        m_RxMode = mode;
        m_PacketSize = ps;
        if (isi < -2 || isi > 255)
            return ZQAPI_E_PLP_ID;
        ZqStreamSelPars s = MakeSel(1, type);
        s.m_Values[0] = isi;
        return OpenCurrent(s);
    };
    if (low == 21 || low == 22) {
        if (!s2)
            return ZQAPI_E_INVALID_MODE;
        // With equal low bits only the stamp bit can differ, as from 21 to 0x1000015. The open
        // stream serves both, so reception is not interrupted.
        if (low != oldLow)
            return s2Open(13, -1);
        m_RxMode = mode;
        return ZQAPI_OK;
    }
    if (low == 27) {
        if (t == ZQ_MOD_DVBC2) {
            ZqStreamSelPars s = m_Current;
            m_PacketSize = -1;
            m_RxMode = mode;
            // Saved before MakeSel overwrites s, so the new type 10 stream keeps the slice and PLP
            // that were selected.
            const ZqDvbC2PlpSel c2 = s.m_C2Plp;
            s = MakeSel(1, 10);
            s.m_C2Plp = c2;
            return OpenCurrent(s);
        }
        if (s2)
            return s2Open(14, -1);
        if (t == ZQ_MOD_DVBT2 || t == ZQ_MOD_T2MI) {
            const ZqDvbT2PlpSel t2 = m_Current.m_T2Plp;
            m_RxMode = mode;
            m_PacketSize = -1;
            ZqStreamSelPars s = MakeSel(1, 19);
            s.m_T2Plp = t2;
            return OpenCurrent(s);
        }
        m_RxMode = mode;
        return ZQAPI_OK;
    }
    // Only modes 17 to 20 and 25 get here. Any change of the low bits reopens type 12 with the ISI
    // kept, which also leads back from types 13 and 14 to 188-byte packets.
    if (s2 && low != oldLow)
        return s2Open(12, 188);
    m_RxMode = mode;
    return ZQAPI_OK;
}

ZQAPI_RESULT BasicSwDemod::GetStatus(std::int32_t& packetSize, std::int32_t& numInv, std::int32_t& clkDet,
                                     std::int32_t& asiLock, std::int32_t& rateOk, std::int32_t& asiInv)
{
    const std::int32_t locked = m_Sd->GetLock();
    // 0 without lock, 2 for 188-byte packets, 3 for every other size. The lock also stands in for
    // the clock and rate results; the remaining values are constants.
    packetSize = locked ? (m_PacketSize == 188 ? 2 : 3) : 0;
    numInv = 0;
    clkDet = locked;
    asiLock = -1;
    rateOk = locked;
    asiInv = -1;
    return ZQAPI_OK;
}

ZQAPI_RESULT BasicSwDemod::GetTsRateBps(std::int32_t& bitsPerSecond)
{
    if (!m_Sd->HasKitDemodulator())
        return ZQAPI_E_INVALID_MODE;
    std::int32_t rate = 0;
    const ZQAPI_RESULT r = m_Sd->GetStreamRate(1, rate);
    if (ZqFailed(r))
        return r;
    // Scales the rate by 204 / 188 when mode 20 passes 204-byte packets: 18800000 becomes
    // 20400000. The product is made in 64 bits because 32 would overflow above about 10.5 Mbit/s.
    if (m_PacketSize == 204 && (m_RxMode & 0x1F) == 20)
        rate = static_cast<std::int32_t>(static_cast<std::int64_t>(rate) * 204 / 188);
    bitsPerSecond = rate;
    return ZQAPI_OK;
}

// ---------------------------------------------------------------- stream selection

ZQAPI_RESULT BasicSwDemod::SetStreamSelectionAtsc3(std::int32_t plpId)
{
    // -2 selects the first PLP of the first subframe. It needs L1 data from the demodulator, so
    // without it an error is returned and the open stream stays.
    if (plpId == -2) {
        ZqStatistic st;
        st.SetId(781);
        const ZQAPI_RESULT r = m_Sd->GetStatistics(1, &st);
        if (ZqFailed(r))
            return r;
        // The request can succeed while this one statistic failed, so its own result is checked
        // too.
        if (ZqFailed(st.m_Result))
            return st.m_Result;
        ZqAtsc3L1Data* l1 = nullptr;
        if (ZqFailed(st.GetValueAtsc3L1(l1)) || !l1 || l1->m_L1Detail.m_Subframes.empty() || l1->m_L1Detail.m_Subframes[0].m_Plps.empty())
            return ZQAPI_E_PLP_ID;
        plpId = l1->m_L1Detail.m_Subframes[0].m_Plps[0].m_Id;
    }
    ZqStreamSelPars s = MakeSel(1, 1);
    s.m_Atsc3Plp.m_PlpId = plpId;
    return OpenCurrent(s);
}

// The selection methods change only the stream; m_PacketSize and m_RxMode keep what
// SetDemodControl and SetRxMode last set.
ZQAPI_RESULT BasicSwDemod::SetStreamSelectionAtsc() { return OpenCurrent(MakeSel(1, 0)); }
ZQAPI_RESULT BasicSwDemod::SetStreamSelectionDvbS() { return OpenCurrent(MakeSel(1, 11)); }
ZQAPI_RESULT BasicSwDemod::SetStreamSelectionDvbT() { return OpenCurrent(MakeSel(1, 15)); }
ZQAPI_RESULT BasicSwDemod::SetStreamSelectionIsdbt() { return OpenCurrent(MakeSel(1, 21)); }
ZQAPI_RESULT BasicSwDemod::SetStreamSelectionQam() { return OpenCurrent(MakeSel(1, 23)); }

ZQAPI_RESULT BasicSwDemod::SetStreamSelectionDabEnsemble()
{
    // OpenCurrent must come first: it closes ids 1 and 2, and would take away a stream 2 opened
    // before it.
    ZQAPI_RESULT r = OpenCurrent(MakeSel(1, 5));
    if (ZqFailed(r))
        return r;
    return m_Sd->OpenStream(MakeSel(2, 6));
}

ZQAPI_RESULT BasicSwDemod::SetStreamSelectionDabSubChannel(const std::int32_t values[6])
{
    ZqStreamSelPars s = MakeSel(1, 4);
    for (int k = 0; k < 6; ++k)
        s.m_Values[k] = values[k];
    ZQAPI_RESULT r = OpenCurrent(s);
    if (ZqFailed(r))
        return r;
    return m_Sd->OpenStream(MakeSel(2, 6));
}

ZQAPI_RESULT BasicSwDemod::SetStreamSelectionDvbC2(std::int32_t dataSliceId, std::int32_t plpId,
                                                   std::int32_t commonPlpId, std::int32_t streamType)
{
    // Checked before anything is closed, so a bad argument does not disturb the running stream.
    if (commonPlpId != -1 && commonPlpId != -2)
        return ZQAPI_E_PLP_ID;
    // -2 takes the first data slice that has a PLP and overrides the caller's slice and common
    // PLP. If slice 0 is empty and slice 3 starts with PLP 7, the result is 3, 7 and -1.
    if (plpId == -2) {
        ZqStatistic st;
        st.SetId(768);
        const ZQAPI_RESULT r = m_Sd->GetStatistics(1, &st);
        if (ZqFailed(r))
            return r;
        if (ZqFailed(st.m_Result))
            return st.m_Result;
        ZqDvbC2L1Part2Data* l1 = nullptr;
        if (ZqFailed(st.GetValueC2L1P2(l1)) || !l1)
            return ZQAPI_E_PLP_ID;
        bool found = false;
        for (const auto& ds : l1->m_DSlices)
            if (!ds.m_Plps.empty()) {
                dataSliceId = ds.m_DSliceId;
                plpId = ds.m_Plps[0].m_PlpId;
                commonPlpId = -1;
                // The first slice with PLPs decides alone: if its first id is -1 the search ends
                // as not found, without trying later slices.
                found = plpId != -1;
                break;
            }
        if (!found)
            return ZQAPI_E_PLP_ID;
    }
    ZqStreamSelPars s = MakeSel(1, streamType);
    s.m_C2Plp = {dataSliceId, plpId, commonPlpId};
    return OpenCurrent(s);
}

ZQAPI_RESULT BasicSwDemod::SetStreamSelectionDvbS2(std::int32_t isi, std::int32_t streamType)
{
    // Accepts 0 to 255 and the special values -1 and -2; 256 is refused before the current stream
    // is closed.
    if (isi < -2 || isi > 255)
        return ZQAPI_E_PLP_ID;
    ZqStreamSelPars s = MakeSel(1, streamType);
    s.m_Values[0] = isi;
    return OpenCurrent(s);
}

ZQAPI_RESULT BasicSwDemod::SetStreamSelectionDvbT2(std::int32_t plpId, std::int32_t commonPlpId, std::int32_t streamType)
{
    if (commonPlpId != -1 && commonPlpId != -2)
        return ZQAPI_E_PLP_ID;
    // -2 takes the first PLP in the L1 data, and fails while there is none.
    if (plpId == -2) {
        ZqDvbT2L1Data l1;
        if (ZqFailed(m_Sd->GetDvbT2L1(l1)) || l1.m_Plps.empty())
            return ZQAPI_E_PLP_ID;
        plpId = l1.m_Plps[0].m_PlpId;
    }
    ZqStreamSelPars s = MakeSel(1, streamType);
    s.m_T2Plp = {plpId, commonPlpId};
    return OpenCurrent(s);
}

ZQAPI_RESULT BasicSwDemod::SetStreamSelectionT2Mi(std::int32_t plpId, std::int32_t commonPlpId)
{
    ZqStreamSelPars s = MakeSel(1, 25);
    // Type 25 carries its PLP ids in m_Values, not in m_T2Plp, and they are passed on unchecked.
    s.m_Values[0] = plpId;
    s.m_Values[1] = commonPlpId;
    return OpenCurrent(s);
}

ZQAPI_RESULT BasicSwDemod::SetStreamSelection(const ZqStreamSelPars& sel)
{
    // The caller's m_Id plays no part, since OpenCurrent sets 1. Types 10, 14 and 19 are refused
    // here; SetRxMode opens those for mode 27.
    switch (sel.m_StreamType) {
    case 0:
        return SetStreamSelectionAtsc();
    case 1:
        return SetStreamSelectionAtsc3(sel.m_Atsc3Plp.m_PlpId);
    case 5:
        return SetStreamSelectionDabEnsemble();
    case 11:
        return SetStreamSelectionDvbS();
    case 15:
        return SetStreamSelectionDvbT();
    case 21:
        return SetStreamSelectionIsdbt();
    case 23:
        return SetStreamSelectionQam();
    case 25:
        return SetStreamSelectionT2Mi(sel.m_Values[0], sel.m_Values[1]);
    case 4:
        return SetStreamSelectionDabSubChannel(sel.m_Values);
    case 7:
        return SetStreamSelectionDvbC2(sel.m_C2Plp.m_DataSliceId, sel.m_C2Plp.m_PlpId, sel.m_C2Plp.m_CommonPlpId, 7);
    case 12:
    case 13:
        return SetStreamSelectionDvbS2(sel.m_Values[0], sel.m_StreamType);
    case 16:
        return SetStreamSelectionDvbT2(sel.m_T2Plp.m_PlpId, sel.m_T2Plp.m_CommonPlpId, 16);
    default:
        return ZQAPI_E_NOT_SUPPORTED;
    }
}

// m_Current remembers the last accepted selection, which may no longer be open, so its id is
// looked up in the demodulator's list first. A negative type1 skips the type check; type2 allows a
// second type.
ZQAPI_RESULT BasicSwDemod::CheckCurrent(std::int32_t type1, std::int32_t type2)
{
    std::vector<ZqStreamSelPars> open;
    const ZQAPI_RESULT r = m_Sd->GetStreamSelList(open);
    if (ZqFailed(r))
        return r;
    bool found = false;
    for (const auto& s : open)
        found = found || s.m_Id == m_Current.m_Id;
    if (!found)
        return ZQAPI_E_INVALID_MODE;
    if (type1 >= 0 && m_Current.m_StreamType != type1 && m_Current.m_StreamType != type2)
        return ZQAPI_E_INVALID_MODE;
    return ZQAPI_OK;
}

// Like the other getters, this leaves its outputs untouched on an error.
ZQAPI_RESULT BasicSwDemod::GetStreamSelectionAtsc3(std::int32_t& plpId)
{
    const ZQAPI_RESULT r = CheckCurrent(1);
    if (r == ZQAPI_OK)
        plpId = m_Current.m_Atsc3Plp.m_PlpId;
    return r;
}

ZQAPI_RESULT BasicSwDemod::GetStreamSelectionDabEnsemble() { return CheckCurrent(5); }
ZQAPI_RESULT BasicSwDemod::GetStreamSelectionDvbT() { return CheckCurrent(15); }
ZQAPI_RESULT BasicSwDemod::GetStreamSelectionIsdbt() { return CheckCurrent(21); }

ZQAPI_RESULT BasicSwDemod::GetStreamSelectionDabSubChannel(std::int32_t values[6])
{
    const ZQAPI_RESULT r = CheckCurrent(4);
    if (r == ZQAPI_OK)
        for (int k = 0; k < 6; ++k)
            values[k] = m_Current.m_Values[k];
    return r;
}

ZQAPI_RESULT BasicSwDemod::GetStreamSelectionDvbC2(std::int32_t& dataSliceId, std::int32_t& plpId,
                                                   std::int32_t& commonPlpId)
{
    const ZQAPI_RESULT r = CheckCurrent(7);
    if (r == ZQAPI_OK) {
        dataSliceId = m_Current.m_C2Plp.m_DataSliceId;
        plpId = m_Current.m_C2Plp.m_PlpId;
        commonPlpId = m_Current.m_C2Plp.m_CommonPlpId;
    }
    return r;
}

ZQAPI_RESULT BasicSwDemod::GetStreamSelectionDvbS2(std::int32_t& isi)
{
    // Types 12 and 13 both hold the ISI in m_Values[0]. With type 14, opened by mode 27, this
    // answers ZQAPI_E_INVALID_MODE, while GetStreamSelection still returns the selection.
    const ZQAPI_RESULT r = CheckCurrent(12, 13);
    if (r == ZQAPI_OK)
        isi = m_Current.m_Values[0];
    return r;
}

ZQAPI_RESULT BasicSwDemod::GetStreamSelectionDvbT2(std::int32_t& plpId, std::int32_t& commonPlpId)
{
    const ZQAPI_RESULT r = CheckCurrent(16);
    if (r == ZQAPI_OK) {
        plpId = m_Current.m_T2Plp.m_PlpId;
        commonPlpId = m_Current.m_T2Plp.m_CommonPlpId;
    }
    return r;
}

ZQAPI_RESULT BasicSwDemod::GetStreamSelectionT2Mi(std::int32_t& plpId, std::int32_t& commonPlpId)
{
    const ZQAPI_RESULT r = CheckCurrent(25);
    if (r == ZQAPI_OK) {
        plpId = m_Current.m_Values[0];
        commonPlpId = m_Current.m_Values[1];
    }
    return r;
}

ZQAPI_RESULT BasicSwDemod::GetStreamSelection(ZqStreamSelPars& sel)
{
    // -1 accepts every type, including those SetRxMode opened and SetStreamSelection would refuse.
    const ZQAPI_RESULT r = CheckCurrent(-1);
    if (r == ZQAPI_OK)
        sel = m_Current;
    return r;
}

}  // namespace Zqapi
