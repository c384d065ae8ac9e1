#pragma once
// The segment lists of a DASH presentation: per Representation, the n-th segment, the segment
// being produced at a wall-clock time, the segments between two wall-clock times, their count and
// the initialization segment, each as an absolute URL with an optional byte range and its media
// time, duration and wall-clock time.
//
// Wall-clock times are 100 ns units since 1970-01-01 UTC; media times are {value, timescale}.
//
// Where a simpler reading of an MPD would go wrong, the timeline takes the sound one:
// - a template value comes from the nearest level that gives it (Representation, then
//   AdaptationSet, then Period), as DASH inherits them: read from the set first, a Representation
//   with its own media template would be fetched under its set's URLs;
// - each MPD revision is merged into the list by presentation time, a time held already not added
//   again: appended whole, every refresh of a live MPD would list each segment a second time and
//   have it fetched twice;
// - a list is bounded (kMaxTimelineSegments), and a live list drops the entries that left the
//   MPD's time-shift window, so a long live run does not grow without end;
// - the last entry of a list lasts for its own duration when looked up by time: bounded only by a
//   successor, the segment at the live edge could never be found;
// - the availability start time is read as any ISO 8601 date and time, with a fraction or an
//   offset from UTC too: taken as 0 for those, a live presentation would be looked up in 1970;
// - a bad template width, a timeline that would divide by zero or run past the bound refuses the
//   Representation (no segments) instead of throwing out of a later lookup;
// - Period starts and lengths keep fractions of a second (100 ns units): cut to whole seconds, a
//   Period of PT3.5S would lose its last half-second segment and a start of PT10.5S shift every
//   wall-clock time; the last Period of a static MPD lasts from its start to the presentation
//   duration, not for the whole presentation duration (which would list segments past the end);
// - the BaseURLs of Period, AdaptationSet and Representation are each resolved against the level
//   above, not written one after the other: joined as texts, an absolute BaseURL of a lower level
//   or one without its closing '/' gives a URL that names nothing;
// - an S entry repeated to the end (r="-1") fills the Period from its own start, its last entry
//   ending with the Period: counted from the media time 0, a run after other entries or under a
//   presentation time offset would list segments past the end, and one longer than the Period an
//   entry of negative length;
// - the segments in a range are every entry that overlaps it: stepping from the start of the
//   range by one duration skips an entry shorter than its predecessor when the range does not
//   begin where an entry does, and finds nothing when both ends of the range miss the list;
// - a template without "initialization" gives no initialization segment (the segments initialise
//   themselves): joined to the base, the empty template would name the folder, whose answer would
//   be put in front of every segment.

#include "Quillonview/ott/manifest/DashElements.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Ott {

// Entries one MPD revision may list for a Representation, and entries one generator holds at
// most. A fixed-duration template past it is computed on demand; a segment timeline past it gives
// that Representation no segments. A live list that grows past it over many revisions loses its
// oldest entries.
inline constexpr std::int64_t kMaxTimelineSegments = 100000;

struct ScaledTime {
    std::uint64_t value = 0;
    std::uint64_t timescale = 1;
};

// value / timescale seconds in 100 ns units, rounded; saturates at the signed 64-bit limit; 0 for
// a timescale of 0.
std::int64_t ToHns(ScaledTime time);
std::int64_t ToHns(std::uint64_t value, std::uint64_t timescale);

struct TimelineSegment {
    std::u16string url;        // absolute; empty in the empty segment
    std::u16string byteRange;  // "" (the whole resource) or "bytes=first-last"
    ScaledTime startTime;
    ScaledTime duration;
    std::int64_t wallClockTime = 0;  // 0 where not computed

    // Texts equal, times equal in 100 ns units.
    bool operator==(const TimelineSegment& other) const;
    bool IsEmpty() const { return *this == TimelineSegment(); }
};

struct InitSegment {
    std::u16string url;
    std::u16string byteRange;
};

template <class Manifest>
class OttTimeline {
public:
    virtual ~OttTimeline() = default;
    virtual void Update(const std::u16string& baseUrl, const Manifest& manifest) = 0;
};

class DashTimeline : public OttTimeline<Dash::MPD> {
public:
    class Generator {
    public:
        virtual ~Generator() = default;
        // Rebuilds from `mpd` when its parse time differs from the one last prepared from.
        virtual void Prepare(const Dash::MPD& mpd) = 0;
        virtual TimelineSegment SegmentAtTime(std::int64_t t) const = 0;
        virtual TimelineSegment SegmentAtIndex(std::uint64_t index) const = 0;
        // The segments whose time lies between the two wall-clock times (both inclusive).
        virtual std::vector<TimelineSegment> SegmentsInRange(std::int64_t from, std::int64_t to) const = 0;
        // -1 for a list computed on demand.
        virtual std::int64_t SegmentCount() const = 0;
        virtual InitSegment GetInitialization() const = 0;
        // True while the list is still to come (an index download that failed is tried again):
        // its count so far is no end.
        virtual bool IsPending() const { return false; }
        // A live track asks for nothing before `wallClock` again (its last request starts there):
        // a live list forgets the entries that begin before it.
        virtual void DropBefore(std::int64_t wallClock) { (void)wallClock; }
    };

    class SegmentTemplateGenerator : public Generator {
    public:
        SegmentTemplateGenerator(std::u16string baseUrl, std::u16string representationId);
        void Prepare(const Dash::MPD& mpd) override;
        TimelineSegment SegmentAtTime(std::int64_t t) const override;
        TimelineSegment SegmentAtIndex(std::uint64_t index) const override;
        std::vector<TimelineSegment> SegmentsInRange(std::int64_t from, std::int64_t to) const override;
        std::int64_t SegmentCount() const override;
        InitSegment GetInitialization() const override;
        void DropBefore(std::int64_t wallClock) override;

        bool IsComputed() const { return m_computed; }
        // True once a template of this Representation was refused (a width that is not a number
        // up to 32, a zero or missing segment duration, a timeline past the limit).
        bool IsRefused() const { return m_refused; }

        std::int64_t m_lastParseTime = 0;
        std::u16string m_baseUrl;
        std::optional<InitSegment> m_initSegment;
        // Ordered by media time. The list of a live MPD keeps only what is still to be asked for:
        // entries that left the MPD's time-shift window or lie before the last request go.
        std::deque<TimelineSegment> m_timelineSegments;
        bool m_computed = false;
        std::int64_t m_availabilityStartTime = 0;
        std::uint64_t m_startNumber = 1;
        std::uint64_t m_duration = 0;
        std::uint64_t m_timescale = 1;
        ScaledTime m_presentationTimeOffset;
        std::int64_t m_periodStart = 0;  // 100 ns units
        std::u16string m_mediaTemplate;
        std::u16string m_representationId;
        std::uint64_t m_bandwidth = 0;

    private:
        void SetUp(const Dash::MPD& mpd, const Dash::Period& period, const Dash::AdaptationSet& set,
                   const Dash::Representation& representation);
        // Adds an entry unless one with the same presentation time is held already or it lies
        // before what the list has forgotten.
        void Add(TimelineSegment segment, std::int64_t presentationTime);
        // Forgets the first entry.
        void DropFirst();
        // The index of the entry in effect at wall-clock time t (the last one that begins at or
        // before it), or the list size when none.
        std::size_t IndexAtTime(std::int64_t t) const;
        std::int64_t EndOf(std::size_t index) const;
        std::int64_t ComputedDurationHns() const;

        bool m_refused = false;
        bool m_live = false;   // the list was last built from a dynamic MPD
        bool m_timed = false;  // its entries carry wall-clock times
        std::deque<std::int64_t> m_heldTimes;  // presentation times of the list, in order
        // Presentation times below this were forgotten and are not listed again.
        std::int64_t m_forgottenBefore = std::numeric_limits<std::int64_t>::min();
    };

    // Makes the generator of a Representation addressed by its own SegmentBase (one file with a
    // segment index, which must be downloaded); without a factory such Representations get none.
    using GeneratorFactory =
        std::function<std::unique_ptr<Generator>(const std::u16string& baseUrl, const std::u16string& representationId)>;

    // Whether the timeline gives the Representation segments: it has a segment template, or its
    // own SegmentBase (a Representation addressed only by a SegmentList has none).
    static bool Addresses(const Dash::Period& period, const Dash::AdaptationSet& set,
                          const Dash::Representation& representation);
    void Update(const std::u16string& baseUrl, const Dash::MPD& mpd) override;
    void Reset();
    TimelineSegment GetSegment(const std::u16string& representationId, std::uint64_t index);
    std::vector<TimelineSegment> GetSegments(const std::u16string& representationId, std::int64_t from,
                                             std::int64_t to);
    std::int64_t GetSegmentCount(const std::u16string& representationId);

    std::map<std::u16string, std::unique_ptr<Generator>> m_generators;
    Dash::MPD m_mpd;
    std::u16string m_baseUrl;
    GeneratorFactory m_segmentBaseFactory;
};

// Start and length of a Period in 100 ns units (fractions of a second kept). The start is its
// own "start", else the previous Period's start plus duration, else 0. The length is its own
// "duration", else up to the next Period's start, else (last Period of a static MPD) up to the
// presentation duration, else 0 (unknown).
std::int64_t GetPeriodStart(const Dash::MPD& mpd, const Dash::Period& period);
std::int64_t GetPeriodDuration(const Dash::MPD& mpd, const Dash::Period& period);
bool PeriodsEqual(const Dash::Period& a, const Dash::Period& b);

// `relative` resolved against `base` taken as a directory ('/' appended unless there); an
// absolute `relative` replaces the base. Empty text when the result cannot be formed; an empty
// base gives `relative` unchanged.
std::u16string AppendUrl(std::u16string_view base, std::u16string_view relative);
std::u16string CombineUrl(std::u16string_view base, std::u16string_view first, std::u16string_view second);

// `base` with the first BaseURL of the Period, the AdaptationSet and the Representation applied
// in turn, each resolved against the level above.
std::u16string ResolveBaseUrls(std::u16string_view base, const Dash::Period& period, const Dash::AdaptationSet& set,
                               const Dash::Representation& representation);

// The base the timeline is given for an MPD fetched from `manifestUrl`: the manifest's folder, or
// the MPD's first BaseURL resolved against the manifest URL.
std::u16string GetMpdBaseUrl(std::u16string_view manifestUrl, const Dash::MPD& mpd);

// Replaces $RepresentationID$, $Number$, $Bandwidth$, $Time$ (the last three with an optional
// "%0<width>d") and "$$". Throws std::invalid_argument or std::out_of_range for a width that is
// not a number up to kMaxTemplateWidth.
std::u16string SubstituteTemplateIdentifiers(std::u16string_view text, std::u16string_view representationId,
                                             std::uint64_t number, std::uint64_t bandwidth, std::uint64_t time);

}  // namespace Ott
