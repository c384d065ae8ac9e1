#include "Quillonview/mp4/MovieBoxes.h"

#include "Quillonview/mp4/TryParseBox.h"

namespace Mp4 {

namespace {

std::uint64_t ReadTime(ByteReader& reader, std::uint8_t version)
{
    return version == 1 ? reader.ReadUInt64() : reader.ReadUInt32();
}

template <std::size_t N>
void ReadWords(ByteReader& reader, std::array<std::uint32_t, N>& words)
{
    for (std::uint32_t& word : words) {
        word = reader.ReadUInt32();
    }
}

// The walk shared by the containers: the children are read on the container's own reader for
// as long as the container is not used up and a header fits; `read` returns false for a child
// it does not take, which is then passed over by its size.
template <class ReadChild>
void WalkChildren(Box& box, ByteReader& reader, ReadChild read)
{
    const std::int64_t noted = static_cast<std::int64_t>(reader.Remaining());
    box.Box::Parse(reader);
    while (static_cast<std::int64_t>(reader.Remaining()) > noted - static_cast<std::int64_t>(box.m_size) &&
           reader.Remaining() >= 8) {
        const Box child(reader);
        if (!read(child)) {
            SkipBox(reader, child.m_size);
        }
    }
}

}  // namespace

void MovieHeader::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    m_creationTime = ReadTime(reader, m_version);
    m_modificationTime = ReadTime(reader, m_version);
    m_timescale = reader.ReadUInt32();
    m_duration = ReadTime(reader, m_version);
    m_rate = reader.ReadUInt32();
    m_volume = static_cast<std::uint16_t>(reader.ReadUInt(2));
    m_reserved = static_cast<std::uint16_t>(reader.ReadUInt(2));
    ReadWords(reader, m_reserved2);
    ReadWords(reader, m_matrix);
    ReadWords(reader, m_preDefined);
    m_nextTrackId = reader.ReadUInt32();
}

void TrackHeader::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    m_creationTime = ReadTime(reader, m_version);
    m_modificationTime = ReadTime(reader, m_version);
    m_trackId = reader.ReadUInt32();
    m_reserved = reader.ReadUInt32();
    m_duration = ReadTime(reader, m_version);
    ReadWords(reader, m_reserved2);
    m_layer = static_cast<std::int16_t>(reader.ReadUInt(2));
    m_alternateGroup = static_cast<std::int16_t>(reader.ReadUInt(2));
    m_volume = static_cast<std::int16_t>(reader.ReadUInt(2));
    m_reserved3 = static_cast<std::uint16_t>(reader.ReadUInt(2));
    ReadWords(reader, m_matrix);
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
    const std::uint16_t language = static_cast<std::uint16_t>(reader.ReadUInt(2));
    m_pad = static_cast<std::uint8_t>(language >> 15);
    m_language = {static_cast<std::uint8_t>((language >> 10) & 0x1F), static_cast<std::uint8_t>((language >> 5) & 0x1F),
                  static_cast<std::uint8_t>(language & 0x1F)};
    m_preDefined = static_cast<std::uint16_t>(reader.ReadUInt(2));
}

void Handler::Parse(ByteReader& reader)
{
    const std::uint8_t* const start = reader.Current();
    FullBox::Parse(reader);
    m_preDefined = reader.ReadUInt32();
    m_handlerType = reader.ReadUInt32();
    ReadWords(reader, m_reserved);
    // A box too small for its fixed fields has no name (the remainder is not a count).
    const std::int64_t n = BytesLeftInBox(*this, reader, start);
    if (n <= 0) {
        return;
    }
    if (static_cast<std::uint64_t>(n) > reader.Remaining()) {
        throw OutOfBoundsException();
    }
    m_name.assign(reinterpret_cast<const char*>(reader.Current()), static_cast<std::size_t>(n - 1));
    reader.Skip(static_cast<std::int32_t>(n));
}

void SoundMediaHeader::Parse(ByteReader& reader)
{
    FullBox::Parse(reader);
    m_balance = static_cast<std::int16_t>(reader.ReadUInt(2));
    m_reserved = static_cast<std::uint16_t>(reader.ReadUInt(2));
}

void MediaInformation::Parse(ByteReader& reader)
{
    WalkChildren(*this, reader, [&](const Box& child) {
        if (child.m_type == FourCc("smhd")) {
            m_soundMediaHeader = SoundMediaHeader();
            m_soundMediaHeader.Parse(reader);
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
    WalkChildren(*this, reader, [&](const Box& child) {
        if (child.m_type == FourCc("tkhd")) {
            m_trackHeader = TrackHeader();
            m_trackHeader.Parse(reader);
        } else if (child.m_type == FourCc("mdia")) {
            TryParseBox(reader, m_media);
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
            m_tracks.emplace_back();
            TryParseBox(reader, m_tracks.back());
        } else {
            return false;
        }
        return true;
    });
}

}  // namespace Mp4
