#pragma once
// The downloader of DASH presentations. It keeps one video and one audio track, each with its
// chosen AdaptationSet and Representation, a worker thread of its own for the segment transfers,
// and its own extractor and elementary-stream parser. Its thread paces the requests against
// elapsed time, fetches a dynamic MPD again, and queues one transfer per media segment; when a
// transfer ends, the track's worker walks the segment behind its initialization segment, cuts it
// into access units, describes them, stamps them and hands them on.
//
// Pacing: a static presentation is requested at most `MaxLead` ahead of the time elapsed since
// the first usable segment arrived; a dynamic one starts two leads behind the live edge (or at
// its earliest segment when it is younger than that) and keeps one lead behind it; a request made
// about a segment after the previous one (at least half its duration later) replaces a transfer
// still running on its track; requests a pass of the loop apart (a track catching up) all stay.
//
// Failures stay failures: an error page is never walked as a segment, a failed initialization
// segment is fetched again before its track's next segment is walked, and a live MPD that cannot
// be fetched or read leaves the previous one in use until the next refresh.

#include "Quillonview/esparsers/AudioEsInfo.h"
#include "Quillonview/esparsers/VideoEsInfo.h"
#include "Quillonview/foundation/WorkerThread.h"
#include "Quillonview/mpegh/RawMhasEsInfo.h"
#include "Quillonview/ott/download/OttDownloader.h"
#include "Quillonview/ott/download/SegmentDownloadTask.h"
#include "Quillonview/ott/manifest/DashTimeline.h"
#include "filters/common/MediaSample.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class EsExtractor;
class Mp4InfoParser;
struct Mp4Segment;
namespace Ves {
class VideoBsParser;
}
namespace EsParser {
class AudioBsParser;
}

namespace Ott {

// The stream kind of a Representation: that of the first entry of its "codecs" (else its
// AdaptationSet's) with a known kind, else 0.
std::uint32_t GetStreamKind(const Dash::AdaptationSet& set, const Dash::Representation& representation);

// Why a queued segment ended as it did (the reason its time-stamp record carries).
enum class SegmentOutcome : std::uint8_t {
    Delivered = 3,  // walked and cut into units
    Cancelled = 6,  // a newer request or a stop cancelled the transfer
    Failed = 7,     // no 200..206 answer
    Invalid = 8,    // the segment (or its initialization segment) did not walk or extract
};

class DashDownloader : public OttDownloader {
public:
    using SamplesCallback = std::function<void(std::vector<MediaSample>)>;
    // System time in 100 ns units since 1970 (the pacing clock; replaceable in tests).
    using WallClock = std::function<std::int64_t()>;

    static constexpr std::chrono::nanoseconds kMinLead = std::chrono::seconds(5);
    // A dynamic MPD is fetched again at most this often.
    static constexpr std::chrono::nanoseconds kMinRefreshInterval = std::chrono::seconds(1);

    explicit DashDownloader(TemplateSource templates = {}, IHttpClient* client = nullptr, WallClock clock = {});
    ~DashDownloader() override;

    // Stops and resets the downloader and takes the manifest's MPD.
    void SetManifest(const OttManifest& manifest) override;
    // Chooses the Representations by id (empty: none for that track). While the thread runs the
    // choice is taken over by the thread, which fetches the new initialization segments; the
    // caller never waits for a transfer or an index download.
    void SelectRepresentations(const std::u16string& videoId, const std::u16string& audioId) override;
    void PrepareTracks(const std::u16string& videoId, const std::u16string& audioId)
    {
        SelectRepresentations(videoId, audioId);
    }

    // Set before Start.
    SamplesCallback m_videoSamplesCallback;
    SamplesCallback m_audioSamplesCallback;
    std::function<void(std::int64_t seconds)> m_durationCallback;
    std::function<void(const VideoEsInfo&)> m_videoEsInfoCallback;
    std::function<void(const AudioEsInfo&)> m_audioEsInfoCallback;
    std::function<void(const RawMhasEsInfo&)> m_rawMhasEsInfoCallback;
    // Called on a track worker with the outcome of every media segment that finished (not of those
    // discarded unrun by a newer request).
    std::function<void(std::uint8_t trackKind, const TimelineSegment&, SegmentOutcome)> m_segmentCallback;

    std::chrono::nanoseconds MaxLead() const { return std::chrono::nanoseconds(m_maxLead.load()); }
    // Transfers queued or running on either track (including their finished callbacks).
    int OutstandingTransfers() const;
    // MPD fetches made by the thread (the first one included).
    std::uint64_t ManifestFetches() const { return m_manifestFetches.load(); }
    std::uint32_t RequestedSegments(std::uint8_t trackKind) const;

protected:
    void Run() override;
    void OnStarting() override;
    void OnStarted() override;
    void OnStopped() override;

private:
    struct Track;
    class TrackTask;

    void Prepare();
    void Reset();
    void ApplySelection(const std::u16string& videoId, const std::u16string& audioId);
    void ApplyPendingSelection();
    bool RefreshManifest();
    void DownloadInitSegments();
    bool DownloadInitSegment(Track& track);
    void ReadCounts(std::int64_t& videoCount, std::int64_t& audioCount);
    std::int64_t SegmentCountOf(const Track& track);
    // True while more segments are to come for a track that requested `count`: its list is still
    // awaited (an index download tried again) or has grown; `count` is read again.
    bool AwaitsSegments(Track& track, std::int64_t& count);
    void FirstLiveSegments(Track& track);
    bool CanDownload(Track& track, bool dynamic);
    // Nothing when the lock is busy; the empty segment when there is no next one yet.
    std::optional<TimelineSegment> GetNextSegment(Track& track, bool dynamic);
    void DownloadSegment(Track& track, const TimelineSegment& segment, bool clear);
    void OnSegmentDownloaded(Track& track, SegmentDownloadTask& task, std::int32_t state);
    void ParseVideoEs(Track& track, const std::vector<MediaSample>& samples);
    void ParseAudioEs(Track& track, const std::vector<MediaSample>& samples, const Mp4Segment& segment);
    AvTimeStampPtr Mark(const char* label, std::uint8_t mediaType, const std::u16string& detail = {});
    std::int64_t Now() const { return m_clock(); }

    WallClock m_clock;
    Dash::MPD m_mpd;
    std::mutex m_mutex;  // guards m_mpd, the tracks' selections and m_timeline
    std::unique_ptr<Track> m_audioTrack;
    std::unique_ptr<Track> m_videoTrack;
    std::atomic<std::int64_t> m_maxLead{kMinLead.count()};  // ns
    std::atomic<bool> m_prepared{false};
    DashTimeline m_timeline;
    // The pacing origin (100 ns since 1970): the start, moved to the first usable segment.
    std::atomic<std::int64_t> m_paceStart{0};
    std::atomic<bool> m_paceStartPending{true};
    std::atomic<std::uint64_t> m_manifestFetches{0};
    std::int64_t m_lastRefresh = 0;  // wall clock of the last MPD fetch, 100 ns

    std::mutex m_selectionMutex;  // guards the three below
    bool m_selectionPending = false;
    std::u16string m_pendingVideoId;
    std::u16string m_pendingAudioId;
};

}  // namespace Ott
