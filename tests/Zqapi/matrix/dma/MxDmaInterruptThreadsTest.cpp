// The interrupt threads on scripted frame channels (a test double of the card's ports, so that
// interrupt times, offsets and detections are exact): frame reports with their counts, times and
// level-B halves, the agreement of the further ports, the rate check, loss of signal and a wrong
// standard reported once each, and a stop that waits for a detection at most 500 ms.

#include <gtest/gtest.h>

#include "Zqapi/matrix/dma/MxDmaThreads.h"
#include "Zqapi/os/IoConfigTable.h"
#include "Zqapi/sdi/ZqVidStdUtilities.h"
#include "tests/Zqapi/matrix/dma/DmaStageFakes.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <thread>

namespace MxDmaInterruptThreadsTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using namespace DmaStageFakes;

constexpr std::int32_t kClock = 54000000;

struct Irq {
    std::int64_t m_Index;
    std::int64_t m_Time;
    std::int64_t m_Counter;
    std::int32_t m_Field = 1;
    std::int64_t m_PrevTime = -1;  // -1: the time of the interrupt before it in the script
};

// A port whose interrupts, interrupt times per buffer and detected standard a test sets. With no
// interrupt scripted a wait times out after a short while.
class ScriptedPort : public FakeChannel {
public:
    explicit ScriptedPort(ZqVideoStandard configured = ZqVideoStandard{67, 0}) : FakeChannel(false, 2172)
    {
        EXPECT_EQ(VidStdToIoStd(configured, -1, m_IoStd, m_IoSub), ZQAPI_OK);
    }
    ZQAPI_RESULT GetRefClockFreq(std::int32_t& f) override
    {
        f = kClock;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT ReadIoConfig(HdIoConfig& c) override
    {
        if (c.m_Group != ZQAPI_IOCONFIG_IOSTD)
            return ZQAPI_E_INVALID_ARG;
        c.m_Value = m_IoStd;
        c.m_SubValue = m_IoSub;
        return m_IoResult;
    }
    ZQAPI_RESULT WaitFrameInterrupt(std::int64_t& index, std::int64_t& prev, std::int64_t& time,
                                    std::int64_t& counter, std::int32_t& field) override
    {
        std::unique_lock<std::mutex> g(m_Lock);
        index = -1;
        if (!m_Wake.wait_for(g, std::chrono::milliseconds(5), [&] { return !m_Irqs.empty(); }))
            return m_IdleResult;
        const Irq irq = m_Irqs.front();
        m_Irqs.pop_front();
        m_Asked.push_back(counter);
        index = irq.m_Index;
        prev = irq.m_PrevTime != -1 ? irq.m_PrevTime : m_LastTime;
        time = irq.m_Time;
        counter = irq.m_Counter;
        field = irq.m_Field;
        m_LastTime = irq.m_Time;
        m_Times[irq.m_Index] = irq.m_Time;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT GetFrameTime(std::int64_t index, std::int64_t& time) override
    {
        std::lock_guard<std::mutex> g(m_Lock);
        const auto it = m_Times.find(index);
        if (it == m_Times.end())
            return ZQAPI_E_NOT_FOUND;
        time = it->second;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT GetVidStd(ZqVideoStandard& vs) override
    {
        std::unique_lock<std::mutex> g(m_Lock);
        ++m_Detections;
        m_Wake.wait(g, [&] { return !m_HoldDetection; });
        vs = m_Detected;
        return m_DetectResult;
    }

    void Push(const Irq& irq)
    {
        std::lock_guard<std::mutex> g(m_Lock);
        m_Irqs.push_back(irq);
        m_Wake.notify_all();
    }
    void SetTime(std::int64_t index, std::int64_t time)
    {
        std::lock_guard<std::mutex> g(m_Lock);
        m_Times[index] = time;
    }
    void SetDetected(ZqVideoStandard vs, ZQAPI_RESULT r = ZQAPI_OK)
    {
        std::lock_guard<std::mutex> g(m_Lock);
        m_Detected = vs;
        m_DetectResult = r;
    }
    void HoldDetection(bool hold)
    {
        std::lock_guard<std::mutex> g(m_Lock);
        m_HoldDetection = hold;
        m_Wake.notify_all();
    }
    int Detections()
    {
        std::lock_guard<std::mutex> g(m_Lock);
        return m_Detections;
    }
    bool Drained()
    {
        std::lock_guard<std::mutex> g(m_Lock);
        return m_Irqs.empty();
    }
    std::vector<std::int64_t> Asked()
    {
        std::lock_guard<std::mutex> g(m_Lock);
        return m_Asked;
    }

    std::int32_t m_IoStd = -1, m_IoSub = -1;
    ZQAPI_RESULT m_IoResult = ZQAPI_OK;
    // What a wait with nothing scripted answers: a time-out has the standard detected, another
    // error only ends the pass.
    ZQAPI_RESULT m_IdleResult = ZQAPI_E_TIMEOUT;

private:
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::deque<Irq> m_Irqs;
    std::map<std::int64_t, std::int64_t> m_Times;
    std::int64_t m_LastTime = -1;
    std::vector<std::int64_t> m_Asked;
    ZqVideoStandard m_Detected{-1, 0};
    ZQAPI_RESULT m_DetectResult = ZQAPI_OK;
    bool m_HoldDetection = false;
    int m_Detections = 0;
};

std::vector<MxCtrlMessage> WaitMessages(FakeHost& host, std::size_t n, int ms = 3000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (host.Messages().size() < n && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return host.Messages();
}

// Lets the thread run until the script is used up and a few more passes have gone by.
void Settle(ScriptedPort& port)
{
    for (int i = 0; i < 1000 && !port.Drained(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
}

constexpr std::int64_t kPeriod25 = kClock / 25;  // 1080i50

// A port that is quiet between its scripted interrupts without timing out.
void Quiet(std::initializer_list<ScriptedPort*> ports)
{
    for (ScriptedPort* p : ports)
        p->m_IdleResult = ZQAPI_E_NOT_STARTED;
}

TEST(InputInterrupt, ReportsEachFrameWithItsCountTimeAndHalf)
{
    FakeHost host;
    ScriptedPort port;
    Quiet({&port});
    MxThreadInpInt thread(host, 7, {&port});
    ASSERT_EQ(thread.Start(MxThreadSettings{}), ZQAPI_OK);
    EXPECT_EQ(thread.ExpectedPeriodUs(), 40000);
    const std::int64_t t0 = 1000 * kPeriod25;
    port.Push({2, t0, 10});
    port.Push({3, t0 + kPeriod25, 11, 2});
    // Two interrupts the card did not raise: the next counts three periods.
    port.Push({6, t0 + 4 * kPeriod25, 14});
    const std::vector<MxCtrlMessage> m = WaitMessages(host, 3);
    thread.Stop();
    ASSERT_EQ(m.size(), 3u);
    struct Want {
        std::int64_t index, time;
        std::int32_t count, field;
    };
    const Want want[] = {{2, t0, 1, 1}, {3, t0 + kPeriod25, 1, 2}, {6, t0 + 4 * kPeriod25, 3, 1}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m[i].m_Type, kMxCtrlInpInterrupt);
        EXPECT_EQ(m[i].m_Index, 7);
        EXPECT_EQ(m[i].m_FrameIndex, want[i].index);
        EXPECT_EQ(m[i].m_Time, want[i].time);
        EXPECT_EQ(m[i].m_Count, want[i].count);
        EXPECT_EQ(m[i].m_Field, want[i].field);
    }
    // The thread asks for the counter it expects next: none at first, then one past the last.
    const std::vector<std::int64_t> asked = port.Asked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], -1);
    EXPECT_EQ(asked[1], 11);
    EXPECT_EQ(asked[2], 12);
    EXPECT_EQ(port.Detections(), 0);
}

TEST(InputInterrupt, CountsAsThirtyTwoBitSteps)
{
    EXPECT_EQ(MxInterruptCount(5, -1), 1);
    EXPECT_EQ(MxInterruptCount(8, 5), 3);
    EXPECT_EQ(MxInterruptCount(0x100000001LL, 0xFFFFFFFFLL), 2);
}

TEST(InputInterrupt, FurtherPortsMustInterruptWithinAHundredTicks)
{
    struct Case {
        std::int64_t offset;
        bool reported;
    };
    for (const Case& k : {Case{100, true}, Case{-100, true}, Case{101, false}, Case{-101, false}}) {
        SCOPED_TRACE(k.offset);
        FakeHost host;
        ScriptedPort main, second, third;
        Quiet({&main, &second, &third});
        MxThreadInpInt thread(host, 0, {&main, &second, &third});
        ASSERT_EQ(thread.Start(MxThreadSettings{}), ZQAPI_OK);
        const std::int64_t t = 500 * kPeriod25;
        second.SetTime(4, t);
        third.SetTime(4, t + k.offset);
        main.Push({4, t, 0});
        Settle(main);
        thread.Stop();
        EXPECT_EQ(host.Messages().size(), k.reported ? 1u : 0u);
    }
}

TEST(InputInterrupt, APortWithoutTheFramesTimeDropsTheReport)
{
    FakeHost host;
    ScriptedPort main, second;
    Quiet({&main, &second});
    MxThreadInpInt thread(host, 0, {&main, &second});
    ASSERT_EQ(thread.Start(MxThreadSettings{}), ZQAPI_OK);
    main.Push({4, 600 * kPeriod25, 0});
    Settle(main);
    thread.Stop();
    EXPECT_TRUE(host.Messages().empty());
}

// A 50 Hz progressive standard: a period of 20,000 us.
ZqVideoStandard Progressive50()
{
    for (std::int32_t code = 50; code < 100; ++code) {
        ZqVidStdFrameProps p;
        const ZqVideoStandard vs{code, 0};
        if (!IsVidStd4k(vs) && ZqSuccess(GetVidStdFrameProps(vs, -1, p)) && p.m_FrameRate == 50.0 &&
            !p.m_IsInterlaced && p.m_NumLines == 1125)
            return vs;
    }
    ADD_FAILURE() << "no 1080p50 code";
    return {};
}

TEST(InputInterrupt, TheRateIsCheckedOverTheLastTenIntervals)
{
    struct Case {
        std::int64_t interval;
        int intervals;
        bool detects;
    };
    // 1,080,000 ticks are 20,000 us; 1,081,081 ticks average 20,020 us, off by more than 5 us.
    // Ten intervals are not checked yet.
    const Case cases[] = {{1080000, 11, false}, {1081081, 11, true}, {1081081, 10, false}, {1080108, 11, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.interval);
        SCOPED_TRACE(k.intervals);
        FakeHost host;
        ScriptedPort port(Progressive50());
        port.SetDetected(Progressive50());
        Quiet({&port});
        MxThreadInpInt thread(host, 0, {&port});
        ASSERT_EQ(thread.Start(MxThreadSettings{}), ZQAPI_OK);
        ASSERT_EQ(thread.ExpectedPeriodUs(), 20000);
        std::int64_t t = 1000 * std::int64_t{kClock};
        for (int i = 0; i <= k.intervals; ++i, t += k.interval)
            port.Push({i % 4, t, i});
        Settle(port);
        thread.Stop();
        EXPECT_EQ(port.Detections() > 0, k.detects);
        // A detection that confirms the standard holds nothing back.
        EXPECT_EQ(host.Messages().size(), std::size_t(k.intervals + 1));
    }
}

TEST(InputInterrupt, LossOfSignalAndAWrongStandardAreReportedOnceEach)
{
    FakeHost host;
    ScriptedPort port;
    MxThreadInpInt thread(host, 2, {&port});
    ASSERT_EQ(thread.Start(MxThreadSettings{}), ZQAPI_OK);
    const auto types = [&] {
        std::vector<std::int32_t> t;
        for (const MxCtrlMessage& m : host.Messages())
            t.push_back(m.m_Type);
        return t;
    };
    const auto waitState = [&](std::int32_t state) {
        for (int i = 0; i < 1500 && thread.ReportState() != state; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(thread.ReportState(), state);
    };
    // No interrupts: detections find nothing; one report however many detections run.
    port.SetDetected(ZqVideoStandard{-1, 0});
    waitState(MxThreadInpInt::kReportNoSignal);
    for (int i = 0; i < 200 && port.Detections() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(port.Detections(), 4);
    // A signal of another standard, still no frames.
    port.SetDetected(ZqVideoStandard{89, 0});
    waitState(MxThreadInpInt::kReportWrongStd);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(types(), (std::vector<std::int32_t>{kMxCtrlInpNoSignal, kMxCtrlInpWrongStd}));
    // The configured standard again: frames come through and the state is back to normal.
    port.SetDetected(ZqVideoStandard{67, 0});
    waitState(MxThreadInpInt::kReportNormal);
    port.Push({1, 900 * kPeriod25, 1});
    Settle(port);
    ASSERT_FALSE(host.Messages().empty());
    EXPECT_EQ(host.Messages().back().m_Type, kMxCtrlInpInterrupt);
    EXPECT_EQ(host.Messages().back().m_FrameIndex, 1);
    // A later loss is reported again.
    port.SetDetected(ZqVideoStandard{-1, 0}, ZQAPI_E_DEVICE);
    waitState(MxThreadInpInt::kReportNoSignal);
    thread.Stop();
    const std::vector<std::int32_t> all = types();
    EXPECT_EQ(std::count(all.begin(), all.end(), kMxCtrlInpNoSignal), 2);
    EXPECT_EQ(std::count(all.begin(), all.end(), kMxCtrlInpWrongStd), 1);
}

TEST(InputInterrupt, StopWaitsForADetectionAtMostHalfASecond)
{
    FakeHost host;
    ScriptedPort port;
    port.HoldDetection(true);
    auto thread = std::make_unique<MxThreadInpInt>(host, 0, std::vector<HdChannel*>{&port});
    ASSERT_EQ(thread->Start(MxThreadSettings{}), ZQAPI_OK);
    for (int i = 0; i < 500 && port.Detections() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(port.Detections(), 1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(thread->Stop(), ZQAPI_OK);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(450));
    EXPECT_LT(took, std::chrono::milliseconds(2000));
    // Only one detection at a time was asked for, and the thread object outlives it.
    EXPECT_EQ(port.Detections(), 1);
    port.HoldDetection(false);
    thread.reset();
}

TEST(InputInterrupt, AStartThatCannotReadThePortCreatesNothing)
{
    FakeHost host;
    ScriptedPort port;
    port.m_IoResult = ZQAPI_E_DEVICE;
    MxThreadInpInt thread(host, 0, {&port});
    EXPECT_EQ(thread.Start(MxThreadSettings{}), ZQAPI_E_DEVICE);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.Stop(), ZQAPI_OK);
    MxThreadInpInt none(host, 0, {});
    EXPECT_EQ(none.Start(MxThreadSettings{}), ZQAPI_E_NOT_ATTACHED);
}

TEST(OutputInterrupt, SendsTheClockAndTellsWhetherThePortsAgreed)
{
    struct Case {
        std::int64_t offset;
        bool inSync;
    };
    for (const Case& k : {Case{20, true}, Case{-20, true}, Case{21, false}, Case{-21, false}}) {
        SCOPED_TRACE(k.offset);
        FakeHost host;
        ScriptedPort main, second;
        MxThreadOutpInt thread(host, {&main, &second});
        ASSERT_EQ(thread.Start(MxThreadSettings{}), ZQAPI_OK);
        const std::int64_t t = 700 * kPeriod25;
        second.SetTime(1, t + k.offset);
        second.SetTime(2, t + kPeriod25);
        main.Push({1, t, 40});
        main.Push({2, t + kPeriod25, 42, 2});
        const std::vector<MxCtrlMessage> m = WaitMessages(host, 2);
        thread.Stop();
        ASSERT_EQ(m.size(), 2u);
        EXPECT_EQ(m[0].m_Type, kMxCtrlHlmClock);
        EXPECT_EQ(m[0].m_FrameIndex, 1);
        EXPECT_EQ(m[0].m_Time, t);
        EXPECT_EQ(m[0].m_Count, 1);
        EXPECT_EQ(m[0].m_PortsInSync, k.inSync);
        EXPECT_EQ(m[1].m_Count, 2);
        EXPECT_EQ(m[1].m_Field, 2);
        EXPECT_TRUE(m[1].m_PortsInSync);
    }
}

}  // namespace MxDmaInterruptThreadsTestLocal
