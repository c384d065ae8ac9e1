// SDI reception on an input port of a simulated card driven through function blocks: the receive
// side that drives a matrix process with one raw row. The receiver's status and standard, the
// receive modes and their symbol widths, the frame and FIFO sizes of a 1080i50 row, whole frames
// through the FIFO (half and whole reads follow the byte count, a full FIFO drops whole frames),
// reads that cannot be served and access without exclusivity. The card's frame clock runs slower
// than 1080i50's rate (kSlowdown), so that a loaded machine keeps its pace; what the tests assert
// holds at any pace.

#include "Zqapi/device/Device.h"
#include "Zqapi/inpchannel/AsiSdiInpChannel_Bb2.h"
#include "Zqapi/inpchannel/SdiRxImpl_Bb2.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/sdi/SdiTiming.h"
#include "Zqapi/sdi/ZqVidStdUtilities.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/SanitizerBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace FbSdiReceiveTestLocal {
namespace {

using namespace Zqapi;
namespace fs = std::filesystem;

constexpr std::int64_t kSerial = 2172000757;
constexpr std::int32_t kHdSdi = 40;
// 1080i50: 1125 lines of 5280 ten-bit words.
constexpr std::int32_t kFrameBytes10 = 1125 * 5280 * 10 / 8;
#if defined(QV_TEST_ASAN) || defined(QV_TEST_TSAN)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// How many times slower than the standard's rate the card's frame clock runs: a sanitized build
// needs about a standard frame period to build a frame, more on a busy machine.
constexpr std::int32_t kSlowdown = kSanitized ? 8 : 2;

class FbSdiReceive : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qvfbsdiXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        std::string picture(5120 * 1080, '\0');
        std::uint32_t x = 757;
        for (std::size_t i = 0; i < picture.size(); i += 4) {
            x = x * 1664525u + 1013904223u;
            const std::uint32_t v = x & 0x3FFFFFFFu;
            std::memcpy(&picture[i], &v, 4);
        }
        std::ofstream(m_Dir / "p.v210", std::ios::binary).write(picture.data(), std::streamsize(picture.size()));
        Install("standard=\"67\"");
    }
    // The card with port 1's <sdi> of these attributes (and the picture), attached.
    void Install(const std::string& attributes)
    {
        m_Card.Detach();
        const std::string sdi = "<sdi " + attributes + " picture=\"" + (m_Dir / "p.v210").string() + "\"/>";
        // Port 1: an SDI input with its signal; port 2: an ASI input without an SDI receiver.
        const std::string xml = "<catalogue>\n  <device family=\"pcie\" type=\"2172\" serial=\"" + std::to_string(kSerial) +
                                "\" blocks=\"1\">\n    <port caps=\"52 99 69 92 119 141\"><io group=\"0\" value=\"21\" sub=\"21\"/>"
                                "<io group=\"1\" value=\"40\" sub=\"67\"/><io group=\"16\" value=\"19\"/>" +
                                sdi +
                                "</port>\n    <port caps=\"52 86 99 80\"><io group=\"0\" value=\"21\" sub=\"21\"/>"
                                "<io group=\"1\" value=\"34\" sub=\"-1\"/></port>\n  </device>\n</catalogue>\n";
        Platform::Devices::SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(xml, catalogue, error)) << error;
        ASSERT_EQ(catalogue.m_Devices.size(), 1u);
        catalogue.m_Devices.front().m_Card.m_FrameClockSlowdown = kSlowdown;
        Platform::Devices::SimDevices::Instance().Install(catalogue);
        ASSERT_EQ(m_Card.AttachToSerial(kSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Card.Detach();
        Platform::Devices::SimDevices::Instance().Clear();
        std::error_code ignored;
        fs::remove_all(m_Dir, ignored);
    }
    Device* Card() { return m_Card.GetDevice(); }

    fs::path m_Dir;
    ZqDevice m_Card;
};

TEST_F(FbSdiReceive, TheChannelTakesTheSdiSideAndTheReceiverTellsTheStandard)
{
    AsiSdiInpChannel_Bb2 ch(0);
    ASSERT_EQ(ch.Attach(Card(), true), ZQAPI_OK);
    std::int32_t vidStd = 0, second = 0, clock = 0, a = 0, b = 0, c = 0;
    ASSERT_EQ(ch.GetStatus(vidStd, second, clock, a, b, c), ZQAPI_OK);
    EXPECT_EQ(vidStd, 67);
    EXPECT_EQ(clock, 1);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(c, -1);
    std::int32_t value = -1, sub = -1;
    ASSERT_EQ(ch.DetectIoStd(value, sub), ZQAPI_OK);
    EXPECT_EQ(value, kHdSdi);
    EXPECT_EQ(sub, 67);
    bool valid = false;
    std::int32_t code = 0;
    ASSERT_EQ(ch.GetSdiFrameFormat(valid, code), ZQAPI_OK);
    EXPECT_TRUE(valid);
    EXPECT_EQ(code, 0x1100);
    std::int32_t mode = 0, fifo = 0;
    EXPECT_EQ(ch.GetRxMode(mode), ZQAPI_OK);
    EXPECT_EQ(mode, 0x5100) << "10-bit symbols";
    EXPECT_EQ(ch.GetMaxFifoSize(fifo), ZQAPI_OK);
    EXPECT_EQ(fifo, 48 * 1024 * 1024);
}

TEST_F(FbSdiReceive, TheReceiverTellsTheLinkStandardOfA2160LineSignal)
{
    // 2160p50 on four 3G links carries 1080p50 on each; on one 12G link it is itself.
    struct Case {
        const char* linkStd;
        std::int32_t value;
        std::int32_t sub;
    };
    for (const Case& c : {Case{"1", ZQAPI_IOSTD_3GSDI, 56}, Case{"0", ZQAPI_IOSTD_3GSDI, 56},
                          Case{"3", ZQAPI_IOSTD_12GSDI, 50}}) {
        Install(std::string("standard=\"50\" linkstd=\"") + c.linkStd + "\"");
        SdiRxImpl_Bb2 rx(Card(), 0, nullptr);
        ASSERT_EQ(rx.Attach(false), ZQAPI_OK);
        std::int32_t value = -1, sub = -1;
        ASSERT_EQ(rx.DetectIoStd(value, sub), ZQAPI_OK) << c.linkStd;
        EXPECT_EQ(value, c.value) << c.linkStd;
        EXPECT_EQ(sub, c.sub) << c.linkStd;
    }
}

TEST_F(FbSdiReceive, ModesSymbolWidthsAndRefusals)
{
    SdiRxImpl_Bb2 rx(Card(), 0, nullptr);
    ASSERT_EQ(rx.Attach(true), ZQAPI_OK);
    struct Case {
        std::int32_t mode;
        ZQAPI_RESULT result;
    };
    for (const Case& c : {Case{0x1100, ZQAPI_OK}, Case{0x5100, ZQAPI_OK}, Case{0x9100, ZQAPI_OK},
                          Case{0x5200, ZQAPI_E_INVALID_MODE}, Case{0x1000, ZQAPI_E_INVALID_MODE},
                          Case{0x1005100, ZQAPI_E_INVALID_MODE}}) {
        EXPECT_EQ(rx.SetRxMode(c.mode), c.result) << std::hex << c.mode;
    }
    std::int32_t mode = 0;
    ASSERT_EQ(rx.GetRxMode(mode), ZQAPI_OK);
    EXPECT_EQ(mode, 0x9100) << "a refused mode leaves the last one";
    EXPECT_EQ(rx.PolarityControl(0), ZQAPI_OK);
    EXPECT_EQ(rx.PolarityControl(2), ZQAPI_OK);
    EXPECT_EQ(rx.PolarityControl(1), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(rx.Reset(2), ZQAPI_E_INVALID_MODE);
    std::int32_t rate = 0;
    EXPECT_EQ(rx.GetTsRateBps(rate), ZQAPI_E_NOT_SUPPORTED);

    // Without exclusive access only the status answers.
    SdiRxImpl_Bb2 watcher(Card(), 0, nullptr);
    ASSERT_EQ(watcher.Attach(false), ZQAPI_OK);
    std::int32_t vidStd = 0, x = 0, clock = 0;
    EXPECT_EQ(watcher.GetStatus(vidStd, x, clock, x, x, x), ZQAPI_OK);
    EXPECT_EQ(vidStd, 67);
    std::uint32_t word = 0;
    EXPECT_EQ(watcher.Read(reinterpret_cast<std::uint8_t*>(&word), 4), ZQAPI_E_EXCL_ACCESS_REQD);
    EXPECT_EQ(watcher.GetFifoLoad(x), ZQAPI_E_EXCL_ACCESS_REQD);
    EXPECT_EQ(watcher.SetRxControl(1), ZQAPI_E_EXCL_ACCESS_REQD);
}

TEST_F(FbSdiReceive, FrameAndFifoSizesOfA1080i50RowAndReadsThatCannotBeServed)
{
    SdiRxImpl_Bb2 rx(Card(), 0, nullptr);
    ASSERT_EQ(rx.Attach(true), ZQAPI_OK);
    const ZqIoConfigItem ioStd{1, 1, kHdSdi, 67, -1, -1};
    ASSERT_EQ(rx.ApplyIoConfig(ioStd), ZQAPI_OK);
    ASSERT_NE(rx.GetProcess().Engine(), nullptr) << "the port bound as the row's input";
    std::uint32_t word = 0;
    EXPECT_EQ(rx.Read(reinterpret_cast<std::uint8_t*>(&word), 4), ZQAPI_E_TIMEOUT) << "a read while stopped";
    EXPECT_EQ(rx.Read(nullptr, 4), ZQAPI_E_INVALID_BUF);

    ASSERT_EQ(rx.SetRxControl(1), ZQAPI_OK);
    EXPECT_EQ(rx.ApplyIoConfig(ioStd), ZQAPI_E_NOT_IDLE);
    EXPECT_EQ(rx.SetRxMode(0x1100), ZQAPI_E_NOT_IDLE);
    EXPECT_EQ(rx.GetFrameSize(), kFrameBytes10);
    EXPECT_EQ(rx.GetFrameDataSize(), kFrameBytes10);
    // The smallest whole number of frames not below 48 MiB.
    EXPECT_EQ(rx.GetFifoSize(), 7 * kFrameBytes10);
    std::int32_t words = kFrameBytes10 / 4 - 1;
    bool out = true;
    EXPECT_EQ(rx.GetSdiFrameSize(nullptr, words, out), ZQAPI_E_BUF_TOO_SMALL);
    words = kFrameBytes10 / 4 + 5;
    ASSERT_EQ(rx.GetSdiFrameSize(nullptr, words, out), ZQAPI_OK);
    EXPECT_EQ(words, kFrameBytes10 / 4);
    ASSERT_EQ(rx.SetRxControl(0), ZQAPI_OK);
    EXPECT_EQ(rx.Read(reinterpret_cast<std::uint8_t*>(&word), 4), ZQAPI_E_TIMEOUT) << "a read after the stop";
}

TEST_F(FbSdiReceive, FrameSizesFollowTheSymbolWidth)
{
    struct Case {
        std::int32_t mode;
        std::int32_t frameBytes;
    };
    for (const Case& c : {Case{0x1100, 1125 * 5280}, Case{0x9100, 1125 * 5280 * 2}}) {
        SdiRxImpl_Bb2 rx(Card(), 0, nullptr);
        ASSERT_EQ(rx.Attach(true), ZQAPI_OK);
        ASSERT_EQ(rx.ApplyIoConfig(ZqIoConfigItem{1, 1, kHdSdi, 67, -1, -1}), ZQAPI_OK);
        ASSERT_EQ(rx.SetRxMode(c.mode), ZQAPI_OK);
        ASSERT_EQ(rx.SetRxControl(1), ZQAPI_OK) << std::hex << c.mode;
        EXPECT_EQ(rx.GetFrameSize(), c.frameBytes) << std::hex << c.mode;
        EXPECT_EQ(rx.GetFifoSize() % c.frameBytes, 0);
        EXPECT_GE(rx.GetFifoSize(), 48 * 1024 * 1024);
        EXPECT_LT(rx.GetFifoSize() - c.frameBytes, 48 * 1024 * 1024);
        ASSERT_EQ(rx.SetRxControl(0), ZQAPI_OK);
    }
}

// The card's frame clock sets the pace: however fast the machine, no more frames come in than
// the slowed clock made since the start (the first at once, then one a slowed period).
TEST_F(FbSdiReceive, FramesComeNoFasterThanTheSlowedFrameClock)
{
    SdiRxImpl_Bb2 rx(Card(), 0, nullptr);
    ASSERT_EQ(rx.Attach(true), ZQAPI_OK);
    ASSERT_EQ(rx.ApplyIoConfig(ZqIoConfigItem{1, 1, kHdSdi, 67, -1, -1}), ZQAPI_OK);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(rx.SetRxControl(1), ZQAPI_OK);
    const std::int32_t frame = rx.GetFrameSize();
    ASSERT_EQ(frame, kFrameBytes10);
    // Until the FIFO is full (six frames; the seventh would leave no four bytes free).
    const std::int32_t full = (rx.GetFifoSize() / frame - 1) * frame;
    std::int32_t load = 0;
    const auto guard = start + std::chrono::seconds(60);
    while (rx.GetFifoLoad(load) == ZQAPI_OK && load < full && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(load, full) << "the FIFO filled";
    EXPECT_EQ(load % frame, 0) << "whole frames only";
    // 1080i50: 25 frames a second, kSlowdown times slower.
    const auto periods = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * 25 /
                         (std::int64_t{1000000} * kSlowdown);
    EXPECT_LE(load / frame, periods + 1) << "after " << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
                                         << " ms";
    ASSERT_EQ(rx.SetRxControl(0), ZQAPI_OK);
}

// Whole frames through the public input channel in each symbol width: every frame read passes the
// frame sync check, carries the timing references and the port's picture, and the three widths
// give the same frame (the signal has no audio, so its frames do not change).
TEST_F(FbSdiReceive, WholeRawFramesInEachSymbolWidth)
{
    struct Case {
        std::int32_t mode, formatFlags, bytes;
    };
    const Case cases[] = {{0x9100, 0x80, 1125 * 5280 * 2}, {0x5100, 0x40, kFrameBytes10}, {0x1100, 0, 1125 * 5280}};
    std::vector<std::uint16_t> words16;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode));
        AsiSdiInpChannel_Bb2 ch(0);
        ASSERT_EQ(ch.Attach(Card(), true), ZQAPI_OK);
        ASSERT_EQ(ch.SetRxMode(c.mode), ZQAPI_OK);
        ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
        std::int32_t size = 1 << 24;
        bool out = true;
        ASSERT_EQ(ch.GetSdiFrameSize(nullptr, size, out), ZQAPI_OK);
        ASSERT_EQ(size * 4, c.bytes);
        std::vector<std::uint32_t> frame(std::size_t(size) * 2);
        ASSERT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(frame.data()), size * 4 * 2), ZQAPI_OK);
        EXPECT_EQ(ch.SetRxControl(0), ZQAPI_OK);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.data());
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(CheckSdiFrameSync(bytes + std::size_t(k) * std::size_t(c.bytes), c.bytes, ZqVideoStandard{67, 0},
                                        c.formatFlags),
                      ZQAPI_OK)
                << "frame " << k;
            std::int32_t words = size;
            bool valid = false;
            ASSERT_EQ(ch.CheckSdiFrame(frame.data() + std::size_t(k) * std::size_t(size), nullptr, words, valid), ZQAPI_OK);
            EXPECT_TRUE(valid);
        }
        // A frame cut short is no frame: discarded, and reception starts again.
        std::int32_t words = size - 1;
        bool valid = true;
        ASSERT_EQ(ch.CheckSdiFrame(frame.data(), nullptr, words, valid), ZQAPI_OK);
        EXPECT_FALSE(valid);
        EXPECT_EQ(words, 0);
        std::int32_t control = 0;
        ASSERT_EQ(ch.GetRxControl(control), ZQAPI_OK);
        EXPECT_EQ(control, 1);
        ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);
        // The frame's symbols as 10-bit values.
        std::vector<std::uint16_t> w(1125 * 5280);
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (c.formatFlags == 0x80) {
                w[i] = std::uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
            } else if (c.formatFlags == 0x40) {
                const std::size_t bit = 10 * i;
                w[i] = std::uint16_t(((bytes[bit / 8] | bytes[bit / 8 + 1] << 8) >> (bit % 8)) & 0x3FF);
            } else {
                w[i] = std::uint16_t(bytes[i] << 2);
            }
        }
        if (words16.empty()) {
            words16 = w;
            // Line 21 holds picture row 0 after the 1440 words of its blanking.
            std::ifstream pic(m_Dir / "p.v210", std::ios::binary);
            std::vector<std::uint32_t> row(1280);
            pic.read(reinterpret_cast<char*>(row.data()), 5120);
            for (std::size_t j = 0; j < 1280; ++j)
                for (std::size_t s = 0; s < 3; ++s)
                    ASSERT_EQ(w[20 * 5280 + 1440 + 3 * j + s], (row[j] >> (10 * s)) & 0x3FF) << j;
        } else {
            for (std::size_t i = 0; i < w.size(); ++i) {
                const std::uint16_t want = c.formatFlags == 0 ? std::uint16_t(words16[i] & 0x3FC) : words16[i];
                ASSERT_EQ(w[i], want) << i;
            }
        }
    }
}

// Whole frames through the FIFO, as the port's signal fills it on its own clock: a full FIFO drops
// whole frames and says so, half and whole reads follow the byte count across frames, and room
// lets the next frame in. The callback thread is the FIFO's only writer (the port streams its
// frames whatever standard the row is set to, so a test cannot put frames of its own beside it).
TEST_F(FbSdiReceive, WholeFramesThroughTheFifo)
{
    SdiRxImpl_Bb2 rx(Card(), 0, nullptr);
    ASSERT_EQ(rx.Attach(true), ZQAPI_OK);
    ASSERT_EQ(rx.ApplyIoConfig(ZqIoConfigItem{1, 1, kHdSdi, 67, -1, -1}), ZQAPI_OK);
    ASSERT_EQ(rx.SetRxControl(1), ZQAPI_OK);
    const std::int32_t frame = rx.GetFrameSize();
    ASSERT_EQ(frame, kFrameBytes10);
    const std::int32_t frames = rx.GetFifoSize() / frame;
    ASSERT_EQ(frames, 7);
    const std::int32_t full = (frames - 1) * frame;  // four bytes stay free: one frame less fits
    std::int32_t status = 0, latched = 0, load = 0;
    const auto until = [](auto done) {
        // Only a guard against a hang: a busy machine may take long for seven frames.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return done();
    };
    // Nobody reads: the FIFO fills, and the frames after are dropped whole and flagged.
    ASSERT_TRUE(until([&] { return rx.GetFlags(status, latched) == ZQAPI_OK && (status & 2) != 0; }));
    EXPECT_EQ(latched, 2);
    ASSERT_EQ(rx.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_EQ(load, full) << "whole frames only";
    // Half a frame, then a frame's worth: the second half of the first frame and the first half of
    // the next (the signal has no audio, so every frame is the same frame).
    const std::int32_t half = frame / 2;
    std::vector<std::uint8_t> first(static_cast<std::size_t>(half)), next(static_cast<std::size_t>(frame));
    ASSERT_EQ(rx.Read(first.data(), half), ZQAPI_OK);
    ASSERT_EQ(rx.Read(next.data(), frame), ZQAPI_OK);
    std::vector<std::uint8_t> whole(first);
    whole.insert(whole.end(), next.begin(), next.begin() + (frame - half));
    EXPECT_EQ(CheckSdiFrameSync(whole.data(), frame, ZqVideoStandard{67, 0}, 0x40), ZQAPI_OK);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), next.begin() + (frame - half))) << "a new frame begins";
    // Room again: the next frame comes in and the status clears; the latched flag stays until
    // cleared. The status names the last frame's fate, and frames keep coming while the test
    // looks: a look counts when a frame came in after the last read and before the look, and the
    // FIFO still had room after it (the load only grows between reads, so no frame since the read
    // was dropped). A FIFO found with less than two frames of room (the reader was late) is read
    // down to three frames of room and looked at again.
    std::vector<std::uint8_t> spare(static_cast<std::size_t>(frame));
    const auto withRoom = [&](auto look) {
        for (int k = 0; k < 100; ++k) {
            std::int32_t before = 0;
            ASSERT_EQ(rx.GetFifoLoad(before), ZQAPI_OK);
            if (before < full - frame) {
                ASSERT_TRUE(until([&] {
                    std::int32_t now = 0;
                    return rx.GetFifoLoad(now) == ZQAPI_OK && now > before;
                })) << "a frame came in";
                look();
                ASSERT_EQ(rx.GetFifoLoad(load), ZQAPI_OK);
                if (load < full)
                    return;
            }
            for (std::int32_t now = full; now >= full - 2 * frame;) {
                ASSERT_EQ(rx.Read(spare.data(), frame), ZQAPI_OK);
                ASSERT_EQ(rx.GetFifoLoad(now), ZQAPI_OK);
            }
        }
        FAIL() << "the FIFO stayed full";
    };
    ASSERT_TRUE(until([&] {
        std::int32_t now = 0;
        return rx.GetFifoLoad(now) == ZQAPI_OK && now > full - frame - half;
    })) << "a frame came in after the reads";
    withRoom([&] { ASSERT_EQ(rx.GetFlags(status, latched), ZQAPI_OK); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(latched, 2);
    withRoom([&] {
        ASSERT_EQ(rx.ClearFlags(2), ZQAPI_OK);
        ASSERT_EQ(rx.GetFlags(status, latched), ZQAPI_OK);
    });
    EXPECT_EQ(latched, 0);
    // A read of more than is there ends once reception stops.
    ASSERT_EQ(rx.Reset(0), ZQAPI_OK);
    ASSERT_EQ(rx.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_EQ(load, 0);
    std::vector<std::uint8_t> got(4);
    EXPECT_EQ(rx.Read(got.data(), 4), ZQAPI_E_TIMEOUT);
}

}  // namespace
}  // namespace FbSdiReceiveTestLocal
