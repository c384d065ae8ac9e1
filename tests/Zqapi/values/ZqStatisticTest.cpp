/*
 * Exercises the statistic value class, the table that gives each identifier its value type, and
 * the XML form both are exchanged in. An identifier is looked up in the table to get a value type,
 * and that type decides which getters and setters work and which kind of record the statistic owns
 * through its raw pointer. The tests go from the table through typed access and deep copying to
 * writing and reading single forms and lists. Failure paths get as much room as the good ones,
 * because what stays in the object, the string or the array after an error is part of the
 * contract.
 */
#include "Zqapi/values/StatisticTable.h"
#include "Zqapi/values/ZqStatistic.h"
#include "tests/SelfAssign.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ZqStatisticTestLocal {

using namespace Zqapi;

namespace {

// Cuts each UTF-16 unit down to one char, which is faithful only for ASCII text such as the forms
// compared here.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST(StatisticTable, RowsAsTheReceiversGiveThem)
{
    std::set<int> ids;
    for (int i = 0; i < kStatisticCount; ++i) {
        const StatisticInfo& row = StatisticTable[i];
        EXPECT_TRUE(ids.insert(row.m_Id).second) << row.m_Id;
        // Widens the narrow name char by char, so the two name columns of a row have to hold the
        // same ASCII text.
        EXPECT_EQ(std::u16string(row.m_WName), std::u16string(row.m_Name, row.m_Name + std::string(row.m_Name).size()));
        // The records' value types follow their identifiers, but for the DAB ensemble (776, type
        // 13) and the Viterbi statistics (777, type 12), which stand the other way round.
        if (row.m_Id >= 768 && row.m_Id != 776 && row.m_Id != 777) {
            // For example 768 gives type 4, 770 gives 6 and 785 gives 21. By this rule 776 would
            // be 12 and 777 would be 13, hence the exception.
            EXPECT_EQ(row.m_ValueType, row.m_Id - 764) << row.m_Id;
        }
    }
    // The array has one entry more than kStatisticCount: a closing row with identifier 0, which
    // the count leaves out.
    EXPECT_EQ(StatisticTable[kStatisticCount].m_Id, 0);
    EXPECT_STREQ(StatisticTable[kStatisticCount].m_Name, "Undef.");
    EXPECT_STREQ(StatisticTable[kStatisticCount].m_Description, "Undefined");
    EXPECT_EQ(StatisticTable[0].m_Id, 3);
    EXPECT_EQ(StatisticTable[kStatisticCount - 1].m_Id, 777);

    struct Row {
        int id, type;
        const char* name;
        const char* description;
    };
    const Row rows[] = {
        {5, 3, "RfLvlChan", "Rf level channel"},
        {7, 3, "RfLvlUncalib", "Rf Level uncalibrated (dBmv)"},
        {262, 3, "MER", "Modulation error ratio"},
        {267, 2, "FreqShift", "Frequency shift Hz"},
        {272, 3, "Es/N0", "Es/N0"},
        {277, 3, "OverflowErrCnt", "SDI kernel<>api overflow count"},
        {517, 1, "SpectrumInv", "Spectrum inverted"},
        {519, 1, "StreamLock", "Stream Locked"},
        {780, 16, "DAB-TII", "DAB transmitter identifiation information"},
        {782, 18, "T2-TXID", "DVB-T2 transmitter identifiation information"},
        {781, 17, "A3L1Data", "ATSC 3.0 Layer-1 data"},
        {785, 21, "S2IsiSig", "DVB-S2 Isi signal data"},
    };
    for (const Row& r : rows) {
        const StatisticInfo* row = FindStatistic(r.id);
        ASSERT_NE(row, nullptr) << r.id;
        EXPECT_EQ(row->m_ValueType, r.type);
        EXPECT_STREQ(row->m_Name, r.name);
        EXPECT_STREQ(row->m_Description, r.description);
    }
    // Identifier 0 belongs to the closing row but is still reported as not found, just like 4,
    // which has no row.
    EXPECT_EQ(FindStatistic(0), nullptr);
    EXPECT_EQ(FindStatistic(4), nullptr);
}

TEST(ZqStatistic, IdentifiersAndClearing)
{
    ZqStatistic s;
    EXPECT_EQ(s.m_ValueType, 0);
    EXPECT_EQ(s.m_XtraId[3], -1);
    EXPECT_EQ(s.SetId(262), ZQAPI_OK);
    EXPECT_EQ(s.m_ValueType, 3);
    EXPECT_EQ(s.m_ValueInt, 0);
    // Marks an extra identifier so that the next SetId can be seen to put it back to -1 along with
    // changing the type.
    s.m_XtraId[0] = 7;
    EXPECT_EQ(s.SetId(781), ZQAPI_OK);
    EXPECT_EQ(s.m_ValueType, 17);
    EXPECT_EQ(s.m_pValue, nullptr);
    EXPECT_EQ(s.m_XtraId[0], -1);
    EXPECT_EQ(s.SetValueAtsc3L1(ZqAtsc3L1Data()), ZQAPI_OK);
    ASSERT_NE(s.m_pValue, nullptr);
    // The owned record is freed before the lookup, also when it fails (ASan would see a leak).
    EXPECT_EQ(s.SetId(4), ZQAPI_E_NOT_FOUND);
    // After a failed lookup the statistic holds identifier 0 and type 0, neither the requested 4
    // nor the former 781.
    EXPECT_EQ(s.m_StatId, 0);
    EXPECT_EQ(s.m_ValueType, 0);
    EXPECT_EQ(s.SetId(0), ZQAPI_E_NOT_FOUND);
    // The constructor has no return code, so an unknown identifier shows only as value type 0.
    EXPECT_EQ(ZqStatistic(999).m_ValueType, 0);
    EXPECT_EQ(ZqStatistic(770).m_ValueType, 6);
}

TEST(ZqStatistic, GettersAndSettersCheckTheValueType)
{
    ZqStatistic d(267);  // double
    // A setter of the wrong type returns the error and also records it in m_Result; a getter of
    // the wrong type, below, only returns it and leaves both m_Result and the output argument as
    // they were.
    EXPECT_EQ(d.SetValueInt(5), ZQAPI_E_INVALID_TYPE);
    EXPECT_EQ(d.m_Result, ZQAPI_E_INVALID_TYPE);
    d.m_Result = 0;
    std::int32_t i = 42;
    EXPECT_EQ(d.GetValueInt(i), ZQAPI_E_INVALID_TYPE);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(d.m_Result, 0u);
    EXPECT_EQ(d.SetValueDouble(2.5), ZQAPI_OK);

    ZqStatistic n(262);
    n.SetValueInt(-12);
    // A getter of the right type hands out the value and then returns the stored m_Result. Here i
    // becomes -12 although the call returns an error code, so a caller can't take that code to
    // mean that i was not written.
    n.m_Result = ZQAPI_E_NOT_SUPPORTED;
    EXPECT_EQ(n.GetValueInt(i), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(i, -12);
    EXPECT_EQ(n.SetValueInt(3), ZQAPI_OK);
    EXPECT_EQ(n.m_Result, ZQAPI_E_NOT_SUPPORTED) << "a setter leaves the result alone";

    ZqStatistic b(512);
    bool flag = false;
    EXPECT_EQ(b.SetValueBool(true), ZQAPI_OK);
    EXPECT_EQ(b.GetValueBool(flag), ZQAPI_OK);
    EXPECT_TRUE(flag);

    ZqStatistic t2(770);
    ZqDvbT2L1Data* record = nullptr;
    // A record getter succeeds even when no record has been set, so callers have to test the
    // pointer as well as the result.
    EXPECT_EQ(t2.GetValueT2L1(record), ZQAPI_OK);
    EXPECT_EQ(record, nullptr);
    ZqDvbT2L1Data value;
    value.m_NumPlp = 2;
    EXPECT_EQ(t2.SetValueT2L1(value), ZQAPI_OK);
    t2.GetValueT2L1(record);
    ASSERT_NE(record, nullptr);
    // The getter gives the address of the record the statistic owns, not a copy. Setting again
    // overwrites that record in place, so a pointer fetched earlier stays valid and now shows 3
    // instead of 2.
    value.m_NumPlp = 3;
    EXPECT_EQ(t2.SetValueT2L1(value), ZQAPI_OK);
    ZqDvbT2L1Data* again = nullptr;
    t2.GetValueT2L1(again);
    EXPECT_EQ(again, record) << "a second set reuses the record";
    EXPECT_EQ(again->m_NumPlp, 3);
    ZqAtsc3L1Data* wrong = nullptr;
    EXPECT_EQ(t2.GetValueAtsc3L1(wrong), ZQAPI_E_INVALID_TYPE);
    EXPECT_EQ(t2.SetValueTps(ZqTpsInfo()), ZQAPI_E_INVALID_TYPE);
}

TEST(ZqStatistic, EachRecordTypeCopiesDeeply)
{
    // Every record value type: set, copy, change the copy's record, the source keeps its own.
    ZqStatistic c2(768);
    ZqDvbC2L1Part2Data c2v;
    c2v.m_DSlices.resize(1);
    c2.SetValueC2L1P2(c2v);
    ZqStatistic c2s(769);
    c2s.SetValueC2PlpSig(ZqDvbC2PlpSigData());
    ZqStatistic isdbt(771);
    isdbt.SetValueIsdbtPars(ZqIsdbtParsData());
    ZqStatistic ldpc(772);
    ldpc.SetValueLdpcStats(ZqLdpcStats());
    ZqStatistic ma(773);
    ma.SetValueMaData(ZqMaData());
    ZqStatistic mas(774);
    mas.SetValueMaStats(ZqMaStats());
    ZqStatistic nb(775);
    nb.SetValuePlpNumBlocks(ZqPlpNumBlocks());
    ZqStatistic dab(776);
    ZqDabEnsembleInfo ens;
    ens.m_Label = u"Ensemble";
    ens.m_Services.resize(2);
    ens.m_SubChannels[3].m_BitRate = 128;
    dab.SetValueDabEnsemble(ens);
    ZqStatistic vit(777);
    vit.SetValueVitStats(ZqVitStats());
    ZqStatistic rs(778);
    rs.SetValueRsStats(ZqRsStats());
    ZqStatistic tps(779);
    tps.SetValueTps(ZqTpsInfo());
    ZqStatistic tii(780);
    tii.SetValueDabTii(ZqDabTiiList(3));
    ZqStatistic a3(781);
    ZqAtsc3L1Data l1;
    l1.m_L1Detail.m_Subframes.resize(2);
    l1.m_L1Detail.m_Subframes[0].m_Plps.resize(3);
    a3.SetValueAtsc3L1(l1);
    ZqStatistic t2tx(782);
    t2tx.SetValueT2TxId(ZqT2TxIdList(2));
    ZqStatistic a3tx(783);
    a3tx.SetValueA3TxId(ZqAtsc3TxIdInfo());
    ZqStatistic isi(784);
    // The record is put in place directly instead of through a setter. The statistic owns it from
    // here on and frees it, so the test must not delete it.
    isi.m_pValue = new ZqS2IsiList{{1, 2}};
    ZqStatistic sig(785);
    sig.m_pValue = new ZqS2IsiSigData();

    ZqStatistic* all[] = {&c2, &c2s, &isdbt, &ldpc, &ma, &mas, &nb, &dab, &vit, &rs, &tps, &tii, &a3, &t2tx, &a3tx, &isi, &sig};
    for (ZqStatistic* s : all) {
        ASSERT_NE(s->m_pValue, nullptr) << s->m_StatId;
        const ZqStatistic copy(*s);
        // Two statistics with the same address would both free the record when they are destroyed.
        EXPECT_NE(copy.m_pValue, s->m_pValue) << s->m_StatId;
        EXPECT_EQ(copy.m_ValueType, s->m_ValueType);
        ZqStatistic assigned;
        assigned = copy;
        // An assignment that freed its own record before copying from the source would lose the
        // value here.
        QvTest::AssignToItself(assigned);  // changes nothing
        EXPECT_NE(assigned.m_pValue, nullptr);
    }
    ZqStatistic copy = a3;
    ZqAtsc3L1Data* mine = nullptr;
    copy.GetValueAtsc3L1(mine);
    // Adds a fourth PLP two vectors deep in the copy. The source must still count three, which
    // shows that the nested vectors were copied too.
    mine->m_L1Detail.m_Subframes[0].m_Plps.emplace_back();
    ZqAtsc3L1Data* source = nullptr;
    a3.GetValueAtsc3L1(source);
    EXPECT_EQ(source->m_L1Detail.m_Subframes[0].m_Plps.size(), 3u);
    EXPECT_EQ(mine->m_L1Detail.m_Subframes[0].m_Plps.size(), 4u);
    const ZqStatistic dabCopy = dab;
    EXPECT_EQ(*dabCopy.Record<ZqDabEnsembleInfo>(), ens);
    // A record type without a record is a valid state, and copying it must not create one.
    ZqStatistic empty781(781);
    const ZqStatistic emptyCopy = empty781;
    EXPECT_EQ(emptyCopy.m_pValue, nullptr);
}

TEST(ZqStatisticForm, GoldenTextsAndTheirReadBack)
{
    ZqStatistic mer(262);
    mer.SetValueInt(-12);
    std::u16string text;
    ASSERT_EQ(mer.ToXml(text), ZQAPI_OK);
    // The attribute order, the four extra identifiers, the value last and the closing CR LF are
    // all fixed by this text.
    EXPECT_EQ(Narrow(text),
              "<zqstat res=\"0\" sid=\"262\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"3\" int=\"-12\"/>\r\n");

    ZqStatistic shift(267);
    shift.SetValueDouble(3.14159265);
    shift.m_XtraId[0] = 4;
    ASSERT_EQ(shift.ToXml(text), ZQAPI_OK);
    ZqStatistic back;
    ASSERT_EQ(back.FromXml(text), ZQAPI_OK);
    // Doubles are written with six significant digits, so 3.14159265 returns as 3.14159 and a
    // round trip is not exact.
    EXPECT_DOUBLE_EQ(back.m_ValueDouble, 3.14159);
    EXPECT_EQ(back.m_XtraId[0], 4);

    ZqStatistic a3(781);
    ASSERT_EQ(a3.ToXml(text), ZQAPI_OK);
    // Without a record the form has no child element, and reading it back gives type 17 with a
    // null pointer again. Reading into the used object also replaces the double it held before.
    EXPECT_EQ(Narrow(text),
              "<zqstat res=\"0\" sid=\"781\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"17\"/>\r\n");
    ASSERT_EQ(back.FromXml(text), ZQAPI_OK);
    EXPECT_EQ(back.m_ValueType, 17);
    EXPECT_EQ(back.m_pValue, nullptr);
}

TEST(ZqStatisticForm, RecordValuesRoundTrip)
{
    ZqStatistic isi(784);
    isi.m_pValue = new ZqS2IsiList{{5, 1, 200}};
    ZqStatistic sig(785);
    ZqS2IsiSigData sd;
    sd.m_Isi = 5;
    sd.m_FrameCount = 1000;
    sd.m_Pls.push_back({10, 32, 2, 1, 0});
    sd.m_Pls.push_back({20, 33, 4, 0, 8});
    sig.m_pValue = new ZqS2IsiSigData(sd);
    ZqStatistic blocks(775);
    blocks.SetValuePlpNumBlocks({7, 5, 9});
    ZqStatistic tps(779);
    ZqTpsInfo tv;
    tv.m_TxMode = 0x30000;
    tv.m_CellId = -1;
    tps.SetValueTps(tv);
    // The array holds deep copies, so the originals remain independent for the comparisons below.
    const ZqStatistic in[] = {isi, sig, blocks, tps};
    std::u16string text;
    ASSERT_EQ(StatisticsToXml(in, 4, text), ZQAPI_OK);
    // A null array pointer asks StatisticsFromXml to allocate the array; the caller then owns it
    // and releases it with delete[].
    ZqStatistic* out = nullptr;
    int count = 0;
    ASSERT_EQ(StatisticsFromXml(text, &out, count), ZQAPI_OK);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(*out[0].Record<ZqS2IsiList>(), *isi.Record<ZqS2IsiList>());
    EXPECT_EQ(*out[1].Record<ZqS2IsiSigData>(), sd) << "the PL signalling keeps its order";
    EXPECT_EQ(*out[2].Record<ZqPlpNumBlocks>(), (ZqPlpNumBlocks{7, 5, 9}));
    EXPECT_EQ(*out[3].Record<ZqTpsInfo>(), tv);
    delete[] out;
}

TEST(ZqStatisticForm, ReadingFailures)
{
    ZqStatistic s;
    // The value type is taken from vt, not looked up from sid, and is stored before it is judged.
    // That is why 25 remains in the object after the error.
    EXPECT_EQ(s.FromXml(u"<zqstat res=\"0\" sid=\"1\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"25\"/>"),
              ZQAPI_E_INVALID_TYPE);
    EXPECT_EQ(s.m_ValueType, 25);
    EXPECT_EQ(s.FromXml(u"<zqstat res=\"0\" sid=\"1\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"-1\"/>"),
              ZQAPI_E_INVALID_TYPE);
    // xid2 is missing. What precedes it has been taken over (res, sid, xid1), while the value type
    // stays 0 although the form says 3.
    EXPECT_EQ(s.FromXml(u"<zqstat res=\"4119\" sid=\"262\" xid0=\"3\" xid1=\"4\" xid3=\"-1\" vt=\"3\" int=\"1\"/>"),
              ZQAPI_E_INTERNAL);
    EXPECT_EQ(s.m_Result, 4119u);
    EXPECT_EQ(s.m_StatId, 262);
    EXPECT_EQ(s.m_XtraId[1], 4);
    EXPECT_EQ(s.m_ValueType, 0);
    EXPECT_EQ(s.FromXml(u"<zqstat res=\"0\" sid=\"262\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"3\"/>"),
              ZQAPI_E_INTERNAL);
    // Types that can't be read fail with different codes: 8 is reported as not supported, 16 as an
    // invalid type. Callers that tell the two apart depend on this.
    EXPECT_EQ(s.FromXml(u"<zqstat res=\"0\" sid=\"772\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"8\"/>"),
              ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(s.FromXml(u"<zqstat res=\"0\" sid=\"780\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"16\"/>"),
              ZQAPI_E_INVALID_TYPE);
    EXPECT_EQ(s.FromXml(u"<other/>"), ZQAPI_E_INTERNAL);
    // A record child that fails stays attached and is released with the statistic.
    EXPECT_EQ(s.FromXml(u"<zqstat res=\"0\" sid=\"775\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"11\">"
                        u"<t2plpblocks nb=\"1\"/></zqstat>"),
              ZQAPI_E_INTERNAL);
    ASSERT_NE(s.m_pValue, nullptr);
    EXPECT_EQ(s.Record<ZqPlpNumBlocks>()->m_NumBlocks, 1);
}

TEST(ZqStatisticForm, WritingFailures)
{
    // None of these statistics gets a record, so the code follows from the value type alone.
    // Compare 781, which is written without trouble when it has no record.
    const std::pair<int, ZQAPI_RESULT> cases[] = {{772, ZQAPI_E_NOT_SUPPORTED}, {774, ZQAPI_E_NOT_SUPPORTED},
                                                  {783, ZQAPI_E_NOT_SUPPORTED}, {777, ZQAPI_E_INVALID_TYPE},
                                                  {776, ZQAPI_E_INVALID_TYPE},  {778, ZQAPI_E_INVALID_TYPE},
                                                  {780, ZQAPI_E_INVALID_TYPE},  {782, ZQAPI_E_INVALID_TYPE}};
    for (const auto& [id, code] : cases) {
        ZqStatistic s(id);
        std::u16string text = u"unchanged";
        EXPECT_EQ(s.ToXml(text), code) << id;
        // A failed single write leaves the caller's string alone, whereas a failed list write,
        // below, empties it even though its first entry could be written.
        EXPECT_EQ(text, u"unchanged");
    }
    ZqStatistic list[3] = {ZqStatistic(262), ZqStatistic(776), ZqStatistic(5)};
    std::u16string text = u"x";
    EXPECT_EQ(StatisticsToXml(list, 3, text), ZQAPI_E_INVALID_TYPE);
    EXPECT_TRUE(text.empty());
}

TEST(ZqStatisticForm, Lists)
{
    ZqStatistic three[3] = {ZqStatistic(262), ZqStatistic(5), ZqStatistic(512)};
    std::u16string text;
    ASSERT_EQ(StatisticsToXml(three, 3, text), ZQAPI_OK);
    // For a caller's array the count passed in is its capacity. Three entries don't fit into two
    // slots, and the count stays 2 rather than reporting the size needed.
    ZqStatistic two[2];
    ZqStatistic* array = two;
    int count = 2;
    EXPECT_EQ(StatisticsFromXml(text, &array, count), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(count, 2);
    ZqStatistic* created = nullptr;
    count = 0;
    ASSERT_EQ(StatisticsFromXml(text, &created, count), ZQAPI_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(created[2].m_StatId, 512);
    delete[] created;
    created = nullptr;
    ASSERT_EQ(StatisticsFromXml(u"", &created, count), ZQAPI_OK);
    EXPECT_EQ(count, 0);
    // A list of zero entries still gives a non-null array, which has to be released like any
    // other.
    EXPECT_NE(created, nullptr);
    delete[] created;
    // A failing entry: a created array is released, a caller's keeps what was read.
    const std::u16string bad = text + u"<zqstat res=\"0\"/>";
    created = nullptr;
    EXPECT_EQ(StatisticsFromXml(bad, &created, count), ZQAPI_E_INTERNAL);
    EXPECT_EQ(created, nullptr);
    EXPECT_EQ(count, 0);
    // Four slots are enough for the four entries, so the failure comes from the last entry and not
    // from the capacity. The count is set to 0 although the first entries remain readable in the
    // array.
    ZqStatistic four[4];
    array = four;
    count = 4;
    EXPECT_EQ(StatisticsFromXml(bad, &array, count), ZQAPI_E_INTERNAL);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(four[1].m_StatId, 5);
}

}  // namespace

}  // namespace ZqStatisticTestLocal
