/*
 * Wraps captured IP packets for a studio-to-transmitter link, through two stages that each collect
 * bytes and cut them to size. WriteStltpCapture feeds ALP packets to BasebandPacker, passes the
 * resulting baseband packets to StltpTunnel::AddInner, and writes what StltpTunnel::Take returns.
 * Both stages keep a byte stream along with the offsets where packets start in it, and shift those
 * offsets after each cut. Timing and preamble payloads enter at the tunnel stage, so the packer
 * has to be flushed before them to keep the order. A final flush empties both stages.
 */
#include "tools/atsc3gen/builders/Stltp.h"

#include "tools/atsc3gen/builders/Alp.h"

#include <zlib.h>

#include <stdexcept>

namespace Atsc3Gen {
namespace {

// CRC-32 as L1 signalling uses it: polynomial 0x04C11DB7, initial all ones, no reflection, no
// final inversion.
std::uint32_t Crc32Mpeg(const Bytes& data)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint8_t byte : data) {
        // The register shifts left, so each byte enters at the top and its highest bit is handled
        // first.
        crc ^= static_cast<std::uint32_t>(byte) << 24;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

// The CRC covers everything written so far and is appended as four whole bytes, so the writer has
// to stand on a byte boundary.
Bytes WithCrc(BitWriter& w)
{
    Bytes bytes = w.Data();
    PutBe32(bytes, Crc32Mpeg(bytes));
    return bytes;
}

// The first byte means version 2 without padding, extension or CSRC list, which makes the header
// 12 bytes long. The marker shares a byte with the payload type, which must stay below 128: type
// 78 with the marker gives 0xCE.
Bytes Rtp(bool marker, std::uint8_t payloadType, std::uint16_t sequence, std::uint32_t timestamp)
{
    Bytes h{0x80, static_cast<std::uint8_t>((marker ? 0x80 : 0) | payloadType)};
    PutBe16(h, sequence);
    PutBe32(h, timestamp);
    PutBe32(h, 0);  // SSRC
    return h;
}

}  // namespace

// The fields add up to 103 bits; Align makes that 13 bytes and the CRC brings it to 17. Each
// field's position follows from the widths before it, so one changed width shifts everything after
// it.
Bytes BuildL1Detail(const StltpL1& l1)
{
    BitWriter w;
    w.Put(0, 4);  // L1D_version
    w.Put(0, 3);  // L1D_num_rf
    // L1B_time_info_flag 0: no time fields. One subframe, described by L1-Basic.
    w.Put(1, 1);  // L1D_frequency_interleaver
    w.Put(0, 6);  // L1D_num_plp: one PLP
    w.Put(l1.plpId, 6);
    w.Put(1, 1);  // L1D_plp_lls_flag
    w.Put(0, 2);  // L1D_plp_layer: core
    w.Put(0, 24);  // L1D_plp_start
    w.Put(l1.plpSize, 24);
    w.Put(0, 2);  // L1D_plp_scrambler_type
    w.Put(0, 4);  // L1D_plp_fec_type: BCH and 16K LDPC
    w.Put(l1.modulation, 4);
    w.Put(l1.codeRate, 4);
    w.Put(0, 2);   // L1D_plp_TI_mode: none
    w.Put(0, 15);  // L1D_plp_fec_block_start
    w.Put(0, 1);   // L1D_plp_type: non-dispersed
    w.Align();     // L1D_reserved up to the byte
    return WithCrc(w);
}

// The fields fill 168 bits, or 21 bytes, so no Align is needed before the CRC, which brings the
// block to 25 bytes.
Bytes BuildL1Basic(const StltpL1& l1, std::size_t l1DetailBytes)
{
    BitWriter w;
    w.Put(0, 3);  // L1B_version
    w.Put(0, 1);  // L1B_mimo_scattered_pilot_encoding
    w.Put(1, 1);  // L1B_lls_flag
    w.Put(0, 2);  // L1B_time_info_flag
    w.Put(0, 1);  // L1B_return_channel_flag
    w.Put(0, 2);  // L1B_papr_reduction
    w.Put(0, 1);  // L1B_frame_length_mode: time-aligned
    w.Put(l1.frameLength, 10);
    w.Put(0, 13);  // L1B_excess_samples_per_symbol
    w.Put(0, 8);   // L1B_num_subframes: one
    w.Put(1, 3);   // L1B_preamble_num_symbols
    w.Put(0, 3);   // L1B_preamble_reduced_carriers
    w.Put(0, 2);   // L1B_L1_Detail_content_tag
    // This size includes the CRC of L1-Detail, so it is 17 with the fields written above.
    w.Put(l1DetailBytes, 13);
    w.Put(2, 3);   // L1B_L1_Detail_fec_type
    w.Put(0, 2);   // L1B_L1_Detail_additional_parity_mode
    w.Put(2000, 19);  // L1B_L1_Detail_total_cells
    w.Put(0, 1);   // L1B_first_sub_mimo
    w.Put(0, 2);   // L1B_first_sub_miso
    w.Put(l1.fftSize, 2);
    w.Put(0, 3);   // L1B_first_sub_reduced_carriers
    w.Put(l1.guardInterval, 4);
    w.Put(l1.numOfdmSymbols, 11);
    w.Put(l1.pilotPattern, 5);
    w.Put(0, 3);   // L1B_first_sub_scattered_pilot_boost
    w.Put(0, 1);   // L1B_first_sub_sbs_first
    w.Put(0, 1);   // L1B_first_sub_sbs_last
    w.Put(0xFFFFFFFFFFFFull, 48);  // L1B_reserved
    return WithCrc(w);
}

// L1-Detail is built first because L1-Basic states its size, although L1-Basic goes out first. The
// leading length leaves out its own two bytes: 25 + 17 gives 42 in a payload of 44 bytes.
Bytes BuildPreamblePayload(const StltpL1& l1)
{
    const Bytes detail = BuildL1Detail(l1);
    const Bytes basic = BuildL1Basic(l1, detail.size());
    Bytes payload;
    PutBe16(payload, static_cast<std::uint32_t>(basic.size() + detail.size()));
    payload.insert(payload.end(), basic.begin(), basic.end());
    payload.insert(payload.end(), detail.begin(), detail.end());
    return payload;
}

// The reserved runs bring the three groups of fields to byte boundaries, at 96, 224 and 240 bits.
// Adding or widening a field means adjusting the run that follows it.
Bytes BuildTimingPayload(const StltpL1& l1, std::uint32_t seconds, std::uint32_t nanoseconds)
{
    BitWriter w;
    w.Put(0, 16);  // length, set below
    w.Put(1, 4);   // version_major
    w.Put(0, 4);   // version_minor
    w.Put(0, 4);   // maj_log_rep_cnt_pre
    w.Put(0, 4);   // maj_log_rep_cnt_tim
    w.Put(0, 4);   // bootstrap_major
    w.Put(l1.bootstrapMinor, 4);
    w.Put(l1.minTimeToNext, 5);
    w.Put(l1.systemBandwidth, 2);
    w.Put(l1.bsrCoefficient, 7);
    w.Put(l1.preambleStructure, 8);
    w.Put(0, 2);   // ea_wakeup
    w.Put(0, 6);   // num_emission_tim: one
    w.Put(0, 6);   // num_xmtrs_in_group: one
    w.Put(0, 7);   // xmtr_group_num
    w.Put(0, 3);   // maj_log_override
    w.Put(0, 2);   // num_miso_filt_codes
    w.Put(0, 2);   // tx_carrier_offset
    w.Put(0x3F, 6);  // reserved
    w.Put(seconds, 32);
    w.Put(nanoseconds, 32);
    w.Put(1, 13);  // xmtr_id
    w.Put(0, 16);  // tx_time_offset
    w.Put(0, 4);   // txid_injection_lvl
    w.Put(0, 2);   // miso_filt_code_index
    w.Put(0x1FFFFFFF, 29);  // reserved
    w.Put(0, 4);   // pkt_rls_seconds
    w.Put(0, 10);  // pkt_rls_a_milliseconds
    w.Put(3, 2);   // reserved
    Bytes bytes = w.Data();
    PutBe16(bytes, 0);  // error check data, unused here
    // The length is known only now. It leaves out its own two bytes but counts the error check
    // data: 32 bytes in total give 30.
    bytes[0] = static_cast<std::uint8_t>((bytes.size() - 2) >> 8);
    bytes[1] = static_cast<std::uint8_t>(bytes.size() - 2);
    return bytes;
}

// Each packet returned is exactly kBasebandPacketBytes long. Without flush, fewer than 1057
// remaining bytes wait for the next call; with flush they go out padded, and an empty stream
// yields nothing.
std::vector<Bytes> BasebandPacker::Take(bool flush)
{
    for (const Bytes& packet : m_pending) {
        m_starts.push_back(m_stream.size());
        m_stream.insert(m_stream.end(), packet.begin(), packet.end());
    }
    m_pending.clear();
    std::vector<Bytes> out;
    while (!m_stream.empty()) {
        // Header: two bytes (MODE 1) so that every pointer value fits.
        const std::size_t room = kBasebandPacketBytes - 2;
        if (m_stream.size() < room && !flush)
            break;
        const std::size_t take = std::min(room, m_stream.size());
        std::size_t pointer = 8191;
        // The offsets are in ascending order, so the first one inside this cut is the one to
        // announce. An ALP packet that began in an earlier cut has no offset here, and 8191
        // remains if nothing else starts.
        for (const std::size_t start : m_starts)
            if (start < take) {
                pointer = start;
                break;
            }
        Bytes bbp;
        const std::size_t padding = room - take;
        // Padding goes in a header extension of type 7: the short form (one byte, EXT_TYPE 3 bits
        // and EXT_LEN 5 bits) for a single byte, else the long form (EXT_TYPE, EXT_LEN_LSB 5 bits,
        // EXT_LEN_MSB 8 bits), whose two option bytes come out of the padding.
        const std::uint8_t ofi = padding == 0 ? 0 : (padding == 1 ? 1 : 2);
        // The low 7 bits of the pointer go in the first byte and the high 6 in the second. A
        // pointer of 300 gives 44 and 2, so the bytes are 0xAC and 0x08 when there is no padding.
        bbp.push_back(static_cast<std::uint8_t>(0x80 | (pointer & 0x7F)));
        bbp.push_back(static_cast<std::uint8_t>(((pointer >> 7) & 0x3F) << 2 | ofi));
        const Bytes payload(m_stream.begin(), m_stream.begin() + static_cast<std::ptrdiff_t>(take));
        if (padding == 1) {
            bbp.push_back(7 << 5);
        } else if (padding >= 2) {
            // With 957 bytes left, padding is 100 and extLength 98, written as 0xE2 and 0x03. Then
            // 2 + 2 + 98 + 957 makes the full 1059 bytes.
            const std::size_t extLength = padding - 2;
            bbp.push_back(static_cast<std::uint8_t>(7 << 5 | (extLength & 0x1F)));
            bbp.push_back(static_cast<std::uint8_t>(extLength >> 5));
            bbp.insert(bbp.end(), extLength, 0);
        }
        bbp.insert(bbp.end(), payload.begin(), payload.end());
        out.push_back(std::move(bbp));
        m_stream.erase(m_stream.begin(), m_stream.begin() + static_cast<std::ptrdiff_t>(take));
        std::vector<std::size_t> starts;
        // Offsets behind the cut are moved to the shortened stream: a start at 1500 becomes 443
        // after 1057 bytes are taken.
        for (const std::size_t start : m_starts)
            if (start >= take)
                starts.push_back(start - take);
        m_starts = std::move(starts);
    }
    return out;
}

StltpTunnel::StltpTunnel(const Endpoint& tunnel, std::size_t tunnelPayload)
    : m_tunnel(tunnel), m_tunnelPayload(tunnelPayload)
{
}

// Only appends to the stream; Take makes the datagrams. An empty payload still produces one inner
// packet, consisting of headers alone. For longer ones maxInner must be above zero, or the loop
// would not advance.
void StltpTunnel::AddInner(std::uint16_t port, std::uint8_t payloadType, const Bytes& payload, std::uint32_t timestamp,
                           std::size_t maxInner)
{
    // Ports 30000 to 30065 have a sequence counter each, 66 in all, so receivers can detect loss
    // per port. Any other port shares the counter of port 30000.
    const std::size_t index = port >= kStltpBasebandPortBase && port <= kStltpTimingPort ? port - kStltpBasebandPortBase : 0;
    for (std::size_t at = 0; at < payload.size() || at == 0; at += maxInner) {
        const std::size_t piece = std::min(maxInner, payload.size() - at);
        Bytes rtp = Rtp(at == 0, payloadType, m_innerSequence[index]++, timestamp);
        rtp.insert(rtp.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                   payload.begin() + static_cast<std::ptrdiff_t>(at + piece));
        const Bytes inner = BuildIpv4Udp(Address{192, 168, 200, 1}, port, kStltpInnerGroup, port, rtp, m_identification++);
        m_starts.push_back(m_stream.size());
        m_stream.insert(m_stream.end(), inner.begin(), inner.end());
        if (payload.empty())
            break;
    }
}

// Cuts without regard to inner packet borders, so an inner packet may span several datagrams. The
// tunnel payload size must be above zero, because a cut of zero bytes would never shorten the
// stream.
std::vector<Bytes> StltpTunnel::Take(bool flush)
{
    std::vector<Bytes> out;
    while (!m_stream.empty() && (m_stream.size() >= m_tunnelPayload || flush)) {
        const std::size_t take = std::min(m_tunnelPayload, m_stream.size());
        // The offsets are ascending and relative to the current stream, so checking the first one
        // tells whether an inner packet begins right at this cut.
        const bool marker = !m_starts.empty() && m_starts.front() == 0;
        Bytes rtp = Rtp(marker, 97, m_tunnelSequence++, 0);
        rtp.insert(rtp.end(), m_stream.begin(), m_stream.begin() + static_cast<std::ptrdiff_t>(take));
        out.push_back(BuildIpv4Udp(Address{192, 168, 100, 2}, 50001, m_tunnel.address, m_tunnel.port, rtp, m_identification++));
        m_stream.erase(m_stream.begin(), m_stream.begin() + static_cast<std::ptrdiff_t>(take));
        std::vector<std::size_t> starts;
        for (const std::size_t start : m_starts)
            if (start >= take)
                starts.push_back(start - take);
        m_starts = std::move(starts);
    }
    return out;
}

void WriteStltpCapture(const Endpoint& tunnel, const std::vector<CapturedIp>& packets, const std::string& out,
                       const StltpL1& l1)
{
    CaptureWriter writer(out);
    StltpTunnel stl(tunnel);
    BasebandPacker packer;
    const std::uint64_t base = packets.empty() ? 0 : packets.front().timeNs;
    std::uint64_t nextPreamble = 0;
    const std::uint64_t period = 50000000;  // 50 ms
    // A plpId of 64 or 65 would land on the preamble and timing ports, so ids have to stay within
    // 0 to 63, which is also what the 6-bit field in L1-Detail holds.
    const std::uint16_t bbpPort = static_cast<std::uint16_t>(kStltpBasebandPortBase + l1.plpId);
    // The packer is drained before the tunnel, so baseband packets finished now can leave in the
    // same call. The RTP timestamp is capture time in microseconds cut to 32 bits, which wraps
    // after about 4295 seconds.
    auto emit = [&](std::uint64_t time, bool flush) {
        for (const Bytes& bbp : packer.Take(flush))
            stl.AddInner(bbpPort, 78, bbp, static_cast<std::uint32_t>(time / 1000));
        for (const Bytes& datagram : stl.Take(flush))
            writer.Write(time, datagram);
    };
    for (const CapturedIp& p : packets) {
        // Time counts from the first packet, and a packet stamped earlier than that is taken as 0
        // instead of wrapping around.
        const std::uint64_t time = p.timeNs - std::min(p.timeNs, base);
        if (time >= nextPreamble) {
            // The flush sends the data gathered so far ahead of the new timing and preamble
            // packets. The first packet always gets here, so the capture opens with those two.
            emit(time, true);
            stl.AddInner(kStltpTimingPort, 76, BuildTimingPayload(l1, static_cast<std::uint32_t>(time / 1000000000),
                                                                  static_cast<std::uint32_t>(time % 1000000000)), 0);
            stl.AddInner(kStltpPreamblePort, 77, BuildPreamblePayload(l1), 0);
            // Counted from this packet, not from a fixed grid. Packets at 0, 30, 70, 110 and 130
            // ms bring preambles at 0, 70 and 130 ms, and a long gap is not filled in afterwards.
            nextPreamble = time + period;
        }
        // Bytes beyond the IPv4 total length are cut off: 46 captured bytes with a total length of
        // 40 give 40. A length below 20 or not smaller than the data leaves the packet as it is.
        const std::size_t total = static_cast<std::size_t>(p.ip[2] << 8 | p.ip[3]);
        const Bytes ip = total >= 20 && total < p.ip.size() ? Bytes(p.ip.begin(), p.ip.begin() + static_cast<std::ptrdiff_t>(total)) : p.ip;
        packer.Add(BuildAlpPacket(0, ip));
        emit(time, false);
    }
    const std::uint64_t end = packets.empty() ? 0 : packets.back().timeNs - base;
    // Without this flush, a partly filled baseband packet and a short last datagram would stay
    // behind in the buffers.
    emit(end, true);
    writer.Close();
}

}  // namespace Atsc3Gen
