// qv-zqapi mx send and mx loop on the SDI ports of a simulated second-generation device whose
// transmit port writes every frame it sends into a capture: the frames sent come out in number
// order after the black pre-roll, each in its colour (as the matrix fill paints it) with its
// number in the first luma samples and the four tones the tool documents, read by the ST 291 /
// ST 299-1 reader written from the standards; a loop row sends the port's received picture with
// the received tone, frame after frame; wrong arguments are usage errors.

#include <gtest/gtest.h>

#include "ToolTestSupport.h"
#include "tests/SanitizerBuild.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace ZqapiMxSendToolTestLocal {

using ZqapiToolTestSupport::Shell;
using ZqapiToolTestSupport::ShellRun;
using ZqapiToolTestSupport::ShellWithErr;

// 1080i50: 1125 lines of 5280 words (1440 of them horizontal blanking, C and Y interleaved);
// picture row 0 on line 21, row 1 on line 584.
constexpr std::size_t kLines = 1125, kWordsPerLine = 5280, kBlank = 1440, kActive = 3840;
constexpr std::size_t kFrameBytes = kLines * kWordsPerLine * 2;
constexpr std::size_t kSamples = 1920;

std::uint16_t WordAt(const std::string& frame, std::size_t line, std::size_t i)
{
    const std::size_t at = ((line - 1) * kWordsPerLine + i) * 2;
    return std::uint16_t(std::uint8_t(frame[at]) | std::uint8_t(frame[at + 1]) << 8);
}

std::uint16_t ActiveAt(const std::string& frame, std::size_t row, std::size_t i)
{
    return WordAt(frame, row % 2 == 0 ? 21 + row / 2 : 584 + row / 2, kBlank + i);
}

std::string Hanc(const std::string& frame)
{
    std::string out;
    for (std::size_t l = 0; l < kLines; ++l)
        out += frame.substr(l * kWordsPerLine * 2, kBlank * 2);
    return out;
}

// The 32 luma samples of row 0 as a number (940 a one, 64 a zero), or nothing.
std::optional<std::int64_t> NumberCode(const std::string& frame)
{
    std::int64_t n = 0;
    for (std::size_t b = 0; b < 32; ++b) {
        const std::uint16_t y = ActiveAt(frame, 0, 2 * b + 1);
        if (y != 940 && y != 64)
            return std::nullopt;
        n = n * 2 + (y == 940);
    }
    return n;
}

// The C-stream words of the frame's first audio data packet of group 1 (DID 0xE7) from its ADF
// on: twelve, through the AES3 subframe of channel 1; or nothing.
std::optional<std::array<std::uint16_t, 12>> FirstAudioPacket(const std::string& frame)
{
    constexpr std::size_t kWords = (kBlank + 1) / 2;  // C words of the horizontal blanking
    for (std::size_t line = 1; line <= kLines; ++line) {
        const auto c = [&](std::size_t i) { return WordAt(frame, line, 2 * i); };
        for (std::size_t i = 4; i + 12 < kWords; ++i)
            if (c(i) == 0 && c(i + 1) == 0x3FF && c(i + 2) == 0x3FF && (c(i + 3) & 0xFF) == 0xE7) {
                std::array<std::uint16_t, 12> packet;
                for (std::size_t k = 0; k < packet.size(); ++k)
                    packet[k] = c(i + k);
                return packet;
            }
    }
    return std::nullopt;
}

// Channel 1's first sample: the AES3 subframe in user words 2 to 5 of that packet.
std::optional<std::uint32_t> FirstSample(const std::string& frame)
{
    const auto c = FirstAudioPacket(frame);
    if (!c)
        return std::nullopt;
    const std::uint32_t sub = ((*c)[8] & 0xFF) | ((*c)[9] & 0xFF) << 8 | ((*c)[10] & 0xFF) << 16 |
                              std::uint32_t((*c)[11] & 0xFF) << 24;
    return (sub >> 4) & 0xFFFFFF;
}

// The data block number of that packet (1 to 255), or nothing.
std::optional<std::size_t> FirstDbn(const std::string& frame)
{
    const auto c = FirstAudioPacket(frame);
    return c ? std::optional<std::size_t>(std::size_t((*c)[4] & 0xFF)) : std::nullopt;
}

std::string Pcm(const std::vector<std::int32_t>& samples)
{
    return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 4);
}

class MxSendTool : public ZqapiToolTestSupport::ToolFolderTest {
protected:
    MxSendTool() : ToolFolderTest("mx-send") {}
    void SetUp() override
    {
        ToolFolderTest::SetUp();
        std::uint32_t x = 77;
        const auto next = [&x] { return x = x * 1664525u + 1013904223u; };
        m_Picture.resize(5120 * 1080);
        for (std::size_t i = 0; i < m_Picture.size(); i += 4) {
            std::uint32_t word = 0;
            for (int s = 0; s < 3; ++s)
                word |= (4 + (next() >> 8) % 1016) << (10 * s);
            std::memcpy(&m_Picture[i], &word, 4);
        }
        m_Tone.resize(48000 * 4);
        for (std::int32_t& v : m_Tone)
            v = std::int32_t(next() & 0xFFFFFF00u);
        Write("p.v210", m_Picture);
        Write("tone.s32", Pcm(m_Tone));
        WriteCatalogue(1);
    }
    // The device's SDI clock `slowdown` times slower than the standard's rate.
    void WriteCatalogue(int slowdown)
    {
        Write("catalogue.xml", "<catalogue><zqeservice/>\n  <device family=\"bb2\" type=\"2178\" serial=\"2178000077\"><bb2 version=\"6.5.0\" clock-slowdown=\"" +
                                   std::to_string(slowdown) + "\"/>\n"
                               "    <port><sdi standard=\"67\" picture=\"" + (m_dir / "p.v210").string() + "\" tone=\"" +
                                   (m_dir / "tone.s32").string() + "\" channels=\"4\"/></port>\n"
                               "    <port><sdi standard=\"67\" capture=\"" + (m_dir / "capture.raw").string() +
                                   "\"/></port>\n  </device>\n</catalogue>\n");
    }
    std::string Tool() const
    {
        return "QUILLONVIEW_SIMULATED_DEVICES=" + Path("catalogue.xml") + " '" + QV_ZQAPI_TOOL + "' ";
    }
    std::vector<std::string> Captured() const
    {
        const std::string all = Read("capture.raw");
        std::vector<std::string> frames;
        for (std::size_t at = 0; at + kFrameBytes <= all.size(); at += kFrameBytes)
            frames.push_back(all.substr(at, kFrameBytes));
        return frames;
    }
    // The capture's frames one at a time, for a capture too large to hold (a loop's runs to a
    // gigabyte or more): `each` sees every whole frame in order, a missing capture none.
    template <class Each>
    void ForEachCaptured(Each each) const
    {
        std::ifstream in(m_dir / "capture.raw", std::ios::binary);
        std::string frame(kFrameBytes, '\0');
        while (in.read(frame.data(), std::streamsize(kFrameBytes)))
            each(frame);
    }
    // The reader's verdict: the frame's HANC carries `pcm` in group 1, data block numbers from `dbn`.
    ShellRun Reader(const std::string& frame, const std::vector<std::int32_t>& pcm, std::size_t dbn) const
    {
        Write("hanc", Hanc(frame));
        Write("pcm", Pcm(pcm));
        return Shell(std::string("python3 '") + QV_SOURCE_DIR + "/tests/Zqapi/tool/anc_reader.py' check 1080i50 0 1 15 " +
                     Path("pcm") + " " + Path("hanc") + " " + std::to_string(dbn) + " 2>&1");
    }

    // Runs mx send with `options` for `wanted` frames and checks what the capture holds.
    void CheckSend(const std::string& options, std::int64_t wanted);

    std::string m_Picture;
    std::vector<std::int32_t> m_Tone;
};

// The memoryless engine's summary as the tool prints it: the frames filled (or looped), the first
// callback frame (-1 for none), and what the engine counted of those frames: sent by the transmitter, dropped;
// its underflows and black frames inserted.
struct Summary {
    long long filled = -1, first = -1;
    int sent = -1, dropped = -1, underflows = -1, inserted = -1;
};
std::optional<Summary> ParseSummary(const std::string& out, const char* verb)
{
    Summary s;
    const std::string format = std::string(verb) + " %lld\nfirst frame %lld\nsent %d\ndropped %d\nunderflows %d\nblack inserted %d\n";
    if (std::sscanf(out.c_str(), format.c_str(), &s.filled, &s.first, &s.sent, &s.dropped, &s.underflows, &s.inserted) != 6 ||
        s.filled < 0 || s.first < (s.filled == 0 ? -1 : 0) || s.sent < 0 || s.dropped < 0 || s.underflows < 0 || s.inserted < 0)
        return std::nullopt;
    // Nothing more.
    const std::string again = std::string(verb) + " " + std::to_string(s.filled) + "\nfirst frame " + std::to_string(s.first) +
                              "\nsent " + std::to_string(s.sent) + "\ndropped " + std::to_string(s.dropped) + "\nunderflows " +
                              std::to_string(s.underflows) + "\nblack inserted " + std::to_string(s.inserted) + "\n";
    if (out != again)
        return std::nullopt;
    return s;
}

// Whatever the machine's pace, the summary tells what the capture holds: the frames the
// transmitter reported sent are those in the capture, each one of the N, in order, none twice;
// every other frame of the N was counted dropped; black frames go out before, after, while the
// output restarts and in the place of late frames. Nothing counted dropped: every frame came out.
// A callback slower than the frame period makes the output fall behind and restart: frames are
// dropped, and the count of those sent is still the capture's, not the N filled.
TEST_F(MxSendTool, TheFramesReportedSentAreThoseCapturedInOrderInTheirColoursWithTheirNumbersAndTones)
{
    // The callbacks fill their frames within the delay: in an instrumented build on a clock at
    // an eighth of the rate, as the loop case.
#if defined(QV_TEST_ASAN) || defined(QV_TEST_TSAN)
    WriteCatalogue(8);
    const int period = 320;
#else
    const int period = 40;
#endif
    struct Case {
        const char* name;
        std::string options;
        std::int64_t wanted;
    };
    for (const Case& c : {Case{"callbacks in time", "", 5},
                          Case{"callbacks slower than a period", " --phases 1 --callback-ms " + std::to_string(period * 3), 5}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_dir / "capture.raw");
        CheckSend(c.options, c.wanted);
    }
}

void MxSendTool::CheckSend(const std::string& options, std::int64_t wanted)
{
    const std::string count = std::to_string(wanted);
    const ShellRun run = ShellWithErr(Tool() + "mx send 2178000077:2 67 " + count + options, m_dir / "err");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::optional<Summary> summary = ParseSummary(run.out, "filled");
    ASSERT_TRUE(summary) << run.out;
    EXPECT_EQ(summary->filled, wanted);
    const int sent = summary->sent, dropped = summary->dropped;
    // The colours as the matrix fill paints an Uyvy8 picture: Cb Y Cr Y.
    std::vector<std::string> colours;
    for (const char* name : {"red", "green", "blue", "white"}) {
        const ShellRun fill = Shell(std::string("'") + QV_ZQAPI_TOOL + "' mx fill Uyvy8 2 1 " + name);
        ASSERT_EQ(fill.out.size(), 4u);
        colours.push_back(fill.out);
    }
    const std::vector<std::string> frames = Captured();
    const auto black = [](const std::string& f) { return ActiveAt(f, 1, 101) == 64 && ActiveAt(f, 1, 100) == 512; };
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(black(frames.front())) << "the pre-roll's black frames first";
    std::vector<std::int64_t> numbers;
    bool restarted = false;  // a frame lost or a black one between those sent
    for (std::size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE("capture frame " + std::to_string(k));
        const std::string& f = frames[k];
        if (black(f)) {
            EXPECT_FALSE(FirstSample(f)) << "a black frame carries no audio";
            restarted = restarted || !numbers.empty();
            continue;
        }
        // Every other frame is one of those sent, after those before it.
        const std::optional<std::int64_t> code = NumberCode(f);
        ASSERT_TRUE(code) << "a frame sent, or a black one";
        const std::int64_t n = *code;
        ASSERT_TRUE(n >= 0 && n < wanted) << n;
        if (!numbers.empty()) {
            EXPECT_GT(n, numbers.back()) << "in order, none twice";
        }
        // The frames sent before it that did not come out were counted dropped.
        EXPECT_LE(n - std::int64_t(numbers.size()), dropped) << "frames lost unseen before frame " << n;
        restarted = restarted || n != std::int64_t(numbers.size());
        numbers.push_back(n);
        const std::string& c = colours[std::size_t(n % 4)];
        for (std::size_t row : {std::size_t(1), std::size_t(700)})
            for (std::size_t i = 0; i < 4; ++i)
                EXPECT_EQ(ActiveAt(f, row, 400 + i), std::uint16_t(std::uint8_t(c[i]) << 2)) << row;
        // Channel c at c kHz, peak 2^22, from sample time 1920 n.
        std::vector<std::int32_t> pcm;
        for (std::size_t j = 0; j < kSamples; ++j)
            for (int ch = 1; ch <= 4; ++ch) {
                const double t = double(std::size_t(n) * kSamples + j) / 48000.0;
                pcm.push_back(std::int32_t(std::uint32_t(std::lround(std::sin(6.283185307179586 * ch * 1000.0 * t) * 4194304.0)) << 8));
            }
        std::size_t dbn = std::size_t(n) * kSamples % 255 + 1;
        if (restarted) {
            const std::optional<std::size_t> own = FirstDbn(f);
            ASSERT_TRUE(own) << "the frame's audio";
            dbn = *own;
        }
        const ShellRun read = Reader(f, pcm, dbn);
        EXPECT_EQ(read.status, 0) << read.out;
        EXPECT_EQ(read.out.rfind("ok 1080i50", 0), 0u) << read.out;
    }
    EXPECT_TRUE(black(frames.back())) << "black again after the frames";
    EXPECT_EQ(std::int64_t(numbers.size()), sent) << "the frames reported sent are those captured";
    // Each frame filled came out or was counted dropped, none both.
    EXPECT_EQ(sent + dropped, wanted) << "frames lost unseen or counted twice";
    if (dropped == 0) {
        std::vector<std::int64_t> all;
        for (std::int64_t k = 0; k < wanted; ++k)
            all.push_back(k);
        EXPECT_EQ(numbers, all) << "every frame sent came out";
    }
    std::printf("[ NOTE     ] %d underflows, %d black inserted, %d dropped: %d of the %lld frames came out\n",
                summary->underflows, summary->inserted, dropped, sent, static_cast<long long>(wanted));
}

TEST_F(MxSendTool, ALoopSendsTheReceivedPictureWithTheReceivedTone)
{
    // The loop converts every received frame before its callback, within the delay: on a clock
    // at half the rate, as on a machine twice as fast (an eighth in an instrumented build, whose
    // conversions of a 1080-line frame take longer than a period).
#if defined(QV_TEST_ASAN) || defined(QV_TEST_TSAN)
    WriteCatalogue(8);
#else
    WriteCatalogue(2);
#endif
    const ShellRun looped = ShellWithErr(Tool() + "mx loop 2178000077:1 2178000077:2 67 4", m_dir / "err");
    const std::optional<Summary> summary = ParseSummary(looped.out, "looped");
    ASSERT_TRUE(summary) << looped.out << looped.err;
    // A machine too slow for the frame rate gives frames without data, or none at all: the loop
    // ends after the periods it allows with fewer than asked, and says so; what it looped is
    // checked all the same, and the output sent black meanwhile.
    if (looped.status != 0) {
        EXPECT_EQ(looped.status, 1);
        EXPECT_EQ(looped.err.rfind(std::to_string(summary->filled) + " of 4 frames received with data in ", 0), 0u)
            << "only a loop short of frames fails: " << looped.err;
        EXPECT_LT(summary->filled, 4);
    } else {
        EXPECT_EQ(summary->filled, 4);
    }
    std::int32_t pictures = 0;
    bool restarted = false;  // a black frame between pictures
    std::optional<std::size_t> previous;
    std::size_t frames = 0;
    ForEachCaptured([&](const std::string& f) {
        ++frames;
        bool same = true;
        for (std::size_t row : {std::size_t(0), std::size_t(1), std::size_t(1079)})
            for (std::size_t i = 0; same && i < kActive; i += 3) {
                std::uint32_t word = 0;
                std::memcpy(&word, &m_Picture[row * 5120 + i / 3 * 4], 4);
                for (std::size_t s = 0; s < 3; ++s)
                    same = same && ActiveAt(f, row, i + s) == ((word >> (10 * s)) & 0x3FF);
            }
        if (!same) {
            // Not the picture: a black frame without audio (the output's own, while it starts,
            // restarts after an underflow or ends).
            EXPECT_EQ(ActiveAt(f, 1, 101), 64);
            EXPECT_FALSE(FirstSample(f));
            restarted = restarted || pictures > 0;
            return;
        }
        ++pictures;
        const std::optional<std::uint32_t> first = FirstSample(f);
        ASSERT_TRUE(first);
        std::optional<std::size_t> t;
        for (std::size_t s = 0; s < 48000 && !t; ++s)
            if ((std::uint32_t(m_Tone[s * 4]) >> 8) == *first)
                t = s;
        ASSERT_TRUE(t) << "a sample of the tone";
        // After a black frame between pictures the frames go on in order from where the output
        // picked up again, their data block numbers from where its first frame puts them.
        if (previous && !restarted) {
            EXPECT_EQ(*t, (*previous + kSamples) % 48000) << "the frames in order";
        }
        if (previous && restarted) {
            EXPECT_EQ((*t + 48000 - *previous) % kSamples, 0u) << "whole frames later";
        }
        previous = t;
        std::vector<std::int32_t> pcm;
        for (std::size_t j = 0; j < kSamples * 4; ++j)
            pcm.push_back(m_Tone[(*t * 4 + j) % m_Tone.size()]);
        std::size_t dbn = std::size_t(pictures - 1) * kSamples % 255 + 1;
        if (restarted) {
            const std::optional<std::size_t> own = FirstDbn(f);
            ASSERT_TRUE(own);
            dbn = *own;
        }
        const ShellRun read = Reader(f, pcm, dbn);
        EXPECT_EQ(read.status, 0) << read.out;
    });
    // The frames reported sent are the pictures captured; each other looped frame was counted
    // dropped: a machine too slow for the frame rate makes the output underflow or a frame come
    // too late, and those frames are lost (black ones go out instead, as checked above).
    EXPECT_EQ(pictures, summary->sent) << looped.out;
    EXPECT_EQ(summary->sent + summary->dropped, summary->filled) << "frames lost unseen or counted twice\n" << looped.out;
    EXPECT_GT(frames, 0u) << "the output ran";
    std::printf("[ NOTE     ] %lld looped, %d underflows, %d black inserted, %d dropped: %d came out\n",
                summary->filled, summary->underflows, summary->inserted, summary->dropped, summary->sent);
}

TEST_F(MxSendTool, WrongArgumentsAreUsageErrors)
{
    struct Case {
        const char* args;
        int status;
    };
    for (const Case& c : {Case{"mx send 2178000077:2 67", 2}, Case{"mx send 2178000077:2 67 0", 2},
                          Case{"mx send 2178000077:2 99 3", 2}, Case{"mx send 2178000077 67 3", 2},
                          Case{"mx send 2178000077:2 67 x", 2}, Case{"mx loop 2178000077:1 67 3", 2},
                          Case{"mx loop 2178000077:1 2178000077:2 67 3 4", 2}, Case{"mx send 1234:1 67 3", 1},
                          Case{"mx send 2178000077:2 67 3 --phases 9", 2}, Case{"mx send 2178000077:2 67 3 --delay 1", 2},
                          Case{"mx send 2178000077:2 67 3 --callback-ms x", 2}, Case{"mx send 2178000077:2 67 3 --loud", 2},
                          Case{"mx send 2178000077:2 67 3 --linkstd 1", 2}, Case{"mx send 2178000077:1,2,3,4 67 3", 2},
                          Case{"mx loop 2178000077:1,2,3,4 2178000077:5 50 3 --linkstd 1", 2}}) {
        SCOPED_TRACE(c.args);
        const ShellRun run = ShellWithErr(Tool() + c.args, m_dir / "err");
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(run.out.empty());
        EXPECT_FALSE(run.err.empty());
    }
}

}  // namespace ZqapiMxSendToolTestLocal
