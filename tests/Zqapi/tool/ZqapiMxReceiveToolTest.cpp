// qv-zqapi mx receive on the SDI ports of a simulated second-generation device, through the public
// matrix process (and on a card driven through function blocks): a 1080i50 (and a 625i50) row in V210 gives the port's v210 picture byte for
// byte, the other 4:2:2 formats equal ffmpeg's conversions of that picture, the audio is the
// tone's samples frame after frame, the port's VANC packets and the payload identifier come out
// with their bytes, the raw lines carry the timing references and the picture, the profiling
// report is printed, and what cannot run is refused with its reason. The devices' SDI frame
// clocks run slower than the standards' rates (kSlowdown), so that a busy machine keeps pace;
// what is checked is what the engine hands on all the same: a frame lost in between shows in the
// frame numbers the tool writes.

#include <gtest/gtest.h>

#include "ToolTestSupport.h"
#include "tests/SanitizerBuild.h"
#include "tests/LegalV210.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace ZqapiMxReceiveToolTestLocal {

namespace fs = std::filesystem;

using ZqapiToolTestSupport::ReadFileBytes;
using ZqapiToolTestSupport::Shell;
using ZqapiToolTestSupport::ShellRun;
using ZqapiToolTestSupport::ShellWithErr;

constexpr const char* kSerial = "2178000755";
#if defined(QV_TEST_ASAN) || defined(QV_TEST_TSAN)
constexpr int kSlowdown = 8;
#else
constexpr int kSlowdown = 2;
#endif

void WriteAll(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

struct Raster {
    const char* name;
    const char* serial;
    int port, code, width, rows;
    int lines, wordsPerLine, blank;  // SDI words, HD streams interleaved
    int firstActive1, firstActive2;  // SDI lines of picture rows 0 and 1
    int payloadLines[2];             // where the payload identifier goes
    std::size_t PictureBytes() const { return std::size_t(width / 6 * 16) * std::size_t(rows); }
};

const Raster kHd{"1080i50", kSerial, 1, 67, 1920, 1080, 1125, 5280, 1440, 21, 584, {10, 572}};
const Raster kSd{"625i50", kSerial, 2, 89, 720, 576, 625, 1728, 288, 23, 336, {9, 322}};

// The 1080i50 port again on a card driven through function blocks (its own copy of the signal).
const Raster kFbHd{"1080i50", "2172000755", 1, 67, 1920, 1080, 1125, 5280, 1440, 21, 584, {10, 572}};

class MxReceiveTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Dir = fs::path(QV_BINARY_DIR) / "zqapi_tool" / ("mx-receive-" + std::to_string(getpid()));
        fs::create_directories(m_Dir);
        // Four channels of 24-bit samples, one second.
        m_Tone.assign(48000 * 16, '\0');
        std::uint32_t x = 755;
        for (std::size_t i = 0; i < m_Tone.size(); i += 4) {
            x = x * 1103515245u + 12345u;
            const std::uint32_t v = x & 0xFFFFFF00u;
            std::memcpy(&m_Tone[i], &v, 4);
        }
        WriteAll(m_Dir / "tone.s32", m_Tone);
        WriteAll(m_Dir / "vanc.txt", "12 41 05 01 02 03 04\n13 61 01 10 20 30\n");
        std::ofstream cat(m_Dir / "catalogue.xml");
        cat << "<catalogue><zqeservice/>\n  <device family=\"bb2\" type=\"2178\" serial=\"" << kSerial << "\"><bb2 version=\"6.5.0\" clock-slowdown=\"" << kSlowdown << "\"/>\n";
        for (const Raster* r : {&kHd, &kSd}) {
            // Legal 10-bit samples (4 to 1019), different on every line.
            std::string picture(r->PictureBytes(), '\0');
            QvTest::FillLegalV210(reinterpret_cast<std::uint8_t*>(picture.data()), picture.size(), x);
            m_Pictures.push_back(picture);
            const std::string name = std::string(r->name) + ".v210";
            WriteAll(m_Dir / name, picture);
            cat << "    <port><sdi standard=\"" << r->code << "\" picture=\"" << (m_Dir / name).string() << "\" tone=\""
                << (m_Dir / "tone.s32").string() << "\" channels=\"4\" vanc=\"" << (m_Dir / "vanc.txt").string()
                << "\"/></port>\n";
        }
        cat << "  </device>\n  <device family=\"pcie\" type=\"2180\" serial=\"2180000755\"><port caps=\"52 69 92 119\"/>"
               "</device>\n  <device family=\"pcie\" type=\"2172\" serial=\"2172000755\" blocks=\"1\"><frameclock slowdown=\""
            << kSlowdown << "\"/>\n    <port caps=\"52 99 69 92 119\"><io group=\"0\" value=\"21\" sub=\"21\"/><sdi standard=\"67\" picture=\""
            << (m_Dir / "1080i50.v210").string() << "\" tone=\"" << (m_Dir / "tone.s32").string()
            << "\" channels=\"4\"/></port>\n  </device>\n</catalogue>\n";
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_Dir, ignored);
    }
    std::string Path(const std::string& name) const { return "'" + (m_Dir / name).string() + "'"; }
    // Receives N frames of the raster's port into a fresh folder OUT.
    ShellRun Receive(const Raster& r, int n, const std::string& out, const std::string& options)
    {
        fs::remove_all(m_Dir / out);
        fs::create_directories(m_Dir / out);
        return ShellWithErr("QUILLONVIEW_SIMULATED_DEVICES=" + Path("catalogue.xml") + " '" + QV_ZQAPI_TOOL +
                                "' mx receive " + r.serial + ":" + std::to_string(r.port) + " " + std::to_string(r.code) +
                                " " + std::to_string(n) + " " + Path(out) + " " + options,
                            m_Dir / "err");
    }
    std::string File(const std::string& name) const { return ReadFileBytes(m_Dir / name); }
    // The engine's numbers of the frames written into folder OUT, in order.
    std::vector<long long> Numbers(const std::string& out) const
    {
        std::istringstream text(File(out + "/frames"));
        std::vector<long long> numbers;
        for (long long n = 0; text >> n;)
            numbers.push_back(n);
        return numbers;
    }

    fs::path m_Dir;
    std::string m_Tone;
    std::vector<std::string> m_Pictures;
};

TEST_F(MxReceiveTool, V210RowsGiveThePortsPictureByteForByte)
{
    struct Case {
        const Raster* raster;
        const char* options;
    };
    for (const Case& c : {Case{&kHd, ""}, Case{&kHd, "--video V210 --workers 3"}, Case{&kSd, "--video 16"},
                          Case{&kFbHd, ""}}) {
        SCOPED_TRACE(std::string(c.raster->name) + " " + c.options);
        const ShellRun run = Receive(*c.raster, 3, "v210", c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        for (int k = 0; k < 3; ++k) {
            const std::string video = File("v210/video." + std::to_string(k));
            EXPECT_EQ(video.size(), c.raster->PictureBytes()) << k;
            EXPECT_TRUE(video == m_Pictures[c.raster == &kSd ? 1 : 0]) << "frame " << k;
        }
        EXPECT_FALSE(fs::exists(m_Dir / "v210" / "video.3")) << "three frames asked for";
        EXPECT_FALSE(fs::exists(m_Dir / "v210" / "audio.0"));
    }
}

TEST_F(MxReceiveTool, OtherFormatsEqualFfmpegsConversionsOfThePicture)
{
    if (Shell("command -v ffmpeg >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    // ffmpeg rounds when it takes 10-bit samples to 8 bits; the matrix formats keep the upper
    // eight bits, which ffmpeg gives once the lower two are cleared.
    const std::string ff = "ffmpeg -nostdin -hide_banner -loglevel error -y -f v210 -s 1920x1080 -i " +
                           Path("1080i50.v210") + " -sws_dither none ";
    const std::string to8 = "lutyuv=y=floor(val/4)*4:u=floor(val/4)*4:v=floor(val/4)*4,";
    struct Case {
        const char* format;
        std::string ffmpeg;  // what follows the input
    };
    const Case cases[] = {
        {"Uyvy8", "-vf '" + to8 + "format=yuv422p' -pix_fmt uyvy422"},
        {"Yuyv8", "-vf '" + to8 + "format=yuv422p' -pix_fmt yuyv422"},
        {"Yuv422P8", "-vf '" + to8 + "format=yuv422p' -pix_fmt yuv422p"},
        {"Y8", "-vf '" + to8 + "format=yuv422p,extractplanes=y'"},
        {"Yuv422P16", "-pix_fmt yuv422p10le"},
        {"Y16", "-vf 'format=yuv422p10le,extractplanes=y'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_EQ(Shell(ff + c.ffmpeg + " -f rawvideo " + Path("want")).status, 0);
        const ShellRun run = Receive(kHd, 1, "fmt", std::string("--video ") + c.format);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string got = File("fmt/video.0"), want = File("want");
        ASSERT_FALSE(want.empty());
        EXPECT_TRUE(got == want) << got.size() << " bytes against ffmpeg's " << want.size();
    }
}

TEST_F(MxReceiveTool, AudioIsTheTonesSamplesFrameAfterFrame)
{
    for (const Raster* r : {&kHd, &kSd, &kFbHd}) {
        SCOPED_TRACE(std::string(r->name) + " " + r->serial);
        const ShellRun run = Receive(*r, 3, "audio", "--audio");
        ASSERT_EQ(run.status, 0) << run.err;
        // The tone with what the interface carries of it: 24 bits in HD, 20 in SD.
        std::string tone = m_Tone;
        if (r == &kSd)
            for (std::size_t i = 0; i < tone.size(); i += 4)
                tone[i + 1] = char(tone[i + 1] & 0xF0);
        tone += tone;  // a frame may run over the end of the loop
        // The frames written, by number: a frame lost in between (a busy machine) is passed over.
        const std::vector<long long> numbers = Numbers("audio");
        ASSERT_EQ(numbers.size(), 3u);
        std::size_t expected = std::string::npos;
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const std::string audio = File("audio/audio." + std::to_string(k));
            // 1920 samples a frame at 25 Hz, four channels.
            ASSERT_EQ(audio.size(), 1920u * 16u);
            const std::size_t at = tone.find(audio);
            ASSERT_NE(at, std::string::npos) << "a run of the tone";
            EXPECT_EQ(at % audio.size(), 0u) << "from a period's start, channels in order";
            if (k > 0) {
                EXPECT_GT(numbers[std::size_t(k)], numbers[std::size_t(k) - 1]) << "in number order";
                if (numbers[std::size_t(k)] == numbers[std::size_t(k) - 1] + 1) {
                    EXPECT_EQ(at, expected % m_Tone.size()) << "the next frame's samples follow";
                } else if ((numbers[std::size_t(k)] - numbers[std::size_t(k) - 1]) % 25 != 0) {
                    // The tone repeats every second, 25 frames.
                    EXPECT_NE(at, (expected + m_Tone.size() - audio.size()) % m_Tone.size()) << "not the same frame again";
                }
            }
            expected = at + audio.size();
        }
        EXPECT_TRUE(fs::exists(m_Dir / "audio" / "video.0")) << "video comes too";
    }
}

TEST_F(MxReceiveTool, ThePortsVancPacketsAndThePayloadIdentifierComeOut)
{
    for (const Raster* r : {&kHd, &kSd}) {
        SCOPED_TRACE(r->name);
        const ShellRun run = Receive(*r, 2, "anc", "--anc");
        ASSERT_EQ(run.status, 0) << run.err;
        for (int k = 0; k < 2; ++k) {
            std::istringstream text(File("anc/anc." + std::to_string(k)));
            std::vector<std::string> packets;  // "LINE DID SDID DATA"
            std::vector<int> payloadLines;
            for (std::string line; std::getline(text, line);) {
                std::istringstream words(line);
                int number = 0, stream = 0;
                std::string did, sdid, data;
                ASSERT_TRUE(words >> number >> stream >> did >> sdid) << line;
                words >> data;
                if (r == &kSd) {
                    EXPECT_EQ(stream, -1) << line;
                } else {
                    EXPECT_TRUE(stream == 1 || stream == 2) << line;
                }
                if (did == "41" && sdid == "01") {
                    payloadLines.push_back(number);
                    EXPECT_EQ(data.size(), 8u) << "four payload bytes: " << line;
                } else {
                    packets.push_back(std::to_string(number) + " " + did + " " + sdid + " " + data);
                }
            }
            EXPECT_EQ(packets, (std::vector<std::string>{"12 41 05 01020304", "13 61 01 102030"})) << k;
            EXPECT_EQ(payloadLines, (std::vector<int>{r->payloadLines[0], r->payloadLines[1]})) << k;
        }
    }
}

TEST_F(MxReceiveTool, RawLinesCarryTheTimingReferencesAndThePicture)
{
    for (const bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "10-bit packed" : "16-bit words");
        const ShellRun run = Receive(kHd, 1, "raw", packed ? "--raw Uyvy10" : "--raw 2");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_FALSE(fs::exists(m_Dir / "raw" / "video.0"));
        const std::string raw = File("raw/raw.0");
        const std::size_t words = std::size_t(kHd.lines) * std::size_t(kHd.wordsPerLine);
        ASSERT_EQ(raw.size(), packed ? words * 10 / 8 : words * 2);
        // Word i: 16 bits, or 10 bits packed least significant bit first (a line is a whole
        // number of bytes).
        auto word = [&](std::size_t i) {
            if (!packed)
                return std::uint16_t(std::uint8_t(raw[2 * i]) | std::uint8_t(raw[2 * i + 1]) << 8);
            const std::size_t bit = 10 * i;
            const std::uint32_t pair = std::uint8_t(raw[bit / 8]) | std::uint32_t(std::uint8_t(raw[bit / 8 + 1])) << 8;
            return std::uint16_t((pair >> (bit % 8)) & 0x3FF);
        };
        for (int line = 1; line <= kHd.lines; ++line) {
            const std::size_t at = std::size_t(line - 1) * std::size_t(kHd.wordsPerLine);
            ASSERT_EQ(word(at), 0x3FF) << line;
            ASSERT_EQ(word(at + 2), 0) << line;
            ASSERT_EQ(word(at + 8) & 0x1FC, (line & 0x7F) << 2) << "the line number, " << line;
        }
        for (int row = 0; row < 2; ++row) {
            const int line = row == 0 ? kHd.firstActive1 : kHd.firstActive2;
            const std::size_t at = std::size_t(line - 1) * std::size_t(kHd.wordsPerLine) + std::size_t(kHd.blank);
            const std::string& pic = m_Pictures[0];
            for (std::size_t w = 0; w < 1280; ++w) {
                std::uint32_t v;
                std::memcpy(&v, pic.data() + std::size_t(row) * 5120 + 4 * w, 4);
                for (std::size_t s = 0; s < 3; ++s)
                    ASSERT_EQ(word(at + 3 * w + s), (v >> (10 * s)) & 0x3FF) << row << " " << w;
            }
        }
    }
}

TEST_F(MxReceiveTool, TheReportIsPrintedAfterTheStop)
{
    const ShellRun run = Receive(kHd, 2, "report", "--report");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string rule(108, '=');
    EXPECT_EQ(run.out.rfind("\n" + rule + "\n== Profiling Info. NOTE: time unit is ms, unless specified otherwise\n==\n"
                                          "== Configuration: #rows=1, #phases=1, delay=3\n\n",
                            0),
              0u)
        << run.out;
    EXPECT_NE(run.out.find("\n  1    PREPROC "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n  -    PHASE-0 "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - rule.size() - 2), rule + "\n\n");
    EXPECT_EQ(Receive(kHd, 1, "quiet", "").out, "") << "no report unless asked";
}

TEST_F(MxReceiveTool, RefusalsSayWhy)
{
    struct Case {
        const char* target;
        const char* options;
        int status;
        const char* message;  // on standard error
    };
    const std::string dir = Path("refused");
    const Case cases[] = {
        {"2180000755:1 67 1", "", 1, "attach row: ZQAPI_E_NOT_SUPPORTED"},  // a card with frame memory
        {"2178000755:1 67 1", "--raw Uyvy16 --audio", 1, "start: ZQAPI_E_CONFIG"},
        {"2178000755:1 12 1", "", 2, "usage"},
        {"2178000755:1 67 0", "", 2, "usage"},
        {"2178000755 67 1", "", 2, "usage"},
        {"2178000755:1 67 1", "--video Nv12", 2, "usage"},
        {"2178000755:1 67 1", "--raw V210", 2, "usage"},
        {"2178000755:1 67 1", "--workers 0", 2, "usage"},
        {"2178000755:1 67 1", "--loud", 2, "usage"},
        // A 2160-line row of four ports needs a 2160-line standard with link standard 0 or 1.
        {"2178000755:1,2,3 50 1", "--linkstd 1", 2, "usage"},
        {"2178000755:1,2,3,4 67 1", "", 2, "usage"},
        {"2178000755:1,2,3,4 50 1", "", 2, "usage"},
        {"2178000755:1,2,3,4 50/2 1", "", 2, "usage"},
        {"2178000755:1,2,3,4 50/0 1", "--linkstd 1", 2, "usage"},
        {"2178000755:1,1,2,3 50 1", "--linkstd 1", 2, "usage"},
        {"2178000755:1,2,,3 50 1", "--linkstd 1", 2, "usage"},
        {"2178000755:1 67 1", "--linkstd 0", 2, "usage"},
        {"2178000755:1,2,3,4 50 1", "--linkstd 2", 2, "usage"},
        // The process's shape: phases 1 to 8, a delay of 2 to 1000 frames, a sleep of 0 to 10 s.
        {"2178000755:1 67 1", "--phases 0", 2, "usage"},
        {"2178000755:1 67 1", "--phases 9", 2, "usage"},
        {"2178000755:1 67 1", "--phases", 2, "usage"},
        {"2178000755:1 67 1", "--delay 1", 2, "usage"},
        {"2178000755:1 67 1", "--delay 5x", 2, "usage"},
        {"2178000755:1 67 1", "--callback-ms -1", 2, "usage"},
        {"2178000755:1 67 1", "--callback-ms 10001", 2, "usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.options);
        fs::create_directories(m_Dir / "refused");
        const ShellRun run = ShellWithErr("QUILLONVIEW_SIMULATED_DEVICES=" + Path("catalogue.xml") + " '" + QV_ZQAPI_TOOL +
                                              "' mx receive " + c.target + " " + dir + " " + c.options,
                                          m_Dir / "err");
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // A folder that is not there: the first frame cannot be written.
    const ShellRun run = ShellWithErr("QUILLONVIEW_SIMULATED_DEVICES=" + Path("catalogue.xml") + " '" + QV_ZQAPI_TOOL +
                                          "' mx receive 2178000755:1 67 1 " + Path("missing"),
                                      m_Dir / "err");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("frame 0: the video could not be written"), std::string::npos) << run.err;
}

}  // namespace ZqapiMxReceiveToolTestLocal
