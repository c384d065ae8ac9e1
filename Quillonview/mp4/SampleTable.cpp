/*
 * Reads the sample table of a track: the boxes that give sample durations, sizes, chunk layout and
 * dependencies. SampleTable::Parse walks the children, gives each a reader of its own and passes
 * it to the parser for its type, then skips by the declared size. The table parsers check a count
 * from the file against the remaining bytes before they size a list by it.
 */
#include "Quillonview/mp4/SampleTable.h"

#include "Quillonview/mp4/TryParseBox.h"

namespace Mp4 {

// The two lists run in parallel as run lengths: counts 3 and 2 with deltas 1000 and 500 describe 5
// samples lasting 4000 ticks.
void DecodingTimeToSample::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    m_entryCount = reader.ReadUInt32();
    CheckCount(m_entryCount, 8, reader);
    m_sampleCount.resize(m_entryCount);
    m_sampleDelta.resize(m_entryCount);
    for (std::uint32_t i = 0; i < m_entryCount; ++i) {
        m_sampleCount[i] = reader.ReadUInt32();
        m_sampleDelta[i] = reader.ReadUInt32();
    }
}

// A row applies until the next row's first chunk, counting from 1. First chunks 1 and 4 with 10
// and 5 samples give chunks 1 to 3 ten samples each and later chunks five.
void SampleToChunk::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    m_entryCount = reader.ReadUInt32();
    CheckCount(m_entryCount, 12, reader);
    m_entries.resize(m_entryCount);
    for (SampleToChunkEntry& entry : m_entries) {
        entry.firstChunk = reader.ReadUInt32();
        entry.samplesPerChunk = reader.ReadUInt32();
        entry.sampleDescriptionIndex = reader.ReadUInt32();
    }
}

void SampleSize::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    // A nonzero size applies to all samples. With 0, a per-sample table follows in the file; it is
    // not read here, and the caller's skip passes over it.
    m_sampleSize = reader.ReadUInt32();
    m_sampleCount = reader.ReadUInt32();
}

void CompactSampleSize::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    m_reserved = static_cast<std::uint32_t>(reader.ReadUInt(3));
    m_fieldSize = reader.ReadUInt8();
    m_sampleCount = reader.ReadUInt32();
    const std::uint64_t count = m_sampleCount;
    if (m_fieldSize == 4) {
        CheckCount((count + 1) / 2, 1, reader);
        // Two samples share a byte, high half first: 0x5A gives 5 and 10. The extra element takes
        // the padding half of an odd count: 3 samples read 2 bytes and write 4 elements. Use
        // m_sampleCount, not the list's length, as the number of samples.
        m_entrySize.assign(count + 1, 0);
        for (std::uint64_t i = 0; i < count; i += 2) {
            const std::uint8_t byte = reader.ReadUInt8();
            m_entrySize[i] = byte >> 4;
            m_entrySize[i + 1] = byte & 0x0F;
        }
    } else if (m_fieldSize == 8 || m_fieldSize == 16) {
        const int width = m_fieldSize / 8;
        CheckCount(count, static_cast<std::uint64_t>(width), reader);
        m_entrySize.resize(count);
        for (std::uint16_t& size : m_entrySize) {
            size = static_cast<std::uint16_t>(reader.ReadUInt(width));
        }
    } else {
        CheckCount(count, 0, reader);
        m_entrySize.assign(count, 0);
    }
}

void ChunkOffset::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    m_entryCount = reader.ReadUInt32();
    CheckCount(m_entryCount, 4, reader);
    reader.Read(m_chunkOffset, m_entryCount);
}

void SampleDependencyType::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    CheckCount(m_sampleCount, 1, reader);
    m_entries.resize(m_sampleCount);
    for (SampleDependency& entry : m_entries) {
        const std::uint8_t byte = reader.ReadUInt8();
        // Four 2-bit fields from the top down: 0x24 gives 0, 2, 1 and 0.
        entry.isLeading = byte >> 6;
        entry.sampleDependsOn = (byte >> 4) & 3;
        entry.sampleIsDependedOn = (byte >> 2) & 3;
        entry.sampleHasRedundancy = byte & 3;
    }
}

void SampleTable::Parse(ByteReader& reader)
{
    // Taken before the header is read, because m_size includes the header.
    const std::int64_t noted = static_cast<std::int64_t>(reader.Remaining());
    Box::Parse(reader);
    if (m_size <= HeaderSize()) {
        return;
    }
    while (reader.Remaining() >= 8) {
        const Box child(reader);
        ByteReader own = reader.CreateReader(static_cast<std::int32_t>(child.m_size));
        if (child.m_size >= 8 && child.m_type == FourCc("stsd")) {
            m_sampleDescription = SampleDescription();
            m_sampleDescription.Parse(own);
        }
        TryParseBox(own, m_timeToSample);
        if (NextBoxIs(own, FourCc("stsc"))) {
            m_sampleToChunk = SampleToChunk();
            m_sampleToChunk.Parse(own);
        }
        if (NextBoxIs(own, FourCc("stsz"))) {
            m_sampleSize = SampleSize();
            m_sampleSize.Parse(own);
        }
        TryParseBox(own, m_compactSampleSize);
        TryParseBox(own, m_chunkOffset);
        if (NextBoxIs(own, FourCc("sdtp"))) {
            m_sampleDependency = SampleDependencyType();
            m_sampleDependency.Parse(own);
        }
        // Only own has moved, so this reads the same child header again.
        SkipBox(reader, Box(reader).m_size);
        // With 500 bytes noted and a size of 300, the walk ends once 200 or fewer remain. Signed
        // arithmetic keeps the limit negative, not wrapped, when the size exceeds the data.
        if (static_cast<std::int64_t>(reader.Remaining()) <= noted - static_cast<std::int64_t>(m_size)) {
            break;
        }
    }
}

}  // namespace Mp4
