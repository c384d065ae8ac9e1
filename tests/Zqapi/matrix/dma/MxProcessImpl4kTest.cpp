// A 2160p25 row through the DMA-based matrix process on four ports of a simulated PCIe card,
// each port one link of a 3840 x 2160 picture: received in square division and in two-sample
// interleave, every frame's video is the picture the card was given, exactly, in V210 and in
// packed 10-bit UYVY; transmitted, the four outputs' captures hold FFmpeg's crops of the
// picture's quarters (square division) and the independent two-sample-interleave division of
// tools/pixelconvfixtures. The card's frame clock runs slower than the standard's rate, so that
// the engine, which paces itself by that clock alone, has more of the time a slow build needs for
// a frame's four links.

#include <gtest/gtest.h>

#include "Zqapi/matrix/dma/MxProcessImpl.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/matrix/dma/Mx4kTestPictures.h"
#include "tests/Zqapi/matrix/dma/PortCaps.h"
#include "platform/devices/SimSdiSignal.h"
#include "tests/Zqapi/sdi/SdiTestSignals.h"
#include "tests/platform/os/ScratchFolder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace MxProcessImpl4kTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using namespace Platform::Devices;

constexpr std::int64_t kSerial = 2180000764;
constexpr int kInputCap = 52, kOutputCap = 56, kSdiCap = 99;
constexpr std::size_t kPacked10Line = 9600;  // 7680 samples of 10 bits
using MxDmaTest::CapsOf;
using namespace Mx4kTest;

// The samples of each v210 word, in order, as a stream of 10-bit fields, least significant bit
// first (the packed 10-bit UYVY layout): four samples in five bytes.
std::vector<std::uint8_t> Packed10Of(const std::vector<std::uint8_t>& v210)
{
    std::vector<std::uint8_t> out(kPacked10Line * kRows, 0);
    std::vector<std::uint32_t> samples(kWidth * 2);
    for (std::size_t row = 0; row < kRows; ++row) {
        for (std::size_t w = 0; w < kV210Line / 4; ++w) {
            std::uint32_t word = 0;
            std::memcpy(&word, v210.data() + row * kV210Line + 4 * w, 4);
            for (std::size_t s = 0; s < 3; ++s)
                samples[3 * w + s] = (word >> (10 * s)) & 1023u;
        }
        std::uint8_t* line = out.data() + row * kPacked10Line;
        for (std::size_t n = 0; n < samples.size(); n += 4, line += 5) {
            const std::uint64_t group = std::uint64_t(samples[n]) | std::uint64_t(samples[n + 1]) << 10 |
                                        std::uint64_t(samples[n + 2]) << 20 | std::uint64_t(samples[n + 3]) << 30;
            for (int b = 0; b < 5; ++b)
                line[b] = std::uint8_t(group >> (8 * b));
        }
    }
    return out;
}

// What the callbacks of received rows saw, per row.
struct Received {
    struct Row {
        const std::vector<std::uint8_t>* m_Expected = nullptr;
        std::size_t m_LineBytes = 0;
        std::int32_t m_Good = 0;   // received frames equal to the picture
        std::int32_t m_Wrong = 0;  // received frames that differ
        std::int32_t m_FirstWrongRow = -1;
    };
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<Row> m_Rows;

    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& seen = *static_cast<Received*>(opaque);
        for (std::size_t r = 0; r < data->m_Rows.size() && r < seen.m_Rows.size(); ++r) {
            const ZqMxFrame* frame = data->m_Rows[r].m_CurFrame;
            if (frame == nullptr || frame->m_Status != 0)
                continue;  // a period without a received frame
            Row& row = seen.m_Rows[r];
            const ZqMxVideoBufDesc& video = frame->m_Video[0];
            const MxVideoBufPlane& plane = video.m_Planes[0];
            bool good = video.m_NumLines == std::int32_t(kRows) && plane.m_Data != nullptr &&
                        plane.m_Stride >= std::int32_t(row.m_LineBytes);
            std::int32_t badRow = good ? -1 : 0;
            for (std::size_t y = 0; good && y < kRows; ++y)
                if (std::memcmp(plane.m_Data + y * std::size_t(plane.m_Stride), row.m_Expected->data() + y * row.m_LineBytes,
                                row.m_LineBytes) != 0) {
                    good = false;
                    badRow = std::int32_t(y);
                }
            std::lock_guard<std::mutex> lock(seen.m_Lock);
            row.m_Good += good ? 1 : 0;
            row.m_Wrong += good ? 0 : 1;
            if (!good && row.m_FirstWrongRow < 0)
                row.m_FirstWrongRow = badRow;
        }
        seen.m_Changed.notify_all();
    }
    // Until every row has received `count` frames.
    bool WaitReceived(std::int32_t count)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, std::chrono::seconds(kGuardSeconds), [&] {
            for (const Row& r : m_Rows)
                if (r.m_Good + r.m_Wrong < count)
                    return false;
            return true;
        });
    }
};

// The callbacks of a transmitting row: every frame gets the picture.
struct Filler {
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    const std::vector<std::uint8_t>* m_Picture = nullptr;
    std::int32_t m_Filled = 0;
    std::int32_t m_Unfit = 0;  // frames without a whole V210 picture to fill
    std::int64_t m_FirstFilled = -1;  // the period of the first frame filled
    std::int64_t m_Latest = -1;       // the latest period a callback ran for

    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& self = *static_cast<Filler*>(opaque);
        ZqMxFrame* frame = data->m_Rows.empty() ? nullptr : data->m_Rows[0].m_CurFrame;
        bool filled = false;
        if (frame != nullptr) {
            const ZqMxVideoBufDesc& video = frame->m_Video[0];
            const MxVideoBufPlane& plane = video.m_Planes[0];
            if (video.m_NumLines == std::int32_t(kRows) && plane.m_Data != nullptr &&
                plane.m_Stride >= std::int32_t(kV210Line)) {
                for (std::size_t y = 0; y < kRows; ++y)
                    std::memcpy(plane.m_Data + y * std::size_t(plane.m_Stride), self.m_Picture->data() + y * kV210Line,
                                kV210Line);
                filled = true;
            }
        }
        std::lock_guard<std::mutex> lock(self.m_Lock);
        self.m_Filled += filled ? 1 : 0;
        self.m_Unfit += filled ? 0 : 1;
        if (filled && self.m_FirstFilled < 0)
            self.m_FirstFilled = data->m_Frame;
        self.m_Latest = std::max(self.m_Latest, data->m_Frame);
        self.m_Changed.notify_all();
    }
    // Until the callbacks have run `periods` periods past the first frame filled.
    bool WaitPast(std::int64_t periods, std::int32_t slowdown)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, std::chrono::seconds(GuardSeconds(slowdown)),
                                  [&] { return m_FirstFilled >= 0 && m_Latest >= m_FirstFilled + periods; });
    }
};

ZqMxRowConfig VideoRow(std::uint32_t pixelFormat, std::int32_t lineAlignment)
{
    ZqMxRowConfig row;
    row.m_Enable = true;
    row.m_VideoEnable = true;
    row.m_Video.m_PixelFormat = pixelFormat;
    row.m_Video.m_LineAlignment = lineAlignment;
    return row;
}

class MxProcessImpl4k : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_Scratch = new PlatformTest::ScratchFolder;
        s_Random = RandomPicture();
        s_RandomPacked10 = Packed10Of(s_Random);
        SdiTestSignals::WriteFile(Path("uhd.v210"), s_Random.data(), s_Random.size());
    }
    static void TearDownTestSuite()
    {
        delete s_Scratch;
        s_Scratch = nullptr;
    }
    static std::string Path(const std::string& name) { return (*s_Scratch / name).string(); }

    // Ports (1-based): 1 to 4 the links 0 to 3 of the picture in square division, 5 to 8 the
    // same in two-sample interleave, 9 to 12 outputs whose captures keep their last two frames.
    void SetUp() override { Install(kReceiveSlowdown, true); }
    // The card, its frame clock slowed `slowdown` times, installed afresh and attached; without
    // `inputs` the input ports have no signal (a transmitting case keeps no pictures it never
    // receives).
    void Install(std::int32_t slowdown, bool inputs)
    {
        m_Card.Detach();
        SimDevices::Instance().Clear();
        m_Slowdown = slowdown;
        m_Inputs = inputs;
        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_TypeNumber = 2172;
        d.m_Serial = kSerial;
        d.m_Card.m_RefClkFrequency = 54000000;
        d.m_Card.m_FrameClockSlowdown = slowdown;
        // Each link is a 1080p25 HD-SDI signal.
        const std::vector<int> link = CapsOf(ZQAPI_IOCONFIG_IOSTD, 40, kStd1080p25);
        const auto port = [&link](int direction, SimSdiFbPortConfig sdi) {
            SimPortConfig p;
            p.m_Caps = {direction, kSdiCap, kMxCapMatrix2};
            p.m_Caps.insert(p.m_Caps.end(), link.begin(), link.end());
            p.m_SdiFb = std::move(sdi);
            return p;
        };
        for (std::int32_t linkStd : {1, 0})
            for (std::int32_t l = 0; l < 4; ++l) {
                SimSdiFbPortConfig in;
                if (!inputs) {
                    d.m_Ports.push_back(port(kInputCap, in));
                    continue;
                }
                in.m_Standard = kStd2160p25;
                in.m_LinkStd = linkStd;
                in.m_Link = l;
                in.m_Picture = Path("uhd.v210");
                in.m_Frames = 8;
                d.m_Ports.push_back(port(kInputCap, in));
            }
        for (std::int32_t l = 0; l < 4; ++l) {
            SimSdiFbPortConfig out;
            out.m_Standard = kStd2160p25;
            out.m_Output = true;
            out.m_Capture = Path("capture" + std::to_string(l) + ".raw");
            out.m_CaptureLast = 2;
            out.m_Frames = 4;
            d.m_Ports.push_back(port(kOutputCap, out));
        }
        SimCatalogue c;
        c.m_Devices = {d};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_Card.AttachToSerial(kSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Card.Detach();
        SimDevices::Instance().Clear();
    }

    std::int32_t m_Slowdown = kSlowdown;  // the installed card's
    bool m_Inputs = true;                 // the installed card's input ports have their signal

    // A 2160p25 port description of four physical ports from `first` on.
    std::unique_ptr<ZqMxPort> Ports(std::int32_t linkStd, std::int32_t first)
    {
        auto port = std::make_unique<ZqMxPort>(ZqVideoStandard{kStd2160p25, 0}, linkStd);
        for (std::int32_t p = first; p < first + 4; ++p)
            EXPECT_EQ(port->AddPort(&m_Card, p), ZQAPI_OK);
        return port;
    }

    static PlatformTest::ScratchFolder* s_Scratch;
    static std::vector<std::uint8_t> s_Random;
    static std::vector<std::uint8_t> s_RandomPacked10;
    ZqDevice m_Card;
};

PlatformTest::ScratchFolder* MxProcessImpl4k::s_Scratch = nullptr;
std::vector<std::uint8_t> MxProcessImpl4k::s_Random;
std::vector<std::uint8_t> MxProcessImpl4k::s_RandomPacked10;

TEST_F(MxProcessImpl4k, A2160p25RowOnFourLinksGivesThePictureExactlyInEitherDivisionAndFormat)
{
    struct Case {
        const char* name;
        std::int32_t linkStd;
        std::int32_t firstPort;
        std::uint32_t pixelFormat;
        std::int32_t lineAlignment;
    };
    for (const Case& c : {Case{"square division, V210", 1, 1, MX_PXFMT_V210, 128},
                          Case{"square division, packed 10-bit", 1, 1, MX_PXFMT_UYVY10, -1},
                          Case{"two-sample interleave, V210", 0, 5, MX_PXFMT_V210, 128},
                          Case{"two-sample interleave, packed 10-bit", 0, 5, MX_PXFMT_UYVY10, -1}}) {
        SCOPED_TRACE(c.name);
        MxProcessImpl process;
        Received seen;
        seen.m_Rows.resize(1);
        const bool v210 = c.pixelFormat == MX_PXFMT_V210;
        seen.m_Rows[0].m_Expected = v210 ? &s_Random : &s_RandomPacked10;
        seen.m_Rows[0].m_LineBytes = v210 ? kV210Line : kPacked10Line;
        auto ports = Ports(c.linkStd, c.firstPort);
        ASSERT_EQ(process.AttachRowToInput(0, *ports->Impl()), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(0, VideoRow(c.pixelFormat, c.lineAlignment)), ZQAPI_OK);
        ASSERT_EQ(process.AddCallback(&Received::Callback, &seen), ZQAPI_OK);
        // A sanitized build converts a 2160-line frame in half a second or more (on two cores
        // several), far beyond the default delay's periods: the row keeps seconds in hand.
        ASSERT_EQ(process.SetEndToEndDelay(kReceiveDelay), ZQAPI_OK);
        ASSERT_EQ(process.Start(), ZQAPI_OK);
        const bool got = seen.WaitReceived(1);
        EXPECT_EQ(process.Stop(), ZQAPI_OK);
        EXPECT_TRUE(got) << "received frames";
        EXPECT_GE(seen.m_Rows[0].m_Good, 1);
        EXPECT_EQ(seen.m_Rows[0].m_Wrong, 0) << "the first differing row: " << seen.m_Rows[0].m_FirstWrongRow;
        EXPECT_EQ(process.Counters().m_BuffersLeftBusy, 0);
    }
}

// ---- Transmitting ----

// Lines of a capture (16-bit words, whole frames of the link raster) whose horizontal blanking
// holds more than the line number and CRC words after the EAV and blanking words up to the SAV.
// The lines of a capture whose horizontal blanking carries anything but blanking words and the
// card's ST 352 packet (in the Y words: flag 000 3FF 3FF, DID 41h, SDID 01h, four bytes, checksum);
// `payloadLines` counts the lines with that packet.
std::int32_t LinesWithHancData(const std::vector<std::uint8_t>& capture, std::int32_t* payloadLines = nullptr)
{
    SimSdiRaster raster;
    if (!SimSdiFbRasterOf(kStd2160p25, raster))
        return -1;
    const std::size_t words = std::size_t(raster.WordsPerLine());
    const std::size_t blanking = std::size_t(raster.BlankingWords());
    std::int32_t lines = 0, withIds = 0;
    for (std::size_t at = 0; at + words * 2 <= capture.size(); at += words * 2) {
        const auto word = [&](std::size_t w) { return std::uint16_t(capture[at + 2 * w] | capture[at + 2 * w + 1] << 8); };
        bool blank = true;
        for (std::size_t w = 16; w + 8 < blanking && blank; ++w) {
            if (w % 2 == 1 && w + 22 < blanking && word(w) == 0 && word(w + 2) == 0x3FF && word(w + 4) == 0x3FF &&
                (word(w + 6) & 0xFF) == 0x41 && (word(w + 8) & 0xFF) == 0x01 && (word(w + 10) & 0xFF) == 4) {
                ++withIds;
                w += 20;  // the packet's last Y word, its checksum
                continue;
            }
            blank = word(w) == (w % 2 == 0 ? 0x200 : 0x040);
        }
        lines += blank ? 0 : 1;
    }
    if (payloadLines != nullptr)
        *payloadLines = withIds;
    return lines;
}

// An output row on four ports cuts the callback's picture into its links: every port's capture
// holds FFmpeg's crop of its quarter (square division) or the independent division of
// tools/pixelconvfixtures (two-sample interleave).
TEST_F(MxProcessImpl4k, AnOutputRowOfFourPortsSplitsThePictureIntoTheLinksReferences)
{
    if (!Shell("command -v ffmpeg >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1"))
        GTEST_SKIP() << "ffmpeg or python3 is not installed";
    const std::string ff = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
    // An 8-bit picture; its v210 form carries the same samples in the upper eight bits.
    ASSERT_TRUE(Shell(ff + "-f lavfi -i testsrc2=size=3840x2160:rate=25 -frames:v 1 -pix_fmt uyvy422 -f rawvideo '" +
                    Path("big.uyvy") + "'"));
    const std::vector<std::uint8_t> uyvy = ReadAll(Path("big.uyvy"));
    ASSERT_EQ(uyvy.size(), kWidth * kRows * 2);
    const std::vector<std::uint8_t> v210 = V210OfUyvy8(uyvy);
    std::vector<std::vector<std::uint8_t>> quarters(4);
    for (std::size_t q = 0; q < 4; ++q) {
        const std::string out = Path("q" + std::to_string(q) + ".uyvy");
        ASSERT_TRUE(Shell(ff + "-f rawvideo -pix_fmt uyvy422 -s 3840x2160 -i '" + Path("big.uyvy") + "' -vf crop=1920:1080:" +
                        std::to_string(q % 2 * 1920) + ":" + std::to_string(q / 2 * 1080) +
                        " -pix_fmt uyvy422 -f rawvideo '" + out + "'"));
        quarters[q] = ReadAll(out);
        ASSERT_EQ(quarters[q].size(), kLinkBytes);
    }
    ASSERT_TRUE(Shell("python3 '" + std::string(QV_SOURCE_DIR) + "/tools/pixelconvfixtures/twosample.py' split 8 3840 2160 '" +
                    Path("big.uyvy") + "' '" + Path("links.2si") + "'"));
    const std::vector<std::uint8_t> twoSample = ReadAll(Path("links.2si"));
    ASSERT_EQ(twoSample.size(), 4 * kLinkBytes);

    // The attempt the runs start from: the second division starts where the first got its frames
    // out, the machine being no faster for it.
    std::size_t attempt = 0;
    for (std::int32_t linkStd : {1, 0}) {
        SCOPED_TRACE(linkStd == 1 ? "square division" : "two-sample interleave");
        // A machine too slow for the delay gets no frame out in time: the captures then hold the
        // black buffer the outputs start from, and the run goes again on a slower card clock.
        for (; attempt < std::size(kOutputAttempts); ++attempt) {
            const std::int32_t delay = kOutputAttempts[attempt].m_Delay, slowdown = kOutputAttempts[attempt].m_Slowdown;
            SCOPED_TRACE("delay " + std::to_string(delay) + ", clock slowed " + std::to_string(slowdown) + " times");
            if (slowdown != m_Slowdown || m_Inputs)
                Install(slowdown, false);
            std::int64_t lateFrames = 0;
            {
                MxProcessImpl process;
                Filler filler;
                filler.m_Picture = &v210;
                auto ports = Ports(linkStd, 9);
                ASSERT_EQ(process.AttachRowToOutput(0, *ports->Impl(), 0), ZQAPI_OK);
                ASSERT_EQ(process.SetRowConfig(0, VideoRow(MX_PXFMT_V210, 128)), ZQAPI_OK);
                ASSERT_EQ(process.AddCallback(&Filler::Callback, &filler), ZQAPI_OK);
                ASSERT_EQ(process.SetEndToEndDelay(delay), ZQAPI_OK);
                ASSERT_EQ(process.Start(), ZQAPI_OK);
                EXPECT_EQ(process.ClockMasterOutput(), 0);
                // A callback runs the delay before its frame's period: a few periods more and
                // the first frame filled has played, when it was written in time.
                const bool filled = filler.WaitPast(delay + 4, slowdown);
                EXPECT_EQ(process.Stop(), ZQAPI_OK);
                // Frames that reached an output after their period make the engine start afresh.
                lateFrames = process.Counters().m_FastRecoveries;
                ASSERT_TRUE(filled) << "frames filled";
                EXPECT_EQ(filler.m_Unfit, 0);
                const MxProcessImpl::RunCounters counters = process.Counters();
                EXPECT_GT(counters.m_OutputDmas, 0);
                EXPECT_EQ(counters.m_BuffersLeftBusy, 0);
            }
            ReturnFreedMemory();
            std::vector<std::vector<std::vector<std::uint8_t>>> captures(4);
            bool anyBlack = false;  // the picture is never black: a black frame is one not played
            for (std::size_t link = 0; link < 4; ++link) {
                SCOPED_TRACE(link);
                const std::vector<std::uint8_t> capture = ReadAll(Path("capture" + std::to_string(link) + ".raw"));
                ASSERT_TRUE(CaptureFrames(capture, captures[link])) << "8-bit samples in the active video";
                // A row without audio or ancillary data sends blank horizontal blanking, but for
                // the ST 352 packet the card inserts on each frame's payload line.
                std::int32_t payloadLines = 0;
                EXPECT_EQ(LinesWithHancData(capture, &payloadLines), 0);
                EXPECT_EQ(payloadLines, 2) << "one a frame";
                ASSERT_EQ(captures[link].size(), 2u) << "the last two frames played";
                for (const std::vector<std::uint8_t>& f : captures[link])
                    anyBlack = anyBlack || IsBlack(f);
            }
            // Black frames are the buffers the outputs start from (and start again from when the
            // engine starts afresh), when the frames came late; with none late they are a fault.
            if (anyBlack && lateFrames > 0 && attempt + 1 < std::size(kOutputAttempts))
                continue;
            for (std::size_t link = 0; link < 4; ++link) {
                SCOPED_TRACE(link);
                const std::uint8_t* expected =
                    linkStd == 1 ? quarters[link].data() : twoSample.data() + link * kLinkBytes;
                for (const std::vector<std::uint8_t>& f : captures[link]) {
                    ASSERT_EQ(f.size(), kLinkBytes);
                    EXPECT_EQ(std::memcmp(f.data(), expected, kLinkBytes), 0)
                        << (IsBlack(f) ? "black, late frames counted: " + std::to_string(lateFrames) : "");
                }
            }
            break;
        }
    }
    // The card clock the last division played on (how far the machine's pace made it go).
    RecordProperty("clock_slowdown", kOutputAttempts[std::min(attempt, std::size(kOutputAttempts) - 1)].m_Slowdown);
}

}  // namespace MxProcessImpl4kTestLocal
