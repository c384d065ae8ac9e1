// qv-zqapi convert against ffmpeg: frames of a moving test pattern written by ffmpeg in the layouts
// it shares with the matrix formats, converted by the tool, equal ffmpeg's own conversions.

#include <gtest/gtest.h>

#include "ToolTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace ZqapiConvertToolTestLocal {

namespace {

namespace fs = std::filesystem;

using ZqapiToolTestSupport::Shell;
using ZqapiToolTestSupport::ShellRun;

class ConvertTool : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A folder per process: shards of this executable may run the suite side by side.
        s_dir = fs::path(QV_BINARY_DIR) / "zqapi_tool" / ("convert-" + std::to_string(getpid()));
        fs::create_directories(s_dir);
        if (Shell("command -v ffmpeg >/dev/null 2>&1").status != 0)
            return;
        // Two frames, so that frame boundaries count; 96 pixels is a whole number of V210 blocks.
        const std::string ff = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
        const std::string src = ff + "-f lavfi -i testsrc2=size=96x8:rate=25 -frames:v 2 ";
        const std::string d = "'" + s_dir.string() + "/";
        const std::string raw10 = "-f rawvideo -pix_fmt yuv422p10le -s 96x8 -i " + d + "p10' ";
        const std::string raw8 = "-f rawvideo -pix_fmt yuv422p -s 96x8 -i " + d + "p8' ";
        s_ok = Shell(src + "-pix_fmt yuv422p10le -f rawvideo " + d + "p10'").status == 0 &&
               Shell(ff + raw10 + "-c:v v210 -f rawvideo " + d + "v210'").status == 0 &&
               Shell(src + "-pix_fmt yuv422p -f rawvideo " + d + "p8'").status == 0 &&
               Shell(ff + raw8 + "-pix_fmt uyvy422 -f rawvideo " + d + "uyvy'").status == 0 &&
               Shell(ff + raw8 + "-pix_fmt yuyv422 -f rawvideo " + d + "yuyv'").status == 0 &&
               Shell(ff + raw8 + "-vf extractplanes=y -f rawvideo " + d + "y8'").status == 0 &&
               Shell(ff + "-f rawvideo -pix_fmt uyvy422 -s 96x8 -i " + d + "uyvy' -vf setfield=tff,separatefields "
                          "-f rawvideo " + d + "fields'").status == 0;
    }

    // The frames (the 4K ones are 16 MB each) are not kept once the suite has run.
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(s_dir, ignored);
    }

    void SetUp() override
    {
        if (!s_ok)
            GTEST_SKIP() << "ffmpeg is not installed or could not write the frames";
    }

    static ShellRun Tool(const std::string& args, const std::string& input, const char* command = "convert")
    {
        return Shell(std::string("'") + QV_ZQAPI_TOOL + "' " + command + " " + args + " < '" + (s_dir / input).string() +
                     "' 2>/dev/null");
    }

    static std::string File(const std::string& name) { return ZqapiToolTestSupport::ReadFileBytes(s_dir / name); }

    static inline fs::path s_dir;
    static inline bool s_ok = false;
};

TEST_F(ConvertTool, EqualsFfmpegsFrames)
{
    struct Case {
        const char* args;
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"Yuv422P16 V210 96 8", "p10", "v210"},
        {"V210 Yuv422P16 96 8", "v210", "p10"},
        {"Yuv422P8 Uyvy8 96 8", "p8", "uyvy"},
        {"Yuv422P8 Yuyv8 96 8", "p8", "yuyv"},
        {"Yuv422P8 Y8 96 8", "p8", "y8"},
        {"Uyvy8 Yuv422P8 96 8", "uyvy", "p8"},
        {"Yuyv8 Uyvy8 96 8", "yuyv", "uyvy"},
    };
    for (const Case& c : cases) {
        const ShellRun r = Tool(c.args, c.input);
        ASSERT_EQ(r.status, 0) << c.args;
        const std::string want = File(c.expected);
        ASSERT_FALSE(want.empty());
        EXPECT_TRUE(r.out == want) << c.args << ": " << r.out.size() << " bytes against " << want.size();
    }
}

TEST_F(ConvertTool, ThroughUyvy10AndBackIsUnchanged)
{
    std::ofstream(s_dir / "hub", std::ios::binary) << Tool("Yuv422P16 Uyvy10 96 8", "p10").out;
    const ShellRun back = Tool("Uyvy10 Yuv422P16 96 8", "hub");
    ASSERT_EQ(back.status, 0);
    EXPECT_TRUE(back.out == File("p10"));
}

TEST_F(ConvertTool, Refusals)
{
    std::ofstream(s_dir / "short", std::ios::binary) << File("p10").substr(0, 3000);
    struct Case {
        const char* args;
        const char* input;
        int status;
    };
    const Case cases[] = {
        {"Yuv422P16 Nv12 96 8", "p10", 2},    // unknown format
        {"Yuv422P16 V210 0 8", "p10", 2},     // no width
        {"Yuv422P16 V210 96 99999", "p10", 2},
        {"Yuv422P16 V210 96 8", "short", 1},  // an incomplete frame
        {"Uyvy10 Quad10 96 8", "p10", 1},     // no plan reaches the quad layout
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tool(c.args, c.input).status, c.status) << c.args;
}

// qv-zqapi transform: the field split and the square-division split and combine of a 4K picture.
TEST_F(ConvertTool, TransformsEqualFfmpegsFieldsAndCrops)
{
    const ShellRun fields = Tool("FrameToFieldsUyvy8 96 8", "uyvy", "transform");
    ASSERT_EQ(fields.status, 0);
    // ffmpeg writes the fields of both frames, first and second field of each in turn.
    EXPECT_TRUE(fields.out == File("fields"));

    // The layout-only operations of 8-bit 4:2:2.
    struct Case {
        const char* args;
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"Uyvy8ToYuv422P8 96 8", "uyvy", "p8"},   {"Yuv422P8ToUyvy8 96 8", "p8", "uyvy"},
        {"SwapUyvy8 96 8", "uyvy", "yuyv"},       {"SwapUyvy8 96 8", "yuyv", "uyvy"},
        {"Uyvy8ToY8 96 8", "uyvy", "y8"},         {"Yuyv8ToY8 96 8", "yuyv", "y8"},
    };
    for (const Case& c : cases) {
        const ShellRun r = Tool(c.args, c.input, "transform");
        ASSERT_EQ(r.status, 0) << c.args;
        EXPECT_TRUE(r.out == File(c.expected)) << c.args;
    }

    // A 4K picture and its four square-division quadrants, made here: only this test needs them.
    const std::string ff = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
    const std::string d = "'" + s_dir.string() + "/";
    ASSERT_EQ(Shell(ff + "-f lavfi -i testsrc2=size=3840x2160:rate=25 -frames:v 1 -pix_fmt uyvy422 -f rawvideo " + d +
                    "uhd'")
                  .status,
              0);
    const char* corners[4] = {"0:0", "1920:0", "0:1080", "1920:1080"};
    for (int q = 0; q < 4; ++q)
        ASSERT_EQ(Shell(ff + "-f rawvideo -pix_fmt uyvy422 -s 3840x2160 -i " + d + "uhd' -vf crop=1920:1080:" + corners[q] +
                        " -pix_fmt uyvy422 -f rawvideo " + d + "quadrant" + std::to_string(q) + "'")
                      .status,
                  0);
    const ShellRun links = Tool("SplitSquareUyvy8 3840 2160", "uhd", "transform");
    ASSERT_EQ(links.status, 0);
    const std::string quadrants = File("quadrant0") + File("quadrant1") + File("quadrant2") + File("quadrant3");
    ASSERT_EQ(links.out.size(), quadrants.size());
    EXPECT_TRUE(links.out == quadrants);
    std::ofstream(s_dir / "links", std::ios::binary) << links.out;
    const ShellRun whole = Tool("CombineSquareUyvy8 3840 2160", "links", "transform");
    ASSERT_EQ(whole.status, 0);
    EXPECT_TRUE(whole.out == File("uhd"));
    EXPECT_EQ(Tool("NoSuchOperation 96 8", "uyvy", "transform").status, 2);
}

// qv-zqapi transform of the raw 4K multiplex on every line length of a 4K standard (2W = 4 x 4400,
// 4 x 5280 and 4 x 5500 samples): the 16-bit combine in the quad-link order, the packed combine
// the same samples, and the packed split gives the links back. Made here, no ffmpeg needed.
std::string Packed10(const std::vector<std::uint32_t>& samples)
{
    std::string out;
    std::uint64_t acc = 0;
    int bits = 0;
    for (std::uint32_t v : samples) {
        acc |= std::uint64_t(v & 0x3FF) << bits;
        for (bits += 10; bits >= 8; bits -= 8, acc >>= 8)
            out.push_back(char(acc & 0xFF));
    }
    if (bits > 0)
        out.push_back(char(acc & 0xFF));
    return out;
}

TEST(TransformTool, RawMultiplexOfEvery4kLineLength)
{
    const fs::path dir = fs::path(QV_BINARY_DIR) / "zqapi_tool" / ("raw-" + std::to_string(getpid()));
    fs::create_directories(dir);
    auto run = [&](const std::string& args, const std::string& input) {
        return Shell(std::string("'") + QV_ZQAPI_TOOL + "' transform " + args + " < '" + (dir / input).string() +
                     "' 2>/dev/null");
    };
    constexpr int kLines = 2;
    static constexpr int kLinkAt[4] = {3, 1, 2, 0};
    std::uint32_t seed = 7;
    for (int w : {8800, 10560, 11000}) {
        const std::string size = " " + std::to_string(w) + " " + std::to_string(kLines);
        const int n = w / 2;  // samples of a link line; a raw line has 2w
        std::vector<std::vector<std::uint32_t>> link(4 * kLines, std::vector<std::uint32_t>(std::size_t(n)));
        std::string words, packed;
        for (int k = 0; k < 4; ++k)
            for (int y = 0; y < kLines; ++y) {
                auto& line = link[std::size_t(k * kLines + y)];
                for (auto& v : line) {
                    seed = seed * 1103515245u + 12345u;
                    v = (seed >> 16) & 0x3FF;
                    words.push_back(char(v & 0xFF));
                    words.push_back(char(v >> 8));
                }
                packed += Packed10(line);
            }
        std::ofstream(dir / "links16", std::ios::binary) << words;
        std::ofstream(dir / "links10", std::ios::binary) << packed;
        // The multiplex as the quad-link order makes it.
        std::string rawWords, rawPacked;
        for (int y = 0; y < kLines; ++y) {
            std::vector<std::uint32_t> raw(std::size_t(2 * w));
            for (int i = 0; i < 2 * w; ++i)
                raw[std::size_t(i)] = link[std::size_t(kLinkAt[i % 4] * kLines + y)][std::size_t(i / 4)];
            for (std::uint32_t v : raw) {
                rawWords.push_back(char(v & 0xFF));
                rawWords.push_back(char(v >> 8));
            }
            rawPacked += Packed10(raw);
        }
        const ShellRun combined16 = run("CombineRaw16" + size, "links16");
        ASSERT_EQ(combined16.status, 0) << w;
        EXPECT_TRUE(combined16.out == rawWords) << "CombineRaw16" << size;
        const ShellRun combined10 = run("CombineRawPacked10" + size, "links10");
        ASSERT_EQ(combined10.status, 0) << w;
        EXPECT_TRUE(combined10.out == rawPacked) << "CombineRawPacked10" << size;
        std::ofstream(dir / "raw10", std::ios::binary) << rawPacked;
        const ShellRun split10 = run("SplitRawPacked10" + size, "raw10");
        ASSERT_EQ(split10.status, 0) << w;
        EXPECT_TRUE(split10.out == packed) << "SplitRawPacked10" << size;
    }
    EXPECT_EQ(run("CombineRawPacked10 11004 2", "links10").status, 2);  // past the longest raw line
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

// qv-zqapi convert of the 720 x 487 picture of 525-line SDI through two-plane 4:2:0 and back: with
// the chroma of each line pair equal, and the odd last line's chroma its own, nothing is lost, the
// last line included; its 4:2:0 frame has 244 chroma lines.
TEST(ConvertToolOddHeight, The525LinePictureThrough420AndBack)
{
    const fs::path dir = fs::path(QV_BINARY_DIR) / "zqapi_tool" / ("odd-" + std::to_string(getpid()));
    fs::create_directories(dir);
    auto run = [&](const std::string& args, const std::string& input) {
        return Shell(std::string("'") + QV_ZQAPI_TOOL + "' convert " + args + " < '" + (dir / input).string() +
                     "' 2>/dev/null");
    };
    constexpr int kWidth = 720, kLines = 487;
    std::uint32_t seed = 525;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x3FF;
    };
    std::string picture;
    std::vector<std::uint32_t> chroma(kWidth);
    for (int y = 0; y < kLines; ++y) {
        if (y % 2 == 0)
            for (auto& c : chroma)
                c = next();
        std::vector<std::uint32_t> line;
        for (int i = 0; i < kWidth; ++i) {
            line.push_back(chroma[std::size_t(i)]);
            line.push_back(next());
        }
        picture += Packed10(line);
    }
    std::ofstream(dir / "picture", std::ios::binary) << picture;
    for (const char* format : {"Yuv420P2_10", "Yuv420P2_16"}) {
        const ShellRun there = run(std::string("Uyvy10 ") + format + " 720 487", "picture");
        ASSERT_EQ(there.status, 0) << format;
        const std::size_t lumaLine = std::string(format) == "Yuv420P2_10" ? 900 : 1440;
        EXPECT_EQ(there.out.size(), lumaLine * (487 + 244)) << format;
        std::ofstream(dir / "planes", std::ios::binary) << there.out;
        const ShellRun back = run(std::string(format) + " Uyvy10 720 487", "planes");
        ASSERT_EQ(back.status, 0) << format;
        EXPECT_TRUE(back.out == picture) << format;
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace

}  // namespace ZqapiConvertToolTestLocal
