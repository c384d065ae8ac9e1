/*
 * Decides the PCR view's titles, colours, graph rectangles and zoom limits from plain values. A
 * hit test on the rectangles of Layout yields a graph number, which Colours takes as the highlight
 * and Wheel reads from the highlight member to choose the limit to change. Wheel returns which
 * limit that was, so the caller knows what to apply.
 */
#include "Quillonview/rfstatus/PcrViewLogic.h"

#include "Quillonview/foundation/WideFormat.h"

#include <algorithm>
#include <cmath>

std::u16string PcrViewLogic::Title(const Service& service, const NoClock& noClock)
{
    // -1 marks either noClock field as unset; a selected service takes precedence over both.
    if (!service.selected && noClock.program != -1) {
        // The menu offers no service; the title says why the graphs stay empty.
        std::u16string title = FormatWide(u"PCR_AC: No PCR: the PMT of program %d names PCR PID 0x1FFF", noClock.program);
        if (noClock.pcrCarrier != -1)
            title += FormatWide(u" (PCRs arrive on PID %d)", noClock.pcrCarrier);
        return title;
    }
    if (!service.selected)
        return u"PCR_AC: No service selected";
    if (!service.name.empty()) {
        const std::u16string name = FilterName(service.name);
        return FormatWide(u"PCR_AC Snapshot: %s (PCR PID: %d)", name.c_str(), service.pcrPid);
    }
    return FormatWide(u"PCR_AC Snapshot: Program %d (PCR PID: %d)", service.program, service.pcrPid);
}

std::u16string PcrViewLogic::InitialTitle()
{
    return FormatWide(u"PCR_AC Snapshot: %s", u"No service selected");
}

std::u16string PcrViewLogic::FilterName(std::u16string_view name)
{
    std::u16string kept;
    kept.reserve(name.size());
    for (char16_t c : name)
        if ((c >= 6 && c <= 128) || c >= 160)
            kept += c;
    return kept;
}

std::array<std::uint32_t, 3> PcrViewLogic::Colours(std::int32_t highlight, std::uint32_t background)
{
    std::array<std::uint32_t, 3> colours{background, background, background};
    if (highlight >= kBars && highlight <= kInterval) {
        // Subtracting from the packed colour must not borrow from the next component: 0xEBFFFB
        // becomes 0xE3F7F3, while a component below 8 keeps the whole background.
        const bool darkenable = (background & 0xFF) >= 8 && ((background >> 8) & 0xFF) >= 8 &&
                                ((background >> 16) & 0xFF) >= 8;
        colours[static_cast<std::size_t>(highlight - 1)] = darkenable ? background - 0x080808 : background;
    }
    return colours;
}

std::array<PcrSpan, 3> PcrViewLogic::Layout(int cx, int cy)
{
    // The rectangles share their edges, so an odd pixel falls to the lower or right ones: a height
    // of 101 splits into 50 and 51.
    return {PcrSpan{0, 0, cx, cy / 2}, PcrSpan{0, cy / 2, cx / 2, cy}, PcrSpan{cx / 2, cy / 2, cx, cy}};
}

std::int32_t PcrViewLogic::HitTest(const std::array<PcrSpan, 3>& rects, int x, int y)
{
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const PcrSpan& r = rects[i];
        if (x >= r.left + 2 && x < r.right - 2 && y >= r.top + 2 && y < r.bottom - 2)
            return static_cast<std::int32_t>(i) + 1;
    }
    return kNone;
}

PcrViewLogic::Zoom PcrViewLogic::Wheel(std::int32_t delta, std::uint32_t keyFlags)
{
    // A delta of 0 counts as zooming out.
    const bool out = delta <= 0;
    // An exact match: Ctrl together with any other flag zooms the density.
    const bool rangeKeys = keyFlags == kKeyControl || keyFlags == kKeyLeftButton;
    auto density = [&](double& value) {
        // In whole tenths, so that ten steps land on the limits exactly.
        const double tenths = std::round(value * 10) + (out ? 1 : -1);
        value = std::clamp(tenths, 1.0, 10.0) / 10;
    };
    switch (highlight) {
    case kBars:
        // At a limit the value stays, yet the same result is returned: 50 zoomed in stays 50 and
        // still gives BarAxis.
        barRange = std::clamp(barRange + (out ? 50 : -50), 50, 800);
        return Zoom::BarAxis;
    case kAccuracy:
        if (rangeKeys) {
            accuracyRange = std::clamp(accuracyRange + (out ? 20 : -20), 20, 800);
            return Zoom::AccuracyRange;
        }
        density(accuracyDensityMax);
        return Zoom::AccuracyDensity;
    case kInterval:
        if (rangeKeys) {
            intervalRange = std::clamp(intervalRange + (out ? 40 : -40), 40, 240);
            return Zoom::IntervalRange;
        }
        density(intervalDensityMax);
        return Zoom::IntervalDensity;
    default:
        return Zoom::None;
    }
}
