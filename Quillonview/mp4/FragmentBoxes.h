#pragma once
// The boxes of a fragmented segment's top level and of its movie fragments: progressive download
// information, the segment index, the movie fragment with its track fragments and runs, the
// media data, and the movie extends box of the initialisation segment. (The file and segment
// type boxes are in FileType.h.)

#include "Quillonview/mp4/Box.h"
#include "Quillonview/mp4/SampleEntries.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Mp4 {

class ProgressiveDownloadInfo : public FullBox {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("pdin")};

    // As many rate and initial-delay pairs as whole 8-byte pairs fill the rest of the box.
    void Parse(ByteReader& reader) override;

    std::vector<std::uint32_t> m_rate;
    std::vector<std::uint32_t> m_initialDelay;
};

struct SegmentReference {
    std::uint8_t referenceType = 0;
    std::uint32_t referencedSize = 0;
    std::uint32_t subsegmentDuration = 0;
    std::uint8_t startsWithSap = 0;
    std::uint8_t sapType = 0;
    std::uint32_t sapDeltaTime = 0;
};

class SegmentIndex : public FullBox {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("sidx")};

    // The times are 32 bits wide in version 0 and 64 bits in any other; the reference count is
    // bounded by the 12 bytes each reference takes.
    void Parse(ByteReader& reader) override;

    std::uint32_t m_referenceId = 0;
    std::uint32_t m_timescale = 0;
    std::uint64_t m_earliestPresentationTime = 0;
    std::uint64_t m_firstOffset = 0;
    std::uint16_t m_reserved = 0;
    std::uint16_t m_referenceCount = 0;
    std::vector<SegmentReference> m_references;
};

class MovieFragmentHeader : public FullBox {
public:
    void Parse(ByteReader& reader) override;

    std::uint32_t m_sequenceNumber = 0;
};

class TrackFragmentHeader : public FullBox {
public:
    static constexpr std::uint32_t kBaseDataOffset = 0x000001;
    static constexpr std::uint32_t kSampleDescriptionIndex = 0x000002;
    static constexpr std::uint32_t kDefaultSampleDuration = 0x000008;
    static constexpr std::uint32_t kDefaultSampleSize = 0x000010;
    static constexpr std::uint32_t kDefaultSampleFlags = 0x000020;
    static constexpr std::uint32_t kDurationIsEmpty = 0x010000;
    static constexpr std::uint32_t kDefaultBaseIsMoof = 0x020000;

    // track_ID, then the fields whose flag bits are set.
    void Parse(ByteReader& reader) override;

    std::uint32_t m_trackId = 0;
    std::uint64_t m_baseDataOffset = 0;
    std::uint32_t m_sampleDescriptionIndex = 0;
    std::uint32_t m_defaultSampleDuration = 0;
    std::uint32_t m_defaultSampleSize = 0;
    std::uint32_t m_defaultSampleFlags = 0;
};

class TrackFragmentBaseMediaDecodeTime : public FullBox {
public:
    // 64 bits in version 1, else 32 bits.
    void Parse(ByteReader& reader) override;

    std::uint64_t m_baseMediaDecodeTime = 0;
};

struct TrunSample {
    std::uint32_t duration = 0;
    std::uint32_t size = 0;
    std::uint32_t flags = 0;
    std::int64_t compositionTimeOffset = 0;
};

class TrackFragmentRun : public FullBox {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("trun")};
    static constexpr std::uint32_t kDataOffset = 0x000001;
    static constexpr std::uint32_t kFirstSampleFlags = 0x000004;
    static constexpr std::uint32_t kSampleDuration = 0x000100;
    static constexpr std::uint32_t kSampleSize = 0x000200;
    static constexpr std::uint32_t kSampleFlags = 0x000400;
    static constexpr std::uint32_t kSampleCompositionTimeOffset = 0x000800;

    // sample_count (bounded by the bytes the per-sample fields take), data_offset and
    // first_sample_flags when flagged, then the samples. The composition offset is widened with
    // its sign in any version but 0.
    void Parse(ByteReader& reader) override;

    std::uint32_t m_sampleCount = 0;
    std::int32_t m_dataOffset = 0;
    std::uint32_t m_firstSampleFlags = 0;
    std::vector<TrunSample> m_samples;
};

class TrackFragment : public Box {
public:
    // A container walk: the last "tfhd" and "tfdt" win, every "trun" is appended in file order,
    // an "avcC"/"avcn" fills the optional configuration.
    void Parse(ByteReader& reader) override;

    TrackFragmentHeader m_header;                // m_type is 0 when the fragment had none
    TrackFragmentBaseMediaDecodeTime m_decodeTime;  // m_type is 0 when the fragment had none
    std::vector<TrackFragmentRun> m_runs;
    std::optional<AVCConfigurationBox> m_avcConfig;
};

class MovieFragment : public Box {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("moof")};

    // A container walk: "mfhd" fills the header, every "traf" is appended in file order. Read as
    // a fixed pair (the first child taken as the header, the second as the only track fragment,
    // whatever their codes), a fragment that carries several tracks would lose all but the first,
    // and one with another box ahead of its header would read that box's bytes as a sequence
    // number.
    void Parse(ByteReader& reader) override;

    MovieFragmentHeader m_header;
    std::vector<TrackFragment> m_trackFragments;
    // Where the box stood in the walked buffer, and where the segment that holds it began (the
    // first box after the last movie box before it): the bases of its data offsets. The segment
    // walker sets them.
    std::int64_t m_offset = 0;
    std::int64_t m_segmentStart = 0;
};

class MediaData : public Box {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("mdat")};

    // The payload, measured by the box's size (its 64-bit size when the 32-bit one is 1) minus
    // its header, is copied once into an array that copies of the object share. A size smaller
    // than the header, or a payload beyond the data, throws OutOfBoundsException before anything
    // is allocated: sized by the box first, a hostile size would ask for gigabytes.
    void Parse(ByteReader& reader) override;

    std::uint32_t m_length = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> m_payload;
    // Where the payload began in the walked buffer (set by the segment walker).
    std::int64_t m_offset = 0;
};

class MovieExtendsHeader : public FullBox {
public:
    void Parse(ByteReader& reader) override;

    std::uint64_t m_fragmentDuration = 0;
};

class TrackExtends : public FullBox {
public:
    void Parse(ByteReader& reader) override;

    std::uint32_t m_trackId = 0;
    std::uint32_t m_defaultSampleDescriptionIndex = 0;
    std::uint32_t m_defaultSampleDuration = 0;
    std::uint32_t m_defaultSampleSize = 0;
    std::uint32_t m_defaultSampleFlags = 0;
};

class MovieExtends : public Box {
public:
    // The header, an "mehd" when it is the first child, then a "trex" when it comes next; the
    // reader does not move to the end of the box.
    void Parse(ByteReader& reader) override;

    MovieExtendsHeader m_header;
    TrackExtends m_trackExtends;
};

}  // namespace Mp4
