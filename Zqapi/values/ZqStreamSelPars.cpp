/*
 * Writes and reads stream selections, where the stream type decides which nested record, if there
 * is one, goes with the identifier. WriteTo and ReadFrom make the same distinction, so a new
 * stream type has to be added to both and to the predicates they share. ToXml wraps WriteTo, and
 * StreamSelParsFromXml runs ReadFrom over a list of elements. The DVB-S2 ISI selection is a
 * separate form that holds a single number.
 */
#include "Zqapi/values/ZqStreamSelPars.h"

namespace Zqapi {

namespace {

bool WithoutSelection(std::int32_t type) { return type == 0 || type == 15 || type == 21 || type == 23; }
bool WithSelection(std::int32_t type) { return type == 1 || type == 7 || type == 16; }

}  // namespace

ZQAPI_RESULT ZqStreamSelPars::WriteTo(ZqXmlWriter& w) const
{
    // Checked before Open, so an unsupported type such as 2 leaves the writer as it was.
    if (!WithSelection(m_StreamType) && !WithoutSelection(m_StreamType))
        return ZQAPI_E_NOT_IMPLEMENTED;
    w.Open(u"strselpar");
    w.Attr(u"id", m_Id);
    w.Attr(u"tp", m_StreamType);
    if (m_StreamType == 1)
        m_Atsc3Plp.WriteTo(w);
    else if (m_StreamType == 7)
        m_C2Plp.WriteTo(w);
    else if (m_StreamType == 16)
        m_T2Plp.WriteTo(w);
    w.Close();
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqStreamSelPars::ToXml(std::u16string& out) const
{
    return WriteFormText(*this, out);
}

ZQAPI_RESULT ZqStreamSelPars::ReadFrom(const ZqXmlReader& r, int node)
{
    // Both attributes are stored before the type is judged, so the new m_Id and m_StreamType
    // remain even when a later step fails.
    if (!r.Read(node, u"id", m_Id) || !r.Read(node, u"tp", m_StreamType))
        return ZQAPI_E_INTERNAL;
    if (WithoutSelection(m_StreamType))
        return ZQAPI_OK;
    ZQAPI_RESULT result = ZQAPI_E_NOT_IMPLEMENTED;
    int child = 0;
    switch (m_StreamType) {
    case 1:
        child = r.Child(node, u"Atsc3sel");
        result = child ? m_Atsc3Plp.ReadFrom(r, child) : ZQAPI_E_INTERNAL;
        break;
    case 7:
        child = r.Child(node, u"c2sel");
        result = child ? m_C2Plp.ReadFrom(r, child) : ZQAPI_E_INTERNAL;
        break;
    case 16:
        child = r.Child(node, u"t2sel");
        result = child ? m_T2Plp.ReadFrom(r, child) : ZQAPI_E_INTERNAL;
        break;
    default: break;
    }
    // A non-failing code other than ZQAPI_OK becomes ZQAPI_OK here; StreamSelParsFromXml depends
    // on that, since it stops at anything else.
    return ZqFailed(result) ? result : ZQAPI_OK;
}

ZQAPI_RESULT StreamSelParsFromXml(const std::u16string& text, std::vector<ZqStreamSelPars>& list)
{
    list.clear();
    const ZqXmlReader reader(text);
    if (!reader.IsUsable() && !text.empty())
        return ZQAPI_E_INTERNAL;
    for (int node = reader.Top(u"strselpar"); node; node = reader.Child(0, u"strselpar", node)) {
        ZqStreamSelPars entry;
        const ZQAPI_RESULT result = entry.ReadFrom(reader, node);
        if (result != ZQAPI_OK)
            return result;
        list.push_back(entry);
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT S2IsiSelToXml(std::int32_t isi, std::u16string& out)
{
    ZqXmlWriter w;
    w.Leaf(u"s2sel", u"isi", isi);
    w.CopyTo(out);
    return ZQAPI_OK;
}

ZQAPI_RESULT S2IsiSelFromXml(std::int32_t& isi, const std::u16string& text)
{
    const ZqXmlReader reader(text);
    const int node = reader.Top(u"s2sel");
    if (!node || !reader.Read(node, u"isi", isi))
        return ZQAPI_E_INTERNAL;
    return ZQAPI_OK;
}

}  // namespace Zqapi
