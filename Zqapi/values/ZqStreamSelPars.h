#pragma once
// Stream selections: which stream of a multi-stream signal a demodulator delivers (an ATSC 3.0
// PLP, a DVB-T2 or DVB-C2 PLP, ...), named by the caller's identifier, and the DVB-S2 ISI
// selection, with their XML forms "strselpar", "Atsc3sel", "c2sel", "t2sel" and "s2sel".

#include "Zqapi/values/ZqXml.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zqapi {

struct ZqAtsc3PlpSel {
    std::int32_t m_PlpId = 0;
    template <class Self, class V>
    static void Fields(Self& s, V& v)
    {
        v(u"pid", s.m_PlpId);
    }
    bool operator==(const ZqAtsc3PlpSel&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text) { return ZqReadRecord(*this, text, u"Atsc3sel"); }
    void WriteTo(ZqXmlWriter& w) const { ZqWriteFlat(*this, w, u"Atsc3sel"); }
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node) { return ZqReadFlat(*this, r, node); }
};

struct ZqDvbC2PlpSel {
    std::int32_t m_DataSliceId = 0;
    std::int32_t m_PlpId = 0;
    std::int32_t m_CommonPlpId = 0;
    template <class Self, class V>
    static void Fields(Self& s, V& v)
    {
        v(u"did", s.m_DataSliceId);
        v(u"pid", s.m_PlpId);
        v(u"cid", s.m_CommonPlpId);
    }
    bool operator==(const ZqDvbC2PlpSel&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text) { return ZqReadRecord(*this, text, u"c2sel"); }
    void WriteTo(ZqXmlWriter& w) const { ZqWriteFlat(*this, w, u"c2sel"); }
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node) { return ZqReadFlat(*this, r, node); }
};

struct ZqDvbT2PlpSel {
    std::int32_t m_PlpId = 0;
    std::int32_t m_CommonPlpId = 0;
    template <class Self, class V>
    static void Fields(Self& s, V& v)
    {
        v(u"pid", s.m_PlpId);
        v(u"cid", s.m_CommonPlpId);
    }
    bool operator==(const ZqDvbT2PlpSel&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text) { return ZqReadRecord(*this, text, u"t2sel"); }
    void WriteTo(ZqXmlWriter& w) const { ZqWriteFlat(*this, w, u"t2sel"); }
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node) { return ZqReadFlat(*this, r, node); }
};

struct ZqStreamSelPars {
    std::int64_t m_Id = 0;
    std::int32_t m_StreamType = 0;
    // The selection of stream types 1, 7 and 16; the others have none.
    ZqAtsc3PlpSel m_Atsc3Plp;
    ZqDvbC2PlpSel m_C2Plp;
    ZqDvbT2PlpSel m_T2Plp;
    // The values s1 to s6 of the other stream types (DAB sub-channels, T2-MI, DVB-S2 input streams,
    // the typed outputs); the types with a record above keep theirs there.
    std::int32_t m_Values[6] = {};

    bool operator==(const ZqStreamSelPars&) const = default;
    // Stream types outside 0, 1, 7, 15, 16, 21 and 23 have no form: ZQAPI_E_NOT_IMPLEMENTED.
    ZQAPI_RESULT ToXml(std::u16string& out) const;
    ZQAPI_RESULT FromXml(const std::u16string& text) { return ZqReadRecord(*this, text, u"strselpar"); }
    ZQAPI_RESULT WriteTo(ZqXmlWriter& w) const;
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node);
};

// Every top-level "strselpar" in text order; the first failure ends the list there.
ZQAPI_RESULT StreamSelParsFromXml(const std::u16string& text, std::vector<ZqStreamSelPars>& list);

ZQAPI_RESULT S2IsiSelToXml(std::int32_t isi, std::u16string& out);
ZQAPI_RESULT S2IsiSelFromXml(std::int32_t& isi, const std::u16string& text);

}  // namespace Zqapi
