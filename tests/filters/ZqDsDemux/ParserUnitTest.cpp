// The header parsers on built units: MPEG video, VC-1, AVC, HEVC, the audio frame headers and
// JPEG 2000, each case a field of the standard.
#include "BitWriter.h"
#include "TsBuild.h"

#include "filters/ZqDsDemux/tslib/AudioParsers.h"
#include "filters/ZqDsDemux/tslib/PidInfo.h"
#include "filters/ZqDsDemux/tslib/VideoParsers.h"

#include <gtest/gtest.h>

namespace ParserUnitTestLocal {

using namespace ZqapiTs;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Ends the unit before it, since a unit is parsed only when another start code follows. The four
// 0xFF bytes keep this code out of the last four bytes, where FindStartCode() reports none.
const Bytes kNextStartCode{0, 0, 1, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};

Bytes MpegSequenceHeader(int w, int h, int aspect, int rate)
{
    BitWriter b;
    b.Bits(0x000001B3, 32);
    b.Bits(static_cast<std::uint64_t>(w), 12);
    b.Bits(static_cast<std::uint64_t>(h), 12);
    b.Bits(static_cast<std::uint64_t>(aspect), 4);
    b.Bits(static_cast<std::uint64_t>(rate), 4);
    b.Bits(0x3FFFF, 18);
    b.Bit(1);
    b.Bits(0, 10);
    // The last two of these three flags announce quantiser matrices; at 0 none follow, and the
    // header closes at 96 bits, twelve whole bytes.
    b.Bits(0, 3);
    return b.bytes;
}

Bytes MpegSequenceExtension(int chroma, int hExt, int vExt)
{
    BitWriter b;
    b.Bits(0x000001B5, 32);
    b.Bits(1, 4);
    b.Bits(0x48, 8);
    b.Bit(1);
    b.Bits(static_cast<std::uint64_t>(chroma), 2);
    // These two bits go above the twelve of the sequence header, so a value of 1 adds 4096 to the
    // width. The next two do the same for the height.
    b.Bits(static_cast<std::uint64_t>(hExt), 2);
    b.Bits(static_cast<std::uint64_t>(vExt), 2);
    // The remaining 29 bits bring the unit to 80 bits, so it ends on a byte border and the next
    // start code stays aligned.
    b.Bits(0, 12 + 1 + 8 + 1 + 2 + 5);
    return b.bytes;
}

Bytes CaptionUserData(std::initializer_list<int> types)
{
    // The low five bits of the tenth byte carry the number of constructs. Eleven bytes come before
    // them and each takes three, so two make a unit of 17 bytes.
    Bytes u{0, 0, 1, 0xB2, 'G', 'A', '9', '4', 3, static_cast<std::uint8_t>(0x40 | types.size()), 0xFF};
    for (int t : types) {
        // Five marker bits, the valid bit 0x04 and the type in the low two bits: type 0 becomes
        // 0xFC and type 2 becomes 0xFE.
        u.push_back(static_cast<std::uint8_t>(0xF8 | 0x04 | t));
        u.push_back(0x80);
        u.push_back(0x80);
    }
    return u;
}

}  // namespace

TEST(MpegVideoParser, SequenceHeaderAndExtension)
{
    const Bytes es = Cat({MpegSequenceHeader(720, 576, 3, 3), MpegSequenceExtension(1, 0, 0), kNextStartCode});
    // The parser works without a PID record. Aspect code 3 stands for 16:9 and frame rate code 3
    // for 25 frames per second.
    const auto v = ParseMpegVideoPes(nullptr, es.data(), static_cast<std::int32_t>(es.size()));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->width, 720);
    EXPECT_EQ(v->height, 576);
    EXPECT_EQ(v->aspectX, 16.0);
    EXPECT_EQ(v->aspectY, 9.0);
    EXPECT_EQ(v->frameRate, 25.0);
    EXPECT_EQ(v->chromaFormat, 1);
    EXPECT_EQ(v->flags, 0x8Du | VideoStreamInfo::kSizeExtended);

    // The header as the last unit is never parsed; an extension before the header adds no size bits.
    const Bytes alone = MpegSequenceHeader(720, 576, 3, 3);
    // A record is still returned when nothing was parsed, so callers have to look at the flags and
    // not at the pointer.
    EXPECT_EQ(ParseMpegVideoPes(nullptr, alone.data(), static_cast<std::int32_t>(alone.size()))->flags, 0u);
    // Had the extension bits been kept for the later header, the width would be 4096 + 720 = 4816.
    const Bytes early = Cat({MpegSequenceExtension(1, 1, 1), MpegSequenceHeader(720, 576, 4, 3), kNextStartCode});
    const auto e = ParseMpegVideoPes(nullptr, early.data(), static_cast<std::int32_t>(early.size()));
    EXPECT_EQ(e->width, 720);
    EXPECT_EQ(e->aspectX, 2.21);
    EXPECT_EQ(e->flags & VideoStreamInfo::kSizeExtended, 0u);
}

TEST(MpegVideoParser, CaptionConstructsTheLastOneDecides)
{
    struct Case {
        std::initializer_list<int> types;
        int cea708;
    };
    // Both cases hold the same two types, so only their order can make the difference: type 2 at
    // the end reports CEA-708, type 0 at the end does not.
    for (const auto& [types, expected] : {Case{{0, 2}, 1}, Case{{2, 0}, 0}}) {
        const Bytes es = Cat({CaptionUserData(types), kNextStartCode});
        const auto v = ParseMpegVideoPes(nullptr, es.data(), static_cast<std::int32_t>(es.size()));
        ASSERT_TRUE(v->flags & VideoStreamInfo::kCaptions);
        EXPECT_EQ(v->captionsCea708, expected);
    }
    // Three constructs need 20 bytes; a unit of 19 is passed over.
    Bytes cut = CaptionUserData({0, 0, 0});
    // The count still says three, so the missing byte shows only when the announced size is
    // compared with the unit's length.
    cut.pop_back();
    const Bytes es = Cat({cut, kNextStartCode});
    EXPECT_EQ(ParseMpegVideoPes(nullptr, es.data(), static_cast<std::int32_t>(es.size()))->flags, 0u);
}

TEST(Vc1Parser, SequenceHeaderSizeAndFrameRates)
{
    // Writes an advanced-profile header with the frame rate either as a code pair or as a 16-bit
    // value. The two forms differ in length, so the flag before them decides how all later bits
    // line up.
    auto header = [](int nr, int dr, bool explicitRate, int exp) {
        BitWriter b;
        b.Bits(0x0000010F, 32);
        b.Bits(3, 2);
        b.Bits(2, 3);
        b.Bits(1, 2);
        b.Bits(0, 9);
        // Sizes are coded as half the size less one: (959 + 1) * 2 = 1920 and (539 + 1) * 2 =
        // 1080.
        b.Bits(959, 12);
        b.Bits(539, 12);
        b.Bit(0);
        b.Bit(1);
        b.Bits(0, 4);
        b.Bit(1);               // DISPLAY_EXT
        b.Bits(1919, 14);
        b.Bits(1079, 14);
        b.Bit(1);
        b.Bits(1, 4);           // ASPECT_RATIO 1:1
        b.Bit(1);               // FRAMERATE_FLAG
        b.Bit(explicitRate ? 1 : 0);
        if (explicitRate) {
            // The explicit rate counts 1/32 frame per second, less one: (799 + 1) / 32 = 25.
            b.Bits(static_cast<std::uint64_t>(exp), 16);
        } else {
            // Numerator code 2 means 25 and denominator code 1 means 1000/1000. Numerator code 0
            // names no rate, so the flag must stay clear.
            b.Bits(static_cast<std::uint64_t>(nr), 8);
            b.Bits(static_cast<std::uint64_t>(dr), 4);
        }
        b.Bits(0, 16);
        return Cat({b.bytes, kNextStartCode});
    };
    Bytes es = header(2, 1, false, 0);
    auto v = ParseVc1Pes(nullptr, es.data(), static_cast<std::int32_t>(es.size()));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->width, 1920);
    EXPECT_EQ(v->height, 1080);
    EXPECT_TRUE(v->interlaced);
    EXPECT_EQ(v->displayWidth, 1919);
    EXPECT_EQ(v->frameRate, 25.0);
    es = header(0, 0, true, 799);
    EXPECT_EQ(ParseVc1Pes(nullptr, es.data(), static_cast<std::int32_t>(es.size()))->frameRate, 25.0);
    es = header(0, 1, false, 0);
    EXPECT_EQ(ParseVc1Pes(nullptr, es.data(), static_cast<std::int32_t>(es.size()))->flags & VideoStreamInfo::kFrameRate, 0u);
}

namespace {

// The defaults describe progressive 1920 x 1080: (67 + 1) * 16 = 1088 lines less 4 crop units of 2
// lines. Tests change single fields, so the fields not named in a test keep these values.
struct SpsSpec {
    int profile = 77;
    int heightMapUnits = 67;
    bool frameMbsOnly = true;
    int cropBottom = 4;
    bool vui = true;
    int aspectIdc = 1;
    int sarW = 0, sarH = 0;
    std::uint32_t unitsInTick = 1001, timeScale = 60000;
    bool fixed = true;
    bool picStruct = false;
};

Bytes AvcSps(const SpsSpec& s)
{
    BitWriter b;
    b.Bits(0x00000167, 32);
    b.Bits(static_cast<std::uint64_t>(s.profile), 8);
    b.Bits(0, 8);
    b.Bits(40, 8);
    b.Ue(0);
    // The chroma format and bit depths are coded for profile 100 but not for 77. Writing them for
    // the wrong profile would shift each field behind them.
    if (s.profile == 100) {
        b.Ue(1);
        b.Ue(0);
        b.Ue(0);
        b.Bit(0);
        b.Bit(0);
    }
    b.Ue(0);
    b.Ue(0);
    b.Ue(0);
    b.Ue(1);
    b.Bit(0);
    // The width is coded in macroblocks less one: (119 + 1) * 16 = 1920.
    b.Ue(119);
    b.Ue(static_cast<std::uint32_t>(s.heightMapUnits));
    b.Bit(s.frameMbsOnly);
    // This flag exists only when field coding is allowed, so it must come and go with the one
    // before it.
    if (!s.frameMbsOnly) b.Bit(1);
    b.Bit(1);
    b.Bit(1);
    b.Ue(0);
    b.Ue(0);
    b.Ue(0);
    b.Ue(static_cast<std::uint32_t>(s.cropBottom));
    b.Bit(s.vui);
    if (s.vui) {
        b.Bit(1);
        b.Bits(static_cast<std::uint64_t>(s.aspectIdc), 8);
        // The value 255 means that an explicit sample aspect ratio follows as two 16-bit numbers.
        // For other values they must be absent.
        if (s.aspectIdc == 255) {
            b.Bits(static_cast<std::uint64_t>(s.sarW), 16);
            b.Bits(static_cast<std::uint64_t>(s.sarH), 16);
        }
        b.Bit(0);
        b.Bit(0);
        b.Bit(0);
        b.Bit(1);
        b.Bits(s.unitsInTick, 32);
        b.Bits(s.timeScale, 32);
        b.Bit(s.fixed);
        // Both HRD flags are 0. With either set, a picture timing SEI would begin with delay
        // fields and not with the picture structure that AvcPicTimingSei() writes first.
        b.Bit(0);
        b.Bit(0);
        b.Bit(s.picStruct);
        b.Bit(0);
    }
    b.Trailing();
    return b.bytes;
}

// Payload type 1 with a size of one byte: four bits of picture structure and four zero bits.
Bytes AvcPicTimingSei(int picStruct)
{
    BitWriter b;
    b.Bits(0x00000106, 32);
    b.Bits(1, 8);
    b.Bits(1, 8);
    b.Bits(static_cast<std::uint64_t>(picStruct), 4);
    b.Bits(0, 4);
    b.Trailing();
    return b.bytes;
}

}  // namespace

TEST(AvcParser, SpsSizesCroppingAndTiming)
{
    SpsSpec i;
    i.profile = 100;
    // With field coding a map unit covers two macroblock rows, so the height is (33 + 1) * 16 * 2
    // = 1088. A crop unit is then four lines, and 2 of them leave 1080.
    i.heightMapUnits = 33;
    i.frameMbsOnly = false;
    i.cropBottom = 2;
    // The pointer and the size come from two separate temporaries. That holds because equal specs
    // build equal bytes and both live to the end of the statement.
    auto v = ParseAvcSps(AvcSps(i).data(), static_cast<std::int32_t>(AvcSps(i).size()));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->width, 1920);
    EXPECT_EQ(v->height, 1080);
    EXPECT_EQ(v->flags & VideoStreamInfo::kInterlaced, 0u) << "an interlaced SPS leaves the field order to SEI";
    EXPECT_EQ(v->chromaFormat, 1);
    // Two ticks make a frame, so the rate is 60000 / (2 * 1001).
    EXPECT_NEAR(v->frameRate, 29.97002997, 1e-6);

    SpsSpec p;
    const Bytes sps = AvcSps(p);
    v = ParseAvcSps(sps.data(), static_cast<std::int32_t>(sps.size()));
    EXPECT_EQ(v->height, 1080);
    EXPECT_FALSE(v->interlaced);
    EXPECT_TRUE(v->flags & VideoStreamInfo::kInterlaced);
    EXPECT_EQ(v->chromaFormat, 1) << "main profile: 4:2:0 without chroma syntax";

    p.fixed = false;
    const Bytes variable = AvcSps(p);
    EXPECT_EQ(ParseAvcSps(variable.data(), static_cast<std::int32_t>(variable.size()))->flags & VideoStreamInfo::kFrameRate, 0u);
    // A tick count of 0x80000000 doubles past 32 bits; a zero tick gives no rate at all.
    p.fixed = true;
    p.unitsInTick = 0x80000000u;
    const Bytes huge = AvcSps(p);
    auto h = ParseAvcSps(huge.data(), static_cast<std::int32_t>(huge.size()));
    // Doubled in 32 bits, the tick count would wrap to 0 and there would be no rate. In a wider
    // type it is 2^32, and 60000 / 2^32 is small but above 0.
    EXPECT_GT(h->frameRate, 0.0);
    p.unitsInTick = 0;
    const Bytes zero = AvcSps(p);
    EXPECT_EQ(ParseAvcSps(zero.data(), static_cast<std::int32_t>(zero.size()))->flags & VideoStreamInfo::kFrameRate, 0u);
    // A time scale of 0 is a rate of 0 frames per second, as coded.
    p.unitsInTick = 1001;
    p.timeScale = 0;
    const Bytes still = AvcSps(p);
    v = ParseAvcSps(still.data(), static_cast<std::int32_t>(still.size()));
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->flags & VideoStreamInfo::kFrameRate);
    EXPECT_EQ(v->frameRate, 0.0);
    p.timeScale = 60000;
    // The explicit ratio keeps its default of 0 by 0. The flag says that a ratio was coded, so a
    // reader of aspectX still has to expect 0.
    p.aspectIdc = 255;
    const Bytes sar = AvcSps(p);
    v = ParseAvcSps(sar.data(), static_cast<std::int32_t>(sar.size()));
    EXPECT_TRUE(v->flags & VideoStreamInfo::kAspect);
    EXPECT_EQ(v->aspectX, 0.0);
}

TEST(AvcParser, PicTimingSeiSetsFieldCodingOnTheKeptRecord)
{
    SpsSpec s;
    // The SPS must announce the picture structure for the SEI below to carry it.
    s.picStruct = true;
    const Bytes payload = Cat({AvcSps(s), AvcPicTimingSei(3), kNextStartCode});
    PidInfoImpl pid(10, 10, 10);
    auto v = ParseAvcPes(&pid, payload.data(), static_cast<std::int32_t>(payload.size()));
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->interlaced);
    // The record has to be kept in the PID first: payloads holding only an SEI return no record of
    // their own and change this one in place.
    pid.SetVideoInfo(std::move(v));
    // The order matters. The kept flag is already true from structure 3, so 0 has to clear it
    // before 7 can be seen to set it again.
    for (const auto& [picStruct, interlaced] : {std::pair{0, false}, std::pair{7, true}, std::pair{3, true}}) {
        const Bytes sei = Cat({AvcPicTimingSei(picStruct), kNextStartCode});
        EXPECT_EQ(ParseAvcPes(&pid, sei.data(), static_cast<std::int32_t>(sei.size())), nullptr);
        EXPECT_EQ(pid.videoInfo->interlaced, interlaced) << picStruct;
    }
    // An SPS as the last unit is never read.
    const Bytes last = AvcSps(s);
    EXPECT_EQ(ParseAvcPes(nullptr, last.data(), static_cast<std::int32_t>(last.size())), nullptr);
}

namespace {

// An HEVC SPS of 1920 x 1088 cropped to 1080, 10-bit 4:2:0, with three short-term reference
// picture sets (the second predicted from the first, the third from the second) and VUI timing.
Bytes HevcSps(std::uint32_t unitsInTick, std::uint32_t timeScale)
{
    BitWriter b;
    // The unit header takes two bytes, 0x42 and the 0x01 written next. The unit type is 0x42 >> 1
    // = 33, a sequence parameter set.
    b.Bits(0x00000142, 32);
    b.Bits(0x01, 8);
    b.Bits(0, 4);
    b.Bits(0, 3);
    b.Bit(1);
    b.Bits(0x01, 8);
    b.Bits(0x60000000, 32);
    b.Bit(1);  // progressive source
    b.Bit(0);
    b.Bits(0, 2);
    // These 44 bits fill up the profile block after its four source flags. The level must follow
    // at exactly this place.
    b.Bits(0, 32);
    b.Bits(0, 12);
    b.Bits(120, 8);
    b.Ue(0);
    b.Ue(1);
    b.Ue(1920);
    b.Ue(1088);
    b.Bit(1);
    b.Ue(0);
    b.Ue(0);
    b.Ue(0);
    // The bottom offset counts units of two lines in 4:2:0, so 4 takes 8 lines from 1088.
    b.Ue(4);
    // The two bit depths are coded less 8, so 2 means 10 bits for luma and then for chroma.
    b.Ue(2);
    b.Ue(2);
    b.Ue(4);
    b.Bit(1);
    b.Ue(0);
    b.Ue(0);
    b.Ue(0);
    for (int i = 0; i < 6; ++i) b.Ue(0);
    b.Bit(0);
    b.Bits(0, 2);
    b.Bit(0);
    b.Ue(3);
    // Set 0: two negative pictures.
    b.Ue(2);
    b.Ue(0);
    for (int i = 0; i < 2; ++i) {
        b.Ue(0);
        b.Bit(1);
    }
    // Set 1, predicted from set 0: one flag per picture of set 0 plus one, all used: 3 pictures.
    b.Bit(1);
    b.Bit(0);
    b.Ue(0);
    for (int j = 0; j < 3; ++j) b.Bit(1);
    // Set 2, predicted from set 1: four flags, the last not used and without delta.
    b.Bit(1);
    b.Bit(0);
    b.Ue(0);
    for (int j = 0; j < 3; ++j) b.Bit(1);
    b.Bit(0);
    b.Bit(0);
    b.Bit(0);  // no long-term pictures
    b.Bits(0, 2);
    b.Bit(1);  // VUI
    b.Bit(1);
    // Aspect code 1 is the square sample ratio, which the test sees as an aspectX of 1.0.
    b.Bits(1, 8);
    b.Bit(0);
    b.Bit(0);
    b.Bit(0);
    b.Bits(0, 3);
    b.Bit(0);
    b.Bit(1);
    b.Bits(unitsInTick, 32);
    b.Bits(timeScale, 32);
    b.Bit(0);
    b.Trailing();
    // Emulation prevention as an encoder writes it: 00 00 followed by 00 to 03 gets a 03 between.
    Bytes out(b.bytes.begin(), b.bytes.begin() + 3);
    int zeros = 0;
    // The loop starts behind the three bytes copied above, because the start code itself must not
    // be escaped.
    for (std::size_t i = 3; i < b.bytes.size(); ++i) {
        if (zeros >= 2 && b.bytes[i] <= 3) {
            out.push_back(3);
            // The inserted 3 breaks the run, and the byte after it is counted anew. Four zero
            // bytes in a row therefore become 00 00 03 00 00.
            zeros = 0;
        }
        out.push_back(b.bytes[i]);
        zeros = b.bytes[i] == 0 ? zeros + 1 : 0;
    }
    return out;
}

}  // namespace

TEST(HevcParser, SpsReadsPastPredictedReferenceSetsIntoTheVui)
{
    const Bytes sps = HevcSps(1001, 60000);
    auto v = ParseHevcSps(nullptr, sps.data(), static_cast<std::int32_t>(sps.size()));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->width, 1920);
    EXPECT_EQ(v->height, 1080);
    EXPECT_EQ(v->lumaBitDepth, 10);
    EXPECT_EQ(v->chromaBitDepth, 10);
    EXPECT_EQ(v->chromaFormat, 1);
    EXPECT_FALSE(v->interlaced);
    // The VUI lies behind the reference sets: it is read right only when the predicted sets
    // read as many flags as their reference sets have pictures plus one.
    EXPECT_TRUE(v->flags & VideoStreamInfo::kAspect);
    EXPECT_EQ(v->aspectX, 1.0);
    // The rate is 60000 / 1001 with no halving, as an HEVC tick stands for a whole picture where
    // an AVC tick stands for a field.
    EXPECT_NEAR(v->frameRate, 59.94005994, 1e-6);

    const Bytes still = HevcSps(1001, 0);
    v = ParseHevcSps(nullptr, still.data(), static_cast<std::int32_t>(still.size()));
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->flags & VideoStreamInfo::kFrameRate) << "a time scale of 0 is a rate of 0, as coded";
    EXPECT_EQ(v->frameRate, 0.0);
    const Bytes noTick = HevcSps(0, 60000);
    v = ParseHevcSps(nullptr, noTick.data(), static_cast<std::int32_t>(noTick.size()));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->flags & VideoStreamInfo::kFrameRate, 0u) << "a tick of 0 gives no rate";
}

TEST(AudioParsers, HeaderFieldsAndFrameLengths)
{
    AudioStreamInfo a;
    const std::uint8_t mp2[] = {0xFF, 0xFD, 0xC4, 0x04};  // MPEG-1 Layer II, 256 kbit/s, 48 kHz
    // Index 12 of the third byte is 256 kbit/s, and a Layer II frame has 144 * 256000 / 48000 =
    // 768 bytes.
    EXPECT_EQ(ParseMpegAudioHeader(a, mp2, 4), 768);
    EXPECT_EQ(a.bitRate, 256000);
    EXPECT_EQ(a.sampleRate, 48000);
    EXPECT_EQ(a.channelMode, 1);
    const std::uint8_t free[] = {0xFF, 0xFD, 0x04, 0x04};
    AudioStreamInfo f;
    // Bit rate index 0 is the free format: the header gives no rate, so no frame length can be
    // worked out. A result of 1 or less tells the caller so.
    EXPECT_LE(ParseMpegAudioHeader(f, free, 4), 1);
    EXPECT_EQ(f.bitRate, 0);

    // AC-3: fscod 0, frmsizecod 30 (448 kbit/s), bsid 8, acmod 2, dialnorm 0.
    const std::uint8_t ac3[] = {0x0B, 0x77, 0, 0, 0x1E, 0x40, 0x40, 0x00};
    AudioStreamInfo c;
    // A frame has 1,536 samples, which is 32 ms at 48 kHz, and 448 kbit/s over that time is 1,792
    // bytes.
    EXPECT_EQ(ParseAc3Header(c, ac3, 8), 1792);
    EXPECT_EQ(c.bitRate, 448000);
    EXPECT_EQ(c.channelMode, 7);
    // A dialnorm of 0 is a reserved value, so it is not reported as a level.
    EXPECT_EQ(c.flags & AudioStreamInfo::kDialogueNormalization, 0u);

    // E-AC-3: frmsiz 767, 48 kHz, 6 blocks, acmod 2, bsid 16.
    BitWriter e;
    e.Bits(0x0B77, 16);
    e.Bits(0, 5);
    e.Bits(767, 11);
    e.Bits(0, 2);
    e.Bits(3, 2);
    e.Bits(2, 3);
    e.Bit(0);
    e.Bits(16, 5);
    e.Bits(27, 5);
    e.Bits(0, 16);
    AudioStreamInfo ea;
    // The size field counts 16-bit words less one: (767 + 1) * 2 = 1536 bytes. Six blocks last 32
    // ms at 48 kHz, which makes 384 kbit/s.
    EXPECT_EQ(ParseEac3Header(ea, e.bytes.data(), static_cast<std::int32_t>(e.bytes.size())), 1536);
    EXPECT_EQ(ea.bitRate, 384000);
    EXPECT_EQ(ea.dialogueNormalization, -27);
}

TEST(AudioParsers, FrameSearchNeedsTheNextSyncOrTheEnd)
{
    // One whole ADTS frame of 20 bytes is accepted at offset 0 by the end of the payload.
    Bytes adts{0xFF, 0xF1, 0x4C, 0x80, 0x02, 0x9F, 0xFC};
    // The header's 13-bit frame length is (0x02 << 3) | (0x9F >> 5) = 20, so the buffer must have
    // this size for the frame to end with the payload.
    adts.resize(20, 0);
    auto a = FindAudioFrames(0x0F, adts.data(), 20);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->sampleRate, 48000);
    EXPECT_EQ(a->channelMode, 14);
    EXPECT_EQ(a->aacProfile, 1);
    // Followed by a byte that is no sync word: not at offset 0, and nowhere else either.
    Bytes two = adts;
    // The frame now ends at offset 20, where 0x12 stands in place of a sync word, and the payload
    // goes on to 25 bytes. Neither way of confirming the frame applies.
    two.insert(two.end(), {0x12, 0x34, 0, 0, 0});
    EXPECT_EQ(FindAudioFrames(0x0F, two.data(), static_cast<std::int32_t>(two.size())), nullptr);
    // AC-4 has no parser; other classes parse nothing.
    EXPECT_EQ(FindAudioFrames(263, adts.data(), 20), nullptr);
    // AudioSpecificConfig with sampling index 13 gives rate 0 with its flag (LOAS, version 0).
    BitWriter l;
    l.Bits(0x2B7, 11);
    l.Bits(10, 13);
    l.Bit(0);
    l.Bit(0);
    l.Bits(0, 1 + 6 + 4 + 3);
    l.Bits(2, 5);
    l.Bits(13, 4);
    l.Bits(2, 4);
    l.Bits(0, 16);
    AudioStreamInfo latm;
    // The result is the three header bytes plus the coded length of 10. Only nine bytes were
    // built, so the length is taken as announced and does not prove that the frame is held.
    EXPECT_EQ(ParseLoasHeader(latm, l.bytes.data(), static_cast<std::int32_t>(l.bytes.size())), 13);
    EXPECT_TRUE(latm.flags & AudioStreamInfo::kSampleRate);
    EXPECT_EQ(latm.sampleRate, 0);
}

namespace {

// Builds the access unit boxes and the start of a codestream up to the image size. The boxes have
// no length fields, so a parser finds each by its fixed place: 38 bytes when progressive, 48 when
// interlaced.
Bytes J2kAccessUnit(bool interlaced, std::uint32_t w, std::uint32_t h, int lsiz, std::uint16_t den = 1001)
{
    Bytes b;
    auto box = [&](const char* c) { b.insert(b.end(), c, c + 4); };
    auto u16 = [&](std::uint32_t v) { b.push_back(static_cast<std::uint8_t>(v >> 8)); b.push_back(static_cast<std::uint8_t>(v)); };
    auto u32 = [&](std::uint32_t v) { u16(v >> 16); u16(v & 0xFFFF); };
    box("elsm");
    box("frat");
    u16(den);
    u16(60000);
    box("brat");
    u32(1000000);
    u32(5000);
    if (interlaced) {
        // Interlaced units carry a second 32-bit value in this box and a field box behind it, ten
        // bytes more, which moves all that follows.
        u32(5000);
        box("fiel");
        b.push_back(2);
        b.push_back(1);
    }
    box("tcod");
    u32(0);
    box("bcol");
    b.push_back(3);
    b.push_back(0);
    u16(0xFF4F);
    u16(0xFF51);
    u16(static_cast<std::uint32_t>(lsiz));
    u16(0);
    u32(w);
    u32(h);
    // An Lsiz of 41 counts itself and the fields up to the height, 12 bytes, so 29 more belong to
    // the segment. The 30 zero bytes cover them.
    b.resize(b.size() + 30, 0);
    return b;
}

}  // namespace

TEST(J2kParser, AccessUnitHeaderAndSiz)
{
    // One PID record serves all calls of this test, and the kept parser remembers the size and the
    // interlaced state, so the calls depend on their order.
    PidInfoImpl pid(10, 10, 10);
    Bytes au = J2kAccessUnit(false, 1920, 1080, 41);
    auto v = ParseJ2kPes(&pid, au.data(), static_cast<std::int32_t>(au.size()));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->width, 1920);
    EXPECT_EQ(v->height, 1080);
    EXPECT_NEAR(v->frameRate, 59.94005994, 1e-6);
    EXPECT_FALSE(v->interlaced);
    // 1920 to 1080 is reduced by the common divisor 120.
    EXPECT_EQ(v->displayAspect.num, 16);
    EXPECT_EQ(v->displayAspect.den, 9);
    EXPECT_EQ(v->flags, 0x2C1u);

    au = J2kAccessUnit(true, 1920, 540, 41);
    v = ParseJ2kPes(&pid, au.data(), static_cast<std::int32_t>(au.size()));
    EXPECT_EQ(v->height, 540);
    EXPECT_TRUE(v->interlaced);
    // The height is that of one field and is not doubled, so 1920 to 540 reduces to 32 to 9.
    EXPECT_EQ(v->displayAspect.num, 32);
    // Once interlaced, always interlaced; a bad Lsiz keeps the previous size.
    au = J2kAccessUnit(false, 1280, 720, 11);
    v = ParseJ2kPes(&pid, au.data(), static_cast<std::int32_t>(au.size()));
    EXPECT_TRUE(v->interlaced);
    // The unit codes 1280, but the width left by the call before is what comes back.
    EXPECT_EQ(v->width, 1920);
    // A zero size and a zero frame-rate denominator divide nothing by zero.
    au = J2kAccessUnit(false, 0, 0, 41, 0);
    v = ParseJ2kPes(&pid, au.data(), static_cast<std::int32_t>(au.size()));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->flags & (VideoStreamInfo::kDisplayAspect | VideoStreamInfo::kFrameRate), 0u);
    // Wrong first box, or nothing after the header: no record.
    au = J2kAccessUnit(false, 1920, 1080, 41);
    au[3] = 'n';
    EXPECT_EQ(ParseJ2kPes(&pid, au.data(), static_cast<std::int32_t>(au.size())), nullptr);
    au = J2kAccessUnit(false, 1920, 1080, 41);
    // The 34 bytes end two bytes into the last box name, so no codestream can be reached.
    EXPECT_EQ(ParseJ2kPes(&pid, au.data(), 34), nullptr);
    // A JPEG XS PES replaces the kept parser, and the reverse.
    EXPECT_EQ(pid.esParser->parserType, 3);
    const std::uint8_t one = 0;
    auto xs = ParseJpegXsPes(&pid, &one, 1);
    ASSERT_NE(xs, nullptr);
    EXPECT_EQ(xs->flags, 0u);
    // Type 4 in place of 3 shows that the record holds one parser at a time, so what the JPEG 2000
    // parser remembered does not outlast the switch.
    EXPECT_EQ(pid.esParser->parserType, 4);
}

TEST(PidInfo, DescriptionsMergeOrReplace)
{
    PidInfoImpl pid(10, 10, 10);
    auto sd = std::make_unique<VideoStreamInfo>();
    sd->flags = VideoStreamInfo::kSize;
    sd->width = 720;
    sd->height = 576;
    pid.SetVideoInfo(std::move(sd));
    // This record says nothing about the size, so it adds its rate to the kept one.
    auto rate = std::make_unique<VideoStreamInfo>();
    rate->flags = VideoStreamInfo::kFrameRate;
    rate->frameRate = 25;
    pid.SetVideoInfo(std::move(rate));
    EXPECT_EQ(pid.videoInfo->width, 720);
    EXPECT_EQ(pid.videoInfo->frameRate, 25.0);
    auto hd = std::make_unique<VideoStreamInfo>();
    hd->flags = VideoStreamInfo::kSize;
    hd->width = 1920;
    // Only the width differs from the kept record, and that is enough to replace it. The frame
    // rate merged before goes with the old record, which leaves the size flag alone.
    hd->height = 576;
    pid.SetVideoInfo(std::move(hd));
    EXPECT_EQ(pid.videoInfo->flags, VideoStreamInfo::kSize) << "a different size replaces the record";
    pid.SetAudioInfo(nullptr);
    EXPECT_EQ(pid.videoInfo, nullptr) << "an audio result, even none, removes the video description";

    PesCollectBuffer buffer;
    const Bytes big(10000, 0xAB);
    buffer.Append(big.data(), 10000, 8192);
    // Input beyond the limit is cut and not refused as a whole: 8,192 bytes are taken and the
    // other 1,808 are dropped.
    EXPECT_EQ(buffer.length, 8192);
}

}  // namespace ParserUnitTestLocal
