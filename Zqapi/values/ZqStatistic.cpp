#include "Zqapi/values/ZqStatistic.h"

#include "Zqapi/values/StatisticTable.h"

#include <utility>

namespace Zqapi {

namespace {

template <class T>
struct Tag {
    using Type = T;
};

// Calls f(Tag<Record>{}) for a record value type; returns false for any other type.
template <class F>
bool VisitRecordType(std::int32_t type, F&& f)
{
    switch (type) {
    case ZqStatistic::kC2L1Part2: f(Tag<ZqDvbC2L1Part2Data>{}); return true;
    case ZqStatistic::kC2PlpSig: f(Tag<ZqDvbC2PlpSigData>{}); return true;
    case ZqStatistic::kT2L1: f(Tag<ZqDvbT2L1Data>{}); return true;
    case ZqStatistic::kIsdbtPars: f(Tag<ZqIsdbtParsData>{}); return true;
    case ZqStatistic::kLdpcStats: f(Tag<ZqLdpcStats>{}); return true;
    case ZqStatistic::kMaData: f(Tag<ZqMaData>{}); return true;
    case ZqStatistic::kMaStats: f(Tag<ZqMaStats>{}); return true;
    case ZqStatistic::kPlpNumBlocks: f(Tag<ZqPlpNumBlocks>{}); return true;
    case ZqStatistic::kVitStats: f(Tag<ZqVitStats>{}); return true;
    case ZqStatistic::kDabEnsemble: f(Tag<ZqDabEnsembleInfo>{}); return true;
    case ZqStatistic::kRsStats: f(Tag<ZqRsStats>{}); return true;
    case ZqStatistic::kTps: f(Tag<ZqTpsInfo>{}); return true;
    case ZqStatistic::kDabTii: f(Tag<ZqDabTiiList>{}); return true;
    case ZqStatistic::kAtsc3L1: f(Tag<ZqAtsc3L1Data>{}); return true;
    case ZqStatistic::kT2TxId: f(Tag<ZqT2TxIdList>{}); return true;
    case ZqStatistic::kA3TxId: f(Tag<ZqAtsc3TxIdInfo>{}); return true;
    case ZqStatistic::kS2Isi: f(Tag<ZqS2IsiList>{}); return true;
    case ZqStatistic::kS2IsiSig: f(Tag<ZqS2IsiSigData>{}); return true;
    default: return false;
    }
}

// The child element of the record types that have a form.
const char16_t* FormElement(std::int32_t type)
{
    switch (type) {
    case ZqStatistic::kC2L1Part2: return u"c2l1p2";
    case ZqStatistic::kC2PlpSig: return u"c2psd";
    case ZqStatistic::kT2L1: return u"t2datal1";
    case ZqStatistic::kIsdbtPars: return u"isdbtpars";
    case ZqStatistic::kMaData: return u"t2c2madata";
    case ZqStatistic::kPlpNumBlocks: return u"t2plpblocks";
    case ZqStatistic::kTps: return u"ttpsinfo";
    case ZqStatistic::kAtsc3L1: return u"atsc3l1";
    case ZqStatistic::kS2Isi: return u"s2Isi";
    case ZqStatistic::kS2IsiSig: return u"s2isidata";
    default: return nullptr;
    }
}

template <class T>
constexpr bool kHasForm = requires(const T& t, ZqXmlWriter& w) { t.WriteTo(w); };

// Type of a record class: the inverse of VisitRecordType.
template <class T>
std::int32_t TypeOf()
{
    std::int32_t found = 0;
    for (std::int32_t type = ZqStatistic::kC2L1Part2; type <= ZqStatistic::kLastValueType; ++type)
        VisitRecordType(type, [&](auto tag) {
            if constexpr (std::is_same_v<typename decltype(tag)::Type, T>)
                found = type;
        });
    return found;
}

}  // namespace

template <class T>
T* ZqStatistic::Record() const noexcept
{
    return m_ValueType == TypeOf<T>() ? static_cast<T*>(m_pValue) : nullptr;
}

#define ZQ_RECORD_ACCESS(T) template T* ZqStatistic::Record<T>() const noexcept;
ZQ_RECORD_ACCESS(ZqDvbC2L1Part2Data)
ZQ_RECORD_ACCESS(ZqDvbC2PlpSigData)
ZQ_RECORD_ACCESS(ZqDvbT2L1Data)
ZQ_RECORD_ACCESS(ZqIsdbtParsData)
ZQ_RECORD_ACCESS(ZqLdpcStats)
ZQ_RECORD_ACCESS(ZqMaData)
ZQ_RECORD_ACCESS(ZqMaStats)
ZQ_RECORD_ACCESS(ZqPlpNumBlocks)
ZQ_RECORD_ACCESS(ZqVitStats)
ZQ_RECORD_ACCESS(ZqDabEnsembleInfo)
ZQ_RECORD_ACCESS(ZqRsStats)
ZQ_RECORD_ACCESS(ZqTpsInfo)
ZQ_RECORD_ACCESS(ZqDabTiiList)
ZQ_RECORD_ACCESS(ZqAtsc3L1Data)
ZQ_RECORD_ACCESS(ZqT2TxIdList)
ZQ_RECORD_ACCESS(ZqAtsc3TxIdInfo)
ZQ_RECORD_ACCESS(ZqS2IsiList)
ZQ_RECORD_ACCESS(ZqS2IsiSigData)
#undef ZQ_RECORD_ACCESS

// ---- life cycle ----------------------------------------------------------------------------------

ZqStatistic::ZqStatistic(std::int32_t id)
{
    if (const StatisticInfo* row = FindStatistic(id)) {
        m_StatId = row->m_Id;
        m_ValueType = row->m_ValueType;
    }
}

ZqStatistic::ZqStatistic(const ZqStatistic& other) { *this = other; }

ZqStatistic::~ZqStatistic() { Clear(); }

void ZqStatistic::Clear()
{
    if (m_pValue)
        VisitRecordType(m_ValueType, [this](auto tag) { delete static_cast<typename decltype(tag)::Type*>(m_pValue); });
    m_Result = 0;
    m_StatId = 0;
    for (std::int32_t& x : m_XtraId)
        x = -1;
    m_ValueType = kNone;
    m_pValue = nullptr;  // zeroes every member of the value
}

ZqStatistic& ZqStatistic::operator=(const ZqStatistic& other)
{
    if (this == &other)
        return *this;
    Clear();
    m_Result = other.m_Result;
    m_StatId = other.m_StatId;
    for (int i = 0; i < 4; ++i)
        m_XtraId[i] = other.m_XtraId[i];
    m_ValueType = other.m_ValueType;
    switch (m_ValueType) {
    case kBool: m_ValueBool = other.m_ValueBool; break;
    case kDouble: m_ValueDouble = other.m_ValueDouble; break;
    case kInt: m_ValueInt = other.m_ValueInt; break;
    default:
        if (other.m_pValue)
            VisitRecordType(m_ValueType, [&](auto tag) {
                using T = typename decltype(tag)::Type;
                m_pValue = new T(*static_cast<const T*>(other.m_pValue));
            });
    }
    return *this;
}

ZQAPI_RESULT ZqStatistic::SetId(std::int32_t id)
{
    Clear();
    const StatisticInfo* row = FindStatistic(id);
    if (!row)
        return ZQAPI_E_NOT_FOUND;
    m_StatId = row->m_Id;
    m_ValueType = row->m_ValueType;
    return ZQAPI_OK;
}

// ---- value access ----------------------------------------------------------------------------------

ZQAPI_RESULT ZqStatistic::GetValueBool(bool& value) const
{
    if (m_ValueType != kBool)
        return ZQAPI_E_INVALID_TYPE;
    value = m_ValueBool;
    return m_Result;
}

ZQAPI_RESULT ZqStatistic::GetValueInt(std::int32_t& value) const
{
    if (m_ValueType != kInt)
        return ZQAPI_E_INVALID_TYPE;
    value = m_ValueInt;
    return m_Result;
}

#define ZQ_GETTER(Name, T, type)                         \
    ZQAPI_RESULT ZqStatistic::Name(T*& value) const      \
    {                                                    \
        if (m_ValueType != (type))                       \
            return ZQAPI_E_INVALID_TYPE;                 \
        value = static_cast<T*>(m_pValue);               \
        return m_Result;                                 \
    }
ZQ_GETTER(GetValueC2L1P2, ZqDvbC2L1Part2Data, kC2L1Part2)
ZQ_GETTER(GetValueT2L1, ZqDvbT2L1Data, kT2L1)
ZQ_GETTER(GetValueAtsc3L1, ZqAtsc3L1Data, kAtsc3L1)
ZQ_GETTER(GetValueS2Isi, ZqS2IsiList, kS2Isi)
ZQ_GETTER(GetValueS2IsiSig, ZqS2IsiSigData, kS2IsiSig)
#undef ZQ_GETTER

ZQAPI_RESULT ZqStatistic::SetValueBool(bool value)
{
    if (m_ValueType != kBool)
        return m_Result = ZQAPI_E_INVALID_TYPE;
    m_ValueBool = value;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqStatistic::SetValueDouble(double value)
{
    if (m_ValueType != kDouble)
        return m_Result = ZQAPI_E_INVALID_TYPE;
    m_ValueDouble = value;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqStatistic::SetValueInt(std::int32_t value)
{
    if (m_ValueType != kInt)
        return m_Result = ZQAPI_E_INVALID_TYPE;
    m_ValueInt = value;
    return ZQAPI_OK;
}

template <class T>
ZQAPI_RESULT ZqStatistic::SetRecord(std::int32_t type, const T& value)
{
    if (m_ValueType != type)
        return m_Result = ZQAPI_E_INVALID_TYPE;
    if (!m_pValue)
        m_pValue = new T();
    *static_cast<T*>(m_pValue) = value;
    return ZQAPI_OK;
}

#define ZQ_SETTER(Name, T, type) \
    ZQAPI_RESULT ZqStatistic::Name(const T& value) { return SetRecord(type, value); }
ZQ_SETTER(SetValueC2L1P2, ZqDvbC2L1Part2Data, kC2L1Part2)
ZQ_SETTER(SetValueC2PlpSig, ZqDvbC2PlpSigData, kC2PlpSig)
ZQ_SETTER(SetValueT2L1, ZqDvbT2L1Data, kT2L1)
ZQ_SETTER(SetValueIsdbtPars, ZqIsdbtParsData, kIsdbtPars)
ZQ_SETTER(SetValueLdpcStats, ZqLdpcStats, kLdpcStats)
ZQ_SETTER(SetValueMaData, ZqMaData, kMaData)
ZQ_SETTER(SetValueMaStats, ZqMaStats, kMaStats)
ZQ_SETTER(SetValuePlpNumBlocks, ZqPlpNumBlocks, kPlpNumBlocks)
ZQ_SETTER(SetValueVitStats, ZqVitStats, kVitStats)
ZQ_SETTER(SetValueDabEnsemble, ZqDabEnsembleInfo, kDabEnsemble)
ZQ_SETTER(SetValueRsStats, ZqRsStats, kRsStats)
ZQ_SETTER(SetValueTps, ZqTpsInfo, kTps)
ZQ_SETTER(SetValueDabTii, ZqDabTiiList, kDabTii)
ZQ_SETTER(SetValueAtsc3L1, ZqAtsc3L1Data, kAtsc3L1)
ZQ_SETTER(SetValueT2TxId, ZqT2TxIdList, kT2TxId)
ZQ_SETTER(SetValueS2Isi, ZqS2IsiList, kS2Isi)
ZQ_SETTER(SetValueS2IsiSig, ZqS2IsiSigData, kS2IsiSig)
ZQ_SETTER(SetValueA3TxId, ZqAtsc3TxIdInfo, kA3TxId)
#undef ZQ_SETTER

// ---- the "zqstat" form -------------------------------------------------------------------------

ZQAPI_RESULT ZqStatistic::WriteTo(ZqXmlWriter& w) const
{
    switch (m_ValueType) {
    case kLdpcStats:
    case kMaStats:
    case kA3TxId: return ZQAPI_E_NOT_SUPPORTED;
    case kVitStats:
    case kDabEnsemble:
    case kRsStats:
    case kDabTii:
    case kT2TxId: return ZQAPI_E_INVALID_TYPE;
    default:
        if (static_cast<std::uint32_t>(m_ValueType) > kLastValueType)
            return ZQAPI_E_INVALID_TYPE;
    }
    w.Open(u"zqstat");
    w.Attr(u"res", m_Result);
    w.Attr(u"sid", m_StatId);
    w.Attr(u"xid0", m_XtraId[0]);
    w.Attr(u"xid1", m_XtraId[1]);
    w.Attr(u"xid2", m_XtraId[2]);
    w.Attr(u"xid3", m_XtraId[3]);
    w.Attr(u"vt", m_ValueType);
    switch (m_ValueType) {
    case kBool: w.Attr(u"bl", m_ValueBool); break;
    case kDouble: w.Attr(u"dbl", m_ValueDouble); break;
    case kInt: w.Attr(u"int", m_ValueInt); break;
    default:
        if (m_pValue)
            VisitRecordType(m_ValueType, [&](auto tag) {
                using T = typename decltype(tag)::Type;
                if constexpr (kHasForm<T>)
                    static_cast<const T*>(m_pValue)->WriteTo(w);
            });
    }
    w.Close();
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqStatistic::ToXml(std::u16string& out) const
{
    return WriteFormText(*this, out);
}

ZQAPI_RESULT ZqStatistic::ReadFrom(const ZqXmlReader& r, int node)
{
    Clear();
    ZqAttrReader v{r, node};
    v(u"res", m_Result);
    v(u"sid", m_StatId);
    v(u"xid0", m_XtraId[0]);
    v(u"xid1", m_XtraId[1]);
    v(u"xid2", m_XtraId[2]);
    v(u"xid3", m_XtraId[3]);
    v(u"vt", m_ValueType);
    if (v.result != ZQAPI_OK)
        return v.result;
    if (static_cast<std::uint32_t>(m_ValueType) > kLastValueType)
        return ZQAPI_E_INVALID_TYPE;
    switch (m_ValueType) {
    case kNone: return ZQAPI_OK;
    case kBool: return r.Read(node, u"bl", m_ValueBool) ? ZQAPI_OK : ZQAPI_E_INTERNAL;
    case kDouble: return r.Read(node, u"dbl", m_ValueDouble) ? ZQAPI_OK : ZQAPI_E_INTERNAL;
    case kInt: return r.Read(node, u"int", m_ValueInt) ? ZQAPI_OK : ZQAPI_E_INTERNAL;
    case kLdpcStats:
    case kMaStats:
    case kVitStats:
    case kDabEnsemble:
    case kRsStats:
    case kA3TxId: return ZQAPI_E_NOT_SUPPORTED;
    case kDabTii:
    case kT2TxId: return ZQAPI_E_INVALID_TYPE;
    default: break;
    }
    const int child = r.Child(node, FormElement(m_ValueType));
    if (!child)
        return ZQAPI_OK;  // a record type without its record
    ZQAPI_RESULT result = ZQAPI_OK;
    VisitRecordType(m_ValueType, [&](auto tag) {
        using T = typename decltype(tag)::Type;
        if constexpr (kHasForm<T>) {
            T* record = new T();
            m_pValue = record;  // attached at once: a partly read record is released with the statistic
            result = record->ReadFrom(r, child);
        }
    });
    return ZqFailed(result) ? result : ZQAPI_OK;
}

ZQAPI_RESULT ZqStatistic::FromXml(const std::u16string& text)
{
    Clear();
    const ZqXmlReader reader(text);
    const int node = reader.Top(u"zqstat");
    if (!node)
        return ZQAPI_E_INTERNAL;
    return ReadFrom(reader, node);
}

// ---- lists -----------------------------------------------------------------------------------------

ZQAPI_RESULT StatisticsToXml(const ZqStatistic* array, int count, std::u16string& out)
{
    out.clear();
    if (count <= 0 || !array)
        return ZQAPI_OK;
    ZqXmlWriter w;
    for (int i = 0; i < count; ++i) {
        const ZQAPI_RESULT result = array[i].WriteTo(w);
        if (ZqFailed(result))
            return result;
    }
    w.CopyTo(out);
    return ZQAPI_OK;
}

ZQAPI_RESULT StatisticsFromXml(const std::u16string& text, ZqStatistic** array, int& count)
{
    if (!array)
        return ZQAPI_E_INVALID_ARG;
    const ZqXmlReader reader(text);
    if (!reader.IsUsable() && !text.empty())
        return ZQAPI_E_INTERNAL;  // not well-formed: nothing is changed
    const int n = reader.CountTop(u"zqstat");
    if (*array && count < n)
        return ZQAPI_E_BUF_TOO_SMALL;
    const bool created = *array == nullptr;
    if (created)
        *array = new ZqStatistic[static_cast<std::size_t>(n)];
    count = n;
    int node = 0;
    for (int i = 0; i < n; ++i) {
        node = reader.Child(0, u"zqstat", node);
        const ZQAPI_RESULT result = node ? (*array)[i].ReadFrom(reader, node) : ZQAPI_E_INTERNAL;
        if (result != ZQAPI_OK) {
            count = 0;
            if (created) {
                delete[] *array;
                *array = nullptr;
            }
            return result;
        }
    }
    return ZQAPI_OK;
}

}  // namespace Zqapi
