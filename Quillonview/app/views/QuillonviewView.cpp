/*
 * Fills a tab pane with views and keeps in step which tabs are shown, which one is current and
 * which view is told it is active. PaneTabs holds the choice of tabs, Apply carries it into the Qt
 * widget, and OnCurrentChanged passes the result on to the views. Colour, option, layout and
 * shutdown calls loop over m_views, whose index is the tab index.
 */
#include "Quillonview/app/views/QuillonviewView.h"

#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/app/views/QtText.h"
#include "platform/gui/Canvas.h"
#include "platform/gui/Colour.h"

#include <QPainter>
#include <QTabBar>

using namespace Platform;

CPlaceholderView::CPlaceholderView(std::u16string text, QWidget* parent) : QWidget(parent), m_text(std::move(text))
{
    // With this attribute Qt does not clear the widget before a paint event, so paintEvent has to
    // fill the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CPlaceholderView::SetText(std::u16string text)
{
    m_text = std::move(text);
    update();
}

void CPlaceholderView::SetBackgroundColour(uint32_t colour)
{
    m_background = colour;
    update();
}

void CPlaceholderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PainterCanvas canvas(painter);
    canvas.FillRect({0, 0, width(), height()}, m_background);
    canvas.SetFont({u"", 12, false});
    canvas.DrawText({8, 8, width() - 8, 8 + canvas.FontMetrics().height}, m_text, 0xA06000, kTextLeft);
}

CQuillonviewView::CQuillonviewView(bool right, std::function<int32_t()> inputKind, QWidget* parent)
    : QTabWidget(parent), m_tabs(right), m_inputKind(std::move(inputKind))
{
    setObjectName(right ? QStringLiteral("RightPane") : QStringLiteral("LeftPane"));
    setDocumentMode(true);
    QFont bold = tabBar()->font();
    bold.setBold(true);
    tabBar()->setFont(bold);
    const size_t n = m_tabs.TabCount();
    for (size_t i = 0; i < n; ++i) {
        const std::u16string_view label = right ? PaneTabs::kRightLabels[i] : PaneTabs::kLeftLabels[i];
        auto* view = new CPlaceholderView(u"", this);
        m_views.push_back(view);
        addTab(view, ToQ(label));
    }
    // Connected after the tabs are added, so that adding them reports nothing; Apply below names
    // the first active view.
    connect(this, &QTabWidget::currentChanged, [this](int index) { OnCurrentChanged(index); });
    SetBackgroundColour(0xEBFFFB);
    m_tabs.ShowTabs(m_inputKind());
    Apply();
}

IQuillonviewViewCtrl* CQuillonviewView::View(int tab) const
{
    return tab >= 0 && size_t(tab) < m_views.size() ? m_views[size_t(tab)] : nullptr;
}

void CQuillonviewView::Apply()
{
    // Hiding the current tab makes Qt pick another and signal it. The flag holds such passing
    // changes back, and the views hear once, with the final index.
    m_applying = true;
    for (size_t i = 0; i < m_views.size(); ++i)
        setTabVisible(int(i), m_tabs.IsVisible(int32_t(i)));
    if (m_tabs.ActiveTab() >= 0)
        setCurrentIndex(m_tabs.ActiveTab());
    m_applying = false;
    OnCurrentChanged(currentIndex());
}

void CQuillonviewView::OnCurrentChanged(int index)
{
    if (m_applying)
        return;
    for (size_t i = 0; i < m_views.size(); ++i)
        m_views[i]->SetActive(int(i) == index);
}

void CQuillonviewView::SetBackgroundColour(uint32_t colour)
{
    QPalette p = tabBar()->palette();
    p.setColor(QPalette::Window, ToQColor(colour));
    tabBar()->setPalette(p);
    tabBar()->setAutoFillBackground(true);
    tabBar()->repaint();
    for (IQuillonviewViewCtrl* v : m_views)
        v->SetBackgroundColour(colour);
}

void CQuillonviewView::OnOptionsChanged(const CQvxOptions& oldOptions, const CQvxOptions& newOptions, bool force)
{
    const DeviceSettings& o = oldOptions.GetDeviceSettings();
    const DeviceSettings& n = newOptions.GetDeviceSettings();
    if (m_tabs.OnOptionsChanged(o.standard, n.standard, n.hw.modStandard, force,
                                oldOptions.fullScreen != newOptions.fullScreen, newOptions.fullScreen, currentIndex()))
        Apply();
    for (IQuillonviewViewCtrl* v : m_views)
        v->OnOptionsChanged(oldOptions, newOptions, force);
}

// removeTab leaves the old widget alive, so it is deleted here, after its slot in m_views has been
// replaced; the loops would otherwise reach a dead view. With tab 2 current, replacing tab 0 moves
// the index to 1 and back to 2.
void CQuillonviewView::SetTabView(int tab, QWidget* widget, IQuillonviewViewCtrl* view)
{
    if (tab < 0 || size_t(tab) >= m_views.size())
        return;
    m_applying = true;
    const bool visible = isTabVisible(tab);
    const int current = currentIndex();
    QWidget* old = this->widget(tab);
    const QString label = tabText(tab);
    removeTab(tab);
    insertTab(tab, widget, label);
    m_views[size_t(tab)] = view;
    delete old;
    m_applying = false;
    // With the flag down, a change of index reaches OnCurrentChanged, which activates a view put
    // in place of the current one.
    setTabVisible(tab, visible);
    setCurrentIndex(current);
}

void CQuillonviewView::ShowModulationTabs(int32_t modStandard)
{
    m_tabs.SetModStandard(modStandard);
    m_tabs.ShowTabs(m_inputKind());
    Apply();
}

void CQuillonviewView::RefreshLayout()
{
    for (IQuillonviewViewCtrl* v : m_views)
        v->RefreshLayout();
    // The input kind is asked for again, so the tabs follow an input changed since the last call.
    m_tabs.ShowTabs(m_inputKind());
    Apply();
}

void CQuillonviewView::Shutdown()
{
    for (IQuillonviewViewCtrl* v : m_views)
        v->Shutdown();
}
