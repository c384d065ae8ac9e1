// Once settled, nothing on the road of a frame allocates from one frame period to the next: not
// the DMA-based matrix process on its threads (the control and cache threads, the DMA, decode,
// encode and interrupt threads, the callback threads), nor the simulated driver and card below it
// inside the requests those threads make (the request records, their bytes and replies, the
// card's frames and interrupts), nor any other thread of the program. A counting global operator
// new counts on every thread, tells the engine's threads by name and what they allocate inside a
// driver request apart, and watches steady periods of rows that move pictures both ways on a
// simulated card: windows of fifty until one is clean, then (V210) two hundred more. Windows and
// their bounds are counted in the card's frame periods, so that what is asserted holds at any
// pace: a machine that falls behind holds more frames at once for a while and the frame pool
// grows, but never past the process's bound, and a window that allocates builds collections
// while doing so (the frames' buffers are made and prepared when a collection is built). The
// card's frame clock runs slower than the standard's rate, so that enough frames go through.
// Besides the 1080i50 rows, a 2160p25 row of four links each way: its received links combined
// into the frame's picture and the picture split into the transmitted links, frame after frame.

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
#include "tests/Zqapi/matrix/dma/Mx4kTestPictures.h"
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
#include "tests/LegalV210.h"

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
// lasts until that many frames went through as well, however many periods a busy machine misses,
// within ten times its length.
constexpr std::int64_t kWindow = 50;
constexpr std::int64_t kWindowFrames = 10;
constexpr std::int64_t kFramesWithin = 10;

#if defined(QV_TEST_ASAN) || defined(QV_TEST_TSAN)
constexpr std::int32_t kSlowdown = 4;
#else
constexpr std::int32_t kSlowdown = 2;
#endif
// The card's frame period at that pace (1080i50), for the waits that guard against a hang.
constexpr std::chrono::milliseconds kPeriod{40 * kSlowdown};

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

// Counts the callbacks, the card's periods (the process clock's frame number of the latest
// callback, missed periods included) and the received frames without allocating; holds the
// callback while m_Stall is set.
struct Periods {
    std::atomic<std::int64_t> m_Periods{0};
    std::atomic<std::int64_t> m_Clock{-1};
    std::atomic<std::int64_t> m_Received{0};
    std::atomic<bool> m_Stall{false};
    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& p = *static_cast<Periods*>(opaque);
        for (const ZqMxRowData& row : data->m_Rows)
            if (row.m_CurFrame != nullptr && row.m_CurFrame->m_Status == 0)
                p.m_Received.fetch_add(1, std::memory_order_relaxed);
        p.m_Clock.store(data->m_Frame, std::memory_order_relaxed);
        p.m_Periods.fetch_add(1, std::memory_order_release);
        while (p.m_Stall.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Waits until `done` holds or the card's clock is `periods` periods on from now (false). The
    // wall-clock limit only ends a run whose card stopped: ten minutes past the periods' time.
    template <class Done>
    bool WaitUntil(std::int64_t periods, Done done) const
    {
        const std::int64_t until = m_Clock.load(std::memory_order_relaxed) + periods;
        const auto limit = std::chrono::steady_clock::now() + periods * kPeriod + std::chrono::minutes(10);
        while (!done()) {
            if (m_Clock.load(std::memory_order_relaxed) >= until || std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Waits for n more of the card's periods (false when the card stopped).
    bool WaitMore(std::int64_t n) const
    {
        const std::int64_t until = m_Clock.load(std::memory_order_relaxed) + n;
        return WaitUntil(n + 1, [&] { return m_Clock.load(std::memory_order_relaxed) >= until; });
    }
    // Waits until `total` frames were received in all, within `periods` of the card's periods.
    bool WaitReceived(std::int64_t total, std::int64_t periods) const
    {
        return WaitUntil(periods, [&] { return m_Received.load(std::memory_order_acquire) >= total; });
    }
};

std::vector<std::uint8_t> MakePicture()
{
    return QvTest::LegalV210Picture(std::size_t(5120) * 1080, 763);
}

// Ports (1-based): 1 an input with a picture and a tone, 2 an output played into port 3, 3 the
// looped input.
// The simulated PCIe card a case runs on: installed with the case's ports, its frame clock slowed,
// and attached; the scratch folder holds the files its inputs play.
class MxDmaAllocationCard : public ::testing::Test {
protected:
    // A port of the capabilities and those of its I/O standard, playing or taking `sdi`.
    static SimPortConfig PortOf(std::vector<int> caps, const std::vector<int>& standard, SimSdiFbPortConfig sdi)
    {
        SimPortConfig p;
        p.m_Caps = std::move(caps);
        p.m_Caps.insert(p.m_Caps.end(), standard.begin(), standard.end());
        p.m_SdiFb = std::move(sdi);
        return p;
    }
    void Install(std::int32_t slowdown, std::vector<SimPortConfig> ports)
    {
        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_TypeNumber = 2172;
        d.m_Serial = kSerial;
        d.m_Card.m_RefClkFrequency = 54000000;
        d.m_Card.m_FrameClockSlowdown = slowdown;
        d.m_Ports = std::move(ports);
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

    PlatformTest::ScratchFolder m_Scratch;
    ZqDevice m_Card;
};

class MxDmaAllocation : public MxDmaAllocationCard {
protected:
    void SetUp() override
    {
        const std::vector<std::uint8_t> picture = MakePicture();
        const std::vector<std::int32_t> tone = SdiTestSignals::Tone(48000, 763);
        SdiTestSignals::WriteFile(Path("hd.v210"), picture.data(), picture.size());
        SdiTestSignals::WriteFile(Path("tone.s32"), tone.data(), tone.size() * 4);
        const std::vector<int> hd = MxDmaTest::CapsOf(ZQAPI_IOCONFIG_IOSTD, kIo1080i50, kStd1080i50);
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
        Install(m_Slowdown, {PortOf({kInputCap, kSdiCap, kMxCapMatrix2}, hd, in),
                             PortOf({kOutputCap, kSdiCap, kMxCapMatrix2}, hd, out),
                             PortOf({kInputCap, kSdiCap, kMxCapMatrix2}, hd, looped)});
    }
    std::unique_ptr<ZqMxPort> Port(std::int32_t number)
    {
        auto port = std::make_unique<ZqMxPort>(ZqVideoStandard{kStd1080i50, 0}, -1);
        EXPECT_EQ(port->AddPort(&m_Card, number, 0), ZQAPI_OK);
        return port;
    }

    std::int32_t m_Slowdown = kSlowdown;  // set before SetUp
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

// How a started run's steady windows are counted: `m_Window` periods each until one is clean (each
// lasting until `m_Frames` frames were received, within kFramesWithin times its periods), then one
// of `m_Steady` periods when that is longer.
struct WindowPlan {
    std::int64_t m_Window = kWindow;
    std::int64_t m_Frames = kWindowFrames;
    std::int64_t m_Steady = kWindow;
};

// Settles a started run, counts its windows by the plan, stops it and checks what they counted;
// the windows' counts by thread are returned for the record.
std::string ExpectSteadyWindowsClean(MxProcessImpl& process, Periods& periods, const WindowPlan& plan)
{
    // Settling: the collections, the frames' buffers, the driver's request records and every
    // list reach their size. A busy machine may make the run hold more frames at once now and
    // then, and the pools and queues grow to that once: windows are counted until one is
    // clean; then the last window of the case's length must be clean too. A window that
    // builds collections may come again as often as the process's bound on them leaves
    // room for (the pool grows toward it and no further); besides those, up to eight windows
    // in all may allocate while the other lists and the simulated card's pools settle.
    const bool settled = periods.WaitMore(plan.m_Window);
    const std::int64_t bound = process.MaxCollections();
    g_printStacks = std::getenv("QV_ALLOC_STACKS") != nullptr;
    g_countFilter = &CountEveryThread;
    std::string windows;
    int number = 0;
    std::int64_t built = 0, destroyed = 0;
    const auto count = [&](std::int64_t length) {
        Window w;
        for (auto& k : g_byKind)
            k = 0;
        g_allocations = 0;
        g_inDriver = 0;
        std::int64_t built0 = 0, destroyed0 = 0;
        const std::int64_t received0 = periods.m_Received.load();
        process.GetCollectionCounts(built0, destroyed0);
        g_counting = true;
        w.m_Counted = periods.WaitMore(length) &&
                      periods.WaitReceived(received0 + plan.m_Frames, kFramesWithin * length);
        g_counting = false;
        process.GetCollectionCounts(built, destroyed);
        w.m_Allocations = g_allocations.load();
        w.m_InDriver = g_inDriver.load();
        w.m_Built = built - built0;
        w.m_Destroyed = destroyed - destroyed0;
        w.m_Received = periods.m_Received.load() - received0;
        w.m_Text = " [window " + std::to_string(++number) + ", " + std::to_string(length) + " periods: " +
                   std::to_string(w.m_Allocations) + ByKind() + ", of which in driver requests " +
                   std::to_string(w.m_InDriver) + ", collections built " + std::to_string(w.m_Built) +
                   " destroyed " + std::to_string(w.m_Destroyed) + ", received " + std::to_string(w.m_Received) +
                   "]";
        windows += w.m_Text;
        return w;
    };
    // Whether another window may follow an unclean one: the pool within its bound, nothing
    // destroyed, and a window that allocated without building allowed while `others` last.
    bool withinBound = true, noneDestroyed = true;
    const auto again = [&](const Window& w, int& others) {
        withinBound = withinBound && built <= bound;
        noneDestroyed = noneDestroyed && destroyed == 0;
        if (!withinBound || !noneDestroyed || !w.m_Counted || w.Clean())
            return false;
        return w.m_Built > 0 || others-- > 0;
    };
    Window last;
    int others = 8;
    while (settled) {
        last = count(plan.m_Window);
        if (!again(last, others))
            break;
    }
    const bool settledClean = last.m_Counted && last.Clean();
    while (settledClean && withinBound && plan.m_Steady > plan.m_Window) {
        last = count(plan.m_Steady);
        if (!again(last, others))
            break;
    }
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    const MxProcessImpl::RunCounters counters = process.Counters();
    EXPECT_TRUE(settled) << "the card's clock stopped before the run settled";
    EXPECT_TRUE(last.m_Counted) << "no " << plan.m_Frames << " frames received within " << kFramesWithin
                                << " times a window's periods:" << windows;
    if (!settled || !last.m_Counted)
        return windows;
    EXPECT_TRUE(withinBound) << built << " frame collections built, past the bound of " << bound << windows;
    EXPECT_TRUE(noneDestroyed) << destroyed << " frame collections destroyed:" << windows;
    EXPECT_TRUE(settledClean) << "no window of " << plan.m_Window << " periods was clean:" << windows;
    EXPECT_EQ(last.m_Allocations, 0u) << "allocations in the last window:" << windows;
    EXPECT_EQ(last.m_Built, 0) << "frame collections built in the last window";
    EXPECT_EQ(last.m_Destroyed, 0) << "frame collections destroyed in the last window";
    // The window saw frames come in and go through the conversions, so that its count says
    // something (it lasted until they had, however many periods that took).
    EXPECT_GE(last.m_Received, plan.m_Frames) << "received frames in the last window";
    windows += " [collections " + std::to_string(built) + " of at most " + std::to_string(bound) +
               ", frames without one " + std::to_string(counters.m_PoolExhausted) + ", fast recoveries " +
               std::to_string(counters.m_FastRecoveries) + "]";
    return windows;
}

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
        WindowPlan plan;
        plan.m_Steady = c.m_Steady;
        const std::string windows = ExpectSteadyWindowsClean(process, periods, plan);
        // For the record: what each window counted, by thread, and what of it was made inside the
        // simulated driver's and card's requests.
        RecordProperty("windows", windows);
        std::printf("%s:%s\n", c.m_Name, windows.c_str());
    }
}

// A callback that does not return for many periods (the machine stalls its thread) leaves the
// frames of those periods queued for it, each holding its collection: the pool grows to its
// bound and no further, the frames past it go without one (counted), and once the pool is full
// the stalled run allocates nothing. When the callback returns the run goes on with received
// frames. Rows that only receive have no output whose missed tick would clear the queues; rows
// that loop through an output do. The card runs at the standard's rate: the stall is what makes
// the frames late.
struct StallCase {
    const char* m_Name;
    bool m_Loop;  // row 0 also transmits on port 2, looped into port 3 for row 1
};

class MxDmaAllocationStall : public MxDmaAllocation, public ::testing::WithParamInterface<StallCase> {
protected:
    MxDmaAllocationStall() { m_Slowdown = 1; }
};

TEST_P(MxDmaAllocationStall, AStalledCallbackFillsThePoolToItsBoundAndNoFurther)
{
    QV_SKIP_UNLESS_COUNTING_ALLOCATIONS();
    ZqMxRowConfig row;
    row.m_Enable = true;
    MxProcessImpl process;
    Periods periods;
    auto in = Port(1);
    auto out = Port(2);
    auto looped = Port(3);
    ASSERT_EQ(process.AttachRowToInput(0, *in->Impl()), ZQAPI_OK);
    if (GetParam().m_Loop) {
        ASSERT_EQ(process.AttachRowToOutput(0, *out->Impl(), 0), ZQAPI_OK);
        ASSERT_EQ(process.AttachRowToInput(1, *looped->Impl()), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(1, row), ZQAPI_OK);
    }
    ASSERT_EQ(process.SetRowConfig(0, row), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Periods::Callback, &periods), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    const std::int64_t bound = process.MaxCollections();
    const bool started = periods.WaitMore(10);

    // The stall: the pool fills while the frames queue up, then stops growing (checked every 25
    // periods, for at most a thousand); a stretch of the stall after one that built nothing is
    // counted. A starved machine can build nothing in a stretch before the pool is full: a counted
    // stretch that built collections was still filling, and the next quiet one is counted again.
    constexpr auto kStep = 25 * std::chrono::milliseconds(40);
    periods.m_Stall = true;
    const auto collections = [&process] {
        std::int64_t built = 0, destroyed = 0;
        process.GetCollectionCounts(built, destroyed);
        return built;
    };
    g_printStacks = std::getenv("QV_ALLOC_STACKS") != nullptr;
    g_countFilter = &CountEveryThread;
    std::int64_t peak = 0;
    std::int64_t before = collections();
    bool quiet = false, stopped = false;
    std::uint64_t stalledAllocations = 0;
    std::string stalledByKind;
    std::int64_t stalledBuilt = 0;
    for (int step = 0; started && step < 40 && !stopped; ++step) {
        const bool counted = quiet;
        if (counted) {
            for (auto& k : g_byKind)
                k = 0;
            g_allocations = 0;
            g_counting = true;
        }
        std::this_thread::sleep_for(kStep);
        g_counting = false;
        const std::int64_t now = collections();
        peak = std::max(peak, now);
        if (counted) {
            stalledAllocations = g_allocations.load();
            stalledByKind = ByKind();
            stalledBuilt = now - before;
            stopped = stalledBuilt == 0;
        }
        quiet = now == before;
        before = now;
    }
    peak = std::max(peak, collections());
    periods.m_Stall = false;

    // Released, the run goes on: its late frames go, and frames come in again.
    const std::int64_t received0 = periods.m_Received.load();
    const bool resumed = periods.WaitMore(20) && periods.WaitReceived(received0 + 10, 200);
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    const MxProcessImpl::RunCounters counters = process.Counters();
    ASSERT_TRUE(started) << "the card's clock did not run";
    EXPECT_LE(peak, bound) << "frame collections built during the stall";
    EXPECT_LE(collections(), bound) << "frame collections built in all";
    EXPECT_TRUE(stopped) << "the pool was still growing after " << 40 * 25 << " periods of stall: " << before
                         << " collections";
    EXPECT_EQ(stalledAllocations, 0u) << "allocations during the stall, the pool full:" << stalledByKind;
    EXPECT_EQ(stalledBuilt, 0) << "collections built during the stall, the pool full";
    EXPECT_TRUE(resumed) << "the run did not go on after the stall: " << periods.m_Received.load() - received0
                         << " frames received";
    // Without an output, nothing else clears the callbacks' queue: the frames past the bound
    // found the pool full and went without a collection, counted.
    if (!GetParam().m_Loop) {
        EXPECT_GT(counters.m_PoolExhausted, 0) << "frames that found the pool full";
    }
    RecordProperty("collections", std::to_string(peak) + " of at most " + std::to_string(bound) +
                                      ", frames without one " + std::to_string(counters.m_PoolExhausted));
}

INSTANTIATE_TEST_SUITE_P(Rows, MxDmaAllocationStall,
                         ::testing::Values(StallCase{"Receive", false}, StallCase{"Loop", true}),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.m_Name); });

INSTANTIATE_TEST_SUITE_P(Rows, MxDmaAllocationRows,
                         ::testing::Values(Case{"Bare", false, false, kWindow}, Case{"V210", true, false, 200},
                                           Case{"V210Audio", true, true, kWindow}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.m_Name); });

// ---- A 2160-line row ----

// A 2160p25 row on four links each way: ports 1 to 4 receive the links of a 3840 x 2160 picture in
// square division (the combine assembles them into the frame's picture) and ports 5 to 8 transmit
// the frame's picture (the split cuts it into their links). A 2160-line frame takes a sanitized
// build a good part of a second, so the card's clock runs as slowly as the other 2160-line cases';
// a per-frame allocation shows in every frame, so that windows of a few periods see it.
class MxDmaAllocation2160 : public MxDmaAllocationCard {
protected:
    void SetUp() override
    {
        const std::vector<std::uint8_t> picture = Mx4kTest::RandomPicture();
        SdiTestSignals::WriteFile(Path("uhd.v210"), picture.data(), picture.size());
        // Each link is a 1080p25 HD-SDI signal.
        const std::vector<int> link = MxDmaTest::CapsOf(ZQAPI_IOCONFIG_IOSTD, 40, Mx4kTest::kStd1080p25);
        std::vector<SimPortConfig> ports;
        for (std::int32_t l = 0; l < 4; ++l) {
            SimSdiFbPortConfig in;
            in.m_Standard = Mx4kTest::kStd2160p25;
            in.m_LinkStd = 1;
            in.m_Link = l;
            in.m_Picture = Path("uhd.v210");
            in.m_Frames = 8;
            ports.push_back(PortOf({kInputCap, kSdiCap, kMxCapMatrix2}, link, in));
        }
        for (std::int32_t l = 0; l < 4; ++l) {
            SimSdiFbPortConfig out;
            out.m_Standard = Mx4kTest::kStd2160p25;
            out.m_Output = true;
            out.m_Frames = 4;
            ports.push_back(PortOf({kOutputCap, kSdiCap, kMxCapMatrix2}, link, out));
        }
        Install(Mx4kTest::kReceiveSlowdown, std::move(ports));
    }
    void TearDown() override
    {
        MxDmaAllocationCard::TearDown();
        Mx4kTest::ReturnFreedMemory();
    }
    // The 2160p25 port of four physical ports from `first` on, in square division.
    std::unique_ptr<ZqMxPort> Ports(std::int32_t first)
    {
        auto port = std::make_unique<ZqMxPort>(ZqVideoStandard{Mx4kTest::kStd2160p25, 0}, 1);
        for (std::int32_t p = first; p < first + 4; ++p)
            EXPECT_EQ(port->AddPort(&m_Card, p), ZQAPI_OK);
        return port;
    }
};

TEST_F(MxDmaAllocation2160, SteadyPeriodsOfFourLinksEachWayAllocateNothingOnTheRoad)
{
    QV_SKIP_UNLESS_COUNTING_ALLOCATIONS();
    ZqMxRowConfig row;
    row.m_Enable = true;
    row.m_VideoEnable = true;
    row.m_Video.m_PixelFormat = 16;  // V210
    row.m_Video.m_LineAlignment = 128;
    MxProcessImpl process;
    Periods periods;
    auto in = Ports(1);
    auto out = Ports(5);
    ASSERT_EQ(process.AttachRowToInput(0, *in->Impl()), ZQAPI_OK);
    ASSERT_EQ(process.AttachRowToOutput(0, *out->Impl(), 0), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, row), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Periods::Callback, &periods), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    WindowPlan plan;
    plan.m_Window = 10;
    plan.m_Frames = 4;
    plan.m_Steady = 10;
    const std::string windows = ExpectSteadyWindowsClean(process, periods, plan);
    RecordProperty("windows", windows);
    std::printf("2160p25:%s\n", windows.c_str());
}

}  // namespace MxDmaAllocationTestLocal
