// Forms from outside the program that are cut short, nested without end, claim huge counts or
// carry numbers beyond any field: each read ends with a result code, never a crash, and nothing
// allocates what a count in the text asks for.

#include "Zqapi/values/ZqDemodPars.h"
#include "Zqapi/values/ZqStatistic.h"
#include "Zqapi/values/ZqStreamSelPars.h"
#include "Zqapi/values/ZqXml.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace HostileFormsTestLocal {

using namespace Zqapi;

namespace {

// Builds a list of four statistics holding nested records of different kinds, so that cuts through
// the text fall at many depths: inside lists, inside attributes and between records.
std::u16string SampleStatistics()
{
    ZqStatistic list[4] = {ZqStatistic(781), ZqStatistic(770), ZqStatistic(768), ZqStatistic(785)};
    ZqAtsc3L1Data a3;
    a3.m_L1Detail.m_Subframes.resize(2);
    a3.m_L1Detail.m_Subframes[1].m_Plps.resize(2);
    list[0].SetValueAtsc3L1(a3);
    ZqDvbT2L1Data t2;
    t2.m_Plps.resize(2);
    t2.m_Rfs.resize(1);
    list[1].SetValueT2L1(t2);
    ZqDvbC2L1Part2Data c2;
    c2.m_DSlices.resize(2);
    c2.m_DSlices[0].m_Plps.resize(1);
    list[2].SetValueC2L1P2(c2);
    // This record is put directly into m_pValue instead of going through a setter, and the test
    // does not delete it itself.
    list[3].m_pValue = new ZqS2IsiSigData();
    std::u16string text;
    EXPECT_EQ(StatisticsToXml(list, 4, text), ZQAPI_OK);
    return text;
}

// A cut text need not fail, but when it does the caller must get back a null array and a count of
// zero. The final check makes sure that the failing path was taken at least once.
TEST(HostileForms, EveryTruncationEndsWithACode)
{
    const std::u16string full = SampleStatistics();
    int failures = 0;
    // Steps of 37 characters sample the text from the empty string onwards instead of trying each
    // length.
    for (std::size_t cut = 0; cut < full.size(); cut += 37) {
        const std::u16string part = full.substr(0, cut);
        ZqStatistic* array = nullptr;
        int count = 0;
        const ZQAPI_RESULT result = StatisticsFromXml(part, &array, count);
        if (result != ZQAPI_OK) {
            ++failures;
            EXPECT_EQ(array, nullptr);
            EXPECT_EQ(count, 0);
        }
        // After a successful read the caller owns the array; after a failed one it is null, for
        // which delete[] does nothing.
        delete[] array;
        ZqDemodPars p;
        // The result is ignored, as the point is that the call returns. Since 37 and 260 share no
        // factor, the lengths tried here do not repeat within 260 steps: cut 259 keeps 259
        // characters, the next cut, 296, keeps 36.
        p.FromXml(std::u16string(u"<ZqDemodPars mod=\"16\"><Iq4807 iqfr=\"0\" sf=\"0\" samp=\"0\"><Flt><Fc idx=\"1\" coef=\"0.5\"/></Flt>"
                  u"<Tu4807 std=\"1\" bw=\"6000000\" if=\"0\" lpfcu=\"0\" lpfof=\"0\" hp=\"0\" dcn=\"0\" ifn=\"0\" "
                  u"ifn2r=\"0\"/></Iq4807></ZqDemodPars>")
                      .substr(0, cut % 260));
    }
    EXPECT_GT(failures, 0);
}

// The 20000 open tags are never closed. A reader that called itself once per level without a limit
// could run out of stack here, so the nesting has to end in an ordinary error code.
TEST(HostileForms, DeepNestingEndsWithACode)
{
    std::u16string deep = u"<atsc3l1>";
    for (int i = 0; i < 20000; ++i)
        deep += u"<atsc3bootstrap>";
    ZqAtsc3L1Data d;
    EXPECT_EQ(d.FromXml(deep), ZQAPI_E_INTERNAL);
    // All attributes of "zqstat" are present, so a lacking one cannot be the cause of the failure;
    // the trouble starts with the nested elements.
    std::u16string stat = u"<zqstat res=\"0\" sid=\"781\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"17\">";
    for (int i = 0; i < 20000; ++i)
        stat += u"<atsc3l1>";
    ZqStatistic s;
    EXPECT_EQ(s.FromXml(stat), ZQAPI_E_INTERNAL);
}

// A count in the text is stored as it stands and has no bearing on the list beside it. Code using
// these records must loop over the list's own size, since the count may be 2147483647 while the
// list is empty.
TEST(HostileForms, CountsAreNeverAllocationSizes)
{
    ZqStatistic s;
    ASSERT_EQ(s.FromXml(u"<zqstat res=\"0\" sid=\"769\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"5\">"
                        u"<c2psd np=\"2147483647\"><plps/></c2psd></zqstat>"),
              ZQAPI_OK);
    const ZqDvbC2PlpSigData* sig = s.Record<ZqDvbC2PlpSigData>();
    ASSERT_NE(sig, nullptr);
    EXPECT_EQ(sig->m_NumPlps, 2147483647);
    EXPECT_TRUE(sig->m_Plps.empty());
    ZqDvbT2L1Data t2;
    std::u16string text;
    ZqDvbT2L1Data().ToXml(text);
    // Swaps the whole attribute, from its name to the closing quote. The four characters of np="
    // are skipped to find that quote, so np="-2147483648" is replaced as 4 + 11 + 1 = 16
    // characters.
    const std::size_t np = text.find(u"np=\"");
    text.replace(np, text.find(u'"', np + 4) + 1 - np, u"np=\"2147483647\"");
    ASSERT_EQ(t2.FromXml(text), ZQAPI_OK);
    EXPECT_EQ(t2.m_NumPlp, 2147483647);
    EXPECT_TRUE(t2.m_Plps.empty());
    // Many entries are read as many entries: the list grows with the text, not with a count.
    std::u16string many = u"<s2Isi>";
    for (int i = 0; i < 5000; ++i)
        many += u"<s2IsiIds id=\"" + std::u16string(1, u'0' + i % 10) + u"\"/>";
    many += u"</s2Isi>";
    ZqS2IsiList list;
    ASSERT_EQ(list.FromXml(many), ZQAPI_OK);
    EXPECT_EQ(list.m_Isis.size(), 5000u);
}

TEST(HostileForms, NumbersBeyondTheirFields)
{
    // The first two lie one step outside the 32-bit range, the third is 2^64 and the last has
    // fifty digits.
    const std::u16string numbers[] = {u"2147483648", u"-2147483649", u"18446744073709551616",
                                      u"99999999999999999999999999999999999999999999999999"};
    for (const std::u16string& n : numbers) {
        ZqStatistic s;
        EXPECT_EQ(s.FromXml(u"<zqstat res=\"0\" sid=\"" + n + u"\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"0\"/>"),
                  ZQAPI_E_INTERNAL);
        ZqStreamSelPars sel;
        const ZQAPI_RESULT r = sel.FromXml(u"<strselpar id=\"" + n + u"\" tp=\"0\"/>");
        // The id is a 64-bit field, so the first two numbers fit and read well. The length tells
        // them apart: they have 10 and 11 characters, the other two 20 and 50, while the largest
        // 64-bit signed number has 19 digits.
        EXPECT_EQ(r, n.size() > 19 ? ZQAPI_E_INTERNAL : ZQAPI_OK);
        ZqDemodPars p;
        EXPECT_EQ(p.FromXml(u"<ZqDemodPars mod=\"" + n + u"\"/>"), ZQAPI_E_INTERNAL);
    }
    // 4294967296 is 2^32 and would turn into 0 if cut to 32 bits, which looks like an ordinary
    // result, so the read has to fail instead.
    ZqStatistic res;
    EXPECT_EQ(res.FromXml(u"<zqstat res=\"4294967296\" sid=\"1\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"0\"/>"),
              ZQAPI_E_INTERNAL);
    // 1e400 is past the range of a double, which ends near 1.8e308; it must fail rather than be
    // stored as infinity.
    ZqStatistic dbl;
    EXPECT_EQ(dbl.FromXml(u"<zqstat res=\"0\" sid=\"256\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"2\" dbl=\"1e400\"/>"),
              ZQAPI_E_INTERNAL);
}

TEST(HostileForms, GarbageAndHugeAttributes)
{
    // The mix runs from empty text and broken tags over an unpaired surrogate to well-formed XML
    // that merely lacks attributes. None of the entries holds a "ZqDemodPars" element, so the
    // second reader has to refuse them all too.
    const std::u16string garbage[] = {u"", u"<", u"<<<>>>", u"<zqstat", u"\xFFFF\xD800<zqstat res=\"0\"",
                                      u"<?xml version=\"1.0\"?><!-- x --><zqstat/>", u"<zqstat res='0' sid='1'/>"};
    for (const std::u16string& g : garbage) {
        ZqStatistic s;
        EXPECT_EQ(s.FromXml(g), ZQAPI_E_INTERNAL);
        ZqDemodPars p;
        EXPECT_EQ(p.FromXml(g), ZQAPI_E_INTERNAL);
    }
    const std::u16string digits(100000, u'7');
    ZqStatistic s;
    EXPECT_EQ(s.FromXml(u"<zqstat res=\"0\" sid=\"1\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"2\" dbl=\"" + digits + u"\"/>"),
              ZQAPI_E_INTERNAL);
}

}  // namespace

// A name in the text may hold a NUL character. "brfid" followed by one is another name than "brfid":
// the look-up stops at the end of the name it looks for instead of reading past it.
TEST(HostileForms, NamesHoldingANulCharacter)
{
    using namespace std::string_view_literals;
    // The sv suffix keeps the full length. A plain literal would be measured up to its first NUL
    // and leave just "<a><b".
    const std::u16string_view text = u"<a><b\0c/><b/></a>"sv;
    const ZqXmlReader reader(text);
    const int a = reader.Top(u"a");
    ASSERT_NE(a, 0);
    const int b = reader.Child(a, u"b");
    ASSERT_NE(b, 0);
    // Shows that the look-up passed over the first child, whose name merely begins with "b", and
    // found the second.
    EXPECT_EQ(reader.Name(b), u"b");

    ZqAtsc3L1Data record;
    record.m_L1Detail.m_Subframes.resize(1);
    record.m_L1Detail.m_Subframes[0].m_Plps.resize(1);
    std::u16string form;
    ASSERT_EQ(record.ToXml(form), ZQAPI_OK);
    ZqAtsc3L1Data back;
    ASSERT_EQ(back.FromXml(form), ZQAPI_OK);
    // The space in the searched text matters: without it the enclosing "<brfids>" would be found
    // first.
    const std::size_t at = form.find(u"<brfid ");
    ASSERT_NE(at, std::u16string::npos);
    form.insert(at + 6, 1, u'\0');  // one of the eight "brfid" children is now another element
    // Seven "brfid" remain where eight are required, so the read fails; had the altered name still
    // counted, it would have passed.
    EXPECT_EQ(back.FromXml(form), ZQAPI_E_INTERNAL);
}

}  // namespace HostileFormsTestLocal
