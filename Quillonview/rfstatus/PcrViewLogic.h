#pragma once
// What the PCR view decides without drawing: its title, which graph is highlighted and the
// colours that follow, and how the mouse wheel zooms the highlighted graph. The view applies the
// results to its three graphs.

#include "Quillonview/rfstatus/PcrGraphData.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class PcrViewLogic {
public:
    enum Graph : std::int32_t { kNone = 0, kBars = 1, kAccuracy = 2, kInterval = 3 };
    // Update hints of the document that the view follows.
    static constexpr std::uint32_t kHintTitle = 0x10;
    static constexpr std::uint32_t kHintHistograms = 0x20;
    static constexpr std::uint32_t kHintBars = 0x40;
    // Mouse key flags of a wheel step.
    static constexpr std::uint32_t kKeyLeftButton = 0x0001;
    static constexpr std::uint32_t kKeyControl = 0x0008;

    // The service the PCR analysis follows, as the title shows it.
    struct Service {
        bool selected = false;
        std::u16string name;
        std::int32_t program = 0;
        std::int32_t pcrPid = -1;
    };
    // Why there is no service to choose: the stream's services all name no PCR PID (their PMTs
    // give 0x1FFF), though a PID may carry PCRs all the same.
    struct NoClock {
        // The first such service's program number; -1 when a service has a PCR PID or none is known.
        std::int32_t program = -1;
        // A PID that carries PCRs, -1 none.
        std::int32_t pcrCarrier = -1;
    };
    static std::u16string Title(const Service& service, const NoClock& noClock);
    // The title before any update.
    static std::u16string InitialTitle();
    // A service name without the control codes that a title cannot show (below 6, and 129 to 159).
    static std::u16string FilterName(std::u16string_view name);

    // The colours of the three graphs for a highlight: the highlighted one 8 a component
    // darker (when every component allows it), the others the background.
    static std::array<std::uint32_t, 3> Colours(std::int32_t highlight, std::uint32_t background);

    // The three graph rectangles of a view that size: bars in the upper half, the accuracy
    // histogram lower left, the interval histogram lower right.
    static std::array<PcrSpan, 3> Layout(int cx, int cy);
    // The graph under the point (each rectangle less 2 pixels a side), kNone for none.
    static std::int32_t HitTest(const std::array<PcrSpan, 3>& rects, int x, int y);

    // What a wheel step changed.
    enum class Zoom { None, BarAxis, AccuracyRange, AccuracyDensity, IntervalRange, IntervalDensity };
    Zoom Wheel(std::int32_t delta, std::uint32_t keyFlags);

    std::int32_t highlight = kNone;
    std::uint32_t backgroundColour = 0xEBFFFB;   // RGB(251, 255, 235)
    std::int32_t barRange = 100;
    double accuracyDensityMax = 1.0;
    std::int32_t accuracyBins = 40;
    std::int32_t accuracyRange = 200;
    double intervalDensityMax = 1.0;
    std::int32_t intervalBins = 40;
    std::int32_t intervalRange = 120;
};
