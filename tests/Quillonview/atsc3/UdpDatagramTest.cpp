/*
 * Checks where ParseUdpDatagram finds the payload in raw IPv4 bytes, and what it refuses. A helper
 * builds datagrams whose IP and UDP length fields are given apart from the bytes really there, so
 * that they can contradict each other. One test runs a table of such contradictions and expects
 * the payload to end at the nearest of three limits: the UDP length, the IP total and the bytes
 * received. The other covers the fragment mark and the two kinds of failure: OutOfBoundsException
 * when the bytes run out, std::logic_error when a header field has an impossible value.
 */
#include "Quillonview/atsc3/UdpDatagram.h"

#include "Quillonview/foundation/OutOfBoundsException.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace UdpDatagramTestLocal {

using namespace Atsc3;

namespace {

using Bytes = std::vector<std::uint8_t>;

// IPv4 (with `optionWords` words of options) and UDP around `payload` bytes 0, 1, 2, ...; the
// lengths as given, then `padding` bytes 0xEE after everything.
Bytes Datagram(std::size_t payload, std::size_t ipTotal, std::size_t udpLength, std::size_t padding = 0,
               std::uint8_t optionWords = 0, std::uint16_t flagsAndOffset = 0x4000)
{
    // The low half of the first byte is the header length in 4-byte words: one option word gives
    // 0x46, a 24-byte header. It holds at most 15, so optionWords may go up to 10.
    const std::uint8_t ip[] = {static_cast<std::uint8_t>(0x45 + optionWords), 0, static_cast<std::uint8_t>(ipTotal >> 8),
                               static_cast<std::uint8_t>(ipTotal), 0x12, 0x34, static_cast<std::uint8_t>(flagsAndOffset >> 8),
                               static_cast<std::uint8_t>(flagsAndOffset), 64, 17, 0, 0, 172, 16, 200, 1, 224, 0, 23, 60};
    const std::uint8_t udp[] = {0xC0, 0x01, 0x13, 0x49, static_cast<std::uint8_t>(udpLength >> 8),
                                static_cast<std::uint8_t>(udpLength), 0, 0};
    Bytes b;
    for (const std::uint8_t x : ip)
        b.push_back(x);
    for (int i = 0; i < optionWords * 4; ++i)
        b.push_back(0x01);
    for (const std::uint8_t x : udp)
        b.push_back(x);
    for (std::size_t i = 0; i < payload; ++i)
        b.push_back(static_cast<std::uint8_t>(i));
    b.resize(b.size() + padding, 0xEE);
    return b;
}

}  // namespace

TEST(UdpDatagram, PayloadEndsAtTheUdpLengthWithinTheIpTotal)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t payloadOffset;
        std::size_t payloadSize;
    };
    // In the fourth case the UDP length allows 18 - 8 = 10 bytes but the IP total only 34 - 28 =
    // 6, so 6 win. With options the payload starts at 24 + 8 = 32.
    const std::vector<Case> cases = {
        {"exact", Datagram(10, 38, 18), 28, 10},
        {"capture padding after the IP datagram", Datagram(10, 38, 18, 6), 28, 10},
        {"UDP length shorter than the IP payload", Datagram(10, 38, 14), 28, 6},
        {"UDP length beyond the IP total", Datagram(10, 34, 18), 28, 6},
        {"both beyond the bytes received", Datagram(10, 60, 40), 28, 10},
        {"empty payload", Datagram(0, 28, 8, 4), 28, 0},
        {"IP options", Datagram(4, 36, 10, 2, 1), 32, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UdpDatagramView view = ParseUdpDatagram(c.bytes.data(), c.bytes.size());
        // The view points into the caller's bytes, so they must outlive it.
        EXPECT_EQ(view.payload, c.bytes.data() + c.payloadOffset);
        EXPECT_EQ(view.payloadSize, c.payloadSize);
        EXPECT_EQ(view.destination, (Ipv4Address{224, 0, 23, 60}));
        EXPECT_EQ(view.source, (Ipv4Address{172, 16, 200, 1}));
        EXPECT_EQ(view.destinationPort, 4937);
        EXPECT_EQ(view.sourcePort, 0xC001);
        EXPECT_EQ(view.protocol, 17);
        EXPECT_FALSE(view.fragment);
    }
}

TEST(UdpDatagram, FragmentsAndMalformedHeaders)
{
    // More fragments to come, an offset alone, and both. Either is enough to make a fragment.
    for (const std::uint16_t flags : {0x2000, 0x0001, 0x20B9}) {
        const Bytes b = Datagram(4, 32, 12, 0, 0, flags);
        EXPECT_TRUE(ParseUdpDatagram(b.data(), b.size()).fragment) << flags;
    }
    const Bytes good = Datagram(4, 32, 12);
    // One byte short of the two headers' 28.
    EXPECT_THROW(ParseUdpDatagram(good.data(), 27), OutOfBoundsException);
    EXPECT_THROW(ParseUdpDatagram(good.data(), 0), OutOfBoundsException);
    Bytes v6 = good;
    v6[0] = 0x65;
    EXPECT_THROW(ParseUdpDatagram(v6.data(), v6.size()), std::logic_error);
    Bytes shortHeader = good;
    // A header length of 4 words, 16 bytes, is below the smallest IPv4 header.
    shortHeader[0] = 0x44;
    EXPECT_THROW(ParseUdpDatagram(shortHeader.data(), shortHeader.size()), std::logic_error);
    const Bytes udpTooShort = Datagram(4, 32, 7);
    EXPECT_THROW(ParseUdpDatagram(udpTooShort.data(), udpTooShort.size()), std::logic_error);
    // 68 bytes are built and 60 passed on: the IPv4 header is whole, and nothing is left for the
    // UDP header.
    const Bytes optionsBeyond = Datagram(0, 28, 8, 0, 10);  // 40 bytes of options, 8 received after
    EXPECT_THROW(ParseUdpDatagram(optionsBeyond.data(), optionsBeyond.size() - 8), OutOfBoundsException);
}

}  // namespace UdpDatagramTestLocal
