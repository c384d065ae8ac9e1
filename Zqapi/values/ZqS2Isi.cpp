#include "Zqapi/values/ZqS2Isi.h"

namespace Zqapi {

void ZqS2IsiList::WriteTo(ZqXmlWriter& w) const
{
    w.Open(u"s2Isi");
    for (std::int32_t isi : m_Isis)
        w.Leaf(u"s2IsiIds", u"id", isi);
    w.Close();
}

ZQAPI_RESULT ZqS2IsiList::ReadFrom(const ZqXmlReader& r, int node)
{
    m_Isis.clear();
    for (int child = r.Child(node, u"s2IsiIds"); child; child = r.Child(node, u"s2IsiIds", child)) {
        std::int32_t isi = 0;
        if (!r.Read(child, u"id", isi))
            return ZQAPI_E_INTERNAL;
        m_Isis.push_back(isi);
    }
    return ZQAPI_OK;
}

void ZqS2PlsData::WriteTo(ZqXmlWriter& w) const
{
    w.Open(u"s2plsdata");
    ZqAttrWriter v{w};
    Fields(*this, v);
    w.Close();
}

ZQAPI_RESULT ZqS2PlsData::ReadFrom(const ZqXmlReader& r, int node)
{
    ZqAttrReader v{r, node};
    Fields(*this, v);
    return v.result;
}

ZQAPI_RESULT ZqS2IsiSigData::FromXml(const std::u16string& text)
{
    m_Pls.clear();
    return ZqReadRecord(*this, text, u"s2isidata");
}

void ZqS2IsiSigData::WriteTo(ZqXmlWriter& w) const
{
    w.Open(u"s2isidata");
    w.Attr(u"id", m_Isi);
    w.Attr(u"fcnt", m_FrameCount);
    // The entries stand in list order, so that a record read back equals the one written.
    w.Open(u"s2pls");
    for (const ZqS2PlsData& pls : m_Pls)
        pls.WriteTo(w);
    w.Close();
    w.Close();
}

ZQAPI_RESULT ZqS2IsiSigData::ReadFrom(const ZqXmlReader& r, int node)
{
    m_Pls.clear();
    ZqAttrReader v{r, node};
    v(u"id", m_Isi);
    v(u"fcnt", m_FrameCount);
    if (v.result != ZQAPI_OK)
        return v.result;
    const int pls = r.Child(node, u"s2pls");
    if (!pls)
        return ZQAPI_E_INTERNAL;
    for (int child = r.Child(pls, u"s2plsdata"); child; child = r.Child(pls, u"s2plsdata", child)) {
        ZqS2PlsData entry;
        const ZQAPI_RESULT result = entry.ReadFrom(r, child);
        if (ZqFailed(result))
            return result;
        m_Pls.push_back(entry);
    }
    return ZQAPI_OK;
}

}  // namespace Zqapi
