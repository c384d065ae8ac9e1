// qv-zqapi mx receive, send and loop on a simulated PCIe card that keeps frames in on-board memory
// (the DMA-based engine behind the public process): a received 1080i50 or 625i50 row in V210 is
// the port's picture byte for byte and its audio the tone's samples; the profiling report comes
// after the stop with the stages' lines and the phases and delay given; a callback that sleeps
// shows in every phase time; the frames sent come out of the transmit port in number order, each
// in its colour with its number and the tool's tones, between black and silent frames; a loop
// row sends the received picture; a 2160p50 row of four ports gives the picture in both link
// standards, and each of its ports reaches the engine's attach.
//
// Both cards run their frame clocks slower than the standards' rates (the catalogue's
// <frameclock>), more so in a sanitized build, whose transfers and conversions of a 1080-line frame
// can take longer than a real period: the engine paces itself by the card's clock alone, so a busy
// machine gets that much more time for a period's work. The receive cases give the process a delay
// in the card's periods that leaves room for the conversions, and the transmit cases run in
// 625i50, whose frames keep within a period.

#include <gtest/gtest.h>

#include "ToolTestSupport.h"
#include "tests/SanitizerBuild.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace ZqapiMxCardToolTestLocal {

namespace fs = std::filesystem;

using ZqapiToolTestSupport::Shell;
using ZqapiToolTestSupport::ShellRun;
using ZqapiToolTestSupport::ShellWithErr;

constexpr const char* kCard = "2172000076";
constexpr const char* kUhdCard = "2172000078";
// A USB device whose SDI input has the HD card's 625i50 picture, and a card with a 625i50 output
// for its loop, both on a frame clock slowed more than the HD card's: the USB device makes each
// frame on the processor and the host takes it apart again, which costs a sanitized build more
// than a real period beside the loop's conversions.
constexpr const char* kUsbDevice = "3720000077";
constexpr const char* kUsbLoopCard = "2172000079";
#if defined(QV_TEST_ASAN) || defined(QV_TEST_TSAN)
constexpr int kUsbSlowdown = 16;
#else
constexpr int kUsbSlowdown = 4;
#endif
// How many times slower than the standards' rates the cards' frame clocks run: the HD card's, and
// the 2160-line card's, each of whose frames moves four links through the card and the engine
// (about a fifth of a second of a core's time in a sanitized build), so that a tool with a fraction
// of a busy core keeps its pace.
#if defined(QV_TEST_ASAN) || defined(QV_TEST_TSAN)
constexpr int kHdSlowdown = 4, kUhdSlowdown = 64;
#else
constexpr int kHdSlowdown = 2, kUhdSlowdown = 8;
#endif

// A v210 picture of legal 10-bit samples (4 to 1019), different on every line.
std::string Picture(std::size_t width, std::size_t rows, std::uint32_t seed)
{
    std::string picture(width / 6 * 16 * rows, '\0');
    for (std::size_t i = 0; i < picture.size(); i += 4) {
        std::uint32_t word = 0;
        for (int s = 0; s < 3; ++s) {
            seed = seed * 1664525u + 1013904223u;
            word |= (4 + (seed >> 8) % 1016) << (10 * s);
        }
        std::memcpy(&picture[i], &word, 4);
    }
    return picture;
}

// 625i50 as the transmit port's capture holds it: 625 lines of 1728 16-bit words, 288 of them
// before the active part (EAV, HANC, SAV); picture row 0 on line 23, row 1 on line 336.
constexpr std::size_t kSdLines = 625, kSdWords = 1728, kSdBlank = 288, kSdActive = 1440;
constexpr std::size_t kSdFrameBytes = kSdLines * kSdWords * 2;

std::uint16_t SdActiveAt(const std::string& frame, std::size_t row, std::size_t i)
{
    const std::size_t line = row % 2 == 0 ? 23 + row / 2 : 336 + row / 2;
    const std::size_t at = ((line - 1) * kSdWords + kSdBlank + i) * 2;
    return std::uint16_t(std::uint8_t(frame[at]) | std::uint8_t(frame[at + 1]) << 8);
}

// The 32 luma samples of row 0 as a number (940 a one, 64 a zero), or nothing.
std::optional<std::int64_t> SdNumberCode(const std::string& frame)
{
    std::int64_t n = 0;
    for (std::size_t b = 0; b < 32; ++b) {
        const std::uint16_t y = SdActiveAt(frame, 0, 2 * b + 1);
        if (y != 940 && y != 64)
            return std::nullopt;
        n = n * 2 + (y == 940);
    }
    return n;
}

// Whether the frame's horizontal blanking holds an audio data packet of group 1 (DID 0xFF).
bool SdHasAudio(const std::string& frame)
{
    for (std::size_t line = 1; line <= kSdLines; ++line)
        for (std::size_t i = 4; i + 3 < kSdBlank; ++i) {
            const std::size_t at = ((line - 1) * kSdWords + i) * 2;
            const auto word = [&](std::size_t k) {
                return std::uint16_t(std::uint8_t(frame[at + 2 * k]) | std::uint8_t(frame[at + 2 * k + 1]) << 8);
            };
            if (word(0) == 0 && word(1) == 0x3FF && word(2) == 0x3FF && (word(3) & 0xFF) == 0xFF)
                return true;
        }
    return false;
}

// The PHASE-P line's minimum in milliseconds (the report writes "12.34", or "1.23s" above 500
// ms); -1 without the line.
double PhaseMinimumMs(const std::string& report, int phase)
{
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string row, label;
        words >> row >> label;
        if (row != "-" || label != "PHASE-" + std::to_string(phase))
            continue;
        // avg, max, min, tot and #frames, each statistic perhaps followed by "(+idle)".
        std::vector<std::string> values;
        for (std::string w; words >> w;)
            if (w.front() != '(')
                values.push_back(w);
        if (values.size() < 3)
            return -1;
        const std::string& min = values[2];
        const double v = std::strtod(min.c_str(), nullptr);
        return min.back() == 's' ? v * 1000.0 : v;
    }
    return -1;
}

class MxCardTool : public ZqapiToolTestSupport::ToolFolderTest {
protected:
    MxCardTool() : ToolFolderTest("mx-card") {}
    void SetUp() override
    {
        ToolFolderTest::SetUp();
        m_Hd = Picture(1920, 1080, 76);
        m_Sd = Picture(720, 576, 625);
        Write("hd.v210", m_Hd);
        Write("sd.v210", m_Sd);
        std::string tone(48000 * 16, '\0');
        std::uint32_t x = 7;
        for (std::size_t i = 0; i < tone.size(); i += 4) {
            x = x * 1103515245u + 12345u;
            const std::uint32_t v = x & 0xFFFFFF00u;
            std::memcpy(&tone[i], &v, 4);
        }
        Write("tone.s32", tone);
        // Capabilities: INPUT 52 or OUTPUT 56, SDI 99, MATRIX2 69, and the standard's I/O
        // standard (1080i50: 92 119; 625i50: 99 141; 2160p50: 83 102).
        const auto sdi = [this](const char* attrs) {
            return std::string("<sdi ") + attrs + " tone=\"" + (m_dir / "tone.s32").string() + "\" channels=\"4\"";
        };
        // The 2160p50 card: ports 1 to 4 the links of a picture in square division (link
        // standard 1), 5 to 8 those of the same picture in two-sample interleave (0), each with
        // the 2160p50 and the per-link 1080p50 I/O standards (83 102, 84 108); port 9 a fourth
        // link without the matrix capability.
        std::string uhd;
        for (int port = 1; port <= 9; ++port) {
            const int link = port == 9 ? 3 : (port - 1) % 4;
            uhd += std::string("    <port caps=\"52 99 ") + (port == 9 ? "" : "69 ") +
                   "83 102 84 108\"><sdi standard=\"50\" linkstd=\"" + (port <= 4 || port == 9 ? "1" : "0") +
                   "\" link=\"" + std::to_string(link) + "\" picture=\"" + (m_dir / "uhd.v210").string() +
                   "\"/></port>\n";
        }
        Write("catalogue.xml",
              std::string("<catalogue>\n  <device family=\"pcie\" type=\"2172\" serial=\"") + kCard +
                  "\"><refclock frequency=\"54000000\"/><frameclock slowdown=\"" + std::to_string(kHdSlowdown) + "\"/>\n"
                  "    <port caps=\"52 99 69 92 119\">" + sdi("standard=\"67\" frames=\"32\"") + " picture=\"" +
                  (m_dir / "hd.v210").string() + "\"/></port>\n"
                  "    <port caps=\"52 99 69 141\">" + sdi("standard=\"89\" frames=\"16\"") + " picture=\"" +
                  (m_dir / "sd.v210").string() + "\"/></port>\n"
                  "    <port caps=\"56 99 69 141\"><sdi standard=\"89\" frames=\"16\" capture=\"" +
                  (m_dir / "capture.raw").string() + "\"/></port>\n"
                  "  </device>\n  <device family=\"pcie\" type=\"2172\" serial=\"" + kUhdCard +
                  "\"><refclock frequency=\"54000000\"/><frameclock slowdown=\"" + std::to_string(kUhdSlowdown) +
                  "\"/>\n" + uhd + "  </device>\n  <device family=\"usb\" type=\"372\" serial=\"" + kUsbDevice +
                  "\" usb=\"7\"><frameclock slowdown=\"" + std::to_string(kUsbSlowdown) + "\"/>\n"
                  "    <port caps=\"52 99 69 141\">" + sdi("standard=\"89\"") + " picture=\"" +
                  (m_dir / "sd.v210").string() + "\"/></port>\n  </device>\n  <device family=\"pcie\" "
                  "type=\"2172\" serial=\"" + kUsbLoopCard + "\"><refclock frequency=\"54000000\"/><frameclock "
                  "slowdown=\"" + std::to_string(kUsbSlowdown) + "\"/>\n"
                  "    <port caps=\"56 99 69 141\"><sdi standard=\"89\" frames=\"16\" capture=\"" +
                  (m_dir / "usb-capture.raw").string() + "\"/></port>\n  </device>\n</catalogue>\n");
    }
    ShellRun Tool(const std::string& args) const
    {
        return ShellWithErr("QUILLONVIEW_SIMULATED_DEVICES=" + Path("catalogue.xml") + " '" + QV_ZQAPI_TOOL + "' " + args,
                            m_dir / "err");
    }
    // Receives N frames of port PORT into a fresh folder OUT.
    ShellRun Receive(int port, const char* standard, int n, const std::string& out, const std::string& options) const
    {
        fs::remove_all(m_dir / out);
        fs::create_directories(m_dir / out);
        return Tool(std::string("mx receive ") + kCard + ":" + std::to_string(port) + " " + standard + " " +
                    std::to_string(n) + " " + Path(out) + " " + options);
    }
    std::vector<std::string> Captured(const std::string& name = "capture.raw") const
    {
        const std::string all = Read(name);
        std::vector<std::string> frames;
        for (std::size_t at = 0; at + kSdFrameBytes <= all.size(); at += kSdFrameBytes)
            frames.push_back(all.substr(at, kSdFrameBytes));
        return frames;
    }
    // The reader's verdict on a captured 625i50 frame: its HANC carries frame n of the tool's
    // tones in group 1, the data block numbers from `dbn`.
    ShellRun Reader(const std::string& frame, std::int64_t n, std::int32_t dbn) const
    {
        std::string hanc;
        for (std::size_t l = 0; l < kSdLines; ++l)
            hanc += frame.substr(l * kSdWords * 2, kSdBlank * 2);
        Write("hanc", hanc);
        // Channel c at c kHz, peak 2^22, from sample time 1920 n.
        std::string pcm;
        for (std::int64_t j = 0; j < 1920; ++j)
            for (int ch = 1; ch <= 4; ++ch) {
                const double t = double(n * 1920 + j) / 48000.0;
                const std::uint32_t v = std::uint32_t(std::lround(std::sin(6.283185307179586 * ch * 1000.0 * t) * 4194304.0)) << 8;
                pcm.append(reinterpret_cast<const char*>(&v), 4);
            }
        Write("pcm", pcm);
        return Shell(std::string("python3 '") + QV_SOURCE_DIR + "/tests/Zqapi/tool/anc_reader.py' check 625i50 " +
                     std::to_string(n) + " 1 15 " + Path("pcm") + " " + Path("hanc") + " " + std::to_string(dbn) +
                     " 2>&1");
    }
    // Whether rows 0, 1 and 575 of a captured frame are the 625i50 picture's.
    bool IsSdPicture(const std::string& frame) const
    {
        for (const std::size_t row : {std::size_t(0), std::size_t(1), std::size_t(575)})
            for (std::size_t w = 0; w < kSdActive / 3; ++w) {
                std::uint32_t word = 0;
                std::memcpy(&word, &m_Sd[row * 1920 + 4 * w], 4);
                for (std::size_t s = 0; s < 3; ++s)
                    if (SdActiveAt(frame, row, 3 * w + s) != ((word >> (10 * s)) & 0x3FF))
                        return false;
            }
        return true;
    }

    std::string m_Hd, m_Sd;
};

TEST_F(MxCardTool, ReceivedRowsInV210AreThePortsPictureByteForByte)
{
    struct Case {
        int port;
        const char* standard;
        const std::string* picture;
    };
    for (const Case& c : {Case{1, "67", &m_Hd}, Case{2, "89", &m_Sd}}) {
        SCOPED_TRACE(c.standard);
        const ShellRun run = Receive(c.port, c.standard, 3, "v210", "--delay 20");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "") << "no report unless asked";
        for (int k = 0; k < 3; ++k) {
            const std::string video = Read("v210/video." + std::to_string(k));
            EXPECT_EQ(video.size(), c.picture->size()) << k;
            EXPECT_TRUE(video == *c.picture) << "frame " << k;
        }
        EXPECT_FALSE(fs::exists(m_dir / "v210" / "video.3")) << "three frames asked for";
    }
}

TEST_F(MxCardTool, ReceivedAudioIsTheTonesSamples)
{
    const ShellRun run = Receive(1, "67", 2, "audio", "--audio --delay 20");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string tone = Read("tone.s32");
    const std::string twice = tone + tone;
    for (int k = 0; k < 2; ++k) {
        const std::string audio = Read("audio/audio." + std::to_string(k));
        ASSERT_EQ(audio.size(), 1920u * 16u) << k;
        const std::size_t at = twice.find(audio);
        ASSERT_NE(at, std::string::npos) << "a run of the tone";
        EXPECT_EQ(at % 16, 0u) << "channels in order";
    }
}

TEST_F(MxCardTool, TheReportAfterTheStopShowsTheStagesAndThePhasesAndDelayGiven)
{
    struct Case {
        const char* options;
        int phases, delay;
    };
    for (const Case& c : {Case{"--report --delay 20", 1, 20}, Case{"--phases 2 --delay 24 --report", 2, 24}}) {
        SCOPED_TRACE(c.options);
        const ShellRun run = Receive(1, "67", 2, "report", c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string rule(99, '=');
        EXPECT_EQ(run.out.rfind("\n" + rule + "\n== Profiling Info. NOTE: time unit is ms, unless specified otherwise\n==\n", 0), 0u)
            << run.out;
        const std::string config =
            "== Config: #rows=1, #phases=" + std::to_string(c.phases) + ", delay=" + std::to_string(c.delay) + "\n";
        EXPECT_NE(run.out.find(config), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\n  1    IN-DMA "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\n       - DMA   "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\n  1    DECODE "), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("ENCODE"), std::string::npos) << "no output: " << run.out;
        for (int p = 0; p < c.phases; ++p)
            EXPECT_NE(run.out.find("\n  -    PHASE-" + std::to_string(p) + " "), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("PHASE-" + std::to_string(c.phases)), std::string::npos) << run.out;
        EXPECT_EQ(run.out.substr(run.out.size() - rule.size() - 2), rule + "\n\n");
    }
}

TEST_F(MxCardTool, ASlowCallbackShowsInEveryPhaseTime)
{
    const ShellRun run = Receive(1, "67", 2, "slow", "--callback-ms 300 --delay 20 --report");
    ASSERT_EQ(run.status, 0) << run.err;
    // Every callback slept: even one that had no frame to write took the 300 ms.
    EXPECT_GE(PhaseMinimumMs(run.out, 0), 300.0) << run.out;
    EXPECT_TRUE(Read("slow/video.1") == m_Hd) << "the frames are still whole";
}

TEST_F(MxCardTool, SentFramesComeOutInOrderInTheirColoursWithTheirNumbersAndTones)
{
    const ShellRun sent = Tool(std::string("mx send ") + kCard + ":3 89 5");
    ASSERT_EQ(sent.status, 0) << sent.err;
    const std::string head = "filled 5\nfirst frame 0\ntransfers ";
    ASSERT_EQ(sent.out.rfind(head, 0), 0u) << sent.out;
    EXPECT_GE(std::atoi(sent.out.c_str() + head.size()), 5) << "a transfer for each frame at least";
    EXPECT_NE(sent.out.find("\nfailed transfers 0\n"), std::string::npos) << sent.out;
    // The colours as the matrix fill paints an Uyvy8 picture: Cb Y Cr Y.
    std::vector<std::string> colours;
    for (const char* name : {"red", "green", "blue", "white"}) {
        const ShellRun fill = Shell(std::string("'") + QV_ZQAPI_TOOL + "' mx fill Uyvy8 2 1 " + name);
        ASSERT_EQ(fill.out.size(), 4u);
        colours.push_back(fill.out);
    }
    const std::vector<std::string> frames = Captured();
    std::size_t k = 0;
    // The pre-roll: black and silent.
    for (; k < frames.size() && SdActiveAt(frames[k], 1, 101) == 64; ++k) {
        EXPECT_EQ(SdActiveAt(frames[k], 1, 100), 512) << k;
        EXPECT_FALSE(SdHasAudio(frames[k])) << k;
    }
    ASSERT_GE(k, 1u) << "black frames first";
    ASSERT_GE(frames.size(), k + 5);
    std::int32_t dbn = 1;
    for (std::int64_t n = 0; n < 5; ++n, ++k) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const std::string& f = frames[k];
        ASSERT_EQ(SdNumberCode(f), n) << "capture frame " << k;
        const std::string& c = colours[std::size_t(n % 4)];
        for (const std::size_t row : {std::size_t(1), std::size_t(400)})
            for (std::size_t i = 0; i < 4; ++i)
                EXPECT_EQ(SdActiveAt(f, row, 400 + i), std::uint16_t(std::uint8_t(c[i]) << 2)) << row;
        // The tones, their data block numbers running on from the frame before.
        const ShellRun read = Reader(f, n, dbn);
        ASSERT_EQ(read.status, 0) << read.out;
        const std::string packets = "packets per group [";
        const std::size_t at = read.out.find(packets);
        ASSERT_NE(at, std::string::npos) << read.out;
        dbn = (dbn - 1 + std::atoi(read.out.c_str() + at + packets.size())) % 255 + 1;
    }
    // Then black and silent again.
    for (; k < frames.size(); ++k) {
        EXPECT_EQ(SdActiveAt(frames[k], 1, 101), 64) << k;
        EXPECT_FALSE(SdHasAudio(frames[k])) << k;
    }
}

// The simulated card's input transfers of 625i50 take longer than a period in a sanitized build,
// so the loop does not keep the frame rate: a received frame that reaches the output after its
// tick is not played (the buffer before plays again). What goes out is the received picture or
// black, never anything else. The input is the card's own port or a USB device's, whose frames
// reach the engine through the USB channel on the device's pace (the delay in those longer
// periods).
TEST_F(MxCardTool, ALoopSendsTheReceivedPicture)
{
    struct Case {
        std::string input, output, capture, delay;
    };
    for (const Case& c : {Case{std::string(kCard) + ":2", std::string(kCard) + ":3", "capture.raw", "16"},
                          Case{std::string(kUsbDevice) + ":1", std::string(kUsbLoopCard) + ":1", "usb-capture.raw",
                               "8"}}) {
        SCOPED_TRACE(c.input);
        // On a loaded machine every received frame can reach the callbacks later than the delay
        // allows, and the tool says that none came with data in its frame periods: the loop then
        // runs again with twice the delay (three tries at most); every check below applies to the
        // run that went through.
        ShellRun looped;
        for (int delay = std::stoi(c.delay), tries = 0; tries < 3; delay *= 2, ++tries) {
            fs::remove(m_dir / c.capture);
            looped = Tool("mx loop " + c.input + " " + c.output + " 89 4 --delay " + std::to_string(delay));
            if (looped.status == 0 || looped.err.find(" frames received with data in ") == std::string::npos)
                break;
        }
        ASSERT_EQ(looped.status, 0) << looped.err;
        EXPECT_EQ(looped.out.rfind("looped 4\nfirst frame ", 0), 0u) << looped.out;
        const std::vector<std::string> frames = Captured(c.capture);
        int pictures = 0;
        for (std::size_t k = 0; k < frames.size(); ++k) {
            const bool picture = IsSdPicture(frames[k]);
            pictures += picture ? 1 : 0;
            if (!picture) {
                EXPECT_EQ(SdActiveAt(frames[k], 1, 100), 512) << k;
                EXPECT_EQ(SdActiveAt(frames[k], 1, 101), 64) << k;
            }
        }
        EXPECT_GE(pictures, 1);
    }
}

TEST_F(MxCardTool, A2160LineRowOfFourPortsGivesThePictureByteForByte)
{
    const std::string picture = Picture(3840, 2160, 2160);
    Write("uhd.v210", picture);
    struct Case {
        const char* ports;
        const char* standard;
        const char* options;
    };
    for (const Case& c : {Case{"1,2,3,4", "50", "--linkstd 1"}, Case{"5,6,7,8", "50/0", ""}}) {
        SCOPED_TRACE(std::string(c.ports) + " " + c.standard + " " + c.options);
        fs::remove_all(m_dir / "uhd");
        fs::create_directories(m_dir / "uhd");
        // Four 1080-line transfers a frame: a delay of seconds on the slowed clock (six in a
        // sanitized build) for the copies and conversions.
        const ShellRun run = Tool(std::string("mx receive ") + kUhdCard + ":" + c.ports + " " + c.standard + " 1 " +
                                  Path("uhd") + " --delay 10 " + c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string video = Read("uhd/video.0");
        EXPECT_EQ(video.size(), picture.size());
        EXPECT_TRUE(video == picture);
    }
}

TEST_F(MxCardTool, EveryPortOfA2160LineRowReachesTheEngine)
{
    // Port 9, the fourth link, lacks the matrix capability: the engine's attach checks every port
    // of the row and refuses it.
    fs::create_directories(m_dir / "uhd");
    const ShellRun run =
        Tool(std::string("mx receive ") + kUhdCard + ":1,2,3,9 50 1 " + Path("uhd") + " --linkstd 1");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("attach row: ZQAPI_E_NOT_SUPPORTED"), std::string::npos) << run.err;
}

}  // namespace ZqapiMxCardToolTestLocal
