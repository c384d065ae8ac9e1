// AC-4 bit reader and sync frames: reads past the end, variable_bits, the sync and frame_size
// search, the CRC, the escape to 24-bit sizes, and the 90 kHz frame clock.

#include "EsTestSupport.h"

#include "Quillonview/esparsers/Ac4Enums.h"
#include "Quillonview/esparsers/Ac4Sync.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>

namespace Ac4SyncTestLocal {

namespace {

using namespace EsTest;
using Bytes = std::vector<std::uint8_t>;

// The head of a TOC up to frame_rate_index, zero bits up to the given payload size.
Bytes TocHead(int fsIndex, int rateIndex, std::size_t size = 8, int version = 0)
{
    // These fields take 2 + 10 + 1 + 1 + 4 = 18 bits, so the head fills three bytes and a size
    // below 3 would cut it. With fsIndex 1, rateIndex 2 and version 0 the bytes are 00 54 80.
    BitWriter w;
    w.Put(static_cast<std::uint64_t>(version), 2).Put(5, 10).Put(0, 1);
    w.Put(static_cast<std::uint64_t>(fsIndex), 1).Put(static_cast<std::uint64_t>(rateIndex), 4);
    Bytes out = w.Done();
    // The rest is zeros, so the payload never holds a 0xAC that the sync search could take for
    // another frame.
    out.resize(size, 0);
    return out;
}

// A sync frame around a raw frame; the 24-bit size form when the size does not fit 16 bits.
Bytes SyncFrame(const Bytes& raw, bool withCrc)
{
    Bytes out = {0xAC, static_cast<std::uint8_t>(withCrc ? 0x41 : 0x40)};
    // A size of exactly 0xFFFF must also use the long form, because 0xFFFF in the 16-bit field is
    // the escape itself. The long form makes the header 7 bytes instead of 4.
    if (raw.size() < 0xFFFF) {
        out.push_back(static_cast<std::uint8_t>(raw.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(raw.size()));
    } else {
        out.insert(out.end(), {0xFF, 0xFF, static_cast<std::uint8_t>(raw.size() >> 16),
                               static_cast<std::uint8_t>(raw.size() >> 8), static_cast<std::uint8_t>(raw.size())});
    }
    out.insert(out.end(), raw.begin(), raw.end());
    if (withCrc) {
        // Two zero bytes hold the place of the CRC word while the remainder is computed, then make
        // way for it. The sum starts at offset 2, so it covers the size field and the raw frame
        // but not the sync word.
        out.insert(out.end(), {0, 0});
        const std::uint16_t crc = ac4_crc16(out.data() + 2, out.size() - 2);
        out.resize(out.size() - 2);
        // High byte first. Only in this order does a CRC over the finished frame come out as zero,
        // which is what CheckValueAndZeroRemainder expects.
        out.push_back(static_cast<std::uint8_t>(crc >> 8));
        out.push_back(static_cast<std::uint8_t>(crc));
    }
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    // The result is a new buffer, so a window made from it must not outlive the vector it is
    // stored in.
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Owns the memory block in which a sync context is opened. The context is a raw pointer obtained
// from that block, so a copy of the fixture would still point at the original; the tests therefore
// create it in place and never copy it.
struct SyncFixture {
    // The three extra bytes leave room for the offset of 3 used below: the block handed over still
    // has its full kAc4SyncContextBytes and ends exactly at the end of the array.
    alignas(8) std::uint8_t memory[kAc4SyncContextBytes + 3];
    ac4_sync_context* context;
    explicit SyncFixture(std::uint64_t maxSize = 16384, int whole = 0)
    {
        // Deliberately misaligned block: the context must still land on an 8-byte boundary.
        context = ac4_sync_open(memory + 3, kAc4SyncContextBytes);
        // Both settings are written after the open call, straight into the context, so they hold
        // from the first frame on.
        context->max_frame_size = maxSize;
        context->deliver_whole_frame = whole;
    }
};

// ---- Bit reader ----

TEST(Ac4BitReader, ReadsPastTheEndFillWithZerosAndGoNegative)
{
    // As bits 1010 0101 1111 1000. The first 11 are read normally and the last five, 11000, are
    // left for the read that crosses the end.
    const Bytes data = {0xA5, 0xF8};
    ac4_bit_reader r;
    ac4_reader_init(r, data.data(), data.size());
    EXPECT_EQ(ac4_read_bits(r, 11), 0x52Fu);  // 1010 0101 111
    EXPECT_EQ(r.bits_left, 5);
    // 16 bits with 5 left: 11000 in the top bits, 11 zeros below.
    EXPECT_EQ(ac4_read_bits(r, 16), 0xC000u);
    // The count goes on below zero: 5 - 16 = -11. The position moves along with it, to 16 + 11 =
    // 27, so an overrun can still be seen after several reads.
    EXPECT_EQ(r.bits_left, -11);
    EXPECT_EQ(ac4_bit_position(r), 27);
    EXPECT_EQ(ac4_read_flag(r), 0u);
    EXPECT_EQ(r.bits_left, -12);
    EXPECT_EQ(ac4_read_bits(r, 24), 0u);
}

TEST(Ac4BitReader, WideReadsAcrossBytes)
{
    const Bytes data = {0x12, 0x34, 0x56, 0x78};
    ac4_bit_reader r;
    ac4_reader_init(r, data.data(), data.size());
    EXPECT_EQ(ac4_read_bits(r, 4), 0x1u);
    // Starts at bit 4 and ends at bit 20, so it takes parts of three bytes. The last read then
    // begins in the middle of the third byte and uses up the buffer exactly.
    EXPECT_EQ(ac4_read_bits(r, 17), 0x468Au);  // 0010 0011 0100 0101 0
    EXPECT_EQ(ac4_read_bits(r, 11), 0x678u);
    EXPECT_EQ(r.bits_left, 0);
}

TEST(Ac4BitReader, SkipAndSeekStayInsideTheBuffer)
{
    const Bytes data = {0x00, 0xFF, 0x0F};
    ac4_bit_reader r;
    ac4_reader_init(r, data.data(), data.size());
    EXPECT_EQ(ac4_skip_bits(r, 25), 1);  // more than is left: nothing moves
    EXPECT_EQ(ac4_bit_position(r), 0);
    EXPECT_EQ(ac4_skip_bits(r, 12), 0);
    // The position is 12, so the value joins the low half of 0xFF and the high half of 0x0F and
    // leaves the reader at bit 20.
    EXPECT_EQ(ac4_read_bits(r, 8), 0xF0u);
    // From bit 20, going back 21 would land at -1 and is refused as a whole. Going back 12 is
    // allowed and lands on bit 8, with 24 - 8 = 16 bits left.
    EXPECT_EQ(ac4_skip_bits(r, -21), 1);  // before the start
    EXPECT_EQ(ac4_skip_bits(r, -12), 0);
    EXPECT_EQ(ac4_bit_position(r), 8);
    EXPECT_EQ(r.bits_left, 16);
    ac4_seek_bits(r, 20);
    EXPECT_EQ(r.bits_left, 4);
    EXPECT_EQ(ac4_read_bits(r, 4), 0xFu);
    ac4_seek_bits(r, 25);  // past the end: the reader stays
    // Still 24, where the 4-bit read ended. Unlike a skip, the seek is not checked through a
    // return value here, so the position is what shows that it was refused.
    EXPECT_EQ(ac4_bit_position(r), 24);
    // A reader that ran past the end can be set back to a position inside the buffer.
    ac4_read_bits(r, 8);
    EXPECT_LT(r.bits_left, 0);
    ac4_seek_bits(r, 4);
    EXPECT_EQ(r.bits_left, 20);
    // From bit 4: the low half of 0x00 and the high half of 0xFF. This proves that the data is
    // read correctly again after the overrun.
    EXPECT_EQ(ac4_read_bits(r, 8), 0x0Fu);
}

TEST(Ac4BitReader, VariableBits)
{
    // Each field is a value and its width in bits, written in order. The number of bits used
    // includes the continuation bits, and a used count of 0 marks an overflow, for which the value
    // must be 0 as well.
    struct Case {
        int n;
        std::vector<std::pair<std::uint64_t, int>> fields;
        int used;
        std::uint32_t value;
    };
    const Case cases[] = {
        {2, {{2, 2}, {0, 1}}, 3, 2},
        // One continuation: (1 << 2) + (v0 << 2) + v1 = 4 + 4 + 3.
        {2, {{1, 2}, {1, 1}, {3, 2}, {0, 1}}, 6, 11},
        {3, {{7, 3}, {1, 1}, {0, 3}, {0, 1}}, 8, 64},
        // Ten groups all continuing overflow variable_bits(2)...
        {2, {{0x3FFFFFFF, 30}, {0x3FFFFFFF, 30}}, 0, 0},
        // ... nine groups and a final one are accepted.
        {5, {{0x3F, 6}, {0x3F, 6}, {0x3F, 6}, {0x3F, 6}, {0x1F, 5}, {0, 1}}, 30, 34636831},
    };
    // Each continuation adds one before the shift. For the row with groups 7 and 0 at n = 3 this
    // gives (7 + 1) * 8 + 0 = 64 in 2 * (3 + 1) = 8 bits. The last row has five groups of 31 at n
    // = 5: 31, 1055, 33823, 1082399 and then 34636831.
    for (const Case& c : cases) {
        BitWriter w;
        for (const auto& [v, bits] : c.fields) {
            w.Put(v, bits);
        }
        const Bytes data = w.Done();
        ac4_bit_reader r;
        ac4_reader_init(r, data.data(), data.size());
        // A start value that no row expects, so a call that leaves the output untouched fails the
        // test, on overflow too.
        std::uint32_t value = 99;
        const int used = ac4_variable_bits(r, c.n, value);
        EXPECT_EQ(used, c.used) << "n " << c.n;
        EXPECT_EQ(value, c.value) << "n " << c.n;
    }
    // Past the end the groups read as zeros and the continuation bit as 0.
    const std::uint8_t none = 0xFF;
    ac4_bit_reader r;
    // The length is 0 although the byte behind the pointer is 0xFF. If the reader touched that
    // byte, the value would not be 0.
    ac4_reader_init(r, &none, 0);
    std::uint32_t value = 99;
    // Two group bits and one continuation bit are counted even though none exist. The return value
    // alone does not reveal an overrun; the negative bits_left does.
    EXPECT_EQ(ac4_variable_bits(r, 2, value), 3);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(r.bits_left, -3);
}

// ---- CRC ----

TEST(Ac4Crc, CheckValueAndZeroRemainder)
{
    // The frame CRC divides the message as it stands, so the usual check value comes out after
    // two zero bytes are appended to "123456789".
    const Bytes check = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0};
    EXPECT_EQ(ac4_crc16(check.data(), check.size()), 0xFEE8);
    const Bytes frame = SyncFrame(TocHead(1, 2, 20), true);
    // Taken over the size field, the raw frame and the stored CRC word together, the remainder is
    // zero. This is the condition an undamaged frame fulfils.
    EXPECT_EQ(ac4_crc16(frame.data() + 2, frame.size() - 2), 0);
}

// ---- Sync search ----

TEST(Ac4Sync, FindSyncStatesAndSizes)
{
    // Sync state 0 means nothing found, 1 a window ending in 0xAC, 2 the word 0xAC40 and 3 the
    // word 0xAC41. Size states 2 and 7 mark a complete 16-bit and 24-bit size, while 0, 1 and 5
    // mean that more bytes are needed.
    struct Case {
        const char* name;
        Bytes bytes;
        int result;
        int syncState;
        int sizeState;
        std::uint64_t frameSize;
        std::uint64_t leftInWindow;
    };
    const Case cases[] = {
        {"nothing", {0x00, 0x40, 0xAB}, 1, 0, 0, 0, 0},
        {"window ends in 0xAC", {0x00, 0x12, 0xAC}, 1, 1, 0, 0, 1},
        {"repeated 0xAC then sync", {0xAC, 0xAC, 0x40, 0x01, 0x02}, 0, 2, 2, 0x0102, 4},
        {"sync word alone", {0x11, 0xAC, 0x41}, 1, 3, 0, 0, 2},
        {"inside frame_size", {0xAC, 0x40, 0x01}, 1, 2, 1, 0x0100, 3},
        {"0xFF 0x12 is 16-bit", {0xAC, 0x40, 0xFF, 0x12}, 0, 2, 2, 0xFF12, 4},
        {"escape to 24 bits", {0xAC, 0x41, 0xFF, 0xFF, 0x01, 0x02, 0x03}, 0, 3, 7, 0x010203, 7},
        {"escape cut short", {0xAC, 0x41, 0xFF, 0xFF, 0x01}, 1, 3, 5, 0x010000, 5},
    };
    for (const Case& c : cases) {
        ac4_window w{c.bytes.data(), c.bytes.size()};
        std::uint64_t size = 0;
        // No row expects -1, so a state the search forgot to set is noticed.
        int s = -1;
        int t = -1;
        EXPECT_EQ(ac4_find_sync(w, size, s, t), c.result) << c.name;
        EXPECT_EQ(s, c.syncState) << c.name;
        EXPECT_EQ(w.size, c.leftInWindow) << c.name;
        // The search may move only the start of the window. Whatever it drops at the front, the
        // end must stay where the caller put it.
        EXPECT_EQ(w.data + w.size, c.bytes.data() + c.bytes.size()) << c.name;
        // Without a full sync word the size state is not compared. The size itself is compared
        // only after a complete search, so the partial sizes listed in rows with result 1 are not
        // checked.
        if (c.syncState >= 2) {
            EXPECT_EQ(t, c.sizeState) << c.name;
            if (c.result == 0) {
                EXPECT_EQ(size, c.frameSize) << c.name;
            }
        }
    }
}

TEST(Ac4Sync, DeliversCleanFramesWithCrc)
{
    SyncFixture f;
    const Bytes raw = TocHead(1, 2, 30);
    const Bytes one = SyncFrame(raw, true);
    // Two stray bytes come first. They are counted in the consumed bytes, 2 + 36 = 38, but do not
    // set error_seen.
    const Bytes stream = Concat({{0x00, 0x01}, one, SyncFrame(raw, false)});
    ac4_window w{stream.data(), stream.size()};
    std::uint64_t consumed = 0;
    ac4_sync_frame frame;
    ASSERT_EQ(ac4_next_frame(*f.context, w, consumed, frame), 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f.context) % 8, 0u);
    EXPECT_EQ(consumed, 2 + one.size());
    EXPECT_EQ(frame.sync_kind, 3);
    EXPECT_EQ(frame.frame_error, 0);
    EXPECT_EQ(frame.error_seen, 0);
    EXPECT_EQ(frame.size, raw.size());
    // In this mode the delivered data is the raw frame alone, without sync word, size field or
    // CRC.
    EXPECT_EQ(std::memcmp(frame.data, raw.data(), raw.size()), 0);
    EXPECT_EQ(frame.timescale, 90000u);
    EXPECT_EQ(frame.duration, 3600u);  // 25 frames per second
    EXPECT_EQ(frame.pts, 0u);

    // The caller moves the window on by the consumed count; the next call expects it to start
    // right after the previous frame.
    w.data += consumed;
    w.size -= consumed;
    ASSERT_EQ(ac4_next_frame(*f.context, w, consumed, frame), 0);
    EXPECT_EQ(frame.sync_kind, 2);
    EXPECT_EQ(frame.pts, 3600u);
    EXPECT_EQ(consumed, w.size);
    w.data += consumed;
    w.size -= consumed;
    // An empty window asks for more data and consumes nothing.
    EXPECT_EQ(ac4_next_frame(*f.context, w, consumed, frame), 1);
    EXPECT_EQ(consumed, 0u);
}

TEST(Ac4Sync, WholeFrameDeliveryAndTheSevenByteHeader)
{
    SyncFixture f(131072, 1);
    // 0x10003 is 65539 bytes, just too many for 16 bits. The header is then 2 sync bytes, 2 escape
    // bytes and 3 size bytes, and the whole frame is 65548 bytes long.
    const Bytes raw = TocHead(1, 7, 0x10003);
    const Bytes frameBytes = SyncFrame(raw, true);
    ASSERT_EQ(frameBytes.size(), 7 + raw.size() + 2);
    ac4_window w{frameBytes.data(), frameBytes.size()};
    std::uint64_t consumed = 0;
    ac4_sync_frame frame;
    ASSERT_EQ(ac4_next_frame(*f.context, w, consumed, frame), 0);
    EXPECT_EQ(frame.data, frameBytes.data());
    EXPECT_EQ(frame.size, frameBytes.size());
    EXPECT_EQ(frame.frame_error, 0);
    EXPECT_EQ(consumed, frameBytes.size());

    // The same frame through a context with the 16384-byte limit is a false sync word.
    SyncFixture small;
    // The size above the limit makes the search go on behind the sync word. The rest of the frame
    // holds no other one, so the whole window is consumed without a delivery.
    EXPECT_EQ(ac4_next_frame(*small.context, w, consumed, frame), 1);
    EXPECT_EQ(small.context->error_seen, 1);
    EXPECT_EQ(consumed, frameBytes.size());
}

TEST(Ac4Sync, IncompleteFramesKeepTheirStart)
{
    SyncFixture f;
    const Bytes stream = Concat({{0x07, 0x08, 0x09}, SyncFrame(TocHead(1, 2, 40), false)});
    // The stream is 47 bytes: 3 stray ones and a frame of 4 + 40. The cuts run from 1 to 46, so
    // the frame is never complete.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        ac4_window w{stream.data(), cut};
        std::uint64_t consumed = 0;
        ac4_sync_frame frame;
        EXPECT_EQ(ac4_next_frame(*f.context, w, consumed, frame), 1) << cut;
        // With only stray bytes in the window everything is dropped. From 4 bytes on, the window
        // holds at least the 0xAC, and the consumed count must stop in front of it so that the
        // caller can add data and try again.
        EXPECT_EQ(consumed, cut < 4 ? cut : 3u) << cut;
    }
    // One context has gone through all the cuts: waiting for data must not count as an error,
    // however often it happens.
    EXPECT_EQ(f.context->error_seen, 0);
}

TEST(Ac4Sync, WhatFollowsAFrame)
{
    const Bytes frameBytes = SyncFrame(TocHead(1, 2, 10), false);
    // The bytes after the frame decide only error_seen. A beginning that can still become a sync
    // word is accepted; anything else reports an error without marking the frame itself as damaged
    // or changing how much is consumed.
    struct Case {
        const char* name;
        Bytes after;
        int errorSeen;
    };
    const Case cases[] = {
        {"nothing", {}, 0},
        {"lone 0xAC", {0xAC}, 0},
        {"next sync word", {0xAC, 0x41}, 0},
        {"garbage then sync", {0x00, 0xAC, 0x40}, 1},
        {"0xAC then garbage", {0xAC, 0x00}, 1},
    };
    for (const Case& c : cases) {
        SyncFixture f;
        const Bytes stream = Concat({frameBytes, c.after});
        ac4_window w{stream.data(), stream.size()};
        std::uint64_t consumed = 0;
        ac4_sync_frame frame;
        ASSERT_EQ(ac4_next_frame(*f.context, w, consumed, frame), 0) << c.name;
        EXPECT_EQ(frame.error_seen, c.errorSeen) << c.name;
        EXPECT_EQ(frame.frame_error, 0) << c.name;
        EXPECT_EQ(consumed, frameBytes.size()) << c.name;
    }
}

TEST(Ac4Sync, DamagedFramesAreDeliveredAndOnlyTheirSyncWordDropped)
{
    {
        SyncFixture f;
        Bytes bytes = SyncFrame(TocHead(1, 2, 16), true);
        // Byte 10 is byte 6 of the raw frame, behind the 3-byte head. Size and head stay readable,
        // so only the CRC can find the damage.
        bytes[10] ^= 0x20;
        ac4_window w{bytes.data(), bytes.size()};
        std::uint64_t consumed = 0;
        ac4_sync_frame frame;
        ASSERT_EQ(ac4_next_frame(*f.context, w, consumed, frame), 0);
        EXPECT_EQ(frame.frame_error, 1);
        EXPECT_EQ(frame.error_seen, 1);
        // Only the sync word is given up, since the size may be what was damaged. The next search
        // then starts inside this frame and can find a real sync word there.
        EXPECT_EQ(consumed, 2u);
    }
    {
        // A frame_rate_index of 14 makes the head unusable: an error, and the clock keeps its rate.
        SyncFixture f;
        const Bytes bytes = Concat({SyncFrame(TocHead(1, 14, 8), false), SyncFrame(TocHead(1, 2, 8), false)});
        ac4_window w{bytes.data(), bytes.size()};
        std::uint64_t consumed = 0;
        ac4_sync_frame frame;
        ASSERT_EQ(ac4_next_frame(*f.context, w, consumed, frame), 0);
        EXPECT_EQ(frame.frame_error, 1);
        EXPECT_EQ(consumed, 2u);
        // No earlier frame has set a rate in this context, and the unusable 14 must not be stored.
        EXPECT_EQ(f.context->frame_rate_index, 13);
    }
}

TEST(Ac4Sync, FrameClockOfEachRate)
{
    // Samples per frame at 48 kHz, times five (the 1/1.001 rates are fractional).
    const int fiveTimesSamples[14] = {10010, 10000, 9600, 8008, 8000, 5005, 5000,
                                      4800,  4004,  4000, 2400, 2002, 2000, 10240};
    // Eight equal frames go through a new context for each rate, so that the clock starts at 0 and
    // every index is tested on its own.
    for (int index = 0; index < 14; ++index) {
        SyncFixture f;
        const Bytes one = SyncFrame(TocHead(1, index, 8), false);
        Bytes stream;
        for (int i = 0; i < 8; ++i) {
            stream.insert(stream.end(), one.begin(), one.end());
        }
        ac4_window w{stream.data(), stream.size()};
        std::uint64_t consumed = 0;
        ac4_sync_frame frame;
        std::uint64_t pts[8] = {};
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(ac4_next_frame(*f.context, w, consumed, frame), 0);
            pts[i] = frame.pts;
            w.data += consumed;
            w.size -= consumed;
        }
        EXPECT_EQ(frame.error_seen, 0);
        // Every duration here is a multiple of 1/8 tick, so the double is exact.
        const double perFrame = 90000.0 * fiveTimesSamples[index] / 240000.0;
        // Half a tick rounds up. For index 2 the value is 90000 * 9600 / 240000 = 3600, where
        // 240000 is five times 48000; for index 0 it is 3753.75, reported as 3754.
        EXPECT_EQ(frame.duration, static_cast<std::uint32_t>(perFrame + 0.5)) << index;
        EXPECT_EQ(pts[0], 0u);
        // The time stamp is the rounded exact total, not a sum of rounded durations. At index 0
        // four frames make 15015, while 4 * 3754 would give 15016.
        EXPECT_EQ(pts[4], static_cast<std::uint64_t>(perFrame * 4 + 0.5)) << index;
        EXPECT_EQ(pts[7], static_cast<std::uint64_t>(perFrame * 7 + 0.5)) << index;
    }
    // 44.1 kHz, 2048 samples: 4179.59... ticks.
    SyncFixture f;
    const Bytes two = Concat({SyncFrame(TocHead(0, 13, 8), false), SyncFrame(TocHead(0, 13, 8), false)});
    ac4_window w{two.data(), two.size()};
    std::uint64_t consumed = 0;
    ac4_sync_frame frame;
    ASSERT_EQ(ac4_next_frame(*f.context, w, consumed, frame), 0);
    // 2048 * 90000 / 44100 is about 4179.59 and rounds to 4180. It has no exact binary fraction,
    // so this rate is checked apart from the others.
    EXPECT_EQ(frame.duration, 4180u);
    w.data += consumed;
    w.size -= consumed;
    ASSERT_EQ(ac4_next_frame(*f.context, w, consumed, frame), 0);
    EXPECT_EQ(frame.pts, 4180u);
}

TEST(Ac4Sync, The23976ClockDoesNotDrift)
{
    // 3753.75 ticks: reported durations are 3754, and four frames take exactly 15015 ticks.
    SyncFixture f;
    const Bytes one = SyncFrame(TocHead(1, 0, 8), false);
    std::uint64_t pts = 0;
    std::uint32_t duration = 0;
    // The same bytes, with the same sequence number, are delivered 4001 times, so the clock has to
    // advance per delivered frame. The last time stamp is 4000 * 3753.75 = 15015000; adding up
    // rounded durations would end 1000 ticks later.
    for (int i = 0; i <= 4000; ++i) {
        ac4_window w{one.data(), one.size()};
        std::uint64_t consumed = 0;
        ac4_sync_frame frame;
        ASSERT_EQ(ac4_next_frame(*f.context, w, consumed, frame), 0);
        pts = frame.pts;
        duration = frame.duration;
        if (i == 1) {
            EXPECT_EQ(pts, 3754u);
        }
        if (i == 2) {
            EXPECT_EQ(pts, 7508u);  // 7507.5 rounds up
        }
    }
    EXPECT_EQ(duration, 3754u);
    EXPECT_EQ(pts, 15015000u);
}

// ---- Hostile data ----

TEST(Ac4Sync, RandomAndTruncatedWindowsStayInBounds)
{
    // The fixed seed gives the same windows in every run, so a failure can be repeated.
    std::mt19937 rng(22);
    for (int round = 0; round < 300; ++round) {
        Bytes data(1 + rng() % 600);
        for (auto& b : data) {
            // Many sync bytes, so that sizes and CRCs get exercised.
            const std::uint32_t pick = rng() % 8;
            // Four of the eight picks give a sync or escape byte and the other four a free random
            // byte.
            b = pick == 0 ? 0xAC : pick == 1 ? 0x41 : pick == 2 ? 0x40 : pick == 3 ? 0xFF : static_cast<std::uint8_t>(rng());
        }
        // The limit of 64 makes many sizes too large and exercises the refusal, while 16384 lets
        // frames wait for data. Every third round delivers whole frames.
        SyncFixture f(round % 2 ? 16384 : 64, round % 3 == 0);
        // Each window is its own heap block, so that a read past its end is caught.
        Bytes copy = data;
        ac4_window w{copy.data(), copy.size()};
        // The loop ends with the window empty or with a call that waits for more data. The step
        // limit only keeps a call that never gets further from hanging the test.
        for (int steps = 0; steps < 1000 && w.size > 0; ++steps) {
            std::uint64_t consumed = 0;
            ac4_sync_frame frame;
            const int r = ac4_next_frame(*f.context, w, consumed, frame);
            ASSERT_LE(consumed, w.size);
            if (r == 0) {
                ASSERT_GE(frame.data, w.data);
                ASSERT_LE(frame.data + frame.size, w.data + w.size);
                // Reads from the start of the delivered frame, so that its bytes are really
                // accessed and not just its bounds compared.
                ac4_bit_reader reader;
                ac4_reader_init(reader, frame.data, static_cast<std::size_t>(frame.size));
                std::uint32_t v = 0;
                ac4_variable_bits(reader, 2, v);
            }
            // Nothing was delivered and nothing consumed, so the same window would give the same
            // answer again.
            if (r == 1 && consumed == 0) {
                break;
            }
            w.data += consumed;
            w.size -= consumed;
        }
        // Truncations of a valid frame.
        const Bytes good = SyncFrame(TocHead(1, round % 14, 3 + round % 20), round % 2 == 0);
        // The cut is always below the full length, so at least the last byte is missing and no
        // frame may be delivered. A cut of 0 gives an empty window.
        const std::size_t cut = rng() % good.size();
        Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        ac4_window t{truncated.data(), truncated.size()};
        std::uint64_t consumed = 0;
        ac4_sync_frame frame;
        EXPECT_EQ(ac4_next_frame(*f.context, t, consumed, frame), 1);
        EXPECT_LE(consumed, truncated.size());
    }
}

// ---- Channel modes ----

TEST(Ac4Enums, ChannelMasksHoldOneBitPerChannel)
{
    const std::pair<ac4_channel_mode, int> modes[] = {
        {AC4_CH_MONO, 1},   {AC4_CH_STEREO, 2},  {AC4_CH_IMMERSIVE_STEREO, 2}, {AC4_CH_3_0, 3},
        {AC4_CH_5_0, 5},    {AC4_CH_5_1, 6},     {AC4_CH_7_0_340, 7},          {AC4_CH_7_1_340, 8},
        {AC4_CH_7_0_520, 7}, {AC4_CH_7_1_520, 8}, {AC4_CH_7_0_322, 7},         {AC4_CH_7_1_322, 8},
        {AC4_CH_7_0_4, 11}, {AC4_CH_7_1_4, 12},
    };
    for (const auto& [mode, channels] : modes) {
        const ac4_channel_masks m = ac4_masks_of(mode);
        // The masks are signed and std::popcount takes unsigned types only, hence the cast. An
        // unmapped mask of -1 would count as 32 channels and fail here.
        EXPECT_EQ(std::popcount(static_cast<std::uint32_t>(m.channel_mask)), channels) << mode;
        EXPECT_GT(m.speaker_mask, 0) << mode;
    }
    // Modes wider than the channel mask, and values that are no channel mode.
    EXPECT_EQ(ac4_masks_of(AC4_CH_9_1_4).channel_mask, -1);
    // The two masks are independent: this mode has no channel mask but still a speaker mask. An
    // undefined mode gives -1 in the speaker mask too, while 22.2 gives 0.
    EXPECT_EQ(ac4_masks_of(AC4_CH_9_1_4).speaker_mask, 0xFCFF);
    EXPECT_EQ(ac4_masks_of(AC4_CH_22_2).speaker_mask, 0);
    EXPECT_EQ(ac4_masks_of(3).channel_mask, -1);
    EXPECT_EQ(ac4_masks_of(AC4_CH_UNDEFINED).speaker_mask, -1);
}

}  // namespace

}  // namespace Ac4SyncTestLocal
