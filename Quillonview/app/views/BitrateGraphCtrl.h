#pragma once
// The trace bar's bit-rate graph: once a second the transport rate (green) and the rate used by
// packets other than null packets (red) enter at the right edge, on a Mbit/s scale that follows
// the largest rate of the last 256 samples. The scale (background, labels, axes, dotted grid) and
// the plot are two layers; a new sample scrolls the plot layer left by one step in place and draws
// one segment, and only a change of the scale or of the size draws everything again. The picture
// shown is the plot layer ORed over the scale layer (so the grid shows through the plot); it is
// kept and scrolled with the plot where the grid repeats by a step (else composed again over the
// plot's rectangle) when a sample arrives, and painting copies the part of it to be painted.

#include "Quillonview/app/BitrateGraphState.h"
#include "platform/gui/Canvas.h"

#include <QWidget>

#include <memory>

inline constexpr COLORREF kBitrateBackground = Platform::MakeColour(0, 0, 64);
inline constexpr COLORREF kBitrateScale = Platform::MakeColour(192, 192, 255);
inline constexpr COLORREF kBitrateRateLine = Platform::MakeColour(0, 255, 0);
inline constexpr COLORREF kBitrateUsedLine = Platform::MakeColour(255, 0, 0);

class CBitrateGraphCtrl : public QWidget {
public:
    explicit CBitrateGraphCtrl(QWidget* parent = nullptr);
    ~CBitrateGraphCtrl() override;

    // One sample a second (bit/s): the transport rate and the rate without null packets.
    void AddSample(double rate, double used);
    void Reset();

    // The display scale the graph draws at; by default the scale of the widget's screen.
    void SetScale(float scale);
    float Scale() const { return m_scale; }

    const BitrateGraphState& State() const { return m_state; }
    // The rectangles of the last full drawing (client coordinates).
    const Platform::CanvasRect& FrameRect() const { return m_frame; }
    const Platform::CanvasRect& PlotRect() const { return m_plot; }
    const GraphDivisions& Divisions() const { return m_divisions; }
    // Pixels per bit/s.
    double VerticalFactor() const { return m_factor; }
    // The y of a rate on the plot.
    int YOf(double value) const;
    // The picture the window shows.
    QImage Composed() const { return m_composed; }
    // The scale layer alone.
    const QImage& ScaleLayer() const { return m_scaleLayer->Image(); }
    // Draws the segment from `from` to `to` at the plot's right edge onto the canvas, clipped
    // to the plot, as a new sample adds it after the scroll.
    void PaintSegment(Platform::Canvas& canvas, const BitrateGraphState::Sample& to,
                      const BitrateGraphState::Sample& from) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* event) override;

private:
    // Scale layer, an empty plot, then every held sample.
    void Replay();
    void DrawScale();
    void DrawSegment(const BitrateGraphState::Sample& to, const BitrateGraphState::Sample& from);
    // The composed picture over the rectangle: scale layer OR plot layer.
    void Compose(const Platform::CanvasRect& rect);
    // Whether the scale layer over the plot looks the same one step further right (the grid's
    // dots repeat every four pixels): the composed picture can then scroll with the plot.
    bool ScaleRepeatsByStep() const;
    int R(double k) const;

    BitrateGraphState m_state;
    float m_scale = 1.0f;
    bool m_scaleSet = false;
    Platform::CanvasRect m_client, m_frame, m_plot;
    GraphDivisions m_divisions;
    double m_factor = 0;
    std::unique_ptr<Platform::ImageCanvas> m_scaleLayer, m_plotLayer;
    QImage m_composed;
    bool m_scaleRepeatsByStep = false;
};
