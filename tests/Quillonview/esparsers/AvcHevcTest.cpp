// AVC and HEVC parameter sets and SEI built field by field.

#include "EsTestSupport.h"

#include "Quillonview/esparsers/NalUnit.h"
#include "Quillonview/esparsers/VideoBsParser.h"

#include <gtest/gtest.h>

namespace AvcHevcTestLocal {

namespace {

using namespace EsTest;

// The defaults describe 1080p: (119 + 1) * 16 = 1920 wide and (67 + 1) * 16 = 1088 high, less four
// crop units of two lines, which gives 1080. Tests change single fields and leave the rest, so a
// new default affects the bit positions the cut test counts on.
struct AvcSps {
    int profile = 100;
    int widthMbsMinus1 = 119;
    int heightMapUnitsMinus1 = 67;
    int frameMbsOnly = 1;
    int cropBottom = 4;
    int aspectIdc = -1;  // -1: no aspect ratio info
    int sarW = 0, sarH = 0;
    int unitsInTick = 0, timeScale = 0, fixed = 1;  // no timing when unitsInTick is 0
    bool nalHrd = false;
    bool picStruct = false;
    bool colour = false;
};

std::vector<std::uint8_t> AvcSpsNal(const AvcSps& s)
{
    BitWriter w;
    w.Put(static_cast<std::uint64_t>(s.profile), 8).Put(0, 8).Put(40, 8).Ue(0);
    // Only the high profile carries chroma format, bit depths and the scaling flags. For another
    // profile these bits must be absent, or every later field is read from the wrong place.
    if (s.profile == 100) {
        w.Ue(1).Ue(0).Ue(0).Put(0, 1).Put(0, 1);
    }
    w.Ue(0).Ue(0).Ue(2);  // log2_max_frame_num_minus4, poc type 0 and its lsb length
    w.Ue(4).Put(0, 1);
    w.Ue(static_cast<std::uint32_t>(s.widthMbsMinus1)).Ue(static_cast<std::uint32_t>(s.heightMapUnitsMinus1));
    w.Put(static_cast<std::uint64_t>(s.frameMbsOnly), 1);
    // The macroblock-adaptive flag exists only when frames may be coded as fields.
    if (!s.frameMbsOnly) {
        w.Put(1, 1);
    }
    w.Put(1, 1);
    w.Put(s.cropBottom ? 1 : 0, 1);
    if (s.cropBottom) {
        // Offsets go left, right, top, bottom. Their unit depends on chroma format and
        // frameMbsOnly: two lines for progressive 4:2:0, four when field coding is allowed.
        w.Ue(0).Ue(0).Ue(0).Ue(static_cast<std::uint32_t>(s.cropBottom));
    }
    w.Put(1, 1);  // vui_parameters_present_flag
    w.Put(s.aspectIdc >= 0 ? 1 : 0, 1);
    if (s.aspectIdc >= 0) {
        w.Put(static_cast<std::uint64_t>(s.aspectIdc), 8);
        // 255 is the code for an explicit ratio; smaller values point into a fixed table and have
        // no sizes behind them.
        if (s.aspectIdc == 255) {
            w.Put(static_cast<std::uint64_t>(s.sarW), 16).Put(static_cast<std::uint64_t>(s.sarH), 16);
        }
    }
    w.Put(0, 1);  // overscan
    w.Put(s.colour ? 1 : 0, 1);
    if (s.colour) {
        w.Put(5, 3).Put(0, 1).Put(1, 1).Put(1, 8).Put(1, 8).Put(1, 8);
    }
    w.Put(0, 1);  // chroma loc
    w.Put(s.unitsInTick ? 1 : 0, 1);
    if (s.unitsInTick) {
        w.Put(static_cast<std::uint64_t>(s.unitsInTick), 32).Put(static_cast<std::uint64_t>(s.timeScale), 32);
        w.Put(static_cast<std::uint64_t>(s.fixed), 1);
    }
    w.Put(s.nalHrd ? 1 : 0, 1);
    // The delay lengths are coded minus one, so 31 stands for 32 bits and 23 for 24, while the
    // time offset length is coded as it is. The picture timing lambdas below write their fields
    // with exactly these widths and must change together with this line.
    if (s.nalHrd) {
        // One CPB, removal delay of 32 bits (more than one read takes), output delay 24, offset 24.
        w.Ue(0).Put(0, 4).Put(0, 4).Ue(1000).Ue(1000).Put(0, 1).Put(23, 5).Put(31, 5).Put(23, 5).Put(24, 5);
    }
    w.Put(0, 1);  // vcl hrd
    // The low delay flag follows when at least one HRD is present; here that can only be the NAL
    // one.
    if (s.nalHrd) {
        w.Put(0, 1);
    }
    // Without this flag a picture timing message has no pic_struct and no clock timestamps.
    w.Put(s.picStruct ? 1 : 0, 1);
    w.Put(0, 1);
    return Nal({0x67}, w.Trailing().Done());
}

// An SEI NAL of one message.
std::vector<std::uint8_t> Sei(int type, const std::vector<std::uint8_t>& payload, std::vector<std::uint8_t> header)
{
    // Type and size take one byte each. Values of 255 and above would need extension bytes, so
    // both must stay below 255.
    std::vector<std::uint8_t> rbsp = {static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(payload.size())};
    rbsp.insert(rbsp.end(), payload.begin(), payload.end());
    rbsp.push_back(0x80);
    return Nal(std::move(header), rbsp);
}

std::vector<std::uint8_t> CaptionPayload()
{
    // ATSC caption data: country code, provider code, the GA94 identifier, type 3, then a count of
    // two caption entries. 0x1F, a valid bit and type 0 pack into the byte 0xFC ahead of each
    // pair. The second pair, 80 80, is padding with odd parity, so just the first carries a code.
    BitWriter w;
    w.Put(0xB5, 8).Put(0x0031, 16).Bytes({'G', 'A', '9', '4'});
    w.Put(3, 8).Put(0x7, 3).Put(2, 5).Put(0xFF, 8);
    w.Put(0x1F, 5).Put(1, 1).Put(0, 2).Put(0x94, 8).Put(0x20, 8);
    w.Put(0x1F, 5).Put(1, 1).Put(0, 2).Put(0x80, 8).Put(0x80, 8);
    w.Put(0xFF, 8);
    return w.Done();
}

VideoEsInfo Parse(Ves::VideoBsParser& p, const std::vector<std::uint8_t>& bytes, std::int32_t* result = nullptr)
{
    // The record is new on each call, so it shows only what this call handed out. State the parser
    // keeps between calls is seen through Info() instead.
    VideoEsInfo out;
    const std::int32_t r = p.Parse(bytes.data(), static_cast<std::int32_t>(bytes.size()), &out);
    if (result != nullptr) {
        *result = r;
    }
    return out;
}

}  // namespace

TEST(AvcSps, SizeCroppingAndProfiles)
{
    struct Case {
        const char* name;
        AvcSps sps;
        int width, height;
    };
    AvcSps interlaced;
    // With field coding a map unit covers two macroblock rows: (33 + 1) * 16 * 2 = 1088. The crop
    // unit doubles as well, so 2 * 4 = 8 lines go and 1080 remain.
    interlaced.heightMapUnitsMinus1 = 33;
    interlaced.frameMbsOnly = 0;
    interlaced.cropBottom = 2;
    AvcSps main;
    main.profile = 77;
    const Case cases[] = {{"1080p", AvcSps{}, 1920, 1080}, {"1080i: crop unit 4", interlaced, 1920, 1080},
                          {"main profile reads no chroma format", main, 1920, 1080}};
    for (const Case& c : cases) {
        auto p = Ves::MakeVideoParser(10);
        std::int32_t result = -1;
        const VideoEsInfo v = Parse(*p, AvcSpsNal(c.sps), &result);
        ASSERT_EQ(result, 0) << c.name;
        EXPECT_EQ(v.width, c.width) << c.name;
        EXPECT_EQ(v.height, c.height) << c.name;
        // The main profile does not code chroma format or bit depth, so 4:2:0 and 8 bits must come
        // from the defaults the standard infers.
        EXPECT_EQ(v.chromaFormat, 1) << c.name;
        EXPECT_EQ(v.bitDepthLuma, 8u) << c.name;
        EXPECT_EQ(v.profile, c.sps.profile) << c.name;
        EXPECT_EQ(v.level, 40) << c.name;
        EXPECT_EQ(v.kind, 10u);
    }
}

TEST(AvcSps, AParameterSetCutBeforeItsSizeShowsNoSize)
{
    // The default set's fields up to the cropping offsets take its first 10 payload bytes.
    const std::vector<std::uint8_t> whole = AvcSpsNal(AvcSps{});
    constexpr std::size_t kPayloadStart = 5;  // start code and NAL header
    struct Case {
        std::size_t payloadBytes;
        bool size;
    };
    // The bits add up as follows: profile, flags, level and id take 25, the high profile fields
    // bring it to 32, so 4 bytes. The fields up to the height end at bit 69, three flags at 72,
    // and the crop offsets, 1 + 1 + 1 + 5 bits, at 80. With 9 bytes the height is there but the
    // cropping is not, and no size may be shown.
    const Case cases[] = {{1, false}, {3, false}, {4, false}, {6, false}, {7, false}, {8, false},
                          {9, false}, {10, true}, {11, true}, {whole.size() - kPayloadStart, true}};
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(kPayloadStart + c.payloadBytes));
        auto p = Ves::MakeVideoParser(10);
        std::int32_t result = -1;
        const VideoEsInfo v = Parse(*p, cut, &result);
        // Even one payload byte returns success, so a caller has to look at the flags to learn
        // which fields were found.
        EXPECT_EQ(result, 0) << c.payloadBytes << " bytes: a cut set still counts as read";
        EXPECT_EQ((v.flags & VideoEsInfo::kSize) != 0, c.size) << c.payloadBytes << " bytes";
        if (c.size) {
            EXPECT_EQ(v.width, 1920) << c.payloadBytes;
            EXPECT_EQ(v.height, 1080) << c.payloadBytes;
        }
        // The chroma format and bit depths of the high profile fill the first 4 bytes.
        EXPECT_EQ((v.flags & VideoEsInfo::kBitDepth) != 0, c.payloadBytes >= 4) << c.payloadBytes;
        EXPECT_EQ((v.flags & VideoEsInfo::kChroma) != 0, c.payloadBytes >= 4) << c.payloadBytes;
    }
}

TEST(AvcSps, AspectRatioAndTiming)
{
    struct Case {
        const char* name;
        int idc, sarW, sarH;
        int units, scale, fixed;
        bool sarBit;
        double sarWidth, sarHeight;
        bool rateBit;
        double rate;
    };
    // An AVC tick is a field, so the frame rate is the time scale over twice the units: 60000 / (2
    // * 1001) = 29.97 and 50 / (2 * 1) = 25. The middle row has usable timing but the fixed rate
    // flag is 0, so no rate is reported.
    const Case cases[] = {
        {"explicit 4:3", 255, 4, 3, 1001, 60000, 1, true, 4, 3, true, 29.97002997},
        {"idc 0: no sample ratio", 0, 0, 0, 1001, 60000, 0, false, -1, -1, false, 0},
        {"table entry 2", 2, 0, 0, 1, 50, 1, true, 12, 11, true, 25},
    };
    for (const Case& c : cases) {
        AvcSps sps;
        sps.aspectIdc = c.idc;
        sps.sarW = c.sarW;
        sps.sarH = c.sarH;
        sps.unitsInTick = c.units;
        sps.timeScale = c.scale;
        sps.fixed = c.fixed;
        auto p = Ves::MakeVideoParser(10);
        const VideoEsInfo v = Parse(*p, AvcSpsNal(sps));
        EXPECT_EQ((v.flags & VideoEsInfo::kSampleRatio) != 0, c.sarBit) << c.name;
        // -1 is what the record holds when no ratio was found, so these checks also prove that idc
        // 0 writes nothing.
        EXPECT_EQ(v.sarWidth, c.sarWidth) << c.name;
        EXPECT_EQ(v.sarHeight, c.sarHeight) << c.name;
        EXPECT_EQ((v.flags & VideoEsInfo::kFrameRate) != 0, c.rateBit) << c.name;
        if (c.rateBit) {
            EXPECT_NEAR(v.frameRate, c.rate, 1e-6) << c.name;
        }
    }
}

TEST(AvcSei, CaptionsWaitForTheNextParameterSet)
{
    auto p = Ves::MakeVideoParser(10);
    std::int32_t result = 0;
    const auto captions = Sei(4, CaptionPayload(), {0x06});
    VideoEsInfo v = Parse(*p, captions, &result);
    // The trailing bits read as one more message end every SEI unit with an error, so a buffer
    // of SEI alone returns nothing; the captions wait in the working record.
    EXPECT_EQ(result, EsResult::kNotFound);
    EXPECT_FALSE(v.flags & VideoEsInfo::kCaptions);
    // The captions are visible in the working record although the call returned nothing. The
    // parameter set parsed next makes a result possible, and they come out with it.
    EXPECT_EQ(p->Info().ccPresent[0], 1);
    v = Parse(*p, AvcSpsNal(AvcSps{}), &result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(v.flags & VideoEsInfo::kCaptions);
    EXPECT_EQ(v.ccPresent[0], 1);

    // Registered user data of another provider ends the SEI unit: nothing is found.
    auto q = Ves::MakeVideoParser(10);
    std::vector<std::uint8_t> other = CaptionPayload();
    // Byte 2 is the low byte of the provider code, which changes from 0x0031 to 0x0032. The rest
    // of the payload still looks like valid captions, so the refusal can rest on the code alone.
    other[2] = 0x32;
    Parse(*q, Sei(4, other, {0x06}), &result);
    EXPECT_EQ(result, EsResult::kNotFound);
    // The same parser is used again, so a unit that failed must not stop later ones from being
    // read. Here one buffer holds both the parameter set and the captions.
    v = Parse(*q, Concat({AvcSpsNal(AvcSps{}), Sei(4, CaptionPayload(), {0x06})}), &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(v.ccPresent[0], 1);
}

TEST(AvcSei, PictureTimingGivesTheScanType)
{
    AvcSps sps;
    sps.picStruct = true;
    sps.nalHrd = true;
    auto p = Ves::MakeVideoParser(10);
    // The parameter set has to come first: its HRD lengths and pic_struct flag tell the parser how
    // to read the timing messages, which do not describe themselves.
    Parse(*p, AvcSpsNal(sps));
    // pic_struct 3 (two clock timestamps), the second with ct_type 1; delays of 32 and 24 bits.
    auto timing = [](int ctSecond) {
        BitWriter w;
        // Both delays have patterned values, so a wrong width would shift the structure code that
        // follows.
        w.Put(0x12345678, 32).Put(0xABCDEF, 24);
        w.Put(3, 4);
        for (int ct : {0, ctSecond}) {
            // Each timestamp is a presence bit, the two-bit ct_type and the counting fields. The
            // sixth field, full_timestamp, is 1, which makes seconds, minutes and hours follow
            // without presence bits of their own. The closing 24 bits are the time offset from the
            // HRD.
            w.Put(1, 1).Put(static_cast<std::uint64_t>(ct), 2).Put(0, 1).Put(0, 5).Put(1, 1).Put(0, 1).Put(0, 1).Put(0, 8);
            w.Put(0, 6).Put(0, 6).Put(0, 5).Put(0, 24);
        }
        return w.Done();
    };
    Parse(*p, Sei(1, timing(1), {0x06}));
    // Info() is read because a buffer holding just SEI returns no record.
    ASSERT_TRUE(p->Info().flags & VideoEsInfo::kScanType);
    EXPECT_EQ(p->Info().scanType, 2u);
    // The parser has reported interlaced for the last message. One progressive timing must bring
    // it back to 1, so an earlier result does not stick.
    const VideoEsInfo v = Parse(*p, Concat({AvcSpsNal(sps), Sei(1, timing(0), {0x06})}));
    EXPECT_EQ(v.scanType, 1u);
    // Without clock timestamps the picture structure decides: 0 is a frame, 1 a field.
    for (const auto& [structure, scan] : {std::pair{0, 1u}, std::pair{1, 2u}, std::pair{7, 1u}}) {
        BitWriter w;
        w.Put(0, 32).Put(0, 24).Put(static_cast<std::uint64_t>(structure), 4);
        // A presence bit of 0 for each possible timestamp. Structure codes call for one to three
        // of them, so three zeros are enough for any code, and the ones left over are not needed.
        for (int i = 0; i < 3; ++i) {
            w.Put(0, 1);
        }
        Parse(*p, Sei(1, w.Done(), {0x06}));
        EXPECT_EQ(p->Info().scanType, scan) << structure;
    }
}

// Every NAL unit of a buffer is read: the SEI of a second access unit behind the first one's
// slice still counts (the last picture timing decides the scan type).
TEST(AvcSei, UnitsBehindASliceAreRead)
{
    AvcSps sps;
    sps.picStruct = true;
    sps.nalHrd = true;
    auto timing = [](int ct) {
        BitWriter w;
        // Structure 0 takes one timestamp and would by itself mean a progressive frame; ct_type 1
        // in the second message must outweigh it.
        w.Put(0, 32).Put(0, 24).Put(0, 4).Put(1, 1).Put(static_cast<std::uint64_t>(ct), 2);
        w.Put(0, 1).Put(0, 5).Put(1, 1).Put(0, 1).Put(0, 1).Put(0, 8).Put(0, 6).Put(0, 6).Put(0, 5).Put(0, 24);
        return w.Done();
    };
    // The start code is the short, three-byte form, and 0x65 is an IDR slice.
    const std::vector<std::uint8_t> slice = {0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33};
    auto p = Ves::MakeVideoParser(10);
    const VideoEsInfo v =
        Parse(*p, Concat({AvcSpsNal(sps), Sei(1, timing(0), {0x06}), slice, Sei(1, timing(1), {0x06}), slice}));
    ASSERT_TRUE(v.flags & VideoEsInfo::kScanType);
    // The first message says progressive and the second interlaced, so 1 would mean the walk ended
    // at the first slice.
    EXPECT_EQ(v.scanType, 2u);
}

TEST(AvcNal, EmulationPreventionAndExtensionTypes)
{
    // A 3 is dropped only after two zeros. In the second row the first 3 goes and the next one, no
    // longer behind zeros, stays. In the last row the zero count starts afresh after a dropped
    // byte, so the second 00 00 03 is shortened as well.
    const std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> cases[] = {
        {{0, 0, 3, 1}, {0, 0, 1, 0xFF}},
        {{0, 0, 3, 3}, {0, 0, 3, 0xFF}},
        {{5, 0, 0, 3, 0, 0, 3, 2}, {5, 0, 0, 0, 0, 2, 0xFF}},
    };
    for (const auto& [in, out] : cases) {
        std::vector<std::uint8_t> copy;
        // The last argument is 1, and each expected result ends in one 0xFF that is not in the
        // input.
        Ves::CopyNalPayload(in.data(), in.data() + in.size(), copy, 1);
        EXPECT_EQ(copy, out);
    }
    // An SPS whose escaped form holds 00 00 03 is read through the escape.
    AvcSps sps;
    // The smallest picture: one macroblock each way and no cropping, so 16 by 16.
    sps.widthMbsMinus1 = 0;
    sps.heightMapUnitsMinus1 = 0;
    sps.cropBottom = 0;
    const std::vector<std::uint8_t> nal = AvcSpsNal(sps);
    auto p = Ves::MakeVideoParser(10);
    const VideoEsInfo v = Parse(*p, nal);
    EXPECT_EQ(v.width, 16);
    EXPECT_EQ(v.height, 16);
    // A unit of type 20 (extension) among others does not disturb the walk.
    auto q = Ves::MakeVideoParser(10);
    std::int32_t result = -1;
    // 0x14 is type 20, whose header is three bytes longer than usual. The unit comes first, so the
    // parameter set is found only if the walk gets past it.
    Parse(*q, Concat({Nal({0x14, 1, 2, 3}, {0xAA, 0xBB}), AvcSpsNal(AvcSps{})}), &result);
    EXPECT_EQ(result, 0);
}

TEST(AvcReadExtent, EndsOneByteAfterTheFirstSliceHeaderOnceThatIsInTheBuffer)
{
    const std::vector<std::uint8_t> head = Concat({Nal({0x09}, {0xF0}), AvcSpsNal(AvcSps{}), Sei(4, CaptionPayload(), {0x06})});
    std::vector<std::uint8_t> sliceData(3000, 0x5A);
    const std::vector<std::uint8_t> au = Concat({head, Nal({0x65}, sliceData)});
    // The slice's prefix 00 00 01 starts one byte into its 00 00 00 01; its header byte follows.
    const std::size_t header = head.size() + 4;
    auto p = Ves::MakeVideoParser(10);
    struct Case {
        const char* name;
        std::size_t length;
        std::size_t extent;
    };
    const Case cases[] = {
        {"the whole unit", au.size(), header + 2},
        {"up to the byte after the slice header", header + 2, header + 2},
        {"up to the slice header: not decided yet", header + 1, header + 1},
        {"before the slice: all of it", head.size(), head.size()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(p->ReadExtent(au.data(), c.length), c.extent) << c.name;
    }
    // Without slices the walk reads to the end; other parsers read everything.
    EXPECT_EQ(p->ReadExtent(head.data(), head.size()), head.size());
    auto hevc = Ves::MakeVideoParser(EsStreamKind::kHevc);
    ASSERT_NE(hevc, nullptr);
    // The HEVC parser gives back the full length, although the buffer holds AVC data: its answer
    // does not depend on the content.
    EXPECT_EQ(hevc->ReadExtent(au.data(), au.size()), au.size());
    // Asking changes nothing the next parse reads: the cut unit parses as the whole one.
    std::int32_t whole = -1;
    std::int32_t cut = -1;
    auto q = Ves::MakeVideoParser(10);
    // p has answered several extent questions by now while q is new, so equal records show both
    // that asking leaves no trace and that cutting loses nothing.
    const VideoEsInfo a = Parse(*p, au, &whole);
    const VideoEsInfo b = Parse(*q, std::vector<std::uint8_t>(au.begin(), au.begin() + static_cast<std::ptrdiff_t>(header + 2)), &cut);
    EXPECT_EQ(whole, 0);
    EXPECT_EQ(cut, whole);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.width, 1920);
}

TEST(AvcReadExtent, RealStreamsCutWhereTheParserStopsParseAsWhole)
{
    const std::string dir = std::string(QV_SOURCE_DIR) + "/tests/fixtures/esparsers/";
    for (const char* name : {"avc_1280x720p50_422_10bit", "avc_1920x1080p25_high", "avc_640x360p29_baseline_vfr",
                             "avc_720x576i25_sar16x11"}) {
        SCOPED_TRACE(name);
        const auto pes = PesPayloads(ReadFile(dir + name + ".ts"), 0x100);
        ASSERT_FALSE(pes.empty());
        // Two parsers run in step, one on whole units and one on cut ones. Both keep state from
        // unit to unit, so a difference that first matters several units later is caught too.
        auto whole = Ves::MakeVideoParser(10);
        auto cut = Ves::MakeVideoParser(10);
        // Both sums cover the same units, and the kept bytes must end up below a quarter of the
        // total.
        std::size_t total = 0;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < pes.size(); ++i) {
            const std::vector<std::uint8_t>& unit = pes[i];
            // Tiny units are left out for both parsers, so their states still match.
            if (unit.size() < 4) {
                continue;
            }
            const std::size_t extent = cut->ReadExtent(unit.data(), unit.size());
            ASSERT_LE(extent, unit.size());
            total += unit.size();
            kept += extent;
            std::int32_t a = -1;
            std::int32_t b = -1;
            const VideoEsInfo x = Parse(*whole, unit, &a);
            const VideoEsInfo y = Parse(*cut, std::vector<std::uint8_t>(unit.begin(), unit.begin() + static_cast<std::ptrdiff_t>(extent)), &b);
            // A fatal check, because once the two parsers differ the units after this one would
            // fail merely as a consequence.
            ASSERT_EQ(a, b) << "unit " << i;
            ASSERT_TRUE(x == y) << "unit " << i;
            ASSERT_EQ(x.width, y.width) << "unit " << i;
            ASSERT_EQ(whole->Info().ccClock, cut->Info().ccClock);
        }
        // What the parser reads is a small part of the stream.
        EXPECT_LT(kept * 4, total);
    }
}

namespace {

// Unlike AVC, sizes are in luma samples and not in macroblocks. The default height of 1088 loses 4
// * 2 = 8 lines to the conformance window, since a unit is two lines in 4:2:0.
struct HevcSps {
    int width = 1920, height = 1088;
    int confBottom = 4;
    int chroma = 1;
    int depthMinus8 = 0;
    int aspectIdc = -1, sarW = 0, sarH = 0;
    bool colour = false;
    int fieldSeq = 0;
    int units = 0, scale = 0;
    int refPicSets = 0;
    bool interlacedSource = false;
};

std::vector<std::uint8_t> HevcSpsNal(const HevcSps& s)
{
    BitWriter w;
    w.Put(0, 4).Put(0, 3).Put(1, 1);
    // profile_tier_level(1, 0)
    w.Put(0, 2).Put(0, 1).Put(2, 5).Put(0x60000000, 32);
    // The source is marked either progressive or interlaced, never both. Together with the 44 zero
    // bits that follow these four flags make the 48 bits between the compatibility flags and the
    // level, which is 30 times its number: 153 is 5.1.
    w.Put(s.interlacedSource ? 0 : 1, 1).Put(s.interlacedSource ? 1 : 0, 1).Put(0, 1).Put(0, 1);
    w.Put(0, 32).Put(0, 12).Put(153, 8);
    w.Ue(0).Ue(static_cast<std::uint32_t>(s.chroma));
    // Separate colour planes can only be signalled for 4:4:4.
    if (s.chroma == 3) {
        w.Put(0, 1);
    }
    w.Ue(static_cast<std::uint32_t>(s.width)).Ue(static_cast<std::uint32_t>(s.height));
    w.Put(s.confBottom ? 1 : 0, 1);
    if (s.confBottom) {
        w.Ue(0).Ue(0).Ue(0).Ue(static_cast<std::uint32_t>(s.confBottom));
    }
    w.Ue(static_cast<std::uint32_t>(s.depthMinus8)).Ue(static_cast<std::uint32_t>(s.depthMinus8)).Ue(4);
    w.Put(1, 1).Ue(4).Ue(0).Ue(0);
    // Six sizes and depths of the coding and transform tree. They do not matter to the tests but
    // must be present to keep the later fields in place.
    for (int i = 0; i < 6; ++i) {
        w.Ue(1);
    }
    w.Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 1);
    w.Ue(static_cast<std::uint32_t>(s.refPicSets));
    for (int i = 0; i < s.refPicSets; ++i) {
        // The first set cannot be predicted from an earlier one, so it has no prediction flag. The
        // others write 0 and list one past picture explicitly.
        if (i != 0) {
            w.Put(0, 1);
        }
        w.Ue(1).Ue(0).Ue(0).Put(1, 1);
    }
    w.Put(0, 1).Put(0, 1).Put(0, 1);
    w.Put(1, 1);  // vui
    w.Put(s.aspectIdc >= 0 ? 1 : 0, 1);
    if (s.aspectIdc >= 0) {
        w.Put(static_cast<std::uint64_t>(s.aspectIdc), 8);
        if (s.aspectIdc == 255) {
            w.Put(static_cast<std::uint64_t>(s.sarW), 16).Put(static_cast<std::uint64_t>(s.sarH), 16);
        }
    }
    w.Put(0, 1);
    w.Put(s.colour ? 1 : 0, 1);
    if (s.colour) {
        w.Put(5, 3).Put(0, 1).Put(1, 1).Put(9, 8).Put(16, 8).Put(9, 8);
    }
    // Of these five flags only the third, field_seq, is variable; it says that each coded picture
    // is a single field.
    w.Put(0, 1).Put(0, 1).Put(static_cast<std::uint64_t>(s.fieldSeq), 1).Put(0, 1).Put(0, 1);
    w.Put(s.units ? 1 : 0, 1);
    if (s.units) {
        w.Put(static_cast<std::uint64_t>(s.units), 32).Put(static_cast<std::uint64_t>(s.scale), 32).Put(0, 1).Put(0, 1);
    }
    w.Put(0, 1).Put(0, 1);
    // HEVC NAL headers have two bytes, and the type is in bits 1 to 6 of the first: 0x42 >> 1 =
    // 33, a sequence parameter set.
    return Nal({0x42, 0x01}, w.Trailing().Done());
}

}  // namespace

TEST(HevcSps, SizeRatiosColourAndRate)
{
    // A parser of its own for each set, so ratio, colour or rate cannot carry over from one
    // configuration to the next.
    auto run = [](const HevcSps& s, std::int32_t* result = nullptr) {
        auto p = Ves::MakeVideoParser(12);
        return Parse(*p, HevcSpsNal(s), result);
    };
    VideoEsInfo v = run(HevcSps{});
    EXPECT_EQ(v.width, 1920);
    EXPECT_EQ(v.height, 1080);
    EXPECT_EQ(v.pictureRatioWidth, 16);
    EXPECT_EQ(v.pictureRatioHeight, 9);
    EXPECT_EQ(v.scanType, 1u);
    EXPECT_EQ(v.profile, 2);
    EXPECT_EQ(v.level, 153);

    HevcSps uhd;
    uhd.width = 3840;
    uhd.height = 2160;
    uhd.confBottom = 0;
    uhd.depthMinus8 = 2;
    uhd.colour = true;
    // The tick is a whole picture here: 60000 / 1001 = 59.94, with no halving.
    uhd.units = 1001;
    uhd.scale = 60000;
    v = run(uhd);
    EXPECT_EQ(v.bitDepthLuma, 10u);
    EXPECT_EQ(v.colour_primaries, 9u);
    EXPECT_EQ(v.transfer_characteristics, 16u);
    EXPECT_EQ(v.matrix_coefficients, 9u);
    EXPECT_NEAR(v.frameRate, 59.94, 0.001) << "no factor 2, unlike AVC";

    HevcSps anamorphic;
    anamorphic.width = 1440;
    anamorphic.height = 1080;
    anamorphic.confBottom = 0;
    // The explicit ratio 64:48 must be reduced to 4:3. The display ratio follows from it: 1440 * 4
    // to 1080 * 3 is 5760 to 3240, or 16:9.
    anamorphic.aspectIdc = 255;
    anamorphic.sarW = 64;
    anamorphic.sarH = 48;
    v = run(anamorphic);
    EXPECT_EQ(v.sarWidth, 4);
    EXPECT_EQ(v.sarHeight, 3);
    ASSERT_TRUE(v.flags & VideoEsInfo::kDisplayRatio);
    EXPECT_EQ(v.darWidth, 16);
    EXPECT_EQ(v.darHeight, 9);

    HevcSps fields;
    // Each field has 540 lines. With field_seq set the reported height is doubled to 1080, and the
    // 16:9 picture ratio is taken from the doubled value.
    fields.height = 540;
    fields.confBottom = 0;
    fields.fieldSeq = 1;
    v = run(fields);
    EXPECT_EQ(v.height, 1080);
    EXPECT_EQ(v.pictureRatioWidth, 16);

    HevcSps both;
    both.interlacedSource = true;
    v = run(both);
    EXPECT_EQ(v.scanType, 2u);

    HevcSps many;
    // The standard allows at most 64 short-term reference picture sets, so 200 is far over the
    // limit.
    many.refPicSets = 200;
    std::int32_t result = 0;
    run(many, &result);
    EXPECT_EQ(result, EsResult::kNotFound) << "the reference picture set table is full: the SPS fails";
}

// Every NAL unit of a buffer is read: the captions of a prefix SEI behind a slice (the next access
// unit's) reach the record; a suffix SEI is not read.
TEST(HevcSei, UnitsBehindASliceAreRead)
{
    // A three-byte start code and type 1, an ordinary slice (0x02 >> 1).
    const std::vector<std::uint8_t> slice = {0, 0, 1, 0x02, 0x01, 0xAF, 0x10, 0x33};
    auto p = Ves::MakeVideoParser(12);
    std::int32_t result = -1;
    VideoEsInfo v = Parse(*p, Concat({HevcSpsNal(HevcSps{}), slice, Sei(4, CaptionPayload(), {0x4E, 0x01}), slice}), &result);
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(v.flags & VideoEsInfo::kCaptions);
    EXPECT_EQ(v.ccPresent[0], 1);

    auto q = Ves::MakeVideoParser(12);
    // The header byte 0x50 is type 40, a suffix SEI, where 0x4E above is type 39, a prefix one.
    // The payload is the same in both buffers, so the type alone decides whether captions appear.
    v = Parse(*q, Concat({HevcSpsNal(HevcSps{}), slice, Sei(4, CaptionPayload(), {0x50, 0x01})}), &result);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(v.flags & VideoEsInfo::kCaptions) << "a suffix SEI";
}

}  // namespace AvcHevcTestLocal
