// qv-zqapi mx rx and mx tx on the SDI ports of a simulated second-generation device: the frames
// received through the memoryless channel carry the timing references, the picture and the tone
// the port was given (the tone de-embedded by the classic de-embedder), 1080i50 and 625i50; frames
// sent come out of the port's capture unchanged but for the line CRCs and checksums the
// transmitter fills in, and the PHY reports running dry after the last one.

#include <gtest/gtest.h>

#include "ToolTestSupport.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace ZqapiMxChannelToolTestLocal {

namespace fs = std::filesystem;

using ZqapiToolTestSupport::ReadFileBytes;
using ZqapiToolTestSupport::Shell;
using ZqapiToolTestSupport::ShellWithErr;

void WriteAll(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::uint16_t Word(const std::string& s, std::size_t i)
{
    return std::uint16_t(std::uint8_t(s[2 * i]) | std::uint8_t(s[2 * i + 1]) << 8);
}

struct Raster {
    const char* name;
    std::int32_t code, lines, wordsPerLine, blank, width, activeRows;
    std::int32_t firstActive1, firstActive2;  // SDI lines of picture rows 0 and 1
    std::size_t FrameBytes() const { return std::size_t(lines) * std::size_t(wordsPerLine) * 2; }
};

const Raster kHd{"1080i50", 67, 1125, 5280, 1440, 1920, 1080, 21, 584};
const Raster kSd{"625i50", 89, 625, 1728, 288, 720, 576, 23, 336};

class MxChannelTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::path(QV_BINARY_DIR) / "zqapi_tool" / ("mx-channel-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
        std::string tone(48000 * 16, '\0');
        std::uint32_t x = 5;
        for (std::size_t i = 0; i < tone.size(); i += 4) {
            x = x * 1103515245u + 12345u;
            const std::uint32_t v = x & 0xFFFFFF00u;
            std::memcpy(&tone[i], &v, 4);
        }
        m_tone = tone;
        WriteAll(m_dir / "tone.s32", tone);
        std::ofstream cat(m_dir / "catalogue.xml");
        cat << "<catalogue>\n  <device family=\"bb2\" type=\"2178\" serial=\"2178000191\"><bb2 version=\"6.5.0\"/>\n";
        // The same ports on a card driven through function blocks (its own capture).
        std::string card = "  <device family=\"pcie\" type=\"2172\" serial=\"2172000191\" blocks=\"1\">\n";
        for (const Raster* r : {&kHd, &kSd}) {
            std::string picture(std::size_t(r->width / 6 * 16) * std::size_t(r->activeRows), '\0');
            for (std::size_t i = 0; i < picture.size(); i += 4) {
                x = x * 1664525u + 1013904223u;
                const std::uint32_t v = x & 0x3FFFFFFFu;
                std::memcpy(&picture[i], &v, 4);
            }
            m_pictures.push_back(picture);
            const std::string name = std::string(r->name) + ".v210";
            WriteAll(m_dir / name, picture);
            const std::string sdi = "<sdi standard=\"" + std::to_string(r->code) + "\" picture=\"" +
                                    (m_dir / name).string() + "\" tone=\"" + (m_dir / "tone.s32").string() +
                                    "\" channels=\"4\"/>";
            cat << "    <port>" << sdi << "</port>\n";
            // INPUT, SDI, MATRIX2 and the rate and standard of the port.
            card += std::string("    <port caps=\"52 99 69 ") + (r->code == 67 ? "92 119" : "141") +
                    "\"><io group=\"0\" value=\"21\" sub=\"21\"/>" + sdi + "</port>\n";
        }
        cat << "    <port><sdi standard=\"67\" capture=\"" << (m_dir / "capture.raw").string() << "\"/></port>\n"
            << "  </device>\n"
            << card << "    <port caps=\"56 99 69 92 119\"><io group=\"0\" value=\"25\" sub=\"25\"/><sdi standard=\"67\" "
            << "capture=\"" << (m_dir / "card-capture.raw").string() << "\"/></port>\n"
            << "  </device>\n</catalogue>\n";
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

    fs::path m_dir;
    std::string m_tone;
    std::vector<std::string> m_pictures;
};

// The ports of a second-generation device and of a card driven through function blocks.
const char* const kSerials[] = {"2178000191", "2172000191"};

TEST_F(MxChannelTool, ReceivedFramesAreThePortsFrames)
{
    for (const std::string serial : kSerials)
    for (std::size_t port = 0; port < 2; ++port) {
        const Raster& r = port == 0 ? kHd : kSd;
        SCOPED_TRACE(serial + " " + r.name);
        const auto rx = Shell(Tool() + "mx rx " + serial + ":" + std::to_string(port + 1) + " " +
                              std::to_string(r.code) + " 2");
        ASSERT_EQ(rx.status, 0);
        ASSERT_EQ(rx.out.size(), 2 * r.FrameBytes());
        const std::size_t streams = r.code == 89 ? 1 : 2;
        for (std::size_t k = 0; k < 2; ++k) {
            const std::string frame = rx.out.substr(k * r.FrameBytes(), r.FrameBytes());
            // Every line begins with its EAV; HD lines carry their line numbers.
            for (std::int32_t line = 1; line <= r.lines; ++line) {
                const std::size_t at = std::size_t(line - 1) * std::size_t(r.wordsPerLine);
                ASSERT_EQ(Word(frame, at), 0x3FF) << line;
                ASSERT_EQ(Word(frame, at + streams), 0) << line;
                if (streams == 2) {
                    ASSERT_EQ(Word(frame, at + 8) & 0x1FC, (line & 0x7F) << 2) << line;
                }
            }
            // Picture rows 0 and 1 are the first active lines of fields 1 and 2 (v210: three
            // samples a little-endian word, Cb Y Cr Y ...).
            for (int row = 0; row < 2; ++row) {
                const std::int32_t line = row == 0 ? r.firstActive1 : r.firstActive2;
                const std::size_t at = std::size_t(line - 1) * std::size_t(r.wordsPerLine) + std::size_t(r.blank);
                const std::string& pic = m_pictures[port];
                for (std::size_t w = 0; w < 40; ++w) {
                    std::uint32_t v;
                    std::memcpy(&v, pic.data() + std::size_t(row) * std::size_t(r.width / 6 * 16) + 4 * w, 4);
                    for (std::size_t s = 0; s < 3; ++s)
                        ASSERT_EQ(Word(frame, at + 3 * w + s), (v >> (10 * s)) & 0x3FF) << row << " " << w;
                }
            }
            // The tone in the horizontal blanking, de-embedded as the port's own frames are.
            std::string hanc;
            for (std::int32_t j = 0; j < r.lines; ++j)
                hanc += frame.substr(std::size_t(j) * std::size_t(r.wordsPerLine) * 2, std::size_t(r.blank) * 2);
            WriteAll(m_dir / "hanc", hanc);
            const auto back = Shell(Tool() + "anc deembed " + std::to_string(r.code) + " 1 2 < " + Path("hanc"));
            ASSERT_EQ(back.status, 0);
            std::string want = m_tone.substr(k * 1920 * 16, 1920 * 16);
            // HD carries 24-bit samples, SD 20-bit ones.
            for (std::size_t i = 0; i < want.size(); i += 4) {
                want[i] = 0;
                if (streams == 1)
                    want[i + 1] = char(want[i + 1] & 0xF0);
            }
            EXPECT_TRUE(back.out == want) << back.out.size() << " bytes back of frame " << k;
        }
    }
    EXPECT_EQ(Shell(Tool() + "mx rx 2178000191:3 67 1 2>/dev/null").status, 1);  // a transmit port
    EXPECT_EQ(Shell(Tool() + "mx rx 2172000191:3 67 1 2>/dev/null").status, 1);
    EXPECT_EQ(Shell(Tool() + "mx rx 2178000191:1 12 1 2>/dev/null").status, 2);
}

TEST_F(MxChannelTool, SentFramesComeOutOfTheCapture)
{
    for (const std::string serial : kSerials) {
    SCOPED_TRACE(serial);
    const std::string captured = serial == kSerials[0] ? "capture.raw" : "card-capture.raw";
    const auto rx = Shell(Tool() + "mx rx " + serial + ":1 67 2");
    ASSERT_EQ(rx.status, 0);
    ASSERT_EQ(rx.out.size(), 2 * kHd.FrameBytes());
    // The second frame with the CRC words of its line 10 spoiled: the transmitter computes them
    // afresh.
    std::string sent = rx.out;
    const std::size_t line10 = kHd.FrameBytes() + 9 * std::size_t(kHd.wordsPerLine) * 2;
    for (std::size_t w = 12; w < 16; ++w)
        sent[line10 + 2 * w] = char(0x55);
    WriteAll(m_dir / "sent.raw", sent);
    const auto tx = ShellWithErr(Tool() + "mx tx " + serial + ":3 67 < " + Path("sent.raw"), m_dir / "tx.err");
    ASSERT_EQ(tx.status, 0) << tx.err;
    EXPECT_NE(tx.err.find("sent 2 frames, underflow yes"), std::string::npos) << tx.err;
    const std::string capture = ReadFileBytes(m_dir / captured);
    ASSERT_EQ(capture.size(), rx.out.size());
    EXPECT_TRUE(capture == rx.out);
    }
}

}  // namespace ZqapiMxChannelToolTestLocal
