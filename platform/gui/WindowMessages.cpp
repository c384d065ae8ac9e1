/*
 * Carries numbered messages from any thread to a window object's thread as Qt events. Post wraps a
 * message in an event under the channel's mutex; Qt delivers it to the receiver, whose event()
 * passes it to HandleEvent, and Dispatch picks the handler by number. The handler map has no lock,
 * so handlers must be set and run on the receiver's thread.
 */
#include "platform/gui/WindowMessages.h"

#include <QCoreApplication>
#include <QObject>

namespace Platform {

QEvent::Type WindowMessageEvent::EventType()
{
    // Registered once, on first use; the language guards the initialisation of a static local, so
    // several threads may get here together.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// ---- channel -----------------------------------------------------------------------------------

bool WindowPostChannel::Post(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)
{
    // Held while queuing, so that Close cannot slip in between the check and the post.
    std::lock_guard lock(m_mutex);
    if (!m_receiver)
        return false;
    QCoreApplication::postEvent(m_receiver, new WindowMessageEvent(message, wParam, lParam));
    return true;
}

void WindowPostChannel::Close()
{
    std::lock_guard lock(m_mutex);
    m_receiver = nullptr;
}

bool WindowPostChannel::IsOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_receiver != nullptr;
}

// ---- dispatcher --------------------------------------------------------------------------------

WindowMessageDispatcher::WindowMessageDispatcher(QObject* receiver)
    : m_receiver(receiver), m_channel(std::make_shared<WindowPostChannel>(receiver))
{
}

WindowMessageDispatcher::~WindowMessageDispatcher()
{
    // Workers may hold the shared channel longer than this object lives; their later posts then
    // answer false.
    m_channel->Close();
}

void WindowMessageDispatcher::SetHandler(std::uint32_t message, Handler handler)
{
    m_handlers[message] = std::move(handler);
}

bool WindowMessageDispatcher::HandleEvent(QEvent* event)
{
    if (event->type() != WindowMessageEvent::EventType())
        return false;
    const auto* m = static_cast<const WindowMessageEvent*>(event);
    Dispatch(m->Message(), m->WParam(), m->LParam());
    return true;
}

std::int64_t WindowMessageDispatcher::Dispatch(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)
{
    auto it = m_handlers.find(message);
    if (it != m_handlers.end())
        return it->second(wParam, lParam);
    if (m_fallback)
        m_fallback(message, wParam, lParam);
    return 0;
}

void WindowMessageDispatcher::CloseAndDispatchPending()
{
    // Closed first, so that no worker can add to the queue while it is drained.
    m_channel->Close();
    QCoreApplication::sendPostedEvents(m_receiver, WindowMessageEvent::EventType());
}

}  // namespace Platform
