/*
 * Holds DVB-C2 signalling records and turns them into XML text and back. Where a record has a
 * Fields template, that one list pairs attribute names with members and serves both directions.
 * ToXml and FromXml handle a whole text, while WriteTo and ReadFrom handle one element, so a
 * parent record can nest its children by calling theirs. Plain values become attributes; lists
 * become a container element with one child per entry. The outer records empty their lists before
 * reading, so entries from an earlier read never mix with new ones.
 */
#pragma once
// DVB-C2 signalling: the L1 part 2 with its data slices, their PLPs and the notches (statistic
// 768, "c2l1p2"), and the PLPs seen in the FECFrame headers (statistic 769, "c2psd"). Every list
// is written in list order, so that a record read back equals the one written.

#include "Zqapi/values/ZqS2Isi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zqapi {

struct ZqDvbC2Plp {
    std::int32_t m_PlpId = kZqNotSet;
    std::int32_t m_PlpBundled = kZqNotSet;
    std::int32_t m_PlpType = kZqNotSet;
    std::int32_t m_PlpPayloadType = kZqNotSet;
    std::int32_t m_PlpGroupId = kZqNotSet;
    std::int32_t m_PlpStart = kZqNotSet;
    std::int32_t m_PlpFecType = kZqNotSet;
    std::int32_t m_PlpMod = kZqNotSet;
    std::int32_t m_PlpCod = kZqNotSet;
    std::int32_t m_PsiSiReprocessing = kZqNotSet;
    std::int32_t m_TransportStreamId = kZqNotSet;
    std::int32_t m_OriginalNetworkId = kZqNotSet;

    // Self is deduced as const when writing and as non-const when reading, so one list covers
    // both. An attribute renamed here changes the written and the accepted text together.
    template <class Self, class V>
    static void Fields(Self& s, V& v)
    {
        v(u"pid", s.m_PlpId);
        v(u"bnd", s.m_PlpBundled);
        v(u"pt", s.m_PlpType);
        v(u"pl", s.m_PlpPayloadType);
        v(u"gid", s.m_PlpGroupId);
        v(u"st", s.m_PlpStart);
        v(u"fec", s.m_PlpFecType);
        v(u"mod", s.m_PlpMod);
        v(u"cr", s.m_PlpCod);
        v(u"rp", s.m_PsiSiReprocessing);
        v(u"tsid", s.m_TransportStreamId);
        v(u"onw", s.m_OriginalNetworkId);
    }
    bool operator==(const ZqDvbC2Plp&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text) { return ZqReadRecord(*this, text, u"plpl1p2"); }
    // The element name has to agree with FromXml and with the name ZqDvbC2DataSlice::ReadFrom
    // looks for. If they differ, that reader finds no entries and returns ZQAPI_OK with an empty
    // list.
    void WriteTo(ZqXmlWriter& w) const { ZqWriteFlat(*this, w, u"plpl1p2"); }
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node) { return ZqReadFlat(*this, r, node); }
};

struct ZqDvbC2DataSlice {
    std::int32_t m_DSliceId = kZqNotSet;
    std::int32_t m_TunePos = kZqNotSet;
    std::int32_t m_OffsetLeft = kZqNotSet;
    std::int32_t m_OffsetRight = kZqNotSet;
    std::int32_t m_TiDepth = kZqNotSet;
    std::int32_t m_DSliceType = kZqNotSet;
    std::int32_t m_FecHeaderType = kZqNotSet;
    std::int32_t m_ConstConf = kZqNotSet;
    std::int32_t m_LeftNotch = kZqNotSet;
    // Travels as its own attribute and is not derived from m_Plps.size(); neither WriteTo nor
    // ReadFrom compares the two.
    std::int32_t m_NumPlps = kZqNotSet;
    std::vector<ZqDvbC2Plp> m_Plps;

    // m_Plps is absent here because it is no attribute: WriteTo adds it as child elements after
    // this pass, while the slice element is still open.
    template <class Self, class V>
    static void Fields(Self& s, V& v)
    {
        v(u"did", s.m_DSliceId);
        v(u"tu", s.m_TunePos);
        v(u"ol", s.m_OffsetLeft);
        v(u"or", s.m_OffsetRight);
        v(u"ti", s.m_TiDepth);
        v(u"dt", s.m_DSliceType);
        v(u"fhd", s.m_FecHeaderType);
        v(u"cc", s.m_ConstConf);
        v(u"ln", s.m_LeftNotch);
        v(u"np", s.m_NumPlps);
    }
    bool operator==(const ZqDvbC2DataSlice&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text)
    {
        // ReadFrom clears too, but only once it is given a node; clearing here also covers text
        // that is refused earlier.
        m_Plps.clear();
        return ZqReadRecord(*this, text, u"dsl1p2");
    }
    void WriteTo(ZqXmlWriter& w) const;
    // Needs a `plps` child even for a slice without PLPs, and returns ZQAPI_E_INTERNAL when it is
    // absent.
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node);
};

// Has no XML methods of its own: ZqDvbC2L1Part2Data writes and reads it directly as a `no`
// element. The name `nos` serves twice there, for the container and for the start attribute.
struct ZqDvbC2Notch {
    std::int32_t m_NotchStart = kZqNotSet;
    std::int32_t m_NotchWidth = kZqNotSet;
    bool operator==(const ZqDvbC2Notch&) const = default;
};

struct ZqDvbC2L1Part2Data {
    std::int32_t m_NetworkId = kZqNotSet;
    std::int32_t m_C2SystemId = kZqNotSet;
    std::int32_t m_StartFrequency = kZqNotSet;
    std::int32_t m_C2Bandwidth = kZqNotSet;
    std::int32_t m_GuardInterval = kZqNotSet;
    std::int32_t m_C2FrameLength = kZqNotSet;
    std::int32_t m_L1P2ChangeCounter = kZqNotSet;
    std::int32_t m_ReservedTone = kZqNotSet;
    // ReadFrom leaves this and m_ExtValue as they were, since Fields names neither; operator==
    // still compares both.
    std::int32_t m_ExtFlag = 0;   // filled by the software demodulation; in no form
    std::int32_t m_ExtValue = 0;  // likewise
    std::int32_t m_NumDSlices = kZqNotSet;
    std::vector<ZqDvbC2DataSlice> m_DSlices;
    std::int32_t m_NumNotches = kZqNotSet;
    std::vector<ZqDvbC2Notch> m_Notches;

    template <class Self, class V>
    static void Fields(Self& s, V& v)
    {
        v(u"nw", s.m_NetworkId);
        v(u"c2", s.m_C2SystemId);
        v(u"sf", s.m_StartFrequency);
        v(u"bw", s.m_C2Bandwidth);
        v(u"gu", s.m_GuardInterval);
        v(u"fl", s.m_C2FrameLength);
        v(u"ch", s.m_L1P2ChangeCounter);
        // Attributes are visited in the order of this list, not of the declarations, so moving a
        // line changes the order handed to the writer.
        v(u"nn", s.m_NumNotches);
        v(u"rt", s.m_ReservedTone);
        v(u"nd", s.m_NumDSlices);
    }
    bool operator==(const ZqDvbC2L1Part2Data&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text)
    {
        m_DSlices.clear();
        m_Notches.clear();
        return ZqReadRecord(*this, text, u"c2l1p2");
    }
    void WriteTo(ZqXmlWriter& w) const;
    // Looks for `nos` only behind `dss`, so the two containers must keep the order in which
    // WriteTo puts them. A failure midway leaves the entries read so far in the lists.
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node);
};

// Shares the names pid, fec, mod and cr with ZqDvbC2Plp but uses its own element, `c2ps`, so
// neither reader picks up the other's entries.
struct ZqDvbC2PlpSig {
    std::int32_t m_PlpId = kZqNotSet;
    std::int32_t m_PlpFecType = kZqNotSet;
    std::int32_t m_PlpMod = kZqNotSet;
    std::int32_t m_PlpCod = kZqNotSet;
    std::int32_t m_HeaderCounter = kZqNotSet;

    template <class Self, class V>
    static void Fields(Self& s, V& v)
    {
        v(u"pid", s.m_PlpId);
        v(u"fec", s.m_PlpFecType);
        v(u"mod", s.m_PlpMod);
        v(u"cr", s.m_PlpCod);
        v(u"hc", s.m_HeaderCounter);
    }
    bool operator==(const ZqDvbC2PlpSig&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text) { return ZqReadRecord(*this, text, u"c2ps"); }
    void WriteTo(ZqXmlWriter& w) const { ZqWriteFlat(*this, w, u"c2ps"); }
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node) { return ZqReadFlat(*this, r, node); }
};

// With a single attribute, `np`, it has no Fields list; WriteTo and ReadFrom each name that
// attribute themselves and must be changed together.
struct ZqDvbC2PlpSigData {
    std::int32_t m_NumPlps = kZqNotSet;
    std::vector<ZqDvbC2PlpSig> m_Plps;

    bool operator==(const ZqDvbC2PlpSigData&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text)
    {
        m_Plps.clear();
        return ZqReadRecord(*this, text, u"c2psd");
    }
    void WriteTo(ZqXmlWriter& w) const;
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node);
};

}  // namespace Zqapi
