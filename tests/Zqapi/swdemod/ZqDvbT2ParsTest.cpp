// DVB-T2 parameters: defaults, PLP records, equality, the check against rules of EN 302 755
// worked out by hand, the conversion for the kit, and T2-MI detection with its rate estimate on
// a stream built from TS 102 773 at a known rate.

#include "SwDemodTestSupport.h"

#include "Zqapi/swdemod/ModControl.h"
#include "Zqapi/swdemod/ModPars.h"
#include "Zqapi/swdemod/ZqDvbT2Pars.h"

#include <gtest/gtest.h>


namespace ZqDvbT2ParsTest {

using namespace Zqapi;
using namespace SwDemodTestSupport;

// The number of PLP records and the number of PLPs in use are separate: resizing the records
// leaves m_NumPlps at 1, so a caller who wants more PLPs sets both.
TEST(ZqDvbT2Pars, RecordsAndDefaults)
{
    ZqDvbT2Pars p;
    // Both values lie outside 1 to 255, and Init answers each with the full 255 records, for the
    // base and the further component alike. So 0 does not become 1, nor does it give an empty
    // list.
    for (int n : {0, 300}) {
        p.Init(n);
        EXPECT_EQ(255u, p.m_Plps.size()) << n;
        EXPECT_EQ(255u, p.m_PlpInputs.size()) << n;
        EXPECT_EQ(255u, p.m_Other.m_Plps.size()) << n;
        EXPECT_EQ(1, p.m_NumPlps);
    }
    p.Init(1);
    // SetNumPlpRecords returns an error for a count outside 1 to 255, where Init falls back to
    // 255.
    EXPECT_EQ(ZQAPI_E_INVALID_ARG, p.SetNumPlpRecords(256));
    EXPECT_EQ(ZQAPI_E_INVALID_ARG, p.SetNumPlpRecords(0));
    // Marks the one existing record, so that growing from 1 to 3 shows what is kept and what is
    // filled in: record 0 stays at 9, while the new records 1 and 2 take their index as
    // identifier.
    p.m_Plps[0].m_Id = 9;
    ASSERT_EQ(ZQAPI_OK, p.SetNumPlpRecords(3));
    EXPECT_EQ(9, p.m_Plps[0].m_Id);  // kept
    EXPECT_EQ(1, p.m_Plps[1].m_Id);
    EXPECT_EQ(2, p.m_Plps[2].m_Id);
    // The inputs are resized together with the PLP records, and each new one points at the PLP of
    // the same index.
    EXPECT_EQ(2, p.m_PlpInputs[2].m_PlpIndex);
    EXPECT_EQ(1, p.m_NumPlps);
    // The in-band list of record n: every identifier 0 to 254 but n.
    EXPECT_EQ(0, p.m_Plps[2].m_OtherPlpInBand[0]);
    // Record 2 leaves itself out, so its list runs 0, 1, 3, 4 and so on. From entry 2 on, each
    // value is its position plus one, and the last of the 254 entries, 253, holds 254.
    EXPECT_EQ(3, p.m_Plps[2].m_OtherPlpInBand[2]);
    EXPECT_EQ(254, p.m_Plps[2].m_OtherPlpInBand[253]);
    EXPECT_EQ(12421, p.m_NetworkId);
    EXPECT_EQ(32769, p.m_T2SystemId);
    EXPECT_EQ(4096, p.m_T2MiPid);
    EXPECT_EQ(4097, p.m_T2MiPid2);
}

// Each step starts again from b = a and changes one thing, so a result can be put down to a single
// field. Three comparisons are told apart: Equal, IsEqual with its flag, and the operators.
TEST(ZqDvbT2Pars, EqualityAndIdentifiers)
{
    ZqDvbT2Pars a, b;
    EXPECT_TRUE(a.Equal(b));
    b.m_NetworkId = 1;
    // The second argument says whether identifiers are ignored: with false the changed network
    // identifier makes the records differ, with true they still match. Only the low byte of the
    // result is looked at.
    EXPECT_EQ(0, b.IsEqual(a, false) & 0xFF);
    EXPECT_EQ(1, b.IsEqual(a, true) & 0xFF);
    EXPECT_TRUE(a != b);
    b = a;
    b.m_RfChanFreqs[3] = 5;  // beyond the number of frequencies
    // Index 3 lies past the frequencies in use, so what is left in the unused entries must not
    // make two records differ.
    EXPECT_EQ(1, b.IsEqual(a, false) & 0xFF);
    b = a;
    b.m_FefLength = 1;  // FEF fields count only with FEF on
    EXPECT_TRUE(a.Equal(b));
    // b still holds length 1 and a its default. Turning FEF on in both makes that existing
    // difference count, without touching the length again.
    b.m_FefEnable = a.m_FefEnable = true;
    EXPECT_FALSE(a.Equal(b));
    b = a;
    b.m_Other.m_GuardInterval = 3;  // the further component counts only when there is one
    EXPECT_TRUE(a.Equal(b));
    // The guard interval already differs here. Raising the count in both records, not in one,
    // keeps the count itself from being the cause of the inequality.
    a.m_NumOtherComps = b.m_NumOtherComps = 1;
    EXPECT_FALSE(a.Equal(b));
    // With a further component in play, use Equal: == gives true here although m_Other differs.
    EXPECT_TRUE(a == b);  // the base comparison sees the base part only
}

// One case of the frame-structure check; the default record is 8 MHz, 32K, guard 1/128, PP7,
// 59 data symbols (T = 7/64 us, T_s = 32768 x 129/128 x T = 3612 us).
struct T2Case {
    // Printed when the case fails, as the loop gives no other hint which row it was.
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture; an edit works on
    // nothing but the record it is given.
    void (*edit)(ZqDvbT2Pars&);
    // The exact code expected, not just success or failure, so a row also shows which rule refuses
    // the record.
    ZQAPI_RESULT result;
};

// Rows that change several fields do so to leave one rule broken. The 1K and 2K rows, for
// instance, turn m_BwtExt off, because the 4K rows show that the extension is refused by itself at
// a small FFT size. Limits come in pairs, the last value accepted and the first refused, such as
// 68 and 69 data symbols at 8 MHz. When adding a row, check that no other rule catches the record
// first.
TEST(ZqDvbT2Pars, FrameStructureRules)
{
    // Frame lengths worked out by hand: T_F = (N_P2 + L_data) x T_s + 2048 T.
    // 8 MHz 32K 1/128: T_s = 33024 x 0.109375 us = 3612 us, P1 0.224 ms, N_P2 1:
    //   L_data 68: 69 x 3.612 + 0.224 = 249.452 ms (fits); 69: 70 x 3.612 + 0.224 = 253.064 ms.
    // 7 MHz 32K 1/128: T_s = 33024 x 0.125 = 4128 us: L_data 59 gives 60 x 4.128 + 0.256 = 247.936 ms,
    //   60 gives 251.824 ms.
    // 8 MHz 8K 1/4 PP1: T_s = 10240 x 0.109375 = 1120 us, N_P2 2: L_data 221 gives 223 x 1.12 +
    //   0.224 = 249.984 ms, 222 gives 251.104 ms.
    // Time-interleaver memory 2^19 + 2^15 = 557056 cells: 256-QAM 64800-bit blocks of 8100 cells,
    //   202 blocks over 3 TI-blocks: 68 x 8100 = 550800 (fits); over 2: 101 x 8100 = 818100.
    //   QPSK 16200-bit blocks of 8100 cells: 68 blocks in one TI-block fit, 69 do not.
    const T2Case cases[] = {
        {"defaults", [](ZqDvbT2Pars&) {}, ZQAPI_OK},
        {"two PLPs, one record", [](ZqDvbT2Pars& p) { p.Init(1); p.m_NumPlps = 2; }, ZQAPI_E_NUM_PLP},
        {"1K with 1/128", [](ZqDvbT2Pars& p) { p.m_FftMode = 0; p.m_BwtExt = false; }, ZQAPI_E_INVALID_GUARD},
        {"1K with 1/32", [](ZqDvbT2Pars& p) { p.m_FftMode = 0; p.m_BwtExt = false; p.m_GuardInterval = 1; },
         ZQAPI_E_INVALID_GUARD},
        {"2K with 19/256", [](ZqDvbT2Pars& p) { p.m_FftMode = 1; p.m_BwtExt = false; p.m_GuardInterval = 3; },
         ZQAPI_E_INVALID_GUARD},
        {"32K with 1/4", [](ZqDvbT2Pars& p) { p.m_GuardInterval = 6; p.m_PilotPattern = 1; }, ZQAPI_E_INVALID_GUARD},
        {"8K with 19/128 PP2", [](ZqDvbT2Pars& p) { p.m_FftMode = 3; p.m_GuardInterval = 5; p.m_PilotPattern = 2; },
         ZQAPI_OK},
        {"32K 1/128 PP6", [](ZqDvbT2Pars& p) { p.m_PilotPattern = 6; }, ZQAPI_E_PILOT_PATTERN},
        {"32K 1/32 PP6", [](ZqDvbT2Pars& p) { p.m_GuardInterval = 1; p.m_PilotPattern = 6; }, ZQAPI_OK},
        {"32K 1/32 PP7", [](ZqDvbT2Pars& p) { p.m_GuardInterval = 1; }, ZQAPI_E_PILOT_PATTERN},
        {"16K 1/16 PP5", [](ZqDvbT2Pars& p) { p.m_FftMode = 4; p.m_GuardInterval = 2; p.m_PilotPattern = 5; },
         ZQAPI_OK},
        {"8K 1/4 PP3", [](ZqDvbT2Pars& p) { p.m_FftMode = 3; p.m_GuardInterval = 6; p.m_PilotPattern = 3; },
         ZQAPI_E_PILOT_PATTERN},
        {"pilot pattern 9", [](ZqDvbT2Pars& p) { p.m_PilotPattern = 9; }, ZQAPI_E_PILOT_PATTERN},
        {"MISO 32K 1/128 PP7", [](ZqDvbT2Pars& p) { p.m_Miso = 1; }, ZQAPI_E_PILOT_PATTERN},
        {"MISO 32K 1/128 PP4", [](ZqDvbT2Pars& p) { p.m_Miso = 1; p.m_PilotPattern = 4; }, ZQAPI_OK},
        {"68 data symbols", [](ZqDvbT2Pars& p) { p.m_NumDataSyms = 68; }, ZQAPI_OK},
        {"69 data symbols", [](ZqDvbT2Pars& p) { p.m_NumDataSyms = 69; }, ZQAPI_E_INVALID_NUMDTSYM},
        {"7 MHz 59 symbols", [](ZqDvbT2Pars& p) { p.m_Bandwidth = 3; }, ZQAPI_OK},
        {"7 MHz 60 symbols", [](ZqDvbT2Pars& p) { p.m_Bandwidth = 3; p.m_NumDataSyms = 60; }, ZQAPI_E_INVALID_NUMDTSYM},
        {"8K 1/4 221 symbols",
         [](ZqDvbT2Pars& p) { p.m_FftMode = 3; p.m_GuardInterval = 6; p.m_PilotPattern = 1; p.m_NumDataSyms = 221; },
         ZQAPI_OK},
        {"8K 1/4 222 symbols",
         [](ZqDvbT2Pars& p) { p.m_FftMode = 3; p.m_GuardInterval = 6; p.m_PilotPattern = 1; p.m_NumDataSyms = 222; },
         ZQAPI_E_INVALID_NUMDTSYM},
        {"no data symbols", [](ZqDvbT2Pars& p) { p.m_NumDataSyms = 0; }, ZQAPI_E_INVALID_NUMDTSYM},
        {"extended 4K", [](ZqDvbT2Pars& p) { p.m_FftMode = 2; p.m_GuardInterval = 1; p.m_PilotPattern = 4; },
         ZQAPI_E_INVALID_BWT_EXT},
        {"normal 4K", [](ZqDvbT2Pars& p) { p.m_FftMode = 2; p.m_GuardInterval = 1; p.m_PilotPattern = 4; p.m_BwtExt = false; },
         ZQAPI_OK},
        {"no sub-slices", [](ZqDvbT2Pars& p) { p.m_NumSubslices = 0; }, ZQAPI_E_SUBSLICES},
        {"32768 sub-slices", [](ZqDvbT2Pars& p) { p.m_NumSubslices = 32768; }, ZQAPI_E_SUBSLICES},
        {"TI over 2 blocks", [](ZqDvbT2Pars& p) { p.m_Plps[0].m_TimeIlLength = 2; }, ZQAPI_E_TI_MEM_OVF},
        {"no TI", [](ZqDvbT2Pars& p) { p.m_Plps[0].m_TimeIlLength = 0; }, ZQAPI_OK},
        {"QPSK short, 68 blocks",
         [](ZqDvbT2Pars& p) { auto& q = p.m_Plps[0]; q.m_Modulation = 1; q.m_FecType = 0; q.m_NumBlocks = 68; q.m_TimeIlLength = 1; },
         ZQAPI_OK},
        {"QPSK short, 69 blocks",
         [](ZqDvbT2Pars& p) { auto& q = p.m_Plps[0]; q.m_Modulation = 1; q.m_FecType = 0; q.m_NumBlocks = 69; q.m_TimeIlLength = 1; },
         ZQAPI_E_TI_MEM_OVF},
        {"1024 blocks", [](ZqDvbT2Pars& p) { p.m_Plps[0].m_NumBlocks = 1024; }, ZQAPI_E_PLP_NUMBLOCKS},
        {"first frame beyond interval", [](ZqDvbT2Pars& p) { p.m_Plps[0].m_FirstFrameIdx = 1; }, ZQAPI_E_FRAME_INTERVAL},
        {"first frame within interval",
         [](ZqDvbT2Pars& p) { p.m_Plps[0].m_FirstFrameIdx = 1; p.m_Plps[0].m_FrameInterval = 2; }, ZQAPI_OK},
        {"TI type 1 without length", [](ZqDvbT2Pars& p) { p.m_Plps[0].m_TimeIlType = 1; p.m_Plps[0].m_TimeIlLength = 0; },
         ZQAPI_E_INVALID_TIME_IL},
        {"two PLPs, one identifier",
         [](ZqDvbT2Pars& p) { p.m_NumPlps = 2; p.m_Plps[1].m_Id = 0; }, ZQAPI_E_PLP_ID},
        {"in-band of a missing PLP",
         [](ZqDvbT2Pars& p) { p.m_Plps[0].m_InBandAFlag = true; p.m_Plps[0].m_NumOtherPlpInBand = 1; p.m_Plps[0].m_OtherPlpInBand[0] = 7; },
         ZQAPI_E_OTHER_PLP_IN_BAND},
        {"in-band of a present PLP",
         [](ZqDvbT2Pars& p) { p.m_NumPlps = 2; p.m_Plps[0].m_InBandAFlag = true; p.m_Plps[0].m_NumOtherPlpInBand = 1; p.m_Plps[0].m_OtherPlpInBand[0] = 1; },
         ZQAPI_OK},
        {"FEF interval not dividing frames", [](ZqDvbT2Pars& p) { p.m_FefEnable = true; p.m_FefInterval = 3; }, ZQAPI_E_FEF},
        {"FEF interval 2", [](ZqDvbT2Pars& p) { p.m_FefEnable = true; p.m_FefInterval = 2; }, ZQAPI_OK},
        {"FEF length 2^22", [](ZqDvbT2Pars& p) { p.m_FefEnable = true; p.m_FefInterval = 1; p.m_FefLength = 1 << 22; },
         ZQAPI_E_FEF},
        {"lite on version 1", [](ZqDvbT2Pars& p) { p.m_T2Profile = 1; p.m_T2Version = 1; }, ZQAPI_E_T2_LITE},
        {"lite 32K", [](ZqDvbT2Pars& p) { p.m_T2Profile = 1; p.m_T2Version = 2; }, ZQAPI_E_T2_LITE},
        {"lite 16K with long blocks",
         [](ZqDvbT2Pars& p) { p.m_T2Profile = 1; p.m_T2Version = 2; p.m_FftMode = 4; }, ZQAPI_E_T2_LITE},
        {"lite 16K short blocks 1/3",
         [](ZqDvbT2Pars& p) {
             // Version 2 and 16K get past what the three rows above are refused for, in turn the
             // version, the 32K size and the long blocks.
             p.m_T2Profile = 1; p.m_T2Version = 2; p.m_FftMode = 4;
             // Short blocks meet the last of those conditions. Of 16200 bits each, they take 2025
             // cells in 256-QAM, so 50 blocks over 3 TI-blocks need at most 17 x 2025 = 34425
             // cells. Code rate 6 is the 1/3 of the row's name; the next row shows that such a low
             // rate, there 2/5, is refused in the base profile.
             p.m_Plps[0].m_FecType = 0; p.m_Plps[0].m_CodeRate = 6; p.m_Plps[0].m_NumBlocks = 50;
         },
         ZQAPI_OK},
        {"base profile 2/5", [](ZqDvbT2Pars& p) { p.m_Plps[0].m_CodeRate = 7; }, ZQAPI_E_T2_LITE},
        {"further component without FEF room",
         [](ZqDvbT2Pars& p) { p.m_NumOtherComps = 1; }, ZQAPI_E_COMP_OVERLAP},
        {"NPD on TS without ISSY", [](ZqDvbT2Pars& p) { p.m_Plps[0].m_Npd = true; }, ZQAPI_E_ISSY},
        {"NPD on TS without rate", [](ZqDvbT2Pars& p) { p.m_Plps[0].m_Npd = true; p.m_Plps[0].m_Issy = 1; },
         ZQAPI_E_NO_TSRATE},
        {"NPD on TS with rate",
         [](ZqDvbT2Pars& p) { p.m_Plps[0].m_Npd = true; p.m_Plps[0].m_Issy = 1; p.m_Plps[0].m_TsRate = 30000000; },
         ZQAPI_OK},
        {"GSE PLP with TS input", [](ZqDvbT2Pars& p) { p.m_Plps[0].m_PayloadType = 2; p.m_Plps[0].m_Issy = 2; p.m_Plps[0].m_TsRate = 1; },
         ZQAPI_E_INVALID_INP_TYPE},
        {"TS PLP with GSE input", [](ZqDvbT2Pars& p) { p.m_PlpInputs[0].m_InputType = 2; }, ZQAPI_E_INVALID_INP_TYPE},
        {"override mode 2 without T2-MI", [](ZqDvbT2Pars& p) { p.m_OutputOverride = true; p.m_OutputMode = 2; },
         ZQAPI_E_INVALID_PARS},
    };
    for (const T2Case& k : cases) {
        // A new record for every row, so no edit carries over into the next.
        ZqDvbT2Pars p;
        // Four records leave room for the rows that set m_NumPlps to 2. The row that needs too few
        // records calls Init(1) itself.
        p.Init(4);
        k.edit(p);
        EXPECT_EQ(k.result, p.CheckValidity()) << k.what;
    }
}

// Two components share the air: the frame of the further one has to fit into the FEF part of the
// first. The test sets the FEF length to one period too few and then to the exact length, and
// reads back both frame lengths.
TEST(ZqDvbT2Pars, CompositeSignalFitsTheFefOfTheFirst)
{
    ZqDvbT2Pars p;
    p.Init(2);
    p.m_NumDataSyms = 40;
    p.m_FefEnable = true;
    // One FEF part after every T2 frame.
    p.m_FefInterval = 1;
    p.m_NumOtherComps = 1;
    ZqDvbT2ComponentPars& lite = p.m_Other;
    lite.m_T2Profile = 1;
    lite.m_T2Version = 2;
    // The version is raised in the first component as well as in the further one.
    p.m_T2Version = 2;
    lite.m_FftMode = 3;  // 8K 1/4 PP1, 20 data symbols: (2 + 20) x 1.12 ms + 0.224 ms = 24.864 ms
    lite.m_GuardInterval = 6;
    lite.m_PilotPattern = 1;
    lite.m_NumDataSyms = 20;
    lite.m_Plps[0].m_FecType = 0;
    lite.m_Plps[0].m_NumBlocks = 50;
    // Differs from identifier 0, which the PLP of the first component keeps.
    lite.m_Plps[0].m_Id = 5;
    // 24.864 ms is 227328 elementary periods of 7/64 us.
    p.m_FefLength = 227327;
    // In periods the further frame is 22 symbols x 10240 + 2048 for P1 = 227328, so 227327 is one
    // short and the overlap is reported.
    EXPECT_EQ(ZQAPI_E_COMP_OVERLAP, p.CheckValidity());
    p.m_FefLength = 227328;
    EXPECT_EQ(ZQAPI_OK, p.CheckValidity());
    ZqDvbT2ParamInfo a, b;
    // The first result describes the base component, the second the further one.
    ASSERT_EQ(ZQAPI_OK, p.ComputeFrameStructure2(a, b));
    EXPECT_NEAR(0.024864, b.m_FrameSeconds, 1e-9);
    EXPECT_EQ(8192, b.m_FftSize);
    // 2 P2 and 20 data symbols; P1 is not counted, though its 0.224 ms is part of the frame
    // length.
    EXPECT_EQ(22, b.m_NumSymbols);
    // 41 symbols are 1 P2 and 40 data symbols, together 148.316 ms.
    EXPECT_NEAR(41 * 0.003612 + 0.000224, a.m_FrameSeconds, 1e-9);
}

// Follows one record with two components through the bridge into the kit's fields, then hands a
// record to a control to show when it is checked.
TEST(ZqDvbT2Pars, ConversionForTheKit)
{
    ZqDvbT2Pars p;
    p.Init(3);
    p.m_NumPlps = 3;
    p.m_T2MiOutput = true;
    p.m_NumOtherComps = 1;
    p.m_Other.m_NumPlps = 2;
    p.m_Plps[1].m_InBandBFlag = true;  // reaches the kit only from T2 version 1 on
    ModPars bridge;
    // Type 11 goes with a DVB-T2 record passed by pointer; the other three arguments are left at
    // -1.
    ASSERT_EQ(ZQAPI_OK, bridge.SetModControl(11, -1, -1, -1, &p));
    const KitModulator* kit = bridge.GetConvertedPars();
    ASSERT_NE(nullptr, kit);
    const Modkit::KitDvbT2Fields& t = kit->m_Pars.dvbt2;
    // The rate is a fraction, here 72000000 / 8 = 9000000, and comes out this way with m_T2MiRate
    // left at its default.
    EXPECT_EQ(72000000, t.t2miRate.num);
    EXPECT_EQ(8, t.t2miRate.den);
    EXPECT_EQ(8, kit->m_Pars.header.outputMode);
    EXPECT_EQ(8, kit->m_Pars.header.outputFormat);
    EXPECT_EQ(5047.0f, kit->m_Pars.header.outputLevel);
    // The list lengths follow m_NumPlps of each component.
    ASSERT_EQ(3u, t.components[0].plps.size());
    ASSERT_EQ(2u, t.components[1].plps.size());
    // PLP numbers run on across the components: 0 to 2 in the first, then 3 and 4 in the further
    // one, which does not start again at 0.
    EXPECT_EQ(2, t.components[0].plps[2].number);
    EXPECT_EQ(3, t.components[1].plps[0].number);
    EXPECT_EQ(4, t.components[1].plps[1].number);
    EXPECT_EQ(4, t.components[0].plps[0].modulation);  // 256-QAM in the record's coding, PLP_MOD + 1
    EXPECT_EQ(0, t.components[0].plps[1].inbandB);
    EXPECT_EQ(1, t.secondComponent);

    // Through a control: type 11 holds a copy and checks it.
    ModControl c;
    ZqDvbT2Pars q;
    ASSERT_EQ(ZQAPI_OK, c.Set(11, -1, -1, -1, &q));
    EXPECT_EQ(ZQAPI_OK, c.CheckValidity());
    q.m_NumDataSyms = 69;
    // Set has to be called again, because the control does not see later changes to q. It accepts
    // the record with 69 symbols (253.064 ms, over the 250 ms limit); the error comes only from
    // CheckValidity.
    ASSERT_EQ(ZQAPI_OK, c.Set(11, -1, -1, -1, &q));
    EXPECT_EQ(ZQAPI_E_INVALID_NUMDTSYM, c.CheckValidity());
}

TEST(ZqDvbT2Pars, ConversionFieldRules)
{
    // Returns the fields by value, since the bridge that supplied the kit object ends with the
    // lambda. The checks inside are EXPECT, as ASSERT cannot be used in a function that returns a
    // value.
    auto convert = [](const ZqDvbT2Pars& p) {
        ModPars bridge;
        EXPECT_EQ(ZQAPI_OK, bridge.SetModControl(11, -1, -1, -1, &p));
        const KitModulator* kit = bridge.GetConvertedPars();
        EXPECT_NE(nullptr, kit);
        // Empty fields stand in for a missing kit object, so the test goes on to report failures
        // instead of reading through a null pointer.
        return kit ? kit->m_Pars.dvbt2 : Modkit::KitDvbT2Fields{};
    };

    // The component code: the base component's, else the first set in the further component.
    struct Code {
        // base and further are m_FrameValue13 of the two components, others is the number of
        // further components, and expect is the kit's code, one less than the value chosen.
        int base, further, others, expect;
    };
    // In row order: 0 counts as not set, so the further 3 gives 2; a base of 2 wins over it and
    // gives 1; 4 gives 3; without a further component its 3 is ignored and the result is -1. A
    // base of 5 gives -1 and does not fall back to the further 1. With neither set the result is
    // -1.
    const Code codes[] = {{0, 3, 1, 2}, {2, 3, 1, 1}, {4, 0, 0, 3}, {0, 3, 0, -1}, {5, 1, 1, -1}, {0, 0, 1, -1}};
    for (const Code& c : codes) {
        ZqDvbT2Pars p;
        p.m_FrameValue13 = c.base;
        p.m_Other.m_FrameValue13 = c.further;
        p.m_NumOtherComps = c.others;
        EXPECT_EQ(c.expect, convert(p).componentCode) << c.base << " " << c.further << " " << c.others;
    }

    // PLP words: ISSY as on/long, the mode flag twice, the record's modulation coding unchanged.
    ZqDvbT2Pars p;
    p.Init(2);
    p.m_NumPlps = 2;
    // 2 stands for the long form of ISSY and 1, in the second PLP, for the short one; the kit
    // splits this into an on flag and a long flag.
    p.m_Plps[0].m_Issy = 2;
    p.m_Plps[0].m_Hem = false;
    p.m_Plps[0].m_Modulation = 1;
    p.m_Plps[0].m_Flag = true;
    p.m_Plps[1].m_Issy = 1;
    // Three frequencies are filled in but two are in use, so 490000000 must not reach the kit.
    p.m_NumRfChans = 2;
    p.m_RfChanFreqs = {474000000, 482000000, 490000000, 0, 0, 0, 0};
    // Type and length are set while FEF is still off. The first conversion must not pass them on;
    // the second, with FEF enabled, must deliver these same values.
    p.m_FefType = 7;
    p.m_FefLength = 1000;
    Modkit::KitDvbT2Fields t = convert(p);
    ASSERT_EQ(2u, t.components[0].plps.size());
    const Modkit::KitT2Plp& a = t.components[0].plps[0];
    const Modkit::KitT2Plp& b = t.components[0].plps[1];
    EXPECT_EQ(std::make_pair(1, 1), std::make_pair(a.issy, a.issyLong));
    EXPECT_EQ(std::make_pair(1, 0), std::make_pair(b.issy, b.issyLong));
    EXPECT_EQ(std::make_pair(0, 0), std::make_pair(a.highEfficiency, a.plpMode));
    EXPECT_EQ(std::make_pair(1, 1), std::make_pair(b.highEfficiency, b.plpMode));
    EXPECT_EQ(1, a.modulation);
    EXPECT_EQ(std::make_pair(1, 0), std::make_pair(a.flag, b.flag));
    EXPECT_EQ((std::vector<float>{474000000.0f, 482000000.0f}), t.components[0].rfFrequencies);
    // No future-extension frames: only their length is cleared, the rest keeps the kit's values.
    EXPECT_EQ(0, t.components[0].fef);
    EXPECT_EQ(0, t.components[0].fefLength);
    // 0 is the kit's own value, not the 7 in the record.
    EXPECT_EQ(0, t.components[0].fefType);
    EXPECT_EQ(0, t.t2miSecondField);  // no T2-MI output

    p.m_FefEnable = true;
    p.m_FefS1 = 3;
    p.m_T2MiOutput = true;
    p.m_T2MiRate = 5000000;
    p.m_T2MiValue3 = 11;
    // Needs more than 32 bits, so a narrower step on the way to the kit would lose it.
    p.m_Value64 = 1LL << 40;
    p.m_Value6 = 6;
    p.m_Value7 = 7;
    p.m_Flag16 = 0;
    // a and b refer to PLPs inside the old t, so they must not be read from here on.
    t = convert(p);
    EXPECT_EQ(7, t.components[0].fefType);
    EXPECT_EQ(3, t.components[0].fefS1);
    EXPECT_EQ(1000, t.components[0].fefLength);
    EXPECT_EQ(5000000, t.t2miRate.num);
    // Follows m_T2MiOutput: 0 in the first conversion, 1 now.
    EXPECT_EQ(1, t.t2miSecondField);
    EXPECT_EQ(0, t.t2miRate2.num);
    EXPECT_EQ(8, t.t2miRate2.den);
    EXPECT_EQ(0, t.t2miFlag);
    EXPECT_EQ(11, t.t2miValue);
    EXPECT_EQ(1LL << 40, t.t2miValue64);
    EXPECT_EQ((std::array<std::int32_t, 2>{6, 7}), t.t2miValues);
}

// ComputePlpValues fills fields of the PLP records in place and returns only a status, so the
// results are read from m_Plps afterwards.
TEST(ZqDvbT2Pars, PlpValues)
{
    ZqDvbT2Pars p;
    ASSERT_EQ(ZQAPI_OK, p.ComputePlpValues());
    // 256-QAM, 64800-bit blocks of 8100 cells; 202 blocks of K_bch 38688 - 80 bits (3/5) a frame
    // of 60 x 3.612 ms + 0.224 ms, high-efficiency mode.
    EXPECT_EQ(8100, p.m_Plps[0].m_Value3);
    // 60 symbols are 1 P2 and the default 59 data symbols, which gives 0.216944 s.
    const double frame = 60 * 0.003612 + 0.000224;
    // 202 x 38608 = 7798816 bits a frame, about 35.95 Mbit/s. High-efficiency mode leaves out the
    // sync byte, so 187 bytes carry a packet of 188 and the TS rate is about 36.14 Mbit/s.
    // Dividing by the double first keeps 188 / 187 from being worked out in integers, where it
    // would be 1.
    EXPECT_NEAR(202 * 38608 / frame * 188 / 187, p.m_Plps[0].m_Value4, 2.0);
    p.SetNumPlpRecords(2);
    p.m_NumPlps = 2;
    p.m_Plps[1].m_Id = 0;
    // A repeated identifier is refused here with the same code that CheckValidity gives.
    EXPECT_EQ(ZQAPI_E_PLP_ID, p.ComputePlpValues());
}

// ---- T2-MI detection ----

TEST(DetectT2Mi, RefusesWhatIsNotT2Mi)
{
    std::vector<int> pids;
    int bw = 0;
    double rate = 0;
    // Every byte is a sync byte, so the 188-byte spacing holds wherever one looks; that alone must
    // not pass for T2-MI.
    std::vector<std::uint8_t> small(1000, 0x47);
    EXPECT_EQ(ZQAPI_E_INVALID_TSTYPE, DetectT2Mi(small.data(), small.size(), pids, bw, rate));
    // Sync bytes 204 apart, the packet size with 16 bytes of parity added; this spacing is
    // refused.
    std::vector<std::uint8_t> p204(204 * 50, 0);
    for (std::size_t i = 0; i < p204.size(); i += 204)
        p204[i] = 0x47;
    EXPECT_EQ(ZQAPI_E_INVALID_TSTYPE, DetectT2Mi(p204.data(), p204.size(), pids, bw, rate));
    std::vector<std::uint8_t> plain(188 * 50, 0);
    for (std::size_t i = 0; i < plain.size(); i += 188) {
        plain[i] = 0x47;
        plain[i + 1] = 0x41;  // PUSI on PID 0x100 with random-looking payload
        // Payload only, with a continuity counter that runs 0 to 15 and starts again, so the
        // packets are well formed as TS.
        plain[i + 3] = 0x10 | (i / 188 & 0xF);
        // Byte 4 stays 0 as the pointer field, so this is the first byte of whatever starts in the
        // packet.
        plain[i + 5] = 0x20;
    }
    EXPECT_EQ(ZQAPI_E_INVALID_TSTYPE, DetectT2Mi(plain.data(), plain.size(), pids, bw, rate));
    EXPECT_TRUE(pids.empty());
}

TEST(DetectT2Mi, ShortStreamIsNotEnoughForARate)
{
    const std::string dir = TempDir();
    ASSERT_EQ(0, Shell("cd " + ScriptDir() + " && python3 t2mi_builder.py " + dir));
    const auto data = ReadFile(dir + "/t2mi.ts");
    ASSERT_GT(data.size(), 10000u);
    std::vector<int> pids;
    // A value the detection would not give, so that the 2 expected below shows that bw was written
    // even though the call returns an error.
    int bw = -7;
    double rate = 0;
    // Offset 1: the search for five sync bytes finds the first whole packet at 188.
    EXPECT_EQ(ZQAPI_E_INSUF_LOAD, DetectT2Mi(data.data() + 1, data.size() - 1, pids, bw, rate));
    // Too little data stops only the rate: PIDs and bandwidth are already filled in when
    // ZQAPI_E_INSUF_LOAD comes back.
    EXPECT_EQ((std::vector<int>{0x40}), pids);
    EXPECT_EQ(2, bw);
    Shell("rm -rf " + dir);
}

TEST(DetectT2Mi, RateFromTimestampsOfAKnownStream)
{
    const std::string dir = TempDir();
    struct Case {
        // The bandwidth is a code, in the same numbering that DetectT2Mi returns. The frame length
        // is text because it goes straight into the builder's command line.
        int rate, bandwidth;
        const char* frame;
    } cases[] = {{7000000, 4, "0.2"}, {9500000, 1, "0.15"}};
    for (const Case& k : cases) {
        const std::string file = dir + "/rate.ts";
        ASSERT_EQ(0, Shell("cd " + ScriptDir() + " && python3 t2mi_rate_builder.py " + file + " " +
                           std::to_string(k.rate) + " " + std::to_string(k.bandwidth) + " " + k.frame + " 36"));
        const auto data = ReadFile(file);
        // Guards the test's own input: with no more than 5 MiB the rate call below could fail for
        // lack of data and not for a wrong estimate.
        ASSERT_GT(data.size(), 5u * 1024 * 1024);
        std::vector<int> pids;
        int bw = -1;
        double rate = 0;
        ASSERT_EQ(ZQAPI_OK, DetectT2Mi(data.data(), data.size(), pids, bw, rate)) << k.rate;
        EXPECT_EQ((std::vector<int>{0x1000, 0x1001}), pids);
        EXPECT_EQ(k.bandwidth, bw);
        // One percent either way, so 7000000 may come out between 6930000 and 7070000.
        EXPECT_NEAR(k.rate, rate, k.rate * 0.01) << k.rate;
        // Cut below 5 MiB from the sync offset: not enough.
        if (k.bandwidth == 4) {
            // 5 MiB is 5242880 bytes, so this is one byte short, cut from the same stream that has
            // just given a rate.
            EXPECT_EQ(ZQAPI_E_INSUF_LOAD, DetectT2Mi(data.data(), 5242879, pids, bw, rate));
        }
    }
    Shell("rm -rf " + dir);
}

}  // namespace ZqDvbT2ParsTest
