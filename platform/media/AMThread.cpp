/*
 * Passes one request at a time to a worker thread and brings its answer back. m_mutex guards the
 * flags, and one condition variable serves both directions, so each wait tests its own flag.
 */
#include "platform/media/AMThread.h"

CAMThread::~CAMThread()
{
    Close();
}

bool CAMThread::Create(const char* name)
{
    if (m_thread.IsRunning())
        return false;
    m_thread.Wait();
    {
        // Reset before the start, so that a CallWorker right after Create waits for the new
        // thread, and a thread that ends at once is not marked as running again.
        std::lock_guard lock(m_mutex);
        m_pending = false;
        m_replied = false;
        m_exited = false;
    }
    const bool started = m_thread.Start(name, [this] {
        ThreadProc();
        std::lock_guard lock(m_mutex);
        m_exited = true;
        m_cv.notify_all();
    });
    if (!started) {
        std::lock_guard lock(m_mutex);
        m_exited = true;
    }
    return started;
}

std::uint32_t CAMThread::CallWorker(std::uint32_t request)
{
    std::lock_guard call(m_callMutex);
    std::unique_lock lock(m_mutex);
    if (m_exited)
        return 0x80004005u;  // E_FAIL: nobody to ask
    m_request = request;
    m_pending = true;
    m_replied = false;
    m_cv.notify_all();
    // Exit ends the wait too, or a worker that returned without replying would block its caller
    // for good.
    m_cv.wait(lock, [this] { return m_replied || m_exited; });
    // A reply wins over an exit: a worker that answers and returns at once still has its result
    // delivered.
    if (!m_replied)
        return 0x80004005u;
    m_replied = false;
    return m_result;
}

void CAMThread::Close()
{
    // This only waits; the worker must have been asked to leave beforehand.
    m_thread.Wait();
}

bool CAMThread::ThreadExists() const
{
    std::lock_guard lock(m_mutex);
    return !m_exited;
}

std::uint32_t CAMThread::GetRequest()
{
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_pending; });
    return m_request;
}

bool CAMThread::CheckRequest(std::uint32_t* request)
{
    std::lock_guard lock(m_mutex);
    if (!m_pending)
        return false;
    if (request)
        *request = m_request;
    return true;
}

void CAMThread::Reply(std::uint32_t result)
{
    std::lock_guard lock(m_mutex);
    m_result = result;
    m_pending = false;
    m_replied = true;
    m_cv.notify_all();
}
