// The DMA-based matrix process on a simulated PCIe card in matrix mode: a received row gives the
// port's picture byte for byte (a row with input and output: MxLoopDmaSimTest.cpp); interrupts
// the card drops make the control thread stand in duplicates and empty frames; stopping leaves
// no buffer busy; and the profiling report covers the run.

#include <gtest/gtest.h>

#include "Zqapi/matrix/dma/MxProcessImpl.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/matrix/dma/MxSimCard.h"
#include "tests/Zqapi/matrix/dma/PortCaps.h"
#include "tests/Zqapi/sdi/SdiTestSignals.h"
#include "tests/platform/os/ScratchFolder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>
#include "tests/SanitizerBuild.h"

namespace MxProcessImplSimTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using namespace Platform::Devices;

constexpr std::int64_t kSerial = 2180000761;
constexpr std::size_t kV210Line = 5120;  // 1920 samples
constexpr std::int32_t kStd1080i50 = 67;
constexpr std::int32_t kSlowDelay = 100;

using namespace MxDmaTest;

// What the callbacks saw, per period.
struct Seen {
    struct Period {
        std::int64_t m_Frame = 0;
        std::int32_t m_Skipped = 0;
        std::vector<std::int32_t> m_Status;   // per row
        std::vector<bool> m_Picture;          // per row: the port's picture (stamp aside)
        std::vector<std::int64_t> m_Stamp;    // per row: the stamp read, -1 none
    };
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    const std::vector<std::uint8_t>* m_Reference = nullptr;
    std::vector<Period> m_Periods;
    std::int32_t m_StampRow = -1;  // the row whose frames get the period's number
    std::int32_t m_SleepMs = 0;

    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& seen = *static_cast<Seen*>(opaque);
        Period p;
        p.m_Frame = data->m_Frame;
        p.m_Skipped = data->m_NumSkipped;
        for (std::size_t r = 0; r < data->m_Rows.size(); ++r) {
            ZqMxFrame* f = data->m_Rows[r].m_CurFrame;
            p.m_Status.push_back(f != nullptr ? f->m_Status : -1);
            p.m_Picture.push_back(f != nullptr && f->m_Status == 0 && WeavesInto(*f, *seen.m_Reference, 1080, kV210Line, true));
            p.m_Stamp.push_back(f != nullptr ? ReadFrameStamp(*f, kV210Line) : -1);
            if (f != nullptr && std::int32_t(r) == seen.m_StampRow)
                StampFrame(*f, data->m_Frame, kV210Line);
        }
        if (seen.m_SleepMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(seen.m_SleepMs));
        std::lock_guard<std::mutex> lock(seen.m_Lock);
        seen.m_Periods.push_back(std::move(p));
        seen.m_Changed.notify_all();
    }
    bool WaitFor(const std::function<bool()>& done, int seconds = 60)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, std::chrono::seconds(seconds), done);
    }
    std::vector<Period> Copy()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Periods;
    }
};

class MxProcessImplSim : public SimCardFixture<> {
protected:
    static void SetUpTestSuite()
    {
        s_Scratch = new PlatformTest::ScratchFolder;
        s_Picture = LegalPicture(kV210Line, 1080, 761);
        s_Tone = SdiTestSignals::Tone(48000, 761);
        SdiTestSignals::WriteFile(Path("hd.v210"), s_Picture.data(), s_Picture.size());
        SdiTestSignals::WriteFile(Path("tone.s32"), s_Tone.data(), s_Tone.size() * 4);
    }
    static void TearDownTestSuite()
    {
        delete s_Scratch;
        s_Scratch = nullptr;
    }
    static std::string Path(const char* name) { return (*s_Scratch / name).string(); }

    // Ports (1-based): 1 a 1080i50 input with the picture and tone, 2 a 1080i50 output played
    // into a capture and into port 3, 3 the looped input, 4 an input port without the matrix
    // capability.
    void SetUp() override
    {
        SimDeviceConfig d = PcieCard(kSerial, ClockSlowdown());
        const std::vector<int> hd = CapsOf(ZQAPI_IOCONFIG_IOSTD, 40, kStd1080i50);
        const auto port = [&hd](std::vector<int> caps, SimSdiFbPortConfig sdi) { return SdiPort(std::move(caps), hd, std::move(sdi)); };
        SimSdiFbPortConfig in;
        in.m_Standard = kStd1080i50;
        in.m_Picture = Path("hd.v210");
        in.m_Tone = Path("tone.s32");
        in.m_Frames = 32;
        SimSdiFbPortConfig out;
        out.m_Standard = kStd1080i50;
        out.m_Output = true;
        out.m_Capture = Path("capture.raw");
        out.m_CaptureLast = 4;  // no case here reads it; long runs must not fill the disk
        out.m_Loop = 3;
        out.m_Frames = 16;
        SimSdiFbPortConfig looped;
        looped.m_Standard = kStd1080i50;
        looped.m_Frames = 16;
        d.m_Ports = {port({kInputCap, kSdiCap, kMxCapMatrix2}, in), port({kOutputCap, kSdiCap, kMxCapMatrix2}, out),
                     port({kInputCap, kSdiCap, kMxCapMatrix2}, looped), port({kInputCap, kSdiCap}, in),
                     port({kInputCap, kSdiCap, kMxCapMatrix2}, in)};
        InstallCard(d);
    }
    // How many times slower than the standard's rate the card's frame clock runs.
    virtual std::int32_t ClockSlowdown() const { return 1; }

    std::unique_ptr<ZqMxPort> Port(std::int32_t number, std::int32_t weight = 0)
    {
        auto port = std::make_unique<ZqMxPort>(ZqVideoStandard{kStd1080i50, 0}, -1);
        EXPECT_EQ(port->AddPort(&m_Card, number, weight), ZQAPI_OK);
        return port;
    }

    static PlatformTest::ScratchFolder* s_Scratch;
    static std::vector<std::uint8_t> s_Picture;
    static std::vector<std::int32_t> s_Tone;
};

PlatformTest::ScratchFolder* MxProcessImplSim::s_Scratch = nullptr;
std::vector<std::uint8_t> MxProcessImplSim::s_Picture;
std::vector<std::int32_t> MxProcessImplSim::s_Tone;

// The same card on a slowed frame clock, for cases that count what each period brought: a busy
// machine that delivers the clocking input's interrupt late would otherwise put stand-ins where
// the case expects received frames.
class MxProcessImplSimSlowClock : public MxProcessImplSim {
protected:
    std::int32_t ClockSlowdown() const override { return kSlowClock; }
};

TEST_F(MxProcessImplSim, A1080i50InputRowInV210GivesThePortsPictureByteForByte)
{
    MxProcessImpl process;
    Seen seen;
    seen.m_Reference = &s_Picture;
    auto port = Port(1);
    ASSERT_EQ(process.AttachRowToInput(0, *port->Impl()), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, V210Row()), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
    // Taking a 1080-line frame in takes several periods in a sanitized build (dozens under the
    // thread sanitizer): a delay that leaves room for that.
    ASSERT_EQ(process.SetEndToEndDelay(kSlowDelay), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    EXPECT_TRUE(process.IsStarted());
    const bool got = seen.WaitFor([&] {
        std::int32_t good = 0;
        for (const Seen::Period& p : seen.m_Periods)
            good += p.m_Picture[0] ? 1 : 0;
        return good >= 3;
    });
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    EXPECT_FALSE(process.IsStarted());
    EXPECT_TRUE(got) << "received frames equal to the port's picture";

    const std::vector<Seen::Period> periods = seen.Copy();
    ASSERT_FALSE(periods.empty());
    std::int32_t received = 0;
    for (std::size_t i = 0; i < periods.size(); ++i) {
        const Seen::Period& p = periods[i];
        // A received frame is the port's picture; the others stand in for a period without one.
        if (p.m_Status[0] == 0) {
            EXPECT_TRUE(p.m_Picture[0]) << "period " << p.m_Frame;
        } else {
            EXPECT_TRUE(p.m_Status[0] == 3 || p.m_Status[0] == 4) << p.m_Status[0];
        }
        received += p.m_Status[0] == 0 ? 1 : 0;
        if (i > 0) {
            // Frame numbers run on, jumping over the periods passed over and the clocks missed.
            EXPECT_GE(p.m_Frame, periods[i - 1].m_Frame + 1 + p.m_Skipped);
        }
    }
    EXPECT_GE(received, 3);
    EXPECT_EQ(process.Delay(), kSlowDelay);
    EXPECT_EQ(process.ClockMasterInput(), 0);
    EXPECT_EQ(process.ClockMasterOutput(), -1);
    const MxProcessImpl::RunCounters counters = process.Counters();
    EXPECT_EQ(counters.m_BuffersLeftBusy, 0);
    EXPECT_EQ(counters.m_FailedTakes, 0);
    EXPECT_FALSE(counters.m_UnknownMessage);

    const std::string report = process.ProfilingReport();
    EXPECT_NE(report.find("== Config: #rows=1, #phases=1, delay=100\n"), std::string::npos) << report;
    EXPECT_NE(report.find("IN-DMA"), std::string::npos) << report;
    EXPECT_NE(report.find("DECODE"), std::string::npos) << report;
    EXPECT_EQ(report.find("ENCODE"), std::string::npos) << report;
}

}  // namespace MxProcessImplSimTestLocal

namespace MxProcessImplSimTestLocal {

// A row that asks for nothing but the frame: its transfers and decode are empty, so the
// schedule follows the card's interrupts alone.
ZqMxRowConfig BareRow()
{
    ZqMxRowConfig row;
    row.m_Enable = true;
    return row;
}

// The statuses row `row` showed, period by period, from the first period at or after `from`.
std::vector<std::int32_t> StatusesFrom(const std::vector<Seen::Period>& periods, std::size_t row, std::int64_t from)
{
    std::vector<std::int32_t> out;
    for (const Seen::Period& p : periods)
        if (p.m_Frame >= from)
            out.push_back(p.m_Status[row]);
    return out;
}

// Waits until `n` periods after `from` have reached the callback.
bool WaitPeriods(Seen& seen, std::int64_t from, std::size_t n)
{
    return seen.WaitFor([&] {
        std::size_t k = 0;
        for (const Seen::Period& p : seen.m_Periods)
            k += p.m_Frame >= from ? 1 : 0;
        return k >= n;
    });
}

// Waits until the first `rows` rows have received frames for five periods in a row.
bool WaitSettled(Seen& seen, std::size_t rows)
{
    return seen.WaitFor([&] {
        int run = 0;
        for (const Seen::Period& p : seen.m_Periods) {
            bool received = true;
            for (std::size_t r = 0; r < rows; ++r)
                received = received && r < p.m_Status.size() && p.m_Status[r] == 0;
            run = received ? run + 1 : 0;
        }
        return run >= 5;
    });
}

// Slower still, for the case that asks the clocking input to lose nothing while another input
// loses its interrupts: a machine that stalls the process for less than a period of this clock
// delivers the interrupts late but keeps every period's.
class MxProcessImplSimSlowerClock : public MxProcessImplSim {
protected:
    std::int32_t ClockSlowdown() const override
    {
#if defined(QV_TEST_ASAN) || defined(QV_TEST_TSAN)
        return 16;
#else
        return 8;
#endif
    }
};

// Input 0 (port 1) clocks the process; input 1 (port 5) loses two interrupts. The first missed
// period is stood in for by a duplicate of the last received frame, the second by an empty
// frame; the interrupt that then counts three starts the input's recovery, which queues empty
// frames until an interrupt finds the input idle, when received frames come again. The clocking
// row never misses a period.
TEST_F(MxProcessImplSimSlowerClock, MissedInterruptsGiveADuplicateThenEmptyFramesAndTheInputRecovers)
{
    MxProcessImpl process;
    Seen seen;
    seen.m_Reference = &s_Picture;
    auto master = Port(1, 9);
    auto other = Port(5, 1);
    ASSERT_EQ(process.AttachRowToInput(0, *master->Impl()), ZQAPI_OK);
    ASSERT_EQ(process.AttachRowToInput(1, *other->Impl()), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, BareRow()), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(1, BareRow()), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    ASSERT_EQ(process.ClockMasterInput(), 0);
    // The clocking input never misses a period, unless the machine delivers its interrupts late:
    // such a window shows stand-ins on that row too, and the input loses its interrupts again
    // once the rows settled anew (at most five times).
    std::int64_t before = 0;
    std::vector<Seen::Period> periods;
    bool clean = false, got = true;
    for (int attempt = 0; attempt < 5 && !clean && got; ++attempt) {
        // Settled: both rows received for five periods in a row.
        got = WaitSettled(seen, 2);
        if (!got)
            break;
        before = seen.Copy().back().m_Frame;
        SimSdiIrqShape shape;
        shape.m_Drop = 2;
        got = SimDevices::Instance().ShapeSdiInterrupts(kSerial, 4, shape) && WaitPeriods(seen, before + 1, 40);
        periods = seen.Copy();
        clean = true;
        for (std::size_t i = 1; i < periods.size(); ++i)
            if (periods[i].m_Frame > before)
                clean = clean && periods[i].m_Status[0] == 0 && periods[i].m_Frame == periods[i - 1].m_Frame + 1;
    }
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    ASSERT_TRUE(got) << "the rows settled, and 40 periods came after the lost interrupts";

    const std::vector<std::int32_t> other1 = StatusesFrom(periods, 1, before + 1);
    // The first period the input missed: a duplicate; the next: an empty frame; then empty
    // frames of the recovery; received frames come back and stay.
    const auto firstMiss = std::find_if(other1.begin(), other1.end(), [](std::int32_t s) { return s != 0; });
    ASSERT_NE(firstMiss, other1.end()) << "the lost interrupts showed";
    EXPECT_EQ(*firstMiss, 3) << "a duplicate first";
    ASSERT_NE(firstMiss + 1, other1.end());
    EXPECT_EQ(*(firstMiss + 1), 4) << "then an empty frame";
    auto back = std::find(firstMiss, other1.end(), 0);
    ASSERT_NE(back, other1.end()) << "received frames come back";
    // In between only stand-ins: the recovery's empty frames, and duplicates where a slow
    // machine delivers an interrupt later than the clock's input half looks for it.
    for (auto it = firstMiss + 2; it != back; ++it)
        EXPECT_TRUE(*it == 4 || *it == 3) << *it;
    ASSERT_GE(other1.end() - back, 10);
    // And stay: the last ten periods are received frames, but for a stand-in where a busy machine
    // delivered an interrupt late (a duplicate, or the empty frames of the recovery it starts).
    const auto lastTen = other1.end() - 10;
    EXPECT_GE(std::count(lastTen, other1.end(), 0), 8) << "and stay";
    EXPECT_TRUE(std::all_of(lastTen, other1.end(), [](std::int32_t s) { return s == 0 || s == 3 || s == 4; }));
    // The clocking input lost nothing: one period after the other.
    for (const std::int32_t s : StatusesFrom(periods, 0, before + 1))
        EXPECT_EQ(s, 0);
    for (std::size_t i = 1; i < periods.size(); ++i) {
        if (periods[i].m_Frame > before) {
            EXPECT_EQ(periods[i].m_Frame, periods[i - 1].m_Frame + 1);
        }
    }
    const MxProcessImpl::RunCounters counters = process.Counters();
    EXPECT_GE(counters.m_Duplicates, 1);
    EXPECT_GE(counters.m_PreProcRecoveries, 1);
    EXPECT_EQ(counters.m_BuffersLeftBusy, 0);
}

// The only input clocks the process and goes silent for three periods: the control thread puts
// in a clock of its own one period after the last one, so that the callbacks keep one period
// after the other; the input's own frames come back after its recovery.
TEST_F(MxProcessImplSim, ASilentClockingInputIsReplacedByFakeClocks)
{
    MxProcessImpl process;
    Seen seen;
    seen.m_Reference = &s_Picture;
    auto port = Port(1);
    ASSERT_EQ(process.AttachRowToInput(0, *port->Impl()), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, BareRow()), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    ASSERT_TRUE(WaitSettled(seen, 1));
    const std::int64_t before = seen.Copy().back().m_Frame;
    SimSdiIrqShape shape;
    shape.m_Drop = 3;
    ASSERT_TRUE(SimDevices::Instance().ShapeSdiInterrupts(kSerial, 0, shape));
    const bool got = WaitPeriods(seen, before + 1, 25);
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    ASSERT_TRUE(got);
    const MxProcessImpl::RunCounters counters = process.Counters();
    EXPECT_GE(counters.m_FakeClocks, 1);
    const std::vector<Seen::Period> periods = seen.Copy();
    const std::vector<std::int32_t> statuses = StatusesFrom(periods, 0, before + 1);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), 4), statuses.end()) << "empty frames for the silence";
    EXPECT_EQ(statuses.back(), 0) << "received frames again";
    for (std::size_t i = 1; i < periods.size(); ++i) {
        if (periods[i].m_Frame > before) {
            EXPECT_GT(periods[i].m_Frame, periods[i - 1].m_Frame);
        }
    }
    EXPECT_EQ(counters.m_BuffersLeftBusy, 0);
}

}  // namespace MxProcessImplSimTestLocal

namespace MxProcessImplSimTestLocal {

// The clocking input's interrupt comes 0.6 periods late once: that clock is 1.6 periods after the
// one before and counts one missed period, so the callbacks' frame numbers jump by 2; the next
// interrupt, 0.4 periods after it, is too soon and clocks nothing.
TEST_F(MxProcessImplSim, ALateClockCountsAMissedPeriodAndOneTooSoonIsIgnored)
{
    MxProcessImpl process;
    Seen seen;
    seen.m_Reference = &s_Picture;
    auto port = Port(1);
    ASSERT_EQ(process.AttachRowToInput(0, *port->Impl()), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, BareRow()), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    ASSERT_TRUE(WaitSettled(seen, 1));
    const std::int64_t before = seen.Copy().back().m_Frame;
    const MxProcessImpl::RunCounters early = process.Counters();
    SimSdiIrqShape shape;
    shape.m_DelayTicks = 2160000 * 6 / 10;
    shape.m_DelayCount = 1;
    ASSERT_TRUE(SimDevices::Instance().ShapeSdiInterrupts(kSerial, 0, shape));
    const bool got = WaitPeriods(seen, before + 1, 15);
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    ASSERT_TRUE(got);
    const MxProcessImpl::RunCounters counters = process.Counters();
    EXPECT_GE(counters.m_IgnoredClocks - early.m_IgnoredClocks, 1) << "the clock 0.4 periods after the late one";
    EXPECT_GE(counters.m_MissedClocks - early.m_MissedClocks, 1) << "the late clock";
    const std::vector<Seen::Period> periods = seen.Copy();
    bool jumped = false;
    for (std::size_t i = 1; i < periods.size(); ++i)
        if (periods[i].m_Frame > before && periods[i].m_Skipped == 0 &&
            periods[i].m_Frame - periods[i - 1].m_Frame >= 2)
            jumped = true;
    EXPECT_TRUE(jumped) << "the user's frame numbers jump over the missed period";
}

// A control message of a type nothing posts ends the control thread, releasing what it held;
// the process then stops as usual.
TEST_F(MxProcessImplSim, AnUnknownMessageEndsTheControlThread)
{
    MxProcessImpl process;
    Seen seen;
    seen.m_Reference = &s_Picture;
    auto port = Port(1);
    ASSERT_EQ(process.AttachRowToInput(0, *port->Impl()), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, BareRow()), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    ASSERT_TRUE(seen.WaitFor([&] { return seen.m_Periods.size() >= 3; }));
    MxCtrlMessage strange;
    strange.m_Type = 42;
    process.PostCtrlMessage(strange);
    // No period reaches the callbacks any more.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::size_t seenThen = seen.Copy().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(seen.Copy().size(), seenThen);
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    EXPECT_FALSE(process.IsStarted());
    const MxProcessImpl::RunCounters counters = process.Counters();
    EXPECT_TRUE(counters.m_UnknownMessage);
    EXPECT_EQ(counters.m_BuffersLeftBusy, 0);
}

}  // namespace MxProcessImplSimTestLocal

namespace MxProcessImplSimTestLocal {

// A started process refuses a second start and runs on; one stop ends the run, after which it
// starts again.
TEST_F(MxProcessImplSim, ASecondStartIsRefusedWhileTheFirstRuns)
{
    MxProcessImpl process;
    Seen seen;
    seen.m_Reference = &s_Picture;
    auto port = Port(1);
    ASSERT_EQ(process.AttachRowToInput(0, *port->Impl()), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, BareRow()), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    ASSERT_TRUE(seen.WaitFor([&] { return seen.m_Periods.size() >= 2; }));
    EXPECT_EQ(process.Start(), ZQAPI_E_STARTED);
    EXPECT_TRUE(process.IsStarted());
    const std::size_t then = seen.Copy().size();
    EXPECT_TRUE(seen.WaitFor([&] { return seen.m_Periods.size() >= then + 2; })) << "the first run goes on";
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    EXPECT_FALSE(process.IsStarted());
    EXPECT_EQ(process.Counters().m_BuffersLeftBusy, 0);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    const std::size_t again = seen.Copy().size();
    EXPECT_TRUE(seen.WaitFor([&] { return seen.m_Periods.size() >= again + 2; }));
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
}

}  // namespace MxProcessImplSimTestLocal

namespace MxProcessImplSimTestLocal {

// Once the run has settled, its frame collections come back when their frames are released and
// are taken again: 50 periods in a row build none, and none is ever destroyed. (The row asks for
// the frame alone, so that the schedule follows the card's interrupts in any build.) The pool
// grows only when the run holds more collections at once than ever before, which a busy machine
// may make it do now and then: up to eight windows of 50 periods are tried, and what the whole
// run built stays within the cache's places.
TEST_F(MxProcessImplSimSlowClock, ASteadyRunBuildsNoFrameCollection)
{
    // The callbacks' target outlives the process that calls it, whichever assertion ends the case.
    Seen seen;
    MxProcessImpl process;
    seen.m_Reference = &s_Picture;
    auto in = Port(1);
    auto out = Port(2);
    ASSERT_EQ(process.AttachRowToInput(0, *in->Impl()), ZQAPI_OK);
    ASSERT_EQ(process.AttachRowToOutput(0, *out->Impl(), 0), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, BareRow()), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    if (!WaitSettled(seen, 1)) {
        // The control thread writes the counters: they are read once it has stopped.
        EXPECT_EQ(process.Stop(), ZQAPI_OK);
        const MxProcessImpl::RunCounters counters = process.Counters();
        FAIL() << "not settled: dropped " << counters.m_DroppedFrames << ", written over " << counters.m_RewrittenFrames
               << ", recoveries " << counters.m_PreProcRecoveries << " and " << counters.m_FastRecoveries;
    }
    ASSERT_TRUE(WaitPeriods(seen, seen.Copy().back().m_Frame + 1, 20));
    std::int64_t before = 0, destroyed = 0, after = 0;
    std::vector<std::int64_t> windows;
    bool got = true;
    for (int window = 0; got && window < 8; ++window) {
        process.GetCollectionCounts(before, destroyed);
        got = WaitPeriods(seen, seen.Copy().back().m_Frame + 1, 50);
        process.GetCollectionCounts(after, destroyed);
        windows.push_back(after - before);
        if (after == before)
            break;
    }
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    ASSERT_TRUE(got);
    EXPECT_EQ(windows.back(), 0) << "collections built in 50 steady periods, window " << windows.size();
    EXPECT_EQ(destroyed, 0) << "collections destroyed while the run lasted";
    EXPECT_LE(after, 2 * MxFrameCollCacheRecord::kPlaces) << "collections the run built (two kinds)";
    EXPECT_EQ(process.Counters().m_FailedTakes, 0);
}

}  // namespace MxProcessImplSimTestLocal
