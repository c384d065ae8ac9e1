// qv-zqapi sdi read and sdi write on the SDI ports of a simulated PCIe card: the HANC a 1080i50
// input port receives de-embeds to the tone the port was given, frame after frame; the classic
// builder's HANC sent through an output port comes back in its capture, checksums right by the
// same reader, identical but for the line CRCs the card fills in, and de-embeds to the input; a
// picture read from the input and sent out comes back word for word. A USB device's SDI input
// delivers the same: its HANC de-embeds to the tone, its picture is the card's.

#include <gtest/gtest.h>

#include "ToolTestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace ZqapiSdiFrameToolTestLocal {

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 1125, kWordsPerLine = 5280, kBlankWords = 1440, kActiveWords = 3840;
constexpr std::size_t kHancBytes = std::size_t(kLines) * kBlankWords * 2;

using ZqapiToolTestSupport::Shell;
using ZqapiToolTestSupport::ShellRun;

void WriteAll(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace

class SdiFrameTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::path(QV_BINARY_DIR) / "zqapi_tool" / ("sdi-frames-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
        // Four channels of pseudo-random 32-bit samples, the sample in the upper 24 bits.
        std::string tone(48000 * 16, '\0');
        std::uint32_t x = 99;
        for (std::size_t i = 0; i < tone.size(); i += 4) {
            x = x * 1103515245u + 12345u;
            const std::uint32_t v = x & 0xFFFFFF00u;
            std::memcpy(&tone[i], &v, 4);
        }
        m_tone = tone;
        WriteAll(m_dir / "tone.s32", tone);
        // One v210 picture: 5120 bytes a line, 1080 lines.
        std::string picture(5120 * 1080, '\0');
        for (std::size_t i = 0; i < picture.size(); i += 4) {
            x = x * 1664525u + 1013904223u;
            const std::uint32_t v = x & 0x3FFFFFFFu;
            std::memcpy(&picture[i], &v, 4);
        }
        WriteAll(m_dir / "picture.v210", picture);
        std::ofstream(m_dir / "catalogue.xml") << "<catalogue>\n"
                                                  "  <device family=\"pcie\" type=\"2172\" serial=\"2172000773\">\n"
                                                  "    <port caps=\"52 99\"><sdi standard=\"67\" picture=\""
                                               << (m_dir / "picture.v210").string() << "\" tone=\""
                                               << (m_dir / "tone.s32").string()
                                               << "\" channels=\"4\" frames=\"8\"/></port>\n"
                                                  "    <port caps=\"56 99\"><sdi standard=\"67\" capture=\""
                                               << (m_dir / "capture.raw").string()
                                               << "\"/></port>\n"
                                                  "  </device>\n"
                                                  "  <device family=\"usb\" type=\"372\" serial=\"3720000774\">\n"
                                                  "    <port caps=\"52 99\"><sdi standard=\"67\" picture=\""
                                               << (m_dir / "picture.v210").string() << "\" tone=\""
                                               << (m_dir / "tone.s32").string()
                                               << "\" channels=\"4\"/></port>\n"
                                                  "  </device>\n"
                                                  "</catalogue>\n";
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    std::string Path(const std::string& name) const { return "'" + (m_dir / name).string() + "'"; }
    std::string Tool() const
    {
        return "QUILLONVIEW_SIMULATED_DEVICES=" + Path("catalogue.xml") + " '" + QV_ZQAPI_TOOL + "' ";
    }
    std::string Reader() const
    {
        return std::string("python3 '") + QV_SOURCE_DIR + "/tests/Zqapi/tool/anc_reader.py' check 1080i50 ";
    }
    // Sample times [first, first + n) of the tone.
    std::string Tone(std::size_t first, std::size_t n) const { return m_tone.substr(first * 16, n * 16); }
    // `hanc` is the HANC of frames 0 to n-1 of an input port: each de-embeds to its frame's tone.
    void ExpectTheTonesFirstFrames(const std::string& hanc, int n)
    {
        ASSERT_EQ(hanc.size(), std::size_t(n) * kHancBytes);
        for (int k = 0; k < n; ++k) {
            SCOPED_TRACE(k);
            WriteAll(m_dir / "hanc", hanc.substr(std::size_t(k) * kHancBytes, kHancBytes));
            // The tone's samples of frame k, 1920 a frame at 25 Hz.
            const std::string pcm = Tone(std::size_t(k) * 1920, 1920);
            const ShellRun back = Shell(Tool() + "anc deembed 67 1 2 < " + Path("hanc"));
            ASSERT_EQ(back.status, 0);
            std::string want = pcm;
            for (std::size_t i = 0; i < want.size(); i += 4)
                want[i] = 0;
            EXPECT_TRUE(back.out == want) << back.out.size() << " bytes back";
        }
    }

    fs::path m_dir;
    std::string m_tone;
};

TEST_F(SdiFrameTool, ReceivedHancCarriesTheTone)
{
    const ShellRun received = Shell(Tool() + "sdi read 2172000773:1 2 hanc 128");
    ASSERT_EQ(received.status, 0);
    ExpectTheTonesFirstFrames(received.out, 2);
    // More frames than the port's ring.
    EXPECT_EQ(Shell(Tool() + "sdi read 2172000773:1 9 hanc 128 2>/dev/null").status, 1);
}

// A tool held off by the machine between frame N-1 and the port's stop finds that a ring of two
// frames has taken frame 0's buffer for a later frame: it receives again, and what it writes is
// still frames 0 and 1. The case stops and continues the tool for 100 ms at a time, five times, as
// a busy machine would hold it off; each stop can spoil one reception of the ten the tool makes
// at most.
TEST_F(SdiFrameTool, AReadHeldOffStillGivesTheFirstFrames)
{
    std::string catalogue;
    {
        std::ifstream in(m_dir / "catalogue.xml");
        catalogue.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::size_t at = catalogue.find("frames=\"8\"");
    ASSERT_NE(at, std::string::npos);
    catalogue.replace(at, 10, "frames=\"2\"");
    WriteAll(m_dir / "ring2.xml", catalogue);
    const std::string read = "QUILLONVIEW_SIMULATED_DEVICES=" + Path("ring2.xml") + " '" + QV_ZQAPI_TOOL +
                             "' sdi read 2172000773:1 2 hanc 128 >" + Path("held.hanc");
    for (const char* start : {"0", "0.05", "0.1"}) {
        SCOPED_TRACE(start);
        std::ofstream(m_dir / "held.sh") << read << " &\np=$!\nsleep " << start
                                         << "\nfor k in 1 2 3 4 5; do kill -STOP $p; sleep 0.1; kill -CONT $p; "
                                            "sleep 0.02; done\nwait $p\n";
        const ShellRun run = Shell("sh " + Path("held.sh"));
        ASSERT_EQ(run.status, 0);
        std::ifstream in(m_dir / "held.hanc", std::ios::binary);
        ExpectTheTonesFirstFrames(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), 2);
    }
}

TEST_F(SdiFrameTool, HancAndPictureSentComeBackInTheCapture)
{
    // The builder's HANC of frame 0 with the tone's first 1920 sample times.
    WriteAll(m_dir / "pcm", Tone(0, 1920));
    ASSERT_EQ(Shell(Tool() + "anc embed 67 0 1 2 15 < " + Path("pcm") + " > " + Path("hanc")).status, 0);
    const std::string hanc = ZqapiToolTestSupport::ReadFileBytes(m_dir / "hanc");
    ASSERT_EQ(hanc.size(), kHancBytes);
    ASSERT_EQ(Shell(Tool() + "sdi write 2172000773:2 hanc 128 < " + Path("hanc")).status, 0);
    const std::string capture = ZqapiToolTestSupport::ReadFileBytes(m_dir / "capture.raw");
    const std::size_t frameBytes = std::size_t(kLines) * kWordsPerLine * 2;
    ASSERT_GE(capture.size(), frameBytes);
    std::string cut;
    for (int j = 0; j < kLines; ++j)
        cut += capture.substr(std::size_t(j) * kWordsPerLine * 2, kBlankWords * 2);
    WriteAll(m_dir / "cut", cut);
    const ShellRun check = Shell(Reader() + "0 1 15 " + Path("pcm") + " " + Path("cut"));
    EXPECT_EQ(check.status, 0) << check.out;
    // Identical but for the CRC words (12 to 15 of a line, two of each stream), which the builder
    // leaves 0 for the card to fill in.
    int crcs = 0, others = 0;
    for (int j = 0; j < kLines; ++j)
        for (int i = 0; i < kBlankWords; ++i) {
            const std::size_t at = (std::size_t(j) * kBlankWords + std::size_t(i)) * 2;
            if (std::memcmp(&cut[at], &hanc[at], 2) == 0)
                continue;
            (i >= 12 && i < 16 ? crcs : others) += 1;
        }
    EXPECT_EQ(others, 0);
    EXPECT_GT(crcs, kLines);
    const ShellRun back = Shell(Tool() + "anc deembed 67 1 2 < " + Path("cut"));
    std::string want = Tone(0, 1920);
    for (std::size_t i = 0; i < want.size(); i += 4)
        want[i] = 0;
    EXPECT_TRUE(back.out == want) << back.out.size() << " bytes back";

    // The picture of a received frame, sent out, is the capture's active words.
    const ShellRun video = Shell(Tool() + "sdi read 2172000773:1 1 video 128");
    ASSERT_EQ(video.status, 0);
    ASSERT_EQ(video.out.size(), std::size_t(1080) * kActiveWords * 2);
    WriteAll(m_dir / "video", video.out);
    ASSERT_EQ(Shell(Tool() + "sdi write 2172000773:2 video 128 < " + Path("video")).status, 0);
    const std::string again = ZqapiToolTestSupport::ReadFileBytes(m_dir / "capture.raw");
    ASSERT_GE(again.size(), frameBytes);
    std::string active;
    for (const auto& field : {std::pair(21, 560), std::pair(584, 1123)})
        for (int line = field.first; line <= field.second; ++line)
            active += again.substr((std::size_t(line - 1) * kWordsPerLine + kBlankWords) * 2, kActiveWords * 2);
    EXPECT_TRUE(active == video.out);
}

TEST_F(SdiFrameTool, UsbInputDeliversTheSameFrames)
{
    const ShellRun received = Shell(Tool() + "sdi read 3720000774:1 2 hanc 128");
    ASSERT_EQ(received.status, 0);
    ExpectTheTonesFirstFrames(received.out, 2);
    const ShellRun usb = Shell(Tool() + "sdi read 3720000774:1 1 video 128");
    const ShellRun card = Shell(Tool() + "sdi read 2172000773:1 1 video 128");
    ASSERT_EQ(usb.status, 0);
    ASSERT_EQ(card.status, 0);
    ASSERT_EQ(usb.out.size(), std::size_t(1080) * kActiveWords * 2);
    EXPECT_TRUE(usb.out == card.out);
    EXPECT_EQ(Shell(Tool() + "sdi read 3720000774:1 8 hanc 128 2>/dev/null").status, 1);
    EXPECT_EQ(Shell(Tool() + "sdi write 3720000774:1 hanc 128 < /dev/null 2>/dev/null").status, 1);
}

}  // namespace ZqapiSdiFrameToolTestLocal
