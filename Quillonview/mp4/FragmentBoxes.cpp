/*
 * Reads the boxes of fragmented MP4: movie fragments with their tracks and runs, segment indexes,
 * media data, rate and delay pairs, and the movie extends defaults. Movie and track fragments hand
 * their children to a lambda that picks a parser by box type; the other parsers take their fields
 * straight from the reader in stored order. One reader carries the position through all these
 * calls, so a field read too many or too few shifts whatever follows.
 */
#include "Quillonview/mp4/FragmentBoxes.h"

#include "Quillonview/mp4/BoxWalk.h"
#include "Quillonview/mp4/TryParseBox.h"

#include <bit>

namespace Mp4 {

void ProgressiveDownloadInfo::Parse(ByteReader& reader)
{
    const std::uint8_t* const start = reader.Current();
    FullBox::Parse(reader);
    const std::int64_t rest = BytesLeftInBox(*this, reader, start);
    if (rest < 8) {
        return;
    }
    // Only whole pairs count: 20 bytes left give 2 pairs, and the last 4 bytes stay unread.
    const std::uint64_t pairs = static_cast<std::uint64_t>(rest) / 8;
    CheckCount(pairs, 8, reader);
    m_rate.resize(pairs);
    m_initialDelay.resize(pairs);
    for (std::uint64_t i = 0; i < pairs; ++i) {
        m_rate[i] = reader.ReadUInt32();
        m_initialDelay[i] = reader.ReadUInt32();
    }
}

void SegmentIndex::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    m_referenceId = reader.ReadUInt32();
    m_timescale = reader.ReadUInt32();
    // The version sets the width of both the presentation time and the first offset, so a wrong
    // width would also misplace the reference count.
    const int width = m_version == 0 ? 4 : 8;
    m_earliestPresentationTime = reader.ReadUInt(width);
    m_firstOffset = reader.ReadUInt(width);
    m_reserved = static_cast<std::uint16_t>(reader.ReadUInt(2));
    m_referenceCount = static_cast<std::uint16_t>(reader.ReadUInt(2));
    // A reference is three 32-bit words, hence 12 bytes; the count is checked before the list is
    // sized from it.
    CheckCount(m_referenceCount, 12, reader);
    m_references.resize(m_referenceCount);
    for (SegmentReference& reference : m_references) {
        const std::uint32_t first = reader.ReadUInt32();
        // The top bit is the type and the low 31 bits the size: 0x80000064 gives type 1 and size
        // 100.
        reference.referenceType = static_cast<std::uint8_t>(first >> 31);
        reference.referencedSize = first & 0x7FFFFFFF;
        reference.subsegmentDuration = reader.ReadUInt32();
        const std::uint32_t sap = reader.ReadUInt32();
        // One bit, three bits and 28 bits share this word: 0x90000005 gives flag 1, type 1 and
        // delta 5.
        reference.startsWithSap = static_cast<std::uint8_t>(sap >> 31);
        reference.sapType = static_cast<std::uint8_t>((sap >> 28) & 7);
        reference.sapDeltaTime = sap & 0x0FFFFFFF;
    }
}

void MovieFragmentHeader::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    m_sequenceNumber = reader.ReadUInt32();
}

// Each optional field is stored only when its flag is set, in the order tested here. A field
// without its flag takes no bytes and keeps the value the member already had.
void TrackFragmentHeader::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    m_trackId = reader.ReadUInt32();
    if ((m_flags & kBaseDataOffset) != 0) {
        m_baseDataOffset = reader.ReadUInt64();
    }
    if ((m_flags & kSampleDescriptionIndex) != 0) {
        m_sampleDescriptionIndex = reader.ReadUInt32();
    }
    if ((m_flags & kDefaultSampleDuration) != 0) {
        m_defaultSampleDuration = reader.ReadUInt32();
    }
    if ((m_flags & kDefaultSampleSize) != 0) {
        m_defaultSampleSize = reader.ReadUInt32();
    }
    if ((m_flags & kDefaultSampleFlags) != 0) {
        m_defaultSampleFlags = reader.ReadUInt32();
    }
}

void TrackFragmentBaseMediaDecodeTime::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    m_baseMediaDecodeTime = m_version == 1 ? reader.ReadUInt64() : reader.ReadUInt32();
}

void TrackFragmentRun::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    m_sampleCount = reader.ReadUInt32();
    if ((m_flags & kDataOffset) != 0) {
        // The offset is signed: 0xFFFFFFF8 becomes -8, a place before the base.
        m_dataOffset = static_cast<std::int32_t>(reader.ReadUInt32());
    }
    if ((m_flags & kFirstSampleFlags) != 0) {
        m_firstSampleFlags = reader.ReadUInt32();
    }
    const std::uint32_t perSample = m_flags & (kSampleDuration | kSampleSize | kSampleFlags | kSampleCompositionTimeOffset);
    // Each flag set in perSample adds one 32-bit field to a sample's record. With duration and
    // size present a record takes 8 bytes, so 100 samples need 800.
    CheckCount(m_sampleCount, 4u * static_cast<std::uint64_t>(std::popcount(perSample)), reader);
    m_samples.resize(m_sampleCount);
    for (TrunSample& sample : m_samples) {
        if ((m_flags & kSampleDuration) != 0) {
            sample.duration = reader.ReadUInt32();
        }
        if ((m_flags & kSampleSize) != 0) {
            sample.size = reader.ReadUInt32();
        }
        if ((m_flags & kSampleFlags) != 0) {
            sample.flags = reader.ReadUInt32();
        }
        if ((m_flags & kSampleCompositionTimeOffset) != 0) {
            const std::uint32_t offset = reader.ReadUInt32();
            // Version 0 offsets are unsigned, those of other versions signed: 0xFFFFFFFF is
            // 4294967295 in the first case and -1 in the second. The 64-bit field holds both.
            sample.compositionTimeOffset =
                m_version == 0 ? static_cast<std::int64_t>(offset) : static_cast<std::int64_t>(static_cast<std::int32_t>(offset));
        }
    }
    // Applied after the loop so that it replaces flags read from the first record. The count test
    // keeps front() off an empty list.
    if ((m_flags & kFirstSampleFlags) != 0 && m_sampleCount != 0) {
        m_samples.front().flags = m_firstSampleFlags;
    }
}

void TrackFragment::Parse(ByteReader& reader)
{
    WalkChildren(*this, reader, [&](const Box& child) {
        if (child.m_type == FourCc("tfhd")) {
            // Starting from a fresh object means a repeated header replaces the earlier one whole,
            // with no optional field left over from it.
            m_header = TrackFragmentHeader();
            m_header.Parse(reader);
        } else if (child.m_type == FourCc("tfdt")) {
            m_decodeTime = TrackFragmentBaseMediaDecodeTime();
            m_decodeTime.Parse(reader);
        } else if (child.m_type == FourCc("trun")) {
            // Consecutive runs come back here one by one, so none is read past the fragment.
            m_runs.emplace_back();
            m_runs.back().Parse(reader);
        } else if (child.m_type == FourCc("avcC") || child.m_type == FourCc("avcn")) {
            m_avcConfig.emplace();
            TryParseBox(reader, *m_avcConfig);
        } else {
            // False tells the walker that this child was not parsed here.
            return false;
        }
        return true;
    });
}

void MovieFragment::Parse(ByteReader& reader)
{
    WalkChildren(*this, reader, [&](const Box& child) {
        if (child.m_type == FourCc("mfhd")) {
            m_header = MovieFragmentHeader();
            m_header.Parse(reader);
        } else if (child.m_type == FourCc("traf")) {
            // Track fragments are appended in file order, which decides the one that counts as
            // first for the extractors' helpers.
            m_trackFragments.emplace_back();
            m_trackFragments.back().Parse(reader);
        } else {
            return false;
        }
        return true;
    });
}

void MediaData::Parse(ByteReader& reader)
{
    Box::Parse(reader);
    // A 32-bit size of 1 means that the real size is in the 64-bit field.
    const std::uint64_t extent = m_size == 1 ? m_largesize : m_size;
    // Without this test the subtraction below would wrap to a huge length. A box exactly as long
    // as its header passes and has an empty payload.
    if (extent < HeaderSize()) {
        throw OutOfBoundsException();
    }
    const std::uint64_t length = extent - HeaderSize();
    if (length > reader.Remaining()) {
        throw OutOfBoundsException();
    }
    m_length = static_cast<std::uint32_t>(length);
    // The bytes are copied into a shared buffer, so the payload stays valid after the reader's own
    // data is gone.
    m_payload = std::make_shared<const std::vector<std::uint8_t>>(reader.Current(), reader.Current() + length);
    reader.Skip(static_cast<std::int32_t>(length));
}

void MovieExtendsHeader::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    m_fragmentDuration = m_version == 1 ? reader.ReadUInt64() : reader.ReadUInt32();
}

void TrackExtends::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    m_trackId = reader.ReadUInt32();
    m_defaultSampleDescriptionIndex = reader.ReadUInt32();
    m_defaultSampleDuration = reader.ReadUInt32();
    m_defaultSampleSize = reader.ReadUInt32();
    m_defaultSampleFlags = reader.ReadUInt32();
}

// The two children are looked for in this fixed order, each only if it is the next box. When one
// is absent its member stays as it was.
void MovieExtends::Parse(ByteReader& reader)
{
    Box::Parse(reader);
    if (NextBoxIs(reader, FourCc("mehd"))) {
        m_header = MovieExtendsHeader();
        m_header.Parse(reader);
    }
    if (NextBoxIs(reader, FourCc("trex"))) {
        m_trackExtends = TrackExtends();
        m_trackExtends.Parse(reader);
    }
}

}  // namespace Mp4
