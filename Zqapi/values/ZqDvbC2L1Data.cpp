#include "Zqapi/values/ZqDvbC2L1Data.h"

namespace Zqapi {

namespace {

// Reads every `name` child of `container` into `list` in document order; an entry that fails ends
// the read with its code, the entries before it kept.
template <class Entry>
ZQAPI_RESULT ReadEntries(const ZqXmlReader& r, int container, const char16_t* name, std::vector<Entry>& list)
{
    for (int child = r.Child(container, name); child; child = r.Child(container, name, child)) {
        Entry entry;
        const ZQAPI_RESULT result = entry.ReadFrom(r, child);
        if (ZqFailed(result))
            return result;
        list.push_back(std::move(entry));
    }
    return ZQAPI_OK;
}

}  // namespace

// The data slices, the PLPs of a data slice and the PLP signalling entries are written in list
// order, not each ahead of the one before (which would put them in the text in reverse order):
// the readers keep document order, so a reversed text would turn every list around on a write
// and a read.

void ZqDvbC2DataSlice::WriteTo(ZqXmlWriter& w) const
{
    w.Open(u"dsl1p2");
    ZqAttrWriter v{w};
    Fields(*this, v);
    w.Open(u"plps");
    for (const ZqDvbC2Plp& plp : m_Plps)
        plp.WriteTo(w);
    w.Close();
    w.Close();
}

ZQAPI_RESULT ZqDvbC2DataSlice::ReadFrom(const ZqXmlReader& r, int node)
{
    m_Plps.clear();
    const ZQAPI_RESULT result = ZqReadFlat(*this, r, node);
    if (result != ZQAPI_OK)
        return result;
    const int plps = r.Child(node, u"plps");
    if (!plps)
        return ZQAPI_E_INTERNAL;
    return ReadEntries(r, plps, u"plpl1p2", m_Plps);
}

void ZqDvbC2L1Part2Data::WriteTo(ZqXmlWriter& w) const
{
    w.Open(u"c2l1p2");
    ZqAttrWriter v{w};
    Fields(*this, v);
    w.Open(u"dss");
    for (const ZqDvbC2DataSlice& slice : m_DSlices)
        slice.WriteTo(w);
    w.Close();
    w.Open(u"nos");
    for (const ZqDvbC2Notch& notch : m_Notches) {
        w.Open(u"no");
        w.Attr(u"nos", notch.m_NotchStart);
        w.Attr(u"now", notch.m_NotchWidth);
        w.Close();
    }
    w.Close();
    w.Close();
}

ZQAPI_RESULT ZqDvbC2L1Part2Data::ReadFrom(const ZqXmlReader& r, int node)
{
    m_DSlices.clear();
    m_Notches.clear();
    ZQAPI_RESULT result = ZqReadFlat(*this, r, node);
    if (result != ZQAPI_OK)
        return result;
    const int slices = r.Child(node, u"dss");
    if (!slices)
        return ZQAPI_E_INTERNAL;
    result = ReadEntries(r, slices, u"dsl1p2", m_DSlices);
    if (ZqFailed(result))
        return result;
    const int notches = r.Child(node, u"nos", slices);
    if (!notches)
        return ZQAPI_E_INTERNAL;
    for (int child = r.Child(notches, u"no"); child; child = r.Child(notches, u"no", child)) {
        ZqDvbC2Notch notch;
        if (!r.Read(child, u"nos", notch.m_NotchStart) || !r.Read(child, u"now", notch.m_NotchWidth))
            return ZQAPI_E_INTERNAL;
        m_Notches.push_back(notch);
    }
    return ZQAPI_OK;
}

void ZqDvbC2PlpSigData::WriteTo(ZqXmlWriter& w) const
{
    w.Open(u"c2psd");
    w.Attr(u"np", m_NumPlps);
    w.Open(u"plps");
    for (const ZqDvbC2PlpSig& plp : m_Plps)
        plp.WriteTo(w);
    w.Close();
    w.Close();
}

ZQAPI_RESULT ZqDvbC2PlpSigData::ReadFrom(const ZqXmlReader& r, int node)
{
    m_Plps.clear();
    if (!r.Read(node, u"np", m_NumPlps))
        return ZQAPI_E_INTERNAL;
    const int plps = r.Child(node, u"plps");
    if (!plps)
        return ZQAPI_E_INTERNAL;
    return ReadEntries(r, plps, u"c2ps", m_Plps);
}

}  // namespace Zqapi
