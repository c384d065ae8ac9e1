/*
 * Turns the movie fragments of a parsed segment into codec access units with decode and
 * presentation times. EsExtractor::Create picks an extractor by kind; its Extract makes a Framer
 * and runs a SampleWalk, which finds the bytes of each sample, works out its times and has the
 * framer wrap it. BeginFragment has to come before Frame, because the AVC, HEVC and AAC framers
 * load there what Frame writes in front of the media bytes. One byte budget covers the whole walk,
 * and the samples are handed over together at its end. The free functions read single values of a
 * fragment and convert or parse single samples.
 */
#include "Quillonview/mp4/EsExtractor.h"

#include "Quillonview/foundation/StreamTime.h"

#include <array>
#include <optional>
#include <stdexcept>

namespace {

using Mp4::FourCc;

// How one codec frames the media data of a sample; made anew for every Extract call.
class Framer {
public:
    virtual ~Framer() = default;
    // Once per movie fragment, with the track fragment whose samples follow (null when none).
    virtual void BeginFragment(const Mp4Segment&, const Mp4::MovieFragment&, const Mp4::TrackFragment*) {}
    // Appends the access unit of one sample to `out` (empty on entry). `runSize` is the sample's
    // size from its run, which differs from `length` only in MMT segments.
    virtual void Frame(const std::uint8_t* media, std::size_t length, std::uint32_t runSize,
                       std::vector<std::uint8_t>& out) = 0;
};

// The Extract methods fill this by position, so the order of the two fields matters.
struct WalkRules {
    bool avcDurationFallback = false;  // a run without durations shares the first sidx reference
    bool mmtNeedsFileType = true;      // no "ftyp": bad_optional_access (else: no hint headers)
};

const Mp4::TrackFragment* FirstTrackFragment(const Mp4::MovieFragment& fragment)
{
    return fragment.m_trackFragments.empty() ? nullptr : &fragment.m_trackFragments.front();
}

// A movie without tracks raises the same exception as a missing movie box read with value(), so
// both look alike to a caller. The reference returned points into the movie.
const Mp4::SampleDescription& FirstDescription(const Mp4::Movie& movie)
{
    if (movie.m_tracks.empty()) {
        throw std::bad_optional_access();
    }
    return movie.m_tracks.front().m_media.m_mediaInformation.m_sampleTable.m_sampleDescription;
}

// One located sample: where its bytes are, or null when they lie outside every media data box.
class PayloadMap {
public:
    explicit PayloadMap(const std::vector<Mp4::MediaData>& mdats) : m_mdats(mdats) {}

    // The sample must lie within one box as a whole; one that runs from a box into the next is not
    // found. A size of 0 is found even at the very end of a box.
    const std::uint8_t* Find(std::int64_t position, std::uint64_t size)
    {
        if (position < 0) {
            return nullptr;
        }
        // The box of the last hit is tried first, so a run of samples in one box needs no search
        // through the list.
        if (const std::uint8_t* hit = Inside(m_last, position, size)) {
            return hit;
        }
        for (std::size_t i = 0; i < m_mdats.size(); ++i) {
            if (const std::uint8_t* hit = Inside(i, position, size)) {
                m_last = i;
                return hit;
            }
        }
        return nullptr;
    }

private:
    const std::uint8_t* Inside(std::size_t i, std::int64_t position, std::uint64_t size) const
    {
        if (i >= m_mdats.size() || !m_mdats[i].m_payload) {
            return nullptr;
        }
        const Mp4::MediaData& media = m_mdats[i];
        if (position < media.m_offset) {
            return nullptr;
        }
        const std::uint64_t from = static_cast<std::uint64_t>(position - media.m_offset);
        // Once `from` is known to be within the length, the subtraction cannot wrap, whereas from
        // + size could. With a length of 100 and `from` at 90, a size of 10 passes and 11 fails.
        if (from > media.m_length || size > media.m_length - from) {
            return nullptr;
        }
        return media.m_payload->data() + from;
    }

    const std::vector<Mp4::MediaData>& m_mdats;
    std::size_t m_last = 0;
};

// What the walk takes from the movie's first track: its ID, by which track fragments are chosen,
// and the duration and size used when neither the run nor the track fragment header gives one.
struct TrackDefaults {
    bool known = false;
    std::uint32_t trackId = 0;
    std::uint32_t duration = 0;  // from the movie's track extends box
    std::uint32_t size = 0;
    bool hasExtends = false;
};

TrackDefaults DefaultsOf(const Mp4Segment& segment)
{
    TrackDefaults defaults;
    if (!segment.moov || segment.moov->m_tracks.empty()) {
        return defaults;
    }
    defaults.known = true;
    defaults.trackId = segment.moov->m_tracks.front().m_trackHeader.m_trackId;
    const Mp4::TrackExtends& trex = segment.moov->m_movieExtends.m_trackExtends;
    // A box object that was not parsed has type 0, which tells a track extends box that is present
    // from a default one. Its defaults count just for the track that it names.
    if (trex.m_type != 0 && trex.m_trackId == defaults.trackId) {
        defaults.hasExtends = true;
        defaults.duration = trex.m_defaultSampleDuration;
        defaults.size = trex.m_defaultSampleSize;
    }
    return defaults;
}

// The track fragments of a movie fragment that belong to the track: those with its track ID, or
// the first one when none has it (or the track is not known).
std::vector<bool> SelectTrackFragments(const Mp4::MovieFragment& fragment, const TrackDefaults& defaults)
{
    std::vector<bool> selected(fragment.m_trackFragments.size(), false);
    bool any = false;
    if (defaults.known) {
        for (std::size_t k = 0; k < selected.size(); ++k) {
            const Mp4::TrackFragment& traf = fragment.m_trackFragments[k];
            // Several track fragments can carry the ID; they are then walked one after the other.
            if (traf.m_header.m_type != 0 && traf.m_header.m_trackId == defaults.trackId) {
                selected[k] = true;
                any = true;
            }
        }
    }
    if (!any && !selected.empty()) {
        selected[0] = true;
    }
    return selected;
}

// The run's own size goes first, then the track fragment header's default, then the movie's, then
// 0. The flags decide and not the values, so a size of 0 written in the run stays 0.
std::uint32_t SampleSize(const Mp4::TrackFragmentRun& run, const Mp4::TrunSample& sample,
                         const Mp4::TrackFragmentHeader& header, const TrackDefaults& defaults)
{
    if ((run.m_flags & Mp4::TrackFragmentRun::kSampleSize) != 0) {
        return sample.size;
    }
    if ((header.m_flags & Mp4::TrackFragmentHeader::kDefaultSampleSize) != 0) {
        return header.m_defaultSampleSize;
    }
    return defaults.hasExtends ? defaults.size : 0;
}

// Covers the two default levels; the duration of the sample itself is looked at in the walks,
// where 0 counts as not given.
std::uint32_t DefaultDuration(const Mp4::TrackFragment& traf, const TrackDefaults& defaults)
{
    if ((traf.m_header.m_flags & Mp4::TrackFragmentHeader::kDefaultSampleDuration) != 0) {
        return traf.m_header.m_defaultSampleDuration;
    }
    return defaults.hasExtends ? defaults.duration : 0;
}

std::uint64_t SampleCount(const Mp4::TrackFragment& traf)
{
    std::uint64_t count = 0;
    for (const Mp4::TrackFragmentRun& run : traf.m_runs) {
        count += run.m_samples.size();
    }
    return count;
}

// One pass over a segment, made for a single Run, as the budget, the count of empty units and the
// samples build up in the object. It keeps references to the segment, the framer and the counts,
// which must outlive it. Samples are found by data offsets in WalkRuns, or back to back behind
// their hint headers in WalkHintSamples.
class SampleWalk {
public:
    SampleWalk(const Mp4Segment& segment, Framer& framer, WalkRules rules, EsExtractCounts& counts)
        : m_segment(segment), m_framer(framer), m_rules(rules), m_counts(counts), m_map(segment.mdats),
          m_timescale(segment.GetTimescale()), m_defaults(DefaultsOf(segment))
    {
    }

    std::vector<MediaSample> Run()
    {
        // The sum has to stand before the first sample is admitted, since Admit draws on it.
        for (const Mp4::MediaData& media : m_segment.mdats) {
            m_budget += media.m_length;
        }
        const std::vector<Mp4::MovieFragment>& moofs = m_segment.moofs;
        for (std::size_t i = 0; i < moofs.size(); ++i) {
            // A fragment needs a media data box with a payload at its own index. When one is
            // missing the whole result is empty, samples of earlier fragments included.
            if (i >= m_segment.mdats.size() || !m_segment.mdats[i].m_payload) {
                return {};
            }
            WalkFragment(moofs[i], m_segment.mdats[i]);
        }
        return std::move(m_samples);
    }

private:
    // The first answer is kept. Without a file type box it either throws or settles on false, as
    // the rules say.
    bool IsMmt()
    {
        if (!m_mmt) {
            if (m_segment.ftyp) {
                m_mmt = m_segment.ftyp->m_majorBrand == FourCc("mpuf");
            } else if (m_rules.mmtNeedsFileType) {
                throw std::bad_optional_access();
            } else {
                m_mmt = false;
            }
        }
        return *m_mmt;
    }

    void WalkFragment(const Mp4::MovieFragment& fragment, const Mp4::MediaData& media)
    {
        const std::vector<bool> selected = SelectTrackFragments(fragment, m_defaults);
        std::int64_t previousEnd = fragment.m_offset;  // the data end of the track fragment before
        bool first = true;
        std::uint64_t t = 0;
        for (std::size_t k = 0; k < fragment.m_trackFragments.size(); ++k) {
            const Mp4::TrackFragment& traf = fragment.m_trackFragments[k];
            if (!selected[k]) {
                // A track fragment that is not selected makes no samples, but its data end is
                // still needed: the next one may begin there.
                previousEnd = DataEnd(fragment, traf, media, previousEnd, k == 0);
                continue;
            }
            // Without a decode time box, the time goes on from the end of the selected track
            // fragment before it, or starts at 0 for the first.
            if (traf.m_decodeTime.m_type != 0) {
                t = traf.m_decodeTime.m_baseMediaDecodeTime;
            } else if (first) {
                t = 0;
            }
            // Called again for each further selected track fragment, so the framer reloads its
            // state; an AVC track fragment can bring its own configuration.
            m_framer.BeginFragment(m_segment, fragment, &traf);
            first = false;
            std::uint32_t fallback = DefaultDuration(traf, m_defaults);
            const std::uint64_t count = SampleCount(traf);
            // The subsegment's duration is split evenly, the remainder dropped: 180000 over 60
            // samples gives 3000 each. The test of `count` also keeps the division from meeting a
            // zero.
            if (m_rules.avcDurationFallback && fallback == 0 && count != 0 && m_segment.sidx &&
                !m_segment.sidx->m_references.empty() && m_segment.sidx->m_references.front().subsegmentDuration != 0) {
                fallback = static_cast<std::uint32_t>(m_segment.sidx->m_references.front().subsegmentDuration / count);
            }
            // The count is tested first, so a track fragment without samples does not ask for the
            // file type and cannot throw over a missing one.
            if (count != 0 && IsMmt()) {
                WalkHintSamples(traf, media, fallback, t);
                // The hint walk does not use data offsets, so the end is worked out separately as
                // a base for the next track fragment.
                previousEnd = DataEnd(fragment, traf, media, previousEnd, k == 0);
            } else {
                previousEnd = WalkRuns(fragment, traf, media, previousEnd, k == 0, fallback, t, true);
            }
        }
        // Reached with `first` still set when the fragment has no track fragments. The framer is
        // told all the same, so a missing movie box raises its exception here too.
        if (first) {
            m_framer.BeginFragment(m_segment, fragment, nullptr);
        }
    }

    std::int64_t DataEnd(const Mp4::MovieFragment& fragment, const Mp4::TrackFragment& traf,
                         const Mp4::MediaData& media, std::int64_t previousEnd, bool firstTraf)
    {
        // With a time of its own and `emit` false, the same position arithmetic runs without
        // making samples, using up budget or moving the caller's clock.
        std::uint64_t t = 0;
        return WalkRuns(fragment, traf, media, previousEnd, firstTraf, 0, t, false);
    }

    // Where the track fragment's data begin: its header's base data offset (from the start of
    // the segment that holds the fragment, else of the buffer), the movie fragment, or the data
    // end of the track fragment before it.
    std::int64_t Base(const Mp4::MovieFragment& fragment, const Mp4::TrackFragment& traf, std::int64_t previousEnd,
                      bool firstTraf, std::uint64_t firstSize)
    {
        const Mp4::TrackFragmentHeader& header = traf.m_header;
        if ((header.m_flags & Mp4::TrackFragmentHeader::kBaseDataOffset) != 0) {
            // An offset this large gives a negative base; PayloadMap::Find answers null for any
            // position that stays below 0.
            if (header.m_baseDataOffset > static_cast<std::uint64_t>(INT32_MAX)) {
                return -1;
            }
            const std::int64_t offset = static_cast<std::int64_t>(header.m_baseDataOffset);
            // The offset may count from the segment or from the buffer, and the place of the first
            // sample decides. With the segment at 1000 and an offset of 500, 1500 is tried first
            // and kept if the sample lies in media data there; otherwise the base is 500.
            const std::int64_t fromSegment = fragment.m_segmentStart + offset;
            const std::int64_t firstRunOffset =
                traf.m_runs.empty() || (traf.m_runs.front().m_flags & Mp4::TrackFragmentRun::kDataOffset) == 0
                    ? 0
                    : traf.m_runs.front().m_dataOffset;
            if (m_map.Find(fromSegment + firstRunOffset, firstSize) != nullptr) {
                return fromSegment;
            }
            return offset;
        }
        if ((header.m_flags & Mp4::TrackFragmentHeader::kDefaultBaseIsMoof) != 0 || firstTraf) {
            return fragment.m_offset;
        }
        return previousEnd;
    }

    // Walks the runs of a track fragment at their data offsets; makes samples when `emit`, and
    // gives the position after the last sample (the next track fragment's implicit base).
    std::int64_t WalkRuns(const Mp4::MovieFragment& fragment, const Mp4::TrackFragment& traf,
                          const Mp4::MediaData& media, std::int64_t previousEnd, bool firstTraf,
                          std::uint32_t fallback, std::uint64_t& t, bool emit)
    {
        // Base uses this size to probe for the first sample; it stays 0 when the first run has
        // none.
        std::uint64_t firstSize = 0;
        if (!traf.m_runs.empty() && !traf.m_runs.front().m_samples.empty()) {
            firstSize = SampleSize(traf.m_runs.front(), traf.m_runs.front().m_samples.front(), traf.m_header, m_defaults);
        }
        const std::int64_t base = Base(fragment, traf, previousEnd, firstTraf, firstSize);
        // The flag is tested as well, because a base offset written in the header can equal the
        // fragment's position and must then be taken literally.
        const bool implicitBase = (traf.m_header.m_flags & Mp4::TrackFragmentHeader::kBaseDataOffset) == 0 &&
                                  base == fragment.m_offset;
        std::int64_t position = base;
        bool stopped = false;
        for (std::size_t r = 0; r < traf.m_runs.size(); ++r) {
            const Mp4::TrackFragmentRun& run = traf.m_runs[r];
            // A later run without an offset goes on where the run before it ended, as `position`
            // carries over.
            if ((run.m_flags & Mp4::TrackFragmentRun::kDataOffset) != 0) {
                position = base + run.m_dataOffset;
            } else if (r == 0 && implicitBase) {
                // A first run without offset from the movie fragment itself: the data begin with
                // the fragment's media data.
                position = media.m_offset;
            }
            for (const Mp4::TrunSample& sample : run.m_samples) {
                const std::uint32_t size = SampleSize(run, sample, traf.m_header, m_defaults);
                if (emit && !stopped) {
                    const std::uint8_t* bytes = m_map.Find(position, size);
                    // Admit is asked just for bytes that were found, so a sample outside the media
                    // data takes nothing from the budget.
                    const Admission admission = bytes == nullptr ? Admission::Stop : Admit(size);
                    if (admission == Admission::Stop) {
                        // Outside the media data: the rest of the track fragment is dropped.
                        stopped = true;
                    } else {
                        const std::uint32_t duration = sample.duration != 0 ? sample.duration : fallback;
                        if (admission == Admission::Take) {
                            Emit(bytes, size, size, t, sample.compositionTimeOffset, duration);
                        }
                        // The clock also moves for an empty sample that was skipped, so the times
                        // of those after it stay right.
                        t += duration;
                    }
                }
                // Moves on after a stop and without `emit` too, since the position returned must
                // cover every run.
                position += size;
            }
        }
        return position;
    }

    // The samples of an "mpuf" segment lie back to back from the start of the fragment's media
    // data, each behind its hint header.
    void WalkHintSamples(const Mp4::TrackFragment& traf, const Mp4::MediaData& media, std::uint32_t fallback,
                         std::uint64_t& t)
    {
        // Run has already checked that this payload is there.
        const std::uint8_t* cur = media.m_payload->data();
        const std::uint8_t* const end = cur + media.m_length;
        for (const Mp4::TrackFragmentRun& run : traf.m_runs) {
            for (const Mp4::TrunSample& sample : run.m_samples) {
                const std::uint32_t size = SampleSize(run, sample, traf.m_header, m_defaults);
                // The size from the run must fit as well, although the step below goes by the
                // lengths in the hint header.
                if (size > static_cast<std::size_t>(end - cur)) {
                    return;
                }
                // The header is read from the rest of the media data, not from the run's size:
                // MMT senders count only the media bytes there, and a sample smaller than its
                // hint header is common.
                const MmtHintSample hint = ParseMmtHintSample(cur, static_cast<std::size_t>(end - cur));
                // Added in 64 bits, so that a large media length from the stream cannot wrap the
                // sum and slip past the test below.
                const std::uint64_t step = std::uint64_t(hint.headerLength) + hint.length;
                if (step > static_cast<std::uint64_t>(end - cur)) {
                    return;
                }
                // The media bytes alone count against the budget; the hint header does not.
                const Admission admission = Admit(hint.length);
                if (admission == Admission::Stop) {
                    return;
                }
                const std::uint32_t duration = sample.duration != 0 ? sample.duration : fallback;
                if (admission == Admission::Take) {
                    // Both sizes go along: hint.length bytes are framed, while the AAC and AC-4
                    // framers write the run's size into their headers.
                    Emit(cur + hint.headerLength, hint.length, size, t, sample.compositionTimeOffset, duration);
                }
                t += duration;
                cur += step;
            }
        }
    }

    // Units are bounded by the media data: together they take no more bytes than the segment's
    // media data boxes hold, and empty ones (a few are harmless, millions are an attack on the
    // memory) are passed over after the first 4096.
    enum class Admission { Take, Skip, Stop };
    // Take uses up budget, Skip leaves a sample out but lets time run on, and Stop ends the track
    // fragment. The walks call this once for each sample they reach with its bytes at hand.
    Admission Admit(std::uint64_t size)
    {
        if (size == 0) {
            return m_empty++ < 4096 ? Admission::Take : Admission::Skip;
        }
        // Runs can point at the same bytes again and again, which the bounds test in PayloadMap
        // lets through. With 1000 bytes of media data and samples of 600 at one place, the first
        // is taken and the second stops the walk of its track fragment.
        if (size > m_budget) {
            return Admission::Stop;
        }
        m_budget -= size;
        return Admission::Take;
    }

    void Emit(const std::uint8_t* bytes, std::size_t length, std::uint32_t runSize, std::uint64_t t,
              std::int64_t offset, std::uint32_t duration)
    {
        IsMmt();  // every sample asks for the file type
        // The decode time runs on from the fragment's base time, both from the stream: a sample
        // whose times do not fit is left out and counted, and the walk goes on.
        const std::optional<std::int64_t> dts = StreamTime::CheckedSigned(t);
        // A decode time that does not fit leaves this empty too, so the one test below covers both
        // cases.
        const std::optional<std::int64_t> pts = dts ? StreamTime::CheckedAdd(*dts, offset) : std::nullopt;
        if (!pts) {
            ++m_counts.badTimes;
            return;
        }
        // Framing waits until the times hold: HevcFramer gives its parameter sets away on the
        // first call, and a sample that is left out must not use them up.
        std::vector<std::uint8_t> unit;
        m_framer.Frame(bytes, length, runSize, unit);
        m_samples.emplace_back(std::move(unit), MediaTicks{*dts, m_timescale}, MediaTicks{*pts, m_timescale},
                               MediaTicks{duration, m_timescale});
    }

    const Mp4Segment& m_segment;
    Framer& m_framer;
    WalkRules m_rules;
    EsExtractCounts& m_counts;
    PayloadMap m_map;
    std::uint64_t m_timescale;
    TrackDefaults m_defaults;
    // Empty until IsMmt is first asked.
    std::optional<bool> m_mmt;
    std::uint64_t m_budget = 0;
    // Counts over the whole walk, not for each fragment.
    std::uint32_t m_empty = 0;
    std::vector<MediaSample> m_samples;
};

void AppendStartCode(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& nal)
{
    static constexpr std::array<std::uint8_t, 4> kStartCode{0, 0, 0, 1};
    out.insert(out.end(), kStartCode.begin(), kStartCode.end());
    out.insert(out.end(), nal.begin(), nal.end());
}

// Swaps the n-byte big-endian length in front of each NAL unit for a four-byte start code. With n
// = 4, the bytes 00 00 00 02 65 88 become 00 00 00 01 65 88. A length that does not fit ends the
// conversion, and the units before it stay in `out`.
void AppendAnnexB(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t length, std::uint32_t n)
{
    std::size_t pos = 0;
    while (pos < length) {
        // With n at 0 the position would not advance and the loop would not end; with fewer than n
        // bytes left there is no whole length to read.
        if (n == 0 || n > length - pos) {
            return;
        }
        std::uint64_t size = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            size = (size << 8) | data[pos + i];
        }
        // The test above has shown that n fits in what is left, so this subtraction cannot wrap.
        if (size > length - pos - n) {
            return;
        }
        // A unit of length 0 leaves a bare start code.
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), data + pos + n, data + pos + n + size);
        pos += n + size;
    }
}

// The AVC configuration of the first track's sample entry (of an "avc1"/"avc3" entry, else of an
// "avc2"/"avc4" entry, else a configuration box standing as an entry). Taken from the "avc1"/"avc3"
// entry alone, a track of the other entry kinds would come out without its parameter sets.
const Mp4::AVCConfigurationBox& MovieAvcConfiguration(const Mp4::Movie& movie)
{
    const Mp4::SampleDescription& description = FirstDescription(movie);
    // A type of 0 means that the entry holds no parsed configuration, and the next kind is looked
    // at.
    if (description.m_avcSampleEntry.m_avcConfig.m_type != 0) {
        return description.m_avcSampleEntry.m_avcConfig;
    }
    if (description.m_avc2SampleEntry.m_avcConfig.m_type != 0) {
        return description.m_avc2SampleEntry.m_avcConfig;
    }
    return description.m_avcConfig;
}

// The track fragment's own configuration, else the movie's; the movie box must be there either way.
const Mp4::AVCConfigurationBox& AvcConfiguration(const Mp4::TrackFragment* traf, const Mp4Segment& segment)
{
    const Mp4::Movie& movie = segment.moov.value();
    if (traf != nullptr && traf->m_avcConfig) {
        return *traf->m_avcConfig;
    }
    return MovieAvcConfiguration(movie);
}

// Writes the parameter sets in front of each access unit, so decoding can start at any key frame;
// m_prefix therefore stays as it is in Frame.
class AvcFramer : public Framer {
public:
    void BeginFragment(const Mp4Segment& segment, const Mp4::MovieFragment&, const Mp4::TrackFragment* traf) override
    {
        const Mp4::AVCConfigurationBox* config = &AvcConfiguration(traf, segment);
        m_prefix.clear();
        for (const std::vector<std::uint8_t>& sps : config->m_sequenceParameterSets) {
            if (!sps.empty()) {
                AppendStartCode(m_prefix, sps);
            }
        }
        for (const std::vector<std::uint8_t>& pps : config->m_pictureParameterSets) {
            if (!pps.empty()) {
                AppendStartCode(m_prefix, pps);
            }
        }
        // The field holds the size less one: 3 means lengths of four bytes.
        m_lengthSize = static_cast<std::uint32_t>(config->m_lengthSizeMinusOne) + 1;
    }

    void Frame(const std::uint8_t* media, std::size_t length, std::uint32_t, std::vector<std::uint8_t>& out) override
    {
        // The 16 spare bytes leave room for growth when the lengths are shorter than the start
        // codes that replace them: with two-byte lengths each NAL unit gains 2 bytes.
        out.reserve(m_prefix.size() + length + 16);
        out = m_prefix;
        AppendAnnexB(out, media, length, m_lengthSize);
    }

private:
    std::vector<std::uint8_t> m_prefix;
    std::uint32_t m_lengthSize = 4;
};

// Thrown out of the HEVC walk when the segment has no track to take the configuration from.
struct NoHevcTrack {};

class HevcFramer : public Framer {
public:
    void BeginFragment(const Mp4Segment& segment, const Mp4::MovieFragment&, const Mp4::TrackFragment*) override
    {
        // Tested ahead of FirstDescription, so that a segment without a track raises this type,
        // which HevcEsExtractor turns into an empty result, and not bad_optional_access, which it
        // lets through.
        if (!segment.moov || segment.moov->m_tracks.empty()) {
            throw NoHevcTrack();
        }
        const Mp4::SampleDescription& description = FirstDescription(*segment.moov);
        const Mp4::HevcConfiguationBox* config = &description.m_hevcSampleEntry.m_hevcConfig;
        // The second place is used even if it has no arrays either. No parameter sets are then
        // written, and the length size comes from there.
        if (config->m_arrays.empty()) {
            config = &description.m_mp4VisualSampleEntry.m_hevcConfig;
        }
        m_prefix.clear();
        for (const Mp4::HevcNalArray& array : config->m_arrays) {
            for (const Mp4::HevcNalUnit& nal : array.nalUnits) {
                AppendStartCode(m_prefix, nal.nalUnit);
            }
        }
        m_lengthSize = static_cast<std::uint32_t>(config->m_lengthSizeMinusOne) + 1;
    }

    void Frame(const std::uint8_t* media, std::size_t length, std::uint32_t, std::vector<std::uint8_t>& out) override
    {
        out.reserve(m_prefix.size() + length + 16);
        out.swap(m_prefix);  // only the first unit of a fragment carries the parameter sets
        // After the swap this holds the caller's former buffer; clearing it keeps the next unit
        // free of a prefix.
        m_prefix.clear();
        AppendAnnexB(out, media, length, m_lengthSize);
    }

private:
    std::vector<std::uint8_t> m_prefix;
    std::uint32_t m_lengthSize = 4;
};

// Gives the rate's place in the table, 3 for 48000, or 16 when it is not listed. The zeros fill
// the table to 16 entries, so a rate of 0 is found at 13.
std::uint32_t SamplingFrequencyIndex(std::uint32_t rate)
{
    static constexpr std::array<std::uint32_t, 16> kRates{96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                                          16000, 12000, 11025, 8000,  7350,  0,     0,     0};
    for (std::uint32_t i = 0; i < kRates.size(); ++i) {
        if (kRates[i] == rate) {
            return i;
        }
    }
    return 16;
}

// Puts a 7-byte ADTS header in front of each sample, built from the first track's audio sample
// entry. Sample entry and configuration are read anew in BeginFragment.
class AacFramer : public Framer {
public:
    void BeginFragment(const Mp4Segment& segment, const Mp4::MovieFragment&, const Mp4::TrackFragment*) override
    {
        const Mp4::MP4AudioSampleEntry& entry = FirstDescription(segment.moov.value()).m_mp4AudioSampleEntry;
        const Mp4::AudioSpecificConfig& config = entry.m_esd.m_esDescriptor.m_decConfigDescr.m_audioSpecificConfig;
        // Two bits hold the object type less one: type 2 gives 1, and type 5 wraps round to 0.
        m_profile = static_cast<std::uint8_t>((config.m_audioObjectType - 1) & 3);
        m_channels = config.m_channelConfiguration & 7;
        // The rate sits in the upper 16 bits of the field. The mask keeps the index within its
        // four bits and turns the 16 of an unlisted rate into 0.
        m_frequencyIndex = static_cast<std::uint8_t>(SamplingFrequencyIndex(entry.m_samplerate >> 16) & 0x0F);
    }

    void Frame(const std::uint8_t* media, std::size_t length, std::uint32_t runSize,
               std::vector<std::uint8_t>& out) override
    {
        // The length field counts the header too and has 13 bits, spread over three bytes. A run
        // size of 200 gives 207: 207 >> 11 = 0 in the fourth byte, 207 >> 3 = 25 in the fifth and
        // 207 & 7 = 7 at the top of the sixth.
        const std::uint32_t frameLength = (runSize + 7) & 0x1FFF;
        out.reserve(7 + length);
        out.push_back(0xFF);
        // The last bit says that no checksum follows, which makes the header 7 bytes long and not
        // 9.
        out.push_back(0xF1);
        // The three channel bits are split over two bytes. Profile 1, index 3 and 2 channels give
        // 0x40 | 0x0C | 0 = 0x4C here and 2 << 6 = 0x80 at the top of the next byte.
        out.push_back(static_cast<std::uint8_t>((m_profile << 6) | (m_frequencyIndex << 2) | (m_channels >> 2)));
        out.push_back(static_cast<std::uint8_t>(((m_channels & 3) << 6) | (frameLength >> 11)));
        out.push_back(static_cast<std::uint8_t>(frameLength >> 3));
        out.push_back(static_cast<std::uint8_t>(((frameLength & 7) << 5) | 0x1F));
        out.push_back(0xFC);
        out.insert(out.end(), media, media + length);
    }

private:
    std::uint8_t m_profile = 1;
    std::uint8_t m_channels = 0;
    std::uint8_t m_frequencyIndex = 0;
};

// Writes a sync word and the size in front of each sample and takes nothing from the movie, so it
// has no BeginFragment of its own. A size of 0x1234 gives AC 40 12 34; 0x012345 gives AC 40 FF FF
// 01 23 45.
class Ac4Framer : public Framer {
public:
    void Frame(const std::uint8_t* media, std::size_t length, std::uint32_t runSize,
               std::vector<std::uint8_t>& out) override
    {
        // The longest header is 2 + 2 + 3 = 7 bytes.
        out.reserve(7 + length);
        out.push_back(0xAC);
        out.push_back(0x40);
        // 0xFFFF itself marks the long form, so a size of exactly 0xFFFF has to take the
        // three-byte field.
        if (runSize < 0xFFFF) {
            out.push_back(static_cast<std::uint8_t>(runSize >> 8));
            out.push_back(static_cast<std::uint8_t>(runSize));
        } else {
            out.insert(out.end(), {0xFF, 0xFF, static_cast<std::uint8_t>(runSize >> 16),
                                   static_cast<std::uint8_t>(runSize >> 8), static_cast<std::uint8_t>(runSize)});
        }
        out.insert(out.end(), media, media + length);
    }
};

// Hands the media bytes on unchanged; MpegHEsExtractor uses it.
class CopyFramer : public Framer {
public:
    void Frame(const std::uint8_t* media, std::size_t length, std::uint32_t, std::vector<std::uint8_t>& out) override
    {
        out.assign(media, media + length);
    }
};

}  // namespace

// The caller owns the extractor. A kind that is not listed throws and does not give null, so the
// result needs no test.
std::unique_ptr<EsExtractor> EsExtractor::Create(std::uint32_t kind)
{
    switch (kind) {
    case 3: return std::make_unique<MpegHEsExtractor>();
    case 7: return std::make_unique<Ac4EsExtractor>();
    case 10: return std::make_unique<AvcEsExtractor>();
    case 12: return std::make_unique<HevcEsExtractor>();
    case 14: return std::make_unique<AacEsExtractor>();
    default: throw std::runtime_error("Not implemented");
    }
}

// Any exception, such as one for a missing movie box or file type, becomes an empty list, and
// samples made before it are dropped with the walk. What was added to `counts` by then remains.
std::vector<MediaSample> AvcEsExtractor::Extract(const Mp4Segment& segment, EsExtractCounts& counts) const
{
    try {
        AvcFramer framer;
        return SampleWalk(segment, framer, {true, true}, counts).Run();
    } catch (...) {
        return {};
    }
}

// A missing track alone gives an empty list here; other exceptions, such as bad_optional_access
// for a missing file type, reach the caller.
std::vector<MediaSample> HevcEsExtractor::Extract(const Mp4Segment& segment, EsExtractCounts& counts) const
{
    try {
        HevcFramer framer;
        return SampleWalk(segment, framer, {false, true}, counts).Run();
    } catch (const NoHevcTrack&) {
        return {};
    }
}

// Nothing is caught: a missing movie box, track or file type reaches the caller as
// bad_optional_access.
std::vector<MediaSample> AacEsExtractor::Extract(const Mp4Segment& segment, EsExtractCounts& counts) const
{
    AacFramer framer;
    return SampleWalk(segment, framer, {false, true}, counts).Run();
}

// Here a segment without a file type box is walked by its data offsets and does not throw.
std::vector<MediaSample> Ac4EsExtractor::Extract(const Mp4Segment& segment, EsExtractCounts& counts) const
{
    Ac4Framer framer;
    return SampleWalk(segment, framer, {false, false}, counts).Run();
}

std::vector<MediaSample> MpegHEsExtractor::Extract(const Mp4Segment& segment, EsExtractCounts& counts) const
{
    CopyFramer framer;
    return SampleWalk(segment, framer, {false, true}, counts).Run();
}

// Takes the first track fragment whatever its track ID, whereas the walk selects by track; in a
// fragment with several tracks the two can differ.
std::uint64_t GetBaseMediaDecodeTime(const Mp4::MovieFragment& fragment)
{
    const Mp4::TrackFragment* traf = FirstTrackFragment(fragment);
    return traf == nullptr ? 0 : traf->m_decodeTime.m_baseMediaDecodeTime;
}

// The header's field as it stands, without a look at its flag or at the movie's default, unlike
// DefaultDuration.
std::uint32_t GetDefaultSampleDuration(const Mp4::MovieFragment& fragment)
{
    const Mp4::TrackFragment* traf = FirstTrackFragment(fragment);
    return traf == nullptr ? 0 : traf->m_header.m_defaultSampleDuration;
}

// A copy of the first run's samples; those of later runs are not in it.
std::vector<Mp4::TrunSample> GetTrunSamples(const Mp4::MovieFragment& fragment)
{
    const Mp4::TrackFragment* traf = FirstTrackFragment(fragment);
    if (traf == nullptr || traf->m_runs.empty()) {
        return {};
    }
    return traf->m_runs.front().m_samples;
}

// Returns a copy. The movie box must be there even when the track fragment has its own
// configuration, or bad_optional_access is thrown.
std::vector<std::vector<std::uint8_t>> GetAvcSps(const Mp4::MovieFragment& fragment, const Mp4Segment& segment)
{
    return AvcConfiguration(FirstTrackFragment(fragment), segment).m_sequenceParameterSets;
}

std::vector<std::vector<std::uint8_t>> GetAvcPps(const Mp4::MovieFragment& fragment, const Mp4Segment& segment)
{
    return AvcConfiguration(FirstTrackFragment(fragment), segment).m_pictureParameterSets;
}

std::uint32_t GetAvcNalLengthSize(const Mp4::MovieFragment& fragment, const Mp4Segment& segment)
{
    // Without a track fragment the answer is 1 and the movie is not consulted, so a missing movie
    // box does not throw in this case.
    if (FirstTrackFragment(fragment) == nullptr) {
        return 1;
    }
    return static_cast<std::uint32_t>(AvcConfiguration(FirstTrackFragment(fragment), segment).m_lengthSizeMinusOne) + 1;
}

// The result can be shorter than the input: it ends before the first unit whose length does not
// fit, and is empty for n = 0.
std::vector<std::uint8_t> ConvertToAnnexB(const std::uint8_t* data, std::size_t length, std::uint32_t n)
{
    std::vector<std::uint8_t> out;
    out.reserve(length + 16);
    AppendAnnexB(out, data, length, n);
    return out;
}

// Reads one hint header from `data` and reports its length, so that the media bytes start at data
// + headerLength. `length` bounds the header alone; WalkHintSamples checks that the media bytes
// fit. A header cut short throws OutOfBoundsException.
MmtHintSample ParseMmtHintSample(const std::uint8_t* data, std::size_t length)
{
    ByteReader reader(data, length);
    MmtHintSample hint;
    hint.start = data;
    reader.Skip(4 + 1 + 4 + 4 + 1 + 1);  // sequence, track reference, fragment, sample, priority, dependency
    hint.offset = reader.ReadUInt32();
    hint.length = reader.ReadUInt32();
    const std::uint32_t boxSize = reader.ReadUInt32();
    // A box header stands within the hint header and grows by the same rules as in
    // Box::HeaderSize: 8 bytes for a 64-bit size, 16 for a user type.
    if (boxSize == 1) {
        reader.Skip(8);
    }
    if (reader.ReadUInt32() == FourCc("uuid")) {
        reader.Skip(16);
    }
    const std::uint8_t multilayer = reader.ReadUInt8();
    // The top bit chooses between a tail of four bytes and one of two.
    reader.Skip((multilayer & 0x80) != 0 ? 4 : 2);
    // The shortest header takes 15 + 8 + 8 + 1 + 2 = 34 bytes, the longest 15 + 8 + 32 + 1 + 4 =
    // 60.
    hint.headerLength = static_cast<std::uint32_t>(reader.Position());
    return hint;
}
