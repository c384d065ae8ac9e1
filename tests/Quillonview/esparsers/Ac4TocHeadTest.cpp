// The head of the AC-4 table of contents and the bit-rate estimator across frames.

#include "EsTestSupport.h"

#include "Quillonview/esparsers/Ac4TocHead.h"

#include <gtest/gtest.h>

namespace Ac4TocHeadTestLocal {

namespace {

using namespace EsTest;
using Bytes = std::vector<std::uint8_t>;

// Builds AC-4 table-of-contents heads bit by bit and checks what ac4_read_toc_head makes of them:
// the decoded fields, and the bit rate an ac4_bitrate_estimator derives over several frames. A
// test fills in HeadFields, Head turns them into bytes, and Read runs these through a new bit
// reader. The estimator belongs to the test and is passed by reference, so successive reads with
// it act as successive frames of a stream. The sequence counter therefore has to go up by one
// between reads, with 1 after 1020, unless a loss or repeat is wanted.
struct HeadFields {
    int version = 1;
    int sequence = 1;
    int waitFrames = -1;  // -1: b_wait_frames 0
    int brCode = 0;
    int fsIndex = 1;
    int rateIndex = 2;
    int iframe = 1;
    int presentations = 1;  // 0, 1, or more (coded with variable_bits(2))
    // The coded 5-bit value; the base read back is one higher, so 6 gives 7. At 31 Head adds an
    // escape value.
    int payloadBaseMinus1 = -1;
    int programId = -1;     // version 2: -1 none
    bool uuid = false;
};

// Splits the value from the low end and writes the groups in reverse, each followed by a bit that
// is 1 while more come. With n = 2, 6 gives the low group 2 and then 6 / 4 - 1 = 0, so the stream
// holds 0, 1, 2, 0; read back, (0 + 1) x 4 + 2 is 6.
void PutVariableBits(BitWriter& w, std::uint32_t value, int n)
{
    // Groups from the top: each continuation adds (1 << n) to the value seen so far.
    std::uint32_t groups[16];
    int count = 0;
    for (;;) {
        // Sixteen slots hold any 32-bit value for n of 2 or more, which covers the widths used
        // here.
        groups[count++] = value & ((1u << n) - 1);
        if (value < (1u << n)) {
            break;
        }
        value = (value >> n) - 1;
    }
    for (int i = count - 1; i >= 0; --i) {
        w.Put(groups[i], n).Put(i > 0 ? 1 : 0, 1);
    }
}

// Fields whose presence flag is 0 are left out, so a wrong condition here would shift all the bits
// after it. No range is checked, which lets a test write version 3 or rate index 14.
Bytes Head(const HeadFields& f)
{
    BitWriter w;
    w.Put(static_cast<std::uint64_t>(f.version), 2).Put(static_cast<std::uint64_t>(f.sequence), 10);
    w.Put(f.waitFrames >= 0 ? 1 : 0, 1);
    if (f.waitFrames >= 0) {
        w.Put(static_cast<std::uint64_t>(f.waitFrames), 3);
        if (f.waitFrames > 0) {
            w.Put(static_cast<std::uint64_t>(f.brCode), 2);
        }
    }
    w.Put(static_cast<std::uint64_t>(f.fsIndex), 1).Put(static_cast<std::uint64_t>(f.rateIndex), 4);
    w.Put(static_cast<std::uint64_t>(f.iframe), 1);
    w.Put(f.presentations == 1 ? 1 : 0, 1);
    // A count of 1 is a lone 1 bit. Otherwise 0 0 means none and 0 1 means two or more, followed
    // by count - 2: 511 is coded as 509, in five groups.
    if (f.presentations != 1) {
        w.Put(f.presentations > 1 ? 1 : 0, 1);
        if (f.presentations > 1) {
            PutVariableBits(w, static_cast<std::uint32_t>(f.presentations - 2), 2);
        }
    }
    w.Put(f.payloadBaseMinus1 >= 0 ? 1 : 0, 1);
    if (f.payloadBaseMinus1 >= 0) {
        w.Put(static_cast<std::uint64_t>(f.payloadBaseMinus1), 5);
        if (f.payloadBaseMinus1 == 31) {
            // The extension is fixed at 5, so the base becomes 31 + 1 + 5 = 37.
            PutVariableBits(w, 5, 3);
        }
    }
    if (f.version >= 2) {
        w.Put(f.programId >= 0 ? 1 : 0, 1);
        if (f.programId >= 0) {
            w.Put(static_cast<std::uint64_t>(f.programId), 16).Put(f.uuid ? 1 : 0, 1);
            if (f.uuid) {
                for (int i = 0; i < 16; ++i) {
                    w.Put(static_cast<std::uint64_t>(0xA0 + i), 8);
                }
            }
        }
    }
    Bytes out = w.Done();
    out.resize(out.size() + 4, 0);
    return out;
}

struct HeadResult {
    int result;
    ac4_toc_head head;
    std::uint32_t payloadBase;
};

// The estimator takes the frame's length from frameSize, not from the few bytes Head builds, so a
// test can claim 1000 bytes without making them.
HeadResult Read(ac4_bitrate_estimator& e, const HeadFields& f, std::uint32_t frameSize = 1000)
{
    const Bytes bytes = Head(f);
    ac4_bit_reader r;
    ac4_reader_init(r, bytes.data(), bytes.size());
    HeadResult out{};
    out.result = ac4_read_toc_head(r, e, frameSize, out.head, out.payloadBase);
    return out;
}

// ---- Head fields ----

TEST(Ac4TocHead, FieldsAndErrors)
{
    struct Case {
        const char* name;
        HeadFields f;
        // When this is not 0, the columns after it are not compared.
        int result;
        int presentations;
        std::uint32_t payloadBase;
        int programKind;
    };
    HeadFields base;
    auto with = [&](auto change) {
        HeadFields f = base;
        change(f);
        return f;
    };
    const Case cases[] = {
        {"single presentation", base, 0, 1, 0, 0},
        {"no presentations", with([](HeadFields& f) { f.presentations = 0; }), 0, 0, 0, 0},
        {"five presentations", with([](HeadFields& f) { f.presentations = 5; }), 0, 5, 0, 0},
        {"511 presentations", with([](HeadFields& f) { f.presentations = 511; }), 0, 511, 0, 0},
        {"512 presentations", with([](HeadFields& f) { f.presentations = 512; }), 2, 0, 0, 0},
        {"payload base 7", with([](HeadFields& f) { f.payloadBaseMinus1 = 6; }), 0, 1, 7, 0},
        {"payload base escape", with([](HeadFields& f) { f.payloadBaseMinus1 = 31; }), 0, 1, 37, 0},
        {"version 3", with([](HeadFields& f) { f.version = 3; }), 3, 0, 0, 0},
        {"44.1 kHz index 13", with([](HeadFields& f) { f.fsIndex = 0; f.rateIndex = 13; }), 0, 1, 0, 0},
        {"44.1 kHz index 2", with([](HeadFields& f) { f.fsIndex = 0; }), 2, 0, 0, 0},
        {"rate index 14", with([](HeadFields& f) { f.rateIndex = 14; }), 2, 0, 0, 0},
        {"version 2 without program id", with([](HeadFields& f) { f.version = 2; }), 0, 1, 0, 0},
        {"short program id", with([](HeadFields& f) { f.version = 2; f.programId = 0x1234; }), 0, 1, 0, 1},
        {"program uuid", with([](HeadFields& f) { f.version = 2; f.programId = 0x1234; f.uuid = true; }), 0, 1, 0, 2},
    };
    for (const Case& c : cases) {
        ac4_bitrate_estimator e;
        const HeadResult r = Read(e, c.f);
        EXPECT_EQ(r.result, c.result) << c.name;
        if (c.result != 0) {
            continue;
        }
        EXPECT_EQ(r.head.n_presentations, c.presentations) << c.name;
        EXPECT_EQ(r.payloadBase, c.payloadBase) << c.name;
        EXPECT_EQ(r.head.program_id_kind, c.programKind) << c.name;
        EXPECT_EQ(r.head.bitstream_version, c.f.version) << c.name;
        EXPECT_EQ(r.head.frame_rate_index, c.f.rateIndex) << c.name;
        EXPECT_EQ(r.head.b_iframe_global, 1) << c.name;
        // The short id is there with kind 2 as well, since the uuid comes in addition to it.
        if (c.programKind >= 1) {
            EXPECT_EQ(r.head.short_program_id, 0x1234) << c.name;
        }
        if (c.programKind == 2) {
            EXPECT_EQ(r.head.program_uuid[0], 0xA0) << c.name;
            EXPECT_EQ(r.head.program_uuid[15], 0xAF) << c.name;
        }
    }
}

TEST(Ac4TocHead, WaitFramesAndBrCode)
{
    struct Case {
        int waitFrames;
        int brCode;
        int waitCount;
        int brStored;
        int mode;
    };
    // wait_count is the coded wait_frames plus 1, or 0 without the flag, and a br_code that was
    // read is stored with 16 added: 3 and 2 give 4 and 18. The mode is 4 for wait_frames 0, 3 for
    // the 3 and 6 tried here, and 2 for 7.
    const Case cases[] = {{-1, 0, 0, 0, 0}, {0, 0, 1, 0, 4}, {3, 2, 4, 18, 3}, {6, 0, 7, 16, 3}, {7, 3, 8, 19, 2}};
    for (const Case& c : cases) {
        ac4_bitrate_estimator e;
        HeadFields f;
        f.waitFrames = c.waitFrames;
        f.brCode = c.brCode;
        const HeadResult r = Read(e, f);
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.head.wait_count, c.waitCount) << c.waitFrames;
        EXPECT_EQ(r.head.br_code_stored, c.brStored) << c.waitFrames;
        EXPECT_EQ(r.head.bitrate_estimation_mode, c.mode) << c.waitFrames;
    }
    // The mode is kept through frames without b_wait_frames.
    ac4_bitrate_estimator e;
    HeadFields f;
    f.waitFrames = 0;
    // Called only for its effect on the estimator, which must still report this mode for the next
    // frame.
    Read(e, f);
    f.waitFrames = -1;
    f.sequence = 2;
    EXPECT_EQ(Read(e, f).head.bitrate_estimation_mode, 4);
}

// ---- Bit-rate estimator ----

// Feeds frames with consecutive counters and returns the last head.
ac4_toc_head Feed(ac4_bitrate_estimator& e, HeadFields f, const std::vector<int>& brCodes, std::uint32_t size = 1000)
{
    ac4_toc_head last;
    for (int code : brCodes) {
        f.brCode = code;
        last = Read(e, f, size).head;
        // 1020 leads to 1, and 0 never comes up, which the estimator would take as a break. As f
        // is a copy, the caller's counter does not move.
        f.sequence = f.sequence % 1020 + 1;
    }
    return last;
}

TEST(Ac4Bitrate, SignalledRateFromTheBrCodeCycle)
{
    struct Case {
        std::vector<int> codes;
        std::uint32_t rate;  // 0: no estimate yet
    };
    // A 3 closes one cycle and opens the next; the digits between name the rate. Taken as base-3
    // numbers they rise with it: 0 is 16000, 1 is 20000, 1 0 (3) is 28000, 1 1 (4) is 32000 and 2
    // 2 (8) is 64000. An open cycle keeps the last rate valid while its digits match.
    const Case cases[] = {
        {{3, 1, 0, 3}, 28000},
        {{3, 1, 0, 3, 1, 0}, 28000},
        {{3, 1, 0}, 0},      // cycle not yet closed
        {{1, 0, 3, 1, 0}, 0},  // codes before the first 3 are ignored
        {{3, 0, 3}, 16000},
        {{3, 1, 3}, 20000},
        {{3, 1, 1, 3}, 32000},
        {{3, 2, 2, 3}, 64000},
        {{3, 1, 0, 3, 2}, 0},  // a changed digit drops the cycle
        {{3, 1, 0, 3, 2, 0, 3, 1, 0, 3}, 28000},  // and the next full cycle brings it back
    };
    for (const Case& c : cases) {
        ac4_bitrate_estimator e;
        HeadFields f;
        // This selects mode 2, where min and max are both the signalled rate, although the
        // 1000-byte frames would amount to 200000 bit/s.
        f.waitFrames = 7;
        const ac4_toc_head h = Feed(e, f, c.codes);
        if (c.rate == 0) {
            EXPECT_EQ(h.bitrate_estimation_status, AC4_BITRATE_UNAVAILABLE) << c.codes.size();
        } else {
            EXPECT_EQ(h.bitrate_estimation_status, AC4_BITRATE_VALID) << c.codes.size();
            EXPECT_EQ(h.bitrate_min, c.rate) << c.codes.size();
            EXPECT_EQ(h.bitrate_max, c.rate) << c.codes.size();
        }
    }
}

TEST(Ac4Bitrate, ConstantRateFromFrameSizes)
{
    ac4_bitrate_estimator e;
    HeadFields f;
    f.waitFrames = 0;
    ac4_toc_head h;
    for (int i = 0; i < 30; ++i) {
        h = Read(e, f, i % 2 ? 1000 : 999).head;
        f.sequence = f.sequence + 1;
        // The eighteenth frame. Nine frames each of 999 and 1000 bytes average 999.5, and at 200
        // bit/s per byte that is 199900. One byte of doubt over 18 frames is 200 / 18 = 11.1 bit/s
        // either way.
        if (i == 17) {
            EXPECT_EQ(h.bitrate_estimation_status, AC4_BITRATE_VALID);
            EXPECT_EQ(h.bitrate_min, 199889u);
            EXPECT_EQ(h.bitrate_max, 199911u);
        }
    }
    EXPECT_EQ(h.bitrate_min, 199889u);  // the window holds 18 frames
    EXPECT_EQ(h.bitrate_max, 199911u);
    // A size off by more than one byte starts the averaging again, from this frame alone.
    h = Read(e, f, 2000).head;
    // With one frame the doubt is a whole byte: 2000 x 200 = 400000, give or take 200.
    EXPECT_EQ(h.bitrate_min, 399800u);
    EXPECT_EQ(h.bitrate_max, 400200u);
}

TEST(Ac4Bitrate, LostRepeatedAndBrokenCounters)
{
    // The signalled rate (wait_frames 7, cycle 3 1 0: 28000 bit/s) needs a whole cycle after each
    // reset, so what a counter jump does shows in the status.
    HeadFields f;
    f.waitFrames = 7;
    const int cycle[3] = {3, 1, 0};
    struct Case {
        const char* name;
        std::vector<int> nextCounters;
        ac4_bitrate_estimation_status status;
    };
    // The ten frames before end on a 3 that closes a cycle. One lost frame keeps the rate as HELD
    // until a new cycle is complete: counters 13 to 16 carry 3 1 0 3, so 14 is too early and 16
    // makes it VALID. Two lost frames or a counter of 0 drop the rate at once.
    const Case cases[] = {
        {"continuous", {11}, AC4_BITRATE_VALID},
        {"repeated", {10}, AC4_BITRATE_VALID},
        {"one lost", {12}, AC4_BITRATE_HELD},
        {"one lost, then continuous", {12, 13, 14}, AC4_BITRATE_HELD},
        {"two lost", {13}, AC4_BITRATE_UNAVAILABLE},
        {"counter 0", {0}, AC4_BITRATE_UNAVAILABLE},
        {"one lost, then a new cycle", {12, 13, 14, 15, 16}, AC4_BITRATE_VALID},
    };
    for (const Case& c : cases) {
        ac4_bitrate_estimator e;
        ac4_toc_head h;
        for (int i = 0; i < 10; ++i) {
            f.sequence = i + 1;
            f.brCode = cycle[i % 3];
            h = Read(e, f).head;
        }
        ASSERT_EQ(h.bitrate_estimation_status, AC4_BITRATE_VALID);
        for (int counter : c.nextCounters) {
            f.sequence = counter;
            // Ties the code to the counter, so a lost frame takes its code with it: counter 10
            // gives 12 % 3 = 0 and code 3, as in the loop above.
            f.brCode = cycle[(counter + 2) % 3];
            h = Read(e, f).head;
        }
        EXPECT_EQ(h.bitrate_estimation_status, c.status) << c.name;
        if (c.status != AC4_BITRATE_UNAVAILABLE) {
            EXPECT_EQ(h.bitrate_min, 28000u) << c.name;
            EXPECT_EQ(h.bitrate_max, 28000u) << c.name;
        }
    }
    // The counter wraps from 1020 to 1 without a break; 1019 to 1 is one frame lost.
    struct Wrap {
        std::vector<int> counters;
        ac4_bitrate_estimation_status status;
    };
    const Wrap wraps[] = {
        {{1014, 1015, 1016, 1017, 1018, 1019, 1020, 1, 2}, AC4_BITRATE_VALID},
        {{1014, 1015, 1016, 1017, 1018, 1019, 1}, AC4_BITRATE_HELD},
        {{1014, 1015, 1016, 1017, 1018, 1019, 1020, 2}, AC4_BITRATE_HELD},
        {{1014, 1015, 1016, 1017, 1018, 1020, 2}, AC4_BITRATE_UNAVAILABLE},  // a second loss in a row
        {{1014, 1015, 1016, 1017, 1018, 1019, 2}, AC4_BITRATE_UNAVAILABLE},
    };
    for (const Wrap& w : wraps) {
        ac4_bitrate_estimator e;
        ac4_toc_head h;
        int i = 0;
        for (int counter : w.counters) {
            f.sequence = counter;
            // Here the code follows the position in the list, not the counter, so the cycle stays
            // whole and only the counter can change the status. The first four frames make the
            // rate known before any break.
            f.brCode = cycle[i++ % 3];
            h = Read(e, f).head;
        }
        EXPECT_EQ(h.bitrate_estimation_status, w.status) << w.counters.back();
    }
}

TEST(Ac4Bitrate, WindowedEstimateBracketsTheTrueRate)
{
    // 1000-byte frames at 25 frames per second are 200000 bit/s; the br_code cycle 1, 2, 2
    // signals 128000 x 2^(1/3 + 2/9 + 2/27), the step below it.
    ac4_bitrate_estimator e;
    HeadFields f;
    f.waitFrames = 3;
    std::vector<int> codes;
    for (int i = 0; i < 8; ++i) {
        codes.insert(codes.end(), {3, 1, 2, 2});
    }
    const ac4_toc_head h = Feed(e, f, codes);
    ASSERT_EQ(h.bitrate_estimation_status, AC4_BITRATE_VALID);
    EXPECT_LE(h.bitrate_min, 200000u);
    EXPECT_GE(h.bitrate_max, 200000u);
    // The cycle's exponent is 17/27, about 198040 bit/s, and 18/27 would be about 203190, so these
    // limits lie just outside that one step.
    EXPECT_GE(h.bitrate_min, 198000u);
    EXPECT_LE(h.bitrate_max, 203300u);
}

TEST(Ac4Bitrate, RateFactorOfEachIndex)
{
    // The factor is eight times the frame rate with 22 fraction bits, so frame bytes times factor
    // gives bit/s: index 2 is 25 x 8 = 200, and index 13 is 48000 / 2048 x 8 = 187.5.
    const double expected[14] = {191.808, 192, 200, 239.760, 240, 383.616, 384, 400, 479.520, 480, 800, 959.041, 960, 187.5};
    for (int i = 0; i < 14; ++i) {
        EXPECT_NEAR(static_cast<double>(ac4_rate_factor(1, i)) / (1 << 22), expected[i], 0.001) << i;
    }
    EXPECT_DOUBLE_EQ(static_cast<double>(ac4_rate_factor(0, 13)) / (1 << 22), 172.265625);
}

TEST(Ac4TocHead, RandomAndTruncatedHeadsStayInBounds)
{
    std::uint32_t seed = 7;
    // Shared by all rounds, so the state left by one random head is carried into the next.
    ac4_bitrate_estimator e;
    for (int round = 0; round < 2000; ++round) {
        // Sizes run from 0 to 39, so an empty buffer is tried too.
        Bytes bytes(round % 40);
        for (auto& b : bytes) {
            seed = seed * 1103515245u + 12345u;
            // The low bits of such a generator repeat after short periods, so higher ones are
            // used.
            b = static_cast<std::uint8_t>(seed >> 16);
        }
        ac4_bit_reader r;
        ac4_reader_init(r, bytes.data(), bytes.size());
        ac4_toc_head head;
        std::uint32_t base = 0;
        const int result = ac4_read_toc_head(r, e, static_cast<std::uint32_t>(bytes.size()), head, base);
        EXPECT_TRUE(result == 0 || result == 2 || result == 3);
        // Checked after failed reads as well, so the count must stay within the largest accepted
        // value whatever the result.
        EXPECT_LE(head.n_presentations, 511);
    }
}

}  // namespace

}  // namespace Ac4TocHeadTestLocal
