#pragma once
// The downloader thread shared by the DASH and Smooth Streaming downloaders: its state machine
// (Stopped -> Starting -> Running -> Stopping -> Stopped), the manifest and base URLs, the table
// decoder for MPEG-H packets, and the callbacks through which a downloader reports to the engine.
//
// Start and Stop run on the caller's thread (never on the downloader's own thread) and meet the
// downloader thread only through the atomic state, the cancel flag of its transfers and the join.
// Callbacks are called on the downloader thread and must be set before Start.

#include "Quillonview/ott/download/HttpFetch.h"
#include "Quillonview/ott/manifest/OttManifest.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "filters/common/AvTimeStamp.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Ott {

enum class OttDownloaderState : std::int32_t {
    Starting = 0,
    Running = 1,
    Stopping = 2,
    Stopped = 3,
};

// One chunk of a Smooth Streaming stream, in the stream's time units.
struct FragmentEntry {
    std::uint64_t startTime = 0;
    std::uint64_t endTime = 0;
    std::uint64_t duration = 0;

    bool operator==(const FragmentEntry&) const = default;
};

// The application's loaded templates, copied into each downloader's own decoder. `lock` is
// held by the application while it loads them; both may be null (no templates).
struct TemplateSource {
    std::mutex* lock = nullptr;
    const TableDecoder::Mp2TableDecoder* decoder = nullptr;
};

class OttDownloader {
public:
    // `client` (the default client when null) outlives the downloader.
    explicit OttDownloader(TemplateSource templates = {}, IHttpClient* client = nullptr);
    // Stops the thread. A derived downloader stops it in its own destructor first, so that Run
    // never outlives the object it belongs to.
    virtual ~OttDownloader();
    OttDownloader(const OttDownloader&) = delete;
    OttDownloader& operator=(const OttDownloader&) = delete;

    // Stores the manifest URL and the base URL (everything before its last '/').
    virtual void SetManifest(const OttManifest& manifest);
    virtual void SelectRepresentations(const std::u16string& videoId, const std::u16string& audioId);

    // Waits while an earlier stop is still completing, joins a Run that ended by itself, and
    // starts the thread under `threadName`.
    void Start(const std::string& threadName);
    // Ends the thread and waits for it: the running transfer is cancelled. Nothing when the
    // downloader is not running; refused (false) on the downloader's own thread.
    bool Stop();

    OttDownloaderState State() const { return m_state.load(); }
    bool IsRunning() const { return State() == OttDownloaderState::Running; }
    // True once Run has returned (by itself or after a stop), until the next Start.
    bool HasRunEnded() const { return m_runEnded.load(); }

    const std::u16string& BaseUrl() const { return m_baseUrl; }
    const std::u16string& ManifestUrl() const { return m_manifestUrl; }
    std::int64_t StartTime() const { return m_startTime; }
    TableDecoder::Mp2TableDecoder& TableDecoderForMhas() { return m_tableDecoder; }

    std::function<void(std::uint64_t bandwidth, std::uint64_t measuredRate)> m_bitrateCallback;
    std::function<void(OttManifest previous, OttManifest current)> m_manifestCallback;
    std::function<void()> m_startedCallback;
    std::function<void()> m_endedCallback;
    std::function<void(const std::u16string& id, std::uint64_t time)> m_videoRepresentationCallback;
    std::function<void(const std::u16string& id, std::uint64_t time)> m_audioRepresentationCallback;
    // The time-stamp manager's callbacks, through which the downloader's timing marks and records
    // reach the manager; local records when null. Set before SetManifest and Start.
    AvTimeStampManagerCallbacks* m_timeStamps = nullptr;

protected:
    // The thread body; returns when the state leaves Running or when the presentation is done.
    virtual void Run() = 0;
    virtual void OnStarting() {}
    virtual void OnStarted() {}
    virtual void OnStopping() {}
    virtual void OnStopped() {}

    IHttpClient& Client() { return *m_client; }
    // Raised by Stop: transfers given it end promptly.
    const HttpCancel* Cancel() const { return &m_cancel; }

    TableDecoder::Mp2TableDecoder m_tableDecoder;
    std::u16string m_baseUrl;
    std::u16string m_manifestUrl;
    std::map<std::u16string, std::vector<FragmentEntry>> m_fragments;
    std::int64_t m_startTime = 0;
    std::atomic<bool> m_startPending{true};

private:
    void ThreadBody();

    IHttpClient* m_client;
    HttpCancel m_cancel;
    std::thread m_thread;
    std::atomic<std::thread::id> m_bodyThreadId{};  // the thread inside ThreadBody, if any
    std::mutex m_startStopMutex;  // one Start or Stop at a time
    std::atomic<OttDownloaderState> m_state{OttDownloaderState::Stopped};
    std::atomic<bool> m_runEnded{false};
    std::string m_threadName;
};

}  // namespace Ott
