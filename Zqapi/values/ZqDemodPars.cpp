#include "Zqapi/values/ZqDemodPars.h"

namespace Zqapi {

namespace {

bool IsQamType(std::int32_t t) { return (t >= ZQ_MOD_QAM && t <= ZQ_MOD_QAM256) || t == ZQ_MOD_QAM_B; }
bool IsS2Type(std::int32_t t)
{
    return (t >= ZQ_MOD_S2_QPSK && t <= ZQ_MOD_S2_32APSK) || t == ZQ_MOD_S2_UNKNOWN ||
           (t >= ZQ_MOD_S2X_8APSK_L && t <= ZQ_MOD_S2X_256APSK_L);
}

}  // namespace

bool ZqDemodPars::IsValidModType(std::int32_t t) noexcept
{
    switch (t) {
    case ZQ_MOD_NONE:
    case ZQ_MOD_DVBS:
    case ZQ_MOD_DVBT:
    case ZQ_MOD_ATSC:
    case ZQ_MOD_DVBT2:
    case ZQ_MOD_ISDBT:
    case ZQ_MOD_IQ:
    case ZQ_MOD_IQ4807:
    case ZQ_MOD_T2MI:
    case ZQ_MOD_DVBC2:
    case ZQ_MOD_DAB:
    case ZQ_MOD_ATSC3:
    case ZQ_MOD_ATSC3_STLTP:
    case ZQ_MOD_IQ_2: return true;
    default: return IsQamType(t) || IsS2Type(t);
    }
}

bool ZqDemodPars::IsQam() const noexcept { return IsQamType(m_ModType); }
bool ZqDemodPars::IsS2() const noexcept { return IsS2Type(m_ModType); }

bool ZqDemodPars::IsQamAnnexAOrC() const noexcept
{
    const ZqDemodParsQam* q = IsQam() ? std::get_if<ZqDemodParsQam>(&m_Pars) : nullptr;
    return q && (q->m_Annex == 1 || q->m_Annex == 2);
}

bool ZqDemodPars::IsQamAnnexB() const noexcept
{
    const ZqDemodParsQam* q = IsQam() ? std::get_if<ZqDemodParsQam>(&m_Pars) : nullptr;
    return q && q->m_Annex == 3;
}

void ZqDemodPars::Clear()
{
    m_ModType = ZQ_MOD_NONE;
    m_Pars = std::monostate{};
}

ZQAPI_RESULT ZqDemodPars::SetModType(std::int32_t type)
{
    if (type == m_ModType)
        return ZQAPI_OK;
    Clear();
    if (!IsValidModType(type))
        return ZQAPI_E_INVALID_MODTYPE;
    m_ModType = type;
    if (IsQamType(type))
        m_Pars = ZqDemodParsQam{};
    else if (IsS2Type(type))
        m_Pars = ZqDemodParsDvbS2{};
    else {
        switch (type) {
        case ZQ_MOD_DVBS: m_Pars = ZqDemodParsDvbS{}; break;
        case ZQ_MOD_DVBT: m_Pars = ZqDemodParsDvbT{}; break;
        case ZQ_MOD_ATSC: m_Pars = ZqDemodParsAtsc{}; break;
        case ZQ_MOD_DVBT2: m_Pars = ZqDemodParsDvbT2{}; break;
        case ZQ_MOD_ISDBT: m_Pars = ZqDemodParsIsdbt{}; break;
        case ZQ_MOD_IQ:
        case ZQ_MOD_IQ_2: m_Pars = ZqDemodParsIq{}; break;
        case ZQ_MOD_IQ4807: m_Pars = ZqDemodParsIq4807{}; break;
        case ZQ_MOD_T2MI: m_Pars = ZqDemodParsType51{}; break;
        case ZQ_MOD_DVBC2: m_Pars = ZqDemodParsDvbC2{}; break;
        case ZQ_MOD_DAB: m_Pars = ZqDemodParsDab{}; break;
        case ZQ_MOD_ATSC3:
        case ZQ_MOD_ATSC3_STLTP: m_Pars = ZqDemodParsAtsc3{}; break;
        default: break;  // -1: no record
        }
    }
    return ZQAPI_OK;
}

}  // namespace Zqapi
