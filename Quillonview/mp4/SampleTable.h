#pragma once
// The sample table ("stbl") and its tables: time-to-sample, sample-to-chunk, sample sizes (plain
// and compact), chunk offsets and sample dependencies, beside the sample description. Counts
// read from a table are bounded by the bytes its box holds before anything is sized by them.

#include "Quillonview/mp4/Box.h"
#include "Quillonview/mp4/SampleEntries.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Mp4 {

class DecodingTimeToSample : public FullBox {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("stts")};
    void Parse(ByteReader& reader) override;

    std::uint32_t m_entryCount = 0;
    std::vector<std::uint32_t> m_sampleCount;
    std::vector<std::uint32_t> m_sampleDelta;
};

struct SampleToChunkEntry {
    std::uint32_t firstChunk = 0;
    std::uint32_t samplesPerChunk = 0;
    std::uint32_t sampleDescriptionIndex = 0;
};

class SampleToChunk : public FullBox {
public:
    void Parse(ByteReader& reader) override;

    std::uint32_t m_entryCount = 0;
    std::vector<SampleToChunkEntry> m_entries;
};

// "stsz": the two counts only; the per-sample table is passed over by the sample table.
class SampleSize : public FullBox {
public:
    void Parse(ByteReader& reader) override;

    std::uint32_t m_sampleSize = 0;
    std::uint32_t m_sampleCount = 0;
};

class CompactSampleSize : public FullBox {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("stz2")};

    // With 4-bit fields the list has one element more than the count (the low half of the last
    // byte); with 8- and 16-bit fields one per sample; any other field size reads nothing and
    // leaves the sizes 0.
    void Parse(ByteReader& reader) override;

    std::uint32_t m_reserved = 0;
    std::uint8_t m_fieldSize = 0;
    std::uint32_t m_sampleCount = 0;
    std::vector<std::uint16_t> m_entrySize;
};

class ChunkOffset : public FullBox {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("stco")};
    void Parse(ByteReader& reader) override;

    std::uint32_t m_entryCount = 0;
    std::vector<std::uint32_t> m_chunkOffset;
};

struct SampleDependency {
    std::uint8_t isLeading = 0;
    std::uint8_t sampleDependsOn = 0;
    std::uint8_t sampleIsDependedOn = 0;
    std::uint8_t sampleHasRedundancy = 0;
};

// "sdtp": one record per sample of m_sampleCount, which the box does not carry; a default
// object (as the sample table reads it) has no records.
class SampleDependencyType : public FullBox {
public:
    void Parse(ByteReader& reader) override;

    std::uint32_t m_sampleCount = 0;
    std::vector<SampleDependency> m_entries;
};

class SampleTable : public Box {
public:
    // Every child in a reader of its own; co64 and other children are passed over.
    void Parse(ByteReader& reader) override;

    SampleDescription m_sampleDescription;
    DecodingTimeToSample m_timeToSample;
    SampleToChunk m_sampleToChunk;
    SampleSize m_sampleSize;
    CompactSampleSize m_compactSampleSize;
    ChunkOffset m_chunkOffset;
    SampleDependencyType m_sampleDependency;
};

}  // namespace Mp4
