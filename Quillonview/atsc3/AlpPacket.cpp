#include "Quillonview/atsc3/AlpPacket.h"

#include "Quillonview/foundation/ByteReader.h"

#include <stdexcept>
#include <string>

namespace Atsc3 {

AlpConcatenationHeader::AlpConcatenationHeader(const std::uint8_t* data, std::size_t size)
{
    ByteReader reader(data, size);
    const std::uint8_t first = reader.ReadUInt8();
    m_lengthMsb = static_cast<std::uint8_t>(first >> 4);
    const std::int32_t count = ((first >> 1) & 0x07) + 1;
    m_sif = (first & 0x01) != 0;
    // count twelve-bit lengths packed without gaps; the last byte is stuffed when count is odd.
    const std::int32_t bytes = (count * 3 + 1) / 2;
    ByteReader lengths = reader;
    lengths.Skip(bytes);  // throws before anything is read when short
    m_componentLengths.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            const std::uint8_t a = reader.ReadUInt8();
            const auto b = static_cast<std::uint8_t>(reader.PeekUInt(1));
            m_componentLengths.push_back(static_cast<std::uint16_t>((a << 4) | (b >> 4)));
        } else {
            const std::uint8_t a = reader.ReadUInt8();
            const std::uint8_t b = reader.ReadUInt8();
            m_componentLengths.push_back(static_cast<std::uint16_t>(((a & 0x0F) << 8) | b));
        }
    }
}

std::int32_t AlpConcatenationHeader::Size() const
{
    const auto count = static_cast<std::int32_t>(m_componentLengths.size());
    return (count * 3 + 1) / 2 + 1;
}

std::shared_ptr<const AlpAdditionalHeader> CreateAlpAdditionalHeader(std::int32_t type, const std::uint8_t* data,
                                                                     std::size_t size)
{
    ByteReader reader(data, size);
    switch (type) {
    case kAlpNoAdditionalHeader: {
        // The common case shares one immutable object, so a plain packet allocates nothing.
        static const std::shared_ptr<const AlpAdditionalHeader> none = std::make_shared<AlpAdditionalHeader>();
        return none;
    }
    case kAlpSinglePacketHeader:
        return std::make_shared<AlpSinglePacketHeader>(reader.ReadUInt8());
    case kAlpSegmentationHeader:
        return std::make_shared<AlpSegmentationHeader>(reader.ReadUInt8());
    case kAlpConcatenationHeader:
        return std::make_shared<AlpConcatenationHeader>(data, size);
    default:
        throw std::invalid_argument("Invalid AdditionalHeaderType: " + std::to_string(type));
    }
}

AlpSignalingInfo ParseAlpSignalingInfo(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        throw std::invalid_argument("Invalid bytestream");
    AlpSignalingInfo info;
    info.signalingType = data[0];
    info.signalingTypeExtension = static_cast<std::uint16_t>((data[1] << 8) | data[2]);
    info.signalingVersion = data[3];
    info.signalingFormat = static_cast<std::uint8_t>(data[4] >> 6);
    info.signalingEncoding = static_cast<std::uint8_t>((data[4] >> 4) & 0x03);
    return info;
}

std::int32_t AlpHeader::HeaderSize() const
{
    std::int32_t size = 2 + (additionalHeader ? additionalHeader->Size() : 0);
    if (subStreamIdentifier)
        size += 1;
    if (headerExtension)
        size += headerExtension->lengthMinus1 + 1 + 2;
    if (signalingInfo)
        size += 5;
    return size;
}

AlpHeader ParseAlpHeader(const std::uint8_t* data, std::size_t size)
{
    ByteReader reader(data, size);
    const std::uint8_t first = reader.ReadUInt8();
    AlpHeader header;
    header.packetType = first >> 5;
    if (header.packetType == 7)
        throw std::invalid_argument("MPEG2-TS not supported");
    if (header.packetType % 2 != 0)
        throw std::invalid_argument("Invalid ALP packet type:" + std::to_string(header.packetType));
    header.length = static_cast<std::uint16_t>(((first & 0x07) << 8) | reader.ReadUInt8());
    const bool pc = (first & 0x10) != 0;
    const bool flag = (first & 0x08) != 0;
    header.additionalHeaderType = pc ? (flag ? kAlpConcatenationHeader : kAlpSegmentationHeader)
                                     : (flag ? kAlpSinglePacketHeader : kAlpNoAdditionalHeader);
    header.additionalHeader = CreateAlpAdditionalHeader(header.additionalHeaderType, data + 2, size - 2);
    reader.Skip(header.additionalHeader->Size());
    if (header.additionalHeader->SubStreamIdentifierFlag()) {
        if (reader.Remaining() == 0)
            throw std::invalid_argument("Invalid bytestream");
        header.subStreamIdentifier = reader.ReadUInt8();
    }
    if (header.additionalHeader->HeaderExtensionFlag()) {
        AlpHeaderExtension extension;
        extension.type = reader.ReadUInt8();
        extension.lengthMinus1 = reader.ReadUInt8();
        const std::int32_t n = extension.lengthMinus1 + 1;
        const std::uint8_t* begin = reader.Current();
        reader.Skip(n);
        extension.bytes.assign(begin, begin + n);
        header.headerExtension = std::move(extension);
    }
    if (header.packetType == kAlpSignaling)
        header.signalingInfo = ParseAlpSignalingInfo(reader.Current(), reader.Remaining());
    return header;
}

AlpPacket ParseAlpPacket(const std::uint8_t* data, std::size_t size)
{
    AlpPacket packet;
    packet.header = ParseAlpHeader(data, size);
    const auto headerSize = static_cast<std::size_t>(packet.header.HeaderSize());
    const std::size_t afterBase = headerSize - 2;
    const std::size_t length =
        (static_cast<std::size_t>(packet.header.additionalHeader->LengthMsb()) << 11) | packet.header.length;
    if (size == headerSize + length) {
        packet.payloadSize = length;
    } else if (length >= afterBase && size == headerSize + length - afterBase) {
        packet.payloadSize = length - afterBase;
    } else {
        throw std::invalid_argument("Invalid ALP packet size");
    }
    packet.payload = data + headerSize;
    return packet;
}

bool IsAlpPacket(const std::uint8_t* data, std::size_t size) noexcept
{
    try {
        ParseAlpPacket(data, size);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace Atsc3
