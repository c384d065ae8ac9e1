/*
 * Checks the 256-bit capability set, the table that gives capability numbers their names and
 * sub-capabilities, and two users of them: the filter for a port's capabilities and the property
 * lookup of the network card. A set is four 64-bit words indexed by capability number, and the
 * table covers the first 229 numbers. Most expectations are written as bare numbers, so
 * renumbering a capability breaks them here.
 */
#include "Zqapi/public/CapabilityTable.h"
#include "Zqapi/public/ZqCapSet.h"
#include "Zqapi/public/ZqResult.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace ZqCapSetTestLocal {

using namespace Zqapi;

namespace {

TEST(ZqCapSet, SingleCapabilityLandsInItsWordAndBit)
{
    struct Case {
        int cap;
        int word;
        std::uint64_t bits;
    };
    // The word is the number divided by 64 and the bit is the remainder: 130 is 2 * 64 + 2, so
    // word 2 holds the value 4.
    const Case cases[] = {{0, 0, 1}, {63, 0, 1ULL << 63}, {64, 1, 1}, {130, 2, 4}, {255, 3, 1ULL << 63}};
    for (const Case& c : cases) {
        const ZqCapSet s(c.cap);
        for (int w = 0; w < 4; ++w)
            EXPECT_EQ(s.Word(w), w == c.word ? c.bits : 0u) << c.cap << " word " << w;
        EXPECT_EQ(s.GetFirstCap(), c.cap);
    }
    // A number outside 0 to 255 gives an empty set instead of touching a wrong word.
    EXPECT_TRUE(ZqCapSet(256).IsEmpty());
    EXPECT_TRUE(ZqCapSet(-1).IsEmpty());
}

TEST(ZqCapSet, OperatorsAndFirstCap)
{
    ZqCapSet empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_FALSE(empty.HasAny());
    EXPECT_EQ(empty.GetFirstCap(), -1);
    // The two capabilities lie in different words, 200 in word 3 and 52 in word 0, and the search
    // for the first one has to start at the lowest word.
    const ZqCapSet both = ZqCapSet(200) | ZqCapSet(52);
    EXPECT_EQ(both.GetFirstCap(), 52);
    EXPECT_TRUE((both & ZqCapSet(200)).HasAny());
    EXPECT_FALSE((both & ZqCapSet(201)).HasAny());
    EXPECT_EQ(both & ZqCapSet(52), ZqCapSet(52));
    const ZqCapSet all = ~empty;
    for (int w = 0; w < 4; ++w)
        EXPECT_EQ(all.Word(w), ~0ULL);
    ZqCapSet built;
    built |= ZqCapSet(200);
    built |= ZqCapSet(52);
    built |= ZqCapSet(7);
    // Intersecting with a complement removes one capability and keeps the others.
    built &= ~ZqCapSet(7);
    EXPECT_EQ(built, both);
    EXPECT_FALSE(built != both);
    built.Clear();
    EXPECT_EQ(built, empty);
}

TEST(ZqCapSet, ToStringJoinsNamesInNumberOrder)
{
    EXPECT_EQ(ZqCapSet().ToString(), "");
    // The order follows the capability numbers, 52 before 94, whatever the order of the union, and
    // no line break follows the last name.
    EXPECT_EQ((ZqCapSet(94) | ZqCapSet(52)).ToString(), "INPUT\nIP");
    EXPECT_EQ((ZqCapSet(84) | ZqCapSet(108)).ToString(), "3GSDI\n1080P50");
    // Unnamed numbers contribute nothing.
    EXPECT_EQ((ZqCapSet(3) | ZqCapSet(160) | ZqCapSet(240) | ZqCapSet(89)).ToString(), "DEMOD");
}

TEST(CapabilityTable, EveryNamedCapabilityOnceThroughTheFullSet)
{
    const std::string all = (~ZqCapSet()).ToString();
    std::istringstream lines(all);
    std::string line;
    int count = 0;
    int previous = -1;
    while (std::getline(lines, line)) {
        const int n = CapabilityFromName(line);
        // Strictly rising numbers prove two things at once: no name appears twice, and each is
        // known, since an unknown name gives -1 and fails even on the first line.
        ASSERT_GT(n, previous) << line;
        previous = n;
        ++count;
    }
    // 0 to 26, 160 and 202 have no name; 161 and 175 have.
    EXPECT_EQ(count, 229 - 27 - 2);
    EXPECT_STREQ(CapabilityTable[161].m_Name, "TX_HW8CH");
    EXPECT_STREQ(CapabilityTable[175].m_Name, "CM");
    EXPECT_EQ(CapabilityTable[160].m_Name, nullptr);
    EXPECT_EQ(CapabilityTable[202].m_Name, nullptr);
}

TEST(CapabilityTable, NamesAndPropertyNames)
{
    const std::pair<int, const char*> names[] = {
        {27, "AUTOBFGEN"}, {36, "LNB"}, {52, "INPUT"}, {83, "12GSDI"}, {88, "MORVIKST"}, {89, "DEMOD"},
        {94, "IP"}, {143, "SPI625I50"}, {159, "TX_DVBT2"}, {162, "TX_IQ"}, {185, "TX_16MHZ"},
        {201, "RX_DVBT2"}, {203, "RX_IQ"}, {228, "ENC_MP2V"}};
    for (const auto& [n, name] : names) {
        EXPECT_STREQ(CapabilityTable[n].m_Name, name) << n;
        EXPECT_EQ(CapabilityFromName(name), n);
    }
    EXPECT_EQ(CapabilityPropertyName(88), "CAP_MORVIKST");
    EXPECT_EQ(CapabilityPropertyName(185), "CAP_TX_16MHZ");
    // A number without a name and a number past the end of the table both give an empty text.
    EXPECT_EQ(CapabilityPropertyName(26), "");
    EXPECT_EQ(CapabilityPropertyName(229), "");
    EXPECT_EQ(CapabilityFromName("NOPE"), -1);
}

TEST(CapabilityTable, PrimaryFlagsAndSubCapabilities)
{
    for (int n = 0; n < kCapabilityCount; ++n) {
        const bool named = CapabilityTable[n].m_Name != nullptr;
        // Sub-values have a name but are not primary, as they only qualify a parent capability.
        const bool subValue = (n >= 57 && n <= 61) || (n >= 102 && n <= 143);
        EXPECT_EQ(CapabilityTable[n].m_IsPrimary, named && !subValue) << n;
    }
    auto set = [](std::initializer_list<int> caps) {
        ZqCapSet s;
        for (int c : caps)
            s |= ZqCapSet(c);
        return s;
    };
    auto range = [](int a, int b) {
        ZqCapSet s;
        for (int c = a; c <= b; ++c)
            s |= ZqCapSet(c);
        return s;
    };
    // The sets of 52 to 56 contain the parent's own number, so 53 and 55 list just themselves;
    // those of the SDI and SPI parents hold only the standards.
    const std::pair<int, ZqCapSet> subs[] = {
        {52, set({52, 57})}, {53, set({53})}, {54, set({54, 58, 59, 60, 61})}, {55, set({55})},
        {56, set({56, 58, 59, 60, 61})}, {83, range(102, 107)}, {84, range(108, 113)}, {85, range(114, 118)},
        {92, range(119, 139)}, {99, set({140, 141})}, {101, set({142, 143})}};
    ZqCapSet reached;
    int withSubs = 0;
    // Counting the non-empty sets catches a parent that is missing from the list above.
    for (int n = 0; n < kCapabilityCount; ++n) {
        if (CapabilityTable[n].m_SubCaps.HasAny())
            ++withSubs;
    }
    EXPECT_EQ(withSubs, 11);
    for (const auto& [cap, expected] : subs) {
        EXPECT_EQ(CapabilityTable[cap].m_SubCaps, expected) << cap;
        reached |= expected;
    }
    // Every sub-value is reachable through some parent.
    EXPECT_EQ(reached & (range(57, 61) | range(102, 143)), range(57, 61) | range(102, 143));
}

ZqCapSet CapsOf(std::initializer_list<int> caps)
{
    ZqCapSet s;
    for (int c : caps)
        s |= ZqCapSet(c);
    return s;
}

// A named sub-capability survives if at least one parent is also in the answers. In the third case
// 57 needs 52, and 58 and 61 need 54 or 56, so only 86 remains. Numbers without a name are
// dropped.
TEST(CapabilityTable, APortKeepsASubCapabilityOnlyUnderAParent)
{
    struct Case {
        const char* what;
        ZqCapSet answers;
        ZqCapSet kept;
    };
    const Case cases[] = {
        {"nothing", ZqCapSet(), ZqCapSet()},
        {"shared antenna under INPUT", CapsOf({52, 57, 86}), CapsOf({52, 57, 86})},
        {"loop-through and double buffer without a direction", CapsOf({86, 57, 58, 61}), CapsOf({86})},
        {"INTOUTPUT carries the loop modes, INTINPUT none", CapsOf({53, 54, 59, 60}), CapsOf({53, 54, 59, 60})},
        {"INTINPUT alone", CapsOf({53, 59}), CapsOf({53})},
        {"3GSDI standards but not those of HDSDI", CapsOf({84, 108, 113, 119}), CapsOf({84, 108, 113})},
        {"12GSDI and HDSDI, a 6GSDI standard without 6GSDI", CapsOf({83, 92, 107, 139, 115}),
         CapsOf({83, 92, 107, 139})},
        {"SDI and SPISDI keep their own standards", CapsOf({99, 140, 143}), CapsOf({99, 140})},
        {"numbers without a name", CapsOf({0, 10, 26, 160, 202, 229, 255, 94}), CapsOf({94})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProbePortCaps(c.answers), c.kept) << c.what;
    // A device that answers yes to everything: every named capability, and only those.
    ZqCapSet named;
    for (int n = 0; n < kCapabilityCount; ++n)
        if (CapabilityTable[static_cast<std::size_t>(n)].m_Name != nullptr)
            named |= ZqCapSet(n);
    EXPECT_EQ(ProbePortCaps(~ZqCapSet()), named);
}

// Port -1 asks for a property of the device itself. An unknown name gives an error, but a
// capability that is absent, unknown or asked of another port gives success with the value 0.
// CAP_I shows that a mere prefix of CAP_IP does not match.
TEST(NicPropertyTable, Queries)
{
    struct Case {
        const char* name;
        int port;
        int type;
        std::uint32_t result;
        std::int64_t value;
    };
    const Case cases[] = {
        {"PORT_COUNT", -1, 1, ZQAPI_OK, 1},
        {"PORT_COUNT", -1, 0, ZQAPI_E_INVALID_TYPE, -7},
        {"PORT_COUNT", 0, 1, ZQAPI_E_NOT_FOUND, -7},
        {"REF_CLK_FREQ", -1, 6, ZQAPI_OK, 54000000},
        {"CAP_IP", 0, 0, ZQAPI_OK, 1},
        {"CAP_TX_T2MI", 0, 0, ZQAPI_OK, 1},
        {"CAP_DEMOD", 0, 0, ZQAPI_OK, 0},
        {"CAP_IP", 1, 0, ZQAPI_OK, 0},
        {"CAP_I", 0, 0, ZQAPI_OK, 0},
        {"SERIAL", -1, 1, ZQAPI_E_NOT_FOUND, -7},
    };
    for (const Case& c : cases) {
        // The -7 shows that a failed query leaves the caller's value alone.
        std::int64_t value = -7;
        EXPECT_EQ(QueryNicProperty(c.name, c.port, c.type, value), c.result) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
}

}  // namespace

}  // namespace ZqCapSetTestLocal
