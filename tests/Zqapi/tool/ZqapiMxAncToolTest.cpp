// qv-zqapi anc mx-embed|mx-deembed and vbi: the matrix builder's HANC read by the Python reader
// written from the published ancillary-data and audio-embedding rules (anc_reader.py), with the
// audio de-embedded back; VITC lines read by FFmpeg's readvitc filter as the same time codes; and
// teletext packets of a real stream drawn on VANC lines, read back by the library and by a Python
// slicer written from ITU-R BT.653 system B (teletext_reference.py).

#include <gtest/gtest.h>

#include "ToolTestSupport.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace ZqapiMxAncToolTestLocal {

namespace {

namespace fs = std::filesystem;

using ZqapiToolTestSupport::Shell;
using ZqapiToolTestSupport::ShellRun;

std::string Tool() { return std::string("'") + QV_ZQAPI_TOOL + "' "; }
std::string Script(const char* name) { return std::string("python3 '") + QV_SOURCE_DIR + "/tests/Zqapi/tool/" + name + "' "; }

bool HaveFfmpeg() { return Shell("ffmpeg -hide_banner -filters 2>/dev/null | grep -q readvitc").status == 0; }

class MxAncTool : public ZqapiToolTestSupport::ToolFolderTest {
protected:
    MxAncTool() : ToolFolderTest("mxanc") {}
};

// Pseudo-random 32-bit samples with the audio in bits 8-31 (bits 8-11 cleared for SD, which
// carries 20 bits).
std::string Pcm(std::size_t samples, std::uint32_t seed, bool sd)
{
    std::string out(samples * 4, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < samples; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const std::uint32_t v = x & (sd ? 0xFFFFF000u : 0xFFFFFF00u);
        for (int b = 0; b < 4; ++b)
            out[4 * i + std::size_t(b)] = char(v >> (8 * b));
    }
    return out;
}

TEST_F(MxAncTool, MatrixEmbeddingReadsBackUnderThePublishedRules)
{
    struct Case {
        int code;
        const char* raster;
        int frames;  // consecutive frames from 0: the 525-line case runs its five-frame sequence
        int samples[5];
        int groups;
        int mask;  // of each group
    };
    const Case cases[] = {
        {67, "1080i50", 1, {1920}, 4, 0xF},
        {67, "1080i50", 1, {1920}, 2, 0xB},  // channel 3 of each group silent, with V set
        {56, "1080p50", 1, {960}, 4, 0xF},
        {85, "720p50", 1, {960}, 4, 0xF},
        {89, "625i50", 1, {1920}, 4, 0xF},
        {88, "525i59.94", 5, {1602, 1601, 1602, 1601, 1602}, 2, 0x7},
    };
    for (const Case& c : cases) {
        const bool sd = c.code >= 88;
        int channels = 0, all = 0;
        for (int g = 0; g < c.groups; ++g) {
            all |= c.mask << (4 * g);
            channels += __builtin_popcount(unsigned(c.mask));
        }
        for (int frame = 0; frame < c.frames; ++frame) {
            SCOPED_TRACE(std::string(c.raster) + " frame " + std::to_string(frame) + " mask " + std::to_string(all));
            const std::string pcm = Pcm(std::size_t(c.samples[frame]) * std::size_t(channels), std::uint32_t(c.code + frame), sd);
            Write("pcm", pcm);
            const std::string id = std::to_string(c.code) + " ";
            ASSERT_EQ(Shell(Tool() + "anc mx-embed " + id + std::to_string(frame) + " " + std::to_string(all) + " < " +
                            Path("pcm") + " > " + Path("hanc"))
                          .status,
                      0);
            const ShellRun check = Shell(Script("anc_reader.py") + "check " + c.raster + " " + std::to_string(frame) + " " +
                                    std::to_string(c.groups) + " " + std::to_string(c.mask) + " " + Path("pcm") + " " +
                                    Path("hanc"));
            EXPECT_EQ(check.status, 0) << check.out;
            const ShellRun back = Shell(Tool() + "anc mx-deembed " + id + "< " + Path("hanc"));
            ASSERT_EQ(back.status, 0);
            EXPECT_TRUE(back.out == pcm) << back.out.size() << " bytes back of " << pcm.size();
        }
    }
    // A frame of the wrong length is refused.
    Write("pcm", Pcm(100, 1, false));
    EXPECT_EQ(Shell(Tool() + "anc mx-embed 67 0 15 < " + Path("pcm") + " > /dev/null 2>&1").status, 1);
}

// The VITC line's luma as an 8-bit picture, the line twice among black lines, read by FFmpeg.
TEST_F(MxAncTool, VitcLinesReadByFfmpegAsTheSameTimeCodes)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg with readvitc is not installed";
    struct Case {
        const char* standard;
        const char* timecode;
    };
    const Case cases[] = {
        {"625", "10:11:12:13"}, {"625", "23:59:59:24"}, {"525", "01:02:03:04"}, {"525", "23:59:59;29"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.standard) + " " + c.timecode);
        const ShellRun line = Shell(Tool() + "vbi vitc write " + c.standard + " '" + c.timecode + "'");
        ASSERT_EQ(line.status, 0);
        ASSERT_EQ(line.out.size(), 2880u);
        Write("line", line.out);
        const ShellRun read = Shell(Tool() + "vbi vitc read " + c.standard + " < " + Path("line"));
        EXPECT_EQ(read.status, 0);
        EXPECT_EQ(read.out, std::string(c.timecode) + "\n");

        std::string picture(720 * 24, char(16));
        for (int row : {4, 5})
            for (int i = 0; i < 720; ++i)
                picture[std::size_t(row * 720 + i)] =
                    char((std::uint8_t(line.out[std::size_t(4 * i + 2)]) | std::uint8_t(line.out[std::size_t(4 * i + 3)]) << 8) >> 2);
        Write("picture", picture);
        const ShellRun ffmpeg = Shell("ffmpeg -hide_banner -loglevel error -f rawvideo -pix_fmt gray -s 720x24 -i " +
                                 Path("picture") + " -vf readvitc,metadata=mode=print:file=- -f null - 2>&1");
        EXPECT_NE(ffmpeg.out.find(std::string("lavfi.readvitc.tc_str=") + c.timecode + "\n"), std::string::npos)
            << ffmpeg.out;
    }
    EXPECT_EQ(Shell(Tool() + "vbi vitc write 625 25:00:00:00 > /dev/null 2>&1").status, 1);
}

TEST_F(MxAncTool, TeletextOfARealStreamDrawnAndReadBack)
{
    const fs::path ts = fs::path(QV_SHARED_TESTDATA) / "peer" / "input" / "test-012.ts";
    if (!fs::exists(ts))
        GTEST_SKIP() << "the shared test data are absent";
    constexpr int kPackets = 40;
    const ShellRun packets = Shell(Script("teletext_reference.py") + "extract '" + ts.string() + "' 0x42C " +
                              std::to_string(kPackets));
    ASSERT_EQ(packets.status, 0);
    ASSERT_EQ(packets.out.size(), std::size_t(42 * kPackets));
    Write("packets", packets.out);
    ASSERT_EQ(Shell(Tool() + "vbi teletext write 7 < " + Path("packets") + " > " + Path("lines")).status, 0);
    ASSERT_EQ(Read("lines").size(), std::size_t(2880 * kPackets));
    const ShellRun back = Shell(Tool() + "vbi teletext read 7 < " + Path("lines"));
    EXPECT_EQ(back.status, 0);
    EXPECT_TRUE(back.out == packets.out);

    const ShellRun sliced = Shell(Script("teletext_reference.py") + "slice " + Path("lines"));
    EXPECT_EQ(sliced.status, 0) << sliced.out;
    std::string hex;
    static const char* digits = "0123456789abcdef";
    for (int k = 0; k < kPackets; ++k) {
        for (int i = 0; i < 42; ++i) {
            const auto b = std::uint8_t(packets.out[std::size_t(42 * k + i)]);
            hex += digits[b >> 4];
            hex += digits[b & 15];
        }
        hex += '\n';
    }
    EXPECT_EQ(sliced.out, hex);
}

}  // namespace

}  // namespace ZqapiMxAncToolTestLocal
