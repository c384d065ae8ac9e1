#include "Zqapi/swdemod/ModPars.h"

#include "Zqapi/swdemod/S2Modcod.h"

#include <algorithm>

namespace Zqapi {

using Modkit::KitModClass;
using Modkit::KitModParams;

// ---- the bridge ----

namespace {

const void* RecordAddress(const ModControl::Record& record)
{
    return std::visit(
        [](const auto& r) -> const void* {
            if constexpr (std::is_same_v<std::decay_t<decltype(r)>, std::monostate>)
                return nullptr;
            else
                return &r;
        },
        record);
}

}  // namespace

ModPars::ModPars(const ModControl& control)
{
    m_Control.Set(control.m_ModType, control.m_ParXtra[0], control.m_ParXtra[1], control.m_ParXtra[2],
                  RecordAddress(control.m_Record));
    m_Control.m_RfFreq = control.m_RfFreq;
}

void ModPars::Release()
{
    // The lists the conversion built go with the structure.
    m_Kit = KitModulator{};
    m_Converted = false;
}

ZQAPI_RESULT ModPars::SetModControl(int modType, int extra0, int extra1, int extra2, const void* record)
{
    Release();
    return m_Control.Set(modType, extra0, extra1, extra2, record);
}

KitModClass ModPars::ClassOf(const ModControl& c) noexcept
{
    const int t = c.m_ModType;
    switch (t) {
    case 48: case 49: return KitModClass::Gb20600;
    case 10: case 55: return KitModClass::Atsc;
    case 69: return KitModClass::Atsc3;
    case 72: return KitModClass::Atsc3Stl;
    case 50: return KitModClass::Cmmb;
    case 53: return KitModClass::Dab;
    case 71: return KitModClass::Drm;
    case 52: return KitModClass::DvbC2;
    case 0: case 1: return KitModClass::DvbS;
    case 32: case 33: case 34: case 35: case 36: case 68: return KitModClass::DvbS2;
    case 37: return KitModClass::DvbS2Multi;
    case 9: return KitModClass::DvbT;
    case 11: case 51: return KitModClass::DvbT2;
    case 15: case 78126315: case 78126316: return KitModClass::Iq;
    case 13: return KitModClass::IsdbS;
    case 70: return KitModClass::IsdbS3;
    case 12: case 56: return KitModClass::IsdbT;
    default: break;
    }
    if (c.IsQamAC())
        return KitModClass::QamAC;
    if (c.IsQamB())
        return KitModClass::QamB;
    if (c.NeedsDvbS2X())
        return KitModClass::DvbS2;
    return KitModClass::None;
}

KitModulator* ModPars::GetConvertedPars()
{
    if (m_Converted)
        return &m_Kit;
    const KitModClass cls = ClassOf(m_Control);
    if (cls == KitModClass::None) {
        m_LastError = ZQAPI_E_INVALID_MODE;
        return nullptr;
    }
    m_Kit.m_Class = cls;
    const ZQAPI_RESULT r = FillKitPars(m_Kit);
    if (ZqFailed(r)) {
        m_LastError = r;
        return nullptr;
    }
    m_Converted = true;
    if (!m_Control.IsSymbolRateStandard()) {
        Modkit::KitRate unused;
        Modkit::KitModTsRate(cls, m_Kit.m_Pars, 0, unused);
    }
    return &m_Kit;
}

ZQAPI_RESULT ModTsRate(const ModControl& control, int stream, std::int64_t& num, std::int64_t& den)
{
    num = 0;
    den = 1;
    ModPars bridge(control);
    KitModulator* kit = bridge.GetConvertedPars();
    if (!kit)
        return ZQAPI_E_INVALID_PARS;
    Modkit::KitRate rate;
    const int r = Modkit::KitModTsRate(kit->m_Class, kit->m_Pars, stream, rate);
    if (r == -1)
        return ZQAPI_E_NOT_SUPPORTED;
    if (r != 0)
        return ZQAPI_E_INVALID_PARS;
    num = rate.num;
    den = rate.den;
    return ZQAPI_OK;
}

// ---- modulator limits ----

int ModPars::GetLevelOffset(int g) const
{
    const ModControl& c = m_Control;
    const int m = c.m_ModType;
    if (m == 0 || m == 1)
        return 0;
    if (c.NeedsDvbS2X() || m == 68 || m == 70)
        return g == 5846 ? -10 : 0;
    const bool rule4 = m == 10 || m == 13 || (m >= 32 && m <= 36) || m == 49 || m == 55 || c.IsQam();
    if (m != 71 && rule4) {
        if (g == 604)
            return -30;
        if (g == 5803)
            return -50;
        return g == 5846 && m == 35 ? -10 : 0;
    }
    if (m != 71 && (m == 69 || m == 72) && g == 5846)
        return -45;
    if (g == 731)
        return 0;
    return g == 5803 ? -80 : -30;
}

ZQAPI_RESULT BuiltInModDevice::Read(void* user, int port, const char* name, std::int64_t& value)
{
    const auto* d = static_cast<const BuiltInModDevice*>(user);
    return GetBuiltInModProperty(d->m_Type, d->m_SubType, port + 1, name, value);
}

ZQAPI_RESULT GetModLimitForPars(ModPropertyReader read, void* user, int port, int code, bool tx16MHz,
                                const ModControl& pars, int deviceType, int subType, std::int32_t& value)
{
    const ZQAPI_RESULT check = pars.CheckValidity();
    if (check != ZQAPI_OK)
        return check;
    const ModPars bridge(pars);
    if (code != 1)
        return GetModLimit(read, user, port, code, tx16MHz, value);
    std::int32_t base = 0;
    if (deviceType == 5869) {
        const ZQAPI_RESULT r = GetModLevelMaxAtFreq(subType, port, pars.m_RfFreq / 1000000.0, 0, base);
        if (r != ZQAPI_OK)
            return r;
    } else {
        std::int64_t v = 0;
        const ZQAPI_RESULT r = read(user, port, "MOD_LEVEL_MAX", v);
        if (ZqFailed(r))
            return r;
        base = static_cast<std::int32_t>(v);
    }
    std::int64_t gen = 0;
    const ZQAPI_RESULT r = read(user, port, "MOD_HW_SYM_SAMP_GEN", gen);
    if (ZqFailed(r))
        return r;
    value = base + bridge.GetLevelOffset(static_cast<int>(gen));
    return ZQAPI_OK;
}

// ---- the kit structure: common header and single-stream standards ----

namespace {

int Pick(int value, std::initializer_list<std::pair<int, int>> map, int otherwise = -1)
{
    for (const auto& [from, to] : map)
        if (value == from)
            return to;
    return otherwise;
}

int ConvRateIndex(int cr) { return Pick(cr, {{0, 0}, {1, 1}, {2, 2}, {4, 3}, {6, 4}}); }

int S2RollOffIndex(int ro)
{
    return Pick(ro, {{0x800, 0}, {0, 0}, {0xFF00, 0}, {0x700, 1}, {0x600, 2}, {0x500, 3}, {0x400, 4}, {0x300, 5}});
}

void FillDvbT(const ModControl& c, const ZqDvbTPars& t, Modkit::KitDvbTFields& k)
{
    k.transmissionMode = Pick(t.m_Mode, {{0x10000, 0}, {0x20000, 1}, {0x30000, 2}});
    k.constellation = Pick(t.m_Constellation, {{0x10, 0}, {0x20, 1}, {0x30, 2}});
    k.hierarchy = Pick(t.m_Hierarchy, {{0, 0}, {0x1000000, 1}, {0x2000000, 2}, {0x3000000, 3}});
    k.codeRateHp = ConvRateIndex(t.m_CodeRate);
    k.codeRateLp = ConvRateIndex(t.m_CodeRateLp);
    k.guard = Pick(t.m_Guard, {{0x100, 0}, {0x200, 1}, {0x300, 2}, {0x400, 3}});
    k.interleaver = Pick(t.m_Interleaving, {{0x1000, 1}, {0x2000, 0}});
    k.cellIdPresent = t.m_CellId >= 0 ? 1 : 0;
    k.cellId = t.m_CellId;
    k.dvbhPresent = t.m_DvbhSignalling != -1 ? 1 : 0;
    auto dvbh = [](int w) { return w == -1 ? 0 : ((w >> 20) & 1) << 1 | ((w >> 21) & 1); };
    k.dvbhHp = dvbh(t.m_DvbhSignalling);
    k.dvbhLp = dvbh(t.m_DvbhSignallingLp);
    k.further = {0, 0};
    k.bandwidth = Pick(t.m_Bandwidth, {{1, 5}, {2, 6}, {3, 7}, {4, 8}});
    k.sfn = c.m_SfnMode == 3 ? 1 : 0;
}

void FillDvbS2(const ModControl& c, const ZqDvbS2ModPars& s, Modkit::KitDvbS2Fields& k)
{
    k.inputFormat = Pick(s.m_InputSel, {{0, 0}, {1, 3}});
    k.streamFormat = Pick(s.m_StreamFormat, {{0, 0}, {1, 1}}, 2);
    k.wide = {0, 0, 0};
    k.modcod = S2ParsToKitModcod(s.m_ModType, s.m_CodeRate, s.m_FecFrame);
    k.pilots = Pick(s.m_Pilots, {{0, 0}, {1, 1}});
    k.floatField = 0.0f;
    k.apskOption = s.m_ConstelOption == 0x80 ? 1 : 0;
    k.s2x = c.NeedsDvbS2X() ? 1 : 0;
    k.further = 0;
    k.rollOffIndex = S2RollOffIndex(s.m_RollOff);
    k.extra = c.m_S2ExtraBytes;
    k.scrambling = s.m_Scrambling;
    k.cidEntries.clear();
    if (c.m_Cid.m_Enabled) {
        k.cidOn = 1;
        k.cidFlag2 = c.m_Cid.m_Flag2 ? 1 : 0;
        k.cidValue1 = c.m_Cid.m_Value1;
        k.cidValue2 = c.m_Cid.m_Value2;
        for (const auto& entry : c.m_Cid.m_Content)  // ascending identifiers
            k.cidEntries.push_back(entry);
    } else {
        k.cidOn = 0;
        k.cidFlag2 = 0;
    }
}

void FillIsdbt(const ZqIsdbtPars& p, Modkit::KitIsdbTFields& k)
{
    const int w = p.m_ParXtra0;
    k.sampleRateCode = Pick(w & 0xF00, {{0x100, 0}, {0x200, 1}, {0x300, 2}, {0x400, 3}, {0x500, 4}, {0x600, 5}});
    k.bandwidth = Pick(w & 0xF0, {{0x10, 5}, {0x20, 6}, {0x30, 7}, {0x40, 8}});
    k.further = 0;
    k.subChannel = p.m_BType != 0 ? (w >> 12) & 0x3F : 22;
    k.mode = 1;
    k.segments = Pick(w & 0xF, {{1, 1}, {3, 3}, {13, 13}});
    k.segments2 = k.segments;
    k.floatField = 0.0f;
    k.byteField = 0;
}

}  // namespace

ZQAPI_RESULT ModPars::FillKitPars(KitModulator& kit)
{
    const ModControl& c = m_Control;
    const int t = c.m_ModType;
    const int e0 = c.m_ParXtra[0], e1 = c.m_ParXtra[1], e2 = c.m_ParXtra[2];
    KitModParams& k = kit.m_Pars;
    Modkit::KitModDefaults(kit.m_Class, k);

    // output format
    const int tx = c.m_TxMode & 0x1F;
    const int packet = (tx == 17 || tx == 20 || tx == 23) ? 188 : (tx == 19 || tx == 21) ? 204 : 0;
    if (t == 53 || (t >= 69 && t <= 72))
        k.header.outputFormat = 7;
    else if (ModControl::IsIqType(t))
        k.header.outputFormat = 1;
    else if (t == 12 || t == 13 || t == 56)
        k.header.outputFormat = 9;
    else if (packet == 204)
        k.header.outputFormat = 9;
    else if (packet == 188)
        k.header.outputFormat = 8;
    k.header.outputMode = 1;

    // rate flag
    const ZqIsdbtPars* isdbt = t == 12 ? c.Get<ZqIsdbtPars>() : nullptr;
    k.header.rateFlag = (t == 10 || t == 49 || t == 55 || (isdbt && (isdbt->m_ParXtra0 & 0xF00) != 0x100)) ? 1 : 0;

    float& level = k.header.outputLevel;
    if (t == 0 || t == 1) {
        k.dvbs.codeRate = ConvRateIndex(e0);
    } else if (c.IsQamAC()) {
        k.qamAC.constellation = Pick(t, {{4, 0}, {5, 1}, {6, 2}, {7, 3}, {8, 4}});
        k.qamAC.rollOff = c.AnnexCode() == 2 ? 0.15f : 0.13f;
        k.qamAC.further = 0.0f;
        level = c.IsQamA() ? 9042.0f : 8969.0f;
    } else if (c.IsQamB()) {
        k.qamB.constellation = t == 6 ? 0 : 1;
        k.qamB.interleaving = (e1 == 0 || (e1 >= 2 && e1 <= 10) || e1 == 12 || e1 == 14) ? e1 : 1;
        k.qamB.outputMode1 = k.header.outputMode == 1 ? 1 : 0;
        level = t == 6 ? 8925.2f : 8950.2f;
    } else if (t == 10 || t == 55) {
        k.atsc.vsbMode = t == 55 ? 5 : Pick(e0 & 3, {{0, 0}, {1, 4}});
        if (k.header.rateFlag)
            k.atsc.filterTaps = (e1 >= 2 && e1 <= 256) ? e1 : 64;
        level = 8926.311f;
    } else if (t == 48 || t == 49) {
        Modkit::KitGb20600Fields& g = k.gb20600;
        g.carrierMode = t == 48 ? 1 : 0;
        g.bandwidth = Pick(e0 & 0xF, {{1, 5}, {2, 6}, {3, 7}, {4, 8}});
        g.codeRate = Pick(e0 & 0xF00, {{0x100, 0}, {0x200, 1}, {0x300, 2}});
        g.constellation = Pick(e0 & 0xF000, {{0x1000, 0}, {0x2000, 1}, {0x3000, 2}, {0x4000, 3}, {0x5000, 4}});
        g.frameHeaderMode = Pick(e0 & 0xF0000, {{0x10000, 0}, {0x20000, 1}, {0x30000, 2}});
        g.interleaver = Pick(e0 & 0xF00000, {{0x100000, 0}, {0x200000, 1}, {0x300000, 2}});
        if (t == 49)
            g.pilots = Pick(e0 & 0xF000000, {{0x1000000, 0}, {0x2000000, 1}});
        const unsigned frameNo = static_cast<unsigned>(e0) & 0xF0000000u;
        g.frameNumbering = frameNo == 0x10000000u ? 0 : frameNo == 0x20000000u ? 1 : -1;
        level = t == 48 ? 6508.006f : 8989.724f;
    } else if (t == 50) {
        const ZqCmmbPars* p = c.Get<ZqCmmbPars>();
        if (!p)
            return ZQAPI_E_INVALID_PARS;
        k.cmmb.bandwidth = Pick(p->m_Bandwidth, {{0, 0}, {1, 1}});
        k.cmmb.areaId = p->m_AreaId;
        k.cmmb.pid = p->m_Pid;
        k.cmmb.tsRate = {p->m_TsRate, 8};
        k.cmmb.txId = p->m_TxId & 0x7F;
        level = 6420.0f;
    } else if (t == 53) {
        k.dabField = 0;
        level = 6364.0f;
    } else if (t == 71) {
        const ZqDrmPars* p = c.Get<ZqDrmPars>();
        if (!p)
            return ZQAPI_E_INVALID_PARS;
        k.drm.values = {4, 0, 0, 0};
        k.drm.mode = p->m_RobustnessFamily == 0 ? 32 : 4;
        level = 6364.0f;
    } else if (t == 70) {
        const ZqIsdbS3Pars* p = c.Get<ZqIsdbS3Pars>();
        if (!p)
            return ZQAPI_E_INVALID_PARS;
        k.isdbs3SymbolRate = p->m_SymRate;
        level = 9028.5f;
    } else if (t == 72) {
        const ZqAtsc3StlPars* p = c.Get<ZqAtsc3StlPars>();
        if (!p)
            return ZQAPI_E_INVALID_PARS;
        k.atsc3Stl.first = 0;
        k.atsc3Stl.bandwidth = static_cast<std::uint8_t>(p->m_Bandwidth);
        level = 5060.0f;
    } else if (t == 13) {
        const ZqIsdbsPars* p = c.Get<ZqIsdbsPars>();
        if (!p)
            return ZQAPI_E_INVALID_PARS;
        k.isdbs.symbolRate = c.m_SymRate;
        if (p->m_DoTmcc) {
            k.header.outputFormat = packet == 204 ? 9 : 8;
            k.isdbs.tmccMode = 2;
            k.isdbs.slotValue = p->m_ModCods[0].m_ModType;
            k.isdbs.tsId = static_cast<std::uint16_t>(p->m_TsIds[0]);
            k.isdbs.second = p->m_B15Mode ? 1 : 0;
        } else {
            k.isdbs.tmccMode = p->m_B15Mode ? 1 : 0;
        }
    } else if (ModControl::IsIqType(t)) {
        const ZqIqModPars* p = c.Get<ZqIqModPars>();
        if (!p)
            return ZQAPI_E_INVALID_PARS;
        k.header.fixedSampleRate = {static_cast<std::int32_t>(p->m_SampleRateNum), p->m_SampleRateDen};
        level = 1.0f;
    } else if (t == 12) {
        if (!isdbt)
            return ZQAPI_E_INVALID_PARS;
        FillIsdbt(*isdbt, k.isdbt);
        level = 6308.6f;
    } else if (t == 51) {
        Modkit::KitT2MiFields& m = k.t2mi;
        m.inputFields = {0, 1};
        m.t2miRate = {e0, 8};
        const int bw = (e2 & 0xF) == 15 ? 4 : (e2 & 0xF);
        m.bandwidthCode = bw;
        m.bandwidthCode2 = bw;
        m.pid = e1 == -1 ? -1 : (e1 & 0x1FFF);
        m.secondOn = (e1 != -1 && (e1 & (1 << 29)) != 0) ? 1 : 0;
        m.pid2 = m.secondOn ? (e1 >> 16) & 0x1FFF : -1;
        level = 5047.0f;
    } else if (ModControl::IsS2Type(t)) {
        const ZqDvbS2ModPars* p = c.Get<ZqDvbS2ModPars>();
        if (!p)
            return ZQAPI_E_INVALID_PARS;
        FillDvbS2(c, *p, k.dvbs2);
        level = 9028.5f;
    } else if (t == 36 || t == 68) {
        Modkit::KitDvbS2Fields& s = k.dvbs2;
        s.symbolRate = e0;
        s.inputFormat = 2;
        s.s2x = t == 68 ? 1 : 0;
        s.further = 0;
        s.extra = c.m_S2ExtraBytes;
        s.scrambling = e2 >= 1 ? e2 : 0;
        s.cidOn = 0;
        s.cidFlag2 = 0;
        level = 9028.5f;
    } else if (t == 9) {
        const ZqDvbTPars* p = c.Get<ZqDvbTPars>();
        if (!p)
            return ZQAPI_E_INVALID_PARS;
        switch (p->m_Bandwidth) {
        case 1: level = 6283.33f; break;
        case 2: level = 6313.4f; break;
        case 3: level = 6345.9f; break;
        case 4: level = 6379.27f; break;
        default: return ZQAPI_E_INVALID_BANDWIDTH;
        }
        FillDvbT(c, *p, k.dvbt);
    } else if (t == 69) {
        const ZQAPI_RESULT r = FillAtsc3(c, k);
        if (r != ZQAPI_OK)
            return r;
    } else {
        const ZQAPI_RESULT r = FillListStandards(c, k);
        if (r != ZQAPI_OK)
            return r;
    }

    // symbol rate
    if (c.IsSymbolRateStandard() && c.m_SymRate > 0) {
        if (c.IsQamAC())
            k.qamAC.symbolRate = c.m_SymRate;
        else if (c.IsQamB())
            k.qamB.symbolRate = c.m_SymRate;
        else if (t == 0 || t == 1)
            k.dvbs.symbolRate = c.m_SymRate;
        else if (ModControl::IsS2Type(t))
            k.dvbs2.symbolRate = c.m_SymRate;
    }
    return ZQAPI_OK;
}

// ---- the standards with lists: ISDB-Tmm and DVB-S2 with several streams (DVB-T2, DVB-C2 apart) ----

ZQAPI_RESULT ModPars::FillListStandards(const ModControl& c, KitModParams& k)
{
    const int t = c.m_ModType;
    if (t == 11)
        return FillDvbT2(c, k);
    if (t == 52)
        return FillDvbC2(c, k);
    if (t == 56) {
        const ZqIsdbTmmPars* p = c.Get<ZqIsdbTmmPars>();
        if (!p)
            return ZQAPI_E_INVALID_PARS;
        if (p->m_OutputOverride) {
            if (p->m_OutputMode != 0 && p->m_OutputMode != 1)
                return ZQAPI_E_INVALID_PARS;
            k.header.outputMode = p->m_OutputMode + 1;
            k.header.outputLevel = static_cast<float>(p->m_OutputLevel);
        } else {
            k.header.outputLevel = 6308.6f;
        }
        Modkit::KitIsdbTFields& i = k.isdbt;
        i.tmmBandwidth = Pick(p->m_Bandwidth, {{16, 5}, {32, 6}, {48, 7}, {64, 8}});
        i.tmmSubChannel = p->m_SubChannel;
        const int groups = std::clamp(p->m_NumTss, 0, 14);
        i.tmmGroupSegments.clear();
        int sum = 0;
        for (int g = 0; g < groups; ++g) {
            const int segments = p->m_Tss[g].m_ParXtra0 & 0xF;
            if (segments != 1 && segments != 3 && segments != 13)
                return ZQAPI_E_INVALID_NUMSEGM;
            i.tmmGroupSegments.push_back(segments);
            sum += segments;
        }
        i.tmmMode = sum < 14 ? 0 : 5;
        i.segments2 = 0;
        i.floatField = 0.0f;
        i.byteField = 0;
        return ZQAPI_OK;
    }
    if (t == 37) {
        const ZqDvbS2MultiPars* p = c.Get<ZqDvbS2MultiPars>();
        if (!p)
            return ZQAPI_E_INVALID_PARS;
        Modkit::KitDvbS2MultiFields& m = k.dvbs2Multi;
        m.kitValue = p->m_KitValue;
        m.rollOffIndex = Pick(p->m_RollOff, {{0x300, 5}, {0x400, 4}, {0x500, 3}, {0x600, 2}, {0x700, 1}}, 0);
        m.further = 0;
        m.streams.clear();
        m.vlSnr = 0;
        for (const ZqS2MultiStream& s : p->m_Streams) {
            Modkit::KitS2Stream ks;
            ks.flags = {s.m_Flag1 ? 1 : 0, s.m_Flag2 ? 1 : 0, s.m_Values[0] != 0 ? 1 : 0};
            ks.value2 = s.m_Values[1];
            ks.isType2 = s.m_Values[0] == 2 ? 1 : 0;
            ks.value3 = s.m_Values[2];
            ks.rate = {s.m_Values[3], 8};
            ks.value5 = s.m_Values[4];
            ks.value6 = s.m_Values[5];
            for (const ZqS2MultiModcod& e : s.m_Modcods) {
                const int modcod = S2ParsToKitModcod(e.m_ModType, e.m_CodeRate, e.m_FecFrame);
                ks.modcods.push_back({modcod, e.m_Byte, e.m_Value});
                if (modcod >= 117 && modcod <= 132)
                    m.vlSnr = 1;
            }
            m.streams.push_back(std::move(ks));
        }
        return ZQAPI_OK;
    }
    return ZQAPI_OK;  // 1, 3 to 8 without annex: nothing beyond the header
}

}  // namespace Zqapi
