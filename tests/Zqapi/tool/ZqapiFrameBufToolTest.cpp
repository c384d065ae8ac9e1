// qv-zqapi framebuf on a simulated PCIe card: the audio read from a 1080i50 input through the
// frame buffer is the tone the port embeds, from the frame it names on; the packets of the port's
// VANC list come out on every frame; audio written to a 625-line output is read back from its
// capture by the independent reader of embedded audio (ST 272, the channel status and its CRC);
// the refusals of a port that is no frame-buffer port.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace ZqapiFrameBufToolTestLocal {

namespace {

namespace fs = std::filesystem;

struct FbRun {
    int status = -1;
    std::string out;
};

FbRun FbShell(const std::string& command)
{
    FbRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[65536];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string FbReadAll(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary | std::ios::ate);
    std::string bytes(std::size_t(std::max<std::streamoff>(f.tellg(), 0)), '\0');
    f.seekg(0);
    f.read(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
}

// A read that writes its standard error to err. A take whose frame the port's ring (64 frames,
// two and a half seconds) passed over before the tool read it, as happens when a busy machine
// holds the tool back that long, is refused as an invalid frame: that take is run again, a few
// times at most, so that any other failure, or one that keeps coming, still fails.
FbRun FbTake(const std::string& command, const fs::path& err)
{
    FbRun run;
    for (int attempt = 0; attempt < 5; ++attempt) {
        run = FbShell(command);
        if (run.status == 0 || FbReadAll(err).find("ZQAPI_E_INVALID_FRAME") == std::string::npos) break;
    }
    return run;
}

void FbWriteAll(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The first "NAME N" line of the text.
long long FbNamed(const std::string& text, const std::string& name)
{
    const std::size_t at = text.find(name + " ");
    return at == std::string::npos ? -1 : std::stoll(text.substr(at + name.size() + 1));
}

}  // namespace

class FrameBufTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Dir = fs::path(QV_BINARY_DIR) / "zqapi_tool" / ("framebuf-" + std::to_string(getpid()));
        fs::create_directories(m_Dir);
        // Four channels of pseudo-random samples in the upper 24 bits of 32-bit words.
        m_Tone.assign(48000 * 16, '\0');
        std::uint32_t x = 4711;
        for (std::size_t i = 0; i < m_Tone.size(); i += 4) {
            x = x * 1103515245u + 12345u;
            const std::uint32_t v = x & 0xFFFFFF00u;
            std::memcpy(&m_Tone[i], &v, 4);
        }
        FbWriteAll(m_Dir / "tone.s32", m_Tone);
        std::ofstream(m_Dir / "vanc.txt") << "9 61 01 96 69 13 4F 43\n12 41 05 01 02\n";
        // The input's ring is long: a sanitized build generates the simulated frames slowly.
        std::ofstream(m_Dir / "catalogue.xml")
            << "<catalogue>\n  <device family=\"pcie\" type=\"2172\" serial=\"2172000907\">\n"
               "    <port caps=\"52 68 99\"><io group=\"0\" value=\"21\" sub=\"21\"/>"
               "<io group=\"1\" value=\"40\" sub=\"67\"/><sdi standard=\"67\" tone=\""
            << (m_Dir / "tone.s32").string() << "\" channels=\"4\" vanc=\"" << (m_Dir / "vanc.txt").string()
            << "\" frames=\"64\"/></port>\n"
               "    <port caps=\"56 68 99\"><io group=\"0\" value=\"25\" sub=\"25\"/>"
               "<io group=\"1\" value=\"47\" sub=\"89\"/><sdi standard=\"89\" capture=\""
            << (m_Dir / "capture.raw").string()
            << "\" frames=\"16\"/></port>\n"
               "    <port caps=\"52 99\"><sdi standard=\"67\"/></port>\n"
               "  </device>\n</catalogue>\n";
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_Dir, ignored);
    }
    std::string Path(const std::string& name) const { return "'" + (m_Dir / name).string() + "'"; }
    std::string Tool() const
    {
        return "QUILLONVIEW_SIMULATED_DEVICES=" + Path("catalogue.xml") + " '" + QV_ZQAPI_TOOL + "' framebuf ";
    }

    fs::path m_Dir;
    std::string m_Tone;
};

TEST_F(FrameBufTool, ReadsTheInputsAudioAndPackets)
{
    const FbRun audio = FbTake(Tool() + "2172000907:1 read 2 audio 767 2> " + Path("err"), m_Dir / "err");
    ASSERT_EQ(audio.status, 0) << FbReadAll(m_Dir / "err");
    const long long first = FbNamed(FbReadAll(m_Dir / "err"), "first");
    ASSERT_GE(first, 0);
    // 1920 sample times a frame at 25 Hz; the tone loops after 48000.
    const std::size_t bytes = 2 * 1920 * 16;
    ASSERT_EQ(audio.out.size(), bytes);
    std::string want;
    for (std::size_t t = std::size_t(first) * 1920; want.size() < bytes; ++t)
        want += m_Tone.substr((t % 48000) * 16, 16);
    EXPECT_TRUE(audio.out == want);

    const FbRun packets = FbTake(Tool() + "2172000907:1 read 3 packets 61 01 2> " + Path("err"), m_Dir / "err");
    ASSERT_EQ(packets.status, 0) << FbReadAll(m_Dir / "err");
    const long long from = FbNamed(FbReadAll(m_Dir / "err"), "first");
    std::ostringstream expected;
    for (long long f = from; f < from + 3; ++f) expected << f << " 9 61 01 9669134F43\n";
    EXPECT_EQ(packets.out, expected.str());
}

TEST_F(FrameBufTool, AudioWrittenToAnOutputIsReadBackFromItsCaptureByTheIndependentReader)
{
    FbWriteAll(m_Dir / "pcm", m_Tone.substr(0, 1920 * 16));
    const FbRun write = FbShell(Tool() + "2172000907:2 write 1 audio 767 < " + Path("pcm") + " 2>&1");
    ASSERT_EQ(write.status, 0) << write.out;
    const long long frame = FbNamed(write.out, "frame");
    ASSERT_GE(frame, 0) << write.out;
    // 625 lines of 1728 words; the horizontal blanking from the EAV to the end of the SAV: 288.
    const std::string capture = FbReadAll(m_Dir / "capture.raw");
    const std::size_t frameBytes = std::size_t(625) * 1728 * 2;
    ASSERT_GE(capture.size(), frameBytes * std::size_t(frame + 1));
    std::string cut;
    for (int j = 0; j < 625; ++j)
        cut += capture.substr(std::size_t(frame) * frameBytes + std::size_t(j) * 1728 * 2, 288 * 2);
    FbWriteAll(m_Dir / "cut", cut);
    const FbRun check = FbShell(std::string("python3 '") + QV_SOURCE_DIR + "/tests/Zqapi/tool/anc_reader.py' check 625i50 " +
                                std::to_string(frame) + " 1 15 " + Path("pcm") + " " + Path("cut"));
    EXPECT_EQ(check.status, 0) << check.out;
}

TEST_F(FrameBufTool, Refusals)
{
    const FbRun plain = FbShell(Tool() + "2172000907:3 read 1 video 2>&1");
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.out.find("ZQAPI_E_NO_ZQ_INPUT"), std::string::npos) << plain.out;
    EXPECT_EQ(FbShell(Tool() + "2172000907:2 write 1 packet 61 01 9 ABC 2>&1").status, 2);  // odd hex
    EXPECT_EQ(FbShell(Tool() + "2172000907:1 read 1 audio 2>&1").status, 2);
}

}  // namespace ZqapiFrameBufToolTestLocal
