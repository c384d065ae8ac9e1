/*
 * Exercises ZqDemodPars, an object that holds a modulation type number together with the one
 * parameter record that goes with it. Setting the type selects the record. The tests then edit
 * that record through its getter, copy it, write and read it as XML, check its validity, or pack
 * it into the classic form of a type and three integers. Reading XML and unpacking the classic
 * form also set the type, and they can leave it changed even when they report an error. Validity
 * is a separate step, so both forms carry values that CheckValidity refuses.
 */
#include "Zqapi/values/ZqDemodPars.h"
#include "tests/SelfAssign.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ZqDemodParsTestLocal {

using namespace Zqapi;

namespace {

// Each UTF-16 unit becomes one char, so this is faithful only for ASCII text, which the XML
// compared here is.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function that returns
// void. After a refused type the test carries on with whatever state the object was left in.
ZqDemodPars Make(std::int32_t type)
{
    ZqDemodPars p;
    EXPECT_EQ(p.SetModType(type), ZQAPI_OK) << type;
    return p;
}

// ---- the type and its records -------------------------------------------------------------------

TEST(ZqDemodPars, TypesAndTheirRecords)
{
    // The callable takes a non-const reference because the tests edit records through these
    // getters. The pointer result turns into bool, so a null record fails the case.
    struct Case {
        std::int32_t type;
        std::function<bool(ZqDemodPars&)> has;
    };
    // Several type numbers can share one record family: 3, 8 and 54 all use the QAM record, and 15
    // and 78126315 both use the IQ record, while 16 has a record of its own.
    const Case cases[] = {
        {0, [](ZqDemodPars& p) { return p.IsDvbS() && p.GetDvbSPars(); }},
        {3, [](ZqDemodPars& p) { return p.IsQam() && p.GetQamPars(); }},
        {8, [](ZqDemodPars& p) { return p.IsQam() && p.GetQamPars(); }},
        {54, [](ZqDemodPars& p) { return p.IsQam() && p.GetQamPars(); }},
        {9, [](ZqDemodPars& p) { return p.IsDvbT() && p.GetDvbTPars(); }},
        {10, [](ZqDemodPars& p) { return p.IsAtsc() && p.GetAtscPars(); }},
        {11, [](ZqDemodPars& p) { return p.IsT2() && p.GetT2Pars(); }},
        {12, [](ZqDemodPars& p) { return p.IsIsdbt() && p.GetIsdbtPars(); }},
        {15, [](ZqDemodPars& p) { return p.IsIq() && p.GetIqPars(); }},
        {78126315, [](ZqDemodPars& p) { return p.IsIq() && p.GetIqPars(); }},
        {16, [](ZqDemodPars& p) { return p.IsIq4807() && p.GetIq4807Pars(); }},
        {32, [](ZqDemodPars& p) { return p.IsS2() && p.GetS2Pars(); }},
        {37, [](ZqDemodPars& p) { return p.IsS2() && p.GetS2Pars(); }},
        {63, [](ZqDemodPars& p) { return p.IsS2() && p.GetS2Pars(); }},
        {67, [](ZqDemodPars& p) { return p.IsS2() && p.GetS2Pars(); }},
        {51, [](ZqDemodPars& p) { return p.IsModType51() && p.GetModType51Pars(); }},
        {52, [](ZqDemodPars& p) { return p.IsC2() && p.GetC2Pars(); }},
        {53, [](ZqDemodPars& p) { return p.IsDab() && p.GetDabPars(); }},
        {69, [](ZqDemodPars& p) { return p.IsAtsc3() && p.GetAtsc3Pars(); }},
        {72, [](ZqDemodPars& p) { return p.IsModType72() && p.GetModType72Pars(); }},
    };
    for (const Case& c : cases) {
        ZqDemodPars p = Make(c.type);
        EXPECT_TRUE(c.has(p)) << c.type;
        // The exact number must be kept, not a family representative: 78126315 has to come back as
        // itself and not as 15.
        EXPECT_EQ(p.GetModType(), c.type);
    }
    // Asking for a record of another family gives null, so callers have to test the pointer or the
    // type first. IsQamAnnexB can be called without a QAM record and is then false.
    ZqDemodPars t = Make(9);
    EXPECT_EQ(t.GetS2Pars(), nullptr);
    EXPECT_EQ(t.GetQamPars(), nullptr);
    EXPECT_FALSE(t.IsQamAnnexB());
    // A refused type is not a no-op: the object loses type 9 and its record and ends at -1, which
    // is why each round starts from a new object. The value -1 is not in this list because
    // SetModType accepts it, as the round-trip test relies on.
    for (std::int32_t bad : {2, 13, 36, 70, 78126316, -2, 1, 68}) {
        ZqDemodPars p = Make(9);
        EXPECT_EQ(p.SetModType(bad), ZQAPI_E_INVALID_MODTYPE) << bad;
        EXPECT_EQ(p.GetModType(), -1);
        EXPECT_EQ(p.GetDvbTPars(), nullptr);
    }
}

TEST(ZqDemodPars, InitialValuesAndSetModType)
{
    // The value 4 differs from the initial bandwidth, so the check after the second SetModType(9)
    // can tell a kept record from a rebuilt one.
    ZqDemodPars p = Make(9);
    p.GetDvbTPars()->m_Bandwidth = 4;
    EXPECT_EQ(p.SetModType(9), ZQAPI_OK);
    EXPECT_EQ(p.GetDvbTPars()->m_Bandwidth, 4) << "the same type keeps its record";
    EXPECT_EQ(p.SetModType(10), ZQAPI_OK);
    EXPECT_EQ(p.GetAtscPars()->m_Constellation, 0);
    // Not every field starts at zero. The sub-channel starts at 22, the S2 m_Hm at 5 and both PIDs
    // of type 51 at -1, so a record cleared to zeros is not the same as a fresh one.
    EXPECT_EQ(Make(12).GetIsdbtPars()->m_SubChannel, 22);
    ZqDemodPars s2 = Make(33);
    EXPECT_EQ(s2.GetS2Pars()->m_Hm, 5);
    EXPECT_FALSE(s2.GetS2Pars()->m_Am);
    EXPECT_TRUE(s2.GetS2Pars()->m_Mcs.empty());
    // The 9 is there to be lost: types 33 and 34 both use the S2 record, yet the change of number
    // alone brings back the initial 5. Callers who switch between S2 types must set their values
    // again afterwards.
    s2.GetS2Pars()->m_Hm = 9;
    s2.SetModType(34);
    EXPECT_EQ(s2.GetS2Pars()->m_Hm, 5) << "a new type of the same family gets a fresh record";
    EXPECT_EQ(Make(51).GetModType51Pars()->m_Pid, -1);
    EXPECT_EQ(Make(51).GetModType51Pars()->m_Pid2, -1);
    // The annex predicates read m_Annex as it stands now, so editing the record changes their
    // answer without another SetModType call.
    ZqDemodPars q = Make(6);
    q.GetQamPars()->m_Annex = 3;
    EXPECT_TRUE(q.IsQamAnnexB());
    q.GetQamPars()->m_Annex = 2;
    EXPECT_TRUE(q.IsQamAnnexAOrC());
}

TEST(ZqDemodPars, CopiesAreDeep)
{
    // The filter list and the MCS map own storage of their own, so a shallow copy would let an
    // edit of one object show in the other. Here the copy grows to 3 entries while the source
    // stays at 2.
    ZqDemodPars iq = Make(16);
    iq.GetIq4807Pars()->m_Filter = {{0, 0.5}, {1, -0.25}};
    ZqDemodPars copy = iq;
    copy.GetIq4807Pars()->m_Filter.push_back({2, 0.1});
    EXPECT_EQ(iq.GetIq4807Pars()->m_Filter.size(), 2u);
    // Self-assignment must leave all 3 entries in place. An assignment that released its own
    // record before copying from the source would lose them.
    QvTest::AssignToItself(copy);
    EXPECT_EQ(copy.GetIq4807Pars()->m_Filter.size(), 3u);
    ZqDemodPars s2 = Make(32);
    s2.GetS2Pars()->m_Mcs[{32, 1}] = {true, 50};
    // Starts from an object without a type, so this goes through assignment into an empty target
    // rather than through the copy constructor used above.
    ZqDemodPars s2copy;
    s2copy = s2;
    s2copy.GetS2Pars()->m_Mcs.clear();
    EXPECT_EQ(s2.GetS2Pars()->m_Mcs.size(), 1u);
}

// ---- XML form --------------------------------------------------------------------------------------

TEST(ZqDemodParsForm, GoldenTexts)
{
    // These texts fix the exact output, including attribute order, CRLF line ends and the line
    // break after the last element. An object without a type still has a form, a single empty
    // element.
    std::u16string text;
    ASSERT_EQ(ZqDemodPars().ToXml(text), ZQAPI_OK);
    EXPECT_EQ(Narrow(text), "<ZqDemodPars mod=\"-1\"/>\r\n");
    ZqDemodPars t = Make(9);
    // The second parameter packs five fields of four bits each, and each field keeps its bits in
    // place instead of being shifted down. So 0x30324 gives bw 4, co 0x20 (32), gu 0x300 (768), il
    // 0 and mode 0x30000 (196608), written in decimal.
    t.FromLegacyDemodControl(9, 2, 0x30324, -1);
    ASSERT_EQ(t.ToXml(text), ZQAPI_OK);
    EXPECT_EQ(Narrow(text), "<ZqDemodPars mod=\"9\">\r\n<T cr=\"2\" bw=\"4\" co=\"32\" gu=\"768\" il=\"0\" mode=\"196608\"/>\r\n"
                            "</ZqDemodPars>\r\n");
    ZqDemodPars s2 = Make(33);
    s2.GetS2Pars()->m_SymRate = -1;
    // Inserted with key (33, 4) before (32, 9), but written with 32 first: the map is ordered by
    // key, so the text does not depend on the order of insertion.
    s2.GetS2Pars()->m_Mcs[{33, 4}] = {true, -12};
    s2.GetS2Pars()->m_Mcs[{32, 9}] = {false, 3};
    ASSERT_EQ(s2.ToXml(text), ZQAPI_OK);
    EXPECT_EQ(Narrow(text), "<ZqDemodPars mod=\"33\">\r\n<S2 cr=\"0\" plt=\"0\" inv=\"0\" fec=\"0\" symb=\"-1\" am=\"0\" hm=\"5\">\r\n"
                            "<Mcs>\r\n<Mcp mod=\"32\" cr=\"9\" ena=\"0\" snr=\"3\"/>\r\n<Mcp mod=\"33\" cr=\"4\" ena=\"1\" snr=\"-12\"/>\r\n"
                            "</Mcs>\r\n</S2>\r\n</ZqDemodPars>\r\n");
    ZqDemodPars iq = Make(16);
    // Doubles are written with six significant digits, so 1/3 becomes 0.333333 and would not read
    // back as the same value. Small numbers switch to exponent form, as 1.5e-07 shows.
    iq.GetIq4807Pars()->m_Sf = 1.0 / 3;
    iq.GetIq4807Pars()->m_Filter = {{0, 1.5e-7}};
    ASSERT_EQ(iq.ToXml(text), ZQAPI_OK);
    EXPECT_EQ(Narrow(text), "<ZqDemodPars mod=\"16\">\r\n<Iq4807 iqfr=\"0\" sf=\"0.333333\" samp=\"0\">\r\n<Flt>\r\n"
                            "<Fc idx=\"0\" coef=\"1.5e-07\"/>\r\n</Flt>\r\n<Tu4807 std=\"0\" bw=\"0\" if=\"0\" lpfcu=\"0\" "
                            "lpfof=\"0\" hp=\"0\" dcn=\"0\" ifn=\"0\" ifn2r=\"0\"/>\r\n</Iq4807>\r\n</ZqDemodPars>\r\n");
    ZqDemodPars q = Make(8);
    // Interleaving is written only for annex 3. With annex 2 the value 5 is dropped, and the il
    // attribute is missing from the text altogether.
    q.GetQamPars()->m_Annex = 2;
    q.GetQamPars()->m_Interleaving = 5;
    q.ToXml(text);
    EXPECT_EQ(Narrow(text), "<ZqDemodPars mod=\"8\">\r\n<Qam anx=\"2\" symb=\"0\"/>\r\n</ZqDemodPars>\r\n");
    // These types have records but no XML form. The refusal must come before the output string is
    // touched, so the caller's text survives.
    for (std::int32_t type : {51, 53, 72}) {
        text = u"keep";
        EXPECT_EQ(Make(type).ToXml(text), ZQAPI_E_INVALID_MODTYPE) << type;
        EXPECT_EQ(text, u"keep");
    }
}

TEST(ZqDemodParsForm, EveryTypeRoundTrips)
{
    std::vector<ZqDemodPars> all;
    // Holds -1 as well, since an object without a type must also survive the trip. Types 51, 53
    // and 72 are left out because ToXml refuses them, and 78126315 because it is written as 15 and
    // would come back as another type.
    for (std::int32_t type : {-1, 0, 3, 4, 5, 6, 7, 8, 54, 9, 10, 11, 12, 15, 16, 32, 33, 34, 35, 37, 60, 61, 62, 63, 64,
                              65, 66, 67, 52, 69}) {
        ZqDemodPars p = Make(type);
        std::int32_t t, a, b, c;
        p.ToLegacyDemodControl(t, a, b, c);
        // Annex 3 is needed for the interleaving of 14 to be written at all. With another annex it
        // would come back as 0 and the comparison would fail.
        if (auto* q = p.GetQamPars()) {
            q->m_Annex = 3;
            q->m_Interleaving = 14;
            q->m_SymRate = 6900000;
        }
        // Moves the fields with optional attributes away from their initial values of false and 5,
        // so an attribute that was skipped in writing or reading cannot go unnoticed.
        if (auto* s = p.GetS2Pars()) {
            s->m_Am = true;
            s->m_Hm = 0;
            s->m_Mcs[{34, 36}] = {true, 120};
            s->m_Mcs[{32, 0}] = {false, -5};
        }
        // The indices run 3, then 1, so a form that sorted the coefficients would show up as a
        // difference. The numbers are exact in binary and short in decimal, so six digits lose
        // nothing.
        if (auto* i = p.GetIq4807Pars()) {
            i->m_Filter = {{3, -0.125}, {1, 0.75}};
            i->m_Sf = 0.5;
            i->m_Ifn2r = -1;
        }
        if (auto* c2 = p.GetC2Pars())
            c2->m_Sl1p2 = true;
        if (auto* a3 = p.GetAtsc3Pars())
            a3->m_Ainca = true;
        all.push_back(p);
    }
    for (const ZqDemodPars& p : all) {
        std::u16string text, again;
        ASSERT_EQ(p.ToXml(text), ZQAPI_OK);
        ZqDemodPars back;
        ASSERT_EQ(back.FromXml(text), ZQAPI_OK) << Narrow(text);
        // Fields the text does not carry come back with their initial values, so the expected
        // object must hold those too. The loop above leaves the sub-channel at its initial 22, so
        // the reset below matters only once that loop sets another value.
        ZqDemodPars expected = p;
        if (auto* i = expected.GetIsdbtPars())
            i->m_SubChannel = 22;  // not in the form
        EXPECT_EQ(back, expected) << Narrow(text);
        // Writing the object that was read must give the identical text, which also catches a loss
        // that the equality operator might not compare.
        back.ToXml(again);
        EXPECT_EQ(again, text);
    }
}

TEST(ZqDemodParsForm, ReadingEdgeCases)
{
    // One object is reused throughout, so each read also has to replace the type and values left
    // by the one before it.
    ZqDemodPars p;
    EXPECT_EQ(p.FromXml(u"<ZqDemodPars mod=\"8\"><Qam anx=\"2\" il=\"9\" symb=\"1\"/></ZqDemodPars>"), ZQAPI_OK);
    EXPECT_EQ(p.GetQamPars()->m_Interleaving, 0) << "\"il\" is ignored outside annex B";
    // For annex 3 the il attribute is required, so leaving it out fails the read instead of
    // falling back to 0.
    EXPECT_EQ(p.FromXml(u"<ZqDemodPars mod=\"8\"><Qam anx=\"3\" symb=\"1\"/></ZqDemodPars>"), ZQAPI_E_INTERNAL);

    ZqDemodPars iq = Make(78126315);
    std::u16string text;
    iq.ToXml(text);
    EXPECT_NE(Narrow(text).find("mod=\"15\""), std::string::npos) << "78126315 is written as 15";
    ASSERT_EQ(p.FromXml(text), ZQAPI_OK);
    EXPECT_EQ(p.GetModType(), 15);
    // Only writing folds 78126315 into 15. A text that names the long number is accepted and keeps
    // it.
    ASSERT_EQ(p.FromXml(u"<ZqDemodPars mod=\"78126315\"><Iq bw=\"1\" iqdt=\"0\" samp=\"2\"/></ZqDemodPars>"), ZQAPI_OK);
    EXPECT_EQ(p.GetModType(), 78126315);

    // The am and hm attributes and the Mcs element may be absent. The record then keeps its
    // initial values, false and 5.
    ASSERT_EQ(p.FromXml(u"<ZqDemodPars mod=\"32\"><S2 cr=\"1\" plt=\"0\" inv=\"0\" fec=\"0\" symb=\"1\"/></ZqDemodPars>"),
              ZQAPI_OK);
    EXPECT_FALSE(p.GetS2Pars()->m_Am);
    EXPECT_EQ(p.GetS2Pars()->m_Hm, 5);
    // Two entries with the same modulation and rate collapse into one and the later one wins, so
    // {false, 1} is replaced by {true, 2}.
    ASSERT_EQ(p.FromXml(u"<ZqDemodPars mod=\"32\"><S2 cr=\"1\" plt=\"0\" inv=\"0\" fec=\"0\" symb=\"1\"><Mcs>"
                        u"<Mcp mod=\"32\" cr=\"1\" ena=\"0\" snr=\"1\"/><Mcp mod=\"32\" cr=\"1\" ena=\"1\" snr=\"2\"/>"
                        u"</Mcs></S2></ZqDemodPars>"),
              ZQAPI_OK);
    ASSERT_EQ(p.GetS2Pars()->m_Mcs.size(), 1u);
    EXPECT_EQ(p.GetS2Pars()->m_Mcs.begin()->second, (ZqS2McsEntry{true, 2}));

    // The optional flag of C2 defaults to false when absent, whereas an Atsc3 element with only bw
    // is refused.
    ASSERT_EQ(p.FromXml(u"<ZqDemodPars mod=\"52\"><C2 bw=\"8\"/></ZqDemodPars>"), ZQAPI_OK);
    EXPECT_FALSE(p.GetC2Pars()->m_Sl1p2);
    EXPECT_EQ(p.FromXml(u"<ZqDemodPars mod=\"69\"><Atsc3 bw=\"1\"/></ZqDemodPars>"), ZQAPI_E_INTERNAL);
    // An Iq4807 element without its Flt and Tu4807 children is refused, while an empty Flt is
    // accepted and means a filter without coefficients.
    EXPECT_EQ(p.FromXml(u"<ZqDemodPars mod=\"16\"><Iq4807 iqfr=\"0\" sf=\"0\" samp=\"0\"/></ZqDemodPars>"),
              ZQAPI_E_INTERNAL);
    ASSERT_EQ(p.FromXml(u"<ZqDemodPars mod=\"16\"><Iq4807 iqfr=\"0\" sf=\"0\" samp=\"0\"><Flt/><Tu4807 std=\"1\" "
                        u"bw=\"6000000\" if=\"0\" lpfcu=\"0\" lpfof=\"0\" hp=\"0\" dcn=\"0\" ifn=\"0\" ifn2r=\"0\"/>"
                        u"</Iq4807></ZqDemodPars>"),
              ZQAPI_OK);
    EXPECT_TRUE(p.GetIq4807Pars()->m_Filter.empty());

    // The type is taken from the mod attribute before the record is read, so the failure on the
    // wrong child element leaves type 9 with a fresh DVB-T record. Callers must go by the return
    // code, not by the type.
    EXPECT_EQ(p.FromXml(u"<ZqDemodPars mod=\"9\"><S cr=\"1\" inv=\"0\" symb=\"1\"/></ZqDemodPars>"), ZQAPI_E_INTERNAL);
    EXPECT_EQ(p.GetModType(), 9);
    EXPECT_EQ(*p.GetDvbTPars(), ZqDemodParsDvbT());

    // Number parsing is lenient: leading blanks are skipped, reading stops at the first character
    // that is not a digit, and text without digits counts as 0. So " 7abc" gives 7 and "x" gives
    // 0, both without an error.
    ASSERT_EQ(p.FromXml(u"<ZqDemodPars mod=\"0\"><S cr=\" 7abc\" inv=\"x\" symb=\"-1\"/></ZqDemodPars>"), ZQAPI_OK);
    EXPECT_EQ(p.GetDvbSPars()->m_CodeRate, 7);
    EXPECT_EQ(p.GetDvbSPars()->m_SpecInv, 0);
    EXPECT_EQ(p.GetDvbSPars()->m_SymRate, -1);

    // The same error code leaves two different states. Type 70 is unknown and resets the object to
    // -1, while 53 is a known type without an XML form and stays set.
    EXPECT_EQ(p.FromXml(u"<ZqDemodPars mod=\"70\"/>"), ZQAPI_E_INVALID_MODTYPE);
    EXPECT_EQ(p.GetModType(), -1);
    EXPECT_EQ(p.FromXml(u"<ZqDemodPars mod=\"53\"/>"), ZQAPI_E_INVALID_MODTYPE);
    EXPECT_EQ(p.GetModType(), 53);
    // A missing mod attribute and a root element with another name are both format errors, not
    // type errors.
    EXPECT_EQ(p.FromXml(u"<ZqDemodPars/>"), ZQAPI_E_INTERNAL);
    EXPECT_EQ(p.FromXml(u"<Other mod=\"0\"/>"), ZQAPI_E_INTERNAL);
    // 5000000000 is above 2147483647, the largest 32-bit signed value, and must be refused rather
    // than wrapped or clamped.
    EXPECT_EQ(p.FromXml(u"<ZqDemodPars mod=\"0\"><S cr=\"5000000000\" inv=\"0\" symb=\"1\"/></ZqDemodPars>"),
              ZQAPI_E_INTERNAL);
}

// ---- validity ------------------------------------------------------------------------------------------

TEST(ZqDemodParsValidity, FreshRecords)
{
    EXPECT_EQ(ZqDemodPars().CheckValidity(), ZQAPI_E_INVALID_MODTYPE);
    // A fresh record is valid for some types only. Type 6 still needs an annex and type 9 a
    // bandwidth, and type 37 refuses the initial rate 0. Where several fields are unset, the code
    // is that of the first check: a fresh DVB-T record reports its bandwidth and not its
    // constellation.
    const std::pair<std::int32_t, ZQAPI_RESULT> cases[] = {
        {0, ZQAPI_OK}, {6, ZQAPI_E_INVALID_J83ANNEX}, {9, ZQAPI_E_INVALID_BANDWIDTH}, {11, ZQAPI_OK},
        {12, ZQAPI_E_INVALID_BANDWIDTH}, {52, ZQAPI_E_INVALID_BANDWIDTH}, {53, ZQAPI_OK}, {69, ZQAPI_OK},
        {72, ZQAPI_OK}, {51, ZQAPI_OK}, {10, ZQAPI_OK}, {32, ZQAPI_OK}, {37, ZQAPI_E_INVALID_RATE},
        {15, ZQAPI_E_INVALID_BANDWIDTH}, {16, ZQAPI_E_INVALID_MODE}};
    for (const auto& [type, code] : cases)
        EXPECT_EQ(Make(type).CheckValidity(), code) << type;
}

// One row per rule: a valid record of the type, one change, the code of the first rule it breaks.
TEST(ZqDemodParsValidity, EachRule)
{
    // Like the builders after it, this passes the record by reference to the row's edit and
    // returns the finished object by value. A fresh DVB-S record is already valid, so it needs no
    // base values.
    auto dvbs = [](auto f) {
        ZqDemodPars p = Make(0);
        f(*p.GetDvbSPars());
        return p;
    };
    // The type is a parameter because annex 3 depends on it: type 7 refuses that annex, while 6, 8
    // and 54 accept it and go on to check the interleaving.
    auto qam = [](std::int32_t type, auto f) {
        ZqDemodPars p = Make(type);
        *p.GetQamPars() = {2, 0, 6900000};
        f(*p.GetQamPars());
        return p;
    };
    auto dvbt = [](auto f) {
        // The base values stay in their packed positions, such as 0x30 for the constellation and
        // 0x30000 for the mode. A row that sets the constellation to 3 is therefore refused,
        // although 0x30 is valid.
        ZqDemodPars p = Make(9);
        *p.GetDvbTPars() = {2, 4, 0x30, 0x100, 0x1000, 0x30000};
        f(*p.GetDvbTPars());
        return p;
    };
    auto t2 = [](auto f) {
        ZqDemodPars p = Make(11);
        f(*p.GetT2Pars());
        return p;
    };
    auto isdbt = [](auto f) {
        // A fresh ISDB-T record fails on bandwidth, so that has to be filled in before the
        // sub-channel and segment rules can be reached.
        ZqDemodPars p = Make(12);
        *p.GetIsdbtPars() = {0x20, 22, 13};
        f(*p.GetIsdbtPars());
        return p;
    };
    auto iq = [](auto f) {
        ZqDemodPars p = Make(15);
        // The rows around this value probe its edges: 1700000 and 8000000 are accepted and 7999999
        // is not, while 248000000 is accepted and 248000001 is not.
        p.GetIqPars()->m_Bandwidth = 8000000;
        f(*p.GetIqPars());
        return p;
    };
    auto iq4807 = [](auto f) {
        ZqDemodPars p = Make(16);
        // The standard and the tuner bandwidth are judged as a pair: standard 4 passes at 7 MHz
        // and 2 at 6 MHz, but 5 at 7 MHz is refused. The base coefficients 1.0 and -1.0 are both
        // accepted, while a row with 1.5 is not.
        p.GetIq4807Pars()->m_Std = 4;
        p.GetIq4807Pars()->m_TunerBandwidth = 7000000;
        p.GetIq4807Pars()->m_Filter = {{0, 1.0}, {1, -1.0}};
        p.GetIq4807Pars()->m_Sf = 1.0;
        f(*p.GetIq4807Pars());
        return p;
    };
    auto s2 = [](std::int32_t type, auto f) {
        ZqDemodPars p = Make(type);
        *p.GetS2Pars() = {};
        // Type 37 has rules of its own and refuses the zeros of a fresh record, so its valid base
        // needs rate 15, pilots 3 and frame 12.
        if (type == 37)
            p.GetS2Pars()->m_CodeRate = 15, p.GetS2Pars()->m_Pilots = 3, p.GetS2Pars()->m_FecFrame = 12;
        f(*p.GetS2Pars());
        return p;
    };
    // For rows that test the base record unchanged.
    auto none = [](auto&) {};
    // The objects are stored by value and built while the table is initialised, so a failed
    // expectation inside Make is reported before the first row is checked.
    struct Row {
        const char* rule;
        ZqDemodPars pars;
        ZQAPI_RESULT code;
    };
    // Many rows break a second rule on purpose to fix the order of the checks: "DVB-T rate first"
    // also clears the bandwidth, yet the rate code must win. Symbol rate -1 is accepted and -2 is
    // not. In "S2 MCS key order" the pair (61, 2) sorts before (70, 0), so it is judged first:
    // modulation 61 has a row but not rate 2, which gives the rate error.
    const Row rows[] = {
        {"DVB-S valid", dvbs([](auto& r) { r.m_CodeRate = 15; r.m_SpecInv = 0x30; r.m_SymRate = -1; }), ZQAPI_OK},
        {"DVB-S rate", dvbs([](auto& r) { r.m_CodeRate = 3; r.m_SpecInv = 0x20; }), ZQAPI_E_INVALID_RATE},
        {"DVB-S rate unsigned", dvbs([](auto& r) { r.m_CodeRate = -1; }), ZQAPI_E_INVALID_RATE},
        {"DVB-S inversion 0x20", dvbs([](auto& r) { r.m_SpecInv = 0x20; r.m_SymRate = -5; }), ZQAPI_E_INVALID_MODPARS},
        {"DVB-S symbol rate", dvbs([](auto& r) { r.m_SymRate = -2; }), ZQAPI_E_INVALID_SYMRATE},
        {"QAM annex A", qam(4, none), ZQAPI_OK},
        {"QAM annex C", qam(5, [](auto& r) { r.m_Annex = 1; }), ZQAPI_OK},
        {"QAM annex B on 128-QAM", qam(7, [](auto& r) { r.m_Annex = 3; }), ZQAPI_E_INVALID_J83ANNEX},
        {"QAM annex B interleaving 11", qam(8, [](auto& r) { r.m_Annex = 3; r.m_Interleaving = 11; }), ZQAPI_E_INVALID_INTERLVNG},
        {"QAM annex B interleaving 13", qam(54, [](auto& r) { r.m_Annex = 3; r.m_Interleaving = 13; }), ZQAPI_E_INVALID_INTERLVNG},
        {"QAM annex B interleaving -1", qam(6, [](auto& r) { r.m_Annex = 3; r.m_Interleaving = -1; }), ZQAPI_E_INVALID_INTERLVNG},
        {"QAM annex B unknown, symbol rate -1", qam(8, [](auto& r) { r.m_Annex = 3; r.m_Interleaving = 15; r.m_SymRate = -1; }), ZQAPI_OK},
        {"QAM symbol rate", qam(8, [](auto& r) { r.m_SymRate = -2; }), ZQAPI_E_INVALID_SYMRATE},
        {"QAM annex 4", qam(8, [](auto& r) { r.m_Annex = 4; r.m_SymRate = -2; }), ZQAPI_E_INVALID_J83ANNEX},
        {"DVB-T valid", dvbt(none), ZQAPI_OK},
        {"DVB-T unknowns", dvbt([](auto& r) { r.m_CodeRate = 15; r.m_Constellation = 0xF0; r.m_GuardInterval = 0xF00; r.m_Interleaving = 0xF000; r.m_TransmissionMode = 0xF0000; }), ZQAPI_OK},
        {"DVB-T rate first", dvbt([](auto& r) { r.m_CodeRate = 5; r.m_Bandwidth = 0; }), ZQAPI_E_INVALID_RATE},
        {"DVB-T bandwidth", dvbt([](auto& r) { r.m_Bandwidth = 5; r.m_Constellation = 0; }), ZQAPI_E_INVALID_BANDWIDTH},
        {"DVB-T constellation", dvbt([](auto& r) { r.m_Constellation = 3; r.m_GuardInterval = 0; }), ZQAPI_E_INVALID_CONSTEL},
        {"DVB-T guard", dvbt([](auto& r) { r.m_GuardInterval = 0x500; r.m_Interleaving = 0; }), ZQAPI_E_INVALID_GUARD},
        {"DVB-T interleaving", dvbt([](auto& r) { r.m_Interleaving = 0; r.m_TransmissionMode = 0; }), ZQAPI_E_INVALID_INTERLVNG},
        {"DVB-T mode", dvbt([](auto& r) { r.m_TransmissionMode = 0x40000; }), ZQAPI_E_INVALID_TRANSMODE},
        {"ATSC 16-VSB", [] { ZqDemodPars p = Make(10); p.GetAtscPars()->m_Constellation = 1; return p; }(), ZQAPI_OK},
        {"ATSC 2", [] { ZqDemodPars p = Make(10); p.GetAtscPars()->m_Constellation = 2; return p; }(), ZQAPI_E_INVALID_CONSTEL},
        {"ATSC 4", [] { ZqDemodPars p = Make(10); p.GetAtscPars()->m_Constellation = 4; return p; }(), ZQAPI_E_INVALID_CONSTEL},
        {"T2 bandwidth 5", t2([](auto& r) { r.m_Bandwidth = 5; r.m_T2Profile = 1; }), ZQAPI_OK},
        {"T2 bandwidth -1", t2([](auto& r) { r.m_Bandwidth = -1; r.m_T2Profile = 2; }), ZQAPI_E_INVALID_BANDWIDTH},
        {"T2 profile", t2([](auto& r) { r.m_T2Profile = 2; }), ZQAPI_E_INVALID_T2PROFILE},
        {"ISDB-T valid", isdbt(none), ZQAPI_OK},
        {"ISDB-T bandwidth", isdbt([](auto& r) { r.m_Bandwidth = 0x50; r.m_SubChannel = -1; }), ZQAPI_E_INVALID_BANDWIDTH},
        {"ISDB-T sub-channel -1", isdbt([](auto& r) { r.m_SubChannel = -1; r.m_NumSegments = 2; }), ZQAPI_E_INVALID_SUBCH},
        {"ISDB-T sub-channel 42", isdbt([](auto& r) { r.m_SubChannel = 42; }), ZQAPI_E_INVALID_SUBCH},
        {"ISDB-T segments", isdbt([](auto& r) { r.m_NumSegments = 2; }), ZQAPI_E_INVALID_NUMSEGM},
        {"IQ 8 MHz", iq(none), ZQAPI_OK},
        {"IQ 1.7 MHz", iq([](auto& r) { r.m_Bandwidth = 1700000; }), ZQAPI_OK},
        {"IQ 248 MHz", iq([](auto& r) { r.m_Bandwidth = 248000000; }), ZQAPI_OK},
        {"IQ 7 999 999", iq([](auto& r) { r.m_Bandwidth = 7999999; }), ZQAPI_E_INVALID_BANDWIDTH},
        {"IQ 248 000 001", iq([](auto& r) { r.m_Bandwidth = 248000001; }), ZQAPI_E_INVALID_BANDWIDTH},
        {"IQ data type", iq([](auto& r) { r.m_IqDataType = 2; r.m_Bandwidth = 1; }), ZQAPI_E_INVALID_ARG},
        {"4807 valid", iq4807(none), ZQAPI_OK},
        {"4807 switch", iq4807([](auto& r) { r.m_Dcn = 2; r.m_Std = 0; }), ZQAPI_E_INVALID_ARG},
        {"4807 hp", iq4807([](auto& r) { r.m_Hp = 5; }), ZQAPI_E_INVALID_ARG},
        {"4807 lpfof", iq4807([](auto& r) { r.m_Lpfof = 4; }), ZQAPI_E_INVALID_ARG},
        {"4807 lpfcu -2", iq4807([](auto& r) { r.m_Lpfcu = -2; }), ZQAPI_E_INVALID_ARG},
        {"4807 standard 0", iq4807([](auto& r) { r.m_Std = 0; }), ZQAPI_E_INVALID_MODE},
        {"4807 standard 5 at 7 MHz", iq4807([](auto& r) { r.m_Std = 5; r.m_Filter[0].m_Coef = 2; }), ZQAPI_E_INVALID_BANDWIDTH},
        {"4807 standard 2 at 6 MHz", iq4807([](auto& r) { r.m_Std = 2; r.m_TunerBandwidth = 6000000; }), ZQAPI_OK},
        {"4807 coefficient 1.5", iq4807([](auto& r) { r.m_Filter[1].m_Coef = 1.5; r.m_Sf = 2; }), ZQAPI_E_INVALID_ARG},
        {"4807 sf", iq4807([](auto& r) { r.m_Sf = -0.1; }), ZQAPI_E_INVALID_ARG},
        {"S2 valid", s2(32, none), ZQAPI_OK},
        {"S2 unknown valid", s2(37, none), ZQAPI_OK},
        {"S2 unknown pilots 1", s2(37, [](auto& r) { r.m_Pilots = 1; }), ZQAPI_E_INVALID_PILOTS},
        {"S2 unknown rate 1", s2(37, [](auto& r) { r.m_CodeRate = 1; }), ZQAPI_E_INVALID_RATE},
        {"S2 unknown frame 0", s2(37, [](auto& r) { r.m_FecFrame = 0; }), ZQAPI_E_INVALID_MODPARS},
        {"S2 rate 13", s2(32, [](auto& r) { r.m_CodeRate = 13; r.m_Pilots = 2; }), ZQAPI_E_INVALID_RATE},
        {"S2 rate 16", s2(33, [](auto& r) { r.m_CodeRate = 16; }), ZQAPI_E_INVALID_RATE},
        {"S2 rate 37", s2(60, [](auto& r) { r.m_CodeRate = 37; }), ZQAPI_OK},
        {"S2 pilots 2", s2(32, [](auto& r) { r.m_Pilots = 2; r.m_SpecInv = 1; }), ZQAPI_E_INVALID_PILOTS},
        {"S2 inversion", s2(32, [](auto& r) { r.m_SpecInv = 0x20; r.m_FecFrame = 4; }), ZQAPI_E_INVALID_MODPARS},
        {"S2 frame 4", s2(32, [](auto& r) { r.m_FecFrame = 4; }), ZQAPI_E_INVALID_MODPARS},
        {"S2 symbol rate", s2(32, [](auto& r) { r.m_SymRate = -2; r.m_Hm = -1; }), ZQAPI_E_INVALID_SYMRATE},
        {"S2 hm", s2(32, [](auto& r) { r.m_Hm = -1; }), ZQAPI_E_INVALID_MODPARS},
        {"S2 MCS (32, 5)", s2(32, [](auto& r) { r.m_Mcs[{32, 5}] = {}; }), ZQAPI_E_INVALID_RATE},
        {"S2 MCS (63, 35)", s2(63, [](auto& r) { r.m_Mcs[{63, 35}] = {}; }), ZQAPI_E_INVALID_MODTYPE},
        {"S2 MCS (37, 15)", s2(32, [](auto& r) { r.m_Mcs[{37, 15}] = {}; }), ZQAPI_E_INVALID_MODTYPE},
        {"S2 MCS (60, 26)", s2(32, [](auto& r) { r.m_Mcs[{60, 26}] = {}; }), ZQAPI_OK},
        {"S2 MCS key order", s2(32, [](auto& r) { r.m_Mcs[{61, 2}] = {}; r.m_Mcs[{70, 0}] = {}; }), ZQAPI_E_INVALID_RATE},
        {"type 51 bandwidth", [] { ZqDemodPars p = Make(51); p.GetModType51Pars()->m_Bandwidth = 6; return p; }(), ZQAPI_E_INVALID_BANDWIDTH},
        {"C2 6 MHz", [] { ZqDemodPars p = Make(52); p.GetC2Pars()->m_Bandwidth = 6; return p; }(), ZQAPI_OK},
        {"C2 7 MHz", [] { ZqDemodPars p = Make(52); p.GetC2Pars()->m_Bandwidth = 7; return p; }(), ZQAPI_E_INVALID_BANDWIDTH},
        {"ATSC 3.0 bandwidth 3", [] { ZqDemodPars p = Make(69); p.GetAtsc3Pars()->m_Bandwidth = 3; return p; }(), ZQAPI_E_INVALID_BANDWIDTH},
        {"STLTP bandwidth -1", [] { ZqDemodPars p = Make(72); p.GetModType72Pars()->m_Bandwidth = -1; return p; }(), ZQAPI_E_INVALID_BANDWIDTH},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.pars.CheckValidity(), row.code) << row.rule;
}

// Every (modulation, code rate) pair the MCS table accepts is a MODCOD of DVB-S2 (EN 302 307-1) or
// DVB-S2X (EN 302 307-2), normal or short frames. The MODCOD list is typed from the standards'
// tables by rate, independently of the code-rate numbering.
TEST(ZqDemodParsValidity, McsTableHoldsOnlyStandardModcods)
{
    // Rates are held as fractions so that a slip in the numbering cannot hide in both tables. The
    // list may hold more than the code accepts, since the loop checks in one direction only; its
    // entries for 63, for instance, have no accepted pair.
    const std::map<std::int32_t, std::set<std::string>> modcods = {
        {32, {"1/4", "1/3", "2/5", "1/2", "3/5", "2/3", "3/4", "4/5", "5/6", "8/9", "9/10", "13/45", "9/20",
              "11/20", "11/45", "4/15", "14/45", "7/15", "8/15", "32/45", "2/9"}},
        {33, {"3/5", "2/3", "3/4", "5/6", "8/9", "9/10", "23/36", "25/36", "13/18", "7/15", "8/15", "26/45", "32/45"}},
        {34, {"2/3", "3/4", "4/5", "5/6", "8/9", "9/10", "26/45", "3/5", "28/45", "23/36", "25/36", "13/18", "7/9",
              "77/90", "7/15", "8/15", "32/45"}},
        {35, {"3/4", "4/5", "5/6", "8/9", "9/10", "32/45", "11/15", "7/9", "2/3"}},
        {60, {"5/9", "26/45"}},
        {61, {"1/2", "8/15", "5/9", "3/5", "2/3"}},
        {62, {"2/3"}},
        {63, {"11/15", "7/9", "4/5", "5/6"}},
        {64, {"32/45"}},
        {65, {"3/4", "7/9"}},
        {66, {"32/45", "3/4"}},
        {67, {"29/45", "2/3", "31/45", "11/15"}},
    };
    // Translates code-rate numbers into the fractions used above. Numbers 13 to 15 have no entry,
    // so an accepted pair that used one of them would stop the test.
    const std::map<std::int32_t, std::string> rates = {
        {0, "1/2"},   {1, "2/3"},   {2, "3/4"},   {3, "4/5"},   {4, "5/6"},   {5, "6/7"},   {6, "7/8"},
        {7, "1/4"},   {8, "1/3"},   {9, "2/5"},   {10, "3/5"},  {11, "8/9"},  {12, "9/10"}, {16, "1/5"},
        {17, "2/9"},  {18, "11/45"}, {19, "4/15"}, {20, "13/45"}, {21, "14/45"}, {22, "9/20"}, {23, "7/15"},
        {24, "8/15"}, {25, "11/20"}, {26, "5/9"}, {27, "26/45"}, {28, "28/45"}, {29, "23/36"}, {30, "29/45"},
        {31, "31/45"}, {32, "25/36"}, {33, "32/45"}, {34, "13/18"}, {35, "11/15"}, {36, "7/9"}, {37, "77/90"}};
    int accepted = 0;
    // The scan runs past both ends of the listed numbers, 32 to 67 for modulations and 0 to 37 for
    // rates, so the lookup is also asked about values outside its table, including a negative
    // rate.
    for (std::int32_t mod = 30; mod <= 70; ++mod) {
        for (std::int32_t cr = -1; cr <= 40; ++cr) {
            if (!IsValidS2McsPair(mod, cr))
                continue;
            ++accepted;
            // Both lookups must be confirmed before the at() calls below, which throw on a missing
            // key.
            ASSERT_TRUE(rates.count(cr)) << mod << "," << cr;
            ASSERT_TRUE(modcods.count(mod)) << mod;
            EXPECT_TRUE(modcods.at(mod).count(rates.at(cr))) << "modulation " << mod << " rate " << rates.at(cr);
            // The object keeps type 32 while its entries name other modulations, because an MCS
            // entry is judged by its own key. CheckValidity has to agree with IsValidS2McsPair on
            // each accepted pair.
            ZqDemodPars p = Make(32);
            p.GetS2Pars()->m_Mcs[{mod, cr}] = {true, 0};
            EXPECT_EQ(p.CheckValidity(), ZQAPI_OK) << mod << "," << cr;
        }
    }
    // The sum is 75. The loop looks only at accepted pairs, so without this total a pair missing
    // from the code's table would go unnoticed.
    EXPECT_EQ(accepted, 20 + 12 + 17 + 9 + 2 + 5 + 1 + 1 + 2 + 2 + 4);
    // Types 63 and 37 can be set on the object but have no row in the MCS table, which is why the
    // pairs (63, 35) and (37, 15) earlier report the modulation type rather than the rate.
    EXPECT_FALSE(HasS2McsRow(63));
    EXPECT_FALSE(HasS2McsRow(37));
}

// ---- classic packed form ---------------------------------------------------------------------------

TEST(ZqDemodParsLegacy, EdgeCases)
{
    ZqDemodPars p;
    std::int32_t t, a, b, c;
    // Packing puts the fields back together without shifting: 4 + 0x20 + 0x300 + 0 + 0x30000 is
    // 0x30324 again, and the third parameter comes back as -1.
    ASSERT_EQ(p.FromLegacyDemodControl(9, 2, 0x30324, -1), ZQAPI_OK);
    EXPECT_EQ(*p.GetDvbTPars(), (ZqDemodParsDvbT{2, 4, 0x20, 0x300, 0, 0x30000}));
    ASSERT_EQ(p.ToLegacyDemodControl(t, a, b, c), ZQAPI_OK);
    EXPECT_EQ(std::vector<int>({t, a, b, c}), std::vector<int>({9, 2, 0x30324, -1}));

    // The second parameter splits into three fields of two bits: 0x3D is 0x30 for the inversion,
    // 0xC for the frame and 1 for the pilots.
    ASSERT_EQ(p.FromLegacyDemodControl(32, 11, 0x3D, 27500000), ZQAPI_OK);
    EXPECT_EQ(p.GetS2Pars()->m_Pilots, 1);
    EXPECT_EQ(p.GetS2Pars()->m_FecFrame, 0xC);
    EXPECT_EQ(p.GetS2Pars()->m_SpecInv, 0x30);
    p.ToLegacyDemodControl(t, a, b, c);
    EXPECT_EQ(b, 0x3D);

    // Only the low four bits of the first two parameters are used. 0x13 gives annex 3 and 0x25
    // gives interleaving 5, so packing returns 3 and 5 and not the original numbers.
    ASSERT_EQ(p.FromLegacyDemodControl(8, 0x13, 0x25, 6900000), ZQAPI_OK);
    EXPECT_EQ(p.GetQamPars()->m_Annex, 3);
    EXPECT_EQ(p.GetQamPars()->m_Interleaving, 5);
    p.ToLegacyDemodControl(t, a, b, c);
    EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({3, 5, 6900000}));

    // Only the second parameter is carried for IQ. Unpacking sets the bandwidth to 8000000 by
    // itself, and the 7 and 9 are dropped and come back as -1.
    ASSERT_EQ(p.FromLegacyDemodControl(15, 7, 20000000, 9), ZQAPI_OK);
    EXPECT_EQ(*p.GetIqPars(), (ZqDemodParsIq{8000000, 0, 20000000}));
    p.ToLegacyDemodControl(t, a, b, c);
    EXPECT_EQ(std::vector<int>({t, a, b, c}), std::vector<int>({15, -1, 20000000, -1}));

    // Type 11 has no classic form, but the failed call still switches the object to it with a
    // fresh record. Packing then fails too, yet it fills in the type and sets the three parameters
    // to -1.
    EXPECT_EQ(p.FromLegacyDemodControl(11, 0, 0, 0), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(*p.GetT2Pars(), ZqDemodParsDvbT2());
    EXPECT_EQ(p.ToLegacyDemodControl(t, a, b, c), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(std::vector<int>({t, a, b, c}), std::vector<int>({11, -1, -1, -1}));
    // The error code alone does not tell whether the type was taken: 69 stays set, while the
    // unknown 70 leaves -1.
    EXPECT_EQ(p.FromLegacyDemodControl(69, 0, 0, 0), ZQAPI_E_INVALID_MODTYPE);
    EXPECT_EQ(p.GetModType(), 69);
    EXPECT_EQ(p.FromLegacyDemodControl(70, 0, 0, 0), ZQAPI_E_INVALID_MODTYPE);
    EXPECT_EQ(p.GetModType(), -1);
    EXPECT_EQ(ZqDemodPars().ToLegacyDemodControl(t, a, b, c), ZQAPI_E_INVALID_MODTYPE);
    EXPECT_EQ(std::vector<int>({t, a, b, c}), std::vector<int>({-1, -1, -1, -1}));
    // Only the two low bits are kept, so 7 becomes 3.
    ASSERT_EQ(p.FromLegacyDemodControl(10, 0x7, 1, 2), ZQAPI_OK);
    EXPECT_EQ(p.GetAtscPars()->m_Constellation, 3);

    // Unpacking keeps the S2 values the packed form does not carry.
    ZqDemodPars s2 = Make(33);
    // The object already has type 33, and setting the same type keeps the record, so the 8
    // survives while the packed fields are overwritten.
    s2.GetS2Pars()->m_Hm = 8;
    ASSERT_EQ(s2.FromLegacyDemodControl(33, 1, 0, 1), ZQAPI_OK);
    EXPECT_EQ(s2.GetS2Pars()->m_Hm, 8);
}

// Every value each masked field can hold survives unpacking and packing again.
TEST(ZqDemodParsLegacy, EveryMaskedFieldValueRoundTrips)
{
    // The expected values are passed separately from the input so that a caller can state
    // parameters that do not come back as given. A failed ASSERT leaves only this lambda, so the
    // remaining combinations still run.
    auto roundTrip = [](std::int32_t type, std::int32_t p0, std::int32_t p1, std::int32_t p2, std::int32_t e0,
                        std::int32_t e1, std::int32_t e2) {
        ZqDemodPars p;
        ASSERT_EQ(p.FromLegacyDemodControl(type, p0, p1, p2), ZQAPI_OK) << type;
        std::int32_t t, a, b, c;
        ASSERT_EQ(p.ToLegacyDemodControl(t, a, b, c), ZQAPI_OK);
        EXPECT_EQ(t, type);
        EXPECT_EQ(a, e0) << type << " par0 " << p0;
        EXPECT_EQ(b, e1) << type << " par1 " << p1;
        EXPECT_EQ(c, e2) << type << " par2 " << p2;
    };
    // Covers 0, 0x10, 0x20 and 0x30. CheckValidity refuses 0x20, but packing does not validate and
    // must carry it unchanged.
    for (std::int32_t inv = 0; inv <= 0x30; inv += 0x10)
        roundTrip(0, 6, inv, 27500000, 6, inv, 27500000);
    for (std::int32_t type : {3, 4, 5, 6, 7, 8, 54})
        for (std::int32_t v = 0; v < 16; ++v)
            roundTrip(type, v, v, -1, v, v, -1);
    // Sets one four-bit field at a time and leaves the others zero, so a wrong mask or shift shows
    // up as a changed number. Field 4 with value 3, for example, is 3 << 16, or 0x30000.
    for (int field = 0; field < 5; ++field)
        for (std::int32_t v = 0; v < 16; ++v) {
            const std::int32_t par1 = v << (4 * field);
            roundTrip(9, 4, par1, -1, 4, par1, -1);
        }
    for (std::int32_t v = 0; v < 4; ++v)
        roundTrip(10, v, -1, -1, v, -1, -1);
    // Unlike the XML form, the packed form keeps 78126315 as it is. The outer parameters are -1
    // because that is what packing returns for them.
    for (std::int32_t type : {15, 78126315})
        roundTrip(type, -1, 61440000, -1, -1, 61440000, -1);
    // The 64 values of the second parameter cover each combination of pilots, frame and inversion,
    // and the layout must be the same for all these S2 types, including 37.
    for (std::int32_t type : {32, 33, 34, 35, 37, 60, 61, 62, 63, 64, 65, 66, 67})
        for (std::int32_t par1 = 0; par1 < 0x40; ++par1)
            roundTrip(type, 15, par1, 1000000, 15, par1, 1000000);
}

}  // namespace

}  // namespace ZqDemodParsTestLocal
