// DVB-C2 modulation records: the conversion into the kit's DVB-C2 parameters and the record's
// check, which asks the kit about the system and then looks at the PLPs' rates and inputs.

#include "Zqapi/swdemod/ModPars.h"

#include <algorithm>

namespace Zqapi {

ZQAPI_RESULT ModPars::FillDvbC2(const ModControl& c, Modkit::KitModParams& k)
{
    const ZqDvbC2Pars* p = c.Get<ZqDvbC2Pars>();
    if (!p)
        return ZQAPI_E_INVALID_PARS;

    // output mode and level
    if (p->m_OutputOverride) {
        if (p->m_OutputMode != 0 && p->m_OutputMode != 1)
            return ZQAPI_E_INVALID_PARS;
        k.header.outputMode = p->m_OutputMode + 1;
        k.header.outputLevel = p->m_OutputLevel;
    } else {
        k.header.outputMode = 1;
        k.header.outputLevel = 5060.0f;
    }

    // the system
    Modkit::KitDvbC2Fields& f = k.dvbc2;
    f.reservedTone = p->m_ReservedTone ? 1 : 0;
    f.extFlag = p->m_ExtFlag ? 1 : 0;
    f.networkId = static_cast<std::uint16_t>(p->m_NetworkId);
    f.c2SystemId = static_cast<std::uint16_t>(p->m_C2SystemId);
    f.startFrequency = p->m_StartFrequency;
    f.c2Bandwidth = p->m_C2Bandwidth;
    f.bandStart = p->m_BandStart;
    f.bandWidth = p->m_BandWidth;
    f.further1 = p->m_Further1;
    f.constantOne = 1;
    f.guardInterval = p->m_GuardInterval;
    f.optPresent = p->m_OptEnable ? 1 : 0;
    f.optValue = static_cast<float>(p->m_OptValue);
    f.optCompanion = p->m_OptCompanion;
    f.further2 = p->m_Further2;
    f.furtherFlag = p->m_FurtherFlag ? 1 : 0;

    // data slices with their PLPs, numbered on over all slices
    f.slices.clear();
    f.slices.reserve(p->m_DSlices.size());
    int number = 0;
    for (const ZqDvbC2DSlicePars& s : p->m_DSlices) {
        Modkit::KitC2Slice& ks = f.slices.emplace_back();
        ks.id = s.m_Id;
        ks.tunePos = s.m_TunePos;
        ks.offsetLeft = s.m_OffsetLeft;
        ks.offsetRight = s.m_OffsetRight;
        ks.tiDepth = s.m_TiDepth;
        ks.type = s.m_Type;
        ks.fecHeaderType = s.m_FecHeaderType;
        ks.constConf = s.m_ConstConf ? 1 : 0;
        ks.leftNotch = s.m_LeftNotch ? 1 : 0;
        ks.plps.reserve(s.m_Plps.size());
        for (const ZqDvbC2PlpPars& q : s.m_Plps) {
            Modkit::KitC2Plp& kp = ks.plps.emplace_back();
            kp.id = q.m_Id;
            kp.highEfficiency = q.m_Hem ? 1 : 0;
            kp.nullPacketDeletion = q.m_Npd ? 1 : 0;
            kp.issy = q.m_Issy != 0 ? 1 : 0;
            kp.value3 = q.m_Value3;
            kp.issyLong = q.m_Issy == 2 ? 1 : 0;
            kp.value4 = q.m_Value4;
            kp.tsRate = {q.m_TsRate, 8};
            kp.value6 = q.m_Value6;
            kp.number = number++;
            kp.groupId = q.m_GroupId;
            kp.bundled = q.m_Bundled ? 1 : 0;
            kp.type = q.m_Type;
            kp.payload = q.m_PayloadType;
            kp.fecType = q.m_FecType;
            kp.modulation = q.m_Modulation;
            kp.start = q.m_Start;
            kp.codeRate = q.m_CodeRate;
            kp.value15 = q.m_Value15;
            kp.entries.clear();
            for (const ZqDvbC2PlpEntry& e : q.m_Entries)
                kp.entries.push_back({e.m_Value, e.m_Values});
            kp.psiSiReprocessing = q.m_PsiSiReprocessing ? 1 : 0;
            kp.transportStreamId = static_cast<std::uint16_t>(q.m_TransportStreamId);
            kp.originalNetworkId = static_cast<std::uint16_t>(q.m_OriginalNetworkId);
            kp.rateFromInput = q.m_TsRateFromInput ? 1 : 0;
        }
    }

    // frame configurations: one entry per data slice, one flag per PLP of that slice
    f.frameConfigs.clear();
    f.frameConfigs.reserve(p->m_FrameConfigs.size());
    for (const ZqDvbC2FrameConfig& fc : p->m_FrameConfigs) {
        if (fc.m_Slices.size() != p->m_DSlices.size())
            return ZQAPI_E_INVALID_PARS;
        Modkit::KitC2FrameConfig& kc = f.frameConfigs.emplace_back();
        kc.value = fc.m_Value;
        kc.flag = fc.m_Flag ? 1 : 0;
        kc.slices.reserve(fc.m_Slices.size());
        for (std::size_t i = 0; i < fc.m_Slices.size(); ++i) {
            const ZqDvbC2FrameSlice& fs = fc.m_Slices[i];
            if (fs.m_PlpFlags.size() != p->m_DSlices[i].m_Plps.size())
                return ZQAPI_E_NUM_PLP;
            Modkit::KitC2FrameSlice& ks = kc.slices.emplace_back();
            ks.flag = fs.m_Flag ? 1 : 0;
            ks.value1 = fs.m_Value1;
            ks.value2 = fs.m_Value2;
            for (bool b : fs.m_PlpFlags)
                ks.plpFlags.push_back(b ? 1 : 0);
        }
    }

    // notches
    f.notches.clear();
    const int notches = std::clamp(p->m_NumNotches, 0, static_cast<int>(p->m_Notches.size()));
    for (int i = 0; i < notches; ++i)
        f.notches.emplace_back(p->m_Notches[i].m_Start, p->m_Notches[i].m_Width);

    if (p->m_SampleRateOverride)
        k.header.fixedSampleRate = {p->m_SampleRateNum, p->m_SampleRateDen};
    return ZQAPI_OK;
}

namespace {

ZQAPI_RESULT KitC2ResultToZqapi(int kit, const ZqDvbC2Pars& p)
{
    switch (kit) {
    case -14: return ZQAPI_E_INVALID_RATE;
    case -13: return ZQAPI_E_DSLICE_T1_TSRATE;
    case -12: return ZQAPI_E_DSLICE_T1_NDP;
    case -11: return ZQAPI_E_L1_PART2_TOO_LONG;
    case -10: return ZQAPI_E_BROADBAND_NOTCH;
    case -9: return ZQAPI_E_PLP_BUNDLED;
    case -8: return ZQAPI_E_PLP_ID;
    case -7: return ZQAPI_E_NOTCH_OFFSETS;
    case -6: return ZQAPI_E_DSLICE_OVERLAP;
    case -5: return ZQAPI_E_DSLICE_OFFSETS;
    case -4: return ZQAPI_E_DSLICE_TUNE_POS;
    case -3: return ZQAPI_E_INVALID_START_FREQ;
    case -2: {
        // The kit only says "the band"; which of its limits is broken is told here.
        const std::int64_t w = static_cast<std::int64_t>(p.m_C2Bandwidth) * (p.m_GuardInterval == 1 ? 12 : 24);
        const std::int64_t s = p.m_BandStart, n = p.m_BandWidth;
        if (w < s)
            return ZQAPI_E_INVALID_FREQ;
        if ((s > 0 && n == 0) || w < s + n)
            return ZQAPI_E_INVALID_BANDWIDTH;
        return ZQAPI_E_INVALID_PARS;
    }
    default: return ZQAPI_E_INVALID_PARS;
    }
}

}  // namespace

ZQAPI_RESULT ZqDvbC2Pars::CheckValidity() const
{
    ModPars bridge;
    bridge.SetModControl(52, -1, -1, -1, this);
    const KitModulator* kit = bridge.GetConvertedPars();
    if (!kit)
        return ZQAPI_E_INVALID_PARS;
    const int r = Modkit::KitDvbC2Check(kit->m_Pars);
    if (r < 0)
        return KitC2ResultToZqapi(r, *this);

    // A transport stream without a rate of its own needs one the kit can derive.
    for (const ZqDvbC2DSlicePars& s : m_DSlices)
        for (const ZqDvbC2PlpPars& q : s.m_Plps)
            if (q.m_TsRate < 1 && !q.m_TsRateFromInput && q.m_PayloadType == 3 &&
                (q.m_Npd || s.m_Plps.size() > 1 || q.m_Type != 0))
                return ZQAPI_E_NO_TSRATE;

    // Every PLP against the first PLP input.
    for (const ZqDvbC2DSlicePars& s : m_DSlices) {
        if (s.m_Plps.empty())
            continue;
        if (m_NumPlpInputs < 1 || m_PlpInputs.empty())
            return ZQAPI_E_NUM_PLP;
        const ZqPlpInpPars& in = m_PlpInputs[0];
        for (const ZqDvbC2PlpPars& q : s.m_Plps) {
            if (q.m_PayloadType == 3) {
                if (in.m_DataType != 0 && in.m_DataType != 1)
                    return ZQAPI_E_INVALID_INP_TYPE;
            } else if (q.m_PayloadType == 2) {
                if (in.m_DataType != 2)
                    return ZQAPI_E_INVALID_INP_TYPE;
                if (in.m_BigTsSplit)
                    return ZQAPI_E_NOT_SUPPORTED;
            }
        }
    }
    return ZQAPI_OK;
}

}  // namespace Zqapi
