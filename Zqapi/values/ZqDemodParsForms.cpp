// The forms of ZqDemodPars: its XML element, its range rules and its classic packed form.

#include "Zqapi/values/ZqDemodPars.h"

#include <algorithm>
#include <initializer_list>

namespace Zqapi {

namespace {

bool OneOf(std::int32_t v, std::initializer_list<std::int32_t> values)
{
    return std::find(values.begin(), values.end(), v) != values.end();
}

// A comparison in which a negative value counts as too large.
bool UnsignedAtMost(std::int32_t v, std::uint32_t max) { return static_cast<std::uint32_t>(v) <= max; }

struct McsRow {
    std::int32_t modType;
    std::initializer_list<std::int32_t> codeRates;
};

// The MODCODs of DVB-S2 and DVB-S2X, by modulation type and the system's code-rate codes.
const McsRow kMcsRows[] = {
    {32, {0, 1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 18, 19, 20, 21, 22, 23, 24, 25, 33}},
    {33, {1, 2, 4, 10, 11, 12, 23, 27, 29, 32, 33, 34}},
    {34, {1, 2, 3, 4, 10, 11, 12, 23, 24, 27, 28, 29, 32, 33, 34, 36, 37}},
    {35, {1, 2, 3, 4, 11, 12, 33, 35, 36}},
    {60, {26, 27}},
    {61, {0, 1, 10, 24, 26}},
    {62, {1}},
    {64, {33}},
    {65, {2, 36}},
    {66, {2, 33}},
    {67, {1, 30, 31, 35}},
};

const McsRow* FindMcsRow(std::int32_t modType)
{
    for (const McsRow& row : kMcsRows) {
        if (row.modType == modType)
            return &row;
    }
    return nullptr;
}

// Reads an optional attribute: absent or empty keeps the field.
template <class T>
bool ReadOptional(const ZqXmlReader& r, int node, const char16_t* name, T& field)
{
    return !r.Has(node, name) || r.Read(node, name, field);
}

}  // namespace

bool HasS2McsRow(std::int32_t modType) noexcept { return FindMcsRow(modType) != nullptr; }

bool IsValidS2McsPair(std::int32_t modType, std::int32_t codeRate) noexcept
{
    const McsRow* row = FindMcsRow(modType);
    return row && OneOf(codeRate, row->codeRates);
}

// ---- XML form ------------------------------------------------------------------------------------

ZQAPI_RESULT ZqDemodPars::WriteTo(ZqXmlWriter& w) const
{
    if (m_ModType == ZQ_MOD_T2MI || m_ModType == ZQ_MOD_DAB || m_ModType == ZQ_MOD_ATSC3_STLTP)
        return ZQAPI_E_INVALID_MODTYPE;
    w.Open(u"ZqDemodPars");
    w.Attr(u"mod", m_ModType == ZQ_MOD_IQ_2 ? std::int32_t{ZQ_MOD_IQ} : m_ModType);
    if (const auto* p = std::get_if<ZqDemodParsDvbS>(&m_Pars)) {
        w.Open(u"S");
        w.Attr(u"cr", p->m_CodeRate);
        w.Attr(u"inv", p->m_SpecInv);
        w.Attr(u"symb", p->m_SymRate);
        w.Close();
    } else if (const auto* p = std::get_if<ZqDemodParsQam>(&m_Pars)) {
        w.Open(u"Qam");
        w.Attr(u"anx", p->m_Annex);
        if (p->m_Annex == 3)
            w.Attr(u"il", p->m_Interleaving);
        w.Attr(u"symb", p->m_SymRate);
        w.Close();
    } else if (const auto* p = std::get_if<ZqDemodParsDvbT>(&m_Pars)) {
        w.Open(u"T");
        w.Attr(u"cr", p->m_CodeRate);
        w.Attr(u"bw", p->m_Bandwidth);
        w.Attr(u"co", p->m_Constellation);
        w.Attr(u"gu", p->m_GuardInterval);
        w.Attr(u"il", p->m_Interleaving);
        w.Attr(u"mode", p->m_TransmissionMode);
        w.Close();
    } else if (const auto* p = std::get_if<ZqDemodParsAtsc>(&m_Pars)) {
        w.Open(u"Atsc");
        w.Attr(u"co", p->m_Constellation);
        w.Close();
    } else if (const auto* p = std::get_if<ZqDemodParsDvbT2>(&m_Pars)) {
        w.Open(u"T2");
        w.Attr(u"bw", p->m_Bandwidth);
        w.Attr(u"prof", p->m_T2Profile);
        w.Close();
    } else if (const auto* p = std::get_if<ZqDemodParsIsdbt>(&m_Pars)) {
        w.Open(u"Isdbt");
        w.Attr(u"bw", p->m_Bandwidth);
        w.Attr(u"nbseg", p->m_NumSegments);
        w.Close();
    } else if (const auto* p = std::get_if<ZqDemodParsIq>(&m_Pars)) {
        w.Open(u"Iq");
        w.Attr(u"bw", p->m_Bandwidth);
        w.Attr(u"iqdt", p->m_IqDataType);
        w.Attr(u"samp", p->m_SampleRate);
        w.Close();
    } else if (const auto* p = std::get_if<ZqDemodParsIq4807>(&m_Pars)) {
        w.Open(u"Iq4807");
        w.Attr(u"iqfr", p->m_IqFr);
        w.Attr(u"sf", p->m_Sf);
        w.Attr(u"samp", p->m_SampleRate);
        w.Open(u"Flt");
        for (const ZqIqFilterCoef& c : p->m_Filter) {
            w.Open(u"Fc");
            w.Attr(u"idx", c.m_Index);
            w.Attr(u"coef", c.m_Coef);
            w.Close();
        }
        w.Close();
        w.Open(u"Tu4807");
        w.Attr(u"std", p->m_Std);
        w.Attr(u"bw", p->m_TunerBandwidth);
        w.Attr(u"if", p->m_If);
        w.Attr(u"lpfcu", p->m_Lpfcu);
        w.Attr(u"lpfof", p->m_Lpfof);
        w.Attr(u"hp", p->m_Hp);
        w.Attr(u"dcn", p->m_Dcn);
        w.Attr(u"ifn", p->m_Ifn);
        w.Attr(u"ifn2r", p->m_Ifn2r);
        w.Close();
        w.Close();
    } else if (const auto* p = std::get_if<ZqDemodParsDvbS2>(&m_Pars)) {
        w.Open(u"S2");
        w.Attr(u"cr", p->m_CodeRate);
        w.Attr(u"plt", p->m_Pilots);
        w.Attr(u"inv", p->m_SpecInv);
        w.Attr(u"fec", p->m_FecFrame);
        w.Attr(u"symb", p->m_SymRate);
        w.Attr(u"am", p->m_Am);
        w.Attr(u"hm", p->m_Hm);
        w.Open(u"Mcs");
        for (const auto& [key, entry] : p->m_Mcs) {
            w.Open(u"Mcp");
            w.Attr(u"mod", key.first);
            w.Attr(u"cr", key.second);
            w.Attr(u"ena", entry.m_Enable);
            w.Attr(u"snr", entry.m_Snr);
            w.Close();
        }
        w.Close();
        w.Close();
    } else if (const auto* p = std::get_if<ZqDemodParsDvbC2>(&m_Pars)) {
        w.Open(u"C2");
        w.Attr(u"bw", p->m_Bandwidth);
        w.Attr(u"sl1p2", p->m_Sl1p2);
        w.Close();
    } else if (const auto* p = std::get_if<ZqDemodParsAtsc3>(&m_Pars)) {
        w.Open(u"Atsc3");
        w.Attr(u"bw", p->m_Bandwidth);
        w.Attr(u"ainca", p->m_Ainca);
        w.Close();
    }
    w.Close();
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqDemodPars::ToXml(std::u16string& out) const
{
    return WriteFormText(*this, out);
}

ZQAPI_RESULT ZqDemodPars::FromXml(const std::u16string& text)
{
    Clear();
    const ZqXmlReader reader(text);
    const int node = reader.Top(u"ZqDemodPars");
    if (!node)
        return ZQAPI_E_INTERNAL;
    return ReadFrom(reader, node);
}

ZQAPI_RESULT ZqDemodPars::ReadFrom(const ZqXmlReader& r, int node)
{
    Clear();
    std::int32_t type = 0;
    if (!r.Read(node, u"mod", type))
        return ZQAPI_E_INTERNAL;
    const ZQAPI_RESULT set = SetModType(type);
    if (ZqFailed(set))
        return set;
    if (type == ZQ_MOD_NONE)
        return ZQAPI_OK;
    if (type == ZQ_MOD_T2MI || type == ZQ_MOD_DAB || type == ZQ_MOD_ATSC3_STLTP)
        return ZQAPI_E_INVALID_MODTYPE;

    auto child = [&](const char16_t* name) { return r.Child(node, name); };
    auto fields = [&](int element, auto&&... pairs) {
        ZqAttrReader v{r, element};
        (v(pairs.first, *pairs.second), ...);
        return v.result;
    };
    using P = std::pair<const char16_t*, std::int32_t*>;

    if (auto* p = std::get_if<ZqDemodParsDvbS>(&m_Pars)) {
        const int e = child(u"S");
        if (!e)
            return ZQAPI_E_INTERNAL;
        return fields(e, P{u"cr", &p->m_CodeRate}, P{u"inv", &p->m_SpecInv}, P{u"symb", &p->m_SymRate});
    }
    if (auto* p = std::get_if<ZqDemodParsQam>(&m_Pars)) {
        const int e = child(u"Qam");
        if (!e || !r.Read(e, u"anx", p->m_Annex))
            return ZQAPI_E_INTERNAL;
        if (p->m_Annex == 3 && !r.Read(e, u"il", p->m_Interleaving))
            return ZQAPI_E_INTERNAL;
        return r.Read(e, u"symb", p->m_SymRate) ? ZQAPI_OK : ZQAPI_E_INTERNAL;
    }
    if (auto* p = std::get_if<ZqDemodParsDvbT>(&m_Pars)) {
        const int e = child(u"T");
        if (!e)
            return ZQAPI_E_INTERNAL;
        return fields(e, P{u"cr", &p->m_CodeRate}, P{u"bw", &p->m_Bandwidth}, P{u"co", &p->m_Constellation},
                      P{u"gu", &p->m_GuardInterval}, P{u"il", &p->m_Interleaving}, P{u"mode", &p->m_TransmissionMode});
    }
    if (auto* p = std::get_if<ZqDemodParsAtsc>(&m_Pars)) {
        const int e = child(u"Atsc");
        return e ? fields(e, P{u"co", &p->m_Constellation}) : ZQAPI_E_INTERNAL;
    }
    if (auto* p = std::get_if<ZqDemodParsDvbT2>(&m_Pars)) {
        const int e = child(u"T2");
        return e ? fields(e, P{u"bw", &p->m_Bandwidth}, P{u"prof", &p->m_T2Profile}) : ZQAPI_E_INTERNAL;
    }
    if (auto* p = std::get_if<ZqDemodParsIsdbt>(&m_Pars)) {
        const int e = child(u"Isdbt");
        return e ? fields(e, P{u"bw", &p->m_Bandwidth}, P{u"nbseg", &p->m_NumSegments}) : ZQAPI_E_INTERNAL;
    }
    if (auto* p = std::get_if<ZqDemodParsIq>(&m_Pars)) {
        const int e = child(u"Iq");
        return e ? fields(e, P{u"bw", &p->m_Bandwidth}, P{u"iqdt", &p->m_IqDataType}, P{u"samp", &p->m_SampleRate})
                 : ZQAPI_E_INTERNAL;
    }
    if (auto* p = std::get_if<ZqDemodParsIq4807>(&m_Pars)) {
        const int e = child(u"Iq4807");
        if (!e || !r.Read(e, u"iqfr", p->m_IqFr) || !r.Read(e, u"sf", p->m_Sf) || !r.Read(e, u"samp", p->m_SampleRate))
            return ZQAPI_E_INTERNAL;
        const int filter = r.Child(e, u"Flt");
        if (!filter)
            return ZQAPI_E_INTERNAL;
        for (int fc = r.Child(filter, u"Fc"); fc; fc = r.Child(filter, u"Fc", fc)) {
            ZqIqFilterCoef c;
            if (!r.Read(fc, u"idx", c.m_Index) || !r.Read(fc, u"coef", c.m_Coef))
                return ZQAPI_E_INTERNAL;
            p->m_Filter.push_back(c);
        }
        const int tuner = r.Child(e, u"Tu4807", filter);
        if (!tuner)
            return ZQAPI_E_INTERNAL;
        return fields(tuner, P{u"std", &p->m_Std}, P{u"bw", &p->m_TunerBandwidth}, P{u"if", &p->m_If},
                      P{u"lpfcu", &p->m_Lpfcu}, P{u"lpfof", &p->m_Lpfof}, P{u"hp", &p->m_Hp}, P{u"dcn", &p->m_Dcn},
                      P{u"ifn", &p->m_Ifn}, P{u"ifn2r", &p->m_Ifn2r});
    }
    if (auto* p = std::get_if<ZqDemodParsDvbS2>(&m_Pars)) {
        const int e = child(u"S2");
        if (!e)
            return ZQAPI_E_INTERNAL;
        const ZQAPI_RESULT result = fields(e, P{u"cr", &p->m_CodeRate}, P{u"plt", &p->m_Pilots}, P{u"inv", &p->m_SpecInv},
                                           P{u"fec", &p->m_FecFrame}, P{u"symb", &p->m_SymRate});
        if (result != ZQAPI_OK)
            return result;
        if (!ReadOptional(r, e, u"am", p->m_Am) || !ReadOptional(r, e, u"hm", p->m_Hm))
            return ZQAPI_E_INTERNAL;
        const int mcs = r.Child(e, u"Mcs");
        if (!mcs)
            return ZQAPI_OK;
        p->m_Mcs.clear();
        for (int mcp = r.Child(mcs, u"Mcp"); mcp; mcp = r.Child(mcs, u"Mcp", mcp)) {
            std::int32_t mod = 0, cr = 0;
            ZqS2McsEntry entry;
            if (!r.Read(mcp, u"mod", mod) || !r.Read(mcp, u"cr", cr) || !r.Read(mcp, u"ena", entry.m_Enable) ||
                !r.Read(mcp, u"snr", entry.m_Snr))
                return ZQAPI_E_INTERNAL;
            p->m_Mcs[{mod, cr}] = entry;  // a repeated key replaces the earlier entry
        }
        return ZQAPI_OK;
    }
    if (auto* p = std::get_if<ZqDemodParsDvbC2>(&m_Pars)) {
        const int e = child(u"C2");
        if (!e || !r.Read(e, u"bw", p->m_Bandwidth))
            return ZQAPI_E_INTERNAL;
        p->m_Sl1p2 = false;
        return ReadOptional(r, e, u"sl1p2", p->m_Sl1p2) ? ZQAPI_OK : ZQAPI_E_INTERNAL;
    }
    if (auto* p = std::get_if<ZqDemodParsAtsc3>(&m_Pars)) {
        const int e = child(u"Atsc3");
        if (!e || !r.Read(e, u"bw", p->m_Bandwidth) || !r.Read(e, u"ainca", p->m_Ainca))
            return ZQAPI_E_INTERNAL;
        return ZQAPI_OK;
    }
    return ZQAPI_E_INTERNAL;
}

// ---- validity ----------------------------------------------------------------------------------------

ZQAPI_RESULT ZqDemodPars::CheckValidity() const
{
    const std::int32_t t = m_ModType;
    if (const auto* p = std::get_if<ZqDemodParsDvbS>(&m_Pars)) {
        if (!OneOf(p->m_CodeRate, {0, 1, 2, 4, 6, 15}))
            return ZQAPI_E_INVALID_RATE;
        if (!OneOf(p->m_SpecInv, {0, 0x10, 0x30}))
            return ZQAPI_E_INVALID_MODPARS;
        if (p->m_SymRate < -1)
            return ZQAPI_E_INVALID_SYMRATE;
        return ZQAPI_OK;
    }
    if (const auto* p = std::get_if<ZqDemodParsQam>(&m_Pars)) {
        if (p->m_Annex == 3) {
            if (!OneOf(t, {ZQ_MOD_QAM64, ZQ_MOD_QAM256, ZQ_MOD_QAM_B}))
                return ZQAPI_E_INVALID_J83ANNEX;
            if (!(UnsignedAtMost(p->m_Interleaving, 10) || OneOf(p->m_Interleaving, {12, 14, 15})))
                return ZQAPI_E_INVALID_INTERLVNG;
        } else if (p->m_Annex != 1 && p->m_Annex != 2) {
            return ZQAPI_E_INVALID_J83ANNEX;
        }
        return p->m_SymRate < -1 ? ZQAPI_E_INVALID_SYMRATE : ZQAPI_OK;
    }
    if (const auto* p = std::get_if<ZqDemodParsDvbT>(&m_Pars)) {
        if (!OneOf(p->m_CodeRate, {0, 1, 2, 4, 6, 15}))
            return ZQAPI_E_INVALID_RATE;
        if (p->m_Bandwidth < 1 || p->m_Bandwidth > 4)
            return ZQAPI_E_INVALID_BANDWIDTH;
        if (!OneOf(p->m_Constellation, {0x10, 0x20, 0x30, 0xF0}))
            return ZQAPI_E_INVALID_CONSTEL;
        if (!OneOf(p->m_GuardInterval, {0x100, 0x200, 0x300, 0x400, 0xF00}))
            return ZQAPI_E_INVALID_GUARD;
        if (!OneOf(p->m_Interleaving, {0x1000, 0x2000, 0xF000}))
            return ZQAPI_E_INVALID_INTERLVNG;
        if (!OneOf(p->m_TransmissionMode, {0x10000, 0x20000, 0x30000, 0xF0000}))
            return ZQAPI_E_INVALID_TRANSMODE;
        return ZQAPI_OK;
    }
    if (const auto* p = std::get_if<ZqDemodParsAtsc>(&m_Pars))
        return OneOf(p->m_Constellation, {0, 1, 3}) ? ZQAPI_OK : ZQAPI_E_INVALID_CONSTEL;
    if (const auto* p = std::get_if<ZqDemodParsDvbT2>(&m_Pars)) {
        if (!UnsignedAtMost(p->m_Bandwidth, 5))
            return ZQAPI_E_INVALID_BANDWIDTH;
        return UnsignedAtMost(p->m_T2Profile, 1) ? ZQAPI_OK : ZQAPI_E_INVALID_T2PROFILE;
    }
    if (const auto* p = std::get_if<ZqDemodParsIsdbt>(&m_Pars)) {
        if (!OneOf(p->m_Bandwidth, {0x10, 0x20, 0x30, 0x40}))
            return ZQAPI_E_INVALID_BANDWIDTH;
        if (!UnsignedAtMost(p->m_SubChannel, 41))
            return ZQAPI_E_INVALID_SUBCH;
        return OneOf(p->m_NumSegments, {1, 3, 13}) ? ZQAPI_OK : ZQAPI_E_INVALID_NUMSEGM;
    }
    if (const auto* p = std::get_if<ZqDemodParsIq>(&m_Pars)) {
        if (!UnsignedAtMost(p->m_IqDataType, 1))
            return ZQAPI_E_INVALID_ARG;
        const bool listed = OneOf(p->m_Bandwidth, {1700000, 5000000, 6000000, 7000000, 8000000, 10000000});
        const bool inRange = p->m_Bandwidth >= 8000000 && p->m_Bandwidth <= 248000000;
        return listed || inRange ? ZQAPI_OK : ZQAPI_E_INVALID_BANDWIDTH;
    }
    if (const auto* p = std::get_if<ZqDemodParsIq4807>(&m_Pars)) {
        auto within = [](std::int32_t v, std::int32_t lo, std::int32_t hi) { return v >= lo && v <= hi; };
        if (!within(p->m_Dcn, -1, 1) || !within(p->m_Ifn, -1, 1) || !within(p->m_Ifn2r, -1, 1) ||
            !within(p->m_Hp, -1, 4) || !within(p->m_Lpfcu, -1, 4) || !within(p->m_Lpfof, -1, 3))
            return ZQAPI_E_INVALID_ARG;
        if (!within(p->m_Std, 1, 6))
            return ZQAPI_E_INVALID_MODE;
        bool bandwidthOk = false;
        switch (p->m_Std) {
        case 1:
        case 6: bandwidthOk = OneOf(p->m_TunerBandwidth, {6000000, 8000000}); break;
        case 2:
        case 3: bandwidthOk = p->m_TunerBandwidth == 6000000; break;
        case 4: bandwidthOk = OneOf(p->m_TunerBandwidth, {1700000, 6000000, 7000000, 8000000, 10000000}); break;
        case 5: bandwidthOk = p->m_TunerBandwidth == 8000000; break;
        }
        if (!bandwidthOk)
            return ZQAPI_E_INVALID_BANDWIDTH;
        for (const ZqIqFilterCoef& c : p->m_Filter) {
            if (!(c.m_Coef >= -1.0 && c.m_Coef <= 1.0))
                return ZQAPI_E_INVALID_ARG;
        }
        return p->m_Sf >= 0.0 && p->m_Sf <= 1.0 ? ZQAPI_OK : ZQAPI_E_INVALID_ARG;
    }
    if (const auto* p = std::get_if<ZqDemodParsDvbS2>(&m_Pars)) {
        const bool unknown = t == ZQ_MOD_S2_UNKNOWN;
        const bool rateOk = unknown ? p->m_CodeRate == 15
                                    : (UnsignedAtMost(p->m_CodeRate, 12) || p->m_CodeRate == 15 ||
                                       (p->m_CodeRate >= 18 && p->m_CodeRate <= 37));
        if (!rateOk)
            return ZQAPI_E_INVALID_RATE;
        if (!(p->m_Pilots == 3 || (!unknown && (p->m_Pilots == 0 || p->m_Pilots == 1))))
            return ZQAPI_E_INVALID_PILOTS;
        if (!OneOf(p->m_SpecInv, {0, 0x10, 0x30}))
            return ZQAPI_E_INVALID_MODPARS;
        if (!(p->m_FecFrame == 12 || (!unknown && (p->m_FecFrame == 0 || p->m_FecFrame == 8))))
            return ZQAPI_E_INVALID_MODPARS;
        if (p->m_SymRate < -1)
            return ZQAPI_E_INVALID_SYMRATE;
        if (p->m_Hm < 0)
            return ZQAPI_E_INVALID_MODPARS;
        for (const auto& entry : p->m_Mcs) {
            if (!HasS2McsRow(entry.first.first))
                return ZQAPI_E_INVALID_MODTYPE;
            if (!IsValidS2McsPair(entry.first.first, entry.first.second))
                return ZQAPI_E_INVALID_RATE;
        }
        return ZQAPI_OK;
    }
    if (const auto* p = std::get_if<ZqDemodParsType51>(&m_Pars))
        return UnsignedAtMost(p->m_Bandwidth, 5) ? ZQAPI_OK : ZQAPI_E_INVALID_BANDWIDTH;
    if (const auto* p = std::get_if<ZqDemodParsDvbC2>(&m_Pars))
        return p->m_Bandwidth == 6 || p->m_Bandwidth == 8 ? ZQAPI_OK : ZQAPI_E_INVALID_BANDWIDTH;
    if (std::get_if<ZqDemodParsDab>(&m_Pars))
        return ZQAPI_OK;
    if (const auto* p = std::get_if<ZqDemodParsAtsc3>(&m_Pars))
        return UnsignedAtMost(p->m_Bandwidth, 2) ? ZQAPI_OK : ZQAPI_E_INVALID_BANDWIDTH;
    return ZQAPI_E_INVALID_MODTYPE;
}

// ---- classic packed form ----------------------------------------------------------------------------

ZQAPI_RESULT ZqDemodPars::FromLegacyDemodControl(std::int32_t type, std::int32_t par0, std::int32_t par1,
                                                 std::int32_t par2)
{
    const ZQAPI_RESULT set = SetModType(type);
    if (ZqFailed(set))
        return set;
    switch (type) {
    case ZQ_MOD_NONE: return ZQAPI_OK;
    case ZQ_MOD_DVBT2:
    case ZQ_MOD_ISDBT:
    case ZQ_MOD_IQ4807:
    case ZQ_MOD_DVBC2: return ZQAPI_E_NOT_SUPPORTED;
    case ZQ_MOD_T2MI:
    case ZQ_MOD_DAB:
    case ZQ_MOD_ATSC3:
    case ZQ_MOD_ATSC3_STLTP: return ZQAPI_E_INVALID_MODTYPE;
    default: break;
    }
    if (auto* p = GetDvbSPars()) {
        p->m_CodeRate = par0;
        p->m_SpecInv = par1 & 0x30;
        p->m_SymRate = par2;
    } else if (auto* p = GetQamPars()) {
        p->m_Annex = par0 & 0xF;
        p->m_Interleaving = par1 & 0xF;
        p->m_SymRate = par2;
    } else if (auto* p = GetDvbTPars()) {
        p->m_CodeRate = par0;
        p->m_Bandwidth = par1 & 0xF;
        p->m_Constellation = par1 & 0xF0;
        p->m_GuardInterval = par1 & 0xF00;
        p->m_Interleaving = par1 & 0xF000;
        p->m_TransmissionMode = par1 & 0xF0000;
    } else if (auto* p = GetAtscPars()) {
        p->m_Constellation = par0 & 3;
    } else if (auto* p = GetIqPars()) {
        p->m_Bandwidth = 8000000;
        p->m_IqDataType = 0;
        p->m_SampleRate = par1;
    } else if (auto* p = GetS2Pars()) {
        p->m_CodeRate = par0;
        p->m_FecFrame = par1 & 0xC;
        p->m_Pilots = par1 & 3;
        p->m_SpecInv = par1 & 0x30;
        p->m_SymRate = par2;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqDemodPars::ToLegacyDemodControl(std::int32_t& type, std::int32_t& par0, std::int32_t& par1,
                                               std::int32_t& par2) const
{
    type = m_ModType;
    par0 = par1 = par2 = -1;
    if (const auto* p = GetDvbSPars()) {
        par0 = p->m_CodeRate;
        par1 = p->m_SpecInv & 0x30;
        par2 = p->m_SymRate;
    } else if (const auto* p = GetQamPars()) {
        par0 = p->m_Annex & 0xF;
        par1 = p->m_Interleaving;
        par2 = p->m_SymRate;
    } else if (const auto* p = GetDvbTPars()) {
        par0 = p->m_CodeRate;
        par1 = (p->m_Bandwidth & 0xF) | (p->m_Constellation & 0xF0) | (p->m_GuardInterval & 0xF00) |
               (p->m_Interleaving & 0xF000) | (p->m_TransmissionMode & 0xF0000);
    } else if (const auto* p = std::get_if<ZqDemodParsAtsc>(&m_Pars)) {
        par0 = p->m_Constellation & 3;
    } else if (const auto* p = GetIqPars()) {
        par1 = p->m_SampleRate;
    } else if (const auto* p = GetS2Pars()) {
        par0 = p->m_CodeRate;
        par1 = (p->m_Pilots & 3) | (p->m_FecFrame & 0xC) | (p->m_SpecInv & 0x30);
        par2 = p->m_SymRate;
    } else if (m_ModType == ZQ_MOD_DVBT2 || m_ModType == ZQ_MOD_ISDBT || m_ModType == ZQ_MOD_IQ4807 ||
               m_ModType == ZQ_MOD_DVBC2) {
        return ZQAPI_E_NOT_SUPPORTED;
    } else {
        return ZQAPI_E_INVALID_MODTYPE;
    }
    return ZQAPI_OK;
}

}  // namespace Zqapi
