/*
 * Writes and reads the DVB-T2 L1 record as a `t2datal1` element with three sections in fixed
 * order: P1, pre and post. The RF, PLP and auxiliary stream lists sit inside the post section.
 * Reading follows the same order and stops at the first section or entry that fails, keeping what
 * was read up to then.
 */
#include "Zqapi/values/ZqDvbT2L1Data.h"

namespace Zqapi {

void ZqDvbT2L1Plp::WriteTo(ZqXmlWriter& w) const
{
    w.Open(u"plpl1");
    ZqAttrWriter v{w};
    Fields(*this, v);
    w.Close();
}

ZQAPI_RESULT ZqDvbT2L1Plp::ReadFrom(const ZqXmlReader& r, int node)
{
    ZqAttrReader v{r, node};
    Fields(*this, v);
    // Fields returns nothing, so the outcome of the whole pass is picked up from the reader
    // object.
    return v.result;
}

void ZqDvbT2L1Data::WriteTo(ZqXmlWriter& w) const
{
    // One attribute writer serves all three sections, its output going to the element open at that
    // moment; each field pass must therefore come right after its Open.
    ZqAttrWriter v{w};
    w.Open(u"t2datal1");
    w.Open(u"t2p1");
    P1Fields(*this, v);
    w.Close();
    w.Open(u"t2l1pre");
    PreFields(*this, v);
    w.Close();
    w.Open(u"t2l1post");
    PostFields(*this, v);
    // Each list container is written even when empty, because ReadFrom treats a missing one as an
    // error.
    w.Open(u"rfs");
    for (const ZqDvbT2L1Rf& rf : m_Rfs) {
        w.Open(u"rf");
        w.Attr(u"rfi", rf.m_RfIdx);
        w.Attr(u"frq", rf.m_Frequency);
        w.Close();
    }
    w.Close();
    // PLPs stand in list order like the RFs and auxiliary streams, so that a record read back
    // equals the one written.
    w.Open(u"plps");
    for (const ZqDvbT2L1Plp& plp : m_Plps)
        plp.WriteTo(w);
    w.Close();
    w.Open(u"auxs");
    for (const ZqDvbT2L1Aux& aux : m_AuxStreams) {
        w.Open(u"aux");
        w.Attr(u"at", aux.m_AuxStreamType);
        w.Attr(u"ac", aux.m_AuxPrivateConf);
        w.Close();
    }
    // These three calls end `auxs`, `t2l1post` and `t2datal1`, in that order.
    w.Close();
    w.Close();
    w.Close();
}

ZQAPI_RESULT ZqDvbT2L1Data::FromXml(const std::u16string& text)
{
    m_Rfs.clear();
    m_Plps.clear();
    m_AuxStreams.clear();
    return ZqReadRecord(*this, text, u"t2datal1");
}

ZQAPI_RESULT ZqDvbT2L1Data::ReadFrom(const ZqXmlReader& r, int node)
{
    m_Rfs.clear();
    m_Plps.clear();
    m_AuxStreams.clear();
    const int p1 = r.Child(node, u"t2p1");
    if (!p1)
        return ZQAPI_E_INTERNAL;
    ZqAttrReader v1{r, p1};
    P1Fields(*this, v1);
    if (v1.result != ZQAPI_OK)
        return v1.result;
    // The search continues behind p1, so a pre section placed ahead of P1 is not found.
    const int pre = r.Child(node, u"t2l1pre", p1);
    if (!pre)
        return ZQAPI_E_INTERNAL;
    ZqAttrReader v2{r, pre};
    PreFields(*this, v2);
    if (v2.result != ZQAPI_OK)
        return v2.result;
    const int post = r.Child(node, u"t2l1post", pre);
    if (!post)
        return ZQAPI_E_INTERNAL;
    ZqAttrReader v3{r, post};
    PostFields(*this, v3);
    if (v3.result != ZQAPI_OK)
        return v3.result;

    const int rfs = r.Child(post, u"rfs");
    if (!rfs)
        return ZQAPI_E_INTERNAL;
    // Child gives 0 when nothing is left, so an empty container yields an empty list and no error.
    for (int child = r.Child(rfs, u"rf"); child; child = r.Child(rfs, u"rf", child)) {
        ZqDvbT2L1Rf rf;
        if (!r.Read(child, u"rfi", rf.m_RfIdx) || !r.Read(child, u"frq", rf.m_Frequency))
            return ZQAPI_E_INTERNAL;
        m_Rfs.push_back(rf);
    }
    const int plps = r.Child(post, u"plps", rfs);
    if (!plps)
        return ZQAPI_E_INTERNAL;
    for (int child = r.Child(plps, u"plpl1"); child; child = r.Child(plps, u"plpl1", child)) {
        ZqDvbT2L1Plp plp;
        const ZQAPI_RESULT result = plp.ReadFrom(r, child);
        // Looser than the section checks above, which stop on any code but ZQAPI_OK: here only a
        // code that ZqFailed counts as failure drops the PLP.
        if (ZqFailed(result))
            return result;
        m_Plps.push_back(plp);
    }
    const int auxs = r.Child(post, u"auxs", plps);
    if (!auxs)
        return ZQAPI_E_INTERNAL;
    for (int child = r.Child(auxs, u"aux"); child; child = r.Child(auxs, u"aux", child)) {
        ZqDvbT2L1Aux aux;
        if (!r.Read(child, u"at", aux.m_AuxStreamType) || !r.Read(child, u"ac", aux.m_AuxPrivateConf))
            return ZQAPI_E_INTERNAL;
        m_AuxStreams.push_back(aux);
    }
    return ZQAPI_OK;
}

}  // namespace Zqapi
