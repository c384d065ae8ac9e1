// Dotted address texts, compared with the C library's own "%i" conversions, and the RF-level
// offset.

#include <gtest/gtest.h>

#include <cwchar>

#include "Zqapi/public/ZqAddressTexts.h"
#include "Zqapi/public/ZqIpPars.h"

namespace ZqAddressTextsTestLocal {

using namespace Zqapi;

// The expected result comes from swscanf, which makes a leading 0 octal and 0x hexadecimal: 010 is
// 8, while 08 stops after the 0 and the scan ends with one number.
TEST(ZqAddressTexts, FourNumbersAsTheCLibraryScansThem)
{
    const wchar_t* const texts[] = {
        L"10.0.0.1",   L"010.0.0.1",  L"0x0A.0.0.1", L"0XfF.1.2.3", L"192.168.1.20", L" 1. 2. 3. 4",
        L"+1.2.3.4",   L"1.2.3.4xyz", L"1.2.3.4.",   L"10.0.0.1.5", L"1.2.3",        L"08.0.0.1",
        L"1..2.3.4",   L"",           L"a.b.c.d",    L"0.0.0.0",    L"255.255.255.255", L"007.0x10.1.1",
    };
    for (const wchar_t* text : texts) {
        int n[5] = {};
        const int count = std::swscanf(text, L"%i.%i.%i.%i.%i", &n[0], &n[1], &n[2], &n[3], &n[4]);
        std::uint8_t address[16];
        std::memset(address, 0xEE, sizeof address);
        // Starts with the opposite of the expected value, so a successful parse has to write it.
        bool v6 = true;
        const ZQAPI_RESULT r = ParseIpAddressText(text, address, v6);
        if (count == 4) {
            ASSERT_EQ(r, ZQAPI_OK) << "text " << std::wstring(text).size();
            EXPECT_FALSE(v6);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(address[i], n[i]) << i;
        } else {
            EXPECT_EQ(r, ZQAPI_E_INVALID_ARG) << count;
        }
    }
}

TEST(ZqAddressTexts, ComponentsMustBeBytes)
{
    // 4294967297 is 2^32 + 1 and would pass as 1 if the number wrapped in 32 bits.
    for (const wchar_t* text : {L"256.0.0.1", L"1.2.3.999", L"0x100.0.0.0", L"-1.2.3.4", L"4294967297.0.0.1"}) {
        std::uint8_t address[16] = {};
        bool v6 = false;
        EXPECT_EQ(ParseIpAddressText(text, address, v6), ZQAPI_E_INVALID_ARG);
        EXPECT_EQ(address[0], 0);
    }
}

TEST(ZqAddressTexts, IpV6Texts)
{
    std::uint8_t address[16] = {};
    bool v6 = false;
    // The double colon stands for the zero groups, so the last two groups fill bytes 12 to 15 as
    // 0, 1, 0, 2.
    ASSERT_EQ(ParseIpAddressText(L"ff02::1:2", address, v6), ZQAPI_OK);
    EXPECT_TRUE(v6);
    EXPECT_EQ(address[0], 0xFF);
    EXPECT_EQ(address[1], 0x02);
    EXPECT_EQ(address[13], 0x01);
    EXPECT_EQ(address[15], 0x02);
    EXPECT_EQ(ParseIpAddressText(nullptr, address, v6), ZQAPI_E_INVALID_ARG);
}

TEST(ZqAddressTexts, LenientDottedBytes)
{
    // The expected bytes apply to the narrow and the wide function alike. A part that is no number
    // reads as 0 and the parts after it keep their places, as in 1.x.3.4.
    struct Case {
        const char* text;
        std::uint8_t bytes[4];
    };
    const Case cases[] = {
        {"192.168.1.2", {192, 168, 1, 2}},
        {"10.1", {10, 1, 1, 1}},          // without a further dot the last number repeats
        {"7", {7, 7, 7, 7}},
        {"1.x.3.4", {1, 0, 3, 4}},
        {"1.2.3.255", {1, 2, 3, 255}},
    };
    for (const Case& c : cases) {
        std::uint8_t out[4] = {};
        ASSERT_EQ(IpV4FromDottedText(out, c.text), ZQAPI_OK) << c.text;
        std::uint8_t wideOut[4] = {};
        // Widening one character at a time is enough because the texts are plain ASCII.
        std::wstring wide(c.text, c.text + std::strlen(c.text));
        ASSERT_EQ(IpV4FromDottedTextW(wideOut, wide.c_str()), ZQAPI_OK) << c.text;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(out[i], c.bytes[i]) << c.text << " " << i;
            EXPECT_EQ(wideOut[i], c.bytes[i]) << c.text << " " << i;
        }
        EXPECT_EQ(out[3], c.bytes[3]) << c.text;
    }
    std::uint8_t out[4];
    EXPECT_EQ(IpV4FromDottedText(out, nullptr), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(IpV4FromDottedTextW(out, nullptr), ZQAPI_E_INVALID_ARG);
}

TEST(ZqAddressTexts, DottedNumbersThatAreNoByteAreRefused)
{
    // A component outside 0 to 255 names no address: no low eight bits, no wrap of a huge number,
    // and the output stays as it was.
    const char* const texts[] = {"300.2.3.4", "1.2.3.256", "10.1000", "-1.2.3.4", "1.2.-3.4",
                                 "99999999999999999999.1.2.3", "256"};
    for (const char* text : texts) {
        std::uint8_t out[4] = {9, 9, 9, 9};
        EXPECT_EQ(IpV4FromDottedText(out, text), ZQAPI_E_INVALID_ARG) << text;
        std::uint8_t wideOut[4] = {9, 9, 9, 9};
        const std::wstring wide(text, text + std::strlen(text));
        EXPECT_EQ(IpV4FromDottedTextW(wideOut, wide.c_str()), ZQAPI_E_INVALID_ARG) << text;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(out[i], 9) << text;
            EXPECT_EQ(wideOut[i], 9) << text;
        }
    }
}

TEST(ZqAddressTexts, AddressTextsOfIpParameters)
{
    ZqIpParsInt p;
    // The 4 stands beside the IPv6 flag to show that other flag bits survive each change of
    // address.
    p.m_Flags = ZQIP_FLAG_IPV6 | 4;
    p.m_Ip[0] = 9;
    // Two null texts are valid input: they clear the address and the IPv6 flag.
    ASSERT_EQ(p.SetAddressTexts(nullptr, nullptr), ZQAPI_OK);
    EXPECT_EQ(p.m_Flags, 4);
    EXPECT_EQ(p.m_Ip[0], 0);

    // The source text becomes a single entry in the list of source filters.
    ASSERT_EQ(p.SetAddressTexts(L"239.1.2.3", L"10.0.0.1"), ZQAPI_OK);
    EXPECT_EQ(p.m_Ip[0], 239);
    EXPECT_EQ(p.m_Ip[3], 3);
    ASSERT_EQ(p.m_SrcFlt2.size(), 1u);
    EXPECT_EQ(p.m_SrcFlt2[0].m_SrcFltIp[0], 10);
    EXPECT_EQ(p.m_Flags & ZQIP_FLAG_IPV6, 0);

    // Switching to an IPv6 address sets the flag again, and the null source removes the filter
    // left by the previous call.
    ASSERT_EQ(p.SetAddressTexts(L"ff3e::8000:1", nullptr), ZQAPI_OK);
    EXPECT_TRUE(p.m_SrcFlt2.empty());
    EXPECT_EQ(p.m_Flags & ZQIP_FLAG_IPV6, ZQIP_FLAG_IPV6);
    EXPECT_EQ(p.m_Ip[0], 0xFF);

    // Destination and source must be of the same address family.
    EXPECT_EQ(p.SetAddressTexts(L"239.1.2.3", L"ff3e::1"), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(p.SetAddressTexts(L"300.1.2.3", nullptr), ZQAPI_E_INVALID_ARG);

    // The public structure keeps the source address in a plain array instead of a list; fields
    // outside the address texts, such as the port, must stay as they are.
    ZqIpPars pub{};
    pub.m_Port = 5000;
    ASSERT_EQ(pub.SetAddressTexts(L"239.9.9.9", L"10.1.1.1"), ZQAPI_OK);
    EXPECT_EQ(pub.m_Ip[0], 239);
    EXPECT_EQ(pub.m_SrcFltIp2[0], 10);
    EXPECT_EQ(pub.m_Port, 5000);
}

TEST(ZqAddressTexts, RfLevelOffset)
{
    std::int32_t out = 0;
    EXPECT_EQ(AddRfLevelOffset(-600, out, true), ZQAPI_OK);
    EXPECT_EQ(out, -130);
    // The flag selects the offset: for this level it is 470 with true and 488 with false. The
    // output is computed from the input alone, so the -130 left by the first call has no
    // influence.
    EXPECT_EQ(AddRfLevelOffset(-600, out, false), ZQAPI_OK);
    EXPECT_EQ(out, -112);
}

}  // namespace ZqAddressTextsTestLocal
