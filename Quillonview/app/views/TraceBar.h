#pragma once
// The trace bar: a dockable pane holding the bit-rate graph, the MER graph and the TR 101 290
// time line in one tab control with the tabs at the bottom. Which tabs show depends on the
// broadcast standard.

#include "Quillonview/app/IQuillonviewViewCtrl.h"
#include "Quillonview/app/views/BitrateGraphCtrl.h"
#include "Quillonview/app/views/Etr290TraceCtrl.h"
#include "Quillonview/app/views/GraphDrawing.h"
#include "Quillonview/rfstatus/views/MerGraphCtrl.h"

#include <QDockWidget>
#include <QWidget>

#include <functional>

class QTabWidget;

// A graph window that paints through the Canvas.
class CGraphCtrl : public QWidget {
public:
    using Painter = std::function<void(Platform::Canvas&, const Platform::CanvasRect&)>;
    CGraphCtrl(Painter painter, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Painter m_painter;
};

class CTraceBar : public QDockWidget, public IQuillonviewViewCtrl {
public:
    static constexpr int kBitrateTab = 0;
    static constexpr int kMerTab = 1;
    static constexpr int kTraceTab = 2;
    static constexpr int kTraceSlots = 60;

    CTraceBar(int32_t inputKind, QWidget* parent = nullptr);

    void ShowTabsFor(int32_t standard);
    // One point a second: total rate and the rate without null packets (bit/s).
    void AddBitratePoint(double total, double used);
    // The analysis was reset: the bit-rate graph starts again from {0, 0} and the time line is
    // cleared.
    void ResetGraphs();
    // One MER sample (dB, as both values), once a second while the input is DAB.
    void AddMerPoint(double mer, double second);
    CMerGraphCtrl& MerGraph() { return *m_merGraph; }
    void SetTracing(bool tracing, const std::u16string& logPath);
    // An error event of the checker (indicator 0-26), counted while tracing.
    void OnErrorEvent(int indicator);
    CEtr290TraceCtrl& TraceCtrl() { return *m_trace; }
    bool IsTabVisible(int tab) const;
    QTabWidget& Tabs() { return *m_tabs; }
    CBitrateGraphCtrl& BitrateGraph() { return *m_bitrateGraph; }

    void SetBackgroundColour(uint32_t) override {}
    void OnOptionsChanged(const CQvxOptions& oldOptions, const CQvxOptions& newOptions, bool force) override;
    void RefreshLayout() override {}
    void Shutdown() override {}
    void SetActive(bool) override {}

private:
    QTabWidget* m_tabs;
    CBitrateGraphCtrl* m_bitrateGraph = nullptr;
    CMerGraphCtrl* m_merGraph = nullptr;
    CEtr290TraceCtrl* m_trace = nullptr;
};
