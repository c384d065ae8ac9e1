/*
 * Turns the copied carrier-ID records into the texts, colours, ticks and graph lines the window
 * reads back. The Set functions store a record and, apart from SetQuality, raise a changed flag;
 * the shown values are worked out in OnUpdate, once a hint carries the carrier-ID bit. The order
 * of its steps matters: CreateControls sets the axes that ShowSpectrum samples, and both it and
 * ShowFieldStatus raise the identity flag that ShowIdentity clears later in the same pass.
 */
#include "Quillonview/rfstatus/CidDetailViewLogic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// A number as a text stream writes a double by default: six significant digits, no trailing zeros.
std::u16string CidDetailNumber(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
}

std::u16string CidDetailDecimal(int64_t v)
{
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

// The magnitude picks the unit while the signed value is printed, so -200000 gives "-200khz" and 0
// gives "0hz". From 1e9 up the label is empty, which FrequencyAxis takes as a tick without a
// label.
std::u16string CidFrequencyLabel(double v)
{
    const double a = std::fabs(v);
    if (a < 1000)
        return CidDetailNumber(v) + u"hz";
    if (a < 1000000)
        return CidDetailNumber(v / 1000) + u"khz";
    if (a < 1e9)
        return CidDetailNumber(v / 1000000) + u"Mhz";
    return {};
}

constexpr double kCidBandWidthHz = 224000;

}  // namespace

CidDetailViewLogic::CidDetailViewLogic()
{
    // Placeholders until the first carrier-ID update, which recolours the boxes and refills the
    // identity rows. The statistics texts can stay longer, because their flag starts out false.
    m_boxColours.fill(kBoxGreen);
    for (Value& v : m_identityValues)
        v = {std::u16string(kNotYetReceived), Font::Bold, kValueBlue};
    m_statsTexts = {u"0", u"0", u"0", u"0", u"224kHz"};
}

std::u16string CidDetailViewLogic::PlainText(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text)
        if ((c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) || c == u'\n')
            out += c;
    // Must run before line feeds become blanks, or the ones at the end would survive as trailing
    // blanks: "AB\nCD\n" becomes "AB CD".
    while (!out.empty() && out.back() == u'\n')
        out.pop_back();
    for (char16_t& c : out)
        if (c == u'\n')
            c = u' ';
    return out;
}

void CidDetailViewLogic::SetSelection(int32_t id)
{
    m_selectedSignal = id;
    // Raised even for the same id, so the next update refreshes statistics, boxes and, through
    // ShowFieldStatus, the identity rows. The graph is left alone.
    m_statsChanged = true;
    m_fieldStatusChanged = true;
}

void CidDetailViewLogic::SetIdentity(const CidSignalIdentity& identity)
{
    if (identity == m_identity)
        return;
    m_identity = identity;
    m_identityChanged = true;
}

void CidDetailViewLogic::SetQuality(const CidSignalQuality& quality)
{
    // Raises no flag: the SNR is read only by ShowSpectrum, so a new value moves the band when the
    // next spectrum is drawn.
    m_quality = quality;
}

void CidDetailViewLogic::SetFieldStatus(const CidFieldStatus& status)
{
    if (!CidFieldStatusDiffers(status, m_fieldStatus))
        return;
    m_fieldStatus = status;
    // The message overrides the counter that OnUpdate advances. The next update steps it once
    // before drawing, so a reported 50 is shown as 58.
    m_progress = status.frameProgress;
    m_identityChanged = true;
    m_fieldStatusChanged = true;
}

void CidDetailViewLogic::SetStatistics(const CidDecodingStats& stats)
{
    if (stats == m_stats)
        return;
    m_stats = stats;
    m_statsChanged = true;
}

void CidDetailViewLogic::SetSpectrum(const CidSpectrum& spectrum)
{
    m_spectrum = spectrum;
    m_spectrumChanged = true;
}

void CidDetailViewLogic::OnUpdate(uint32_t hint)
{
    if ((hint & kHintCid) == 0)
        return;
    // The bar creeps forward between field-status messages and starts again after its end.
    if (m_progress >= 100) {
        // Raises no flag itself, so a full bar stays on screen for this update unless something
        // else asks for a redraw. From 0 the counter runs 8, 16 ... 72, 80, 93, 106; the last is
        // drawn as 100, and the update after it starts again at 0.
        m_progress = 0;
    } else {
        m_fieldStatusChanged = true;
        m_progress += m_progress < 75 ? 8 : 13;
    }
    if (!m_controlsCreated)
        CreateControls();
    if (m_statsChanged)
        ShowStatistics();
    if (m_fieldStatusChanged)
        ShowFieldStatus();
    if (m_identityChanged)
        ShowIdentity();
    if (m_spectrumChanged) {
        ShowSpectrum();
        m_spectrumChanged = false;
    }
}

void CidDetailViewLogic::CreateControls()
{
    m_title = m_identity.friendlyName.empty() ? std::u16string(kDefaultTitle) : PlainText(m_identity.friendlyName);
    // Shifts the left edge by 6 for every two characters, a rough centring: the 20 characters of
    // the default title give 440 - 60 = 380.
    const int x = 440 - 6 * int(m_title.size() / 2);
    m_titleRect = {x, 20, x + 200, 50};
    m_graph.SetAxis(FrequencyAxis());
    m_graph.SetAxis(LevelAxis());
    ++m_graphVersion;
    m_controlsCreated = true;
    // Makes ShowIdentity run in this same update; with a friendly name it replaces the title and
    // rectangle set here.
    m_identityChanged = true;
}

void CidDetailViewLogic::ShowStatistics()
{
    m_statsTexts[kPreFec] = PlainText(m_stats.preFecBitErrors);
    m_statsTexts[kPostFec] = PlainText(m_stats.postFecBitErrors);
    m_statsTexts[kSubFrames] = CidDetailDecimal(m_stats.receivedSubFrames);
    m_statsTexts[kUncorrectable] = CidDetailDecimal(m_stats.uncorrectableFrames);
    // Whole thousands only, the rest is cut off: 224999 still reads "224kBd".
    m_statsTexts[kChippingRate] = CidDetailDecimal(m_stats.chippingRate / 1000) + u"kBd";
    m_statsChanged = false;
}

void CidDetailViewLogic::ShowFieldStatus()
{
    m_progressBar = std::clamp(m_progress, 0, 100);
    for (int32_t k = 0; k < 12; ++k) {
        switch (FieldState(k)) {
        case 0: m_boxColours[size_t(k)] = kBackground; break;
        case 1: m_boxColours[size_t(k)] = kReceived; break;
        case 2: m_boxColours[size_t(k)] = kReceivedLate; break;
        case 3: m_boxColours[size_t(k)] = kMissingGrey; break;
        // An unknown state leaves the box in the colour it had.
        default: break;
        }
    }
    // The identity rows depend on the field states too, so they are worked out again whenever the
    // states are.
    m_identityChanged = true;
    m_fieldStatusChanged = false;
}

int32_t CidDetailViewLogic::FieldState(int32_t field) const
{
    const auto it = m_fieldStatus.fieldStates.find(field);
    // A field with no entry counts as state 0, not yet received.
    return it == m_fieldStatus.fieldStates.end() ? 0 : it->second;
}

void CidDetailViewLogic::ShowIdentity()
{
    const auto shown = [](std::u16string_view text) { return Value{PlainText(text), Font::Bold, kValueBlue}; };
    const auto missing = [](int32_t state) {
        return Value{std::u16string(state == 0 ? kNotYetReceived : kNotPresent), Font::Plain, kMissingGrey};
    };
    // The first field of the item that is not received decides; all received shows the text.
    const auto item = [&](int32_t first, int32_t last, std::u16string_view text) {
        for (int32_t f = first; f <= last; ++f) {
            const int32_t state = FieldState(f);
            // States 1 and 2 both count as received. With fields 3 to 5 in states 1, 0 and 3,
            // field 4 decides and the telephone row reads as not yet received, although field 5 is
            // marked not present.
            if (state != 1 && state != 2)
                return missing(state);
        }
        return shown(text);
    };

    if (!m_identity.friendlyName.empty()) {
        m_identityValues[kFriendlyName] = shown(m_identity.friendlyName);
        m_title = PlainText(m_identity.friendlyName);
        const int x = 480 - 5 * int(m_title.size() / 2);
        m_titleRect = {x, 20, x + 200, 50};
    } else {
        m_identityValues[kFriendlyName] = missing(0);
    }
    // The name and GUID rows go by their text alone, not by a field state; a GUID of two
    // characters or fewer counts as not received.
    m_identityValues[kGuid] = m_identity.guid.size() > 2 ? shown(m_identity.guid) : missing(0);
    m_identityValues[kLatitude] = item(1, 1, m_identity.latitude);
    m_identityValues[kLongitude] = item(2, 2, m_identity.longitude);
    m_identityValues[kTelephone] = item(3, 5, m_identity.telephone);
    m_identityValues[kUserData] = item(6, 11, m_identity.userData);
    m_identityChanged = false;
}

void CidDetailViewLogic::ShowSpectrum()
{
    ZqGraph::Line spectrum = SpectrumLine(m_graph, m_spectrum);
    ZqGraph::Line band = CidBandLine(m_graph, m_quality.snrDb);
    if (m_graph.lines.empty()) {
        m_graph.AddLine(spectrum, 1, kValueBlue, 2);
        m_graph.AddLine(band, 2, kValueBlue, 2);
    } else {
        // Later spectra overwrite the lines found by name, so repeated updates don't pile up
        // copies. A line without points replaces the old one as well, which clears its trace.
        for (ZqGraph::Line* line : {&spectrum, &band}) {
            if (ZqGraph::Line* old = m_graph.FindLine(line->name))
                *old = *line;
            else
                m_graph.AddLine(*line, 0, kValueBlue, 2);
        }
    }
    ++m_graphVersion;
}

ZqGraph::Axis CidDetailViewLogic::FrequencyAxis(int32_t majorDivisions, int32_t minorPerMajor)
{
    ZqGraph::Axis axis;
    axis.position = ZqGraph::Axis::kBottom;
    axis.minimum = -400000;
    axis.maximum = 400000;
    axis.markInterval = 100;
    axis.rangeFixed = true;
    // Guards the divisions below; the axis then has no ticks, and SpectrumLine returns no points
    // for it.
    if (majorDivisions < 1 || minorPerMajor < 1)
        return axis;
    // The defaults give a major step of 200000 and a minor step of 400: 5 major ticks with 499
    // minor ones in each of the 4 gaps, 2001 in all. SpectrumLine samples at these ticks, so the
    // divisions also set the resolution of the trace.
    const double step = (std::fabs(axis.minimum) + axis.maximum) / majorDivisions;
    const double minorStep = step / minorPerMajor;
    for (double v = axis.minimum; v <= axis.maximum; v += step) {
        ZqGraph::AxisTick major{true, v, CidFrequencyLabel(v), false};
        major.showLabel = !major.label.empty();
        axis.ticks.push_back(major);
        if (v < axis.maximum)
            for (int32_t k = 1; k < minorPerMajor; ++k)
                axis.ticks.push_back(ZqGraph::AxisTick{false, v + k * minorStep, {}, false});
    }
    return axis;
}

ZqGraph::Axis CidDetailViewLogic::LevelAxis()
{
    ZqGraph::Axis axis;
    axis.position = ZqGraph::Axis::kLeft;
    axis.minimum = -60;
    axis.maximum = 0;
    axis.markInterval = 1;
    axis.rangeFixed = true;
    // Majors fall every 15 from -60 to 0 with minors 3 apart; the lowest major carries no label.
    const double step = std::fabs(axis.minimum) * 0.25;
    for (double v = axis.minimum; v <= axis.maximum; v += step) {
        ZqGraph::AxisTick major{true, v, {}, false};
        if (v != axis.minimum)
            major.label = CidDetailNumber(v) + u"dBm";
        major.showLabel = !major.label.empty();
        axis.ticks.push_back(major);
        if (v < axis.maximum)
            for (int k = 1; k <= 4; ++k)
                axis.ticks.push_back(ZqGraph::AxisTick{false, v + k * (step / 5), {}, false});
    }
    return axis;
}

ZqGraph::Line CidDetailViewLogic::SpectrumLine(const ZqGraph::LineGraph& graph, const CidSpectrum& spectrum)
{
    ZqGraph::Line line;
    line.name = kSpectrumLine;
    line.color = kValueBlue;
    line.width = 2;
    const ZqGraph::Axis* axis = graph.GetAxis(ZqGraph::Axis::kBottom);
    const double w = spectrum.spacingHz;
    // Written as !(w > 0) so that a NaN spacing is refused along with zero and negative ones.
    if (axis == nullptr || axis->ticks.size() < 2 || spectrum.bins.empty() || !(w > 0) || !std::isfinite(w))
        return line;
    // Positions are rebuilt from the first gap and the index, so the ticks must be ascending and
    // evenly spaced.
    const double d = axis->ticks[1].value - axis->ticks[0].value;
    const double high = spectrum.highHz;
    const double count = double(spectrum.bins.size());
    for (size_t i = 0; i < axis->ticks.size(); ++i) {
        // Bin 0 lies at -highHz. With highHz 200000 and a spacing of 1000, offset 0 reads bin 200,
        // while -200400 gives -0.4, floored to -1 and skipped.
        const double s = axis->minimum + double(i) * d;
        // Rounded down, so that a position just below the spectrum's first bin is outside too.
        const double b = std::floor((s + high + w) / w - 1);
        if (!(b >= 0 && b < count))
            continue;
        line.points.emplace_back(axis->ticks[i].value, double(spectrum.bins[size_t(b)]));
    }
    return line;
}

ZqGraph::Line CidDetailViewLogic::CidBandLine(const ZqGraph::LineGraph& graph, double snrDb)
{
    ZqGraph::Line line;
    line.name = kCidLine;
    line.color = kCidLineColour;
    line.width = 2;
    line.pattern = {10, 10, 10, 10};
    // An SNR of -12 gives a level of -42 with -47 as the second value; an SNR of 0 gives -47.5 and
    // -52.5.
    const double level = (snrDb == 0 ? -17.5 : snrDb) - 30;
    graph.AppendBandShape(line, 0, level, level - 5, 0.1, kCidBandWidthHz);
    return line;
}
