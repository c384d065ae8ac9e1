#pragma once
// The elementary-stream extractors: each turns the movie fragments of one walked segment into
// access units of its codec, with decode and presentation times and durations in 100-ns units.
// The samples of a track fragment are found where its runs' data offsets place them, from the
// base that its header sets; of a movie fragment with several track fragments, those of the track
// that the initialisation segment describes are taken. Segments of major brand "mpuf" carry an
// MMT hint header in front of each sample and are read back to back from the fragment's media
// data instead. (Laid back to back from the start of the media data and taken from the first run
// of the first track fragment only, the samples of a fragment with several runs, several tracks
// or sizes given by the track's defaults would be cut at the wrong bytes, or come out empty.)
// The video units come out as Annex B byte streams with their parameter sets, AAC
// with an ADTS header, AC-4 as sync frames, MPEG-H as stored.
//
// Extractors keep nothing between calls. The AVC extractor returns an empty list for any
// failure; the others let the exception reach the caller.

#include "Quillonview/mp4/Mp4Segment.h"
#include "filters/common/MediaSample.h"

#include <cstdint>
#include <memory>
#include <vector>

// What an extraction passed over.
struct EsExtractCounts {
    // Samples left out because their decode or presentation time does not fit in 64 signed bits
    // (a base media decode time near 2^63 with a composition offset, say); the others still come out.
    std::uint64_t badTimes = 0;
};

class EsExtractor {
public:
    EsExtractor() = default;
    EsExtractor(const EsExtractor&) = delete;
    EsExtractor& operator=(const EsExtractor&) = delete;
    virtual ~EsExtractor() = default;

    // The access units of the segment in decode order.
    std::vector<MediaSample> Extract(const Mp4Segment& segment) const
    {
        EsExtractCounts counts;
        return Extract(segment, counts);
    }
    // The same, adding what was passed over to `counts`.
    virtual std::vector<MediaSample> Extract(const Mp4Segment& segment, EsExtractCounts& counts) const = 0;

    // The extractor of a stream kind: 3 MPEG-H, 7 AC-4, 10 AVC, 12 HEVC, 14 AAC; any other kind
    // throws std::runtime_error "Not implemented".
    static std::unique_ptr<EsExtractor> Create(std::uint32_t kind);
};

class AvcEsExtractor : public EsExtractor {
public:
    using EsExtractor::Extract;
    std::vector<MediaSample> Extract(const Mp4Segment& segment, EsExtractCounts& counts) const override;
};

class HevcEsExtractor : public EsExtractor {
public:
    using EsExtractor::Extract;
    std::vector<MediaSample> Extract(const Mp4Segment& segment, EsExtractCounts& counts) const override;
};

class AacEsExtractor : public EsExtractor {
public:
    using EsExtractor::Extract;
    std::vector<MediaSample> Extract(const Mp4Segment& segment, EsExtractCounts& counts) const override;
};

class Ac4EsExtractor : public EsExtractor {
public:
    using EsExtractor::Extract;
    std::vector<MediaSample> Extract(const Mp4Segment& segment, EsExtractCounts& counts) const override;
};

class MpegHEsExtractor : public EsExtractor {
public:
    using EsExtractor::Extract;
    std::vector<MediaSample> Extract(const Mp4Segment& segment, EsExtractCounts& counts) const override;
};

// Of the first track fragment of a movie fragment (0 or empty when it has none): its base media
// decode time, its header's default sample duration, the sample records of its first run.
std::uint64_t GetBaseMediaDecodeTime(const Mp4::MovieFragment& fragment);
std::uint32_t GetDefaultSampleDuration(const Mp4::MovieFragment& fragment);
std::vector<Mp4::TrunSample> GetTrunSamples(const Mp4::MovieFragment& fragment);

// The AVC configuration of a fragment: its first track fragment's own, else that of the first
// track's AVC sample entry (std::bad_optional_access without a movie box). All sequence and
// picture parameter sets in record order, and the NAL length size (1 without track fragment).
// Every set goes in front of an access unit, not only the last of each list: a configuration that
// carries two picture parameter sets has slices referring to either, and a decoder given only the
// last could not decode the others.
std::vector<std::vector<std::uint8_t>> GetAvcSps(const Mp4::MovieFragment& fragment, const Mp4Segment& segment);
std::vector<std::vector<std::uint8_t>> GetAvcPps(const Mp4::MovieFragment& fragment, const Mp4Segment& segment);
std::uint32_t GetAvcNalLengthSize(const Mp4::MovieFragment& fragment, const Mp4Segment& segment);

// NAL units each preceded by an n-byte big-endian length, as Annex B: each unit behind the start
// code 00 00 00 01. A cut length field or a unit passing the end ends the conversion there.
std::vector<std::uint8_t> ConvertToAnnexB(const std::uint8_t* data, std::size_t length, std::uint32_t n);

// The MMT hint sample header in front of a sample of an "mpuf" segment.
struct MmtHintSample {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;        // media data bytes after the header
    std::uint32_t headerLength = 0;  // 34 or 36, plus 8 for a large box size, 16 for a user type
    const std::uint8_t* start = nullptr;
};

// Reads the header from at most `length` bytes; OutOfBoundsException when they end inside it.
MmtHintSample ParseMmtHintSample(const std::uint8_t* data, std::size_t length);
