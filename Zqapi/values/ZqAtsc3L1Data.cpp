#include "Zqapi/values/ZqAtsc3L1Data.h"

namespace Zqapi {

namespace {

// Reads the single attribute of each of `values.size()` children of `container` in order; more
// children are ignored, fewer fail.
template <std::size_t N>
ZQAPI_RESULT ReadFixedList(const ZqXmlReader& r, int container, const char16_t* child, const char16_t* attr,
                           std::array<std::int32_t, N>& values)
{
    int node = 0;
    for (std::size_t i = 0; i < N; ++i) {
        node = r.Child(container, child, node);
        if (!node || !r.Read(node, attr, values[i]))
            return ZQAPI_E_INTERNAL;
    }
    return ZQAPI_OK;
}

template <std::size_t N>
void WriteFixedList(ZqXmlWriter& w, const char16_t* container, const char16_t* child, const char16_t* attr,
                    const std::array<std::int32_t, N>& values)
{
    w.Open(container);
    for (std::int32_t v : values)
        w.Leaf(child, attr, v);
    w.Close();
}

}  // namespace

// ---- bootstrap and L1-Basic -------------------------------------------------------------------

void ZqAtsc3Bootstrap::WriteTo(ZqXmlWriter& w) const { ZqWriteFlat(*this, w, u"atsc3bootstrap"); }
ZQAPI_RESULT ZqAtsc3Bootstrap::ReadFrom(const ZqXmlReader& r, int node) { return ZqReadFlat(*this, r, node); }
void ZqAtsc3L1Basic::WriteTo(ZqXmlWriter& w) const { ZqWriteFlat(*this, w, u"atsc3l1basic"); }
ZQAPI_RESULT ZqAtsc3L1Basic::ReadFrom(const ZqXmlReader& r, int node) { return ZqReadFlat(*this, r, node); }

// ---- PLP and subframe ---------------------------------------------------------------------------

void ZqAtsc3L1Plp::WriteTo(ZqXmlWriter& w) const
{
    w.Open(u"atsc3l1plp");
    ZqAttrWriter v{w};
    Fields(*this, v);
    WriteFixedList(w, u"brfids", u"brfid", u"br", m_BondedRfId);
    WriteFixedList(w, u"hnfblks", u"hnfblk", u"hnfb", m_HtiNumFecBlocks);
    w.Close();
}

ZQAPI_RESULT ZqAtsc3L1Plp::ReadFrom(const ZqXmlReader& r, int node)
{
    ZQAPI_RESULT result = ZqReadFlat(*this, r, node);
    if (result != ZQAPI_OK)
        return result;
    const int brfids = r.Child(node, u"brfids");
    if (!brfids)
        return ZQAPI_E_INTERNAL;
    result = ReadFixedList(r, brfids, u"brfid", u"br", m_BondedRfId);
    if (result != ZQAPI_OK)
        return result;
    const int hnfblks = r.Child(node, u"hnfblks", brfids);
    if (!hnfblks)
        return ZQAPI_E_INTERNAL;
    return ReadFixedList(r, hnfblks, u"hnfblk", u"hnfb", m_HtiNumFecBlocks);
}

void ZqAtsc3L1Subframe::WriteTo(ZqXmlWriter& w) const
{
    w.Open(u"atsc3l1subfd");
    ZqAttrWriter v{w};
    Fields(*this, v);
    w.Open(u"atsc3plps");
    for (const ZqAtsc3L1Plp& plp : m_Plps)
        plp.WriteTo(w);
    w.Close();
    w.Close();
}

ZQAPI_RESULT ZqAtsc3L1Subframe::ReadFrom(const ZqXmlReader& r, int node)
{
    m_Plps.clear();
    const ZQAPI_RESULT result = ZqReadFlat(*this, r, node);
    if (result != ZQAPI_OK)
        return result;
    const int plps = r.Child(node, u"atsc3plps");
    if (!plps)
        return ZQAPI_E_INTERNAL;
    for (int child = r.Child(plps, u"atsc3l1plp"); child; child = r.Child(plps, u"atsc3l1plp", child)) {
        ZqAtsc3L1Plp& plp = m_Plps.emplace_back();
        const ZQAPI_RESULT plpResult = plp.ReadFrom(r, child);
        if (ZqFailed(plpResult)) {
            m_Plps.pop_back();  // never a half-read entry
            return plpResult;
        }
    }
    return ZQAPI_OK;
}

// ---- L1-Detail ---------------------------------------------------------------------------------

void ZqAtsc3L1Detail::WriteTo(ZqXmlWriter& w) const
{
    w.Open(u"atsc3l1detail");
    ZqAttrWriter v{w};
    Fields(*this, v);
    WriteFixedList(w, u"bsids", u"bsid", u"bbs", m_BondedBsid);
    w.Open(u"atsc3sf");
    for (const ZqAtsc3L1Subframe& subframe : m_Subframes)
        subframe.WriteTo(w);
    w.Close();
    w.Close();
}

ZQAPI_RESULT ZqAtsc3L1Detail::ReadFrom(const ZqXmlReader& r, int node)
{
    m_Subframes.clear();
    ZQAPI_RESULT result = ZqReadFlat(*this, r, node);
    if (result != ZQAPI_OK)
        return result;
    const int bsids = r.Child(node, u"bsids");
    if (!bsids)
        return ZQAPI_E_INTERNAL;
    result = ReadFixedList(r, bsids, u"bsid", u"bbs", m_BondedBsid);
    if (result != ZQAPI_OK)
        return result;
    const int subframes = r.Child(node, u"atsc3sf", bsids);
    if (!subframes)
        return ZQAPI_E_INTERNAL;
    for (int child = r.Child(subframes, u"atsc3l1subfd"); child; child = r.Child(subframes, u"atsc3l1subfd", child)) {
        ZqAtsc3L1Subframe& subframe = m_Subframes.emplace_back();
        const ZQAPI_RESULT subResult = subframe.ReadFrom(r, child);
        if (ZqFailed(subResult)) {
            m_Subframes.pop_back();
            return subResult;
        }
    }
    return ZQAPI_OK;
}

// ---- the whole record -------------------------------------------------------------------------

ZqAtsc3L1Data& ZqAtsc3L1Data::operator=(ZqAtsc3L1Data&& source) noexcept
{
    if (this == &source)
        return *this;
    m_Bootstrap = source.m_Bootstrap;
    m_L1Basic = source.m_L1Basic;
    std::vector<ZqAtsc3L1Subframe> subframes;
    subframes.swap(source.m_L1Detail.m_Subframes);
    m_L1Detail = source.m_L1Detail;  // the fixed fields; the source's list is empty now
    m_L1Detail.m_Subframes.swap(subframes);
    return *this;
}

void ZqAtsc3L1Data::WriteTo(ZqXmlWriter& w) const
{
    w.Open(u"atsc3l1");
    m_Bootstrap.WriteTo(w);
    m_L1Basic.WriteTo(w);
    m_L1Detail.WriteTo(w);
    w.Close();
}

ZQAPI_RESULT ZqAtsc3L1Data::ReadFrom(const ZqXmlReader& r, int node)
{
    // The record is not reset first: each member keeps its values until its own reader runs.
    const int bootstrap = r.Child(node, u"atsc3bootstrap");
    if (!bootstrap)
        return ZQAPI_E_INTERNAL;
    ZQAPI_RESULT result = m_Bootstrap.ReadFrom(r, bootstrap);
    if (ZqFailed(result))
        return result;
    const int basic = r.Child(node, u"atsc3l1basic", bootstrap);
    if (!basic)
        return ZQAPI_E_INTERNAL;
    result = m_L1Basic.ReadFrom(r, basic);
    if (ZqFailed(result))
        return result;
    const int detail = r.Child(node, u"atsc3l1detail", basic);
    if (!detail)
        return ZQAPI_E_INTERNAL;
    result = m_L1Detail.ReadFrom(r, detail);
    return ZqFailed(result) ? result : ZQAPI_OK;
}

}  // namespace Zqapi
