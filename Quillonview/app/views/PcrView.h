#pragma once
// The PCR window: the accuracy of the last second of PCRs as bars over time in the upper half,
// the histograms of the accuracy and of the interval values in the lower quarters, for the
// service chosen for PCR analysis from its right-click menu. It follows the document's PCR
// update hints (title, histograms, bars); the graph under the mouse is highlighted and the
// mouse wheel zooms it (with Ctrl or the left button held, a histogram's range; else its
// density scale).

#include "Quillonview/app/IQuillonviewViewCtrl.h"
#include "Quillonview/rfstatus/PcrViewLogic.h"
#include "Quillonview/rfstatus/views/PcrGraphs.h"

#include <QWidget>

#include <functional>
#include <string>

class CQuillonviewDoc;

class CPcrView : public QWidget, public IQuillonviewViewCtrl, public IDocumentView, public IPcrGraphOwner {
public:
    CPcrView(CQuillonviewDoc& doc, float scale, QWidget* parent = nullptr);
    ~CPcrView() override;

    // The first update: titles and ranges.
    void OnInitialUpdate();
    // The bars of the last second from the document's lists.
    void UpdateBars();
    void SetHighlight(std::int32_t index, bool force);
    // A wheel step over the highlighted graph (delta > 0 zooms in).
    void Wheel(std::int32_t delta, std::uint32_t keyFlags);

    const PcrViewLogic& Logic() const { return m_logic; }
    const PcrBarGraph& Bars() const { return m_bars; }
    const PcrHistoGraph& AccuracyHistogram() const { return m_accuracy; }
    const PcrHistoGraph& IntervalHistogram() const { return m_interval; }
    // The view as it is painted.
    QImage Render();

    // Shows the service menu at a global point and acts on the choice; replaceable by tests.
    std::function<void(QPoint)> showServiceMenu;
    // Told what the view shows as it changes (its place, title, bar axis, bars and histogram
    // samples), one line each; the program's -debug output, which window tests wait for.
    std::function<void(const std::string&)> debugEcho;

    // IQuillonviewViewCtrl
    void SetBackgroundColour(uint32_t colour) override;
    void OnOptionsChanged(const CQvxOptions&, const CQvxOptions&, bool) override {}
    void RefreshLayout() override {}
    void Shutdown() override {}
    void SetActive(bool) override {}
    // IDocumentView
    void OnDocumentUpdate(uint32_t hint) override;
    // IPcrGraphOwner
    void InvalidateGraph(const PcrSpan& rect) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ApplyColours();
    void ShowMenu(QPoint global);
    void ApplyBarAxis();
    void Echo(const std::string& line);
    void EchoPlace();
    // Why no service can be chosen, from the document's services and PIDs.
    PcrViewLogic::NoClock FindNoClock();

    CQuillonviewDoc& m_doc;
    float m_scale;
    PcrViewLogic m_logic;
    PcrBarGraph m_bars;
    PcrHistoGraph m_accuracy;
    PcrHistoGraph m_interval;
    std::array<PcrSpan, 3> m_rects{};
};
