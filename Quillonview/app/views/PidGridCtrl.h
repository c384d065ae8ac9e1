#pragma once
// The PID grid: all 8192 PIDs as square cells in 100 columns by 82 rows (PID 0 at the bottom
// left, 8191 at the end of the short top row), coloured by what each PID carries, with a legend
// above and PID labels beside and below. A yellow frame follows the mouse and a tooltip names the
// PID under it.
//
// Three layers of the layout's size are kept: the background (grid lines, labels, legend) drawn
// once per resize, the cells, and the highlight, the last two transparent where they are empty.
// A changed entry redraws one cell and invalidates only that cell; painting only composes the
// layers over the area to repaint.
//
// CPidGridCtrl draws the entries given to it; CPidGridView hosts one filling its area;
// CThePidGrid fills it from the document's PID records on every document update.

#include "Quillonview/app/IQuillonviewViewCtrl.h"
#include "Quillonview/app/PidGridModel.h"
#include "platform/gui/Canvas.h"

#include <QAbstractScrollArea>
#include <QWidget>

#include <functional>
#include <memory>

class CQuillonviewDoc;

// The drawings of the three layers, on any canvas.
void DrawPidGridBackground(Platform::Canvas& canvas, const PidGridLayout& layout, COLORREF background);
void DrawPidGridCell(Platform::Canvas& canvas, const PidGridLayout& layout, std::int32_t pid, std::int32_t category);
// The highlight frame's pen width at the layout's scale.
int PidGridHighlightWidth(const PidGridLayout& layout);
Platform::CanvasFont PidGridLabelFont(float scale);
Platform::CanvasFont PidGridLegendFont(float scale);

class CPidGridCtrl : public QAbstractScrollArea {
public:
    explicit CPidGridCtrl(QWidget* parent = nullptr);
    ~CPidGridCtrl() override;

    // Stores the entry and redraws its cell when it is new or its category or icon changed.
    bool SetPid(std::int32_t pid, std::u16string_view description, std::int32_t category, std::int32_t icon);
    // Removes the entry and clears its cell.
    void RemovePid(std::int32_t pid);
    // Replaces the background colour and redraws all layers; answers the previous colour.
    COLORREF SetBackgroundColour(COLORREF colour);
    COLORREF BackgroundColour() const { return m_background; }
    void SetHexPids(bool hex) { m_model.SetHexPids(hex); }

    // The display scale; by default the scale of the widget's screen.
    void SetScale(float scale);
    float Scale() const { return m_scale; }

    const PidGridModel& Model() const { return m_model; }
    const PidGridLayout& Layout() const { return m_layout; }
    // The PID under the mouse, -1 none.
    std::int32_t HoveredPid() const { return m_hovered; }
    // Takes a viewport position as the mouse position (what the 100-ms hover timer does with the
    // cursor); answers whether the hovered PID changed.
    bool HoverAt(int x, int y);
    // The text the tooltip shows now.
    std::u16string TooltipText() const { return m_model.TooltipText(m_hovered); }
    // The picture of the viewport as it is painted.
    QImage Composed() const;
    // Rebuilds the layout and the layers for the viewport's size.
    void Relayout();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void RebuildLayers();
    void DrawHighlight(std::int32_t oldPid, std::int32_t newPid);
    QRect ViewRectOf(const PidGridRect& r, int grow) const;
    void ComposeInto(QPainter& target, const QRect& area) const;

    // A layer with an alpha channel, drawn through a canvas; empty parts are transparent.
    struct Layer {
        Layer(int w, int h);
        ~Layer();
        // Makes the rectangle transparent again.
        void Clear(const PidGridRect& r);
        QImage image;
        std::unique_ptr<QPainter> painter;
        std::unique_ptr<Platform::PainterCanvas> canvas;
    };

    PidGridModel m_model;
    PidGridLayout m_layout;
    COLORREF m_background = 0xFFFFFF;
    float m_scale = 1.0f;
    bool m_scaleSet = false;
    int m_textWidth8100 = 0;
    std::int32_t m_hovered = -1;
    std::unique_ptr<Platform::ImageCanvas> m_backgroundLayer;
    std::unique_ptr<Layer> m_cellLayer, m_highlightLayer;
    int m_timer = 0;
};

class CPidGridView : public QWidget {
public:
    explicit CPidGridView(QWidget* parent = nullptr);
    CPidGridCtrl& GridCtrl() { return *m_ctrl; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CPidGridCtrl* m_ctrl;
};

// The document's PID grid.
class CThePidGrid : public CPidGridView, public IQuillonviewViewCtrl, public IDocumentView {
public:
    // `standard` gives the application's broadcast standard (0 DVB, 1 ATSC, ...).
    CThePidGrid(CQuillonviewDoc& doc, std::function<std::int32_t()> standard, QWidget* parent = nullptr);

    // Every PID record of the document's copy, read under the document mutex.
    void Refresh();

    void SetBackgroundColour(uint32_t colour) override { GridCtrl().SetBackgroundColour(colour); }
    void OnOptionsChanged(const CQvxOptions& oldOptions, const CQvxOptions& newOptions, bool force) override;
    void RefreshLayout() override {}
    void Shutdown() override {}
    void SetActive(bool) override {}
    // Refreshes a grid on the screen; a hidden grid (another tab in front of it) catches up
    // when it is shown, instead of reading all 8192 PID records at every update.
    void OnDocumentUpdate(uint32_t hint) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    CQuillonviewDoc& m_doc;
    std::function<std::int32_t()> m_standard;
    bool m_stale = false;
};
