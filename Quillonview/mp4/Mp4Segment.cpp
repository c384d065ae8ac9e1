/*
 * Splits a buffer into its top-level boxes and gathers them in an Mp4Segment, with movie fragments
 * and media data kept in file order. ParseMp4Segment measures each box, parses it through a reader
 * of its own limited to that box, then moves the main reader by the measured size, so a parser
 * that stops early cannot shift the walk. The result is all or nothing: an exception from any box
 * makes the function return false with an empty segment.
 */
#include "Quillonview/mp4/Mp4Segment.h"

#include "Quillonview/mp4/TryParseBox.h"

Mp4Segment::Mp4Segment(Mp4Segment&& other) noexcept
    : ftyp(std::move(other.ftyp)),
      styp(std::move(other.styp)),
      sidx(std::move(other.sidx)),
      pdin(std::move(other.pdin)),
      moov(std::move(other.moov)),
      moofs(std::move(other.moofs)),
      mdats(std::move(other.mdats))
{
    // The vectors are emptied explicitly so that the source holds no fragments or media. Its
    // optionals are not reset: one that had a value still has one, in a moved-from state.
    other.moofs.clear();
    other.mdats.clear();
}

Mp4Segment& Mp4Segment::operator=(Mp4Segment&& other) noexcept
{
    // Without this test, a self-assignment would end by clearing its own vectors.
    if (this != &other) {
        ftyp = std::move(other.ftyp);
        styp = std::move(other.styp);
        sidx = std::move(other.sidx);
        pdin = std::move(other.pdin);
        moov = std::move(other.moov);
        moofs = std::move(other.moofs);
        mdats = std::move(other.mdats);
        other.moofs.clear();
        other.mdats.clear();
    }
    return *this;
}

// Later sources override earlier ones, and zero counts as absent: the default, the movie header,
// the first track's media header, then the segment index. A movie at 1000 with a first track at
// 90000 gives 90000, unless a "sidx" states its own.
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
    if (sidx && sidx->m_timescale != 0) {
        timescale = sidx->m_timescale;
    }
    return timescale;
}

namespace {

template <class T>
void ReadKept(std::optional<T>& member, ByteReader& own, std::uint32_t type)
{
    // Replaces any earlier box of this type, so the last one in the buffer is kept.
    member.emplace();
    if (Mp4::NextBoxIs(own, type)) {
        *member = T();
        member->Parse(own);
    }
}

// The bytes a top-level box takes: its 32-bit size, or its 64-bit size when that is 1 (0 for a
// 64-bit size too small for its own header, which ends the walk).
std::uint64_t Extent(const Mp4::Box& header)
{
    if (header.m_size != 1) {
        return header.m_size;
    }
    return header.m_largesize < 16 ? 0 : header.m_largesize;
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
    std::int64_t segmentStart = 0;
    try {
        // This only peeks: the loop below reads the same box again from its start. A buffer that
        // opens with another type is rejected before anything is parsed.
        const std::uint32_t first = Mp4::Box(reader).m_type;
        if (first != FourCc("ftyp") && first != FourCc("styp") && first != FourCc("moof") && first != FourCc("sidx")) {
            return {false, {}};
        }
        // Fewer than 8 bytes cannot hold a box header, so up to 7 trailing bytes are ignored
        // without failing the segment.
        while (reader.Remaining() >= 8) {
            const std::int64_t offset = static_cast<std::int64_t>(reader.Position());
            const Mp4::Box header(reader);
            const std::uint64_t extent = Extent(header);
            // An extent of 0 would leave the walk on the same box for ever. The upper bound also
            // keeps the casts to 32 bits below exact, as the whole buffer is no longer than an
            // int32 length.
            if (extent == 0 || extent > reader.Remaining()) {
                throw OutOfBoundsException();
            }
            try {
                ByteReader own = reader.CreateReader(static_cast<std::int32_t>(extent));
                switch (header.m_type) {
                case FourCc("ftyp"):
                    ReadKept(segment.ftyp, own, FourCc("ftyp"));
                    break;
                case FourCc("styp"):
                    ReadKept(segment.styp, own, FourCc("styp"));
                    break;
                case FourCc("sidx"):
                    // The optional is filled before parsing, so it has a value even if TryParseBox
                    // returns false.
                    segment.sidx.emplace();
                    Mp4::TryParseBox(own, *segment.sidx);
                    break;
                case FourCc("pdin"):
                    segment.pdin.emplace();
                    Mp4::TryParseBox(own, *segment.pdin);
                    break;
                case FourCc("moov"):
                    segment.moov.emplace();
                    Mp4::TryParseBox(own, *segment.moov);
                    break;
                case FourCc("moof"): {
                    Mp4::MovieFragment fragment;
                    // A fragment that TryParseBox turns down is left out, and this alone does not
                    // fail the segment.
                    if (Mp4::TryParseBox(own, fragment)) {
                        fragment.m_offset = offset;
                        fragment.m_segmentStart = segmentStart;
                        segment.moofs.push_back(std::move(fragment));
                    }
                    break;
                }
                case FourCc("mdat"): {
                    Mp4::MediaData media;
                    if (Mp4::TryParseBox(own, media)) {
                        // Points at the payload and not at the box: an "mdat" at offset 1000 with
                        // an 8-byte header gives 1008.
                        media.m_offset = offset + media.HeaderSize();
                        segment.mdats.push_back(std::move(media));
                    }
                    break;
                }
                default:
                    break;
                }
            } catch (...) {
                // The walk goes on to the next box, but the flag makes the final result a failure.
                good = false;
            }
            reader.Skip(static_cast<std::int32_t>(extent));
            if (header.m_type == FourCc("moov")) {
                // Set after the skip, so it is the first byte behind the movie box. With a 24-byte
                // "ftyp" and a 700-byte "moov", the fragments that follow get 724.
                segmentStart = static_cast<std::int64_t>(reader.Position());
            }
        }
    } catch (...) {
        return {false, {}};
    }
    if (!good) {
        return {false, {}};
    }
    return {true, std::move(segment)};
}
