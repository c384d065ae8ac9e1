#include "Quillonview/atsc3/AlpPacket.h"

#include "Quillonview/foundation/OutOfBoundsException.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace AlpPacketTestLocal {

using namespace Atsc3;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Concat(Bytes a, std::size_t fill, std::uint8_t value = 0xAB)
{
    a.insert(a.end(), fill, value);
    return a;
}

// What a failing parse throws: the message of an invalid-argument error, or "out of bounds".
std::string FailureOf(const Bytes& bytes)
{
    try {
        ParseAlpPacket(bytes.data(), bytes.size());
    } catch (const std::invalid_argument& e) {
        return e.what();
    } catch (const OutOfBoundsException&) {
        return "out of bounds";
    }
    return "";
}

struct GoodCase {
    const char* name;
    Bytes bytes;
    std::int32_t packetType;
    std::int32_t additionalHeaderType;
    std::size_t payloadOffset;
    std::size_t payloadSize;
    std::optional<std::uint8_t> subStream;
};

}  // namespace

TEST(AlpPacket, ValidPacketsGiveHeaderAndPayloadBounds)
{
    const std::vector<GoodCase> cases = {
        {"IPv4, no additional header", Concat({0x00, 0x05}, 5), kAlpIpv4, kAlpNoAdditionalHeader, 2, 5, {}},
        {"single packet header with sub-stream id", Concat({0x08, 0x02, 0x02, 0x07}, 2), kAlpIpv4,
         kAlpSinglePacketHeader, 4, 2, 7},
        // The length counts the additional header and the identifier: payload empty.
        {"length counting everything after the base header", {0x08, 0x02, 0x02, 0x07}, kAlpIpv4,
         kAlpSinglePacketHeader, 4, 0, 7},
        {"compressed IP", Concat({0x40, 0x03}, 3), kAlpCompressedIp, kAlpNoAdditionalHeader, 2, 3, {}},
        {"segmentation header", Concat({0x10, 0x04, 0x0C}, 4), kAlpIpv4, kAlpSegmentationHeader, 3, 4, {}},
        // count 1: two 12-bit lengths in 3 bytes, header 4 bytes.
        {"concatenation of two", Concat({0x18, 0x06, 0x02, 0x00, 0x20, 0x04}, 6), kAlpIpv4,
         kAlpConcatenationHeader, 6, 6, {}},
        // count 2: three lengths in 4.5 bytes, stuffed to 5; header 6 bytes.
        {"concatenation of three", Concat({0x18, 0x03, 0x04, 0x00, 0x10, 0x01, 0x00, 0x10}, 3), kAlpIpv4,
         kAlpConcatenationHeader, 8, 3, {}},
        // Type 4: the 5-byte signalling header follows the base header.
        {"link-layer signalling", Concat({0x80, 0x02, 0x01, 0x00, 0x00, 0x01, 0x00}, 2), kAlpSignaling,
         kAlpNoAdditionalHeader, 7, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AlpPacket packet = ParseAlpPacket(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(packet.header.packetType, c.packetType);
        EXPECT_EQ(packet.header.additionalHeaderType, c.additionalHeaderType);
        EXPECT_EQ(packet.payload, c.bytes.data() + c.payloadOffset);
        EXPECT_EQ(packet.payloadSize, c.payloadSize);
        EXPECT_EQ(packet.header.subStreamIdentifier, c.subStream);
        EXPECT_TRUE(IsAlpPacket(c.bytes.data(), c.bytes.size()));
    }
}

TEST(AlpPacket, InvalidPacketsFailWithTheirMessage)
{
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {{}, "out of bounds"},
        {{0x00}, "out of bounds"},
        {Concat({0x00, 0x05}, 4), "Invalid ALP packet size"},
        {Concat({0x00, 0x05}, 6), "Invalid ALP packet size"},
        {{0xE0, 0x00}, "MPEG2-TS not supported"},
        {{0x20, 0x00}, "Invalid ALP packet type:1"},
        {{0x60, 0x00}, "Invalid ALP packet type:3"},
        {{0xA0, 0x00}, "Invalid ALP packet type:5"},
        {{0x08, 0x00}, "out of bounds"},                     // single-packet header missing
        {{0x08, 0x00, 0x02}, "Invalid bytestream"},          // SIF set, no identifier byte
        {{0x08, 0x00, 0x01, 0x00, 0x03, 0xAA}, "out of bounds"},  // extension shorter than announced
        {{0x80, 0x00, 0x01, 0x00, 0x00}, "Invalid bytestream"},   // signalling header cut short
        {{0x18, 0x06, 0x02, 0x00}, "out of bounds"},          // concatenation lengths cut short
    };
    for (const auto& [bytes, message] : cases) {
        SCOPED_TRACE(message);
        EXPECT_EQ(FailureOf(bytes), message);
        EXPECT_FALSE(IsAlpPacket(bytes.data(), bytes.size()));
    }
}

TEST(AlpPacket, HeaderExtensionAndLongLength)
{
    // length_MSB 16 with HEF: extension type 5, two bytes; payload 16 * 2048 + 3 bytes.
    Bytes bytes = {0x08, 0x03, 0x81, 0x05, 0x01, 0x11, 0x22};
    bytes.resize(bytes.size() + 16 * 2048 + 3, 0x5A);
    const AlpPacket packet = ParseAlpPacket(bytes.data(), bytes.size());
    EXPECT_EQ(packet.header.additionalHeader->LengthMsb(), 16);
    ASSERT_TRUE(packet.header.headerExtension);
    EXPECT_EQ(packet.header.headerExtension->type, 5);
    EXPECT_EQ(packet.header.headerExtension->bytes, (Bytes{0x11, 0x22}));
    EXPECT_EQ(packet.payload, bytes.data() + 7);
    EXPECT_EQ(packet.payloadSize, 16u * 2048 + 3);
}

TEST(AlpPacket, ConcatenationAndSegmentationFields)
{
    const Bytes bytes = {0x18, 0x03, 0x34, 0x00, 0x10, 0x01, 0xFF, 0xF0, 0xAA, 0xBB, 0xCC};
    const AlpHeader header = ParseAlpHeader(bytes.data(), bytes.size());
    const auto* concatenation = dynamic_cast<const AlpConcatenationHeader*>(header.additionalHeader.get());
    ASSERT_NE(concatenation, nullptr);
    EXPECT_EQ(concatenation->Size(), 6);
    EXPECT_EQ(concatenation->LengthMsb(), 3);
    EXPECT_EQ(concatenation->ComponentLengths(), (std::vector<std::uint16_t>{0x001, 0x001, 0xFFF}));

    const Bytes segment = {0x10, 0x01, 0x2E, 0x09, 0xAA};  // number 5, last segment, SIF set
    const AlpPacket packet = ParseAlpPacket(segment.data(), segment.size());
    const auto* segmentation = dynamic_cast<const AlpSegmentationHeader*>(packet.header.additionalHeader.get());
    ASSERT_NE(segmentation, nullptr);
    EXPECT_EQ(segmentation->SegmentSequenceNumber(), 5);
    EXPECT_TRUE(segmentation->LastSegmentIndicator());
    EXPECT_EQ(packet.header.subStreamIdentifier, 9);
    EXPECT_EQ(packet.payloadSize, 1u);

    EXPECT_THROW(CreateAlpAdditionalHeader(4, segment.data(), segment.size()), std::invalid_argument);
}

TEST(AlpPacket, SignalingInfoFields)
{
    const Bytes bytes = {0x80, 0x01, 0x01, 0x12, 0x34, 0x07, 0x90, 0xEE};
    const AlpPacket packet = ParseAlpPacket(bytes.data(), bytes.size());
    ASSERT_TRUE(packet.header.signalingInfo);
    EXPECT_EQ(packet.header.signalingInfo->signalingType, 1);
    EXPECT_EQ(packet.header.signalingInfo->signalingTypeExtension, 0x1234);
    EXPECT_EQ(packet.header.signalingInfo->signalingVersion, 7);
    EXPECT_EQ(packet.header.signalingInfo->signalingFormat, 2);
    EXPECT_EQ(packet.header.signalingInfo->signalingEncoding, 1);
    EXPECT_EQ(packet.payloadSize, 1u);
    EXPECT_EQ(packet.payload[0], 0xEE);
}

}  // namespace AlpPacketTestLocal
