/*
 * Reads the movie box of an initialisation segment, and the track hierarchy below it, from one
 * shared ByteReader. Movie walks its children and passes the reader down through Track, Media and
 * MediaInformation to the leaf boxes, so fields must be consumed in file order for the next read
 * to land correctly. In these walks the callback receives the child's header while the reader
 * still stands at the child's start; it returns true once it has read the child, and false for a
 * type it leaves to the walk to pass over. Boxes whose time fields vary in width read their
 * full-box header first, since that supplies the version.
 */
#include "Quillonview/mp4/MovieBoxes.h"

#include "Quillonview/mp4/BoxWalk.h"
#include "Quillonview/mp4/TryParseBox.h"

#include <algorithm>

namespace Mp4 {

namespace {

// Any version but 1 is read as 32 bits and widened with zeros, so 0xFFFFFFFF in version 0 comes
// back as 4294967295 and not as -1.
std::uint64_t ReadTime(ByteReader& reader, std::uint8_t version)
{
    return version == 1 ? reader.ReadUInt64() : reader.ReadUInt32();
}

}  // namespace

void MovieHeader::Parse(ByteReader& reader)
{
    // Must run before the first ReadTime, which depends on m_version. The three times and the
    // timescale then take 16 bytes in version 0 and 28 in version 1, which shifts every field
    // after them.
    FullBox::Parse(reader);
    m_creationTime = ReadTime(reader, m_version);
    m_modificationTime = ReadTime(reader, m_version);
    m_timescale = reader.ReadUInt32();
    m_duration = ReadTime(reader, m_version);
    m_rate = reader.ReadUInt32();
    m_volume = static_cast<std::uint16_t>(reader.ReadUInt(2));
    m_reserved = static_cast<std::uint16_t>(reader.ReadUInt(2));
    // These arrays are read in full even where their content is reserved, because m_nextTrackId is
    // found only by its position after them.
    reader.Read(m_reserved2);
    reader.Read(m_matrix);
    reader.Read(m_preDefined);
    m_nextTrackId = reader.ReadUInt32();
}

void TrackHeader::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    m_creationTime = ReadTime(reader, m_version);
    m_modificationTime = ReadTime(reader, m_version);
    m_trackId = reader.ReadUInt32();
    m_reserved = reader.ReadUInt32();
    // Unlike in the movie header, the track id and a reserved word stand between the modification
    // time and the duration, and there is no timescale here.
    m_duration = ReadTime(reader, m_version);
    reader.Read(m_reserved2);
    // Layer, group and volume are signed: the cast turns a stored 0xFFFF into -1.
    m_layer = static_cast<std::int16_t>(reader.ReadUInt(2));
    m_alternateGroup = static_cast<std::int16_t>(reader.ReadUInt(2));
    m_volume = static_cast<std::int16_t>(reader.ReadUInt(2));
    m_reserved3 = static_cast<std::uint16_t>(reader.ReadUInt(2));
    reader.Read(m_matrix);
    m_width = reader.ReadUInt32();
    m_height = reader.ReadUInt32();
}

void MediaHeader::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    m_creationTime = ReadTime(reader, m_version);
    m_modificationTime = ReadTime(reader, m_version);
    m_timescale = reader.ReadUInt32();
    m_duration = ReadTime(reader, m_version);
    // One 16-bit word holds a pad bit and three 5-bit letters, highest bits first. For example
    // 0x55C4 gives pad 0 and the codes 21, 14 and 4; adding 0x60 to each yields "und".
    const std::uint16_t language = static_cast<std::uint16_t>(reader.ReadUInt(2));
    m_pad = static_cast<std::uint8_t>(language >> 15);
    m_language = {static_cast<std::uint8_t>((language >> 10) & 0x1F), static_cast<std::uint8_t>((language >> 5) & 0x1F),
                  static_cast<std::uint8_t>(language & 0x1F)};
    m_preDefined = static_cast<std::uint16_t>(reader.ReadUInt(2));
}

void Handler::Parse(ByteReader& reader)
{
    // Taken before the header is read, because the box size counts from the first header byte and
    // the length of the name is worked out from this point.
    const std::uint8_t* const start = reader.Current();
    FullBox::Parse(reader);
    m_preDefined = reader.ReadUInt32();
    m_handlerType = reader.ReadUInt32();
    reader.Read(m_reserved);
    // A box too small for its fixed fields has no name (the remainder is not a count).
    m_name = ReadFixedText(*this, reader, start);
}

void EditList::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    m_entryCount = reader.ReadUInt32();
    // An entry takes 8 + 8 + 2 + 2 = 20 bytes in version 1 and 4 + 4 + 2 + 2 = 12 otherwise. The
    // count comes from the file, so it is checked against the data before it sizes the four
    // vectors.
    CheckCount(m_entryCount, m_version == 1 ? 20 : 12, reader);
    m_segmentDuration.resize(m_entryCount);
    m_mediaTime.resize(m_entryCount);
    m_mediaRateInteger.resize(m_entryCount);
    m_mediaRateFraction.resize(m_entryCount);
    // The four vectors run in parallel: index i in each of them belongs to the same edit.
    for (std::uint32_t i = 0; i < m_entryCount; ++i) {
        m_segmentDuration[i] = ReadTime(reader, m_version);
        m_mediaTime[i] = ReadTime(reader, m_version);
        m_mediaRateInteger[i] = static_cast<std::uint16_t>(reader.ReadUInt(2));
        m_mediaRateFraction[i] = static_cast<std::uint16_t>(reader.ReadUInt(2));
    }
}

void Edit::Parse(ByteReader& reader)
{
    Box::Parse(reader);
    TryParseBox(reader, m_editList);
}

void VideoMediaHeader::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    m_graphicsmode = static_cast<std::uint16_t>(reader.ReadUInt(2));
    for (std::uint16_t& colour : m_opcolor) {
        colour = static_cast<std::uint16_t>(reader.ReadUInt(2));
    }
}

void HintMediaHeader::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    m_maxPDUsize = static_cast<std::uint16_t>(reader.ReadUInt(2));
    m_avgPDUsize = static_cast<std::uint16_t>(reader.ReadUInt(2));
    m_maxbitrate = reader.ReadUInt32();
    m_avgbitrate = reader.ReadUInt32();
    m_reserved = reader.ReadUInt32();
}

void DataEntryUrl::Parse(ByteReader& reader)
{
    // Marks the start of the box, header included, from which the end of the location is measured.
    const std::uint8_t* const start = reader.Current();
    FullBox::Parse(reader);
    m_location = ReadFixedText(*this, reader, start);
}

namespace {

// Collects bytes up to a zero byte, which is consumed but not stored. An empty text therefore
// still takes one byte, and the reader is left on the first byte of whatever follows.
std::string ReadTerminatedText(ByteReader& reader)
{
    std::string text;
    for (std::uint8_t byte = reader.ReadUInt8(); byte != 0; byte = reader.ReadUInt8()) {
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

}  // namespace

void DataEntryUrn::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    // The order matters: the location starts right after the zero byte that ends the name.
    m_name = ReadTerminatedText(reader);
    m_location = ReadTerminatedText(reader);
}

void DataReference::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    m_entryCount = reader.ReadUInt32();
    // 8 bytes is the smallest box header, so this is the least an entry can take; the check comes
    // before the resize that depends on the count.
    CheckCount(m_entryCount, 8, reader);
    m_entries.resize(m_entryCount);
    for (DataEntry& entry : m_entries) {
        if (NextBoxIs(reader, FourCc("url "))) {
            DataEntryUrl url;
            TryParseBox(reader, url);
            // Only the full-box part is copied into the element. The location, and the name of a
            // "urn ", go away with the local object, while the version and flags stay available in
            // m_entries.
            static_cast<FullBox&>(entry) = url;
        } else if (NextBoxIs(reader, FourCc("urn "))) {
            DataEntryUrn urn;
            TryParseBox(reader, urn);
            static_cast<FullBox&>(entry) = urn;
        }
    }
}

void DataInformation::Parse(ByteReader& reader)
{
    Box::Parse(reader);
    if (NextBoxIs(reader, FourCc("dref"))) {
        // Starting from a fresh object keeps entries of an earlier "dref" from surviving into this
        // one.
        m_dataReference = DataReference();
        m_dataReference.Parse(reader);
    }
}

void UserData::Parse(ByteReader& reader)
{
    const std::uint8_t* const start = reader.Current();
    Box::Parse(reader);
    const std::int64_t rest = BytesLeftInBox(*this, reader, start);
    if (rest > 0) {
        // Checked before the skip, so a box that claims more bytes than the data holds throws
        // instead of moving the reader. The cast to unsigned is sound because rest is positive
        // here.
        if (static_cast<std::uint64_t>(rest) > reader.Remaining()) {
            throw OutOfBoundsException();
        }
        reader.Skip(static_cast<std::int32_t>(rest));
    }
}

void TrackGroup::Parse(ByteReader& reader)
{
    // Uses the temporary header for its size alone; no member of this object is filled, so
    // m_trackGroup keeps its default state.
    SkipBox(reader, Box(reader).m_size);
}

void Data::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    // The results are dropped, but the reads still move the reader, so the enclosing item list
    // counts these bytes as consumed.
    reader.ReadUInt8();
    reader.ReadUInt(2);
    reader.ReadUInt(2);
    reader.ReadUInt(2);
}

void ItemList::Parse(ByteReader& reader)
{
    const std::uint8_t* const start = reader.Current();
    Box::Parse(reader);
    if (NextBoxIs(reader, FourCc("data"))) {
        m_data = Data();
        m_data.Parse(reader);
    }
    // Measured after the optional "data", so just the unread part is skipped. In a 50-byte box
    // with an 8-byte header and a "data" that consumed 12 + 7 bytes, 23 remain.
    const std::int64_t rest = BytesLeftInBox(*this, reader, start);
    if (rest > 0) {
        if (static_cast<std::uint64_t>(rest) > reader.Remaining()) {
            throw OutOfBoundsException();
        }
        reader.Skip(static_cast<std::int32_t>(rest));
    }
}

void Meta::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    // The handler has to be tried first: the "ilst" test looks only at the box the reader stands
    // on at that moment.
    TryParseBox(reader, m_handler);
    if (NextBoxIs(reader, FourCc("ilst"))) {
        m_itemList = ItemList();
        m_itemList.Parse(reader);
    }
}

void SoundMediaHeader::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    // Signed, so a stored 0xFF00 becomes -256, which is -1.0 in 8.8 fixed point.
    m_balance = static_cast<std::int16_t>(reader.ReadUInt(2));
    m_reserved = static_cast<std::uint16_t>(reader.ReadUInt(2));
}

void MediaInformation::Parse(ByteReader& reader)
{
    // Children may come in any order. The media headers and the sample table are reset before they
    // are read, so when a type is repeated the last one replaces the earlier one whole.
    WalkChildren(*this, reader, [&](const Box& child) {
        if (child.m_type == FourCc("vmhd")) {
            m_videoMediaHeader = VideoMediaHeader();
            m_videoMediaHeader.Parse(reader);
        } else if (child.m_type == FourCc("smhd")) {
            m_soundMediaHeader = SoundMediaHeader();
            m_soundMediaHeader.Parse(reader);
        } else if (child.m_type == FourCc("hmhd")) {
            m_hintMediaHeader = HintMediaHeader();
            m_hintMediaHeader.Parse(reader);
        } else if (child.m_type == FourCc("nmhd")) {
            m_nullMediaHeader = NullMediaHeader();
            m_nullMediaHeader.Parse(reader);
        } else if (child.m_type == FourCc("dinf")) {
            TryParseBox(reader, m_dataInformation);
        } else if (child.m_type == FourCc("stbl")) {
            m_sampleTable = SampleTable();
            m_sampleTable.Parse(reader);
        } else {
            return false;
        }
        return true;
    });
}

void Media::Parse(ByteReader& reader)
{
    // The handler and the media information are stored independently; neither one decides how the
    // other is read.
    WalkChildren(*this, reader, [&](const Box& child) {
        if (child.m_type == FourCc("mdhd")) {
            m_mediaHeader = MediaHeader();
            m_mediaHeader.Parse(reader);
        } else if (child.m_type == FourCc("hdlr")) {
            TryParseBox(reader, m_handler);
        } else if (child.m_type == FourCc("minf")) {
            m_mediaInformation = MediaInformation();
            m_mediaInformation.Parse(reader);
        } else {
            return false;
        }
        return true;
    });
}

void Track::Parse(ByteReader& reader)
{
    // Dispatches on the child's type, not on its position, so a track may leave out any of these
    // children; the matching member then keeps its default state.
    WalkChildren(*this, reader, [&](const Box& child) {
        if (child.m_type == FourCc("tkhd")) {
            m_trackHeader = TrackHeader();
            m_trackHeader.Parse(reader);
        } else if (child.m_type == FourCc("tref")) {
            m_trackReference = TrackReference();
            m_trackReference.Parse(reader);
        } else if (child.m_type == FourCc("trgr")) {
            m_trackGroup = TrackGroup();
            m_trackGroup.Parse(reader);
        } else if (child.m_type == FourCc("edts")) {
            TryParseBox(reader, m_edit);
        } else if (child.m_type == FourCc("mdia")) {
            TryParseBox(reader, m_media);
        } else if (child.m_type == FourCc("meta")) {
            m_meta = Meta();
            m_meta.Parse(reader);
        } else if (child.m_type == FourCc("udta")) {
            m_userData = UserData();
            m_userData.Parse(reader);
        } else {
            return false;
        }
        return true;
    });
}

void Movie::Parse(ByteReader& reader)
{
    WalkChildren(*this, reader, [&](const Box& child) {
        if (child.m_type == FourCc("mvhd")) {
            m_movieHeader = MovieHeader();
            m_movieHeader.Parse(reader);
        } else if (child.m_type == FourCc("trak")) {
            // The element is added before parsing and filled in place. Tracks thus keep their file
            // order, on which Mp4Segment::GetTimescale relies when it takes the first one.
            m_tracks.emplace_back();
            TryParseBox(reader, m_tracks.back());
        } else if (child.m_type == FourCc("mvex")) {
            m_movieExtends = MovieExtends();
            m_movieExtends.Parse(reader);
        } else if (child.m_type == FourCc("udta")) {
            m_userData = UserData();
            m_userData.Parse(reader);
        } else if (child.m_type == FourCc("ainf")) {
            // Read and dropped: the header, then the rest of the box.
            const std::uint8_t* const start = reader.Current();
            // A local header serves just to measure the box, so nothing of it reaches the movie.
            Box header;
            header.Parse(reader);
            const std::int64_t rest = BytesLeftInBox(header, reader, start);
            if (rest > 0) {
                // The limit keeps the 64-bit remainder within the 32-bit argument, where a plain
                // cast could change its value.
                reader.Skip(static_cast<std::int32_t>(std::min<std::int64_t>(rest, INT32_MAX)));
            }
        } else {
            return false;
        }
        return true;
    });
}

}  // namespace Mp4
