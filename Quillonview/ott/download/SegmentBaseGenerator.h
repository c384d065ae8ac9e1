#pragma once
// The segments of a DASH Representation that is one media file with a segment index: the index
// bytes named by the SegmentBase's "indexRange" are downloaded once per MPD revision, and every
// reference of the "sidx" box becomes a byte range of the file. Such a Representation is
// addressed by index only; lookups by wall-clock time find nothing.

#include "Quillonview/ott/download/HttpFetch.h"
#include "Quillonview/ott/manifest/DashTimeline.h"
#include "filters/common/AvTimeStamp.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Ott {

class SegmentBaseGenerator : public DashTimeline::Generator {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // A failed index download is tried again on a later query, at most once per this interval,
    // and given up after this many attempts for one MPD revision.
    static constexpr std::chrono::milliseconds kRetryInterval{2000};
    static constexpr int kMaxIndexAttempts = 5;

    // `client`, `cancel` and `timeStamps` (may be null) outlive the generator; `clock` defaults to
    // the steady clock. Each preparation leaves its timing marks through `timeStamps`.
    SegmentBaseGenerator(std::u16string baseUrl, std::u16string representationId, IHttpClient& client,
                         const HttpCancel* cancel = nullptr, Clock clock = {},
                         AvTimeStampManagerCallbacks* timeStamps = nullptr);

    // A factory for DashTimeline::m_segmentBaseFactory that makes generators over `client`.
    static DashTimeline::GeneratorFactory Factory(IHttpClient& client, const HttpCancel* cancel = nullptr,
                                                  AvTimeStampManagerCallbacks* timeStamps = nullptr);

    void Prepare(const Dash::MPD& mpd) override;
    TimelineSegment SegmentAtTime(std::int64_t t) const override;
    TimelineSegment SegmentAtIndex(std::uint64_t index) const override;
    std::vector<TimelineSegment> SegmentsInRange(std::int64_t from, std::int64_t to) const override;
    std::int64_t SegmentCount() const override;
    InitSegment GetInitialization() const override;
    bool IsPending() const override { return m_fetchFailed; }

    // True when the last preparation found a range that is not "first-last" in decimal, an index
    // that could not be read, or none at all: the Representation then has no media segments.
    // These end the preparation quietly rather than with an exception: thrown after the revision
    // was marked as prepared, it would leave a half-built list that no later query rebuilds.
    bool IsRefused() const { return m_refused; }
    // True while the index download of the last preparation failed and is tried again; after the
    // last attempt the Representation is refused instead.
    bool IndexFetchFailed() const { return m_fetchFailed; }

    std::int64_t m_lastParseTime = 0;
    std::optional<InitSegment> m_initSegment;
    std::vector<TimelineSegment> m_timelineSegments;
    std::u16string m_baseUrl;
    std::u16string m_representationId;

private:
    void SetUp(const Dash::Period& period, const Dash::AdaptationSet& set, const Dash::Representation& representation);

    IHttpClient& m_client;
    const HttpCancel* m_cancel;
    Clock m_clock;
    AvTimeStampManagerCallbacks* m_timeStamps;
    bool m_refused = false;
    bool m_fetchFailed = false;
    int m_failedAttempts = 0;  // of the index download for the revision last prepared from
    std::chrono::steady_clock::time_point m_lastFailure{};
};

// "first-last" with both parts decimal, first <= last; nullopt otherwise.
struct ByteSpan {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};
std::optional<ByteSpan> ParseByteSpan(std::u16string_view text);

}  // namespace Ott
