#include "Quillonview/atsc3/route/LctHeader.h"

#include <stdexcept>
#include <string>

namespace Atsc3 {
namespace {

// Header extension types that carry the object's transfer length.
constexpr std::uint8_t kLctExtFti = 64;
constexpr std::uint8_t kLctExtTol48 = 67;
constexpr std::uint8_t kLctExtTol24 = 194;

void RequireLctField(const char* text, std::uint32_t value, std::uint32_t wanted)
{
    if (value != wanted)
        throw std::invalid_argument(std::string(text) + std::to_string(value));
}

}  // namespace

LctHeader ParseLctHeader(ByteReader& reader)
{
    ByteReader local = reader;  // the caller's reader moves only when the whole header is read
    const std::size_t start = local.Position();
    LctHeader header;
    const std::uint8_t byte0 = local.ReadUInt8();
    const std::uint8_t byte1 = local.ReadUInt8();
    header.version = static_cast<std::uint8_t>(byte0 >> 4);
    header.congestionControlFlag = static_cast<std::uint8_t>((byte0 >> 2) & 0x3);
    header.protocolSpecificIndication = static_cast<std::uint8_t>(byte0 & 0x3);
    header.tsiFlag = static_cast<std::uint8_t>(byte1 >> 7);
    header.toiFlag = static_cast<std::uint8_t>((byte1 >> 5) & 0x3);
    header.halfWordFlag = static_cast<std::uint8_t>((byte1 >> 4) & 0x1);
    header.closeSessionFlag = static_cast<std::uint8_t>((byte1 >> 1) & 0x1);
    header.closeObjectFlag = static_cast<std::uint8_t>(byte1 & 0x1);

    RequireLctField("Invalid LCT version: ", header.version, 1);
    RequireLctField("Invalid LCT congestion control flag: ", header.congestionControlFlag, 0);
    RequireLctField("Invalid LCT protocol specific indication: ", header.protocolSpecificIndication, 2);
    RequireLctField("Invalid LCT tsi flag: ", header.tsiFlag, 1);
    RequireLctField("Invalid LCT toi flag: ", header.toiFlag, 1);
    RequireLctField("Invalid LCT half word flag: ", header.halfWordFlag, 0);

    header.headerLength = local.ReadUInt8();
    header.codepoint = local.ReadUInt8();
    if (header.headerLength < kMinLctHeaderWords)
        throw std::invalid_argument("Invalid LCT header length: " + std::to_string(header.headerLength));
    header.congestionControlInfo = local.ReadUInt32();
    header.tsi = local.ReadUInt32();
    header.toi = local.ReadUInt32();

    const std::size_t headerBytes = 4u * header.headerLength;
    if (headerBytes > local.Remaining() + (local.Position() - start))
        throw OutOfBoundsException();  // the header passes the end of the datagram
    // The extensions fill the rest of the header: fixed 4-byte ones (HET 128 or more) and
    // variable ones of HEL words. One that would pass the header's end or the data throws.
    // Only the first would be stepped over, none read; all are walked here because the transfer
    // length they may carry is what tells the object assembly that an object without its close
    // flag is whole. An HEL of 0 names no extension at all (not even its own two bytes).
    while (local.Position() - start < headerBytes) {
        const std::uint8_t het = local.ReadUInt8();
        std::size_t length = 4;
        if (het < 128) {
            const std::uint8_t hel = local.ReadUInt8();
            if (hel == 0)
                throw std::invalid_argument("Invalid LCT header extension length: 0");
            length = 4u * hel;
        }
        const std::size_t read = het < 128 ? 2 : 1;
        if (local.Position() - start - read + length > headerBytes)
            throw std::invalid_argument("Invalid LCT header extension length: " + std::to_string(length));
        ByteReader content = local;
        if (het == kLctExtTol24) {
            header.transferLength = content.ReadUInt(3);
        } else if ((het == kLctExtTol48 || het == kLctExtFti) && length >= 8) {
            header.transferLength = content.ReadUInt(6);
        }
        local.Skip(static_cast<std::int32_t>(length - read));
    }
    // Back to the header's start, then past the whole header.
    ByteReader end(local.Begin(), local.End());
    end.Skip(static_cast<std::int32_t>(start));
    end.Skip(static_cast<std::int32_t>(headerBytes));
    reader = end;
    return header;
}

}  // namespace Atsc3
