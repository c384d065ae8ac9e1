#pragma once
// The top-level boxes of one buffer of (fragmented) MP4 bytes, as the elementary-stream
// extractors need them: file and segment type, segment index, progressive download information,
// the movie box of the initialisation segment, and every movie fragment and media data box in
// buffer order. The record owns what it holds; media data payloads are shared by its copies.

#include "Quillonview/mp4/FileType.h"
#include "Quillonview/mp4/FragmentBoxes.h"
#include "Quillonview/mp4/MovieBoxes.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

struct Mp4Segment {
    std::optional<Mp4::FileType> ftyp;
    std::optional<Mp4::SegmentType> styp;
    std::optional<Mp4::SegmentIndex> sidx;
    std::optional<Mp4::ProgressiveDownloadInfo> pdin;
    std::optional<Mp4::Movie> moov;
    std::vector<Mp4::MovieFragment> moofs;
    std::vector<Mp4::MediaData> mdats;

    Mp4Segment() = default;
    Mp4Segment(const Mp4Segment&) = default;
    Mp4Segment& operator=(const Mp4Segment&) = default;
    // Moves leave the source's lists empty.
    Mp4Segment(Mp4Segment&& other) noexcept;
    Mp4Segment& operator=(Mp4Segment&& other) noexcept;
    ~Mp4Segment() = default;

    std::vector<Mp4::MovieFragment> GetMovieFragments() const { return moofs; }
    std::vector<Mp4::MediaData> GetMediaData() const { return mdats; }
    // Copies of the movie box and the segment index; std::bad_optional_access when absent.
    Mp4::Movie GetMovie() const { return moov.value(); }
    Mp4::SegmentIndex GetSegmentIndex() const { return sidx.value(); }
    // Ticks per second of the segment's times: the segment index's time scale, else the first
    // track's media time scale, else the movie's, else 10,000,000; a 0 counts as absent.
    std::uint32_t GetTimescale() const;
};

// Walks the top-level boxes of `length` bytes. The first box must be "ftyp", "styp", "moof" or
// "sidx". Every box is read inside a reader of its own; a box that fails to read fails the whole
// call (the walk still measures the remaining boxes). A box whose 32-bit size is 1 is measured by
// its 64-bit size. Never throws: a failure gives false and an empty segment.
std::pair<bool, Mp4Segment> ParseMp4Segment(const std::uint8_t* data, std::int32_t length);
