// The signalling records: initial values, copies, and their XML forms read back.

#include "Zqapi/values/ZqStatistic.h"
#include "Zqapi/values/ZqStreamSelPars.h"
#include "Zqapi/values/ZqScanProgress.h"
#include "tests/SelfAssign.h"

#include <gtest/gtest.h>

#include <string>

namespace RecordFormsTestLocal {

using namespace Zqapi;

namespace {

// Cuts each UTF-16 unit down to one char, which is enough for the ASCII text of these forms and
// lets it be printed and compared with plain literals.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Writes a record, reads the text into a fresh one and writes that again; both texts must match.
// The record read is returned so that callers can compare it with the original, which also reveals
// members the form does not carry.
template <class Record>
Record RoundTrip(const Record& record)
{
    std::u16string text;
    EXPECT_EQ(record.ToXml(text), ZQAPI_OK);
    Record back;
    EXPECT_EQ(back.FromXml(text), ZQAPI_OK) << Narrow(text);
    std::u16string again;
    back.ToXml(again);
    EXPECT_EQ(again, text) << "write, read, write is identical";
    return back;
}

// Replaces the first occurrence of `from` in a written text.
std::u16string Edit(std::u16string text, const std::u16string& from, const std::u16string& to)
{
    const std::size_t at = text.find(from);
    // Without this check an edit that matches nothing would hand back the unchanged text, and the
    // calling test would examine a form it did not mean to.
    EXPECT_NE(at, std::u16string::npos) << Narrow(from);
    if (at != std::u16string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Fills a record with values that follow from the indices, so that mixed-up entries show after a
// round trip. In SampleAtsc3(2, 3) the last PLP of the second subframe has id 2, m_BondedRfId[7] =
// 1 and m_HtiNumFecBlocks[15] = 6.
ZqAtsc3L1Data SampleAtsc3(int subframes, int plps)
{
    ZqAtsc3L1Data d;
    d.m_Bootstrap.m_MinorVersion = 0;
    d.m_Bootstrap.m_Bandwidth = 0;
    // The field holds one less than the number of subframes: two subframes are stored as 1.
    d.m_L1Basic.m_NumSubframes = subframes - 1;
    d.m_L1Basic.m_FirstSubSbsLast = true;
    d.m_L1Detail.m_Bsid = -1;
    d.m_L1Detail.m_AgeOfTime = 1234567890123LL;
    // Sets the last of the seven entries and leaves the others unset. The tests below rely on
    // this, both to remove an unset "bsid" and to find 77 at index 6.
    d.m_L1Detail.m_BondedBsid[6] = 77;
    for (int s = 0; s < subframes; ++s) {
        ZqAtsc3L1Subframe sf;
        sf.m_FftSize = s % 3;
        sf.m_Mimo = s & 1;
        for (int p = 0; p < plps; ++p) {
            ZqAtsc3L1Plp plp;
            plp.m_Id = p;
            plp.m_Modulation = p % 6;
            plp.m_LlsFlag = p == 0;
            plp.m_BondedRfId[7] = s;
            plp.m_HtiNumFecBlocks[15] = p * 3;
            sf.m_Plps.push_back(plp);
        }
        d.m_L1Detail.m_Subframes.push_back(sf);
    }
    return d;
}

// ---- ATSC 3.0 L1 ----------------------------------------------------------------------------------

TEST(Atsc3L1Data, InitialValues)
{
    const ZqAtsc3L1Data d;
    EXPECT_EQ(d.m_Bootstrap.m_PreamblePilotDx, kZqNotSet);
    EXPECT_EQ(d.m_L1Basic.m_FirstSubPilotBoost, kZqNotSet);
    EXPECT_FALSE(d.m_L1Basic.m_LlsFlag);
    for (std::int32_t v : d.m_L1Detail.m_BondedBsid)
        EXPECT_EQ(v, kZqNotSet);
    EXPECT_EQ(d.m_L1Detail.m_TimeNsec, kZqNotSet);
    // Unlike the neighbouring time field, this one starts at 0 and not at kZqNotSet, so 0 does not
    // tell whether an age was ever stored.
    EXPECT_EQ(d.m_L1Detail.m_AgeOfTime, 0);
    EXPECT_TRUE(d.m_L1Detail.m_Subframes.empty());
    const ZqAtsc3L1Plp plp;
    for (std::int32_t v : plp.m_BondedRfId)
        EXPECT_EQ(v, kZqNotSet);
    for (std::int32_t v : plp.m_HtiNumFecBlocks)
        EXPECT_EQ(v, kZqNotSet);
    EXPECT_EQ(plp.m_LdmInjectLevel, kZqNotSet);
}

// Copies must own their lists: adding a PLP to the copy gives it four while the source keeps
// three. Assigning a record to itself must leave those four in place.
TEST(Atsc3L1Data, CopyMoveAndReset)
{
    ZqAtsc3L1Data source = SampleAtsc3(2, 3);
    ZqAtsc3L1Data copy = source;
    copy.m_L1Detail.m_Subframes[0].m_Plps.emplace_back();
    EXPECT_EQ(source.m_L1Detail.m_Subframes[0].m_Plps.size(), 3u);
    QvTest::AssignToItself(copy);
    EXPECT_EQ(copy.m_L1Detail.m_Subframes[0].m_Plps.size(), 4u);

    ZqAtsc3L1Data target = SampleAtsc3(1, 1);
    target = std::move(source);
    EXPECT_EQ(target.m_L1Detail.m_Subframes.size(), 2u);
    EXPECT_EQ(target.m_L1Detail.m_AgeOfTime, 1234567890123LL);
    EXPECT_TRUE(source.m_L1Detail.m_Subframes.empty()) << "the move steals only the subframes";
    // A moved-from record is not a reset one. The plain fields are copied and keep their values,
    // so m_NumSubframes still says 1 although the subframe list is now empty; call Reset before
    // using such a record afresh.
    EXPECT_EQ(source.m_L1Detail.m_AgeOfTime, 1234567890123LL);
    EXPECT_EQ(source.m_L1Basic.m_NumSubframes, 1);
    EXPECT_TRUE(source.m_L1Basic.m_FirstSubSbsLast);

    target.Reset();
    EXPECT_EQ(target, ZqAtsc3L1Data());

    // Mixes set and unset fields within the same parts, so the round trip has to keep them apart
    // one by one.
    ZqAtsc3L1Data odd;
    odd.m_L1Basic.m_NumSubframes = 1;
    odd.m_L1Detail.m_NumRf = 0;
    odd.m_L1Detail.m_BondedBsid[3] = 9;
    EXPECT_EQ(RoundTrip(odd), odd);
}

// Pins the exact text: names, attribute order and "\r\n" line ends. Unset numbers appear as
// -2147483648, and an empty list is a self-closed element. Calling rfind with position 0 and
// comparing with 0 tests that the text starts with the given piece.
TEST(Atsc3L1Form, FreshRecordGoldenAndRoundTrip)
{
    std::u16string text;
    ASSERT_EQ(ZqAtsc3L1Data().ToXml(text), ZQAPI_OK);
    const std::string n = Narrow(text);
    EXPECT_EQ(n.rfind("<atsc3l1>\r\n<atsc3bootstrap mv=\"-2147483648\" ns=\"-2147483648\" ewu=\"-2147483648\" "
              "mtn=\"-2147483648\" sbw=\"-2147483648\" bc=\"-2147483648\" ", 0),
              0u);
    EXPECT_NE(n.find("<atsc3l1detail ver=\"-2147483648\" nrf=\"-2147483648\" bs=\"-2147483648\" tms=\"-2147483648\" "
                     "tmm=\"-2147483648\" tmu=\"-2147483648\" tmn=\"-2147483648\" aot=\"0\">\r\n<bsids>\r\n"
                     "<bsid bbs=\"-2147483648\"/>\r\n"),
              std::string::npos);
    EXPECT_NE(n.find("</bsids>\r\n<atsc3sf/>\r\n</atsc3l1detail>\r\n</atsc3l1>\r\n"), std::string::npos);
    EXPECT_NE(n.find("bdlf=\"0\""), std::string::npos);
    EXPECT_EQ(RoundTrip(ZqAtsc3L1Data()), ZqAtsc3L1Data());
}

TEST(Atsc3L1Form, ListsRoundTrip)
{
    ZqAtsc3L1Data d = SampleAtsc3(2, 2);
    // Leaves a subframe without PLPs behind one that has two, so an empty list inside a filled one
    // is covered as well.
    d.m_L1Detail.m_Subframes[1].m_Plps.clear();
    EXPECT_EQ(RoundTrip(d), d);
    std::u16string text;
    d.ToXml(text);
    EXPECT_NE(Narrow(text).find("<atsc3plps/>"), std::string::npos) << "an empty PLP list is written";
    // Four subframes with 64 PLPs make 256 PLPs of 27 elements each, 6912 elements for the PLPs
    // alone.
    const ZqAtsc3L1Data big = SampleAtsc3(4, 64);
    EXPECT_EQ(RoundTrip(big), big);
}

TEST(Atsc3L1Form, ReadingEdgeCases)
{
    std::u16string text;
    SampleAtsc3(2, 1).ToXml(text);
    ZqAtsc3L1Data d;

    // Children must come in order.
    std::u16string swapped = u"<atsc3l1>";
    {
        // The three parts write their own elements, so the form is put together from complete
        // pieces and nothing but their order is wrong.
        std::u16string b, basic, det;
        ZqAtsc3L1Data fresh;
        fresh.m_Bootstrap.ToXml(b);
        fresh.m_L1Basic.ToXml(basic);
        fresh.m_L1Detail.ToXml(det);
        swapped += basic + b + det + u"</atsc3l1>";
    }
    EXPECT_EQ(d.FromXml(swapped), ZQAPI_E_INTERNAL);

    // Six "bsid" fail, eight read the first seven.
    std::u16string six = Edit(text, u"<bsid bbs=\"-2147483648\"/>\r\n", u"");
    // The edit removes the first of the six unset entries. The array has a fixed length of seven,
    // so a shorter list is an error and not a partly filled array.
    EXPECT_EQ(d.FromXml(six), ZQAPI_E_INTERNAL);
    std::u16string eight = Edit(text, u"</bsids>", u"<bsid bbs=\"5\"/></bsids>");
    ASSERT_EQ(d.FromXml(eight), ZQAPI_OK);
    // The seventh entry still holds its 77; the added eighth one with 5 is ignored.
    EXPECT_EQ(d.m_L1Detail.m_BondedBsid[6], 77);

    // Fifteen "hnfblk".
    EXPECT_EQ(d.FromXml(Edit(text, u"<hnfblk hnfb=\"-2147483648\"/>\r\n", u"")), ZQAPI_E_INTERNAL);

    // A missing "fssl" after 28 stored attributes; an empty "mv".
    ZqAtsc3L1Basic basic;
    std::u16string basicText;
    SampleAtsc3(1, 0).m_L1Basic.ToXml(basicText);
    EXPECT_EQ(basic.FromXml(Edit(Edit(basicText, u" fssl=\"1\"", u""), u"fssf=\"0\"", u"fssf=\"1\"")),
              ZQAPI_E_INTERNAL);
    // Attributes go into the record one after another as they are read. "fssf" comes before the
    // lacking "fssl", so its new value stays although the read failed, while m_FirstSubSbsLast
    // keeps its initial false.
    EXPECT_TRUE(basic.m_FirstSubSbsFirst);
    EXPECT_FALSE(basic.m_FirstSubSbsLast);
    ZqAtsc3Bootstrap boot;
    EXPECT_EQ(boot.FromXml(u"<atsc3bootstrap mv=\"\" ns=\"1\"/>"), ZQAPI_E_INTERNAL);

    // "7x" reads 7, "true" reads false, 2 reads true.
    ASSERT_EQ(d.FromXml(Edit(Edit(text, u"mv=\"0\"", u"mv=\"7x\""), u"fsm=\"0\"", u"fsm=\"true\"")), ZQAPI_OK);
    EXPECT_EQ(d.m_Bootstrap.m_MinorVersion, 7);
    // Flags are read as numbers: "true" does not begin with a digit and counts as 0, while a
    // nonzero number such as 2 means true.
    EXPECT_FALSE(d.m_L1Basic.m_FirstSubMimo);
    ASSERT_EQ(d.FromXml(Edit(text, u"fsm=\"0\"", u"fsm=\"2\"")), ZQAPI_OK);
    EXPECT_TRUE(d.m_L1Basic.m_FirstSubMimo);

    // The second subframe lacks "snc": exactly one subframe stays.
    const std::size_t second = text.find(u"<atsc3l1subfd", text.find(u"<atsc3l1subfd") + 1);
    std::u16string noSnc = text;
    const std::size_t snc = noSnc.find(u" snc=", second);
    // Erases the attribute from its leading space to its closing quote. For a text like snc="1"
    // with that space, the quotes sit at offsets 5 and 7, so 7 + 1 = 8 characters go.
    noSnc.erase(snc, noSnc.find(u'"', noSnc.find(u'"', snc) + 1) + 1 - snc);
    EXPECT_EQ(d.FromXml(noSnc), ZQAPI_E_INTERNAL);
    // The list held two subframes from the read before. It is started anew and a subframe joins it
    // once it is complete, so the first stays and the failing one is not added.
    EXPECT_EQ(d.m_L1Detail.m_Subframes.size(), 1u);

    // A number that does not fit its field fails the read instead of wrapping.
    EXPECT_EQ(d.FromXml(Edit(text, u"mv=\"0\"", u"mv=\"4294967296\"")), ZQAPI_E_INTERNAL);
    // The twenty digits go beyond even the 64-bit range of this field, whose largest value is
    // 9223372036854775807.
    EXPECT_EQ(d.FromXml(Edit(text, u"aot=\"1234567890123\"", u"aot=\"99999999999999999999\"")), ZQAPI_E_INTERNAL);
}

// ---- DVB-T2 L1 -------------------------------------------------------------------------------------

ZqDvbT2L1Data SampleT2()
{
    ZqDvbT2L1Data d;
    d.m_P1Valid = true;
    d.m_FftMode = 5;
    // Differs on purpose from the three PLPs added below: the count and the list are separate in
    // the form, and reading must not adjust one to the other.
    d.m_NumPlp = 5;
    d.m_Rfs = {{0, 474000000}, {1, 482000000}};
    // Gives the ids 0, 10 and 20 with the codes 0, 1 and 2, so a changed order would show.
    for (int i = 0; i < 3; ++i) {
        ZqDvbT2L1Plp plp;
        plp.m_PlpId = i * 10;
        plp.m_PlpCod = i;
        d.m_Plps.push_back(plp);
    }
    d.m_AuxStreams = {{1, 2}, {3, 4}};
    return d;
}

TEST(DvbT2L1Form, FreshAndListsRoundTrip)
{
    EXPECT_EQ(RoundTrip(ZqDvbT2L1Data()), ZqDvbT2L1Data());
    std::u16string text;
    ZqDvbT2L1Data().ToXml(text);
    const std::string n = Narrow(text);
    EXPECT_EQ(n.rfind("<t2datal1>\r\n<t2p1 vld=\"0\" fft=\"-2147483648\" mis=\"-2147483648\" fef=\"-2147483648\" "
                                "prof=\"-2147483648\"/>\r\n<t2l1pre vld=\"0\" ", 0),
              0u);
    EXPECT_NE(n.find("<rfs/>\r\n<plps/>\r\n<auxs/>\r\n</t2l1post>"), std::string::npos);
    const ZqDvbT2L1Data sample = SampleT2();
    EXPECT_EQ(RoundTrip(sample), sample) << "PLPs keep their order";
}

TEST(DvbT2L1Form, ReadingEdgeCases)
{
    std::u16string text;
    SampleT2().ToXml(text);
    ZqDvbT2L1Data d;
    d.m_Plps.resize(9);
    ASSERT_EQ(d.FromXml(text), ZQAPI_OK);
    EXPECT_EQ(d.m_Plps.size(), 3u) << "lists are replaced, not appended to";
    EXPECT_EQ(d.m_NumPlp, 5);

    const std::size_t auxs = text.find(u"<auxs>");
    // Cuts the text before the last list and closes the two open elements by hand. The form stays
    // well formed and lacks just "auxs", which must be present even when it is empty.
    const std::u16string noAuxs = text.substr(0, auxs) + u"</t2l1post>\r\n</t2datal1>\r\n";
    EXPECT_EQ(d.FromXml(noAuxs), ZQAPI_E_INTERNAL);
    // After the failure the lists that stand before the lacking one hold their full contents.
    EXPECT_EQ(d.m_Plps.size(), 3u);
    EXPECT_EQ(d.m_Rfs.size(), 2u);

    EXPECT_EQ(d.FromXml(Edit(text, u"<rf rfi=\"1\" frq=\"482000000\"/>", u"<rf rfi=\"1\"/>")), ZQAPI_E_INTERNAL);
    // The first RF was complete and stays; the second, without its frequency, is not added.
    EXPECT_EQ(d.m_Rfs.size(), 1u);

    // The three edits separate odd values from an empty one: "2" is nonzero and so true, "x1" has
    // no leading number and reads as false, but an empty value fails the read.
    ASSERT_EQ(d.FromXml(Edit(text, u"<t2p1 vld=\"1\"", u"<t2p1 vld=\"2\"")), ZQAPI_OK);
    EXPECT_TRUE(d.m_P1Valid);
    ASSERT_EQ(d.FromXml(Edit(text, u"<t2p1 vld=\"1\"", u"<t2p1 vld=\"x1\"")), ZQAPI_OK);
    EXPECT_FALSE(d.m_P1Valid);
    EXPECT_EQ(d.FromXml(Edit(text, u"<t2p1 vld=\"1\"", u"<t2p1 vld=\"\"")), ZQAPI_E_INTERNAL);

    // "t2l1pre" before "t2p1" is not found.
    std::u16string pre = text.substr(text.find(u"<t2l1pre"), text.find(u"<t2l1post") - text.find(u"<t2l1pre"));
    // The piece reaches up to "<t2l1post", line break included, so the element moves as a whole
    // and stands ahead of "t2p1" in an otherwise unchanged form.
    std::u16string moved = Edit(text, pre, u"");
    moved = Edit(moved, u"<t2p1", pre + u"<t2p1");
    EXPECT_EQ(d.FromXml(moved), ZQAPI_E_INTERNAL);

    // Leaves an opening and a closing "rfs" tag with nothing but a line break between them, which
    // has to read as an empty list just like "<rfs/>".
    std::u16string noRf = Edit(Edit(text, u"<rf rfi=\"0\" frq=\"474000000\"/>\r\n", u""), u"<rf rfi=\"1\" frq=\"482000000\"/>\r\n", u"");
    ASSERT_EQ(d.FromXml(noRf), ZQAPI_OK);
    EXPECT_TRUE(d.m_Rfs.empty());
    EXPECT_EQ(d.m_Plps.size(), 3u);
}

// ---- DVB-C2 ------------------------------------------------------------------------------------------

TEST(DvbC2Form, ListsRoundTripInOrder)
{
    ZqDvbC2L1Part2Data d;
    d.m_NumDSlices = 3;
    for (int s = 0; s < 3; ++s) {
        ZqDvbC2DataSlice slice;
        slice.m_DSliceId = s;
        slice.m_OffsetLeft = -20 - s;
        slice.m_OffsetRight = 30;
        // Slice s gets s + 1 PLPs: id 0 in the first, 10 and 11 in the second, 20 to 22 in the
        // third. Lists of unequal length show whether a PLP ends up in the wrong slice.
        for (int p = 0; p <= s; ++p) {
            ZqDvbC2Plp plp;
            plp.m_PlpId = 10 * s + p;
            slice.m_Plps.push_back(plp);
        }
        d.m_DSlices.push_back(slice);
    }
    d.m_Notches = {{120, 12}, {300, 4}};
    d.m_ExtFlag = 1;  // not in the form
    ZqDvbC2L1Part2Data expected = d;
    // The form has no place for this member, so the record read back holds its initial 0 and not
    // the 1 set above.
    expected.m_ExtFlag = 0;
    EXPECT_EQ(RoundTrip(d), expected);

    ZqDvbC2PlpSigData sig;
    sig.m_NumPlps = 3;
    sig.m_Plps.resize(2);
    sig.m_Plps[0].m_PlpId = 1;
    sig.m_Plps[1].m_PlpId = 2;
    EXPECT_EQ(RoundTrip(sig), sig);
    EXPECT_EQ(RoundTrip(ZqDvbC2PlpSig()), ZqDvbC2PlpSig());
}

TEST(DvbC2Form, ReadingEdgeCases)
{
    ZqDvbC2L1Part2Data d;
    std::u16string text;
    ZqDvbC2L1Part2Data().ToXml(text);
    ASSERT_EQ(d.FromXml(text), ZQAPI_OK);
    // An empty notch list must still be written as an element; leaving the element out is an
    // error, not a short way to say that there are none.
    EXPECT_EQ(d.FromXml(Edit(text, u"<nos/>", u"")), ZQAPI_E_INTERNAL);

    ZqDvbC2L1Part2Data two;
    two.m_DSlices.resize(2);
    // Only the second slice gets a PLP, so " onw" occurs once in the text and the edit is sure to
    // hit that slice.
    two.m_DSlices[1].m_Plps.resize(1);
    two.ToXml(text);
    EXPECT_EQ(d.FromXml(Edit(text, u" onw=\"-2147483648\"", u"")), ZQAPI_E_INTERNAL);
    EXPECT_EQ(d.m_DSlices.size(), 1u) << "the slices before the failing one stay";

    ZqDvbC2PlpSigData sig;
    ASSERT_EQ(sig.FromXml(u"<c2psd np=\"3\"><plps><c2ps pid=\"1\" fec=\"0\" mod=\"2\" cr=\"3\" hc=\"4\"/></plps></c2psd>"),
              ZQAPI_OK);
    // The form claims three PLPs and holds one. The read accepts this, so the count cannot serve
    // as an index limit for the list.
    EXPECT_EQ(sig.m_NumPlps, 3);
    EXPECT_EQ(sig.m_Plps.size(), 1u);
}

// ---- ISDB-T, TPS, mode adaptation ----------------------------------------------------------------

TEST(IsdbtForm, LayersAndEdgeCases)
{
    EXPECT_EQ(RoundTrip(ZqIsdbtParsData()), ZqIsdbtParsData());
    ZqIsdbtParsData d;
    // An empty "layers" element is accepted and the layers keep their initial values, whereas the
    // form below without that element fails.
    ASSERT_EQ(d.FromXml(u"<isdbtpars bt=\"0\" tm=\"3\" gi=\"1\" prx=\"0\"><layers/></isdbtpars>"), ZQAPI_OK);
    EXPECT_EQ(d.m_Mode, 3);
    EXPECT_EQ(d.m_Layers[0], ZqIsdbtLayerData());
    EXPECT_EQ(d.FromXml(u"<isdbtpars bt=\"1\" tm=\"2\" gi=\"1\" prx=\"1\"/>"), ZQAPI_E_INTERNAL);
    // The attributes are stored before the children are looked up, so they have changed even
    // though the read failed.
    EXPECT_EQ(d.m_BroadcastType, 1);
    const std::u16string layer = u"<isdbtlay segm=\"1\" mod=\"2\" cr=\"3\" ti=\"4\"/>";
    ZqIsdbtParsData e;
    ASSERT_EQ(e.FromXml(u"<isdbtpars bt=\"0\" tm=\"3\" gi=\"1\" prx=\"0\"><layers>" + layer + layer + layer +
                        u"<isdbtlay segm=\"9\" mod=\"9\" cr=\"9\" ti=\"9\"/></layers></isdbtpars>"),
              ZQAPI_OK);
    // There is room for three layers. The fourth, filled with nines, is left out and does not
    // overwrite the third.
    EXPECT_EQ(e.m_Layers[2].m_NumSegments, 1);
    ZqIsdbtParsData f;
    EXPECT_EQ(f.FromXml(u"<isdbtpars bt=\"0\" tm=\"3\" gi=\"1\" prx=\"0\"><layers>" + layer +
                        u"<isdbtlay segm=\"5\" mod=\"2\" cr=\"3\"/></layers></isdbtpars>"),
              ZQAPI_E_INTERNAL);
    // The first layer was complete and is stored. The second lacks "ti", and even its readable
    // "segm" of 5 does not reach the record, unlike the attributes of the outer element, which are
    // kept one by one.
    EXPECT_EQ(f.m_Layers[0].m_NumSegments, 1);
    EXPECT_EQ(f.m_Layers[1], ZqIsdbtLayerData()) << "a failing layer keeps its values";
}

TEST(TpsAndModeAdaptationForms, Values)
{
    ZqTpsInfo t;
    // The constants are given in hexadecimal, but the form writes decimal: 0x30000 becomes 196608
    // and 0x2000000 becomes 33554432.
    t.m_TxMode = 0x30000;
    t.m_Hierarchy = 0x2000000;
    t.m_CellId = t.m_HpSignalling = t.m_LpSignalling = -1;
    std::u16string text;
    t.ToXml(text);
    EXPECT_NE(Narrow(text).find("mod=\"196608\" hier=\"33554432\" cid=\"-1\" hps=\"-1\" lps=\"-1\""), std::string::npos);
    EXPECT_EQ(RoundTrip(t), t);
    ZqTpsInfo u;
    EXPECT_EQ(u.FromXml(Edit(text, u" even=\"0\"", u"")), ZQAPI_E_INTERNAL);
    EXPECT_EQ(u.m_OddFrameBits, 0);
    // "even" is the last attribute, so the others were stored before its absence ended the read.
    EXPECT_EQ(u.m_Hierarchy, 0x2000000);
    // Reading a number stops at the first character that does not belong to it, so "48 q" gives
    // 48.
    ASSERT_EQ(u.FromXml(Edit(text, u"con=\"0\"", u"con=\"48 q\"")), ZQAPI_OK);
    EXPECT_EQ(u.m_Constellation, 48);

    ZqMaData m;
    m.m_Hem = true;
    m.m_Issy = 2;
    m.ToXml(text);
    EXPECT_EQ(Narrow(text), "<t2c2madata hem=\"1\" npd=\"0\" issy=\"2\" bfs=\"0\" to=\"0\" bufstat=\"0\"/>\r\n");
    EXPECT_EQ(RoundTrip(m), m);
    ZqMaData n;
    EXPECT_EQ(n.FromXml(Edit(text, u" bufstat=\"0\"", u"")), ZQAPI_E_INTERNAL);
    EXPECT_EQ(n.m_Issy, 2);
    ZqPlpNumBlocks b;
    // An attribute that is present but empty fails like an absent one. "nb" stands before it and
    // is already stored.
    EXPECT_EQ(b.FromXml(u"<t2plpblocks nb=\"1\" nbmin=\"\" nbmax=\"3\"/>"), ZQAPI_E_INTERNAL);
    EXPECT_EQ(b.m_NumBlocks, 1);
}

// ---- DVB-S2 input streams ---------------------------------------------------------------------------

TEST(S2IsiForms, ListsAndEdgeCases)
{
    // The ids are out of numeric order on purpose, as the list has to keep the order it was given
    // and must not be sorted.
    const ZqS2IsiList list{{5, 1, 200}};
    std::u16string text;
    list.ToXml(text);
    EXPECT_EQ(Narrow(text), "<s2Isi>\r\n<s2IsiIds id=\"5\"/>\r\n<s2IsiIds id=\"1\"/>\r\n<s2IsiIds id=\"200\"/>\r\n</s2Isi>\r\n");
    EXPECT_EQ(RoundTrip(list), list);

    ZqS2IsiSigData sig;
    sig.m_Isi = 3;
    sig.m_Pls.resize(2);
    sig.m_Pls[0].m_ModType = 32;
    sig.m_Pls[1].m_ModType = 33;
    EXPECT_EQ(RoundTrip(sig), sig);
    sig.m_Pls.clear();
    sig.ToXml(text);
    EXPECT_NE(Narrow(text).find("<s2pls/>"), std::string::npos);
    ZqS2IsiSigData back;
    // Four leftover entries make sure that reading an empty list clears the old one.
    back.m_Pls.resize(4);
    ASSERT_EQ(back.FromXml(text), ZQAPI_OK);
    EXPECT_TRUE(back.m_Pls.empty());
    EXPECT_EQ(back.FromXml(u"<s2isidata id=\"4\" fcnt=\"9\"/>"), ZQAPI_E_INTERNAL);
    // Here too the attributes are taken over before the lack of the "s2pls" element ends the read.
    EXPECT_EQ(back.m_Isi, 4);
    EXPECT_EQ(back.m_FrameCount, 9);
    ZqS2PlsData pls;
    pls.ToXml(text);
    EXPECT_EQ(Narrow(text), "<s2plsdata fc=\"-2147483648\" mt=\"-2147483648\" cr=\"-2147483648\" pl=\"-2147483648\" "
                            "ff=\"-2147483648\"/>\r\n");
}

// ---- stream selections and scan events ---------------------------------------------------------

TEST(StreamSelectionForms, Values)
{
    ZqStreamSelPars t2;
    // 4294967296 is 2^32, the smallest positive number that needs more than 32 bits, so it proves
    // that the id keeps its full width in both directions.
    t2.m_Id = 4294967296LL;
    t2.m_StreamType = 16;
    t2.m_T2Plp = {3, 0};
    std::u16string text;
    ASSERT_EQ(t2.ToXml(text), ZQAPI_OK);
    EXPECT_EQ(Narrow(text), "<strselpar id=\"4294967296\" tp=\"16\">\r\n<t2sel pid=\"3\" cid=\"0\"/>\r\n</strselpar>\r\n");
    EXPECT_EQ(RoundTrip(t2), t2);

    ZqStreamSelPars s;
    // This type has no selection element: none is written, and one found in the text, as in the
    // read below, is ignored without an error.
    s.m_StreamType = 15;
    s.ToXml(text);
    EXPECT_EQ(Narrow(text), "<strselpar id=\"0\" tp=\"15\"/>\r\n");
    EXPECT_EQ(s.FromXml(u"<strselpar id=\"1\" tp=\"15\"><t2sel pid=\"3\" cid=\"0\"/></strselpar>"), ZQAPI_OK);
    // Type 7 does need its selection element, so the read fails, yet id and type have already been
    // replaced.
    EXPECT_EQ(s.FromXml(u"<strselpar id=\"2\" tp=\"7\"/>"), ZQAPI_E_INTERNAL);
    EXPECT_EQ(s.m_Id, 2);
    EXPECT_EQ(s.m_StreamType, 7);
    s.m_StreamType = 6;
    text = u"keep";
    // A type without a form is refused before the output is touched, so the caller's text stays.
    // Reading such a type gives the same code, but the id is stored first.
    EXPECT_EQ(s.ToXml(text), ZQAPI_E_NOT_IMPLEMENTED);
    EXPECT_EQ(text, u"keep");
    EXPECT_EQ(s.FromXml(u"<strselpar id=\"3\" tp=\"6\"/>"), ZQAPI_E_NOT_IMPLEMENTED);
    EXPECT_EQ(s.m_Id, 3);

    std::vector<ZqStreamSelPars> list;
    // The text is a plain run of elements without a common root. The second lacks "tp" and ends
    // the read, while the entry before it stays in the list.
    EXPECT_EQ(StreamSelParsFromXml(u"<strselpar id=\"1\" tp=\"0\"/><strselpar id=\"2\"/>", list), ZQAPI_E_INTERNAL);
    EXPECT_EQ(list.size(), 1u);
    // Empty text means an empty list and not an error, and the entry left from the call before is
    // removed.
    EXPECT_EQ(StreamSelParsFromXml(u"", list), ZQAPI_OK);
    EXPECT_TRUE(list.empty());

    std::int32_t isi = 9;
    S2IsiSelToXml(17, text);
    EXPECT_EQ(S2IsiSelFromXml(isi, text), ZQAPI_OK);
    EXPECT_EQ(isi, 17);
    // The value is assigned only on success, so the 17 from the read before survives the failure.
    EXPECT_EQ(S2IsiSelFromXml(isi, u"<s2sel/>"), ZQAPI_E_INTERNAL);
    EXPECT_EQ(isi, 17);
}

TEST(ScanProgressForms, Values)
{
    // The event carries complete demodulator parameters as a child element. Its type 11 is what
    // makes GetT2Pars return a record instead of null.
    ZqBlindScanProgress b;
    ASSERT_EQ(b.FromXml(u"<BSprog evnt=\"1\" chf=\"1\" res=\"0\" frq=\"474000000\"><ZqDemodPars mod=\"11\">"
                        u"<T2 bw=\"4\" prof=\"0\"/></ZqDemodPars></BSprog>"),
              ZQAPI_OK);
    EXPECT_TRUE(b.m_ChannelFound);
    EXPECT_EQ(b.m_FreqHz, 474000000);
    ASSERT_NE(b.m_DemodPars.GetT2Pars(), nullptr);
    EXPECT_EQ(b.m_DemodPars.GetT2Pars()->m_Bandwidth, 4);
    ZqBlindScanProgress c;
    // Without the parameter element the read fails, but the four attributes are stored by then; a
    // "chf" of 2 counts as true like any nonzero flag.
    EXPECT_EQ(c.FromXml(u"<BSprog evnt=\"5\" chf=\"2\" res=\"7\" frq=\"1\"/>"), ZQAPI_E_INTERNAL);
    EXPECT_TRUE(c.m_ChannelFound);
    EXPECT_EQ(c.m_Event, 5);
    EXPECT_EQ(c.m_FreqHz, 1);
    ZqSpectrumScanProgress s;
    ASSERT_EQ(s.FromXml(u"<SPSprog evnt=\"1\" res=\"0\" frq=\"12000000000\" lvl=\"-40\"/>"), ZQAPI_OK);
    // Twelve thousand million is above the 32-bit limit of 2147483647, so the frequency needs a
    // 64-bit field.
    EXPECT_EQ(s.m_FreqHz, 12000000000LL);
    ZqSpectrumScanProgress t;
    EXPECT_EQ(t.FromXml(u"<SPSprog evnt=\"1\" res=\"3\" frq=\"5\"/>"), ZQAPI_E_INTERNAL);
    EXPECT_EQ(t.m_Result, 3);
    // The level is the attribute that is lacking, so it keeps its initial 0, while the result read
    // before it is stored.
    EXPECT_EQ(t.m_Level, 0);
}

}  // namespace

}  // namespace RecordFormsTestLocal
