#include "Quillonview/atsc3/UdpDatagram.h"

#include "Quillonview/foundation/ByteReader.h"

#include <algorithm>
#include <stdexcept>

namespace Atsc3 {

UdpDatagramView ParseUdpDatagram(const std::uint8_t* data, std::size_t size)
{
    ByteReader reader(data, size);
    const std::uint8_t first = reader.ReadUInt8();
    const std::size_t headerLength = (first & 0x0Fu) * 4u;
    if ((first >> 4) != 4 || headerLength < 20)
        throw std::logic_error("Malformed IPv4 Header");
    reader.Skip(1);
    const auto totalLength = static_cast<std::size_t>(reader.ReadUInt(2));
    reader.Skip(2);
    const auto flagsAndOffset = static_cast<std::uint16_t>(reader.ReadUInt(2));
    UdpDatagramView view;
    view.fragment = (flagsAndOffset & 0x3FFF) != 0;
    reader.Skip(1);
    view.protocol = reader.ReadUInt8();
    reader.Skip(2);
    for (auto& byte : view.source)
        byte = reader.ReadUInt8();
    for (auto& byte : view.destination)
        byte = reader.ReadUInt8();
    reader.Skip(static_cast<std::int32_t>(headerLength - 20));
    view.sourcePort = static_cast<std::uint16_t>(reader.ReadUInt(2));
    view.destinationPort = static_cast<std::uint16_t>(reader.ReadUInt(2));
    const auto udpLength = static_cast<std::size_t>(reader.ReadUInt(2));
    reader.Skip(2);
    if (udpLength < 8)
        throw std::logic_error("Malformed UDP Header");
    const std::size_t ipEnd = std::min(size, std::max(totalLength, headerLength + 8));
    const std::size_t end = std::min(ipEnd, headerLength + udpLength);
    view.payload = reader.Current();
    view.payloadSize = end - reader.Position();
    return view;
}

}  // namespace Atsc3
