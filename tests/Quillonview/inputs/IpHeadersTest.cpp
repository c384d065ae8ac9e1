/*
 * Feeds hand-built bytes to the parsers for IPv4, UDP, RTP, DEPI, Ethernet and Linux SLL headers
 * and compares the decoded fields with values worked out by hand. A parser takes a ByteReader and
 * fills a header struct; the reader's position afterwards shows how much was consumed, so several
 * inputs end in an extra byte that must stay unread. Refused contents raise std::logic_error with
 * a fixed text, while data that ends too early raises OutOfBoundsException. The header writers,
 * the bit reader and the address comparison are checked as well.
 */
#include "Quillonview/inputs/IpHeaders.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace IpHeadersTestLocal {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the 20 fixed header bytes plus optionBytes filler bytes counting up from 1. The first
// byte and the filler length are independent, so a caller can announce more or fewer options than
// it supplies.
Bytes Ipv4Bytes(std::uint8_t versionIhl, std::size_t optionBytes)
{
    Bytes b{versionIhl, 0xB9, 0x05, 0xDC, 0x12, 0x34, 0x5F, 0xFF, 64, 17, 0xAB, 0xCD, 10, 0, 0, 5, 239, 1, 2, 3};
    for (std::size_t i = 0; i < optionBytes; ++i)
        b.push_back(static_cast<std::uint8_t>(i + 1));
    return b;
}

TEST(Ipv4Header, FieldsInWireOrder)
{
    Bytes b = Ipv4Bytes(0x45, 0);
    b.push_back(0x99);  // payload
    ByteReader r(b.data(), b.size());
    Ipv4Header h;
    ParseIpv4Header(r, h);
    EXPECT_EQ(h.version, 4);
    EXPECT_EQ(h.ihl, 5);
    // 0xB9 is 1011 1001: the upper six bits give DSCP 46, the lower two give ECN 1.
    EXPECT_EQ(h.dscp, 0xB9 >> 2);
    EXPECT_EQ(h.ecn, 0xB9 & 3);
    EXPECT_EQ(h.totalLength, 1500);
    EXPECT_EQ(h.identification, 0x1234);
    // The flags share a 16-bit word with the offset: 0x5FFF splits into 010 (2) and thirteen set
    // bits, 0x1FFF.
    EXPECT_EQ(h.flags, 0x5F >> 5);
    EXPECT_EQ(h.fragmentOffset, 0x1FFF);
    EXPECT_EQ(h.ttl, 64);
    EXPECT_EQ(h.protocol, 17);
    EXPECT_EQ(h.headerChecksum, 0xABCD);
    EXPECT_EQ(h.sourceAddress, 0x0A000005u);
    EXPECT_EQ(h.destinationAddress, 0xEF010203u);
    EXPECT_TRUE(h.options.empty());
    EXPECT_EQ(r.Position(), 20u);
}

TEST(Ipv4Header, HeaderLengthDecidesOptions)
{
    // The options value is both the number of bytes supplied after the fixed part and the size
    // expected in the parsed header. IHL counts 4-byte words: 0x46 means 6 * 4 = 24 bytes, of
    // which 4 are options.
    struct Case { std::uint8_t first; std::size_t options; bool checkedThrows; std::size_t consumed; };
    const Case cases[] = {
        {0x45, 0, false, 20},
        {0x46, 4, false, 24},
        {0x4F, 40, false, 60},
        {0x44, 0, true, 20},  // IHL 4: refused when checked, read without options when not
    };
    for (const Case& c : cases) {
        Bytes b = Ipv4Bytes(c.first, c.options);
        ByteReader r1(b.data(), b.size());
        Ipv4Header h1;
        if (c.checkedThrows) {
            EXPECT_THROW(ParseIpv4Header(r1, h1), std::logic_error) << int(c.first);
        } else {
            ParseIpv4Header(r1, h1);
            EXPECT_EQ(h1.options.size(), c.options);
            EXPECT_EQ(r1.Position(), c.consumed);
        }
        // The first reader has already moved, so the unchecked parser starts again on its own
        // reader and an empty header.
        ByteReader r2(b.data(), b.size());
        Ipv4Header h2;
        ParseIpv4HeaderUnchecked(r2, h2);
        EXPECT_EQ(h2.options.size(), c.options);
        EXPECT_EQ(r2.Position(), c.consumed);
    }
}

TEST(Ipv4Header, VersionSixRejectedAfterFirstByte)
{
    Bytes b = Ipv4Bytes(0x60, 0);
    ByteReader r(b.data(), b.size());
    Ipv4Header h;
    try {
        ParseIpv4Header(r, h);
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Malformed IPv4 Header");
    }
    // One byte consumed means the version is judged before anything after it is read.
    EXPECT_EQ(r.Position(), 1u);
}

TEST(Ipv4Header, ShortDataThrowsOutOfBounds)
{
    Bytes b = Ipv4Bytes(0x4F, 10);  // announces 40 option bytes, holds 10
    ByteReader r(b.data(), b.size());
    Ipv4Header h;
    EXPECT_THROW(ParseIpv4Header(r, h), OutOfBoundsException);
}

TEST(Ipv4Header, WriterRoundTrips)
{
    Bytes b = Ipv4Bytes(0x45, 0);
    ByteReader r(b.data(), b.size());
    Ipv4Header h;
    ParseIpv4Header(r, h);
    Bytes out;
    WriteIpv4Header(out, h);
    // The checksum 0xABCD is made up and does not match the other fields, so equality also shows
    // that the writer passes on the stored value instead of computing one.
    EXPECT_EQ(out, b);
    UdpHeader u{5000, 1234, 1324, 0xBEEF};
    out.clear();
    WriteUdpHeader(out, u);
    // Each 16-bit field goes out high byte first, in the order of the initialiser: 5000 is 0x1388,
    // 1234 is 0x04D2, 1324 is 0x052C.
    EXPECT_EQ(out, (Bytes{0x13, 0x88, 0x04, 0xD2, 0x05, 0x2C, 0xBE, 0xEF}));
}

TEST(UdpHeader, SevenBytesAreTooShort)
{
    // A UDP header takes 8 bytes, so this is one short.
    Bytes b{1, 2, 3, 4, 5, 6, 7};
    ByteReader r(b.data(), b.size());
    UdpHeader h;
    EXPECT_THROW(ParseUdpHeader(r, h), OutOfBoundsException);
}

TEST(RtpHeader, CsrcListAndExtension)
{
    // V=2, X=1, CC=15, M=1, PT=33
    Bytes b{0x9F, 0xA1, 0x01, 0x02, 0, 0, 0x10, 0, 0xCA, 0xFE, 0xBA, 0xBE};
    for (std::uint32_t i = 0; i < 15; ++i) {
        // Each CSRC entry ends in its own index, which makes csrc[14] equal to 14 only if all
        // entries are read in order.
        b.insert(b.end(), {0, 0, 0, static_cast<std::uint8_t>(i)});
    }
    // The extension length counts 32-bit words after its 4-byte head, so 0x0002 announces 8 data
    // bytes.
    b.insert(b.end(), {0xBE, 0xDE, 0x00, 0x02, 1, 2, 3, 4, 5, 6, 7, 8});
    b.push_back(0x47);
    ByteReader r(b.data(), b.size());
    RtpHeader h;
    ParseRtpHeader(r, h);
    EXPECT_EQ(h.csrcCount, 15);
    EXPECT_TRUE(h.marker);
    EXPECT_EQ(h.payloadType, 33);
    EXPECT_EQ(h.sequenceNumber, 0x0102);
    EXPECT_EQ(h.timeStamp, 0x1000u);
    EXPECT_EQ(h.ssrc, 0xCAFEBABEu);
    EXPECT_EQ(h.csrc[14], 14u);
    EXPECT_EQ(h.extensionProfile, 0xBEDE);
    EXPECT_EQ(h.extensionData, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // 12 fixed bytes and 15 * 4 CSRC bytes make 72; the extension adds 4 + 8. The final 0x47 is
    // payload and stays unread.
    EXPECT_EQ(r.Position(), 72u + 12u);
}

TEST(RtpHeader, SyncByteIsNotRtp)
{
    Bytes b(188, 0);
    // 0x47 starts with the bits 01, which is RTP version 1 rather than 2. This is how a bare
    // transport stream packet is told from RTP; with 188 bytes present, length cannot be the
    // cause.
    b[0] = 0x47;
    ByteReader r(b.data(), b.size());
    RtpHeader h;
    try {
        ParseRtpHeader(r, h);
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Malformed RTP Header");
    }
}

TEST(RtpHeader, ExtensionLongerThanDataThrows)
{
    // The extension announces 0xFFFF words, 262,140 bytes, but only two follow.
    Bytes b{0x90, 0x21, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xBE, 0xDE, 0xFF, 0xFF, 1, 2};
    ByteReader r(b.data(), b.size());
    RtpHeader h;
    EXPECT_THROW(ParseRtpHeader(r, h), OutOfBoundsException);
}

TEST(DepiHeaders, DataAndControlMessages)
{
    Bytes data{0x00, 0x03, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78};
    ByteReader r(data.data(), data.size());
    DepiUdpHeader h;
    ParseDepiUdpHeader(r, h);
    EXPECT_FALSE(h.t);
    EXPECT_EQ(h.version, 3);
    EXPECT_EQ(h.sessionId, 0x12345678u);

    struct Case { Bytes bytes; const char* message; };
    // Each row breaks one thing: the first sets the top bit that marks a control message but keeps
    // version 3, the second is a data message with version 2.
    const Case bad[] = {
        {{0x80, 0x03, 0, 0, 0, 0, 0, 1}, "Malformed Depi UDP Header - not a data message"},
        {{0x00, 0x02, 0, 0, 0, 0, 0, 1}, "Malformed Depi UDP Header"},
    };
    for (const Case& c : bad) {
        ByteReader rb(c.bytes.data(), c.bytes.size());
        DepiUdpHeader hb;
        try {
            ParseDepiUdpHeader(rb, hb);
            ADD_FAILURE() << c.message;
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }

    // 0xDD is 1101 1101, where H takes the two bits 01. The high bits of 0xA5 must not leak into
    // the entry count.
    Bytes sub{0xDD, 0xA5, 0x01, 0x02};  // V=1 S=1 H=1 x=1 flow=5, entries=5
    ByteReader rs(sub.data(), sub.size());
    DepiSublayerHeader s;
    ParseDepiSublayerHeader(rs, s);
    EXPECT_TRUE(s.v);
    EXPECT_TRUE(s.s);
    EXPECT_EQ(s.h, 1);
    EXPECT_TRUE(s.x);
    EXPECT_EQ(s.flowId, 5);
    EXPECT_EQ(s.entryCount, 5);
    EXPECT_EQ(s.sequenceNumber, 0x0102);
}

TEST(EthernetHeader, StackedVlanTags)
{
    Bytes b(12, 0xAA);
    b.insert(b.end(), {0x88, 0xA8, 0x00, 0x64, 0x81, 0x00, 0x00, 0x0A, 0x08, 0x00, 0x45});
    ByteReader r(b.data(), b.size());
    EthernetHeader h;
    ParseEthernetHeader(r, h);
    EXPECT_EQ(h.etherType, 0x0800);
    // 12 address bytes, two tags of 4 bytes each and the final type make 22.
    EXPECT_EQ(r.Position(), 22u);
}

TEST(EthernetHeader, TagAtTheEndStaysTheType)
{
    Bytes b(12, 0xAA);
    b.insert(b.end(), {0x81, 0x00, 0x00, 0x0A, 0x08});  // only 3 bytes after the tag type
    ByteReader r(b.data(), b.size());
    EthernetHeader h;
    ParseEthernetHeader(r, h);
    // Another tag step needs 4 bytes, tag control and next type. With 3 left the parser keeps
    // 0x8100 and stops at 14 without throwing.
    EXPECT_EQ(h.etherType, 0x8100);
    EXPECT_EQ(r.Position(), 14u);
}

TEST(LinuxSllHeader, AddressAndPadding)
{
    struct Case { std::uint8_t length; std::size_t address; std::size_t padding; };
    // The address field is always 8 bytes wide: a length of 6 leaves 2 as padding, and an
    // announced 10 is cut to 8.
    for (const Case& c : {Case{6, 6, 2}, Case{10, 8, 0}, Case{0, 0, 8}}) {
        Bytes b{0, 0, 0, 1, 0, c.length, 1, 2, 3, 4, 5, 6, 7, 8, 0x08, 0x00, 0x45};
        ByteReader r(b.data(), b.size());
        LinuxSllHeader h;
        ParseLinuxSllHeader(r, h);
        EXPECT_EQ(h.address.size(), c.address);
        EXPECT_EQ(h.padding.size(), c.padding);
        EXPECT_EQ(h.protocolType, 0x0800);
        EXPECT_EQ(r.Position(), 16u);
    }
}

TEST(BitStreamReader, ReadsAcrossBytesAndStopsAtTheEnd)
{
    Bytes b{0x00, 0x03};
    ByteReader r(b.data(), b.size());
    BitStreamReader bits(r);
    EXPECT_EQ(bits.ReadBits(1), 0u);
    // These 11 bits span both bytes, 7 from the first and 4 from the second, leaving 0011 for the
    // next read.
    EXPECT_EQ(bits.ReadBits(11), 0u);
    EXPECT_EQ(bits.ReadBits(4), 3u);
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_THROW(bits.ReadBits(1), OutOfBoundsException);
}

TEST(IpAddressDiffers, ComparesWholeAddresses)
{
    EXPECT_FALSE(IpAddressDiffers(0, 0));
    EXPECT_TRUE(IpAddressDiffers(0x0500000A, 0));  // 10.0.0.5 against 0.0.0.0
}

}  // namespace

}  // namespace IpHeadersTestLocal
