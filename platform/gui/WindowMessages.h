#pragma once
// Window messages from worker threads. A worker posts (message number, wParam, lParam) to a
// window; the post becomes a queued Qt event for the window's object, and the GUI thread hands it
// to the handler registered for that number, in the order of posting.
//
// Ownership follows the message protocol: a payload behind lParam belongs to the receiver once
// Post answered true; a refused post (the window is gone or closed) leaves it with the sender.
// A window that closes calls DispatchPending so that the payloads still queued reach their
// handlers (which free them) before the window goes.

#include <QEvent>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QObject;

namespace Platform {

// The Qt event that carries one posted window message.
class WindowMessageEvent final : public QEvent {
public:
    static QEvent::Type EventType();

    WindowMessageEvent(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)
        : QEvent(EventType()), m_message(message), m_wParam(wParam), m_lParam(lParam)
    {
    }
    std::uint32_t Message() const { return m_message; }
    std::uint64_t WParam() const { return m_wParam; }
    std::int64_t LParam() const { return m_lParam; }

private:
    std::uint32_t m_message;
    std::uint64_t m_wParam;
    std::int64_t m_lParam;
};

// The thread-safe address of a window: any thread may post through it; once the window closes
// it (or is destroyed) every further post is refused.
class WindowPostChannel {
public:
    explicit WindowPostChannel(QObject* receiver) : m_receiver(receiver) {}
    // Queues the message for the receiver; false when the channel is closed.
    bool Post(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);
    // Refuses every later post. Called on the GUI thread before the receiver goes.
    void Close();
    bool IsOpen() const;

private:
    mutable std::mutex m_mutex;
    QObject* m_receiver;
};

// The receiving side, kept by a window object: the handlers by message number, and the channel
// that workers post through. The window's event() override passes events to HandleEvent.
class WindowMessageDispatcher {
public:
    // The handler of one message number; its result is the message's answer.
    using Handler = std::function<std::int64_t(std::uint64_t wParam, std::int64_t lParam)>;
    // Called for a message without a handler (it frees what it can of the payload).
    using Fallback = std::function<void(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)>;

    explicit WindowMessageDispatcher(QObject* receiver);
    ~WindowMessageDispatcher();

    void SetHandler(std::uint32_t message, Handler handler);
    void SetFallback(Fallback fallback) { m_fallback = std::move(fallback); }
    // The channel to hand to the threads that post to this window.
    std::shared_ptr<WindowPostChannel> Channel() const { return m_channel; }
    // Posts through the channel (the same as Channel()->Post).
    bool Post(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)
    {
        return m_channel->Post(message, wParam, lParam);
    }

    // Dispatches a window-message event; false for any other event (the caller handles it).
    bool HandleEvent(QEvent* event);
    // Calls the handler of one message at once, as the queued event would. Answers the
    // handler's result, 0 when the fallback took it.
    std::int64_t Dispatch(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);
    // Closes the channel, then dispatches every message still queued for the receiver.
    void CloseAndDispatchPending();

private:
    QObject* m_receiver;
    std::shared_ptr<WindowPostChannel> m_channel;
    std::map<std::uint32_t, Handler> m_handlers;
    Fallback m_fallback;
};

}  // namespace Platform
