/*
 * Builds the adapter panel of the ribbon and carries values between its boxes and the parameter
 * records. OnCmdParam is the hub: with direction 0 it shows a record through the Show methods,
 * otherwise it reads the edited box, writes the value to the record and shows the corrected result
 * again. The address rows work through TypedUrl and MatchAlias, which tie the scheme box, the URL
 * box and the alias box together and read them as they stand, so the boxes must be filled before a
 * match is made. The element pointers are set by Create and cleared by Reset, and the Show methods
 * need them set. OnUpdateCmdUI derives enabled and ticked states from the records, and
 * CreatePanels orders the panels by slot.
 */
#include "Quillonview/app/HomeCategory.h"
#include "Quillonview/inputs/SourceUrl.h"

#include "Quillonview/app/GuiParams.h"
#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/app/RibbonValueFormat.h"
#include "Quillonview/foundation/WideFormat.h"

#include <algorithm>
#include <cmath>

// The position in this table is the item data of the channel box, so a chosen code indexes
// straight back into it. The frequencies are all different, so a frequency names at most one
// channel.
const DabChannel kDabChannels[41] = {
    {u"5A", 174.928},  {u"5B", 176.640},  {u"5C", 178.352},  {u"5D", 180.064},  {u"6A", 181.936},  {u"6B", 183.648},
    {u"6C", 185.360},  {u"6D", 187.072},  {u"7A", 188.928},  {u"7B", 190.640},  {u"7C", 192.352},  {u"7D", 194.064},
    {u"8A", 195.936},  {u"8B", 197.648},  {u"8C", 199.360},  {u"8D", 201.072},  {u"9A", 202.928},  {u"9B", 204.640},
    {u"9C", 206.352},  {u"9D", 208.064},  {u"10A", 209.936}, {u"10B", 211.648}, {u"10C", 213.360}, {u"10D", 215.072},
    {u"10N", 210.096}, {u"11A", 216.928}, {u"11B", 218.640}, {u"11C", 220.352}, {u"11D", 222.064}, {u"11N", 217.088},
    {u"12A", 223.936}, {u"12B", 225.648}, {u"12C", 227.360}, {u"12D", 229.072}, {u"12N", 224.096}, {u"13A", 230.784},
    {u"13B", 232.496}, {u"13C", 234.208}, {u"13D", 235.776}, {u"13E", 237.488}, {u"13F", 239.200},
};

namespace {

void FillCombo(RibbonElement* combo, const ChoiceList& list, int32_t code)
{
    // Texts and codes are refilled together, because ChosenCode reads the code at the position of
    // the selected text. A code that is not in the list leaves the combo without a selection: with
    // codes 0, 1 and 2, code 2 selects the third item and code 7 selects none.
    combo->items.clear();
    combo->itemData.clear();
    combo->selected = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        combo->items.push_back(list[i].text);
        combo->itemData.push_back(list[i].code);
        if (list[i].code == code)
            combo->selected = int32_t(i);
    }
}

// The code of the combo's selected item, or `none` without a selection.
int32_t ChosenCode(const RibbonElement* combo, int32_t none)
{
    // The bound is itemData and not items, because a combo can hold texts without codes, as the
    // scheme boxes do after ShowIpSchemes.
    if (combo == nullptr || combo->selected < 0 || size_t(combo->selected) >= combo->itemData.size())
        return none;
    return combo->itemData[size_t(combo->selected)];
}

}  // namespace

// Besides dropping the pointers to the elements, clearing m_adapter is what allows Create to build
// the panel again. Until it has done so, the Show methods have no boxes to write to.
void AdapterPanel::Reset()
{
    PanelBase::Reset();
    m_adapterButton.Detach();
    m_adapter = m_scheme = m_url = m_scheme2 = m_url2 = m_alias = m_aliasButton = nullptr;
    m_channel = m_frequency = m_bandwidth = m_inversion = m_symbolRate = m_standard = m_constellation = nullptr;
    m_plp = m_isi = m_segments = m_subChannel = m_lnb = m_vlan = m_vlan2 = nullptr;
    m_urlLabel = m_url2Label = nullptr;
}

// Builds the elements once: a second call finds m_adapter set, takes over the owner and returns.
// The addresses of the added elements are kept in members, so elements must stay where they are
// while more are added.
bool AdapterPanel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    if (m_adapter != nullptr)
        return true;
    m_adapter = &AddButton(RibbonIds::kSelectAdapter, u"Select adapter", 26, true);
    m_adapter->popup = true;
    m_adapter->textBeside = true;
    m_adapterButton.Attach(*m_adapter);
    RibbonElement& ipMode = AddCombo(RibbonIds::kIpMode, 75, u"IP mode", false, 0x20002);
    ipMode.items = {u"Normal", u"Seamless"};
    // The codes differ from the positions: "Seamless" is item 1 but code 2. The mode must
    // therefore be looked up by code, as ShowIpMode and ChosenCode do.
    ipMode.itemData = {0, 2};
    ipMode.selected = 0;
    AddButton(RibbonIds::kAdapterInfo, u"Info", 17, true, 0x10000);
    AddSeparator(0x40);
    AddButton(RibbonIds::kOpenFile, u"Open", 12, true, 0x40, u"Open this file for analysis");
    AddCheckBox(RibbonIds::kLayerAlp, u"ALP", 0x100800);
    AddCheckBox(RibbonIds::kLayerRoute, u"ROUTE/MMT", 0x100800);
    AddCheckBox(RibbonIds::kLayerStltp, u"STLTP", 0x100800);
    // Three columns: the labels, the boxes (scheme and address on one row), the alias button.
    AddSeparator(0x2);
    AddLabel(u"Alias", 0x16);
    m_urlLabel = &AddLabel(u"URL", 0x6);
    m_url2Label = &AddLabel(u"URL2", 0xE);
    AddColumnBreak(0x2);
    m_alias = &AddCombo(RibbonIds::kAlias, 305, u"", false, 0x16);
    m_scheme = &AddCombo(RibbonIds::kScheme, 39, u"", false, 0x6);
    // The texts include "://", because TypedUrl puts the selected one directly in front of the
    // address and SelectScheme compares with the whole text.
    m_scheme->items = {u"udp://", u"rtp://", u"depi://"};
    m_scheme->selected = 0;
    m_scheme->rowWithNext = true;
    m_url = &AddCombo(RibbonIds::kUrl, 250, u"", true, 0x6);
    m_scheme2 = &AddCombo(RibbonIds::kScheme2, 39, u"", false, 0xE);
    m_scheme2->items = {u"udp://", u"rtp://", u"depi://"};
    m_scheme2->rowWithNext = true;
    m_url2 = &AddCombo(RibbonIds::kUrl2, 250, u"", true, 0xE);
    AddColumnBreak(0x16);
    m_aliasButton = &AddButton(RibbonIds::kEditAliases, u"", 21, false, 0x16, u"Add to aliases");
    AddSeparator(0x40000);
    m_vlan = &AddEdit(RibbonIds::kVlanId, 75, u"VLAN ID", 0x40000);
    m_vlan2 = &AddEdit(RibbonIds::kVlanId2, 75, u"Sec VLAN ID", 0xC0000);
    AddCheckBox(RibbonIds::kVlanEnable, u"", 0x40000);
    AddCheckBox(RibbonIds::kVlanEnable2, u"", 0xC0000);

    // Receiver tuning: each element carries 0x1000 (an RF record) and the bit of its parameter.
    AddSeparator(0x1000);
    // The mask 0x3000 is the record bit 0x1000 with 0x2000 for the channel; the frequency's 0x5000
    // is 0x1000 with 0x4000.
    m_channel = &AddCombo(RibbonIds::kDabChannel, 85, u"Channel", false, 0x3000);
    m_frequency = &AddEdit(RibbonIds::kFrequency, 100, u"Frequency", 0x5000);
    m_bandwidth = &AddCombo(RibbonIds::kBandwidth, 85, u"Bandwidth", false, 0x40001000);
    m_inversion = &AddCombo(RibbonIds::kInversion, 85, u"Spectral inversion", false, 0x100000001000);
    AddCheckBox(RibbonIds::kSymbolRateAuto, u"Autodetect Sym Rate", 0x80001000);
    m_symbolRate = &AddEdit(RibbonIds::kSymbolRate, 100, u"Sym Rate", 0x100001000);
    AddGauge(RibbonIds::kSymbolRateSearch, 100, u"Sym Rate", u"Searching...", 0x200001000);
    AddSeparator(0x400001000);
    m_standard = &AddCombo(RibbonIds::kStandard, 85, u"Standard", false, 0x800001000);
    m_constellation = &AddCombo(RibbonIds::kConstellation, 85, u"Constellation", false, 0x1000001000);
    m_plp = &AddEdit(RibbonIds::kPlpId, 100, u"PLP ID", 0x2000001000);
    m_isi = &AddEdit(RibbonIds::kIsiId, 100, u"ISI ID", 0x4000001000);
    m_segments = &AddCombo(RibbonIds::kSegments, 85, u"Num. segments", false, 0x8000001000);
    m_subChannel = &AddCombo(RibbonIds::kSubChannel, 85, u"Sub-channel", false, 0x10000001000);
    // From here on the masks leave out 0x1000: the separator, the LNB box and the antenna power
    // box carry a single bit each.
    AddSeparator(0x20000000000);
    m_lnb = &AddCombo(RibbonIds::kLnb, 85, u"LNB", false, 0x40000000000);
    AddCheckBox(RibbonIds::kAntennaPower, u"Antenna power", 0x80000000000);
    return true;
}

// ---- receiver tuning --------------------------------------------------------------------------

void AdapterPanel::ShowRfParams(GuiParamsRf& r)
{
    // A DAB receiver's record tunes DAB (standard 15); one that named another standard loses its
    // symbol rate with it.
    if (r.Kind() == GuiParams::kDabRf && r.m_standard != 15) {
        r.m_standard = 15;
        r.m_symbolRate = -1.0;
        r.Normalise();
    }
    // The correction comes before any box is filled, so that the boxes show what the record ends
    // up holding and not a value that is about to be replaced.
    if (!r.IsValid())
        r.Normalise();
    SetRibbonEditNumber(m_frequency, r.m_frequency, u"%.3f MHz");
    ChoiceList list;
    if (r.HasCap(Adapter::DescriptionHw::kCapRxDab)) {
        m_channel->items.clear();
        m_channel->itemData.clear();
        m_channel->selected = -1;
        for (size_t i = 0; i < std::size(kDabChannels); ++i) {
            m_channel->items.emplace_back(kDabChannels[i].name);
            m_channel->itemData.push_back(int32_t(i));
            // The comparison is exact, so 174.928 selects 5A while 174.930 selects no channel and
            // falls to the "- -" item.
            if (kDabChannels[i].frequencyMhz == r.m_frequency) {
                m_channel->selected = int32_t(i);
                r.m_dabChannel = kDabChannels[i].name;
                r.m_dabFrequency = kDabChannels[i].frequencyMhz;
            }
        }
        // The "- -" entry stands for a frequency off the channel table. It goes last so that the
        // positions before it stay equal to the table indexes: with 41 channels it is item 41, and
        // its code -1 makes OnCmdParam ignore it as a choice.
        m_channel->items.emplace_back(u"- -");
        m_channel->itemData.push_back(-1);
        if (m_channel->selected < 0)
            m_channel->selected = int32_t(m_channel->items.size()) - 1;
    }
    // From here a box is filled when the record has the parameter; otherwise it keeps its former
    // content.
    if (r.HasBandwidth()) {
        r.GetBandwidthList(list);
        FillCombo(m_bandwidth, list, r.m_bandwidth);
    }
    if (r.HasSymbolRate())
        SetRibbonEditNumber(m_symbolRate, r.m_symbolRate, u"%.2f MBd");
    if (r.HasStandard()) {
        GetRfStandardList(r, list);
        FillCombo(m_standard, list, r.m_standard);
    }
    if (r.HasConstellation()) {
        r.GetConstellationList(list);
        FillCombo(m_constellation, list, r.m_constellation);
    }
    if (r.UsesPlpId())
        SetRibbonEditInt(m_plp, uint32_t(r.m_plpId));
    // The ISI ID has no field of its own: it shares m_plpId with the PLP ID, and an edit in either
    // box ends in SetPlpId.
    if (r.HasIsiId())
        SetRibbonEditInt(m_isi, uint32_t(r.m_plpId));
    if (r.HasSegments()) {
        r.GetSegmentsList(list);
        FillCombo(m_segments, list, r.m_segments);
    }
    if (r.HasSubChannel()) {
        r.GetSubChannelList(list);
        FillCombo(m_subChannel, list, r.m_subChannel);
    }
    if (r.HasSpectralInversion()) {
        GetInversionList(list);
        // Any code other than 2 or 3 is shown as 1, so a stored 0 still selects an entry if the
        // list has code 1. The record itself keeps its value.
        FillCombo(m_inversion, list, r.m_spectralInversion == 2 || r.m_spectralInversion == 3 ? r.m_spectralInversion : 1);
    }
    if (r.HasLnb()) {
        r.GetLnbList(list);
        FillCombo(m_lnb, list, r.m_lnb);
    }
    if (RibbonElement* power = Find(RibbonIds::kAntennaPower))
        power->checked = r.m_antennaPower;
}

// Shows an ATSC 3.0 receiver in the same frequency, bandwidth and inversion boxes that
// ShowRfParams uses, since one panel serves both kinds of record. The inversion box is filled just
// for receivers without kCapAutoInversion.
void AdapterPanel::ShowAtsc3RfParams(GuiParamsAtsc3Rf& r)
{
    if (!r.IsValid())
        r.Normalise();
    SetRibbonEditNumber(m_frequency, r.m_frequency, u"%.3f MHz");
    ChoiceList list;
    if (r.HasBandwidth()) {
        GetAtsc3BandwidthList(list);
        FillCombo(m_bandwidth, list, r.m_bandwidth);
    }
    if (!r.HasCap(Adapter::DescriptionHw::kCapAutoInversion)) {
        GetInversionList(list);
        FillCombo(m_inversion, list, r.m_spectralInversion == 2 || r.m_spectralInversion == 3 ? r.m_spectralInversion : 1);
    }
}

// Words the refusal for the user. The limits are named when GetTunerRange can supply them; a
// record without a hardware adapter gets the short text.
std::u16string AdapterPanel::FrequencyRefusal(const GuiParamsHw& r, double mhz)
{
    double minimum = 0.0, maximum = 0.0;
    if (!r.GetTunerRange(minimum, maximum))
        return FormatWide(u"Frequency %.3f MHz refused", mhz);
    return FormatWide(u"Frequency %.3f MHz refused: outside the receiver's range of %.3f to %.3f MHz", mhz, minimum,
                      maximum);
}

// Takes the typed frequency into the record and returns the refusal text. An empty text means
// there is nothing to report: no record, an unchanged value or an accepted one.
std::u16string AdapterPanel::ApplyFrequency(GuiParamsRf* r)
{
    const double mhz = GetRibbonEditNumber(m_frequency);
    if (r == nullptr || mhz == r->m_frequency)
        return {};
    if (!r->IsValidFrequency(mhz)) {
        // A frequency outside the tuner's range is refused and said so, not stored and normalised:
        // normalising would tune the receiver to the middle of its range, a frequency nobody typed.
        SetRibbonEditNumber(m_frequency, r->m_frequency, u"%.3f MHz");
        return FrequencyRefusal(*r, mhz);
    }
    r->m_frequency = mhz;
    if (!r->IsValid())
        r->Normalise();
    // This runs after normalising, so the channel is that of the frequency the record finally
    // holds. ShowRfParams does the same just for receivers with kCapRxDab; here it is done for
    // every record.
    for (const DabChannel& channel : kDabChannels)
        if (channel.frequencyMhz == r->m_frequency) {
            r->m_dabChannel = channel.name;
            r->m_dabFrequency = channel.frequencyMhz;
            break;
        }
    ShowRfParams(*r);
    return {};
}

void AdapterPanel::ShowAtsc3IpParams(const std::u16string& address, int32_t bandwidth)
{
    ChoiceList bandwidths;
    GetAtsc3BandwidthList(bandwidths);
    if (m_bandwidth != nullptr)
        FillCombo(m_bandwidth, bandwidths, bandwidth);
    m_scheme->items = {u"udp://"};
    m_scheme->itemData.assign(1, 0);
    m_scheme->selected = 0;
    m_scheme->text = m_scheme->items[0];
    m_url->text = address;
    Alias alias;
    IpEndpoint primary;
    // The scheme and URL boxes are already filled at this point, which MatchAlias relies on. The
    // call is made for its effect on the boxes, so the alias and endpoint it returns are dropped.
    // Without an address there is nothing to match, and the alias box is cleared.
    if (!address.empty())
        MatchAlias(alias, primary);
    else
        ShowAliasFound(false, {});
}

// Keeps the record just when its kind is kIp or kOtt and holds null for the others, including
// SMPTE 2110, although that class derives from GuiParamsIp as well. Users of params must therefore
// expect null.
RibbonCmdParamIp::RibbonCmdParamIp(GuiParams* current, std::vector<Alias> aliasList)
    : RibbonCmdParam(kKind),
      params(current && (current->Kind() == GuiParams::kIp || current->Kind() == GuiParams::kOtt) ? current : nullptr),
      aliases(std::move(aliasList))
{
}

void AdapterPanel::ShowIpMode(const GuiParamsIp& r)
{
    RibbonElement* mode = Find(RibbonIds::kIpMode);
    if (mode == nullptr)
        return;
    // The selection is cleared first, so a mode the box does not offer leaves it empty: mode 2
    // selects item 1, while mode 1 selects nothing.
    mode->selected = -1;
    for (size_t i = 0; i < mode->itemData.size(); ++i)
        if (mode->itemData[i] == r.m_ipMode)
            mode->selected = int32_t(i);
}

// Splits one signed number over two elements: the magnitude is the VLAN id and a negative sign
// means switched off. 100 shows as 100 with the box ticked, -100 as 100 with the box clear.
void AdapterPanel::ShowVlan(const GuiParamsIp& r)
{
    SetRibbonEditInt(m_vlan, uint32_t(std::abs(r.m_vlanId)));
    SetRibbonEditInt(m_vlan2, uint32_t(std::abs(r.m_vlanId2)));
    if (RibbonElement* on = Find(RibbonIds::kVlanEnable))
        on->checked = r.m_vlanId >= 0;
    if (RibbonElement* on = Find(RibbonIds::kVlanEnable2))
        on->checked = r.m_vlanId2 >= 0;
}

void AdapterPanel::ShowSmpte2110Params(const GuiParamsSmpte2110& r, const std::vector<std::u16string>& videoHistory,
                                       const std::vector<std::u16string>& audioHistory)
{
    const auto fill = [](RibbonElement* scheme, RibbonElement* url, const IpEndpoint& address,
                         const std::vector<std::u16string>& history) {
        scheme->items = {u"rtp://"};
        scheme->itemData.assign(1, 0);
        scheme->selected = 0;
        scheme->text = scheme->items[0];
        url->items.clear();
        // Each history entry is parsed and listed as plain address text, because the scheme box
        // already holds the scheme. Entries that do not parse are left out of the list.
        for (const std::u16string& text : history) {
            IpEndpoint e;
            if (IpEndpoint::Parse(text, e))
                url->items.push_back(e.GetAddressText());
        }
        // An address of all zeros counts as not set and shows as an empty box.
        url->text = address.m_address != Ipv4Address{} ? address.GetAddressText() : std::u16string();
    };
    fill(m_scheme, m_url, r.m_address, videoHistory);
    fill(m_scheme2, m_url2, r.m_address2, audioHistory);
    m_urlLabel->label = u"Video";
    m_url2Label->label = u"Audio";
    Alias alias;
    MatchAliasPair(r.m_address, r.m_address2, alias);
}

// Looks for an alias that covers both endpoints and shows the outcome in the alias box. Unlike
// MatchAlias it works from the endpoints passed in and leaves the scheme and URL boxes alone.
// Without a match the caller's alias is replaced by an empty one, so no earlier alias lingers
// there.
bool AdapterPanel::MatchAliasPair(const IpEndpoint& first, const IpEndpoint& second, Alias& alias)
{
    Alias found;
    const bool matched = FindAliasByEndpointPair(first, second, m_aliases, found);
    alias = matched ? found : Alias();
    ShowAliasFound(matched, found.GetName());
    return matched;
}

void AdapterPanel::ShowPcapParams(GuiParamsPcap& r)
{
    // The scheme and the URL must be set before MatchAlias, which reads the address back from
    // these two boxes.
    SelectScheme(r.m_address.m_protocol);
    m_url->text = r.m_address.m_address != Ipv4Address{} ? r.m_address.GetAddressText() : std::u16string();
    Alias alias;
    IpEndpoint primary;
    MatchAlias(alias, primary);
    r.m_alias = alias;
    // The flag is set whether or not an alias was found, unlike for SMPTE 2110 records, where it
    // takes the result of the match.
    r.m_flag = true;
}

// Puts the full list of schemes back after a record that narrowed it. The codes go too, since the
// narrowed list left a single one behind, and a selection beyond the list falls back to the first
// entry.
void AdapterPanel::ShowIpSchemes()
{
    for (RibbonElement* scheme : {m_scheme, m_scheme2}) {
        scheme->items = {u"udp://", u"rtp://", u"depi://"};
        scheme->itemData.clear();
        if (scheme->selected >= int32_t(scheme->items.size()))
            scheme->selected = 0;
    }
}

std::u16string AdapterPanel::TypedUrl2() const
{
    const std::u16string& text = m_url2->text;
    if (text.empty() || text.find(u"://") != std::u16string::npos)
        return text;
    const std::u16string scheme = m_scheme2->selected >= 0 && size_t(m_scheme2->selected) < m_scheme2->items.size()
                                      ? m_scheme2->items[size_t(m_scheme2->selected)]
                                      : u"rtp://";
    return scheme + text;
}

std::u16string AdapterPanel::TypedUrl() const
{
    std::u16string text = m_url->text;
    // An empty box gives an empty result and not a bare scheme, so callers can tell that nothing
    // was typed.
    if (text.empty())
        return {};
    if (text.find(u"://") != std::u16string::npos)
        return text;
    const std::u16string scheme = m_scheme->selected >= 0 && size_t(m_scheme->selected) < m_scheme->items.size()
                                      ? m_scheme->items[size_t(m_scheme->selected)]
                                      : u"udp://";
    return scheme + text;
}

// Keeps a list of recent addresses, newest first, without duplicates and with at most kMaxHistory
// entries. Adding C to A, B, C gives C, A, B. The text must not refer to an entry of the list
// itself, because the entries move before it is inserted.
void AdapterPanel::AddRecentUrl(const std::u16string& text, int32_t history)
{
    if (text.empty())
        return;
    // History 0 belongs to the URL box; any other number means the second list, which does not
    // refresh that box.
    auto& list = m_history[history == 0 ? 0 : 1];
    list.erase(std::remove(list.begin(), list.end(), text), list.end());
    list.insert(list.begin(), text);
    if (list.size() > kMaxHistory)
        list.resize(kMaxHistory);
    if (history == 0)
        ShowHistory();
}

void AdapterPanel::ShowHistory()
{
    // The URL box lists the addresses without their scheme (the scheme box holds that).
    m_url->items.clear();
    for (const std::u16string& url : m_history[0]) {
        const size_t sep = url.find(u"://");
        m_url->items.push_back(sep == std::u16string::npos ? url : url.substr(sep + 3));
    }
}

void AdapterPanel::SetAliasList(const std::vector<Alias>& aliases)
{
    m_aliases = aliases;
    m_alias->items.clear();
    for (const Alias& alias : m_aliases)
        m_alias->items.push_back(alias.GetName());
    // The old selection was a position in the former list and could now point at a different
    // alias, so it is cleared until a match sets it again.
    m_alias->selected = -1;
}

std::u16string AdapterPanel::SelectedAliasName() const
{
    if (m_alias->selected < 0 || size_t(m_alias->selected) >= m_alias->items.size())
        return {};
    return m_alias->items[size_t(m_alias->selected)];
}

void AdapterPanel::SelectScheme(int32_t protocol)
{
    const std::u16string wanted = IpEndpoint::ProtocolName(protocol) + u"://";
    // The first entry is the fallback when the box does not offer the protocol, as can happen
    // while the list is narrowed to one scheme.
    m_scheme->selected = 0;
    for (size_t i = 0; i < m_scheme->items.size(); ++i)
        if (m_scheme->items[i] == wanted)
            m_scheme->selected = int32_t(i);
}

// Shows the result of an alias search in the alias box and the button beside it. The first item
// with the name is selected, and the button's image and tooltip change together between editing
// and adding aliases.
void AdapterPanel::ShowAliasFound(bool found, const std::u16string& name)
{
    m_alias->selected = -1;
    if (found)
        for (size_t i = 0; i < m_alias->items.size(); ++i)
            if (m_alias->items[i] == name) {
                m_alias->selected = int32_t(i);
                break;
            }
    m_aliasButton->image = found ? 20 : 21;
    m_aliasButton->tooltip = found ? u"Edit aliases" : u"Add to aliases";
}

// Parses the typed address and searches the alias list for it, returning the endpoint in primary.
// The address is tried with the scheme in front first, then as the bare text of the URL box.
bool AdapterPanel::MatchAlias(Alias& alias, IpEndpoint& primary)
{
    if (!IpEndpoint::Parse(TypedUrl(), primary))
        IpEndpoint::Parse(m_url->text, primary);
    Alias found;
    if (FindAliasByEndpoint(primary, m_aliases, found)) {
        alias = found;
        ShowAliasFound(true, found.GetName());
        return true;
    }
    alias = Alias();
    // Without an alias the address is rewritten in its standard form: a full URL typed into the
    // URL box is split, its protocol going to the scheme box and its address text staying. The
    // test keeps text that gave no address as the user typed it.
    if (!m_url->text.empty() && primary.m_address != Ipv4Address{}) {
        SelectScheme(primary.m_protocol);
        m_url->text = primary.GetAddressText();
    }
    ShowAliasFound(false, {});
    return false;
}

// Goes the opposite way to MatchAlias: the alias chosen by name fills the scheme and URL boxes.
// When the name is unknown, primary and alias are left untouched and the caller has to handle the
// false result.
bool AdapterPanel::SelectAliasByName(IpEndpoint& primary, Alias& alias)
{
    Alias found;
    if (!FindAliasByName(SelectedAliasName(), m_aliases, found)) {
        ShowAliasFound(false, {});
        return false;
    }
    IpEndpoint second;
    bool hasSecond = false;
    // An alias may hold two endpoints; the first one is used and the second is dropped.
    found.GetEndpoints(primary, second, hasSecond);
    SelectScheme(primary.m_protocol);
    m_url->text = primary.GetAddressText();
    alias = found;
    ShowAliasFound(true, found.GetName());
    return true;
}

// Sorts by record type and command id. Direction 0 means the program's record changed and is to be
// shown; an edit arrives with another direction and is written into the record. Tuning records are
// handled first, and every path of that branch returns, so the code after it does not see them.
void AdapterPanel::OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record)
{
    if (auto* tune = dynamic_cast<RibbonCmdParamTune*>(record)) {
        GuiParamsRf* r = tune->params;
        // The lock is handled before the record pointers are tested, because it concerns just the
        // frequency box and must work for either kind of receiver record.
        if (id == RibbonIds::kFrequencyLock) {
            m_frequency->enabled = !tune->frequencyLocked;
            return;
        }
        if (tune->atsc3 != nullptr) {
            if (direction == 0)
                ShowAtsc3RfParams(*tune->atsc3);
            return;
        }
        if (r == nullptr)
            return;
        // The program's record changed: show it.
        if (direction == 0) {
            ShowRfParams(*r);
            return;
        }
        // Shows the record again after an edit, since correcting one value can change others and
        // can change which parameters apply. The category's owner is then told, if there is one,
        // that the state changed.
        auto refresh = [this, r] {
            ShowRfParams(*r);
            if (Owner() && Owner()->Owner())
                Owner()->Owner()->StateChanged();
        };
        switch (id) {
        case RibbonIds::kFrequency:
            tune->refusal = ApplyFrequency(r);
            return;
        case RibbonIds::kDabChannel: {
            const int32_t index = ChosenCode(m_channel, -1);
            if (index < 0 || size_t(index) >= std::size(kDabChannels))
                return;   // "- -"
            if (kDabChannels[index].frequencyMhz == r->m_dabFrequency)
                return;
            // The channel is applied by way of the frequency box, so it passes the same range test
            // as a typed frequency, and a refusal puts the record's frequency back in the box.
            SetRibbonEditNumber(m_frequency, kDabChannels[index].frequencyMhz, u"%.3f MHz");
            tune->refusal = ApplyFrequency(r);
            return;
        }
        case RibbonIds::kBandwidth:
        case RibbonIds::kConstellation:
        case RibbonIds::kSegments:
        case RibbonIds::kSubChannel:
        case RibbonIds::kLnb: {
            // These five boxes differ just in the field they edit, so the field is picked by id
            // and the rest is shared; the last alternative is the LNB.
            RibbonElement* combo = Find(id);
            int32_t* field = id == RibbonIds::kBandwidth       ? &r->m_bandwidth
                             : id == RibbonIds::kConstellation ? &r->m_constellation
                             : id == RibbonIds::kSegments      ? &r->m_segments
                             : id == RibbonIds::kSubChannel    ? &r->m_subChannel
                                                               : &r->m_lnb;
            // The current value is the fallback, so a box without a selection counts as no change.
            const int32_t code = ChosenCode(combo, *field);
            if (code == *field)
                return;
            *field = code;
            if (!r->IsValid())
                r->Normalise();
            refresh();
            return;
        }
        case RibbonIds::kStandard: {
            const int32_t code = ChosenCode(m_standard, r->m_standard);
            if (code == r->m_standard)
                return;
            r->m_standard = code;
            if (!r->IsValid()) {
                // The symbol rate is cleared just when the new standard makes the record invalid,
                // and before normalising, so that the rate of the old standard is not carried into
                // the correction.
                r->m_symbolRate = -1.0;
                r->Normalise();
            }
            refresh();
            return;
        }
        case RibbonIds::kPlpId:
        case RibbonIds::kIsiId: {
            const int32_t value = GetRibbonEditInt(id == RibbonIds::kPlpId ? m_plp : m_isi);
            if (value == r->m_plpId)
                return;
            // The result of SetPlpId is not used, because refresh shows whichever id the record
            // holds afterwards.
            r->SetPlpId(value);
            refresh();
            return;
        }
        case RibbonIds::kSymbolRate: {
            const double rate = GetRibbonEditNumber(m_symbolRate);
            if (rate == r->m_symbolRate && !std::isnan(rate))
                return;
            r->m_symbolRate = rate;
            const bool keep = r->HasCap(Adapter::DescriptionHw::kCapAutoSymbolRate) && r->m_standard == 9;
            if (!r->IsValid() && !keep)
                r->Normalise();
            refresh();
            return;
        }
        case RibbonIds::kAntennaPower:
            // The record's flag is flipped and the check box is not read; refresh then sets the
            // box from the record.
            r->m_antennaPower = !r->m_antennaPower;
            r->Normalise();
            refresh();
            return;
        default:
            return;
        }
    }
    if ((id == RibbonIds::kSmpte2110Address || id == RibbonIds::kSmpte2110Address2) && record &&
        record->kind == RibbonCmdParamSmpte2110::kKind) {
        // Both rows as typed: a row that does not parse keeps the record's address.
        auto& r = static_cast<RibbonCmdParamSmpte2110&>(*record);
        if (r.params == nullptr)
            return;
        // Parsing goes into local endpoints, so that the record is assigned just after a row has
        // parsed.
        IpEndpoint video, audio;
        if (IpEndpoint::Parse(TypedUrl(), video))
            r.params->m_address = video;
        if (IpEndpoint::Parse(TypedUrl2(), audio))
            r.params->m_address2 = audio;
        // The pair names an alias of two addresses, or none.
        Alias alias;
        r.params->m_flag = MatchAliasPair(r.params->m_address, r.params->m_address2, alias);
        r.params->m_alias = alias;
        return;
    }
    if ((id == RibbonIds::kPcapAddress || id == RibbonIds::kPcapAlias) && record &&
        record->kind == RibbonCmdParamPcap::kKind) {
        // The flow to take from the capture: the typed address, or the address of the alias
        // chosen (the default address when there is no such alias); the record takes the alias.
        auto& r = static_cast<RibbonCmdParamPcap&>(*record);
        if (r.params == nullptr)
            return;
        Alias alias;
        IpEndpoint primary;
        if (id == RibbonIds::kPcapAddress)
            MatchAlias(alias, primary);
        else if (!SelectAliasByName(primary, alias))
            primary = IpEndpoint();
        r.params->SetAddress(primary);
        r.params->m_alias = alias;
        r.params->m_flag = true;
        return;
    }
    // Updates the list behind the adapter button. A null list leaves the button's present adapters
    // in place and changes just the input kind.
    if (id == RibbonIds::kAdapterList && record && record->kind == RibbonCmdParamAdp::kKind) {
        const auto& r = static_cast<const RibbonCmdParamAdp&>(*record);
        m_adapterButton.SetInputKind(r.inputKind);
        if (r.adapters != nullptr)
            m_adapterButton.SetAdapters(r.adapters);
        return;
    }
    if (id == RibbonIds::kSelectAdapter && record && record->kind == RibbonCmdParamAdp::kKind && direction == 0) {
        const auto& r = static_cast<const RibbonCmdParamAdp&>(*record);
        m_adapterButton.SetInputKind(r.inputKind);
        // A name without an adapter is merely written on the button; in the other cases the button
        // gets the selection, which may be empty.
        if (r.adapter || r.adapterName.empty())
            m_adapterButton.SetSelection(r.adapter, r.sourceText);
        else
            m_adapter->text = r.adapterName;
        m_hasDevice = r.hasDevice;
        m_history[0] = r.urlHistory;
        // The stored history may be longer than the box keeps, so it is cut to the limit
        // AddRecentUrl maintains.
        if (m_history[0].size() > kMaxHistory)
            m_history[0].resize(kMaxHistory);
        ShowHistory();
        if (r.aliasesValid)
            SetAliasList(r.aliases);
        else if (!r.aliasNames.empty())
            m_alias->items = r.aliasNames;
        // The address rows as a network record has them; an ATSC 3.0 or SMPTE 2110 record narrows
        // the schemes, and the SMPTE 2110 one names its rows "Video" and "Audio".
        m_urlLabel->label = u"URL";
        m_url2Label->label = u"URL2";
        // Kinds 5 and 6 are kAtsc3Ip and kAtsc3File. The full scheme list must be back before the
        // branches below, because they select a scheme by searching the box.
        if (r.recordKind != 5 && r.recordKind != 6 && r.recordKind != GuiParams::kSmpte2110)
            ShowIpSchemes();
        if (r.recordKind == 5 || r.recordKind == 6) {
            ShowAtsc3IpParams(r.atsc3Address, r.atsc3Bandwidth);
            return;
        }
        if (r.recordKind == GuiParams::kSmpte2110 && r.smpte2110 != nullptr) {
            ShowSmpte2110Params(*r.smpte2110, r.urlHistory, r.urlHistory2);
            return;
        }
        if (r.params != nullptr && r.params->Kind() == GuiParams::kPcap) {
            ShowPcapParams(static_cast<GuiParamsPcap&>(*r.params));
            return;
        }
        // The source text of a network source goes to the URL box without its scheme; a hardware
        // port's URL is no address.
        const size_t sep = r.sourceText.find(u"://");
        if (r.recordKind == 1 && sep != std::u16string::npos && !SourceUrl::IsHardware(r.sourceText)) {
            const std::u16string scheme = r.sourceText.substr(0, sep);
            for (size_t i = 0; i < m_scheme->items.size(); ++i)
                if (m_scheme->items[i] == scheme + u"://")
                    m_scheme->selected = int32_t(i);
            m_url->text = r.sourceText.substr(sep + 3);
            Alias alias;
            IpEndpoint primary;
            // Called for its effect on the alias box and the address boxes; the returned values
            // are not used.
            MatchAlias(alias, primary);
        }
        // An IP record's IP mode and VLAN boxes show its own.
        if (r.params != nullptr && r.params->Kind() == GuiParams::kIp) {
            const auto& ip = static_cast<const GuiParamsIp&>(*r.params);
            ShowIpMode(ip);
            ShowVlan(ip);
        }
        return;
    }
    if (auto* ipRecord = dynamic_cast<RibbonCmdParamIp*>(record); ipRecord && id == RibbonIds::kIpMode) {
        // The chosen mode goes into the record; its second address row follows with the group mask.
        auto* ip = ipRecord->params != nullptr && ipRecord->params->Kind() == GuiParams::kIp
                       ? static_cast<GuiParamsIp*>(ipRecord->params)
                       : nullptr;
        if (ip == nullptr)
            return;
        // Without a selection the record keeps its mode, and ShowIpMode then puts the box back in
        // line with the record.
        const int32_t mode = ChosenCode(Find(RibbonIds::kIpMode), ip->m_ipMode);
        if (mode != ip->m_ipMode)
            ip->m_ipMode = mode;
        ShowIpMode(*ip);
        return;
    }
    if (auto* ipRecord = dynamic_cast<RibbonCmdParamIp*>(record);
        ipRecord && (id == RibbonIds::kVlanId || id == RibbonIds::kVlanEnable || id == RibbonIds::kVlanId2 ||
                     id == RibbonIds::kVlanEnable2)) {
        // The cast accepts every record derived from GuiParamsIp, so an OTT record can be edited
        // here too, whereas the IP mode above requires kind kIp.
        auto* ip = dynamic_cast<GuiParamsIp*>(ipRecord->params);
        if (ip == nullptr)
            return;
        const bool second = id == RibbonIds::kVlanId2 || id == RibbonIds::kVlanEnable2;
        int32_t& vlan = second ? ip->m_vlanId2 : ip->m_vlanId;
        if (id == RibbonIds::kVlanId || id == RibbonIds::kVlanId2) {
            // The box holds the magnitude; the check box says whether it is on.
            const RibbonElement* on = Find(second ? RibbonIds::kVlanEnable2 : RibbonIds::kVlanEnable);
            const int32_t magnitude = std::abs(GetRibbonEditInt(second ? m_vlan2 : m_vlan));
            // The tick supplies the sign: 100 in the box is stored as 100 when ticked and as -100
            // when clear, so the id survives being switched off.
            const int32_t value = on != nullptr && on->checked ? magnitude : -magnitude;
            if (value != vlan)
                vlan = value;
        } else if (vlan != 0) {
            // Flipping the sign keeps the magnitude: 100 becomes -100 and the next click makes it
            // 100 again.
            vlan = -vlan;   // an id of 0 cannot be switched on
        }
        ShowVlan(*ip);
        return;
    }
    if ((id == RibbonIds::kUrl || id == RibbonIds::kAlias || id == RibbonIds::kScheme) && direction == 1 && record &&
        record->kind == RibbonCmdParamIp::kKind) {
        auto& r = static_cast<RibbonCmdParamIp&>(*record);
        // These values are set first and remain when the alias chosen in the box is not found.
        r.url = TypedUrl();
        r.scheme = m_scheme->selected >= 0 && size_t(m_scheme->selected) < m_scheme->items.size()
                       ? m_scheme->items[size_t(m_scheme->selected)]
                       : u"udp://";
        Alias alias;
        IpEndpoint primary;
        if (id == RibbonIds::kAlias) {
            // A choice in the alias box: the alias's address becomes the typed one.
            if (SelectAliasByName(primary, alias)) {
                r.alias = alias.GetName();
                r.url = primary.GetUrl();
            }
        } else if (MatchAlias(alias, primary)) {
            r.alias = alias.GetName();
            r.url = TypedUrl();
        } else {
            // The URL is read again because MatchAlias may have rewritten the scheme and URL boxes
            // in the meantime.
            r.url = TypedUrl();
        }
    }
}

// Sets enabled and ticked states from the records. The information button follows m_hasDevice, set
// at the last adapter selection. A VLAN id can be edited while it is not negative, and its check
// box is ticked under the same condition.
void AdapterPanel::OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record)
{
    if (ui.id == RibbonIds::kAdapterInfo)
        ui.Enable(m_hasDevice);
    if (const auto* ipRecord = dynamic_cast<const RibbonCmdParamIp*>(record)) {
        if (const auto* ip = dynamic_cast<const GuiParamsIp*>(ipRecord->params)) {
            if (ui.id == RibbonIds::kVlanId)
                ui.Enable(ip->m_vlanId >= 0);
            if (ui.id == RibbonIds::kVlanEnable)
                ui.SetCheck(ip->m_vlanId >= 0);
            if (ui.id == RibbonIds::kVlanId2)
                ui.Enable(ip->m_vlanId2 >= 0);
            if (ui.id == RibbonIds::kVlanEnable2)
                ui.SetCheck(ip->m_vlanId2 >= 0);
        }
    }
    // The params test is needed because a tuning record may hold no such record, for example when
    // it serves an ATSC 3.0 receiver.
    if (const auto* tune = dynamic_cast<const RibbonCmdParamTune*>(record); tune && tune->params &&
                                                                              ui.id == RibbonIds::kAntennaPower)
        ui.SetCheck(tune->params->m_antennaPower);
}

// Collects the panels in a map keyed by slot, so they are added in rising slot order whatever the
// order in m_slots. The map holds plain pointers and owns nothing.
bool HomeCategory::CreatePanels()
{
    // Always shown; the panels take their places by slot, the adapter panel at its own.
    std::map<int32_t, PanelBase*> order;
    for (auto& [slot, panel] : m_slots)
        order[slot] = panel.get();
    // Assigned after the loop, so the adapter panel takes its slot even if m_slots has an entry
    // for it.
    order[kSlotAdapter] = &m_adapterPanel;
    for (auto& [slot, panel] : order)
        if (!AddPanel(*panel))
            return false;
    return true;
}
