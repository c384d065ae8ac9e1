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
