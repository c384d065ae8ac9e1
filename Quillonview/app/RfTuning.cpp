/*
 * Translates between the current receiver record and the ribbon's tuning elements. FillGroupInputs
 * turns the record's capabilities into inputs for ComputeRibbonGroupMask, and Show writes its
 * values into the elements. OnCommand goes the other way: it compares the tuning before and after
 * a command, so that the caller learns whether anything needs sending. Most RF and DAB commands
 * are applied by a panel through a RibbonCmdParamTune, whereas ATSC 3.0 records are changed here
 * and then shown again. The record stays the caller's and is edited in place.
 */
#include "Quillonview/app/RfTuning.h"

#include "Quillonview/app/GuiParams.h"
#include "Quillonview/app/HomeCategory.h"
#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/app/RfStatusPanel.h"
#include "Quillonview/app/RibbonValueFormat.h"
#include "Quillonview/inputs/AdapterDescriptionHw.h"

#include <tuple>

namespace RfTuning {

namespace {

using Hw = Adapter::DescriptionHw;

// DAB records share the GuiParamsRf class, so both kinds pass; null and any other kind give null.
GuiParamsRf* AsRf(GuiParams* params)
{
    return params != nullptr && (params->Kind() == GuiParams::kRf || params->Kind() == GuiParams::kDabRf)
               ? static_cast<GuiParamsRf*>(params)
               : nullptr;
}

// What the input is tuned with; the DAB channel's name is only shown.
auto Tuning(const GuiParamsRf& r)
{
    // OnCommand compares two of these tuples to set Outcome::changed. A tuning field left out here
    // could change without the input being told.
    return std::make_tuple(r.m_frequency, r.m_bandwidth, r.m_standard, r.m_constellation, r.m_plpId, r.m_symbolRate,
                           r.m_symbolRateDetection, r.m_segments, r.m_subChannel, r.m_spectralInversion, r.m_lnb,
                           r.m_antennaPower);
}

// The elements the panel applies to the record itself.
bool IsPanelCommand(uint32_t id)
{
    using namespace RibbonIds;
    switch (id) {
    case kFrequency:
    case kDabChannel:
    case kBandwidth:
    case kStandard:
    case kConstellation:
    case kPlpId:
    case kIsiId:
    case kSegments:
    case kSubChannel:
    case kSymbolRate:
    case kLnb:
    case kAntennaPower:
        return true;
    default:
        return false;
    }
}

// Reads the code behind the selected item. No combo, no selection (-1) or a position past the item
// data gives 0, which the inversion commands take as no choice.
int32_t SelectedCode(const RibbonElement* combo)
{
    if (combo == nullptr || combo->selected < 0 || size_t(combo->selected) >= combo->itemData.size())
        return 0;
    return int32_t(combo->itemData[size_t(combo->selected)]);
}

GuiParamsAtsc3Rf* AsAtsc3Rf(GuiParams* params)
{
    return params != nullptr && params->Kind() == GuiParams::kAtsc3Rf ? static_cast<GuiParamsAtsc3Rf*>(params)
                                                                      : nullptr;
}

// An ATSC 3.0 receiver: the panel only shows its record, the window takes the frequency, the
// bandwidth and the spectral inversion into it.
Outcome OnAtsc3Command(uint32_t id, GuiParamsAtsc3Rf& r, RibbonBar& ribbon)
{
    Outcome outcome;
    const auto before = std::make_tuple(r.m_frequency, r.m_bandwidth, r.m_spectralInversion);
    switch (id) {
    case RibbonIds::kFrequency: {
        const double mhz = GetRibbonEditNumber(ribbon.FindElementById(RibbonIds::kFrequency, false));
        // An unchanged value still leaves through break, so Show rewrites the box from the record.
        if (mhz == r.m_frequency)
            break;
        // Refused, the receiver stays where it is and the box shows it again.
        if (!r.IsValidFrequency(mhz)) {
            outcome.refusal = AdapterPanel::FrequencyRefusal(r, mhz);
            break;
        }
        r.m_frequency = mhz;
        // A frequency that passes its own check may still leave the record invalid as a whole; a
        // bandwidth or inversion that Normalise alters then counts in the comparison below too.
        if (!r.IsValid())
            r.Normalise();
        break;
    }
    case RibbonIds::kBandwidth: {
        const int32_t code = SelectedCode(ribbon.FindElementById(RibbonIds::kBandwidth, false));
        if (r.HasBandwidth() && r.IsValidBandwidth(code))
            r.m_bandwidth = code;
        break;
    }
    case RibbonIds::kInversion: {
        const int32_t code = SelectedCode(ribbon.FindElementById(RibbonIds::kInversion, false));
        if (code != 0)
            r.m_spectralInversion = code;
        break;
    }
    default:
        // Other commands leave before Show and stay unhandled.
        return outcome;
    }
    Show(&r, ribbon);
    outcome.handled = true;
    // A refused or repeated value is handled but not changed.
    outcome.changed = std::make_tuple(r.m_frequency, r.m_bandwidth, r.m_spectralInversion) != before;
    return outcome;
}

}  // namespace

// Null and non-receiver records return with the inputs untouched, so the caller's initial values
// decide then. The ATSC 3.0 branch fills only the inputs it names.
void FillGroupInputs(const GuiParams* params, RibbonGroupInputs& in)
{
    if (params == nullptr)
        return;
    if (params->Kind() == GuiParams::kAtsc3Rf) {
        const auto& r = static_cast<const GuiParamsAtsc3Rf&>(*params);
        in.recordKind = r.Kind();
        in.rfBandwidth = r.HasBandwidth();
        // True when the receiver lacks automatic inversion; ComputeRibbonGroupMask then sets the
        // same bit that RfSteps sets for rfInversion.
        in.adapterNoInversionControl = !r.HasCap(Hw::kCapAutoInversion);
        in.adapterDemod = r.HasCap(Hw::kCapDemod);
        in.rfLevel = r.ReportsLevel();
        in.rfMer = r.ReportsMer();
        return;
    }
    if (params->Kind() != GuiParams::kRf && params->Kind() != GuiParams::kDabRf)
        return;
    const auto& r = static_cast<const GuiParamsRf&>(*params);
    in.recordKind = r.Kind();
    in.rfBandwidth = r.HasBandwidth();
    in.rfSymbolRate = r.HasSymbolRate();
    in.deviceDetectsSymbolRate = r.HasCaps({Hw::kCapAutoSymbolRate, Hw::kCapManualSymbolRate});
    in.symbolRateDetectionOn = r.m_symbolRateDetection;
    in.rfStandard = r.HasStandard();
    in.rfConstellation = r.HasConstellation();
    in.rfPlp = r.UsesPlpId();
    in.rfIsi = r.HasIsiId();
    in.rfSegments = r.HasSegments();
    in.rfSubChannel = r.HasSubChannel();
    in.rfLnb = r.HasLnb();
    in.rfAntennaPower = r.HasAntennaPower();
    in.rfInversion = r.HasSpectralInversion();
    in.rfLevel = r.ReportsLevel();
    in.rfMer = r.ReportsMer();
    in.rfCidSearch = r.AllowsCidSearch();
}

void Show(GuiParams* params, RibbonBar& ribbon)
{
    if (AsAtsc3Rf(params) != nullptr) {
        RibbonCmdParamTune tune(params);
        ribbon.SendCmdParam(RibbonIds::kFrequency, 0, &tune);
        return;
    }
    GuiParamsRf* r = AsRf(params);
    if (r == nullptr)
        return;
    RibbonCmdParamTune tune(params);
    ribbon.SendCmdParam(RibbonIds::kFrequency, 0, &tune);
    // The lookup ignores visibility, so the check mark is kept up to date while the element is
    // hidden.
    if (RibbonElement* detection = ribbon.FindElementById(RibbonIds::kSymbolRateAuto, false))
        detection->checked = r->m_symbolRateDetection;
}

std::u16string ShownText(const RibbonBar& ribbon)
{
    const RibbonElement* frequency = ribbon.FindElementById(RibbonIds::kFrequency, true);
    if (frequency == nullptr)
        return {};
    std::u16string gauges;
    // Each name brings its own leading space: with only the MER gauge shown the line ends in
    // "gauges: MER".
    if (ribbon.FindElementById(RfStatusPanel::kLevelId, true) != nullptr)
        gauges += u" Level";
    if (ribbon.FindElementById(RfStatusPanel::kMerId, true) != nullptr)
        gauges += u" MER";
    return u"Frequency: " + frequency->text + u" | gauges:" + (gauges.empty() ? u" -" : gauges);
}

Outcome OnCommand(uint32_t id, GuiParams* params, RibbonBar& ribbon)
{
    if (GuiParamsAtsc3Rf* atsc3 = AsAtsc3Rf(params))
        return OnAtsc3Command(id, *atsc3, ribbon);
    Outcome outcome;
    GuiParamsRf* r = AsRf(params);
    if (r == nullptr)
        return outcome;
    // The channel box tunes a DAB input only; a transport-stream record of a port that also
    // receives DAB keeps its frequency.
    if (id == RibbonIds::kDabChannel && r->Kind() != GuiParams::kDabRf)
        return outcome;
    // Taken before the dispatch because the panel writes to this same record through the pointer
    // in tune.
    const auto before = Tuning(*r);
    if (IsPanelCommand(id)) {
        RibbonCmdParamTune tune(params);
        ribbon.SendCmdParam(id, 1, &tune);
        outcome.refusal = std::move(tune.refusal);
    } else if (id == RibbonIds::kSymbolRateAuto) {
        // Without detection support the command is reported as unhandled and the flag stays as it
        // is.
        if (!r->HasSymbolRateDetection())
            return outcome;
        r->m_symbolRateDetection = !r->m_symbolRateDetection;
        if (RibbonElement* gauge = ribbon.FindElementById(RibbonIds::kSymbolRateSearch, false))
            gauge->text = u"Searching...";
    } else if (id == RibbonIds::kInversion) {
        const int32_t code = SelectedCode(ribbon.FindElementById(RibbonIds::kInversion, false));
        if (code != 0)
            r->m_spectralInversion = code;
    } else {
        return outcome;
    }
    // Being handled does not mean being accepted: a refused value gives handled true, a refusal
    // text and, as the record kept its own value, changed false.
    outcome.handled = true;
    outcome.changed = Tuning(*r) != before;
    return outcome;
}

}  // namespace RfTuning
