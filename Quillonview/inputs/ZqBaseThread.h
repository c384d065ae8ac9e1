#pragma once
// The base of every worker thread: a bounded message queue, an idle step that runs between
// messages, and one fatal-error path that ends the process.
//
// A message is an id, a 64-bit wParam and a 64-bit lParam; whatever lParam points to belongs to
// the receiver once Post accepted it. A refused Post leaves the payload with the sender.

#include "Quillonview/inputs/ZqExc.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// Every receiver of messages.
class IMessageHandler {
public:
    virtual ~IMessageHandler() = default;
    // Queues the message and returns at once; false when it was refused (the sender keeps lParam).
    virtual bool Post(uint32_t id, uint64_t wParam, uint64_t lParam) = 0;
    // Queues the message and waits until it was handled; the handler's result, or -1 when the
    // message was refused or dropped unhandled.
    virtual int32_t Send(uint32_t id, uint64_t wParam, uint64_t lParam) = 0;
};

// The sender's side of a Send: the result and the event that tells it is there.
class MessageReply {
public:
    void Signal(int32_t result);
    int32_t Wait();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled = false;
    int32_t m_result = -1;
};

struct QueuedMessage {
    uint32_t id = 0;
    uint64_t wParam = 0;
    uint64_t lParam = 0;
    MessageReply* reply = nullptr;   // none for a posted message
};

// Thread priorities; best effort (an unprivileged process cannot raise them, so they are kept
// only as the thread's stated intent).
constexpr int32_t kThreadPriorityNormal = 0;
constexpr int32_t kThreadPriorityAboveNormal = 1;
// Idle time-out meaning "no idle ticks".
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

class ZqBaseThread : public IMessageHandler {
public:
    static constexpr size_t kMaxPending = 256;
    static constexpr uint32_t kDefaultStopTimeoutMs = 30000;

    ZqBaseThread(std::string name, int32_t id);
    // Owners call Stop first; a thread still running here is joined, never left running on a
    // freed object.
    ~ZqBaseThread() override;

    bool Post(uint32_t id, uint64_t wParam, uint64_t lParam) override;
    int32_t Send(uint32_t id, uint64_t wParam, uint64_t lParam) override;

    // Clears the quit flag, takes the priority and idle time-out, runs OnStart and creates the
    // thread only when it answers true. Answers whether the thread runs.
    bool Start(int32_t priority, uint32_t idleTimeoutMs);
    // Wakes the loop, closes Post and Send, waits for the thread and runs OnStop. Answers false
    // when the thread did not end within the stop time-out (it is then waited for until it ends).
    bool Stop();

    const std::string& GetName() const { return m_name; }
    int32_t GetId() const { return m_id; }
    int32_t GetPriority() const { return m_priority; }
    uint32_t GetIdleTimeout() const { return m_idleTimeoutMs; }
    bool IsQuitting() const { return m_quit.load(std::memory_order_acquire); }
    // How long Stop waits before it reports a thread that does not end.
    void SetStopTimeout(uint32_t ms) { m_stopTimeoutMs = ms; }
    // Ends the loop's current wait at once, as a message would, without a message: the idle step
    // runs next. Callable from any thread; a wake while the loop is busy ends its next wait.
    void Wake();

    // The process-ending error path: one box with the text and the thread id, then exit code 1.
    [[noreturn]] void ShowFatalError(std::u16string_view errorText);
    // The full text of the fatal box for an error text and a thread id.
    static std::u16string FormatFatalText(std::u16string_view errorText, int32_t threadId);

protected:
    virtual void ThreadMain();
    virtual void RunLoop();
    virtual void Dispatch(QueuedMessage& message);
    virtual void OnIdle() {}
    // How long the loop waits for a message (or a Wake) before the next idle step, asked before
    // every wait; the idle time-out unless the thread knows better.
    virtual uint32_t IdleWaitMs() { return m_idleTimeoutMs; }
    virtual int32_t OnMessage(const QueuedMessage& message) = 0;
    virtual bool OnStart() = 0;
    virtual void OnStop() = 0;
    [[noreturn]] virtual void ReportException(const ZqExc& exc);
    [[noreturn]] virtual void ReportUnknownError();

private:
    bool Enqueue(const QueuedMessage& message);
    bool WaitForMessage(QueuedMessage& out, uint32_t waitMs);
    void Drain();
    void RunGuarded();
    void Warn(std::u16string_view text, std::u16string_view caption);

    const std::string m_name;
    std::thread m_thread;
    std::atomic<std::thread::id> m_loopThread{};   // the id of the thread running the loop
    std::atomic<bool> m_quit{false};
    int32_t m_priority = kThreadPriorityNormal;
    uint32_t m_idleTimeoutMs = kInfinite;
    const int32_t m_id;
    uint32_t m_stopTimeoutMs = kDefaultStopTimeoutMs;

    // The queue: a fixed ring of kMaxPending slots, so that queuing never allocates and the
    // 257th pending message is refused.
    std::mutex m_queueMutex;
    std::condition_variable m_queueCv;
    std::array<QueuedMessage, kMaxPending> m_queue{};
    size_t m_head = 0;
    size_t m_count = 0;
    bool m_running = false;   // a thread takes messages (Send waits only then)
    bool m_closed = false;    // the loop has drained the queue; nothing is accepted any more
    bool m_ended = false;     // ThreadMain has returned
    bool m_woken = false;     // Wake was called since the loop last waited
};
