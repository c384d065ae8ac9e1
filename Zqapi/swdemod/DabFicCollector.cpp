#include "Zqapi/swdemod/DabFicCollector.h"

#include <algorithm>

namespace Zqapi {

namespace {

// EN 300 401 unequal error protection: {size in CU, protection level, bit rate in kbit/s} by index.
constexpr std::int16_t kUepTable[64][3] = {
    {16, 5, 32},   {21, 4, 32},   {24, 3, 32},   {29, 2, 32},   {35, 1, 32},   {24, 5, 48},   {29, 4, 48},
    {35, 3, 48},   {42, 2, 48},   {52, 1, 48},   {29, 5, 56},   {35, 4, 56},   {42, 3, 56},   {52, 2, 56},
    {32, 5, 64},   {42, 4, 64},   {48, 3, 64},   {58, 2, 64},   {70, 1, 64},   {40, 5, 80},   {52, 4, 80},
    {58, 3, 80},   {70, 2, 80},   {84, 1, 80},   {48, 5, 96},   {58, 4, 96},   {70, 3, 96},   {84, 2, 96},
    {104, 1, 96},  {58, 5, 112},  {70, 4, 112},  {84, 3, 112},  {104, 2, 112}, {64, 5, 128},  {84, 4, 128},
    {96, 3, 128},  {116, 2, 128}, {140, 1, 128}, {80, 5, 160},  {104, 4, 160}, {116, 3, 160}, {140, 2, 160},
    {168, 1, 160}, {96, 5, 192},  {116, 4, 192}, {140, 3, 192}, {168, 2, 192}, {208, 1, 192}, {116, 5, 224},
    {140, 4, 224}, {168, 3, 224}, {208, 2, 224}, {232, 1, 224}, {128, 5, 256}, {168, 4, 256}, {192, 3, 256},
    {232, 2, 256}, {280, 1, 256}, {160, 5, 320}, {208, 4, 320}, {280, 2, 320}, {192, 5, 384}, {280, 3, 384},
    {416, 1, 384}};

template <class V, class Key>
auto* FindRecord(V& list, Key&& same)
{
    auto it = std::find_if(list.begin(), list.end(), same);
    return it == list.end() ? nullptr : &*it;
}

template <class V, class R, class Key>
void Store(V& list, const R& record, Key&& same)
{
    if (auto* existing = FindRecord(list, same))
        *existing = record;
    else
        list.push_back(record);
}

}  // namespace

std::u16string DabFicCollector::DecodeLabel(int charset, const std::uint8_t* b)
{
    std::u16string out;
    if (charset == 0) {
        int n = 16;
        while (n > 0 && b[n - 1] == ' ')
            --n;
        // Characters of the EBU Latin set above 0x7F are taken as Latin-1: close enough for labels.
        for (int i = 0; i < n; ++i)
            out.push_back(static_cast<char16_t>(b[i]));
    } else if (charset == 6) {
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8)));
        while (!out.empty() && out.back() == u' ')
            out.pop_back();
    } else if (charset == 15) {
        int n = 16;
        while (n > 0 && b[n - 1] == ' ')
            --n;
        for (int i = 0; i < n && out.size() < 17;) {
            std::uint32_t c = b[i];
            int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
            if (extra < 0 || i + extra >= n + (extra == 0 ? 1 : 0)) {
                ++i;
                continue;  // a broken sequence is skipped
            }
            if (extra > 0)
                c &= 0x3F >> extra;
            for (int k = 1; k <= extra; ++k)
                c = (c << 6) | (b[i + k] & 0x3F);
            i += extra + 1;
            if (c >= 0x10000) {
                c -= 0x10000;
                out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
                out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
            } else {
                out.push_back(static_cast<char16_t>(c));
            }
        }
    }
    return out;
}

void DabFicCollector::Reset()
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    m_Counter = 0;
    m_EIdCount = m_Fig09Count = m_LabelCount = 0;
    m_EId = m_Ecc = m_TimeOffset = m_Fig09Flag = m_LabelEId = m_InterTableId = -1;
    m_Label.clear();
    m_SubChannels.clear();
    m_Services.clear();
    m_Languages.clear();
    m_Fec.clear();
    m_ServiceLabels.clear();
    m_ComponentLabels.clear();
}

std::uint32_t DabFicCollector::FibCount() const
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    return m_Counter;
}

void DabFicCollector::OnFib(const std::uint8_t* fib, std::int32_t, std::int32_t value2)
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    if (value2 == 0) {
        ++m_Counter;
        if (m_Counter % 8 == 0)
            Expire();
    }
    std::int32_t at = 0;
    while (at < 30) {
        const std::uint8_t header = fib[at];
        if (header == 0xFF)
            break;
        const std::int32_t length = header & 0x1F;
        if (at + length + 1 > 30)
            break;  // a FIG that would run past the FIB ends the walk
        const std::uint8_t* d = fib + at + 1;
        const int type = header >> 5;
        if (type == 0 && length > 0) {
            Fig0(d, length);
        } else if (type == 1 && length > 0) {
            const int charset = d[0] >> 4;
            const int ext = d[0] & 0x07;
            if (!(d[0] & 0x08)) {
                if (ext == 0 && length == 21) {
                    m_LabelEId = (d[1] << 8) | d[2];
                    m_LabelCount = m_Counter;
                    m_Label = DecodeLabel(charset, d + 3);
                } else if ((ext == 1 && length == 21) || (ext == 5 && length == 23)) {
                    ServiceLabel l{m_Counter, 0, ext == 5 ? 1 : 0, {}};
                    const int idBytes = ext == 5 ? 4 : 2;
                    for (int i = 0; i < idBytes; ++i)
                        l.sid = (l.sid << 8) | d[1 + i];
                    l.label = DecodeLabel(charset, d + 1 + idBytes);
                    Store(m_ServiceLabels, l, [&](const ServiceLabel& o) { return o.sid == l.sid && o.wide == l.wide; });
                } else if (ext == 4 && (length == 22 || length == 24)) {
                    // The id's width comes from the label's P/D bit; the length says how many bytes it has.
                    ComponentLabel l{m_Counter, 0, d[1] >> 7, d[1] & 0x0F, {}};
                    const int idBytes = length == 24 ? 4 : 2;
                    for (int i = 0; i < idBytes; ++i)
                        l.sid = (l.sid << 8) | d[2 + i];
                    l.label = DecodeLabel(charset, d + 2 + idBytes);
                    Store(m_ComponentLabels, l, [&](const ComponentLabel& o) {
                        return o.sid == l.sid && o.wide == l.wide && o.scids == l.scids;
                    });
                }
            }
        }
        at += length + 1;
    }
}

void DabFicCollector::Fig0(const std::uint8_t* d, std::int32_t length)
{
    if (d[0] & 0xC0)
        return;  // C/N or OE: next configuration or other ensemble
    const bool pd = (d[0] & 0x20) != 0;
    const int ext = d[0] & 0x1F;
    std::int32_t at = 1;
    switch (ext) {
    case 0:
        if (length == 5) {
            m_EId = (d[1] << 8) | d[2];
            m_EIdCount = m_Counter;
        }
        break;
    case 1:
        while (length - at >= 3) {
            SubChannel s{m_Counter, d[at] >> 2, ((d[at] & 3) << 8) | d[at + 1], 0, -1, -1, -1, -1, -1};
            if (d[at + 2] & 0x80) {
                if (length - at < 4)
                    break;
                s.longForm = 1;
                s.option = (d[at + 2] >> 4) & 7;
                s.protection = (d[at + 2] >> 2) & 3;
                s.size = ((d[at + 2] & 3) << 8) | d[at + 3];
                s.tableSwitch = 255;
                at += 4;
            } else {
                s.tableSwitch = (d[at + 2] >> 6) & 1;
                s.tableIndex = d[at + 2] & 0x3F;
                at += 3;
            }
            Store(m_SubChannels, s, [&](const SubChannel& o) { return o.subChId == s.subChId; });
        }
        break;
    case 2:
        while (at < length) {
            const int idBytes = pd ? 4 : 2;
            if (length - at < idBytes + 1)
                break;
            Service s{m_Counter, 0, pd ? 1 : 0, 0, 0, 0, {}};
            for (int i = 0; i < idBytes; ++i)
                s.sid = (s.sid << 8) | d[at + i];
            const std::uint8_t info = d[at + idBytes];
            s.local = info >> 7;
            s.caId = (info >> 4) & 7;
            s.numComponents = info & 0x0F;
            if (length - at < idBytes + 1 + 2 * s.numComponents)
                break;
            // A service record keeps the first 12 components.
            for (int c = 0; c < s.numComponents && c < 12; ++c)
                s.components[c] = static_cast<std::uint16_t>((d[at + idBytes + 1 + 2 * c] << 8) | d[at + idBytes + 2 + 2 * c]);
            at += idBytes + 1 + 2 * s.numComponents;
            s.numComponents = std::min(s.numComponents, 12);
            Store(m_Services, s, [&](const Service& o) { return o.sid == s.sid; });
        }
        break;
    case 5:
        while (at < length) {
            Language l{m_Counter, 0, 0, 0, 0};
            if (d[at] & 0x80) {
                if (length - at < 3)
                    break;
                l.longForm = 1;
                l.id = ((d[at] & 0x3F) << 8) | d[at + 1];
                l.language = d[at + 2];
                at += 3;
            } else {
                if (length - at < 2)
                    break;
                l.fic = (d[at] >> 6) & 1;
                l.id = d[at] & 0x3F;
                l.language = d[at + 1];
                at += 2;
            }
            Store(m_Languages, l,
                  [&](const Language& o) { return o.id == l.id && o.longForm == l.longForm && o.fic == l.fic; });
        }
        break;
    case 9:
        if (length >= 4) {
            const int v = d[1] & 0x3F;
            m_TimeOffset = (v & 0x20) ? -(v & 0x1F) : (v & 0x1F);
            m_Fig09Flag = d[1] >= 0x40 ? 1 : 0;
            m_Ecc = d[2];
            m_InterTableId = d[3];
            m_Fig09Count = m_Counter;
        }
        break;
    case 14:
        for (; at < length; ++at) {
            FecScheme f{m_Counter, d[at] >> 2, d[at] & 3};
            Store(m_Fec, f, [&](const FecScheme& o) { return o.subChId == f.subChId; });
        }
        break;
    default:
        break;
    }
}

void DabFicCollector::Expire()
{
    const std::uint32_t n = m_Counter;
    if (n - m_EIdCount > 40)
        m_EId = -1;
    if (n - m_Fig09Count > 410)
        m_Ecc = m_InterTableId = m_TimeOffset = m_Fig09Flag = -1;
    if (n - m_LabelCount > 410) {
        m_Label.clear();
        m_LabelEId = -1;
    }
    auto older = [n](std::uint32_t limit) { return [n, limit](const auto& r) { return n - r.count > limit; }; };
    std::erase_if(m_SubChannels, older(40));
    std::erase_if(m_Services, older(40));
    std::erase_if(m_Languages, older(410));
    std::erase_if(m_Fec, older(410));
    std::erase_if(m_ServiceLabels, older(410));
    std::erase_if(m_ComponentLabels, older(410));
}

void DabFicCollector::Export(ZqDabEnsembleInfo& out) const
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    out = ZqDabEnsembleInfo{};
    out.m_CountryId = m_EId < 0 ? -1 : (m_EId >> 12) & 0xF;
    out.m_EnsembleRef = m_EId < 0 ? -1 : m_EId & 0xFFF;
    out.m_Info1 = m_Ecc;
    out.m_Info2 = m_InterTableId;
    out.m_LabelInfo1 = m_TimeOffset;
    out.m_LabelInfo2 = m_Fig09Flag;
    if (m_LabelEId == m_EId)
        out.m_Label = m_Label;
    for (const Service& s : m_Services) {
        ZqDabService svc;
        svc.m_Info = s.caId;
        if (s.pd) {
            svc.m_CountryId = static_cast<std::int32_t>((s.sid >> 20) & 0xF);
            svc.m_Ecc = static_cast<std::int32_t>(s.sid >> 24);
            svc.m_ServiceRef = static_cast<std::int32_t>(s.sid & 0xFFFFF);
        } else {
            svc.m_CountryId = static_cast<std::int32_t>((s.sid >> 12) & 0xF);
            svc.m_Ecc = -1;
            svc.m_ServiceRef = static_cast<std::int32_t>(s.sid & 0xFFF);
        }
        svc.m_Info2 = s.local;
        for (const ServiceLabel& l : m_ServiceLabels)
            if (l.sid == s.sid && l.wide == s.pd) {
                svc.m_Label = l.label;
                break;
            }
        for (int c = 0; c < s.numComponents; ++c) {
            const std::uint16_t d = s.components[c];
            ZqDabComponent comp;
            comp.m_Tmid = d >> 14;
            comp.m_Ascty = comp.m_Dscty = comp.m_FidcId = comp.m_SubChId = comp.m_ScId = -1;
            std::int32_t key = -1;
            switch (comp.m_Tmid) {
            case 0:
                comp.m_Ascty = (d >> 8) & 0x3F;
                comp.m_SubChId = key = (d >> 2) & 0x3F;
                break;
            case 1:
                comp.m_Dscty = (d >> 8) & 0x3F;
                comp.m_SubChId = key = (d >> 2) & 0x3F;
                break;
            case 2:
                comp.m_Dscty = (d >> 8) & 0x3F;
                comp.m_FidcId = key = (d >> 2) & 0x3F;
                break;
            default:
                comp.m_ScId = key = (d >> 2) & 0xFFF;
                break;
            }
            comp.m_CaFlag = d & 1;
            comp.m_Primary = (d >> 1) & 1;
            for (const ComponentLabel& l : m_ComponentLabels)
                if (l.sid == s.sid && l.wide == s.pd && l.scids == c) {
                    comp.m_Label = l.label;
                    break;
                }
            comp.m_ExtraInfo = -1;
            for (const Language& l : m_Languages)
                if (l.id == key) {
                    comp.m_ExtraInfo = l.language;
                    break;
                }
            svc.m_Components.push_back(std::move(comp));
        }
        out.m_Services.push_back(std::move(svc));
    }
    for (const SubChannel& s : m_SubChannels) {
        if (out.m_SubChannels.count(s.subChId))
            continue;
        ZqDabSubChannel sc;
        sc.m_SubChId = s.subChId;
        sc.m_StartAddress = s.start;
        sc.m_LongForm = s.longForm;
        if (s.longForm) {
            static constexpr int kEepA[4] = {12, 8, 6, 4};
            static constexpr int kEepB[4] = {27, 21, 18, 15};
            sc.m_ProtLevel = s.protection + 1;
            sc.m_Option = s.option;
            sc.m_SizeCu = s.size;
            sc.m_BitRate = s.option == 0 ? s.size / kEepA[s.protection] * 8 : s.size / kEepB[s.protection] * 32;
            sc.m_TableIndex = -1;
        } else {
            if (s.tableIndex < 0 || s.tableIndex > 63)
                continue;
            sc.m_SizeCu = kUepTable[s.tableIndex][0];
            sc.m_ProtLevel = kUepTable[s.tableIndex][1];
            sc.m_BitRate = kUepTable[s.tableIndex][2];
            sc.m_Option = -1;
            sc.m_TableIndex = s.tableIndex;
        }
        sc.m_Info = -1;
        for (const FecScheme& f : m_Fec)
            if (f.subChId == s.subChId) {
                sc.m_Info = f.scheme;
                break;
            }
        out.m_SubChannels[s.subChId] = sc;
    }
}

}  // namespace Zqapi
