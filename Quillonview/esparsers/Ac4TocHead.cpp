/*
 * Reads the opening bits of an AC-4 table of contents and turns the rate signalling in them into a
 * bit-rate range. ac4_read_toc_head takes the fields in bit-stream order and passes the frame
 * size, wait count and br_code to ac4_estimate_bitrate, which works from a cycle of codes, a
 * sliding window narrowed by those codes, or an average of near-equal sizes, depending on the
 * mode. What is remembered between frames sits in the caller's ac4_bitrate_estimator, so the
 * frames of one stream must come in order with the same estimator.
 */
#include "Quillonview/esparsers/Ac4TocHead.h"

namespace {

// 2^(1/3^k) for k = 0..8, 28 fraction bits.
constexpr std::uint32_t kRoot[9] = {0x20000000u, 0x1428A2FAu, 0x1147ECB9u, 0x106A83AEu, 0x1023338Fu,
                                    0x100BB34Au, 0x1003E57Bu, 0x10014C63u, 0x10006EC9u};

std::uint32_t MulQ28(std::uint32_t a, std::uint32_t b)
{
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(a) * b) >> 28);
}

// 0 continuous, 1 one frame lost, 2 repeated, 3 broken.
int SequenceClass(std::int32_t c, std::int32_t p)
{
    // A counter of 0 counts as a break even when it repeats, so this test must come before the
    // equality test.
    if (c == 0) {
        return 3;
    }
    if (c == p) {
        return 2;
    }
    if (p == 1020 && c == 1) {
        return 0;
    }
    // The starting value 2000 ends up here, so the first frame of a fresh estimator counts as
    // broken.
    if (p > 1020 || c > 1020) {
        return 3;
    }
    if ((p == 1020 && c == 2) || c == p + 2 || (p == 1019 && c == 1)) {
        return 1;
    }
    if (c == p + 1) {
        return 0;
    }
    return 3;
}

// Learns the run of br_code values between two codes of 3. Codes 0 to 2 are stored the first time
// round and compared after that; a mismatch, or a 3 that comes too early, throws the learned run
// away.
void UpdateCycle(ac4_bitrate_estimator& e, std::int32_t code)
{
    if (code == 3) {
        if (e.phase == 0) {
            e.phase = 1;
            e.code_index = 0;
            return;
        }
        if (e.code_count == 0) {
            ac4_estimator_reset(e);
            e.phase = 1;
            e.code_index = 0;
            return;
        }
        // The reset also sets code_count to 0, so the next test fails and cycle_incomplete stays 1
        // until a full cycle is learned again.
        if (e.code_index < e.code_count) {
            ac4_estimator_reset(e);
            e.phase = 1;
        }
        if (e.code_count > 0) {
            e.cycle_incomplete = 0;
        }
        e.code_index = 0;
        return;
    }
    if (e.phase != 1) {
        return;
    }
    if (e.code_index < e.code_count) {
        if (code != e.codes[e.code_index]) {
            ac4_estimator_reset(e);
        }
    } else if (e.code_count < 8) {
        e.codes[e.code_count++] = code;
        // The factor is 2 to the power of the sum of codes[i] / 3^(i+1), the codes being base-3
        // digits after the point. Codes 1, 2 give 2^(1/3 + 2/9), about 1.47.
        std::uint32_t f = 1u << 28;
        for (int i = 0; i < e.code_count; ++i) {
            for (int k = 0; k < e.codes[i]; ++k) {
                f = MulQ28(f, kRoot[i + 1]);
            }
        }
        e.factor = f;
    }
    ++e.code_index;
}

void Append(ac4_bitrate_estimator& e, std::uint32_t size, std::int32_t wait)
{
    if (e.history_count == 18) {
        for (int i = 1; i < 18; ++i) {
            e.history[i - 1] = e.history[i];
        }
        --e.history_count;
    }
    e.history[e.history_count++] = {size, wait};
}

ac4_estimate Windowed(const ac4_bitrate_estimator& e, const ac4_estimator_input& in)
{
    const ac4_estimate none = {1, 0, 0};
    const std::int32_t n = e.history_count;
    if (n < 1) {
        return none;
    }
    std::uint64_t d = 0;
    // Entry 0 only marks the start of the window through its wait value; its bytes are not
    // counted.
    for (int i = 1; i < n; ++i) {
        d += e.history[i].size;
    }
    const std::int32_t w0 = e.history[0].wait;
    const std::int32_t w = in.wait_minus1;
    const bool high = in.frame_rate_index >= 10 && in.frame_rate_index <= 12;
    // The window length in frame periods is the frames after the first plus the drop in wait: six
    // entries with wait falling from 3 to 1 give 5 + 2 = 7. For indices 10 to 12 a wait step
    // counts as two frames.
    const std::int32_t span = high ? (n - 1) + 2 * (w0 - w) : (n - 1) + (w0 - w);
    const std::int32_t margin = high ? 2 : 1;
    if (span < (high ? 7 : 4)) {
        return none;
    }
    const std::uint32_t x = static_cast<std::uint32_t>((d * ac4_rate_factor(in.fs_index, in.frame_rate_index)) >> 22);
    std::uint32_t upper = x / static_cast<std::uint32_t>(span - margin);
    std::uint32_t lower = x / static_cast<std::uint32_t>(span + margin);
    if (lower < 1000) {
        lower = 1000;
    }
    // k is the whole part of log2(lower / 1000): a lower bound of 200000 gives k = 7 and p =
    // 128000.
    int k = 0;
    for (std::uint32_t q = lower / 1000; q > 1; q >>= 1) {
        ++k;
    }
    const std::uint32_t p = 1000u << k;
    const std::uint32_t m = static_cast<std::uint32_t>((static_cast<std::uint64_t>(p) * e.factor) >> 28);
    // The known codes allow the band from m to m2 and the same band one octave higher. With no
    // codes it is a full octave, as kRoot[0] is 2. A single code 1 with p = 128000 gives about
    // 161270 to 203187.
    const std::uint32_t m2 = MulQ28(m, kRoot[e.code_count]);
    const std::uint64_t m2x2 = 2ull * m2;
    const std::uint64_t mx2 = 2ull * m;
    if (upper < m || (m2 < lower && upper < mx2) || m2x2 < lower) {
        return none;
    }
    if (m2 < lower) {
        if (lower < mx2) {
            lower = static_cast<std::uint32_t>(mx2);
        }
        if (upper > m2x2) {
            upper = static_cast<std::uint32_t>(m2x2);
        }
    } else {
        if (mx2 <= upper) {
            return none;
        }
        if (lower < m) {
            lower = m;
        }
        if (upper > m2) {
            upper = m2;
        }
    }
    return {0, lower, upper};
}

// Averages the whole history and returns the rates for a total one byte smaller and one byte
// larger. One 1000-byte frame at 25 frames per second gives 199800 to 200200. The history must not
// be empty, since n is a divisor.
ac4_estimate ConstantRate(const ac4_bitrate_estimator& e, const ac4_estimator_input& in)
{
    const std::uint32_t n = static_cast<std::uint32_t>(e.history_count);
    std::uint32_t t = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        t += e.history[i].size;
    }
    const std::uint64_t f = ac4_rate_factor(in.fs_index, in.frame_rate_index);
    const auto bound = [&](std::uint32_t fourT) {
        const std::uint32_t product = static_cast<std::uint32_t>((static_cast<std::uint64_t>(fourT) * f) >> 22);
        return (product / n + 2) >> 2;
    };
    return {0, bound(4 * t - 4), bound(4 * t + 4)};
}

}  // namespace

void ac4_estimator_reset(ac4_bitrate_estimator& e)
{
    // The mode has to survive because ac4_read_toc_head reports it again for frames that carry no
    // wait_frames.
    const std::int32_t mode = e.mode;
    const std::int32_t codeIndex = e.code_index;
    e = ac4_bitrate_estimator();
    e.mode = mode;
    e.code_index = codeIndex;
}

std::uint64_t ac4_rate_factor(std::int32_t fs_index, std::int32_t frame_rate_index)
{
    // 8 bits times the frames per second: 8 x 48000 (or 44100) x 5 over five times the samples.
    static constexpr std::uint64_t kFiveTimesSamples[14] = {10010, 10000, 9600, 8008, 8000, 5005, 5000,
                                                            4800,  4004,  4000, 2400, 2002, 2000, 10240};
    if (frame_rate_index < 0 || frame_rate_index > 13) {
        return 0;
    }
    if (fs_index == 0) {
        return (8ull * 44100 << 22) / 2048;
    }
    return (8ull * 48000 * 5 << 22) / kFiveTimesSamples[frame_rate_index];
}

ac4_estimate ac4_estimate_bitrate(ac4_bitrate_estimator& e, const ac4_estimator_input& in)
{
    ac4_estimate out = {1, 0, 0};
    // Classified before any reset, which would replace the previous counter with 2000.
    const int cls = SequenceClass(in.sequence_counter, e.prev_sequence_counter);
    if (!in.b_wait_frames) {
        // Only mode 2, where the rate follows from the codes alone, carries a valid range over
        // frames without wait_frames; otherwise the estimator starts again.
        if (e.prev_mode != 2) {
            ac4_estimator_reset(e);
            return out;
        }
        if (e.last_status == 0) {
            out = {0, e.last_min, e.last_max};
        }
        e.prev_sequence_counter = in.sequence_counter;
        return out;
    }
    if (in.mode != e.prev_mode) {
        ac4_estimator_reset(e);
    }
    // After one lost frame the history starts afresh, but a valid range is carried over the reset
    // as held and reported until a new valid one replaces it. A range already held does not
    // survive a second gap.
    if (cls == 1) {
        const bool taken = e.last_status == 0;
        const std::uint32_t lo = e.last_min;
        const std::uint32_t hi = e.last_max;
        ac4_estimator_reset(e);
        if (taken) {
            e.last_status = 2;
            e.last_min = lo;
            e.last_max = hi;
            out = {2, lo, hi};
        }
    } else if (cls == 2) {
        if (e.last_status == 0) {
            out = {0, e.last_min, e.last_max};
        }
        return out;
    } else if (cls == 3) {
        ac4_estimator_reset(e);
    }
    if (in.mode == 3) {
        UpdateCycle(e, in.br_code);
        Append(e, in.frame_size, in.wait_minus1);
        out = Windowed(e, in);
    } else if (in.mode == 4) {
        // Two frame sizes one byte apart may alternate. 800, 801, 800 keeps the history, while a
        // following 802 matches neither and restarts it from that frame.
        if (e.size_track_state == 0) {
            e.size_a = in.frame_size;
            e.size_track_state = 1;
        } else if (e.size_track_state == 1 && in.frame_size != e.size_a) {
            const std::uint32_t diff = in.frame_size > e.size_a ? in.frame_size - e.size_a : e.size_a - in.frame_size;
            if (diff == 1) {
                e.size_b = in.frame_size;
                e.size_track_state = 2;
            } else {
                ac4_estimator_reset(e);
                e.size_track_state = 1;
                e.size_a = in.frame_size;
            }
        } else if (e.size_track_state == 2 && in.frame_size != e.size_a && in.frame_size != e.size_b) {
            ac4_estimator_reset(e);
            e.size_track_state = 1;
            e.size_a = in.frame_size;
        }
        Append(e, in.frame_size, in.wait_minus1);
        out = ConstantRate(e, in);
    } else if (in.mode == 2) {
        UpdateCycle(e, in.br_code);
        if (e.cycle_incomplete == 0) {
            // The codes form a base-3 number d; its low two bits choose a multiplier of 4 to 7 and
            // the rest a power of two. Codes 0, 1, 2 give d = 5, then (1 + 4) << 1 = 10 and a rate
            // of 40000.
            std::uint32_t d = 0;
            for (int i = 0; i < e.code_count; ++i) {
                d = d * 3 + static_cast<std::uint32_t>(e.codes[i]);
            }
            const std::uint32_t rate = (((d & 3) + 4) << ((d >> 2) & 31)) * 4000u;
            out = {0, rate, rate};
        }
    }
    if (out.status == 0) {
        e.last_status = 0;
        e.last_min = out.min;
        e.last_max = out.max;
    } else if (e.last_status == 2) {
        out = {2, e.last_min, e.last_max};
    }
    e.prev_sequence_counter = in.sequence_counter;
    e.prev_mode = in.mode;
    return out;
}

int ac4_read_toc_head(ac4_bit_reader& r, ac4_bitrate_estimator& estimator, std::uint32_t frame_size,
                      ac4_toc_head& head, std::uint32_t& payload_base)
{
    head = ac4_toc_head();
    payload_base = 0;
    head.bitstream_version = static_cast<std::int32_t>(ac4_read_bits(r, 2));
    if (head.bitstream_version > 2) {
        return 3;
    }
    head.sequence_counter = static_cast<std::int32_t>(ac4_read_bits(r, 10));
    const std::int32_t bWait = static_cast<std::int32_t>(ac4_read_flag(r));
    std::int32_t waitFrames = 0;
    std::int32_t brCode = 0;
    if (bWait) {
        waitFrames = static_cast<std::int32_t>(ac4_read_bits(r, 3));
        // A wait of 0 has no br_code after it, so reading one here would shift every later field.
        // 7 selects the mode that uses codes alone, 1 to 6 the sliding window.
        if (waitFrames == 0) {
            estimator.mode = 4;
            head.wait_count = 1;
        } else {
            brCode = static_cast<std::int32_t>(ac4_read_bits(r, 2));
            head.br_code_stored = brCode + 16;
            estimator.mode = waitFrames == 7 ? 2 : 3;
            head.wait_count = waitFrames == 7 ? 8 : waitFrames + 1;
        }
    }
    head.bitrate_estimation_mode = estimator.mode;
    head.fs_index = static_cast<std::int32_t>(ac4_read_bits(r, 1));
    head.frame_rate_index = static_cast<std::int32_t>(ac4_read_bits(r, 4));
    // Tested before the estimator runs, so a frame with a bad index never enters its history.
    if (head.frame_rate_index > 13 || (head.fs_index == 0 && head.frame_rate_index != 13)) {
        return 2;
    }
    const ac4_estimate est = ac4_estimate_bitrate(
        estimator, {head.frame_rate_index, head.fs_index, frame_size, brCode, waitFrames - 1, bWait,
                    head.sequence_counter, estimator.mode});
    static constexpr ac4_bitrate_estimation_status kStatus[3] = {AC4_BITRATE_VALID, AC4_BITRATE_UNAVAILABLE,
                                                                 AC4_BITRATE_HELD};
    head.bitrate_estimation_status = kStatus[est.status];
    head.bitrate_min = est.min;
    head.bitrate_max = est.max;
    head.b_iframe_global = static_cast<std::int32_t>(ac4_read_flag(r));
    if (ac4_read_flag(r)) {
        head.n_presentations = 1;
    } else if (ac4_read_flag(r)) {
        std::uint32_t more = 0;
        if (ac4_variable_bits(r, 2, more) == 0 || more + 2 >= 512) {
            return 2;
        }
        head.n_presentations = static_cast<std::int32_t>(more + 2);
    }
    if (ac4_read_flag(r)) {
        const std::uint32_t minus1 = ac4_read_bits(r, 5);
        // 31 is an escape: 30 gives a base of 31, while 31 with an extension of 4 gives 36.
        if (minus1 == 31) {
            std::uint32_t extra = 0;
            ac4_variable_bits(r, 3, extra);
            payload_base = 32 + extra;
        } else {
            payload_base = minus1 + 1;
        }
    }
    if (head.bitstream_version < 2) {
        return 0;
    }
    if (ac4_read_flag(r)) {
        head.short_program_id = static_cast<std::int32_t>(ac4_read_bits(r, 16));
        head.program_id_kind = 1;
        if (ac4_read_flag(r)) {
            head.program_id_kind = 2;
            for (auto& b : head.program_uuid) {
                b = static_cast<std::uint8_t>(ac4_read_bits(r, 8));
            }
        }
    }
    return 0;
}
