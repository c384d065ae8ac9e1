#include "Quillonview/atsc3/LinkMappingTable.h"

#include "Quillonview/foundation/ByteReader.h"

#include <stdexcept>

namespace Atsc3 {
namespace {

std::array<std::uint8_t, 4> ReadAddress(ByteReader& reader)
{
    std::array<std::uint8_t, 4> address{};
    for (auto& byte : address)
        byte = reader.ReadUInt8();
    return address;
}

LmtMulticast ReadMulticast(ByteReader& reader)
{
    const std::size_t start = reader.Position();
    LmtMulticast entry;
    entry.sourceAddress = ReadAddress(reader);
    entry.destinationAddress = ReadAddress(reader);
    entry.sourcePort = static_cast<std::uint16_t>(reader.ReadUInt(2));
    entry.destinationPort = static_cast<std::uint16_t>(reader.ReadUInt(2));
    const std::uint8_t flags = reader.ReadUInt8();
    entry.sidFlag = (flags & 0x80) != 0;
    entry.compressedFlag = (flags & 0x40) != 0;
    if (entry.sidFlag)
        entry.sid = reader.ReadUInt8();
    if (entry.compressedFlag)
        entry.contextId = reader.ReadUInt8();
    entry.byteCount = static_cast<std::int32_t>(reader.Position() - start);
    return entry;
}

LmtPlp ReadPlp(ByteReader& reader)
{
    const std::size_t start = reader.Position();
    LmtPlp plp;
    plp.plpId = static_cast<std::uint8_t>(reader.ReadUInt8() >> 2);
    const std::int32_t count = reader.ReadUInt8();
    // Each entry takes at least 13 bytes: a count the rest cannot hold fails before reserving.
    if (static_cast<std::size_t>(count) * 13 > reader.Remaining())
        throw OutOfBoundsException();
    plp.multicasts.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        plp.multicasts.push_back(ReadMulticast(reader));
    plp.byteCount = static_cast<std::int32_t>(reader.Position() - start);
    return plp;
}

}  // namespace

LinkMappingTable ParseLinkMappingTable(const std::uint8_t* data, std::size_t size)
{
    try {
        ByteReader reader(data, size);
        const std::int32_t count = (reader.ReadUInt8() >> 2) + 1;
        LinkMappingTable table;
        table.plps.reserve(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i)
            table.plps.push_back(ReadPlp(reader));
        return table;
    } catch (...) {
        throw std::invalid_argument("Invalid LMT bytestream");
    }
}

}  // namespace Atsc3
