/*
 * Turns a parsed MPD into segment URLs and times for each Representation. Update stores the MPD
 * and makes one generator per Representation id; a lookup then calls Prepare, which runs SetUp
 * once per MPD revision, and asks the generator. SetUp either merges explicit entries into an
 * ordered list that survives from one revision to the next, or stores the numbers from which
 * segments are computed on demand. Times are in units of 100 ns, held in signed 64 bits with
 * saturating sums, while start times and durations of segments keep their own timescale. A
 * generator that meets unusable values refuses and from then on answers with empty results.
 */
#include "Quillonview/ott/manifest/DashTimeline.h"

#include "Quillonview/foundation/IsoTime.h"
#include "Quillonview/foundation/StreamTime.h"
#include "Quillonview/ott/manifest/TemplateIdentifier.h"
#include "Quillonview/ott/manifest/UrlResolve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Ott {

using namespace Ott::Dash;

namespace {

// One stream time unit is 100 ns, so a second has ten million of them.
constexpr std::int64_t kHnsPerSecond = 10000000;
// Computed segments give their start in nanoseconds.
constexpr std::int64_t kNsPerHns = 100;
// The timescale stated with computed start times, which are given in nanoseconds.
constexpr std::uint64_t kNsPerSecond = 1000000000;
constexpr std::int64_t kMaxI64 = std::numeric_limits<std::int64_t>::max();

// Stream times combine through the shared checked arithmetic.
constexpr auto SatAdd = &StreamTime::SaturatingAdd;
constexpr auto SatSub = &StreamTime::SaturatingSub;
constexpr auto SecondsToHns = &StreamTime::SecondsToHns;

// The values of the SegmentTemplate that applies to a Representation: each value is taken from
// the nearest level that gives it (Representation, then AdaptationSet, then Period).
struct TemplateValues {
    // True when at least one level has a SegmentTemplate, even if it gives none of the values
    // below.
    bool present = false;
    std::uint64_t timescale = kAbsent;
    std::uint64_t duration = kAbsent;
    std::uint64_t startNumber = kAbsent;
    std::uint64_t presentationTimeOffset = kAbsent;
    std::u16string media;
    std::u16string initialization;
    // Points into the Period, AdaptationSet or Representation passed to InheritTemplate, so it is
    // valid only as long as that record lives and stays unchanged.
    const SegmentTimeline* timeline = nullptr;
};

// Merges value by value, not element by element. If the Representation gives only media, the
// AdaptationSet timescale 90000 and the Period startNumber 5, the result holds all three.
TemplateValues InheritTemplate(const Period& period, const AdaptationSet& set, const Representation& representation)
{
    // The order of this array is the precedence: the first level that gives a value wins.
    const SegmentTemplate* levels[] = {&representation.m_segmentTemplate, &set.m_segmentTemplate,
                                       &period.m_segmentTemplate};
    TemplateValues v;
    for (const SegmentTemplate* level : levels) {
        // A template with a timeline but without attributes still counts as present.
        const bool hasTimeline = !level->m_segmentTimeline.m_segments.empty();
        v.present = v.present || IsPresent(*level) || hasTimeline;
        // Only kAbsent lets the search go on. An explicit 0 is a given value and stops it.
        if (v.timescale == kAbsent)
            v.timescale = level->GetTimescale();
        if (v.duration == kAbsent)
            v.duration = level->GetDuration();
        if (v.startNumber == kAbsent)
            v.startNumber = level->GetStartNumber();
        if (v.presentationTimeOffset == kAbsent)
            v.presentationTimeOffset = level->GetPresentationTimeOffset();
        if (v.media.empty())
            v.media = level->GetMedia();
        if (v.initialization.empty())
            v.initialization = level->GetInitialization();
        // A timeline is taken whole from one level; entries of different levels are never mixed.
        if (!v.timeline && hasTimeline)
            v.timeline = &level->m_segmentTimeline;
    }
    return v;
}

// The entries one revision of the MPD gives, before they are merged into the generator's list.
struct Candidate {
    // Pairs an entry with the time by which Add orders it, since the entry itself carries only
    // media time and wall clock.
    TimelineSegment segment;
    std::int64_t presentationTime = 0;
};

}  // namespace

// Converts ticks to units of 100 ns: 180000 ticks at timescale 90000 are 2 seconds, or 20000000. A
// timescale of 0 gives 0 instead of a division by zero, and results too large for the type become
// its maximum.
std::int64_t ToHns(std::uint64_t value, std::uint64_t timescale)
{
    if (timescale == 0)
        return 0;
    // The units already agree here, so the value passes through exactly, without the rounding of
    // the floating-point path.
    if (timescale == static_cast<std::uint64_t>(kHnsPerSecond))
        return value > static_cast<std::uint64_t>(kMaxI64) ? kMaxI64 : static_cast<std::int64_t>(value);
    const double hns = std::round((1.0 / static_cast<double>(timescale)) * static_cast<double>(value) * 1e7);
    // The limit lies just under 2^63, about 9.22e18. Converting a larger double to a signed 64-bit
    // integer would be undefined behaviour.
    if (hns >= 9.2e18)
        return kMaxI64;
    return static_cast<std::int64_t>(hns);
}

std::int64_t ToHns(ScaledTime time)
{
    return ToHns(time.value, time.timescale);
}

bool TimelineSegment::operator==(const TimelineSegment& other) const
{
    // Times are compared after conversion, so 1 tick at timescale 1 equals 90000 ticks at
    // timescale 90000.
    return url == other.url && byteRange == other.byteRange && ToHns(startTime) == ToHns(other.startTime) &&
           ToHns(duration) == ToHns(other.duration) && wallClockTime == other.wallClockTime;
}

// ---- URLs and templates ----------------------------------------------------------------------------

std::u16string AppendUrl(std::u16string_view base, std::u16string_view relative)
{
    if (base.empty())
        return std::u16string(relative);
    // The base is treated as a directory. Without the closing slash, URL resolution would replace
    // its last part: "a/b" joined with "c.mp4" has to become "a/b/c.mp4", not "a/c.mp4".
    std::u16string directory(base);
    if (directory.back() != u'/')
        directory += u'/';
    return ResolveUrl(directory, relative);
}

std::u16string CombineUrl(std::u16string_view base, std::u16string_view first, std::u16string_view second)
{
    // Joins from the left, so an absolute second part replaces what the first two gave.
    return AppendUrl(AppendUrl(base, first), second);
}

std::u16string ResolveBaseUrls(std::u16string_view base, const Period& period, const AdaptationSet& set,
                               const Representation& representation)
{
    std::u16string url(base);
    // Goes from the outside in, because each level's URL is relative to the one around it. The
    // MPD's own BaseURL is not looked at, so `base` must already include it. Only the first
    // BaseURL of a level counts, and one with empty text is skipped.
    const std::vector<BaseUrl>* levels[] = {&period.m_baseUrls, &set.m_baseUrls, &representation.m_baseUrls};
    for (const std::vector<BaseUrl>* level : levels)
        if (!level->empty() && !level->front().text.empty())
            url = AppendUrl(url, level->front().text);
    return url;
}

std::u16string GetMpdBaseUrl(std::u16string_view manifestUrl, const MPD& mpd)
{
    // Resolved against the manifest's own URL, not through AppendUrl, because the last part there
    // is a file name that a relative BaseURL has to replace.
    if (!mpd.m_baseUrls.empty() && !mpd.m_baseUrls.front().text.empty())
        return ResolveUrl(manifestUrl, mpd.m_baseUrls.front().text);
    // Cuts the file name off: "x/y/main.mpd" gives "x/y", and AppendUrl puts the slash back. A URL
    // without any slash is returned whole.
    const std::size_t slash = manifestUrl.rfind(u'/');
    return std::u16string(slash == std::u16string_view::npos ? manifestUrl : manifestUrl.substr(0, slash));
}

// Copies the text and replaces what stands between pairs of dollar signs. With id "v1" and number
// 7, "$RepresentationID$-$Number$.m4s" becomes "v1-7.m4s".
std::u16string SubstituteTemplateIdentifiers(std::u16string_view text, std::u16string_view representationId,
                                             std::uint64_t number, std::uint64_t bandwidth, std::uint64_t time)
{
    std::u16string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t open = text.find(u'$', pos);
        // When no opening sign is left the second search must be skipped, since npos + 1 wraps to
        // 0 and would search from the start again.
        const std::size_t close = open == std::u16string_view::npos ? open : text.find(u'$', open + 1);
        // A dollar sign without a partner is ordinary text and is copied with the rest.
        if (close == std::u16string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        out.append(text.substr(pos, open - pos));
        const std::u16string_view token = text.substr(open + 1, close - open - 1);
        // "$$" is the escape for a single dollar sign.
        if (token.empty())
            out += u'$';
        else if (token == u"RepresentationID")
            out.append(representationId);
        else if (!SubstituteIdentifierWithWidth(u"Number", token, out, number) &&
                 !SubstituteIdentifierWithWidth(u"Bandwidth", token, out, bandwidth))
            SubstituteIdentifierWithWidth(u"Time", token, out, time);
        pos = close + 1;
    }
}

// ---- Periods ------------------------------------------------------------------------------------

bool PeriodsEqual(const Period& a, const Period& b)
{
    // Compares the four attribute texts and none of the content, so a Period is still recognised
    // in a newer MPD that lists more segments.
    return a.GetId() == b.GetId() && a.GetStart() == b.GetStart() && a.GetDuration() == b.GetDuration() &&
           a.GetBitstreamSwitching() == b.GetBitstreamSwitching();
}

namespace {

std::int64_t DurationHns(const std::u16string& text)
{
    return SecondsToHns(ParseIsoDurationSeconds(text));
}

// Searches by value because the caller may hold a copy rather than the element of this MPD. The
// first match wins, and -1 means there is none.
std::ptrdiff_t FindPeriod(const MPD& mpd, const Period& period)
{
    for (std::size_t i = 0; i < mpd.m_periods.size(); ++i)
        if (PeriodsEqual(mpd.m_periods[i], period))
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

}  // namespace

// Uses the Period's own start, else the end of the Period before it: a previous start of PT10S and
// duration of PT20S give 30 seconds, or 300000000. The first Period, and one not found in the MPD,
// start at 0.
std::int64_t GetPeriodStart(const MPD& mpd, const Period& period)
{
    if (!period.GetStart().empty())
        return DurationHns(period.GetStart());
    const std::ptrdiff_t index = FindPeriod(mpd, period);
    if (index > 0) {
        const Period& previous = mpd.m_periods[static_cast<std::size_t>(index - 1)];
        if (!previous.GetDuration().empty())
            return SatAdd(DurationHns(previous.GetStart()), DurationHns(previous.GetDuration()));
    }
    return 0;
}

// Tries the Period's own duration, then the distance to the next Period's start, then for a static
// MPD what is left of the presentation. A start at 10 s followed by one at 40 s gives 300000000.
// The result 0 means unknown, as for the open last Period of a live MPD, and SetUp relies on that
// meaning.
std::int64_t GetPeriodDuration(const MPD& mpd, const Period& period)
{
    if (!period.GetDuration().empty())
        return DurationHns(period.GetDuration());
    const std::ptrdiff_t index = FindPeriod(mpd, period);
    // A Period that is not found is handled like the last one.
    const bool last = index < 0 || static_cast<std::size_t>(index) + 1 >= mpd.m_periods.size();
    if (!last) {
        const Period& next = mpd.m_periods[static_cast<std::size_t>(index + 1)];
        if (!next.GetStart().empty())
            return std::max<std::int64_t>(0, SatSub(DurationHns(next.GetStart()), DurationHns(period.GetStart())));
    } else if (!mpd.IsDynamic()) {
        // The presentation duration counts from the first Period's start.
        return std::max<std::int64_t>(
            0, SatSub(DurationHns(mpd.GetMediaPresentationDuration()), GetPeriodStart(mpd, period)));
    }
    return 0;
}

// ---- the template generator ------------------------------------------------------------------------

DashTimeline::SegmentTemplateGenerator::SegmentTemplateGenerator(std::u16string baseUrl,
                                                                 std::u16string representationId)
    : m_baseUrl(std::move(baseUrl)), m_representationId(std::move(representationId))
{
}

void DashTimeline::SegmentTemplateGenerator::Prepare(const MPD& mpd)
{
    // The parse time serves as the revision mark, so repeated lookups on the same MPD cost only
    // this comparison. Whoever replaces the MPD must give it a new parse time, or its segments are
    // not read.
    if (mpd.m_parseTime == m_lastParseTime)
        return;
    m_lastParseTime = mpd.m_parseTime;
    // Does not stop at the first match: the same id in several Periods adds the entries of each to
    // one list, in document order.
    for (const Period& period : mpd.m_periods)
        for (const AdaptationSet& set : period.m_adaptationSets)
            for (const Representation& representation : set.m_representations)
                if (representation.GetId() == m_representationId)
                    SetUp(mpd, period, set, representation);
}

void DashTimeline::SegmentTemplateGenerator::Add(TimelineSegment segment, std::int64_t presentationTime)
{
    // The list stays ordered by presentation time; a time held already is not added again, nor one
    // the list has forgotten.
    if (presentationTime < m_forgottenBefore)
        return;
    // m_heldTimes runs parallel to m_timelineSegments, so a position found here is valid in both.
    // Each change must be made to both or the lookups go wrong.
    const auto at = std::lower_bound(m_heldTimes.begin(), m_heldTimes.end(), presentationTime);
    if (at != m_heldTimes.end() && *at == presentationTime)
        return;
    // A full list keeps what a live track still asks for, the newest entries; a static list keeps
    // its beginning, where playing starts.
    const bool full = static_cast<std::int64_t>(m_timelineSegments.size()) >= kMaxTimelineSegments;
    if (full && !m_live)
        return;
    // Worked out before inserting, because the insertion can invalidate the iterator.
    const auto index = at - m_heldTimes.begin();
    m_heldTimes.insert(at, presentationTime);
    m_timelineSegments.insert(m_timelineSegments.begin() + index, std::move(segment));
    // Inserting first and dropping afterwards keeps the size at the limit. An entry older than all
    // the others is itself the one dropped.
    if (full)
        DropFirst();
}

void DashTimeline::SegmentTemplateGenerator::DropFirst()
{
    // Remembers the dropped time so that the next MPD revision, which may still list the entry,
    // cannot bring it back: dropping 500 sets the mark to 501, and Add then turns 500 away. The
    // maximum keeps the mark from moving backwards. The list must not be empty.
    m_forgottenBefore = std::max(m_forgottenBefore, SatAdd(m_heldTimes.front(), 1));
    m_heldTimes.pop_front();
    m_timelineSegments.pop_front();
}

void DashTimeline::SegmentTemplateGenerator::DropBefore(std::int64_t wallClock)
{
    // Static lists are kept for seeking back, entries without wall clock cannot be compared, and
    // computed segments have no list to trim.
    if (!m_live || !m_timed || m_computed)
        return;
    // Compares the start of an entry, so one that began earlier is dropped even if it lasts past
    // the given time.
    while (!m_timelineSegments.empty() && m_timelineSegments.front().wallClockTime < wallClock)
        DropFirst();
}

// Finds the last entry that starts at or before t, by binary search. With starts 100, 200 and 300,
// t = 250 gives 1, while t = 50 lies before them all and gives the size, 3, meaning none. Whether
// the entry still runs at t is for the caller to check.
std::size_t DashTimeline::SegmentTemplateGenerator::IndexAtTime(std::int64_t t) const
{
    const auto after = std::upper_bound(m_timelineSegments.begin(), m_timelineSegments.end(), t,
                                        [](std::int64_t time, const TimelineSegment& e) { return time < e.wallClockTime; });
    return after == m_timelineSegments.begin() ? m_timelineSegments.size()
                                               : static_cast<std::size_t>(after - m_timelineSegments.begin()) - 1;
}

// The index must be valid. Taking the next start as the end closes small gaps and cuts overlaps,
// so that each moment inside the list belongs to one entry.
std::int64_t DashTimeline::SegmentTemplateGenerator::EndOf(std::size_t index) const
{
    // An entry lasts until the next one begins; the last one for its own duration.
    if (index + 1 < m_timelineSegments.size())
        return m_timelineSegments[index + 1].wallClockTime;
    const TimelineSegment& last = m_timelineSegments[index];
    return SatAdd(last.wallClockTime, ToHns(last.duration));
}

// Reads one Representation in one of three ways: a segment timeline is expanded into entries, a
// fixed duration in a Period of known length becomes a list too, and otherwise the parameters are
// stored for computing. All checks come before the first Add, so a refused revision never leaves
// half its entries behind.
void DashTimeline::SegmentTemplateGenerator::SetUp(const MPD& mpd, const Period& period, const AdaptationSet& set,
                                                   const Representation& representation)
{
    if (m_refused)
        return;
    // Refusal lasts for the life of the generator, as later calls return at once. Clearing
    // m_computed and both lists leaves nothing for a lookup to find.
    const auto refuse = [this] {
        m_refused = true;
        m_computed = false;
        m_timelineSegments.clear();
        m_heldTimes.clear();
        m_initSegment.reset();
    };
    m_live = mpd.IsDynamic();
    const TemplateValues values = InheritTemplate(period, set, representation);
    // A zero timescale is replaced as well, because it would turn each converted time into 0.
    const std::uint64_t timescale = values.timescale == kAbsent || values.timescale == 0 ? 1 : values.timescale;
    const std::uint64_t startNumber = values.startNumber == kAbsent ? 1 : values.startNumber;
    const std::uint64_t offset = values.presentationTimeOffset == kAbsent ? 0 : values.presentationTimeOffset;
    const std::u16string base = ResolveBaseUrls(m_baseUrl, period, set, representation);
    const std::u16string id = representation.GetId();
    const std::uint64_t bandwidth = representation.GetBandwidth();
    // Joined while the identifiers are still in the text, so only the substitution has to be
    // repeated for each segment.
    const std::u16string media = AppendUrl(base, values.media);

    InitSegment init;
    try {
        // Both templates are tried once here, so that the lookups never meet a bad width.
        SubstituteTemplateIdentifiers(media, id, 0, bandwidth, 0);
        // The initialization segment has no number or time of its own, so both are passed as 0.
        if (!values.initialization.empty())
            init.url = SubstituteTemplateIdentifiers(AppendUrl(base, values.initialization), id, 0, bandwidth, 0);
    } catch (const std::logic_error&) {
        refuse();
        return;
    }
    m_initSegment = init;

    m_availabilityStartTime = ParseIsoDateTime(mpd.GetAvailabilityStartTime());
    const std::int64_t periodStart = GetPeriodStart(mpd, period);
    const std::int64_t periodLength = GetPeriodDuration(mpd, period);
    const std::int64_t offsetHns = ToHns(offset, timescale);

    std::vector<Candidate> candidates;
    // Says whether entries carry a wall clock. A static list of fixed durations does not, and can
    // be read by index only.
    m_timed = values.timeline != nullptr || m_live;
    if (values.timeline) {
        // Count first: a timeline past the limit, or with a segment of no duration, is refused
        // before anything is built.
        const auto& entries = values.timeline->m_segments;
        // The period's end on the media timeline, in timescale units (0: unknown).
        const double periodEnd = periodLength > 0 ? static_cast<double>(offset) +
                                                        static_cast<double>(periodLength) / 1e7 *
                                                            static_cast<double>(timescale)
                                                  : 0.0;
        std::uint64_t total = 0;
        // Running media time in timescale units, carried from one S entry to the next.
        std::uint64_t t = 0;
        // One S entry after checking: its start, its regular duration, the number of segments, and
        // the duration of the last one, which may be shorter.
        struct Run {
            std::uint64_t t, d, count, last;
        };
        std::vector<Run> runs;
        for (const Segment& s : entries) {
            const std::uint64_t d = s.GetNumberAttribute(u"d");
            if (d == kAbsent || d == 0) {
                refuse();
                return;
            }
            // HasAttribute is needed because an absent r and r="-1" both read as all ones. Only
            // the second asks to repeat up to the end of the Period.
            const bool repeatToEnd = s.HasAttribute(u"r") && s.GetR() == kAbsent;
            const std::uint64_t r = repeatToEnd || s.GetR() == kAbsent ? 0 : s.GetR();
            const std::uint64_t givenT = s.GetT() == kAbsent ? 0 : s.GetT();
            if (givenT != 0)
                t = givenT;
            std::uint64_t count = 1;
            std::uint64_t last = d;  // duration of the run's last entry
            // Fills the Period, with a shorter last segment if needed. At timescale 1000, a 9
            // second Period, t = 0 and d = 2000 give a span of 4.5: four whole segments and a
            // fifth of 1000 ticks.
            if (repeatToEnd && periodEnd > static_cast<double>(t)) {
                const double span = (periodEnd - static_cast<double>(t)) / static_cast<double>(d);
                // Checked while still a double, since a value too large for the integer type must
                // not be converted.
                if (span > static_cast<double>(kMaxTimelineSegments)) {
                    refuse();
                    return;
                }
                const auto whole = static_cast<std::uint64_t>(span);
                const double fraction = span - static_cast<double>(whole);
                // At least one entry is made, with its full duration, even when less than one fits
                // before the Period's end.
                count = std::max<std::uint64_t>(whole, 1);
                if (fraction > 0 && whole >= 1) {
                    ++count;
                    last = static_cast<std::uint64_t>(std::llround(fraction * static_cast<double>(d)));
                    // A remainder that rounds to no ticks would make an empty segment, so it is
                    // taken back.
                    if (last == 0) {
                        --count;
                        last = d;
                    }
                }
            } else if (r >= static_cast<std::uint64_t>(kMaxTimelineSegments)) {
                refuse();
                return;
            } else {
                // r counts the repeats after the first segment, so r = 2 means three. The bound
                // tested before keeps r + 1 from wrapping. A repeat to an unknown end also arrives
                // here, with r = 0, and gives one entry.
                count = r + 1;
            }
            total += count;
            std::uint64_t span = 0, end = 0;
            // The builtins return true on overflow. They work out end = t + (count - 1) * d +
            // last: t = 1000, d = 2000, count = 5 and last = 1000 give 10000. With this proven to
            // fit, the additions in the second pass cannot overflow.
            if (total > static_cast<std::uint64_t>(kMaxTimelineSegments) ||
                __builtin_mul_overflow(count - 1, d, &span) || __builtin_add_overflow(span, last, &span) ||
                __builtin_add_overflow(t, span, &end)) {
                refuse();
                return;
            }
            runs.push_back({t, d, count, last});
            t = end;
        }
        // Counts on through all runs, so the numbering does not restart at each S entry.
        std::uint64_t number = startNumber;
        for (const Run& run : runs) {
            std::uint64_t start = run.t;
            for (std::uint64_t i = 0; i < run.count; ++i) {
                const std::uint64_t d = i + 1 == run.count ? run.last : run.d;
                Candidate c;
                c.segment.url = SubstituteTemplateIdentifiers(media, id, number, bandwidth, start);
                c.segment.startTime = {start, timescale};
                c.segment.duration = {d, timescale};
                // Moves media time onto the presentation: a Period at 10 s, an offset of 5 s and a
                // start of 7 s give 12 s, or 120000000. The $Time$ identifier above gets the raw
                // start, without this shift.
                c.presentationTime = SatSub(SatAdd(periodStart, ToHns(start, timescale)), offsetHns);
                c.segment.wallClockTime = SatAdd(m_availabilityStartTime, c.presentationTime);
                candidates.push_back(std::move(c));
                ++number;
                start += d;
            }
        }
    } else {
        const std::uint64_t duration = values.duration;
        const std::int64_t durationHns = duration == kAbsent ? 0 : ToHns(duration, timescale);
        // Also catches a duration so short that it rounds to 0, which would divide by zero in the
        // next step.
        if (durationHns <= 0) {
            refuse();
            return;
        }
        const std::int64_t count = periodLength > 0 ? periodLength / durationHns : 0;
        // A count of 0 covers an unknown Period length. Here, and for lists past the limit,
        // nothing is built; the lookups work from the values stored below.
        if (count == 0 || count > kMaxTimelineSegments) {
            m_computed = true;
            m_startNumber = startNumber;
            m_duration = duration;
            m_timescale = timescale;
            m_periodStart = periodStart;
            m_presentationTimeOffset = {offset, timescale};
            m_mediaTemplate = media;
            m_bandwidth = bandwidth;
            return;
        }
        // The period start on the media timeline, in timescale units.
        const unsigned __int128 first = static_cast<unsigned __int128>(std::max<std::int64_t>(periodStart, 0)) *
                                        timescale / static_cast<unsigned __int128>(kHnsPerSecond);
        const unsigned __int128 end = first + static_cast<unsigned __int128>(count) * duration;
        // Checking the end once covers all starts below it, so the loop can add without further
        // tests.
        if (end > std::numeric_limits<std::uint64_t>::max()) {
            refuse();
            return;
        }
        std::uint64_t start = static_cast<std::uint64_t>(first);
        for (std::int64_t i = 0; i < count; ++i) {
            const std::uint64_t number = startNumber + static_cast<std::uint64_t>(i);
            Candidate c;
            c.segment.url = SubstituteTemplateIdentifiers(media, id, number, bandwidth, start);
            c.segment.startTime = {start, timescale};
            c.segment.duration = {duration, timescale};
            // `start` already includes the Period's start, so unlike the timeline branch nothing
            // is added here.
            c.presentationTime = ToHns(start, timescale);
            // A live presentation of known length is looked up by time as well.
            if (m_live)
                c.segment.wallClockTime = SatAdd(m_availabilityStartTime, c.presentationTime);
            candidates.push_back(std::move(c));
            start += duration;
        }
    }
    // Goes through Add so that entries known from an earlier revision are not doubled.
    for (Candidate& c : candidates)
        Add(std::move(c.segment), c.presentationTime);
    // Entries that ended before the MPD's time-shift window opened are no longer offered. The
    // window reaches back from the live edge, the end of the newest entry a segment timeline lists
    // (not the clock: a saved MPD read later still lists its own window). A fixed-duration list
    // runs to the end of its Period instead, which may lie ahead of the edge.
    const std::u16string depth = mpd.GetTimeShiftBufferDepth();
    if (m_live && values.timeline && !depth.empty() && !m_timelineSegments.empty()) {
        const TimelineSegment& newest = m_timelineSegments.back();
        // With the newest entry ending at 100 s and a depth of 30 s, the window opens at 70 s: an
        // entry ending at 70 is dropped, one ending at 71 stays.
        const std::int64_t windowStart =
            SatSub(SatAdd(newest.wallClockTime, ToHns(newest.duration)), DurationHns(depth));
        // The newest entry is kept whatever the depth says, so the list does not become empty
        // here.
        while (m_timelineSegments.size() > 1) {
            const TimelineSegment& first = m_timelineSegments.front();
            if (SatAdd(first.wallClockTime, ToHns(first.duration)) > windowStart)
                break;
            DropFirst();
        }
    }
}

std::int64_t DashTimeline::SegmentTemplateGenerator::ComputedDurationHns() const
{
    return ToHns(m_duration, m_timescale);
}

// The index counts from 0 in both modes, whatever the start number is. An index past the end, or a
// refused generator, gives an empty segment. A computed segment from here has no wall clock filled
// in, unlike one found by time.
TimelineSegment DashTimeline::SegmentTemplateGenerator::SegmentAtIndex(std::uint64_t index) const
{
    if (m_refused)
        return {};
    if (!m_computed)
        return index < m_timelineSegments.size() ? m_timelineSegments[index] : TimelineSegment();
    const std::int64_t durationHns = ComputedDurationHns();
    // Dividing the maximum first shows that the product for the start time fits, without risking
    // the overflow itself.
    if (durationHns <= 0 || index > static_cast<std::uint64_t>(kMaxI64 / durationHns / kNsPerHns))
        return {};
    TimelineSegment segment;
    segment.url = SubstituteTemplateIdentifiers(m_mediaTemplate, m_representationId, m_startNumber + index,
                                                m_bandwidth, 0);
    // Counts from the first segment: index 3 with segments of 2 s (20000000 units) gives
    // 6000000000 ns.
    segment.startTime = {static_cast<std::uint64_t>(durationHns) * kNsPerHns * index, kNsPerSecond};
    segment.duration = {m_duration, m_timescale};
    return segment;
}

TimelineSegment DashTimeline::SegmentTemplateGenerator::SegmentAtTime(std::int64_t t) const
{
    if (m_refused)
        return {};
    if (m_computed) {
        const std::int64_t durationHns = ComputedDurationHns();
        const std::int64_t periodBegin = SatAdd(m_availabilityStartTime, m_periodStart);
        // Nothing is produced before the period begins.
        if (durationHns <= 0 || t < periodBegin)
            return {};
        // Whole segments since the Period began. Five seconds in, with segments of 2 s, k is 2 and
        // the segment began at 4 s.
        const std::int64_t k = SatSub(t, periodBegin) / durationHns;
        if (k > kMaxI64 / durationHns / kNsPerHns)
            return {};
        TimelineSegment segment;
        segment.url = SubstituteTemplateIdentifiers(m_mediaTemplate, m_representationId,
                                                    m_startNumber + static_cast<std::uint64_t>(k), m_bandwidth, 0);
        segment.startTime = {static_cast<std::uint64_t>(k * durationHns * kNsPerHns), kNsPerSecond};
        segment.duration = {m_duration, m_timescale};
        // Plain arithmetic is enough, because the result is at most t.
        segment.wallClockTime = periodBegin + k * durationHns;
        return segment;
    }
    if (!m_timed)
        return {};
    const std::size_t i = IndexAtTime(t);
    // The end is exclusive: at exactly EndOf(i) the entry is over. This matters for the last
    // entry, as elsewhere the next one would have been found.
    if (i >= m_timelineSegments.size() || t >= EndOf(i))
        return {};
    return m_timelineSegments[i];
}

// Returns the segments that overlap the range, with `to` included. An entry that began before
// `from` but still runs belongs to the result.
std::vector<TimelineSegment> DashTimeline::SegmentTemplateGenerator::SegmentsInRange(std::int64_t from,
                                                                                    std::int64_t to) const
{
    std::vector<TimelineSegment> result;
    if (m_refused || to < from)
        return result;
    if (m_computed) {
        const std::int64_t durationHns = ComputedDurationHns();
        const std::int64_t periodBegin = SatAdd(m_availabilityStartTime, m_periodStart);
        if (durationHns <= 0 || to < periodBegin)
            return result;
        // SegmentAtTime gives nothing before the Period begins, which would end the loop at once.
        const std::int64_t first = from < periodBegin ? periodBegin : from;
        for (std::int64_t t = first, n = 0; t <= to && n < kMaxTimelineSegments; ++n) {
            const TimelineSegment segment = SegmentAtTime(t);
            if (segment.IsEmpty())
                break;
            result.push_back(segment);
            // Steps from the segment's start, not from t, so later steps land on segment
            // boundaries. With segments of 2 s from 0, the range 3 to 7 visits 3, 4 and 6 and
            // returns the segments at 2, 4 and 6.
            t = SatAdd(segment.wallClockTime, durationHns);
            // A saturated time can no longer advance, so going on would return the same segment
            // again.
            if (t == kMaxI64)
                break;
        }
        return result;
    }
    if (!m_timed || m_timelineSegments.empty())
        return result;
    std::size_t i = IndexAtTime(from);
    if (i >= m_timelineSegments.size())
        i = 0;  // from lies before the first entry
    for (; i < m_timelineSegments.size() && m_timelineSegments[i].wallClockTime <= to; ++i) {
        const TimelineSegment& e = m_timelineSegments[i];
        const std::int64_t end = EndOf(i);
        // Leaves out an entry that is over by `from`, and one with no length because the next
        // starts at the same moment.
        if (end > from && e.wallClockTime < end)
            result.push_back(e);
    }
    return result;
}

std::int64_t DashTimeline::SegmentTemplateGenerator::SegmentCount() const
{
    if (m_refused)
        return 0;
    // -1 says that segments are computed and have no fixed count, which callers must tell apart
    // from an empty list's 0.
    return m_computed ? -1 : static_cast<std::int64_t>(m_timelineSegments.size());
}

InitSegment DashTimeline::SegmentTemplateGenerator::GetInitialization() const
{
    // Empty until SetUp has stored one, and again after a refusal.
    return m_initSegment.value_or(InitSegment());
}

// ---- the timeline ---------------------------------------------------------------------------------

bool DashTimeline::Addresses(const Period& period, const AdaptationSet& set, const Representation& representation)
{
    // A SegmentTemplate (the Representation's or the AdaptationSet's) or the Representation's own
    // SegmentBase; a SegmentList alone is not read.
    return InheritTemplate(period, set, representation).present || IsPresent(representation.m_segmentBase);
}

void DashTimeline::Update(const std::u16string& baseUrl, const MPD& mpd)
{
    m_baseUrl = baseUrl;
    // The copy is what later lookups hand to Prepare, so the caller's MPD need not outlive this
    // call.
    m_mpd = mpd;
    for (const Period& period : m_mpd.m_periods)
        for (const AdaptationSet& set : period.m_adaptationSets)
            for (const Representation& representation : set.m_representations) {
                const std::u16string id = representation.GetId();
                // Existing generators stay, and with them the entries gathered from earlier
                // revisions. They also keep the base URL they were made with; a new one reaches
                // only generators made from now on.
                if (m_generators.count(id) || !Addresses(period, set, representation))
                    continue;
                // A template goes before a SegmentBase. The factory for the latter is optional and
                // may return null, and the id then simply has no generator.
                if (InheritTemplate(period, set, representation).present)
                    m_generators.emplace(id, std::make_unique<SegmentTemplateGenerator>(m_baseUrl, id));
                else if (m_segmentBaseFactory && IsPresent(representation.m_segmentBase))
                    if (std::unique_ptr<Generator> generator = m_segmentBaseFactory(m_baseUrl, id))
                        m_generators.emplace(id, std::move(generator));
            }
}

void DashTimeline::Reset()
{
    // Drops the gathered lists and any refusals with their generators. Lookups find nothing until
    // the next Update.
    m_generators.clear();
    m_baseUrl.clear();
}

TimelineSegment DashTimeline::GetSegment(const std::u16string& representationId, std::uint64_t index)
{
    const auto it = m_generators.find(representationId);
    if (it == m_generators.end())
        return {};
    // Must precede the lookup, since the generator reads a new MPD only here and not in Update.
    it->second->Prepare(m_mpd);
    return it->second->SegmentAtIndex(index);
}

std::vector<TimelineSegment> DashTimeline::GetSegments(const std::u16string& representationId, std::int64_t from,
                                                       std::int64_t to)
{
    const auto it = m_generators.find(representationId);
    if (it == m_generators.end())
        return {};
    it->second->Prepare(m_mpd);
    return it->second->SegmentsInRange(from, to);
}

std::int64_t DashTimeline::GetSegmentCount(const std::u16string& representationId)
{
    const auto it = m_generators.find(representationId);
    // An unknown id gives 0, the same answer as a refused generator.
    if (it == m_generators.end())
        return 0;
    it->second->Prepare(m_mpd);
    return it->second->SegmentCount();
}

}  // namespace Ott
