#pragma once
// The OTT input: the engine fetches and parses manifests on a worker of its own, keeps the list of
// parsed manifests, chooses the downloader that fits the manifest's kind (Smooth Streaming or
// DASH), starts and stops it for the GUI, and is where everything the downloaders produce
// arrives: descriptions, access units, rates, the duration and manifest updates. It posts what
// the main window must know through an IMessageTarget.
//
// Threads: the GUI thread calls the operations; the manifest worker "OttDownloader_manifest"
// fetches and parses; the downloader's threads call the handlers. Nothing the GUI calls waits for
// a transfer, except the synchronous StopDownloader, which cancels the transfers it waits for.

#include "Quillonview/esparsers/AudioEsInfo.h"
#include "Quillonview/esparsers/VideoEsInfo.h"
#include "Quillonview/foundation/IMessageTarget.h"
#include "Quillonview/foundation/Task.h"
#include "Quillonview/foundation/WorkerThread.h"
#include "Quillonview/mpegh/RawMhasEsInfo.h"
#include "Quillonview/ott/download/DashDownloader.h"
#include "Quillonview/ott/download/HssDownloader.h"
#include "Quillonview/playback/OttDecoding.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Ott {

// The window message of the engine's commands; the command is the wParam.
inline constexpr std::uint32_t kWmCommand = 0x0111;

enum OttEngineCommand : std::uint32_t {
    kOttManifestChanged = 0x8000,
    kOttDownloaderChanged = 0x8001,
    kOttMpdTypeChanged = 0x8003,
    kOttDownloaderStarted = 0x8004,
    kOttDownloaderEnded = 0x8005,
};

enum class DownloadTaskMode : std::int32_t {
    Open = 0,    // the first of a list of URLs, or a single URL
    Add = 1,     // a further URL of the list
    Reload = 2,  // the current manifest fetched again
};

struct OttEngineOptions {
    IHttpClient* client = nullptr;  // the default client when null; outlives the engine
    TemplateSource templates;
    // The time-stamp manager the downloaders stamp through; the process's manager when null.
    AvTimeStampManagerCallbacks* timeStamps = nullptr;
};

class OttEngine : public DecoderGraph::IOttDecodingEngine {
public:
    using Options = OttEngineOptions;

    // One manifest fetch, run on the manifest worker.
    class DownloadTask : public Task {
    public:
        DownloadTask(std::u16string url, DownloadTaskMode mode, IHttpClient& client, const WorkerThread* worker,
                     const HttpCancel* closing);
        void Run() override;

        std::u16string m_url;
        DownloadTaskMode m_mode;
        std::int32_t m_httpStatus = 0;
        std::u16string m_text;  // the body, or the transfer's error text
        OttManifest m_result;

    private:
        IHttpClient* m_client;
        const WorkerThread* m_worker;
        const HttpCancel* m_closing;
    };

    // `mainWindow` (may be null: nothing is posted) outlives the engine.
    explicit OttEngine(IMessageTarget* mainWindow, Options options = {});
    ~OttEngine() override;
    OttEngine(const OttEngine&) = delete;
    OttEngine& operator=(const OttEngine&) = delete;

    // Stops the downloader and fetches the URLs: the first replaces the manifest list (and drops
    // every request still queued), the others are added to it. One log line reports the request.
    void OpenUrls(const std::vector<std::u16string>& urls);
    // Fetches the current manifest again.
    void Reload();

    // The current manifest (empty, kind none, when there is none) and the whole list.
    OttManifest GetManifest() const;
    std::vector<OttManifest> GetManifests() const;
    std::int32_t MpdType() const;
    std::int32_t Kind() const;
    std::vector<std::int32_t> PreselectionTags() const;
    std::vector<std::int32_t> NonMainPreselectionTags() const;
    std::u16string CurrentUrl() const;

    // Remembers the ids and hands them to the current downloader.
    void SelectRepresentations(const std::u16string& videoId, const std::u16string& audioId);
    // Stops the current downloader if it runs and starts it on the current manifest and ids.
    void StartDownloader() override;
    // Stops the current downloader and waits for it.
    void StopDownloader() override { StopDownloader(false); }
    // With `async` the stop runs on a thread of the engine and the call returns at once.
    void StopDownloader(bool async);

    void SetAudioSampleCallback(SampleCallback callback) override;
    void SetVideoSampleCallback(SampleCallback callback) override;
    double PresentationDurationSeconds() override;
    int ManifestStatus() override { return MpdType(); }
    bool DownloaderRunning() override;

    // The id of the Representation now received, when it changes (on a downloader thread).
    void SetVideoRepresentationObserver(std::function<void(const std::u16string&)> observer) override;
    void SetAudioRepresentationObserver(std::function<void(const std::u16string&)> observer) override;
    // Under the manifest lock: the video Representation `id` of the first manifest's first Period.
    bool FindVideoRepresentation(const std::u16string& id, DecoderGraph::OttVideoRepresentation& out) override;

    // The latest descriptions: replaced, never changed, so a copy of the pointer stays valid.
    std::shared_ptr<const VideoEsInfo> GetVideoEsInfo() const;
    std::shared_ptr<const AudioEsInfo> GetAudioEsInfo() const;
    std::shared_ptr<const RawMhasEsInfo> GetRawMhasEsInfo() const;
    // Declared bandwidth and measured rate of the last video segment, bit/s.
    std::pair<std::uint64_t, std::uint64_t> GetRates() const;
    // The last duration a downloader announced, seconds (-1 live, 0 none yet).
    std::int64_t DurationSeconds() const { return m_durationSeconds.load(); }

    // True once the current downloader's run ended by itself or was stopped and no transfer of
    // it is left (also when there is no downloader).
    bool DownloadFinished() const;
    // The downloaders, for tools and tests (callbacks stay the engine's).
    DashDownloader& GetDashDownloader() { return *m_dash; }
    HSSDownloader& GetSmoothStreamingDownloader() { return *m_hss; }

private:
    void OnManifestTaskFinished(Task& task);
    void ReportManifestResult(std::int32_t status, const std::u16string& text, const std::u16string& url);
    void CollectPreselections();
    void ChooseDownloader(std::vector<std::uint32_t>& commands, std::shared_ptr<OttDownloader>& chosen);
    void Post(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);
    void PostCommand(std::uint32_t command) { Post(kWmCommand, command, 0); }
    void PostLog(std::int32_t level, bool bringForward, std::u16string text);

    void OnVideoSamples(std::vector<MediaSample> samples);
    void OnAudioSamples(std::vector<MediaSample> samples);
    void OnVideoEsInfo(const VideoEsInfo& info);
    void OnAudioEsInfo(const AudioEsInfo& info);
    void OnRawMhasEsInfo(const RawMhasEsInfo& info);
    void OnDurationKnown(std::int64_t seconds);
    void OnBitrate(std::uint64_t bandwidth, std::uint64_t measured);
    void OnManifestUpdated(OttManifest previous, OttManifest current);

    IMessageTarget* m_mainWindow;
    IHttpClient* m_client;

    mutable std::mutex m_sinkMutex;  // held around the sinks and observers and their calls
    SampleCallback m_videoSamplesSink;
    SampleCallback m_audioSamplesSink;
    std::function<void(const std::u16string&)> m_videoRepresentationObserver;
    std::function<void(const std::u16string&)> m_audioRepresentationObserver;

    mutable std::mutex m_infoMutex;  // held only to copy or replace the three pointers
    std::shared_ptr<const VideoEsInfo> m_videoEsInfo;
    std::shared_ptr<const AudioEsInfo> m_audioEsInfo;
    std::shared_ptr<const RawMhasEsInfo> m_rawMhasEsInfo;

    mutable std::mutex m_engineMutex;  // every use of the current downloader
    std::shared_ptr<DashDownloader> m_dash;
    std::shared_ptr<HSSDownloader> m_hss;
    std::map<std::int32_t, std::shared_ptr<OttDownloader>> m_downloaders;
    std::shared_ptr<OttDownloader> m_currentDownloader;
    std::thread m_stopThread;  // the asynchronous stop; joined before the next and at the end

    mutable std::mutex m_manifestMutex;  // the list and what is derived from it
    std::vector<OttManifest> m_manifests;
    std::vector<std::int32_t> m_preselectionTags;
    std::vector<std::int32_t> m_nonMainPreselectionTags;
    std::int32_t m_mpdType = kMpdUnknown;
    std::int32_t m_kind = kManifestNone;
    std::u16string m_videoRepresentationId;
    std::u16string m_audioRepresentationId;
    std::u16string m_currentUrl;

    std::atomic<std::int64_t> m_durationSeconds{0};
    mutable std::mutex m_rateMutex;
    std::uint64_t m_bandwidth = 0;
    std::uint64_t m_measuredRate = 0;
    std::atomic<bool> m_busy{false};

    HttpCancel m_closing;  // raised by the destructor: a manifest fetch ends at once
    WorkerThread m_manifestWorker;  // last: stopped first
};

}  // namespace Ott
