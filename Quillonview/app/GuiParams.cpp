/*
 * Holds the rules for input parameters: which settings a port offers, which values are valid, what
 * replaces an invalid one, and how the records are copied to and from HwSettings. CreateGuiParams
 * picks the record class from the adapter and standard and resets it. For receivers, the Has
 * methods decide whether a setting applies, the list methods give its choices and default, and the
 * IsValid methods combine the two. Receiver records call Normalise after loading if the result is
 * invalid. Many receiver answers depend on m_standard, so it must be settled before the other
 * fields are judged.
 */
#include "Quillonview/app/GuiParams.h"

#include <atomic>

#include "Quillonview/foundation/WideFormat.h"
#include "Quillonview/inputs/SourceUrl.h"

#include <algorithm>
#include <cmath>

using Hw = Adapter::DescriptionHw;

namespace {

bool Contains(const ChoiceList& list, int32_t code)
{
    return std::any_of(list.begin(), list.end(), [code](const ChoiceEntry& e) { return e.code == code; });
}

// Replaces the list and returns the code to preselect, or -1 for an empty list. The default is not
// looked up in the entries, so each caller must pass a code that it also lists.
int32_t Fill(ChoiceList& list, std::initializer_list<ChoiceEntry> entries, int32_t defaultCode)
{
    list.assign(entries);
    return list.empty() ? -1 : defaultCode;
}

// The tuner's range in MHz. A port whose description carries none (its device gave no tuner
// limits at the scan) has the device library's own default range of a receiver without tuner properties, 50 to 860 MHz;
// without it every frequency but 0 would be refused and 0 offered. A satellite receiver (DVB-S,
// DVB-S2 or carrier ID) tunes the L-band of its LNB instead, 950 to 2150 MHz: the terrestrial
// range would offer only frequencies its tuner refuses.
void TunerRangeMhz(const Hw& hw, double& minimum, double& maximum)
{
    minimum = hw.m_minFrequencyMhz;
    maximum = hw.m_maxFrequencyMhz;
    // Equal limits, such as 0 and 0, count as no range, and so do reversed ones; both fall through
    // to the defaults.
    if (maximum > minimum)
        return;
    const bool satellite = hw.HasCap(Hw::kCapRxDvbS) || hw.HasCap(Hw::kCapRxDvbS2) || hw.HasCap(Hw::kCapRxCid);
    minimum = satellite ? 950.0 : 50.0;
    maximum = satellite ? 2150.0 : 860.0;
}

// The middle of the tuner's range in whole MHz, rounded down to the raster.
double MiddleFrequency(const Hw* hw, int32_t raster)
{
    // Without a hardware description there is no range to halve, so a fixed frequency is used.
    if (hw == nullptr)
        return 478.0;
    double minimum = 0.0, maximum = 0.0;
    TunerRangeMhz(*hw, minimum, maximum);
    // For 50 to 860 MHz the middle is 455. A raster of 8 takes off 455 % 8 = 7 and gives 448; a
    // raster of 6 gives 450. A raster of 0 skips the remainder, which would otherwise divide by
    // zero.
    const int64_t middle = int64_t((maximum - minimum) * 0.5 + minimum);
    return double(raster > 0 ? middle - middle % raster : middle);
}

bool IsPcapPath(const std::u16string& path)
{
    // In any letter case, not only the exact ".pcap" and ".pcapng": the input side opens a
    // ".PCAP" file as a packet capture, and a plain file record would then show and send file
    // parameters for a capture (no stream choice, no DEPI session).
    return SourceUrl::IsCapture(SourceUrl::MakeFile(path));
}

}  // namespace

// ---- hardware records -------------------------------------------------------------------------

const Hw* GuiParamsHw::Hw() const
{
    // The kind must be tested before the static_cast, which checks nothing itself. Inside the
    // class the plain name Hw finds this method, so the type is written ::Hw; in Hw::kCapIp the
    // type is still found, because lookup before :: ignores functions.
    return m_adapter != nullptr && m_adapter->GetKind() == Adapter::kHardware ? static_cast<const ::Hw*>(m_adapter)
                                                                               : nullptr;
}

bool GuiParamsHw::HasCaps(std::initializer_list<int32_t> capabilities) const
{
    // Without a hardware description the answer is no for whatever list is asked, even an empty
    // one.
    const ::Hw* hw = Hw();
    return hw != nullptr && hw->HasCaps(capabilities);
}

namespace {
// Shared by all records and atomic, so one thread may set it while another reads it. It is -1
// until a version is set; both -1 and 0 count as no driver.
std::atomic<int32_t> g_vlanDriverVersion{-1};
}  // namespace

void GuiParamsHw::SetVlanDriverVersion(int32_t major)
{
    g_vlanDriverVersion.store(major);
}

bool GuiParamsHw::VlanDriverPresent()
{
    return g_vlanDriverVersion.load() >= 1;
}

bool GuiParamsHw::SupportsVlan() const
{
    return VlanDriverPresent() && HasCap(Hw::kCapIp);
}

int32_t GuiParamsHw::GetTypeNumber() const
{
    const ::Hw* hw = Hw();
    return hw != nullptr ? hw->m_typeNumber : -1;
}

bool GuiParamsHw::HasAutoQamSymbolRate() const
{
    // Automatic symbol rate alone is not enough, as a satellite port may have it too; one of the
    // QAM capabilities must be present. GetConstellationList then offers only AUTO for standards
    // 8, 9 and 10.
    return HasCap(Hw::kCapAutoSymbolRate) &&
           (HasCap(Hw::kCapRxQamA) || HasCap(Hw::kCapRxQamB) || HasCap(Hw::kCapRxQamC));
}

bool GuiParamsHw::IsValidFrequency(double mhz) const
{
    // A port without a demodulator has no frequency to check, so any value passes and the unused
    // field cannot make the record invalid.
    if (!HasCap(Hw::kCapDemod))
        return true;
    const ::Hw* hw = Hw();
    if (hw == nullptr)
        return false;
    double minimum = 0.0, maximum = 0.0;
    TunerRangeMhz(*hw, minimum, maximum);
    return minimum <= mhz && mhz <= maximum;
}

bool GuiParamsHw::GetTunerRange(double& minimumMhz, double& maximumMhz) const
{
    // Uses the same fallback range as IsValidFrequency, so the range reported and the range
    // accepted agree. When the answer is false, both arguments keep their old values.
    const ::Hw* hw = Hw();
    if (hw == nullptr)
        return false;
    TunerRangeMhz(*hw, minimumMhz, maximumMhz);
    return true;
}

// ---- receiver tuning --------------------------------------------------------------------------

bool GuiParamsRf::HasBandwidth() const
{
    // The codes are those of GetRfStandardList: 6 DVB-T, 7 ISDB-T, 11 DVB-C2, 13 DVB-T2.
    // GetBandwidthList needs a case for each, or IsValidBandwidth would refuse every code.
    return HasCap(Hw::kCapDemod) && (m_standard == 6 || m_standard == 7 || m_standard == 11 || m_standard == 13);
}
bool GuiParamsRf::HasConstellation() const
{
    // Standards 3 and 5 are not here although GetConstellationList has entries for them, so
    // IsValidConstellation accepts any code for these two.
    return HasCap(Hw::kCapDemod) && (m_standard == 0 || m_standard == 8 || m_standard == 9 || m_standard == 10);
}
bool GuiParamsRf::HasStandard() const
{
    return m_kind != kDabRf && HasCap(Hw::kCapDemod);
}
bool GuiParamsRf::UsesPlpId() const
{
    return HasCap(Hw::kCapDemod) && (m_standard == 11 || m_standard == 13);
}
bool GuiParamsRf::HasIsiId() const
{
    // The ISI of DVB-S2 and the PLP id share m_plpId. They belong to different standards, so the
    // two never apply at once.
    return HasCap(Hw::kCapDemod) && m_standard == 5 && HasCap(Hw::kCapRxDvbS2Mis);
}
bool GuiParamsRf::HasSymbolRate() const
{
    const bool standard = m_standard == 3 || m_standard == 5 || m_standard == 8 || m_standard == 9 || m_standard == 10;
    // The port must also let the rate be set by hand. Symbol rate detection builds on this answer,
    // so it is unavailable too where manual rates are.
    return HasCap(Hw::kCapDemod) && standard && HasCap(Hw::kCapManualSymbolRate);
}
bool GuiParamsRf::HasSymbolRateDetection() const
{
    return HasSymbolRate() && HasCap(Hw::kCapAutoSymbolRate);
}
bool GuiParamsRf::HasSegments() const
{
    return HasCap(Hw::kCapDemod) && m_standard == 7;
}
bool GuiParamsRf::HasSubChannel() const
{
    // With 13 segments no sub-channel is chosen, and IsValidSubChannel then accepts whatever
    // m_subChannel holds.
    return HasSegments() && (m_segments == 1 || m_segments == 3);
}
bool GuiParamsRf::HasLnb() const
{
    return HasCap(Hw::kCapDemod) && HasCap(Hw::kCapLnb);
}
bool GuiParamsRf::HasAntennaPower() const
{
    return HasCap(Hw::kCapDemod) && HasCap(Hw::kCapAntennaPower);
}
bool GuiParamsRf::HasSpectralInversion() const
{
    return !HasCap(Hw::kCapAutoInversion) && m_standard != 12;
}
bool GuiParamsRf::AllowsCidSearch() const
{
    return HasCap(Hw::kCapRxCid) && m_standard == 12;
}

int32_t GuiParamsRf::GetBandwidthList(ChoiceList& list) const
{
    switch (m_standard) {
    case 6: return Fill(list, {{u"8 MHz", 8}, {u"7 MHz", 7}, {u"6 MHz", 6}, {u"5 MHz", 5}}, 8);
    case 7: return Fill(list, {{u"8 MHz", 8}, {u"6 MHz", 6}}, 6);
    case 11: return Fill(list, {{u"8 MHz", 8}, {u"6 MHz", 6}}, 8);
    // The codes are whole MHz except for 1.7 MHz, which has code 1. Normalise also uses the code
    // as the frequency raster.
    case 13: return Fill(list, {{u"8 MHz", 8}, {u"7 MHz", 7}, {u"6 MHz", 6}, {u"5 MHz", 5}, {u"1.7 MHz", 1}}, 8);
    default: list.clear(); return -1;
    }
}

int32_t GuiParamsRf::GetLnbList(ChoiceList& list) const
{
    if (!HasCap(Hw::kCapLnb)) {
        list.clear();
        return -1;
    }
    // The codes are bit sets: 1 enables, 2 selects horizontal, 4 adds the tone. H + 22kHz is 1 + 2
    // + 4 = 7 and V + 22kHz is 1 + 4 = 5. LoadSettings and SaveSettings take the same bits apart,
    // so a new entry must follow them.
    return Fill(list, {{u"Disabled", 0}, {u"Horizontal", 3}, {u"H + 22kHz", 7}, {u"Vertical", 1}, {u"V + 22kHz", 5}}, 0);
}

int32_t GuiParamsRf::GetConstellationList(ChoiceList& list) const
{
    switch (m_standard) {
    case 0: return Fill(list, {{u"8-VSB", 9}}, 9);
    case 3: return Fill(list, {{u"QPSK", 8}}, 8);
    case 5:
        Fill(list, {{u"QPSK", 8}, {u"8-PSK", 0}}, 0);
        // The extra entries do not move the default, which stays 8-PSK. Its code 0 is a real
        // choice; "none" is -1.
        if (HasCap(Hw::kCapS2Apsk)) {
            list.push_back({u"16-APSK", 11});
            list.push_back({u"32-APSK", 12});
        }
        return 0;
    case 8:
    case 10:
        // With AUTO as the only entry, a stored 64-QAM (5) is no longer valid on such a port and
        // Normalise turns it into 13.
        if (HasAutoQamSymbolRate())
            return Fill(list, {{u"AUTO", 13}}, 13);
        return Fill(list, {{u"16-QAM", 3}, {u"32-QAM", 4}, {u"64-QAM", 5}, {u"128-QAM", 6}, {u"256-QAM", 7}}, 5);
    case 9:
        if (HasAutoQamSymbolRate())
            return Fill(list, {{u"AUTO", 13}}, 13);
        return Fill(list, {{u"64-QAM", 5}, {u"256-QAM", 7}}, 5);
    default: list.clear(); return -1;
    }
}

int32_t GuiParamsRf::GetSegmentsList(ChoiceList& list) const
{
    if (m_standard != 7) {
        list.clear();
        return -1;
    }
    list = {{u" 13", 13}};
    // 13 is offered on any port, so the default always has an entry; the narrower forms need the
    // capability.
    if (HasCap(Hw::kCapRxIsdbT13)) {
        list.push_back({u"  3", 3});
        list.push_back({u"  1", 1});
    }
    return 13;
}

int32_t GuiParamsRf::GetSubChannelList(ChoiceList& list) const
{
    list.clear();
    if (m_standard != 7 || (m_segments != 1 && m_segments != 3))
        return -1;
    // Code and label are the same number, padded to three places so that the 42 entries line up.
    for (int32_t i = 0; i <= 41; ++i)
        list.push_back({FormatWide(u"%3d", i), i});
    return 22;
}

int32_t GetRfStandardList(const GuiParamsRf& r, ChoiceList& list)
{
    list.clear();
    // The order of the calls below matters beyond the display: the first standard found becomes
    // the default, which Normalise then takes.
    auto add = [&](int32_t cap, const char16_t* text, int32_t code) {
        if (r.HasCap(cap))
            list.push_back({text, code});
    };
    add(Hw::kCapRxAtsc, u"ATSC", 0);
    if (r.Kind() == GuiParams::kDabRf)
        add(Hw::kCapRxDab, u"DAB", 15);
    add(Hw::kCapRxQamA, u"DVB-C", 8);
    add(Hw::kCapRxDvbC2, u"DVB-C2", 11);
    add(Hw::kCapRxCid, u"DVB-CID", 12);
    const bool s = r.HasCap(Hw::kCapRxDvbS), s2 = r.HasCap(Hw::kCapRxDvbS2);
    if (s && s2) {
        // This type gets separate entries for the two satellite standards. Other types with both
        // get one joint entry under code 5, and code 3 is not offered.
        if (r.GetTypeNumber() == 331) {
            list.push_back({u"DVB-S", 3});
            list.push_back({u"DVB-S2/S2X", 5});
        } else {
            list.push_back({u"DVB-S/S2/S2X", 5});
        }
    } else if (s) {
        list.push_back({u"DVB-S", 3});
    } else if (s2) {
        list.push_back({u"DVB-S2/S2X", 5});
    }
    add(Hw::kCapRxDvbT, u"DVB-T", 6);
    add(Hw::kCapRxDvbT2, u"DVB-T2", 13);
    add(Hw::kCapRxIsdbT, u"ISDB-T", 7);
    add(Hw::kCapRxQamB, u"QAM-B", 9);
    add(Hw::kCapRxQamC, u"QAM-C", 10);
    if (list.empty())
        return -1;
    // With both satellite standards on a device listing them apart, the default stays S2.
    if (list.front().code == 3 && list.size() > 1 && list[1].code == 5)
        return 5;
    return list.front().code;
}

int32_t GetAtsc3BandwidthList(ChoiceList& list)
{
    // These codes are steps above 6 MHz, not MHz: 2 means 8 MHz. GuiParamsAtsc3Rf::Normalise turns
    // them back with 6 + code.
    return Fill(list, {{u"8 MHz", 2}, {u"7 MHz", 1}, {u"6 MHz", 0}}, 0);
}

int32_t GetInversionList(ChoiceList& list)
{
    return Fill(list, {{u"Automatic", 1}, {u"Inverted", 2}, {u"Not Inverted", 3}}, 1);
}

bool GuiParamsRf::IsValidBandwidth(int32_t code) const
{
    ChoiceList list;
    GetBandwidthList(list);
    // A setting that does not apply accepts any code, so a leftover value cannot make the whole
    // record invalid. Otherwise the code must be in the list of the current standard: 7 passes for
    // DVB-T and fails for ISDB-T. The next three checks work the same way.
    return !HasBandwidth() || Contains(list, code);
}
bool GuiParamsRf::IsValidConstellation(int32_t code) const
{
    ChoiceList list;
    GetConstellationList(list);
    return !HasConstellation() || Contains(list, code);
}
bool GuiParamsRf::IsValidSegments(int32_t code) const
{
    ChoiceList list;
    GetSegmentsList(list);
    return !HasSegments() || Contains(list, code);
}
bool GuiParamsRf::IsValidSubChannel(int32_t code) const
{
    ChoiceList list;
    GetSubChannelList(list);
    return !HasSubChannel() || Contains(list, code);
}
bool GuiParamsRf::IsValidStandard(int32_t code) const
{
    // A DAB record and a port without a demodulator have no standard to choose, so any code
    // passes, even the -1 that Reset leaves.
    if (m_kind == kDabRf || !HasCap(Hw::kCapDemod))
        return true;
    // Indexed by the standard code, so the order is fixed. Codes 3 and 4 both need kCapRxDvbS, and
    // 2 and 8 both need kCapRxQamA. The range test below must stay in front of the lookup, as -1
    // is a usual value here.
    static constexpr int32_t kReceive[16] = {Hw::kCapRxAtsc,  Hw::kCapRxDtmb,  Hw::kCapRxQamA,  Hw::kCapRxDvbS,
                                             Hw::kCapRxDvbS,  Hw::kCapRxDvbS2, Hw::kCapRxDvbT,  Hw::kCapRxIsdbT,
                                             Hw::kCapRxQamA,  Hw::kCapRxQamB,  Hw::kCapRxQamC,  Hw::kCapRxDvbC2,
                                             Hw::kCapRxCid,   Hw::kCapRxDvbT2, Hw::kCapRxAtsc3, Hw::kCapRxDab};
    return code >= 0 && code <= 15 && HasCap(kReceive[code]);
}
bool GuiParamsRf::IsValidSymbolRate(double mbd) const
{
    if (!HasSymbolRate())
        return true;
    // The limits in MBd are 40 for DVB-S, 72 for DVB-S2, 6 for QAM-B and QAM-C, and 8 for DVB-C,
    // the one left. The -1 of a reset record lies below 1 and fails.
    const double maximum = m_standard == 3 ? 40.0 : m_standard == 5 ? 72.0 : (m_standard == 9 || m_standard == 10) ? 6.0 : 8.0;
    return mbd >= 1.0 && mbd <= maximum;
}
bool GuiParamsRf::IsValidPlpId(int32_t id) const
{
    // Where no id is used, only -1 is valid. An id of 0 kept from DVB-T2 thus makes the record
    // invalid after a change to DVB-T, until Normalise clears it.
    return (UsesPlpId() || HasIsiId()) ? (id >= 0 && id <= 255) : id == -1;
}
bool GuiParamsRf::IsValidLnb(int32_t value) const
{
    return !HasLnb() || value == 0 || value == 1 || value == 3 || value == 5 || value == 7;
}

bool GuiParamsRf::SetPlpId(int32_t id)
{
    // The id is stored before it is judged, because Normalise works on the field. m_plpId
    // therefore changes even when the answer is false.
    m_plpId = id;
    if (UsesPlpId() || HasIsiId()) {
        if (id >= 256)
            return false;
        Normalise();
        return true;
    }
    if (id == -1)
        Normalise();
    return id == -1;
}

void GuiParamsRf::Reset()
{
    m_antennaPower = false;
    // -1 marks a value as not yet chosen. Normalise replaces it where the setting applies to the
    // port, while LNB 0 (Disabled) and inversion 1 (Automatic) are usable as they are.
    m_frequency = -1.0;
    m_symbolRate = -1.0;
    m_bandwidth = -1;
    m_lnb = 0;
    m_standard = -1;
    m_constellation = -1;
    m_plpId = -1;
    m_symbolRateDetection = false;
    m_spectralInversion = 1;
}

bool GuiParamsRf::IsValid() const
{
    return IsValidBandwidth(m_bandwidth) && IsValidLnb(m_lnb) && IsValidConstellation(m_constellation) &&
           IsValidStandard(m_standard) && IsValidPlpId(m_plpId) && IsValidFrequency(m_frequency) &&
           IsValidSymbolRate(m_symbolRate) && IsValidSegments(m_segments) && IsValidSubChannel(m_subChannel);
}

void GuiParamsRf::Normalise()
{
    ChoiceList list;
    // The order of these steps matters. The standard comes first because the other checks read it;
    // the segments come before the sub-channel, the constellation before the symbol rate, and the
    // bandwidth before the frequency, since each second value is derived from the first.
    if (!IsValidStandard(m_standard))
        m_standard = GetRfStandardList(*this, list);
    // 2, 4 and 6 set polarity or tone without the enable bit, so they match no entry of
    // GetLnbList.
    if (HasLnb() && (m_lnb > 7 || m_lnb == 2 || m_lnb == 4 || m_lnb == 6))
        m_lnb = GetLnbList(list);
    if (!IsValidConstellation(m_constellation))
        m_constellation = GetConstellationList(list);
    if (!IsValidPlpId(m_plpId))
        m_plpId = (m_standard == 5 || m_standard == 11 || m_standard == 13) ? 0 : -1;
    if (!IsValidSegments(m_segments))
        m_segments = 13;
    if (!IsValidSubChannel(m_subChannel))
        m_subChannel = (m_standard == 7 && (m_segments == 1 || m_segments == 3)) ? 22 : -1;
    if (!IsValidBandwidth(m_bandwidth))
        m_bandwidth = GetBandwidthList(list);
    if (!IsValidFrequency(m_frequency)) {
        // Without a bandwidth, standards 0, 7 and 9 use a 6 MHz raster and the rest 8 MHz. On a 50
        // to 860 MHz tuner ATSC then starts at 450 and DVB-C at 448.
        const int32_t raster = m_bandwidth > 0 ? m_bandwidth : (m_standard == 0 || m_standard == 7 || m_standard == 9) ? 6 : 8;
        m_frequency = MiddleFrequency(Hw(), raster);
    }
    // For QAM-B without automatic symbol rate the rate follows from the constellation, so it is
    // set again even when it is in range: 5.056941 for 64-QAM (5), 5.360537 for 256-QAM (7).
    if (!IsValidSymbolRate(m_symbolRate) || (m_standard == 9 && !HasCap(Hw::kCapAutoSymbolRate))) {
        switch (m_standard) {
        case 3:
        case 5: m_symbolRate = 27.5; break;
        case 8: m_symbolRate = 6.875; break;
        case 9: m_symbolRate = m_constellation == 5 ? 5.056941 : 5.360537; break;
        case 10: m_symbolRate = 5.274; break;
        default: m_symbolRate = 3.5; break;
        }
    }
    if (!HasSymbolRateDetection())
        m_symbolRateDetection = false;
    if (m_spectralInversion == 0)
        m_spectralInversion = 1;
}

void GuiParamsRf::LoadSettings(const HwSettings& s)
{
    // Each group is copied only if its flag is set; otherwise the record keeps its own values. The
    // check at the end covers the resulting mixture.
    if (s.hasModulation) {
        m_frequency = double(s.freqHz) / 1e6;
        m_bandwidth = s.bandwidthMhz;
        m_standard = s.modStandard;
        m_constellation = s.constellation;
        m_segments = s.tuningExtra[0];
        m_subChannel = s.tuningExtra[1];
        // Must follow the assignment of m_standard, which UsesPlpId and HasIsiId read; earlier,
        // the previous standard would decide.
        m_plpId = (UsesPlpId() || HasIsiId()) ? s.plpId : -1;
        // Settings hold Hz and Bd, the record MHz and MBd: 6875000 becomes 6.875. Any negative
        // rate becomes the single mark -1.
        m_symbolRate = s.symRateBd < 0 ? -1.0 : double(s.symRateBd) / 1e6;
        m_symbolRateDetection = s.symRateAuto;
        m_spectralInversion = s.spectralInversion;
    }
    if (s.hasAntennaPower)
        m_antennaPower = s.antennaPower;
    // Enabled with horizontal gives 3. Horizontal without enable gives 2, which IsValidLnb refuses
    // on a port with an LNB, so Normalise sets it to 0.
    if (s.hasLnbControl)
        m_lnb = (s.lnbEnable ? 1 : 0) | (s.lnbHorizontalPolarity ? 2 : 0) | (s.lnbTone22kHz ? 4 : 0);
    if (!IsValid())
        Normalise();
}

void GuiParamsRf::SaveSettings(HwSettings& s) const
{
    // An invalid record clears just these three flags. The other fields keep what the caller's
    // settings held, so the flags must be read first.
    if (!IsValid()) {
        s.hasModulation = false;
        s.hasAntennaPower = false;
        s.hasLnbControl = false;
        return;
    }
    s.hasModulation = true;
    s.freqHz = int64_t(m_frequency * 1e6);
    s.bandwidthMhz = m_bandwidth;
    s.modStandard = m_standard;
    s.constellation = m_constellation;
    if (HasSegments())
        s.tuningExtra[0] = m_segments;
    if (HasSubChannel())
        s.tuningExtra[1] = m_subChannel;
    s.plpId = (UsesPlpId() || HasIsiId()) ? m_plpId : -1;
    // -1 stands for no symbol rate, which LoadSettings recognises by its sign. 27.5 MBd is stored
    // as 27500000.
    s.symRateBd = HasSymbolRate() && m_symbolRate > 0 ? int32_t(m_symbolRate * 1e6) : -1;
    s.hasSymRateAuto = HasSymbolRateDetection();
    s.symRateAuto = s.hasSymRateAuto && m_symbolRateDetection;
    s.hasAntennaPower = HasAntennaPower();
    s.antennaPower = m_antennaPower;
    s.hasSpectralInversion = HasSpectralInversion() && m_spectralInversion != 0;
    s.spectralInversion = HasSpectralInversion() ? m_spectralInversion : 0;
    s.hasLnbControl = HasLnb() && IsValidLnb(m_lnb);
    // The reverse of LoadSettings: 5 gives enable and tone without horizontal. hasLnbControl tells
    // whether the three bits count.
    s.lnbEnable = (m_lnb & 1) != 0;
    s.lnbHorizontalPolarity = (m_lnb & 2) != 0;
    s.lnbTone22kHz = (m_lnb & 4) != 0;
    s.hasAtsc3InputMode = false;
}

// ---- ATSC 3.0 receiver tuning -----------------------------------------------------------------

bool GuiParamsAtsc3Rf::IsValidBandwidth(int32_t code) const
{
    return !HasBandwidth() || (code >= 0 && code <= 2);
}

void GuiParamsAtsc3Rf::Reset()
{
    m_bandwidth = -1;
    m_frequency = -1.0;
    m_symbolRate = -1.0;
    m_spectralInversion = 1;
}

bool GuiParamsAtsc3Rf::IsValid() const
{
    return IsValidBandwidth(m_bandwidth) && IsValidFrequency(m_frequency);
}

void GuiParamsAtsc3Rf::Normalise()
{
    if (!IsValidBandwidth(m_bandwidth))
        m_bandwidth = 0;
    // The bandwidth is settled first because the raster comes from it: code 2 gives 8 MHz, so a 50
    // to 860 MHz range yields 448. The plain 6 covers a code outside 0 to 2, which can remain
    // where bandwidth does not apply.
    if (!IsValidFrequency(m_frequency))
        m_frequency = MiddleFrequency(Hw(), m_bandwidth >= 0 && m_bandwidth <= 2 ? 6 + m_bandwidth : 6);
}

void GuiParamsAtsc3Rf::LoadSettings(const HwSettings& s)
{
    if (s.hasModulation) {
        m_frequency = double(s.freqHz) / 1e6;
        m_bandwidth = s.bandwidthMhz;
        m_symbolRate = s.symRateBd < 0 ? -1.0 : double(s.symRateBd) / 1e6;
        m_spectralInversion = s.spectralInversion;
    }
    if (!IsValid())
        Normalise();
}

void GuiParamsAtsc3Rf::SaveSettings(HwSettings& s) const
{
    if (IsValid()) {
        s.hasModulation = true;
        s.freqHz = int64_t(m_frequency * 1e6);
        // Despite the field's name this is the code 0 to 2, whereas GuiParamsRf stores its
        // MHz-based code here. Settings must be loaded by the kind of record that saved them.
        s.bandwidthMhz = m_bandwidth;
        s.spectralInversion = m_spectralInversion;
        s.hasAtsc3InputMode = false;
        s.atsc3InputMode = 0;
    } else {
        s.hasModulation = false;
        s.hasAntennaPower = false;
        s.hasLnbControl = false;
        s.atsc3InputMode = 1;
    }
}

// ---- network inputs ---------------------------------------------------------------------------

bool GuiParamsIp::SupportsSeamless() const
{
    const ::Hw* hw = Hw();
    // Of two ports 1 and 2, only port 1 qualifies. The null test must come before m_port is read.
    return HasCap(Hw::kCapIpPair) && hw != nullptr && (hw->m_port % 2) == 1;
}

bool GuiParamsIp::UsesSecondAddress() const
{
    // There are two separate reasons for a second address: media standard 7 on a port with
    // kCapSt2110, whatever the mode, or mode 2 on a port that supports seamless.
    return (HasCap(Hw::kCapSt2110) && m_mediaStandard == 7) || (SupportsSeamless() && m_ipMode == 2);
}

bool GuiParamsIp::operator==(const GuiParamsIp& o) const
{
    // Aliases count as equal by name, number of URLs and first URL. The empty test guards the
    // index, and the equal sizes tested before it ensure that the other list has a first entry
    // too.
    const bool aliasEqual = m_alias.GetName() == o.m_alias.GetName() && m_alias.GetUrls().size() == o.m_alias.GetUrls().size() &&
                            (m_alias.GetUrls().empty() || m_alias.GetUrls()[0].GetUrl() == o.m_alias.GetUrls()[0].GetUrl());
    return m_address == o.m_address && m_address2 == o.m_address2 && m_vlanId == o.m_vlanId &&
           m_vlanId2 == o.m_vlanId2 && m_ipMode == o.m_ipMode && m_flag == o.m_flag && aliasEqual &&
           m_depiSession == o.m_depiSession;
}

void GuiParamsIp::Reset()
{
    m_address = IpEndpoint();
    m_address2 = IpEndpoint();
    m_vlanId = m_defaultVlanId;
    m_vlanId2 = m_defaultVlanId;
    m_ipMode = 0;
}

void GuiParamsIp::LoadSettings(const HwSettings& s)
{
    // Resetting first means that settings without an IP part leave default addresses and VLAN ids,
    // not those of the previous load.
    Reset();
    if (!s.hasIp)
        return;
    // Any mode not accepted here stays 0 from Reset. Settings saved with mode 2 on port 1
    // therefore load as mode 0 on port 2.
    if (s.ipMode == 0 || (s.ipMode == 2 && SupportsSeamless()))
        m_ipMode = s.ipMode;
    IpEndpoint::Parse(s.url, m_address);
    IpEndpoint::Parse(s.url2, m_address2);
    m_vlanId = s.vlanId;
    m_vlanId2 = s.vlanId2;
}

void GuiParamsIp::SaveSettings(HwSettings& s) const
{
    s.hasIp = true;
    s.ipMode = m_ipMode;
    s.url = m_address.GetUrl();
    s.vlanId = m_vlanId;
    // Outside mode 2 the second address and VLAN id in the settings are left as they were.
    if (m_ipMode == 2) {
        s.url2 = m_address2.GetUrl();
        s.vlanId2 = m_vlanId2;
    }
}

void GuiParamsSmpte2110::SaveSettings(HwSettings& s) const
{
    s.hasIp = true;
    // Mode 2 and both addresses are written whatever m_ipMode holds, unlike in GuiParamsIp.
    s.ipMode = 2;
    s.url = m_address.GetUrl();
    s.url2 = m_address2.GetUrl();
    s.vlanId = m_vlanId;
    s.vlanId2 = m_vlanId2;
}

// ---- ATSC 3.0 over IP and from files ----------------------------------------------------------

namespace {

void SaveAtsc3(const Atsc3IpFields& f, bool valid, HwSettings& s)
{
    // Validity travels in these two flags; the address and layer below are written either way, so
    // a reader must test the flags first.
    s.hasIp = valid;
    s.hasAtsc3InputMode = valid;
    s.url = f.m_address.GetUrl();
    s.atsc3InputMode = f.m_layer;
    // The STLTP bandwidth belongs to layer 2 alone. For another layer or an invalid code the
    // previous value in the settings stays.
    if (f.m_layer == 2 && f.IsValidStltpBandwidth(f.m_stltpBandwidth))
        s.stltpBandwidth = f.m_stltpBandwidth;
}

void LoadAtsc3Layer(Atsc3IpFields& f, const HwSettings& s)
{
    // Without a stored input mode the record keeps its present layer and bandwidth.
    if (!s.hasAtsc3InputMode)
        return;
    f.m_layer = s.atsc3InputMode;
    if (f.m_layer == 2)
        f.m_stltpBandwidth = s.stltpBandwidth;
}

}  // namespace

void GuiParamsAtsc3Ip::Reset()
{
    m_address = IpEndpoint();
    m_flag = false;
}

void GuiParamsAtsc3Ip::LoadSettings(const HwSettings& s)
{
    if (s.hasIp) {
        // Parsing into a new endpoint ensures that no part of the previous address survives.
        IpEndpoint fresh;
        IpEndpoint::Parse(s.url, fresh);
        m_address = fresh;
    }
    LoadAtsc3Layer(*this, s);
}

void GuiParamsAtsc3Ip::SaveSettings(HwSettings& s) const
{
    SaveAtsc3(*this, IsValid(), s);
}

void GuiParamsAtsc3File::Reset()
{
    m_address = IpEndpoint();
    m_flag = false;
}

void GuiParamsAtsc3File::LoadSettings(const HwSettings& s)
{
    if (s.hasIp)
        IpEndpoint::Parse(s.url, m_address);
    LoadAtsc3Layer(*this, s);
}

void GuiParamsAtsc3File::SaveSettings(HwSettings& s) const
{
    SaveAtsc3(*this, IsValid(), s);
}

// ---- the factory ------------------------------------------------------------------------------

std::unique_ptr<GuiParams> CreateGuiParams(const Adapter::Description* adapter, int32_t standard)
{
    // A null adapter gives a null record, and it must be caught before GetKind is called.
    if (adapter == nullptr)
        return nullptr;
    const bool hardware = adapter->GetKind() == Adapter::kHardware;
    const bool file = adapter->GetKind() == Adapter::kFile;
    const auto* hw = hardware ? static_cast<const Hw*>(adapter) : nullptr;
    std::unique_ptr<GuiParams> record;
    // This number is not GuiParamsRf::m_standard: 7 selects SMPTE 2110 here but means ISDB-T
    // there.
    if (standard >= 0 && standard <= 3) {
        // The order of the tests decides. A port with both IP and a demodulator gets the IP
        // record, and a capture must be tested before the plain file branch, which would take it
        // as well.
        if (hw != nullptr && hw->HasCap(Hw::kCapIp))
            record = std::make_unique<GuiParamsIp>(adapter, GuiParams::kIp, standard);
        else if (hw != nullptr && hw->HasCap(Hw::kCapDemod))
            record = std::make_unique<GuiParamsRf>(adapter, GuiParams::kRf);
        else if (file && IsPcapPath(static_cast<const Adapter::DescriptionFile*>(adapter)->m_path))
            record = std::make_unique<GuiParamsPcap>(adapter);
        else if (file)
            record = std::make_unique<GuiParamsFile>(adapter);
    } else if (standard == 4) {
        // This branch and the one for 7 do not look at the kind of adapter, whereas 8 needs
        // hardware.
        record = std::make_unique<GuiParamsOtt>(adapter);
    } else if (standard == 5 || standard == 6) {
        if (hw != nullptr && hw->HasCap(Hw::kCapIp))
            record = std::make_unique<GuiParamsAtsc3Ip>(adapter);
        else if (hw != nullptr && hw->HasCap(Hw::kCapDemod))
            record = std::make_unique<GuiParamsAtsc3Rf>(adapter);
        else if (file)
            record = std::make_unique<GuiParamsAtsc3File>(adapter);
    } else if (standard == 7) {
        record = std::make_unique<GuiParamsSmpte2110>(adapter);
    } else if (standard == 8 && hardware) {
        record = std::make_unique<GuiParamsRf>(adapter, GuiParams::kDabRf);
    }
    // A combination that no branch takes, such as standard 0 on hardware with neither IP nor a
    // demodulator, leaves the record null, so callers must test the result.
    if (record)
        record->Reset();
    return record;
}
