// Every fixture stream made by tools/esfixtures/make_fixtures.sh is parsed PES by PES as the
// analysis does, and the record must agree with what ffprobe read from the same file (committed
// beside it as NAME.ffprobe).

#include "EsTestSupport.h"

#include "Quillonview/esparsers/AudioBsParser.h"
#include "Quillonview/esparsers/VideoBsParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

namespace FfprobeFixtureTestLocal {

namespace {

using namespace EsTest;

// The trailing slash is needed, since file names are appended directly.
const std::string kDir = std::string(QV_SOURCE_DIR) + "/tests/fixtures/esparsers/";

// Maps a fixture's name prefix to its stream kind. An unknown prefix gives 0, which the test
// rejects, so a new family of fixtures needs an entry here.
std::uint32_t KindOf(const std::string& name)
{
    static const std::pair<const char*, std::uint32_t> kPrefixes[] = {
        {"avc_", 10}, {"hevc_", 12}, {"mpeg2_", 9}, {"mp2_", 2}, {"aac_adts_", 14},
        {"aac_latm_", 15}, {"ac3_", 5}, {"eac3_", 6}};
    for (const auto& [prefix, kind] : kPrefixes) {
        // Matches at position 0 only. A plain search would also find "ac3_" inside "eac3_" and
        // make the result depend on table order.
        if (name.rfind(prefix, 0) == 0) {
            return kind;
        }
    }
    return 0;
}

// Returns names without extension, because the caller builds both the .ts and the .ffprobe path
// from each one.
std::vector<std::string> Fixtures()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kDir)) {
        if (entry.path().extension() == ".ts") {
            names.push_back(entry.path().stem().string());
        }
    }
    // Directory iteration has no specified order; sorting keeps the order of failures the same
    // between runs.
    std::sort(names.begin(), names.end());
    return names;
}

// "16:11" -> the two numbers.
std::pair<double, double> Ratio(const std::string& text)
{
    // Text without a colon yields the same number twice, as npos + 1 wraps to 0. Text that is no
    // number makes stod throw.
    const std::size_t colon = text.find(':');
    return {std::stod(text.substr(0, colon)), std::stod(text.substr(colon + 1))};
}

// Turns a fraction into frames per second: "30000/1001" gives about 29.97.
double Rate(const std::string& text)
{
    const std::size_t slash = text.find('/');
    return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

// ISO/IEC 23091-2 code points of ffprobe's names.
int CodePoint(const std::string& name)
{
    static const std::map<std::string, int> kCodes = {
        {"bt709", 1}, {"bt470m", 4}, {"bt470bg", 5}, {"smpte170m", 6}, {"smpte240m", 7},
        {"bt2020", 9}, {"bt2020nc", 9}, {"bt2020c", 10}, {"smpte2084", 16}, {"arib-std-b67", 18}};
    const auto it = kCodes.find(name);
    // No code point is negative, so a name missing from the table fails the comparison instead of
    // matching by accident.
    return it == kCodes.end() ? -1 : it->second;
}

// Profile names repeat between codecs with different numbers: "Main" is 77 for kind 10, 1 for kind
// 12 and 4 for MPEG-2, so the kind picks the table. An unlisted name gives an empty set, which
// fails the caller's count check.
std::set<int> ProfileCodes(std::uint32_t kind, const std::string& name)
{
    if (kind == 10) {
        static const std::map<std::string, std::set<int>> kAvc = {
            {"Baseline", {66}}, {"Constrained Baseline", {66}}, {"Main", {77}}, {"Extended", {88}},
            {"High", {100}}, {"High 10", {110}}, {"High 4:2:2", {122}}, {"High 4:4:4 Predictive", {244}}};
        return kAvc.count(name) ? kAvc.at(name) : std::set<int>{};
    }
    if (kind == 12) {
        static const std::map<std::string, std::set<int>> kHevc = {
            {"Main", {1}}, {"Main 10", {2}}, {"Main Still Picture", {3}}, {"Rext", {4}}};
        return kHevc.count(name) ? kHevc.at(name) : std::set<int>{};
    }
    static const std::map<std::string, std::set<int>> kMpeg2 = {
        {"4:2:2", {0}}, {"High", {1}}, {"Spatially Scalable", {2}}, {"SNR Scalable", {3}}, {"Main", {4}}, {"Simple", {5}}};
    return kMpeg2.count(name) ? kMpeg2.at(name) : std::set<int>{};
}

// Feeds all packets to one parser, then compares the last successfully parsed record with the
// probe values. A failed ASSERT returns from this helper only, so the remaining fixtures are still
// checked. A key absent from the probe makes at() throw.
void CheckVideo(const std::string& name, std::uint32_t kind, const std::vector<std::vector<std::uint8_t>>& pes,
                const std::map<std::string, std::string>& probe)
{
    auto parser = Ves::MakeVideoParser(kind);
    ASSERT_NE(parser, nullptr);
    VideoEsInfo info;
    int parsed = 0;
    for (const auto& payload : pes) {
        // A new record for each packet keeps anything a failed Parse wrote out of info. Records
        // are replaced whole, not merged, so every flag checked below must be set by the last good
        // packet.
        VideoEsInfo result;
        if (parser->Parse(payload.data(), static_cast<std::int32_t>(payload.size()), &result) == 0) {
            info = result;
            ++parsed;
        }
    }
    ASSERT_GT(parsed, 0);
    EXPECT_EQ(info.kind, kind);
    ASSERT_TRUE(info.flags & VideoEsInfo::kSize);
    EXPECT_EQ(info.width, std::stoi(probe.at("width")));
    EXPECT_EQ(info.height, std::stoi(probe.at("height")));

    const auto [darW, darH] = Ratio(probe.at("display_aspect_ratio"));
    // MPEG-2 sequence headers code a display ratio, while AVC and HEVC code a sample ratio from
    // which the display ratio has to be calculated.
    if (kind == 9) {
        ASSERT_TRUE(info.flags & VideoEsInfo::kDisplayRatio);
        // Quotients are compared, so equal ratios written with different terms still agree.
        EXPECT_DOUBLE_EQ(info.darWidth / info.darHeight, darW / darH);
    } else {
        // No sample ratio in the stream reads as square samples.
        const auto [sarW, sarH] = Ratio(probe.at("sample_aspect_ratio"));
        const bool hasSar = (info.flags & VideoEsInfo::kSampleRatio) != 0;
        EXPECT_DOUBLE_EQ(hasSar ? info.sarWidth : 1, sarW);
        EXPECT_DOUBLE_EQ(hasSar ? info.sarHeight : 1, sarH);
        std::pair<double, double> picture{0, 0};
        const auto dar = CalcDisplayAspectRatio(info.width, info.height, picture,
                                                hasSar ? std::pair{info.sarWidth, info.sarHeight} : std::pair{1.0, 1.0},
                                                {0, 0});
        // For example, 720x576 with samples of 16:11 gives 11520:6336, which is 20:11.
        EXPECT_DOUBLE_EQ(dar.first / dar.second, darW / darH);
        // A display ratio stored in the record must match term by term, not just as a quotient.
        if (info.flags & VideoEsInfo::kDisplayRatio) {
            EXPECT_DOUBLE_EQ(info.darWidth, darW);
            EXPECT_DOUBLE_EQ(info.darHeight, darH);
        }
    }

    const std::string pixFmt = probe.at("pix_fmt");
    ASSERT_TRUE(info.flags & VideoEsInfo::kChroma);
    // Tests the start of the name, so "yuv420p10le" also counts as 4:2:0. Any name that is neither
    // 4:2:0 nor 4:2:2 is expected to be 3.
    const int chroma = pixFmt.rfind("yuv420p", 0) == 0 ? 1 : pixFmt.rfind("yuv422p", 0) == 0 ? 2 : 3;
    EXPECT_EQ(info.chromaFormat, chroma);
    ASSERT_TRUE(info.flags & VideoEsInfo::kBitDepth);
    // Tells only 10 bits from 8: "yuv420p10le" contains "p10", and every name without it is
    // expected to be 8.
    const std::uint32_t depth = pixFmt.find("p10") != std::string::npos ? 10 : 8;
    EXPECT_EQ(info.bitDepthLuma, depth);
    EXPECT_EQ(info.bitDepthChroma, depth);

    if (probe.at("color_primaries") == "unknown") {
        // Code point 2 means unspecified, so a stream may either omit the colour description or
        // carry it with that value.
        EXPECT_TRUE(!(info.flags & VideoEsInfo::kColour) || info.colour_primaries == 2);
    } else {
        ASSERT_TRUE(info.flags & VideoEsInfo::kColour);
        EXPECT_EQ(static_cast<int>(info.colour_primaries), CodePoint(probe.at("color_primaries")));
        EXPECT_EQ(static_cast<int>(info.matrix_coefficients), CodePoint(probe.at("color_space")));
        const std::string trc = probe.at("color_transfer");
        // ffprobe names the transfer code points 5 and 6 after the systems that use them.
        const int transfer = trc == "bt470bg" ? 5 : trc == "smpte170m" ? 6 : CodePoint(trc);
        EXPECT_EQ(static_cast<int>(info.transfer_characteristics), transfer);
    }

    const std::string field = probe.at("field_order");
    // Compared only when both sides know the answer. Every interlaced field order maps to 2, so
    // which field comes first is not checked.
    if (field != "unknown" && (info.flags & VideoEsInfo::kScanType)) {
        EXPECT_EQ(info.scanType, field == "progressive" ? 1u : 2u);
    }
    if (kind == 10) {
        // Field order comes from picture timing, which every AVC fixture carries.
        ASSERT_TRUE(info.flags & VideoEsInfo::kScanType);
    }

    if (name.find("_vfr") != std::string::npos) {
        // The stream signals no fixed frame rate, so none is reported.
        EXPECT_FALSE(info.flags & VideoEsInfo::kFrameRate);
    } else {
        ASSERT_TRUE(info.flags & VideoEsInfo::kFrameRate);
        // The tolerance accepts 29.97 for 30000/1001 but still separates it from 30, which is 0.03
        // away.
        EXPECT_NEAR(info.frameRate, Rate(probe.at("r_frame_rate")), 0.01);
    }
    ASSERT_TRUE(info.flags & VideoEsInfo::kProfileLevel);
    EXPECT_EQ(ProfileCodes(kind, probe.at("profile")).count(info.profile), 1u) << probe.at("profile") << " vs " << info.profile;
    EXPECT_EQ(info.level, std::stoi(probe.at("level")));
}

// Gives the audio mode expected for a channel layout. Each codec family has its own numbers:
// stereo is 35 for AAC, 9 for AC-3 and E-AC-3, and 1 for MPEG audio. An unlisted AAC or AC-3
// layout gives 0, while MPEG audio takes everything but mono as 1.
std::uint32_t ModeOfLayout(std::uint32_t kind, const std::string& layout)
{
    if (kind == 14 || kind == 15) {
        return layout == "mono" ? 34 : layout == "stereo" ? 35 : layout == "5.1" ? 39 : 0;
    }
    if (kind == 5 || kind == 6) {
        return layout == "mono" ? 7 : layout == "stereo" ? 9 : layout == "5.1(side)" ? 20 : 0;
    }
    return layout == "mono" ? 4 : 1;
}

// Unlike the video check, one record is passed to every Parse call, so its final content can come
// from several packets.
void CheckAudio(std::uint32_t kind, const std::vector<std::vector<std::uint8_t>>& pes,
                const std::map<std::string, std::string>& probe)
{
    auto parser = EsParser::CreateAudioParser(kind);
    ASSERT_NE(parser, nullptr);
    AudioEsInfo info;
    int parsed = 0;
    for (const auto& payload : pes) {
        if (parser->Parse(payload.data(), static_cast<std::int32_t>(payload.size()), info) == 0) {
            ++parsed;
        }
    }
    ASSERT_GT(parsed, 0);
    EXPECT_EQ(info.kind, kind);
    ASSERT_TRUE(info.flags & AudioEsInfo::kSampleRate);
    EXPECT_EQ(info.sampleRate, static_cast<std::uint32_t>(std::stoul(probe.at("sample_rate"))));
    ASSERT_TRUE(info.flags & AudioEsInfo::kAudioMode);
    const std::string layout = probe.at("channel_layout");
    if (kind == 2 && layout == "stereo") {
        // The layout name does not tell these two modes apart, so either is accepted.
        EXPECT_TRUE(info.audioMode == 1 || info.audioMode == 2) << info.audioMode;
    } else {
        EXPECT_EQ(info.audioMode, ModeOfLayout(kind, layout));
    }
    // Checks the mode against a second probe value: for "5.1", mode 39 has to count as six
    // channels.
    EXPECT_EQ(AudioModeChannelCount(info.audioMode), static_cast<std::uint32_t>(std::stoul(probe.at("channels"))));
    if (kind == 2 || kind == 5 || kind == 6) {
        // Constant bit rate codecs: the header gives the rate.
        ASSERT_TRUE(info.flags & AudioEsInfo::kBitrate);
        EXPECT_EQ(info.bitrate, static_cast<std::uint32_t>(std::stoul(probe.at("bit_rate"))));
    }
    if (kind == 2) {
        EXPECT_EQ(info.mpegLayer, 2u);
    }
    if (kind == 14 || kind == 15) {
        // Confirms that the fixture is AAC LC before object type 2, the number of that profile, is
        // expected.
        ASSERT_EQ(probe.at("profile"), "LC");
        ASSERT_TRUE(info.flags & AudioEsInfo::kAacObjectType);
        EXPECT_EQ(info.aacObjectType, 2u);
    }
}

}  // namespace

TEST(FfprobeFixtures, EveryFixtureAgreesWithFfprobe)
{
    const std::vector<std::string> names = Fixtures();
    // Without a minimum, an empty fixture directory would run no checks and still pass.
    ASSERT_GE(names.size(), 19u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::uint32_t kind = KindOf(name);
        // An ASSERT in this body ends the whole test, unlike one inside the two check helpers, so
        // later fixtures are then not reached.
        ASSERT_NE(kind, 0u);
        // Each fixture has to carry its stream on PID 0x100; with no packets there the list is
        // empty and the next check stops the test.
        const auto pes = PesPayloads(ReadFile(kDir + name + ".ts"), 0x100);
        ASSERT_FALSE(pes.empty());
        // A file that cannot be opened gives an empty map, which shows up as an exception from the
        // first at() in the helpers.
        const auto probe = ReadKeyValues(kDir + name + ".ffprobe");
        if (EsStreamKind::IsVideoKind(kind)) {
            CheckVideo(name, kind, pes, probe);
        } else {
            CheckAudio(kind, pes, probe);
        }
    }
}

}  // namespace FfprobeFixtureTestLocal
