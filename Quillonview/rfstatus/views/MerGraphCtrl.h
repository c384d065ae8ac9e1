#pragma once
// The MER graph: a scrolling history of a measured value against a dB scale. Each sample moves
// the plot a few pixels to the left and draws the newest segment at the right edge; the scale's
// maximum follows the largest value shown in fixed steps; the tooltip shows the latest value.
// It draws into two off-screen layers, the scale (labels, axes, grid) and the plot, and paints
// the plot OR-ed over the scale: the plot's background leaves the scale as it is, the grid shows
// through the plot, and the lines show in their colour OR the background colour.

#include "Quillonview/rfstatus/MerGraphState.h"
#include "platform/gui/Canvas.h"

#include <QWidget>

#include <memory>

class CMerGraphCtrl : public QWidget {
public:
    static constexpr COLORREF kBackground = 0x400000;    // RGB(0, 0, 64)
    static constexpr COLORREF kScaleColour = 0xFFC0C0;   // RGB(192, 192, 255)
    static constexpr COLORREF kFirstLine = 0x00FF00;     // RGB(0, 255, 0)
    static constexpr COLORREF kSecondLine = 0x0000FF;    // RGB(255, 0, 0)

    explicit CMerGraphCtrl(float scale, QWidget* parent = nullptr);
    ~CMerGraphCtrl() override;

    // One sample (the main frame passes the MER in dB as both values).
    void AddSample(double first, double second);
    // Redraws the scale and every kept sample.
    void Redraw();
    // The history becomes (0, 0) and the running maximum 0; the scale stays.
    void Reset();

    const MerGraphState& State() const { return m_state; }
    // The composed picture as it is painted: the scale layer with the plot layer OR-ed over it.
    QImage Compose() const;
    // The picture of one layer (tests).
    const Platform::ImageCanvas* ScaleLayer() const { return m_scaleLayer.get(); }
    const Platform::ImageCanvas* PlotLayer() const { return m_plotLayer.get(); }
    Platform::CanvasRect GraphRect() const { return m_graphRect; }
    Platform::CanvasRect PlotRect() const { return m_plotRect; }
    int Divisions() const { return m_divisions; }
    double DivisionSpacing() const { return m_spacing; }
    double PixelsPerDb() const { return m_pixelsPerDb; }
    // How many times the whole graph was redrawn.
    int RedrawCount() const { return m_redraws; }
    // The pixel row of a value on the plot.
    int RowOf(double value) const;
    // The pixels a sample moves the plot.
    int SampleWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int Rnd(double x) const;
    void DrawScale();
    void ClearPlot();
    void DrawSegment(const MerGraphState::Sample& sample, const MerGraphState::Sample& previous);
    void Layout();

    float m_scale;
    MerGraphState m_state;
    Platform::CanvasRect m_clientRect;
    Platform::CanvasRect m_graphRect;
    Platform::CanvasRect m_plotRect;
    std::unique_ptr<Platform::ImageCanvas> m_scaleLayer;
    std::unique_ptr<Platform::ImageCanvas> m_plotLayer;
    Platform::CanvasFont m_font;
    int m_divisions = 1;
    double m_spacing = 1.0;
    double m_pixelsPerDb = 1.0;
    int m_redraws = 0;
};
