/*
 * Turns URLs into parsed manifests and drives the downloader that plays them. A request becomes a
 * DownloadTask on the manifest worker; its finished handler stores the result, picks a downloader
 * by the manifest's kind, hands the manifest over and posts commands to the window.
 * StartDownloader later stops that downloader, gives it the manifest and the chosen ids again, and
 * starts it. What the downloader produces comes back through handlers on its threads, which pass
 * it to a sink, keep it for the getters or post it. Where two locks are held together, the engine
 * lock is taken before the manifest lock; the downloader handlers stay off the engine lock,
 * because a stop waits for their thread while holding it.
 */
#include "Quillonview/ott/download/OttEngine.h"

#include "Quillonview/foundation/IsoTime.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/playback/AvTimeStampManager.h"

#include <charconv>
#include <optional>

namespace Ott {

namespace {

// Widens char by char without decoding, which is right for ASCII such as the decimal status it is
// given here.
std::u16string EngineWide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A Preselection's "tag" in base 10; nullopt for a tag that is missing, not a number or too big.
std::optional<std::int32_t> ParsePreselectionTag(const std::u16string& text)
{
    // from_chars reads char only, so the text is narrowed first. A character above 0x7F rejects
    // the tag instead of being cut: U+0131 would otherwise lose its high byte and become 0x31, the
    // digit 1.
    std::string narrow;
    for (char16_t c : text) {
        if (c > 0x7F)
            return std::nullopt;
        narrow.push_back(static_cast<char>(c));
    }
    // from_chars accepts neither leading blanks nor a plus sign, so both are stepped over here: "
    // +12" gives 12.
    std::size_t start = 0;
    while (start < narrow.size() && (narrow[start] == ' ' || narrow[start] == '\t'))
        ++start;
    std::int32_t value = 0;
    const char* first = narrow.data() + start;
    const char* last = narrow.data() + narrow.size();
    if (first < last && *first == '+')
        ++first;
    // Parsing stops at the first character that is no digit, and the rest is ignored: "12abc"
    // gives 12. "2147483648" does not fit 32 bits and is reported as an error, as is text with no
    // digits.
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end == first)
        return std::nullopt;
    return value;
}

// Entries paired in map order: the same number of entries, the same MHAS packet type (the low 10
// bits of the key) and the same receive times. A further condition, no kept entry with its flag
// byte set, is asked of a field the raw MHAS record does not have: the MPEG-H side, which defines
// the record, gives its entries no flag byte.
bool RawMhasUnchanged(const RawMhasEsInfo& kept, const RawMhasEsInfo& fresh)
{
    // Equal sizes are also what lets the loop below advance both iterators while testing the end
    // of one.
    if (kept.packets.size() != fresh.packets.size())
        return false;
    // Keys that differ above the low 10 bits still match: 0x405 and 0x005 both mask to 0x005.
    // Other fields of an entry are not compared, so a change in those alone counts as unchanged.
    for (auto a = kept.packets.begin(), b = fresh.packets.begin(); a != kept.packets.end(); ++a, ++b) {
        if ((a->first & 0x3FF) != (b->first & 0x3FF) || a->second.lastWallTime != b->second.lastWallTime ||
            !(a->second.receiveTime == b->second.receiveTime))
            return false;
    }
    return true;
}

}  // namespace

// The task borrows its client, worker and closing flag as plain pointers, so they must outlive it.
// The last two may be null; Run tests them before use.
OttEngine::DownloadTask::DownloadTask(std::u16string url, DownloadTaskMode mode, IHttpClient& client,
                                      const WorkerThread* worker, const HttpCancel* closing)
    : m_url(std::move(url)), m_mode(mode), m_client(&client), m_worker(worker), m_closing(closing)
{
}

// Leaves the outcome in the task's public fields, which the finished handler reads afterwards.
void OttEngine::DownloadTask::Run()
{
    const WorkerThread* worker = m_worker;
    const HttpCancel* closing = m_closing;
    // The transfer ends early for either of two reasons: the worker was asked to cancel its task,
    // or the engine is being destroyed.
    const HttpCancel cancel(
        [worker, closing] { return (worker && worker->CancelRequested()) || (closing && closing->IsCancelled()); });
    HttpResponse response = m_client->Get(m_url, u"", &cancel);
    m_text = DecodeHttpText(response.body);
    // A transfer that failed keeps status 0, which makes ReportManifestResult show the error text
    // instead of a status.
    if (response.error == HttpError::None)
        m_httpStatus = response.status;
    // Only a manifest that arrived is read: an error page or error text never becomes one.
    if (response.Succeeded()) {
        m_result = ParseOttManifest(m_text, m_url);
    } else {
        // The empty manifest still carries its URL: it takes its place in the list like a parsed
        // one, and Reload reads the URL from there to try again.
        m_result = OttManifest();
        m_result.m_url = m_url;
    }
}

OttEngine::OttEngine(IMessageTarget* mainWindow, Options options)
    : m_mainWindow(mainWindow), m_client(options.client ? options.client : &DefaultHttpClient())
{
    // Records and marks go to the process's time-stamp manager unless the engine was given another.
    AvTimeStampManagerCallbacks* const timeStamps =
        options.timeStamps ? options.timeStamps : AvTimeStampManager::Instance().Callbacks();
    // The callbacks are set here, before anything can start a downloader. They capture the engine
    // itself, so both downloaders must be gone before the engine's members are; the destructor
    // sees to that.
    m_dash = std::make_shared<DashDownloader>(options.templates, m_client);
    m_dash->m_timeStamps = timeStamps;
    m_dash->m_videoSamplesCallback = [this](std::vector<MediaSample> s) { OnVideoSamples(std::move(s)); };
    m_dash->m_audioSamplesCallback = [this](std::vector<MediaSample> s) { OnAudioSamples(std::move(s)); };
    m_dash->m_videoEsInfoCallback = [this](const VideoEsInfo& info) { OnVideoEsInfo(info); };
    m_dash->m_audioEsInfoCallback = [this](const AudioEsInfo& info) { OnAudioEsInfo(info); };
    m_dash->m_rawMhasEsInfoCallback = [this](const RawMhasEsInfo& info) { OnRawMhasEsInfo(info); };
    m_dash->m_durationCallback = [this](std::int64_t seconds) { OnDurationKnown(seconds); };
    m_dash->m_bitrateCallback = [this](std::uint64_t b, std::uint64_t m) { OnBitrate(b, m); };
    m_dash->m_manifestCallback = [this](OttManifest p, OttManifest c) { OnManifestUpdated(std::move(p), std::move(c)); };
    m_dash->m_startedCallback = [this] { PostCommand(kOttDownloaderStarted); };
    m_dash->m_endedCallback = [this] { PostCommand(kOttDownloaderEnded); };
    // The observer runs with the sink lock held, so it must not call the engine's sink or observer
    // setters: they take the same non-recursive mutex.
    m_dash->m_videoRepresentationCallback = [this](const std::u16string& id, std::uint64_t) {
        std::lock_guard<std::mutex> lock(m_sinkMutex);
        if (m_videoRepresentationObserver)
            m_videoRepresentationObserver(id);
    };
    m_dash->m_audioRepresentationCallback = [this](const std::u16string& id, std::uint64_t) {
        std::lock_guard<std::mutex> lock(m_sinkMutex);
        if (m_audioRepresentationObserver)
            m_audioRepresentationObserver(id);
    };
    m_hss = std::make_shared<HSSDownloader>(options.templates, m_client);
    m_hss->m_timeStamps = timeStamps;
    m_hss->m_startedCallback = [this] { PostCommand(kOttDownloaderStarted); };
    m_hss->m_endedCallback = [this] { PostCommand(kOttDownloaderEnded); };
    // Keyed by manifest kind, the value ChooseDownloader looks up. The map is a second owner of
    // each downloader beside m_hss and m_dash.
    m_downloaders[kManifestSmoothStreaming] = m_hss;
    m_downloaders[kManifestDash] = m_dash;
    // Set before the worker starts, so no task can finish without its handler.
    m_manifestWorker.SetTaskFinishedCallback(&OttEngine::OnManifestTaskFinished, this);
    m_manifestWorker.Start("OttDownloader_manifest");
}

OttEngine::~OttEngine()
{
    // Raised first, so that a fetch in progress gives up and the finished handler returns before
    // it touches any state.
    m_closing.Cancel();
    // Stopped before the engine lock is taken below, because the finished handler takes that lock
    // too.
    m_manifestWorker.Stop();
    {
        std::lock_guard<std::mutex> lock(m_engineMutex);
        // Destroying a std::thread that is still joinable would terminate the process.
        if (m_stopThread.joinable())
            m_stopThread.join();
        // Waiting for the downloader threads under the engine lock works because their handlers
        // take the sink, info, rate or manifest lock instead.
        for (auto& [kind, downloader] : m_downloaders)
            downloader->Stop();
        m_currentDownloader.reset();
    }
    // The map and the current pointer share ownership with the two members reset below, so they
    // let go first; otherwise those resets would not destroy the downloaders.
    m_downloaders.clear();
    // The downloaders' destructors end their workers before the handlers' state goes.
    m_hss.reset();
    m_dash.reset();
}

// A payload in lParam belongs to the receiver once PostMessage returns true. With no window, or
// when the post is refused, it is freed here by its message type. Zero means there is no payload,
// as with commands.
void OttEngine::Post(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)
{
    if (m_mainWindow && m_mainWindow->PostMessage(message, wParam, lParam))
        return;
    if (lParam != 0)
        FreeMessagePayload(message, static_cast<std::uint64_t>(lParam));
}

void OttEngine::PostLog(std::int32_t level, bool bringForward, std::u16string text)
{
    LogRecord* record = MakeLogRecord(level, bringForward, std::move(text));
    // Post takes over the record and frees it if it cannot be delivered, so it must not be used
    // after this call.
    Post(WM_APP_LOG, 0, reinterpret_cast<std::int64_t>(record));
}

void OttEngine::OpenUrls(const std::vector<std::u16string>& urls)
{
    {
        std::lock_guard<std::mutex> lock(m_engineMutex);
        // This waits for the downloader thread to end, also when the list is empty: an empty list
        // is a plain stop.
        if (m_currentDownloader)
            m_currentDownloader->Stop();
    }
    if (urls.empty())
        return;
    // Raised before the first task is queued, so even a fetch that finishes at once finds it set.
    // The first task to finish clears it, which gives one log line for the whole list.
    m_busy = true;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (i == 0) {
            std::lock_guard<std::mutex> lock(m_manifestMutex);
            // Recorded before the fetch, so that Reload has a URL while the manifest list is still
            // empty.
            m_currentUrl = urls[0];
        }
        const DownloadTask task(urls[i], i == 0 ? DownloadTaskMode::Open : DownloadTaskMode::Add, *m_client,
                                &m_manifestWorker, &m_closing);
        // The flag drops what is still queued, so it is set for the first URL alone. With three
        // URLs, the Open task clears the queue and the two Add tasks line up behind it; set on
        // each, it would drop entries of this same list.
        m_manifestWorker.AddTask(task, i == 0);
    }
}

void OttEngine::Reload()
{
    std::u16string url;
    {
        std::lock_guard<std::mutex> lock(m_manifestMutex);
        // The first manifest's own URL wins; the requested one serves until a manifest has been
        // listed.
        url = m_manifests.empty() ? m_currentUrl : m_manifests[0].m_url;
    }
    if (url.empty())
        return;
    // m_busy is not raised here, so a reload on its own posts no success or error line.
    m_manifestWorker.AddTask(DownloadTask(url, DownloadTaskMode::Reload, *m_client, &m_manifestWorker, &m_closing),
                             true);
}

void OttEngine::OnManifestTaskFinished(Task& finished)
{
    if (finished.m_state == Task::kStateCancelled || m_closing.IsCancelled())
        return;  // a newer request replaced it
    // The cast holds because DownloadTask is the one type of task this engine queues on the
    // worker. Queuing another type would break it.
    auto& task = static_cast<DownloadTask&>(finished);
    std::vector<std::uint32_t> commands;
    std::shared_ptr<OttDownloader> chosen;
    OttManifest current;
    // Held until the downloader has the new manifest, so that a start asked for meanwhile starts
    // on it and is not stopped by the hand-over.
    std::lock_guard<std::mutex> engineLock(m_engineMutex);
    {
        std::lock_guard<std::mutex> lock(m_manifestMutex);
        // Open and Reload both start the list afresh: after a list of three URLs, a reload leaves
        // one entry. Add keeps what is there.
        if (task.m_mode != DownloadTaskMode::Add)
            m_manifests.clear();
        // A failed fetch is listed too, as an empty manifest with its URL, so the list has a first
        // entry from here on.
        m_manifests.push_back(task.m_result);
        CollectPreselections();
        // Reload and Add leave the choice of downloader alone; a reload announces a changed MPD
        // type and nothing else of this kind. The manifest is copied because it is used below,
        // after the manifest lock is released.
        if (task.m_mode == DownloadTaskMode::Open) {
            ChooseDownloader(commands, chosen);
            current = m_manifests[0];
        } else if (task.m_mode == DownloadTaskMode::Reload && m_manifests[0].m_mpdType != m_mpdType) {
            m_mpdType = m_manifests[0].m_mpdType;
            commands.push_back(kOttMpdTypeChanged);
        }
    }
    if (chosen) {
        // The downloader is given the manifest outside the manifest lock: its thread's handlers
        // take that lock, and a stop still completing must not wait for it.
        chosen->Stop();
        chosen->SetManifest(current);
    }
    // Posted after the hand-over, so a window that reacts to a command finds the downloader
    // already on the new manifest.
    for (std::uint32_t command : commands)
        PostCommand(command);
    // exchange reads and clears the flag in one step, so later tasks of the same list do not
    // report again.
    if (m_busy.exchange(false))
        ReportManifestResult(task.m_httpStatus, task.m_text, task.m_url);
    PostCommand(kOttManifestChanged);
}

void OttEngine::ReportManifestResult(std::int32_t status, const std::u16string& text, const std::u16string& url)
{
    if (status >= 200 && status <= 206) {
        PostLog(1, false, u"Downloaded manifest");
    } else if (status >= 100 && status <= 999) {
        // Any answer from the server is named by its status, 506 to 999 too; its page never
        // reaches the message bar, where a server's HTML would stand as the error text.
        PostLog(0, true, u"HTTP ERROR (" + EngineWide(std::to_string(status)) + u"): " + UrlForLog(url));
    } else {
        // Reached with status 0, when the transfer failed before a usable answer; the text is then
        // the transfer's error.
        PostLog(0, true, u"ERROR: " + text);
    }
}

// Under the engine lock and then the manifest lock (the only place that holds both).
void OttEngine::ChooseDownloader(std::vector<std::uint32_t>& commands, std::shared_ptr<OttDownloader>& chosen)
{
    if (m_manifests.empty()) {
        m_currentDownloader.reset();
        if (m_kind != kManifestNone)
            commands.push_back(kOttDownloaderChanged);
        if (m_mpdType != kMpdUnknown)
            commands.push_back(kOttMpdTypeChanged);
        return;
    }
    const OttManifest& first = m_manifests[0];
    // The current downloader changes with the kind alone. A failed open has kind none, finds no
    // entry in the map and leaves the pointer null, after which StartDownloader does nothing.
    if (first.m_kind != m_kind) {
        m_kind = first.m_kind;
        const auto it = m_downloaders.find(m_kind);
        m_currentDownloader = it == m_downloaders.end() ? nullptr : it->second;
        commands.push_back(kOttDownloaderChanged);
    }
    if (first.m_mpdType != m_mpdType) {
        m_mpdType = first.m_mpdType;
        commands.push_back(kOttMpdTypeChanged);
    }
    // Set even when the kind stayed the same, so that a second DASH manifest still reaches the
    // DASH downloader.
    if (m_kind != kManifestNone)
        chosen = m_downloaders[m_kind];
}

// The caller holds the manifest lock. The tags come from the first Period of the first manifest.
void OttEngine::CollectPreselections()
{
    if (m_manifests.empty() || m_manifests[0].m_kind != kManifestDash || m_manifests[0].m_mpd.m_periods.empty())
        return;
    m_preselectionTags.clear();
    m_nonMainPreselectionTags.clear();
    for (const XmlObject& child : m_manifests[0].m_mpd.m_periods[0].children) {
        if (child.name != u"Preselection")
            continue;
        bool main = false;
        // The first Role of this scheme decides and later ones are not looked at. A Preselection
        // without such a Role counts as not main.
        for (const XmlObject& role : child.children)
            if (role.name == u"Role" && role.GetAttribute(u"schemeIdUri") == u"urn:mpeg:dash:role:2011") {
                main = role.GetAttribute(u"value") == u"main";
                break;
            }
        // A tag that is not a number leaves its Preselection out: thrown, the conversion error
        // would leave the manifest handler that runs this with the list half replaced.
        const std::optional<std::int32_t> tag = ParsePreselectionTag(child.GetAttribute(u"tag"));
        if (!tag)
            continue;
        // Each readable tag goes into the full list, and those not main into the second as well:
        // tags 1 (main), 2 and 3 give {1, 2, 3} and {2, 3}.
        m_preselectionTags.push_back(*tag);
        if (!main)
            m_nonMainPreselectionTags.push_back(*tag);
    }
}

// Returns a copy taken under the lock, which the caller can read while the worker or a downloader
// replaces the original.
OttManifest OttEngine::GetManifest() const
{
    std::lock_guard<std::mutex> lock(m_manifestMutex);
    return m_manifests.empty() ? OttManifest() : m_manifests[0];
}

std::vector<OttManifest> OttEngine::GetManifests() const
{
    std::lock_guard<std::mutex> lock(m_manifestMutex);
    return m_manifests;
}

std::int32_t OttEngine::MpdType() const
{
    std::lock_guard<std::mutex> lock(m_manifestMutex);
    return m_mpdType;
}

std::int32_t OttEngine::Kind() const
{
    std::lock_guard<std::mutex> lock(m_manifestMutex);
    return m_kind;
}

std::vector<std::int32_t> OttEngine::PreselectionTags() const
{
    std::lock_guard<std::mutex> lock(m_manifestMutex);
    return m_preselectionTags;
}

std::vector<std::int32_t> OttEngine::NonMainPreselectionTags() const
{
    std::lock_guard<std::mutex> lock(m_manifestMutex);
    return m_nonMainPreselectionTags;
}

std::u16string OttEngine::CurrentUrl() const
{
    std::lock_guard<std::mutex> lock(m_manifestMutex);
    return m_currentUrl;
}

void OttEngine::SelectRepresentations(const std::u16string& videoId, const std::u16string& audioId)
{
    {
        // The ids are stored even when there is no downloader yet; StartDownloader hands them over
        // later. This lock is released before the engine lock is taken, which keeps to the lock
        // order.
        std::lock_guard<std::mutex> lock(m_manifestMutex);
        m_videoRepresentationId = videoId;
        m_audioRepresentationId = audioId;
    }
    std::lock_guard<std::mutex> lock(m_engineMutex);
    if (m_currentDownloader)
        m_currentDownloader->SelectRepresentations(videoId, audioId);
}

void OttEngine::StartDownloader()
{
    OttManifest manifest;
    std::u16string videoId;
    std::u16string audioId;
    {
        // Everything needed is copied out and the lock released before the engine lock is taken.
        // Holding it across that point would reverse the order used by OnManifestTaskFinished and
        // could deadlock.
        std::lock_guard<std::mutex> lock(m_manifestMutex);
        if (m_kind == kManifestNone || m_manifests.empty())
            return;
        manifest = m_manifests[0];
        videoId = m_videoRepresentationId;
        audioId = m_audioRepresentationId;
    }
    std::lock_guard<std::mutex> lock(m_engineMutex);
    // A detached stop still under way would end the run started here: it finishes first.
    if (m_stopThread.joinable())
        m_stopThread.join();
    if (!m_currentDownloader)
        return;
    // The order matters: the old run must have ended before its manifest is replaced, and manifest
    // and ids must be in place before the new thread starts reading them.
    m_currentDownloader->Stop();
    m_currentDownloader->SetManifest(manifest);
    m_currentDownloader->SelectRepresentations(videoId, audioId);
    m_currentDownloader->Start("OttEngineDownloader");
}

void OttEngine::StopDownloader(bool async)
{
    std::lock_guard<std::mutex> lock(m_engineMutex);
    if (!m_currentDownloader || !m_currentDownloader->IsRunning())
        return;
    if (!async) {
        m_currentDownloader->Stop();
        return;
    }
    // Assigning to a std::thread that is still joinable terminates the process, so an earlier stop
    // is joined first. That makes this call wait if the earlier stop is still under way.
    if (m_stopThread.joinable())
        m_stopThread.join();
    // The thread holds its own reference, so the downloader lives until the stop is done even if
    // another becomes current meanwhile.
    std::shared_ptr<OttDownloader> downloader = m_currentDownloader;
    m_stopThread = std::thread([downloader] { downloader->Stop(); });
}

bool OttEngine::DownloaderRunning()
{
    std::lock_guard<std::mutex> lock(m_engineMutex);
    // A run that ended by itself no longer counts, even while the state still reads Running.
    return m_currentDownloader && m_currentDownloader->IsRunning() && !m_currentDownloader->HasRunEnded();
}

bool OttEngine::DownloadFinished() const
{
    // The pointer is copied so that the engine lock is not held during the queries below, while
    // the downloader stays alive.
    std::shared_ptr<OttDownloader> downloader;
    {
        std::lock_guard<std::mutex> lock(m_engineMutex);
        downloader = m_currentDownloader;
    }
    if (!downloader)
        return true;
    const bool ended = downloader->HasRunEnded() || downloader->State() == OttDownloaderState::Stopped;
    // A DASH run can end with transfers still open; until their count is 0 more data may arrive,
    // so the download is not finished yet.
    if (downloader == m_dash)
        return ended && m_dash->OutstandingTransfers() == 0;
    return ended;
}

double OttEngine::PresentationDurationSeconds()
{
    std::lock_guard<std::mutex> lock(m_manifestMutex);
    if (m_manifests.empty() || m_manifests[0].m_kind != kManifestDash)
        return 0;
    // Read from the manifest at each call, as an ISO 8601 duration: PT1M30S is 90 seconds.
    // DurationSeconds, by contrast, returns what a downloader announced.
    return ParseIsoDurationSeconds(m_manifests[0].m_mpd.GetMediaPresentationDuration());
}

// Takes the lock the sink is called under, so once this returns the old callback is neither
// running nor called again. An empty callback turns delivery off.
void OttEngine::SetAudioSampleCallback(SampleCallback callback)
{
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    m_audioSamplesSink = std::move(callback);
}

void OttEngine::SetVideoSampleCallback(SampleCallback callback)
{
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    m_videoSamplesSink = std::move(callback);
}

void OttEngine::SetVideoRepresentationObserver(std::function<void(const std::u16string&)> observer)
{
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    m_videoRepresentationObserver = std::move(observer);
}

void OttEngine::SetAudioRepresentationObserver(std::function<void(const std::u16string&)> observer)
{
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    m_audioRepresentationObserver = std::move(observer);
}

// When the id is not found the result is false and `out` is left as it was.
bool OttEngine::FindVideoRepresentation(const std::u16string& id, DecoderGraph::OttVideoRepresentation& out)
{
    std::lock_guard<std::mutex> lock(m_manifestMutex);
    if (m_manifests.empty() || m_manifests[0].m_kind != kManifestDash || m_manifests[0].m_mpd.m_periods.empty())
        return false;
    for (const Dash::AdaptationSet& set : m_manifests[0].m_mpd.m_periods[0].GetVideoAdaptationSets()) {
        for (const Dash::Representation& representation : set.m_representations) {
            if (representation.GetId() != id)
                continue;
            // A number attribute that is absent reads as all ones.
            auto known = [](std::uint64_t v) { return v == ~std::uint64_t(0) ? std::uint64_t(0) : v; };
            // The Representation's own value wins, then the AdaptationSet's, then 0 for unknown. A
            // Representation without a width in a set of width 1920 gives 1920. Bandwidth has no
            // such fallback.
            out.width = known(representation.GetWidth()) ? known(representation.GetWidth()) : known(set.GetWidth());
            out.height = known(representation.GetHeight()) ? known(representation.GetHeight()) : known(set.GetHeight());
            out.bandwidth = known(representation.GetBandwidth());
            out.codecs = !representation.GetCodecs().empty() ? representation.GetCodecs() : set.GetCodecs();
            return true;
        }
    }
    return false;
}

void OttEngine::OnVideoSamples(std::vector<MediaSample> samples)
{
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    // Without a sink the samples are dropped. The sink runs on the downloader's thread under the
    // lock, so a slow one holds back both the download and the setters.
    if (m_videoSamplesSink && !samples.empty())
        m_videoSamplesSink(samples);
}

void OttEngine::OnAudioSamples(std::vector<MediaSample> samples)
{
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    if (m_audioSamplesSink && !samples.empty())
        m_audioSamplesSink(samples);
}

void OttEngine::OnVideoEsInfo(const VideoEsInfo& info)
{
    std::lock_guard<std::mutex> lock(m_infoMutex);
    // An equal description keeps the old object, so a reader can tell a change by comparing
    // pointers.
    if (!m_videoEsInfo || !(*m_videoEsInfo == info))
        m_videoEsInfo = std::make_shared<const VideoEsInfo>(info);
}

void OttEngine::OnAudioEsInfo(const AudioEsInfo& info)
{
    std::lock_guard<std::mutex> lock(m_infoMutex);
    if (!m_audioEsInfo || !(*m_audioEsInfo == info))
        m_audioEsInfo = std::make_shared<const AudioEsInfo>(info);
}

void OttEngine::OnRawMhasEsInfo(const RawMhasEsInfo& info)
{
    std::lock_guard<std::mutex> lock(m_infoMutex);
    // The kept object stays as it is, including its lastTime, until an entry differs.
    if (m_rawMhasEsInfo && RawMhasUnchanged(*m_rawMhasEsInfo, info))
        return;
    auto copy = std::make_shared<RawMhasEsInfo>();
    copy->packets = info.packets;
    // The time of the latest packet goes with the entries (only these are asked for): it is what
    // the presenter measures overdue packets against, and at 0 none would ever show as overdue.
    copy->lastTime = info.lastTime;
    // Published once it is filled; from here on it is reachable as const and is not modified
    // again.
    m_rawMhasEsInfo = std::move(copy);
}

std::shared_ptr<const VideoEsInfo> OttEngine::GetVideoEsInfo() const
{
    std::lock_guard<std::mutex> lock(m_infoMutex);
    return m_videoEsInfo;
}

std::shared_ptr<const AudioEsInfo> OttEngine::GetAudioEsInfo() const
{
    std::lock_guard<std::mutex> lock(m_infoMutex);
    return m_audioEsInfo;
}

std::shared_ptr<const RawMhasEsInfo> OttEngine::GetRawMhasEsInfo() const
{
    std::lock_guard<std::mutex> lock(m_infoMutex);
    return m_rawMhasEsInfo;
}

void OttEngine::OnDurationKnown(std::int64_t seconds)
{
    m_durationSeconds = seconds;
    // Ownership goes with the message; Post frees the update if it is not delivered. A live
    // presentation passes its -1 on unchanged.
    auto* update = new OttSeekBarUpdate;
    update->position = 0;
    update->duration = seconds;
    Post(WM_APP_OTT_SEEKBAR, 0, reinterpret_cast<std::int64_t>(update));
}

void OttEngine::OnBitrate(std::uint64_t bandwidth, std::uint64_t measured)
{
    // One lock covers both values, so GetRates returns a pair that belongs to the same report.
    std::lock_guard<std::mutex> lock(m_rateMutex);
    m_bandwidth = bandwidth;
    m_measuredRate = measured;
}

std::pair<std::uint64_t, std::uint64_t> OttEngine::GetRates() const
{
    std::lock_guard<std::mutex> lock(m_rateMutex);
    return {m_bandwidth, m_measuredRate};
}

// Called on a downloader thread, so it must keep off the engine lock: a Stop holding that lock may
// be waiting for this very thread.
void OttEngine::OnManifestUpdated(OttManifest, OttManifest current)
{
    {
        std::lock_guard<std::mutex> lock(m_manifestMutex);
        // The update replaces the first entry and leaves added manifests in place: a list of three
        // stays a list of three.
        if (m_manifests.empty())
            m_manifests.push_back(std::move(current));
        else
            m_manifests[0] = std::move(current);
        CollectPreselections();
    }
    // Posted after the lock is released, when the getters already return the new manifest.
    PostCommand(kOttManifestChanged);
}

}  // namespace Ott
