/*
 * Builds the dock's three graph pages and forwards samples, error events and tracing switches to
 * them. Each forwarding method hands its value on to the graph concerned, so the bar itself keeps
 * no samples. Which tabs show is worked out from the broadcast standard, first in the constructor
 * and later when the options change. Pages are hidden rather than removed, so tab indexes stay
 * fixed. The small graph widget at the top leaves its whole painting to a callback.
 */
#include "Quillonview/app/views/TraceBar.h"

#include "Quillonview/app/PaneTabs.h"
#include "Quillonview/app/QvxOptions.h"
#include "platform/gui/DisplayScale.h"

#include <QPainter>
#include <QTabWidget>

using namespace Platform;

CGraphCtrl::CGraphCtrl(Painter painter, QWidget* parent) : QWidget(parent), m_painter(std::move(painter))
{
    // The callback has to cover the whole rectangle, because with this attribute Qt does not erase
    // the widget before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CGraphCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PainterCanvas canvas(painter);
    m_painter(canvas, {0, 0, width(), height()});
}

CTraceBar::CTraceBar(int32_t inputKind, QWidget* parent) : QDockWidget(QStringLiteral("Trace bar"), parent)
{
    setObjectName(QStringLiteral("TraceBar"));
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable | QDockWidget::DockWidgetClosable);
    m_tabs = new QTabWidget(this);
    m_tabs->setTabPosition(QTabWidget::South);
    m_tabs->setDocumentMode(true);
    m_bitrateGraph = new CBitrateGraphCtrl(m_tabs);
    auto* bitrate = m_bitrateGraph;
    m_merGraph = new CMerGraphCtrl(Platform::DisplayScaleOf(static_cast<const QWidget*>(this)), m_tabs);
    auto* mer = m_merGraph;
    // The bar shows five minutes in 60 slots of 5 s; tracing is off until the main window starts it.
    m_trace = new CEtr290TraceCtrl(m_tabs);
    m_trace->Trace().Configure(kTraceSlots, 300, 5);
    m_trace->CalcLayout();
    m_trace->SetTracing(false, {});
    auto* trace = m_trace;
    // The order of these three calls fixes the indexes 0, 1 and 2 that kBitrateTab, kMerTab,
    // kTraceTab and ShowTabsFor rely on.
    m_tabs->addTab(bitrate, QStringLiteral("Bit-rate  "));
    m_tabs->addTab(mer, QStringLiteral("MER  "));
    m_tabs->addTab(trace, QStringLiteral("TR 101 290  "));
    setWidget(m_tabs);
    ShowTabsFor(inputKind);
}

void CTraceBar::ShowTabsFor(int32_t standard)
{
    const TraceBarTabs tabs = TraceBarTabs::For(standard);
    for (int i = 0; i < 3; ++i)
        m_tabs->setTabVisible(i, tabs.visible[size_t(i)]);
}

bool CTraceBar::IsTabVisible(int tab) const
{
    return m_tabs->isTabVisible(tab);
}

void CTraceBar::AddBitratePoint(double total, double used)
{
    m_bitrateGraph->AddSample(total, used);
}

void CTraceBar::ResetGraphs()
{
    m_bitrateGraph->Reset();
    m_merGraph->Reset();
    m_trace->Trace().ClearTrace();
    m_trace->CreateBuffers();
    // The drawing lies on the viewport, so the repaint is asked of that and not of the widget
    // around it.
    m_trace->viewport()->update();
}

void CTraceBar::AddMerPoint(double mer, double second)
{
    m_merGraph->AddSample(mer, second);
}

void CTraceBar::SetTracing(bool tracing, const std::u16string& logPath)
{
    m_trace->SetTracing(tracing, logPath);
}

void CTraceBar::OnErrorEvent(int indicator)
{
    m_trace->OnErrorEvent(indicator);
}

void CTraceBar::OnOptionsChanged(const CQvxOptions& oldOptions, const CQvxOptions& newOptions, bool force)
{
    const int32_t oldStandard = oldOptions.GetDeviceSettings().standard;
    const int32_t newStandard = newOptions.GetDeviceSettings().standard;
    if (TraceBarTabs::ShouldReshow(oldStandard, newStandard, force))
        ShowTabsFor(newStandard);
}
