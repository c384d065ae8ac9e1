// Once settled, nothing on the road of a frame allocates from one frame period to the next: not
// the DMA-based matrix process on its threads (the control and cache threads, the DMA, decode,
// encode and interrupt threads, the callback threads), nor the simulated driver and card below it
// inside the requests those threads make (the request records, their bytes and replies, the
// card's frames and interrupts), nor any other thread of the program. A counting global operator
// new counts on every thread, tells the engine's threads by name and what they allocate inside a
// driver request apart, and watches steady periods of rows that move pictures both ways on a
// simulated card: windows of fifty until one is clean, then (V210) two hundred more. The card's
// frame clock runs slower than the standard's rate, so that a slow build keeps the pace; what is
// counted does not depend on it.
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

// The engine's threads by the start of their names (a system thread name keeps 15 characters),
// then every other thread.
constexpr std::array<const char*, 10> kKinds = {"MX Control",      "MX cache",        "MX DMA",
                                                "MX Input Decode", "MX Output Encod", "MX Input interr",
                                                "MX Output inter", "MX CbThread",     "MX ",
                                                ""};
constexpr std::size_t kOther = kKinds.size() - 1;
std::array<std::atomic<std::int64_t>, kKinds.size()> g_byKind{};
// Of those, the ones made inside driver requests: the simulated driver's and card's side.
std::atomic<std::int64_t> g_inDriver{0};
// The name of the last thread outside the engine that allocated, for the report.
std::atomic_flag g_otherLock = ATOMIC_FLAG_INIT;
char g_otherName[17] = {};
std::atomic<bool> g_printStacks{false};
thread_local bool t_inFilter = false;

bool CountEveryThread(std::size_t)
{
    if (t_inFilter)
        return false;
    char name[17] = {};
    prctl(PR_GET_NAME, reinterpret_cast<unsigned long>(name), 0, 0, 0);
    std::size_t kind = 0;
    while (std::strncmp(name, kKinds[kind], std::strlen(kKinds[kind])) != 0)
        ++kind;
    if (kind == kOther) {
        while (g_otherLock.test_and_set(std::memory_order_acquire)) {
        }
        std::memcpy(g_otherName, name, sizeof name);
        g_otherLock.clear(std::memory_order_release);
    }
    if (XpInDriverRequest())
        g_inDriver.fetch_add(1, std::memory_order_relaxed);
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
    for (std::size_t k = 0; k < kKinds.size(); ++k) {
        if (g_byKind[k].load() == 0)
            continue;
        if (k == kOther) {
            while (g_otherLock.test_and_set(std::memory_order_acquire)) {
            }
            s << " other threads (last \"" << g_otherName << "\") " << g_byKind[k].load();
            g_otherLock.clear(std::memory_order_release);
        } else {
            s << " \"" << kKinds[k] << "\" " << g_byKind[k].load();
        }
    }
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
    std::int64_t m_Steady;  // periods of the last window, once a window of kWindow was clean
};

class MxDmaAllocationRows : public MxDmaAllocation, public ::testing::WithParamInterface<Case> {};

// What one window of periods counted.
struct Window {
    std::uint64_t m_Allocations = 0;
    std::int64_t m_InDriver = 0, m_Built = 0, m_Destroyed = 0, m_Received = 0;
    bool m_Counted = false;
    std::string m_Text;
    bool Clean() const { return m_Allocations == 0 && m_Built == 0; }
};

// Row 0 receives port 1 and transmits on port 2; row 1 receives the looped port 3.
TEST_P(MxDmaAllocationRows, SteadyPeriodsAllocateNothingOnTheRoad)
{
    QV_SKIP_UNLESS_COUNTING_ALLOCATIONS();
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
        // Settling: the collections, the frames' buffers, the driver's request records and every
        // list reach their size. A busy machine may make the run hold more frames at once now and
        // then, and the pools and queues grow to that once: up to eight windows are counted until
        // one is clean; then the last window of the case's length must be clean too. The
        // collection pool may still grow once in a long window on a busy machine: a window that
        // built a collection is counted again (three in all), one that allocated without is not.
        const bool settled = periods.WaitMore(50);
        g_printStacks = std::getenv("QV_ALLOC_STACKS") != nullptr;
        g_countFilter = &CountEveryThread;
        std::string windows;
        int number = 0;
        const auto count = [&](std::int64_t length) {
            Window w;
            for (auto& k : g_byKind)
                k = 0;
            g_allocations = 0;
            g_inDriver = 0;
            std::int64_t built0 = 0, built1 = 0, destroyed0 = 0, destroyed1 = 0;
            const std::int64_t received0 = periods.m_Received.load();
            process.GetCollectionCounts(built0, destroyed0);
            g_counting = true;
            w.m_Counted = periods.WaitMore(length) && periods.WaitReceived(received0 + kWindowFrames);
            g_counting = false;
            process.GetCollectionCounts(built1, destroyed1);
            w.m_Allocations = g_allocations.load();
            w.m_InDriver = g_inDriver.load();
            w.m_Built = built1 - built0;
            w.m_Destroyed = destroyed1 - destroyed0;
            w.m_Received = periods.m_Received.load() - received0;
            w.m_Text = " [window " + std::to_string(++number) + ", " + std::to_string(length) + " periods: " +
                       std::to_string(w.m_Allocations) + ByKind() + ", of which in driver requests " +
                       std::to_string(w.m_InDriver) + ", collections built " + std::to_string(w.m_Built) +
                       " destroyed " + std::to_string(w.m_Destroyed) + "]";
            windows += w.m_Text;
            return w;
        };
        Window last;
        for (int window = 0; settled && window < 8; ++window) {
            last = count(kWindow);
            if (!last.m_Counted || last.Clean())
                break;
        }
        const bool settledClean = last.m_Counted && last.Clean();
        for (int window = 0; settledClean && c.m_Steady > kWindow && window < 3; ++window) {
            last = count(c.m_Steady);
            if (!last.m_Counted || last.Clean() || last.m_Built == 0)
                break;
        }
        EXPECT_EQ(process.Stop(), ZQAPI_OK);
        ASSERT_TRUE(settled && last.m_Counted) << "periods " << periods.m_Periods.load() << windows;
        EXPECT_TRUE(settledClean) << "no window of " << kWindow << " periods was clean:" << windows;
        EXPECT_EQ(last.m_Allocations, 0u) << "allocations in the last window:" << windows;
        EXPECT_EQ(last.m_Built, 0) << "frame collections built in the last window";
        EXPECT_EQ(last.m_Destroyed, 0) << "frame collections destroyed in the last window";
        // The window saw frames come in and go through the conversions, so that its count says
        // something (it lasted until they had, however many periods that took).
        EXPECT_GE(last.m_Received, kWindowFrames) << "received frames in the last window";
        // For the record: what each window counted, by thread, and what of it was made inside the
        // simulated driver's and card's requests.
        RecordProperty("windows", windows);
        std::printf("%s:%s\n", c.m_Name, windows.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, MxDmaAllocationRows,
                         ::testing::Values(Case{"Bare", false, false, kWindow}, Case{"V210", true, false, 200},
                                           Case{"V210Audio", true, true, kWindow}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.m_Name); });

}  // namespace MxDmaAllocationTestLocal
