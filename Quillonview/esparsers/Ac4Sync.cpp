/*
 * Turns a window of bytes into timed sync frames, on top of a bit reader that may run past its end
 * without touching memory there. ac4_next_frame drives the work: ac4_find_sync locates a sync word
 * and decodes the size, ac4_crc16 checks the bytes, and ac4_peek_toc_timing reads the rate from
 * the raw frame and moves the clock. The context carries clock, duration and error latch from call
 * to call, so the caller must drop the consumed bytes before calling again.
 */
#include "Quillonview/esparsers/Ac4Sync.h"

#include <array>
#include <new>

// ---- Bit reader ----

namespace {

// Stays constant for a reader, because reads and moves change the position and bits_left by
// opposite amounts, even past the end. Seeks and rewinds rely on this to rebuild bits_left after
// an overrun.
std::int64_t TotalBits(const ac4_bit_reader& r)
{
    return ac4_bit_position(r) + r.bits_left;
}

// Moves the position by n bits without reading (n >= 0). The position is an offset, so that a
// reader run past its end (or over no data at all) never forms an out-of-range pointer.
void Advance(ac4_bit_reader& r, std::uint32_t n)
{
    // With bit_offset 6 and n 5 the sum is 11: one byte further, bit_offset 3.
    const std::uint64_t bits = r.bit_offset + static_cast<std::uint64_t>(n);
    r.byte += static_cast<std::int64_t>(bits >> 3);
    r.bit_offset = static_cast<std::uint32_t>(bits & 7);
}

// Reads n bits that are known to be in the buffer.
std::uint32_t ReadPresent(ac4_bit_reader& r, int n)
{
    std::uint32_t value = 0;
    while (n > 0) {
        // Takes at most the rest of the current byte per pass. Five bits from bit_offset 6 come as
        // the low two bits of this byte, then the top three of the next.
        const int inByte = 8 - static_cast<int>(r.bit_offset);
        const int take = n < inByte ? n : inByte;
        const std::uint32_t byte = r.start[r.byte];
        value = (value << take) | ((byte >> (inByte - take)) & ((1u << take) - 1u));
        r.bit_offset += static_cast<std::uint32_t>(take);
        if (r.bit_offset == 8) {
            r.bit_offset = 0;
            ++r.byte;
        }
        n -= take;
    }
    return value;
}

}  // namespace

void ac4_reader_init(ac4_bit_reader& reader, const std::uint8_t* data, std::size_t size)
{
    reader.start = data;
    reader.byte = 0;
    reader.bit_offset = 0;
    const std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
    // bits_left is a signed 32-bit count, so a larger buffer is cut to 0x7FFFFFFF bits and the
    // data beyond that counts as past the end.
    reader.bits_left = bits > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(bits);
}

std::uint32_t ac4_read_bits_unchecked(ac4_bit_reader& reader, int n)
{
    reader.bits_left -= n;
    return ReadPresent(reader, n);
}

std::uint32_t ac4_read_bits(ac4_bit_reader& reader, int n)
{
    if (reader.bits_left >= n) {
        return ac4_read_bits_unchecked(reader, n);
    }
    // With 3 bits left and n 8, the three bits are read and shifted up by 5, and bits_left becomes
    // -5. Once bits_left is zero or less, present is 0 and the buffer is not touched.
    const int present = reader.bits_left > 0 ? reader.bits_left : 0;
    const std::uint32_t high = ReadPresent(reader, present);
    Advance(reader, static_cast<std::uint32_t>(n - present));
    reader.bits_left -= n;
    return high << (n - present);
}

std::uint32_t ac4_read_flag(ac4_bit_reader& reader)
{
    if (reader.bits_left <= 0) {
        Advance(reader, 1);
        --reader.bits_left;
        return 0;
    }
    return ac4_read_bits_unchecked(reader, 1);
}

int ac4_skip_bits(ac4_bit_reader& reader, std::int64_t n)
{
    if (n >= 0) {
        // After an overrun bits_left is negative, so even a move by 0 bits fails here; only a
        // backward move can recover.
        if (n > reader.bits_left) {
            return 1;
        }
        Advance(reader, static_cast<std::uint32_t>(n));
        reader.bits_left -= static_cast<std::int32_t>(n);
        return 0;
    }
    const std::int64_t position = ac4_bit_position(reader) + n;
    if (position < 0) {
        return 1;
    }
    const std::int64_t total = TotalBits(reader);
    reader.byte = position >> 3;
    reader.bit_offset = static_cast<std::uint32_t>(position & 7);
    reader.bits_left = static_cast<std::int32_t>(total - position);
    return 0;
}

int ac4_variable_bits(ac4_bit_reader& reader, int n, std::uint32_t& value)
{
    std::uint32_t v = 0;
    int used = 0;
    for (;;) {
        // With n 2, the groups 01 (more) and 10 (last) give 1, then (1 << 2) + 4 = 8, then 10,
        // with 6 bits used. Adding 1 << n gives each length its own range: one group covers 0 to
        // 3, two cover 4 to 19.
        v += ac4_read_bits(reader, n);
        const std::uint32_t more = ac4_read_flag(reader);
        used += n + 1;
        if (!more) {
            value = v;
            return used;
        }
        // Stops before another group could take the bits used past 32. A result of 0 is
        // unambiguous, since success returns at least n + 1. Running off the end is not reported
        // here: the flag reads 0 and ends the loop, so callers must look at bits_left.
        if (used > 31 - n) {
            value = 0;
            return 0;
        }
        v = (v << n) + (1u << n);
    }
}

std::int64_t ac4_bit_position(const ac4_bit_reader& reader)
{
    return reader.byte * 8 + reader.bit_offset;
}

void ac4_seek_bits(ac4_bit_reader& reader, std::int64_t position)
{
    // Measured from the whole buffer, so a reader that has overrun can still seek back. A refused
    // seek is silent.
    const std::int64_t left = TotalBits(reader) - position;
    if (position < 0 || left < 0) {
        return;
    }
    reader.byte = position >> 3;
    reader.bit_offset = static_cast<std::uint32_t>(position & 7);
    reader.bits_left = static_cast<std::int32_t>(left);
}

// ---- CRC ----

namespace {

constexpr std::array<std::uint16_t, 256> MakeCrcTable()
{
    std::array<std::uint16_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i << 8;
        for (int b = 0; b < 8; ++b) {
            // Bits shifted above bit 15 are left in place; they do not affect the test and the
            // cast to 16 bits drops them.
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) : (crc << 1);
        }
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

std::uint16_t ac4_crc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc)
{
    for (std::size_t i = 0; i < size; ++i) {
        // The data byte enters at the low end of the register, so a message reaches its final
        // remainder only after two more bytes. Run over a message and its CRC word together, from
        // 0, the result is 0 for a match: 01 80 05 gives 0x0001, 0x0180, 0.
        crc = static_cast<std::uint16_t>(((crc << 8) & 0xFFFF) ^ kCrcTable[crc >> 8] ^ data[i]);
    }
    return crc;
}

// ---- Sync search ----

ac4_sync_context* ac4_sync_open(void* memory, std::size_t size)
{
    if (memory == nullptr || size < kAc4SyncContextBytes) {
        return nullptr;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    // Rounds up by at most 7 bytes, which the 8 spare bytes in kAc4SyncContextBytes cover. The
    // result may differ from memory, so the owner must keep its own pointer to release the block.
    const std::uintptr_t aligned = (address + 7) & ~static_cast<std::uintptr_t>(7);
    return new (reinterpret_cast<void*>(aligned)) ac4_sync_context();
}

int ac4_find_sync(ac4_window& window, std::uint64_t& frame_size, int& sync_state, int& size_state)
{
    int s = 0;
    std::uint64_t i = 0;
    while (i < window.size) {
        const std::uint8_t b = window.data[i++];
        if (s == 1) {
            if (b == 0x40 || b == 0x41) {
                s = b == 0x40 ? 2 : 3;
                break;
            }
            // The byte that breaks a match may itself start a sync word: AC AC 40 is found at the
            // second AC.
            s = b == 0xAC ? 1 : 0;
        } else {
            s = b == 0xAC ? 1 : 0;
        }
    }
    sync_state = s;
    size_state = 0;
    frame_size = 0;
    if (s == 0) {
        // Nothing here can begin a sync word, so the whole window is given up.
        window.data += window.size;
        window.size = 0;
        return 1;
    }
    // Keep the lone 0xAC, or start the window at the sync word.
    const std::uint64_t keep = s == 1 ? 1 : 2;
    window.data += i - keep;
    window.size -= i - keep;
    if (s == 1 || window.size <= 2) {
        return 1;
    }
    int t = 0;
    std::uint64_t size = 0;
    // States 0, 1, 2 read the 16-bit size; FF FF is the escape to a 24-bit size through 3, 4, 5,
    // 6, 7. FF 12 ends in state 2 with 0xFF12, while FF FF 01 00 00 ends in state 7 with 65536. If
    // the window ends earlier, frame_size holds a partial value and the result is 1.
    for (std::uint64_t k = 2; k < window.size && t != 2 && t != 7; ++k) {
        const std::uint64_t b = window.data[k];
        switch (t) {
            case 0:
                if (b == 0xFF) {
                    size = 0xFF00;
                    t = 3;
                } else {
                    size = b << 8;
                    t = 1;
                }
                break;
            case 1: size += b; t = 2; break;
            case 3:
                if (b == 0xFF) {
                    size = 0;
                    t = 4;
                } else {
                    size = 0xFF00 + b;
                    t = 2;
                }
                break;
            case 4: size = b << 16; t = 5; break;
            case 5: size += b << 8; t = 6; break;
            case 6: size += b; t = 7; break;
            default: break;
        }
    }
    size_state = t;
    frame_size = size;
    return (t == 2 || t == 7) ? 0 : 1;
}

// ---- Frame clock ----

namespace {

// Five times the samples per frame of each frame_rate_index.
constexpr std::uint64_t kFiveTimesSamples[14] = {10010, 10000, 9600, 8008, 8000, 5005, 5000,
                                                 4800,  4004,  4000, 2400, 2002, 2000, 10240};

void AddTicks(ac4_ticks& clock, const ac4_ticks& add)
{
    // Summed in 64 bits so that the carry out of the fraction reaches the whole ticks.
    const std::uint64_t fraction = static_cast<std::uint64_t>(clock.fraction) + add.fraction;
    clock.fraction = static_cast<std::uint32_t>(fraction);
    clock.whole += add.whole + (fraction >> 32);
}

std::uint64_t Rounded(const ac4_ticks& t)
{
    return t.whole + (t.fraction >= 0x80000000u ? 1 : 0);
}

}  // namespace

int ac4_peek_toc_timing(ac4_sync_context& context, const std::uint8_t* bytes, std::size_t size)
{
    ac4_bit_reader r;
    ac4_reader_init(r, bytes, size);
    // The value 3 is extended by 2-bit groups, each followed by a continue flag. Only their length
    // matters here, to reach the fields behind them.
    if (ac4_read_bits(r, 2) == 3) {
        while (r.bits_left > 0) {
            ac4_read_bits(r, 2);
            if (!ac4_read_flag(r)) {
                break;
            }
        }
    }
    ac4_read_bits(r, 10);  // sequence_counter
    if (ac4_read_flag(r)) {
        if (ac4_read_bits(r, 3) != 0 && r.bits_left >= 2) {
            ac4_read_bits(r, 2);  // br_code
        }
    }
    const std::uint32_t fsIndex = ac4_read_bits(r, 1);
    const std::uint32_t rateIndex = ac4_read_bits(r, 4);
    // The rate table has 14 entries. An unusable head leaves the stored indexes alone, so the
    // lookup below stays in range and the clock runs on at the last known rate.
    const bool usable = r.bits_left >= 0 && rateIndex <= 13;
    bool changed = false;
    if (usable) {
        changed = static_cast<std::uint32_t>(context.fs_index) != fsIndex ||
                  static_cast<std::uint32_t>(context.frame_rate_index) != rateIndex;
        context.fs_index = static_cast<std::int16_t>(fsIndex);
        context.frame_rate_index = static_cast<std::int16_t>(rateIndex);
    }
    // Adds the previous frame's duration before it is replaced, which makes the clock the start of
    // this frame. On a fresh context the duration is still zero, so the first frame starts at 0.
    AddTicks(context.clock, context.frame_duration);
    // A new timescale alone does not refresh the duration; recompute must be set with it.
    if (context.recompute || changed) {
        const std::uint64_t scaled = static_cast<std::uint64_t>(context.timescale) *
                                     kFiveTimesSamples[context.frame_rate_index];
        // Five times 48000 or 44100, matching the factor in the table. Index 3 at 48 kHz and 90000
        // ticks gives 8008 * 90000 / 240000 = 3003 ticks.
        const std::uint64_t d = context.fs_index == 1 ? 240000 : 220500;
        context.frame_duration.whole = scaled / d;
        context.frame_duration.fraction = static_cast<std::uint32_t>(((scaled % d) << 32) / d);
        context.recompute = 0;
    }
    return usable ? 0 : 1;
}

// ---- Next frame ----

int ac4_next_frame(ac4_sync_context& context, const ac4_window& window, std::uint64_t& consumed,
                   ac4_sync_frame& frame)
{
    consumed = 0;
    if (window.size == 0) {
        return 1;
    }
    ac4_window copy = window;
    std::uint64_t frameSize = 0;
    int syncState = 0;
    int sizeState = 0;
    std::uint64_t header = 0;
    std::uint64_t total = 0;
    for (;;) {
        if (ac4_find_sync(copy, frameSize, syncState, sizeState) != 0) {
            // Covers skipped garbage and rejected sync words, but keeps a lone 0xAC or an
            // unfinished header for the next call.
            consumed = window.size - copy.size;
            return 1;
        }
        header = sizeState == 7 ? 7 : 4;
        total = header + frameSize + (syncState == 3 ? 2 : 0);
        // A context whose max_frame_size is still 0 rejects each sync word, as total is at least
        // 4.
        if (total <= context.max_frame_size) {
            break;
        }
        // Too big to be real: take the sync word for a false one, but let the clock move on.
        if (copy.size > header) {
            ac4_peek_toc_timing(context, copy.data + header, static_cast<std::size_t>(copy.size - header));
        }
        copy.data += 2;
        copy.size -= 2;
        context.error_seen = 1;
    }
    consumed = window.size - copy.size;
    // Returns before the clock is touched, so retrying with more data counts the frame once.
    if (copy.size < total) {
        return 1;
    }
    if (copy.size > total) {
        const std::uint8_t* after = copy.data + total;
        const std::uint64_t rest = copy.size - total;
        // Garbage after the frame only sets the latch; the frame is still delivered. A single
        // following byte can be checked for 0xAC only.
        const bool clean = rest == 1 ? after[0] == 0xAC
                                     : (after[0] == 0xAC && (after[1] == 0x40 || after[1] == 0x41));
        if (!clean) {
            context.error_seen = 1;
        }
    }
    frame.frame_error = 0;
    // Covers the size field, the raw frame and the CRC word, but not the sync word.
    if (syncState == 3 && ac4_crc16(copy.data + 2, static_cast<std::size_t>(total - 2)) != 0) {
        frame.frame_error = 1;
    }
    frame.sync_kind = syncState;
    if (ac4_peek_toc_timing(context, copy.data + header, static_cast<std::size_t>(frameSize)) != 0) {
        frame.frame_error = 1;
    }
    context.error_seen |= frame.frame_error;
    frame.timescale = context.timescale;
    // Duration and pts are rounded separately from exact values, so errors do not add up. At
    // 4179.59 ticks per frame the duration is 4180, and pts runs 0, 4180, 8359.
    frame.duration = static_cast<std::uint32_t>(Rounded(context.frame_duration));
    frame.pts = Rounded(context.clock);
    frame.error_seen = context.error_seen;
    if (context.deliver_whole_frame) {
        // Points into the caller's window, so the frame must be used before those bytes are moved
        // or overwritten.
        frame.data = copy.data;
        frame.size = total;
    } else {
        frame.data = copy.data + header;
        frame.size = frameSize;
    }
    // A damaged frame is still delivered, but only its sync word is consumed: its size may be
    // wrong, and the next search can then find a real sync word inside it.
    consumed += frame.frame_error ? 2 : total;
    return 0;
}
