#pragma once
// The top-level boxes of one buffer of (fragmented) MP4 bytes, as the elementary-stream readers
// need them. So far the walk keeps the file and segment type and the movie box of an
// initialisation segment; segment indexes, movie fragments and media data are passed over.

#include "Quillonview/mp4/FileType.h"
#include "Quillonview/mp4/MovieBoxes.h"

#include <cstdint>
#include <optional>
#include <utility>

struct Mp4Segment {
    std::optional<Mp4::FileType> ftyp;
    std::optional<Mp4::SegmentType> styp;
    std::optional<Mp4::Movie> moov;

    // A copy of the movie box; std::bad_optional_access when the segment has none.
    Mp4::Movie GetMovie() const { return moov.value(); }
    // Ticks per second of the segment's times: the first track's media time scale, else the
    // movie's, else 10,000,000; a 0 counts as absent.
    std::uint32_t GetTimescale() const;
};

// Walks the top-level boxes of `length` bytes. The first box must be "ftyp", "styp", "moof" or
// "sidx". Every box is read inside a reader of its own; a box that fails to read fails the whole
// call (the walk still measures the remaining boxes). Never throws: a failure gives false and an
// empty segment.
std::pair<bool, Mp4Segment> ParseMp4Segment(const std::uint8_t* data, std::int32_t length);
