// MPEG-2 video, VC-1, AVS, AVS2 and JPEG 2000 headers built field by field.

#include "EsTestSupport.h"

#include "Quillonview/esparsers/VideoBsParser.h"

#include <gtest/gtest.h>

namespace OtherVideoTestLocal {

namespace {

using namespace EsTest;

// Puts the three-byte prefix and the unit's code in front of the finished bits, so units passed to
// Concat in order form a stream the scanner can split. The writer is taken by value, so the
// caller's copy is not touched.
std::vector<std::uint8_t> Unit(std::uint8_t code, BitWriter w)
{
    std::vector<std::uint8_t> out = {0, 0, 1, code};
    const auto body = w.Done();
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The fields come to 64 bits, so the body ends on a byte boundary. Both matrix flags are 0, which
// is why no quantiser matrix follows. Only the low 12 bits of each dimension go here; larger sizes
// need SequenceExtension.
std::vector<std::uint8_t> SequenceHeader(int width, int height, int aspect, int rate)
{
    BitWriter w;
    w.Put(static_cast<std::uint64_t>(width), 12).Put(static_cast<std::uint64_t>(height), 12);
    w.Put(static_cast<std::uint64_t>(aspect), 4).Put(static_cast<std::uint64_t>(rate), 4).Put(0x3FFFF, 18).Put(1, 1);
    w.Put(0, 10).Put(0, 1).Put(0, 1).Put(0, 1);
    return Unit(0xB3, w);
}

// hExt and vExt are the bits above the header's 12, so hExt 1 adds 4096 to the width. The byte
// 0x48 holds an escape bit of 0, then profile 4 and level 8. An id other than 1 turns the same
// layout into a different kind of extension.
std::vector<std::uint8_t> SequenceExtension(int chroma, int hExt, int vExt, int id = 1)
{
    BitWriter w;
    w.Put(static_cast<std::uint64_t>(id), 4).Put(0x48, 8).Put(0, 1).Put(static_cast<std::uint64_t>(chroma), 2);
    w.Put(static_cast<std::uint64_t>(hExt), 2).Put(static_cast<std::uint64_t>(vExt), 2).Put(0, 12).Put(1, 1).Put(0, 16);
    return Unit(0xB5, w);
}

std::vector<std::uint8_t> CaptionUserData(const char* id = "GA94")
{
    BitWriter w;
    w.Bytes({static_cast<std::uint8_t>(id[0]), static_cast<std::uint8_t>(id[1]), static_cast<std::uint8_t>(id[2]),
             static_cast<std::uint8_t>(id[3])});
    // The count of 2 must match the three-byte entries written below, each made of five marker
    // bits, a valid bit, a two-bit type and two data bytes. Change both together.
    w.Put(3, 8).Put(0x7, 3).Put(2, 5).Put(0xFF, 8);
    w.Put(0x1F, 5).Put(1, 1).Put(0, 2).Put(0x94, 8).Put(0x20, 8);
    w.Put(0x1F, 5).Put(1, 1).Put(0, 2).Put(0x80, 8).Put(0x80, 8);
    w.Put(0xFF, 8);
    return Unit(0xB2, w);
}

std::vector<std::uint8_t> Picture()
{
    BitWriter w;
    // In 24 bits this is 01 23 45. Even next to the 0x00 unit code it forms no further start-code
    // prefix, so the scan sees a single unit.
    w.Put(0x12345, 24);
    return Unit(0x00, w);
}

// Each call fills a new record. Whatever a test finds in it that the buffer did not carry
// therefore came from the state kept inside the parser.
VideoEsInfo Parse(Ves::VideoBsParser& p, const std::vector<std::uint8_t>& bytes, std::int32_t* result = nullptr)
{
    VideoEsInfo out;
    const std::int32_t r = p.Parse(bytes.data(), static_cast<std::int32_t>(bytes.size()), &out);
    if (result != nullptr) {
        *result = r;
    }
    return out;
}

}  // namespace

TEST(MpegVideo, SequenceHeaderAndExtension)
{
    auto p = Ves::MakeVideoParser(9);
    std::int32_t result = -1;
    VideoEsInfo v = Parse(*p, Concat({SequenceHeader(720, 576, 2, 3), SequenceExtension(1, 0, 0), Picture()}), &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(v.width, 720);
    EXPECT_EQ(v.height, 576);
    // Aspect code 2 gives 4:3 and rate code 3 gives 25; profile 4 and level 8 come from the
    // extension's 0x48.
    EXPECT_EQ(v.darWidth, 4);
    EXPECT_EQ(v.darHeight, 3);
    EXPECT_EQ(v.frameRate, 25);
    EXPECT_EQ(v.chromaFormat, 1);
    EXPECT_EQ(v.bitDepthLuma, 8u);
    EXPECT_EQ(v.profile, 4);
    EXPECT_EQ(v.level, 8);

    v = Parse(*p, Concat({SequenceHeader(720, 576, 3, 9), SequenceExtension(2, 1, 0)}), &result);
    // The extension's two bits sit above the header's twelve: (1 << 12) + 720 = 4816.
    EXPECT_EQ(v.width, 4096 + 720);
    EXPECT_FALSE(v.flags & VideoEsInfo::kFrameRate) << "frame_rate_code 9";
    EXPECT_EQ(v.darWidth, 16);
    EXPECT_EQ(v.chromaFormat, 2);

    // Another extension before any sequence extension counts as the extension, and keeps the
    // size of the header and the chroma format of the last sequence extension.
    for (const int id : {2, 3, 7, 8, 10}) {
        // These units say chroma 1, yet 2 is expected: it is left from the SequenceExtension(2, 1,
        // 0) parsed above, so that step must run first on the same parser. The width is back to
        // 720, because the high size bits are not carried over.
        v = Parse(*p, Concat({SequenceHeader(720, 576, 2, 3), SequenceExtension(1, 0, 0, id)}), &result);
        EXPECT_EQ(result, 0) << id;
        EXPECT_TRUE(v.flags & VideoEsInfo::kSize) << id;
        EXPECT_EQ(v.width, 720) << id;
        EXPECT_EQ(v.height, 576) << id;
        EXPECT_TRUE(v.flags & VideoEsInfo::kChroma) << id;
        EXPECT_EQ(v.chromaFormat, 2) << id;
    }
    // Pictures alone: nothing to report.
    Parse(*p, Picture(), &result);
    // The parser has seen full headers by now, but remembered values do not make a buffer without
    // a sequence header succeed.
    EXPECT_EQ(result, EsResult::kNotFound);
}

TEST(MpegVideo, CaptionUserData)
{
    auto p = Ves::MakeVideoParser(9);
    std::int32_t result = -1;
    // The buffer as a whole yields kNotFound, but its captions are still remembered in the parser.
    // The next buffer has none of its own, so ccPresent can only come from here.
    Parse(*p, Concat({Picture(), CaptionUserData()}), &result);
    EXPECT_EQ(result, EsResult::kNotFound);
    VideoEsInfo v = Parse(*p, Concat({SequenceHeader(720, 480, 2, 4), SequenceExtension(1, 0, 0)}), &result);
    EXPECT_EQ(v.ccPresent[0], 1) << "the captions of a picture reach the next full result";

    // Captions behind user data of another kind (AFD) in the same buffer are not read.
    auto q = Ves::MakeVideoParser(9);
    v = Parse(*q, Concat({SequenceHeader(720, 480, 2, 4), SequenceExtension(1, 0, 0), CaptionUserData("DTG1"),
                          CaptionUserData()}),
              &result);
    EXPECT_EQ(v.ccPresent[0], 0);
}

// Every unit of a buffer is read: the caption user data of a second picture, behind the first
// one's slices, reaches the record.
TEST(MpegVideo, UnitsBehindASliceAreRead)
{
    BitWriter slice;
    slice.Put(0x0A5A5A, 24);
    // Code 0x01 is the first of the slice codes. The slice lies between the first picture and the
    // captions, so a scan that stopped at picture data would miss them.
    const std::vector<std::uint8_t> oneSlice = Unit(0x01, slice);
    auto p = Ves::MakeVideoParser(9);
    std::int32_t result = -1;
    const VideoEsInfo v = Parse(*p, Concat({SequenceHeader(720, 480, 2, 4), SequenceExtension(1, 0, 0), Picture(), oneSlice,
                                            Picture(), CaptionUserData(), oneSlice}),
                                &result);
    EXPECT_EQ(result, 0);
    // The flag is checked first because ccPresent means something only when kCaptions is set.
    ASSERT_TRUE(v.flags & VideoEsInfo::kCaptions);
    EXPECT_EQ(v.ccPresent[0], 1);
}

TEST(MpegVideo, CaptionsAreTimedByTheHoldersClock)
{
    // The wall clock reads something else entirely: what the holder gives is what counts.
    const EsWallClock previous = SetEsWallClock([]() -> std::int64_t { return 1'800'000'000; });
    auto p = Ves::MakeVideoParser(9);
    p->SetCaptionClock(500);
    std::int32_t result = -1;
    VideoEsInfo v = Parse(*p, Concat({SequenceHeader(720, 480, 2, 4), SequenceExtension(1, 0, 0), CaptionUserData()}),
                          &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(v.ccPresent[0], 1);
    EXPECT_EQ(v.ccLastSeen[0], 500);
    EXPECT_EQ(v.ccClock, 500);
    // CaptionNow follows the record's own clock when it has one, so ages are counted from 500 and
    // not from the wall clock.
    EXPECT_EQ(CaptionNow(v), 500);
    // Later data without captions: the channel keeps its time, the clock moves on.
    p->SetCaptionClock(800);
    v = Parse(*p, Concat({SequenceHeader(720, 480, 2, 4), SequenceExtension(1, 0, 0)}), &result);
    // The last sighting at 500 against a clock of 800 lets a reader see that the captions are 300
    // old.
    EXPECT_EQ(v.ccLastSeen[0], 500);
    EXPECT_EQ(v.ccClock, 800);
    // Without a clock of its own the parser times them by the wall clock.
    auto q = Ves::MakeVideoParser(9);
    v = Parse(*q, Concat({SequenceHeader(720, 480, 2, 4), SequenceExtension(1, 0, 0), CaptionUserData()}), &result);
    EXPECT_EQ(v.ccLastSeen[0], 1'800'000'000);
    // A ccClock of 0 marks a record timed by the wall clock, which is how readers know what
    // ccLastSeen is measured on.
    EXPECT_EQ(v.ccClock, 0);
    SetEsWallClock(previous);
}

TEST(Vc1, SequenceAndEntryPoint)
{
    // Builds a sequence header whose coded size is stored as half the size less one: 959 * 2 + 2 =
    // 1920 and 539 * 2 + 2 = 1080. The display extension stores size less one instead, 1919 and
    // 1079, so both routes lead to the same picture size.
    auto header = [](int displayExt, int rateInd) {
        BitWriter w;
        w.Put(3, 2).Put(2, 3).Put(1, 2).Put(0, 3).Put(0, 5).Put(0, 1).Put(959, 12).Put(539, 12);
        w.Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(static_cast<std::uint64_t>(displayExt), 1);
        if (displayExt) {
            w.Put(1919, 14).Put(1079, 14).Put(1, 1).Put(1, 4).Put(1, 1).Put(static_cast<std::uint64_t>(rateInd), 1);
            if (rateInd == 0) {
                // With rateInd 0 the rate is a pair of table codes: 3 stands for 30 and 2 for a
                // divisor of 1.001, giving 29.97.
                w.Put(3, 8).Put(2, 4);
            } else {
                // With rateInd 1 the rate is stored in steps of 1/32 less one: (799 + 1) / 32 =
                // 25.
                w.Put(799, 16);
            }
        }
        w.Put(0, 8);
        return Unit(0x0F, w);
    };
    BitWriter e;
    e.Put(0xABCD, 16);
    const auto entry = Unit(0x0E, e);
    auto p = Ves::MakeVideoParser(11);
    std::int32_t result = -1;
    const auto seq = header(1, 0);
    VideoEsInfo v = Parse(*p, Concat({seq, entry}), &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(v.width, 1920);
    EXPECT_EQ(v.height, 1080);
    EXPECT_EQ(v.scanType, 1u);
    EXPECT_EQ(v.sarWidth, 1);
    EXPECT_NEAR(v.frameRate, 29.97002997, 1e-6);
    // The extra data is both units in stream order, start codes included. The length is asserted
    // first because the next line builds a range from it.
    ASSERT_EQ(v.extraDataLength, static_cast<std::int32_t>(seq.size() + entry.size()));
    EXPECT_EQ(std::vector<std::uint8_t>(v.extraData, v.extraData + v.extraDataLength), Concat({seq, entry}));

    Parse(*p, header(1, 0), &result);
    // The entry point has to be in the same buffer; the one parsed before does not count.
    EXPECT_EQ(result, EsResult::kNotFound) << "no entry point";
    v = Parse(*p, Concat({header(0, 0), entry}));
    EXPECT_EQ(v.width, 959 * 2 + 2);
    // The first parse on this parser found 29.97, but a header without the display extension does
    // not inherit it.
    EXPECT_FALSE(v.flags & VideoEsInfo::kFrameRate);
    v = Parse(*p, Concat({header(1, 1), entry}));
    EXPECT_DOUBLE_EQ(v.frameRate, 25);
}

TEST(Avs, SequenceHeaders)
{
    // Up to the height the fields take 45 bits, so a cut unit ends in its sixth byte with three
    // bits to spare. The two chroma bits fall into that rest, while the frame rate code would
    // start at bit 54, past the end.
    auto avs = [](bool cut) {
        BitWriter w;
        w.Put(0x20, 8).Put(0x42, 8).Put(1, 1).Put(1920, 14).Put(1080, 14);
        if (!cut) {
            w.Put(1, 2).Put(1, 3).Put(2, 4).Put(3, 4).Put(0, 8);
        }
        return Unit(0xB0, w);
    };
    auto p = Ves::MakeVideoParser(16);
    VideoEsInfo v = Parse(*p, avs(false));
    EXPECT_EQ(v.width, 1920);
    EXPECT_EQ(v.chromaFormat, 1);
    EXPECT_EQ(v.frameRate, 25);
    EXPECT_FALSE(v.flags & VideoEsInfo::kDisplayRatio);
    // The unit ends in the byte after vertical_size: the size is reported, the frame rate that
    // lies beyond the end is not, and the chroma format counts all the same.
    v = Parse(*p, avs(true));
    EXPECT_EQ(v.height, 1080);
    EXPECT_TRUE(v.flags & VideoEsInfo::kChroma);
    EXPECT_FALSE(v.flags & VideoEsInfo::kFrameRate);

    // Unlike the header above, this one has an extra bit between the progressive flag and the
    // width. Leaving it out would shift both dimensions.
    auto avs2 = [](int progressive, int aspect) {
        BitWriter w;
        w.Put(0x12, 8).Put(0x42, 8).Put(static_cast<std::uint64_t>(progressive), 1).Put(0, 1).Put(1920, 14).Put(1080, 14);
        w.Put(1, 2).Put(1, 3).Put(static_cast<std::uint64_t>(aspect), 4).Put(3, 4).Put(0, 8);
        return Unit(0xB0, w);
    };
    auto q = Ves::MakeVideoParser(17);
    v = Parse(*q, avs2(0, 3));
    EXPECT_EQ(v.scanType, 2u);
    EXPECT_EQ(v.chromaFormat, 1);
    EXPECT_EQ(v.darWidth, 16);
    EXPECT_EQ(v.darHeight, 9);
    EXPECT_EQ(v.bitDepthLuma, 8u);
    v = Parse(*q, avs2(1, 1));
    // Aspect code 1 yields no display ratio, whereas code 3 above yields 16:9.
    EXPECT_EQ(v.scanType, 1u);
    EXPECT_FALSE(v.flags & VideoEsInfo::kDisplayRatio);
}

namespace {

std::vector<std::uint8_t> ElsmHeader(bool interlaced, const char* colourBox = "bcol")
{
    BitWriter w;
    // The rate is written denominator first: 1, then 25, for 25 frames per second.
    w.Bytes({'e', 'l', 's', 'm', 'f', 'r', 'a', 't'}).Put(1, 16).Put(25, 16);
    w.Bytes({'b', 'r', 'a', 't'}).Put(0, 32).Put(0, 32);
    if (interlaced) {
        // The field box exists only in the interlaced form and makes the header ten bytes longer,
        // with the 32 bits in front of it. The parser has to allow for this to find the codestream
        // behind the header.
        w.Put(0, 32).Bytes({'f', 'i', 'e', 'l'}).Put(2, 8).Put(1, 8);
    }
    w.Bytes({'t', 'c', 'o', 'd'}).Put(0, 32);
    w.Bytes({static_cast<std::uint8_t>(colourBox[0]), static_cast<std::uint8_t>(colourBox[1]),
             static_cast<std::uint8_t>(colourBox[2]), static_cast<std::uint8_t>(colourBox[3])});
    w.Put(0, 16);
    return w.Done();
}

// Lsiz counts itself, the 16 bits after it and the two dimensions, 12 bytes in all, so the loop
// fills up the rest: 29 bytes for 41. For a smaller value such as 10 both dimensions are still
// written, although the declared length no longer covers them.
std::vector<std::uint8_t> Siz(int lsiz, int x, int y)
{
    BitWriter w;
    w.Put(0xFF4F, 16).Put(0xFF51, 16).Put(static_cast<std::uint64_t>(lsiz), 16).Put(0, 16);
    w.Put(static_cast<std::uint64_t>(x), 32).Put(static_cast<std::uint64_t>(y), 32);
    for (int i = 12; i < lsiz; ++i) {
        w.Put(0, 8);
    }
    return w.Done();
}

}  // namespace

TEST(Jpeg2000, HeaderAndSize)
{
    auto p = Ves::MakeVideoParser(13);
    std::int32_t result = -1;
    VideoEsInfo v = Parse(*p, Concat({ElsmHeader(false), Siz(41, 1920, 1080)}), &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(v.scanType, 1u);
    EXPECT_EQ(v.frameRate, 25);
    EXPECT_EQ(v.width, 1920);
    EXPECT_EQ(v.height, 1080);
    // The header carries no ratio; 16:9 follows from 1920x1080.
    EXPECT_EQ(v.darWidth, 16);
    EXPECT_EQ(v.darHeight, 9);

    v = Parse(*p, Concat({ElsmHeader(true, "bchl"), Siz(41, 1920, 540)}), &result);
    EXPECT_EQ(v.scanType, 2u);
    // The height is reported as the SIZ gives it, 540, and is not doubled for interlaced video.
    EXPECT_EQ(v.height, 540);
    // A SIZ of Lsiz 10 is refused and the last size stays.
    v = Parse(*p, Concat({ElsmHeader(false), Siz(10, 720, 576)}), &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(v.width, 1920);

    auto q = Ves::MakeVideoParser(13);
    // The two bytes behind the header matter: a buffer that ends with the header is refused, as
    // checked further down. They are no SIZ, so the parse succeeds without a size.
    v = Parse(*q, Concat({ElsmHeader(false), std::vector<std::uint8_t>{0x12, 0x34}}), &result);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(v.flags & VideoEsInfo::kSize) << "no size known yet";
    EXPECT_FALSE(v.flags & VideoEsInfo::kDisplayRatio);
    EXPECT_TRUE(v.flags & VideoEsInfo::kFrameRate) << "the header's values are shown";
    // A SIZ of no pixels gives no size either; a later real one does.
    v = Parse(*q, Concat({ElsmHeader(false), Siz(41, 0, 0)}), &result);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(v.flags & VideoEsInfo::kSize);
    v = Parse(*q, Concat({ElsmHeader(false), Siz(41, 720, 576)}), &result);
    EXPECT_TRUE(v.flags & VideoEsInfo::kSize);
    EXPECT_EQ(v.width, 720);
    EXPECT_EQ(v.height, 576);
    // A size of 720x576 is already known here, so the refusal is due to the missing codestream
    // alone.
    Parse(*q, ElsmHeader(false), &result);
    EXPECT_EQ(result, EsResult::kNotFound) << "the buffer ends right after the header";
    const std::vector<std::uint8_t> ten(10, 0);
    Parse(*q, ten, &result);
    EXPECT_EQ(result, EsResult::kNotFound);
}

}  // namespace OtherVideoTestLocal
