#include "Quillonview/mp4/Mp4Segment.h"

#include "Quillonview/mp4/TryParseBox.h"

std::uint32_t Mp4Segment::GetTimescale() const
{
    std::uint32_t timescale = 10000000;
    if (moov) {
        if (moov->m_movieHeader.m_timescale != 0) {
            timescale = moov->m_movieHeader.m_timescale;
        }
        if (!moov->m_tracks.empty() && moov->m_tracks.front().m_media.m_mediaHeader.m_timescale != 0) {
            timescale = moov->m_tracks.front().m_media.m_mediaHeader.m_timescale;
        }
    }
    return timescale;
}

namespace {

template <class T>
void ReadKept(std::optional<T>& member, ByteReader& own, std::uint32_t type)
{
    member.emplace();
    if (Mp4::NextBoxIs(own, type)) {
        *member = T();
        member->Parse(own);
    }
}

}  // namespace

std::pair<bool, Mp4Segment> ParseMp4Segment(const std::uint8_t* data, std::int32_t length)
{
    using Mp4::FourCc;
    if (data == nullptr || length < 8) {
        return {false, {}};
    }
    ByteReader reader(data, static_cast<std::size_t>(length));
    Mp4Segment segment;
    bool good = true;
    try {
        const std::uint32_t first = Mp4::Box(reader).m_type;
        if (first != FourCc("ftyp") && first != FourCc("styp") && first != FourCc("moof") && first != FourCc("sidx")) {
            return {false, {}};
        }
        while (reader.Remaining() >= 8) {
            try {
                const Mp4::Box header(reader);
                ByteReader own = reader.CreateReader(static_cast<std::int32_t>(header.m_size));
                if (header.m_type == FourCc("ftyp")) {
                    ReadKept(segment.ftyp, own, FourCc("ftyp"));
                } else if (header.m_type == FourCc("styp")) {
                    ReadKept(segment.styp, own, FourCc("styp"));
                } else if (header.m_type == FourCc("moov")) {
                    segment.moov.emplace();
                    Mp4::TryParseBox(own, *segment.moov);
                }
            } catch (...) {
                good = false;
            }
            Mp4::SkipBox(reader, Mp4::Box(reader).m_size);
        }
    } catch (...) {
        return {false, {}};
    }
    if (!good) {
        return {false, {}};
    }
    return {true, std::move(segment)};
}
