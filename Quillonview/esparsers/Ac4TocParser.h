#pragma once
// The AC-4 table-of-contents parser: one parser per stream, placed in a block its owner supplies,
// that turns each raw AC-4 frame into a frame result. Mode 2 takes one raw frame per call; mode 3
// finds sync frames in the parser's own input area, which ac4_toc_parser_append fills.
//
// Each frame yields its TOC (up to 10 presentations and 32 substream slots) and the metadata at
// the start of every audio substream and in every presentation substream. Nothing is allocated:
// the parser, its TOC state and the result live in memory the caller gives.

#include "Quillonview/esparsers/Ac4Enums.h"
#include "Quillonview/esparsers/Ac4Result.h"
#include "Quillonview/esparsers/Ac4Sync.h"
#include "Quillonview/esparsers/Ac4TocHead.h"
#include "Quillonview/esparsers/Ac4TocWalk.h"

#include <cstddef>
#include <cstdint>

void ac4_frame_result_reset(ac4_frame_result& result);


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
    ac4_frame_result* current = nullptr;   // the result being filled; null between calls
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
