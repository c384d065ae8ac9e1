// ATSC 3.0 modulation records: the range check that names the faulty field, the kit conversion,
// and the translation of a kit complaint back into a field name and result code.

#include "Zqapi/swdemod/ModPars.h"

#include <cstring>

namespace Zqapi {

// ---- kit field names to record field names ----

namespace {

struct KitFieldRow {
    const char* kit;
    const char* zqapi;
    ZQAPI_RESULT code;
};

constexpr KitFieldRow kKitFields[] = {
    {"read_data_plp_opaque", "?m_ReadDataPlpOpaque", ZQAPI_E_INTERNAL},
    {"plp_id", "m_Id", ZQAPI_E_PLP_ID},
    {"slt_exist", "m_LlsFlag", ZQAPI_E_INVALID_MODPARS},
    {"plp_layer", "m_Layer", ZQAPI_E_INVALID_LAYER},
    {"mod", "m_Modulation", ZQAPI_E_INVALID_CONSTEL},
    {"coderate", "m_CodeRate", ZQAPI_E_INVALID_CODERATE},
    {"outer_code_type", "m_FecOuterCode", ZQAPI_E_INVALID_FECTYPE},
    {"inner_code_length", "m_FecCodeLength", ZQAPI_E_INVALID_FECTYPE},
    {"ldm_injection_level", "m_LdmInjectLevel", ZQAPI_E_INVALID_LDM_LEVEL},
    {"plp_type", "m_PlpType", ZQAPI_E_INVALID_PLP_TYPE},
    {"num_subslices", "m_NumSubslices", ZQAPI_E_NUM_SUBSLICES},
    {"subslice_interval", "m_SubsliceInterval", ZQAPI_E_SUBSLICE_INTERVAL},
    {"ti_mode", "m_TiMode", ZQAPI_E_INVALID_TIME_IL},
    {"ci_depth", "m_CtiDepth", ZQAPI_E_INVALID_TIME_IL},
    {"ti_extended_interleaving", "m_TiExtInterleaving", ZQAPI_E_INVALID_TIME_IL},
    {"num_channel_bonded", "m_NumChannelBonded", ZQAPI_E_INVALID_BONDING},
    {"bonded_rf_id", "m_BondedRfId", ZQAPI_E_INVALID_BONDING},
    {"hti_inter_subframe", "m_HtiInterSubframe", ZQAPI_E_INVALID_HTI_PARS},
    {"hti_num_ti_blocks", "m_HtiNumTiBlocks", ZQAPI_E_INVALID_HTI_PARS},
    {"hti_num_fec_blocks_max", "m_HtiNumFecBlocksMax", ZQAPI_E_INVALID_HTI_PARS},
    {"hti_cell_interleaver", "m_HtiCellInterleaver", ZQAPI_E_INVALID_HTI_PARS},
    {"core_layer_plp_id", "m_CoreLayerPlpId", ZQAPI_E_INVALID_PLP_REF},
    {"plp_size", "m_PlpSize", ZQAPI_E_INVALID_PLP_SIZE},
    {"hti_num_fec_blocks", "m_HtiNumFecBlocks", ZQAPI_E_INVALID_HTI_PARS},
    {"plp_start", "m_PlpStart", ZQAPI_E_INVALID_PLP_START},
    {"miso", "m_Miso", ZQAPI_E_INVALID_MISO},
    {"miso_m", "m_MisoNumTx", ZQAPI_E_INVALID_MISO},
    {"miso_index", "m_MisoTxIndex", ZQAPI_E_INVALID_MISO},
    {"fft_size", "m_FftSize", ZQAPI_E_INVALID_FFTMODE},
    {"reduced_carriers", "m_ReducedCarriers", ZQAPI_E_INVALID_CRED},
    {"guard_interval", "m_GuardInterval", ZQAPI_E_INVALID_GUARD},
    {"pilot_pattern", "m_PilotPattern", ZQAPI_E_PILOT_PATTERN},
    {"pilot_boost", "m_PilotBoost", ZQAPI_E_PILOT_BOOST},
    {"sbs_first", "m_SbsFirst", ZQAPI_E_INVALID_MODPARS},
    {"sbs_last", "m_SbsLast", ZQAPI_E_INVALID_MODPARS},
    {"frequency_interleaver", "m_FreqInterleaver", ZQAPI_E_INVALID_MODPARS},
    {"num_ofdm_symbols", "m_NumOfdmSymbols", ZQAPI_E_NUM_SYMBOLS},
    {"num_plps", "m_Plps", ZQAPI_E_NUM_PLP},
    {"plps", "m_Plps", ZQAPI_E_INVALID_MODPARS},
    {"tp_write_opaque", "?m_TpWriteOpaque", ZQAPI_E_INTERNAL},
    {"tp_write_data", "?m_TpWriteData", ZQAPI_E_INTERNAL},
    {"read_data_opaque", "?m_pReadDataOpaque", ZQAPI_E_INTERNAL},
    {"read_data", "?m_pReadDataFunc", ZQAPI_E_INTERNAL},
    {"spectrum_inversion", "?m_SpectrumInversion", ZQAPI_E_INTERNAL},
    {"eas_wake_up", "m_EasWakeup", ZQAPI_E_INVALID_EAS},
    {"bandwidth", "m_Bandwidth", ZQAPI_E_INVALID_BANDWIDTH},
    {"bootstrap_test_mode", "?m_BootstrapTestMode", ZQAPI_E_INTERNAL},
    {"bootstrap_q", "?m_BootstrapQ", ZQAPI_E_INTERNAL},
    {"bootstrap_minor_version", "m_MinorVersion", ZQAPI_E_INTERNAL},
    {"bootstrap_pn_seed", "?m_BootstrapPnSeed", ZQAPI_E_INTERNAL},
    {"bootstrap_num_symb", "?m_BootstrapNumSymb", ZQAPI_E_INTERNAL},
    {"bootstrap_custom_data_enable", "?m_BootstrapCustomDataEnable", ZQAPI_E_INTERNAL},
    {"bootstrap_custom_data", "?m_BootstrapCustomData", ZQAPI_E_INTERNAL},
    {"bootstrap_custom_data_len", "?m_BootstrapCustomDataLen", ZQAPI_E_INTERNAL},
    {"lls_flag", "m_LlsFlag", ZQAPI_E_INVALID_MODPARS},
    {"time_info_flag", "m_TimeInfoFlag", ZQAPI_E_INVALID_TIME},
    {"time_sec", "m_TimeSeconds", ZQAPI_E_INVALID_TIME},
    {"time_nsec", "m_TimeNanoseconds", ZQAPI_E_INVALID_TIME},
    {"papr", "m_Papr", ZQAPI_E_INVALID_PAPR},
    {"frame_length_mode", "m_FrameLengthMode", ZQAPI_E_INVALID_FRAMEMODE},
    {"frame_length", "m_FrameLength", ZQAPI_E_INVALID_FRAMELENGTH},
    {"l1_basic_mode", "m_L1BasicFecMode", ZQAPI_E_INVALID_FECMODE},
    {"preamble", "m_PreambleXxxx", ZQAPI_E_PREAMBLE_PAR_COMBI},
    {"preamble_fft_size", "m_PreambleFftSize", ZQAPI_E_INVALID_FFTMODE},
    {"preamble_guard_interval", "m_PreambleGuardInterval", ZQAPI_E_INVALID_GUARD},
    {"preamble_dx", "m_PreamblePilotDx", ZQAPI_E_PILOT_PATTERN},
    {"preamble_reduced_carriers", "m_PreambleReducedCarriers", ZQAPI_E_INVALID_CRED},
    {"preamble_frequency_interleaver", "?m_PreambleFrequencyInterleaver", ZQAPI_E_INTERNAL},
    {"preamble_block_interleaver", "?m_PreambleBlockInterleaver", ZQAPI_E_INTERNAL},
    {"l1_detail_fec_type", "m_L1DetailFecMode", ZQAPI_E_INVALID_FECMODE},
    {"l1_detail_additional_parity_mode", "m_L1DetailAddParity", ZQAPI_E_INVALID_PARITY},
    {"txid_injection_level_code", "m_TxIdInjectLevelCode", ZQAPI_E_INVALID_TXID_INJ},
    {"txid_address", "m_TxIdAddress", ZQAPI_E_INVALID_TXID},
    {"l1_detail_reserved_size", "?m_L1DetailReservedSize", ZQAPI_E_INTERNAL},
    {"l1_dummy", "?m_L1Dummy", ZQAPI_E_INTERNAL},
    {"num_subframes", "m_Subframes", ZQAPI_E_NUM_SUBFRAMES},
    {"subframes", "m_Subframes", ZQAPI_E_INVALID_MODPARS},
    {"l1d_version", "m_L1DetailVersion", ZQAPI_E_INVALID_BONDING},
    {"num_rf", "m_NumRf", ZQAPI_E_INVALID_BONDING},
    {"bonded_bsid", "m_BondedBsId", ZQAPI_E_INVALID_BONDING},
};
static_assert(std::size(kKitFields) == 80);

bool In(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

// Maps a kit complaint (kit field name) to the record field and its code; false when the kit
// names a field the table does not know.
bool Atsc3KitFieldToZqapi(const char* kitField, std::string& field, ZQAPI_RESULT& code)
{
    for (const KitFieldRow& row : kKitFields)
        if (std::strcmp(row.kit, kitField) == 0) {
            field = row.zqapi;
            code = row.code;
            return true;
        }
    return false;
}

// ---- the check ----

ZQAPI_RESULT ZqAtsc3Pars::CheckValidity() const
{
    std::string field;
    int subframe, plp, third;
    return CheckValidity(field, subframe, plp, third);
}

ZQAPI_RESULT ZqAtsc3Pars::CheckValidity(std::string& field, int& subframe, int& plp, int& third) const
{
    field.clear();
    subframe = plp = third = -1;
    auto fail = [&field](const char* name, ZQAPI_RESULT code) {
        field = name;
        return code;
    };
    struct Rule {
        int value, lo, hi;
        const char* name;
        ZQAPI_RESULT code;
    };
    const Rule top[] = {
        {m_Bandwidth, 0, 2, "m_Bandwidth", ZQAPI_E_INVALID_BANDWIDTH},
        {m_MinorVersion, 0, 7, "m_MinorVersion", ZQAPI_E_INVALID_VERSION},
        {m_EasWakeup, 0, 3, "m_EasWakeup", ZQAPI_E_INVALID_EAS},
        {m_L1BasicFecMode, 1, 5, "m_L1BasicFecMode", ZQAPI_E_INVALID_FECMODE},
        {m_PreambleFftSize, 0, 2, "m_PreambleFftSize", ZQAPI_E_INVALID_FFTMODE},
        {m_PreambleGuardInterval, 1, 12, "m_PreambleGuardInterval", ZQAPI_E_INVALID_GUARD},
        {m_PreamblePilotDx, 0, 7, "m_PreamblePilotDx", ZQAPI_E_PILOT_PATTERN},
        {m_PreambleReducedCarriers, 0, 4, "m_PreambleReducedCarriers", ZQAPI_E_INVALID_CRED},
        {m_L1DetailFecMode, 1, 7, "m_L1DetailFecMode", ZQAPI_E_INVALID_FECMODE},
        {m_L1DetailAddParity, 0, 2, "m_L1DetailAddParity", ZQAPI_E_INVALID_PARITY},
        {m_L1DetailVersion, 0, 1, "m_L1DetailVersion", ZQAPI_E_INVALID_VERSION},
        {m_NumRf, 0, 7, "m_NumRf", ZQAPI_E_INVALID_FREQ},
        {m_BsId, 0, 0xFFFF, "m_BsId", ZQAPI_E_INVALID_BSID},
    };
    for (const Rule& r : top)
        if (!In(r.value, r.lo, r.hi))
            return fail(r.name, r.code);
    for (int i = 0; i < m_NumRf; ++i)
        if (!In(m_BondedBsId[i], 0, 0xFFFF))
            return fail("m_BondedBsId", ZQAPI_E_INVALID_BSID);
    const Rule more[] = {
        {m_TimeInfoFlag, 0, 3, "m_TimeInfoFlag", ZQAPI_E_INVALID_TIME},
        {m_Papr, 0, 3, "m_Papr", ZQAPI_E_INVALID_PAPR},
        {m_TxIdInjectLevelCode, 0, 13, "m_TxIdInjectLevelCode", ZQAPI_E_INVALID_TXID_INJ},
        {m_TxIdAddress, 0, 8191, "m_TxIdAddress", ZQAPI_E_INVALID_TXID},
        {m_FrameLengthMode, 0, 1, "m_FrameLengthMode", ZQAPI_E_INVALID_FRAMEMODE},
    };
    for (const Rule& r : more)
        if (!In(r.value, r.lo, r.hi))
            return fail(r.name, r.code);
    if (m_FrameLengthMode == 0 ? !In(m_FrameLength, 10, 1000) : m_FrameLength != 0)
        return fail("m_FrameLength", ZQAPI_E_INVALID_FRAMELENGTH);
    if (m_Subframes.empty() || m_Subframes.size() > 256)
        return fail("m_Subframes", ZQAPI_E_NUM_SUBFRAMES);

    int total = 0;
    for (std::size_t s = 0; s < m_Subframes.size(); ++s) {
        subframe = static_cast<int>(s);
        const ZqAtsc3Subframe& sf = m_Subframes[s];
        if (!In(sf.m_Miso, 0, 2))
            return fail("m_Miso", ZQAPI_E_INVALID_MISO);
        if (sf.m_Miso != 0) {
            if (!In(sf.m_MisoNumTx, 2, 4))
                return fail("m_MisoNumTx", ZQAPI_E_INVALID_MISO);
            if (!In(sf.m_MisoTxIndex, 0, sf.m_MisoNumTx - 1))
                return fail("m_MisoTxIndex", ZQAPI_E_INVALID_MISO);
        }
        const Rule sub[] = {
            {sf.m_FftSize, 0, 2, "m_FftSize", ZQAPI_E_INVALID_FFTMODE},
            {sf.m_ReducedCarriers, 0, 4, "m_ReducedCarriers", ZQAPI_E_INVALID_CRED},
            {sf.m_GuardInterval, 1, 12, "m_GuardInterval", ZQAPI_E_INVALID_GUARD},
            {sf.m_PilotPattern, 0, 15, "m_PilotPattern", ZQAPI_E_PILOT_PATTERN},
            {sf.m_PilotBoost, 0, 4, "m_PilotBoost", ZQAPI_E_PILOT_BOOST},
            {sf.m_NumOfdmSymbols, 4, 2048, "m_NumOfdmSymbols", ZQAPI_E_NUM_SYMBOLS},
            {static_cast<int>(sf.m_Plps.size()), 1, 64, "m_Plps", ZQAPI_E_NUM_PLP},
        };
        for (const Rule& r : sub)
            if (!In(r.value, r.lo, r.hi))
                return fail(r.name, r.code);
        for (std::size_t p = 0; p < sf.m_Plps.size(); ++p) {
            plp = static_cast<int>(p);
            const ZqAtsc3Plp& x = sf.m_Plps[p];
            const Rule plpRules[] = {
                {x.m_Id, 0, 63, "m_Id", ZQAPI_E_PLP_ID},
                {x.m_Layer, 0, 1, "m_Layer", ZQAPI_E_INVALID_LAYER},
                {x.m_Modulation, 0, 5, "m_Modulation", ZQAPI_E_INVALID_CONSTEL},
                {x.m_CodeRate, 0, 11, "m_CodeRate", ZQAPI_E_INVALID_CODERATE},
                {x.m_FecCodeLength, 0, 1, "m_FecCodeLength", ZQAPI_E_INVALID_FECTYPE},
                {x.m_FecOuterCode, 0, 2, "m_FecOuterCode", ZQAPI_E_INVALID_FECTYPE},
                {x.m_LdmInjectLevel, 0, 30, "m_LdmInjectLevel", ZQAPI_E_INVALID_LDM_LEVEL},
                {x.m_PlpType, 0, 1, "m_PlpType", ZQAPI_E_INVALID_PLP_TYPE},
            };
            for (const Rule& r : plpRules)
                if (!In(r.value, r.lo, r.hi))
                    return fail(r.name, r.code);
            if (x.m_PlpType == 1 && x.m_Layer == 0) {
                if (!In(x.m_NumSubslices, 1, 16384))
                    return fail("m_NumSubslices", ZQAPI_E_NUM_SUBSLICES);
                if (!In(x.m_SubsliceInterval, 1, 16777215))
                    return fail("m_SubsliceInterval", ZQAPI_E_SUBSLICE_INTERVAL);
            }
            if (!In(x.m_TiMode, 0, 2))
                return fail("m_TiMode", ZQAPI_E_INVALID_TIME_IL);
            if (!In(x.m_CtiDepth, 0, 3))
                return fail("m_CtiDepth", ZQAPI_E_INVALID_TIME_IL);
            if (x.m_TiMode == 2) {
                if (!In(x.m_HtiNumTiBlocks, 1, 16))
                    return fail("m_HtiNumTiBlocks", ZQAPI_E_INVALID_HTI_PARS);
                if (!In(x.m_HtiNumFecBlocksMax, 1, 4096))
                    return fail("m_HtiNumFecBlocksMax", ZQAPI_E_INVALID_HTI_PARS);
            } else {
                if (x.m_HtiInterSubframe)
                    return fail("m_HtiInterSubframe", ZQAPI_E_INVALID_HTI_PARS);
                if (x.m_HtiCellInterleaver)
                    return fail("m_HtiCellInterleaver", ZQAPI_E_INVALID_HTI_PARS);
            }
            if (!In(x.m_NumChannelBonded, 0, m_NumRf))
                return fail("m_NumChannelBonded", ZQAPI_E_INVALID_BONDING);
            if (x.m_NumChannelBonded > 0)
                for (int b = 0; b <= x.m_NumChannelBonded && b < 8; ++b)
                    if (!In(x.m_BondedRfId[b], 0, 7))
                        return fail("m_BondedRfId", ZQAPI_E_INVALID_BONDING);
            if (!In(x.m_CoreLayerPlpId, 0, 63))
                return fail("m_CoreLayerPlpId", ZQAPI_E_PLP_ID);
            if (x.m_Layer == 1) {
                bool core = false;
                for (const ZqAtsc3Plp& other : sf.m_Plps)
                    core = core || (other.m_Layer == 0 && other.m_Id == x.m_CoreLayerPlpId);
                if (!core)
                    return fail("m_CoreLayerPlpId", ZQAPI_E_INVALID_PLP_REF);
            }
            if (x.m_TiMode == 2 && !In(x.m_HtiNumFecBlocks, 1, 4096))
                return fail("m_HtiNumFecBlocks", ZQAPI_E_INVALID_HTI_PARS);
        }
        plp = -1;
        total += static_cast<int>(sf.m_Plps.size());
    }
    subframe = -1;
    if (!In(total, 1, 64))
        return ZQAPI_E_NUM_PLP;
    if (!In(m_NumPlpInputs, 1, total))
        return fail("m_NumPlpInputs", 4341);
    for (int i = 0; i < m_NumPlpInputs; ++i) {
        if (m_PlpInputs[i].m_DataType != 3)
            return fail("m_DataType", ZQAPI_E_INVALID_INP_TYPE);
        if (m_PlpInputs[i].m_BigTsSplit)
            return fail("m_BigTsSplit", ZQAPI_E_INVALID_MODPARS);
    }

    ModPars bridge;
    bridge.SetModControl(69, -1, -1, -1, this);
    const KitModulator* kit = bridge.GetConvertedPars();
    if (!kit)
        return ZQAPI_E_INVALID_PARS;
    const char* kitField = "";
    int where[3];
    const int answer = Modkit::KitAtsc3Check(kit->m_Pars, kitField, where);
    if (answer >= 0)
        return ZQAPI_OK;
    subframe = where[0];
    plp = where[1];
    third = where[2];
    if (answer == -2)
        return ZQAPI_E_PLP_COLLISION;
    ZQAPI_RESULT code = ZQAPI_E_ATTACHED;
    if (!Atsc3KitFieldToZqapi(kitField, field, code)) {
        field.clear();
        return ZQAPI_E_ATTACHED;
    }
    return code;
}

// ---- the conversion ----

ZQAPI_RESULT ModPars::FillAtsc3(const ModControl& c, Modkit::KitModParams& k)
{
    const ZqAtsc3Pars* p = c.Get<ZqAtsc3Pars>();
    if (!p)
        return ZQAPI_E_INVALID_PARS;
    if (p->m_OutputOverride) {
        if (p->m_OutputMode != 0 && p->m_OutputMode != 1)
            return ZQAPI_E_INVALID_PARS;
        k.header.outputMode = p->m_OutputMode + 1;
        k.header.outputLevel = static_cast<float>(p->m_OutputLevel);
    } else {
        k.header.outputMode = 1;
        k.header.outputLevel = 5060.0f;
    }
    Modkit::KitAtsc3Fields& a = k.atsc3;
    auto u8 = [](int v) { return static_cast<std::uint8_t>(v); };
    auto u16 = [](int v) { return static_cast<std::uint16_t>(v); };
    a.bandwidth = u8(p->m_Bandwidth);
    a.minorVersion = u8(p->m_MinorVersion);
    a.easWakeup = u8(p->m_EasWakeup);
    a.preambleFftSize = u8(p->m_PreambleFftSize);
    a.preambleGuard = u8(p->m_PreambleGuardInterval);
    a.preambleDx = u8(p->m_PreamblePilotDx);
    a.preambleReducedCarriers = u8(p->m_PreambleReducedCarriers);
    a.l1BasicMode = u8(p->m_L1BasicFecMode);
    a.l1DetailFecType = u8(p->m_L1DetailFecMode);
    a.l1DetailAddParity = u8(p->m_L1DetailAddParity);
    a.l1DetailVersion = u8(p->m_L1DetailVersion);
    a.txIdInjectionLevel = u8(p->m_TxIdInjectLevelCode);
    a.txIdAddress = u16(p->m_TxIdAddress);
    a.timeInfoFlag = u8(p->m_TimeInfoFlag);
    a.timeSeconds = static_cast<std::uint32_t>(p->m_TimeSeconds);
    a.timeNanoseconds = static_cast<std::uint32_t>(p->m_TimeNanoseconds);
    a.llsFlag = p->m_LlsFlag ? 1 : 0;
    a.papr = u8(p->m_Papr);
    a.frameLengthMode = u8(p->m_FrameLengthMode);
    a.frameLength = u16(p->m_FrameLength);
    a.numRf = u8(p->m_NumRf);
    for (int i = 0; i < p->m_NumRf && i < 7; ++i)
        a.bondedBsId[i] = u16(p->m_BondedBsId[i]);
    a.bsId = u16(p->m_BsId);
    a.afterHeader = 0;
    a.subframes.clear();
    int number = 0;
    for (const ZqAtsc3Subframe& sf : p->m_Subframes) {
        Modkit::KitAtsc3Subframe ks;
        ks.miso = u8(sf.m_Miso);
        ks.misoNumTx = u8(sf.m_MisoNumTx);
        ks.misoIndex = u8(sf.m_MisoTxIndex);
        ks.fftSize = u8(sf.m_FftSize);
        ks.reducedCarriers = u8(sf.m_ReducedCarriers);
        ks.guardInterval = u8(sf.m_GuardInterval);
        ks.pilotPattern = u8(sf.m_PilotPattern);
        ks.pilotBoost = u8(sf.m_PilotBoost);
        ks.sbsFirst = sf.m_SbsFirst ? 1 : 0;
        ks.sbsLast = sf.m_SbsLast ? 1 : 0;
        ks.freqInterleaver = sf.m_FreqInterleaver ? 1 : 0;
        ks.numOfdmSymbols = sf.m_NumOfdmSymbols;
        for (const ZqAtsc3Plp& x : sf.m_Plps) {
            Modkit::KitAtsc3Plp kp;
            kp.number = number++;
            kp.id = u8(x.m_Id);
            kp.lls = x.m_LlsFlag ? 1 : 0;
            kp.layer = u8(x.m_Layer);
            kp.modulation = u8(x.m_Modulation);
            kp.codeRate = u8(x.m_CodeRate);
            kp.codeLength = u8(x.m_FecCodeLength);
            kp.outerCode = u8(x.m_FecOuterCode);
            kp.ldmLevel = u8(x.m_LdmInjectLevel);
            kp.counterMode = x.m_CounterMode ? 1 : 0;
            kp.plpType = u8(x.m_PlpType);
            kp.numSubslices = u16(x.m_NumSubslices);
            kp.subsliceInterval = static_cast<std::uint32_t>(x.m_SubsliceInterval);
            kp.tiMode = u8(x.m_TiMode);
            kp.ctiDepth = u8(x.m_CtiDepth);
            kp.tiExt = x.m_TiExtInterleaving ? 1 : 0;
            kp.htiInterSubframe = x.m_HtiInterSubframe ? 1 : 0;
            kp.htiNumTiBlocks = u8(x.m_HtiNumTiBlocks);
            kp.htiNumFecBlocksMax = u16(x.m_HtiNumFecBlocksMax);
            kp.htiCellInterleaver = x.m_HtiCellInterleaver ? 1 : 0;
            kp.numChannelBonded = u8(x.m_NumChannelBonded);
            for (int b = 0; b < 8; ++b)
                kp.bondedRfId[b] = u8(x.m_BondedRfId[b]);
            kp.coreLayerPlpId = u8(x.m_CoreLayerPlpId);
            kp.htiNumFecBlocks = u16(x.m_HtiNumFecBlocks);
            kp.plpSize = static_cast<std::uint32_t>(x.m_PlpSize);
            kp.plpStart = static_cast<std::uint32_t>(x.m_PlpStart);
            ks.plps.push_back(kp);
        }
        a.subframes.push_back(std::move(ks));
    }
    if (p->m_SampleRateOverride)
        k.header.fixedSampleRate = {p->m_SampleRateNum, p->m_SampleRateDen};
    return ZQAPI_OK;
}

}  // namespace Zqapi
