// DVB-T2 from T2-MI: TS packets of the T2-MI PID -> T2-MI packets (TS 102 773) -> baseband frames
// per PLP -> the PLP's transport stream by the mode adaptation of EN 302 755.

#include "platform/modkit/KitDemod.h"

#include <array>
#include <cstring>

namespace Modkit {

namespace {

constexpr std::size_t kTsSize = 188;
constexpr std::size_t kT2miHeader = 6;
// The longest T2-MI packet: a 16-bit length in bits, the header and the CRC.
constexpr std::size_t kT2miMax = kT2miHeader + 8192 + 4;

enum T2OutputKind : std::int32_t { kOutPlp = 1, kOutT2mi = 2 };

// Bounded MSB-first bit reader: reads past the end give 0 and set the error flag.
class Bits {
public:
    Bits(const std::uint8_t* p, std::size_t n) : m_P(p), m_N(n * 8) {}
    std::uint64_t Get(int bits)
    {
        std::uint64_t v = 0;
        for (int i = 0; i < bits; ++i) {
            if (m_At >= m_N) {
                m_Error = true;
                v <<= 1;
                continue;
            }
            v = (v << 1) | ((m_P[m_At >> 3] >> (7 - (m_At & 7))) & 1);
            ++m_At;
        }
        return v;
    }
    std::int32_t Int(int bits) { return static_cast<std::int32_t>(Get(bits)); }
    bool Error() const { return m_Error; }

private:
    const std::uint8_t* m_P;
    std::size_t m_N;
    std::size_t m_At = 0;
    bool m_Error = false;
};

struct PlpState {
    bool seen = false;
    KitPlpStatus status;
    // Mode adaptation
    std::uint8_t unit[188 + 3 + 1 + 8] = {};
    std::size_t unitLength = 0;
    bool inSync = false;
    std::uint8_t pending[kTsSize] = {};
    bool hasPending = false;
    bool pendingCheckable = false;
    // The input positions of the unit in progress and of the pending packet (DeliveryPosition).
    std::int64_t unitStart = -1;
    std::int64_t pendingPosition = -1;
};

struct NullPacket {
    std::uint8_t bytes[kTsSize];
    NullPacket()
    {
        std::memset(bytes, 0xFF, sizeof(bytes));
        bytes[0] = 0x47;
        bytes[1] = 0x1F;
        bytes[2] = 0xFF;
        bytes[3] = 0x10;
    }
};
const NullPacket kNull;
const std::uint8_t* const kNullPacket = kNull.bytes;

class T2MiDemodulator final : public KitDemodulator {
public:
    explicit T2MiDemodulator(const KitConfig& config) : KitDemodulator(config) { m_T2mi.resize(kT2miMax + kTsSize); }

    void ProcessBlock(const std::uint8_t* data, std::size_t length) override;
    void ReadStatus(KitStatus& status) override;
    bool ReadT2L1(KitT2L1& out) override
    {
        if (!m_HasL1)
            return false;
        out = m_L1;
        return true;
    }
    void ResetPlpCounters(std::int32_t plpId, std::int32_t flags) override
    {
        if (plpId < 0 || plpId > 255)
            return;
        KitPlpStatus& s = m_Plps[static_cast<std::size_t>(plpId)].status;
        if (flags & 0x4) {
            s.counters.ldpcBits = s.counters.preLdpcBitErrors = s.counters.postLdpcBitErrors = 0;
            s.counters.bchFrames = s.counters.bchFrameErrors = 0;
        }
        if (flags & 0x8)
            s.ma.headerErrors = s.ma.crc8Errors = 0;
        if (flags & 0x10)
            s.fecBlocks = 0;
    }
    KitOutput* OpenStreamOutput(std::int64_t streamId, std::int32_t plpId, std::int32_t flags) override
    {
        // Bit 2 asks for a form of the PLP that the stand-in does not give.
        if (plpId < 0 || plpId > 255 || (flags & 0x4))
            return nullptr;
        KitOutput* out = AddOutput(streamId, kOutPlp);
        out->plpId = plpId;
        out->flags = flags;
        m_Plps[static_cast<std::size_t>(plpId)].inSync = false;
        m_Plps[static_cast<std::size_t>(plpId)].unitLength = 0;
        m_Plps[static_cast<std::size_t>(plpId)].hasPending = false;
        return out;
    }
    KitOutput* OpenT2MiOutput(std::int64_t streamId, const KitT2MiRequest& req) override
    {
        KitOutput* out = AddOutput(streamId, kOutT2mi);
        out->plpId = req.plpId;
        return out;
    }
    // The end of the transport packet that completed the T2-MI packet which carried the first
    // byte of what is delivered: a PLP's packet begins with its unit (a packet held for the next
    // one's CRC-8 keeps its own position; null packets put back take that of the unit that tells
    // them). A unit cut by a gap in the input and completed after it is thus placed before the
    // gap, with the packets it followed.
    std::int64_t DeliveryPosition() const noexcept override { return m_Delivery; }

private:
    void OnTsPacket(const std::uint8_t* p);
    void AppendT2mi(const std::uint8_t* p, std::size_t n);
    void ParseT2mi();
    void OnT2miPacket(const std::uint8_t* p, std::size_t n);
    void OnBbFrame(std::int32_t plpId, const std::uint8_t* bb, std::size_t n);
    void OnL1Current(const std::uint8_t* payload, std::size_t n);
    void EmitUnit(PlpState& st, std::int32_t plpId, bool hem, bool npd);
    void Deliver(std::int32_t plpId, const std::uint8_t* pkt, std::int32_t errorFlag, std::int64_t position);
    void Call(const KitOutput& output, const std::uint8_t* data, std::int32_t length, std::int32_t errorFlag,
              std::int64_t position);
    void FlushPending(PlpState& st, std::int32_t plpId);

    // Input positions: the bytes of all blocks before the one in progress, the end of the
    // transport packet in progress, and the position of the call-back in progress.
    std::int64_t m_Taken = 0;
    std::int64_t m_PacketEnd = 0;
    std::int64_t m_Delivery = -1;
    // TS level
    std::uint8_t m_Carry[kTsSize] = {};
    std::size_t m_CarryLength = 0;
    std::int32_t m_LastCc = -1;
    // T2-MI reassembly: bytes [m_Start, m_End) of m_T2mi
    std::vector<std::uint8_t> m_T2mi;
    std::size_t m_Start = 0;
    std::size_t m_End = 0;
    bool m_T2miSync = false;
    // Status
    std::array<PlpState, 256> m_Plps{};
    std::int64_t m_ValidPackets = 0;
    std::int64_t m_BadPackets = 0;
    std::int64_t m_ValidInBlock = 0;
    std::int32_t m_BlocksWithoutValid = 2;
    std::int64_t m_Relocks = 0;
    bool m_WasLocked = false;
    KitT2L1 m_L1;
    bool m_HasL1 = false;
    bool m_HasPlpOutputs = false;
};

void T2MiDemodulator::ProcessBlock(const std::uint8_t* data, std::size_t length)
{
    m_ValidInBlock = 0;
    m_HasPlpOutputs = false;
    const std::int64_t base = m_Taken;
    m_Taken += static_cast<std::int64_t>(length);
    for (std::size_t i = 0; i < OutputCount(); ++i)
        m_HasPlpOutputs = m_HasPlpOutputs || (OutputAt(i) && OutputAt(i)->kind == kOutPlp);
    std::size_t at = 0;
    // Finish a packet begun in the previous block.
    if (m_CarryLength > 0) {
        const std::size_t take = std::min(kTsSize - m_CarryLength, length);
        std::memcpy(m_Carry + m_CarryLength, data, take);
        m_CarryLength += take;
        at = take;
        if (m_CarryLength < kTsSize)
            return;
        m_CarryLength = 0;
        m_PacketEnd = base + static_cast<std::int64_t>(take);
        OnTsPacket(m_Carry);  // carried from a sync byte
    }
    while (at < length) {
        if (data[at] != 0x47) {
            const void* next = std::memchr(data + at, 0x47, length - at);
            if (!next)
                break;
            at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - data);
            // Take a sync byte only where the next packet's sync byte follows (or the block ends).
            if (at + kTsSize < length && data[at + kTsSize] != 0x47) {
                ++at;
                continue;
            }
        }
        if (length - at < kTsSize) {
            m_CarryLength = length - at;
            std::memcpy(m_Carry, data + at, m_CarryLength);
            break;
        }
        m_PacketEnd = base + static_cast<std::int64_t>(at + kTsSize);
        OnTsPacket(data + at);
        at += kTsSize;
    }
    // A block without T2-MI is a gap in the input: hand out what waits for a following packet.
    if (m_ValidInBlock == 0) {
        if (m_BlocksWithoutValid < 2)
            ++m_BlocksWithoutValid;
        for (std::size_t i = 0; i < m_Plps.size(); ++i)
            if (m_Plps[i].hasPending)
                FlushPending(m_Plps[i], static_cast<std::int32_t>(i));
    } else {
        m_BlocksWithoutValid = 0;
    }
    const bool locked = m_BlocksWithoutValid < 2;
    if (locked && !m_WasLocked && m_ValidPackets > m_ValidInBlock)
        ++m_Relocks;
    m_WasLocked = locked;
}

void T2MiDemodulator::OnTsPacket(const std::uint8_t* p)
{
    const std::int32_t pid = ((p[1] & 0x1F) << 8) | p[2];
    if (pid != m_Config.t2miPid && pid != m_Config.t2miPid2)
        return;
    for (std::size_t i = 0; i < OutputCount(); ++i) {
        const KitOutput* o = OutputAt(i);
        if (o && o->kind == kOutT2mi)
            Call(*o, p, static_cast<std::int32_t>(kTsSize), 0, m_PacketEnd);
    }
    if (p[1] & 0x80) {  // transport error: the T2-MI packet in progress is lost
        m_T2miSync = false;
        return;
    }
    const int afc = (p[3] >> 4) & 3;
    const int cc = p[3] & 0x0F;
    if (!(afc & 1))
        return;
    if (m_LastCc >= 0 && cc == m_LastCc)
        return;  // a duplicate
    if (m_LastCc >= 0 && cc != ((m_LastCc + 1) & 0x0F))
        m_T2miSync = false;
    m_LastCc = cc;
    std::size_t at = 4;
    if (afc == 3)
        at += 1 + static_cast<std::size_t>(p[4]);
    if (at >= kTsSize)
        return;
    if (p[1] & 0x40) {
        const std::size_t pointer = p[at++];
        if (at + pointer > kTsSize) {
            m_T2miSync = false;
            return;
        }
        if (m_T2miSync) {
            AppendT2mi(p + at, pointer);
            ParseT2mi();
        }
        // Whatever is left before the pointer's packet is a fragment: start afresh there.
        m_Start = m_End = 0;
        m_T2miSync = true;
        at += pointer;
    } else if (!m_T2miSync) {
        return;
    }
    AppendT2mi(p + at, kTsSize - at);
    ParseT2mi();
}

void T2MiDemodulator::AppendT2mi(const std::uint8_t* p, std::size_t n)
{
    if (m_End + n > m_T2mi.size()) {
        std::memmove(m_T2mi.data(), m_T2mi.data() + m_Start, m_End - m_Start);
        m_End -= m_Start;
        m_Start = 0;
    }
    if (m_End + n > m_T2mi.size()) {  // cannot happen with a bounded packet; stay safe
        m_T2miSync = false;
        m_Start = m_End = 0;
        return;
    }
    std::memcpy(m_T2mi.data() + m_End, p, n);
    m_End += n;
}

void T2MiDemodulator::ParseT2mi()
{
    while (m_T2miSync && m_End - m_Start >= kT2miHeader) {
        const std::uint8_t* h = m_T2mi.data() + m_Start;
        if (h[0] == 0xFF) {  // stuffing up to the next packet start
            m_T2miSync = false;
            m_Start = m_End = 0;
            return;
        }
        const std::size_t bits = (static_cast<std::size_t>(h[4]) << 8) | h[5];
        const std::size_t total = kT2miHeader + (bits + 7) / 8 + 4;
        if (m_End - m_Start < total)
            return;
        OnT2miPacket(h, total);
        m_Start += total;
    }
    if (m_Start == m_End)
        m_Start = m_End = 0;
}

void T2MiDemodulator::OnT2miPacket(const std::uint8_t* p, std::size_t n)
{
    const std::uint32_t stored = (std::uint32_t{p[n - 4]} << 24) | (std::uint32_t{p[n - 3]} << 16) |
                                 (std::uint32_t{p[n - 2]} << 8) | p[n - 1];
    if (KitCrc32(p, n - 4) != stored) {
        ++m_BadPackets;
        return;
    }
    ++m_ValidPackets;
    ++m_ValidInBlock;
    const std::uint8_t* payload = p + kT2miHeader;
    const std::size_t payloadLength = n - kT2miHeader - 4;
    switch (p[0]) {
    case 0x00:  // baseband frame: frame_idx, plp_id, intl_frame_start, then the frame
        if (payloadLength >= 3 + 10)
            OnBbFrame(payload[1], payload + 3, payloadLength - 3);
        break;
    case 0x10:  // L1-current
        OnL1Current(payload, payloadLength);
        break;
    default:
        break;
    }
}

void T2MiDemodulator::OnBbFrame(std::int32_t plpId, const std::uint8_t* bb, std::size_t n)
{
    PlpState& st = m_Plps[static_cast<std::size_t>(plpId)];
    st.seen = true;
    st.status.plpId = plpId;
    ++st.status.counters.bchFrames;
    ++st.status.fecBlocks;
    const std::uint8_t mode = static_cast<std::uint8_t>(KitCrc8(bb, 9) ^ bb[9]);
    if (mode > 1) {
        ++st.status.ma.headerErrors;
        return;
    }
    const std::size_t dfl = (static_cast<std::size_t>(bb[4]) << 8) | bb[5];
    const std::size_t syncd = (static_cast<std::size_t>(bb[7]) << 8) | bb[8];
    const std::size_t fieldBytes = dfl / 8;
    if (10 + fieldBytes > n) {  // a data field longer than its frame
        ++st.status.ma.headerErrors;
        st.inSync = false;
        st.unitLength = 0;
        return;
    }
    // The flags come from MATYPE; the ISSY fields themselves are not read, so the stand-in gives
    // neither their form nor BUFS, TTO and BUFSTAT.
    KitModeAdaptation& ma = st.status.ma;
    ma.valid = 1;
    ma.highEfficiency = mode;
    ma.nullPacketDeletion = (bb[0] >> 2) & 1;
    ma.issy = (bb[0] >> 3) & 1;
    ma.type = (bb[0] << 8) | bb[1];
    st.status.counters.lock = 1;
    st.status.counters.ldpcBits += static_cast<std::int64_t>(n) * 8;
    if (!m_HasPlpOutputs)
        return;
    bool tsOutput = false;
    for (std::size_t i = 0; i < OutputCount(); ++i) {
        const KitOutput* o = OutputAt(i);
        if (!o || o->kind != kOutPlp || o->plpId != plpId)
            continue;
        if (o->flags & 0x2) {
            Call(*o, bb, static_cast<std::int32_t>(10 + fieldBytes), 0, m_PacketEnd);
        } else {
            tsOutput = true;
        }
    }
    if (!tsOutput || (bb[0] >> 6) != 3)
        return;
    const bool hem = mode == 1;
    const bool npd = (bb[0] >> 2) & 1;
    const bool issy = !hem && ((bb[0] >> 3) & 1);
    const std::uint8_t* field = bb + 10;
    std::size_t at = 0;
    const bool hasStart = syncd != 0xFFFF;
    if (hasStart && (syncd % 8 != 0 || syncd / 8 > fieldBytes)) {
        // SYNCD points outside the data field: nothing in this frame can be placed.
        ++st.status.ma.headerErrors;
        FlushPending(st, plpId);
        st.inSync = false;
        st.unitLength = 0;
        return;
    }
    const std::size_t up = hem ? 187 : 188;
    auto unitSize = [&](const PlpState& s) -> std::size_t {
        std::size_t size = up + (npd ? 1 : 0);
        if (issy)
            size += s.unitLength > up ? ((s.unit[up] & 0x80) ? 3 : 2) : 2;
        return size;
    };
    if (st.inSync) {
        // The first unit start must lie where the unit in progress ends.
        const bool issyKnown = !issy || st.unitLength > up;
        const std::size_t expected = st.unitLength > 0 ? unitSize(st) - st.unitLength : 0;
        if (hasStart && issyKnown && syncd / 8 != expected) {
            ++st.status.ma.headerErrors;
            FlushPending(st, plpId);
            st.unitLength = 0;
            at = syncd / 8;
        } else if (!hasStart && st.unitLength == 0 && fieldBytes > 0) {
            // No unit starts here, yet none is in progress: the stream was cut.
            st.inSync = false;
            return;
        }
    } else {
        if (!hasStart)
            return;
        FlushPending(st, plpId);
        st.inSync = true;
        st.unitLength = 0;
        at = syncd / 8;
    }
    while (at < fieldBytes) {
        std::size_t want = issy && st.unitLength <= up ? up + 1 : unitSize(st);
        std::size_t take = std::min(want - st.unitLength, fieldBytes - at);
        if (st.unitLength == 0)
            st.unitStart = m_PacketEnd;
        std::memcpy(st.unit + st.unitLength, field + at, take);
        st.unitLength += take;
        at += take;
        if (st.unitLength < want)
            break;
        if (st.unitLength == unitSize(st)) {
            EmitUnit(st, plpId, hem, npd);
            st.unitLength = 0;
        }
    }
}

void T2MiDemodulator::EmitUnit(PlpState& st, std::int32_t plpId, bool hem, bool npd)
{
    const std::size_t size = st.unitLength;
    const std::uint8_t dnp = npd ? st.unit[size - 1] : 0;
    if (hem) {
        for (std::uint8_t i = 0; i < dnp; ++i)
            Deliver(plpId, kNullPacket, 0, st.unitStart);
        std::uint8_t pkt[kTsSize];
        pkt[0] = 0x47;
        std::memcpy(pkt + 1, st.unit, 187);
        ++st.status.counters.packets;
        Deliver(plpId, pkt, 0, st.unitStart);
        return;
    }
    // Normal mode: the first byte carries the CRC-8 of the previous packet's 187 bytes.
    if (st.hasPending) {
        const bool bad = st.pendingCheckable && KitCrc8(st.pending + 1, 187) != st.unit[0];
        if (bad) {
            ++st.status.counters.packetErrors;
            ++st.status.ma.crc8Errors;
        }
        st.hasPending = false;
        Deliver(plpId, st.pending, bad ? 1 : 0, st.pendingPosition);
    }
    for (std::uint8_t i = 0; i < dnp; ++i)
        Deliver(plpId, kNullPacket, 0, st.unitStart);
    st.pending[0] = 0x47;
    std::memcpy(st.pending + 1, st.unit + 1, 187);
    st.hasPending = true;
    st.pendingCheckable = true;
    st.pendingPosition = st.unitStart;
    ++st.status.counters.packets;
}

void T2MiDemodulator::FlushPending(PlpState& st, std::int32_t plpId)
{
    if (!st.hasPending)
        return;
    st.hasPending = false;
    Deliver(plpId, st.pending, 0, st.pendingPosition);
}

void T2MiDemodulator::Deliver(std::int32_t plpId, const std::uint8_t* pkt, std::int32_t errorFlag,
                              std::int64_t position)
{
    for (std::size_t i = 0; i < OutputCount(); ++i) {
        const KitOutput* o = OutputAt(i);
        if (o && o->kind == kOutPlp && o->plpId == plpId && !(o->flags & 0x2))
            Call(*o, pkt, static_cast<std::int32_t>(kTsSize), errorFlag, position);
    }
}

void T2MiDemodulator::Call(const KitOutput& output, const std::uint8_t* data, std::int32_t length,
                           std::int32_t errorFlag, std::int64_t position)
{
    if (!m_Config.callbacks.data)
        return;
    m_Delivery = position;
    m_Config.callbacks.data(m_Config.callbacks.context, output.streamId, data, length, errorFlag, nullptr);
    m_Delivery = -1;
}

void T2MiDemodulator::OnL1Current(const std::uint8_t* payload, std::size_t n)
{
    // frame_idx, rfu, then L1PRE (168 bits), L1CONF_LEN (16 bits), L1CONF.
    if (n < 2 + 21 + 2)
        return;
    KitT2L1 l1;
    Bits pre(payload + 2, 21);
    static constexpr int kPreBits[27] = {8, 1, 3, 4, 1, 3, 4, 4, 2, 2, 18, 18, 4, 8, 16, 16, 16, 8, 12, 3, 1, 3, 3, 4, 1, 1, 4};
    for (int i = 0; i < 27; ++i)
        l1.pre[i] = pre.Int(kPreBits[i]);
    const std::size_t confBits = (static_cast<std::size_t>(payload[23]) << 8) | payload[24];
    const std::size_t confBytes = std::min((confBits + 7) / 8, n - 25);
    Bits conf(payload + 25, confBytes);
    l1.subSlices = conf.Int(15);
    l1.numPlp = conf.Int(8);
    l1.numAux = conf.Int(4);
    l1.auxConfigRfu = conf.Int(8);
    const int numRf = l1.pre[21];
    for (int i = 0; i < numRf && !conf.Error(); ++i) {
        const std::int32_t idx = conf.Int(3);
        const std::int64_t freq = static_cast<std::int64_t>(conf.Get(32));
        l1.rfs.emplace_back(idx, freq);
    }
    if (l1.pre[3] & 1) {  // S2 LSB: FEF parts present
        l1.fefType = conf.Int(4);
        l1.fefLength = conf.Int(22);
        l1.fefInterval = conf.Int(8);
    }
    for (int i = 0; i < l1.numPlp && !conf.Error(); ++i) {
        KitT2L1Plp p{};
        p.plpId = conf.Int(8);
        p.plpType = conf.Int(3);
        p.payloadType = conf.Int(5);
        p.ffFlag = conf.Int(1);
        p.firstRfIdx = conf.Int(3);
        p.firstFrameIdx = conf.Int(8);
        p.groupId = conf.Int(8);
        p.cod = conf.Int(3);
        p.mod = conf.Int(3);
        p.rotation = conf.Int(1);
        p.fecType = conf.Int(2);
        p.numBlocksMax = conf.Int(10);
        p.frameInterval = conf.Int(8);
        p.timeIlLength = conf.Int(8);
        p.timeIlType = conf.Int(1);
        p.inBandA = conf.Int(1);
        p.inBandB = conf.Int(1);
        p.reserved1 = conf.Int(11);
        p.plpMode = conf.Int(2);
        p.staticFlag = conf.Int(1);
        p.staticPadding = conf.Int(1);
        l1.plps.push_back(p);
    }
    conf.Get(32);  // RESERVED_2
    for (int i = 0; i < l1.numAux && !conf.Error(); ++i) {
        const std::int32_t type = conf.Int(4);
        const std::int32_t priv = conf.Int(28);
        l1.aux.emplace_back(type, priv);
    }
    if (conf.Error() || pre.Error())
        return;  // a configuration longer than its packet: keep the last good one
    m_L1 = std::move(l1);
    m_HasL1 = true;
}

void T2MiDemodulator::ReadStatus(KitStatus& status)
{
    status = KitStatus{};
    status.locked = m_BlocksWithoutValid < 2 && m_ValidPackets > 0 ? 1 : 0;
    status.relockCount = m_Relocks;
    status.badPackets = m_BadPackets;
    status.plpDataValid = 1;
    for (const PlpState& s : m_Plps)
        if (s.seen)
            status.plps.push_back(s.status);
}

}  // namespace

std::unique_ptr<KitDemodulator> KitCreateT2MiDemodulator(const KitConfig& config)
{
    return std::make_unique<T2MiDemodulator>(config);
}

}  // namespace Modkit
