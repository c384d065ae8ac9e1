#pragma once
// The per-standard records of a modulation control: what a caller fills for the standards whose
// parameters do not fit the three packed extra values, or what ModControl::Set builds from them.
// Each record knows its own validity check; ModControl::CheckValidity calls it.

#include "Zqapi/public/ZqResult.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Zqapi {

// DVB-T (modulation type 9).
class ZqDvbTPars {
public:
    ZqDvbTPars() { Init(); }
    virtual ~ZqDvbTPars() = default;
    virtual void Init();
    virtual ZQAPI_RESULT CheckValidity() const;
    // The low-priority fields take part only in a hierarchical signal.
    virtual bool operator==(const ZqDvbTPars& other) const;
    bool operator!=(const ZqDvbTPars& other) const { return !(*this == other); }

    int m_Bandwidth;      // 1..4: 5, 6, 7, 8 MHz
    int m_Constellation;  // 0x10 QPSK, 0x20 16-QAM, 0x30 64-QAM
    int m_CodeRate;       // high priority: 0 1/2, 1 2/3, 2 3/4, 4 5/6, 6 7/8
    int m_CodeRateLp;
    int m_Guard;          // 0x100 1/32 .. 0x400 1/4
    int m_Interleaving;   // 0x1000 in-depth, 0x2000 native
    int m_Mode;           // 0x10000 2k, 0x20000 8k, 0x30000 4k
    int m_Hierarchy;      // 0, 0x1000000 .. 0x3000000
    int m_CellId;         // -1 none
    int m_DvbhSignalling;    // -1 none, else bits 0x300000 only
    int m_DvbhSignallingLp;
};

// DVB-S2 and DVB-S2X (types 32 to 35, 57 to 67).
class ZqDvbS2ModPars {
public:
    ZqDvbS2ModPars() { Init(); }
    virtual ~ZqDvbS2ModPars() = default;
    virtual void Init();
    virtual ZQAPI_RESULT CheckValidity() const;
    virtual bool operator==(const ZqDvbS2ModPars& other) const;
    bool operator!=(const ZqDvbS2ModPars& other) const { return !(*this == other); }

    int m_SymRate;        // -1 not set
    int m_InputSel;       // 0 or 1
    int m_StreamFormat;
    int m_ModType;
    int m_CodeRate;
    int m_Pilots;         // 0 off, 1 on
    int m_FecFrame;       // 0 normal, 4 medium, 8 short
    int m_RollOff;        // 0, 0x300..0x800, 0xFF00
    int m_ConstelOption;  // 0, 0x40, 0x80 (16/32APSK only)
    int m_Scrambling;
    int m_S2xOption;      // 0 or 0x10000
};

// IQ samples (types 15, 78126315, 78126316).
struct ZqIqModPars {
    std::int64_t m_SampleRateNum = 0;
    std::int64_t m_SampleRateDen = 1;
    int m_Mode = 0;
    int m_Value1 = -1;
    int m_Value2 = -1;
    int m_SampleFormat = 0;
    int m_RollOff = 0;
    int m_Last = 0;
    ZQAPI_RESULT CheckValidity() const;
};

// ISDB-T (type 12) and one segment group of ISDB-Tmm.
struct ZqIsdbtLayerPars {
    int m_NumSegments = 0;
    int m_Modulation = 0;
    int m_CodeRate = 0;
    int m_TimeInterleaving = 0;
};

struct ZqIsdbtPars {
    bool m_DoMux = false;  // full parameters given
    bool m_Valid = false;  // set by the last passing check
    int m_ParXtra0 = 90413;  // segments (bits 0-3), bandwidth (4-7), rate (8-11), sub-channel (12-17)
    int m_BType = 0;         // broadcast type 0 TV, 1 one-segment radio, 2 three-segment radio
    int m_Mode = 1;
    int m_Guard = 0;
    bool m_PartialRecp = false;
    bool m_LayerPars = false;
    std::array<ZqIsdbtLayerPars, 3> m_Layers{};
    int m_Further1 = 0;
    int m_Further2 = 0;
    std::map<int, int> m_Pids;
    // `reason` says which rule failed (0 none).
    ZQAPI_RESULT CheckValidity(int& reason);
};

// ISDB-S (type 13).
struct ZqIsdbsPars {
    bool m_DoTmcc = false;
    bool m_B15Mode = false;
    struct ModCod {
        int m_Slots = 0;
        int m_ModType = 0;
    };
    std::array<ModCod, 4> m_ModCods{};
    std::array<int, 8> m_TsIds{};
    std::array<int, 48> m_SlotTsIds{};
    ZQAPI_RESULT CheckValidity() const;
};

struct ZqIsdbS3Pars {
    int m_SymRate = 33756100;
    ZQAPI_RESULT CheckValidity() const;
};

struct ZqCmmbPars {
    int m_AreaId = 0;
    int m_Bandwidth = 1;  // 0 2 MHz, 1 8 MHz
    int m_Pid = -1;
    int m_TsRate = 0;
    int m_TxId = 0;
};

struct ZqDrmPars {
    int m_RobustnessFamily = 0;  // 0 DRM30, 1 DRM+
    int m_Bandwidth = 0;         // Hz
    ZQAPI_RESULT CheckValidity() const;
};

struct ZqAtsc3StlPars {
    int m_Bandwidth = 0;  // 0..2
};

// The carrier-ID set of a DVB-S2 output: content identifier -> 24-bit information.
struct ZqCidPars {
    bool m_Enabled = false;
    bool m_Flag2 = false;
    int m_Value1 = 0;
    int m_Value2 = 0;
    std::map<std::int32_t, std::int32_t> m_Content;
    ZQAPI_RESULT CheckValidity() const;
};

// The description of one PLP or stream input.
struct ZqPlpInpPars {
    int m_Value = 0;
    int m_DataType = 3;  // 3 transport stream; 1 and 2 other kinds
    bool m_BigTsSplit = false;
    bool m_Flag2 = false;
    bool m_Flag3 = false;
    std::vector<std::int32_t> m_Values;
    bool operator==(const ZqPlpInpPars&) const = default;
};

struct ZqIsdbTmmPars {
    int m_Bandwidth = 32;  // 16, 32, 48, 64
    int m_SubChannel = 22;
    int m_NumTss = 0;      // segment groups in use, at most 14
    std::array<ZqIsdbtPars, 14> m_Tss{};
    bool m_OutputOverride = false;
    int m_OutputMode = 0;
    double m_OutputLevel = 0.0;
    std::array<ZqPlpInpPars, 14> m_PlpInputs{};
    ZQAPI_RESULT CheckValidity();
};

struct ZqS2MultiModcod {
    int m_ModType = -1;
    int m_CodeRate = -1;
    int m_FecFrame = 0;
    std::uint8_t m_Byte = 0;
    int m_Value = 0;
};

struct ZqS2MultiStream {
    bool m_Flag1 = false;
    bool m_Flag2 = false;
    std::array<int, 6> m_Values{};
    std::vector<ZqS2MultiModcod> m_Modcods;
};

struct ZqDvbS2MultiPars {
    bool m_Enabled = false;
    int m_OutputType = 3;
    bool m_OutputFlag = true;
    int m_KitValue = 0;
    int m_RollOff = 0;
    std::vector<ZqS2MultiStream> m_Streams;
    int m_NumStreams = 0;
    std::vector<ZqPlpInpPars> m_PlpInputs = std::vector<ZqPlpInpPars>(255);
    ZQAPI_RESULT CheckValidity() const;
};

// DVB-C2 (type 52, EN 302 769): the system with its data slices and their PLPs, the notches, the
// PLP inputs, the output settings and the frame configurations of the kit's modulator.
struct ZqDvbC2PlpEntry {
    int m_Value = 0;
    std::array<float, 4> m_Values{};
    bool operator==(const ZqDvbC2PlpEntry&) const = default;
};

struct ZqDvbC2PlpPars {
    int m_Id = 0;           // PLP_ID
    bool m_Hem = true;      // high-efficiency mode
    bool m_Npd = false;     // null-packet deletion
    int m_Issy = 0;         // 0 off, 1 short, 2 long
    int m_Value3 = 0;
    int m_Value4 = -1;
    int m_TsRate = 0;       // bits per second; below 1 not given
    int m_Value6 = 2;
    int m_GroupId = 1;      // PLP_GROUP_ID
    bool m_Bundled = false; // PLP_BUNDLED
    int m_Type = 2;         // PLP_TYPE: 0 common, 1 grouped data, 2 normal data
    int m_PayloadType = 3;  // data type: 3 transport stream, 2 GSE
    int m_FecType = 1;      // PLP_FEC_TYPE: 0 16K, 1 64K LDPC
    int m_Modulation = 3;   // PLP_MOD
    int m_CodeRate = 1;     // PLP_COD
    int m_Start = 0;        // PLP_START
    int m_Value15 = 0;
    std::vector<ZqDvbC2PlpEntry> m_Entries;
    bool m_PsiSiReprocessing = true;  // PSI/SI_REPROCESSING
    int m_TransportStreamId = 0;
    int m_OriginalNetworkId = 0;
    bool m_TsRateFromInput = true;    // the rate is taken from the input rather than given here
    bool operator==(const ZqDvbC2PlpPars&) const = default;
};

struct ZqDvbC2DSlicePars {
    int m_Id = 0;           // DSLICE_ID
    int m_TunePos = 71;       // DSLICE_TUNE_POS, in pilot spacings above the start frequency
    int m_OffsetLeft = -71;   // DSLICE_OFFSET_LEFT, in pilot spacings from the tuning position
    int m_OffsetRight = 71;   // DSLICE_OFFSET_RIGHT
    int m_TiDepth = 0;      // DSLICE_TI_DEPTH
    int m_Type = 0;         // DSLICE_TYPE
    int m_FecHeaderType = 0;  // FEC_HEADER_TYPE
    bool m_ConstConf = false; // DSLICE_CONST_CONF
    bool m_LeftNotch = false; // DSLICE_LEFT_NOTCH
    std::vector<ZqDvbC2PlpPars> m_Plps = std::vector<ZqDvbC2PlpPars>(1);
    bool operator==(const ZqDvbC2DSlicePars&) const = default;
};

struct ZqDvbC2NotchPars {
    float m_Start = 0.0f;  // NOTCH_START
    float m_Width = 0.0f;  // NOTCH_WIDTH
    bool operator==(const ZqDvbC2NotchPars&) const = default;
};

// One frame configuration: per data slice an entry, with one flag per PLP of that slice.
struct ZqDvbC2FrameSlice {
    bool m_Flag = false;
    float m_Value1 = 0.0f, m_Value2 = 0.0f;
    std::vector<bool> m_PlpFlags;
    bool operator==(const ZqDvbC2FrameSlice&) const = default;
};

struct ZqDvbC2FrameConfig {
    float m_Value = 0.0f;
    bool m_Flag = false;
    std::vector<ZqDvbC2FrameSlice> m_Slices;
    bool operator==(const ZqDvbC2FrameConfig&) const = default;
};

class ZqDvbC2Pars {
public:
    int m_NetworkId = 0;       // NETWORK_ID (16 bits)
    int m_C2SystemId = 0;      // C2_SYSTEM_ID (16 bits)
    int m_StartFrequency = 212352;  // START_FREQUENCY, in carriers (a multiple of the pilot spacing)
    int m_C2Bandwidth = 142;        // C2_BANDWIDTH, in pilot spacings (142 x 24 = 3408 carriers, 8 MHz)
    int m_GuardInterval = 0;   // 0 1/128, 1 1/64
    bool m_ReservedTone = false;
    bool m_ExtFlag = false;    // the one-bit field after RESERVED_TONE
    std::vector<ZqDvbC2DSlicePars> m_DSlices = std::vector<ZqDvbC2DSlicePars>(1);  // up to 255
    int m_NumNotches = 0;      // at most 16
    std::array<ZqDvbC2NotchPars, 16> m_Notches{};
    int m_NumPlpInputs = 1;
    std::vector<ZqPlpInpPars> m_PlpInputs = TsInputs();  // 255
    bool m_OptEnable = false;  // the optional setting
    double m_OptValue = 0.0;
    int m_OptCompanion = 0;
    bool m_OutputOverride = false;
    int m_OutputMode = 0;      // 0 or 1
    float m_OutputLevel = 0.0f;
    bool m_SampleRateOverride = false;
    std::int64_t m_SampleRateNum = 0;
    std::int64_t m_SampleRateDen = 1;
    int m_BandStart = 0;       // the occupied band, in carriers from the start frequency
    int m_BandWidth = 0;
    std::vector<ZqDvbC2FrameConfig> m_FrameConfigs;
    int m_Further1 = 0;
    int m_Further2 = 0;
    bool m_FurtherFlag = false;
    bool operator==(const ZqDvbC2Pars&) const = default;

    // The bridge's conversion, the kit's check of the system and the input rules.
    ZQAPI_RESULT CheckValidity() const;

private:
    // Transport-stream inputs as the PLP check expects them (data type 0).
    static std::vector<ZqPlpInpPars> TsInputs()
    {
        ZqPlpInpPars in;
        in.m_DataType = 0;
        return std::vector<ZqPlpInpPars>(255, in);
    }
};

// ATSC 3.0 (type 69).
struct ZqAtsc3Plp {
    int m_Id = 0;
    bool m_LlsFlag = false;
    int m_Layer = 0;
    int m_Modulation = 0;
    int m_CodeRate = 0;
    int m_FecCodeLength = 1;
    int m_FecOuterCode = 0;
    int m_LdmInjectLevel = 0;
    bool m_CounterMode = false;
    int m_PlpType = 0;
    int m_NumSubslices = 1;
    int m_SubsliceInterval = 1;
    int m_TiMode = 0;
    int m_CtiDepth = 0;
    bool m_TiExtInterleaving = false;
    bool m_HtiInterSubframe = false;
    int m_HtiNumTiBlocks = 1;
    int m_HtiNumFecBlocksMax = 1;
    bool m_HtiCellInterleaver = false;
    int m_NumChannelBonded = 0;
    std::array<int, 8> m_BondedRfId{};
    int m_CoreLayerPlpId = 0;
    int m_HtiNumFecBlocks = 1;
    int m_PlpSize = 0;
    int m_PlpStart = 0;
};

struct ZqAtsc3Subframe {
    int m_Miso = 0;
    int m_MisoNumTx = 2;
    int m_MisoTxIndex = 0;
    int m_FftSize = 0;
    int m_ReducedCarriers = 0;
    int m_GuardInterval = 5;
    int m_PilotPattern = 3;
    int m_PilotBoost = 4;
    bool m_SbsFirst = false;
    bool m_SbsLast = false;
    int m_NumOfdmSymbols = 72;
    bool m_FreqInterleaver = true;
    std::vector<ZqAtsc3Plp> m_Plps = std::vector<ZqAtsc3Plp>(1);
};

struct ZqAtsc3Pars {
    int m_Bandwidth = 2;
    int m_MinorVersion = 0;
    int m_EasWakeup = 0;
    int m_PreambleFftSize = 0;
    int m_PreambleGuardInterval = 5;
    int m_PreamblePilotDx = 3;
    int m_PreambleReducedCarriers = 0;
    int m_L1BasicFecMode = 3;
    int m_L1DetailFecMode = 3;
    int m_L1DetailAddParity = 0;
    int m_L1DetailVersion = 0;
    int m_TxIdInjectLevelCode = 0;
    int m_TxIdAddress = 0;
    int m_TimeInfoFlag = 0;
    int m_TimeSeconds = 0;
    int m_TimeNanoseconds = 0;
    bool m_LlsFlag = false;
    int m_Papr = 0;
    int m_FrameLengthMode = 0;
    int m_FrameLength = 250;
    int m_NumRf = 0;
    std::array<int, 7> m_BondedBsId{};
    int m_BsId = 0;
    std::vector<ZqAtsc3Subframe> m_Subframes = std::vector<ZqAtsc3Subframe>(1);
    int m_NumPlpInputs = 1;
    std::array<ZqPlpInpPars, 64> m_PlpInputs{};
    bool m_OutputOverride = false;
    int m_OutputMode = 0;
    double m_OutputLevel = 0.0;
    bool m_SampleRateOverride = false;
    std::int64_t m_SampleRateNum = 0;
    std::int64_t m_SampleRateDen = 1;

    // The first fault: `field` names it (empty when it has no field), `subframe` and `plp` say
    // where (-1 outside), `third` is an index only the kit's check reports.
    ZQAPI_RESULT CheckValidity(std::string& field, int& subframe, int& plp, int& third) const;
    ZQAPI_RESULT CheckValidity() const;
};

}  // namespace Zqapi
