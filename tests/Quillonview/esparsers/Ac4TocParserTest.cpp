// The AC-4 TOC parser's context and frame header: opening, argument errors, sequence and I-frame
// flags, buffered sync-frame input, and frames cut short or made of noise.

#include "EsTestSupport.h"

#include "Quillonview/esparsers/Ac4TocParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace Ac4TocParserTestLocal {

namespace {

using namespace EsTest;
using Bytes = std::vector<std::uint8_t>;

// Checks the AC-4 TOC parser through its calls: it is opened inside a block of memory that the
// caller owns and then given frames whose header, flags and return codes are compared. Raw turns a
// Frame into 16 bytes, and Sync wraps such bytes in sync word, size and CRC. In mode 2 a parse
// call is handed one raw frame; in mode 3 ac4_toc_parser_append fills an input area and parse
// calls without data take frames out of it. A parser remembers earlier frames, so the order of
// calls and counters decides the flags.
struct Frame {
    int sequence = 1;
    int iframe = 1;
    int presentations = 0;  // 0, 1, or more
    int version = 1;
    int rateIndex = 2;
    int waitFrames = -1;
    int brCode = 0;
};

// Writes fs_index 1 and no payload base, and checks no range, so a bad version or rate index
// reaches the parser as given.
Bytes Raw(const Frame& f)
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
    w.Put(1, 1).Put(static_cast<std::uint64_t>(f.rateIndex), 4).Put(static_cast<std::uint64_t>(f.iframe), 1);
    if (f.presentations == 1) {
        w.Put(1, 1);
    } else if (f.presentations == 0) {
        w.Put(0, 2);
    } else {
        // b_more_presentations, then variable_bits(2) of count - 2 (small counts: one or two groups).
        const std::uint32_t v = static_cast<std::uint32_t>(f.presentations - 2);
        w.Put(0, 1).Put(1, 1);
        if (v < 4) {
            w.Put(v, 2).Put(0, 1);
        } else {
            // The continuation itself adds 4, hence v - 4. Eight presentations give v = 6 and the
            // groups 0 and 2, read back as (0 + 1) x 4 + 2. Two groups reach v = 19, so 21
            // presentations are the most this can write.
            w.Put((v - 4) >> 2, 2).Put(1, 1).Put((v - 4) & 3, 2).Put(0, 1);
        }
    }
    w.Put(0, 1);  // b_payload_base
    Bytes out = w.Done();
    // The head takes at most 33 bits, so this only adds zeros and never cuts.
    out.resize(16, 0);
    return out;
}

// The size goes in 16 bits, high byte first, and counts the raw bytes alone: 16 bytes become a
// sync frame of 22.
Bytes Sync(const Bytes& raw)
{
    Bytes out = {0xAC, 0x41, static_cast<std::uint8_t>(raw.size() >> 8), static_cast<std::uint8_t>(raw.size())};
    out.insert(out.end(), raw.begin(), raw.end());
    // The CRC's own two bytes have to be in place as zeros, since the length passed below includes
    // them. The sum starts at the size field and leaves out the sync word.
    out.insert(out.end(), {0, 0});
    const std::uint16_t crc = ac4_crc16(out.data() + 2, out.size() - 2);
    out[out.size() - 2] = static_cast<std::uint8_t>(crc >> 8);
    out[out.size() - 1] = static_cast<std::uint8_t>(crc);
    return out;
}

// The parser lives inside block, so the pointer is good only as long as this object keeps that
// memory; there is no close call.
struct Parser {
    std::unique_ptr<std::uint8_t[]> block;
    ac4_toc_parser* parser = nullptr;
    explicit Parser(int mode = 2)
        : block(new std::uint8_t[ac4_toc_parser_size()])
    {
        ac4_toc_parser_options options;
        options.mode = mode;
        // The refused open comes first on the same block, which must still be fit for the real one
        // after it.
        EXPECT_EQ(ac4_toc_parser_open(&parser, block.get(), ac4_toc_parser_size() - 1, options),
                  AC4_MISSING_ARGUMENT);  // one byte short
        EXPECT_EQ(ac4_toc_parser_open(&parser, block.get(), ac4_toc_parser_size(), options), AC4_OK);
    }
    ac4_error_code Parse(const Frame& f, ac4_frame_result& r)
    {
        const Bytes raw = Raw(f);
        return ac4_toc_parse_frame(parser, raw.data(), raw.size(), &r);
    }
};

TEST(Ac4TocParser, OpenAndArgumentErrors)
{
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[ac4_toc_parser_size()]);
    ac4_toc_parser* parser = nullptr;
    ac4_toc_parser_options options;
    EXPECT_EQ(ac4_toc_parser_open(nullptr, block.get(), ac4_toc_parser_size(), options), AC4_MISSING_ARGUMENT);
    EXPECT_EQ(ac4_toc_parser_open(&parser, nullptr, ac4_toc_parser_size(), options), AC4_MISSING_ARGUMENT);
    options.mode = 1;
    EXPECT_EQ(ac4_toc_parser_open(&parser, block.get(), ac4_toc_parser_size(), options), AC4_BAD_MODE);
    options.mode = 2;
    // Starting 3 bytes in also leaves 3 bytes fewer than the size function asks for, so this is
    // refused like the short block in Parser.
    ASSERT_EQ(ac4_toc_parser_open(&parser, block.get() + 3, ac4_toc_parser_size() - 3, options), AC4_MISSING_ARGUMENT);
    ASSERT_EQ(ac4_toc_parser_open(&parser, block.get(), ac4_toc_parser_size(), options), AC4_OK);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(parser) % 8, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(parser->toc) % 8, 0u);

    ac4_frame_result r;
    const Bytes raw = Raw(Frame{});
    EXPECT_EQ(ac4_toc_parse_frame(nullptr, raw.data(), raw.size(), &r), AC4_NO_PARSER);
    EXPECT_EQ(ac4_toc_parse_frame(parser, raw.data(), raw.size(), nullptr), AC4_MISSING_ARGUMENT);
    EXPECT_EQ(ac4_toc_parse_frame(parser, nullptr, raw.size(), &r), AC4_MISSING_ARGUMENT);
    // The default head needs only 22 bits and would fit in 3 bytes, yet so short a frame is
    // refused. The header still reports the length passed in.
    EXPECT_EQ(ac4_toc_parse_frame(parser, raw.data(), 3, &r), AC4_UNPARSABLE);
    EXPECT_EQ(r.header.frame_size, 3u);
    EXPECT_EQ(ac4_toc_parse_frame(parser, raw.data(), raw.size(), &r), AC4_OK);
    EXPECT_EQ(r.header.frame_size, raw.size());
}

TEST(Ac4TocParser, HeadErrorsAndHeaderFields)
{
    Parser p;
    ac4_frame_result r;
    Frame f;
    f.version = 3;
    EXPECT_EQ(p.Parse(f, r), AC4_UNPARSABLE);
    // Compared as a whole, so no other flag may be set beside this one.
    EXPECT_EQ(r.header.flags, static_cast<std::uint32_t>(AC4_FLAG_UNSUPPORTED));
    f.version = 1;
    f.rateIndex = 14;
    EXPECT_EQ(p.Parse(f, r), AC4_UNPARSABLE);
    EXPECT_EQ(r.header.flags, static_cast<std::uint32_t>(AC4_FLAG_BITSTREAM_ERROR));

    f.rateIndex = 7;
    f.waitFrames = 3;
    f.brCode = 2;
    ASSERT_EQ(p.Parse(f, r), AC4_OK);
    // The header gives wait_frames as coded, without the 1 that wait_count adds, and uses -1 for a
    // missing field because 0 is a real value.
    EXPECT_EQ(r.header.wait_frames, 3);
    EXPECT_EQ(r.header.br_code, 2);
    EXPECT_EQ(r.header.frame_rate_index, 7);
    EXPECT_EQ(r.header.fs_index, 1);
    EXPECT_EQ(r.header.sync_word, AC4_SYNC_WORD_UNDEFINED);
    f.waitFrames = -1;
    f.sequence = 2;
    ASSERT_EQ(p.Parse(f, r), AC4_OK);
    EXPECT_EQ(r.header.wait_frames, -1);
    EXPECT_EQ(r.header.br_code, -1);
    EXPECT_EQ(r.header.bitrate_estimation_mode, 3);  // kept from the frame before
}

TEST(Ac4TocParser, SequenceCounterFlags)
{
    struct Case {
        const char* name;
        std::vector<int> counters;
        std::uint32_t lastFlags;
    };
    // A first frame has nothing to be compared with, and a counter of 0 lets the next frame carry
    // any value, so 0 then 9 raises no flag.
    const Case cases[] = {
        {"wrap", {1019, 1020, 1, 2}, 0},
        {"gap", {5, 7}, AC4_FLAG_DISCONTINUITY},
        {"repeat", {5, 5}, AC4_FLAG_DISCONTINUITY},
        {"out of range", {1020, 1021}, AC4_FLAG_COUNTER_RANGE},  // counts on by one all the same
        {"after a zero", {0, 9}, 0},
        {"first frame", {700}, 0},
    };
    for (const Case& c : cases) {
        // A new parser for each row, as the last counter of one row would otherwise flag the first
        // frame of the next.
        Parser p;
        ac4_frame_result r;
        Frame f;
        for (std::size_t i = 0; i < c.counters.size(); ++i) {
            f.sequence = c.counters[i];
            ASSERT_EQ(p.Parse(f, r), AC4_OK) << c.name;
            if (i + 1 < c.counters.size()) {
                EXPECT_EQ(r.header.flags, 0u) << c.name << " frame " << i;
            }
        }
        EXPECT_EQ(r.header.flags, c.lastFlags) << c.name;
        EXPECT_EQ(r.header.sequence_counter, c.counters.back()) << c.name;
    }
}

TEST(Ac4TocParser, IFramesAndTheirInterval)
{
    Parser p;
    ac4_frame_result r;
    Frame f;
    f.iframe = 0;
    ASSERT_EQ(p.Parse(f, r), AC4_OK);
    // Only the first frame is flagged; the next one is no I-frame either, and the loop expects
    // flags of 0 for it.
    EXPECT_EQ(r.header.flags, static_cast<std::uint32_t>(AC4_FLAG_FIRST_NOT_IFRAME));
    const int iframes[] = {0, 1, 0, 0, 1, 0};
    for (int i = 0; i < 6; ++i) {
        f.sequence = i + 2;
        f.iframe = iframes[i];
        ASSERT_EQ(p.Parse(f, r), AC4_OK);
        EXPECT_EQ(r.header.flags, 0u) << i;
        EXPECT_EQ(r.header.b_iframe_global, iframes[i]);
    }
    // The I-frames had counters 3 and 6, so the interval is 3 frames.
    EXPECT_EQ(r.header.iframe_interval, 3);
}

TEST(Ac4TocParser, BufferedSyncFrames)
{
    Parser p(3);
    Frame f;
    Bytes stream = Sync(Raw(f));
    f.sequence = 2;
    Bytes second = Sync(Raw(f));
    // Offset 8 is byte 4 of the raw frame, after the 4 bytes of sync word and size. The head ends
    // within byte 2, so the CRC fails while the counter can still be read as 2.
    second[8] ^= 0x01;  // damaged: CRC error
    stream.insert(stream.end(), second.begin(), second.end());
    ac4_frame_result r;
    EXPECT_EQ(ac4_toc_parse_frame(p.parser, nullptr, 0, &r), AC4_NEED_MORE_DATA);
    // Ten of the 22 bytes hold the sync word and size but not the whole frame, so the parser has
    // to wait.
    EXPECT_EQ(ac4_toc_parser_append(p.parser, stream.data(), 10), 10u);
    EXPECT_EQ(ac4_toc_parse_frame(p.parser, nullptr, 0, &r), AC4_NEED_MORE_DATA);
    ac4_toc_parser_append(p.parser, stream.data() + 10, stream.size() - 10);
    ASSERT_EQ(ac4_toc_parse_frame(p.parser, nullptr, 0, &r), AC4_OK);
    EXPECT_EQ(r.header.sync_word, AC4_SYNC_WORD_CRC);
    EXPECT_EQ(r.header.crc_error, 0);
    EXPECT_EQ(r.header.frame_size, 16u);
    // A CRC error does not make the call fail; the frame is returned and crc_error tells the
    // caller.
    ASSERT_EQ(ac4_toc_parse_frame(p.parser, nullptr, 0, &r), AC4_OK);
    EXPECT_EQ(r.header.crc_error, 1);
    EXPECT_EQ(r.header.sequence_counter, 2);
    // Only the damaged frame's sync word was dropped; the rest holds no further sync word.
    EXPECT_EQ(ac4_toc_parse_frame(p.parser, nullptr, 0, &r), AC4_NEED_MORE_DATA);
    // One byte may stay behind, since a two-byte sync word could begin with it.
    EXPECT_LE(p.parser->input_fill, 1u);
    // The area takes no more than it holds.
    const Bytes big(kAc4InputAreaBytes + 5, 0);
    // Has to be worked out before the append, which changes input_fill.
    const auto room = kAc4InputAreaBytes - p.parser->input_fill;
    EXPECT_EQ(ac4_toc_parser_append(p.parser, big.data(), big.size()), room);
}

TEST(Ac4TocParser, RandomAndTruncatedFrames)
{
    std::mt19937 rng(122);
    // Both parsers live through all rounds, so each frame meets the state left by earlier noise.
    Parser two(2);
    Parser three(3);
    for (int round = 0; round < 500; ++round) {
        Bytes raw(1 + rng() % 64);
        for (auto& b : raw) {
            b = static_cast<std::uint8_t>(rng());
        }
        ac4_frame_result r;
        const ac4_error_code code = ac4_toc_parse_frame(two.parser, raw.data(), raw.size(), &r);
        EXPECT_TRUE(code == AC4_OK || code == AC4_PARTIAL || code == AC4_UNPARSABLE) << code;
        // The header's limit is 10, far below the 511 presentations the head reader accepts.
        EXPECT_LE(r.header.n_presentations, 10);
        // Truncations of a good frame.
        Frame f;
        f.presentations = static_cast<int>(rng() % 3);
        const Bytes good = Raw(f);
        // Runs from 0 to 15, so the frame is always cut by at least one byte and can be empty. The
        // result is not compared, because it depends on where the cut falls.
        const std::size_t cut = rng() % good.size();
        Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        ac4_toc_parse_frame(two.parser, truncated.data(), truncated.size(), &r);
        // Noise with sync words through the buffered mode.
        Bytes noisy = Sync(Raw(f));
        // The byte hit may be in the sync word, size, payload or CRC, and may happen to keep its
        // value.
        noisy[rng() % noisy.size()] = static_cast<std::uint8_t>(rng());
        noisy.insert(noisy.end(), raw.begin(), raw.end());
        // The count taken is ignored: once the area is full, the surplus is simply lost.
        ac4_toc_parser_append(three.parser, noisy.data(), noisy.size());
        // Noise can hold sync words of its own, so the number of frames is not known; what eight
        // calls leave stays for the next round.
        for (int k = 0; k < 8; ++k) {
            if (ac4_toc_parse_frame(three.parser, nullptr, 0, &r) == AC4_NEED_MORE_DATA) {
                break;
            }
        }
        EXPECT_LE(three.parser->input_fill, kAc4InputAreaBytes);
    }
}

}  // namespace

}  // namespace Ac4TocParserTestLocal
