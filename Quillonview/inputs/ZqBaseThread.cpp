#include "Quillonview/inputs/ZqBaseThread.h"

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/foundation/WideString.h"
#include "platform/os/Thread.h"
#include "platform/os/UserNotifier.h"
#include "platform/os/Utf8.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

namespace {
// Boxes without owner window go through the process's user notifier (the GUI's box, or stderr
// when headless).
void ShowBox(std::u16string_view text, std::u16string_view caption, bool error)
{
    Platform::ShowUserMessage(text, caption,
                              error ? Platform::UserMessageKind::Error : Platform::UserMessageKind::Warning);
}

}  // namespace

// ---- reply ----

void MessageReply::Signal(int32_t result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = result;
    m_signalled = true;
    m_cv.notify_one();
}

int32_t MessageReply::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return m_signalled; });
    return m_result;
}

// ---- construction ----

ZqBaseThread::ZqBaseThread(std::string name, int32_t id) : m_name(std::move(name)), m_id(id) {}

ZqBaseThread::~ZqBaseThread()
{
    // The loop runs virtual functions of the derived object, which is gone by now; the owner
    // must have stopped the thread. Joining here at least never frees memory the thread uses.
    if (m_thread.joinable()) {
        m_quit.store(true, std::memory_order_release);
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
        }
        m_queueCv.notify_all();
        if (m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
        else
            m_thread.detach();
    }
    // Messages that never reached a loop (posted to a thread that was never started).
    for (size_t i = 0; i < m_count; ++i) {
        QueuedMessage& m = m_queue[(m_head + i) % kMaxPending];
        FreeMessagePayload(m.id, m.lParam);
        if (m.reply != nullptr)
            m.reply->Signal(-1);
    }
    m_count = 0;
}

// ---- queue ----

bool ZqBaseThread::Enqueue(const QueuedMessage& message)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_closed || m_count == kMaxPending)
            return false;
        // A sender waits only for a loop that will answer it.
        if (message.reply != nullptr && !m_running)
            return false;
        m_queue[(m_head + m_count) % kMaxPending] = message;
        ++m_count;
    }
    m_queueCv.notify_one();
    return true;
}

bool ZqBaseThread::Post(uint32_t id, uint64_t wParam, uint64_t lParam)
{
    if (m_quit.load(std::memory_order_acquire))
        return false;
    return Enqueue(QueuedMessage{id, wParam, lParam, nullptr});
}

int32_t ZqBaseThread::Send(uint32_t id, uint64_t wParam, uint64_t lParam)
{
    if (m_quit.load(std::memory_order_acquire))
        return -1;
    if (m_loopThread.load(std::memory_order_acquire) == std::this_thread::get_id()) {
        // A send to oneself would wait for ever; handle it in place.
        QueuedMessage message{id, wParam, lParam, nullptr};
        return OnMessage(message);
    }
    MessageReply reply;
    if (!Enqueue(QueuedMessage{id, wParam, lParam, &reply}))
        return -1;
    return reply.Wait();
}

void ZqBaseThread::Wake()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_woken = true;
    }
    m_queueCv.notify_one();
}

bool ZqBaseThread::WaitForMessage(QueuedMessage& out, uint32_t waitMs)
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    auto ready = [this] { return m_count > 0 || m_woken || m_quit.load(std::memory_order_acquire); };
    if (waitMs == kInfinite)
        m_queueCv.wait(lock, ready);
    else
        m_queueCv.wait_for(lock, std::chrono::milliseconds(waitMs), ready);
    m_woken = false;
    if (m_count == 0)
        return false;
    out = m_queue[m_head];
    m_head = (m_head + 1) % kMaxPending;
    --m_count;
    return true;
}

void ZqBaseThread::Drain()
{
    std::vector<QueuedMessage> left;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_closed = true;
        m_running = false;
        left.reserve(m_count);
        for (; m_count > 0; --m_count) {
            left.push_back(m_queue[m_head]);
            m_head = (m_head + 1) % kMaxPending;
        }
    }
    for (QueuedMessage& m : left) {
        FreeMessagePayload(m.id, m.lParam);
        if (m.reply != nullptr)
            m.reply->Signal(-1);
    }
}

// ---- the loop ----

void ZqBaseThread::Dispatch(QueuedMessage& message)
{
    int32_t result = OnMessage(message);
    if (message.reply != nullptr)
        message.reply->Signal(result);
}

void ZqBaseThread::RunLoop()
{
    for (;;) {
        QueuedMessage message;
        if (WaitForMessage(message, IdleWaitMs()))
            Dispatch(message);
        if (m_quit.load(std::memory_order_acquire))
            break;
        OnIdle();
        if (m_quit.load(std::memory_order_acquire))
            break;
    }
}

void ZqBaseThread::ThreadMain()
{
    m_loopThread.store(std::this_thread::get_id(), std::memory_order_release);
    Platform::SetCurrentThreadName(m_name);
    // Best effort: raising a priority needs a privilege the program usually lacks.
    Platform::SetCurrentThreadPriority(static_cast<Platform::ThreadPriority>(m_priority));
    RunGuarded();
    Drain();
    // The id may be given to another thread from now on.
    m_loopThread.store(std::thread::id{}, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_ended = true;
    }
    m_queueCv.notify_all();
}

void ZqBaseThread::RunGuarded()
{
    const std::u16string name = Platform::Utf8ToUtf16(m_name);
    try {
        RunLoop();
    } catch (const ZqExc& exc) {
        ReportException(exc);
    } catch (const std::exception& exc) {
        ShowFatalError(Platform::Utf8ToUtf16(exc.what()));
    } catch (int value) {
        Warn(name + u" int " + WideText::Int32ToText(value), u"Quillonview Unhandled exception 'int'");
        ReportUnknownError();
    } catch (const char* text) {
        Warn(name + u" string " + Platform::Utf8ToUtf16(text != nullptr ? text : ""),
             u"Quillonview Unhandled exception 'string'");
        ReportUnknownError();
    } catch (const std::string& text) {
        Warn(name + u" string " + Platform::Utf8ToUtf16(text), u"Quillonview Unhandled exception 'string'");
        ReportUnknownError();
    } catch (const char16_t* text) {
        Warn(name + u" wstring " + std::u16string(text != nullptr ? text : u""),
             u"Quillonview Unhandled exception 'wstring'");
        ReportUnknownError();
    } catch (const std::u16string& text) {
        Warn(name + u" wstring " + text, u"Quillonview Unhandled exception 'wstring'");
        ReportUnknownError();
    } catch (...) {
        Warn(name, u"Quillonview Unhandled exception");
        ReportUnknownError();
    }
}

// ---- start and stop ----

bool ZqBaseThread::Start(int32_t priority, uint32_t idleTimeoutMs)
{
    if (m_thread.joinable())
        return false;
    m_quit.store(false, std::memory_order_release);
    m_priority = priority;
    m_idleTimeoutMs = idleTimeoutMs;
    if (!OnStart())
        return false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_running = true;
        m_closed = false;
        m_ended = false;
        m_woken = false;
    }
    m_thread = std::thread([this] { ThreadMain(); });
    return true;
}

bool ZqBaseThread::Stop()
{
    if (!m_thread.joinable())
        return true;
    if (m_thread.get_id() == std::this_thread::get_id()) {
        // A thread cannot wait for itself; it leaves its loop at the next check.
        m_quit.store(true, std::memory_order_release);
        return false;
    }
    Post(WM_APP_WAKEUP, 0, 0);
    {
        // Setting the flag under the queue's lock means the loop either sees it before it
        // waits or is woken by the notification: the wake-up ends the loop in every order.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_quit.store(true, std::memory_order_release);
    }
    m_queueCv.notify_all();

    bool inTime;
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        inTime = m_queueCv.wait_for(lock, std::chrono::milliseconds(m_stopTimeoutMs), [this] { return m_ended; });
    }
    if (!inTime) {
        // Destroying the object under a running thread would be a use after free; say so and
        // wait for the thread to end.
        std::fprintf(stderr, "%s (%d) did not stop within %u ms; waiting for it to end\n", m_name.c_str(), m_id,
                     m_stopTimeoutMs);
        std::fflush(stderr);
    }
    m_thread.join();
    OnStop();
    return inTime;
}

// ---- fatal errors ----

void ZqBaseThread::Warn(std::u16string_view text, std::u16string_view caption)
{
    ShowBox(text, caption, false);
}

std::u16string ZqBaseThread::FormatFatalText(std::u16string_view errorText, int32_t threadId)
{
    std::u16string text = u"Quillonview has encountered an unexpected problem and needs to close.";
    text += u"\n";
    text += u"Please provide Morvik's support team with the below error and details about what you were doing "
            u"when the problem occurred. This information will greatly assist us in diagnosing and resolving the "
            u"issue.";
    text += u"\n\n";
    text += u"ERROR: ";
    text += errorText;
    text += u"\n";
    text += u"THREAD ID: ";
    text += WideText::Int32ToText(threadId);
    return text;
}

void ZqBaseThread::ShowFatalError(std::u16string_view errorText)
{
    ShowBox(FormatFatalText(errorText, m_id), u"Unexpected Quillonview Error - Action Required", true);
    std::fflush(nullptr);
    std::_Exit(1);
}

void ZqBaseThread::ReportException(const ZqExc& exc)
{
    ShowFatalError(exc.GetText() + u" - " + WideText::Int32ToText(exc.GetCode()));
}

void ZqBaseThread::ReportUnknownError()
{
    ShowFatalError(u"Unknown error");
}
