// Modulation controls: how a control and its record are stored, which kit modulator class each
// type reaches, the validation rules and their order, the filling of the kit's parameters, and the
// kit's TS rates against a Python reference computed from the standards with exact fractions.

#include "SwDemodTestSupport.h"

#include "Zqapi/swdemod/ModControl.h"
#include "Zqapi/swdemod/ModPars.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

namespace ModControlTest {

using namespace Zqapi;
using Modkit::KitModClass;

// Sets the three values that select a table row; the remaining fields keep the record's defaults.
ZqDvbS2ModPars S2(int type, int cr, int frame)
{
    ZqDvbS2ModPars s;
    s.m_ModType = type;
    s.m_CodeRate = cr;
    s.m_FecFrame = frame;
    return s;
}

// The result of Set is dropped on purpose of the callers below: a refused record still leaves a
// control with its type stored, which can then be classified or checked.
ModControl Control(int type, int e0 = -1, int e1 = -1, int e2 = -1, const void* record = nullptr)
{
    ModControl c;
    c.Set(type, e0, e1, e2, record);
    return c;
}

// ---- storing a control ----

TEST(ModControlSet, DvbTRecordBuiltFromPackedValues)
{
    ModControl c;
    // A stale rate is planted first, to be found reset after Set.
    c.m_TsRateNum = 1000;
    // The second packed value holds one field per hex digit. 0x22334 splits into bandwidth 4,
    // constellation 0x30, guard 0x300, interleaving 0x2000 and mode 0x20000; the fields keep their
    // bits in place and are not shifted down.
    ASSERT_EQ(ZQAPI_OK, c.Set(9, 2, 0x22334, 7, nullptr));
    const ZqDvbTPars* t = c.Get<ZqDvbTPars>();
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(2, t->m_CodeRate);
    EXPECT_EQ(4, t->m_Bandwidth);
    EXPECT_EQ(0x30, t->m_Constellation);
    EXPECT_EQ(0x300, t->m_Guard);
    EXPECT_EQ(0x2000, t->m_Interleaving);
    EXPECT_EQ(0x20000, t->m_Mode);
    EXPECT_EQ(7, t->m_CellId);
    // The packed form has no room for low-priority rate, hierarchy or DVB-H signalling, so a
    // record built from it is non-hierarchical.
    EXPECT_EQ(0, t->m_CodeRateLp);
    EXPECT_EQ(0, t->m_Hierarchy);
    EXPECT_EQ(0, t->m_DvbhSignalling);
    EXPECT_EQ(0, t->m_DvbhSignallingLp);
    // The TS rate of an earlier control does not survive a new one.
    EXPECT_EQ(-1, c.m_TsRateNum);
    EXPECT_EQ(1, c.m_TsRateDen);
}

TEST(ModControlSet, DvbS2RecordFromPackedValuesOrCopied)
{
    ModControl c;
    // Bit 0 is the pilots flag and 0x4 the frame size; constellation option, roll-off and S2X
    // option follow in the higher digits. The third value becomes the scrambling number.
    ASSERT_EQ(ZQAPI_OK, c.Set(33, 1, 0x500 | 0x40 | 0x4 | 0x1 | 0x10000, 99, nullptr));
    const ZqDvbS2ModPars* s = c.Get<ZqDvbS2ModPars>();
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(33, s->m_ModType);
    EXPECT_EQ(1, s->m_CodeRate);
    EXPECT_EQ(1, s->m_Pilots);
    EXPECT_EQ(4, s->m_FecFrame);
    EXPECT_EQ(0x500, s->m_RollOff);
    EXPECT_EQ(0x40, s->m_ConstelOption);
    EXPECT_EQ(0x10000, s->m_S2xOption);
    EXPECT_EQ(99, s->m_Scrambling);
    // Packed values carry no symbol rate, so the control's own stays at -1 until a record supplies
    // one.
    EXPECT_EQ(-1, c.m_SymRate);

    ZqDvbS2ModPars given = S2(33, 1, 0);
    given.m_SymRate = 27500000;
    // With a record given, the packed values of -1 are not used, and the record's symbol rate is
    // taken over into the control.
    ASSERT_EQ(ZQAPI_OK, c.Set(33, -1, -1, -1, &given));
    EXPECT_EQ(27500000, c.m_SymRate);
    given.m_SymRate = 1;  // the control holds a copy
    EXPECT_EQ(27500000, c.Get<ZqDvbS2ModPars>()->m_SymRate);
}

TEST(ModControlSet, IsdbSModeFromPackedValue)
{
    ModControl c;
    // A refused value still changes the control: the new type is stored and the old record is
    // gone. Code that ignores the result must not count on the earlier contents.
    EXPECT_EQ(ZQAPI_E_INVALID_MODPARS, c.Set(13, 3, -1, -1, nullptr));
    EXPECT_EQ(13, c.m_ModType);
    EXPECT_FALSE(c.HasRecord());
    ASSERT_EQ(ZQAPI_OK, c.Set(13, 7, -1, -1, nullptr));
    EXPECT_FALSE(c.Get<ZqIsdbsPars>()->m_B15Mode);
    ASSERT_EQ(ZQAPI_OK, c.Set(13, 1, -1, -1, nullptr));
    EXPECT_TRUE(c.Get<ZqIsdbsPars>()->m_B15Mode);
}

TEST(ModControlSet, IqRecordsFromPackedValues)
{
    ModControl c;
    // For this type the three values are numerator, denominator and a word with the sample format
    // in its low byte and the roll-off above it: 0x0302 gives format 2 and roll-off 0x300. The
    // mode is not passed and comes out as 1.
    ASSERT_EQ(ZQAPI_OK, c.Set(78126315, 1000, 3, 0x0302, nullptr));
    const ZqIqModPars* f = c.Get<ZqIqModPars>();
    EXPECT_EQ(1000, f->m_SampleRateNum);
    EXPECT_EQ(3, f->m_SampleRateDen);
    EXPECT_EQ(1, f->m_Mode);
    EXPECT_EQ(2, f->m_SampleFormat);
    EXPECT_EQ(0x300, f->m_RollOff);
    // Type 15 uses the same record in another order: mode first, then a whole-number rate, for
    // which the denominator becomes 1.
    ASSERT_EQ(ZQAPI_OK, c.Set(15, 2, 9142857, 0x0001, nullptr));
    const ZqIqModPars* i = c.Get<ZqIqModPars>();
    EXPECT_EQ(9142857, i->m_SampleRateNum);
    EXPECT_EQ(1, i->m_SampleRateDen);
    EXPECT_EQ(2, i->m_Mode);
}

TEST(ModControlSet, RequiredRecordsAreRefusedWhenMissing)
{
    // These types cannot be described by three packed numbers, so Set without a record must fail
    // although the numbers are given.
    for (int type : {11, 37, 50, 52, 56, 69, 70, 71, 72}) {
        ModControl c;
        EXPECT_EQ(ZQAPI_E_INVALID_MODPARS, c.Set(type, 1, 2, 3, nullptr)) << type;
        EXPECT_EQ(type, c.m_ModType);
        EXPECT_FALSE(c.HasRecord());
        // The packed values are kept only for types without a record.
        EXPECT_EQ(-1, c.m_ParXtra[0]) << type;
    }
    // Type 53 has no record at all, so its three values are kept as they came.
    ModControl plain;
    ASSERT_EQ(ZQAPI_OK, plain.Set(53, 4, 5, 6, nullptr));
    EXPECT_EQ((std::array<int, 3>{4, 5, 6}), plain.m_ParXtra);
}

TEST(ModControlSet, DefaultSymbolRates)
{
    const ZqDvbS2ModPars s2 = [] {
        ZqDvbS2ModPars s = S2(32, 2, 0);
        s.m_SymRate = 22000000;
        return s;
    }();
    // e0 carries the annex in its low four bits for the QAM types; the other types read it in
    // their own way or not at all.
    struct Case {
        int type, e0;
        const void* record;
        int symRate;
    } cases[] = {
        {10, 0, nullptr, 10762238}, {55, 0, nullptr, 10762238}, {13, 0, nullptr, 28860000},
        {4, 2, nullptr, 6875000},   {8, 0x12, nullptr, 6875000}, {6, 3, nullptr, 5056941},
        {8, 3, nullptr, 5360537},   {7, 3, nullptr, -1},        {3, 1, nullptr, 5274000},
        {32, 2, &s2, 22000000},     {32, 2, nullptr, -1},       {0, 2, nullptr, -1},
        {9, 2, nullptr, -1},        {4, 0, nullptr, -1},
    };
    for (const Case& k : cases) {
        ModControl c;
        // The planted 123 must vanish in each row: either the type has a default rate or the field
        // goes back to -1.
        c.m_SymRate = 123;
        c.Set(k.type, k.e0, 0, 0, k.record);
        // 0x12 & 0xF is 2, so that row gets the annex 2 rate although a higher bit is set. Annex 3
        // has one rate for type 6 and another for type 8, and none for type 7.
        EXPECT_EQ(k.symRate, c.m_SymRate) << k.type << " annex " << (k.e0 & 0xF);
    }
}

// ---- the DVB-S2 and DVB-T records ----

TEST(ModRecords, DvbS2Checks)
{
    // Apart from the fresh one, the records start from a full S2 record, and the refused rows then
    // differ from an accepted one in a single respect, so the code can be tied to it.
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*edit)(ZqDvbS2ModPars&);
        ZQAPI_RESULT result;
    } cases[] = {
        {"fresh record: no type", [](ZqDvbS2ModPars&) {}, ZQAPI_E_INVALID_MODTYPE},
        {"valid", [](ZqDvbS2ModPars& s) { s = S2(33, 1, 0); }, ZQAPI_OK},
        {"rate missing for 8PSK", [](ZqDvbS2ModPars& s) { s = S2(33, 9, 0); }, ZQAPI_E_INVALID_RATE},
        {"short frame of last MODCOD", [](ZqDvbS2ModPars& s) { s = S2(32, 12, 8); }, ZQAPI_E_FECFRAMESIZE},
        {"pilots 2", [](ZqDvbS2ModPars& s) { s = S2(33, 1, 0); s.m_Pilots = 2; }, ZQAPI_E_INVALID_ARG},
        {"roll-off 0x200", [](ZqDvbS2ModPars& s) { s = S2(33, 1, 0); s.m_RollOff = 0x200; }, ZQAPI_E_INVALID_ROLLOFF},
        {"APSK option on 8PSK", [](ZqDvbS2ModPars& s) { s = S2(33, 1, 0); s.m_ConstelOption = 0x80; },
         ZQAPI_E_INVALID_CONSTEL},
        {"APSK option on 16APSK", [](ZqDvbS2ModPars& s) { s = S2(34, 1, 0); s.m_ConstelOption = 0x80; }, ZQAPI_OK},
        {"option 0xC0", [](ZqDvbS2ModPars& s) { s = S2(34, 1, 0); s.m_ConstelOption = 0xC0; }, ZQAPI_E_INVALID_ARG},
        {"selector 0 with format 1", [](ZqDvbS2ModPars& s) { s = S2(32, 1, 0); s.m_StreamFormat = 1; },
         ZQAPI_E_INVALID_ARG},
        {"S2X option 0x20000", [](ZqDvbS2ModPars& s) { s = S2(32, 1, 0); s.m_S2xOption = 0x20000; },
         ZQAPI_E_INVALID_ARG},
        {"selector 1 without symbol rate",
         [](ZqDvbS2ModPars& s) { s = S2(32, 1, 0); s.m_InputSel = 1; s.m_StreamFormat = 0; s.m_SymRate = 0; },
         ZQAPI_E_INVALID_SYMRATE},
        {"selector 1 with symbol rate",
         [](ZqDvbS2ModPars& s) { s = S2(32, 1, 0); s.m_InputSel = 1; s.m_StreamFormat = 0; s.m_SymRate = 1000000; },
         ZQAPI_OK},
    };
    for (const Case& k : cases) {
        // A new record for each row keeps one row's edit from reaching the next.
        ZqDvbS2ModPars s;
        k.edit(s);
        EXPECT_EQ(k.result, s.CheckValidity()) << k.what;
    }
}

TEST(ModRecords, DvbTChecksAndEquality)
{
    // The edits start from default values, which are valid by themselves. Mode 0x30000 passes with
    // the default interleaving but not with 0x1000, so mode and interleaving have to be judged
    // together.
    struct Case {
        const char* what;
        void (*edit)(ZqDvbTPars&);
        ZQAPI_RESULT result;
    } cases[] = {
        {"fresh", [](ZqDvbTPars&) {}, ZQAPI_OK},
        {"hierarchy 0x4000000", [](ZqDvbTPars& t) { t.m_Hierarchy = 0x4000000; }, ZQAPI_E_INVALID_MODPARS},
        {"high-priority rate 3", [](ZqDvbTPars& t) { t.m_CodeRate = 3; }, ZQAPI_E_INVALID_RATE},
        {"low-priority rate 5", [](ZqDvbTPars& t) { t.m_CodeRateLp = 5; }, ZQAPI_E_INVALID_RATE},
        {"bandwidth 5", [](ZqDvbTPars& t) { t.m_Bandwidth = 5; }, ZQAPI_E_INVALID_BANDWIDTH},
        {"constellation 0x40", [](ZqDvbTPars& t) { t.m_Constellation = 0x40; }, ZQAPI_E_INVALID_CONSTEL},
        {"guard 0x500", [](ZqDvbTPars& t) { t.m_Guard = 0x500; }, ZQAPI_E_INVALID_GUARD},
        {"interleaving 0", [](ZqDvbTPars& t) { t.m_Interleaving = 0; }, ZQAPI_E_INVALID_INTERLVNG},
        {"mode 0x40000", [](ZqDvbTPars& t) { t.m_Mode = 0x40000; }, ZQAPI_E_INVALID_TRANSMODE},
        {"4k native", [](ZqDvbTPars& t) { t.m_Mode = 0x30000; }, ZQAPI_OK},
        {"4k in-depth", [](ZqDvbTPars& t) { t.m_Mode = 0x30000; t.m_Interleaving = 0x1000; },
         ZQAPI_E_INVALID_INTERLVNG},
        {"cell id 0x10000", [](ZqDvbTPars& t) { t.m_CellId = 0x10000; }, ZQAPI_E_INVALID_MODPARS},
        {"DVB-H bit outside", [](ZqDvbTPars& t) { t.m_DvbhSignallingLp = 0x400000; }, ZQAPI_E_INVALID_MODPARS},
        // The order: the hierarchy is looked at before anything else.
        {"hierarchy before bandwidth", [](ZqDvbTPars& t) { t.m_Bandwidth = 9; t.m_Hierarchy = 7; },
         ZQAPI_E_INVALID_MODPARS},
    };
    for (const Case& k : cases) {
        ZqDvbTPars t;
        k.edit(t);
        EXPECT_EQ(k.result, t.CheckValidity()) << k.what;
    }

    ZqDvbTPars a, b;
    // Without hierarchy there is no low-priority stream, so its code rate must not make two
    // records differ.
    b.m_CodeRateLp = 4;
    EXPECT_TRUE(a == b);
    // With hierarchy on in both records the low-priority rate counts, and 4 against the default
    // makes them unequal.
    a.m_Hierarchy = b.m_Hierarchy = 0x1000000;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    // The rates are made equal again, so the cell id alone is left to tell the two apart.
    b.m_CodeRateLp = a.m_CodeRateLp;
    b.m_CellId = 5;
    EXPECT_FALSE(a == b);
}

// ---- the kit class of each type ----

TEST(ModParsClass, EveryTypeReachesItsClass)
{
    // For type 57 the class is checked with a full record, rate 17 and normal frame.
    const ZqDvbS2ModPars s2x = S2(57, 17, 0);
    // e0 matters for the QAM types, where it is the annex: type 8 goes to QamAC with annex 2 and
    // to QamB with annex 3, while type 7 has no annex 3 form and gets None.
    struct Case {
        int type, e0;
        const void* record;
        KitModClass cls;
    } cases[] = {
        {48, 0, nullptr, KitModClass::Gb20600},  {49, 0, nullptr, KitModClass::Gb20600},
        {10, 0, nullptr, KitModClass::Atsc},     {55, 0, nullptr, KitModClass::Atsc},
        {50, 0, nullptr, KitModClass::Cmmb},     {53, 0, nullptr, KitModClass::Dab},
        {71, 0, nullptr, KitModClass::Drm},      {3, 1, nullptr, KitModClass::QamAC},
        {8, 2, nullptr, KitModClass::QamAC},     {6, 3, nullptr, KitModClass::QamB},
        {8, 3, nullptr, KitModClass::QamB},      {7, 3, nullptr, KitModClass::None},
        {4, 0, nullptr, KitModClass::None},      {0, 0, nullptr, KitModClass::DvbS},
        {1, 0, nullptr, KitModClass::DvbS},      {32, 0, nullptr, KitModClass::DvbS2},
        {36, 0, nullptr, KitModClass::DvbS2},    {68, 0, nullptr, KitModClass::DvbS2},
        {57, 0, &s2x, KitModClass::DvbS2},       {37, 0, nullptr, KitModClass::DvbS2Multi},
        {9, 0, nullptr, KitModClass::DvbT},      {11, 0, nullptr, KitModClass::DvbT2},
        {51, 0, nullptr, KitModClass::DvbT2},    {15, 0, nullptr, KitModClass::Iq},
        {78126315, 0, nullptr, KitModClass::Iq}, {78126316, 0, nullptr, KitModClass::Iq},
        {13, 0, nullptr, KitModClass::IsdbS},    {70, 0, nullptr, KitModClass::IsdbS3},
        {12, 0, nullptr, KitModClass::IsdbT},    {56, 0, nullptr, KitModClass::IsdbT},
        {69, 0, nullptr, KitModClass::Atsc3},    {72, 0, nullptr, KitModClass::Atsc3Stl},
        {2, 0, nullptr, KitModClass::None},      {54, 0, nullptr, KitModClass::None},
    };
    // Several types here need a record and get none. Set refuses them but keeps the type, and the
    // class follows from that.
    for (const Case& k : cases)
        EXPECT_EQ(k.cls, ModPars::ClassOf(Control(k.type, k.e0, 0, 0, k.record))) << k.type << " annex " << k.e0;
}

TEST(ModParsBridge, ConvertsOnceAndDropsTheConversionOnANewControl)
{
    ModPars bridge;
    ASSERT_EQ(ZQAPI_OK, bridge.SetModControl(9, 1, 0x22334, -1, nullptr));
    // The conversion is made on this first request and kept in the bridge, which also owns the
    // returned structure.
    KitModulator* first = bridge.GetConvertedPars();
    ASSERT_NE(nullptr, first);
    // The mark would be overwritten if the next call filled the structure again.
    first->m_Pars.dvbt.cellId = 4242;  // a second call must not rebuild the structure
    EXPECT_EQ(first, bridge.GetConvertedPars());
    EXPECT_EQ(4242, bridge.GetConvertedPars()->m_Pars.dvbt.cellId);

    // A refused control must not leave the old DVB-T structure behind, as the caller would then go
    // on with the wrong standard.
    EXPECT_EQ(ZQAPI_E_INVALID_MODPARS, bridge.SetModControl(11, -1, -1, -1, nullptr));
    EXPECT_EQ(nullptr, bridge.GetConvertedPars());
    // Type 2 is stored without complaint, but no kit class takes it. The error therefore shows up
    // at conversion and has to be read from LastError.
    ASSERT_EQ(ZQAPI_OK, bridge.SetModControl(2, -1, -1, -1, nullptr));
    EXPECT_EQ(nullptr, bridge.GetConvertedPars());
    EXPECT_EQ(ZQAPI_E_INVALID_MODE, bridge.LastError());
}

TEST(ModParsBridge, TakesOnlyTypeRecordAndFrequencyOfAControl)
{
    // The control is loaded with settings from outside the type and record, to see which of them
    // get through.
    ModControl c = Control(9, 1, 0x22334, -1);
    c.m_SfnMode = 3;
    c.m_TsRateNum = 5;
    c.m_Cid.m_Enabled = true;
    c.m_RfFreq = 474e6;
    ModPars bridge(c);
    EXPECT_EQ(0, bridge.Control().m_SfnMode);
    EXPECT_EQ(-1, bridge.Control().m_TsRateNum);
    EXPECT_FALSE(bridge.Control().m_Cid.m_Enabled);
    // The radio frequency is the one setting of these four that is carried over.
    EXPECT_EQ(474e6, bridge.Control().m_RfFreq);
    const KitModulator* kit = bridge.GetConvertedPars();
    ASSERT_NE(nullptr, kit);
    // The kit field follows the bridge's own control, where the SFN mode is 0, and not the 3 of
    // the control passed in.
    EXPECT_EQ(0, kit->m_Pars.dvbt.sfn);
}

// ---- validation ----

struct Validity {
    // e0 to e2 are the packed values as Set takes them; their meaning changes with the type.
    const char* what;
    int type, e0, e1, e2;
    ZQAPI_RESULT result;
};

TEST(ModControlCheck, PackedStandards)
{
    // A valid word with one field per hex digit: bandwidth 0x2, rate 0x200, constellation 0x3000,
    // header mode 0x20000, interleaver 0x100000 and frame numbering 0x10000000. The digit for the
    // pilots, where 0x2000000 would stand, is left at zero, which type 48 accepts and type 49
    // refuses.
    const int gb = 0x2 | 0x200 | 0x3000 | 0x20000 | 0x100000 | 0x10000000;
    // Two packed words need unpacking. 90413 is 13 | 0x20 | 0x100 | (22 << 12), so subtracting 11
    // leaves 2 segments and the rest unchanged. In the T2-MI word the first PID is in the low
    // bits, the second starts at bit 16 and bit 29 switches the second on; equal PIDs clash only
    // when that bit is set.
    const Validity cases[] = {
        {"DVB-S valid", 0, 6, 0x700, 0, ZQAPI_OK},
        {"DVB-S rate 7", 0, 7, 0, 0, ZQAPI_E_INVALID_RATE},
        {"DVB-S roll-off 0x500", 0, 1, 0x500, 0, ZQAPI_E_INVALID_ROLLOFF},
        {"type 1 refused", 1, 0, 0, 0, ZQAPI_E_INVALID_MODE},
        {"ATSC 16-VSB, 64 taps", 10, 1, 64, 0, ZQAPI_OK},
        {"ATSC constellation 2", 10, 2, 64, 0, ZQAPI_E_INVALID_CONSTEL},
        {"ATSC 1 tap", 10, 0, 1, 0, ZQAPI_E_INVALID_NUMTAPS},
        {"type 55 constellation not checked", 55, 9, 256, 0, ZQAPI_OK},
        {"type 55 257 taps", 55, 0, 257, 0, ZQAPI_E_INVALID_NUMTAPS},
        {"type 36 roll-off 0x300", 36, 0, 0x300, 0, ZQAPI_E_INVALID_ROLLOFF},
        {"type 68 roll-off 0x300", 68, 0, 0x300, 0, ZQAPI_OK},
        {"type 36 roll-off 0x1700", 36, 0, 0x1700, 0, ZQAPI_E_INVALID_ROLLOFF},
        {"type 68 low bits", 68, 0, 0x701, 0, ZQAPI_E_INVALID_ARG},
        {"GB 20600 valid", 48, gb, 0, 0, ZQAPI_OK},
        {"GB 20600 bandwidth 5", 48, (gb & ~0xF) | 5, 0, 0, ZQAPI_E_INVALID_BANDWIDTH},
        {"GB 20600 rate 0x400", 48, (gb & ~0xF00) | 0x400, 0, 0, ZQAPI_E_INVALID_RATE},
        {"GB 20600 constellation 0x6000", 48, (gb & ~0xF000) | 0x6000, 0, 0, ZQAPI_E_INVALID_CONSTEL},
        {"GB 20600 header mode 0", 48, gb & ~0xF0000, 0, 0, ZQAPI_E_INVALID_FHMODE},
        {"GB 20600 interleaver 0x400000", 48, (gb & ~0xF00000) | 0x400000, 0, 0, ZQAPI_E_INVALID_INTERLVNG},
        {"type 48 pilots not checked", 48, gb, 0, 0, ZQAPI_OK},
        {"type 49 without pilots", 49, gb, 0, 0, ZQAPI_E_INVALID_PILOTS},
        {"type 49 with pilots", 49, gb | 0x2000000, 0, 0, ZQAPI_OK},
        {"GB 20600 frame numbering 0", 48, gb & 0x0FFFFFFF, 0, 0, ZQAPI_E_INVALID_USEFRAMENO},
        {"T2-MI valid", 51, 7000000, -1, 15, ZQAPI_OK},
        {"T2-MI rate 0", 51, 0, -1, 4, ZQAPI_E_INVALID_RATE},
        {"T2-MI same PIDs", 51, 1000, (1 << 29) | (100 << 16) | 100, 4, ZQAPI_E_INVALID_ARG},
        {"T2-MI same PIDs, second off", 51, 1000, (100 << 16) | 100, 4, ZQAPI_OK},
        {"T2-MI bandwidth 6", 51, 1000, -1, 6, ZQAPI_E_INVALID_BANDWIDTH},
        {"DAB", 53, -5, -5, -5, ZQAPI_OK},
        {"annex B on 128-QAM", 7, 3, 0, 0, ZQAPI_E_INVALID_J83ANNEX},
        {"annex B interleaving 11", 8, 3, 11, 0, ZQAPI_E_INVALID_INTERLVNG},
        {"annex B interleaving 14", 8, 3, 14, 0, ZQAPI_OK},
        {"annex A", 5, 2, 99, 0, ZQAPI_OK},
        {"DVB-T from packed values", 9, 6, 0x22334, 7, ZQAPI_OK},
        {"DVB-T rate 3", 9, 3, 0x22334, 7, ZQAPI_E_INVALID_RATE},
        {"DVB-S2 medium frame from packed values", 33, 1, 0x0005, 0, ZQAPI_E_FECFRAMESIZE},
        {"DVB-S2 roll-off 0x4000 from packed values", 33, 1, 0x4001, 0, ZQAPI_E_INVALID_ROLLOFF},
        {"DVB-S2 normal frame", 33, 1, 0x0001, 0, ZQAPI_OK},
        {"IQ roll-off 0x200", 15, 0, 1000000, 0x200, ZQAPI_E_INVALID_ROLLOFF},
        {"IQ format 5", 15, 0, 1000000, 5, ZQAPI_E_INVALID_FORMAT},
        {"IQ mode 3", 15, 3, 1000000, 0, ZQAPI_E_INVALID_MODE},
        {"IQ fraction", 78126315, 1000, 3, 0xD04, ZQAPI_OK},
        {"ISDB-T packed", 12, 90413, 0, 0, ZQAPI_OK},
        {"ISDB-T 2 segments", 12, 90413 - 11, 0, 0, ZQAPI_E_INVALID_NUMSEGM},
        {"ISDB-S", 13, 7, 0, 0, ZQAPI_OK},
        {"DVB-T2 without record", 11, 0, 0, 0, ZQAPI_E_INVALID_PARS},
    };
    // The type 11 row has no record, which Set reports as INVALID_MODPARS; CheckValidity on what
    // remains answers INVALID_PARS instead.
    for (const Validity& k : cases)
        EXPECT_EQ(k.result, Control(k.type, k.e0, k.e1, k.e2).CheckValidity()) << k.what;
}

TEST(ModControlCheck, RecordStandards)
{
    // The TS rate is set because the other fields are already valid by default; this record is the
    // base for the edited copies further down.
    ZqCmmbPars cmmb;
    cmmb.m_TsRate = 1000;
    // The first number is the family and the second the bandwidth. 9000 suits family 0 but not
    // family 1, so the bandwidth cannot be checked on its own.
    ZqDrmPars drm30{0, 9000}, drmPlus{1, 100000}, drmBad{1, 9000}, drmFamily{2, 0};
    ZqIsdbS3Pars s3;
    ZqIsdbS3Pars s3Low{33756099};
    ZqAtsc3StlPars stl{2}, stlBad{3};
    // One valid record with two streams is built first, and the copies after it are each spoilt in
    // a single field.
    ZqDvbS2MultiPars multi;
    multi.m_Enabled = true;
    multi.m_RollOff = 0x500;
    multi.m_Streams.resize(2);
    // The count is stored apart from the list and has to equal its size; 3 with two streams is
    // refused.
    multi.m_NumStreams = 2;
    ZqDvbS2MultiPars multiCount = multi;
    multiCount.m_NumStreams = 3;
    ZqDvbS2MultiPars multiOff = multi;
    multiOff.m_Enabled = false;
    ZqDvbS2MultiPars multiOut = multi;
    multiOut.m_OutputType = 2;
    ZqDvbS2MultiPars multiRoll = multi;
    multiRoll.m_RollOff = 0x900;
    struct Case {
        const char* what;
        int type;
        const void* record;
        ZQAPI_RESULT result;
    } cases[] = {
        {"CMMB", 50, &cmmb, ZQAPI_OK},
        {"DRM30 9 kHz", 71, &drm30, ZQAPI_OK},
        {"DRM+", 71, &drmPlus, ZQAPI_OK},
        {"DRM+ 9 kHz", 71, &drmBad, ZQAPI_E_INVALID_BANDWIDTH},
        {"DRM family 2", 71, &drmFamily, ZQAPI_E_INVALID_MODE},
        {"ISDB-S3", 70, &s3, ZQAPI_OK},
        {"ISDB-S3 slow", 70, &s3Low, ZQAPI_E_INVALID_RATE},
        {"type 72", 72, &stl, ZQAPI_OK},
        {"type 72 bandwidth 3", 72, &stlBad, ZQAPI_E_INVALID_BANDWIDTH},
        {"multi-stream", 37, &multi, ZQAPI_OK},
        {"multi-stream count", 37, &multiCount, ZQAPI_E_INVALID_ARG},
        {"multi-stream off", 37, &multiOff, ZQAPI_E_NOT_SUPPORTED},
        {"multi-stream output", 37, &multiOut, ZQAPI_E_INVALID_OUTP_TYPE},
        {"multi-stream roll-off", 37, &multiRoll, ZQAPI_E_INVALID_ROLLOFF},
    };
    // Set copies the record, and the originals stay alive for the whole loop in any case.
    for (const Case& k : cases)
        EXPECT_EQ(k.result, Control(k.type, -1, -1, -1, k.record).CheckValidity()) << k.what;

    // Most values lie right at a limit: 128 and 256 need one bit more than 7 and 8 bits offer, and
    // 214000001 is one above the limit named in the text. PID 8191 is the null packet's PID in a
    // transport stream.
    struct CmmbCase {
        const char* what;
        void (*edit)(ZqCmmbPars&);
        ZQAPI_RESULT result;
    } cmmbCases[] = {
        {"area 128", [](ZqCmmbPars& p) { p.m_AreaId = 128; }, ZQAPI_E_INVALID_ARG},
        {"bandwidth 2", [](ZqCmmbPars& p) { p.m_Bandwidth = 2; }, ZQAPI_E_INVALID_BANDWIDTH},
        {"PID 8191", [](ZqCmmbPars& p) { p.m_Pid = 8191; }, ZQAPI_E_INVALID_ARG},
        {"TS rate 0", [](ZqCmmbPars& p) { p.m_TsRate = 0; }, ZQAPI_E_INVALID_RATE},
        {"TS rate above 214 Mbit/s", [](ZqCmmbPars& p) { p.m_TsRate = 214000001; }, ZQAPI_E_INVALID_RATE},
        {"transmitter 256", [](ZqCmmbPars& p) { p.m_TxId = 256; }, ZQAPI_E_INVALID_ARG},
    };
    for (const CmmbCase& k : cmmbCases) {
        // The edit works on a copy, so cmmb stays valid for the next row.
        ZqCmmbPars p = cmmb;
        k.edit(p);
        EXPECT_EQ(k.result, Control(50, -1, -1, -1, &p).CheckValidity()) << k.what;
    }
}

TEST(ModControlCheck, ChannelModelCarrierIdAndSfnInOrder)
{
    // Channel model: refused for the satellite standards, accepted for DVB-T; it is looked at
    // before the standard's own values.
    ModControl t = Control(9, 1, 0x22334, -1);
    t.m_ChannelModelOn = true;
    // The packed values are valid, so the switch alone is under test, and DVB-T accepts it.
    EXPECT_EQ(ZQAPI_OK, t.CheckValidity());
    ModControl sat = Control(36, 0, 0x0001, 0);  // its own values are wrong too
    sat.m_ChannelModelOn = true;
    // The low bit in the second value is an error for type 36 as well. Getting the channel model
    // code shows which check runs first.
    EXPECT_EQ(ZQAPI_E_CM_UNSUP, sat.CheckValidity());
    const ZqDvbS2ModPars s2x = S2(57, 17, 0);
    ModControl x = Control(57, -1, -1, -1, &s2x);
    // Checked once without the channel model, so that the refusal below can be due to nothing
    // else.
    EXPECT_EQ(ZQAPI_OK, x.CheckValidity());
    x.m_ChannelModelOn = true;
    EXPECT_EQ(ZQAPI_E_CM_UNSUP, x.CheckValidity());

    // Carrier ID: only for DVB-S2; the set's own check runs there, before the standard's values.
    ModControl cidT = Control(9, 1, 0x22334, -1);
    cidT.m_Cid.m_Enabled = true;
    // The carrier ID is refused by the standard before its contents matter; here the list is even
    // empty.
    EXPECT_EQ(ZQAPI_E_CID_NOT_SUPPORTED, cidT.CheckValidity());
    // Type 33 has no rate 9, so this record is wrong throughout. As long as the carrier ID has a
    // fault of its own, that fault must be the one reported.
    ZqDvbS2ModPars badS2 = S2(33, 9, 0);
    ModControl cid = Control(33, -1, -1, -1, &badS2);
    cid.m_Cid.m_Enabled = true;
    // The content is a list of pairs of id and information. It has to begin with the pair 0, 1; a
    // list that begins with id 1 fails on format.
    cid.m_Cid.m_Content = {{1, 5}};
    EXPECT_EQ(ZQAPI_E_CID_INVALID_FORMAT, cid.CheckValidity());
    // Ids end at 31, so 32 is the first one too high.
    cid.m_Cid.m_Content = {{0, 1}, {32, 5}};
    EXPECT_EQ(ZQAPI_E_CID_INVALID_ID, cid.CheckValidity());
    // The information has 24 bits: 0x1000000 is one too many and 0xFFFFFF, used below, is the
    // largest accepted.
    cid.m_Cid.m_Content = {{0, 1}, {3, 0x1000000}};
    EXPECT_EQ(ZQAPI_E_CID_INVALID_INFO, cid.CheckValidity());
    // The first id is right but its value is not 1, which counts as a format fault and not as a
    // wrong value.
    cid.m_Cid.m_Content = {{0, 2}};
    EXPECT_EQ(ZQAPI_E_CID_INVALID_FORMAT, cid.CheckValidity());
    cid.m_Cid.m_Content = {{0, 1}, {31, 0xFFFFFF}};
    EXPECT_EQ(ZQAPI_E_INVALID_RATE, cid.CheckValidity());  // the record comes next

    // SFN, last.
    struct Sfn {
        // e2 serves two purposes: it is the sample format for type 15 and the third packed value,
        // such as the DVB-T cell id, for the others.
        const char* what;
        int type, e2, mode, offset, diff;
        ZQAPI_RESULT result;
    } sfn[] = {
        {"DVB-T mode 3 lowest offset", 9, 7, 3, -500000000, 5, ZQAPI_OK},
        {"DVB-T mode 3 offset too high", 9, 7, 3, 500000000, 5, ZQAPI_E_SFN_INVALID_OFFSET},
        {"DVB-T mode 3 difference too big", 9, 7, 3, 0, 1000001, ZQAPI_E_SFN_INVALID_TIMEDIFF},
        {"mode 3 is DVB-T only", 53, 0, 3, 0, 5, ZQAPI_E_SFN_INVALID_MODE},
        {"mode 4 is T2-MI only", 9, 7, 4, 0, 5, ZQAPI_E_SFN_INVALID_MODE},
        {"mode 1 negative offset", 9, 7, 1, -1, 5, ZQAPI_E_SFN_INVALID_OFFSET},
        {"mode 1 top offset", 9, 7, 1, 999999999, 5, ZQAPI_OK},
        {"mode 2 without IQ format 2", 9, 7, 2, 0, 5, ZQAPI_E_SFN_INVALID_MODE},
        {"mode 2 with IQ format 2", 15, 2, 2, 0, 5, ZQAPI_OK},
        {"mode 2 offset must be 0", 15, 2, 2, 1, 5, ZQAPI_E_SFN_INVALID_OFFSET},
        {"mode 1 not with IQ format 2", 15, 2, 1, 0, 5, ZQAPI_E_SFN_INVALID_MODE},
        {"mode 5 skips the difference", 9, 7, 5, 2147483647, -7, ZQAPI_OK},
        {"mode 5 not with IQ format 2", 15, 2, 5, 0, 5, ZQAPI_E_SFN_INVALID_MODE},
        {"mode 6", 9, 7, 6, 0, 5, ZQAPI_E_SFN_INVALID_MODE},
    };
    // The controls are valid before the SFN fields are set, so the codes come from the SFN check,
    // which runs last.
    for (const Sfn& k : sfn) {
        // Type 15 needs a sample rate as its second value, while the other types get the DVB-T
        // word. Type 53 also gets that word, which it accepts like any other.
        ModControl c = k.type == 15 ? Control(15, 0, 1000000, k.e2) : Control(k.type, 1, 0x22334, k.e2);
        c.m_SfnMode = k.mode;
        c.m_SfnTimeOffset = k.offset;
        // The limits depend on the mode. Mode 3 takes offsets from -500000000 to below 500000000,
        // mode 1 takes 0 to 999999999, mode 2 just 0, and mode 5 accepts even 2147483647 with a
        // negative difference.
        c.m_SfnTimeDiff = k.diff;
        EXPECT_EQ(k.result, c.CheckValidity()) << k.what;
    }
}

// ---- ISDB-T and ISDB-Tmm ----

ZqIsdbtPars FullIsdbt(int btype, int a, int b, int c, int packedSegments, int subChannel)
{
    // Builds a record with full parameters. Nothing is checked here, so the layer counts a, b and
    // c may contradict packedSegments, as some rows below do.
    ZqIsdbtPars p;
    p.m_DoMux = true;
    p.m_LayerPars = true;
    p.m_BType = btype;
    p.m_Layers[0].m_NumSegments = a;
    p.m_Layers[1].m_NumSegments = b;
    p.m_Layers[2].m_NumSegments = c;
    // The word holds the segment count in the low four bits and the sub-channel from bit 12 up.
    // For 13 segments and sub-channel 22 it is 90413.
    p.m_ParXtra0 = packedSegments | 0x20 | 0x100 | (subChannel << 12);
    return p;
}

TEST(ModRecords, IsdbtReasons)
{
    // result is what the caller sees, while reason tells which rule failed: 1 for the broadcast
    // type, 2 for the segment sum, 3 for partial reception, 4 for missing layers, 5 for the
    // sub-channel, 8 for the mode and 9 for the guard.
    struct Case {
        const char* what;
        ZqIsdbtPars pars;
        ZQAPI_RESULT result;
        int reason;
    } cases[] = {
        {"TV", FullIsdbt(0, 1, 12, 0, 13, 22), ZQAPI_OK, 0},
        {"radio type 2 sub-channel 3", FullIsdbt(2, 1, 2, 0, 3, 3), ZQAPI_E_INVALID_PARS, 5},
        {"radio type 2 sub-channel 4", FullIsdbt(2, 1, 2, 0, 3, 4), ZQAPI_OK, 0},
        {"layers add to 4", FullIsdbt(0, 1, 3, 0, 13, 22), ZQAPI_E_INVALID_PARS, 2},
        {"type 3", FullIsdbt(3, 1, 12, 0, 13, 22), ZQAPI_E_INVALID_PARS, 1},
        {"type 1 with 3 segments", FullIsdbt(1, 1, 2, 0, 3, 5), ZQAPI_E_INVALID_PARS, 2},
        {"TV sub-channel 5", FullIsdbt(0, 1, 12, 0, 13, 5), ZQAPI_E_INVALID_PARS, 5},
        {"packed sub-channel 42", FullIsdbt(0, 1, 12, 0, 13, 42), ZQAPI_E_INVALID_SUBCH, 5},
    };
    // The loop variable is not const because CheckValidity records its verdict in m_Valid.
    for (Case& k : cases) {
        // The preset -1 makes sure that the 0 of a valid record was written by the call.
        int reason = -1;
        EXPECT_EQ(k.result, k.pars.CheckValidity(reason)) << k.what;
        EXPECT_EQ(k.reason, reason) << k.what;
        // m_Valid has to follow the result in both directions, so a refused record cannot pass for
        // valid later.
        EXPECT_EQ(k.result == ZQAPI_OK, k.pars.m_Valid) << k.what;
    }
    ZqIsdbtPars noLayers = FullIsdbt(0, 1, 12, 0, 13, 22);
    // The segment numbers are still in place, but without this flag they do not count as given.
    noLayers.m_LayerPars = false;
    int reason = 0;
    EXPECT_EQ(ZQAPI_E_INVALID_PARS, noLayers.CheckValidity(reason));
    EXPECT_EQ(4, reason);
    // The layers add up to 13, so the sum is fine. What fails is partial reception together with
    // two segments in the first layer.
    ZqIsdbtPars partial = FullIsdbt(0, 2, 11, 0, 13, 22);
    partial.m_PartialRecp = true;
    EXPECT_EQ(ZQAPI_E_INVALID_PARS, partial.CheckValidity(reason));
    EXPECT_EQ(3, reason);
    ZqIsdbtPars mode = FullIsdbt(0, 1, 12, 0, 13, 22);
    mode.m_Mode = 4;
    EXPECT_EQ(ZQAPI_E_INVALID_PARS, mode.CheckValidity(reason));
    EXPECT_EQ(8, reason);
    // The mode is put right again, since it was reported before the guard could be seen.
    mode.m_Mode = 3;
    mode.m_Guard = 4;
    EXPECT_EQ(ZQAPI_E_INVALID_PARS, mode.CheckValidity(reason));
    EXPECT_EQ(9, reason);
}

TEST(ModRecords, IsdbTmmTurnsReasonsIntoCodes)
{
    ZqIsdbTmmPars tmm;
    // m_NumTss says how many groups are in use; the entries behind it are not filled in at this
    // point.
    tmm.m_NumTss = 2;
    tmm.m_Tss[0] = FullIsdbt(0, 1, 12, 0, 13, 22);
    // Group 1 has the same sub-channel fault that gives reason 5 above. Here the caller gets a
    // code of its own for it, INVALID_SUBCH, in place of the general INVALID_PARS.
    tmm.m_Tss[1] = FullIsdbt(2, 1, 2, 0, 3, 3);
    EXPECT_EQ(ZQAPI_E_INVALID_SUBCH, Control(56, -1, -1, -1, &tmm).CheckValidity());
    tmm.m_Tss[1] = FullIsdbt(2, 1, 2, 0, 3, 4);
    EXPECT_EQ(ZQAPI_OK, Control(56, -1, -1, -1, &tmm).CheckValidity());
    tmm.m_Tss[1].m_Guard = 2;
    EXPECT_EQ(ZQAPI_E_INVALID_GUARD, Control(56, -1, -1, -1, &tmm).CheckValidity());
    tmm.m_Tss[1].m_Guard = 0;
    // Input 1 feeds group 1, so a fault in the input is found even though both groups are valid.
    tmm.m_PlpInputs[1].m_BigTsSplit = true;
    EXPECT_EQ(ZQAPI_E_NOT_SUPPORTED, Control(56, -1, -1, -1, &tmm).CheckValidity());
    tmm.m_PlpInputs[1].m_BigTsSplit = false;
    tmm.m_Tss[1].m_DoMux = false;  // a group without full parameters takes input data type 1
    // The data type still has its default, which no longer fits the group after m_DoMux was
    // cleared.
    EXPECT_EQ(ZQAPI_E_INVALID_SIZE, Control(56, -1, -1, -1, &tmm).CheckValidity());
    tmm.m_PlpInputs[1].m_DataType = 1;
    EXPECT_EQ(ZQAPI_OK, Control(56, -1, -1, -1, &tmm).CheckValidity());
    // By their packed words the four groups hold 13 + 3 + 13 + 13 = 42 segments, too many together
    // although the groups pass one by one; the 16 of the first two were accepted.
    tmm.m_NumTss = 4;
    tmm.m_Tss[2] = FullIsdbt(0, 1, 12, 0, 13, 22);
    tmm.m_Tss[3] = FullIsdbt(0, 1, 12, 0, 13, 22);
    EXPECT_EQ(ZQAPI_E_TOO_MANY_SEGM, Control(56, -1, -1, -1, &tmm).CheckValidity());
    // The number of groups is refused before their segments are added up, since the answer is no
    // longer TOO_MANY_SEGM.
    tmm.m_NumTss = 15;
    EXPECT_EQ(ZQAPI_E_INVALID_NUMTS, Control(56, -1, -1, -1, &tmm).CheckValidity());
    // Back to one valid group, so the bandwidth is the remaining fault.
    tmm.m_NumTss = 1;
    tmm.m_Bandwidth = 20;
    EXPECT_EQ(ZQAPI_E_INVALID_BANDWIDTH, Control(56, -1, -1, -1, &tmm).CheckValidity());
}

// ---- ATSC 3.0 ----

ZqAtsc3Pars Atsc3(int subframes, int plpsEach)
{
    // Other fields keep their defaults, and a frame with one subframe and one PLP made this way
    // passes the check.
    ZqAtsc3Pars p;
    p.m_Subframes.resize(subframes);
    // Numbering runs on over the subframes and wraps after 63, the highest legal id. Two subframes
    // of 40 PLPs would otherwise fail on an id above 63 and not on the number of PLPs.
    int id = 0;
    for (ZqAtsc3Subframe& sf : p.m_Subframes) {
        sf.m_Plps.resize(plpsEach);
        for (ZqAtsc3Plp& plp : sf.m_Plps)
            plp.m_Id = id++ % 64;
    }
    return p;
}

TEST(ModAtsc3, CheckNamesTheFirstFault)
{
    // Besides the code, the check names the field and where it is. Subframe and plp are -1 for a
    // fault that belongs to the whole frame, and the field is empty where no single one is to
    // blame.
    struct Case {
        const char* what;
        void (*edit)(ZqAtsc3Pars&);
        ZQAPI_RESULT result;
        const char* field;
        int subframe, plp;
    } cases[] = {
        {"valid", [](ZqAtsc3Pars&) {}, ZQAPI_OK, "", -1, -1},
        {"length mode 1 needs 0", [](ZqAtsc3Pars& p) { p.m_FrameLengthMode = 1; p.m_FrameLength = 5; },
         ZQAPI_E_INVALID_FRAMELENGTH, "m_FrameLength", -1, -1},
        {"length 5", [](ZqAtsc3Pars& p) { p.m_FrameLength = 5; }, ZQAPI_E_INVALID_FRAMELENGTH, "m_FrameLength", -1, -1},
        {"length mode 2", [](ZqAtsc3Pars& p) { p.m_FrameLengthMode = 2; }, ZQAPI_E_INVALID_FRAMEMODE,
         "m_FrameLengthMode", -1, -1},
        {"bandwidth before version", [](ZqAtsc3Pars& p) { p.m_Bandwidth = 3; p.m_MinorVersion = 8; },
         ZQAPI_E_INVALID_BANDWIDTH, "m_Bandwidth", -1, -1},
        {"bonded BSID tested up to m_NumRf",
         [](ZqAtsc3Pars& p) { p.m_NumRf = 1; p.m_BondedBsId[1] = 0x10000; }, ZQAPI_OK, "", -1, -1},
        {"bonded BSID out of range", [](ZqAtsc3Pars& p) { p.m_NumRf = 2; p.m_BondedBsId[1] = 0x10000; },
         ZQAPI_E_INVALID_BSID, "m_BondedBsId", -1, -1},
        {"no subframes", [](ZqAtsc3Pars& p) { p.m_Subframes.clear(); }, ZQAPI_E_NUM_SUBFRAMES, "m_Subframes", -1, -1},
        {"MISO index", [](ZqAtsc3Pars& p) { p.m_Subframes[0].m_Miso = 1; p.m_Subframes[0].m_MisoTxIndex = 2; },
         ZQAPI_E_INVALID_MISO, "m_MisoTxIndex", 0, -1},
        {"two subframes of 40 PLPs", [](ZqAtsc3Pars& p) { p = Atsc3(2, 40); }, ZQAPI_E_NUM_PLP, "", -1, -1},
        {"core PLP in another subframe",
         [](ZqAtsc3Pars& p) {
             // The ids are 0 and 1 in subframe 0, then 2 and 3 in subframe 1. A core PLP has to be
             // in the same subframe, so id 0 is not found from subframe 1.
             p = Atsc3(2, 2);
             p.m_Subframes[1].m_Plps[1].m_Layer = 1;
             p.m_Subframes[1].m_Plps[1].m_CoreLayerPlpId = 0;
         },
         ZQAPI_E_INVALID_PLP_REF, "m_CoreLayerPlpId", 1, 1},
        {"three bonded RF ids checked",
         [](ZqAtsc3Pars& p) {
             // Two channels are announced as bonded, yet the 8 in the third place is reported, so
             // the check looks further than the count suggests.
             p.m_NumRf = 2;
             p.m_Subframes[0].m_Plps[0].m_NumChannelBonded = 2;
             p.m_Subframes[0].m_Plps[0].m_BondedRfId = {0, 1, 8, 0, 0, 0, 0, 0};
         },
         ZQAPI_E_INVALID_BONDING, "m_BondedRfId", 0, 0},
        {"HTI flag without HTI", [](ZqAtsc3Pars& p) { p.m_Subframes[0].m_Plps[0].m_HtiCellInterleaver = true; },
         ZQAPI_E_INVALID_HTI_PARS, "m_HtiCellInterleaver", 0, 0},
        {"HTI blocks", [](ZqAtsc3Pars& p) { p.m_Subframes[0].m_Plps[0].m_TiMode = 2; p.m_Subframes[0].m_Plps[0].m_HtiNumFecBlocks = 0; },
         ZQAPI_E_INVALID_HTI_PARS, "m_HtiNumFecBlocks", 0, 0},
        {"dispersed core PLP sub-slices", [](ZqAtsc3Pars& p) { p.m_Subframes[0].m_Plps[0].m_PlpType = 1; p.m_Subframes[0].m_Plps[0].m_NumSubslices = 0; },
         ZQAPI_E_NUM_SUBSLICES, "m_NumSubslices", 0, 0},
        {"inputs above PLPs", [](ZqAtsc3Pars& p) { p.m_NumPlpInputs = 2; }, 4341, "m_NumPlpInputs", -1, -1},
        {"input data type", [](ZqAtsc3Pars& p) { p.m_PlpInputs[0].m_DataType = 2; }, ZQAPI_E_INVALID_INP_TYPE,
         "m_DataType", -1, -1},
        {"big-TS split", [](ZqAtsc3Pars& p) { p.m_PlpInputs[0].m_BigTsSplit = true; }, ZQAPI_E_INVALID_MODPARS,
         "m_BigTsSplit", -1, -1},
        {"override mode 2", [](ZqAtsc3Pars& p) { p.m_OutputOverride = true; p.m_OutputMode = 2; },
         ZQAPI_E_INVALID_PARS, "", -1, -1},
    };
    for (const Case& k : cases) {
        ZqAtsc3Pars p;
        k.edit(p);
        // All outputs start with values no row expects. A call that leaves one of them untouched
        // fails, and this includes the valid rows, where they must come back as empty and -1.
        std::string field = "stale";
        int subframe = 9, plp = 9, third = 9;
        EXPECT_EQ(k.result, p.CheckValidity(field, subframe, plp, third)) << k.what;
        EXPECT_EQ(k.field, field) << k.what;
        EXPECT_EQ(k.subframe, subframe) << k.what;
        EXPECT_EQ(k.plp, plp) << k.what;
        // The third index stays -1 in these rows; it gets a value when two PLPs collide, as tested
        // further down.
        EXPECT_EQ(-1, third) << k.what;
    }
}

TEST(ModAtsc3, EveryRangeNamesItsFieldAtBothEnds)
{
    using Edit = void (*)(ZqAtsc3Pars&, int);
    // lo and hi are the smallest and largest accepted values. code is the answer just outside
    // them, and subframe and plp are the position expected with it.
    struct Range {
        const char* field;
        Edit set;
        int lo, hi;
        ZQAPI_RESULT code;
        int subframe, plp;
    };
// These macros make a setter for one field at frame, subframe or PLP level. The lambdas capture
// nothing and so convert to the Edit pointer, and the macros are undefined again after the table.
#define TOP(f) [](ZqAtsc3Pars& p, int v) { p.f = v; }
#define SUB(f) [](ZqAtsc3Pars& p, int v) { p.m_Subframes[0].f = v; }
#define PLP(f) [](ZqAtsc3Pars& p, int v) { p.m_Subframes[0].m_Plps[0].f = v; }
    const Range ranges[] = {
        {"m_Bandwidth", TOP(m_Bandwidth), 0, 2, ZQAPI_E_INVALID_BANDWIDTH, -1, -1},
        {"m_MinorVersion", TOP(m_MinorVersion), 0, 7, ZQAPI_E_INVALID_VERSION, -1, -1},
        {"m_EasWakeup", TOP(m_EasWakeup), 0, 3, ZQAPI_E_INVALID_EAS, -1, -1},
        {"m_L1BasicFecMode", TOP(m_L1BasicFecMode), 1, 5, ZQAPI_E_INVALID_FECMODE, -1, -1},
        {"m_PreambleFftSize", TOP(m_PreambleFftSize), 0, 2, ZQAPI_E_INVALID_FFTMODE, -1, -1},
        {"m_PreambleGuardInterval", TOP(m_PreambleGuardInterval), 1, 12, ZQAPI_E_INVALID_GUARD, -1, -1},
        {"m_PreamblePilotDx", TOP(m_PreamblePilotDx), 0, 7, ZQAPI_E_PILOT_PATTERN, -1, -1},
        {"m_PreambleReducedCarriers", TOP(m_PreambleReducedCarriers), 0, 4, ZQAPI_E_INVALID_CRED, -1, -1},
        {"m_L1DetailFecMode", TOP(m_L1DetailFecMode), 1, 7, ZQAPI_E_INVALID_FECMODE, -1, -1},
        {"m_L1DetailAddParity", TOP(m_L1DetailAddParity), 0, 2, ZQAPI_E_INVALID_PARITY, -1, -1},
        {"m_L1DetailVersion", TOP(m_L1DetailVersion), 0, 1, ZQAPI_E_INVALID_VERSION, -1, -1},
        {"m_NumRf", TOP(m_NumRf), 0, 7, ZQAPI_E_INVALID_FREQ, -1, -1},
        {"m_BsId", TOP(m_BsId), 0, 0xFFFF, ZQAPI_E_INVALID_BSID, -1, -1},
        {"m_TimeInfoFlag", TOP(m_TimeInfoFlag), 0, 3, ZQAPI_E_INVALID_TIME, -1, -1},
        {"m_Papr", TOP(m_Papr), 0, 3, ZQAPI_E_INVALID_PAPR, -1, -1},
        {"m_TxIdInjectLevelCode", TOP(m_TxIdInjectLevelCode), 0, 13, ZQAPI_E_INVALID_TXID_INJ, -1, -1},
        {"m_TxIdAddress", TOP(m_TxIdAddress), 0, 8191, ZQAPI_E_INVALID_TXID, -1, -1},
        {"m_FrameLength", TOP(m_FrameLength), 10, 1000, ZQAPI_E_INVALID_FRAMELENGTH, -1, -1},
        {"m_Miso", SUB(m_Miso), 0, 2, ZQAPI_E_INVALID_MISO, 0, -1},
        {"m_FftSize", SUB(m_FftSize), 0, 2, ZQAPI_E_INVALID_FFTMODE, 0, -1},
        {"m_ReducedCarriers", SUB(m_ReducedCarriers), 0, 4, ZQAPI_E_INVALID_CRED, 0, -1},
        {"m_GuardInterval", SUB(m_GuardInterval), 1, 12, ZQAPI_E_INVALID_GUARD, 0, -1},
        {"m_PilotPattern", SUB(m_PilotPattern), 0, 15, ZQAPI_E_PILOT_PATTERN, 0, -1},
        {"m_PilotBoost", SUB(m_PilotBoost), 0, 4, ZQAPI_E_PILOT_BOOST, 0, -1},
        {"m_NumOfdmSymbols", SUB(m_NumOfdmSymbols), 4, 2048, ZQAPI_E_NUM_SYMBOLS, 0, -1},
        {"m_Id", PLP(m_Id), 0, 63, ZQAPI_E_PLP_ID, 0, 0},
        {"m_Layer", PLP(m_Layer), 0, 1, ZQAPI_E_INVALID_LAYER, 0, 0},
        {"m_Modulation", PLP(m_Modulation), 0, 5, ZQAPI_E_INVALID_CONSTEL, 0, 0},
        {"m_CodeRate", PLP(m_CodeRate), 0, 11, ZQAPI_E_INVALID_CODERATE, 0, 0},
        {"m_FecCodeLength", PLP(m_FecCodeLength), 0, 1, ZQAPI_E_INVALID_FECTYPE, 0, 0},
        {"m_FecOuterCode", PLP(m_FecOuterCode), 0, 2, ZQAPI_E_INVALID_FECTYPE, 0, 0},
        {"m_LdmInjectLevel", PLP(m_LdmInjectLevel), 0, 30, ZQAPI_E_INVALID_LDM_LEVEL, 0, 0},
        {"m_PlpType", PLP(m_PlpType), 0, 1, ZQAPI_E_INVALID_PLP_TYPE, 0, 0},
        {"m_TiMode", PLP(m_TiMode), 0, 2, ZQAPI_E_INVALID_TIME_IL, 0, 0},
        {"m_CtiDepth", PLP(m_CtiDepth), 0, 3, ZQAPI_E_INVALID_TIME_IL, 0, 0},
        {"m_NumChannelBonded", PLP(m_NumChannelBonded), 0, 0, ZQAPI_E_INVALID_BONDING, 0, 0},
        {"m_CoreLayerPlpId", PLP(m_CoreLayerPlpId), 0, 63, ZQAPI_E_PLP_ID, 0, 0},
    };
#undef TOP
#undef SUB
#undef PLP
    // Four values per row: for m_Bandwidth with 0 to 2 they are 0 and 2, which must pass, and -1
    // and 3, which must fail.
    for (const Range& r : ranges)
        for (const auto& [value, ok] : {std::pair{r.lo, true}, {r.hi, true}, {r.lo - 1, false}, {r.hi + 1, false}}) {
            // Starting from a fresh valid frame keeps the tested field as the only changed one.
            ZqAtsc3Pars p = Atsc3(1, 1);
            r.set(p, value);
            std::string field;
            int subframe, plp, third;
            const ZQAPI_RESULT got = p.CheckValidity(field, subframe, plp, third);
            if (ok) {
                // At the ends of the range the result itself is not tested, since the value may
                // break another rule. m_Layer = 1 is in range, for example, but the frame then
                // lacks a core PLP. It is enough that this field is not the one named.
                EXPECT_NE(r.field, field) << r.field << " = " << value;
                continue;
            }
            EXPECT_EQ(r.code, got) << r.field << " = " << value;
            EXPECT_EQ(r.field, field) << r.field << " = " << value;
            EXPECT_EQ(r.subframe, subframe) << r.field;
            EXPECT_EQ(r.plp, plp) << r.field;
        }

    // The dispersed core-layer PLP's sub-slice interval, and the HTI counts with HTI on.
    ZqAtsc3Pars p = Atsc3(1, 1);
    // The reference stays good through the rest of the test because the lists are not resized, and
    // the assignment of a new record further down replaces the contents in place.
    ZqAtsc3Plp& x = p.m_Subframes[0].m_Plps[0];
    x.m_PlpType = 1;
    // 16777216 is 2 to the power 24, one more than a 24-bit field can hold.
    x.m_SubsliceInterval = 16777216;
    std::string field;
    int subframe, plp, third;
    EXPECT_EQ(ZQAPI_E_SUBSLICE_INTERVAL, p.CheckValidity(field, subframe, plp, third));
    EXPECT_EQ("m_SubsliceInterval", field);
    x.m_Layer = 1;  // an enhanced-layer PLP has no sub-slice rule (its core PLP is missing next)
    EXPECT_EQ(ZQAPI_E_INVALID_PLP_REF, p.CheckValidity(field, subframe, plp, third));
    // Back to defaults, so the sub-slice and layer settings do not hide the HTI faults that
    // follow.
    x = ZqAtsc3Plp{};
    x.m_TiMode = 2;
    // The HTI counts are judged only with time interleaver mode 2, which is why the mode is set
    // first. 17 is one above the limit of 16, and 4097 below is one above 4096.
    x.m_HtiNumTiBlocks = 17;
    EXPECT_EQ(ZQAPI_E_INVALID_HTI_PARS, p.CheckValidity(field, subframe, plp, third));
    EXPECT_EQ("m_HtiNumTiBlocks", field);
    x.m_HtiNumTiBlocks = 16;
    x.m_HtiNumFecBlocksMax = 4097;
    EXPECT_EQ(ZQAPI_E_INVALID_HTI_PARS, p.CheckValidity(field, subframe, plp, third));
    EXPECT_EQ("m_HtiNumFecBlocksMax", field);
    x.m_HtiNumFecBlocksMax = 4096;
    x.m_HtiInterSubframe = true;  // allowed with HTI
    // This flag is refused without HTI in the table of faults above, so its acceptance here
    // depends on m_TiMode being 2.
    x.m_HtiCellInterleaver = true;
    EXPECT_EQ(ZQAPI_OK, p.CheckValidity(field, subframe, plp, third));
}

TEST(ModAtsc3, ConversionWritesEachFieldToItsKitField)
{
    ZqAtsc3Pars p = Atsc3(1, 1);
    // Values are chosen unlike the defaults and mostly unlike their neighbours, so a field written
    // to the wrong place shows up in the comparison.
    p.m_Bandwidth = 2, p.m_MinorVersion = 5, p.m_EasWakeup = 3, p.m_PreambleFftSize = 1;
    p.m_PreambleGuardInterval = 9, p.m_PreamblePilotDx = 6, p.m_PreambleReducedCarriers = 4;
    p.m_L1BasicFecMode = 2, p.m_L1DetailFecMode = 7, p.m_L1DetailAddParity = 1, p.m_L1DetailVersion = 1;
    p.m_TxIdInjectLevelCode = 13, p.m_TxIdAddress = 8191, p.m_TimeInfoFlag = 2;
    // The kit's seconds are unsigned, so -2 has to arrive as 0xFFFFFFFE.
    p.m_TimeSeconds = -2, p.m_TimeNanoseconds = 999, p.m_LlsFlag = true, p.m_Papr = 3;
    p.m_FrameLength = 999, p.m_BsId = 0xBEEF;
    ZqAtsc3Subframe& sf = p.m_Subframes[0];
    sf.m_Miso = 2, sf.m_MisoNumTx = 4, sf.m_MisoTxIndex = 3, sf.m_FftSize = 2, sf.m_ReducedCarriers = 1;
    sf.m_GuardInterval = 12, sf.m_PilotPattern = 15, sf.m_PilotBoost = 0, sf.m_SbsFirst = true;
    sf.m_FreqInterleaver = false, sf.m_NumOfdmSymbols = 2048;
    ZqAtsc3Plp& x = sf.m_Plps[0];
    x.m_Id = 63, x.m_LlsFlag = true, x.m_Modulation = 5, x.m_CodeRate = 11, x.m_FecCodeLength = 0;
    x.m_FecOuterCode = 2, x.m_LdmInjectLevel = 30, x.m_CounterMode = true, x.m_PlpType = 1;
    x.m_NumSubslices = 16384, x.m_SubsliceInterval = 16777215, x.m_TiMode = 2, x.m_CtiDepth = 3;
    x.m_TiExtInterleaving = true, x.m_HtiInterSubframe = true, x.m_HtiNumTiBlocks = 16;
    x.m_HtiNumFecBlocksMax = 4096, x.m_HtiCellInterleaver = true, x.m_CoreLayerPlpId = 17;
    x.m_HtiNumFecBlocks = 4000, x.m_PlpSize = 123456, x.m_PlpStart = 654321;
    x.m_BondedRfId = {1, 2, 3, 4, 5, 6, 7, 0};
    ModPars b;
    ASSERT_EQ(ZQAPI_OK, b.SetModControl(69, -1, -1, -1, &p));
    const KitModulator* kit = b.GetConvertedPars();
    ASSERT_NE(nullptr, kit);
    const Modkit::KitAtsc3Fields& a = kit->m_Pars.atsc3;
    // Comparing whole lists reports all fields in one failure. Both lists must stay in the same
    // order, and a new kit field has to be added to both.
    EXPECT_EQ((std::vector<int>{2, 5, 3, 1, 9, 6, 4, 2, 7, 1, 1, 13, 8191, 2, 1, 3, 0, 999, 0xBEEF, 0}),
              (std::vector<int>{a.bandwidth, a.minorVersion, a.easWakeup, a.preambleFftSize, a.preambleGuard,
                                a.preambleDx, a.preambleReducedCarriers, a.l1BasicMode, a.l1DetailFecType,
                                a.l1DetailAddParity, a.l1DetailVersion, a.txIdInjectionLevel, a.txIdAddress,
                                a.timeInfoFlag, a.llsFlag, a.papr, a.frameLengthMode, a.frameLength, a.bsId,
                                a.afterHeader}));
    EXPECT_EQ(0xFFFFFFFEu, a.timeSeconds);
    EXPECT_EQ(999u, a.timeNanoseconds);
    ASSERT_EQ(1u, a.subframes.size());
    const Modkit::KitAtsc3Subframe& ks = a.subframes[0];
    // Flags become 0 or 1. The 0 before last is the frequency interleaver, which was switched off,
    // and the one before it is sbsLast, which was not set.
    EXPECT_EQ((std::vector<int>{2, 4, 3, 2, 1, 12, 15, 0, 1, 0, 0, 2048}),
              (std::vector<int>{ks.miso, ks.misoNumTx, ks.misoIndex, ks.fftSize, ks.reducedCarriers,
                                ks.guardInterval, ks.pilotPattern, ks.pilotBoost, ks.sbsFirst, ks.sbsLast,
                                ks.freqInterleaver, ks.numOfdmSymbols}));
    ASSERT_EQ(1u, ks.plps.size());
    const Modkit::KitAtsc3Plp& kp = ks.plps[0];
    // The leading 0 is the running number that the conversion gives out, as opposed to the id 63
    // next to it. The four zeros at the end are kit fields without a counterpart set here.
    EXPECT_EQ((std::vector<long long>{0, 63, 1, 0, 5, 11, 0, 2, 30, 1, 1, 16384, 16777215, 2, 3, 1, 1, 16, 4096, 1,
                                      0, 17, 4000, 123456, 654321, 0, 0, 0, 0}),
              (std::vector<long long>{kp.number, kp.id, kp.lls, kp.layer, kp.modulation, kp.codeRate,
                                      kp.codeLength, kp.outerCode, kp.ldmLevel, kp.counterMode, kp.plpType,
                                      kp.numSubslices, kp.subsliceInterval, kp.tiMode, kp.ctiDepth, kp.tiExt,
                                      kp.htiInterSubframe, kp.htiNumTiBlocks, kp.htiNumFecBlocksMax,
                                      kp.htiCellInterleaver, kp.numChannelBonded, kp.coreLayerPlpId,
                                      kp.htiNumFecBlocks, kp.plpSize, kp.plpStart, kp.further1, kp.further2,
                                      kp.further3, kp.further4}));
    // The ids shrink to one byte each on the way to the kit, and all eight places are written.
    EXPECT_EQ((std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 0}), kp.bondedRfId);
    EXPECT_EQ(1, kit->m_Pars.header.outputMode);
    EXPECT_EQ(0, kit->m_Pars.header.fixedSampleRate.num);  // no sample-rate override: the class's own rate
}

TEST(ModAtsc3, KitCollisionReportsThreeIndices)
{
    ZqAtsc3Pars p = Atsc3(2, 3);
    p.m_NumPlpInputs = 1;
    // Subframe 1 has the ids 3, 4 and 5. Its last PLP now also has 3, the id of its first.
    p.m_Subframes[1].m_Plps[2].m_Id = p.m_Subframes[1].m_Plps[0].m_Id;
    std::string field;
    int subframe, plp, third;
    EXPECT_EQ(ZQAPI_E_PLP_COLLISION, p.CheckValidity(field, subframe, plp, third));
    // No field is named, because the fault lies between two PLPs. The position is subframe 1, PLP
    // 2, and the third index is the PLP it collides with, 0.
    EXPECT_EQ("", field);
    EXPECT_EQ(1, subframe);
    EXPECT_EQ(2, plp);
    EXPECT_EQ(0, third);
    // Through a control the caller gets the same code but none of the indices.
    EXPECT_EQ(ZQAPI_E_PLP_COLLISION, Control(69, -1, -1, -1, &p).CheckValidity());
}

TEST(ModAtsc3, KitFieldNamesMapBack)
{
    // known is false for a name that is not in the table. "frame" is the beginning of two listed
    // names and is still unknown, so names are compared as a whole.
    struct Case {
        const char* kit;
        bool known;
        const char* field;
        ZQAPI_RESULT code;
    } cases[] = {
        {"frame_length", true, "m_FrameLength", ZQAPI_E_INVALID_FRAMELENGTH},
        {"frame_length_mode", true, "m_FrameLengthMode", ZQAPI_E_INVALID_FRAMEMODE},
        {"lls_flag", true, "m_LlsFlag", ZQAPI_E_INVALID_MODPARS},
        {"l1d_version", true, "m_L1DetailVersion", ZQAPI_E_INVALID_BONDING},
        {"bootstrap_q", true, "?m_BootstrapQ", ZQAPI_E_INTERNAL},
        {"preamble", true, "m_PreambleXxxx", ZQAPI_E_PREAMBLE_PAR_COMBI},
        {"frame", false, "", ZQAPI_OK},
        {"", false, "", ZQAPI_OK},
    };
    for (const Case& k : cases) {
        std::string field;
        // The code starts as ZQAPI_OK, and for an unknown name it must still be that, with an
        // empty field.
        ZQAPI_RESULT code = ZQAPI_OK;
        EXPECT_EQ(k.known, Atsc3KitFieldToZqapi(k.kit, field, code)) << k.kit;
        EXPECT_EQ(k.field, field) << k.kit;
        EXPECT_EQ(k.code, code) << k.kit;
    }
}

TEST(ModAtsc3, ConversionNumbersPlpsOverSubframes)
{
    ZqAtsc3Pars p = Atsc3(2, 3);
    p.m_SampleRateOverride = true;
    p.m_SampleRateNum = 6912000;
    p.m_SampleRateDen = 1;
    p.m_NumRf = 1;
    p.m_BondedBsId = {7, 8, 9, 0, 0, 0, 0};
    ModPars bridge;
    ASSERT_EQ(ZQAPI_OK, bridge.SetModControl(69, -1, -1, -1, &p));
    const KitModulator* kit = bridge.GetConvertedPars();
    ASSERT_NE(nullptr, kit);
    const auto& subframes = kit->m_Pars.atsc3.subframes;
    ASSERT_EQ(2u, subframes.size());
    // Numbers run on over the subframes, with three PLPs in the first: subframe 1 starts at 3 and
    // ends at 5.
    EXPECT_EQ(3, subframes[1].plps[0].number);
    EXPECT_EQ(5, subframes[1].plps[2].number);
    EXPECT_EQ(5060.0f, kit->m_Pars.header.outputLevel);
    EXPECT_EQ(7, kit->m_Pars.header.outputFormat);
    // With the override on, the record's rate reaches the header as a fixed rate; without it the
    // numerator is 0.
    EXPECT_EQ(6912000, kit->m_Pars.header.fixedSampleRate.num);
    EXPECT_EQ(7, kit->m_Pars.atsc3.bondedBsId[0]);
    EXPECT_EQ(0, kit->m_Pars.atsc3.bondedBsId[1]);  // only the first m_NumRf are written

    // A DVB-T control after it: the ATSC 3.0 lists are gone.
    ASSERT_EQ(ZQAPI_OK, bridge.SetModControl(9, 1, 0x22334, -1, nullptr));
    kit = bridge.GetConvertedPars();
    ASSERT_NE(nullptr, kit);
    EXPECT_TRUE(kit->m_Pars.atsc3.subframes.empty());
}

// ---- the kit's fields ----

TEST(ModParsFill, SingleStreamStandards)
{
    {
        ModPars b;
        // Type 6 with annex 2 gets index 2 and a roll-off of 0.15. The symbol rate is not given
        // and comes from the control's default for this annex.
        b.SetModControl(6, 2, -1, -1, nullptr);
        const KitModulator* k = b.GetConvertedPars();
        ASSERT_NE(nullptr, k);
        EXPECT_EQ(2, k->m_Pars.qamAC.constellation);
        EXPECT_FLOAT_EQ(0.15f, k->m_Pars.qamAC.rollOff);
        EXPECT_FLOAT_EQ(9042.0f, k->m_Pars.header.outputLevel);
        EXPECT_EQ(6875000, k->m_Pars.qamAC.symbolRate);
        EXPECT_EQ(8, k->m_Pars.header.outputFormat);
    }
    {
        ModPars b;
        b.SetModControl(3, 1, -1, -1, nullptr);
        const KitModulator* k = b.GetConvertedPars();
        ASSERT_NE(nullptr, k);
        // The constellation has no index in this class, yet a structure is returned. A caller
        // cannot take a non-null pointer as proof that the values are usable.
        EXPECT_EQ(-1, k->m_Pars.qamAC.constellation);
        EXPECT_FLOAT_EQ(0.13f, k->m_Pars.qamAC.rollOff);
        EXPECT_EQ(5274000, k->m_Pars.qamAC.symbolRate);
    }
    {
        ZqDvbS2ModPars s = S2(33, 1, 0);
        // Roll-off 0x500 does not exist in plain DVB-S2, so it switches the S2X flag on even
        // though the modulation type is an old one.
        s.m_RollOff = 0x500;
        ModPars b;
        b.SetModControl(33, -1, -1, -1, &s);
        const KitModulator* k = b.GetConvertedPars();
        ASSERT_NE(nullptr, k);
        EXPECT_EQ(1, k->m_Pars.dvbs2.s2x);
        EXPECT_EQ(3, k->m_Pars.dvbs2.rollOffIndex);
        EXPECT_EQ(26, k->m_Pars.dvbs2.modcod);  // MODCOD 13, 8PSK 2/3
    }
    {
        ZqDvbTPars t;
        t.m_Bandwidth = 5;
        ModPars b;
        b.SetModControl(9, -1, -1, -1, &t);
        // An unknown bandwidth ends the conversion, while other unknown DVB-T codes come through
        // as -1.
        EXPECT_EQ(nullptr, b.GetConvertedPars());
        EXPECT_EQ(ZQAPI_E_INVALID_BANDWIDTH, b.LastError());
    }
    {
        ZqDvbTPars t;
        // The high-priority word is not empty, so the DVB-H part is marked as present. The cell id
        // -1 means none and clears its own flag.
        t.m_DvbhSignalling = 0x100000;
        t.m_CellId = -1;
        ModPars b;
        b.SetModControl(9, -1, -1, -1, &t);
        const KitModulator* k = b.GetConvertedPars();
        ASSERT_NE(nullptr, k);
        EXPECT_EQ(2, k->m_Pars.dvbt.dvbhHp);  // bit 20 becomes bit 1
        EXPECT_EQ(1, k->m_Pars.dvbt.dvbhPresent);
        EXPECT_EQ(0, k->m_Pars.dvbt.cellIdPresent);
        EXPECT_FLOAT_EQ(6379.27f, k->m_Pars.header.outputLevel);
    }
    {
        ModPars b;
        // The second value -1 means that no PID is given. Its bits are all set, including the one
        // that switches on the second PID, so -1 has to be recognised before the word is taken
        // apart.
        b.SetModControl(51, 7000000, -1, 15, nullptr);
        const KitModulator* k = b.GetConvertedPars();
        ASSERT_NE(nullptr, k);
        EXPECT_EQ(-1, k->m_Pars.t2mi.pid);
        EXPECT_EQ(0, k->m_Pars.t2mi.secondOn);
        EXPECT_EQ(4, k->m_Pars.t2mi.bandwidthCode);
        EXPECT_EQ(7000000, k->m_Pars.t2mi.t2miRate.num);
        // The rate becomes a fraction over 8, 7000000 / 8, which is the rate in bytes.
        EXPECT_EQ(8, k->m_Pars.t2mi.t2miRate.den);
        // This word is unpacked: 0x1000 from the low bits, 0x1001 from bit 16 on, and bit 29 for
        // the second PID being on.
        b.SetModControl(51, 7000000, (1 << 29) | (0x1001 << 16) | 0x1000, 3, nullptr);
        k = b.GetConvertedPars();
        EXPECT_EQ(0x1000, k->m_Pars.t2mi.pid);
        EXPECT_EQ(1, k->m_Pars.t2mi.secondOn);
        EXPECT_EQ(0x1001, k->m_Pars.t2mi.pid2);
    }
    {
        ZqIsdbtPars p;
        // The word asks for sub-channel 5, which the broadcast type 0 set next overrules. 0x30
        // gives bandwidth 7, and a rate code other than 0x100 sets the rate flag.
        p.m_ParXtra0 = 13 | 0x30 | 0x200 | (5 << 12);
        p.m_BType = 0;
        ModPars b;
        b.SetModControl(12, -1, -1, -1, &p);
        const KitModulator* k = b.GetConvertedPars();
        ASSERT_NE(nullptr, k);
        EXPECT_EQ(22, k->m_Pars.isdbt.subChannel);  // broadcast type 0 always 22
        EXPECT_EQ(7, k->m_Pars.isdbt.bandwidth);
        EXPECT_EQ(1, k->m_Pars.header.rateFlag);
        EXPECT_EQ(9, k->m_Pars.header.outputFormat);
    }
    {
        ModPars b;
        // The sample rate stays a fraction, 1000 over 3, and is not rounded to a whole number.
        b.SetModControl(78126315, 1000, 3, 0, nullptr);
        const KitModulator* k = b.GetConvertedPars();
        ASSERT_NE(nullptr, k);
        EXPECT_EQ(1000, k->m_Pars.header.fixedSampleRate.num);
        EXPECT_EQ(3, k->m_Pars.header.fixedSampleRate.den);
        EXPECT_EQ(1, k->m_Pars.header.outputFormat);
    }
}

TEST(ModParsFill, DvbTFieldsEachFromTheirCodes)
{
    struct Case {
        const char* what;
        void (*edit)(ZqDvbTPars&);
        // The array lists the kit's fields in the order named here, and got must be filled in the
        // same order.
        std::array<int, 9> expect;  // mode, constellation, hierarchy, HP, LP, guard, interleaver, bandwidth, DVB-H LP
    };
    const Case cases[] = {
        {"codes in range",
         [](ZqDvbTPars& t) {
             // Codes become small indices counted from 0, with gaps closed: rate 6 is index 4
             // because 3 and 5 are not in use. Hierarchy keeps its number, 2, and bandwidth code 2
             // becomes 6 MHz.
             t.m_Mode = 0x30000, t.m_Constellation = 0x10, t.m_Hierarchy = 0x2000000, t.m_CodeRate = 6;
             t.m_CodeRateLp = 4, t.m_Guard = 0x200, t.m_Interleaving = 0x1000, t.m_Bandwidth = 2;
             // The two DVB-H bits change places on the way: 0x200000 gives 1, while 0x100000 gives
             // 2 in the high-priority word. With both set the value is 3.
             t.m_DvbhSignallingLp = 0x200000;
         },
         {2, 0, 2, 4, 3, 1, 1, 6, 1}},
        {"codes out of range",
         [](ZqDvbTPars& t) {
             // Each code here is one that CheckValidity refuses, except the bandwidth, and each
             // becomes -1. The conversion does not validate by itself, so a check has to come
             // before it.
             t.m_Mode = 0x40000, t.m_Constellation = 0x40, t.m_Hierarchy = 0x4000000, t.m_CodeRate = 3;
             // The bandwidth stays legal in this row, since a bad one would make the conversion
             // fail and leave nothing to compare.
             t.m_CodeRateLp = 5, t.m_Guard = 0x500, t.m_Interleaving = 0, t.m_Bandwidth = 1;
             t.m_DvbhSignallingLp = 0x300000;
         },
         {-1, -1, -1, -1, -1, -1, -1, 5, 3}},
    };
    for (const Case& c : cases) {
        ZqDvbTPars t;
        c.edit(t);
        t.m_CellId = 5;
        ModPars b;
        b.SetModControl(9, -1, -1, -1, &t);
        const KitModulator* k = b.GetConvertedPars();
        ASSERT_NE(nullptr, k) << c.what;
        const Modkit::KitDvbTFields& d = k->m_Pars.dvbt;
        const std::array<int, 9> got{d.transmissionMode, d.constellation, d.hierarchy, d.codeRateHp, d.codeRateLp,
                                     d.guard, d.interleaver, d.bandwidth, d.dvbhLp};
        EXPECT_EQ(c.expect, got) << c.what;
        EXPECT_EQ(1, d.cellIdPresent) << c.what;
        EXPECT_EQ(5, d.cellId) << c.what;
        EXPECT_EQ(0, d.dvbhPresent) << c.what;  // no high-priority DVB-H word
        EXPECT_EQ(0, d.dvbhHp) << c.what;
        EXPECT_EQ(0, d.sfn) << c.what;  // the bridge's control keeps SFN mode 0
    }
    // The output level depends on the bandwidth, codes 1 to 4 standing for 5 to 8 MHz. Code 4 has
    // the level that the default record gives.
    const std::pair<int, float> levels[] = {{1, 6283.33f}, {2, 6313.4f}, {3, 6345.9f}, {4, 6379.27f}};
    for (const auto& [bw, level] : levels) {
        ZqDvbTPars t;
        t.m_Bandwidth = bw;
        ModPars b;
        b.SetModControl(9, -1, -1, -1, &t);
        ASSERT_NE(nullptr, b.GetConvertedPars());
        EXPECT_FLOAT_EQ(level, b.GetConvertedPars()->m_Pars.header.outputLevel) << bw;
    }
}

TEST(ModParsFill, SatelliteAndIsdbRows)
{
    {
        // DVB-S: code-rate index and the control's symbol rate in the kit's field.
        ModPars b;
        // Code rate 6, which is 7/8, has index 4, since the codes 3 and 5 are unused.
        b.SetModControl(0, 6, -1, -1, nullptr);
        const KitModulator* k = b.GetConvertedPars();
        ASSERT_NE(nullptr, k);
        EXPECT_EQ(4, k->m_Pars.dvbs.codeRate);
        b.SetModControl(1, 3, -1, -1, nullptr);
        k = b.GetConvertedPars();
        ASSERT_NE(nullptr, k);
        // Rate code 3 has no index. The conversion still succeeds and marks it with -1.
        EXPECT_EQ(-1, k->m_Pars.dvbs.codeRate);
    }
    {
        // DVB-S2: every field from the record; CID off in the bridge's own control.
        ZqDvbS2ModPars s = S2(34, 2, 8);
        // Several values are out of range on purpose, to see what the conversion makes of them:
        // pilots 2 becomes -1 and the roll-off 0xFF00 index 0.
        s.m_InputSel = 1;
        s.m_StreamFormat = 7;
        s.m_Pilots = 2;
        s.m_ConstelOption = 0x80;
        s.m_RollOff = 0xFF00;
        s.m_Scrambling = 1234;
        s.m_SymRate = 30000000;
        ModPars b;
        ASSERT_EQ(ZQAPI_OK, b.SetModControl(34, -1, -1, -1, &s));
        const KitModulator* k = b.GetConvertedPars();
        ASSERT_NE(nullptr, k);
        const Modkit::KitDvbS2Fields& f = k->m_Pars.dvbs2;
        EXPECT_EQ(3, f.inputFormat);
        EXPECT_EQ(2, f.streamFormat);
        EXPECT_EQ(-1, f.pilots);
        EXPECT_EQ(1, f.apskOption);
        EXPECT_EQ(1, f.s2x);  // input selector 1 needs DVB-S2X
        EXPECT_EQ(0, f.rollOffIndex);
        EXPECT_EQ(1234, f.scrambling);
        EXPECT_EQ(0, f.cidOn);
        EXPECT_EQ(30000000, f.symbolRate);
        EXPECT_FLOAT_EQ(9028.5f, k->m_Pars.header.outputLevel);
        EXPECT_EQ(8, k->m_Pars.header.outputFormat);
        // Selector 1 gives input format 3, but 2 is not known and gives -1. Roll-off 0x200
        // likewise gives -1, unlike 0xFF00 before it.
        s.m_InputSel = 2;
        s.m_RollOff = 0x200;
        // The control holds a copy of the record, so the changes to s take effect only when it is
        // set again.
        b.SetModControl(34, -1, -1, -1, &s);
        k = b.GetConvertedPars();
        ASSERT_NE(nullptr, k);
        EXPECT_EQ(-1, k->m_Pars.dvbs2.inputFormat);
        EXPECT_EQ(-1, k->m_Pars.dvbs2.rollOffIndex);
    }
    {
        // Types 36 and 68: symbol rate from e0, input format 2, scrambling e2 from 1 on.
        const std::array<int, 4> rows[] = {{36, 0, 5, 5}, {68, 1, 0, 0}, {68, 1, -3, 0}};
        // The four numbers are type, expected S2X flag, scrambling passed in and scrambling
        // expected. -3 and 0 both end up as 0, so a missing scrambling number never reaches the
        // kit as a negative one.
        for (const auto& [type, s2x, e2, scrambling] : rows) {
            ModPars b;
            b.SetModControl(type, 20000000, -1, e2, nullptr);
            const KitModulator* k = b.GetConvertedPars();
            ASSERT_NE(nullptr, k) << type;
            EXPECT_EQ(20000000, k->m_Pars.dvbs2.symbolRate) << type;
            EXPECT_EQ(2, k->m_Pars.dvbs2.inputFormat) << type;
            EXPECT_EQ(s2x, k->m_Pars.dvbs2.s2x) << type;
            EXPECT_EQ(scrambling, k->m_Pars.dvbs2.scrambling) << type << " " << e2;
        }
    }
    {
        // ISDB-S with the TMCC given: TMCC mode 2, the first pair's code and the first TS id.
        ZqIsdbsPars p;
        p.m_DoTmcc = true;
        p.m_B15Mode = true;
        // The pair holds a number of slots and a code, and the kit receives the code 5. The other
        // three pairs are filled with 0 slots.
        p.m_ModCods[0] = {48, 5};
        for (int i = 1; i < 4; ++i)
            p.m_ModCods[i] = {0, 15};
        p.m_TsIds.fill(0xFFFF);
        // 0x1F2E3 has 17 bits; cutting off the top one leaves 0xF2E3.
        p.m_TsIds[0] = 0x1F2E3;  // only 16 bits reach the kit
        ModPars b;
        ASSERT_EQ(ZQAPI_OK, b.SetModControl(13, -1, -1, -1, &p));
        const KitModulator* k = b.GetConvertedPars();
        ASSERT_NE(nullptr, k);
        EXPECT_EQ(2, k->m_Pars.isdbs.tmccMode);
        EXPECT_EQ(5, k->m_Pars.isdbs.slotValue);
        EXPECT_EQ(0xF2E3, k->m_Pars.isdbs.tsId);
        EXPECT_EQ(1, k->m_Pars.isdbs.second);
        EXPECT_EQ(28860000, k->m_Pars.isdbs.symbolRate);
        EXPECT_EQ(8, k->m_Pars.header.outputFormat);
        // Without TMCC data the mode follows the flag, 1 or 0, and the output format is 9 in place
        // of the 8 seen above.
        const std::pair<bool, int> modes[] = {{true, 1}, {false, 0}};
        for (const auto& [flag, mode] : modes) {
            ZqIsdbsPars q;
            q.m_B15Mode = flag;
            b.SetModControl(13, -1, -1, -1, &q);
            k = b.GetConvertedPars();
            ASSERT_NE(nullptr, k);
            EXPECT_EQ(mode, k->m_Pars.isdbs.tmccMode);
            EXPECT_EQ(9, k->m_Pars.header.outputFormat);
        }
    }
    {
        ZqIsdbS3Pars p;
        p.m_SymRate = 30000000;
        ModPars b;
        b.SetModControl(70, -1, -1, -1, &p);
        const KitModulator* k = b.GetConvertedPars();
        ASSERT_NE(nullptr, k);
        // The symbol rate has a field of its own in the kit structure, outside any record for the
        // standard.
        EXPECT_EQ(30000000, k->m_Pars.isdbs3SymbolRate);
        EXPECT_FLOAT_EQ(9028.5f, k->m_Pars.header.outputLevel);
        EXPECT_EQ(7, k->m_Pars.header.outputFormat);
    }
    {
        // ISDB-T: sample-rate code, segment count in both of its fields; rate code 0x100 keeps the flag clear.
        struct Row {
            int word, btype, rateCode, bandwidth, subChannel, segments, rateFlag;
        };
        // In the first word 3 is the segment count, 0x40 gives bandwidth 8, 0x600 rate code 5 and
        // 9 << 12 sub-channel 9. In the last, 2 segments, 0x50 and 0x700 are all unknown, so three
        // fields become -1 and the conversion still returns a structure.
        const Row rows[] = {
            {3 | 0x40 | 0x600 | (9 << 12), 1, 5, 8, 9, 3, 1},
            {1 | 0x10 | 0x100 | (40 << 12), 2, 0, 5, 40, 1, 0},
            {2 | 0x50 | 0x700, 1, -1, -1, 0, -1, 1},
        };
        for (const Row& r : rows) {
            ZqIsdbtPars p;
            p.m_ParXtra0 = r.word;
            p.m_BType = r.btype;
            ModPars b;
            b.SetModControl(12, -1, -1, -1, &p);
            const KitModulator* k = b.GetConvertedPars();
            ASSERT_NE(nullptr, k) << r.word;
            const Modkit::KitIsdbTFields& f = k->m_Pars.isdbt;
            EXPECT_EQ(r.rateCode, f.sampleRateCode) << r.word;
            EXPECT_EQ(r.bandwidth, f.bandwidth) << r.word;
            EXPECT_EQ(r.subChannel, f.subChannel) << r.word;
            EXPECT_EQ(r.segments, f.segments) << r.word;
            EXPECT_EQ(r.segments, f.segments2) << r.word;
            EXPECT_EQ(1, f.mode) << r.word;
            // Any rate code except 0x100 sets the flag, even the unknown 0x700.
            EXPECT_EQ(r.rateFlag, k->m_Pars.header.rateFlag) << r.word;
            EXPECT_FLOAT_EQ(6308.6f, k->m_Pars.header.outputLevel) << r.word;
        }
    }
    {
        // IQ: the numerator is taken as a signed 32-bit value.
        ZqIqModPars p;
        // The value is 2 to the power 32 plus 5. The upper half is lost and 5 remains, so rates
        // have to fit in 32 bits.
        p.m_SampleRateNum = 0x1'0000'0005;
        p.m_SampleRateDen = 7;
        ModPars b;
        b.SetModControl(15, -1, -1, -1, &p);
        const KitModulator* k = b.GetConvertedPars();
        ASSERT_NE(nullptr, k);
        EXPECT_EQ(5, k->m_Pars.header.fixedSampleRate.num);
        EXPECT_EQ(7, k->m_Pars.header.fixedSampleRate.den);
        EXPECT_FLOAT_EQ(1.0f, k->m_Pars.header.outputLevel);
    }
}

TEST(ModParsFill, ListStandards)
{
    ZqIsdbTmmPars tmm;
    tmm.m_NumTss = 2;
    // The low four bits are the segment count. One group of 13 and one of 1 is a layout with a
    // number of its own, 5.
    tmm.m_Tss[0].m_ParXtra0 = 13 | 0x20 | 0x100;
    tmm.m_Tss[1].m_ParXtra0 = 1 | 0x20 | 0x100;
    ModPars b;
    b.SetModControl(56, -1, -1, -1, &tmm);
    const KitModulator* k = b.GetConvertedPars();
    ASSERT_NE(nullptr, k);
    EXPECT_EQ(5, k->m_Pars.isdbt.tmmMode);
    // The layout 3, 3, 1 has no such number, so the mode is 0 and the kit gets the list of group
    // sizes instead.
    tmm.m_NumTss = 3;
    tmm.m_Tss[0].m_ParXtra0 = 3 | 0x20 | 0x100;
    tmm.m_Tss[1].m_ParXtra0 = 3 | 0x20 | 0x100;
    tmm.m_Tss[2].m_ParXtra0 = 1 | 0x20 | 0x100;
    b.SetModControl(56, -1, -1, -1, &tmm);
    k = b.GetConvertedPars();
    ASSERT_NE(nullptr, k);
    EXPECT_EQ(0, k->m_Pars.isdbt.tmmMode);
    EXPECT_EQ((std::vector<std::int32_t>{3, 3, 1}), k->m_Pars.isdbt.tmmGroupSegments);
    // A group of 2 segments does not exist. The error comes from the conversion, since
    // SetModControl just stores the record.
    tmm.m_Tss[2].m_ParXtra0 = 2 | 0x20 | 0x100;
    b.SetModControl(56, -1, -1, -1, &tmm);
    EXPECT_EQ(nullptr, b.GetConvertedPars());
    EXPECT_EQ(ZQAPI_E_INVALID_NUMSEGM, b.LastError());

    ZqDvbS2MultiPars multi;
    multi.m_RollOff = 0x400;
    multi.m_Streams.resize(2);
    // The numbers begin with type, rate and frame size, as in S2ParsToModcod.
    multi.m_Streams[0].m_Modcods.push_back({32, 1, 0, 0, 0});
    // The first value, 2, selects the second kind of stream and appears as isType2 = 1; the
    // fourth, 1000000, becomes the numerator of the rate.
    multi.m_Streams[1].m_Values = {2, 5, 6, 1000000, 8, 9};
    multi.m_Streams[1].m_Modcods.push_back({58, 16, 4, 7, 3});
    ModPars m;
    m.SetModControl(37, -1, -1, -1, &multi);
    k = m.GetConvertedPars();
    ASSERT_NE(nullptr, k);
    const auto& f = k->m_Pars.dvbs2Multi;
    // The index does not follow the order of the codes: 0x400 is 4 here, while 0x500 gave 3 in the
    // single-stream case.
    EXPECT_EQ(4, f.rollOffIndex);
    // One MODCOD of type 58 in any of the streams is enough to set this flag for the whole signal.
    EXPECT_EQ(1, f.vlSnr);
    ASSERT_EQ(2u, f.streams.size());
    EXPECT_EQ(118, f.streams[1].modcods[0].modcod);
    EXPECT_EQ(1, f.streams[1].isType2);
    EXPECT_EQ(1000000, f.streams[1].rate.num);
    // With type 58 replaced by 33 the flag has to go back to 0, which also shows that it is worked
    // out again for the new control.
    multi.m_Streams[1].m_Modcods[0] = {33, 1, 0, 0, 0};
    m.SetModControl(37, -1, -1, -1, &multi);
    EXPECT_EQ(0, m.GetConvertedPars()->m_Pars.dvbs2Multi.vlSnr);
}

// ---- TS rates against the reference ----

std::map<std::string, std::pair<std::int64_t, std::int64_t>> ReferenceRates()
{
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> rates;
    // The script is expected to print one line per rate, with name, numerator and denominator.
    FILE* p = popen(("python3 " + SwDemodTestSupport::ScriptDir() + "/ts_rates.py").c_str(), "r");
    // An empty map is returned when the command cannot be started. If python3 is missing, the
    // shell prints nothing to the pipe and the map is empty as well; the caller's test on the size
    // catches both.
    if (!p)
        return rates;
    // 127 characters and the final zero fill this buffer, which matches the width in the format
    // string. Change the two together.
    char name[128];
    long long num, den;
    // Reading ends at the first line that does not have all three parts, so stray output of the
    // script cuts the list short.
    while (std::fscanf(p, "%127s %lld %lld", name, &num, &den) == 3)
        rates[name] = {num, den};
    pclose(p);
    return rates;
}

TEST(ModTsRates, EqualThePythonReference)
{
    const auto reference = ReferenceRates();
    // There are 20 cases below, and each looks up its own name, so this number also shows that no
    // reference rate is left without a case. A new rate needs a line in both places.
    ASSERT_EQ(20u, reference.size());

    auto s2 = [](int type, int cr, int frame, int pilots, int symRate) {
        ZqDvbS2ModPars s = S2(type, cr, frame);
        s.m_Pilots = pilots;
        s.m_SymRate = symRate;
        return s;
    };
    // One record serves two cases: stream 0 uses m_CodeRate 0, which is 1/2, and stream 1 uses
    // m_CodeRateLp 2, which is 3/4.
    ZqDvbTPars hier;
    hier.m_Hierarchy = 0x1000000;
    hier.m_CodeRate = 0;
    hier.m_CodeRateLp = 2;
    // The records sit in an array of their own because the cases refer to them by address; their
    // order has to match the indices used there.
    const ZqDvbS2ModPars s2Cases[] = {
        s2(32, 2, 0, 1, 27500000), s2(32, 2, 0, 0, 27500000), s2(33, 1, 0, 1, 30000000),
        s2(34, 2, 8, 0, 27500000), s2(35, 12, 0, 1, 27500000), s2(32, 7, 8, 1, 1000000),
    };
    struct Case {
        const char* name;
        int type, e0, e1, e2;
        const void* record;
        // Selects the stream of a hierarchical DVB-T signal, 1 being the low-priority one. The
        // other cases have just stream 0.
        int stream;
    } cases[] = {
        {"dvbt_8_64qam_23_g14_8k", 9, 1, 0x4 | 0x30 | 0x400 | 0x2000 | 0x20000, -1, nullptr, 0},
        {"dvbt_7_16qam_12_g18_2k", 9, 0, 0x3 | 0x20 | 0x300 | 0x2000 | 0x10000, -1, nullptr, 0},
        {"dvbt_6_qpsk_78_g132_8k", 9, 6, 0x2 | 0x10 | 0x100 | 0x1000 | 0x20000, -1, nullptr, 0},
        {"dvbt_5_64qam_56_g116_4k", 9, 4, 0x1 | 0x30 | 0x200 | 0x2000 | 0x30000, -1, nullptr, 0},
        {"dvbt_hier_hp_8_64qam_12_g14", 9, -1, -1, -1, &hier, 0},
        {"dvbt_hier_lp_8_64qam_34_g14", 9, -1, -1, -1, &hier, 1},
        {"dvbs_27500000_34", 0, 2, 0, 0, nullptr, 0},
        {"dvbs_27500000_78", 0, 6, 0, 0, nullptr, 0},
        {"dvbs2_qpsk_34_normal_pilots", 32, -1, -1, -1, &s2Cases[0], 0},
        {"dvbs2_qpsk_34_normal_nopilots", 32, -1, -1, -1, &s2Cases[1], 0},
        {"dvbs2_8psk_23_normal_pilots", 33, -1, -1, -1, &s2Cases[2], 0},
        {"dvbs2_16apsk_34_short_nopilots", 34, -1, -1, -1, &s2Cases[3], 0},
        {"dvbs2_32apsk_910_normal_pilots", 35, -1, -1, -1, &s2Cases[4], 0},
        {"dvbs2_qpsk_14_short_pilots", 32, -1, -1, -1, &s2Cases[5], 0},
        {"j83a_64qam", 6, 2, 0, 0, nullptr, 0},
        {"j83a_256qam", 8, 2, 0, 0, nullptr, 0},
        {"j83c_64qam", 6, 1, 0, 0, nullptr, 0},
        {"j83b_64qam", 6, 3, 0, 0, nullptr, 0},
        {"j83b_256qam", 8, 3, 0, 0, nullptr, 0},
        {"atsc_8vsb", 10, 0, 64, 0, nullptr, 0},
    };
    for (const Case& k : cases) {
        std::int64_t num = 0, den = 0;
        // A failure stops the test here, as the fraction would mean nothing after it.
        ASSERT_EQ(ZQAPI_OK, ModTsRate(Control(k.type, k.e0, k.e1, k.e2, k.record), k.stream, num, den)) << k.name;
        const auto it = reference.find(k.name);
        // The iterator is used right after this, so a missing name has to end the test and not
        // just be noted.
        ASSERT_NE(reference.end(), it) << k.name;
        // Numerator and denominator are compared one by one and exactly, so both sides have to
        // reduce their fractions in the same way; an equal value in other terms would fail.
        EXPECT_EQ(it->second.first, num) << k.name;
        EXPECT_EQ(it->second.second, den) << k.name;
    }
    // The one figure EN 300 744 prints: 19.906 Mbit/s.
    std::int64_t num, den;
    // 6048 carriers with 6 bits, rate 2/3 and 188/204 give about 22294.6 bits per symbol of 1120
    // microseconds, or 19905882 bit/s. Divided by 1000 and rounded, this is 19906.
    ModTsRate(Control(9, 1, 0x4 | 0x30 | 0x400 | 0x2000 | 0x20000, -1), 0, num, den);
    EXPECT_EQ(19906, static_cast<std::int64_t>(static_cast<double>(num) / den / 1000.0 + 0.5));
}

TEST(ModTsRates, WhatHasNoRate)
{
    std::int64_t num, den;
    // Type 53 is a valid control, but it carries no transport stream with a rate to compute, so
    // the answer is NOT_SUPPORTED and not a parameter fault.
    EXPECT_EQ(ZQAPI_E_NOT_SUPPORTED, ModTsRate(Control(53), 0, num, den));
    const ZqDvbS2ModPars s2x = S2(57, 17, 0);
    // The same record passes CheckValidity above, so a valid control may still have no rate here.
    EXPECT_EQ(ZQAPI_E_NOT_SUPPORTED, ModTsRate(Control(57, -1, -1, -1, &s2x), 0, num, den));
    // Type 2 belongs to no kit class, and that counts as wrong parameters.
    EXPECT_EQ(ZQAPI_E_INVALID_PARS, ModTsRate(Control(2), 0, num, den));
    // A non-hierarchical DVB-T signal has no second stream.
    EXPECT_EQ(ZQAPI_E_INVALID_PARS, ModTsRate(Control(9, 1, 0x22334, -1), 1, num, den));
    // num has no initial value in this test, so the zero was written by ModTsRate. A caller that
    // overlooks the error code gets a rate of 0 and not leftover data.
    EXPECT_EQ(0, num);
}

}  // namespace ModControlTest
