#pragma once
// Two small records of the second-generation demodulators: the mode-adaptation data of the
// received stream (statistic 773, "t2c2madata") and the FEC-block counts of the selected DVB-T2
// PLP (statistic 775, "t2plpblocks"). Both start all zero; they have no not-set value.

#include "Zqapi/values/ZqXml.h"

#include <cstdint>
#include <string>

namespace Zqapi {

struct ZqMaData {
    bool m_Hem = false;
    bool m_Npd = false;
    std::int32_t m_Issy = 0;
    std::int32_t m_Bufs = 0;
    std::int32_t m_Tto = 0;
    std::int32_t m_BufStat = 0;

    template <class Self, class V>
    static void Fields(Self& s, V& v)
    {
        v(u"hem", s.m_Hem);
        v(u"npd", s.m_Npd);
        v(u"issy", s.m_Issy);
        v(u"bfs", s.m_Bufs);
        v(u"to", s.m_Tto);
        v(u"bufstat", s.m_BufStat);
    }
    bool operator==(const ZqMaData&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text) { return ZqReadRecord(*this, text, u"t2c2madata"); }
    void WriteTo(ZqXmlWriter& w) const { ZqWriteFlat(*this, w, u"t2c2madata"); }
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node) { return ZqReadFlat(*this, r, node); }
};

struct ZqPlpNumBlocks {
    std::int32_t m_NumBlocks = 0;
    std::int32_t m_NumBlocksMin = 0;
    std::int32_t m_NumBlocksMax = 0;

    template <class Self, class V>
    static void Fields(Self& s, V& v)
    {
        v(u"nb", s.m_NumBlocks);
        v(u"nbmin", s.m_NumBlocksMin);
        v(u"nbmax", s.m_NumBlocksMax);
    }
    bool operator==(const ZqPlpNumBlocks&) const = default;
    ZQAPI_RESULT ToXml(std::u16string& out) const { return ZqWriteRecord(*this, out); }
    ZQAPI_RESULT FromXml(const std::u16string& text) { return ZqReadRecord(*this, text, u"t2plpblocks"); }
    void WriteTo(ZqXmlWriter& w) const { ZqWriteFlat(*this, w, u"t2plpblocks"); }
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node) { return ZqReadFlat(*this, r, node); }
};

}  // namespace Zqapi
