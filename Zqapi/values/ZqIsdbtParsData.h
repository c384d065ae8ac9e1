#pragma once
// The transmission parameters of an ISDB-T signal with its three hierarchical layers (statistic
// 771, "isdbtpars"). Every field starts not set.

#include "Zqapi/values/ZqS2Isi.h"

#include <array>
#include <cstdint>
#include <string>

namespace Zqapi {

struct ZqIsdbtLayerData {
    std::int32_t m_NumSegments = kZqNotSet;
    std::int32_t m_Modulation = kZqNotSet;
    std::int32_t m_CodeRate = kZqNotSet;
    std::int32_t m_TimeInterleaving = kZqNotSet;

    template <class Self, class V>
    static void Fields(Self& s, V& v)
    {
        v(u"segm", s.m_NumSegments);
        v(u"mod", s.m_Modulation);
        v(u"cr", s.m_CodeRate);
        v(u"ti", s.m_TimeInterleaving);
    }
    bool operator==(const ZqIsdbtLayerData&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text) { return ZqReadRecord(*this, text, u"isdbtlay"); }
    void WriteTo(ZqXmlWriter& w) const { ZqWriteFlat(*this, w, u"isdbtlay"); }
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node) { return ZqReadFlat(*this, r, node); }
};

struct ZqIsdbtParsData {
    std::int32_t m_BroadcastType = kZqNotSet;
    std::int32_t m_Mode = kZqNotSet;
    std::int32_t m_GuardInterval = kZqNotSet;
    std::int32_t m_PartialReception = kZqNotSet;
    std::array<ZqIsdbtLayerData, 3> m_Layers;  // A, B, C

    template <class Self, class V>
    static void Fields(Self& s, V& v)
    {
        v(u"bt", s.m_BroadcastType);
        v(u"tm", s.m_Mode);
        v(u"gi", s.m_GuardInterval);
        v(u"prx", s.m_PartialReception);
    }
    bool operator==(const ZqIsdbtParsData&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text) { return ZqReadRecord(*this, text, u"isdbtpars"); }
    void WriteTo(ZqXmlWriter& w) const
    {
        w.Open(u"isdbtpars");
        ZqAttrWriter v{w};
        Fields(*this, v);
        w.Open(u"layers");
        for (const ZqIsdbtLayerData& layer : m_Layers)
            layer.WriteTo(w);
        w.Close();
        w.Close();
    }
    // Layers without an element keep their values; a failing layer keeps its own too.
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node)
    {
        ZqAttrReader v{r, node};
        Fields(*this, v);
        if (v.result != ZQAPI_OK)
            return v.result;
        const int layers = r.Child(node, u"layers");
        if (!layers)
            return ZQAPI_E_INTERNAL;
        int child = 0;
        for (ZqIsdbtLayerData& layer : m_Layers) {
            child = r.Child(layers, u"isdbtlay", child);
            if (!child)
                break;
            ZqIsdbtLayerData read;
            const ZQAPI_RESULT result = read.ReadFrom(r, child);
            if (ZqFailed(result))
                return result;
            layer = read;
        }
        return ZQAPI_OK;
    }
};

}  // namespace Zqapi
