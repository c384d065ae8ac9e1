#include "Zqapi/swdemod/ZqDvbT2Pars.h"

#include "Zqapi/swdemod/ModPars.h"

#include <algorithm>

namespace Zqapi {

// ---- values and defaults ----

bool ZqDvbT2PlpPars::operator==(const ZqDvbT2PlpPars& o) const
{
    if (m_NumOtherPlpInBand != o.m_NumOtherPlpInBand)
        return false;
    const int n = std::clamp(m_NumOtherPlpInBand, 0, 254);
    return m_Hem == o.m_Hem && m_Npd == o.m_Npd && m_Issy == o.m_Issy && m_Value2 == o.m_Value2 &&
           m_Value3 == o.m_Value3 && m_Value4 == o.m_Value4 && m_TsRate == o.m_TsRate && m_Value5 == o.m_Value5 &&
           m_Id == o.m_Id && m_GroupId == o.m_GroupId && m_Type == o.m_Type && m_PayloadType == o.m_PayloadType &&
           m_CodeRate == o.m_CodeRate && m_Modulation == o.m_Modulation && m_Rotation == o.m_Rotation &&
           m_FecType == o.m_FecType && m_FrameInterval == o.m_FrameInterval &&
           m_FirstFrameIdx == o.m_FirstFrameIdx && m_TimeIlLength == o.m_TimeIlLength &&
           m_TimeIlType == o.m_TimeIlType && m_InBandAFlag == o.m_InBandAFlag && m_InBandBFlag == o.m_InBandBFlag &&
           m_NumBlocks == o.m_NumBlocks && m_Flag == o.m_Flag &&
           std::equal(m_OtherPlpInBand.begin(), m_OtherPlpInBand.begin() + n, o.m_OtherPlpInBand.begin()) &&
           m_FfFlag == o.m_FfFlag && m_FirstRfIdx == o.m_FirstRfIdx;
}

namespace {

ZqDvbT2PlpPars DefaultPlp(int n)
{
    ZqDvbT2PlpPars p;
    p.m_Id = n;
    int k = 0;
    for (int id = 0; id <= 254; ++id)
        if (id != n && k < 254)
            p.m_OtherPlpInBand[k++] = id;
    return p;
}

ZqDvbT2PlpInpPars DefaultInput(int n)
{
    ZqDvbT2PlpInpPars i;
    i.m_PlpIndex = n;
    return i;
}

}  // namespace

void ZqDvbT2ComponentPars::Init(int numPlpRecords)
{
    const int n = (numPlpRecords >= 1 && numPlpRecords <= 255) ? numPlpRecords : 255;
    m_T2Version = 0;
    m_T2Profile = 0;
    m_BaseLite = false;
    m_Bandwidth = 4;
    m_FftMode = 5;
    m_Miso = 0;
    m_GuardInterval = 0;
    m_Papr = 0;
    m_BwtExt = true;
    m_PilotPattern = 7;
    m_L1Modulation = 3;
    m_CellId = 0;
    m_NetworkId = 12421;
    m_T2SystemId = 32769;
    m_L1Repetition = false;
    m_NumT2Frames = 2;
    m_NumDataSyms = 59;
    m_NumSubslices = 1;
    m_FrameValue13 = 0;
    m_FefEnable = false;
    m_FefType = 0;
    m_FefS1 = 2;
    m_FefS2 = 1;
    m_FefSignal = 2;
    m_FefLength = 78848;
    m_FefInterval = 255;
    m_NumRfChans = 1;
    m_RfChanFreqs = {474000000, 0, 0, 0, 0, 0, 0};
    m_StartRfIdx = 0;
    m_NumPlps = 1;
    m_Plps.clear();
    m_PlpInputs.clear();
    for (int i = 0; i < n; ++i) {
        m_Plps.push_back(DefaultPlp(i));
        m_PlpInputs.push_back(DefaultInput(i));
    }
    m_NumDummyAux = 0;
    m_Group1Enable = false;
    m_Group1D[0] = 1.0;
    m_Group1D[1] = 0.0;
    m_Group1D[2] = 0.7;
    m_Group1Value = 4;
    m_Group1PlpIndex = 0;
    m_Group2Enable = false;
    m_Group2Mode = 0;
    m_Group2D = 1.0;
    m_Group2Value1 = 1;
    m_Group2Value2 = 0;
    m_Group3Enable = false;
    m_Group3D = 0.1;
    m_L1PostScrambled = false;
    m_NumBiasBalCells = 0;
    m_GroupFlag = 1;
    m_Group2Value3 = 1;
    m_AuxEnable = false;
    m_AuxValues = {0, 0, 0, 0};
    m_AuxFlag2 = false;
    m_AuxValues2 = {0, 0};
    m_Opt2Enable = false;
    m_Opt2Byte = 0;
    m_Opt2Value = 0;
    m_Opt2Wide = {0, 0};
    m_Opt3Enable = false;
    m_Opt3D = {0.0, 0.0};
    m_FrameValue15 = 0;
}

ZQAPI_RESULT ZqDvbT2ComponentPars::SetNumPlpRecords(int n)
{
    if (n < 1 || n > 255)
        return ZQAPI_E_INVALID_ARG;
    const int old = static_cast<int>(m_Plps.size());
    m_Plps.resize(n);
    m_PlpInputs.resize(n);
    for (int i = old; i < n; ++i) {
        m_Plps[i] = DefaultPlp(i);
        m_PlpInputs[i] = DefaultInput(i);
    }
    return ZQAPI_OK;
}

std::int64_t ZqDvbT2ComponentPars::IsEqual(const ZqDvbT2ComponentPars& o, bool skipIds) const
{
    if (m_T2Version != o.m_T2Version || m_T2Profile != o.m_T2Profile || m_BaseLite != o.m_BaseLite ||
        m_Bandwidth != o.m_Bandwidth || m_BwtExt != o.m_BwtExt || m_FrameValue13 != o.m_FrameValue13 ||
        m_FftMode != o.m_FftMode || m_GuardInterval != o.m_GuardInterval || m_FrameValue15 != o.m_FrameValue15 ||
        m_L1Modulation != o.m_L1Modulation || m_L1Repetition != o.m_L1Repetition || m_Miso != o.m_Miso ||
        m_NumDataSyms != o.m_NumDataSyms || m_NumSubslices != o.m_NumSubslices || m_NumT2Frames != o.m_NumT2Frames ||
        m_Papr != o.m_Papr || m_PilotPattern != o.m_PilotPattern || m_StartRfIdx != o.m_StartRfIdx)
        return 0;
    if (m_NumPlps != o.m_NumPlps)
        return 0;
    for (int i = 0; i < m_NumPlps; ++i) {
        const bool inRange = i < static_cast<int>(m_Plps.size()) && i < static_cast<int>(o.m_Plps.size()) &&
                             i < static_cast<int>(m_PlpInputs.size()) && i < static_cast<int>(o.m_PlpInputs.size());
        if (!inRange || !(m_Plps[i] == o.m_Plps[i]) || !(m_PlpInputs[i] == o.m_PlpInputs[i]))
            return 0;
    }
    if (m_FefEnable != o.m_FefEnable)
        return 0;
    if (m_FefEnable && (m_FefType != o.m_FefType || m_FefLength != o.m_FefLength || m_FefS1 != o.m_FefS1 ||
                        m_FefS2 != o.m_FefS2 || m_FefInterval != o.m_FefInterval || m_FefSignal != o.m_FefSignal))
        return 0;
    if (m_NumDummyAux != o.m_NumDummyAux || m_Group1Enable != o.m_Group1Enable || m_Group2Enable != o.m_Group2Enable ||
        m_Group3Enable != o.m_Group3Enable)
        return 0;
    if (m_Group1Enable && (m_Group1D[0] != o.m_Group1D[0] || m_Group1D[1] != o.m_Group1D[1] ||
                           m_Group1D[2] != o.m_Group1D[2] || m_Group1Value != o.m_Group1Value ||
                           m_Group1PlpIndex != o.m_Group1PlpIndex))
        return 0;
    if (m_Group2Enable && (m_Group2Mode != o.m_Group2Mode || m_Group2D != o.m_Group2D ||
                           m_Group2Value1 != o.m_Group2Value1 || m_Group2Value2 != o.m_Group2Value2))
        return 0;
    if (m_Group3Enable && m_Group3D != o.m_Group3D)
        return 0;
    if (m_L1PostScrambled != o.m_L1PostScrambled || m_NumBiasBalCells != o.m_NumBiasBalCells ||
        m_GroupFlag != o.m_GroupFlag || m_Group2Value3 != o.m_Group2Value3)
        return 0;
    if (m_AuxEnable != o.m_AuxEnable || m_AuxValues != o.m_AuxValues || m_AuxFlag2 != o.m_AuxFlag2 ||
        m_AuxValues2 != o.m_AuxValues2)
        return 0;
    if (m_Opt2Enable != o.m_Opt2Enable || m_Opt3Enable != o.m_Opt3Enable)
        return 0;
    if (m_Opt2Enable && (m_Opt2Byte != o.m_Opt2Byte || m_Opt2Value != o.m_Opt2Value || m_Opt2Wide != o.m_Opt2Wide))
        return 0;
    if (m_Opt3Enable && m_Opt3D != o.m_Opt3D)
        return 0;
    if (skipIds)
        return 1;
    if (m_CellId != o.m_CellId || m_NetworkId != o.m_NetworkId || m_T2SystemId != o.m_T2SystemId ||
        m_NumRfChans != o.m_NumRfChans)
        return 0;
    const int rf = std::clamp(m_NumRfChans, 0, 7);
    return std::equal(m_RfChanFreqs.begin(), m_RfChanFreqs.begin() + rf, o.m_RfChanFreqs.begin()) ? 1 : 0;
}

void ZqDvbT2Pars::Init(int numPlpRecords)
{
    ZqDvbT2ComponentPars::Init(numPlpRecords);
    m_OutputOverride = false;
    m_OutputMode = 0;
    m_OutputLevel = 1.0;
    m_T2MiOutput = false;
    m_T2MiPid = 4096;
    m_T2MiStreamId = 0;
    m_T2MiPid2 = 4097;
    m_T2MiStreamId2 = 1;
    m_T2MiValue1 = -1;
    m_T2MiValue2 = -1;
    m_T2MiRate = 0;
    m_T2MiValue3 = 0;
    m_Value64 = 0;
    m_Value6 = 0;
    m_Value7 = 3;
    m_Flag16 = 1;
    m_NumOtherComps = 0;
    m_Other.Init(numPlpRecords);
}

std::int64_t ZqDvbT2Pars::IsEqualAll(const ZqDvbT2Pars& o, bool skipIds) const
{
    if ((IsEqual(o, skipIds) & 0xFF) == 0)
        return 0;
    if (m_OutputOverride != o.m_OutputOverride)
        return 0;
    if (m_OutputOverride && (m_OutputMode != o.m_OutputMode || m_OutputLevel != o.m_OutputLevel))
        return 0;
    if (m_T2MiOutput != o.m_T2MiOutput || m_T2MiPid != o.m_T2MiPid || m_T2MiStreamId != o.m_T2MiStreamId ||
        m_T2MiPid2 != o.m_T2MiPid2 || m_T2MiStreamId2 != o.m_T2MiStreamId2 || m_T2MiValue1 != o.m_T2MiValue1 ||
        m_T2MiValue2 != o.m_T2MiValue2 || m_T2MiRate != o.m_T2MiRate || m_T2MiValue3 != o.m_T2MiValue3 ||
        m_Value64 != o.m_Value64 || m_Value6 != o.m_Value6 || m_Value7 != o.m_Value7 || m_Flag16 != o.m_Flag16 ||
        m_NumOtherComps != o.m_NumOtherComps)
        return 0;
    if (m_NumOtherComps > 0 && (m_Other.IsEqual(o.m_Other, skipIds) & 0xFF) == 0)
        return 0;
    return 1;
}

// ---- conversion for the kit ----

namespace {

void FillComponent(const ZqDvbT2ComponentPars& c, Modkit::KitT2Component& k, int& number)
{
    k.version = c.m_T2Version;
    k.profile = c.m_T2Profile;
    k.baseLite = c.m_BaseLite ? 1 : 0;
    k.bandwidthCode = c.m_Bandwidth;
    k.fftMode = c.m_FftMode;
    k.miso = c.m_Miso;
    k.guard = c.m_GuardInterval;
    k.papr = c.m_Papr;
    k.bandwidthExtension = c.m_BwtExt ? 1 : 0;
    k.pilotPattern = c.m_PilotPattern;
    k.l1Modulation = c.m_L1Modulation;
    k.cellId = c.m_CellId;
    k.networkId = c.m_NetworkId;
    k.systemId = c.m_T2SystemId;
    k.l1Repetition = c.m_L1Repetition ? 1 : 0;
    k.numT2Frames = c.m_NumT2Frames;
    k.numDataSymbols = c.m_NumDataSyms;
    k.numSubslices = c.m_NumSubslices;
    k.fef = c.m_FefEnable ? 1 : 0;
    if (c.m_FefEnable) {
        k.fefType = c.m_FefType;
        k.fefS1 = c.m_FefS1;
        k.fefS2 = c.m_FefS2;
        k.fefSignal = c.m_FefSignal;
        k.fefLength = c.m_FefLength;
        k.fefInterval = c.m_FefInterval;
    } else {
        k.fefLength = 0;  // without future-extension frames only their length is cleared
    }
    k.numBiasBalancingCells = c.m_NumBiasBalCells;
    k.rfFrequencies.clear();
    for (int i = 0; i < std::clamp(c.m_NumRfChans, 0, 7); ++i)
        k.rfFrequencies.push_back(static_cast<float>(c.m_RfChanFreqs[i]));
    k.plps.clear();
    const int n = std::min<int>(c.m_NumPlps, static_cast<int>(c.m_Plps.size()));
    for (int i = 0; i < n; ++i) {
        const ZqDvbT2PlpPars& p = c.m_Plps[i];
        Modkit::KitT2Plp q;
        q.number = number++;
        q.highEfficiency = p.m_Hem ? 1 : 0;
        q.nullPacketDeletion = p.m_Npd ? 1 : 0;
        q.issy = p.m_Issy != 0 ? 1 : 0;
        q.value2 = p.m_Value2;
        q.value3 = p.m_Value3;
        q.value4 = p.m_Value4;
        q.issyLong = p.m_Issy == 2 ? 1 : 0;
        q.plpMode = p.m_Hem ? 1 : 0;
        q.tsRate = {p.m_TsRate, 8};
        q.value5 = p.m_Value5;
        q.id = p.m_Id;
        q.groupId = p.m_GroupId;
        q.type = p.m_Type;
        q.payload = p.m_PayloadType;
        q.codeRate = p.m_CodeRate;
        q.modulation = p.m_Modulation;
        q.rotation = p.m_Rotation ? 1 : 0;
        q.fecType = p.m_FecType;
        q.frameInterval = p.m_FrameInterval;
        q.firstFrameIndex = p.m_FirstFrameIdx;
        q.tiLength = p.m_TimeIlLength;
        q.tiType = p.m_TimeIlType;
        q.inbandA = p.m_InBandAFlag ? 1 : 0;
        q.inbandB = (p.m_InBandBFlag && c.m_T2Version > 0) ? 1 : 0;
        q.numBlocksMax = p.m_NumBlocks;
        const int others = std::clamp(p.m_NumOtherPlpInBand, 0, 254);
        q.inbandIds.assign(p.m_OtherPlpInBand.begin(), p.m_OtherPlpInBand.begin() + others);
        q.ffFlag = p.m_FfFlag ? 1 : 0;
        q.firstRfIndex = p.m_FirstRfIdx;
        q.flag = p.m_Flag ? 1 : 0;
        k.plps.push_back(std::move(q));
    }
}

bool HasTsRateSignal(const ZqDvbT2ComponentPars& c)
{
    const int n = std::min<int>(c.m_NumPlps, static_cast<int>(c.m_Plps.size()));
    for (int i = 0; i < n; ++i)
        if (c.m_Plps[i].m_Npd || c.m_Plps[i].m_TsRate != 0 || c.m_Plps[i].m_PayloadType != 3)
            return true;
    return false;
}

}  // namespace

ZQAPI_RESULT ModPars::FillDvbT2(const ModControl& c, Modkit::KitModParams& k)
{
    const ZqDvbT2Pars* p = c.Get<ZqDvbT2Pars>();
    if (!p)
        return ZQAPI_E_INVALID_PARS;
    if (p->m_OutputOverride) {
        if (p->m_OutputMode == 0)
            k.header.outputMode = 1;
        else if (p->m_OutputMode == 1)
            k.header.outputMode = 2;
        else if (p->m_OutputMode == 2 && p->m_T2MiOutput)
            k.header.outputMode = 8;
        else
            return ZQAPI_E_INVALID_PARS;
        k.header.outputLevel = static_cast<float>(p->m_OutputLevel);
    } else {
        k.header.outputMode = p->m_T2MiOutput ? 8 : 1;
        k.header.outputLevel = 5047.0f;
    }
    Modkit::KitDvbT2Fields& t = k.dvbt2;
    t.t2Field = 0;
    // The component code (frame value 13: 1 to 4, 0 not set) of the base component, else the
    // first one set among the further components.
    const int code = p->m_FrameValue13 != 0 ? p->m_FrameValue13 : p->m_NumOtherComps > 0 ? p->m_Other.m_FrameValue13 : 0;
    if (code >= 1 && code <= 4)
        t.componentCode = code - 1;
    t.t2miOutput = p->m_T2MiOutput ? 1 : 0;
    if (p->m_T2MiOutput) {
        k.header.outputFormat = 8;
        t.t2miFields = {p->m_T2MiPid, p->m_T2MiStreamId};
        t.t2miFloat = 0.0f;
        t.t2miRate = {p->m_T2MiRate == 0 ? 72000000 : p->m_T2MiRate, 8};
        t.t2miFields2 = {p->m_T2MiPid2, p->m_T2MiStreamId2};
        t.t2miSecondField = 1;
        t.t2miRate2 = {0, 8};
        t.t2Field2 = 0;
        t.t2miFlag = p->m_Flag16;
        t.t2miValue = p->m_T2MiValue3;
        t.t2miValue64 = p->m_Value64;
        t.t2miValues = {p->m_Value6, p->m_Value7};
    }
    t.plpInputField = HasTsRateSignal(*p) ? 2 : 0;
    t.secondComponent = p->m_NumOtherComps > 0 ? 1 : 0;
    int number = 0;
    FillComponent(*p, t.components[0], number);
    if (p->m_NumOtherComps > 0)
        FillComponent(p->m_Other, t.components[1], number);
    Modkit::KitDvbT2Check(t, nullptr, nullptr);  // completes derived values; its answer is not used here
    return ZQAPI_OK;
}

// ---- checks and computations ----

namespace {

ZQAPI_RESULT MapT2Answer(int answer)
{
    switch (answer) {
    case 0: return ZQAPI_OK;
    case -3: return ZQAPI_E_INVALID_GUARD;
    case -4: return ZQAPI_E_INVALID_NUMDTSYM;
    case -5: return ZQAPI_E_FRAME_INTERVAL;
    case -6: return ZQAPI_E_INVALID_TIME_IL;
    case -7: return ZQAPI_E_NUM_PLP;
    case -8: return ZQAPI_E_PLP_NUMBLOCKS;
    case -9: return ZQAPI_E_INVALID_BWT_EXT;
    case -10: return ZQAPI_E_SUBSLICES;
    case -11: return ZQAPI_E_PILOT_PATTERN;
    case -12: return ZQAPI_E_TI_MEM_OVF;
    case -13: return ZQAPI_E_FEF;
    case -14: return ZQAPI_E_OTHER_PLP_IN_BAND;
    case -15: return ZQAPI_E_BIAS_BAL_CELLS;
    case -16: return ZQAPI_E_COMMON_PLP_COUNT;
    case -17: return ZQAPI_E_PLP_ID;
    case -18: return ZQAPI_E_BUFS;
    case -19: return ZQAPI_E_FIXED_CELL_PARS;
    case -20: return ZQAPI_E_T2_LITE;
    case -21: return ZQAPI_E_COMP_OVERLAP;
    case -22: return ZQAPI_E_MULTI_COMPS;
    default: return ZQAPI_E_INVALID_PARS;
    }
}

bool PlpCountOk(const ZqDvbT2ComponentPars& c)
{
    return c.m_NumPlps >= 1 && c.m_NumPlps <= 255 && c.m_NumPlps <= static_cast<int>(c.m_Plps.size()) &&
           c.m_NumPlps <= static_cast<int>(c.m_PlpInputs.size());
}

ZQAPI_RESULT CheckPlpInputs(const ZqDvbT2ComponentPars& c, bool tsRateSignalled)
{
    for (int i = 0; i < c.m_NumPlps; ++i) {
        const ZqDvbT2PlpPars& p = c.m_Plps[i];
        const ZqDvbT2PlpInpPars& in = c.m_PlpInputs[i];
        if (p.m_PayloadType == 3) {
            if (tsRateSignalled && p.m_Issy == 0)
                return ZQAPI_E_ISSY;
            if (tsRateSignalled && p.m_TsRate <= 0)
                return ZQAPI_E_NO_TSRATE;
            if (in.m_InputType != 0 && in.m_InputType != 1)
                return ZQAPI_E_INVALID_INP_TYPE;
        } else if (p.m_PayloadType == 2) {
            if (in.m_InputType != 2)
                return ZQAPI_E_INVALID_INP_TYPE;
            if (in.m_Flag1)
                return ZQAPI_E_NOT_SUPPORTED;
        }
    }
    return ZQAPI_OK;
}

}  // namespace

ZQAPI_RESULT ZqDvbT2Pars::CheckValidity() const
{
    if (!PlpCountOk(*this) || (m_NumOtherComps > 0 && !PlpCountOk(m_Other)))
        return ZQAPI_E_NUM_PLP;
    ModPars bridge;
    bridge.SetModControl(11, -1, -1, -1, this);
    const KitModulator* kit = bridge.GetConvertedPars();
    if (!kit)
        return ZQAPI_E_INVALID_PARS;
    const ZQAPI_RESULT r = MapT2Answer(Modkit::KitDvbT2Check(kit->m_Pars.dvbt2, nullptr, nullptr));
    if (r != ZQAPI_OK)
        return r;
    const bool signalled = HasTsRateSignal(*this);
    ZQAPI_RESULT p = CheckPlpInputs(*this, signalled);
    if (p == ZQAPI_OK && m_NumOtherComps > 0)
        p = CheckPlpInputs(m_Other, signalled);
    return p;
}

ZQAPI_RESULT ZqDvbT2Pars::ComputePlpValues()
{
    const ZQAPI_RESULT r = CheckValidity();
    if (r != ZQAPI_OK)
        return r;
    ModPars bridge;
    bridge.SetModControl(11, -1, -1, -1, this);
    const KitModulator* kit = bridge.GetConvertedPars();
    if (!kit)
        return ZQAPI_E_INVALID_PARS;
    Modkit::KitT2Frame main, further;
    Modkit::KitDvbT2Check(kit->m_Pars.dvbt2, &main, &further);
    for (int i = 0; i < m_NumPlps && i < static_cast<int>(main.plpValues.size()); ++i) {
        m_Plps[i].m_Value3 = main.plpValues[i].first;
        m_Plps[i].m_Value4 = main.plpValues[i].second;
    }
    if (m_NumOtherComps > 0)
        for (int i = 0; i < m_Other.m_NumPlps && i < static_cast<int>(further.plpValues.size()); ++i) {
            m_Other.m_Plps[i].m_Value3 = further.plpValues[i].first;
            m_Other.m_Plps[i].m_Value4 = further.plpValues[i].second;
        }
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqDvbT2Pars::ComputeFrameStructure2(ZqDvbT2ParamInfo& main, ZqDvbT2ParamInfo& further) const
{
    const ZQAPI_RESULT r = CheckValidity();
    if (r != ZQAPI_OK)
        return r;
    ModPars bridge;
    bridge.SetModControl(11, -1, -1, -1, this);
    const KitModulator* kit = bridge.GetConvertedPars();
    if (!kit)
        return ZQAPI_E_INVALID_PARS;
    Modkit::KitT2Frame a, b;
    Modkit::KitDvbT2Check(kit->m_Pars.dvbt2, &a, &b);
    main = {a.frameSeconds, a.fftSize, a.symbols};
    further = {b.frameSeconds, b.fftSize, b.symbols};
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqDvbT2Pars::ComputeFrameStructure(ZqDvbT2ParamInfo& main) const
{
    ZqDvbT2ParamInfo unused;
    return ComputeFrameStructure2(main, unused);
}

// ---- T2-MI detection ----

namespace {

std::uint32_t Crc32Mpeg(const std::uint8_t* p, std::size_t n)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= std::uint32_t(p[i]) << 24;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

struct T2MiPidState {
    int cc = -1;
    bool started = false;
    std::vector<std::uint8_t> packet;
    std::size_t need = 0;
    int valid = 0;
    int bandwidth = -1;
};

void T2MiBytes(T2MiPidState& s, const std::uint8_t* p, std::size_t n)
{
    while (n > 0 && s.started) {
        const std::size_t want = s.need ? s.need : 6;
        const std::size_t take = std::min(n, want - s.packet.size());
        s.packet.insert(s.packet.end(), p, p + take);
        p += take;
        n -= take;
        if (!s.need && s.packet.size() == 6) {
            s.need = 6 + ((std::size_t(s.packet[4]) << 8 | s.packet[5]) + 7) / 8 + 4;
            continue;
        }
        if (s.need && s.packet.size() == s.need) {
            if (Crc32Mpeg(s.packet.data(), s.packet.size()) == 0) {
                ++s.valid;
                if (s.packet[0] == 0x20 && s.packet.size() > 10) {
                    const int bw = s.packet[6] & 0x0F;
                    s.bandwidth = bw <= 5 ? bw : -1;
                }
                s.packet.clear();
                s.need = 0;
            } else {
                s.started = false;  // wait for the next start
                s.packet.clear();
                s.need = 0;
            }
        }
    }
}

}  // namespace

ZQAPI_RESULT DetectT2Mi(const std::uint8_t* buffer, std::size_t length, std::vector<int>& pids, int& bandwidth,
                        double& bitrate)
{
    pids.clear();
    bandwidth = -1;
    bitrate = 0.0;
    if (!buffer || length <= 1019)
        return ZQAPI_E_INVALID_TSTYPE;
    std::size_t sync = length;
    for (std::size_t at = 0; at + 1020 <= length && sync == length; ++at) {
        bool ok188 = true;
        for (int k = 0; k < 5 && ok188; ++k)
            ok188 = buffer[at + k * 188] == 0x47;
        if (ok188)
            sync = at;
        else {
            bool ok204 = true;
            for (int k = 0; k < 5 && ok204; ++k)
                ok204 = buffer[at + k * 204] == 0x47;
            if (ok204)
                return ZQAPI_E_INVALID_TSTYPE;
        }
    }
    if (sync == length)
        return ZQAPI_E_INVALID_TSTYPE;
    std::vector<T2MiPidState> states(8192);
    for (std::size_t at = sync; at + 188 <= length; at += 188) {
        const std::uint8_t* ts = buffer + at;
        const int pid = ((ts[1] & 0x1F) << 8) | ts[2];
        if (ts[0] != 0x47 || pid == 8191)
            continue;
        T2MiPidState& s = states[pid];
        if ((ts[3] & 0x10) == 0)
            continue;
        const int cc = ts[3] & 0x0F;
        if (s.cc >= 0 && cc != ((s.cc + 1) & 0x0F)) {
            s.started = false;
            s.packet.clear();
            s.need = 0;
        }
        s.cc = cc;
        std::size_t pos = 4;
        if (ts[3] & 0x20) {
            if (ts[4] >= 183)
                continue;
            pos += 1 + ts[4];
        }
        if (ts[1] & 0x40) {
            const std::size_t pointer = ts[pos++];
            if (pos + pointer >= 188)
                continue;
            T2MiBytes(s, ts + pos, pointer);
            pos += pointer;
            s.started = true;
            s.packet.clear();
            s.need = 0;
        }
        T2MiBytes(s, ts + pos, 188 - pos);
    }
    for (int pid = 0; pid < 8192; ++pid)
        if (states[pid].valid > 0) {
            pids.push_back(pid);
            if (states[pid].bandwidth >= 0)
                bandwidth = states[pid].bandwidth;
        }
    if (pids.empty())
        return ZQAPI_E_INVALID_TSTYPE;
    if (length - sync <= 5242879)
        return ZQAPI_E_INSUF_LOAD;
    if (buffer[sync] != 0x47 || buffer[sync + 188] != 0x47)
        return ZQAPI_E_INVALID_TSTYPE;
    std::int64_t bytes = 0;
    double seconds = 0.0;
    if (Modkit::KitT2MiRateEstimate(buffer + sync, length - sync, pids.front(), bandwidth, bytes, seconds) != 0)
        return ZQAPI_E_INVALID_TSTYPE;
    bitrate = bytes * 8.0 / seconds;
    return ZQAPI_OK;
}

}  // namespace Zqapi
