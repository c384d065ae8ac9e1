/*
 * Builds MMTP packets byte by byte and checks what the packet header, signaling payload and MPU
 * payload parsers read from them. Header writes the fixed part of a packet and Cat appends the
 * payload or trailer under test. The parsers return pointers into the caller's bytes, which the
 * tests compare with offsets in the same vector, so that vector has to outlive the parsed header.
 * Truncated packets and lengths that overrun the data must end in an exception.
 */
#include "Quillonview/atsc3/mmt/MmtpHeaders.h"
#include "Quillonview/foundation/OutOfBoundsException.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace MmtpHeadersTestLocal {

using namespace Atsc3;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A packet header: version 1, the given first-byte flags (C, FEC, X, R, Q), type, packet_id 0x1234,
// timestamp 0x01020304, sequence number 0x0A0B0C0D, counter 0x11223344 when C, QoS 0xB5A3.
Bytes Header(std::uint8_t flags, std::uint8_t type)
{
    // 0x40 puts 1 into the two version bits, and the flags share the six bits below it, so a flags
    // value must stay under 0x40.
    Bytes b = {static_cast<std::uint8_t>(0x40 | flags), type, 0x12, 0x34, 1, 2, 3, 4, 0x0A, 0x0B, 0x0C, 0x0D};
    // The counter sits between the sequence number and the QoS bytes, so it has to be inserted
    // before those are appended.
    if (flags & 0x20)
        b.insert(b.end(), {0x11, 0x22, 0x33, 0x44});
    // The QoS bytes are written whether or not the Q flag is set, and the parser is expected to
    // read them either way.
    b.insert(b.end(), {0xB5, 0xA3});
    return b;
}

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(MmtpHeader, HeaderSizeFollowsThePacketCounterFlag)
{
    struct Case {
        std::uint8_t flags;
        std::size_t headerSize;
        std::uint32_t counter;
    };
    // The fixed fields take 12 bytes (1 + 1 + 2 + 4 + 4) and the QoS bytes 2, which gives 14; the
    // counter adds 4 for 18. Without the flag the counter must read 0.
    for (const Case c : {Case{0x20, 18, 0x11223344}, Case{0x00, 14, 0}}) {
        SCOPED_TRACE(int(c.flags));
        const Bytes packet = Cat(Header(c.flags, 0x02), {0xAA, 0xBB, 0xCC});
        const MmtpHeader h = ParseMmtpHeader(packet.data(), packet.size());
        EXPECT_EQ(h.payload, packet.data() + c.headerSize);
        EXPECT_EQ(h.payloadSize, 3u);
        EXPECT_EQ(h.packetCounterFlag, c.flags ? 1 : 0);
        EXPECT_EQ(h.packetCounter, c.counter);
        EXPECT_EQ(h.version, 1);
        EXPECT_EQ(h.packetType, 2);
        EXPECT_EQ(h.packetId, 0x1234);
        EXPECT_EQ(h.timestamp, 0x01020304u);
        EXPECT_EQ(h.packetSequenceNumber, 0x0A0B0C0Du);
        // QoS bytes 0xB5A3: r 1, TB 01, DS 101, TP 011, flow label 0x23.
        EXPECT_EQ(h.reserved, 1);
        EXPECT_EQ(h.tb, 1);
        EXPECT_EQ(h.ds, 5);
        // TP straddles the two bytes: the low two bits of 0xB5 (01) and the top bit of 0xA3 (1)
        // join to 011.
        EXPECT_EQ(h.tp, 3);
        EXPECT_EQ(h.flowLabel, 0x23);
    }
}

TEST(MmtpHeader, FlagsOfTheFirstTwoBytes)
{
    Bytes packet = Header(0x20 | 0x02 | 0x01, 0xF0 | 0x0B);  // R, Q; F, E, B, I; type 11
    const MmtpHeader h = ParseMmtpHeader(packet.data(), packet.size());
    EXPECT_EQ(h.randomAccessPoint, 1);
    EXPECT_EQ(h.qosFlag, 1);
    EXPECT_EQ(h.flowIdentifierFlag, 1);
    EXPECT_EQ(h.flowExtensionFlag, 1);
    EXPECT_EQ(h.compressionFlag, 1);
    EXPECT_EQ(h.indicatorFlag, 1);
    // The second byte is 0xFB; unless the upper four flag bits are masked off, the type would read
    // 251 instead of 11.
    EXPECT_EQ(h.packetType, 11);
    EXPECT_EQ(h.extensionFlag, 0);
    EXPECT_EQ(h.fecType, 0);
}

TEST(MmtpHeader, FecTrailerIsNotPayload)
{
    // Six bytes follow the header; the last four are the trailer, so two remain as payload.
    const Bytes packet = Cat(Header(0x08, 0x00), {0xAA, 0xBB, 0xDE, 0xAD, 0xBE, 0xEF});  // FEC type 1
    const MmtpHeader h = ParseMmtpHeader(packet.data(), packet.size());
    EXPECT_EQ(h.fecType, 1);
    EXPECT_EQ(h.payloadSize, 2u);
    EXPECT_EQ(h.sourceFecPayloadId, 0xDEADBEEFu);

    // Three bytes cannot hold the four-byte trailer that FEC type 1 requires.
    const Bytes shortTrailer = Cat(Header(0x08, 0x00), {0xDE, 0xAD, 0xBE});
    EXPECT_THROW(ParseMmtpHeader(shortTrailer.data(), shortTrailer.size()), OutOfBoundsException);
    // Another FEC type keeps every byte in the payload.
    const Bytes other = Cat(Header(0x10, 0x00), {0xDE, 0xAD, 0xBE});
    EXPECT_EQ(ParseMmtpHeader(other.data(), other.size()).payloadSize, 3u);
}

TEST(MmtpHeader, HeaderExtensionIsSkippedWithinTheData)
{
    // The extension is a two-byte type, a two-byte length of 3 and three bytes, which leaves 0x77
    // as the payload.
    const Bytes packet = Cat(Header(0x04, 0x00), {0x00, 0x01, 0x00, 0x03, 9, 9, 9, 0x77});
    const MmtpHeader h = ParseMmtpHeader(packet.data(), packet.size());
    ASSERT_EQ(h.payloadSize, 1u);
    EXPECT_EQ(h.payload[0], 0x77);
    // The extension's bytes are stepped over and not stored.
    EXPECT_TRUE(h.headerExtension.empty());

    // The length announces nine bytes where two are left.
    const Bytes lying = Cat(Header(0x04, 0x00), {0x00, 0x01, 0x00, 0x09, 9, 9});
    EXPECT_THROW(ParseMmtpHeader(lying.data(), lying.size()), OutOfBoundsException);
}

TEST(MmtpHeader, TruncatedHeadersThrow)
{
    const Bytes packet = Header(0x20, 0x02);
    // Sizes 0 to 17 each cut the 18-byte header somewhere and must throw; exactly 18 is valid and
    // leaves an empty payload.
    for (std::size_t size = 0; size < packet.size(); ++size)
        EXPECT_THROW(ParseMmtpHeader(packet.data(), size), OutOfBoundsException) << size;
    EXPECT_EQ(ParseMmtpHeader(packet.data(), packet.size()).payloadSize, 0u);
}

TEST(SignalingPayloadHeader, FieldsAndMessageRange)
{
    struct Case {
        std::uint8_t first;
        std::int32_t fi;
        std::uint8_t h;
        std::uint8_t a;
        std::size_t messageSize;
    };
    // The top two bits are the fragmentation indicator, the lowest two are H and A, and the four
    // between are ignored: 0x7C is 01 1111 0 0, so it reads as indicator 1 with H and A clear.
    // With A set the parser gives no message range, hence size 0.
    for (const Case c : {Case{0x00, 0, 0, 0, 3}, Case{0x7C, 1, 0, 0, 3}, Case{0xBE, 2, 1, 0, 3},
                         Case{0xC1, 3, 0, 1, 0}}) {
        SCOPED_TRACE(int(c.first));
        const Bytes payload = {c.first, 0x05, 0x00, 0x11, 0x22};
        const SignalingPayloadHeader h = ParseSignalingPayloadHeader(payload.data(), payload.size());
        EXPECT_EQ(h.fragmentationIndicator, c.fi);
        EXPECT_EQ(h.lengthExtension, c.h);
        EXPECT_EQ(h.aggregation, c.a);
        EXPECT_EQ(h.fragmentCounter, 5);
        EXPECT_EQ(h.messageSize, c.messageSize);
        if (c.messageSize) {
            EXPECT_EQ(h.message, payload.data() + 2);
        }
    }
    const Bytes one = {0x00};
    EXPECT_THROW(ParseSignalingPayloadHeader(one.data(), one.size()), OutOfBoundsException);
}

TEST(MpuPayloadHeader, HeaderLayoutByFragmentType)
{
    struct Case {
        const char* name;
        Bytes bytes;        // after the length field
        std::size_t dataAt;  // offset of the data from the start of the payload
        std::uint8_t type;
    };
    const Bytes seq = {0x00, 0x00, 0x17, 0x58};  // MPU 5976
    // The type is the upper four bits of the flags byte, followed by 0x08 for timed, two indicator
    // bits and 0x01 for aggregated. So 0x28 | 0x04 is type 2, timed, indicator 2.
    auto mk = [&](std::uint8_t flags, Bytes extra) {
        Bytes b = {flags, 0x03};
        b.insert(b.end(), seq.begin(), seq.end());
        b.insert(b.end(), extra.begin(), extra.end());
        b.insert(b.end(), {0xD0, 0xD1});
        return b;
    };
    // Data starts after length 2, flags 1, counter 1 and sequence 4, which is 8. Aggregation adds
    // a two-byte length (10), a timed MFU 14 bytes (22) and an untimed one a four-byte item id
    // (12).
    const Case cases[] = {
        {"metadata", mk(0x00, {}), 8, 0},
        {"fragment metadata", mk(0x10, {}), 8, 1},
        {"metadata aggregated", mk(0x01, {0x00, 0x02}), 10, 0},
        {"timed MFU", mk(0x28 | 0x04, {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 4, 5}), 22, 2},
        {"untimed MFU", mk(0x20, {0, 0, 0, 9}), 12, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The length excludes its own two bytes. The longest case has 6 + 14 + 2 = 22, so the high
        // byte can stay 0.
        Bytes payload = {0x00, static_cast<std::uint8_t>(c.bytes.size())};
        payload.insert(payload.end(), c.bytes.begin(), c.bytes.end());
        payload.insert(payload.end(), {0xEE, 0xEE});  // beyond the length: not data
        const MpuPayloadHeader h = ParseMpuPayloadHeader(payload.data(), payload.size());
        EXPECT_EQ(h.fragmentType, c.type);
        EXPECT_EQ(h.fragmentCounter, 3);
        EXPECT_EQ(h.mpuSequenceNumber, 5976u);
        EXPECT_EQ(h.data, payload.data() + c.dataAt);
        ASSERT_EQ(h.dataSize, 2u);
        EXPECT_EQ(h.data[0], 0xD0);
    }
    Bytes timed = {0x00, 22};
    const Bytes body = mk(0x28 | 0x04, {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 4, 5});
    timed.insert(timed.end(), body.begin(), body.end());
    const MpuPayloadHeader h = ParseMpuPayloadHeader(timed.data(), timed.size());
    EXPECT_EQ(h.timed, 1);
    EXPECT_EQ(h.fragmentationIndicator, 2);
    EXPECT_EQ(h.movieFragmentSequenceNumber, 1u);
    EXPECT_EQ(h.sampleNumber, 2u);
    EXPECT_EQ(h.offset, 3u);
    EXPECT_EQ(h.priority, 4);
    EXPECT_EQ(h.dependencyCounter, 5);
    // A timed MFU carries no item id, so the field keeps 0.
    EXPECT_EQ(h.itemId, 0u);
}

TEST(MpuPayloadHeader, LengthsThatLie)
{
    // The length says nine bytes but seven follow it.
    const Bytes longer = {0x00, 0x09, 0x00, 0x00, 0, 0, 0, 1, 0xAA};
    try {
        ParseMpuPayloadHeader(longer.data(), longer.size());
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Invalid bytestream");
    }
    // A length too short for the header itself.
    const Bytes shorter = {0x00, 0x03, 0x20, 0x00, 0, 0, 0, 1, 0, 0, 0, 9};
    // The whole untimed MFU header is present in the vector, but a length of 3 ends inside the
    // sequence number. The parser must stop at the length, not at the end of the buffer.
    EXPECT_THROW(ParseMpuPayloadHeader(shorter.data(), shorter.size()), OutOfBoundsException);
}

}  // namespace MmtpHeadersTestLocal
