// Once settled, the DMA-based matrix process allocates nothing from one frame period to the next
// on its own threads (the control and cache threads, the DMA, decode, encode and interrupt
// threads, the callback threads): a counting global operator new, which counts only on the
// threads named "MX ...", watches steady periods, fifty at a time, of rows that move pictures
// both ways on a simulated card. The card's frame clock runs slower than the standard's rate, so that a slow
// build keeps the pace; what is counted does not depend on it.
//
// Set QV_ALLOC_STACKS=1 in a sanitizer build to have the stack of every counted allocation printed
// (the first few of each thread kind).

#include <gtest/gtest.h>

#include "tests/CountingAllocator.h"

#include "Zqapi/matrix/dma/MxProcessImpl.h"
#include "Zqapi/matrix/frame/ZqMxFrame.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/os/IXpDriver.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/matrix/dma/PortCaps.h"
#include "tests/Zqapi/sdi/SdiTestSignals.h"
#include "tests/platform/os/ScratchFolder.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>

#include "tests/SanitizerBuild.h"

#if defined(QV_TEST_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif

namespace MxDmaAllocationTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using namespace Platform::Devices;

constexpr std::int64_t kSerial = 2180000763;
constexpr int kInputCap = 52, kOutputCap = 56, kSdiCap = 99;
constexpr std::int32_t kStd1080i50 = 67;
constexpr std::int32_t kIo1080i50 = 40;
// A per-frame allocation shows in every period of a window; fifty are plenty to see it. A window
// lasts until that many frames went through as well, however many periods a busy machine misses.
constexpr std::int64_t kWindow = 50;
constexpr std::int64_t kWindowFrames = 10;

#if defined(QV_TEST_ASAN) || defined(QV_TEST_TSAN)
constexpr std::int32_t kSlowdown = 16;
#else
constexpr std::int32_t kSlowdown = 2;
#endif

// The engine's threads by the start of their names (a system thread name keeps 15 characters).
constexpr std::array<const char*, 9> kKinds = {"MX Control", "MX cache",         "MX DMA",
                                               "MX Input Decode", "MX Output Encod", "MX Input interr",
                                               "MX Output inter", "MX CbThread",     "MX "};
std::array<std::atomic<std::int64_t>, kKinds.size()> g_byKind{};
// Those made inside driver requests: the simulated driver's and card's side, not the engine's.
std::atomic<std::int64_t> g_inDriver{0};
std::atomic<bool> g_printStacks{false};
thread_local bool t_inFilter = false;

bool CountEngineThread(std::size_t)
{
    if (t_inFilter)
        return false;
    char name[17] = {};
    prctl(PR_GET_NAME, reinterpret_cast<unsigned long>(name), 0, 0, 0);
    if (std::strncmp(name, "MX ", 3) != 0)
        return false;
    if (XpInDriverRequest()) {
        g_inDriver.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    std::size_t kind = 0;
    while (std::strncmp(name, kKinds[kind], std::strlen(kKinds[kind])) != 0)
        ++kind;
    const std::int64_t n = g_byKind[kind].fetch_add(1, std::memory_order_relaxed);
#if defined(QV_TEST_ASAN)
    if (g_printStacks.load(std::memory_order_relaxed) && n < 40) {
        t_inFilter = true;
        __sanitizer_print_stack_trace();
        t_inFilter = false;
    }
#else
    (void)n;
#endif
    return true;
}

std::string ByKind()
{
    std::ostringstream s;
    for (std::size_t k = 0; k < kKinds.size(); ++k)
        if (g_byKind[k].load() != 0)
            s << " \"" << kKinds[k] << "\" " << g_byKind[k].load();
    return s.str();
}

// Counts the periods and the received frames without allocating.
struct Periods {
    std::atomic<std::int64_t> m_Periods{0};
    std::atomic<std::int64_t> m_Received{0};
    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& p = *static_cast<Periods*>(opaque);
        for (const ZqMxRowData& row : data->m_Rows)
            if (row.m_CurFrame != nullptr && row.m_CurFrame->m_Status == 0)
                p.m_Received.fetch_add(1, std::memory_order_relaxed);
        p.m_Periods.fetch_add(1, std::memory_order_release);
    }
    // Waits (at most a minute and a second a period) until n more periods came.
    bool WaitMore(std::int64_t n) const
    {
        const std::int64_t until = m_Periods.load(std::memory_order_acquire) + n;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60 + n);
        while (m_Periods.load(std::memory_order_acquire) < until) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Waits (at most five minutes) until `total` frames were received in all.
    bool WaitReceived(std::int64_t total) const
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (m_Received.load(std::memory_order_acquire) < total) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
};

std::vector<std::uint8_t> MakePicture()
{
    std::vector<std::uint8_t> picture(std::size_t(5120) * 1080);
    std::uint32_t x = 763;
    for (std::size_t i = 0; i < picture.size(); i += 4) {
        std::uint32_t word = 0;
        for (int s = 0; s < 3; ++s) {
            x = x * 1664525u + 1013904223u;
            word |= (4 + (x >> 8) % 1016) << (10 * s);
        }
        std::memcpy(&picture[i], &word, 4);
    }
    return picture;
}

// Ports (1-based): 1 an input with a picture and a tone, 2 an output played into port 3, 3 the
// looped input.
class MxDmaAllocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::vector<std::uint8_t> picture = MakePicture();
        const std::vector<std::int32_t> tone = SdiTestSignals::Tone(48000, 763);
        SdiTestSignals::WriteFile(Path("hd.v210"), picture.data(), picture.size());
        SdiTestSignals::WriteFile(Path("tone.s32"), tone.data(), tone.size() * 4);
        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_TypeNumber = 2172;
        d.m_Serial = kSerial;
        d.m_Card.m_RefClkFrequency = 54000000;
        d.m_Card.m_FrameClockSlowdown = kSlowdown;
        const std::vector<int> hd = MxDmaTest::CapsOf(ZQAPI_IOCONFIG_IOSTD, kIo1080i50, kStd1080i50);
        const auto port = [&hd](std::vector<int> caps, SimSdiFbPortConfig sdi) {
            SimPortConfig p;
            p.m_Caps = std::move(caps);
            p.m_Caps.insert(p.m_Caps.end(), hd.begin(), hd.end());
            p.m_SdiFb = std::move(sdi);
            return p;
        };
        SimSdiFbPortConfig in;
        in.m_Standard = kStd1080i50;
        in.m_Picture = Path("hd.v210");
        in.m_Tone = Path("tone.s32");
        in.m_Frames = 16;
        SimSdiFbPortConfig out;
        out.m_Standard = kStd1080i50;
        out.m_Output = true;
        out.m_Loop = 3;
        out.m_Frames = 16;
        SimSdiFbPortConfig looped;
        looped.m_Standard = kStd1080i50;
        looped.m_Frames = 16;
        d.m_Ports = {port({kInputCap, kSdiCap, kMxCapMatrix2}, in), port({kOutputCap, kSdiCap, kMxCapMatrix2}, out),
                     port({kInputCap, kSdiCap, kMxCapMatrix2}, looped)};
        SimCatalogue c;
        c.m_Devices = {d};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_Card.AttachToSerial(kSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        g_counting = false;
        g_countFilter = nullptr;
        m_Card.Detach();
        SimDevices::Instance().Clear();
    }
    std::string Path(const char* name) const { return (m_Scratch / name).string(); }
    std::unique_ptr<ZqMxPort> Port(std::int32_t number)
    {
        auto port = std::make_unique<ZqMxPort>(ZqVideoStandard{kStd1080i50, 0}, -1);
        EXPECT_EQ(port->AddPort(&m_Card, number, 0), ZQAPI_OK);
        return port;
    }

    PlatformTest::ScratchFolder m_Scratch;
    ZqDevice m_Card;
};

struct Case {
    const char* m_Name;
    bool m_Video;
    bool m_Audio;
};

class MxDmaAllocationRows : public MxDmaAllocation, public ::testing::WithParamInterface<Case> {};

// Row 0 receives port 1 and transmits on port 2; row 1 receives the looped port 3.
TEST_P(MxDmaAllocationRows, SteadyPeriodsAllocateNothingOnTheEnginesThreads)
{
    {
        const Case& c = GetParam();
        ZqMxRowConfig row;
        row.m_Enable = true;
        row.m_VideoEnable = c.m_Video;
        row.m_Video.m_PixelFormat = 16;  // V210
        row.m_Video.m_LineAlignment = 128;
        row.m_AudioEnable = c.m_Audio;
        row.m_AudioTemplate.m_Enable = c.m_Audio;
        MxProcessImpl process;
        Periods periods;
        auto in = Port(1);
        auto out = Port(2);
        auto looped = Port(3);
        ASSERT_EQ(process.AttachRowToInput(0, *in->Impl()), ZQAPI_OK);
        ASSERT_EQ(process.AttachRowToOutput(0, *out->Impl(), 0), ZQAPI_OK);
        ASSERT_EQ(process.AttachRowToInput(1, *looped->Impl()), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(0, row), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(1, row), ZQAPI_OK);
        ASSERT_EQ(process.AddCallback(&Periods::Callback, &periods), ZQAPI_OK);
        ASSERT_EQ(process.Start(), ZQAPI_OK);
        // Settling: the collections, the frames' buffers and every list reach their size. A
        // busy machine may make the run hold more frames at once now and then, and the pool and
        // queues grow to that once: up to eight windows are counted, the last must be clean.
        const bool settled = periods.WaitMore(50);
        g_printStacks = std::getenv("QV_ALLOC_STACKS") != nullptr;
        g_countFilter = &CountEngineThread;
        std::uint64_t allocations = 0;
        std::int64_t built = 0, destroyed = 0, received = 0;
        bool counted = true;
        std::string windows;
        for (int window = 0; settled && counted && window < 8; ++window) {
            for (auto& k : g_byKind)
                k = 0;
            g_allocations = 0;
            g_inDriver = 0;
            std::int64_t built0 = 0, built1 = 0, destroyed0 = 0, destroyed1 = 0;
            const std::int64_t received0 = periods.m_Received.load();
            process.GetCollectionCounts(built0, destroyed0);
            g_counting = true;
            counted = periods.WaitMore(kWindow) && periods.WaitReceived(received0 + kWindowFrames);
            g_counting = false;
            process.GetCollectionCounts(built1, destroyed1);
            allocations = g_allocations.load();
            built = built1 - built0;
            destroyed = destroyed1 - destroyed0;
            received = periods.m_Received.load() - received0;
            windows += " [window " + std::to_string(window + 1) + ": " + std::to_string(allocations) + ByKind() +
                       ", collections built " + std::to_string(built) + " destroyed " +
                       std::to_string(destroyed) + ", in driver requests " +
                       std::to_string(g_inDriver.load()) + "]";
            if (allocations == 0 && built == 0)
                break;
        }
        EXPECT_EQ(process.Stop(), ZQAPI_OK);
        ASSERT_TRUE(settled && counted) << "periods " << periods.m_Periods.load();
        EXPECT_EQ(allocations, 0u) << "allocations in " << kWindow << " periods:" << windows;
        EXPECT_EQ(built, 0) << "frame collections built in the last window";
        EXPECT_EQ(destroyed, 0) << "frame collections destroyed in the last window";
        // The window saw frames come in and go through the conversions, so that its count says
        // something (it lasted until they had, however many periods that took).
        EXPECT_GE(received, kWindowFrames) << "received frames in the last window";
        // For the record: what each window counted, with what the simulated driver and card
        // allocated on the engine's threads inside their requests.
        RecordProperty("windows", windows);
        std::printf("%s:%s\n", c.m_Name, windows.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, MxDmaAllocationRows,
                         ::testing::Values(Case{"Bare", false, false}, Case{"V210", true, false},
                                           Case{"V210Audio", true, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.m_Name); });

}  // namespace MxDmaAllocationTestLocal
