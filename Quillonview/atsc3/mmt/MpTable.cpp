/*
 * Parses an MP table message by walking one ByteReader from front to back, so every read depends
 * on the one before it leaving the cursor at the right byte. The MptMessage constructor reads the
 * headers and then lets ReadAsset fill one asset at a time. ReadAsset keeps the raw descriptor
 * bytes and also passes them to ReadMpuTimestamps, which picks out the presentation times. Nothing
 * here catches an exception, so a broken field anywhere abandons the whole message. FormatAssetId
 * works separately on an identifier already parsed.
 */
#include "Quillonview/atsc3/mmt/MpTable.h"

#include <stdexcept>

namespace Atsc3 {
namespace {

std::vector<std::uint8_t> ReadMptBytes(ByteReader& reader, std::uint64_t length)
{
    // The test is made on the full 64-bit length, before it is added to a pointer or narrowed for
    // Skip.
    if (length > reader.Remaining())
        throw OutOfBoundsException();
    std::vector<std::uint8_t> bytes(reader.Current(), reader.Current() + length);
    reader.Skip(static_cast<std::int32_t>(length));
    return bytes;
}

std::string ReadMptString(ByteReader& reader, std::uint64_t length)
{
    const std::vector<std::uint8_t> bytes = ReadMptBytes(reader, length);
    return std::string(bytes.begin(), bytes.end());
}

void ReadIdentifierMapping(ByteReader& reader, IdentifierMapping& mapping)
{
    mapping.identifierType = reader.ReadUInt8();
    switch (mapping.identifierType) {
    case 0x00:
        mapping.assetIdScheme = reader.ReadUInt32();
        // The length is read before the function body runs, so the bound check there counts only
        // the bytes after the length field.
        mapping.assetId = ReadMptBytes(reader, reader.ReadUInt32());
        break;
    case 0x01: {
        const auto count = static_cast<std::uint16_t>(reader.ReadUInt(2));
        for (std::uint16_t i = 0; i < count; ++i)
            mapping.urls.push_back(ReadMptString(reader, reader.ReadUInt(2)));
        break;
    }
    default:  // regular expression, representation id and the private types: a 16-bit length
        mapping.bytes = ReadMptBytes(reader, reader.ReadUInt(2));
        break;
    }
}

// The tag decides how wide the length field is: one byte for 0x0001 and 0x0005 to 0x3FFF, four for
// 0x0003 and from 0x7000 up, two for the rest, such as 0x0002 or 0x4000. A wrong width would
// misplace every descriptor that follows.
std::uint64_t DescriptorLength(ByteReader& reader, std::uint16_t tag)
{
    if (tag == 0x0001 || (tag >= 0x0005 && tag <= 0x3FFF))
        return reader.ReadUInt8();
    if (tag == 0x0003 || tag >= 0x7000)
        return reader.ReadUInt32();
    return reader.ReadUInt(2);
}

void ReadAsset(ByteReader& reader, MptAsset& asset)
{
    ReadIdentifierMapping(reader, asset.identifier);
    asset.assetType = reader.ReadUInt32();
    const std::uint8_t flags = reader.ReadUInt8();
    asset.defaultAssetFlag = (flags & 2) != 0;
    asset.clockRelationFlag = (flags & 1) != 0;
    if (asset.clockRelationFlag) {
        asset.clockRelationId = reader.ReadUInt8();
        asset.timescaleFlag = (reader.ReadUInt8() & 1) != 0;
        if (asset.timescaleFlag)
            asset.timescale = reader.ReadUInt32();
    }
    const std::uint8_t locations = reader.ReadUInt8();
    for (std::uint8_t i = 0; i < locations; ++i) {
        MmtGeneralLocationInfo location;
        ParseMmtGeneralLocationInfo(reader, location);
        asset.locations.push_back(std::move(location));
    }
    asset.descriptors = ReadMptBytes(reader, reader.ReadUInt(2));
    if (!asset.descriptors.empty())
        asset.mpuTimestamps = ReadMpuTimestamps(asset.descriptors.data(), asset.descriptors.size());
}

}  // namespace

std::vector<MpuTimestamp> ReadMpuTimestamps(const std::uint8_t* data, std::size_t size)
{
    std::vector<MpuTimestamp> timestamps;
    ByteReader reader(data, size);
    while (reader.Remaining() > 0) {
        const auto tag = static_cast<std::uint16_t>(reader.ReadUInt(2));
        std::uint64_t length = DescriptorLength(reader, tag);
        if (tag == 0x0001) {
            // A remainder of fewer than 12 bytes is not skipped: the next tag is read from there.
            while (length >= 12) {
                // An entry takes 4 + 8 = 12 bytes, so a length of 24 yields two entries.
                MpuTimestamp entry;
                entry.mpuSequenceNumber = reader.ReadUInt32();
                entry.mpuPresentationTime = reader.ReadUInt64();
                timestamps.push_back(entry);
                length -= 12;
            }
        } else {
            if (length > reader.Remaining())
                throw OutOfBoundsException();
            reader.Skip(static_cast<std::int32_t>(length));
        }
    }
    return timestamps;
}

MptMessage::MptMessage(const std::uint8_t* data, std::size_t size)
{
    ByteReader reader(data, size);
    m_messageId = static_cast<std::uint16_t>(reader.ReadUInt(2));
    m_version = reader.ReadUInt8();
    m_length = static_cast<std::uint32_t>(reader.ReadUInt(2));
    // This message has a 16-bit length, unlike the 32-bit one that ReadMessageStart reads. Five
    // header bytes are consumed by now, so the length is compared with the body alone.
    if (m_length == 0 || m_length > reader.Remaining())
        throw std::logic_error("Invalid bytestream");
    table.tableId = reader.ReadUInt8();
    table.version = reader.ReadUInt8();
    table.length = static_cast<std::uint16_t>(reader.ReadUInt(2));
    table.mode = reader.ReadUInt8() & 3;
    // For other table ids the asset count follows the mode byte directly, and both fields stay
    // empty.
    if (table.tableId == 0x20 || table.tableId == 0x11) {
        table.packageId = ReadMptString(reader, reader.ReadUInt8());
        table.tableDescriptors = ReadMptBytes(reader, reader.ReadUInt(2));
    }
    const std::uint8_t assets = reader.ReadUInt8();
    for (std::uint8_t i = 0; i < assets; ++i) {
        MptAsset asset;
        ReadAsset(reader, asset);
        table.assets.push_back(std::move(asset));
    }
}

std::u16string FormatAssetId(const IdentifierMapping& mapping)
{
    std::u16string text;
    if (mapping.identifierType != 0x00)
        return text;
    if (mapping.assetIdScheme == 0) {
        static constexpr char16_t kDigits[] = u"0123456789abcdef";
        text.reserve(mapping.assetId.size() * 2 + 4);
        // Sixteen bytes give 32 digits and 4 dashes, grouped 8-4-4-4-12. An identifier of 5 bytes
        // gets one dash, before its last byte.
        for (std::size_t i = 0; i < mapping.assetId.size(); ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10)
                text.push_back(u'-');
            text.push_back(kDigits[mapping.assetId[i] >> 4]);
            text.push_back(kDigits[mapping.assetId[i] & 15]);
        }
    } else if (mapping.assetIdScheme == 1) {
        for (const std::uint8_t byte : mapping.assetId)
            text.push_back(static_cast<char16_t>(byte));
    }
    return text;
}

}  // namespace Atsc3
