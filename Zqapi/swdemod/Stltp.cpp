/*
 * Unpacks an ATSC 3.0 STLTP stream into ALP packets and keeps the latest L1 signalling.
 * HandleTunnelPayload() takes the outer RTP packets in order and cuts the joined payloads into
 * inner IPv4/UDP packets; HandleInner() reassembles one payload per UDP port, and CompleteStream()
 * passes it to the timing, preamble or baseband reader. Baseband data then goes through a buffer
 * per PLP, from which DrainAlp() gives whole ALP packets to the sink. Each stage has its own sync
 * flag, cleared when data is lost and set again at the next known packet start. Flush() is needed
 * at the end of input to release the last baseband packets.
 */
#include "Zqapi/swdemod/Stltp.h"

#include <algorithm>

namespace Zqapi {
namespace {

constexpr std::size_t kMaxTunnelBacklog = 256 * 1024;
// Caps two kinds of growth: the continuation of an inner stream's payload, and a PLP's ALP bytes
// carried on through baseband packets in which no new packet starts.
constexpr std::size_t kMaxInnerPayload = 128 * 1024;

std::uint16_t StltpBe16(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::uint32_t StltpBe32(const std::uint8_t* p) noexcept
{
    // The bytes are widened before the shift, since a first byte of 0x80 or more, promoted to int,
    // would be shifted into the sign bit.
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// MSB-first fields of the L1 signalling; a read past the end sets the failure flag and gives 0.
class L1BitReader {
public:
    L1BitReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_bits(size * 8) {}
    // Reads count bits and moves on: with a first byte of 0xA5, Get(3) gives 5 (101) and a
    // following Get(5) gives 5 (00101). The value is built in 32 bits, so count must not exceed
    // 32.
    std::int32_t Get(int count)
    {
        if (m_position + static_cast<std::size_t>(count) > m_bits) {
            m_failed = true;
            // Moving to the end makes the failure stick: each later read of one or more bits fails
            // too. A parser can therefore read a run of fields and test Failed() once afterwards.
            m_position = m_bits;
            return 0;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++m_position)
            value = value << 1 | ((m_data[m_position / 8] >> (7 - m_position % 8)) & 1u);
        return static_cast<std::int32_t>(value);
    }
    bool Flag() { return Get(1) != 0; }
    bool Failed() const { return m_failed; }

private:
    const std::uint8_t* m_data;
    std::size_t m_bits;
    std::size_t m_position = 0;
    bool m_failed = false;
};

// The RTP payload of a packet of version 2, or nullptr.
const std::uint8_t* RtpPayload(const std::uint8_t* data, std::size_t size, std::size_t& payloadSize) noexcept
{
    if (size < 12 || (data[0] >> 6) != 2)
        return nullptr;
    // The fixed 12 bytes are followed by 4 for each contributing source. A first byte of 0x92
    // means version 2, an extension and two sources: 12 + 8 = 20, and an extension of one word
    // adds 4 + 4, so the payload starts at 28.
    std::size_t header = 12 + 4u * (data[0] & 0x0Fu);
    if (data[0] & 0x10) {
        if (size < header + 4)
            return nullptr;
        header += 4 + 4u * StltpBe16(data + header + 2);
    }
    // A header that fills the packet exactly is accepted and gives a payload of 0 bytes.
    // payloadSize is written only on success.
    if (header > size)
        return nullptr;
    payloadSize = size - header;
    return data + header;
}

}  // namespace

// Decides whether an IPv4 header carrying UDP starts at p. It serves both to check the expected
// next packet and to search for one byte by byte, so it has to be strict. Bytes up to p[9] are
// read before available is tested; both callers make sure of 20 bytes first.
bool ValidStltpInnerHeader(const std::uint8_t* p, std::size_t available) noexcept
{
    if ((p[0] >> 4) != 4 || (p[0] & 0x0F) < 5 || p[9] != 17)
        return false;
    const std::size_t header = (p[0] & 0x0Fu) * 4u;
    if (available < header)
        return false;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < header; i += 2)
        sum += StltpBe16(p + i);
    // Folds the carries back in, as the Internet checksum requires. The stored checksum is part of
    // the sum, so an intact header ends at 0xFFFF: for instance 0x2FFFD becomes 0xFFFD + 2 =
    // 0xFFFF.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    // The total length must also leave room for the 8-byte UDP header. An accepted packet is thus
    // at least 28 bytes long, which guarantees that the loop in HandleTunnelPayload() moves
    // forward.
    return sum == 0xFFFF && StltpBe16(p + 2) >= header + 8;
}

// Bitwise CRC-32, most significant bit first, starting from all ones and with no final inversion.
// The result compares directly with the big-endian word stored behind the data; empty input gives
// 0xFFFFFFFF.
std::uint32_t L1Crc32(const std::uint8_t* data, std::size_t size) noexcept
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<std::uint32_t>(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

bool ParseL1Basic(const std::uint8_t* data, std::size_t size, ZqAtsc3L1Basic& out)
{
    if (size < 25)
        return false;
    // The L1-Basic block is 25 bytes, 200 bits. The fields below take the first 120 of them, and
    // HandlePreamble() checks the CRC in the last 32.
    L1BitReader r(data, 25);
    ZqAtsc3L1Basic b;
    b.m_Version = r.Get(3);
    b.m_MimoScatPilotEnc = r.Get(1);
    b.m_LlsFlag = r.Flag();
    b.m_TimeInfoFlag = r.Get(2);
    b.m_ReturnChannel = r.Flag();
    b.m_Papr = r.Get(2);
    b.m_FrameLengthMode = r.Get(1);
    // Both forms take 23 bits, 10 + 13 or 16 + 7, so the fields after them sit at the same place
    // either way. The pair that is not sent keeps its default.
    if (b.m_FrameLengthMode == 0) {
        b.m_FrameLength = r.Get(10);
        b.m_ExcessSamples = r.Get(13);
    } else {
        b.m_TimeOffset = r.Get(16);
        b.m_AdditionalSamples = r.Get(7);
    }
    b.m_NumSubframes = r.Get(8);
    b.m_PreambleNumSymbols = r.Get(3);
    b.m_PreambleReducedCarriers = r.Get(3);
    b.m_L1DetailContentTag = r.Get(2);
    b.m_L1DetailSize = r.Get(13);
    b.m_L1DetailFecMode = r.Get(3) + 1;  // code 0 is Mode 1
    b.m_L1DetailAddParity = r.Get(2);
    b.m_L1DetailTotalCells = r.Get(19);
    b.m_FirstSubMimo = r.Flag();
    b.m_FirstSubMiso = r.Get(2);
    b.m_FirstSubFftSize = r.Get(2);
    b.m_FirstSubReducedCarriers = r.Get(3);
    b.m_FirstSubGuardInterval = r.Get(4);
    b.m_FirstSubNumOfdmSymbols = r.Get(11);
    b.m_FirstSubPilotPattern = r.Get(5);
    b.m_FirstSubPilotBoost = r.Get(3);
    b.m_FirstSubSbsFirst = r.Flag();
    b.m_FirstSubSbsLast = r.Flag();
    if (r.Failed())
        return false;
    out = b;
    return true;
}

// Reads the L1-Detail block, whose layout depends on basic, so basic must come from the same
// preamble. Fields are written straight into out, which is left partly filled when false is
// returned; callers should pass a scratch record.
bool ParseL1Detail(const std::uint8_t* data, std::size_t size, const ZqAtsc3L1Basic& basic,
                   ZqAtsc3L1Detail& out)
{
    L1BitReader r(data, size);
    ZqAtsc3L1Detail& d = out;
    // The lists keep their memory from one preamble to the next.
    std::vector<ZqAtsc3L1Subframe> subframeList;
    // The list is swapped out before the record is reset and swapped back after it, because
    // assigning a fresh record would give up its memory. Old entries are still in the list at this
    // point and are reset one by one when reused below.
    subframeList.swap(d.m_Subframes);
    d = ZqAtsc3L1Detail{};
    d.m_Subframes.swap(subframeList);
    d.m_Version = r.Get(4);
    d.m_NumRf = r.Get(3);
    for (int k = 0; k < d.m_NumRf; ++k) {
        d.m_BondedBsid[static_cast<std::size_t>(k)] = r.Get(16);
        r.Get(3);
    }
    const int timeInfo = basic.m_TimeInfoFlag;
    if (timeInfo >= 1) {
        d.m_TimeSec = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.Get(16)) << 16 | static_cast<std::uint32_t>(r.Get(16)));
        d.m_TimeMsec = r.Get(10);
    }
    if (timeInfo >= 2)
        d.m_TimeUsec = r.Get(10);
    if (timeInfo == 3)
        d.m_TimeNsec = r.Get(10);
    // The field holds the number of subframes less one, so 0 means one subframe. The loop also
    // stops on a failed read, so that a short block does not fill the list with empty entries.
    const int subframes = basic.m_NumSubframes + 1;
    std::size_t used = 0;
    for (int i = 0; i < subframes && !r.Failed(); ++i) {
        if (used == d.m_Subframes.size())
            d.m_Subframes.emplace_back();
        ZqAtsc3L1Subframe& s = d.m_Subframes[used++];
        std::vector<ZqAtsc3L1Plp> plpList;
        plpList.swap(s.m_Plps);
        s = ZqAtsc3L1Subframe{};
        plpList.clear();
        s.m_Plps.swap(plpList);
        // The parameters of the first subframe are carried in L1-Basic and are not repeated here.
        // Reading them from this block would shift every field after them.
        if (i == 0) {
            s.m_Mimo = basic.m_FirstSubMimo;
            s.m_Miso = basic.m_FirstSubMiso;
            s.m_FftSize = basic.m_FirstSubFftSize;
            s.m_ReducedCarriers = basic.m_FirstSubReducedCarriers;
            s.m_GuardInterval = basic.m_FirstSubGuardInterval;
            s.m_NumOfdmSymbols = basic.m_FirstSubNumOfdmSymbols;
            s.m_PilotPattern = basic.m_FirstSubPilotPattern;
            s.m_PilotBoost = basic.m_FirstSubPilotBoost;
            s.m_SbsFirst = basic.m_FirstSubSbsFirst;
            s.m_SbsLast = basic.m_FirstSubSbsLast;
        } else {
            s.m_Mimo = r.Flag();
            s.m_Miso = r.Get(2);
            s.m_FftSize = r.Get(2);
            s.m_ReducedCarriers = r.Get(3);
            s.m_GuardInterval = r.Get(4);
            s.m_NumOfdmSymbols = r.Get(11);
            s.m_PilotPattern = r.Get(5);
            s.m_PilotBoost = r.Get(3);
            s.m_SbsFirst = r.Flag();
            s.m_SbsLast = r.Flag();
        }
        // Sent only when the frame has more than one subframe, and then for the first one as well.
        if (basic.m_NumSubframes > 0)
            s.m_SubframeMux = r.Get(1);
        s.m_FreqInterleaver = r.Flag();
        if (s.m_SbsFirst || s.m_SbsLast)
            s.m_SbsNullCells = r.Get(13);
        const int plps = r.Get(6) + 1;
        for (int j = 0; j < plps && !r.Failed(); ++j) {
            ZqAtsc3L1Plp& p = s.m_Plps.emplace_back();
            p.m_Id = r.Get(6);
            p.m_LlsFlag = r.Flag();
            p.m_Layer = r.Get(2);
            p.m_PlpStart = r.Get(24);
            p.m_PlpSize = r.Get(24);
            p.m_ScramblerType = r.Get(2);
            const int fecType = r.Get(4);
            // 0 BCH + 16K, 1 BCH + 64K, 2 CRC + 16K, 3 CRC + 64K, 4 16K, 5 64K.
            if (fecType <= 5) {
                // The code is split into two parts: 3 gives length 1 (64K) and outer code 1 (CRC),
                // 4 gives length 0 (16K) and outer code 2 (none). For codes above 5 modulation and
                // code rate are not read and keep their defaults.
                p.m_FecCodeLength = fecType % 2;
                p.m_FecOuterCode = fecType / 2;
                p.m_Modulation = r.Get(4);
                p.m_CodeRate = r.Get(4);
            }
            p.m_TiMode = r.Get(2);
            if (p.m_TiMode == 0)
                p.m_FecBlockStart = r.Get(15);
            else if (p.m_TiMode == 1)
                p.m_CtiFecBlockStart = r.Get(22);
            if (d.m_NumRf > 0) {
                p.m_NumChannelBonded = r.Get(3);
                if (p.m_NumChannelBonded > 0) {
                    p.m_ChannelBondingFormat = r.Get(2);
                    for (int k = 0; k <= p.m_NumChannelBonded; ++k)
                        p.m_BondedRfId[static_cast<std::size_t>(k)] = r.Get(3);
                }
            }
            // These bits have no field in the record but must still be consumed to keep the
            // following ones aligned.
            if (s.m_Mimo)
                r.Get(3);  // stream combining, IQ interleaving, phase hopping
            // Only layer 0 describes its PLP type and time interleaving; the other layers carry
            // just an injection level.
            if (p.m_Layer == 0) {
                p.m_PlpType = r.Get(1);
                if (p.m_PlpType == 1) {
                    p.m_NumSubslices = r.Get(14);
                    p.m_SubsliceInterval = r.Get(24);
                }
                if ((p.m_TiMode == 1 || p.m_TiMode == 2) && p.m_Modulation == 0)
                    p.m_TiExtInterleaving = r.Flag();
                if (p.m_TiMode == 1) {
                    p.m_CtiDepth = r.Get(3);
                    p.m_CtiStartRow = r.Get(11);
                } else if (p.m_TiMode == 2) {
                    p.m_HtiInterSubframe = r.Flag();
                    p.m_HtiNumTiBlocks = r.Get(4);
                    p.m_HtiNumFecBlocksMax = r.Get(12);
                    if (!p.m_HtiInterSubframe) {
                        p.m_HtiNumFecBlocks[0] = r.Get(12);
                    } else {
                        // The field is one less than the number of blocks, hence the inclusive
                        // bound: a value of 2 reads three counts, and the largest 4-bit value, 15,
                        // reads sixteen.
                        for (int k = 0; k <= p.m_HtiNumTiBlocks; ++k)
                            p.m_HtiNumFecBlocks[static_cast<std::size_t>(k)] = r.Get(12);
                    }
                    p.m_HtiCellInterleaver = r.Flag();
                }
            } else {
                p.m_LdmInjectLevel = r.Get(5);
            }
        }
    }
    // Drops entries left over from an earlier preamble that had more subframes.
    d.m_Subframes.resize(used);
    // A first version L1-Detail carries no broadcast stream id.
    d.m_Bsid = d.m_Version >= 1 ? r.Get(16) : -1;
    return !r.Failed();
}

bool ParseTimingBootstrap(const std::uint8_t* data, std::size_t size, ZqAtsc3Bootstrap& out)
{
    L1BitReader r(data, size);
    r.Get(4);  // version_major
    r.Get(4);  // version_minor
    r.Get(4);  // maj_log_rep_cnt_pre
    r.Get(4);  // maj_log_rep_cnt_tim
    r.Get(4);  // bootstrap_major
    // Starts from the current record so that fields not read here keep their values; out is
    // replaced only if all 48 bits, 6 bytes, were there.
    ZqAtsc3Bootstrap b = out;
    b.m_MinorVersion = r.Get(4);
    b.m_MinTimeToNext = r.Get(5);
    b.m_Bandwidth = r.Get(2);
    b.m_BsrCoefficient = r.Get(7);
    b.m_PreambleStructure = r.Get(8);
    b.m_EasWakeup = r.Get(2);
    if (r.Failed())
        return false;
    out = b;
    return true;
}

// Gives the full length of the ALP packet at data, header included. 0 means more bytes are needed
// to tell, and -1 a packet type that is not accepted (the odd ones). The result may exceed size,
// so the caller must compare them. A positive result is at least 2, so DrainAlp() cannot stall on
// it.
std::int64_t AlpPacketLength(const std::uint8_t* data, std::size_t size) noexcept
{
    if (size < 2)
        return 0;
    const int type = data[0] >> 5;
    if (type % 2 != 0)
        return -1;
    const bool pc = (data[0] & 0x10) != 0;
    const bool hm = (data[0] & 0x08) != 0;
    std::size_t length = static_cast<std::size_t>((data[0] & 0x07) << 8 | data[1]);
    std::size_t header = 2;
    bool sif = false;
    bool hef = false;
    if (pc || hm) {
        if (size < 3)
            return 0;
        const std::uint8_t extra = data[2];
        if (!pc) {  // single packet: length_MSB, reserved, SIF, HEF
            // The 5 extra bits go above the 11 already read: bytes 09 00 08 give 256 + (1 << 11) =
            // 2304 bytes of payload, 2307 with the 3-byte header.
            length |= static_cast<std::size_t>(extra >> 3) << 11;
            sif = (extra & 0x02) != 0;
            hef = (extra & 0x01) != 0;
            header = 3;
        } else if (!hm) {  // segment: sequence number, last-segment flag, SIF, HEF
            sif = (extra & 0x02) != 0;
            hef = (extra & 0x01) != 0;
            header = 3;
        } else {  // concatenation: length_MSB 4 bits, count 3 bits, SIF, then 12-bit component lengths
            length |= static_cast<std::size_t>(extra >> 4) << 11;
            const std::size_t components = static_cast<std::size_t>((extra >> 1) & 0x07) + 2;
            sif = (extra & 0x01) != 0;
            // The length of the last component is not sent, so there is one 12-bit entry fewer
            // than components, rounded up to whole bytes. A count field of 1 means three
            // components: two entries, 3 bytes, header 6.
            header = 3 + ((components - 1) * 12 + 7) / 8;
        }
    }
    if (sif)
        header += 1;
    if (hef) {
        if (size < header + 2)
            return 0;
        // A type byte and a length byte, then the extension itself, whose length is stored less
        // one: a stored 0 adds 3 bytes in all.
        header += 2 + static_cast<std::size_t>(data[header + 1]) + 1;
    }
    if (type == 4)
        header += 5;  // signalling information
    return static_cast<std::int64_t>(header + length);
}

StltpDemux::StltpDemux(AlpSink sink) : m_sink(std::move(sink)) {}

// ---- configuration ----------------------------------------------------------------------------

ZQAPI_RESULT StltpDemux::SetDemodControl(const ZqDemodPars& pars)
{
    const ZqDemodParsAtsc3* stltp = pars.GetModType72Pars();
    if (!stltp)
        return ZQAPI_E_INVALID_MODTYPE;
    // Both checks come before any change, so a refused configuration leaves the current reception
    // running untouched.
    if (const ZQAPI_RESULT valid = pars.CheckValidity(); valid != ZQAPI_OK)
        return valid;
    m_reception.bandwidth = stltp->m_Bandwidth;
    m_reception.tta = stltp->m_Ainca;
    Restart();
    return ZQAPI_OK;
}

// Drops all reception state but keeps the counters, adding the unfinished ALP bytes to the dropped
// ones. nextSequence needs no reset, as it is ignored while haveSequence is false.
void StltpDemux::Restart()
{
    // What was collected belongs to the reception before: the tunnel is found again from its next
    // inner packet, the emission's bandwidth from its next timing and management packet.
    m_tunnel.clear();
    m_tunnelStart = 0;
    m_tunnelSynced = false;
    m_haveSequence = false;
    for (InnerStream& stream : m_streams) {
        stream.bytes.clear();
        stream.haveSequence = false;
        stream.collecting = false;
    }
    for (PlpState& plp : m_plps) {
        m_counters.alpBytesDropped += plp.alp.size();
        plp.alp.clear();
        plp.synced = false;
    }
    m_l1.Reset();
    m_havePreamble = false;
    m_lastPreamble = 0;
    m_signalledBandwidth = -1;
}

// nowNs must come from the same clock as the timeNs given to HandleTunnelPayload(), because the
// age of the last accepted preamble is their difference.
bool StltpDemux::Locked(std::int64_t nowNs) const noexcept
{
    return m_havePreamble && nowNs - m_lastPreamble <= kStltpLockWindowNs;
}

void StltpDemux::HandleTunnelPayload(const std::uint8_t* data, std::size_t size, std::int64_t timeNs)
{
    ++m_counters.tunnelPackets;
    if (size < 12 || (data[1] & 0x7F) != kStltpTunnelPayloadType) {
        ++m_counters.tunnelRejected;
        return;
    }
    std::size_t payloadSize = 0;
    const std::uint8_t* payload = RtpPayload(data, size, payloadSize);
    if (!payload) {
        ++m_counters.tunnelRejected;
        return;
    }
    const std::uint16_t sequence = StltpBe16(data + 2);
    // Any sequence number but the expected one counts as a gap, a repeated or late packet
    // included. The inner packet being collected can no longer be joined up, so the buffer is
    // emptied and the start is searched for again.
    if (m_haveSequence && sequence != m_nextSequence) {
        ++m_counters.tunnelGaps;
        m_tunnel.clear();
        m_tunnelStart = 0;
        m_tunnelSynced = false;
    }
    m_haveSequence = true;
    // The cast makes the number wrap: after 65535 the next one expected is 0.
    m_nextSequence = static_cast<std::uint16_t>(sequence + 1);
    const bool marker = (data[1] & 0x80) != 0;
    if (!m_tunnelSynced && marker) {
        // The payload starts with an inner packet: what came before is of no use.
        m_tunnel.clear();
        m_tunnelStart = 0;
        m_tunnelSynced = true;
    }
    m_tunnel.insert(m_tunnel.end(), payload, payload + payloadSize);

    for (;;) {
        if (!m_tunnelSynced && !ResyncInner())
            break;
        const std::size_t available = m_tunnel.size() - m_tunnelStart;
        if (available < 20)
            break;
        const std::uint8_t* p = m_tunnel.data() + m_tunnelStart;
        if (!ValidStltpInnerHeader(p, available)) {
            m_tunnelSynced = false;
            ++m_tunnelStart;
            ++m_counters.innerResyncBytes;
            continue;
        }
        const std::size_t total = StltpBe16(p + 2);
        // The inner packet continues in a later tunnel packet. Its bytes stay in the buffer with
        // sync kept, and its header is checked again next time.
        if (available < total)
            break;
        ++m_counters.innerPackets;
        // p points into m_tunnel, so nothing reached from HandleInner(), the sink included, may
        // change that buffer.
        HandleInner(p, total, timeNs);
        m_tunnelStart += total;
    }
    // Consumed bytes are removed only once the buffer is used up or more than 65536 of them have
    // gathered, to avoid moving the remaining bytes for each tunnel packet.
    if (m_tunnelStart > 0 && (m_tunnelStart >= m_tunnel.size() || m_tunnelStart > 65536)) {
        m_tunnel.erase(m_tunnel.begin(), m_tunnel.begin() + static_cast<std::ptrdiff_t>(m_tunnelStart));
        m_tunnelStart = 0;
    }
    if (m_tunnel.size() > kMaxTunnelBacklog) {
        m_counters.innerResyncBytes += m_tunnel.size();
        m_tunnel.clear();
        m_tunnelStart = 0;
        m_tunnelSynced = false;
    }
}

// Moves m_tunnelStart to the next valid inner header and counts the bytes skipped. Returns false
// when none is found, and the caller then waits for more data.
bool StltpDemux::ResyncInner()
{
    const std::size_t size = m_tunnel.size();
    for (std::size_t at = m_tunnelStart; at + 20 <= size; ++at) {
        if (ValidStltpInnerHeader(m_tunnel.data() + at, size - at)) {
            m_counters.innerResyncBytes += at - m_tunnelStart;
            m_tunnelStart = at;
            m_tunnelSynced = true;
            return true;
        }
    }
    // Keep the last bytes: a header may begin there.
    const std::size_t keep = size >= 19 ? size - 19 : 0;
    if (keep > m_tunnelStart) {
        m_counters.innerResyncBytes += keep - m_tunnelStart;
        m_tunnelStart = keep;
    }
    return false;
}

void StltpDemux::HandleInner(const std::uint8_t* data, std::size_t size, std::int64_t timeNs)
{
    const std::size_t header = (data[0] & 0x0Fu) * 4u;
    if (size < header + 8)
        return;
    const std::uint8_t* udp = data + header;
    const std::uint16_t port = StltpBe16(udp + 2);
    // This range also keeps the index into m_streams, taken from the port below, within bounds.
    if (port < kStltpBasebandPortBase || port > kStltpTimingPort)
        return;
    const std::size_t udpLength = StltpBe16(udp + 4);
    // Bytes after the UDP datagram are cut off: with a 20-byte header, 1000 bytes in all and a UDP
    // length of 500, the end is 520. A UDP length below 8 is not usable, and the whole packet is
    // taken instead.
    const std::size_t end = udpLength >= 8 ? std::min(size, header + udpLength) : size;
    std::size_t payloadSize = 0;
    const std::uint8_t* payload = RtpPayload(udp + 8, end - header - 8, payloadSize);
    if (!payload)
        return;
    const std::size_t index = port - kStltpBasebandPortBase;
    InnerStream& stream = m_streams[index];
    const bool marker = (udp[8 + 1] & 0x80) != 0;
    const std::uint16_t sequence = StltpBe16(udp + 8 + 2);
    // Must be worked out before haveSequence is set, or the first packet would be compared with a
    // number never received.
    const bool continuous = stream.haveSequence && sequence == stream.nextSequence;
    stream.haveSequence = true;
    if (marker) {
        // Baseband payloads are not closed by a length here, so the next marker is what ends the
        // one before. It is passed on before the gap check below clears the PLP's buffer.
        if (stream.collecting && index < 64)
            CompleteStream(index, timeNs);
        if (!continuous && index < 64) {
            // A baseband packet went missing: the ALP packet it continued is lost as well.
            PlpState& plp = m_plps[index];
            m_counters.alpBytesDropped += plp.alp.size();
            plp.alp.clear();
            plp.synced = false;
        }
        stream.bytes.assign(payload, payload + payloadSize);
        stream.collecting = true;
    } else if (stream.collecting && continuous && stream.bytes.size() + payloadSize <= kMaxInnerPayload) {
        stream.bytes.insert(stream.bytes.end(), payload, payload + payloadSize);
    } else {
        stream.collecting = false;
        stream.bytes.clear();
        return;
    }
    // Not reached when a packet was refused above, so the gap stays visible. If 6 is lost and 7
    // refused, 6 is still expected when the marker packet 8 arrives, and the broken ALP packet is
    // dropped there.
    stream.nextSequence = static_cast<std::uint16_t>(sequence + 1);
    // Preamble and timing payloads say how long they are.
    if (index >= 64 && stream.bytes.size() >= 2 && stream.bytes.size() >= 2u + StltpBe16(stream.bytes.data()))
        CompleteStream(index, timeNs);
}

void StltpDemux::CompleteStream(std::size_t index, std::int64_t timeNs)
{
    InnerStream& stream = m_streams[index];
    const bool timing = index == kStltpTimingPort - kStltpBasebandPortBase;
    // Timing comes before the bandwidth check because it is what supplies the signalled bandwidth;
    // behind the check, a mismatch could never be ended by a later timing packet.
    if (timing) {
        HandleTiming(stream.bytes.data(), stream.bytes.size());
    } else if (!BandwidthMatches()) {
        ++m_counters.bandwidthRefused;  // a receiver of another bandwidth gets none of it
    } else if (index < 64) {
        HandleBaseband(static_cast<std::uint8_t>(index), stream.bytes.data(), stream.bytes.size());
    } else {
        HandlePreamble(stream.bytes.data(), stream.bytes.size(), timeNs);
    }
    stream.bytes.clear();
    stream.collecting = false;
}

void StltpDemux::HandleTiming(const std::uint8_t* data, std::size_t size)
{
    ++m_counters.timingPackets;
    if (size <= 2 || !ParseTimingBootstrap(data + 2, size - 2, m_l1.m_Bootstrap))
        return;
    const std::int32_t signalled = m_l1.m_Bootstrap.m_Bandwidth;
    if (signalled == m_signalledBandwidth)
        return;
    // The old state has to be evaluated before the new value is stored. A value of -1 means
    // nothing was signalled yet, so the first timing packet never counts as leaving the bandwidth.
    const bool matched = m_signalledBandwidth >= 0 && BandwidthMatches();
    m_signalledBandwidth = signalled;
    if (matched && !BandwidthMatches()) {
        // The emission left the configured bandwidth: the lock goes at once, and so does every
        // ALP packet begun under it.
        m_havePreamble = false;
        for (PlpState& plp : m_plps) {
            m_counters.alpBytesDropped += plp.alp.size();
            plp.alp.clear();
            plp.synced = false;
        }
    }
}

// Hands on the baseband payloads still waiting for the marker that would end them. The time of 0
// has no effect, since only preambles use it.
void StltpDemux::Flush()
{
    for (std::size_t i = 0; i < 64; ++i)
        if (m_streams[i].collecting)
            CompleteStream(i, 0);
}

void StltpDemux::HandleBaseband(std::uint8_t plpId, const std::uint8_t* data, std::size_t size)
{
    ++m_counters.basebandPackets;
    PlpState& plp = m_plps[plpId];
    std::size_t header = 1;
    std::size_t pointer = size > 0 ? (data[0] & 0x7Fu) : 0;
    int ofi = 0;
    if (size == 0) {
        ++m_counters.basebandRejected;
        return;
    }
    if (data[0] & 0x80) {
        if (size < 2) {
            ++m_counters.basebandRejected;
            return;
        }
        // The 6 upper bits extend the pointer to 13: bytes 85 09 give 5 + (2 << 7) = 261, with an
        // extension indicator of 1.
        pointer |= static_cast<std::size_t>(data[1] >> 2) << 7;
        ofi = data[1] & 0x03;
        header = 2;
    }
    if (ofi == 1 && size > header) {
        header += 1 + (data[header] & 0x1Fu);
    } else if (ofi == 2 && size > header + 1) {
        // The extension length has 13 bits, the low 5 first: bytes 01 02 give 64 + 1 = 65, plus
        // the 2 length bytes themselves.
        header += 2 + (static_cast<std::size_t>(data[header + 1]) << 5 | (data[header] & 0x1Fu));
    } else if (ofi != 0) {
        // The mixed extension form is not read: the packet is dropped and the PLP looks for
        // the next packet start.
        ++m_counters.basebandRejected;
        plp.synced = false;
        plp.alp.clear();
        return;
    }
    if (header > size) {
        ++m_counters.basebandRejected;
        return;
    }
    const std::uint8_t* payload = data + header;
    const std::size_t n = size - header;
    // All 13 bits set means that no ALP packet starts here, so the whole payload continues the
    // current one. Without sync there is nothing to continue and it is dropped.
    if (pointer == 8191) {
        if (plp.synced && plp.alp.size() + n <= kMaxInnerPayload) {
            plp.alp.insert(plp.alp.end(), payload, payload + n);
            DrainAlp(plpId, plp);
        } else {
            m_counters.alpBytesDropped += n;
            plp.synced = false;
            plp.alp.clear();
        }
        return;
    }
    if (pointer > n) {
        ++m_counters.basebandRejected;
        plp.synced = false;
        plp.alp.clear();
        return;
    }
    if (plp.synced) {
        // The bytes before the pointer end the packet already begun, those after it start a new
        // one. With a pointer of 100 and 1000 bytes of payload, 100 complete the old packet and
        // 900 replace the buffer.
        plp.alp.insert(plp.alp.end(), payload, payload + pointer);
        DrainAlp(plpId, plp);
        m_counters.alpBytesDropped += plp.alp.size();  // a packet cut short by the new start
    } else {
        m_counters.alpBytesDropped += pointer;
    }
    plp.alp.assign(payload + pointer, payload + n);
    plp.synced = true;
    DrainAlp(plpId, plp);
}

// Gives each complete ALP packet at the front of the buffer to the sink and keeps an unfinished
// one for the next call. The pointer passed to the sink is valid only during the call, as the
// bytes are erased afterwards.
void StltpDemux::DrainAlp(std::uint8_t plpId, PlpState& plp)
{
    std::size_t offset = 0;
    const std::size_t size = plp.alp.size();
    while (plp.synced && offset < size) {
        const std::int64_t length = AlpPacketLength(plp.alp.data() + offset, size - offset);
        if (length < 0) {
            // With an unaccepted type the length is unknown, and so is the start of the next
            // packet. The rest is dropped until a baseband pointer gives a new start.
            m_counters.alpBytesDropped += size - offset;
            plp.synced = false;
            offset = size;
            break;
        }
        if (length == 0 || offset + static_cast<std::size_t>(length) > size)
            break;
        ++m_counters.alpPackets;
        if (m_sink)
            m_sink(plp.alp.data() + offset, static_cast<std::size_t>(length), plpId);
        offset += static_cast<std::size_t>(length);
    }
    plp.alp.erase(plp.alp.begin(), plp.alp.begin() + static_cast<std::ptrdiff_t>(offset));
}

void StltpDemux::HandlePreamble(const std::uint8_t* data, std::size_t size, std::int64_t timeNs)
{
    ZqAtsc3L1Basic basic;
    ZqAtsc3L1Detail& detail = m_detailScratch;
    if (size < 27 || !ParseL1Basic(data + 2, 25, basic)) {
        ++m_counters.preamblesRejected;
        return;
    }
    const std::size_t detailSize = static_cast<std::size_t>(basic.m_L1DetailSize);
    // The block ends in a 4-byte CRC, so a smaller size would make detailSize - 4 below wrap
    // around. Parsing goes to the scratch record, so a failure leaves the stored signalling as it
    // was.
    if (detailSize < 4 || 27 + detailSize > size || !ParseL1Detail(data + 27, detailSize, basic, detail)) {
        ++m_counters.preamblesRejected;
        return;
    }
    // Each CRC covers its block without the last 4 bytes: 21 bytes of L1-Basic with the CRC at 23,
    // and for a detail size of 100, 96 bytes with the CRC at 123. A mismatch is only counted; the
    // preamble is still stored and renews the lock.
    if (L1Crc32(data + 2, 21) != StltpBe32(data + 23) ||
        L1Crc32(data + 27, detailSize - 4) != StltpBe32(data + 27 + detailSize - 4))
        ++m_counters.l1CrcMismatches;
    ++m_counters.preambles;
    m_l1.m_L1Basic = basic;
    // A copy into the record's lists, which keep their memory from frame to frame.
    m_l1.m_L1Detail = detail;
    m_lastPreamble = timeNs;
    m_havePreamble = true;
}

}  // namespace Zqapi
