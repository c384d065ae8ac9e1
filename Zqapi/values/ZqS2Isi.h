#pragma once
// DVB-S2 input streams as a receiver reports them: the list of ISIs in the signal (statistic 784)
// and the PL signalling seen on one ISI (statistic 785), with their XML forms "s2Isi" and
// "s2isidata".

#include "Zqapi/values/ZqXml.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zqapi {

constexpr std::int32_t kZqNotSet = INT32_MIN;  // an integer field the receiver did not report

struct ZqS2IsiList {
    std::vector<std::int32_t> m_Isis;

    bool operator==(const ZqS2IsiList&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text)
    {
        m_Isis.clear();
        return ZqReadRecord(*this, text, u"s2Isi");
    }
    void WriteTo(ZqXmlWriter& w) const;
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node);
};

struct ZqS2PlsData {
    std::int32_t m_FrameCount = kZqNotSet;
    std::int32_t m_ModType = kZqNotSet;
    std::int32_t m_CodeRate = kZqNotSet;
    std::int32_t m_Pilots = kZqNotSet;
    std::int32_t m_FecFrame = kZqNotSet;

    template <class Self, class V>
    static void Fields(Self& s, V& v)
    {
        v(u"fc", s.m_FrameCount);
        v(u"mt", s.m_ModType);
        v(u"cr", s.m_CodeRate);
        v(u"pl", s.m_Pilots);
        v(u"ff", s.m_FecFrame);
    }
    bool operator==(const ZqS2PlsData&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text) { return ZqReadRecord(*this, text, u"s2plsdata"); }
    void WriteTo(ZqXmlWriter& w) const;
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node);
};

struct ZqS2IsiSigData {
    std::int32_t m_Isi = kZqNotSet;
    std::int32_t m_FrameCount = kZqNotSet;
    std::vector<ZqS2PlsData> m_Pls;

    bool operator==(const ZqS2IsiSigData&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text);
    void WriteTo(ZqXmlWriter& w) const;
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node);
};

}  // namespace Zqapi
