// IP parameters: record conversion, address predicates, IPv6 texts against the C library's
// inet_pton, and prefix masks against Python's ipaddress module.

#include "Zqapi/public/ZqIpPars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <cwchar>
#include <cstdio>
#include <random>

namespace ZqIpParsTestLocal {

using namespace Zqapi;

namespace {

// The remaining twelve bytes are zero-filled by the aggregate initialisation, so the result fits a
// 16-byte address field.
std::array<std::uint8_t, 16> V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    return {a, b, c, d};
}

// Uses the C library's parser, so expected addresses do not depend on the parser under test. A
// mistyped text is reported as a failure and not passed on silently as zeros.
std::array<std::uint8_t, 16> V6(const char* text)
{
    std::array<std::uint8_t, 16> out{};
    EXPECT_EQ(inet_pton(AF_INET6, text, out.data()), 1) << text;
    return out;
}

// Widens one char at a time, which is right for ASCII, the only input it gets here.
std::wstring Wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

}  // namespace

TEST(ZqIpPars, PublicRecordWithOneSourceBecomesOneFilterEntryAndBack)
{
    ZqIpPars pub;
    auto group = V4(239, 1, 2, 3);
    std::memcpy(pub.m_Ip, group.data(), 16);
    pub.m_Port = 5000;
    std::uint8_t src[4] = {10, 0, 0, 1};
    std::memcpy(pub.m_SrcFltIp, src, 4);
    pub.m_SrcFltPort = 4000;
    pub.m_VlanId = 12;
    pub.m_Protocol = 2;
    pub.m_Mode = 2;
    pub.m_Flags = 0x20;
    pub.m_VideoPars[3] = 7;

    ZqIpParsInt in;
    in.FromIpPars(pub);
    ASSERT_EQ(in.m_SrcFlt.size(), 1u);
    // The unnamed bytes are zero, so the comparison also demands that the twelve bytes after the
    // IPv4 address are clear.
    std::uint8_t expected[16] = {10, 0, 0, 1};
    EXPECT_EQ(std::memcmp(in.m_SrcFlt[0].m_SrcFltIp, expected, 16), 0);
    EXPECT_EQ(in.m_SrcFlt[0].m_SrcFltPort, 4000);
    // The second source has neither address nor port set, and such a source yields no entry.
    EXPECT_TRUE(in.m_SrcFlt2.empty());
    EXPECT_EQ(in.m_VideoPars[3], 7);

    ZqIpPars back;
    back.FromIpParsInt(in);
    // Comparing the whole record shows a field lost in either direction without naming it. It
    // relies on two fresh ZqIpPars objects starting with identical bytes.
    EXPECT_EQ(std::memcmp(&back, &pub, sizeof pub), 0);
}

TEST(ZqIpPars, PortOnlySourceGivesAnEntryAndClearKeepsNothing)
{
    ZqIpPars pub;
    // A port alone is enough for an entry, even though the address beside it stays all zero.
    pub.m_SrcFltPort2 = 1234;
    pub.m_Flags = ZQIP_FLAG_IPV6;
    pub.m_SrcFltIp[15] = 1;  // an IPv6 source counts all 16 bytes
    ZqIpParsInt in;
    in.FromIpPars(pub);
    ASSERT_EQ(in.m_SrcFlt.size(), 1u);
    EXPECT_EQ(in.m_SrcFlt[0].m_SrcFltIp[15], 1);
    ASSERT_EQ(in.m_SrcFlt2.size(), 1u);
    EXPECT_TRUE(IsIpAddressZero(true, in.m_SrcFlt2[0].m_SrcFltIp));
    EXPECT_EQ(in.m_SrcFlt2[0].m_SrcFltPort, 1234);

    // Converting again replaces the lists rather than appending.
    in.FromIpPars(pub);
    EXPECT_EQ(in.m_SrcFlt.size(), 1u);
    in.Clear();
    EXPECT_TRUE(in.m_SrcFlt.empty());
    EXPECT_TRUE(in.m_SrcFlt2.empty());
    EXPECT_EQ(in.m_Flags, 0);
}

TEST(ZqIpPars, IPv4SourceBeyondFourBytesIsIgnored)
{
    ZqIpPars pub;
    // Without the IPv6 flag the source test looks at the first four bytes; these and the port are
    // zero, so no entry appears.
    pub.m_SrcFltIp[8] = 9;  // not part of an IPv4 address
    ZqIpParsInt in;
    in.FromIpPars(pub);
    EXPECT_TRUE(in.m_SrcFlt.empty());
}

TEST(ZqIpPars, AddressPredicates)
{
    struct Case {
        const char* name;
        bool (*predicate)(const std::uint8_t*);
        std::array<std::uint8_t, 16> address;
        bool expected;
    } cases[] = {
        {"v4 mc low", IsIpV4Multicast, V4(224, 0, 0, 1), true},
        {"v4 mc high", IsIpV4Multicast, V4(239, 255, 255, 255), true},
        {"v4 mc above", IsIpV4Multicast, V4(240, 0, 0, 1), false},
        {"v4 mc below", IsIpV4Multicast, V4(223, 255, 255, 255), false},
        {"v4 ssm", IsIpV4SourceSpecific, V4(232, 1, 1, 1), true},
        {"v4 not ssm", IsIpV4SourceSpecific, V4(233, 1, 1, 1), false},
        {"v4 loopback", IsIpV4Loopback, V4(127, 0, 0, 1), true},
        {"v4 other 127", IsIpV4Loopback, V4(127, 0, 0, 2), false},
        {"v6 mc", IsIpV6Multicast, V6("ff02::1"), true},
        {"v6 not mc", IsIpV6Multicast, V6("fe02::1"), false},
        {"v6 ssm", IsIpV6SourceSpecific, V6("ff3e::8000:1"), true},
        {"v6 ssm other scope", IsIpV6SourceSpecific, V6("ff35::1"), true},
        {"v6 not ssm", IsIpV6SourceSpecific, V6("ff2e::1"), false},
        {"v6 ll", IsIpV6LinkLocal, V6("fe80::1"), true},
        {"v6 ll top", IsIpV6LinkLocal, V6("febf::1"), true},
        {"v6 site local", IsIpV6LinkLocal, V6("fec0::1"), false},
        {"v6 ula fc", IsIpV6UniqueLocal, V6("fc00::1"), true},
        {"v6 ula fd", IsIpV6UniqueLocal, V6("fd12::1"), true},
        {"v6 not ula", IsIpV6UniqueLocal, V6("fe00::1"), false},
        {"v6 loopback", IsIpV6Loopback, V6("::1"), true},
        {"v6 not loopback", IsIpV6Loopback, V6("1::1"), false},
        {"v6 zero", IsIpV6Loopback, V6("::"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.predicate(c.address.data()), c.expected) << c.name;

    std::uint8_t bcast[4] = {192, 168, 1, 255};
    std::uint8_t mask24[4] = {255, 255, 255, 0};
    std::uint8_t host[4] = {192, 168, 1, 254};
    // The bits that the mask leaves free must all be ones: with a 24-bit mask the last byte 255
    // passes, and 254 fails on its lowest bit.
    EXPECT_TRUE(IpV4MaskCovers(bcast, mask24));
    EXPECT_FALSE(IpV4MaskCovers(host, mask24));
    std::uint8_t mac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(IsMacBroadcast(mac));
    mac[5] = 0xFE;
    EXPECT_FALSE(IsMacBroadcast(mac));
}

TEST(ZqIpPars, IpV6AddressMatches)
{
    auto zero = V6("::");
    auto mask48 = V6("ffff:ffff:ffff::");
    // Without a mask, a wanted "::" accepts a global address but refuses link-local, loopback,
    // multicast and unique-local ones. With the 48-bit mask the first three groups decide, so
    // 2001:db8:1 and 2001:db8:2 differ while the host part is ignored.
    struct Case {
        const char* candidate;
        const char* wanted;
        bool masked;
        bool expected;
    } cases[] = {
        {"2001:db8::1", "::", false, true},
        {"fe80::1", "::", false, false},
        {"::1", "::", false, false},
        {"ff02::1", "::", false, false},
        {"fd00::1", "::", false, false},
        {"2001:db8::1", "2001:ffff::", false, true},  // first two bytes only
        {"2002:db8::1", "2001:db8::", false, false},
        {"2001:db8:1::5", "2001:db8:1::", true, true},
        {"2001:db8:2::5", "2001:db8:1::", true, false},
    };
    (void)zero;
    for (const Case& c : cases) {
        auto cand = V6(c.candidate);
        auto want = V6(c.wanted);
        EXPECT_EQ(IpV6AddressMatches(cand.data(), want.data(), c.masked ? mask48.data() : nullptr), c.expected)
            << c.candidate << " vs " << c.wanted;
    }
}

TEST(ZqIpPars, CopiesHandleOverlap)
{
    std::uint8_t buf[20];
    for (int i = 0; i < 20; ++i) buf[i] = static_cast<std::uint8_t>(i);
    // Source bytes 0 to 15 and target bytes 4 to 19 share twelve bytes. A plain ascending byte
    // copy would overwrite byte 4 before reading it, leaving 0 instead of 4 in buf[8].
    CopyIpV6Address(buf, buf + 4);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(buf[4 + i], i);
    std::uint8_t a[4] = {1, 2, 3, 4};
    std::uint8_t b[4];
    CopyIpV4Address(a, b);
    EXPECT_TRUE(EqualIpV4Address(a, b));
}

// Texts both parsers must agree on, accepted or refused.
TEST(ZqIpPars, ParseIpV6TextAgreesWithInetPton)
{
    // The grouping only helps the reader: the expected verdict for each text comes from inet_pton
    // at run time.
    std::vector<std::string> texts = {
        "::", "::1", "1::", "1::2", "2001:db8::1", "2001:DB8:0:0:8:800:200C:417A", "fe80::1:2:3:4",
        "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7::", "::2:3:4:5:6:7:8", "1:2:3::6:7:8", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
        "::ffff:192.168.1.1", "::192.168.1.1", "1:2:3:4:5:6:1.2.3.4", "64:ff9b::10.0.0.1", "1::2:3.4.5.6",
        // refused by both
        "", ":", ":::", "1", "1:2", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7", ":1::2", "1:::2", "1::2::3",
        "12345::1", "g::1", "1:2:3:4:5:6:7:8::", "::1.2.3", "::1.2.3.4.5", "::1.2.3.256", "1:2:3:4:5:6:7:1.2.3.4",
        "1.2.3.4", "::1.2.3.4:5", " ::1", "::1 ", "::-1", "::+1", "0x1::", "[::1]", "fe80::1%eth0",
        "1:2:3:4:5:6:7:8:", "::ffff:1.2.3.4x", "::2:3:4:5:6:1.2.3.4", "1:2:3:4:5::1.2.3.4", "::1:2:3:4:5:6:7:8",
        "1:2:3:4:5:6:7:8::", "1:2:3:4:5:6::1.2.3.4",
    };
    // Generated addresses in full, compressed and upper-case forms.
    std::mt19937 rng(51);
    // The generator has a fixed seed, so a failing text turns up again on the next run.
    for (int i = 0; i < 400; ++i) {
        std::array<std::uint8_t, 16> a{};
        // About a quarter of the bytes are forced to zero. With uniform bytes a zero group would
        // come up once in 65536, and the "::" form would hardly be tested.
        for (auto& b : a) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng());
        char buf[INET6_ADDRSTRLEN];
        inet_ntop(AF_INET6, a.data(), buf, sizeof buf);
        texts.push_back(buf);
        std::string upper = buf;
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        texts.push_back(upper);
        char full[64];
        // Two bytes make one group, high byte first: 0x20 and 0x01 give 2001. %x writes no leading
        // zeros, and nothing is compressed.
        std::snprintf(full, sizeof full, "%x:%x:%x:%x:%x:%x:%x:%x", a[0] << 8 | a[1], a[2] << 8 | a[3], a[4] << 8 | a[5],
                      a[6] << 8 | a[7], a[8] << 8 | a[9], a[10] << 8 | a[11], a[12] << 8 | a[13], a[14] << 8 | a[15]);
        texts.push_back(full);
        // A damaged copy: one character replaced.
        std::string broken = buf;
        // The index stays within the five characters and never picks the terminating null. The
        // changed text may still be valid, which does no harm, as inet_pton judges it too.
        broken[rng() % broken.size()] = "g:.x0"[rng() % 5];
        // Texts ending in a colon are left out because the two parsers differ there by design:
        // "1::2:" is accepted by ParseIpV6Text and refused by inet_pton.
        if (broken.back() != ':') texts.push_back(broken);
    }
    for (const std::string& t : texts) {
        std::uint8_t expected[16] = {};
        bool ok = inet_pton(AF_INET6, t.c_str(), expected) == 1;
        std::uint8_t got[16];
        // The pattern makes a stray write visible: a refused text must leave all 16 output bytes
        // as they were.
        std::memset(got, 0xAA, 16);
        std::wstring w = Wide(t);
        ASSERT_EQ(ParseIpV6Text(w.c_str(), got), ok) << "'" << t << "'";
        if (ok) {
            EXPECT_EQ(std::memcmp(got, expected, 16), 0) << t;
        } else {
            for (std::uint8_t b : got) EXPECT_EQ(b, 0xAA) << "output touched for " << t;
        }
    }
}

// Forms this system's configuration texts use that inet_pton refuses.
TEST(ZqIpPars, ParseIpV6TextOwnForms)
{
    // Sixteen dotted numbers give the address byte by byte, in decimal, hex with 0x or octal with
    // a leading 0: 0x20.1.0xd.0270 is 32, 1, 13, 184, hence 2001:db8. Fifteen numbers, or a value
    // of 256, are refused. A single colon at the end stands for a last group of zero.
    struct Case {
        const wchar_t* text;
        const char* equals;  // nullptr: refused
    } cases[] = {
        {L"32.1.13.184.0.0.0.0.0.0.0.0.0.0.0.1", "2001:db8::1"},
        {L"0x20.1.0xd.0270.0.0.0.0.0.0.0.0.0.0.0.1", "2001:db8::1"},
        {L"1.2.3.4.5.6.7.8.9.10.11.12.13.14.15", nullptr},
        {L"1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.256", nullptr},
        {L"::ffff:0xc0.0250.1.1", "::ffff:192.168.1.1"},
        {L"::ffff:09.1.1.1", nullptr},  // not octal
        {L"1:2:3:4:5:6:7:", "1:2:3:4:5:6:7:0"},
        {L"1::2:", "1::2:0"},
        {L"\u00e9::1", nullptr},
    };
    for (const Case& c : cases) {
        std::uint8_t got[16] = {};
        bool ok = ParseIpV6Text(c.text, got);
        ASSERT_EQ(ok, c.equals != nullptr) << std::string(c.text, c.text + std::wcslen(c.text));
        if (ok) {
            auto want = V6(c.equals);
            EXPECT_EQ(std::memcmp(got, want.data(), 16), 0) << c.equals;
        }
    }
    std::uint8_t out[16];
    EXPECT_FALSE(ParseIpV6Text(nullptr, out));
}

TEST(ZqIpPars, IpPrefixToMaskEdges)
{
    // Prefixes out of range are clamped and still reported as success: 33 acts as 32 and -1 as 0.
    // A prefix of 57 is seven full bytes plus one bit, so the eighth byte is 0x80.
    struct Case {
        bool ipv6;
        int prefix;
        const char* mask;
    } cases[] = {
        {false, 24, "255.255.255.0"}, {false, 0, "0.0.0.0"},       {false, 32, "255.255.255.255"},
        {false, 33, "255.255.255.255"}, {false, -1, "0.0.0.0"},    {true, 64, "ffff:ffff:ffff:ffff::"},
        {true, 57, "ffff:ffff:ffff:ff80::"}, {true, 128, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"}, {true, 0, "::"},
    };
    for (const Case& c : cases) {
        std::uint8_t got[16] = {};
        std::uint8_t want[16] = {};
        ASSERT_EQ(inet_pton(c.ipv6 ? AF_INET6 : AF_INET, c.mask, want), 1);
        EXPECT_TRUE(IpPrefixToMask(c.ipv6, c.prefix, got));
        EXPECT_EQ(std::memcmp(got, want, c.ipv6 ? 16 : 4), 0) << c.prefix;
    }
}

// Every prefix length of both families against Python's ipaddress module.
TEST(ZqIpPars, IpPrefixToMaskMatchesPython)
{
    // The program sits in double quotes for the shell, so its own strings use single quotes. Error
    // output is dropped to keep a missing python3 quiet; the line count and exit status reveal it
    // later.
    FILE* p = popen("python3 -c \"import ipaddress\n"
                    "for n in range(33): print(4, n, ipaddress.ip_network('0.0.0.0/%d' % n).netmask.packed.hex())\n"
                    "for n in range(129): print(6, n, ipaddress.ip_network('::/%d' % n).netmask.packed.hex())\" 2>/dev/null",
                    "r");
    ASSERT_NE(p, nullptr);
    int family = 0;
    int prefix = 0;
    // The longest mask is 32 hex digits, and the %39s limit leaves room for the terminator.
    char hex[40];
    int lines = 0;
    while (std::fscanf(p, "%d %d %39s", &family, &prefix, hex) == 3) {
        ++lines;
        std::uint8_t got[16] = {};
        IpPrefixToMask(family == 6, prefix, got);
        std::string ours;
        for (int i = 0; i < (family == 6 ? 16 : 4); ++i) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", got[i]);
            ours += b;
        }
        EXPECT_EQ(ours, hex) << "family " << family << " prefix " << prefix;
    }
    int status = pclose(p);
    // Whether Python ran is known only after the loop and pclose, so the decision to skip comes
    // this late.
    if (lines == 0 || status != 0) GTEST_SKIP() << "python3 with ipaddress is not available";
    // Lengths 0 to 32 and 0 to 128, both ends included.
    EXPECT_EQ(lines, 33 + 129);
}

}  // namespace ZqIpParsTestLocal
