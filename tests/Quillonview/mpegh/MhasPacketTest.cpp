// Packet framing, the factory, the small packet types and the way back to bytes.

#include "MhasTestUtil.h"

#include "Quillonview/mhas/mhascrc16packet.h"
#include "Quillonview/mhas/mhassyncpacket.h"
#include "Quillonview/mhas/mhastruncationpacket.h"

namespace MhasPacketTestLocal {

using namespace MhasTest;

namespace {

// The number of consumed bytes is kept next to the packet, because a null packet with 0 consumed
// means "wait" and must be distinguishable from progress.
struct Framed {
    std::unique_ptr<mmt::CMhasPacket> packet;
    std::ptrdiff_t consumed = 0;
};

// Callers pass temporaries and look at the payload afterwards, so the packet has to own its bytes.
// An exception of the factory passes through to the caller.
Framed Frame(const Bytes& bytes)
{
    mmt::ByteIter begin = bytes.data();
    Framed result;
    result.packet = mmt::createMhasPacket(begin, bytes.data() + bytes.size());
    result.consumed = begin - bytes.data();
    return result;
}

}  // namespace

// ---- factory ---------------------------------------------------------------------------------------

TEST(CreateMhasPacket, WaitsForACompletePacket)
{
    // Nothing at all, half a header, and a full header whose one payload byte is still to come.
    for (const Bytes& partial : {Bytes{}, Bytes{0xC0}, Bytes{0xC0, 0x01}}) {
        const Framed framed = Frame(partial);
        EXPECT_EQ(framed.packet, nullptr);
        EXPECT_EQ(framed.consumed, 0);
    }
    // 0xC0, 0x01 is 110 00 00000000001 in bits: type 6, label 0, length 1. The trailing 0x12
    // belongs to the next packet and must not be consumed, hence 3 bytes.
    const Framed sync = Frame({0xC0, 0x01, 0xA5, 0x12});
    ASSERT_NE(dynamic_cast<mmt::CMhasSyncPacket*>(sync.packet.get()), nullptr);
    EXPECT_EQ(sync.packet->packetLabel(), 0u);
    EXPECT_EQ(sync.consumed, 3);
}

TEST(CreateMhasPacket, TypesWithoutAClassBecomePlainPackets)
{
    // 129 and 300 do not fit the first 3 bits of the type. 129 is 7 + 122, while 300 is 7 + 255 +
    // 38 and needs the third stage.
    for (std::uint32_t type : {0u, 4u, 5u, 7u, 8u, 10u, 16u, 18u, 129u, 300u}) {
        const Bytes bytes = mmt::writeMhasPacket(type, 1, {0x01, 0x02});
        const Framed framed = Frame(bytes);
        ASSERT_NE(framed.packet, nullptr) << type;
        EXPECT_EQ(framed.packet->packetName(), "Mhas-Packet") << type;
        EXPECT_EQ(framed.packet->packetType(), type);
        EXPECT_EQ(framed.consumed, static_cast<std::ptrdiff_t>(bytes.size()));
    }
    // The name table is separate from the classes: 129 has a name although it is read as a plain
    // packet, and 4 has neither.
    EXPECT_EQ(mmt::packetTypeName(129), "FRAMELENGTH");
    EXPECT_EQ(mmt::packetTypeName(4), "UNKNOWN");
    EXPECT_EQ(mmt::packetTypeName(3), "AUDIOSCENEINFO");
}

TEST(CreateMhasPacket, AContentErrorPassesThroughAndLeavesBeginAlone)
{
    LogCapture log;
    // The framing is complete and correct; only the payload differs from the 0xA5 that a sync
    // packet must hold.
    const Bytes bytes = {0xC0, 0x01, 0xA4};
    mmt::ByteIter begin = bytes.data();
    EXPECT_EQ(Thrown([&] { mmt::createMhasPacket(begin, bytes.data() + bytes.size()); }),
              "invalid_argument: Invalid payload provided.");
    EXPECT_EQ(begin, bytes.data());
    // The right first byte is not enough, a sync payload of two bytes is refused as well.
    EXPECT_EQ(Thrown([&] { Frame(mmt::writeMhasPacket(6, 0, {0xA5, 0x00})); }),
              "invalid_argument: Invalid payload provided.");
}

TEST(CreateMhasPacket, ALengthAboveTheLimitIsRefusedBeforeAnyPayloadIsAwaited)
{
    LogCapture log;
    // Type 2, label 1, length escaped to the third stage: 2047 + 0xFFFFFF + 0xFFFFFF.
    mmt::BitSink sink;
    sink.putEscapedValue(2, 3, 8, 8);
    sink.putEscapedValue(1, 2, 8, 32);
    sink.putEscapedValue(2047 + 2 * 0xFFFFFFull, 11, 24, 24);
    // The buffer ends after the header. Without the limit the factory would return null and wait
    // for some 33 million bytes.
    EXPECT_EQ(Thrown([&] { Frame(sink.bytes()); }), "runtime_error: Packet length above the limit.");
}

// ---- sizes and writing -----------------------------------------------------------------------------

struct SizeCase {
    std::uint32_t type;
    std::uint64_t label;
    std::size_t payload;
    // Size of the whole packet, header and payload together.
    std::uint32_t packetSize;
};

class PacketSize : public testing::TestWithParam<SizeCase> {};

TEST_P(PacketSize, FollowsTheEscapedWidthsAndReadsBackToTheSameBytes)
{
    const SizeCase& c = GetParam();
    Bytes payload(c.payload);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // A pattern that changes from byte to byte, so that shifted or repeated payload bytes show
        // up in the comparison; the cast keeps the low 8 bits.
        payload[i] = static_cast<std::uint8_t>(i * 7);
    }
    const mmt::CMhasPacket packet(c.type, c.label, payload);
    EXPECT_EQ(packet.packetSize(), c.packetSize);
    Bytes bytes;
    packet.write(bytes);
    ASSERT_EQ(bytes.size(), c.packetSize);
    const Framed framed = Frame(bytes);
    ASSERT_NE(framed.packet, nullptr);
    EXPECT_EQ(framed.packet->packetType(), c.type);
    EXPECT_EQ(framed.packet->packetLabel(), c.label);
    EXPECT_EQ(framed.packet->payload(), payload);
    Bytes again;
    // Writing the packet that was read back proves that the header, too, is rebuilt in the same
    // widths.
    framed.packet->write(again);
    EXPECT_EQ(again, bytes);
}

// The plain header has 3 + 2 + 11 bits, 2 bytes. A field with all bits set goes on in the next
// stage, even when the rest is 0: length 2047 adds 3 bytes, 2 + 3 + 2047 = 2052. Type 262 is 7 +
// 255 + 0 and adds 2 bytes. Label 257 is 3 + 254 and adds 1; label 258 is 3 + 255 + 0 and adds 1 +
// 4, so 2 + 5 + 1 = 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, PacketSize,
    testing::Values(SizeCase{0, 0, 2046, 2048}, SizeCase{0, 0, 2047, 2052}, SizeCase{7, 0, 0, 3},
                    SizeCase{261, 0, 0, 3}, SizeCase{262, 0, 0, 4}, SizeCase{0, 257, 1, 4}, SizeCase{0, 258, 1, 8},
                    SizeCase{2, 1, 0, 2}));

TEST(PacketWrite, RefusesBuffersAndRangesOfTheWrongSize)
{
    LogCapture log;
    const mmt::CMhasPacket packet(2, 1, {1, 2, 3});
    // The packet takes 2 + 3 = 5 bytes, so this buffer is one byte short.
    Bytes buffer(packet.packetSize() - 1);
    // Starts at a value other than 0, so that the reset of the count on failure can be seen.
    std::size_t written = 99;
    EXPECT_EQ(Thrown([&] { packet.write(buffer.data(), buffer.size(), written); }),
              "invalid_argument: Provided buffer is too small.");
    EXPECT_EQ(written, 0u);
    // The iterator form wants the exact size: a range of 6 bytes for the 5-byte packet is refused
    // too.
    Bytes larger(packet.packetSize() + 1);
    EXPECT_EQ(Thrown([&] { packet.write(larger.data(), larger.data() + larger.size()); }),
              "invalid_argument: Provided iterator range is too small.");
}

TEST(PacketWrite, ALongerLabelMakesALongerHeader)
{
    mmt::CMhasPacket packet(2, 1, {9});
    const std::uint32_t shortHeader = packet.packetSize();
    // The size follows the current label. 300 is 3 + 255 + 42 and adds 8 + 32 bits, 5 bytes; 200
    // is 3 + 197 and adds 8 bits, 1 byte.
    packet.setPacketLabel(300);
    EXPECT_EQ(packet.packetSize(), shortHeader + 5);
    packet.setPacketLabel(200);
    EXPECT_EQ(packet.packetSize(), shortHeader + 1);
}

TEST(PacketText, NamesTheFieldsAndDumpsThePayload)
{
    const mmt::CMhasPacket packet(2, 1, {0x0A, 0xFF, 0x00});
    // Payload bytes are written in hexadecimal without padding or separators, so 0x0A shows as
    // 0xa. Only the form without payload ends in a line break.
    EXPECT_EQ(packet.toString(true),
              "MPEGH3DAFRAME, Packet-Name: Mhas-Packet, Packet-Label: 1, Payload-Length: 3, Header-Length: 2, "
              "Payload: 0xa0xff0x0");
    EXPECT_EQ(packet.toString(false),
              "MPEGH3DAFRAME, Packet-Name: Mhas-Packet, Packet-Label: 1, Payload-Length: 3, Header-Length: 2\n");
}

// ---- CRC16 -----------------------------------------------------------------------------------------

TEST(Crc16Packet, KeepsTheTwoBytesWhateverTheyAre)
{
    // Type 9 is escaped as 7 + 2, which makes the header 3 bytes: 111 00000010, label 01, length
    // 00000000010. The two payload bytes are taken with the high byte first, and their value is
    // not compared with any data.
    const Framed framed = Frame({0xE0, 0x48, 0x02, 0x12, 0x34});
    const auto* crc = dynamic_cast<mmt::CMhasCRC16Packet*>(framed.packet.get());
    ASSERT_NE(crc, nullptr);
    EXPECT_EQ(crc->mhasParity16Data, 0x1234u);
    EXPECT_EQ(crc->packetSize(), 5u);
    EXPECT_EQ(crc->packetName(), "CRC16-Packet");
}

TEST(Crc16Packet, RefusesOtherPayloadSizes)
{
    LogCapture log;
    // One byte below and one above the required size of two.
    for (const Bytes& payload : {Bytes{1}, Bytes{1, 2, 3}}) {
        EXPECT_EQ(Thrown([&] { Frame(mmt::writeMhasPacket(9, 1, payload)); }),
                  "invalid_argument: The payload size must be two bytes (16 bit).");
    }
}

// ---- truncation ------------------------------------------------------------------------------------

struct TruncationCase {
    Bytes payload;
    std::string info;
};

class TruncationPacket : public testing::TestWithParam<TruncationCase> {};

TEST_P(TruncationPacket, DecodesTheTwoBytes)
{
    const Framed framed = Frame(mmt::writeMhasPacket(17, 1, GetParam().payload));
    // The cast also shows that the factory picks the special class for type 17.
    const auto* truncation = dynamic_cast<mmt::CMhasTruncationPacket*>(framed.packet.get());
    ASSERT_NE(truncation, nullptr);
    EXPECT_EQ(truncation->packetSpecificInfo(), GetParam().info);
    // The raw bytes stay available next to the decoded values.
    EXPECT_EQ(truncation->payload(), GetParam().payload);
    EXPECT_NE(truncation->toString(false).find(" - Packet specific info: " + GetParam().info + "\n"), std::string::npos);
}

// The 16 bits are active, reserved, from begin, then 13 bits of samples. 0x3FFF is 0 0 1 and
// thirteen ones, which gives the largest count, 8191; 0xA00A is 1 0 1 and 10.
INSTANTIATE_TEST_SUITE_P(Cases, TruncationPacket,
                         testing::Values(TruncationCase{{0x80, 0x00}, "isActive: 1, truncFromBegin: 0, nTruncSamples: 0"},
                                         TruncationCase{{0x3F, 0xFF}, "isActive: 0, truncFromBegin: 1, nTruncSamples: 8191"},
                                         TruncationCase{{0xA0, 0x0A}, "isActive: 1, truncFromBegin: 1, nTruncSamples: 10"}));

TEST(TruncationPacket, RefusesTheReservedBitAndOtherSizes)
{
    LogCapture log;
    // 0x40 sets the second bit alone, the reserved one.
    EXPECT_EQ(Thrown([&] { Frame(mmt::writeMhasPacket(17, 1, {0x40, 0x00})); }),
              "runtime_error: Reserved value doesn't match.");
    // Stops here if nothing was logged, since back() on an empty list is undefined.
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines.back().find("Assert failed: '!parser.readBool()' in file mhastruncationpacket.cpp"), std::string::npos)
        << log.lines.back();
    EXPECT_EQ(Thrown([&] { Frame(mmt::writeMhasPacket(17, 1, {0x80, 0x00, 0x00})); }),
              "invalid_argument: Invalid payload size.");
}

TEST(TruncationPacket, SetPayloadReplacesValuesAndBytesOrKeepsBothOnFailure)
{
    LogCapture log;
    const Framed framed = Frame(mmt::writeMhasPacket(17, 1, {0x80, 0x05}));
    auto* truncation = dynamic_cast<mmt::CMhasTruncationPacket*>(framed.packet.get());
    ASSERT_NE(truncation, nullptr);
    // 0x20, 0x07 differs from the first payload in every field: inactive, from the beginning, 7
    // samples instead of 5.
    const Bytes next = {0x20, 0x07};
    truncation->setPayload(next.data(), next.data() + next.size());
    EXPECT_EQ(truncation->payload(), next);
    EXPECT_FALSE(truncation->isActive);
    EXPECT_TRUE(truncation->truncFromBegin);
    EXPECT_EQ(truncation->nTruncSamples, 7u);
    // The reserved bit is set, so decoding fails. Old bytes and old values must then both remain,
    // otherwise payload and fields would contradict each other.
    const Bytes bad = {0x40, 0x00};
    EXPECT_NE(Thrown([&] { truncation->setPayload(bad.data(), bad.data() + bad.size()); }), "none");
    EXPECT_EQ(truncation->payload(), next);
    EXPECT_EQ(truncation->nTruncSamples, 7u);
}

TEST(FramePacket, KeepsAnyPayloadAlsoAnEmptyOne)
{
    // With length 0 the header alone is a complete packet, so the factory must return it and not
    // null, which stands for an incomplete one.
    const Framed framed = Frame(mmt::writeMhasPacket(2, 5, {}));
    ASSERT_NE(framed.packet, nullptr);
    EXPECT_EQ(framed.packet->packetName(), "Frame-Packet");
    EXPECT_TRUE(framed.packet->payload().empty());
}

}  // namespace MhasPacketTestLocal
