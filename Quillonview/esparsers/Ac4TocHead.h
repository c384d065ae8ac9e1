#pragma once
// The head of an AC-4 table of contents (bitstream_version up to the program identification) and
// the bit-rate estimator that runs across frames on wait_frames, br_code, the sequence counter and
// the frame sizes.

#include "Quillonview/esparsers/Ac4Enums.h"
#include "Quillonview/esparsers/Ac4Sync.h"

#include <cstdint>

struct ac4_toc_head {
    std::int32_t bitstream_version = 0;
    std::int32_t fs_index = 0;
    std::int32_t frame_rate_index = 0;
    std::int32_t wait_count = 0;               // wait_frames + 1 when signalled (8 for 7), else 0
    std::int32_t br_code_stored = 0;           // br_code + 16 when it was read, else 0
    std::int32_t bitrate_estimation_mode = 0;  // 2, 3 or 4; kept from frame to frame
    ac4_bitrate_estimation_status bitrate_estimation_status = AC4_BITRATE_UNAVAILABLE;
    std::uint32_t bitrate_min = 0;             // bits per second, for status valid or held
    std::uint32_t bitrate_max = 0;
    std::int32_t b_iframe_global = 0;
    std::int32_t n_presentations = 0;
    std::int32_t sequence_counter = 0;
    std::int32_t program_id_kind = 0;          // 0 none, 1 short_program_id, 2 also program_uuid
    std::int32_t short_program_id = 0;
    std::uint8_t program_uuid[16] = {};
};

struct ac4_history_entry {
    std::uint32_t size;      // frame size in bytes
    std::int32_t wait;       // wait_frames - 1
};

// Estimator state, one per parser; ac4_estimator_reset gives its starting values.
struct ac4_bitrate_estimator {
    std::int32_t mode = 0;                  // last bitrate_estimation_mode
    std::int32_t prev_sequence_counter = 2000;  // 2000: none
    std::int32_t prev_mode = 0;
    std::int32_t codes[8] = {};
    std::int32_t code_count = 0;
    std::int32_t phase = 0;                 // 0 waiting for a br_code 3, 1 inside a cycle
    std::int32_t code_index = 0;
    std::int32_t cycle_incomplete = 1;
    std::uint32_t factor = 1u << 28;        // 28 fraction bits
    ac4_history_entry history[18] = {};
    std::int32_t history_count = 0;
    std::int32_t size_track_state = 0;
    std::uint32_t size_a = 0;
    std::uint32_t size_b = 0;
    std::int32_t last_status = 1;           // 0 valid, 1 none, 2 held
    std::uint32_t last_min = 0;
    std::uint32_t last_max = 0;
};

// Back to the starting values (the mode and the cycle position are kept).
void ac4_estimator_reset(ac4_bitrate_estimator& e);

// One frame's input to the estimator.
struct ac4_estimator_input {
    std::int32_t frame_rate_index;
    std::int32_t fs_index;
    std::uint32_t frame_size;
    std::int32_t br_code;
    std::int32_t wait_minus1;
    std::int32_t b_wait_frames;
    std::int32_t sequence_counter;
    std::int32_t mode;
};

// The estimator's own status: 0 valid, 1 none, 2 held.
struct ac4_estimate {
    std::int32_t status;
    std::uint32_t min;
    std::uint32_t max;
};

ac4_estimate ac4_estimate_bitrate(ac4_bitrate_estimator& e, const ac4_estimator_input& in);

// Bits per second per byte of frame, with 22 fraction bits.
std::uint64_t ac4_rate_factor(std::int32_t fs_index, std::int32_t frame_rate_index);

// Reads the head from the reader (at the first bit of the TOC) for a frame of frame_size bytes.
// 0 on success, 2 for a bit-stream error, 3 for an unsupported bitstream_version. payload_base
// receives the payload base.
int ac4_read_toc_head(ac4_bit_reader& reader, ac4_bitrate_estimator& estimator, std::uint32_t frame_size,
                      ac4_toc_head& head, std::uint32_t& payload_base);
