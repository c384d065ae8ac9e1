#pragma once
// The AC-4 table-of-contents parser: one parser per stream, placed in a block its owner supplies,
// that turns each raw AC-4 frame into a frame result. Mode 2 takes one raw frame per call; mode 3
// finds sync frames in the parser's own input area, which ac4_toc_parser_append fills.
//
// Not yet built: the presentation walk, the substream groups and the substream metadata. A frame
// whose TOC announces presentations is therefore reported as parsed in part (AC4_PARTIAL with flag
// 0x7000) after its head; a frame without presentations is parsed completely.

#include "Quillonview/esparsers/Ac4Enums.h"
#include "Quillonview/esparsers/Ac4Sync.h"
#include "Quillonview/esparsers/Ac4TocHead.h"

#include <cstddef>
#include <cstdint>

// Flags of a frame result; several may be set. Values from 0x2000 up are codes rather than bits.
enum : std::uint32_t {
    AC4_FLAG_COUNTER_RANGE = 0x1,            // sequence_counter above 1020
    AC4_FLAG_DISCONTINUITY = 0x2,
    AC4_FLAG_TOO_MANY_PRESENTATIONS = 0x4,   // only the first 10 are reported
    AC4_FLAG_FIRST_NOT_IFRAME = 0x200,
    AC4_FLAG_OVERRUN = 0x2000,
    AC4_FLAG_VARIABLE_BITS = 0x3000,
    AC4_FLAG_TOO_MANY_SUBSTREAMS = 0x4000,
    AC4_FLAG_BITSTREAM_ERROR = 0x5000,
    AC4_FLAG_UNSUPPORTED = 0x6000,
    AC4_FLAG_OTHER_ERROR = 0x7000,
};

struct ac4_frame_header {
    std::uint32_t flags = 0;
    ac4_sync_word sync_word = AC4_SYNC_WORD_UNDEFINED;  // 0 in mode 2
    std::int32_t crc_error = 0;
    std::uint64_t frame_size = 0;                       // bytes of the raw frame
    std::int32_t bitstream_version = 0;
    std::int32_t fs_index = 0;
    std::int32_t frame_rate_index = 0;
    std::int32_t wait_frames = -1;
    std::int32_t br_code = -1;
    std::int32_t bitrate_estimation_mode = 0;
    ac4_bitrate_estimation_status bitrate_estimation_status = AC4_BITRATE_VALID;
    std::int32_t bitrate_min = 0;
    std::int32_t bitrate_max = 0;
    std::int32_t b_iframe_global = 0;
    std::int32_t iframe_interval = 0;                   // frames between the last two I-frames
    std::int32_t n_presentations = 0;                   // reported, at most 10
    std::int32_t sequence_counter = 0;
    std::int32_t program_id_kind = 0;
    std::int32_t short_program_id = 0;
    std::int32_t n_substreams = 0;
    std::uint8_t program_uuid[16] = {};
};

struct ac4_frame_result {
    ac4_frame_header header;
};

void ac4_frame_result_reset(ac4_frame_result& result);

// Per-frame reading state: the reader over the current frame, the payload base and the estimator.
struct ac4_toc_state {
    ac4_bit_reader reader;
    std::uint32_t payload_base = 0;
    ac4_bitrate_estimator estimator;
};

struct ac4_toc_parser_options {
    std::int32_t mode = 2;
    std::int32_t keep_metadata = 1;
};

inline constexpr std::size_t kAc4InputAreaBytes = 131072 + 16384;

struct ac4_toc_parser {
    std::int32_t mode = 2;
    std::int32_t keep_metadata = 1;
    ac4_sync_context* sync = nullptr;   // mode 3 only
    ac4_toc_state* toc = nullptr;
    std::uint8_t* input = nullptr;      // kAc4InputAreaBytes
    std::size_t input_fill = 0;
    ac4_frame_result previous;
    std::int32_t frames_parsed = 0;
    std::int32_t first_frame_done = 0;
    std::int32_t iframe_counter = 0;
    std::int32_t iframe_interval = 0;
};

// Bytes of the block ac4_toc_parser_open needs, whatever its alignment.
std::size_t ac4_toc_parser_size();

// Places a parser in the block (of at least ac4_toc_parser_size() bytes). 17 without a block or
// parser pointer or with a block too small, 19 for a mode other than 2 or 3, else 0.
ac4_error_code ac4_toc_parser_open(ac4_toc_parser** parser, void* memory, std::size_t size,
                                   const ac4_toc_parser_options& options);

// Mode 3: appends bytes to the input area; returns how many fitted.
std::size_t ac4_toc_parser_append(ac4_toc_parser* parser, const std::uint8_t* data, std::size_t length);

// Parses one frame into result (written in place). Mode 2: data/length are one raw frame.
ac4_error_code ac4_toc_parse_frame(ac4_toc_parser* parser, const std::uint8_t* data, std::size_t length,
                                   ac4_frame_result* result);
