/*
 * Turns the bytes of a sample description into entry and configuration objects that hold plain
 * fields. SampleDescription::Parse drives the work: it gives each entry a reader of its own, and
 * the entry's Parse reads the fixed fields and, for the coded kinds, lets WalkEntryChildren offer
 * every child box to the records it may hold. The outer reader moves on by the declared box size,
 * not by what a nested parser consumed, so a record may stop before its end without upsetting its
 * neighbours. BitFields and ByteReader share one position, which is why bit-packed runs have to
 * end on whole bytes.
 */
#include "Quillonview/mp4/SampleEntries.h"

#include "Quillonview/mp4/BitFields.h"
#include "Quillonview/mp4/TryParseBox.h"

namespace Mp4 {

namespace {

// The children after an entry's fields, each in a reader of its own over its 32-bit size, for as
// long as the entry holds another header.
//
// The coded entries (AVC, HEVC, MPEG-4 audio and systems) find their children this way wherever
// they stand, not as a fixed sequence of leading children: the file format puts "clap" and
// "pasp" after the coding's own boxes and lets writers place a bit-rate or colour box ahead of
// the configuration, and a fixed sequence would then lose the configuration (or the aspect ratio)
// of a valid entry, and with it the track. The plain "vide" entry keeps its fixed sequence.

template <class Read>
void WalkEntryChildren(const Box& entry, ByteReader& reader, const std::uint8_t* start, Read read)
{
    // Both limits matter: the reader may hold bytes beyond the entry, and the entry may declare
    // more bytes than the reader holds. Fewer than 8 bytes left cannot form a header and end the
    // walk.
    while (reader.Remaining() >= 8 && BytesLeftInBox(entry, reader, start) >= 8) {
        // Building a Box from the reader only looks at the header. The child's own reader
        // therefore starts at that header again, which the child's Parse expects.
        const Box child(reader);
        ByteReader own = reader.CreateReader(static_cast<std::int32_t>(child.m_size));
        read(own);
        // The outer reader has not moved while the callback worked on its own reader, so this skip
        // is the only step that leads to the next child. It also passes over children that the
        // callback did not recognise.
        SkipBox(reader, child.m_size);
    }
}

std::vector<std::uint8_t> ReadBytes(ByteReader& reader, std::size_t count)
{
    // The check comes before the copy because the vector is built from raw pointers, which have no
    // bounds check of their own.
    if (count > reader.Remaining()) {
        throw OutOfBoundsException();
    }
    std::vector<std::uint8_t> bytes(reader.Current(), reader.Current() + count);
    reader.Skip(static_cast<std::int32_t>(count));
    return bytes;
}

// Parameter sets of the AVC record: a 16-bit length, then that many bytes, per set; the last
// length and set are kept beside the list.
void ReadParameterSets(ByteReader& reader, std::size_t count, std::vector<std::vector<std::uint8_t>>& sets,
                       std::uint16_t& lastLength, std::vector<std::uint8_t>& lastSet)
{
    // A set takes at least its 2-byte length, even when empty, so 10 sets need 20 bytes or more.
    // Checking this first keeps a false count from sizing the list.
    CheckCount(count, 2, reader);
    sets.resize(count);
    for (std::vector<std::uint8_t>& set : sets) {
        // With a count of 0 the loop does not run, and lastLength and lastSet keep whatever the
        // caller had in them.
        lastLength = static_cast<std::uint16_t>(reader.ReadUInt(2));
        set = ReadBytes(reader, lastLength);
        lastSet = set;
    }
}

}  // namespace

// Reads 16 bytes for a plain 32-bit header: 8 of header, 6 reserved and 2 of index. The index
// counts from 1 in the file format, so the default 0 marks an entry whose fields were not read.
void SampleEntry::Parse(ByteReader& reader)
{
    Box::Parse(reader);
    for (std::uint8_t& byte : m_reserved) {
        byte = reader.ReadUInt8();
    }
    m_dataReferenceIndex = static_cast<std::uint16_t>(reader.ReadUInt(2));
}

// The two numbers form a ratio: spacings of 4 and 3 make 720 stored columns display as wide as
// 960. Both stay 0 when no such box was read, so check for 0 before dividing.
void PixelAspectRatio::Parse(ByteReader& reader)
{
    Box::Parse(reader);
    m_hSpacing = reader.ReadUInt32();
    m_vSpacing = reader.ReadUInt32();
}

void CleanAperture::Parse(ByteReader& reader)
{
    Box::Parse(reader);
    // The order of this list is the order in the file, as numerator and denominator pairs. Moving
    // a name would put values into the wrong field without any error.
    for (std::uint32_t* value : {&m_cleanApertureWidthN, &m_cleanApertureWidthD, &m_cleanApertureHeightN,
                                 &m_cleanApertureHeightD, &m_horizOffN, &m_horizOffD, &m_vertOffN, &m_vertOffD}) {
        *value = reader.ReadUInt32();
    }
}

// Consumes 70 bytes after the sample-entry fields and stops at the first child. All reserved and
// predefined fields must be read even though they carry no picture data, because width and height
// are found only by position, 16 bytes in.
void VisualSampleEntry::ParseFields(ByteReader& reader)
{
    SampleEntry::Parse(reader);
    m_preDefined = static_cast<std::uint16_t>(reader.ReadUInt(2));
    m_reserved1 = static_cast<std::uint16_t>(reader.ReadUInt(2));
    for (std::uint32_t& word : m_preDefined2) {
        word = reader.ReadUInt32();
    }
    m_width = static_cast<std::uint16_t>(reader.ReadUInt(2));
    m_height = static_cast<std::uint16_t>(reader.ReadUInt(2));
    m_horizresolution = reader.ReadUInt32();
    m_vertresolution = reader.ReadUInt32();
    m_reserved2 = reader.ReadUInt32();
    m_frameCount = static_cast<std::uint16_t>(reader.ReadUInt(2));
    for (std::uint8_t& byte : m_compressorname) {
        byte = reader.ReadUInt8();
    }
    m_depth = static_cast<std::uint16_t>(reader.ReadUInt(2));
    // The cast keeps the bit pattern, so the usual 0xFFFF in this field becomes -1.
    m_preDefined3 = static_cast<std::int16_t>(reader.ReadUInt(2));
}

void VisualSampleEntry::Parse(ByteReader& reader)
{
    ParseFields(reader);
    // Each test looks at one position only. If "pasp" stands first, it is read by the second test
    // and a "clap" behind it is not; if another box stands first, neither is read. Assigning a
    // fresh object first clears values from an earlier Parse.
    if (NextBoxIs(reader, FourCc("clap"))) {
        m_cleanAperture = CleanAperture();
        m_cleanAperture.Parse(reader);
    }
    if (NextBoxIs(reader, FourCc("pasp"))) {
        m_pixelAspectRatio = PixelAspectRatio();
        m_pixelAspectRatio.Parse(reader);
    }
}

void AudioSampleEntry::Parse(ByteReader& reader)
{
    SampleEntry::Parse(reader);
    reader.Skip(8);
    m_channelcount = static_cast<std::uint16_t>(reader.ReadUInt(2));
    m_samplesize = static_cast<std::uint16_t>(reader.ReadUInt(2));
    reader.Skip(2);
    reader.Skip(2);
    // The whole hertz are in the upper 16 bits: 48000 Hz is stored as 0xBB800000, so shift right
    // by 16 to get the rate.
    m_samplerate = reader.ReadUInt32();
}

void HintSampleEntry::Parse(ByteReader& reader)
{
    const std::uint8_t* const start = reader.Current();
    // Only the box header is read here, not the sample-entry fields. The reserved bytes and the
    // data reference index thus become the first 8 bytes of m_data, and the inherited members keep
    // their defaults.
    Box::Parse(reader);
    const std::int64_t rest = BytesLeftInBox(*this, reader, start);
    if (rest > 0) {
        m_data = ReadBytes(reader, static_cast<std::size_t>(rest));
    }
}

void AVCConfigurationBox::Parse(ByteReader& reader)
{
    Box::Parse(reader);
    m_configurationVersion = reader.ReadUInt8();
    m_AVCProfileIndication = reader.ReadUInt8();
    m_profileCompatibility = reader.ReadUInt8();
    m_AVCLevelIndication = reader.ReadUInt8();
    std::uint8_t byte = reader.ReadUInt8();
    // One byte holds two fields: 0xFF splits into 63 reserved and 3, meaning 4-byte NAL unit
    // lengths. The set count below splits likewise: 0xE1 gives 7 reserved and 1 set, with 31 sets
    // as the maximum.
    m_reserved1 = byte >> 2;
    m_lengthSizeMinusOne = byte & 3;
    byte = reader.ReadUInt8();
    m_reserved2 = byte >> 5;
    m_numOfSequenceParameterSets = byte & 0x1F;
    ReadParameterSets(reader, static_cast<std::size_t>(m_numOfSequenceParameterSets), m_sequenceParameterSets,
                      m_sequenceParameterSetLength, m_sequenceParameterSetNALUnit);
    m_numOfPictureParameterSets = reader.ReadUInt8();
    ReadParameterSets(reader, m_numOfPictureParameterSets, m_pictureParameterSets, m_pictureParameterSetLength,
                      m_pictureParameterSetNALUnit);
    const std::uint8_t profile = m_AVCProfileIndication;
    if (profile != 100 && profile != 110 && profile != 122 && profile != 144) {
        return;
    }
    // A record that ends with its picture parameter sets has no extension.
    if (reader.Remaining() == 0 || (reader.PeekUInt(1) & 0xFC) != 0xFC) {
        return;
    }
    // The bit reads add up to 24 bits, so the reader stands on a whole byte when the extension
    // count is read directly from it. A first byte of 0xFD gives a chroma format of 1, which is
    // 4:2:0.
    BitFields bits(reader);
    bits.Read(6);
    m_chromaFormat = static_cast<std::int32_t>(bits.Read(2));
    bits.Read(5);
    m_bitDepthLumaMinus8 = static_cast<std::int32_t>(bits.Read(3));
    bits.Read(5);
    m_bitDepthChromaMinus8 = static_cast<std::int32_t>(bits.Read(3));
    m_numOfSequenceParameterSetExt = reader.ReadUInt8();
    ReadParameterSets(reader, m_numOfSequenceParameterSetExt, m_sequenceParameterSetExts,
                      m_sequenceParameterSetExtLength, m_sequenceParameterSetExtNALUnit);
}

void HevcConfiguationBox::Parse(ByteReader& reader)
{
    Box::Parse(reader);
    // The fields up to and including the array count fill exactly 23 bytes. Discarded reads are
    // reserved bits and must keep their widths, or every later field shifts.
    BitFields bits(reader);
    m_configurationVersion = bits.Read8(8);
    m_generalProfileSpace = bits.Read8(2);
    m_generalTierFlag = bits.Read8(1);
    m_generalProfileIdc = bits.Read8(5);
    m_generalProfileCompatibilityFlags = static_cast<std::uint32_t>(bits.Read(32));
    m_generalConstraintIndicatorFlags = bits.Read(48);
    m_generalLevelIdc = bits.Read8(8);
    bits.Read(4);
    m_minSpatialSegmentationIdc = static_cast<std::uint16_t>(bits.Read(12));
    bits.Read(6);
    m_parallelismType = bits.Read8(2);
    bits.Read(6);
    m_chromaFormat = bits.Read8(2);
    bits.Read(5);
    m_bitDepthLumaMinus8 = bits.Read8(3);
    bits.Read(5);
    m_bitDepthChromaMinus8 = bits.Read8(3);
    m_avgFrameRate = static_cast<std::uint16_t>(bits.Read(16));
    m_constantFrameRate = bits.Read8(2);
    m_numTemporalLayers = bits.Read8(3);
    m_temporalIdNested = bits.Read8(1);
    m_lengthSizeMinusOne = bits.Read8(2);
    m_numOfArrays = bits.Read8(8);
    // Every array takes at least three bytes.
    CheckCount(m_numOfArrays, 3, reader);
    m_arrays.resize(m_numOfArrays);
    for (HevcNalArray& array : m_arrays) {
        array.arrayCompleteness = bits.Read8(1);
        bits.Read(1);
        array.nalUnitType = bits.Read8(6);
        array.numNalus = static_cast<std::uint16_t>(bits.Read(16));
        // Each NAL unit needs at least its 2-byte length, so a 16-bit count that the remaining
        // bytes cannot hold fails before the list is sized.
        CheckCount(array.numNalus, 2, reader);
        array.nalUnits.resize(array.numNalus);
        for (HevcNalUnit& nal : array.nalUnits) {
            nal.nalUnitLength = static_cast<std::uint16_t>(bits.Read(16));
            // The payload comes straight from the reader while lengths come through the bit
            // fields. This works because the array header is 8 + 16 bits and each length 16, so no
            // partial byte is pending here.
            nal.nalUnit = ReadBytes(reader, nal.nalUnitLength);
        }
    }
}

namespace {

// The AVC entries of both code pairs share their layout.
template <class Entry>
void ParseAvcEntry(Entry& entry, ByteReader& reader)
{
    // The position is noted before the header is read, because the bytes left in the entry are
    // measured from its first byte. The other coded entries do the same.
    const std::uint8_t* const start = reader.Current();
    entry.ParseFields(reader);
    WalkEntryChildren(entry, reader, start, [&](ByteReader& own) {
        TryParseBox(own, entry.m_cleanAperture);
        TryParseBox(own, entry.m_pixelAspectRatio);
        TryParseBox(own, entry.m_avcConfig);
        TryParseBox(own, entry.m_extensions);
    });
}

}  // namespace

void AVCSampleEntry::Parse(ByteReader& reader) { ParseAvcEntry(*this, reader); }

void AVC2SampleEntry::Parse(ByteReader& reader) { ParseAvcEntry(*this, reader); }

void HevcSampleEntry::Parse(ByteReader& reader)
{
    const std::uint8_t* const start = reader.Current();
    ParseFields(reader);
    // m_configurationVersion starts at 1, so it cannot tell a record that was read from one that
    // was absent.
    WalkEntryChildren(*this, reader, start, [&](ByteReader& own) {
        TryParseBox(own, m_cleanAperture);
        TryParseBox(own, m_pixelAspectRatio);
        TryParseBox(own, m_hevcConfig);
        TryParseBox(own, m_extensions);
    });
}

void MP4VisualSampleEntry::Parse(ByteReader& reader)
{
    const std::uint8_t* const start = reader.Current();
    ParseFields(reader);
    // An "encv" entry can wrap HEVC video, hence the second try. "clap" and "pasp" children are
    // not tried here, so those inherited members keep their defaults.
    WalkEntryChildren(*this, reader, start, [&](ByteReader& own) {
        TryParseBox(own, m_esd);
        TryParseBox(own, m_hevcConfig);
    });
}

void MP4AudioSampleEntry::Parse(ByteReader& reader)
{
    const std::uint8_t* const start = reader.Current();
    AudioSampleEntry::Parse(reader);
    WalkEntryChildren(*this, reader, start, [&](ByteReader& own) { TryParseBox(own, m_esd); });
}

void MpegSampleEntry::Parse(ByteReader& reader)
{
    const std::uint8_t* const start = reader.Current();
    SampleEntry::Parse(reader);
    WalkEntryChildren(*this, reader, start, [&](ByteReader& own) { TryParseBox(own, m_esd); });
}

void MhaCompatibilitySetBox::Parse(ByteReader& reader)
{
    Box::Parse(reader);
    const std::uint8_t count = reader.ReadUInt8();
    // The count is a single byte, so at most 255 values are allocated before any is read. Each
    // 8-bit indication is widened to 32 bits.
    m_compatibleSetIndication.resize(count);
    for (std::uint32_t& indication : m_compatibleSetIndication) {
        indication = reader.ReadUInt8();
    }
}

void MhaSampleEntry::Parse(ByteReader& reader)
{
    const std::uint8_t* const start = reader.Current();
    AudioSampleEntry::Parse(reader);
    WalkEntryChildren(*this, reader, start, [&](ByteReader& own) {
        if (Box(own).m_type == FourCc("mhaP")) {
            // A repeated "mhaP" replaces the earlier set instead of adding to it.
            m_compatibilitySet.emplace();
            if (NextBoxIs(own, FourCc("mhaP"))) {
                *m_compatibilitySet = MhaCompatibilitySetBox();
                m_compatibilitySet->Parse(own);
            }
        }
    });
}

void SampleDescription::Parse(ByteReader& reader)
{
    const std::uint8_t* const start = reader.Current();
    FullBox::Parse(reader);
    m_entryCount = reader.ReadUInt32();
    // Every entry takes at least a header of 8 bytes: a count beyond that would run out of data
    // anyway, so it fails here, before the list is sized by it.
    CheckCount(m_entryCount, 8, reader);
    // Entries that match none of the four generic types below keep a default SampleEntry at their
    // index, so positions in the list still follow the order in the file.
    m_entries.resize(m_entryCount);
    for (std::uint32_t j = 0; j < m_entryCount; ++j) {
        const Box header(reader);
        ByteReader own = reader.CreateReader(static_cast<std::int32_t>(header.m_size));
        const std::uint32_t type = header.m_type;
        if (type == FourCc("soun")) {
            AudioSampleEntry entry;
            if (header.m_size >= 8) {
                entry.Parse(own);
            }
            // The list holds SampleEntry by value, so only that part of the entry is copied.
            // Channel count, sample size and rate are dropped here, as are the picture fields and
            // hint data in the branches below.
            m_entries[j] = entry;
        } else if (type == FourCc("vide")) {
            VisualSampleEntry entry;
            if (header.m_size >= 8) {
                entry.Parse(own);
            }
            m_entries[j] = entry;
        } else if (type == FourCc("hint")) {
            HintSampleEntry entry;
            if (header.m_size >= 8) {
                entry.Parse(own);
            }
            m_entries[j] = entry;
        } else if (type == FourCc("meta")) {
            MetaDataSampleEntry entry;
            if (header.m_size >= 8) {
                entry.Parse(own);
            }
            m_entries[j] = entry;
        }
        // For a coded entry, own still stands at the entry header, and its code selects the
        // member. After a generic entry, own stands behind the fields already read, so an "avcC"
        // next in a "vide" entry lands in the description's own m_avcConfig.
        TryParseBox(own, m_avcConfig);
        TryParseBox(own, m_extensions);
        TryParseBox(own, m_avcSampleEntry);
        TryParseBox(own, m_avc2SampleEntry);
        TryParseBox(own, m_mp4VisualSampleEntry);
        TryParseBox(own, m_mp4AudioSampleEntry);
        TryParseBox(own, m_mpegSampleEntry);
        TryParseBox(own, m_hevcSampleEntry);
        // The MPEG-H member is optional and created only on a match, so its presence tells that
        // such an entry was found. The size test guards the header look-ahead.
        if (own.Remaining() >= 8) {
            const Box next(own);
            if (std::find(MhaSampleEntry::kCodes.begin(), MhaSampleEntry::kCodes.end(), next.m_type) !=
                MhaSampleEntry::kCodes.end()) {
                m_mhaSampleEntry.emplace();
                m_mhaSampleEntry->Parse(own);
            }
        }
        SkipBox(reader, header.m_size);
    }
    const std::int64_t rest = BytesLeftInBox(*this, reader, start);
    if (rest > 0) {
        // A box that declares more bytes than the reader holds fails the whole parse instead of
        // stopping at the end of the data.
        if (static_cast<std::uint64_t>(rest) > reader.Remaining()) {
            throw OutOfBoundsException();
        }
        reader.Skip(static_cast<std::int32_t>(rest));
    }
}

}  // namespace Mp4
