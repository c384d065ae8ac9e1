#pragma once
// What the TPS of a DVB-T signal says (statistic 779, "ttpsinfo"), in the codes of the DVB-T
// demodulation parameters. A new record is all zero; -1 stands for a value without a code.

#include "Zqapi/values/ZqXml.h"

#include <cstdint>
#include <string>

namespace Zqapi {

struct ZqTpsInfo {
    std::int32_t m_LengthIndicator = 0;
    std::int32_t m_Constellation = 0;
    std::int32_t m_HpCodeRate = 0;
    std::int32_t m_LpCodeRate = 0;
    std::int32_t m_GuardInterval = 0;
    std::int32_t m_Interleaving = 0;
    std::int32_t m_TxMode = 0;
    std::int32_t m_Hierarchy = 0;
    std::int32_t m_CellId = 0;
    std::int32_t m_HpSignalling = 0;
    std::int32_t m_LpSignalling = 0;
    std::int32_t m_OddFrameBits = 0;
    std::int32_t m_EvenFrameBits = 0;

    template <class Self, class V>
    static void Fields(Self& s, V& v)
    {
        v(u"leni", s.m_LengthIndicator);
        v(u"con", s.m_Constellation);
        v(u"hpcr", s.m_HpCodeRate);
        v(u"lpcr", s.m_LpCodeRate);
        v(u"grd", s.m_GuardInterval);
        v(u"il", s.m_Interleaving);
        v(u"mod", s.m_TxMode);
        v(u"hier", s.m_Hierarchy);
        v(u"cid", s.m_CellId);
        v(u"hps", s.m_HpSignalling);
        v(u"lps", s.m_LpSignalling);
        v(u"odd", s.m_OddFrameBits);
        v(u"even", s.m_EvenFrameBits);
    }
    bool operator==(const ZqTpsInfo&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text) { return ZqReadRecord(*this, text, u"ttpsinfo"); }
    void WriteTo(ZqXmlWriter& w) const { ZqWriteFlat(*this, w, u"ttpsinfo"); }
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node) { return ZqReadFlat(*this, r, node); }
};

}  // namespace Zqapi
