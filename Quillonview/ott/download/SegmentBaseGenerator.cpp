/*
 * Turns one Representation of an MPD into an initialization segment and a list of byte-range media
 * segments. Prepare decides whether a manifest revision needs work and walks the Representations
 * with the wanted id; SetUp downloads and reads the index of each and appends its segments. The
 * lookups just read m_timelineSegments and m_initSegment, so Prepare has to run before they give
 * anything but empty results. Failures become the m_refused and m_fetchFailed flags, and
 * m_fetchFailed makes a later Prepare try again.
 */
#include "Quillonview/ott/download/SegmentBaseGenerator.h"

#include "Quillonview/ott/download/TimingMark.h"

#include "Quillonview/foundation/ByteReader.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/mp4/FragmentBoxes.h"

#include <limits>

namespace Ott {

using namespace Ott::Dash;

namespace {

std::optional<std::uint64_t> ParseDecimal(std::u16string_view text)
{
    // Nineteen digits reach at most 9999999999999999999, below the 64-bit limit of
    // 18446744073709551615, so the sum below cannot overflow. Longer text is refused even if
    // leading zeros make it long.
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    return value;
}

// Both ends are inclusive, as in an HTTP Range header: 0 and 799 give "bytes=0-799", which is 800
// bytes.
std::u16string RangeText(std::uint64_t first, std::uint64_t last)
{
    return u"bytes=" + WideText::UInt64ToText(first) + u"-" + WideText::UInt64ToText(last);
}

}  // namespace

// Splits at the first dash and leaves the rest to ParseDecimal. "800-" fails on its empty second
// part, and "1-2-3" fails because "2-3" is not all digits.
std::optional<ByteSpan> ParseByteSpan(std::u16string_view text)
{
    const std::size_t dash = text.find(u'-');
    if (dash == std::u16string_view::npos)
        return std::nullopt;
    const auto first = ParseDecimal(text.substr(0, dash));
    const auto last = ParseDecimal(text.substr(dash + 1));
    if (!first || !last || *last < *first)
        return std::nullopt;
    return ByteSpan{*first, *last};
}

// An empty clock is replaced here because calling an empty std::function throws, and Prepare calls
// m_clock without a check.
SegmentBaseGenerator::SegmentBaseGenerator(std::u16string baseUrl, std::u16string representationId,
                                           IHttpClient& client, const HttpCancel* cancel, Clock clock,
                                           AvTimeStampManagerCallbacks* timeStamps)
    : m_baseUrl(std::move(baseUrl)),
      m_representationId(std::move(representationId)),
      m_client(client),
      m_cancel(cancel),
      m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      m_timeStamps(timeStamps)
{
}

DashTimeline::GeneratorFactory SegmentBaseGenerator::Factory(IHttpClient& client, const HttpCancel* cancel,
                                                             AvTimeStampManagerCallbacks* timeStamps)
{
    // The client is captured by reference, so it must outlive the factory as well as the
    // generators. The empty Clock makes the constructor choose the steady clock.
    return [&client, cancel, timeStamps](const std::u16string& baseUrl, const std::u16string& id) {
        return std::make_unique<SegmentBaseGenerator>(baseUrl, id, client, cancel, Clock(), timeStamps);
    };
}

void SegmentBaseGenerator::Prepare(const MPD& mpd)
{
    if (mpd.m_parseTime == m_lastParseTime && !m_fetchFailed)
        return;
    // Within the retry interval the failed state stays as it is. A new revision does not wait: it
    // passes this test at once and starts with a fresh count of attempts.
    if (m_fetchFailed && mpd.m_parseTime == m_lastParseTime && m_clock() - m_lastFailure < kRetryInterval)
        return;
    // Each revision replaces the list: the same file listed again would be downloaded twice.
    if (mpd.m_parseTime != m_lastParseTime)
        m_failedAttempts = 0;
    m_lastParseTime = mpd.m_parseTime;
    m_timelineSegments.clear();
    m_refused = false;
    m_fetchFailed = false;
    // An id that occurs in several Periods is set up once for each. The segments are appended in
    // document order, while the initialization segment of the last match replaces the earlier
    // ones.
    for (const Period& period : mpd.m_periods)
        for (const AdaptationSet& set : period.m_adaptationSets)
            for (const Representation& representation : set.m_representations)
                if (representation.GetId() == m_representationId)
                    SetUp(period, set, representation);
    // Counted once per preparation, however many index downloads failed in it. With a limit of 5,
    // the fifth failure clears m_fetchFailed, so the first test in Prepare then returns until the
    // revision changes.
    if (m_fetchFailed) {
        m_lastFailure = m_clock();
        if (++m_failedAttempts >= kMaxIndexAttempts) {
            m_fetchFailed = false;  // given up: no longer awaited
            m_refused = true;
        }
    }
}

void SegmentBaseGenerator::SetUp(const Period& period, const AdaptationSet& set, const Representation& representation)
{
    const std::u16string mediaUrl = ResolveBaseUrls(m_baseUrl, period, set, representation);
    // The mark of the whole setup takes its download time when the setup ends, however it ends.
    struct SetupMark {
        AvTimeStampPtr mark;
        ~SetupMark() { SetDownloadTime(*mark); }
    } setup{CreateTimingMark(m_timeStamps, u"ParseSegmentBase " + mediaUrl)};
    const SegmentBase& base = representation.m_segmentBase;
    const std::u16string initRange = base.m_initialization.GetAttribute(u"range");
    const std::u16string indexText = base.GetAttribute(u"indexRange");
    ByteSpan span;
    bool spanValid = false;
    if (!indexText.empty()) {
        if (const std::optional<ByteSpan> parsed = ParseByteSpan(indexText)) {
            span = *parsed;
            spanValid = true;
        }
    }
    // Null stands for both a missing and a malformed indexRange; indexText tells the two apart
    // further down.
    const ByteSpan* index = spanValid ? &span : nullptr;

    // Set before the index is checked, so the initialization segment stays available when the
    // index is refused or its download fails. An index of "800-1199" without an explicit range
    // gives "bytes=0-799"; an index at byte 0 has nothing in front of it, so no range is set.
    if (!initRange.empty())
        m_initSegment = InitSegment{mediaUrl, u"bytes=" + initRange};
    else if (index && index->first > 0)
        m_initSegment = InitSegment{mediaUrl, RangeText(0, index->first - 1)};  // all in front of the index
    else
        m_initSegment = InitSegment{mediaUrl, u""};

    if (indexText.empty())
        return;
    // The text is not empty at this point, so a null index means that it could not be parsed.
    if (!index || mediaUrl.empty()) {
        m_refused = true;
        return;
    }

    const AvTimeStampPtr fetch = CreateTimingMark(m_timeStamps, u"GetFile URL " + mediaUrl + u" bytes=" + indexText);
    HttpResponse response = m_client.Get(mediaUrl, RangeText(index->first, index->last), m_cancel);
    SetDownloadTime(*fetch);
    if (!response.Succeeded()) {
        m_fetchFailed = true;  // an error page is never read as an index
        return;
    }
    // A server that ignores the range sends the whole file: the index is the named slice of it.
    if (!KeepAskedRange(response, RangeText(index->first, index->last))) {
        m_refused = true;
        return;
    }
    const std::vector<std::uint8_t>& bytes = response.body;

    Mp4::SegmentIndex sidx;
    try {
        ByteReader reader(bytes.data(), bytes.size());
        const Mp4::Box header(reader);
        if (header.m_type != Mp4::FourCc("sidx")) {
            m_refused = true;
            return;
        }
        sidx.Parse(reader);
    } catch (...) {
        m_refused = true;  // a truncated or broken index gives no segments, never an exception
        return;
    }

    // The first subsegment starts right after the index, moved on by first_offset.
    std::uint64_t position = index->last + 1;
    // Compared by subtraction, since adding first could wrap around and pass the test. The "+ 1"
    // above cannot wrap, as ParseDecimal stops at 19 digits.
    if (sidx.m_firstOffset > std::numeric_limits<std::uint64_t>::max() - position) {
        m_refused = true;
        return;
    }
    position += sidx.m_firstOffset;
    std::uint64_t time = 0;
    // Collected locally and appended at the end, so an overflow midway leaves none of this index's
    // segments in m_timelineSegments.
    std::vector<TimelineSegment> segments;
    segments.reserve(sidx.m_references.size());
    for (const Mp4::SegmentReference& reference : sidx.m_references) {
        // With size 0 the range below would end before it starts. The time still moves on, so
        // later segments keep their start times.
        if (reference.referencedSize == 0) {
            time += reference.subsegmentDuration;  // an empty subsegment has no bytes to fetch
            continue;
        }
        if (position > std::numeric_limits<std::uint64_t>::max() - reference.referencedSize) {
            m_refused = true;
            return;
        }
        TimelineSegment segment;
        segment.url = mediaUrl;
        // With an index of "800-1199" and first_offset 0, a reference of 5000 bytes gives
        // "bytes=1200-6199" and the next one starts at 6200. Start times count from zero at the
        // first reference, in units of the index's timescale.
        segment.byteRange = RangeText(position, position + reference.referencedSize - 1);
        segment.startTime = {time, sidx.m_timescale};
        segment.duration = {reference.subsegmentDuration, sidx.m_timescale};
        segments.push_back(std::move(segment));
        position += reference.referencedSize;
        time += reference.subsegmentDuration;
    }
    m_timelineSegments.insert(m_timelineSegments.end(), segments.begin(), segments.end());
}

TimelineSegment SegmentBaseGenerator::SegmentAtTime(std::int64_t) const { return {}; }

TimelineSegment SegmentBaseGenerator::SegmentAtIndex(std::uint64_t index) const
{
    // An index past the end gives a default segment rather than an error.
    return index < m_timelineSegments.size() ? m_timelineSegments[index] : TimelineSegment();
}

std::vector<TimelineSegment> SegmentBaseGenerator::SegmentsInRange(std::int64_t, std::int64_t) const { return {}; }

std::int64_t SegmentBaseGenerator::SegmentCount() const
{
    return static_cast<std::int64_t>(m_timelineSegments.size());
}

InitSegment SegmentBaseGenerator::GetInitialization() const { return m_initSegment.value_or(InitSegment()); }

}  // namespace Ott
