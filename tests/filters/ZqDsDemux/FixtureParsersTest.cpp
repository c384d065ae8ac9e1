// The elementary-stream header parsers against what ffprobe reports of the ffmpeg fixtures (the
// values are committed in tests/fixtures/zqdsdemux/expected.txt by tools/demuxfixtures).
#include "EngineFeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace FixtureParsersTestLocal {

using namespace ZqapiTs;

namespace {

// Splits at the first colon or slash and parses both sides, so "16:9" gives {16, 9} and
// "30000/1001" gives {30000, 1001}. The text must hold one of the two separators for the halves to
// differ.
std::pair<double, double> Ratio(const std::string& text)
{
    const auto colon = text.find_first_of(":/");
    return {std::atof(text.substr(0, colon).c_str()), std::atof(text.substr(colon + 1).c_str())};
}

// The channel count of an audio record's channel mode.
int Channels(const AudioStreamInfo& a)
{
    // Modes 1 to 4 are the MPEG audio modes: 4 is the single channel, the other three carry two.
    if (a.channelMode >= 1 && a.channelMode <= 4) return a.channelMode == 4 ? 1 : 2;
    if (a.channelMode >= 5 && a.channelMode <= 12) {
        // Indexed by the AC-3 acmod, stored from mode 5 on: mode 7 reads entry 2 and gives 2
        // channels. An LFE channel is not part of acmod and so is not counted.
        static const int acmod[8] = {2, 1, 2, 3, 3, 4, 4, 5};
        return acmod[a.channelMode - 5];
    }
    if (a.channelMode >= 13 && a.channelMode <= 19) {
        // Indexed by the AAC channel configuration less one. Configuration 7 (mode 19) means 8
        // channels, which is why the mode cannot simply be reduced by 12.
        static const int config[7] = {1, 2, 3, 4, 5, 6, 8};
        return config[a.channelMode - 13];
    }
    // A mode outside the three ranges gives 0, which no audio stream of ffprobe matches.
    return 0;
}

}  // namespace

TEST(EsParsersAgainstFfprobe, EveryFixtureStreamIsDescribedAsFfprobeSeesIt)
{
    const auto lines = TsBuild::Expected("stream");
    // The loop passes trivially over lines that are absent, so the number is pinned first.
    ASSERT_EQ(lines.size(), 9u) << "expected.txt is incomplete";
    for (const auto& w : lines) {
        const std::string file = w[1];
        const int pid = std::atoi(w[2].c_str());
        const auto f = TsBuild::Fields(w, 3);
        SCOPED_TRACE(file);
        auto engine = EngineFeed::Feed(TsBuild::ReadFile(TsBuild::Fixture(file)), kStandardDvb, 10000000);
        const PidInfoImpl* info = engine->m_pids[pid].get();
        ASSERT_NE(info, nullptr);
        const std::string codec = f.at("codec_name");
        if (f.count("width") != 0) {
            ASSERT_NE(info->videoInfo, nullptr);
            const VideoStreamInfo& v = *info->videoInfo;
            // The flags say which fields the parser filled in. Each is asserted before its field
            // is read, so that an unset value is not compared.
            ASSERT_TRUE(v.flags & VideoStreamInfo::kSize);
            EXPECT_EQ(v.width, std::atoi(f.at("width").c_str()));
            EXPECT_EQ(v.height, std::atoi(f.at("height").c_str()));
            const auto [num, den] = Ratio(f.at("r_frame_rate"));
            ASSERT_TRUE(v.flags & VideoStreamInfo::kFrameRate);
            // The tolerance still tells 30000/1001 (29.970) from 30 and 24000/1001 (23.976) from
            // 24.
            EXPECT_NEAR(v.frameRate, num / den, 0.001);
            ASSERT_TRUE(v.flags & VideoStreamInfo::kAspect);
            // MPEG video codes the display aspect ratio; AVC and HEVC the sample aspect ratio.
            const auto [ax, ay] = Ratio(f.at(codec == "mpeg2video" ? "display_aspect_ratio" : "sample_aspect_ratio"));
            // The quotients are compared and not the pairs, so an unreduced 32:18 equals 16:9.
            EXPECT_DOUBLE_EQ(v.aspectX / v.aspectY, ax / ay);
            if (codec == "h264") {
                ASSERT_TRUE(v.flags & VideoStreamInfo::kInterlaced);
                EXPECT_EQ(v.interlaced, f.at("field_order") != "progressive");
            }
            if (codec == "hevc") {
                ASSERT_TRUE(v.flags & VideoStreamInfo::kBitDepth);
                // A name such as yuv420p10le contains "10" and means 10 bits; plain yuv420p means
                // 8.
                const int depth = f.at("pix_fmt").find("10") != std::string::npos ? 10 : 8;
                EXPECT_EQ(v.lumaBitDepth, depth);
                EXPECT_EQ(v.chromaBitDepth, depth);
            }
            ASSERT_TRUE(v.flags & VideoStreamInfo::kChroma);
            EXPECT_EQ(v.chromaFormat, 1);  // all fixtures are 4:2:0
        } else {
            // A line without a width is taken as audio, so every video line in expected.txt must
            // carry one.
            ASSERT_NE(info->audioInfo, nullptr);
            const AudioStreamInfo& a = *info->audioInfo;
            ASSERT_TRUE(a.flags & AudioStreamInfo::kSampleRate);
            EXPECT_EQ(a.sampleRate, std::atoi(f.at("sample_rate").c_str()));
            ASSERT_TRUE(a.flags & AudioStreamInfo::kChannelMode);
            EXPECT_EQ(Channels(a), std::atoi(f.at("channels").c_str()));
            if (codec == "mp2" || codec == "ac3" || codec == "eac3") {
                ASSERT_TRUE(a.flags & AudioStreamInfo::kBitRate);
                EXPECT_EQ(a.bitRate, std::atoi(f.at("bit_rate").c_str()));
            }
            if (codec == "aac_latm" || codec == "aac") {
                EXPECT_EQ(a.flags & AudioStreamInfo::kBitRate, 0u) << "AAC headers carry no bit rate";
            }
        }
    }
}

}  // namespace FixtureParsersTestLocal
