#include "tools/atsc3gen/builders/Alp.h"

#include <stdexcept>

namespace Atsc3Gen {

namespace {

Bytes AlpWithHeader(std::uint8_t packetType, const Bytes& payload, const Bytes& signalingHeader)
{
    const std::size_t length = payload.size();
    if (length > 0xFFFF)
        throw std::invalid_argument("ALP payload too large");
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

}  // namespace Atsc3Gen
