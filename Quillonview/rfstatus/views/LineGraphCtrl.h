#pragma once
// The line-graph control: owns a copy of a graph and draws it double-buffered: the background,
// the axes with grid lines, tick marks and labels in a plot area that shrinks to make room for
// the labels, the lines (solid or dashed by a pattern in tenths of a millimetre) and a legend.
// The picture is drawn off-screen whenever the graph or the size changes and painted in one go.

#include "Quillonview/rfstatus/LineGraph.h"
#include "platform/gui/Canvas.h"

#include <QWidget>

#include <memory>

namespace ZqGraph {

class LineGraphCtrl : public QWidget {
public:
    explicit LineGraphCtrl(QWidget* parent = nullptr);
    ~LineGraphCtrl() override;

    // Copies the graph (its legend flag aside), fixes the axes' ranges and redraws.
    void SetGraph(const LineGraph& graph);
    const LineGraph& Graph() const { return m_graph; }
    // The legend is drawn (true at first).
    void SetShowLegend(bool show);

    // Colours (COLORREF), set by the owner before it hands over a graph.
    COLORREF backgroundColour = 0x000000;
    COLORREF textColour = 0xFFFFFF;
    COLORREF gridColour = 0xC0C0C0;

    // The picture as it is painted, and the areas it was laid out with.
    const Platform::ImageCanvas* Picture() const { return m_picture.get(); }
    GraphRect PlotRect() const { return m_plot; }
    GraphRect InnerRect() const { return m_inner; }
    int LeftLabelWidth() const { return m_leftLabel; }
    int BottomLabelHeight() const { return m_bottomLabel; }
    // Draws the picture again at the current size (as a resize or a new graph does).
    void Render();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void DrawPicture(Platform::ImageCanvas& dc, int& widestLeftLabel, int& tallestBottomLabel);
    void DrawAxis(Platform::ImageCanvas& dc, std::int32_t position, int& widest, int& tallest);
    void DrawLine(Platform::ImageCanvas& dc, const Line& line);
    void DrawLegend(Platform::ImageCanvas& dc);
    void PlacePlot();

    LineGraph m_graph;
    std::unique_ptr<Platform::ImageCanvas> m_picture;
    Platform::CanvasFont m_font{u"Arial", 13, false, false, false};
    GraphRect m_client;
    GraphRect m_inner;
    GraphRect m_plot;
    int m_leftLabel = 0;
    int m_bottomLabel = 0;
    // The room kept left and right of the plot for the bottom axis's end labels, and how far the
    // last drawing's labels reached beyond the control's edges.
    int m_leftRoom = 0;
    int m_rightRoom = 0;
    int m_overLeft = 0;
    int m_overRight = 0;
};

}  // namespace ZqGraph
