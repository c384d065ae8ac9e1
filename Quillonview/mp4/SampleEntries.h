#pragma once
// The sample description of a track and the sample entries read from it. Of the coded entries
// only the MPEG-H audio entry is read so far; entries of other codes are passed over.

#include "Quillonview/mp4/Box.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace Mp4 {

class SampleEntry : public Box {
public:
    // Box header, six reserved bytes, data_reference_index.
    void Parse(ByteReader& reader) override;

    std::array<std::uint8_t, 6> m_reserved{};
    std::uint16_t m_dataReferenceIndex = 0;
};

class AudioSampleEntry : public SampleEntry {
public:
    // The sample-entry fields, 8 reserved bytes, channelcount, samplesize, 2 + 2 bytes passed
    // over, samplerate (16.16 fixed point as read). No child is read here.
    void Parse(ByteReader& reader) override;

    std::uint16_t m_channelcount = 0;
    std::uint16_t m_samplesize = 0;
    std::uint32_t m_samplerate = 0;
};

// "meta" standing as a sample entry: the sample-entry fields only.
class MetaDataSampleEntry : public SampleEntry {
};

// The MPEG-H profile-and-level compatibility set ("mhaP").
class MhaCompatibilitySetBox : public Box {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("mhaP")};

    // Header, an 8-bit count and as many 8-bit profile-level indications.
    void Parse(ByteReader& reader) override;

    std::vector<std::uint32_t> m_compatibleSetIndication;
};

// An MPEG-H 3D audio sample entry ("mha1", "mha2", "mhm1", "mhm2").
class MhaSampleEntry : public AudioSampleEntry {
public:
    static constexpr std::array<std::uint32_t, 4> kCodes{FourCc("mha1"), FourCc("mha2"), FourCc("mhm1"),
                                                         FourCc("mhm2")};

    // The audio fields, then each child in a reader of its own: an "mhaP" child is read into
    // m_compatibilitySet (present from then on); every other child, the configuration box
    // "mhaC" included, is passed over.
    void Parse(ByteReader& reader) override;

    std::optional<MhaCompatibilitySetBox> m_compatibilitySet;
};

// The sample description ("stsd").
class SampleDescription : public FullBox {
public:
    // entry_count, then each entry in a reader of its own: the generic "soun" and "meta" entries
    // leave their sample-entry header in m_entries, an MPEG-H entry fills m_mhaSampleEntry. Then
    // the rest of the box is passed over.
    void Parse(ByteReader& reader) override;

    std::uint32_t m_entryCount = 0;
    std::vector<SampleEntry> m_entries;
    std::optional<MhaSampleEntry> m_mhaSampleEntry;
};

// The sample table ("stbl"); of its children only the sample description is read so far, the
// time-to-sample, chunk and size tables are passed over.
class SampleTable : public Box {
public:
    void Parse(ByteReader& reader) override;

    SampleDescription m_sampleDescription;
};

}  // namespace Mp4
