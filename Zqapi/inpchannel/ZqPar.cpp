#include "Zqapi/inpchannel/ZqPar.h"

#include <cstring>

namespace Zqapi {

namespace {

constexpr ZqParInfo kZqParTable[] = {
    {ZQAPI_PAR_DEMOD_THREADS, ZQAPI_PAR_TYPE_INT, "DemodThreads", u"DemodThreads", "Number of threads",
     u"Number of threads"},
    {ZQAPI_PAR_LDPC_MAX, ZQAPI_PAR_TYPE_INT, "LdpcMax", u"LdpcMax", "LDPC maximum", u"LDPC maximum"},
    {ZQAPI_PAR_LDPC_AVG, ZQAPI_PAR_TYPE_INT, "LdpcAvg", u"LdpcAvg", "LDPC avg Limit", u"LDPC avg Limit"},
    {ZQAPI_PAR_NUM_FFE_TAPS, ZQAPI_PAR_TYPE_INT, "NumFfeTaps", u"NumFfeTaps",
     "Number of ATSC Feed Forward Equalizer taps", u"Number of ATSC Feed Forward Equalizer taps"},
    {ZQAPI_PAR_NUM_DFE_TAPS, ZQAPI_PAR_TYPE_INT, "NumDfeTaps", u"NumDfeTaps",
     "Number of ATSC Decision Feedback Equalize taps", u"Number of ATSC Decision Feedback Equalize taps"},
    {ZQAPI_PAR_CLOCK_SYNC_DELAY, ZQAPI_PAR_TYPE_INT, "Clock sync delay", u"Clock sync delay",
     "ATSC delay for sample rate offset acquisition", u"ATSC delay for sample rate offset acquisition"},
    {ZQAPI_PAR_ENA_MER_MEASUREMENT, ZQAPI_PAR_TYPE_BOOL, "EnaMerMeasurement", u"EnaMerMeasurement",
     "Enable MER calculation", u"Enable MER calculation"},
    {ZQAPI_PAR_ENA_QAM_SPEC_INVERSION, ZQAPI_PAR_TYPE_BOOL, "EnaQamSpecInversion", u"EnaQamSpecInversion",
     "Enable QAM spectral inversion", u"Enable QAM spectral inversion"},
    {0, ZQAPI_PAR_TYPE_NONE, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

const ZqParInfo* ZqParTable() noexcept { return kZqParTable; }

const ZqParInfo* ZqParFind(std::int32_t id) noexcept
{
    if (id == 0) return nullptr;
    for (const ZqParInfo* p = kZqParTable; p->m_Id != 0; ++p)
        if (p->m_Id == id) return p;
    return nullptr;
}

void ZqPar::Clear() noexcept
{
    m_Result = ZQAPI_OK;
    m_ParId = 0;
    for (auto& x : m_XtraIds) x = -1;
    m_ValueType = ZQAPI_PAR_TYPE_NONE;
    std::memset(&m_Value, 0, sizeof m_Value);
}

void ZqPar::CopyFrom(const ZqPar& other) noexcept
{
    m_Result = other.m_Result;
    m_ParId = other.m_ParId;
    m_ValueType = other.m_ValueType;
    for (int i = 0; i < 4; ++i) m_XtraIds[i] = other.m_XtraIds[i];
    switch (other.m_ValueType) {
    case ZQAPI_PAR_TYPE_BOOL: m_Value.m_ValueBool = other.m_Value.m_ValueBool; break;
    case ZQAPI_PAR_TYPE_DOUBLE: m_Value.m_ValueDouble = other.m_Value.m_ValueDouble; break;
    case ZQAPI_PAR_TYPE_INT: m_Value.m_ValueInt = other.m_Value.m_ValueInt; break;
    default: break;
    }
}

ZQAPI_RESULT ZqPar::SetId(std::int32_t id) noexcept
{
    Clear();
    const ZqParInfo* info = ZqParFind(id);
    if (info == nullptr) return ZQAPI_E_NOT_FOUND;
    m_ParId = id;
    m_ValueType = info->m_ValueType;
    switch (m_ValueType) {
    case ZQAPI_PAR_TYPE_BOOL: m_Value.m_ValueBool = false; break;
    case ZQAPI_PAR_TYPE_DOUBLE: m_Value.m_ValueDouble = 0.0; break;
    case ZQAPI_PAR_TYPE_INT: m_Value.m_ValueInt = 0; break;
    default: break;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqPar::GetValueInt(std::int32_t& value) const noexcept
{
    if (m_ValueType != ZQAPI_PAR_TYPE_INT) return ZQAPI_E_INVALID_TYPE;
    value = m_Value.m_ValueInt;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqPar::GetValueBool(bool& value) const noexcept
{
    if (m_ValueType != ZQAPI_PAR_TYPE_BOOL) return ZQAPI_E_INVALID_TYPE;
    value = m_Value.m_ValueBool;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqPar::SetValueInt(std::int32_t value) noexcept
{
    if (m_ValueType == ZQAPI_PAR_TYPE_INT) {
        m_Value.m_ValueInt = value;
        return ZQAPI_OK;
    }
    if (m_ValueType == ZQAPI_PAR_TYPE_DOUBLE) {
        m_Value.m_ValueDouble = value;
        return ZQAPI_OK;
    }
    return ZQAPI_E_INVALID_TYPE;
}

ZQAPI_RESULT ZqPar::SetValueBool(bool value) noexcept
{
    if (m_ValueType != ZQAPI_PAR_TYPE_BOOL) return ZQAPI_E_INVALID_TYPE;
    m_Value.m_ValueBool = value;
    return ZQAPI_OK;
}

}  // namespace Zqapi
