/*
 * Decides whether received bytes belong to a source key and copies out the part the key asks for.
 * Match parses the headers itself, while MatchBoundDatagram takes a bare payload and compares at
 * most the sender. Both empty the output first, so a refusal leaves it empty, and the input must
 * therefore not lie in that vector.
 */
#include "Quillonview/inputs/IpSourceKey.h"

#include "Quillonview/inputs/IpHeaders.h"

#include <arpa/inet.h>

uint32_t HostToNetworkAddress(uint32_t hostOrder)
{
    return htonl(hostOrder);
}

uint32_t NetworkToHostAddress(uint32_t networkOrder)
{
    return ntohl(networkOrder);
}

bool IpSourceKey::Match(const std::vector<uint8_t>& packet, std::vector<uint8_t>& out) const
{
    return Match(packet.data(), packet.size(), out);
}

bool IpSourceKey::MatchBoundDatagram(uint32_t sender, const uint8_t* payload, size_t size,
                                     std::vector<uint8_t>& out) const
{
    out.clear();
    if (!MatchesBoundSender(sender))
        return false;
    out.assign(payload, payload + size);
    return true;
}

bool IpSourceKey::Match(const uint8_t* data, size_t size, std::vector<uint8_t>& out) const
{
    out.clear();
    ByteReader reader(data, size);
    // A kAll key skips parsing, so bytes that are not IPv4 match too.
    if (kind != kAll) {
        // Anything that does not parse (short, not IPv4, options past the end) is simply not ours.
        try {
            Ipv4Header ip;
            ParseIpv4Header(reader, ip);
            // Parsed addresses are in host order and the key's in network order, hence the
            // conversion; ports are in host order on both sides.
            if (ip.destinationAddress != NetworkToHostAddress(destinationAddress))
                return false;
            if (kind == kDestinationPort || kind == kSourceDestinationPort) {
                UdpHeader udp;
                ParseUdpHeader(reader, udp);
                if (udp.destinationPort != port)
                    return false;
                if (kind == kSourceDestinationPort && ip.sourceAddress != NetworkToHostAddress(sourceAddress))
                    return false;
            } else if (kind != kDestination) {
                // A kind outside the enum matches nothing.
                return false;
            }
        } catch (const std::exception&) {
            return false;
        }
    }
    if (output == kWholePacket || kind == kAll)
        out.assign(data, data + size);
    else
        out.assign(reader.Current(), reader.End());
    // The reader stands behind the last header parsed: kind 2 on a 1344-byte packet without IP
    // options yields 1344 - 20 - 8 = 1316 bytes.
    return true;
}
