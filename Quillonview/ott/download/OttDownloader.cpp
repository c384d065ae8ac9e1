/*
 * Runs a downloader's Run on a worker thread and controls that thread's life. Start and Stop are
 * serialized by m_startStopMutex and end a run by changing m_state, raising m_cancel and joining.
 * ThreadBody wraps Run with the callbacks and records its thread id, by which Start and Stop
 * recognise a call from the worker itself. A Run that returns by itself leaves m_state at Running,
 * so a later Start, Stop or destructor still joins the thread.
 */
#include "Quillonview/ott/download/OttDownloader.h"

#include "Quillonview/ott/download/TimingMark.h"

#include <pthread.h>

namespace Ott {

OttDownloader::OttDownloader(TemplateSource templates, IHttpClient* client)
    : m_client(client ? client : &DefaultHttpClient())
{
    if (templates.decoder) {
        // Waits until the application has finished loading its templates.
        std::unique_lock<std::mutex> lock;
        if (templates.lock)
            lock = std::unique_lock<std::mutex>(*templates.lock);
        m_tableDecoder.CopyFrom(*templates.decoder);
        m_tableDecoder.m_preferCustom = templates.decoder->m_preferCustom;
    }
}

OttDownloader::~OttDownloader()
{
    // A derived class must call Stop in its own destructor, as HSSDownloader does: its members are
    // already gone here.
    Stop();
    if (m_thread.joinable())
        m_thread.join();  // a Run that ended by itself
}

void OttDownloader::SetManifest(const OttManifest& manifest)
{
    m_manifestUrl = manifest.m_url;
    const std::size_t slash = m_manifestUrl.rfind(u'/');
    m_baseUrl = slash == std::u16string::npos ? m_manifestUrl : m_manifestUrl.substr(0, slash);
}

void OttDownloader::SelectRepresentations(const std::u16string&, const std::u16string&) {}

void OttDownloader::Start(const std::string& threadName)
{
    std::lock_guard<std::mutex> guard(m_startStopMutex);  // an earlier Stop completes first
    if (m_bodyThreadId.load() == std::this_thread::get_id())
        return;
    if (m_thread.joinable()) {
        if (!m_runEnded.load()) {
            // Still running: end it before starting again.
            m_state = OttDownloaderState::Stopping;
            m_cancel.Cancel();
        }
        m_thread.join();
    }
    OnStarting();
    m_threadName = threadName;
    m_state = OttDownloaderState::Starting;
    m_startTime = CurrentSystemTime();
    m_startPending = true;
    // Lowered only after the join, or the old run could miss its cancel.
    m_cancel.Reset();
    m_runEnded = false;
    m_state = OttDownloaderState::Running;
    m_thread = std::thread([this] { ThreadBody(); });
    CreateTimingMark(m_timeStamps, u"OttDownloader::Start");
    OnStarted();
}

bool OttDownloader::Stop()
{
    // Tested before locking, because another Stop holds the mutex while it joins this thread.
    if (m_bodyThreadId.load() == std::this_thread::get_id())
        return false;
    std::lock_guard<std::mutex> guard(m_startStopMutex);
    if (m_state.load() != OttDownloaderState::Running)
        return true;
    OnStopping();
    m_state = OttDownloaderState::Stopping;
    m_cancel.Cancel();
    if (m_thread.joinable())
        m_thread.join();
    // Cleared after the join, since Run reads the lists.
    m_fragments.clear();
    m_state = OttDownloaderState::Stopped;
    OnStopped();
    return true;
}

void OttDownloader::ThreadBody()
{
    m_bodyThreadId = std::this_thread::get_id();
    const std::string name = m_threadName.substr(0, 15);  // the system's limit
    pthread_setname_np(pthread_self(), name.c_str());
    if (m_startedCallback)
        m_startedCallback();
    try {
        Run();
    } catch (...) {
        // A downloader's fault ends its run; it never takes the process down.
    }
    m_runEnded = true;
    if (m_bitrateCallback)
        m_bitrateCallback(0, 0);
    if (m_endedCallback)
        m_endedCallback();
    // Reset last, so a callback that calls Stop gets false instead of joining its own thread.
    m_bodyThreadId = std::thread::id();
}

}  // namespace Ott
