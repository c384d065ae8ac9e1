/*
 * Builds ALP packets and link mapping tables bit by bit and tunnels the IPv4 packets of a capture
 * in them. AlpWithHeader does the framing for both data and signalling packets. WriteAlpCapture
 * collects the flows once through FlowsOf, then sends each packet through WireIp and
 * BuildAlpPacket into a UDP datagram, putting the table in front whenever it is due.
 */
#include "tools/atsc3gen/builders/Alp.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <tuple>

namespace Atsc3Gen {

namespace {

Bytes AlpWithHeader(std::uint8_t packetType, const Bytes& payload, const Bytes& signalingHeader)
{
    // Counts the payload alone; the signalling header added below is not part of the length field.
    const std::size_t length = payload.size();
    if (length > 0xFFFF)
        throw std::invalid_argument("ALP payload too large");
    // Eleven bits reach 2047, and a longer payload needs five more. For 3000 bytes the low part is
    // 952 and the high part 1, as 2048 + 952 = 3000. The header grows from two bytes to three.
    const bool headerMode = length > 0x7FF;
    BitWriter w;
    w.Put(packetType, 3);
    w.Put(0, 1);  // payload_configuration: single packet
    w.Put(headerMode ? 1 : 0, 1);
    w.Put(length & 0x7FF, 11);
    if (headerMode) {
        w.Put(length >> 11, 5);
        w.Put(0, 1);  // reserved
        w.Put(0, 1);  // no sub-stream identifier
        w.Put(0, 1);  // no header extension
    }
    Bytes packet = w.Data();
    packet.insert(packet.end(), signalingHeader.begin(), signalingHeader.end());
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

}  // namespace

Bytes BuildAlpPacket(std::uint8_t packetType, const Bytes& payload)
{
    return AlpWithHeader(packetType, payload, Bytes{});
}

Bytes BuildLinkMappingTable(const std::vector<LmtPlp>& plps)
{
    if (plps.empty() || plps.size() > 64)
        throw std::invalid_argument("a link mapping table holds 1 to 64 PLPs");
    BitWriter w;
    // Stored as the count minus one, so 64 PLPs fit into six bits as 63 and an empty list cannot
    // be expressed.
    w.Put(plps.size() - 1, 6);
    w.Put(3, 2);
    for (const LmtPlp& plp : plps) {
        if (plp.flows.size() > 255)
            throw std::invalid_argument("too many flows in one PLP");
        w.Put(plp.plpId, 6);
        w.Put(3, 2);
        w.Put(plp.flows.size(), 8);
        for (const LmtFlow& flow : plp.flows) {
            for (const std::uint8_t byte : flow.source)
                w.Put(byte, 8);
            for (const std::uint8_t byte : flow.destination)
                w.Put(byte, 8);
            w.Put(flow.sourcePort, 16);
            w.Put(flow.destinationPort, 16);
            // The flags tell a reader which of the two optional bytes follow, so they must agree
            // with the writes below. A flow takes 13 bytes without them and 15 with both.
            w.Put(flow.sid ? 1 : 0, 1);
            w.Put(flow.contextId ? 1 : 0, 1);
            w.Put(0x3F, 6);
            if (flow.sid)
                w.Put(*flow.sid, 8);
            if (flow.contextId)
                w.Put(*flow.contextId, 8);
        }
    }
    return w.Data();
}

Bytes BuildLmtAlpPacket(const std::vector<LmtPlp>& plps, std::uint8_t version)
{
    const Bytes signalingHeader{0x01, 0xFF, 0xFF, version, 0x0F};  // LMT, no extension, binary, no encoding
    return AlpWithHeader(4, BuildLinkMappingTable(plps), signalingHeader);
}

namespace {

// The UDP flows of the capture, for the link mapping table.
std::vector<LmtFlow> FlowsOf(const std::vector<CapturedIp>& packets)
{
    // Keyed by addresses and ports, so each flow is kept once and the table order does not depend
    // on packet order.
    std::map<std::tuple<Address, Address, std::uint16_t, std::uint16_t>, LmtFlow> flows;
    for (const CapturedIp& p : packets) {
        const Bytes& ip = p.ip;
        // The low four bits give the header length in 32-bit words: a first byte of 0x45 means 20
        // bytes.
        const std::size_t header = (ip[0] & 0x0Fu) * 4u;
        // Passes over packets too short for a UDP header, other protocols, and later fragments,
        // which carry no ports.
        if (ip.size() < header + 8 || ip[9] != 17 || ((ip[6] << 8 | ip[7]) & 0x1FFF) != 0)
            continue;
        LmtFlow flow;
        std::copy(ip.begin() + 12, ip.begin() + 16, flow.source.begin());
        std::copy(ip.begin() + 16, ip.begin() + 20, flow.destination.begin());
        flow.sourcePort = static_cast<std::uint16_t>(ip[header] << 8 | ip[header + 1]);
        flow.destinationPort = static_cast<std::uint16_t>(ip[header + 2] << 8 | ip[header + 3]);
        flows.emplace(std::tuple{flow.source, flow.destination, flow.sourcePort, flow.destinationPort}, flow);
        // The flow count in the table has eight bits, and BuildLinkMappingTable throws above 255.
        // Flows found after that are left out.
        if (flows.size() == 255)
            break;
    }
    std::vector<LmtFlow> list;
    for (const auto& [key, flow] : flows)
        list.push_back(flow);
    return list;
}

// The IP packet as it stood on the wire: the IPv4 total length cuts capture padding off.
Bytes WireIp(const Bytes& ip)
{
    const std::size_t total = static_cast<std::size_t>(ip[2] << 8 | ip[3]);
    // A 46-byte packet with a total length of 40 loses its last six bytes. A total below 20 or not
    // less than the size leaves the packet whole.
    return total >= 20 && total < ip.size() ? Bytes(ip.begin(), ip.begin() + static_cast<std::ptrdiff_t>(total)) : ip;
}

}  // namespace

void WriteAlpCapture(const Endpoint& tunnel, const std::vector<CapturedIp>& packets, const std::string& out,
                     int lmtIntervalMs)
{
    const Address source{192, 168, 100, 1};
    std::vector<LmtPlp> lmt{LmtPlp{0, FlowsOf(packets)}};
    // Without any UDP flow no table is sent at all.
    if (lmt[0].flows.empty())
        lmt.clear();
    CaptureWriter writer(out);
    std::uint16_t identification = 1;
    std::uint64_t nextLmt = 0;
    const std::uint64_t base = packets.empty() ? 0 : packets.front().timeNs;
    for (const CapturedIp& p : packets) {
        // Time since the first packet. Taking the smaller value keeps the unsigned subtraction
        // from wrapping: with a base of 1000, a packet at 900 gets 0.
        const std::uint64_t time = p.timeNs - std::min(p.timeNs, base);
        if (!lmt.empty() && time >= nextLmt) {
            writer.Write(time, BuildIpv4Udp(source, 50000, tunnel.address, tunnel.port, BuildLmtAlpPacket(lmt, 1), identification++));
            // Counted from the packet that triggered the table, not on a fixed grid. With 500 ms
            // and packets at 0, 300 and 700 ms, tables go out at 0 and 700, and the next is due at
            // 1200.
            nextLmt = time + static_cast<std::uint64_t>(lmtIntervalMs) * 1000000u;
        }
        writer.Write(time, BuildIpv4Udp(source, 50000, tunnel.address, tunnel.port, BuildAlpPacket(0, WireIp(p.ip)), identification++));
    }
    writer.Close();
}

}  // namespace Atsc3Gen
