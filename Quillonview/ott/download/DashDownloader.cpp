/*
 * Downloads the chosen video and audio Representations of a DASH presentation ahead of a pacing
 * clock and turns the segments into time-stamped samples and stream descriptions. The downloader
 * thread executes Run: it refreshes the MPD, applies the selection, fetches the initialization
 * segments and then queues media segments. Each track has a worker that transfers them and hands
 * each result to OnSegmentDownloaded. m_mutex guards the MPD, the timeline and the selection;
 * codecMutex and initMutex guard what a worker reads, so transfers and parsing go on without
 * m_mutex.
 */
#include "Quillonview/ott/download/DashDownloader.h"

#include "Quillonview/esparsers/AudioBsParser.h"
#include "Quillonview/esparsers/MpegHMp4InfoParser.h"
#include "Quillonview/esparsers/VideoBsParser.h"
#include "Quillonview/foundation/IsoTime.h"
#include "Quillonview/foundation/StreamTime.h"
#include "Quillonview/mp4/EsExtractor.h"
#include "Quillonview/mp4/Mp4Segment.h"
#include "Quillonview/mpegh/MhasReassembly.h"
#include "Quillonview/ott/download/SegmentBaseGenerator.h"
#include "Quillonview/ott/download/TimingMark.h"
#include "Quillonview/ott/manifest/CodecsString.h"
#include "Quillonview/ott/manifest/DashParser.h"

#include <cmath>
#include <limits>
#include <thread>

namespace Ott {

using namespace Ott::Dash;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

namespace {

// Wall-clock and segment times count in 100-ns units, the pacing in nanoseconds; this converts
// between them.
constexpr std::int64_t kNsPerHns = 100;
// A live segment is asked for this long after its end at the earliest: the packager writes it only
// once the next one has begun.
constexpr std::int64_t kAvailabilityMarginHns = 5000000;

std::u16string DashDecimal(std::int64_t value)
{
    // Digits and the minus sign are ASCII, so widening each character gives valid UTF-16.
    const std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
}

nanoseconds DashDurationOf(const TimelineSegment& segment) { return nanoseconds(ToHns(segment.duration) * kNsPerHns); }

// The Period that holds the Representation `id`, or null.
const Period* DashPeriodOf(const MPD& mpd, const std::u16string& id)
{
    // When several Periods use the same id, the first one is returned.
    for (const Period& period : mpd.m_periods)
        for (const AdaptationSet& set : period.m_adaptationSets)
            for (const Representation& representation : set.m_representations)
                if (representation.GetId() == id)
                    return &period;
    return nullptr;
}

}  // namespace

std::uint32_t GetStreamKind(const AdaptationSet& set, const Representation& representation)
{
    // The Representation's own attribute goes before the one of its AdaptationSet, which is read
    // just when the former is empty.
    std::u16string codecs = representation.GetAttribute(u"codecs");
    if (codecs.empty())
        codecs = set.GetAttribute(u"codecs");
    // The first entry of a known kind decides; a list with no known codec gives 0.
    for (const CodecsEntry& entry : ParseCodecsString(codecs))
        if (entry.m_kind != 0)
            return static_cast<std::uint32_t>(entry.m_kind);
    return 0;
}

// All state of one media type, made once with the downloader and reused for each presentation. The
// fields are grouped by the lock or thread that owns them, so a new field belongs in the group of
// those who read it.
struct DashDownloader::Track {
    explicit Track(std::uint8_t kind) : trackKind(kind) {}

    const std::uint8_t trackKind;  // 1 video, 2 audio: also the media type of its records
    // Under the downloader's m_mutex.
    std::u16string representationId;
    AdaptationSet adaptationSet;
    Representation representation;
    // The downloader thread's own.
    TimelineSegment lastSegment;
    std::int64_t lastRequestTime = 0;  // wall clock, 100 ns
    // Media time requested so far. It grows when a segment is queued, not when it arrives, and
    // CanDownload compares it with the time elapsed.
    nanoseconds downloadedDuration{0};
    // Set once the first live segments are queued; until then each pass of Run calls
    // FirstLiveSegments again.
    bool liveStarted = false;
    // Segments requested in this run; for a static presentation also the index of the next one.
    // Atomic because RequestedSegments reads it without a lock.
    std::atomic<std::uint32_t> segmentCount{0};
    // Set by ApplySelection and taken by the worker at its next successful transfer, which reports
    // the change.
    std::atomic<bool> representationChanged{false};
    std::unique_ptr<WorkerThread> worker;
    // Every queued task holds a copy: the transfers outstanding are its use count less one.
    std::shared_ptr<int> token = std::make_shared<int>(0);

    // What the worker reads of the selection, under codecMutex.
    std::mutex codecMutex;
    std::u16string codecId;
    std::uint64_t bandwidth = 0;
    std::shared_ptr<EsExtractor> extractor;
    std::shared_ptr<Ves::VideoBsParser> videoParser;
    std::shared_ptr<EsParser::AudioBsParser> audioParser;
    std::shared_ptr<Mp4InfoParser> infoParser;
    std::shared_ptr<RawMhasEsInfo> rawMhas;

    // The initialization segment, under initMutex.
    std::mutex initMutex;
    InitSegment initSource;
    std::vector<std::uint8_t> initSegment;
    // True when the bytes are here, and also when the source has no URL because the segments need
    // no initialization.
    bool initValid = false;
};

// A download that carries a copy of the track's token. The use count falls when the task is
// destroyed, however it ended, so no path has to count transfers down.
class DashDownloader::TrackTask : public SegmentDownloadTask {
public:
    TrackTask(const TimelineSegment& segment, IHttpClient& client, const WorkerThread* worker, const HttpCancel* stop,
              std::shared_ptr<int> token)
        : SegmentDownloadTask(segment, client, worker, stop), m_token(std::move(token))
    {
    }

private:
    std::shared_ptr<int> m_token;
};

DashDownloader::DashDownloader(TemplateSource templates, IHttpClient* client, WallClock clock)
    : OttDownloader(templates, client),
      m_clock(clock ? std::move(clock) : WallClock(&CurrentSystemTime)),
      m_audioTrack(std::make_unique<Track>(2)),
      m_videoTrack(std::make_unique<Track>(1))
{
}

DashDownloader::~DashDownloader()
{
    // Stopped while the tracks still exist, since the downloader thread uses them and their
    // workers.
    Stop();
    Reset();
}

void DashDownloader::SetManifest(const OttManifest& manifest)
{
    Stop();  // a running thread and its workers never see the manifest change under them
    Reset();
    // Taken only after Reset, which locks this non-recursive mutex itself. Prepare, in turn,
    // expects it to be held.
    std::lock_guard<std::mutex> lock(m_mutex);
    OttDownloader::SetManifest(manifest);
    m_mpd = manifest.m_mpd;
    Prepare();
}

// The caller holds m_mutex. Builds the timeline from the current MPD, reports the duration (-1 for
// a dynamic presentation) and starts the workers that do not exist yet. It also sets the flag
// without which Reset does nothing.
void DashDownloader::Prepare()
{
    const std::u16string resolved = GetMpdBaseUrl(m_manifestUrl, m_mpd);
    if (!resolved.empty())
        m_baseUrl = resolved;
    m_timeline.Reset();
    m_timeline.m_segmentBaseFactory = SegmentBaseGenerator::Factory(Client(), Cancel(), m_timeStamps);
    m_timeline.Update(m_baseUrl, m_mpd);
    if (m_durationCallback)
        m_durationCallback(m_mpd.IsDynamic()
                               ? -1
                               : static_cast<std::int64_t>(ParseIsoDurationSeconds(m_mpd.GetMediaPresentationDuration())));
    m_prepared = true;
    for (Track* track : {m_videoTrack.get(), m_audioTrack.get()}) {
        if (track->worker)
            continue;
        track->worker = std::make_unique<WorkerThread>();
        track->worker->SetTaskFinishedCallback([this, track](Task& task) {
            // The cast holds because DownloadSegment queues nothing but TrackTask objects on these
            // workers.
            auto& segmentTask = static_cast<SegmentDownloadTask&>(task);
            try {
                OnSegmentDownloaded(*track, segmentTask, task.m_state);
            } catch (...) {
                // Whatever a walk, an extractor or a parser throws makes the segment invalid; the
                // worker goes on with the next one.
                if (segmentTask.m_timeStamp)
                    segmentTask.m_timeStamp->reason = static_cast<AvTimeStamp::TReason>(SegmentOutcome::Invalid);
                if (m_segmentCallback)
                    m_segmentCallback(track->trackKind,
                                      {segmentTask.m_url, segmentTask.m_byteRange, segmentTask.m_startTime,
                                       segmentTask.m_duration, segmentTask.m_wallClockTime},
                                      SegmentOutcome::Invalid);
            }
        });
        track->worker->Start(track->trackKind == 1 ? "OttDownloader_video" : "OttDownloader_audio");
    }
}

void DashDownloader::Reset()
{
    // Stopping, a new manifest and the destructor can all lead here; the exchange lets just the
    // first call after a Prepare do the work.
    if (!m_prepared.exchange(false))
        return;
    // Destroying a worker joins it and drops what it still had queued.
    m_videoTrack->worker.reset();
    m_audioTrack->worker.reset();
    // Locked only after the workers are gone: OnSegmentDownloaded takes m_mutex as well, so
    // joining a worker with the lock held could wait for ever.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_maxLead = 0;  // set again when the thread runs
    for (Track* track : {m_videoTrack.get(), m_audioTrack.get()}) {
        track->representationId.clear();
        track->adaptationSet = AdaptationSet();
        track->representation = Representation();
        track->lastSegment = TimelineSegment();
        track->downloadedDuration = nanoseconds(0);
        track->segmentCount = 0;
        track->liveStarted = false;
        {
            std::lock_guard<std::mutex> codecLock(track->codecMutex);
            track->codecId.clear();
            track->bandwidth = 0;
            track->extractor.reset();
            track->videoParser.reset();
            track->audioParser.reset();
            track->infoParser.reset();
            track->rawMhas.reset();
        }
        std::lock_guard<std::mutex> initLock(track->initMutex);
        track->initSource = InitSegment();
        track->initSegment.clear();
        track->initValid = false;
    }
    m_timeline.Reset();
    std::lock_guard<std::mutex> selection(m_selectionMutex);
    // A choice still waiting belongs to the old presentation and is dropped with it, so the ids
    // have to be selected after SetManifest, not before.
    m_selectionPending = false;
}

// Both ids are given each time, and an empty one deselects its track. The choice waits under its
// own mutex, so while the thread is running the caller never has to wait for m_mutex.
void DashDownloader::SelectRepresentations(const std::u16string& videoId, const std::u16string& audioId)
{
    {
        std::lock_guard<std::mutex> selection(m_selectionMutex);
        m_pendingVideoId = videoId;
        m_pendingAudioId = audioId;
        m_selectionPending = true;
    }
    // A running thread takes the choice over at its next pass; otherwise it is applied here.
    if (!IsRunning() || HasRunEnded())
        ApplyPendingSelection();
}

void DashDownloader::ApplyPendingSelection()
{
    std::u16string videoId;
    std::u16string audioId;
    {
        std::lock_guard<std::mutex> selection(m_selectionMutex);
        if (!m_selectionPending)
            return;
        // The flag is cleared and the ids are copied under one lock: a choice made right after
        // sets the flag again and is applied on the next pass. Of several choices between two
        // passes the last one counts.
        m_selectionPending = false;
        videoId = m_pendingVideoId;
        audioId = m_pendingAudioId;
    }
    ApplySelection(videoId, audioId);
}

void DashDownloader::ApplySelection(const std::u16string& videoId, const std::u16string& audioId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Track* track : {m_videoTrack.get(), m_audioTrack.get()}) {
        const std::u16string& id = track->trackKind == 1 ? videoId : audioId;
        // Compared before the id is overwritten, so choosing the same Representation again is not
        // reported as a change.
        if (id != track->representationId)
            track->representationChanged = true;
        track->representationId = id;
    }
    // The walk goes on after a match, so one pass finds both tracks. If two AdaptationSets hold
    // the same id, the later one stays in the track.
    for (const Period& period : m_mpd.m_periods)
        for (const AdaptationSet& set : period.m_adaptationSets)
            for (const Representation& representation : set.m_representations) {
                const std::u16string id = representation.GetId();
                // An empty id selects nothing, not even a Representation without an id. If both
                // ids are equal, the video track gets the match.
                Track* track = !videoId.empty() && id == videoId   ? m_videoTrack.get()
                               : !audioId.empty() && id == audioId ? m_audioTrack.get()
                                                                   : nullptr;
                if (!track)
                    continue;
                track->adaptationSet = set;
                track->representation = representation;
                const std::uint32_t kind = GetStreamKind(set, representation);
                std::shared_ptr<EsExtractor> extractor;
                try {
                    extractor = EsExtractor::Create(kind);
                } catch (...) {
                    // No extractor for this codec: the track is given up.
                }
                // Nested inside m_mutex here and in Reset. The worker takes the two one after the
                // other and never nested; a nesting in the opposite order could deadlock.
                std::lock_guard<std::mutex> codecLock(track->codecMutex);
                track->extractor = extractor;
                track->codecId = id;
                // The largest 64-bit value is not taken as a bandwidth; it is stored as 0.
                const std::uint64_t bandwidth = representation.GetNumberAttribute(u"bandwidth");
                track->bandwidth = bandwidth == std::numeric_limits<std::uint64_t>::max() ? 0 : bandwidth;
                // With an empty id Run skips the track, so nothing is downloaded that could not be
                // unpacked.
                if (!extractor)
                    track->representationId.clear();
                if (track->trackKind == 1) {
                    track->videoParser = Ves::MakeVideoParser(kind);
                } else {
                    track->audioParser = EsParser::CreateAudioParser(kind);
                    track->infoParser = kind == 3 ? std::make_shared<MpegHMp4InfoParser>()
                                                  : std::make_shared<Mp4InfoParser>();
                    // Made anew for each selection, so no packets of the previous Representation
                    // show up under the new one.
                    track->rawMhas = std::make_shared<RawMhasEsInfo>();
                }
                break;  // the rest of this AdaptationSet is not looked at
            }
}

int DashDownloader::OutstandingTransfers() const
{
    // Each track's own reference is taken off: with one video task running and one queued the
    // count is 3, which gives 2. Other threads change the counts meanwhile, so the result is a
    // snapshot.
    return static_cast<int>(m_videoTrack->token.use_count() - 1 + m_audioTrack->token.use_count() - 1);
}

std::uint32_t DashDownloader::RequestedSegments(std::uint8_t trackKind) const
{
    return (trackKind == 1 ? m_videoTrack : m_audioTrack)->segmentCount.load();
}

void DashDownloader::OnStarting()
{
    // A stop resets everything Prepare built, so a restart builds it again from the MPD that was
    // kept.
    if (!m_prepared) {
        std::lock_guard<std::mutex> lock(m_mutex);
        Prepare();
    }
    // A provisional start: the first segment that arrives and can be walked moves it to its own
    // time in OnSegmentDownloaded.
    m_paceStart = Now();
    m_paceStartPending = true;
}

void DashDownloader::OnStarted() {}

void DashDownloader::OnStopped() { Reset(); }

// Records an event with an optional detail after the label. The label is widened character by
// character, so it has to be ASCII.
AvTimeStampPtr DashDownloader::Mark(const char* label, std::uint8_t mediaType, const std::u16string& detail)
{
    const std::string text(label);
    std::u16string note(text.begin(), text.end());
    if (!detail.empty())
        note += u" " + detail;
    return CreateTimingMark(m_timeStamps, std::move(note), static_cast<AvTimeStamp::TMediaType>(mediaType));
}

// Fetches and parses without m_mutex, so the workers are not held up by a slow server; the lock is
// taken just to copy the old MPD, to swap in the new one and to update the timeline. A failure
// before the swap returns false and changes neither MPD nor timeline.
bool DashDownloader::RefreshManifest()
{
    ++m_manifestFetches;
    OttManifest previous;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        previous.m_url = m_manifestUrl;
        previous.m_kind = kManifestDash;
        previous.m_mpd = m_mpd;
        previous.m_mpdType = m_mpd.IsDynamic() ? kMpdDynamic : kMpdStatic;
    }
    // Noted before the request and also when it fails, so the update period counts from the start
    // of the last attempt.
    m_lastRefresh = Now();
    const HttpResponse response = Client().Get(m_manifestUrl, u"", Cancel());
    Mark("ParseString", 1);
    if (!response.Succeeded())
        return false;  // the MPD in use stays
    MPD mpd;
    try {
        mpd = ParseMpdDocument(DecodeHttpText(response.body));
    } catch (...) {
        return false;
    }
    Mark("SetDownloadTime", 1);
    mpd.m_parseTime = Now();
    OttManifest current;
    current.m_url = m_manifestUrl;
    current.m_kind = kManifestDash;
    current.m_mpdType = mpd.IsDynamic() ? kMpdDynamic : kMpdStatic;
    current.m_mpd = mpd;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mpd = std::move(mpd);
    }
    Mark("OttManifest", 1);
    // Called with no lock held, so the receiver may take its time or call methods that lock
    // m_mutex.
    if (m_manifestCallback)
        m_manifestCallback(std::move(previous), std::move(current));
    std::lock_guard<std::mutex> lock(m_mutex);
    Mark("Update", 1);
    m_timeline.Update(m_baseUrl, m_mpd);
    return true;
}

void DashDownloader::DownloadInitSegments()
{
    DownloadInitSegment(*m_videoTrack);
    DownloadInitSegment(*m_audioTrack);
}

// Copies the source under m_mutex and fetches it without. Returns false when the track has no
// Representation or the transfer fails, and true without a request when the source has no URL.
bool DashDownloader::DownloadInitSegment(Track& track)
{
    InitSegment source;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_timeline.m_generators.find(track.representationId);
        if (track.representationId.empty() || it == m_timeline.m_generators.end())
            return false;
        it->second->Prepare(m_timeline.m_mpd);
        source = it->second->GetInitialization();
    }
    // Held during the whole transfer: a worker that needs the initialization waits for it here and
    // does not fetch it a second time.
    std::lock_guard<std::mutex> initLock(track.initMutex);
    track.initSource = source;
    track.initSegment.clear();
    track.initValid = source.url.empty();  // self-initialising segments need none
    if (source.url.empty())
        return true;
    const AvTimeStampPtr mark = Mark("DownloadInitSegment", 1, source.url + u" " + source.byteRange);
    HttpResponse response = Client().Get(source.url, source.byteRange, Cancel());
    SetDownloadTime(*mark);
    // The response must also pass KeepAskedRange for the byte range that was asked for. A failure
    // is not final, as the worker tries again when a segment needs the bytes.
    track.initValid = response.Succeeded() && KeepAskedRange(response, source.byteRange);
    if (track.initValid)
        track.initSegment = std::move(response.body);
    return track.initValid;
}

// The caller holds m_mutex. Without a Representation the count is 0; a negative count from the
// generator means that it does not know its end.
std::int64_t DashDownloader::SegmentCountOf(const Track& track)
{
    const auto it = m_timeline.m_generators.find(track.representationId);
    if (track.representationId.empty() || it == m_timeline.m_generators.end())
        return 0;
    it->second->Prepare(m_timeline.m_mpd);
    const std::int64_t count = it->second->SegmentCount();
    if (count >= 0)
        return count;
    // A fixed-duration template: as many whole segments as its Period holds when that is known.
    const auto* generator = dynamic_cast<const DashTimeline::SegmentTemplateGenerator*>(it->second.get());
    const Period* period = DashPeriodOf(m_mpd, track.representationId);
    if (!m_mpd.IsDynamic() && generator && period) {
        // Whole segments only: a Period of 62 s with segments of 4 s gives 15, and the last 2 s
        // are not counted.
        const std::int64_t segment = ToHns(generator->m_duration, generator->m_timescale);
        const std::int64_t length = GetPeriodDuration(m_mpd, *period);
        if (segment > 0 && length > 0)
            return length / segment;
    }
    // No end is known, so the count never limits the requests; in a static presentation an empty
    // segment then lowers it in Run.
    return std::numeric_limits<std::int64_t>::max();
}

// Asked when a static track has requested its known count. True keeps Run going: the lock was
// busy, the index is still pending, or the count read anew allows more. A track without a
// generator has nothing to wait for.
bool DashDownloader::AwaitsSegments(Track& track, std::int64_t& count)
{
    std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return true;  // asked again on the next pass
    const auto it = m_timeline.m_generators.find(track.representationId);
    if (track.representationId.empty() || it == m_timeline.m_generators.end())
        return false;
    it->second->Prepare(m_timeline.m_mpd);  // a due retry of the index happens here
    count = SegmentCountOf(track);
    return it->second->IsPending() || track.segmentCount < count;
}

void DashDownloader::ReadCounts(std::int64_t& videoCount, std::int64_t& audioCount)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    videoCount = SegmentCountOf(*m_videoTrack);
    audioCount = SegmentCountOf(*m_audioTrack);
}

// Starts a live track behind the live edge, so that segments are already written and a reserve is
// left. The segments are collected under m_mutex and queued after it is released.
void DashDownloader::FirstLiveSegments(Track& track)
{
    std::vector<TimelineSegment> segments;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (track.representationId.empty())
            return;
        const std::int64_t s = m_paceStart.load();
        const std::int64_t lead = m_maxLead.load() / kNsPerHns;
        // From two leads to one lead before the pace start: with a start at 100 s and a lead of 5
        // s, the segments between 90 s and 95 s.
        segments = m_timeline.GetSegments(track.representationId, s - 2 * lead, s - lead);
        if (segments.empty()) {
            // A presentation younger than two leads: its earliest segment that is complete.
            const std::int64_t now = Now();
            for (const TimelineSegment& segment : m_timeline.GetSegments(track.representationId, 0, now)) {
                // Complete means ended at least half a second ago: a segment that starts at 10 s
                // and lasts 4 s qualifies from 14.5 s on.
                if (segment.wallClockTime + ToHns(segment.duration) + kAvailabilityMarginHns <= now) {
                    segments.push_back(segment);
                    break;
                }
            }
        }
    }
    if (segments.empty())
        return;  // nothing is available yet: asked again on the next pass
    // Set only when something was found, since Run stops calling this method afterwards.
    track.liveStarted = true;
    for (const TimelineSegment& segment : segments)
        DownloadSegment(track, segment, false);
}

// Decides whether the track may request more by comparing the media time requested with the time
// since the pace start plus the lead. For a live track a busy lock also means not now, and the
// next pass asks again.
bool DashDownloader::CanDownload(Track& track, bool dynamic)
{
    const nanoseconds elapsed((Now() - m_paceStart.load()) * kNsPerHns);
    const nanoseconds lead(m_maxLead.load());
    // With a lead of 5 s and 10 s elapsed, a segment may be requested while no more than 15 s of
    // media have been requested.
    if (!dynamic)
        return track.downloadedDuration <= elapsed + lead;
    std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    return std::chrono::duration_cast<milliseconds>(track.downloadedDuration - elapsed) < lead;
}

// No value means ask again later: the lock was busy or the next live segment is not ready. An
// empty segment is different, as Run takes it for the end of a static list. Static segments are
// found by index, live ones by time.
std::optional<TimelineSegment> DashDownloader::GetNextSegment(Track& track, bool dynamic)
{
    std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return std::nullopt;  // asked again on the next pass
    if (!dynamic)
        return m_timeline.GetSegment(track.representationId, track.segmentCount.load());
    const auto it = m_timeline.m_generators.find(track.representationId);
    if (it == m_timeline.m_generators.end())
        return {};
    it->second->Prepare(m_timeline.m_mpd);
    const TimelineSegment& last = track.lastSegment;
    // What lies before the last request (of every track on this Representation) is never asked
    // for again: the list of a long session keeps only what is still to come.
    std::int64_t keepFrom = last.wallClockTime;
    for (const Track* other : {m_videoTrack.get(), m_audioTrack.get()})
        if (other != &track && other->representationId == track.representationId)
            keepFrom = std::min(keepFrom, other->lastSegment.wallClockTime);
    if (!last.IsEmpty())
        it->second->DropBefore(keepFrom);
    // One and a half durations after the last start is the middle of the next segment: after one
    // at 100 s lasting 4 s it asks for 106 s, inside 104 to 108, so small timing shifts do not hit
    // a neighbour.
    const std::int64_t t = last.wallClockTime + ToHns(last.duration) * 3 / 2;
    TimelineSegment segment = it->second->SegmentAtTime(t);
    // Only a segment that is complete and written by now, and never the last one again.
    if (segment.IsEmpty() || segment.wallClockTime <= last.wallClockTime ||
        segment.wallClockTime + ToHns(segment.duration) + kAvailabilityMarginHns > Now())
        return {};
    return segment;
}

void DashDownloader::DownloadSegment(Track& track, const TimelineSegment& segment, bool clear)
{
    // All counters move at the request, so a transfer that fails later is not repeated; the track
    // goes on with the next segment.
    track.lastRequestTime = Now();
    track.downloadedDuration += DashDurationOf(segment);
    ++track.segmentCount;
    track.lastSegment = segment;
    Mark("DownloadSegment", track.trackKind, segment.url + u" " + segment.byteRange);
    AvTimeStampPtr record = CreateAvTimeStamp(m_timeStamps, static_cast<AvTimeStamp::TMediaType>(track.trackKind));
    record->reason = AvTimeStamp::OttQueue;
    record->pesTime = AvSteadyNanoseconds();
    TrackTask task(segment, Client(), track.worker.get(), Cancel(), track.token);
    // Attached before AddTask, because the worker may take up the task at once.
    task.m_timeStamp = std::move(record);
    // With clear set, the new task replaces what the track still has queued or in transfer;
    // without it, the task joins the queue.
    track.worker->AddTask(task, clear);
}

// The body of the downloader thread. It returns when it is stopped or when each selected track of
// a static presentation has requested all its segments; transfers may still be under way then.
void DashDownloader::Run()
{
    bool dynamic = false;
    for (Track* track : {m_videoTrack.get(), m_audioTrack.get()}) {
        track->segmentCount = 0;
        track->downloadedDuration = nanoseconds(0);
        track->lastSegment = TimelineSegment();
        track->lastRequestTime = 0;
        track->liveStarted = false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const double buffer = ParseIsoDurationSeconds(m_mpd.GetMinBufferTime());
        // The lead is the minimum buffer time, at least five seconds. A buffer time beyond an hour
        // counts as an hour: a hostile one would overflow the nanoseconds.
        const nanoseconds lead(static_cast<std::int64_t>(std::max(0.0, std::min(buffer, 3600.0)) * 1e9));
        m_maxLead = std::max(lead, nanoseconds(kMinLead)).count();
    }
    Mark("DownloadManifest", 1);
    RefreshManifest();  // when it fails, the MPD the downloader was given stays
    // The fetch may have taken long; a stop requested meanwhile ends the run before anything else
    // is requested.
    if (!IsRunning())
        return;
    // Applied after the refresh, so the ids are looked up in the newest MPD, and before the
    // initialization segments, which are found by the ids stored here.
    ApplyPendingSelection();
    Mark("DownloadInitSegments", 1);
    DownloadInitSegments();
    // Indexed by trackKind, 1 or 2; slot 0 stays unused.
    std::int64_t counts[3] = {0, 0, 0};  // by track kind
    ReadCounts(counts[1], counts[2]);
    std::int64_t updatePeriod = 0;  // 100 ns
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dynamic = m_mpd.IsDynamic();
        // Seconds become 100-ns units: a period of 2 s is 20000000.
        updatePeriod = static_cast<std::int64_t>(ParseIsoDurationSeconds(m_mpd.GetMinimumUpdatePeriod()) * 1e7);
    }
    const std::int64_t refreshFloor = kMinRefreshInterval.count() / kNsPerHns;
    std::int64_t nextRefresh = m_lastRefresh + std::max(updatePeriod, refreshFloor);
    Mark("First segments", 1);
    Track* const tracks[] = {m_videoTrack.get(), m_audioTrack.get()};
    for (Track* track : tracks) {
        if (track->representationId.empty())
            continue;
        if (dynamic) {
            FirstLiveSegments(*track);
            continue;
        }
        // Fills the lead at once, without looking at the clock: with a lead of 5 s and segments of
        // 2 s the sum is 0, 2 and 4 before each request, so three are queued.
        while (track->downloadedDuration < MaxLead() && track->segmentCount < counts[track->trackKind]) {
            TimelineSegment segment;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                segment = m_timeline.GetSegment(track->representationId, track->segmentCount.load());
            }
            if (segment.IsEmpty())
                break;
            DownloadSegment(*track, segment, false);
        }
    }
    while (IsRunning()) {
        {
            bool pending = false;
            {
                std::lock_guard<std::mutex> selection(m_selectionMutex);
                pending = m_selectionPending;
            }
            if (pending) {
                // The new Representation needs its own initialization and segment count. The
                // track's counters stay, so a static track goes on at the same index.
                ApplyPendingSelection();
                DownloadInitSegments();
                ReadCounts(counts[1], counts[2]);
            }
        }
        const std::int64_t now = Now();
        // A track that ran out of segments waits for the next refresh: the MPD is never fetched
        // more often than its update period allows.
        if (dynamic && now >= nextRefresh) {
            const bool refreshed = RefreshManifest();
            if (!IsRunning())
                return;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                dynamic = m_mpd.IsDynamic();
                updatePeriod = static_cast<std::int64_t>(ParseIsoDurationSeconds(m_mpd.GetMinimumUpdatePeriod()) * 1e7);
            }
            // A fetch that failed is tried again a second later.
            nextRefresh = m_lastRefresh + (refreshed ? std::max(updatePeriod, refreshFloor) : refreshFloor);
            ReadCounts(counts[1], counts[2]);
        }
        // Stays true only if no selected static track has a segment left or still to come. Tracks
        // without a Representation do not count, so with nothing selected a static run ends on its
        // first pass.
        bool allRequested = true;
        for (Track* track : tracks) {
            if (track->representationId.empty())
                continue;
            if (dynamic) {
                if (!track->liveStarted) {
                    FirstLiveSegments(*track);
                    continue;
                }
                if (CanDownload(*track, true)) {
                    const std::optional<TimelineSegment> segment = GetNextSegment(*track, true);
                    if (segment && !segment->IsEmpty()) {
                        // A newer segment replaces what the track still transfers or has queued
                        // when the previous request was about a segment's time ago: the refreshes
                        // pace the requests, so that time comes a few milliseconds short or long
                        // of a segment's duration. A track that is catching up (at the start, or
                        // after a stall of the MPD) asks for a segment each pass of this loop and
                        // keeps every one.
                        const std::int64_t now = Now();
                        // With segments of 4 s, a request 2 s or more after the previous one
                        // replaces the older work.
                        const bool replace = now - track->lastRequestTime >= ToHns(track->lastSegment.duration) / 2;
                        DownloadSegment(*track, *segment, replace);
                    }
                }
                continue;
            }
            if (track->segmentCount >= counts[track->trackKind]) {
                // A list that is still to come is not the end of the presentation.
                if (AwaitsSegments(*track, counts[track->trackKind]))
                    allRequested = false;
                continue;
            }
            allRequested = false;
            if (CanDownload(*track, false)) {
                // No value changes nothing and the next pass tries again; just an empty segment
                // cuts the count to what has been requested.
                const std::optional<TimelineSegment> segment = GetNextSegment(*track, false);
                if (segment && !segment->IsEmpty())
                    DownloadSegment(*track, *segment, false);
                else if (segment)
                    counts[track->trackKind] = track->segmentCount;  // the list ended early
            }
        }
        // A dynamic presentation never ends here; it goes on until a stop, or until a refresh
        // brings an MPD that is static.
        if (!dynamic && allRequested)
            return;  // every segment of the presentation is requested
        // Locks that were busy and segments that were not ready are asked for again after this
        // pause.
        std::this_thread::sleep_for(milliseconds(5));
    }
}

// Called on the track's worker when a transfer ends. It joins initialization and media bytes,
// extracts the samples, stamps them and hands them on after the parsers have read them. Each
// return through finish reports one outcome; without a samples callback the work ends early and no
// outcome is reported.
void DashDownloader::OnSegmentDownloaded(Track& track, SegmentDownloadTask& task, std::int32_t state)
{
    const TimelineSegment segment{task.m_url, task.m_byteRange, task.m_startTime, task.m_duration,
                                  task.m_wallClockTime};
    const std::int64_t startHns = ToHns(task.m_startTime);
    Mark("VideoDownloadFinished", track.trackKind, DashDecimal(startHns));
    AvTimeStampPtr record = task.m_timeStamp;
    if (!record)
        record = CreateAvTimeStamp(m_timeStamps, static_cast<AvTimeStamp::TMediaType>(track.trackKind));
    // Keeps the record and the callback in agreement: both get the same outcome.
    auto finish = [&](SegmentOutcome outcome) {
        record->reason = static_cast<AvTimeStamp::TReason>(outcome);
        if (m_segmentCallback)
            m_segmentCallback(track.trackKind, segment, outcome);
    };
    if (track.trackKind == 2)
        record->reason = static_cast<AvTimeStamp::TReason>(SegmentOutcome::Delivered);  // until it fails
    if (state == Task::kStateCancelled || task.m_error == HttpError::Cancelled)
        return finish(SegmentOutcome::Cancelled);
    if (!task.Succeeded())
        return finish(SegmentOutcome::Failed);

    std::shared_ptr<EsExtractor> extractor;
    std::u16string id;
    std::uint64_t bandwidth = 0;
    {
        // Copied under the lock, so the shared pointer keeps the extractor alive even if another
        // selection replaces it while this segment is processed.
        std::lock_guard<std::mutex> codecLock(track.codecMutex);
        extractor = track.extractor;
        id = track.codecId;
        bandwidth = track.bandwidth;
    }
    if (track.trackKind == 1 && m_bitrateCallback) {
        // The measured rate in bits per second: 1000000 bytes for 4 s of media give 2000000. A
        // duration of zero or less gives 0.
        const double seconds = double(ToHns(task.m_duration)) / 1e7;
        m_bitrateCallback(bandwidth, seconds > 0 ? std::llround(double(task.m_body.size()) * 8 / seconds) : 0);
    }
    // The exchange clears the flag, so one change leads to one report, with the start time of the
    // first segment that arrived after it.
    if (track.representationChanged.exchange(false)) {
        // Under the downloader lock, so that the report never crosses a selection being applied.
        const auto& callback = track.trackKind == 1 ? m_videoRepresentationCallback : m_audioRepresentationCallback;
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_mutex is held during this call, so the callback must not enter a method that locks it
        // again.
        if (callback)
            callback(id, static_cast<std::uint64_t>(startHns));
    }

    // Nobody takes the units: the segment is neither walked nor described.
    const SamplesCallback& callback = track.trackKind == 1 ? m_videoSamplesCallback : m_audioSamplesCallback;
    if (!callback)
        return;

    std::vector<std::uint8_t> buffer;
    {
        std::lock_guard<std::mutex> initLock(track.initMutex);
        if (!track.initValid && !track.initSource.url.empty()) {
            // The initialization segment failed earlier: it is fetched again before it is used.
            const WorkerThread* worker = track.worker.get();
            // The transfer has to end for either reason: the worker is told to cancel its task, or
            // the whole downloader stops.
            const HttpCancel* stop = Cancel();
            const HttpCancel cancel(
                [worker, stop] { return (worker && worker->CancelRequested()) || stop->IsCancelled(); });
            HttpResponse response = Client().Get(track.initSource.url, track.initSource.byteRange, &cancel);
            track.initValid = response.Succeeded() && KeepAskedRange(response, track.initSource.byteRange);
            if (track.initValid)
                track.initSegment = std::move(response.body);
        }
        // A source without a URL passes this test with an empty initialization, and the segment is
        // then walked by itself.
        if (!track.initValid)
            return finish(SegmentOutcome::Invalid);
        // The initialization goes in front, since the movie header in it describes the fragments
        // that follow. It is copied, because later segments need it too, and the lock ends before
        // the walk.
        buffer.reserve(track.initSegment.size() + task.m_body.size());
        buffer = track.initSegment;
    }
    buffer.insert(buffer.end(), task.m_body.begin(), task.m_body.end());
    // The walk takes a 32-bit length, which a larger size would overflow.
    if (buffer.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
        return finish(SegmentOutcome::Invalid);
    auto [walked, mp4] = ParseMp4Segment(buffer.data(), static_cast<std::int32_t>(buffer.size()));
    if (!walked || !extractor)
        return finish(SegmentOutcome::Invalid);
    // Whichever track delivers first sets the pace start, once per start; the time spent on the
    // manifest and the first transfer then does not count as playing time.
    if (m_paceStartPending.exchange(false))
        m_paceStart = Now();
    std::vector<MediaSample> samples;
    try {
        samples = extractor->Extract(mp4);
    } catch (...) {
        return finish(SegmentOutcome::Invalid);
    }
    // The pace start expressed on the steady clock: if that clock shows 500 s and 3 s have passed
    // since the start, the origin is 497 s, and a sample with decode time 2 s is due at 499 s.
    const std::int64_t origin = AvSteadyNanoseconds() - (Now() - m_paceStart.load()) * kNsPerHns;
    if (samples.empty()) {
        record->mediaTime = origin;
        return finish(SegmentOutcome::Invalid);
    }
    AvTimeStampChain chain;
    chain.current = record;
    std::int32_t unit = 0;
    for (MediaSample& sample : samples) {
        // Numbers the samples of the segment from 0, with the segment's own record as the chain's
        // current one.
        chain.subId = unit++;
        AvTimeStampPtr stamp = chain.NextStamp(m_timeStamps);
        stamp->dts = sample.m_decodeTime;
        stamp->pts = sample.m_presentationTime;
        // The decode time is the stream's: a hostile one holds the instant at the end of the range.
        stamp->mediaTime = StreamTime::SaturatingAdd(origin, StreamTime::SaturatingMul(sample.m_decodeTime, kNsPerHns));
        stamp->reason = static_cast<AvTimeStamp::TReason>(SegmentOutcome::Delivered);
        sample.m_timeStamp = std::move(stamp);
    }
    // Reported before the parsing and the samples callback, so a receiver knows the outcome before
    // it gets the samples.
    finish(SegmentOutcome::Delivered);
    if (track.trackKind == 1) {
        Mark("Start ParseVideoEs", 1);
        ParseVideoEs(track, samples);
    } else {
        Mark("Start ParseEs", 2);
        ParseAudioEs(track, samples, mp4);
    }
    Mark("SampleCallback", track.trackKind);
    // Comes last because it moves the samples away, and the parsers above still read them.
    callback(std::move(samples));
}

namespace {

std::vector<std::uint8_t> DashConcatenate(const std::vector<MediaSample>& samples)
{
    // The sizes are added up first, so the buffer is allocated once and not grown sample by
    // sample.
    std::size_t total = 0;
    for (const MediaSample& sample : samples)
        total += sample.m_data.size();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(total);
    for (const MediaSample& sample : samples)
        bytes.insert(bytes.end(), sample.m_data.begin(), sample.m_data.end());
    return bytes;
}

}  // namespace

// Describes the video from all samples of the segment as one run of bytes. The parser is copied
// under codecMutex and used without it, so a new selection does not wait for the parsing.
void DashDownloader::ParseVideoEs(Track& track, const std::vector<MediaSample>& samples)
{
    std::shared_ptr<Ves::VideoBsParser> parser;
    {
        std::lock_guard<std::mutex> codecLock(track.codecMutex);
        parser = track.videoParser;
    }
    const std::vector<std::uint8_t> bytes = DashConcatenate(samples);
    if (!parser || bytes.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
        return;
    VideoEsInfo info;
    // A result of 0 is success; with any other result no description is reported for this segment.
    if (parser->Parse(bytes.data(), static_cast<std::int32_t>(bytes.size()), &info) == 0 && m_videoEsInfoCallback)
        m_videoEsInfoCallback(info);
}

// Does two independent things with the same bytes: it fills the MHAS packet list and describes the
// stream. A failed description does not keep the packet list from being updated and reported.
void DashDownloader::ParseAudioEs(Track& track, const std::vector<MediaSample>& samples, const Mp4Segment& segment)
{
    std::shared_ptr<EsParser::AudioBsParser> parser;
    std::shared_ptr<Mp4InfoParser> infoParser;
    std::shared_ptr<RawMhasEsInfo> rawMhas;
    {
        std::lock_guard<std::mutex> codecLock(track.codecMutex);
        parser = track.audioParser;
        infoParser = track.infoParser;
        rawMhas = track.rawMhas;
    }
    const std::vector<std::uint8_t> bytes = DashConcatenate(samples);
    if (bytes.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
        return;
    const auto length = static_cast<std::int32_t>(bytes.size());
    AudioEsInfo info;
    // Without a parser the result is -1, which skips the description further down but not the
    // packet list.
    const std::int32_t result = parser ? parser->Parse(bytes.data(), length, info) : -1;
    if (rawMhas) {
        const std::int64_t nowNs = Now() * kNsPerHns;
        // All bytes of the segment share one receive time, the moment of this call. The reassembly
        // state in rawMhas lives on from segment to segment.
        AssembleMhasPackets(*rawMhas, bytes.data(), length, TsRefTime(nowNs), m_tableDecoder);
        rawMhas->DropExpiredEntries();
        // The callback sees the state gathered over all segments of this selection, after the
        // expired entries have gone, not just the packets of this segment.
        if (m_rawMhasEsInfoCallback)
            m_rawMhasEsInfoCallback(*rawMhas);
    }
    if (result != 0 || !m_audioEsInfoCallback)
        return;
    // Runs after a successful parse, so it works on the description that the stream parser has
    // already filled.
    if (infoParser) {
        try {
            infoParser->ReadCodecInfo(segment, info);
        } catch (...) {
            // A sample entry the reader does not understand adds nothing.
        }
    }
    m_audioEsInfoCallback(info);
}

}  // namespace Ott
