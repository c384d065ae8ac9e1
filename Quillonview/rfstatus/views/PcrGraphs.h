#pragma once
// The three small graphs of the PCR view: the accuracy bars of the last second over time and the
// histograms of the accuracy and interval values. Each draws into two off-screen layers, a frame
// (background, title, grid, axis labels) and the data (magenta where nothing is drawn), laid out
// in two passes: a measuring pass places the title, the label areas and the plot from the text
// sizes, a drawing pass draws. Painting lays the data over the frame, leaving out the magenta.

#include "Quillonview/rfstatus/PcrGraphData.h"
#include "platform/gui/Canvas.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Where a graph draws: told which part of it to repaint.
class IPcrGraphOwner {
public:
    virtual ~IPcrGraphOwner() = default;
    virtual void InvalidateGraph(const PcrSpan& rect) = 0;
};

class PcrGraphBase {
public:
    // The colour left out of the data layer when it is laid over the frame.
    static constexpr COLORREF kTransparent = 0xFF00FF;
    static constexpr COLORREF kGridColour = 0x404040;   // RGB(64, 64, 64)

    explicit PcrGraphBase(float scale);
    virtual ~PcrGraphBase();
    PcrGraphBase(const PcrGraphBase&) = delete;
    PcrGraphBase& operator=(const PcrGraphBase&) = delete;

    // False for a null owner; else the font is made, the colour set and the graph laid out.
    virtual bool Create(IPcrGraphOwner* owner);
    virtual void SetColour(COLORREF colour);
    virtual void SetTitle(std::u16string_view text);
    virtual void SetXTitle(std::u16string_view text);
    // Stored only: neither graph draws a y title.
    virtual void SetYTitle(std::u16string_view text);
    // The graph's place in the owner's client area.
    virtual void SetRect(const PcrSpan& rect);
    // Lays the two layers on the canvas at the graph's place.
    virtual void Draw(Platform::Canvas* canvas);
    // Measures the layout (measureOnly) or makes new layers and draws them.
    virtual void Refresh(bool measureOnly);
    // Measures and draws afresh (after a change of size, range or text).
    void Relayout();
    virtual void DrawFrame(bool measureOnly, bool invalidate) = 0;
    virtual void DrawData(bool measureOnly, bool invalidate) = 0;

    const PcrSpan& Rect() const { return m_rect; }
    const PcrSpan& PlotRect() const { return m_plotRect; }
    const PcrSpan& TitleRect() const { return m_titleRect; }
    const PcrSpan& YLabelRect() const { return m_yLabelRect; }
    const PcrSpan& XLabelRect() const { return m_xLabelRect; }
    const std::u16string& Title() const { return m_title; }
    const std::u16string& XTitle() const { return m_xTitle; }
    COLORREF Colour() const { return m_colour; }
    int XTickSpacing() const { return m_xTickSpacing; }
    int YTickSpacing() const { return m_yTickSpacing; }
    int XLabelStep() const { return m_xLabelStep; }
    // The labels written by the last drawing pass, in order (y labels, then x labels).
    const std::vector<std::u16string>& YLabels() const { return m_yLabelTexts; }
    const std::vector<std::u16string>& XLabels() const { return m_xLabelTexts; }
    // The x positions of the x labels' ticks in the last drawing pass.
    const std::vector<int>& XLabelTicks() const { return m_xLabelTicks; }

protected:
    // The nearest integer to x times the display scale.
    int R(double x) const;
    // The frame of either graph: labels and tick count from the derived graph.
    void DrawFrameLayout(bool measureOnly, bool invalidate, int yTicks, int tickCount,
                         const std::function<std::u16string(int)>& yLabel,
                         const std::function<std::u16string(int)>& xLabel);
    // Called at the end of a measuring pass, with the plot in place.
    virtual void OnLayout() {}
    void InvalidateOwner();
    Platform::ImageCanvas* DataLayer() { return m_data.get(); }

    float m_scale;
    IPcrGraphOwner* m_owner = nullptr;
    PcrSpan m_rect;
    PcrSpan m_bitmapRect;
    PcrSpan m_plotRect;
    PcrSpan m_titleRect;
    PcrSpan m_yLabelRect;
    PcrSpan m_xLabelRect;
    std::u16string m_title;
    std::u16string m_yTitle;
    std::u16string m_xTitle;
    COLORREF m_colour = 0;
    std::unique_ptr<Platform::ImageCanvas> m_frame;
    std::unique_ptr<Platform::ImageCanvas> m_data;
    Platform::CanvasFont m_font;
    int m_xTickSpacing = 0;
    int m_xLabelStep = 1;
    int m_yTickSpacing = 0;
    std::vector<std::u16string> m_yLabelTexts;
    std::vector<std::u16string> m_xLabelTexts;
    std::vector<int> m_xLabelTicks;
};

class PcrBarGraph final : public PcrGraphBase {
public:
    explicit PcrBarGraph(float scale) : PcrGraphBase(scale) {}

    void DrawFrame(bool measureOnly, bool invalidate) override;
    void DrawData(bool measureOnly, bool invalidate) override;

    std::int32_t xTicks = 10;
    std::int32_t yTicks = 10;
    std::int32_t yMin = -100;
    std::int32_t yMax = 100;
    std::int32_t yStep = 20;
    double yScale = 0;
    std::int32_t xMin = 0;
    std::int32_t xMax = 1000;
    std::int32_t xStep = 100;
    double xScale = 0;
    std::int32_t threshold = 100;
    COLORREF overColour = 0x0000FF;
    COLORREF normalColour = 0xFF0000;
    // The mark of a sample that begins a new run.
    COLORREF runStartColour = 0x00A000;
    std::vector<PcrBarSample> bars;

protected:
    void OnLayout() override;
};

class PcrHistoGraph final : public PcrGraphBase {
public:
    explicit PcrHistoGraph(float scale) : PcrGraphBase(scale) {}

    void DrawFrame(bool measureOnly, bool invalidate) override;
    void DrawData(bool measureOnly, bool invalidate) override;
    // The range and bin count; the kept samples are binned again and the graph redrawn.
    void SetRange(std::int32_t minimum, std::int32_t maximum, std::int32_t binCount);
    void SetSamples(const std::vector<std::int32_t>& samples);
    const PcrHistogram& Histogram() const { return m_histogram; }

    std::int32_t yTicks = 10;
    double yMax = 0.5;
    double yStep = 0.05;

private:
    PcrHistogram m_histogram;
};
