/*
 * Shows message lines in a dock widget with two tabs, Info and System, each holding its own list.
 * A line passes from the bar to the list of its tab, where OutputLines turns it into the text
 * shown, and then to an echo callback if one is set. Resizing the dock works out again how far
 * both lists scroll sideways.
 */
#include "Quillonview/app/views/MessageBar.h"

#include "Quillonview/app/views/QtText.h"

#include <QFontMetrics>
#include <QScrollBar>
#include <QTabWidget>

COutputList::COutputList(QWidget* parent) : QListWidget(parent)
{
    m_lines.SetTimeFormat(OutputLines::kBarFormat);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setUniformItemSizes(true);
}

void COutputList::AddLine(std::u16string_view text)
{
    const std::u16string& line = m_lines.AddLine(text);
    // Making room before adding keeps the list at kMaxLines at most. takeItem hands the oldest
    // item over to the caller, hence the delete.
    if (count() >= int(OutputLines::kMaxLines))
        delete takeItem(0);
    addItem(ToQ(line));
    scrollToBottom();
    if (m_echo)
        m_echo(item(count() - 1)->text());
}

void COutputList::UpdateExtent()
{
    // The list scrolls sideways by itself; the widest line decides how far.
    const QFontMetrics fm(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(item(i)->text()) + 5);
    // A widest text of 595 pixels counts as 600; in a viewport 400 wide the range is 0 to 200. If
    // everything fits, it is 0 to 0.
    horizontalScrollBar()->setRange(0, std::max(0, widest - viewport()->width()));
}

CMessageBar::CMessageBar(QWidget* parent) : QDockWidget(QStringLiteral("Messages"), parent)
{
    setObjectName(QStringLiteral("MessageBar"));
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable | QDockWidget::DockWidgetClosable);
    m_tabs = new QTabWidget(this);
    m_tabs->setTabPosition(QTabWidget::South);
    m_tabs->setDocumentMode(true);
    m_info = new COutputList(m_tabs);
    m_system = new COutputList(m_tabs);
    m_tabs->addTab(m_info, QStringLiteral("Info  "));
    m_tabs->addTab(m_system, QStringLiteral("System  "));
    setWidget(m_tabs);
}

void CMessageBar::SetEcho(std::function<void(bool system, const QString& line)> echo)
{
    // An empty callback must clear the lists' echoes: wrapped in the lambdas below it would look
    // set, and calling it would throw.
    if (!echo) {
        m_info->SetEcho(nullptr);
        m_system->SetEcho(nullptr);
        return;
    }
    m_info->SetEcho([echo](const QString& line) { echo(false, line); });
    m_system->SetEcho([echo](const QString& line) { echo(true, line); });
}

void CMessageBar::AddInfo(std::u16string_view text, bool bringForward)
{
    m_info->AddLine(text);
    if (bringForward)
        m_tabs->setCurrentIndex(kInfoTab);
}

void CMessageBar::AddSystem(std::u16string_view text, bool bringForward)
{
    m_system->AddLine(text);
    if (bringForward)
        m_tabs->setCurrentIndex(kSystemTab);
}

void CMessageBar::resizeEvent(QResizeEvent* event)
{
    QDockWidget::resizeEvent(event);
    m_info->UpdateExtent();
    m_system->UpdateExtent();
}
