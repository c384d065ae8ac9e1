#include "Zqapi/values/ZqScanProgress.h"

namespace Zqapi {

ZQAPI_RESULT ZqBlindScanProgress::FromXml(const std::u16string& text)
{
    const ZqXmlReader r(text);
    const int node = r.Top(u"BSprog");
    if (!node)
        return ZQAPI_E_INTERNAL;
    ZqAttrReader v{r, node};
    v(u"evnt", m_Event);
    v(u"chf", m_ChannelFound);
    v(u"res", m_Result);
    v(u"frq", m_FreqHz);
    if (v.result != ZQAPI_OK)
        return v.result;
    const int pars = r.Child(node, u"ZqDemodPars");
    if (!pars)
        return ZQAPI_E_INTERNAL;
    const ZQAPI_RESULT result = m_DemodPars.ReadFrom(r, pars);
    return ZqFailed(result) ? result : ZQAPI_OK;
}

ZQAPI_RESULT ZqSpectrumScanProgress::FromXml(const std::u16string& text)
{
    const ZqXmlReader r(text);
    const int node = r.Top(u"SPSprog");
    if (!node)
        return ZQAPI_E_INTERNAL;
    ZqAttrReader v{r, node};
    v(u"evnt", m_Event);
    v(u"res", m_Result);
    v(u"frq", m_FreqHz);
    v(u"lvl", m_Level);
    return v.result;
}

}  // namespace Zqapi
