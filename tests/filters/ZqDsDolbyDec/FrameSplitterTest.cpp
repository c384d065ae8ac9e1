// The frame splitters: frame lengths from sync headers, and which frame gets which sample's
// time stamp as the bytes arrive in samples that do not follow the frames.

#include "filters/ZqDsDolbyDec/Source/FrameSplitter.h"

#include <gtest/gtest.h>

#include <vector>

namespace FrameSplitterTestLocal {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The row's b5 carries bsid in its top five bits, which picks the reading of the rest: 8 here
// means AC-3, 9 and 16 mean E-AC-3, and 17 gives 0 for no frame. An AC-3 header with an unusable
// code gives -1 instead, so the two failures stay distinct.
TEST(FrameSplitterDdp, FrameLengthFromTheHeader)
{
    struct Case {
        const char* what;
        std::uint8_t b2, b3, b4, b5;
        std::int32_t length;
    };
    // E-AC-3 takes an 11-bit size from b2 and b3, and the length is (size + 1) * 2: 0xF8 keeps
    // only its low three bits, so 0x63 = 99 gives 200. AC-3 looks at b4 alone, two bits of
    // sampling code over six bits of size code: 0x65 is sampling code 1 with size code 37.
    const Case cases[] = {
        {"E-AC-3 frmsiz 767", 0x02, 0xFF, 0x00, 16 << 3, 1536},
        {"E-AC-3 frmsiz 383", 0x01, 0x7F, 0x00, 16 << 3, 768},
        {"E-AC-3 bsid 9 (lowest)", 0x00, 0x63, 0x00, 72, 200},
        {"E-AC-3 size bits above the 11 ignored", 0xF8, 0x63, 0x00, 16 << 3, 200},
        {"AC-3 48 kHz code 0", 0, 0, 0x00, 8 << 3, 128},
        {"AC-3 48 kHz 192 kbit/s", 0, 0, 0x14, 8 << 3, 768},
        {"AC-3 44.1 kHz code 1 (padded)", 0, 0, 0x41, 8 << 3, 140},
        {"AC-3 44.1 kHz code 37", 0, 0, 0x65, 8 << 3, 2788},
        {"AC-3 32 kHz code 37", 0, 0, 0xA5, 8 << 3, 3840},
        {"AC-3 size code 38 invalid", 0, 0, 0x26, 8 << 3, -1},
        {"AC-3 sampling code 3 reserved", 0, 0, 0xC0, 8 << 3, -1},
        {"bsid 17: not a frame", 0x00, 0x63, 0x00, 136, 0},
    };
    for (const Case& c : cases) {
        // Six bytes are all that FrameLength may read, since nothing lies behind them here.
        const std::uint8_t header[6] = {0x0B, 0x77, c.b2, c.b3, c.b4, c.b5};
        EXPECT_EQ(FrameSplitterDdp::FrameLength(header), c.length) << c.what;
    }
}

TEST(FrameSplitterAc4, FrameLengthFromTheHeader)
{
    struct Case {
        const char* what;
        Bytes header;
        std::int32_t length;
    };
    // A size field of 0xFFFF means that a 24-bit size follows, which makes the header 7 bytes
    // instead of 4. The size leaves out the header and the two CRC bytes of 0xAC41: 0x0200 = 512
    // gives 512 + 4 + 2 = 518, and 0x011170 = 70000 gives 70000 + 7 + 2 = 70009.
    const Case cases[] = {
        {"0xAC41 size 0x0200", {0xAC, 0x41, 0x02, 0x00, 0, 0, 0}, 518},
        {"0xAC40 size 0x0200", {0xAC, 0x40, 0x02, 0x00, 0, 0, 0}, 516},
        {"0xAC40 24-bit size 70000", {0xAC, 0x40, 0xFF, 0xFF, 0x01, 0x11, 0x70}, 70007},
        {"0xAC41 24-bit size 70000", {0xAC, 0x41, 0xFF, 0xFF, 0x01, 0x11, 0x70}, 70009},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameSplitterAc4::FrameLength(c.header.data()), c.length) << c.what;
}

// An E-AC-3 frame of `length` bytes (even, at least 8) whose body holds `tag`.
Bytes Eac3Frame(std::int32_t length, std::uint8_t tag)
{
    Bytes f(std::size_t(length), tag);
    // The inverse of the length rule: 200 bytes store 99. Lengths up to 4096 fit the 11 bits. The
    // small tags used as filler cannot form a second sync word inside the body.
    const int frmsiz = length / 2 - 1;
    f[0] = 0x0B;
    f[1] = 0x77;
    f[2] = std::uint8_t(frmsiz >> 8);
    f[3] = std::uint8_t(frmsiz);
    f[4] = 0x00;
    f[5] = 16 << 3;
    return f;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One result of GetFrame. An error is kept as an entry with its negative length and a zero stamp
// and tag.
struct Taken {
    std::int32_t length;
    std::int64_t stamp;
    std::uint8_t tag;
};

// Takes frames until none is available.
std::vector<Taken> TakeAll(FrameSplitter& s, std::int32_t room = 8192)
{
    std::vector<Taken> out;
    Bytes frame(static_cast<std::size_t>(room));
    for (;;) {
        std::int64_t stamp = 0;
        const std::int32_t n = s.GetFrame(frame.data(), room, &stamp);
        // Zero ends the loop quietly, whether no frame is complete or the next one exceeds the
        // room. A negative result is recorded once before stopping, so a test can tell lost sync
        // from an empty buffer.
        if (n <= 0) {
            if (n < 0)
                out.push_back({n, 0, 0});
            return out;
        }
        // Byte 8 lies past the header bytes that both frame builders write, so it still holds the
        // tag.
        out.push_back({n, stamp, frame[8]});
    }
}

void Push(FrameSplitter& s, const Bytes& b, std::int64_t stamp)
{
    s.Push(b.data(), std::int32_t(b.size()), stamp);
}

// A frame is handed out only once the next header is seen right behind it, so the last frame
// pushed stays in the buffer. A sample's stamp goes to the first frame that begins in it, and
// later frames of that sample get kNoStamp.
TEST(FrameSplitterDdp, TwoFramesInOneSampleWaitForTheirSuccessors)
{
    FrameSplitterDdp s;
    Push(s, Cat({Eac3Frame(200, 1), Eac3Frame(200, 2)}), 1000);
    auto got = TakeAll(s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].length, 200);
    EXPECT_EQ(got[0].stamp, 1000);
    EXPECT_EQ(got[0].tag, 1);
    // The second frame goes when the third's header is there, without a stamp; the third frame
    // began in the new sample and gets its stamp.
    Push(s, Cat({Eac3Frame(200, 3), Eac3Frame(200, 4)}), 2000);
    got = TakeAll(s);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].tag, 2);
    EXPECT_EQ(got[0].stamp, FrameSplitter::kNoStamp);
    EXPECT_EQ(got[1].tag, 3);
    EXPECT_EQ(got[1].stamp, 2000);
}

TEST(FrameSplitterDdp, AFrameOverTwoSamplesTakesTheFirstStampAndTheNextFrameTheSecond)
{
    FrameSplitterDdp s;
    const Bytes all = Cat({Eac3Frame(200, 1), Eac3Frame(200, 2), Eac3Frame(200, 3)});
    // The cut at 120 falls inside the first frame. The second frame begins at byte 200, within the
    // second sample, and so takes 2000.
    Push(s, Bytes(all.begin(), all.begin() + 120), 1000);
    EXPECT_TRUE(TakeAll(s).empty());
    Push(s, Bytes(all.begin() + 120, all.end()), 2000);
    const auto got = TakeAll(s);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].stamp, 1000);
    EXPECT_EQ(got[1].stamp, 2000);
}

// No GetFrame runs between the three pushes, and the first frame covers bytes 0 to 399 of samples
// starting at 0, 100 and 200. It comes out with 2000, as the stamp 1000 has been displaced by
// then, and 3000 is left for the frame at byte 400.
TEST(FrameSplitterDdp, AFrameOverThreeSamplesKeepsOnlyTheNewestPendingStamp)
{
    FrameSplitterDdp s;
    const Bytes all = Cat({Eac3Frame(400, 1), Eac3Frame(200, 2), Eac3Frame(200, 3)});
    Push(s, Bytes(all.begin(), all.begin() + 100), 1000);
    Push(s, Bytes(all.begin() + 100, all.begin() + 200), 2000);
    Push(s, Bytes(all.begin() + 200, all.end()), 3000);
    const auto got = TakeAll(s);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].length, 400);
    EXPECT_EQ(got[0].stamp, 2000);
    EXPECT_EQ(got[1].stamp, 3000);
}

TEST(FrameSplitterDdp, GarbageAndInvalidHeadersBeforeTheFirstFrameAreSkipped)
{
    FrameSplitterDdp s;
    // The stray bytes before it hold 0x0B and 0x77 but not side by side, and this one has a full
    // sync word with an unusable bsid. The search must pass both and still give the sample's stamp
    // to the first real frame.
    Bytes bogus = Eac3Frame(40, 9);
    bogus[5] = 17 << 3;  // bsid 17
    Push(s, Cat({Bytes{0x00, 0x0B, 0x12, 0x77}, bogus, Eac3Frame(200, 1), Eac3Frame(200, 2)}), 1000);
    const auto got = TakeAll(s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].tag, 1);
    EXPECT_EQ(got[0].stamp, 1000);
}

TEST(FrameSplitterDdp, AFrameWhoseSuccessorIsMisplacedIsOutOfSync)
{
    FrameSplitterDdp s;
    // The first frame claims 200 bytes, but the next sync word sits 10 bytes later.
    Push(s, Cat({Eac3Frame(200, 1), Bytes(10, 0), Eac3Frame(200, 2), Eac3Frame(200, 3)}), 1000);
    const auto got = TakeAll(s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].length, -1);
    // Found again by searching after a reset.
    s.Reset();
    Push(s, Cat({Eac3Frame(200, 4), Eac3Frame(200, 5)}), 2000);
    EXPECT_EQ(TakeAll(s).size(), 1u);
}

TEST(FrameSplitterDdp, AFrameLargerThanTheDestinationStaysInTheBuffer)
{
    FrameSplitterDdp s;
    Push(s, Cat({Eac3Frame(400, 1), Eac3Frame(200, 2)}), 1000);
    // A room of 300 is too small for the 400 bytes. The refusal must consume neither the frame nor
    // its stamp, because the retry with exactly 400 expects both.
    EXPECT_TRUE(TakeAll(s, 300).empty());
    const auto got = TakeAll(s, 400);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].length, 400);
    EXPECT_EQ(got[0].stamp, 1000);
}

TEST(FrameSplitterDdp, MoreThanTheBufferHoldsStartsOver)
{
    FrameSplitterDdp s;
    // Leaves 100 bytes free, so the 400 bytes of the next push do not fit. The old content is then
    // dropped whole, which is why Fill is 400 afterwards and the stamp is 2000.
    const Bytes filler(FrameSplitter::kBufferSize - 100, 0);
    Push(s, filler, 1000);
    EXPECT_TRUE(TakeAll(s).empty());
    EXPECT_EQ(s.Fill(), std::int32_t(filler.size()));
    Push(s, Cat({Eac3Frame(200, 1), Eac3Frame(200, 2)}), 2000);
    EXPECT_EQ(s.Fill(), 400);
    const auto got = TakeAll(s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].stamp, 2000);
    // A single push larger than the buffer keeps its newest bytes and never overruns.
    const Bytes huge(std::size_t(FrameSplitter::kBufferSize) + 5000, 0x11);
    Push(s, huge, 3000);
    EXPECT_EQ(s.Fill(), FrameSplitter::kBufferSize);
}

TEST(FrameSplitterAc4, FramesAreFoundAndHandedOutWithTheirStamps)
{
    auto frame = [](std::uint8_t tag) {
        Bytes f(518, tag);  // 0xAC41 with 512 bytes of payload and a CRC word
        f[0] = 0xAC;
        f[1] = 0x41;
        f[2] = 0x02;
        f[3] = 0x00;
        return f;
    };
    FrameSplitterAc4 s;
    Push(s, Cat({Bytes{1, 2, 3}, frame(1), frame(2)}), 500);
    auto got = TakeAll(s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].length, 518);
    EXPECT_EQ(got[0].stamp, 500);
    // The third frame only releases the second, which began in the sample already used for the
    // first frame's stamp and so has none. The stamp 600 stays with the third frame, still
    // waiting.
    Push(s, frame(3), 600);
    got = TakeAll(s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].stamp, FrameSplitter::kNoStamp);
    EXPECT_EQ(got[0].tag, 2);
}

}  // namespace

}  // namespace FrameSplitterTestLocal
