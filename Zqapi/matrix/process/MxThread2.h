#pragma once
// The threads of the matrix engine. MxThread2 owns one named system thread with a priority and a
// CPU list and runs a loop body until it is told to stop; MxThreadWithMsgLoop adds a bounded
// message queue whose messages the thread hands, a batch per wake-up, to a handler.
//
// A class derived from MxThread2 stops its thread in its own destructor: the base's destructor
// only stops a thread that is still running as a last resort, when the derived loop body is gone.

#include "Zqapi/public/ZqResult.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Zqapi {

class IXpCritSec;
class IXpEvent;
class IXpThread;

// How a matrix thread runs: its CPUs (empty: any), a scheduling policy (passed on; this
// platform has none to choose) and a priority on the operating-system layer's scale (-15 to 15;
// the matrix defaults are 15 for event threads, 2 for processing, 1 for callbacks and -2 for the
// logger). An unprivileged process cannot raise a thread above normal: the priority is applied
// as far as the system allows and a refusal is not an error.
struct MxThreadSettings {
    std::vector<std::int32_t> m_CpuList;
    std::int32_t m_Policy = -1;
    std::int32_t m_Priority = 0;
};

class MxThread2 {
public:
    explicit MxThread2(std::string name);
    virtual ~MxThread2();
    MxThread2(const MxThread2&) = delete;
    MxThread2& operator=(const MxThread2&) = delete;

    // OnInit's first error unchanged, or the operating-system layer's error when the thread
    // cannot start (nothing is left running). Name, priority and CPU list are applied without
    // checking their results.
    virtual ZQAPI_RESULT Start(const MxThreadSettings& settings);
    // Sets the stop flag, waits for the thread and runs OnExit. ZQAPI_OK without a thread; a
    // failed wait is returned and the thread object kept for a later call.
    virtual ZQAPI_RESULT Stop();

    const std::string& Name() const noexcept { return m_Name; }
    bool IsRunning() const noexcept { return m_Thread != nullptr; }

protected:
    virtual ZQAPI_RESULT OnInit(const MxThreadSettings& settings);
    virtual ZQAPI_RESULT OnExit();
    // OnThreadStart, RunOnce while the stop flag is clear, OnThreadExit.
    virtual void ThreadMain();
    virtual void OnThreadStart() {}
    // The loop body; it must return by itself now and then (a wait with a time-out) so that the
    // stop flag is seen.
    virtual void RunOnce() = 0;
    virtual void OnThreadExit() {}

    void SetStopFlag() noexcept { m_Stop.store(true, std::memory_order_release); }
    bool StopRequested() const noexcept { return m_Stop.load(std::memory_order_acquire); }

private:
    static void MxThreadThunk(void* argument);
    // Ends the thread without OnExit (the destructor's last resort).
    void EndThread();

    std::string m_Name;
    IXpThread* m_Thread = nullptr;
    // Written by the stopping thread, read by the loop thread.
    std::atomic<bool> m_Stop{false};
};

class MxThreadWithMsgLoop : public MxThread2 {
public:
    // A message of the loop. Kind names the stage (0 quit, 1 main process, 2 input stage,
    // 3 input-stage extension, 4 output stage, 5 output-stage extension); id is the code within
    // it (-1 quit; 0 is ignored by every dispatcher). A posted message belongs to the queue.
    class ThreadMessage {
    public:
        ThreadMessage(std::int32_t kind, std::int32_t id) : m_Kind(kind), m_Id(id) {}
        virtual ~ThreadMessage() = default;
        std::int32_t m_Kind;
        std::int32_t m_Id;
        // A message whose loss would stall its receiver (a completion it waits for): a full
        // queue never drops it.
        bool m_Keep = false;
    };
    static constexpr std::int32_t kQuitId = -1;

    using Handler = std::function<void(ThreadMessage&)>;

    // Every user in the engine passes a maximum of 200 messages.
    MxThreadWithMsgLoop(std::string name, Handler handler, std::uint64_t maxQueueSize);
    ~MxThreadWithMsgLoop() override;

    // Posts a quit message, which goes ahead of everything queued, and stops the thread: what
    // is still queued is discarded unhandled.
    ZQAPI_RESULT Stop() override;
    // Takes the message (null is refused with ZQAPI_E_INVALID_ARG). A full queue drops its eldest
    // message that is neither a quit message nor one to keep; when every queued message is such
    // a one the queue grows past its bound rather than lose one. A quit message goes to the
    // front. Any thread.
    virtual ZQAPI_RESULT PostMessage(ThreadMessage* message);
    // Discards every queued message and clears the event. Any thread.
    void ClearQueue();

    std::size_t QueuedCount() const;
    // No message queued and none being handled. Any thread.
    bool IsIdle() const;

protected:
    void RunOnce() override;

private:
    Handler m_Handler;
    std::uint64_t m_MaxQueueSize;
    // Eldest first. Both lists keep room for a full queue, so that posting and taking a batch
    // (a swap) never allocate.
    std::vector<ThreadMessage*> m_Queue;
    std::vector<ThreadMessage*> m_Batch;  // the loop thread's
    // A batch taken and not yet handled: set under m_Lock with the swap, so that a reader that
    // finds the queue empty under the lock also finds the batch it went into.
    std::atomic<bool> m_Handling{false};
    IXpCritSec* m_Lock = nullptr;
    IXpEvent* m_Event = nullptr;
};

}  // namespace Zqapi
