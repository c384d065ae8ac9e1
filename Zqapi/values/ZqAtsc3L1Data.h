#pragma once
// The layer-1 signalling of one ATSC 3.0 frame as a receiver decoded it: bootstrap, L1-Basic and
// L1-Detail with every subframe and its PLPs (statistic 781), and its XML form "atsc3l1". Coded
// fields hold the codes that A/321 and A/322 signal; nothing here is validated.

#include "Zqapi/values/ZqS2Isi.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Zqapi {

struct ZqAtsc3Bootstrap {
    std::int32_t m_MinorVersion = kZqNotSet;
    std::int32_t m_NumSymbols = kZqNotSet;
    std::int32_t m_EasWakeup = kZqNotSet;
    std::int32_t m_MinTimeToNext = kZqNotSet;
    std::int32_t m_Bandwidth = kZqNotSet;
    std::int32_t m_BsrCoefficient = kZqNotSet;
    std::int32_t m_PreambleStructure = kZqNotSet;
    std::int32_t m_L1BasicFecMode = kZqNotSet;
    std::int32_t m_PreambleFftSize = kZqNotSet;
    std::int32_t m_PreambleGuardInterval = kZqNotSet;
    std::int32_t m_PreamblePilotDx = kZqNotSet;

    template <class Self, class V>
    static void Fields(Self& s, V& v)
    {
        v(u"mv", s.m_MinorVersion);
        v(u"ns", s.m_NumSymbols);
        v(u"ewu", s.m_EasWakeup);
        v(u"mtn", s.m_MinTimeToNext);
        v(u"sbw", s.m_Bandwidth);
        v(u"bc", s.m_BsrCoefficient);
        v(u"pas", s.m_PreambleStructure);
        v(u"lbf", s.m_L1BasicFecMode);
        v(u"pls", s.m_PreambleFftSize);
        v(u"pgi", s.m_PreambleGuardInterval);
        v(u"pp", s.m_PreamblePilotDx);
    }
    bool operator==(const ZqAtsc3Bootstrap&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text) { return ZqReadRecord(*this, text, u"atsc3bootstrap"); }
    void WriteTo(ZqXmlWriter& w) const;
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node);
};

struct ZqAtsc3L1Basic {
    std::int32_t m_Version = kZqNotSet;
    std::int32_t m_MimoScatPilotEnc = kZqNotSet;
    bool m_LlsFlag = false;
    std::int32_t m_TimeInfoFlag = kZqNotSet;
    bool m_ReturnChannel = false;
    std::int32_t m_Papr = kZqNotSet;
    std::int32_t m_FrameLengthMode = kZqNotSet;
    std::int32_t m_FrameLength = kZqNotSet;
    std::int32_t m_ExcessSamples = kZqNotSet;
    std::int32_t m_TimeOffset = kZqNotSet;
    std::int32_t m_AdditionalSamples = kZqNotSet;
    std::int32_t m_NumSubframes = kZqNotSet;
    std::int32_t m_PreambleNumSymbols = kZqNotSet;
    std::int32_t m_PreambleReducedCarriers = kZqNotSet;
    std::int32_t m_L1DetailContentTag = kZqNotSet;
    std::int32_t m_L1DetailSize = kZqNotSet;
    std::int32_t m_L1DetailFecMode = kZqNotSet;
    std::int32_t m_L1DetailAddParity = kZqNotSet;
    std::int32_t m_L1DetailTotalCells = kZqNotSet;
    bool m_FirstSubMimo = false;
    std::int32_t m_FirstSubMiso = kZqNotSet;
    std::int32_t m_FirstSubFftSize = kZqNotSet;
    std::int32_t m_FirstSubReducedCarriers = kZqNotSet;
    std::int32_t m_FirstSubGuardInterval = kZqNotSet;
    std::int32_t m_FirstSubNumOfdmSymbols = kZqNotSet;
    std::int32_t m_FirstSubPilotPattern = kZqNotSet;
    std::int32_t m_FirstSubPilotBoost = kZqNotSet;
    bool m_FirstSubSbsFirst = false;
    bool m_FirstSubSbsLast = false;

    template <class Self, class V>
    static void Fields(Self& s, V& v)
    {
        v(u"ver", s.m_Version);
        v(u"mspe", s.m_MimoScatPilotEnc);
        v(u"bdlf", s.m_LlsFlag);
        v(u"tif", s.m_TimeInfoFlag);
        v(u"rcf", s.m_ReturnChannel);
        v(u"pa", s.m_Papr);
        v(u"flm", s.m_FrameLengthMode);
        v(u"fl", s.m_FrameLength);
        v(u"es", s.m_ExcessSamples);
        v(u"to", s.m_TimeOffset);
        v(u"as", s.m_AdditionalSamples);
        v(u"nsf", s.m_NumSubframes);
        v(u"pan", s.m_PreambleNumSymbols);
        v(u"plc", s.m_PreambleReducedCarriers);
        v(u"ldct", s.m_L1DetailContentTag);
        v(u"lds", s.m_L1DetailSize);
        v(u"ldf", s.m_L1DetailFecMode);
        v(u"ldap", s.m_L1DetailAddParity);
        v(u"ldnc", s.m_L1DetailTotalCells);
        v(u"fsm", s.m_FirstSubMimo);
        v(u"fsms", s.m_FirstSubMiso);
        v(u"fsf", s.m_FirstSubFftSize);
        v(u"fsrc", s.m_FirstSubReducedCarriers);
        v(u"fsgi", s.m_FirstSubGuardInterval);
        v(u"fsns", s.m_FirstSubNumOfdmSymbols);
        v(u"fspp", s.m_FirstSubPilotPattern);
        v(u"fspb", s.m_FirstSubPilotBoost);
        v(u"fssf", s.m_FirstSubSbsFirst);
        v(u"fssl", s.m_FirstSubSbsLast);
    }
    bool operator==(const ZqAtsc3L1Basic&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text) { return ZqReadRecord(*this, text, u"atsc3l1basic"); }
    void WriteTo(ZqXmlWriter& w) const;
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node);
};

struct ZqAtsc3L1Plp {
    std::int32_t m_Id = kZqNotSet;
    bool m_LlsFlag = false;
    std::int32_t m_Layer = kZqNotSet;
    std::int32_t m_PlpStart = kZqNotSet;
    std::int32_t m_PlpSize = kZqNotSet;
    std::int32_t m_ScramblerType = kZqNotSet;
    std::int32_t m_FecCodeLength = kZqNotSet;
    std::int32_t m_FecOuterCode = kZqNotSet;
    std::int32_t m_Modulation = kZqNotSet;
    std::int32_t m_CodeRate = kZqNotSet;
    std::int32_t m_TiMode = kZqNotSet;
    std::int32_t m_FecBlockStart = kZqNotSet;
    std::int32_t m_CtiFecBlockStart = kZqNotSet;
    std::int32_t m_NumChannelBonded = kZqNotSet;
    std::int32_t m_ChannelBondingFormat = kZqNotSet;
    std::array<std::int32_t, 8> m_BondedRfId = NotSetArray<8>();
    std::int32_t m_PlpType = kZqNotSet;
    std::int32_t m_NumSubslices = kZqNotSet;
    std::int32_t m_SubsliceInterval = kZqNotSet;
    bool m_TiExtInterleaving = false;
    std::int32_t m_CtiDepth = kZqNotSet;
    std::int32_t m_CtiStartRow = kZqNotSet;
    bool m_HtiInterSubframe = false;
    std::int32_t m_HtiNumTiBlocks = kZqNotSet;
    std::int32_t m_HtiNumFecBlocksMax = kZqNotSet;
    std::array<std::int32_t, 16> m_HtiNumFecBlocks = NotSetArray<16>();
    bool m_HtiCellInterleaver = false;
    std::int32_t m_LdmInjectLevel = kZqNotSet;

    template <std::size_t N>
    static constexpr std::array<std::int32_t, N> NotSetArray()
    {
        std::array<std::int32_t, N> a{};
        a.fill(kZqNotSet);
        return a;
    }
    template <class Self, class V>
    static void Fields(Self& s, V& v)
    {
        v(u"id", s.m_Id);
        v(u"lls", s.m_LlsFlag);
        v(u"ly", s.m_Layer);
        v(u"strt", s.m_PlpStart);
        v(u"sz", s.m_PlpSize);
        v(u"st", s.m_ScramblerType);
        v(u"fcl", s.m_FecCodeLength);
        v(u"foc", s.m_FecOuterCode);
        v(u"mod", s.m_Modulation);
        v(u"cr", s.m_CodeRate);
        v(u"tm", s.m_TiMode);
        v(u"ffs", s.m_FecBlockStart);
        v(u"cffs", s.m_CtiFecBlockStart);
        v(u"ncb", s.m_NumChannelBonded);
        v(u"cbf", s.m_ChannelBondingFormat);
        v(u"pt", s.m_PlpType);
        v(u"nss", s.m_NumSubslices);
        v(u"ssi", s.m_SubsliceInterval);
        v(u"tei", s.m_TiExtInterleaving);
        v(u"cd", s.m_CtiDepth);
        v(u"csr", s.m_CtiStartRow);
        v(u"his", s.m_HtiInterSubframe);
        v(u"hntb", s.m_HtiNumTiBlocks);
        v(u"hfbm", s.m_HtiNumFecBlocksMax);
        v(u"hci", s.m_HtiCellInterleaver);
        v(u"lil", s.m_LdmInjectLevel);
    }
    bool operator==(const ZqAtsc3L1Plp&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text) { return ZqReadRecord(*this, text, u"atsc3l1plp"); }
    void WriteTo(ZqXmlWriter& w) const;
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node);
};

struct ZqAtsc3L1Subframe {
    bool m_Mimo = false;
    std::int32_t m_Miso = kZqNotSet;
    std::int32_t m_FftSize = kZqNotSet;
    std::int32_t m_ReducedCarriers = kZqNotSet;
    std::int32_t m_GuardInterval = kZqNotSet;
    std::int32_t m_NumOfdmSymbols = kZqNotSet;
    std::int32_t m_PilotPattern = kZqNotSet;
    std::int32_t m_PilotBoost = kZqNotSet;
    bool m_SbsFirst = false;
    bool m_SbsLast = false;
    std::int32_t m_SubframeMux = kZqNotSet;
    bool m_FreqInterleaver = false;
    std::int32_t m_SbsNullCells = kZqNotSet;
    std::vector<ZqAtsc3L1Plp> m_Plps;

    template <class Self, class V>
    static void Fields(Self& s, V& v)
    {
        v(u"mim", s.m_Mimo);
        v(u"mis", s.m_Miso);
        v(u"fs", s.m_FftSize);
        v(u"rc", s.m_ReducedCarriers);
        v(u"gi", s.m_GuardInterval);
        v(u"nos", s.m_NumOfdmSymbols);
        v(u"pp", s.m_PilotPattern);
        v(u"pb", s.m_PilotBoost);
        v(u"sf", s.m_SbsFirst);
        v(u"sl", s.m_SbsLast);
        v(u"mp", s.m_SubframeMux);
        v(u"fi", s.m_FreqInterleaver);
        v(u"snc", s.m_SbsNullCells);
    }
    bool operator==(const ZqAtsc3L1Subframe&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text)
    {
        m_Plps.clear();
        return ZqReadRecord(*this, text, u"atsc3l1subfd");
    }
    void WriteTo(ZqXmlWriter& w) const;
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node);
};

struct ZqAtsc3L1Detail {
    std::int32_t m_Version = kZqNotSet;
    std::int32_t m_NumRf = kZqNotSet;
    std::array<std::int32_t, 7> m_BondedBsid = ZqAtsc3L1Plp::NotSetArray<7>();
    std::int32_t m_Bsid = kZqNotSet;
    std::int32_t m_TimeSec = kZqNotSet;
    std::int32_t m_TimeMsec = kZqNotSet;
    std::int32_t m_TimeUsec = kZqNotSet;
    std::int32_t m_TimeNsec = kZqNotSet;
    std::int64_t m_AgeOfTime = 0;
    std::vector<ZqAtsc3L1Subframe> m_Subframes;

    template <class Self, class V>
    static void Fields(Self& s, V& v)
    {
        v(u"ver", s.m_Version);
        v(u"nrf", s.m_NumRf);
        v(u"bs", s.m_Bsid);
        v(u"tms", s.m_TimeSec);
        v(u"tmm", s.m_TimeMsec);
        v(u"tmu", s.m_TimeUsec);
        v(u"tmn", s.m_TimeNsec);
        v(u"aot", s.m_AgeOfTime);
    }
    bool operator==(const ZqAtsc3L1Detail&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text)
    {
        m_Subframes.clear();
        return ZqReadRecord(*this, text, u"atsc3l1detail");
    }
    void WriteTo(ZqXmlWriter& w) const;
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node);
};

struct ZqAtsc3L1Data {
    ZqAtsc3Bootstrap m_Bootstrap;
    ZqAtsc3L1Basic m_L1Basic;
    ZqAtsc3L1Detail m_L1Detail;

    ZqAtsc3L1Data() = default;
    ZqAtsc3L1Data(const ZqAtsc3L1Data&) = default;
    ZqAtsc3L1Data& operator=(const ZqAtsc3L1Data&) = default;
    // Takes the source's subframes; the source keeps its fixed fields and an empty subframe list.
    ZqAtsc3L1Data& operator=(ZqAtsc3L1Data&& source) noexcept;
    // The state of a newly constructed record.
    void Reset() { *this = ZqAtsc3L1Data(); }

    bool operator==(const ZqAtsc3L1Data&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text) { return ZqReadRecord(*this, text, u"atsc3l1"); }
    void WriteTo(ZqXmlWriter& w) const;
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node);
};

}  // namespace Zqapi
