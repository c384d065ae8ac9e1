#pragma once
// The two lowest layers of the AC-4 table-of-contents parser: the bit reader every other layer
// reads through, and the sync-frame layer that finds sync frames (sync word 0xAC40 or 0xAC41, a
// 16- or 24-bit frame_size, the raw frame, and a CRC word after 0xAC41) in a window of bytes,
// checks the CRC and stamps each frame with a time on a 90 kHz clock.
//
// Plain records and free functions, integer results, no exceptions and no heap: frames are handed
// out as pointers into the caller's buffer.

#include <cstddef>
#include <cstdint>

// ---- Bit reader ----

// A reader over one byte buffer. bits_left goes negative when a checked read runs past the end,
// which is how callers notice an overrun.
struct ac4_bit_reader {
    const std::uint8_t* start = nullptr;   // first byte; rewinds may not pass it
    std::int64_t byte = 0;                 // offset of the byte holding the next unread bit
    std::uint32_t bit_offset = 0;          // bits of that byte already read, from the top bit
    std::int32_t bits_left = 0;
};

// A reader at the first bit of size bytes.
void ac4_reader_init(ac4_bit_reader& reader, const std::uint8_t* data, std::size_t size);

// Reads n bits (1 to 24), top bit first. Past the end the missing bits read as zeros in the low
// positions, the reader moves on as if the data went on, and bits_left drops below zero.
std::uint32_t ac4_read_bits(ac4_bit_reader& reader, int n);
// The same read for a field whose room the caller has already checked.
std::uint32_t ac4_read_bits_unchecked(ac4_bit_reader& reader, int n);
// One bit; 0 past the end, and the bit is consumed either way.
std::uint32_t ac4_read_flag(ac4_bit_reader& reader);
// Moves by n bits (back when negative). 1, and nothing moves, when the move would leave the buffer
// (forwards past its end or backwards before its start); 0 otherwise.
int ac4_skip_bits(ac4_bit_reader& reader, std::int64_t n);
// variable_bits(n): bits consumed, or 0 on overflow (the value is then 0).
int ac4_variable_bits(ac4_bit_reader& reader, int n, std::uint32_t& value);
// Bits from the start of the buffer to the next unread bit.
std::int64_t ac4_bit_position(const ac4_bit_reader& reader);
// Moves to an absolute bit position; stays put when that lies past the end of the buffer.
void ac4_seek_bits(ac4_bit_reader& reader, std::int64_t position);

// ---- Sync layer ----

// Time in clock ticks with a 32-bit fraction (units of 2^-32 tick).
struct ac4_ticks {
    std::uint64_t whole = 0;
    std::uint32_t fraction = 0;
};

struct ac4_sync_context {
    std::uint64_t max_frame_size = 0;  // largest accepted sync frame, header and CRC included
    int deliver_whole_frame = 0;       // 0: deliver the raw frame; else the whole sync frame
    std::int16_t fs_index = 1;         // last valid values seen in a TOC head
    std::int16_t frame_rate_index = 13;
    std::uint32_t timescale = 90000;
    int error_seen = 0;                // latch for CRC, head, size or garbage errors
    ac4_ticks clock;                   // start of the next frame
    ac4_ticks frame_duration;
    int recompute = 1;                 // frame_duration is stale
};

// Bytes an owner must give ac4_sync_open, whatever the alignment of the block.
inline constexpr std::size_t kAc4SyncContextBytes = sizeof(ac4_sync_context) + 8;

struct ac4_sync_frame {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    int sync_kind = 0;              // 2 for 0xAC40, 3 for 0xAC41
    int frame_error = 0;            // CRC mismatch or unusable TOC head
    std::uint32_t timescale = 0;
    std::uint32_t duration = 0;     // rounded to whole ticks
    std::uint64_t pts = 0;          // start of this frame, rounded the same way
    int error_seen = 0;
};

// A byte window the sync functions advance as they consume bytes.
struct ac4_window {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
};

// Places a fresh context at the first 8-byte aligned address of the block; nullptr when the block
// is missing or smaller than kAc4SyncContextBytes. The owner then sets max_frame_size and
// deliver_whole_frame.
ac4_sync_context* ac4_sync_open(void* memory, std::size_t size);

// 0 when the window now starts at a sync word with a complete frame_size after it, 1 when more
// data is needed. sync_state: 0 nothing, 1 a lone 0xAC, 2 0xAC40, 3 0xAC41; size_state: 2 for a
// 16-bit and 7 for a 24-bit frame_size.
int ac4_find_sync(ac4_window& window, std::uint64_t& frame_size, int& sync_state, int& size_state);

// 0 when a frame was delivered, 1 when more data is needed. consumed is the number of window bytes
// the caller may drop; the window itself is not moved.
int ac4_next_frame(ac4_sync_context& context, const ac4_window& window, std::uint64_t& consumed,
                   ac4_sync_frame& frame);

// Reads fs_index and frame_rate_index from the head of a TOC, moves the context's clock on by one
// frame and brings its frame duration up to date. 0 for a usable head, 1 otherwise.
int ac4_peek_toc_timing(ac4_sync_context& context, const std::uint8_t* bytes, std::size_t size);

// CRC-16 with the generator x^16 + x^15 + x^2 + 1, top bit first, from the given start value.
std::uint16_t ac4_crc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc = 0);

// Field reads as signed values, the form the walkers and metadata readers work with.
namespace Ac4Read {
inline std::int32_t Bits(ac4_bit_reader& r, int n)
{
    return static_cast<std::int32_t>(ac4_read_bits(r, n));
}

inline std::int32_t Flag(ac4_bit_reader& r)
{
    return static_cast<std::int32_t>(ac4_read_flag(r));
}

inline bool Overrun(const ac4_bit_reader& r)
{
    return r.bits_left < 0;
}
}  // namespace Ac4Read
