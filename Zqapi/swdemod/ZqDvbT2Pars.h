#pragma once
// The parameters of a DVB-T2 signal (EN 302 755) as ZQAPI exchanges them: the frame-level
// parameters of a component, its PLPs with their input records, and in ZqDvbT2Pars the output
// settings and one further component of a composite signal. The checks and computations convert
// the parameters for the modulation kit and ask its DVB-T2 frame-structure routine.

#include "Zqapi/public/ZqResult.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Zqapi {

struct ZqDvbT2PlpPars {
    bool m_Hem = true;  // high-efficiency mode (PLP_MODE 2 from T2 version 1 on)
    bool m_Npd = false;  // null-packet deletion
    int m_Issy = 0;      // 0 off, 1 short, 2 long
    int m_Value2 = 0, m_Value3 = 0, m_Value4 = -1;
    int m_TsRate = 0;
    int m_Value5 = 2;
    int m_Id = 0;
    int m_GroupId = 1;
    int m_Type = 1;         // 0 common, 1 data type 1, 2 data type 2
    int m_PayloadType = 3;  // 3 TS, 2 GSE
    int m_CodeRate = 1;     // PLP_COD
    int m_Modulation = 4;   // PLP_MOD + 1: 1 QPSK .. 4 256-QAM
    bool m_Rotation = true;
    int m_FecType = 1;      // PLP_FEC_TYPE: 0 16K, 1 64K
    int m_FrameInterval = 1;
    int m_FirstFrameIdx = 0;
    int m_TimeIlLength = 3;
    int m_TimeIlType = 0;
    bool m_InBandAFlag = false;
    bool m_InBandBFlag = false;
    int m_NumBlocks = 202;  // PLP_NUM_BLOCKS_MAX
    bool m_Flag = false;
    int m_NumOtherPlpInBand = 0;
    std::array<int, 254> m_OtherPlpInBand{};
    bool m_FfFlag = false;
    int m_FirstRfIdx = 0;
    bool operator==(const ZqDvbT2PlpPars& o) const;
};

struct ZqDvbT2PlpInpPars {
    int m_PlpIndex = 0;
    int m_InputType = 0;  // 0 and 1 TS, 2 GSE
    bool m_Flag1 = false, m_Flag2 = false, m_Flag3 = false;
    std::vector<std::int32_t> m_Values;
    int m_Value1 = -1, m_Value2 = -1;
    std::int64_t m_Value64 = -1;
    int m_Value3 = -1;
    std::vector<std::uint8_t> m_Bytes;
    bool operator==(const ZqDvbT2PlpInpPars& o) const = default;
};

// What the frame-structure routine computes for one component.
struct ZqDvbT2ParamInfo {
    double m_FrameSeconds = 0.0;
    int m_FftSize = 0;
    int m_NumSymbols = 0;
};

class ZqDvbT2ComponentPars {
public:
    ZqDvbT2ComponentPars() { ZqDvbT2ComponentPars::Init(1); }
    virtual void Init(int numPlpRecords);
    virtual void SetDefaults() { Init(255); }
    virtual ZQAPI_RESULT SetNumPlpRecords(int n);
    // Low byte 1 when equal; `skipIds` leaves out the cell, network and system identifiers and
    // the RF frequencies.
    virtual std::int64_t IsEqual(const ZqDvbT2ComponentPars& other, bool skipIds) const;
    virtual std::int64_t operator==(const ZqDvbT2ComponentPars& other) const { return IsEqual(other, false); }
    virtual bool operator!=(const ZqDvbT2ComponentPars& other) const { return (IsEqual(other, false) & 0xFF) == 0; }

    int m_T2Version, m_T2Profile;
    bool m_BaseLite;
    int m_Bandwidth, m_FftMode, m_Miso, m_GuardInterval, m_Papr;
    bool m_BwtExt;
    int m_PilotPattern, m_L1Modulation, m_CellId, m_NetworkId, m_T2SystemId;
    bool m_L1Repetition;
    int m_NumT2Frames, m_NumDataSyms, m_NumSubslices;
    int m_FrameValue13;  // the component code: 1 to 4, 0 not set
    bool m_FefEnable;
    int m_FefType, m_FefS1, m_FefS2, m_FefSignal, m_FefLength, m_FefInterval;
    int m_NumRfChans;
    std::array<int, 7> m_RfChanFreqs;
    int m_StartRfIdx;
    int m_NumPlps;
    std::vector<ZqDvbT2PlpPars> m_Plps;
    std::vector<ZqDvbT2PlpInpPars> m_PlpInputs;
    int m_NumDummyAux;
    // The signal, auxiliary-stream and optional groups the kit takes over unchanged.
    bool m_Group1Enable;
    double m_Group1D[3];
    int m_Group1Value, m_Group1PlpIndex;
    bool m_Group2Enable;
    std::uint8_t m_Group2Mode;
    double m_Group2D;
    int m_Group2Value1, m_Group2Value2;
    bool m_Group3Enable;
    double m_Group3D;
    bool m_L1PostScrambled;
    int m_NumBiasBalCells, m_GroupFlag, m_Group2Value3;
    bool m_AuxEnable;
    std::array<int, 4> m_AuxValues;
    bool m_AuxFlag2;
    std::array<int, 2> m_AuxValues2;
    bool m_Opt2Enable;
    std::uint8_t m_Opt2Byte;
    int m_Opt2Value;
    std::array<std::int64_t, 2> m_Opt2Wide;
    bool m_Opt3Enable;
    std::array<double, 2> m_Opt3D;
    int m_FrameValue15;
};

class ZqDvbT2Pars final : public ZqDvbT2ComponentPars {
public:
    ZqDvbT2Pars() { ZqDvbT2Pars::Init(1); }
    void Init(int numPlpRecords) override;
    virtual ZQAPI_RESULT CheckValidity() const;
    // Writes the kit's per-PLP values (cells of one FEC block, highest TS rate) into m_Value3
    // and m_Value4 of every PLP.
    virtual ZQAPI_RESULT ComputePlpValues();
    virtual ZQAPI_RESULT ComputeFrameStructure2(ZqDvbT2ParamInfo& main, ZqDvbT2ParamInfo& further) const;
    virtual ZQAPI_RESULT ComputeFrameStructure(ZqDvbT2ParamInfo& main) const;
    virtual std::int64_t IsEqualAll(const ZqDvbT2Pars& other, bool skipIds) const;
    bool Equal(const ZqDvbT2Pars& other) const { return (IsEqualAll(other, false) & 0xFF) != 0; }

    bool m_OutputOverride;
    int m_OutputMode;
    double m_OutputLevel;
    bool m_T2MiOutput;
    int m_T2MiPid, m_T2MiStreamId, m_T2MiPid2, m_T2MiStreamId2;
    int m_T2MiValue1, m_T2MiValue2;
    int m_T2MiRate, m_T2MiValue3;
    std::int64_t m_Value64;
    int m_Value6, m_Value7;
    std::uint16_t m_Flag16;
    int m_NumOtherComps;
    ZqDvbT2ComponentPars m_Other;
};

// Looks for T2-MI (TS 102 773) in a block of 188-byte TS packets: the PIDs that carry valid
// T2-MI packets, the bandwidth code of the last timestamp packet and the stream's bit rate from
// the timestamps. ZQAPI_E_INVALID_TSTYPE without sync or T2-MI, ZQAPI_E_INSUF_LOAD below 5 MiB.
ZQAPI_RESULT DetectT2Mi(const std::uint8_t* buffer, std::size_t length, std::vector<int>& pids, int& bandwidth,
                        double& bitrate);

}  // namespace Zqapi
