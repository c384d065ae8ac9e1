// qv-zqapi anc and sdi: the classic builder's HANC with four embedded audio groups, read by a Python
// reader written from the published ancillary-data and audio-embedding rules (anc_reader.py): word
// parity, checksums, ECC, the samples in, their count per frame, the lines that carry no audio,
// control packets, data block numbers, Z flags and channel-status blocks. De-embedding gives the
// input back, and the packet list and detection answer as the standards say.

#include <gtest/gtest.h>

#include "ToolTestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace ZqapiAncToolTestLocal {

namespace {

namespace fs = std::filesystem;

using ZqapiToolTestSupport::Shell;
using ZqapiToolTestSupport::ShellRun;

std::string Tool() { return std::string("'") + QV_ZQAPI_TOOL + "' "; }

class AncTool : public ZqapiToolTestSupport::ToolFolderTest {
protected:
    AncTool() : ToolFolderTest("anc") {}
};

// A tone of pseudo-random 32-bit samples: every bit of the 24 (or 20) carried ones varies.
std::vector<std::uint8_t> Pcm(std::size_t samples, std::uint32_t seed)
{
    std::vector<std::uint8_t> out(samples * 4);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < samples; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        for (int b = 0; b < 4; ++b)
            out[4 * i + std::size_t(b)] = std::uint8_t(x >> (8 * b));
    }
    return out;
}

TEST_F(AncTool, EmbeddedAudioReadsBackUnderThePublishedRules)
{
    struct Case {
        int code;
        const char* raster;
        int frames;   // consecutive frames from 0: the 525-line case runs its five-frame sequence
        int samples[5];
        bool hd;
    };
    const Case cases[] = {
        {67, "1080i50", 1, {1920}, true},
        {56, "1080p50", 1, {960}, true},
        {85, "720p50", 1, {960}, true},
        {89, "625i50", 1, {1920}, false},
        {88, "525i59.94", 5, {1602, 1601, 1602, 1601, 1602}, false},
    };
    const std::string reader = std::string("python3 '") + QV_SOURCE_DIR + "/tests/Zqapi/tool/anc_reader.py' check ";
    for (const Case& c : cases) {
        for (int frame = 0; frame < c.frames; ++frame) {
            SCOPED_TRACE(std::string(c.raster) + " frame " + std::to_string(frame));
            const std::vector<std::uint8_t> pcm = Pcm(std::size_t(c.samples[frame]) * 16, std::uint32_t(c.code + frame));
            std::ofstream(m_dir / "pcm", std::ios::binary).write(reinterpret_cast<const char*>(pcm.data()),
                                                                  std::streamsize(pcm.size()));
            const std::string id = std::to_string(c.code) + " ";
            ASSERT_EQ(Shell(Tool() + "anc embed " + id + std::to_string(frame) + " 4 2 15 < " + Path("pcm") + " > " +
                          Path("hanc"))
                          .status,
                      0);
            const ShellRun check = Shell(reader + c.raster + " " + std::to_string(frame) + " 4 15 " + Path("pcm") + " " +
                                     Path("hanc"));
            EXPECT_EQ(check.status, 0) << check.out;
            // The 24 carried bits in HD, the upper 20 in SD, come back in the input's layout.
            std::vector<std::uint8_t> want = pcm;
            for (std::size_t i = 0; i < want.size(); i += 4) {
                want[i] = 0;
                if (!c.hd)
                    want[i + 1] &= 0xF0;
            }
            const ShellRun back = Shell(Tool() + "anc deembed " + id + "4 2 < " + Path("hanc"));
            ASSERT_EQ(back.status, 0);
            EXPECT_TRUE(back.out == std::string(want.begin(), want.end())) << back.out.size() << " bytes back";
        }
    }
}

// Channels outside the mask are sent as invalid (V set) and not returned; the 16-bit format
// carries the upper 16 bits.
TEST_F(AncTool, MaskedChannelsAnd16BitSamples)
{
    std::vector<std::uint8_t> pcm = Pcm(1920 * 2 * 2, 7);
    std::vector<std::uint8_t> pcm16;
    for (std::size_t i = 0; i < pcm.size(); i += 4) {
        pcm16.push_back(pcm[i + 2]);
        pcm16.push_back(pcm[i + 3]);
        pcm[i] = pcm[i + 1] = 0;
    }
    std::ofstream(m_dir / "pcm", std::ios::binary).write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size()));
    std::ofstream(m_dir / "pcm16", std::ios::binary)
        .write(reinterpret_cast<const char*>(pcm16.data()), std::streamsize(pcm16.size()));
    ASSERT_EQ(Shell(Tool() + "anc embed 67 0 2 0 5 < " + Path("pcm16") + " > " + Path("hanc")).status, 0);
    const ShellRun check = Shell(std::string("python3 '") + QV_SOURCE_DIR +
                             "/tests/Zqapi/tool/anc_reader.py' check 1080i50 0 2 5 " + Path("pcm") + " " + Path("hanc"));
    EXPECT_EQ(check.status, 0) << check.out;
    const ShellRun back = Shell(Tool() + "anc deembed 67 2 0 < " + Path("hanc"));
    EXPECT_TRUE(back.out == std::string(pcm16.begin(), pcm16.end()));
    // A frame of the wrong length is refused.
    EXPECT_EQ(Shell(Tool() + "anc embed 67 0 2 0 15 < " + Path("pcm16") + " > /dev/null 2>&1").status, 1);
}

TEST_F(AncTool, ListNamesEveryPacketWithItsLineAndStream)
{
    const std::vector<std::uint8_t> pcm = Pcm(1920 * 4, 3);
    std::ofstream(m_dir / "pcm", std::ios::binary).write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size()));
    ASSERT_EQ(Shell(Tool() + "anc embed 67 0 1 2 15 < " + Path("pcm") + " > " + Path("hanc")).status, 0);
    const ShellRun list = Shell(Tool() + "anc list 67 hanc < " + Path("hanc"));
    ASSERT_EQ(list.status, 0);
    int data = 0, control = 0;
    std::size_t at = 0;
    for (std::size_t end; (end = list.out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string row = list.out.substr(at, end - at);
        if (row.find(" 1 0xE7 ") != std::string::npos && row.substr(row.size() - 3) == " 24")
            ++data;
        else if (row == "9 2 0xE3 0x00 11" || row == "571 2 0xE3 0x00 11")
            ++control;
        else
            ADD_FAILURE() << row;
    }
    EXPECT_EQ(data, 1920);
    EXPECT_EQ(control, 2);
    // 1.7 samples fall due a line: one packet on line 1, two on line 2, DBN counting on.
    EXPECT_EQ(list.out.substr(0, 68), "1 1 0xE7 0x01 24\n2 1 0xE7 0x02 24\n2 1 0xE7 0x03 24\n3 1 0xE7 0x04 24\n");
}

// A 625-line VANC: the SAV and active words of the blanking lines 1-22, 311-312, 313-335 and
// 624-625, in that order, with a packet on line 12 and one on line 320.
TEST_F(AncTool, ListReadsTheVancOfEveryBlankingRun)
{
    std::vector<std::uint16_t> words;
    const int runs[4][2] = {{1, 22}, {311, 312}, {313, 335}, {624, 625}};
    for (const auto& run : runs) {
        for (int line = run[0]; line <= run[1]; ++line) {
            const std::size_t at = words.size();
            words.insert(words.end(), {0x3FF, 0x000, 0x000, 0x2AC});
            for (int i = 0; i < 1440; ++i)
                words.push_back((i & 1) ? 0x040 : 0x200);
            if (line == 12 || line == 320) {
                // DID 0x61, SDID 1 or 2, DC 2, two zero words, the checksum.
                const std::uint16_t packet[] = {0x000, 0x3FF, 0x3FF, 0x161, line == 12 ? std::uint16_t(0x101) : std::uint16_t(0x102),
                                                0x102, 0x200, 0x200, line == 12 ? std::uint16_t(0x164) : std::uint16_t(0x165)};
                std::copy(std::begin(packet), std::end(packet), words.begin() + std::ptrdiff_t(at + 4 + 10));
            }
        }
    }
    std::ofstream(m_dir / "vanc", std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), std::streamsize(words.size() * 2));
    const ShellRun list = Shell(Tool() + "anc list 89 vanc < " + Path("vanc"));
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "12 -1 0x61 0x01 2\n320 -1 0x61 0x02 2\n");
    // One word short of the frame's blanking lines.
    std::ofstream(m_dir / "short", std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), std::streamsize(words.size() * 2 - 2));
    EXPECT_EQ(Shell(Tool() + "anc list 89 vanc < " + Path("short") + " 2>/dev/null").status, 1);
}

TEST_F(AncTool, DetectPrintsCodeAndLinkStandard)
{
    struct Case {
        const char* args;
        const char* out;
    };
    const Case cases[] = {
        {"563 562 1440 3840 25.0 0 0 0", "67 -1\n"},
        {"563 562 1440 3840 25.0 0 0x4585 0", "77 -1\n"},  // segmented frames by identifier
        {"1125 0 1440 3840 50 0 0 3", "50 2\n"},
        {"1125 0 1440 3840 25.003 0 0 0", "-1 -1\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Shell(Tool() + "sdi detect " + c.args).out, c.out) << c.args;
    EXPECT_EQ(Shell(Tool() + "sdi detect 1 2 3 > /dev/null 2>&1").status, 2);
}

}  // namespace

}  // namespace ZqapiAncToolTestLocal
