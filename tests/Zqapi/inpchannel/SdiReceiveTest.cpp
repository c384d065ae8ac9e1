// SDI frames through the input channel of a simulated card's ASI/SDI port: the frame sizes of
// every storage form, frames read byte for byte against a Python generator written from the
// published SDI interface rules, the frame check on a damaged and on a short frame, and the
// compressed frames' delimiting by marker words.

#include "Zqapi/inpchannel/AsiSdiInpChannel.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/sdi/AncCache.h"
#include "Zqapi/sdi/AncParser.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/inpchannel/ChannelTestCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace SdiReceiveTestLocal {
namespace {

using namespace Zqapi;
using namespace ChannelTestCatalogue;
using Platform::Devices::SimDevices;

constexpr std::int64_t kSdiSerial = 2180000990;
constexpr int kSdiTime = 74;
constexpr std::int32_t kFull10 = 0x5100, kFull8 = 0x1100, kActive8 = 0x1200, kActive10 = 0x5200;
constexpr std::int32_t kCompressed = 0x2000, kStamp1 = 0x1000000, kStamp2 = 0x2000000;
constexpr int kFrames = 3;   // in the file; the last is damaged
constexpr int kDamaged = 2;


std::vector<SimIoItem> SdiInput(std::int32_t lineStd) { return {{0, 21, -1, -1, -1}, {1, 47, lineStd, -1, -1}, {16, 19, -1, -1, -1}}; }

// Port 1 plays the frames; port 2 too, its first frame cut short by 200000 bytes, and without the
// time-stamp capability; port 3 has no signal.
SimDeviceConfig SdiCard(const std::string& frames, const std::string& ts)
{
    SimDeviceConfig d;
    d.m_Family = "pcie";
    d.m_TypeNumber = 2152;
    d.m_Serial = kSdiSerial;
    SimPortConfig p = Port({kInput, kAsi, kSdi, kSdiTime, kTs}, SdiInput(89));
    p.m_Input.m_Sdi.m_File = frames;
    p.m_Input.m_Sdi.m_Lines = 625;
    p.m_Input.m_FifoSize = 64 << 20;
    d.m_Ports.push_back(p);
    p.m_Caps = {kInput, kAsi, kSdi, kTs};
    p.m_Input.m_Sdi.m_ShortFrame = 0;
    p.m_Input.m_Sdi.m_ShortBytes = 200000;
    d.m_Ports.push_back(p);
    d.m_Ports.push_back(Port({kInput, kAsi, kSdi, kSdiTime, kTs}, SdiInput(89)));
    // Ports 4 and 5 can also tell their input's standard themselves (a matrix port): port 4 is set
    // to 525 lines and receives 625, port 5 is set to SDI and receives a transport stream.
    p = Port({kInput, kAsi, kSdi, kTs, kMatrix}, SdiInput(88));
    p.m_Input.m_Sdi.m_File = frames;
    d.m_Ports.push_back(p);
    d.m_Ports.push_back(Fed(Port({kInput, kAsi, kSdi, kTs, kMatrix}, SdiInput(89)), ts, 10000000));
    return d;
}

class SdiReceive : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_scratch = new PlatformTest::ScratchFolder;
        s_prefix = (*s_scratch / "f625").string();
        const std::string command = "python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/sdi_frames.py' '" +
                                    s_prefix + "' 625 " + std::to_string(kFrames) + " --damage " + std::to_string(kDamaged);
        s_python = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite()
    {
        delete s_scratch;
        s_scratch = nullptr;
    }
    void SetUp() override
    {
        if (!s_python) GTEST_SKIP() << "python3 could not write the frames";
        SimCatalogue c;
        WriteFile(s_prefix + ".ts", MakeTs(100, 188));
        c.m_Devices = {SdiCard(s_prefix + ".sdi", s_prefix + ".ts")};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_card.AttachToSerial(kSdiSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_card.Detach();
        SimDevices::Instance().Clear();
    }

    // Frame k of the file in a stored form (".sdi", ".8", ".a8", ".a10").
    static std::vector<std::uint8_t> Expected(const char* ext, int k)
    {
        std::ifstream f(s_prefix + ext, std::ios::binary | std::ios::ate);
        const auto size = static_cast<std::size_t>(f.tellg()) / kFrames;
        std::vector<std::uint8_t> frame(size);
        f.seekg(static_cast<std::streamoff>(size * static_cast<std::size_t>(k)));
        f.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(size));
        return frame;
    }

    static PlatformTest::ScratchFolder* s_scratch;
    static std::string s_prefix;
    static bool s_python;
    ZqDeviceInt m_card;
};

PlatformTest::ScratchFolder* SdiReceive::s_scratch = nullptr;
std::string SdiReceive::s_prefix;
bool SdiReceive::s_python = false;

// Starts reception in a mode.
void Start(AsiSdiInpChannel& ch, std::int32_t mode)
{
    ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxMode(mode), ZQAPI_OK);
    ASSERT_EQ(ch.ClearFifo(), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
}

// One frame's words as the channel sizes it, read.
std::vector<std::uint32_t> ReadFrame(AsiSdiInpChannel& ch)
{
    std::int32_t words = 1 << 22;
    bool complete = true;
    EXPECT_EQ(ch.GetSdiFrameSize(nullptr, words, complete), ZQAPI_OK);
    EXPECT_FALSE(complete);
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(words));
    EXPECT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(frame.data()), words * 4), ZQAPI_OK);
    return frame;
}

TEST_F(SdiReceive, FrameSizesFollowModeAndLineStandard)
{
    AsiSdiInpChannel ch(0);
    ASSERT_EQ(ch.Attach(m_card.GetDevice(), true), ZQAPI_OK);
    struct Case {
        std::int32_t mode, lineStd, words;
    };
    // Time-stamp words, then the stored frame's bytes / 4.
    const Case cases[] = {
        {kFull10, 89, 337500},           {kFull10 | kStamp1, 89, 337501}, {kFull8, 89, 270000},
        {kActive8, 89, 207936},          {kActive10, 89, 259920},         {kFull10, 88, 281532},
        {kFull8 | kStamp2, 88, 225227},  {kActive8, 88, 175807},          {kActive10 | kStamp1, 88, 219760},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mode << std::dec << " " << c.lineStd);
        ASSERT_EQ(ch.SetIoConfigItem(ZQIO_IOSTD, ZQIO_SDI, c.lineStd), ZQAPI_OK);
        ASSERT_EQ(ch.SetRxMode(c.mode), ZQAPI_OK);
        std::int32_t words = c.words - 1;
        bool complete = true;
        EXPECT_EQ(ch.GetSdiFrameSize(nullptr, words, complete), ZQAPI_E_BUF_TOO_SMALL);
        words = c.words + 100;
        EXPECT_EQ(ch.GetSdiFrameSize(nullptr, words, complete), ZQAPI_OK);
        EXPECT_EQ(words, c.words);
        EXPECT_FALSE(complete);
        bool valid = false;
        std::int32_t code = 0;
        EXPECT_EQ(ch.GetSdiFrameFormat(valid, code), ZQAPI_OK);
        EXPECT_TRUE(valid);
        EXPECT_EQ(code, c.lineStd == 89 ? 8 : 16);
    }
    bool valid = false;
    std::int32_t code = 0;
    ASSERT_EQ(ch.SetRxMode(kFull10 | kCompressed), ZQAPI_OK);
    EXPECT_EQ(ch.GetSdiFrameFormat(valid, code), ZQAPI_OK);
    EXPECT_EQ(code, 4);

    // The mode rules of an SDI port.
    EXPECT_EQ(ch.SetRxMode(17), ZQAPI_E_INVALID_STREAMFMT);
    EXPECT_EQ(ch.SetRxMode(22), ZQAPI_E_INVALID_MODE);
    AsiSdiInpChannel noStamp(1);
    ASSERT_EQ(noStamp.Attach(m_card.GetDevice(), true), ZQAPI_OK);
    EXPECT_EQ(noStamp.SetRxMode(kActive8 | kStamp1), ZQAPI_E_INVALID_MODE);

    // A line standard that is no SD standard gives no frame size (nor a format), not a size of -1.
    ASSERT_EQ(ch.SetIoConfigItem(ZQIO_IOSTD, ZQIO_SDI, -1), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxMode(kFull10), ZQAPI_OK);
    std::int32_t words = 1 << 22;
    bool complete = false;
    EXPECT_EQ(ch.GetSdiFrameSize(nullptr, words, complete), ZQAPI_E_INVALID_VIDSTD);
    EXPECT_EQ(ch.GetSdiFrameFormat(valid, code), ZQAPI_OK);
    EXPECT_FALSE(valid);
    EXPECT_EQ(code, -1);

    // Outside SDI mode there are no frames.
    ASSERT_EQ(ch.SetIoConfigItem(ZQIO_IOSTD, ZQIO_ASI, -1), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxMode(17), ZQAPI_OK);
    std::uint32_t buffer[4] = {};
    std::int32_t count = 4;
    EXPECT_EQ(ch.GetSdiFrameSize(buffer, count, complete), ZQAPI_E_NOT_SDI_MODE);
    EXPECT_EQ(ch.CheckSdiFrame(buffer, buffer, count, complete), ZQAPI_E_NOT_SDI_MODE);
    EXPECT_EQ(ch.GetSdiFrameFormat(valid, code), ZQAPI_E_NOT_SDI_MODE);
}

// Every storage form equals the Python generator's; the damaged frame fails the check of full
// frames (the FIFO is cleared and reception goes on) and the frames after it pass.
TEST_F(SdiReceive, FramesEqualTheGeneratorsAndDamagedOnesFailTheCheck)
{
    AsiSdiInpChannel ch(0);
    ASSERT_EQ(ch.Attach(m_card.GetDevice(), true), ZQAPI_OK);
    std::int32_t size = 0, second = 0, lock = 0, b0, b1, b2;
    ASSERT_EQ(ch.GetStatus(size, second, lock, b0, b1, b2), ZQAPI_OK);
    EXPECT_EQ(size, 2);  // 625 lines
    EXPECT_EQ(lock, 1);
    struct Case {
        std::int32_t mode;
        const char* ext;
        bool checksWholeFrame;
    };
    const Case cases[] = {
        {kFull10, ".sdi", true}, {kFull8, ".8", true}, {kActive8, ".a8", false}, {kActive10 | kStamp1, ".a10", false},
        {kFull10 | kStamp2, ".sdi", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        std::vector<std::vector<std::uint8_t>> expected;
        for (int k = 0; k < kFrames; ++k) expected.push_back(Expected(c.ext, k));
        Start(ch, c.mode);
        const std::int32_t stamps = (c.mode & kStamp1) != 0 ? 1 : (c.mode & kStamp2) != 0 ? 2 : 0;
        bool sawGood = false, sawDamaged = false;
        std::int64_t lastStamp = -1;
        int lastFrame = -1;
        for (int read = 0; read < 5; ++read) {
            std::vector<std::uint32_t> frame = ReadFrame(ch);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.data() + stamps);
            const std::size_t length = (frame.size() - static_cast<std::size_t>(stamps)) * 4;
            int k = -1;
            for (int i = 0; i < kFrames; ++i)
                if (expected[static_cast<std::size_t>(i)].size() == length &&
                    std::memcmp(expected[static_cast<std::size_t>(i)].data(), bytes, length) == 0)
                    k = i;
            ASSERT_GE(k, 0) << "read " << read << " is none of the file's frames";
            if (stamps == 2) {
                // Frames of 40 ms: whole multiples of 2160000 ticks of 54 MHz apart, as many as the
                // frames of the file between the two (frames cleared from the FIFO are skipped).
                const std::int64_t stamp = static_cast<std::int64_t>(frame[0]) | static_cast<std::int64_t>(frame[1]) << 32;
                if (lastStamp >= 0) {
                    const std::int64_t periods = (stamp - lastStamp) / 2160000;
                    EXPECT_EQ((stamp - lastStamp) % 2160000, 0);
                    EXPECT_GE(periods, 1);
                    EXPECT_EQ(periods % kFrames, (k - lastFrame + kFrames) % kFrames);
                }
                lastStamp = stamp;
            }
            lastFrame = k;
            auto count = static_cast<std::int32_t>(frame.size());
            bool complete = false;
            ASSERT_EQ(ch.CheckSdiFrame(frame.data(), frame.data(), count, complete), ZQAPI_OK);
            const bool bad = c.checksWholeFrame && k == kDamaged;
            EXPECT_EQ(complete, !bad);
            EXPECT_EQ(count, bad ? 0 : static_cast<std::int32_t>(frame.size()));
            sawGood |= !bad;
            sawDamaged |= bad;
            if (bad) {
                // The damaged frame cleared the FIFO and started reception again.
                std::int32_t rx = 0;
                EXPECT_EQ(ch.GetRxControl(rx), ZQAPI_OK);
                EXPECT_EQ(rx, 1);
            }
        }
        EXPECT_TRUE(sawGood);
        if (c.checksWholeFrame) {
            EXPECT_TRUE(sawDamaged);
        }
    }
}

// A frame cut short leaves the reader out of step: the read that holds it fails the check, the
// FIFO is cleared, and reception picks the signal up at a frame again.
TEST_F(SdiReceive, ShortFrameIsCaughtAndReceptionFallsBackInStep)
{
    AsiSdiInpChannel ch(1);
    ASSERT_EQ(ch.Attach(m_card.GetDevice(), true), ZQAPI_OK);
    Start(ch, kFull10);
    const std::vector<std::uint8_t> first = Expected(".sdi", 0);
    std::vector<std::uint32_t> frame = ReadFrame(ch);
    // The short frame 0, then the beginning of frame 1.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.data());
    EXPECT_EQ(std::memcmp(bytes, first.data(), first.size() - 200000), 0);
    EXPECT_EQ(std::memcmp(bytes + first.size() - 200000, Expected(".sdi", 1).data(), 200000), 0);
    auto count = static_cast<std::int32_t>(frame.size());
    bool complete = true;
    ASSERT_EQ(ch.CheckSdiFrame(frame.data(), frame.data(), count, complete), ZQAPI_OK);
    EXPECT_FALSE(complete);
    EXPECT_EQ(count, 0);
    // Back in step at the next good frame (the damaged one of the file may come first, and again
    // when the reader lagged a whole cycle behind).
    bool good = false;
    for (int read = 0; read < 10 && !good; ++read) {
        frame = ReadFrame(ch);
        count = static_cast<std::int32_t>(frame.size());
        ASSERT_EQ(ch.CheckSdiFrame(frame.data(), frame.data(), count, complete), ZQAPI_OK);
        good = complete;
    }
    EXPECT_TRUE(good);

    // No signal: the port does not lock and delivers nothing.
    AsiSdiInpChannel silent(2);
    ASSERT_EQ(silent.Attach(m_card.GetDevice(), true), ZQAPI_OK);
    Start(silent, kFull10);
    std::int32_t size = -1, second, lock = -1, b0, b1, b2;
    ASSERT_EQ(silent.GetStatus(size, second, lock, b0, b1, b2), ZQAPI_OK);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(lock, 0);
}

// The port's own detection and the channel's trial of each standard find the same input; the
// trial puts the port's standard back.
TEST_F(SdiReceive, DetectionByTheCardAndByTrialAgree)
{
    struct Case {
        std::int32_t port, value, sub, setValue, setSub;
    };
    const Case cases[] = {
        {4, ZQIO_SDI, ZQIO_625I50, ZQIO_SDI, ZQIO_525I59_94},
        {5, ZQIO_ASI, -1, ZQIO_SDI, ZQIO_625I50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        std::int32_t value = 0, sub = 0;
        ASSERT_EQ(m_card.DetectIoStd(c.port, value, sub), ZQAPI_OK);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(sub, c.sub);
        AsiSdiInpChannel ch(c.port - 1);
        ASSERT_EQ(ch.Attach(m_card.GetDevice(), true), ZQAPI_OK);
        value = sub = 0;
        ASSERT_EQ(ch.DetectIoStd(value, sub), ZQAPI_OK);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(sub, c.sub);
        std::int64_t x0, x1;
        ASSERT_EQ(ch.GetIoConfigItem(ZQIO_IOSTD, value, sub, x0, x1), ZQAPI_OK);
        EXPECT_EQ(value, c.setValue);
        EXPECT_EQ(sub, c.setSub);
    }
    // A port that cannot tell its standard itself; the trial finds nothing without a signal.
    std::int32_t value = 0, sub = 0;
    EXPECT_EQ(m_card.DetectIoStd(3, value, sub), ZQAPI_E_NOT_SUPPORTED);
    AsiSdiInpChannel silent(2);
    ASSERT_EQ(silent.Attach(m_card.GetDevice(), true), ZQAPI_OK);
    EXPECT_EQ(silent.DetectIoStd(value, sub), ZQAPI_E_NO_VIDSTD);
}

// Compressed frames have no fixed size: marker words delimit them, the channel keeps what a read
// brought beyond a frame in its staging buffer and hands it out frame by frame.
TEST_F(SdiReceive, CompressedFramesAreDelimitedByMarkers)
{
    AsiSdiInpChannel ch(0);
    ASSERT_EQ(ch.Attach(m_card.GetDevice(), true), ZQAPI_OK);
    constexpr std::uint32_t M = 0xFFFFFFFFu, m = 0x0003FFFFu;  // markers: the low 18 bits all ones
    struct Case {
        const char* what;
        std::int32_t stamps;
        std::vector<std::uint32_t> buffer;
        std::size_t dataStart;
        std::vector<std::uint32_t> frame;
        bool complete;
        std::vector<std::vector<std::uint32_t>> staged;  // then the frames out of the staging buffer
    };
    const Case cases[] = {
        {"two markers", 0, {7, M, 1, 2, m, 3}, 0, {M, 1, 2}, true, {{m, 3}, {}}},
        {"a marker without its time stamp is skipped", 1, {M, 9, m, 1, 8, M, 2}, 0, {m, 1}, true, {{8, M, 2}, {}}},
        {"two time stamps", 2, {5, 6, M, 1, 2, 7, 8, M, 3}, 0, {M, 1, 2}, true, {{7, 8, M, 3}, {}}},
        {"a frame begun by an earlier read", 1, {9, M, 1, 2, 8, M, 3}, 4, {M, 1, 2}, true, {{8, M, 3}}},
        {"no end yet", 0, {4, M, 1, 2}, 0, {M, 1, 2}, false, {{}}},
        {"no marker", 0, {1, 2, 3}, 0, {}, false, {{}}},
        // A marker-like word that leaves no room for the next frame's time stamps ends nothing.
        {"a marker-like word after the marker", 2, {5, 6, M, m, 2, 7, 8, M, 3}, 0, {M, m, 2}, true, {{7, 8, M, 3}, {}}},
        {"an earlier read shorter than its time stamps", 2, {5, 6, M, 1, 7, 8, M, 3}, 1, {M, 1}, true, {{7, 8, M, 3}, {}}},
        {"a marker-like word in a staged frame", 2, {5, 6, M, 1, 7, 8, M, m, 4, 9, 9, M}, 0, {M, 1}, true,
         {{M, m, 4}, {9, 9, M}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ch.SetRxMode(kFull10 | kCompressed | (c.stamps == 1 ? kStamp1 : c.stamps == 2 ? kStamp2 : 0)), ZQAPI_OK);
        std::vector<std::uint32_t> buffer = c.buffer;
        auto count = static_cast<std::int32_t>(buffer.size());
        bool complete = !c.complete;
        ASSERT_EQ(ch.CheckSdiFrame(buffer.data(), buffer.data() + c.dataStart, count, complete), ZQAPI_OK);
        EXPECT_EQ(complete, c.complete);
        EXPECT_EQ(std::vector<std::uint32_t>(buffer.begin(), buffer.begin() + count), c.frame);
        for (const auto& staged : c.staged) {
            std::vector<std::uint32_t> out(16);
            count = 16;
            ASSERT_EQ(ch.GetSdiFrameSize(out.data(), count, complete), ZQAPI_OK);
            EXPECT_EQ(std::vector<std::uint32_t>(out.begin(), out.begin() + count), staged);
        }
    }
    // A frame larger than the caller's buffer stays staged.
    ASSERT_EQ(ch.SetRxMode(kFull10 | kCompressed), ZQAPI_OK);
    std::vector<std::uint32_t> buffer = {M, 1, M, 2, 3, M};
    auto count = static_cast<std::int32_t>(buffer.size());
    bool complete = false;
    ASSERT_EQ(ch.CheckSdiFrame(buffer.data(), buffer.data(), count, complete), ZQAPI_OK);
    std::uint32_t out[3] = {};
    count = 2;
    EXPECT_EQ(ch.GetSdiFrameSize(out, count, complete), ZQAPI_E_BUF_TOO_SMALL);
    count = 3;
    ASSERT_EQ(ch.GetSdiFrameSize(out, count, complete), ZQAPI_OK);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(complete);
    EXPECT_EQ(out[1], 2u);

    // From the card: three frames' words in one read give the first frame, then the second out
    // of the staging buffer, then the third (not known to be whole until the next marker).
    Start(ch, kFull8 | kCompressed);
    const std::size_t frameWords = 1 + 1080000 / 4;
    std::vector<std::uint32_t> words(3 * frameWords);
    ASSERT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), static_cast<std::int32_t>(words.size() * 4)), ZQAPI_OK);
    count = static_cast<std::int32_t>(words.size());
    ASSERT_EQ(ch.CheckSdiFrame(words.data(), words.data(), count, complete), ZQAPI_OK);
    ASSERT_TRUE(complete);
    ASSERT_EQ(count, static_cast<std::int32_t>(frameWords));
    std::vector<std::uint32_t> frames[3];
    frames[0].assign(words.begin(), words.begin() + count);
    for (int i = 1; i < 3; ++i) {
        frames[i].resize(frameWords + 1);
        count = static_cast<std::int32_t>(frames[i].size());
        ASSERT_EQ(ch.GetSdiFrameSize(frames[i].data(), count, complete), ZQAPI_OK);
        EXPECT_EQ(complete, i == 1);
        ASSERT_EQ(count, static_cast<std::int32_t>(frameWords));
        frames[i].resize(frameWords);
    }
    int first = -1;
    for (int k = 0; k < kFrames; ++k)
        if (std::memcmp(frames[0].data() + 1, Expected(".8", k).data(), 1080000) == 0) first = k;
    ASSERT_GE(first, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i][0], M);
        EXPECT_EQ(std::memcmp(frames[i].data() + 1, Expected(".8", (first + i) % kFrames).data(), 1080000), 0) << i;
    }
}

// A generated 625-line signal through the card's channel: the tone comes out of each received
// frame's embedded audio as a run of the tone at a frame's place in it, consecutive frames carry
// consecutive runs, and the listed VANC packet is on its line.
TEST(SdiGeneratedSignal, EmbeddedToneAndVancThroughTheChannel)
{
    PlatformTest::ScratchFolder scratch;
    const std::string tonePath = (scratch / "tone.s32").string(), vancPath = (scratch / "vanc.txt").string();
    std::vector<std::int32_t> tone(20000 * 4);
    std::uint32_t x = 99;
    for (auto& v : tone) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<std::int32_t>(x & 0xFFFFF000u);
    }
    WriteFile(tonePath, std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(tone.data()),
                                                  reinterpret_cast<const std::uint8_t*>(tone.data() + tone.size())));
    std::ofstream(vancPath) << "12 61 02 0a 0b 0c\n";

    SimDeviceConfig d;
    d.m_Family = "pcie";
    d.m_TypeNumber = 2152;
    d.m_Serial = kSdiSerial + 1;
    SimPortConfig p = Port({kInput, kAsi, kSdi, kSdiTime, kTs}, SdiInput(89));
    p.m_Input.m_Sdi.m_Standard = 89;
    p.m_Input.m_Sdi.m_Lines = 625;
    p.m_Input.m_Sdi.m_Tone = tonePath;
    p.m_Input.m_Sdi.m_Vanc = vancPath;
    p.m_Input.m_FifoSize = 64 << 20;
    d.m_Ports.push_back(p);
    SimCatalogue c;
    c.m_Devices = {d};
    SimDevices::Instance().Install(c);
    ZqDeviceInt card;
    ASSERT_EQ(card.AttachToSerial(kSdiSerial + 1), ZQAPI_OK);
    {
        AsiSdiInpChannel ch(0);
        ASSERT_EQ(ch.Attach(card.GetDevice(), true), ZQAPI_OK);
        Start(ch, kFull10);
        const MxFramePropsSdi props(ZqVideoStandard{89, 0});
        const auto parser = AncParser::Create(props);
        std::int64_t lastStart = -1;
        for (int read = 0; read < 3; ++read) {
            std::vector<std::uint32_t> frame = ReadFrame(ch);
            auto count = static_cast<std::int32_t>(frame.size());
            bool complete = false;
            ASSERT_EQ(ch.CheckSdiFrame(frame.data(), frame.data(), count, complete), ZQAPI_OK);
            ASSERT_TRUE(complete);
            // 10-bit symbols, least significant bit first.
            const auto* b = reinterpret_cast<const std::uint8_t*>(frame.data());
            std::vector<std::uint16_t> words(1080000);
            for (std::size_t n = 0; n < words.size(); ++n) {
                const std::size_t bit = 10 * n;
                words[n] = static_cast<std::uint16_t>(((b[bit / 8] | b[bit / 8 + 1] << 8) >> (bit % 8)) & 0x3FF);
            }
            std::vector<std::uint16_t> hanc, vanc;
            for (int line = 0; line < 625; ++line)
                hanc.insert(hanc.end(), words.begin() + line * 1728, words.begin() + line * 1728 + 288);
            for (int line = 1; line <= 22; ++line)
                vanc.insert(vanc.end(), words.begin() + (line - 1) * 1728 + 284, words.begin() + line * 1728);
            AncCachePcie cache(&props);
            cache.SetFrame(read);
            ASSERT_EQ(parser->Parse(hanc.data(), static_cast<std::int32_t>(hanc.size()), 128, 2, cache.Toc(), 1, 0), ZQAPI_OK);
            ASSERT_EQ(parser->Parse(vanc.data(), static_cast<std::int32_t>(vanc.size()), 128, 4, cache.Toc(), 1, 0), ZQAPI_OK);
            const auto& listed = cache.Toc().FindByDid(0x61, 0x02, 4, -1);
            ASSERT_EQ(listed.size(), 1u);
            EXPECT_EQ(listed[0]->m_Line, 12);
            EXPECT_EQ(listed[0]->Word(6) & 0xFF, 0x0A);

            std::vector<std::uint8_t> out(1920 * 16);
            std::int32_t bytes = static_cast<std::int32_t>(out.size()), mask = 0xF;
            ASSERT_EQ(cache.GetAudio(parser.get(), out.data(), bytes, 2, mask, 0x2FF), ZQAPI_OK);
            ASSERT_EQ(bytes, 1920 * 16);
            std::vector<std::int32_t> got(1920 * 4);
            std::memcpy(got.data(), out.data(), out.size());
            // Where the run starts in the tone: at a frame's place, the whole run equal.
            std::int64_t start = -1;
            for (std::size_t t = 0; t + 1920 <= 20000 && start < 0; t += 1920)
                if (std::memcmp(tone.data() + t * 4, got.data(), got.size() * 4) == 0)
                    start = static_cast<std::int64_t>(t);
            ASSERT_GE(start, 0) << "read " << read << " carries no run of the tone";
            // The FIFO keeps every frame: the next read is the next frame of the ten the port loops.
            if (lastStart >= 0) {
                EXPECT_EQ(start, (lastStart + 1920) % 19200);
            }
            lastStart = start;
        }
    }
    card.Detach();
    SimDevices::Instance().Clear();
}

}  // namespace
}  // namespace SdiReceiveTestLocal
