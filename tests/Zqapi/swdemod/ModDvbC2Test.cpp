// DVB-C2 modulation controls: the record a control carries (a deep copy), its conversion into the
// kit's DVB-C2 parameters field by field, the frame configurations that must match the data
// slices, and the check: the kit's rules of EN 302 769 (cases worked out by hand from the
// standard's units: pilot spacing Dx of 24 carriers at guard interval 1/128 and 12 at 1/64, a
// 3408-carrier tuning window) and the rate and input rules that follow it.

#include "Zqapi/swdemod/ModControl.h"
#include "Zqapi/swdemod/ModPars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace ModDvbC2Test {

using namespace Zqapi;
using Modkit::KitModClass;

// Two data slices side by side in an 8 MHz system (142 Dx of 24 carriers): the first from Dx 0
// to 70 with PLPs 1 and 2, the second from 70 to 142 with PLPs 3, 4 and 5.
ZqDvbC2Pars TwoSlices()
{
    ZqDvbC2Pars p;
    p.m_DSlices.resize(2);
    p.m_DSlices[0].m_TunePos = 35;
    p.m_DSlices[0].m_OffsetLeft = -35;
    p.m_DSlices[0].m_OffsetRight = 35;
    p.m_DSlices[0].m_Plps.resize(2);
    p.m_DSlices[1].m_TunePos = 106;
    p.m_DSlices[1].m_OffsetLeft = -36;
    p.m_DSlices[1].m_OffsetRight = 36;
    p.m_DSlices[1].m_Plps.resize(3);
    int id = 1;
    for (auto& s : p.m_DSlices)
        for (auto& q : s.m_Plps)
            q.m_Id = id++;
    return p;
}

// One frame configuration that matches the record's slices.
ZqDvbC2FrameConfig MatchingConfig(const ZqDvbC2Pars& p)
{
    ZqDvbC2FrameConfig fc;
    for (const auto& s : p.m_DSlices) {
        ZqDvbC2FrameSlice fs;
        fs.m_PlpFlags.assign(s.m_Plps.size(), false);
        fc.m_Slices.push_back(fs);
    }
    return fc;
}

// ---- the record a control carries ----

TEST(ModDvbC2Control, CarriesADeepCopyOfTheRecord)
{
    ZqDvbC2Pars p = TwoSlices();
    p.m_DSlices[1].m_Plps[2].m_Entries.push_back({7, {1.0f, 2.0f, 3.0f, 4.0f}});
    p.m_NumNotches = 1;
    p.m_Notches[0] = {10.0f, 2.0f};
    p.m_FrameConfigs.push_back(MatchingConfig(p));
    p.m_PlpInputs[3].m_Values = {1, 2, 3};

    ModControl c;
    ASSERT_EQ(ZQAPI_OK, c.Set(52, 1, 2, 3, &p));
    ASSERT_NE(nullptr, c.Get<ZqDvbC2Pars>());
    EXPECT_TRUE(*c.Get<ZqDvbC2Pars>() == p);
    EXPECT_EQ(KitModClass::DvbC2, ModPars::ClassOf(c));
    // The packed values are not taken for a type with a record.
    EXPECT_EQ(-1, c.m_ParXtra[0]);

    // Changing the caller's lists afterwards leaves the stored copy as it was.
    p.m_DSlices[1].m_Plps[2].m_Entries[0].m_Value = 8;
    p.m_DSlices[0].m_Plps.pop_back();
    p.m_FrameConfigs[0].m_Slices[1].m_PlpFlags[0] = true;
    p.m_PlpInputs[3].m_Values.push_back(4);
    const ZqDvbC2Pars& kept = *c.Get<ZqDvbC2Pars>();
    EXPECT_EQ(7, kept.m_DSlices[1].m_Plps[2].m_Entries[0].m_Value);
    EXPECT_EQ(2u, kept.m_DSlices[0].m_Plps.size());
    EXPECT_FALSE(kept.m_FrameConfigs[0].m_Slices[1].m_PlpFlags[0]);
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3}), kept.m_PlpInputs[3].m_Values);

    // A bridge made from the control has its own copy, and a copied control copies the lists.
    ModPars bridge(c);
    ModControl copy = c;
    c.ReleaseRecord();
    ASSERT_NE(nullptr, bridge.Control().Get<ZqDvbC2Pars>());
    EXPECT_EQ(2u, bridge.Control().Get<ZqDvbC2Pars>()->m_DSlices[0].m_Plps.size());
    ASSERT_NE(nullptr, copy.Get<ZqDvbC2Pars>());
    EXPECT_EQ(3u, copy.Get<ZqDvbC2Pars>()->m_DSlices[1].m_Plps.size());
    EXPECT_NE(nullptr, bridge.GetConvertedPars());
}

TEST(ModDvbC2Control, DefaultRecordIsAcceptedAndMissingOneRefused)
{
    const ZqDvbC2Pars p;
    EXPECT_EQ(ZQAPI_OK, p.CheckValidity());
    ModControl c;
    ASSERT_EQ(ZQAPI_OK, c.Set(52, -1, -1, -1, &p));
    EXPECT_EQ(ZQAPI_OK, c.CheckValidity());

    ModPars bridge;
    EXPECT_EQ(ZQAPI_E_INVALID_MODPARS, bridge.SetModControl(52, -1, -1, -1, nullptr));
    EXPECT_EQ(nullptr, bridge.GetConvertedPars());
    EXPECT_EQ(ZQAPI_E_INVALID_PARS, bridge.LastError());
}

// ---- conversion ----

TEST(ModDvbC2Fill, EveryFieldReachesItsKitField)
{
    ZqDvbC2Pars p = TwoSlices();
    p.m_NetworkId = 0x12345;  // 16 bits reach the kit
    p.m_C2SystemId = 0x4321;
    p.m_StartFrequency = 240;
    p.m_C2Bandwidth = 142;
    p.m_GuardInterval = 1;
    p.m_ReservedTone = true;
    p.m_ExtFlag = false;
    p.m_BandStart = 24;
    p.m_BandWidth = 1000;
    p.m_OptEnable = true;
    p.m_OptValue = 2.5;
    p.m_OptCompanion = 77;
    p.m_Further1 = 11;
    p.m_Further2 = 22;
    p.m_FurtherFlag = true;
    p.m_NumNotches = 2;
    p.m_Notches[0] = {3.0f, 1.5f};
    p.m_Notches[1] = {50.0f, 4.0f};
    p.m_Notches[2] = {90.0f, 4.0f};  // beyond the count: not taken
    p.m_SampleRateOverride = true;
    p.m_SampleRateNum = 64000000;
    p.m_SampleRateDen = 7;

    ZqDvbC2DSlicePars& s = p.m_DSlices[1];
    s.m_Id = 9;
    s.m_TiDepth = 2;
    s.m_Type = 1;
    s.m_FecHeaderType = 1;
    s.m_ConstConf = true;
    s.m_LeftNotch = false;
    ZqDvbC2PlpPars& q = s.m_Plps[1];
    q.m_Id = 40;
    q.m_Hem = false;
    q.m_Npd = true;
    q.m_Issy = 2;
    q.m_Value3 = 33;
    q.m_Value4 = 44;
    q.m_TsRate = 38000000;
    q.m_Value6 = 66;
    q.m_GroupId = 5;
    q.m_Bundled = true;
    q.m_Type = 1;
    q.m_PayloadType = 2;
    q.m_FecType = 0;
    q.m_Modulation = 4;
    q.m_CodeRate = 3;
    q.m_Start = 123;
    q.m_Value15 = 15;
    q.m_Entries = {{1, {0.5f, 1.5f, 2.5f, 3.5f}}, {2, {4.0f, 5.0f, 6.0f, 7.0f}}};
    q.m_PsiSiReprocessing = false;
    q.m_TransportStreamId = 0x1001;
    q.m_OriginalNetworkId = 0x2002;
    q.m_TsRateFromInput = false;
    s.m_Plps[0].m_Issy = 1;

    ZqDvbC2FrameConfig fc = MatchingConfig(p);
    fc.m_Value = 0.25f;
    fc.m_Flag = true;
    fc.m_Slices[1].m_Flag = true;
    fc.m_Slices[1].m_Value1 = 1.25f;
    fc.m_Slices[1].m_Value2 = -3.0f;
    fc.m_Slices[1].m_PlpFlags = {false, true, true};
    p.m_FrameConfigs = {MatchingConfig(p), fc};

    ModPars bridge;
    ASSERT_EQ(ZQAPI_OK, bridge.SetModControl(52, -1, -1, -1, &p));
    const KitModulator* kit = bridge.GetConvertedPars();
    ASSERT_NE(nullptr, kit) << bridge.LastError();
    EXPECT_EQ(KitModClass::DvbC2, kit->m_Class);
    const Modkit::KitModParams& k = kit->m_Pars;
    EXPECT_EQ(1, k.header.outputMode);
    EXPECT_EQ(5060.0f, k.header.outputLevel);
    EXPECT_EQ(64000000, k.header.fixedSampleRate.num);
    EXPECT_EQ(7, k.header.fixedSampleRate.den);

    const Modkit::KitDvbC2Fields& f = k.dvbc2;
    EXPECT_EQ(0x2345, f.networkId);
    EXPECT_EQ(0x4321, f.c2SystemId);
    EXPECT_EQ(240, f.startFrequency);
    EXPECT_EQ(142, f.c2Bandwidth);
    EXPECT_EQ(1, f.guardInterval);
    EXPECT_EQ(1, f.reservedTone);
    EXPECT_EQ(0, f.extFlag);
    EXPECT_EQ(24, f.bandStart);
    EXPECT_EQ(1000, f.bandWidth);
    EXPECT_EQ(1, f.constantOne);
    EXPECT_EQ(1, f.optPresent);
    EXPECT_EQ(2.5f, f.optValue);
    EXPECT_EQ(77, f.optCompanion);
    EXPECT_EQ(11, f.further1);
    EXPECT_EQ(22, f.further2);
    EXPECT_EQ(1, f.furtherFlag);
    ASSERT_EQ(2u, f.notches.size());
    EXPECT_EQ(std::make_pair(3.0f, 1.5f), f.notches[0]);
    EXPECT_EQ(std::make_pair(50.0f, 4.0f), f.notches[1]);

    ASSERT_EQ(2u, f.slices.size());
    const Modkit::KitC2Slice& ks = f.slices[1];
    EXPECT_EQ(9, ks.id);
    EXPECT_EQ(106, ks.tunePos);
    EXPECT_EQ(-36, ks.offsetLeft);
    EXPECT_EQ(36, ks.offsetRight);
    EXPECT_EQ(2, ks.tiDepth);
    EXPECT_EQ(1, ks.type);
    EXPECT_EQ(1, ks.fecHeaderType);
    EXPECT_EQ(1, ks.constConf);
    EXPECT_EQ(0, ks.leftNotch);

    // PLP numbers run on over the slices: 0, 1 in the first, 2, 3, 4 in the second.
    ASSERT_EQ(2u, f.slices[0].plps.size());
    ASSERT_EQ(3u, ks.plps.size());
    EXPECT_EQ(0, f.slices[0].plps[0].number);
    EXPECT_EQ(1, f.slices[0].plps[1].number);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(2 + i, ks.plps[i].number);

    const Modkit::KitC2Plp& kp = ks.plps[1];
    EXPECT_EQ(40, kp.id);
    EXPECT_EQ(0, kp.highEfficiency);
    EXPECT_EQ(1, kp.nullPacketDeletion);
    EXPECT_EQ(1, kp.issy);
    EXPECT_EQ(1, kp.issyLong);
    EXPECT_EQ(33, kp.value3);
    EXPECT_EQ(44, kp.value4);
    EXPECT_EQ(38000000, kp.tsRate.num);
    EXPECT_EQ(8, kp.tsRate.den);
    EXPECT_EQ(66, kp.value6);
    EXPECT_EQ(5, kp.groupId);
    EXPECT_EQ(1, kp.bundled);
    EXPECT_EQ(1, kp.type);
    EXPECT_EQ(2, kp.payload);
    EXPECT_EQ(0, kp.fecType);
    EXPECT_EQ(4, kp.modulation);
    EXPECT_EQ(3, kp.codeRate);
    EXPECT_EQ(123, kp.start);
    EXPECT_EQ(15, kp.value15);
    ASSERT_EQ(2u, kp.entries.size());
    EXPECT_EQ(2, kp.entries[1].value);
    EXPECT_EQ((std::array<float, 4>{4.0f, 5.0f, 6.0f, 7.0f}), kp.entries[1].values);
    EXPECT_EQ(0, kp.psiSiReprocessing);
    EXPECT_EQ(0x1001, kp.transportStreamId);
    EXPECT_EQ(0x2002, kp.originalNetworkId);
    EXPECT_EQ(0, kp.rateFromInput);
    // ISSY short: on, not long; a default PLP: high efficiency, no ISSY, rate from its input.
    EXPECT_EQ(1, ks.plps[0].issy);
    EXPECT_EQ(0, ks.plps[0].issyLong);
    EXPECT_EQ(1, ks.plps[2].highEfficiency);
    EXPECT_EQ(0, ks.plps[2].issy);
    EXPECT_EQ(1, ks.plps[2].rateFromInput);
    EXPECT_EQ(1, ks.plps[2].psiSiReprocessing);

    ASSERT_EQ(2u, f.frameConfigs.size());
    const Modkit::KitC2FrameConfig& kc = f.frameConfigs[1];
    EXPECT_EQ(0.25f, kc.value);
    EXPECT_EQ(1, kc.flag);
    ASSERT_EQ(2u, kc.slices.size());
    EXPECT_EQ(0, kc.slices[0].flag);
    EXPECT_EQ((std::vector<std::int32_t>{0, 0}), kc.slices[0].plpFlags);
    EXPECT_EQ(1, kc.slices[1].flag);
    EXPECT_EQ(1.25f, kc.slices[1].value1);
    EXPECT_EQ(-3.0f, kc.slices[1].value2);
    EXPECT_EQ((std::vector<std::int32_t>{0, 1, 1}), kc.slices[1].plpFlags);

    // A new record on the same bridge replaces the lists rather than adding to them.
    const ZqDvbC2Pars one;
    ASSERT_EQ(ZQAPI_OK, bridge.SetModControl(52, -1, -1, -1, &one));
    kit = bridge.GetConvertedPars();
    ASSERT_NE(nullptr, kit);
    EXPECT_EQ(1u, kit->m_Pars.dvbc2.slices.size());
    EXPECT_TRUE(kit->m_Pars.dvbc2.frameConfigs.empty());
    EXPECT_TRUE(kit->m_Pars.dvbc2.notches.empty());
    EXPECT_EQ(0, kit->m_Pars.header.fixedSampleRate.num);
}

TEST(ModDvbC2Fill, OutputOverrideModes)
{
    struct Case {
        bool on;
        int mode;
        bool converts;
        int outputMode;
        float level;
    } cases[] = {
        {false, 7, true, 1, 5060.0f}, {true, 0, true, 1, 4000.5f}, {true, 1, true, 2, 4000.5f},
        {true, 2, false, 0, 0.0f},    {true, -1, false, 0, 0.0f},
    };
    for (const Case& k : cases) {
        ZqDvbC2Pars p;
        p.m_OutputOverride = k.on;
        p.m_OutputMode = k.mode;
        p.m_OutputLevel = 4000.5f;
        ModPars bridge;
        bridge.SetModControl(52, -1, -1, -1, &p);
        const KitModulator* kit = bridge.GetConvertedPars();
        ASSERT_EQ(k.converts, kit != nullptr) << k.on << " " << k.mode;
        if (!kit) {
            EXPECT_EQ(ZQAPI_E_INVALID_PARS, bridge.LastError());
            EXPECT_EQ(ZQAPI_E_INVALID_PARS, p.CheckValidity());
            continue;
        }
        EXPECT_EQ(k.outputMode, kit->m_Pars.header.outputMode) << k.mode;
        EXPECT_EQ(k.level, kit->m_Pars.header.outputLevel) << k.mode;
    }
}

TEST(ModDvbC2Fill, FrameConfigurationsMustMatchTheSlices)
{
    struct Case {
        const char* what;
        std::function<void(ZqDvbC2FrameConfig&)> edit;
        ZQAPI_RESULT result;
    } cases[] = {
        {"matching", [](ZqDvbC2FrameConfig&) {}, ZQAPI_OK},
        {"fewer slice entries", [](ZqDvbC2FrameConfig& c) { c.m_Slices.pop_back(); }, ZQAPI_E_INVALID_PARS},
        {"more slice entries", [](ZqDvbC2FrameConfig& c) { c.m_Slices.push_back({}); }, ZQAPI_E_INVALID_PARS},
        {"no slice entries", [](ZqDvbC2FrameConfig& c) { c.m_Slices.clear(); }, ZQAPI_E_INVALID_PARS},
        {"a PLP flag short", [](ZqDvbC2FrameConfig& c) { c.m_Slices[1].m_PlpFlags.pop_back(); }, ZQAPI_E_NUM_PLP},
        {"a PLP flag over", [](ZqDvbC2FrameConfig& c) { c.m_Slices[0].m_PlpFlags.push_back(true); },
         ZQAPI_E_NUM_PLP},
    };
    for (const Case& k : cases) {
        ZqDvbC2Pars p = TwoSlices();
        ZqDvbC2FrameConfig bad = MatchingConfig(p);
        k.edit(bad);
        // The faulty configuration comes second: the first is converted before it is found.
        p.m_FrameConfigs = {MatchingConfig(p), bad};
        ModPars bridge;
        bridge.SetModControl(52, -1, -1, -1, &p);
        const KitModulator* kit = bridge.GetConvertedPars();
        EXPECT_EQ(k.result == ZQAPI_OK, kit != nullptr) << k.what;
        if (!kit) {
            EXPECT_EQ(k.result, bridge.LastError()) << k.what;
        }
        // The check only knows that the record does not convert.
        EXPECT_EQ(k.result == ZQAPI_OK ? ZQAPI_OK : ZQAPI_E_INVALID_PARS, p.CheckValidity()) << k.what;
    }
}

// ---- the check ----

TEST(ModDvbC2Check, ResultCodesCarryTheirNames)
{
    struct Case {
        ZQAPI_RESULT code;
        const char* name;
    } cases[] = {
        {ZQAPI_E_INVALID_START_FREQ, "ZQAPI_E_INVALID_START_FREQ"}, {ZQAPI_E_DSLICE_TUNE_POS, "ZQAPI_E_DSLICE_TUNE_POS"},
        {ZQAPI_E_DSLICE_OFFSETS, "ZQAPI_E_DSLICE_OFFSETS"},         {ZQAPI_E_DSLICE_OVERLAP, "ZQAPI_E_DSLICE_OVERLAP"},
        {ZQAPI_E_NOTCH_OFFSETS, "ZQAPI_E_NOTCH_OFFSETS"},           {ZQAPI_E_PLP_BUNDLED, "ZQAPI_E_PLP_BUNDLED"},
        {ZQAPI_E_BROADBAND_NOTCH, "ZQAPI_E_BROADBAND_NOTCH"},       {ZQAPI_E_L1_PART2_TOO_LONG, "ZQAPI_E_L1_PART2_TOO_LONG"},
        {ZQAPI_E_DSLICE_T1_NDP, "ZQAPI_E_DSLICE_T1_NDP"},           {ZQAPI_E_DSLICE_T1_TSRATE, "ZQAPI_E_DSLICE_T1_TSRATE"},
    };
    for (const Case& k : cases)
        EXPECT_STREQ(k.name, ZqResultToString(k.code)) << k.code;
}

TEST(ModDvbC2Check, SystemRulesOfTheKit)
{
    using Edit = std::function<void(ZqDvbC2Pars&)>;
    auto notches = [](std::vector<ZqDvbC2NotchPars> list) {
        return [list](ZqDvbC2Pars& p) {
            p.m_NumNotches = static_cast<int>(list.size());
            std::copy(list.begin(), list.end(), p.m_Notches.begin());
        };
    };
    struct Case {
        const char* what;
        Edit edit;
        ZQAPI_RESULT result;
    } cases[] = {
        {"two slices side by side", [](ZqDvbC2Pars&) {}, ZQAPI_OK},
        {"guard-interval code 2", [](ZqDvbC2Pars& p) { p.m_GuardInterval = 2; }, ZQAPI_E_INVALID_PARS},
        // system band: W = 142 x 24 = 3408 carriers at 1/128, 142 x 12 = 1704 at 1/64
        {"no system bandwidth", [](ZqDvbC2Pars& p) { p.m_C2Bandwidth = 0; }, ZQAPI_E_INVALID_PARS},
        {"occupied band fills the system", [](ZqDvbC2Pars& p) { p.m_BandWidth = 3408; }, ZQAPI_OK},
        {"occupied band one carrier over", [](ZqDvbC2Pars& p) { p.m_BandWidth = 3409; }, ZQAPI_E_INVALID_BANDWIDTH},
        {"occupied band starts beyond", [](ZqDvbC2Pars& p) { p.m_BandStart = 3409; }, ZQAPI_E_INVALID_FREQ},
        {"occupied band without width", [](ZqDvbC2Pars& p) { p.m_BandStart = 100; }, ZQAPI_E_INVALID_BANDWIDTH},
        {"occupied band ends beyond", [](ZqDvbC2Pars& p) { p.m_BandStart = 100, p.m_BandWidth = 3400; },
         ZQAPI_E_INVALID_BANDWIDTH},
        {"1/64: 1704 carriers fit",
         [](ZqDvbC2Pars& p) { p.m_GuardInterval = 1, p.m_StartFrequency = 212364, p.m_BandWidth = 1704; }, ZQAPI_OK},
        {"1/64: 1705 do not", [](ZqDvbC2Pars& p) { p.m_GuardInterval = 1, p.m_BandWidth = 1705; },
         ZQAPI_E_INVALID_BANDWIDTH},
        // start frequency: a multiple of Dx
        {"start frequency off the pilot grid", [](ZqDvbC2Pars& p) { p.m_StartFrequency = 212353; },
         ZQAPI_E_INVALID_START_FREQ},
        {"start frequency a multiple of 12 only", [](ZqDvbC2Pars& p) { p.m_StartFrequency = 212364; },
         ZQAPI_E_INVALID_START_FREQ},
        {"start frequency above 24 bits", [](ZqDvbC2Pars& p) { p.m_StartFrequency = 1 << 24; },
         ZQAPI_E_INVALID_START_FREQ},
        // data slices
        {"tuning position beyond the system", [](ZqDvbC2Pars& p) { p.m_DSlices[1].m_TunePos = 143; },
         ZQAPI_E_DSLICE_TUNE_POS},
        {"tuning position negative", [](ZqDvbC2Pars& p) { p.m_DSlices[0].m_TunePos = -1; }, ZQAPI_E_DSLICE_TUNE_POS},
        {"empty slice", [](ZqDvbC2Pars& p) { p.m_DSlices[0].m_OffsetRight = -35; }, ZQAPI_E_DSLICE_OFFSETS},
        {"slice reaches below the system", [](ZqDvbC2Pars& p) { p.m_DSlices[0].m_OffsetLeft = -36; },
         ZQAPI_E_DSLICE_OFFSETS},
        {"slice reaches above the system", [](ZqDvbC2Pars& p) { p.m_DSlices[1].m_OffsetRight = 37; },
         ZQAPI_E_DSLICE_OFFSETS},
        {"slice beyond the tuning window (72 Dx = 1728 carriers)",
         [](ZqDvbC2Pars& p) {
             p.m_DSlices = {p.m_DSlices[1]};
             p.m_DSlices[0].m_TunePos = 72, p.m_DSlices[0].m_OffsetLeft = -72, p.m_DSlices[0].m_OffsetRight = 70;
         },
         ZQAPI_E_DSLICE_OFFSETS},
        {"1/64: 142 Dx = 1704 carriers on each side of the tuning position",
         [](ZqDvbC2Pars& p) {
             p.m_GuardInterval = 1, p.m_StartFrequency = 212364, p.m_C2Bandwidth = 284;
             p.m_DSlices = {p.m_DSlices[1]};
             p.m_DSlices[0].m_TunePos = 142, p.m_DSlices[0].m_OffsetLeft = -142, p.m_DSlices[0].m_OffsetRight = 142;
         },
         ZQAPI_OK},
        {"1/64: 143 Dx is beyond",
         [](ZqDvbC2Pars& p) {
             p.m_GuardInterval = 1, p.m_StartFrequency = 212364, p.m_C2Bandwidth = 286;
             p.m_DSlices = {p.m_DSlices[1]};
             p.m_DSlices[0].m_TunePos = 143, p.m_DSlices[0].m_OffsetLeft = -143, p.m_DSlices[0].m_OffsetRight = 142;
         },
         ZQAPI_E_DSLICE_OFFSETS},
        {"slices overlap by one Dx", [](ZqDvbC2Pars& p) { p.m_DSlices[1].m_OffsetLeft = -37; },
         ZQAPI_E_DSLICE_OVERLAP},
        {"a slice inside another",
         [](ZqDvbC2Pars& p) { p.m_DSlices[1].m_TunePos = 35, p.m_DSlices[1].m_OffsetLeft = -1, p.m_DSlices[1].m_OffsetRight = 1; },
         ZQAPI_E_DSLICE_OVERLAP},
        // notches, in Dx
        {"a notch inside the system", notches({{68.0f, 4.0f}}), ZQAPI_OK},
        {"a notch narrower than one Dx", notches({{10.0f, 0.5f}}), ZQAPI_E_NOTCH_OFFSETS},
        {"a notch past the system", notches({{141.0f, 2.0f}}), ZQAPI_E_NOTCH_OFFSETS},
        {"overlapping notches", notches({{10.0f, 4.0f}, {13.0f, 2.0f}}), ZQAPI_E_NOTCH_OFFSETS},
        {"touching notches", notches({{10.0f, 4.0f}, {14.0f, 2.0f}}), ZQAPI_OK},
        {"sixteen notches (NUM_NOTCH has four bits)",
         [](ZqDvbC2Pars& p) {
             p.m_NumNotches = 16;
             for (int i = 0; i < 16; ++i)
                 p.m_Notches[i] = {static_cast<float>(i * 8), 2.0f};
         },
         ZQAPI_E_NOTCH_OFFSETS},
        // PLP identifiers
        {"one identifier twice", [](ZqDvbC2Pars& p) { p.m_DSlices[1].m_Plps[2].m_Id = 1; }, ZQAPI_E_PLP_ID},
        {"identifier 256", [](ZqDvbC2Pars& p) { p.m_DSlices[0].m_Plps[0].m_Id = 256; }, ZQAPI_E_PLP_ID},
        {"a bundled PLP over both slices",
         [](ZqDvbC2Pars& p) {
             p.m_DSlices[1].m_Plps[2].m_Id = 1;
             p.m_DSlices[1].m_Plps[2].m_Bundled = p.m_DSlices[0].m_Plps[0].m_Bundled = true;
         },
         ZQAPI_OK},
        {"bundled twice in one slice",
         [](ZqDvbC2Pars& p) {
             p.m_DSlices[1].m_Plps[1].m_Id = 5;
             p.m_DSlices[1].m_Plps[1].m_Bundled = p.m_DSlices[1].m_Plps[2].m_Bundled = true;
         },
         ZQAPI_E_PLP_BUNDLED},
        {"bundled with an unbundled PLP",
         [](ZqDvbC2Pars& p) { p.m_DSlices[1].m_Plps[2].m_Id = 1, p.m_DSlices[1].m_Plps[2].m_Bundled = true; },
         ZQAPI_E_PLP_BUNDLED},
    };
    for (const Case& k : cases) {
        ZqDvbC2Pars p = TwoSlices();
        k.edit(p);
        EXPECT_EQ(k.result, p.CheckValidity()) << k.what;
        ModControl c;
        ASSERT_EQ(ZQAPI_OK, c.Set(52, -1, -1, -1, &p));
        EXPECT_EQ(k.result, c.CheckValidity()) << k.what;
    }
}

TEST(ModDvbC2Check, RatesAndInputsAfterTheKit)
{
    using Edit = std::function<void(ZqDvbC2Pars&)>;
    // A single PLP without a rate of its own: fine only as a common PLP without null-packet
    // deletion, alone in its slice.
    auto noRate = [](int type, bool npd, int plps) {
        return [=](ZqDvbC2Pars& p) {
            p.m_DSlices = {ZqDvbC2DSlicePars{}};
            p.m_DSlices[0].m_Plps.resize(plps);
            for (int i = 0; i < plps; ++i) {
                ZqDvbC2PlpPars& q = p.m_DSlices[0].m_Plps[i];
                q.m_Id = i;
                q.m_TsRateFromInput = false;
                q.m_Type = type;
                q.m_Npd = npd;
            }
        };
    };
    struct Case {
        const char* what;
        Edit edit;
        ZQAPI_RESULT result;
    } cases[] = {
        {"common PLP alone, no rate", noRate(0, false, 1), ZQAPI_OK},
        {"data PLP, no rate", noRate(2, false, 1), ZQAPI_E_NO_TSRATE},
        {"common PLP with null-packet deletion, no rate", noRate(0, true, 1), ZQAPI_E_NO_TSRATE},
        {"two common PLPs in a slice, no rate", noRate(0, false, 2), ZQAPI_E_NO_TSRATE},
        {"data PLP with a rate",
         [&](ZqDvbC2Pars& p) { noRate(2, true, 2)(p), p.m_DSlices[0].m_Plps[0].m_TsRate = p.m_DSlices[0].m_Plps[1].m_TsRate = 1; },
         ZQAPI_OK},
        {"GSE PLP without a rate is not a TS",
         [&](ZqDvbC2Pars& p) {
             noRate(2, true, 1)(p), p.m_DSlices[0].m_Plps[0].m_PayloadType = 2, p.m_PlpInputs[0].m_DataType = 2;
         },
         ZQAPI_OK},
        // against the first PLP input
        {"TS PLP, input type 1", [](ZqDvbC2Pars& p) { p.m_PlpInputs[0].m_DataType = 1; }, ZQAPI_OK},
        {"TS PLP, input type 2", [](ZqDvbC2Pars& p) { p.m_PlpInputs[0].m_DataType = 2; }, ZQAPI_E_INVALID_INP_TYPE},
        {"TS PLP, input type 3", [](ZqDvbC2Pars& p) { p.m_PlpInputs[0].m_DataType = 3; }, ZQAPI_E_INVALID_INP_TYPE},
        {"only the first input counts", [](ZqDvbC2Pars& p) { p.m_PlpInputs[1].m_DataType = 2; }, ZQAPI_OK},
        {"GSE PLP, TS input", [](ZqDvbC2Pars& p) { p.m_DSlices[1].m_Plps[0].m_PayloadType = 2; },
         ZQAPI_E_INVALID_INP_TYPE},
        {"GSE PLPs, GSE input split",
         [](ZqDvbC2Pars& p) {
             for (auto& s : p.m_DSlices)
                 for (auto& q : s.m_Plps)
                     q.m_PayloadType = 2;
             p.m_PlpInputs[0].m_DataType = 2, p.m_PlpInputs[0].m_BigTsSplit = true;
         },
         ZQAPI_E_NOT_SUPPORTED},
        {"no PLP input", [](ZqDvbC2Pars& p) { p.m_NumPlpInputs = 0; }, ZQAPI_E_NUM_PLP},
        {"no PLP input, no PLPs",
         [](ZqDvbC2Pars& p) { p.m_NumPlpInputs = 0, p.m_DSlices[0].m_Plps.clear(), p.m_DSlices[1].m_Plps.clear(); },
         ZQAPI_OK},
        // the kit's rules come first
        {"a kit fault before a missing rate",
         [&](ZqDvbC2Pars& p) { noRate(2, false, 1)(p), p.m_StartFrequency = 1; }, ZQAPI_E_INVALID_START_FREQ},
    };
    for (const Case& k : cases) {
        ZqDvbC2Pars p = TwoSlices();
        k.edit(p);
        EXPECT_EQ(k.result, p.CheckValidity()) << k.what;
    }
}

}  // namespace ModDvbC2Test
