#pragma once
// The layer-1 signalling of a DVB-T2 signal (statistic 770): P1, L1-pre and L1-post with the RF,
// PLP and auxiliary-stream loops, and its XML form "t2datal1". Counts are kept as signalled and
// never tied to the list lengths.

#include "Zqapi/values/ZqS2Isi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zqapi {

struct ZqDvbT2L1Rf {
    std::int32_t m_RfIdx = 0;
    std::int32_t m_Frequency = 0;
    bool operator==(const ZqDvbT2L1Rf&) const = default;
};

struct ZqDvbT2L1Aux {
    std::int32_t m_AuxStreamType = 0;
    std::int32_t m_AuxPrivateConf = 0;
    bool operator==(const ZqDvbT2L1Aux&) const = default;
};

struct ZqDvbT2L1Plp {
    std::int32_t m_PlpId = kZqNotSet;
    std::int32_t m_PlpType = kZqNotSet;
    std::int32_t m_PlpPayloadType = kZqNotSet;
    std::int32_t m_FfFlag = kZqNotSet;
    std::int32_t m_FirstRfIdx = kZqNotSet;
    std::int32_t m_FirstFrameIdx = kZqNotSet;
    std::int32_t m_PlpGroupId = kZqNotSet;
    std::int32_t m_PlpCod = kZqNotSet;
    std::int32_t m_PlpMod = kZqNotSet;
    std::int32_t m_PlpRotation = kZqNotSet;
    std::int32_t m_PlpFecType = kZqNotSet;
    std::int32_t m_PlpNumBlocksMax = kZqNotSet;
    std::int32_t m_FrameInterval = kZqNotSet;
    std::int32_t m_TimeIlLength = kZqNotSet;
    std::int32_t m_TimeIlType = kZqNotSet;
    std::int32_t m_InBandAFlag = kZqNotSet;
    std::int32_t m_InBandBFlag = kZqNotSet;
    std::int32_t m_Reserved1 = kZqNotSet;
    std::int32_t m_PlpMode = kZqNotSet;
    std::int32_t m_StaticFlag = kZqNotSet;
    std::int32_t m_StaticPaddingFlag = kZqNotSet;

    template <class Self, class V>
    static void Fields(Self& s, V& v)
    {
        v(u"pid", s.m_PlpId);
        v(u"pt", s.m_PlpType);
        v(u"pl", s.m_PlpPayloadType);
        v(u"ff", s.m_FfFlag);
        v(u"fri", s.m_FirstRfIdx);
        v(u"ffi", s.m_FirstFrameIdx);
        v(u"gid", s.m_PlpGroupId);
        v(u"cr", s.m_PlpCod);
        v(u"mod", s.m_PlpMod);
        v(u"rot", s.m_PlpRotation);
        v(u"fec", s.m_PlpFecType);
        v(u"nb", s.m_PlpNumBlocksMax);
        v(u"fi", s.m_FrameInterval);
        v(u"til", s.m_TimeIlLength);
        v(u"tit", s.m_TimeIlType);
        v(u"af", s.m_InBandAFlag);
        v(u"bf", s.m_InBandBFlag);
        v(u"r1", s.m_Reserved1);
        v(u"pm", s.m_PlpMode);
        v(u"sf", s.m_StaticFlag);
        v(u"spf", s.m_StaticPaddingFlag);
    }
    bool operator==(const ZqDvbT2L1Plp&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text) { return ZqReadRecord(*this, text, u"plpl1"); }
    void WriteTo(ZqXmlWriter& w) const;
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node);
};

struct ZqDvbT2L1Data {
    // P1
    bool m_P1Valid = false;
    std::int32_t m_FftMode = kZqNotSet;
    std::int32_t m_Miso = kZqNotSet;
    std::int32_t m_Fef = kZqNotSet;
    std::int32_t m_Profile = kZqNotSet;
    // L1-pre
    bool m_L1PreValid = false;
    std::int32_t m_Type = kZqNotSet;
    std::int32_t m_BwtExt = kZqNotSet;
    std::int32_t m_S1 = kZqNotSet;
    std::int32_t m_S2 = kZqNotSet;
    std::int32_t m_L1Repetition = kZqNotSet;
    std::int32_t m_GuardInterval = kZqNotSet;
    std::int32_t m_Papr = kZqNotSet;
    std::int32_t m_L1Mod = kZqNotSet;
    std::int32_t m_L1Cod = kZqNotSet;
    std::int32_t m_L1FecType = kZqNotSet;
    std::int32_t m_L1PostSize = kZqNotSet;
    std::int32_t m_L1PostInfoSize = kZqNotSet;
    std::int32_t m_PilotPattern = kZqNotSet;
    std::int32_t m_TxIdAvailability = kZqNotSet;
    std::int32_t m_CellId = kZqNotSet;
    std::int32_t m_NetworkId = kZqNotSet;
    std::int32_t m_T2SystemId = kZqNotSet;
    std::int32_t m_NumT2Frames = kZqNotSet;
    std::int32_t m_NumDataSymbols = kZqNotSet;
    std::int32_t m_RegenFlag = kZqNotSet;
    std::int32_t m_L1PostExtension = kZqNotSet;
    std::int32_t m_NumRf = kZqNotSet;
    std::int32_t m_CurrentRfIdx = kZqNotSet;
    std::int32_t m_T2Version = kZqNotSet;
    std::int32_t m_L1PostScrambled = kZqNotSet;
    std::int32_t m_T2BaseLite = kZqNotSet;
    // L1-post
    bool m_L1PostValid = false;
    std::int32_t m_NumSubSlices = kZqNotSet;
    std::int32_t m_NumPlp = kZqNotSet;
    std::int32_t m_NumAux = kZqNotSet;
    std::vector<ZqDvbT2L1Rf> m_Rfs;
    std::int32_t m_FefType = kZqNotSet;
    std::int32_t m_FefLength = kZqNotSet;
    std::int32_t m_FefInterval = kZqNotSet;
    std::vector<ZqDvbT2L1Plp> m_Plps;
    std::vector<ZqDvbT2L1Aux> m_AuxStreams;

    template <class Self, class V>
    static void P1Fields(Self& s, V& v)
    {
        v(u"vld", s.m_P1Valid);
        v(u"fft", s.m_FftMode);
        v(u"mis", s.m_Miso);
        v(u"fef", s.m_Fef);
        v(u"prof", s.m_Profile);
    }
    template <class Self, class V>
    static void PreFields(Self& s, V& v)
    {
        v(u"vld", s.m_L1PreValid);
        v(u"st", s.m_Type);
        v(u"bwx", s.m_BwtExt);
        v(u"s1", s.m_S1);
        v(u"s2", s.m_S2);
        v(u"l1rep", s.m_L1Repetition);
        v(u"gu", s.m_GuardInterval);
        v(u"pr", s.m_Papr);
        v(u"mod", s.m_L1Mod);
        v(u"cr", s.m_L1Cod);
        v(u"fec", s.m_L1FecType);
        v(u"psz", s.m_L1PostSize);
        v(u"isz", s.m_L1PostInfoSize);
        v(u"pp", s.m_PilotPattern);
        v(u"txa", s.m_TxIdAvailability);
        v(u"cid", s.m_CellId);
        v(u"nw", s.m_NetworkId);
        v(u"t2", s.m_T2SystemId);
        v(u"nf", s.m_NumT2Frames);
        v(u"ns", s.m_NumDataSymbols);
        v(u"rg", s.m_RegenFlag);
        v(u"px", s.m_L1PostExtension);
        v(u"nr", s.m_NumRf);
        v(u"cri", s.m_CurrentRfIdx);
        v(u"vs", s.m_T2Version);
        v(u"sm", s.m_L1PostScrambled);
        v(u"bl", s.m_T2BaseLite);
    }
    template <class Self, class V>
    static void PostFields(Self& s, V& v)
    {
        v(u"vld", s.m_L1PostValid);
        v(u"nss", s.m_NumSubSlices);
        v(u"np", s.m_NumPlp);
        v(u"na", s.m_NumAux);
        v(u"ft", s.m_FefType);
        v(u"fl", s.m_FefLength);
        v(u"fi", s.m_FefInterval);
    }

    bool operator==(const ZqDvbT2L1Data&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text);
    void WriteTo(ZqXmlWriter& w) const;
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node);
};

}  // namespace Zqapi
