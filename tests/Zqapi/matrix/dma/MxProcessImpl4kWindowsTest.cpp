// Windows of a 2160p25 picture through the DMA-based matrix process on a simulated PCIe card,
// four ports a row, each port one link: first lines and counts of both parities, one-line
// windows and windows across the middle of the picture, in square division and in two-sample
// interleave. Received, a row's video is exactly the picture's lines of its window; transmitted,
// the four outputs' captures hold the window's lines of the picture as references of their own
// divide it, FFmpeg's crops of the quarters (square division) and the two-sample-interleave
// division of tools/pixelconvfixtures, and black on every other link line (the same references
// tell which picture line a link line carries). The card's frame clock runs slower than the
// standard's rate, and the outputs are read only once a frame of the callbacks reached them.

#include <gtest/gtest.h>

#include "Zqapi/matrix/dma/MxProcessImpl.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/matrix/dma/Mx4kTestPictures.h"
#include "tests/Zqapi/matrix/dma/PortCaps.h"
#include "tests/Zqapi/sdi/SdiTestSignals.h"
#include "tests/platform/os/ScratchFolder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace MxProcessImpl4kWindowsTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using namespace Platform::Devices;
using namespace Mx4kTest;
using MxDmaTest::CapsOf;

constexpr std::int64_t kSerial = 2180000767;
constexpr int kInputCap = 52, kOutputCap = 56, kSdiCap = 99;
constexpr std::int32_t kGroups = 4;  // of four ports: rows at once a direction
// The card clocks the received batches run on. A row needs one good frame, which a quiet machine
// gets under AddressSanitizer even at the standard's rate: first the clock the transmitting rows
// start on, then the receiving cases' own, four times slower, when a row fell behind it.
#if defined(QV_TEST_ASAN) && !defined(QV_TEST_TSAN)
constexpr std::int32_t kReceiveClocks[] = {kSlowdown, kReceiveSlowdown};
#else
constexpr std::int32_t kReceiveClocks[] = {kReceiveSlowdown};
#endif


// A window of the picture: lines from m_First (1 to 2160), m_Lines of them.
struct Window {
    std::int32_t m_LinkStd;  // 1 square division, 0 two-sample interleave
    std::int32_t m_First;
    std::int32_t m_Lines;
    // V210, or (received) 8-bit luma alone, which the links cannot be combined into directly: an
    // intermediate picture of the window's lines comes first.
    std::uint32_t m_Format = MX_PXFMT_V210;
};

std::string NameOf(const Window& w)
{
    return std::string(w.m_LinkStd == 1 ? "square division" : "two-sample interleave") + ", lines " +
           std::to_string(w.m_First) + " + " + std::to_string(w.m_Lines) + (w.m_Format == MX_PXFMT_Y8 ? ", luma" : "");
}

// Line `line` (1-based) of a v210 picture in a row's format: as it is, or its lumas' upper eight bits.
std::vector<std::uint8_t> PictureLine(const std::vector<std::uint8_t>& v210, std::int32_t line, std::uint32_t format)
{
    const std::uint8_t* at = v210.data() + std::size_t(line - 1) * kV210Line;
    if (format != MX_PXFMT_Y8)
        return {at, at + kV210Line};
    std::vector<std::uint8_t> luma;
    luma.reserve(kWidth);
    for (std::size_t w = 0; w < kV210Line / 4; ++w) {
        std::uint32_t v = 0;
        std::memcpy(&v, at + 4 * w, 4);
        for (std::size_t k = 0; k < 3; ++k)
            if ((3 * w + k) % 2 == 1)
                luma.push_back(std::uint8_t(((v >> (10 * k)) & 0x3FF) >> 2));
    }
    return luma;
}

ZqMxRowConfig WindowRow(const Window& w)
{
    ZqMxRowConfig row;
    row.m_Enable = true;
    row.m_VideoEnable = true;
    row.m_Video.m_PixelFormat = w.m_Format;
    row.m_Video.m_LineAlignment = 128;
    row.m_Video.m_FirstLine1 = w.m_First;
    row.m_Video.m_NumLines1 = w.m_Lines;
    return row;
}

// Batches of windows, each at most two of a division on the input groups of the division (square
// division groups 0 and 1, interleave 2 and 3), or any four on the output groups.
std::vector<std::vector<Window>> ByDivision(const std::vector<Window>& windows)
{
    std::vector<Window> square, interleave;
    for (const Window& w : windows)
        (w.m_LinkStd == 1 ? square : interleave).push_back(w);
    std::vector<std::vector<Window>> batches;
    for (std::size_t i = 0; i < std::max(square.size(), interleave.size()); i += 2) {
        std::vector<Window> batch;
        for (const std::vector<Window>* list : {&square, &interleave})
            for (std::size_t k = i; k < i + 2; ++k)
                batch.push_back(k < list->size() ? (*list)[k] : Window{list == &square ? 1 : 0, 0, 0});
        batches.push_back(batch);
    }
    return batches;
}

// ---- Receiving ----

// What the callbacks of received rows saw, per row.
struct Received {
    struct Row {
        Window m_Window{};
        std::int32_t m_Good = 0;    // frames equal to the window's lines of the picture
        std::int32_t m_Wrong = 0;   // frames that differ
        std::int32_t m_Failed = 0;  // frames the engine failed
        std::int32_t m_Missing = 0;  // periods without a received frame
        std::string m_FirstWrong;
    };
    const std::vector<std::uint8_t>* m_Picture = nullptr;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<Row> m_Rows;

    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& seen = *static_cast<Received*>(opaque);
        for (std::size_t r = 0; r < data->m_Rows.size() && r < seen.m_Rows.size(); ++r) {
            const ZqMxFrame* frame = data->m_Rows[r].m_CurFrame;
            Row& row = seen.m_Rows[r];
            if (frame == nullptr || row.m_Window.m_Lines == 0)
                continue;
            if (frame->m_Status == 8) {
                std::lock_guard<std::mutex> lock(seen.m_Lock);
                ++row.m_Failed;
                continue;
            }
            if (frame->m_Status != 0) {  // a period without a received frame
                std::lock_guard<std::mutex> lock(seen.m_Lock);
                ++row.m_Missing;
                continue;
            }
            const ZqMxVideoBufDesc& video = frame->m_Video[0];
            const MxVideoBufPlane& plane = video.m_Planes[0];
            std::string wrong;
            const std::size_t lineBytes = row.m_Window.m_Format == MX_PXFMT_Y8 ? kWidth : kV210Line;
            if (video.m_NumLines != row.m_Window.m_Lines || plane.m_Data == nullptr ||
                plane.m_Stride < std::int32_t(lineBytes))
                wrong = "a buffer of " + std::to_string(video.m_NumLines) + " lines";
            for (std::int32_t y = 0; wrong.empty() && y < row.m_Window.m_Lines; ++y) {
                const std::vector<std::uint8_t> want =
                    PictureLine(*seen.m_Picture, row.m_Window.m_First + y, row.m_Window.m_Format);
                if (std::memcmp(plane.m_Data + std::size_t(y) * std::size_t(plane.m_Stride), want.data(), lineBytes) != 0)
                    wrong = "line " + std::to_string(row.m_Window.m_First + y) + " of the picture";
            }
            std::lock_guard<std::mutex> lock(seen.m_Lock);
            row.m_Good += wrong.empty() ? 1 : 0;
            row.m_Wrong += wrong.empty() ? 0 : 1;
            if (!wrong.empty() && row.m_FirstWrong.empty())
                row.m_FirstWrong = wrong;
        }
        seen.m_Changed.notify_all();
    }
    // Until every row has a good frame or three others, or (with `missing`) one has gone that many
    // periods without a good frame.
    bool WaitSettled(std::int32_t slowdown, std::int32_t missing = 0)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, std::chrono::seconds(GuardSeconds(slowdown)), [&] {
            for (const Row& r : m_Rows)
                if (missing > 0 && r.m_Good == 0 && r.m_Missing >= missing)
                    return true;
            for (const Row& r : m_Rows)
                if (r.m_Window.m_Lines > 0 && r.m_Good == 0 && r.m_Wrong + r.m_Failed < 3)
                    return false;
            return true;
        });
    }
    // Whether a row got no good frame, or had the engine fail one: what a machine too slow for
    // the card's clock gives.
    bool FellBehind() const
    {
        for (const Row& r : m_Rows)
            if (r.m_Good == 0 || r.m_Failed > 0)
                return true;
        return false;
    }
};

// ---- Transmitting ----

// The callbacks of transmitting rows: every frame gets the window's lines of the picture.
struct Filler {
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    const std::vector<std::uint8_t>* m_Picture = nullptr;  // v210
    std::vector<Window> m_Windows;                        // a row's
    std::int32_t m_Unfit = 0;         // frames without a buffer of the window to fill
    std::int64_t m_FirstFilled = -1;  // the period of the first frame filled
    std::int64_t m_Latest = -1;       // the latest period a callback ran for

    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& self = *static_cast<Filler*>(opaque);
        bool filled = true;
        for (std::size_t r = 0; r < self.m_Windows.size(); ++r) {
            ZqMxFrame* frame = r < data->m_Rows.size() ? data->m_Rows[r].m_CurFrame : nullptr;
            const Window& w = self.m_Windows[r];
            if (frame == nullptr) {
                filled = false;
                continue;
            }
            const ZqMxVideoBufDesc& video = frame->m_Video[0];
            const MxVideoBufPlane& plane = video.m_Planes[0];
            if (video.m_NumLines != w.m_Lines || plane.m_Data == nullptr || plane.m_Stride < std::int32_t(kV210Line)) {
                filled = false;
                continue;
            }
            for (std::int32_t y = 0; y < w.m_Lines; ++y)
                std::memcpy(plane.m_Data + std::size_t(y) * std::size_t(plane.m_Stride),
                            self.m_Picture->data() + std::size_t(w.m_First - 1 + y) * kV210Line, kV210Line);
        }
        std::lock_guard<std::mutex> lock(self.m_Lock);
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

class MxProcessImpl4kWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_Scratch = new PlatformTest::ScratchFolder;
        s_Random = RandomPicture();
        SdiTestSignals::WriteFile(Path("uhd.v210"), s_Random.data(), s_Random.size());
    }
    static void TearDownTestSuite()
    {
        delete s_Scratch;
        s_Scratch = nullptr;
    }
    static std::string Path(const std::string& name) { return (*s_Scratch / name).string(); }
    static std::string CapturePath(std::int32_t group, std::int32_t link)
    {
        return Path("capture" + std::to_string(group) + "-" + std::to_string(link) + ".raw");
    }

    // Ports (1-based): four groups of four inputs receiving the random picture, links 0 to 3 of
    // it in square division (groups 0 and 1) or two-sample interleave (groups 2 and 3); then four
    // groups of four outputs whose captures keep their last two frames.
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
        const std::vector<int> link = CapsOf(ZQAPI_IOCONFIG_IOSTD, 40, kStd1080p25);
        const auto port = [&link](int direction, SimSdiFbPortConfig sdi) {
            SimPortConfig p;
            p.m_Caps = {direction, kSdiCap, kMxCapMatrix2};
            p.m_Caps.insert(p.m_Caps.end(), link.begin(), link.end());
            p.m_SdiFb = std::move(sdi);
            return p;
        };
        for (std::int32_t g = 0; g < kGroups; ++g)
            for (std::int32_t l = 0; l < 4; ++l) {
                SimSdiFbPortConfig in;
                if (!inputs) {
                    d.m_Ports.push_back(port(kInputCap, in));
                    continue;
                }
                in.m_Standard = kStd2160p25;
                in.m_LinkStd = g < 2 ? 1 : 0;
                in.m_Link = l;
                in.m_Picture = Path("uhd.v210");
                in.m_Frames = 8;
                d.m_Ports.push_back(port(kInputCap, in));
            }
        for (std::int32_t g = 0; g < kGroups; ++g)
            for (std::int32_t l = 0; l < 4; ++l) {
                SimSdiFbPortConfig out;
                out.m_Standard = kStd2160p25;
                out.m_Output = true;
                out.m_Capture = CapturePath(g, l);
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

    // A 2160p25 port description of four physical ports from `first` (1-based) on.
    std::unique_ptr<ZqMxPort> Ports(std::int32_t linkStd, std::int32_t first)
    {
        auto port = std::make_unique<ZqMxPort>(ZqVideoStandard{kStd2160p25, 0}, linkStd);
        for (std::int32_t p = first; p < first + 4; ++p)
            EXPECT_EQ(port->AddPort(&m_Card, p), ZQAPI_OK);
        return port;
    }

    static PlatformTest::ScratchFolder* s_Scratch;
    static std::vector<std::uint8_t> s_Random;
    ZqDevice m_Card;
};

PlatformTest::ScratchFolder* MxProcessImpl4kWindows::s_Scratch = nullptr;
std::vector<std::uint8_t> MxProcessImpl4kWindows::s_Random;

TEST_F(MxProcessImpl4kWindows, AReceivedWindowIsThePicturesLinesExactlyWhateverItsFirstLineAndCount)
{
    const std::vector<Window> windows = {
        // Across the middle (the second pair of links holds more lines than the first), one line
        // in the top and one in the bottom half, the bottom half alone, the first and last lines.
        {1, 1000, 200}, {1, 1000, 1}, {1, 1081, 1}, {1, 1500, 100}, {1, 1, 1}, {1, 2160, 1},
        // Both parities of the first line and of the count, one-line windows, the last line.
        {0, 1001, 200}, {0, 1000, 200}, {0, 1001, 199}, {0, 1000, 199}, {0, 1001, 1}, {0, 1000, 1}, {0, 2160, 1},
        // Through an intermediate picture that begins on the window's first line.
        {0, 1000, 200, MX_PXFMT_Y8}, {0, 1000, 1, MX_PXFMT_Y8}, {1, 1000, 200, MX_PXFMT_Y8},
    };
    // A batch goes again on the slower clock when a row fell behind the faster one (no good frame
    // within a number of periods, or frames failed); the batches after it start there.
    std::size_t clock = 0;
    for (const std::vector<Window>& batch : ByDivision(windows)) {
        for (; clock < std::size(kReceiveClocks); ++clock) {
            const std::int32_t slowdown = kReceiveClocks[clock];
            const bool last = clock + 1 == std::size(kReceiveClocks);
            SCOPED_TRACE("clock slowed " + std::to_string(slowdown) + " times");
            if (slowdown != m_Slowdown || !m_Inputs)
                Install(slowdown, true);
            MxProcessImpl process;
            Received seen;
            seen.m_Picture = &s_Random;
            seen.m_Rows.resize(batch.size());
            std::vector<std::unique_ptr<ZqMxPort>> ports;
            std::int32_t row = 0;
            for (std::size_t g = 0; g < batch.size(); ++g) {
                if (batch[g].m_Lines == 0)
                    continue;
                seen.m_Rows[std::size_t(row)].m_Window = batch[g];
                ports.push_back(Ports(batch[g].m_LinkStd, 1 + 4 * std::int32_t(g)));
                ASSERT_EQ(process.AttachRowToInput(row, *ports.back()->Impl()), ZQAPI_OK);
                ASSERT_EQ(process.SetRowConfig(row, WindowRow(batch[g])), ZQAPI_OK) << NameOf(batch[g]);
                ++row;
            }
            seen.m_Rows.resize(std::size_t(row));
            ASSERT_EQ(process.AddCallback(&Received::Callback, &seen), ZQAPI_OK);
            ASSERT_EQ(process.SetEndToEndDelay(kReceiveDelay), ZQAPI_OK);
            ASSERT_EQ(process.Start(), ZQAPI_OK);
            // The first frames come after the delay and a few periods of start-up.
            const bool settled = seen.WaitSettled(slowdown, last ? 0 : 4 * kReceiveDelay);
            EXPECT_EQ(process.Stop(), ZQAPI_OK);
            if (!last && seen.FellBehind()) {
                bool wrong = false;
                for (const Received::Row& r : seen.m_Rows)
                    wrong = wrong || r.m_Wrong > 0;
                if (!wrong)
                    continue;
            }
            EXPECT_TRUE(settled) << "received frames";
            for (const Received::Row& r : seen.m_Rows) {
                SCOPED_TRACE(NameOf(r.m_Window));
                EXPECT_GE(r.m_Good, 1);
                EXPECT_EQ(r.m_Wrong, 0) << "the first difference: " << r.m_FirstWrong;
                EXPECT_EQ(r.m_Failed, 0);
            }
            EXPECT_EQ(process.Counters().m_BuffersLeftBusy, 0);
            break;
        }
    }
    // The card clock the last batch received on (how far the machine's pace made it go).
    RecordProperty("clock_slowdown", kReceiveClocks[std::min(clock, std::size(kReceiveClocks) - 1)]);
}

// A picture divided into its four links (8-bit UYVY each) by the references: FFmpeg's crops of
// the quarters (square division) or tools/pixelconvfixtures (two-sample interleave).
std::vector<std::vector<std::uint8_t>> Divide(const std::string& picture, std::int32_t linkStd, const std::string& dir)
{
    std::vector<std::vector<std::uint8_t>> links;
    if (linkStd == 1) {
        for (std::size_t q = 0; q < 4; ++q) {
            const std::string out = dir + "/q" + std::to_string(q) + ".uyvy";
            if (!Shell("ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt uyvy422 -s 3840x2160 -i '" +
                       picture + "' -vf crop=1920:1080:" + std::to_string(q % 2 * 1920) + ":" +
                       std::to_string(q / 2 * 1080) + " -pix_fmt uyvy422 -f rawvideo '" + out + "'"))
                return {};
            links.push_back(ReadAll(out));
        }
    } else {
        const std::string out = dir + "/links.2si";
        if (!Shell("python3 '" + std::string(QV_SOURCE_DIR) + "/tools/pixelconvfixtures/twosample.py' split 8 3840 2160 '" +
                   picture + "' '" + out + "'"))
            return {};
        const std::vector<std::uint8_t> all = ReadAll(out);
        for (std::size_t k = 0; k < 4 && all.size() == 4 * kLinkBytes; ++k)
            links.emplace_back(all.begin() + std::ptrdiff_t(k * kLinkBytes), all.begin() + std::ptrdiff_t((k + 1) * kLinkBytes));
    }
    for (const std::vector<std::uint8_t>& l : links)
        if (l.size() != kLinkBytes)
            return {};
    return links.size() == 4 ? links : std::vector<std::vector<std::uint8_t>>{};
}

// What a division's links carry of a picture, and of which picture line each link line comes:
// the references divide the picture and a picture whose every sample names its line (the line
// number's low byte in the chroma samples, its high byte plus 16 in the luma ones).
struct Division {
    std::vector<std::vector<std::uint8_t>> m_Links;
    std::vector<std::vector<std::int32_t>> m_SourceLine;  // a link's, 0-based, -1 where unclear

    bool Make(const std::string& picture, std::int32_t linkStd, const std::string& dir)
    {
        m_Links = Divide(picture, linkStd, dir);
        std::vector<std::uint8_t> numbered(kUyvyLine * kRows);
        for (std::size_t y = 0; y < kRows; ++y)
            for (std::size_t i = 0; i < kUyvyLine; ++i)
                numbered[y * kUyvyLine + i] = std::uint8_t(i % 2 == 0 ? y & 0xFF : 16 + (y >> 8));
        const std::string path = dir + "/numbered.uyvy";
        if (m_Links.empty() || !WriteAll(path, numbered))
            return false;
        const std::vector<std::vector<std::uint8_t>> lines = Divide(path, linkStd, dir);
        if (lines.empty())
            return false;
        m_SourceLine.assign(4, std::vector<std::int32_t>(kLinkRows, -1));
        for (std::size_t k = 0; k < 4; ++k)
            for (std::size_t m = 0; m < kLinkRows; ++m) {
                const std::uint8_t* line = lines[k].data() + m * kLinkWidth * 2;
                bool same = true;
                for (std::size_t i = 2; i < kLinkWidth * 2 && same; ++i)
                    same = line[i] == line[i % 2];
                if (same)
                    m_SourceLine[k][m] = std::int32_t(line[0]) | std::int32_t(line[1] - 16) << 8;
            }
        return true;
    }

    // Link `k` of the window's lines of the picture with black around them.
    std::vector<std::uint8_t> LinkOf(const Window& w, std::size_t k) const
    {
        std::vector<std::uint8_t> black(kLinkWidth * 2);
        for (std::size_t i = 0; i < black.size(); ++i)
            black[i] = i % 2 == 0 ? 128 : 16;
        std::vector<std::uint8_t> out = m_Links[k];
        for (std::size_t m = 0; m < kLinkRows; ++m) {
            const std::int32_t line = m_SourceLine[k][m] + 1;
            if (line < w.m_First || line >= w.m_First + w.m_Lines)
                std::memcpy(out.data() + m * kLinkWidth * 2, black.data(), black.size());
        }
        return out;
    }
};

TEST_F(MxProcessImpl4kWindows, ATransmittedWindowGoesOutOnTheLinksAsTheReferencesDivideIt)
{
    if (!Shell("command -v ffmpeg >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1"))
        GTEST_SKIP() << "ffmpeg or python3 is not installed";
    // An 8-bit picture; its v210 form carries the same samples in the upper eight bits.
    ASSERT_TRUE(Shell("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=3840x2160:rate=25 "
                      "-frames:v 1 -pix_fmt uyvy422 -f rawvideo '" +
                      Path("big.uyvy") + "'"));
    const std::vector<std::uint8_t> uyvy = ReadAll(Path("big.uyvy"));
    ASSERT_EQ(uyvy.size(), kUyvyLine * kRows);
    const std::vector<std::uint8_t> v210 = V210OfUyvy8(uyvy);
    Division divisions[2];  // two-sample interleave, square division
    for (std::int32_t linkStd : {0, 1}) {
        ASSERT_TRUE(divisions[linkStd].Make(Path("big.uyvy"), linkStd, s_Scratch->Path().string()));
        // Every link line comes from one picture line, each picture line goes to two links.
        std::vector<std::int32_t> uses(kRows, 0);
        for (const std::vector<std::int32_t>& link : divisions[linkStd].m_SourceLine)
            for (std::int32_t line : link)
                if (line >= 0 && line < std::int32_t(kRows))
                    ++uses[std::size_t(line)];
        EXPECT_EQ(std::count(uses.begin(), uses.end(), 2), std::ptrdiff_t(kRows)) << linkStd;
    }

    const std::vector<Window> windows = {
        // The second pair of links holds more of the window than the first; one line in either
        // half; the bottom half alone.
        {1, 1000, 200}, {1, 1000, 1}, {1, 1081, 1}, {1, 1500, 100},
        // Both parities of the first line and of the count.
        {0, 1001, 200}, {0, 1000, 200}, {0, 1001, 199}, {0, 1000, 199},
        // One-line windows on either pair of links.
        {0, 1001, 1}, {0, 1000, 1},
    };
    // One row a run: a transmitting row holds a frame collection for every period of the delay and
    // a few more (45 MB each: the row's 2160-line picture and the four link pictures it is cut
    // into), and the card a few link frames for each port it plays.
    constexpr std::size_t kRowsPerRun = 1;
    // The attempt (delay and card clock) the runs start from: where a row needed a slower clock
    // to get its frames out in time, the rows after it start there, the machine being no faster
    // for them.
    std::size_t attempt = 0;
    for (std::size_t first = 0; first < windows.size(); first += kRowsPerRun) {
        const std::vector<Window> batch(windows.begin() + std::ptrdiff_t(first),
                                        windows.begin() + std::ptrdiff_t(std::min(first + kRowsPerRun, windows.size())));
        // A machine too slow for the frame rate gets no frame of a row out in time: its captures
        // then hold the black frames the outputs start from, and the run goes again on a slower
        // card clock.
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
                filler.m_Windows = batch;
                std::vector<std::unique_ptr<ZqMxPort>> ports;
                for (std::size_t r = 0; r < batch.size(); ++r) {
                    ports.push_back(Ports(batch[r].m_LinkStd, 1 + 4 * (kGroups + std::int32_t(r))));
                    ASSERT_EQ(process.AttachRowToOutput(std::int32_t(r), *ports.back()->Impl(), 0), ZQAPI_OK);
                    ASSERT_EQ(process.SetRowConfig(std::int32_t(r), WindowRow(batch[r])), ZQAPI_OK) << NameOf(batch[r]);
                }
                ASSERT_EQ(process.AddCallback(&Filler::Callback, &filler), ZQAPI_OK);
                ASSERT_EQ(process.SetEndToEndDelay(delay), ZQAPI_OK);
                ASSERT_EQ(process.Start(), ZQAPI_OK);
                // A callback runs the delay before its frame's period: a few periods more and
                // the first frame filled has played, when it was written in time.
                const bool filled = filler.WaitPast(delay + 4, slowdown);
                EXPECT_EQ(process.Stop(), ZQAPI_OK);
                // Frames that reached an output after their period make the engine start afresh.
                lateFrames = process.Counters().m_FastRecoveries;
                ASSERT_TRUE(filled) << "frames filled";
                EXPECT_EQ(process.Counters().m_BuffersLeftBusy, 0);
                // No split or transfer of a frame failed (a window planned wrong fails them all).
                EXPECT_EQ(process.Counters().m_FailedOutputDmas, 0) << ZqResultToString(process.Counters().m_OutputDmaFailure);
            }
            ReturnFreedMemory();
            // The last two frames each output played, as 8-bit link pictures, and what each link
            // carries of the row's window (made once a row).
            std::vector<std::vector<std::vector<std::vector<std::uint8_t>>>> captures(batch.size());
            std::vector<std::vector<std::vector<std::uint8_t>>> wants(batch.size());
            bool unplayed = false;  // a frame black where its link carries some of the window
            for (std::size_t r = 0; r < batch.size(); ++r)
                for (std::int32_t link = 0; link < 4; ++link) {
                    SCOPED_TRACE(NameOf(batch[r]) + ", link " + std::to_string(link));
                    wants[r].push_back(divisions[batch[r].m_LinkStd].LinkOf(batch[r], std::size_t(link)));
                    captures[r].emplace_back();
                    std::int64_t tenBit = 0;
                    ASSERT_TRUE(CaptureFrames(ReadAll(CapturePath(std::int32_t(r), link)), captures[r].back(), &tenBit));
                    EXPECT_EQ(tenBit, 0) << "words of the active video that are not the 8-bit picture's";
                    ASSERT_EQ(captures[r].back().size(), 2u) << "the last two frames played";
                    const bool wantBlack = IsBlack(wants[r].back());
                    for (const std::vector<std::uint8_t>& f : captures[r].back())
                        unplayed = unplayed || (IsBlack(f) && !wantBlack);
                }
            // Black frames are the buffers the outputs start from (and start again from when the
            // engine starts afresh), when the frames came late; with none late they are a fault.
            if (unplayed && lateFrames > 0 && attempt + 1 < std::size(kOutputAttempts))
                continue;
            for (std::size_t r = 0; r < batch.size(); ++r)
                for (std::size_t link = 0; link < 4; ++link) {
                    SCOPED_TRACE(NameOf(batch[r]) + ", link " + std::to_string(link));
                    const std::vector<std::uint8_t>& want = wants[r][link];
                    for (const std::vector<std::uint8_t>& f : captures[r][link]) {
                        std::size_t line = 0;
                        while (line < kLinkRows && std::memcmp(f.data() + line * kLinkWidth * 2,
                                                               want.data() + line * kLinkWidth * 2, kLinkWidth * 2) == 0)
                            ++line;
                        EXPECT_EQ(line, kLinkRows) << "the first link line that differs"
                                                   << (IsBlack(f) ? " (black, late frames counted: " + std::to_string(lateFrames) + ")" : "");
                    }
                }
            break;
        }
    }
    // The card clock the last rows played on (how far the machine's pace made them go).
    RecordProperty("clock_slowdown", kOutputAttempts[std::min(attempt, std::size(kOutputAttempts) - 1)].m_Slowdown);
}

}  // namespace MxProcessImpl4kWindowsTestLocal
