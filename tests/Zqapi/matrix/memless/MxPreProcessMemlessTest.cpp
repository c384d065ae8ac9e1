// The memoryless input stage driven through the memoryless process on the SDI receive port of a
// simulated second-generation device: a 1080i50 row in V210 gives the port's picture byte for
// byte, the ring holds the frames zero-copy video needs, the worker count is bounded; and, on the
// stage alone, the frame numbering of the frame events (a count that goes back, time-outs that
// take no part), the HLM clock of a clock-master stage and the refusals of Init and StartStage.

#include <gtest/gtest.h>

#include "Zqapi/device/ZqBb2Device.h"
#include "Zqapi/matrix/memless/MxMemlessFrames.h"
#include "Zqapi/matrix/memless/MxPreProcessMemless.h"
#include "Zqapi/matrix/memless/MxProcessMemless.h"
#include "tests/Zqapi/matrix/memless/MxStallingInput.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/LegalV210.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace MxPreProcessMemlessTestLocal {

using namespace Zqapi;
using MxMemlessTest::StallingInput;
using MxMemlessTest::StallingProcess;
namespace fs = std::filesystem;

constexpr std::int64_t kSerial = 2178000075;
constexpr std::size_t kV210Line = 5120;  // 1920 pixels

// A v210 picture of legal 10-bit samples (4 to 1019), different on every line.
std::vector<std::uint8_t> MakePicture()
{
    return QvTest::LegalV210Picture(kV210Line * 1080, 75);
}

class MxMemlessSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qvmxpreXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        m_Picture = MakePicture();
        std::ofstream(m_Dir / "p.v210", std::ios::binary)
            .write(reinterpret_cast<const char*>(m_Picture.data()), std::streamsize(m_Picture.size()));
        const std::string xml = "<catalogue>\n  <device family=\"bb2\" type=\"2178\" serial=\"" + std::to_string(kSerial) +
                                "\"><bb2 version=\"6.5.0\"/>\n    <port><sdi standard=\"67\" picture=\"" +
                                (m_Dir / "p.v210").string() + "\"/></port>\n  </device>\n</catalogue>\n";
        Platform::Devices::SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(xml, catalogue, error)) << error;
        Platform::Devices::SimDevices::Instance().Install(catalogue);
        ASSERT_EQ(m_Device.AttachToSerial(kSerial), ZQAPI_OK);
        m_Port = std::make_unique<ZqMxPort>(ZqVideoStandard{67, 0}, -1);
        ASSERT_EQ(m_Port->AddPort(&m_Device, 1), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Port.reset();
        m_Device.Detach();
        Platform::Devices::SimDevices::Instance().Clear();
        std::error_code ignored;
        fs::remove_all(m_Dir, ignored);
    }

    static ZqMxRowConfig V210Row()
    {
        ZqMxRowConfig row;
        row.m_Enable = true;
        row.m_VideoEnable = true;
        row.m_Video.m_PixelFormat = 16;
        row.m_Video.m_Weave = true;
        row.m_Video.m_LineAlignment = 128;
        return row;
    }

    fs::path m_Dir;
    std::vector<std::uint8_t> m_Picture;
    ZqDevice m_Device;
    std::unique_ptr<ZqMxPort> m_Port;
};

// What the callbacks saw.
struct Seen {
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    const std::vector<std::uint8_t>* m_Picture = nullptr;
    std::vector<std::int64_t> m_Numbers;
    std::int32_t m_Good = 0;  // frames whose woven picture equals the port's
    std::int32_t m_Wrong = 0; // frames with data that differs

    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& seen = *static_cast<Seen*>(opaque);
        const ZqMxFrame* frame = data->m_Rows.empty() ? nullptr : data->m_Rows[0].m_CurFrame;
        bool good = false, wrong = false;
        if (frame != nullptr && frame->m_Status == 0 && frame->m_VideoEnabled && frame->m_FrameViewEnabled) {
            const MxVideoBufPlane& plane = frame->m_FrameView.m_Planes[0];
            good = frame->m_FrameView.m_NumLines == 1080 && plane.m_Data != nullptr && plane.m_Stride >= std::int32_t(kV210Line);
            for (std::size_t y = 0; good && y < 1080; ++y)
                good = std::memcmp(plane.m_Data + y * std::size_t(plane.m_Stride), seen.m_Picture->data() + y * kV210Line,
                                   kV210Line) == 0;
            wrong = !good;
        }
        std::lock_guard<std::mutex> lock(seen.m_Lock);
        seen.m_Numbers.push_back(data->m_Frame);
        seen.m_Good += good;
        seen.m_Wrong += wrong;
        seen.m_Changed.notify_all();
    }
    bool WaitGood(std::int32_t count)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_Good >= count; });
    }
};

TEST_F(MxMemlessSim, A1080i50RowInV210GivesThePortsPictureByteForByte)
{
    MxProcessMemless process;
    Seen seen;
    seen.m_Picture = &m_Picture;
    ASSERT_EQ(process.AttachRowToInput(0, *m_Port->Impl()), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, V210Row()), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    const bool got = seen.WaitGood(4);
    auto* stage = static_cast<MxPreProcessMemless*>(process.GetInputStage(0));
    ASSERT_NE(stage, nullptr);
    const std::vector<std::string> workers = stage->GetPool().WorkerNames();
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    EXPECT_TRUE(got) << "woven frames equal to the picture";
    EXPECT_EQ(seen.m_Wrong, 0) << "no frame carries another picture";
    EXPECT_EQ(workers, std::vector<std::string>{"MxPreProc Worker_1"}) << "one worker by default for 1080i";
    // One callback per frame number, in order.
    for (std::size_t i = 1; i < seen.m_Numbers.size(); ++i)
        EXPECT_GT(seen.m_Numbers[i], seen.m_Numbers[i - 1]);
    ASSERT_FALSE(seen.m_Numbers.empty());
    EXPECT_GE(seen.m_Numbers.front(), 0);

    // The counters stay after the stop: the report has the row's input stage and the phase.
    const std::string report = process.FormatProfilingReport();
    EXPECT_NE(report.find("== Configuration: #rows=1, #phases=1, delay=3\n"), std::string::npos) << report;
    EXPECT_NE(report.find("PREPROC"), std::string::npos) << report;
    EXPECT_NE(report.find("PHASE-0"), std::string::npos) << report;
}

// A process that was started and stopped starts again on the same rows and receives the picture
// again (the channel's ring of the first run goes when the next run configures its own).
TEST_F(MxMemlessSim, AStoppedProcessStartsAgain)
{
    MxProcessMemless process;
    ASSERT_EQ(process.AttachRowToInput(0, *m_Port->Impl()), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, V210Row()), ZQAPI_OK);
    Seen seen;
    seen.m_Picture = &m_Picture;
    ASSERT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
    for (int run = 1; run <= 2; ++run) {
        const std::int32_t before = seen.m_Good;
        ASSERT_EQ(process.Start(), ZQAPI_OK) << "run " << run;
        EXPECT_TRUE(seen.WaitGood(before + 2)) << "run " << run;
        EXPECT_EQ(process.Stop(), ZQAPI_OK) << "run " << run;
    }
    EXPECT_EQ(seen.m_Wrong, 0);
}

TEST_F(MxMemlessSim, TheRingHoldsTheFramesZeroCopyVideoKeepsAndWorkerCountsAreBounded)
{
    struct Case {
        bool zeroCopy;
        std::int32_t delay;
        std::int32_t frames;  // the ring's frames
        std::int32_t workers;
        std::size_t running;
    };
    for (const Case& c : {Case{true, 6, 7, 0, 1}, Case{true, 3, 5, 1000, MxThreadPool::kMaxWorkers},
                          Case{false, 6, 5, -7, 1}, Case{false, 3, 5, 3, 3}}) {
        SCOPED_TRACE(std::to_string(c.delay) + (c.zeroCopy ? " zero copy" : "") + " workers " + std::to_string(c.workers));
        MxProcessMemless process;
        Seen seen;
        seen.m_Picture = &m_Picture;
        ZqMxRowConfig row;
        row.m_Enable = true;
        row.m_VideoEnable = true;
        row.m_Video.m_PixelFormat = c.zeroCopy ? 1 : 16;
        row.m_VideoZeroCopy = c.zeroCopy;
        MxProcessOptions options;
        options.m_NumWorkers = c.workers;
        ASSERT_EQ(process.AttachRowToInput(0, *m_Port->Impl()), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(0, row), ZQAPI_OK);
        ASSERT_EQ(process.SetEndToEndDelay(c.delay), ZQAPI_OK);
        ASSERT_EQ(process.SetOptions(options), ZQAPI_OK);
        ASSERT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
        ASSERT_EQ(process.Start(), ZQAPI_OK);
        {
            std::unique_lock<std::mutex> lock(seen.m_Lock);
            seen.m_Changed.wait_for(lock, std::chrono::seconds(60), [&] { return !seen.m_Numbers.empty(); });
        }
        auto* stage = static_cast<MxPreProcessMemless*>(process.GetInputStage(0));
        ASSERT_NE(stage, nullptr);
        const std::size_t running = stage->GetPool().NumWorkers();
        MxChannelMemlessRx& channel = stage->GetChannel();
        const std::int64_t frameBytes =
            channel.GetHeaderBytes() + std::int64_t(channel.GetNumLines()) * channel.GetLineLayout()->m_LineBytes;
        const std::int64_t ring = channel.GetPal()->GetRingSize();
        EXPECT_EQ(process.Stop(), ZQAPI_OK);
        EXPECT_FALSE(seen.m_Numbers.empty()) << "frames arrive";
        EXPECT_EQ(running, c.running);
        EXPECT_EQ(ring, ComputeDmaBufferSize(c.frames, frameBytes));
    }
}

// ---- a reader that falls behind ----

constexpr std::int64_t kNoEnd = std::numeric_limits<std::int64_t>::max();

// Every callback: its frame's number and whether the frame held the port's picture, passed
// without data (its status) or was skipped over.
struct Delivered {
    std::int64_t m_Number = 0;
    std::int32_t m_Status = 0;
    bool m_Good = false;
    std::int32_t m_Skipped = 0;
};
struct Deliveries {
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    const std::vector<std::uint8_t>* m_Picture = nullptr;
    std::vector<Delivered> m_All;

    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& seen = *static_cast<Deliveries*>(opaque);
        const ZqMxFrame* frame = data->m_Rows.empty() ? nullptr : data->m_Rows[0].m_CurFrame;
        Delivered d;
        d.m_Number = data->m_Frame;
        d.m_Skipped = data->m_NumSkipped;
        d.m_Status = frame != nullptr ? frame->m_Status : -1;
        if (frame != nullptr && frame->m_Status == 0 && frame->m_VideoEnabled && frame->m_FrameViewEnabled) {
            const MxVideoBufPlane& plane = frame->m_FrameView.m_Planes[0];
            d.m_Good = frame->m_FrameView.m_NumLines == 1080 && plane.m_Data != nullptr &&
                       plane.m_Stride >= std::int32_t(kV210Line);
            for (std::size_t y = 0; d.m_Good && y < 1080; ++y)
                d.m_Good = std::memcmp(plane.m_Data + y * std::size_t(plane.m_Stride),
                                       seen.m_Picture->data() + y * kV210Line, kV210Line) == 0;
        }
        std::lock_guard<std::mutex> lock(seen.m_Lock);
        seen.m_All.push_back(d);
        seen.m_Changed.notify_all();
    }
    // What came of the frames numbered from `from` to before `to`: every frame lost among them
    // as the callbacks show it (frames passed without data and numbers skipped), and the good
    // frames after the last loss. The ring still holds good frames when a stall ends, so the
    // loss shows only after them; a callback that fell behind skips numbers too, before or
    // after the device's loss.
    struct AfterLoss {
        std::int32_t m_Lost = 0;
        std::int32_t m_Good = 0;
    };
    static AfterLoss Since(const std::vector<Delivered>& all, std::int64_t from, std::int64_t to)
    {
        AfterLoss a;
        for (const Delivered& d : all) {
            if (d.m_Number < from || d.m_Number >= to)
                continue;
            const std::int32_t lost = (d.m_Status != 0) + std::max(d.m_Skipped, 0);
            if (lost > 0) {
                a.m_Lost += lost;
                a.m_Good = 0;
            }
            if (d.m_Status == 0 && d.m_Good)
                ++a.m_Good;
        }
        return a;
    }
    template <class Pred>
    bool WaitFor(Pred pred, int seconds)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, std::chrono::seconds(seconds), [&] { return pred(m_All); });
    }
};

// Each time the reader fell so far behind that the device's ring overflowed, frames were lost:
// the frames after it show the loss (frames passed without data, numbers skipped), and then the
// row gives the port's picture again, every time; the process never gets a frame number twice
// or out of order, and its numbers count every frame the device counted from the first.
TEST_F(MxMemlessSim, TheInputGivesThePictureAgainAfterEveryOverflow)
{
    constexpr std::size_t kStalls = 3;
    StallingProcess process;
    Deliveries seen;
    seen.m_Picture = &m_Picture;
    ASSERT_EQ(process.AttachRowToInput(0, *m_Port->Impl()), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, V210Row()), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Deliveries::Callback, &seen), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    StallingInput* input = process.Input();
    ASSERT_NE(input, nullptr);
    // The next stall once the row showed the last one's loss and gave good frames after it.
    bool recovered = seen.WaitFor([](const std::vector<Delivered>& all) { return all.size() >= 4; }, 120);
    std::vector<Deliveries::AfterLoss> after;
    for (std::size_t i = 0; i < kStalls && recovered; ++i) {
        input->Stall();
        Deliveries::AfterLoss last;
        recovered = seen.WaitFor(
            [&](const std::vector<Delivered>& all) {
                const std::vector<std::int64_t> stalls = input->Stalls();
                if (stalls.size() != i + 1)
                    return false;
                last = Deliveries::Since(all, stalls.back(), kNoEnd);
                return last.m_Lost >= 4 && last.m_Good >= 3;
            },
            120);
        after.push_back(last);
    }
    const std::vector<std::int64_t> stalls = input->Stalls();
    const std::int32_t overflowed = input->Overflowed();
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    std::lock_guard<std::mutex> lock(seen.m_Lock);
    const std::vector<Delivered>& all = seen.m_All;
    std::int32_t without = 0, wrong = 0;
    for (const Delivered& d : all) {
        without += d.m_Status != 0;
        wrong += d.m_Status == 0 && !d.m_Good;
    }
    // A frame handed on with data holds the port's whole picture: a frame torn by the overflow
    // is marked, never passed on as good.
    EXPECT_EQ(wrong, 0) << "frames with data that are not the picture";
    EXPECT_TRUE(recovered) << stalls.size() << " stalls, " << all.size() << " callbacks, " << without
                           << " frames without data, the last numbered " << (all.empty() ? -1 : all.back().m_Number);
    EXPECT_EQ(stalls.size(), kStalls);
    EXPECT_EQ(overflowed, std::int32_t(stalls.size())) << "the device counted a ring's worth of frames and more in each stall";
    for (std::size_t i = 0; i < after.size() && i < stalls.size(); ++i) {
        SCOPED_TRACE("overflow " + std::to_string(i + 1) + " at frame " + std::to_string(stalls[i]));
        std::string seenThen;
        for (const Delivered& d : all)
            if (d.m_Number >= stalls[i] - 2 && d.m_Number < stalls[i] + 40)
                seenThen += " " + std::to_string(d.m_Number) + "/" + std::to_string(d.m_Status) + (d.m_Good ? "g" : "") +
                            (d.m_Skipped != 0 ? "+" + std::to_string(d.m_Skipped) : "");
        // The device dropped four frames at least, each one marked or counted, and the picture
        // came again after the last of them.
        EXPECT_GE(after[i].m_Lost, 4) << "frames passed without data and numbers skipped; number/status:" << seenThen;
        EXPECT_GE(after[i].m_Good, 3) << "the picture again; number/status:" << seenThen;
    }
    for (std::size_t i = 1; i < all.size(); ++i)
        ASSERT_GT(all[i].m_Number, all[i - 1].m_Number) << "callback " << i;
}

TEST(MxProcessMemless, DefaultWorkersFourFor2160LinesElseOne)
{
    MxProcessMemless process;
    EXPECT_EQ(process.GetDefaultNumWorkers(ZqVideoStandard{50, 0}), 4);
    EXPECT_EQ(process.GetDefaultNumWorkers(ZqVideoStandard{66, 0}), 4);
    EXPECT_EQ(process.GetDefaultNumWorkers(ZqVideoStandard{67, 0}), 1);
    EXPECT_EQ(process.GetDefaultNumWorkers(ZqVideoStandard{-1, 0}), 1);
}

// ---- the stage on its own ----

// A process that records the HLM clock its stage posts.
class ClockProcess : public MxProcessMemless {
public:
    ZQAPI_RESULT PostHlmClock(std::int64_t refFrame, const ZqTimeOfDay& time) override
    {
        m_Clocks.push_back(refFrame);
        return MxProcessMemless::PostHlmClock(refFrame, time);
    }
    std::vector<std::int64_t> m_Clocks;
};

class TestStage : public MxPreProcessMemless {
public:
    using MxPreProcessMemless::MxPreProcessMemless;
    // An event as the stage thread gets it.
    void Event(bool locked, std::int32_t second, std::int64_t count, bool timedOut = false)
    {
        PreProcMsgEx e;
        e.m_TimedOut = timedOut;
        e.m_Locked = locked;
        e.m_Second = timedOut ? -1 : second;
        e.m_Value = timedOut ? -1 : std::int32_t(count & 0xFFFF);
        e.m_FrameNumber = timedOut ? -1 : count;
        OnFormatEvent(e);
    }
    using MxPreProcessMemless::NoteDeviceCount;
    using MxPreProcessMemless::OnRowRestart;
    void SetClockMaster(bool master) { m_ClockMaster = master; }
};

TEST_F(MxMemlessSim, FrameNumbersFollowTheCountAndTimeOutsTakeNoPart)
{
    ClockProcess process;
    TestStage stage(process);
    ASSERT_EQ(stage.AttachPort(process, 0, *m_Port->Impl()), ZQAPI_OK);
    // Unlocked frame starts: each ends a frame and numbers the next r + 1.
    struct Step {
        const char* what;
        bool timedOut;
        std::int64_t count;
        std::int64_t base, next;
    };
    const Step steps[] = {
        {"first event", false, 1000, 1000, 1},
        {"three frames later", false, 1003, 1000, 4},
        {"a time-out", true, -1, 1000, 4},
        {"the next count after the time-out", false, 1004, 1000, 5},
        {"the count goes back", false, 998, 998 - 5, 6},
        {"and on from there", false, 999, 998 - 5, 7},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        stage.Event(false, 0, s.count, s.timedOut);
        EXPECT_EQ(stage.GetCounterBase(), s.base);
        EXPECT_EQ(stage.GetFrameNumber(), s.next);
        EXPECT_FALSE(stage.IsSynced());
    }
    EXPECT_TRUE(process.m_Clocks.empty()) << "not the clock master";
    stage.Detach();
}

// The row's output restarted and takes the callbacks' frames from a later number: the input
// numbers what it receives from there on, the channel's counts and the header it expects keeping
// their relation to the numbers; an earlier number, or a clock-master input, changes nothing.
TEST_F(MxMemlessSim, AnOutputRestartMovesTheInputsNumberingOn)
{
    struct Step {
        const char* what;
        std::int64_t restart;  // -1: a frame event of this count instead
        std::int64_t count;
        std::int64_t base, next;
    };
    const Step steps[] = {
        {"first event", -1, 1000, 1000, 1},
        {"three frames later", -1, 1003, 1000, 4},
        {"the output restarts for frame 20", 20, 0, 984, 20},
        {"the next count", -1, 1004, 984, 21},
        {"a restart for a frame already passed", 12, 0, 984, 21},
        {"and on", -1, 1005, 984, 22},
    };
    for (const bool master : {false, true}) {
        SCOPED_TRACE(master ? "clock master" : "not the clock master");
        ClockProcess process;
        TestStage stage(process);
        ASSERT_EQ(stage.AttachPort(process, 0, *m_Port->Impl()), ZQAPI_OK);
        stage.SetClockMaster(master);
        std::int64_t shift = 0;    // of the clock master's numbers: none
        std::int64_t header = -1;  // the channel's count of the next frame
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            if (s.restart >= 0)
                stage.OnRowRestart(s.restart);
            else
                stage.Event(false, 0, s.count);
            if (master) {
                EXPECT_EQ(stage.GetCounterBase(), 1000);
                EXPECT_EQ(stage.GetFrameNumber(), s.count == 0 ? shift : s.count - 1000 + 1);
                shift = stage.GetFrameNumber();
            } else {
                EXPECT_EQ(stage.GetCounterBase(), s.base);
                EXPECT_EQ(stage.GetFrameNumber(), s.next);
                // The header expected next is the channel's count for the next frame.
                if (s.count != 0)
                    header = s.count + 1;
                EXPECT_EQ(stage.GetCounterBase() + stage.GetFrameNumber(), header);
            }
        }
        stage.Detach();
    }
}

// A stage that fell behind the device (its events of later frames still wait for it) is told
// the output restarted: the device's next frame takes the first number, wherever the stage reads,
// and what the stage reads before it comes numbered below; the header it expects stays.
TEST_F(MxMemlessSim, AnOutputRestartNumbersTheDevicesNextFrameWhereverTheStageReads)
{
    ClockProcess process;
    TestStage stage(process);
    ASSERT_EQ(stage.AttachPort(process, 0, *m_Port->Impl()), ZQAPI_OK);
    stage.Event(false, 0, 1000);
    stage.Event(false, 0, 1003);
    stage.NoteDeviceCount(1010);
    EXPECT_EQ(stage.GetDeviceNextFrame(), 11) << "the device's count, not where the stage reads";
    stage.OnRowRestart(20);
    EXPECT_EQ(stage.GetDeviceNextFrame(), 20);
    EXPECT_EQ(stage.GetCounterBase(), 1011 - 20);
    EXPECT_EQ(stage.GetFrameNumber(), 4 + 20 - 11) << "the frame the stage reads next, before the device's";
    EXPECT_EQ(stage.GetCounterBase() + stage.GetFrameNumber(), 1004) << "the header expected next";
    stage.OnRowRestart(15);
    EXPECT_EQ(stage.GetDeviceNextFrame(), 20) << "a restart for a frame already passed changes nothing";
    stage.Event(false, 0, 1011);
    EXPECT_EQ(stage.GetFrameNumber(), 21) << "the device's frame 1011 was numbered 20";
    stage.Detach();
}

// Before the first counted event the restart sets the first frame's number.
TEST_F(MxMemlessSim, ARestartBeforeTheFirstEventNumbersTheFirstFrame)
{
    ClockProcess process;
    TestStage stage(process);
    ASSERT_EQ(stage.AttachPort(process, 0, *m_Port->Impl()), ZQAPI_OK);
    stage.OnRowRestart(9);
    stage.Event(false, 0, 500);
    EXPECT_EQ(stage.GetCounterBase(), 491);
    EXPECT_EQ(stage.GetFrameNumber(), 10);
    stage.Detach();
}

// A stage out of sync handles an event of the last frame only after the next frame came (its
// thread ran late): that frame's header stays, and the start event of that frame syncs on it.
TEST_F(MxMemlessSim, ALateEventKeepsTheNextFramesHeaderForTheSync)
{
    ClockProcess process;
    TestStage stage(process);
    ASSERT_EQ(stage.AttachPort(process, 0, *m_Port->Impl()), ZQAPI_OK);
    MxChannelMemlessRx& channel = stage.GetChannel();
    ASSERT_EQ(channel.Configure(stage.GetVidStd(), 5), ZQAPI_OK);
    ASSERT_EQ(channel.Run(0), ZQAPI_OK);
    const std::int64_t lines = channel.GetNumLines();
    auto waitLines = [&](std::int64_t n) {
        const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (channel.GetNumLinesAvailable() < n && std::chrono::steady_clock::now() < cap)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return channel.GetNumLinesAvailable() >= n;
    };
    // Out of sync, everything received dropped: the ring's read position is where the device
    // writes its next frame.
    ASSERT_TRUE(waitLines(1));
    stage.Event(false, 0, 0);
    ASSERT_FALSE(stage.IsSynced());
    // The next frame comes whole.
    ASSERT_TRUE(waitLines(lines));
    std::int64_t header = -1;
    ZqTimeOfDay time;
    ASSERT_EQ(channel.ReadFrameHeader(header, time, true), ZQAPI_OK) << "a frame header at the read position";
    // The quarter event of the frame before, then the start event of this one.
    stage.Event(true, 3, header - 1);
    EXPECT_FALSE(stage.IsSynced());
    stage.Event(true, 0, header);
    EXPECT_TRUE(stage.IsSynced()) << "synced on frame " << header;
    EXPECT_EQ(stage.GetCounterBase() + stage.GetFrameNumber(), header) << "the header expected next is that frame's";
    channel.Stop();
    stage.Detach();
}

TEST_F(MxMemlessSim, AClockMasterPostsTheClockOnlyForSecondValue2)
{
    ClockProcess process;
    ASSERT_EQ(process.SetEndToEndDelay(4), ZQAPI_OK);
    TestStage stage(process);
    ASSERT_EQ(stage.AttachPort(process, 0, *m_Port->Impl()), ZQAPI_OK);
    stage.SetClockMaster(true);
    stage.Event(false, 0, 10);
    stage.Event(false, 1, 11);
    stage.Event(false, 2, 12);
    stage.Event(false, 3, 12);
    stage.Event(false, 0, 0, true);
    EXPECT_EQ(process.m_Clocks, std::vector<std::int64_t>{12 - 10 - 4});
    stage.Detach();
}

// A process that hands its stage frames of a small cache and records each frame it gets back:
// its number and status.
class FrameProcess : public MxProcessMemless {
public:
    FrameProcess()
    {
        auto* config = new MxRowConfig(ZqMxRowConfig{});
        EXPECT_EQ(m_Cache.Init(config, 0, MxVidStdPropsSdi(ZqVideoStandard{67, 0}, -1), 3, 1), ZQAPI_OK);
        config->Release();
    }
    IMxPipelineFrame* GetFrame(std::int32_t, std::int64_t frameNumber, bool black) override
    {
        return m_Cache.Get(frameNumber, black);
    }
    ZQAPI_RESULT PostInputFrame(std::int32_t, IMxPipelineFrame* frame) override
    {
        const IMxFrame* f = MxMemlessPipelineFrame::FrameOf(frame);
        m_Posted.push_back({frame->GetFrameNumber(), f != nullptr ? f->m_Status : -1});
        frame->Release();
        return ZQAPI_OK;
    }
    struct Posted {
        std::int64_t number;
        std::int32_t status;
        bool operator==(const Posted&) const = default;
    };
    std::vector<Posted> m_Posted;
    MxMemlessFrameCache m_Cache;
};

// Unlocked frame starts hand on the frame that passed, marked with what the channel receives
// (here nothing: 5), and number the next r + 1; an unlocked event of
// another second value hands nothing on. A locked frame start whose header search finds nothing
// hands the frame on marked as without data (4).
TEST_F(MxMemlessSim, FramesThatPassWithoutDataAreHandedOnMarked)
{
    FrameProcess process;
    TestStage stage(process);
    ASSERT_EQ(stage.AttachPort(process, 0, *m_Port->Impl()), ZQAPI_OK);
    stage.Event(false, 0, 500);  // the first: no frame yet, one is started as frame 1
    EXPECT_TRUE(process.m_Posted.empty());
    EXPECT_EQ(stage.GetFrameNumber(), 1);
    stage.Event(false, 1, 500);
    EXPECT_TRUE(process.m_Posted.empty()) << "not a frame start";
    stage.Event(false, 0, 501);
    ASSERT_EQ(process.m_Posted.size(), 1u);
    EXPECT_EQ(process.m_Posted[0].number, 0) << "started before the numbering moved on";
    const std::int32_t code = process.m_Posted[0].status;
    EXPECT_EQ(code, MxPreProcessMemless::kStatusNoSignal) << "a channel not running detects nothing";
    EXPECT_EQ(stage.GetFrameNumber(), 2);
    stage.Event(false, 0, 504);
    ASSERT_EQ(process.m_Posted.size(), 2u);
    EXPECT_EQ(process.m_Posted[1].status, code);
    EXPECT_EQ(stage.GetFrameNumber(), 5) << "r + 1 of count 504";
    EXPECT_FALSE(stage.IsSynced());
    // Locked, nothing received to sync to: the frame goes on without data and sync stays lost.
    stage.Event(true, 0, 505);
    ASSERT_EQ(process.m_Posted.size(), 3u);
    EXPECT_EQ(process.m_Posted[2].status, MxPreProcessMemless::kStatusNoData);
    EXPECT_FALSE(stage.IsSynced());
    for (std::size_t i = 1; i < process.m_Posted.size(); ++i)
        EXPECT_GT(process.m_Posted[i].number, process.m_Posted[i - 1].number) << "numbers only go up";
    stage.Detach();
}

TEST_F(MxMemlessSim, InitAndStartStageRefusals)
{
    MxProcessMemless process;
    TestStage stage(process);
    EXPECT_EQ(stage.Init(1, 1), ZQAPI_E_NOT_ATTACHED);
    EXPECT_EQ(stage.AttachPort(process, 0, MxPortImpl()), ZQAPI_E_NOT_ATTACHED) << "an empty port list";
    ASSERT_EQ(stage.AttachPort(process, 0, *m_Port->Impl()), ZQAPI_OK);
    EXPECT_TRUE(stage.GetVidStd().IsValid()) << "the description's standard";
    EXPECT_EQ(stage.StartStage(MxThreadSettings()), ZQAPI_E_STATE) << "before Init";
    EXPECT_EQ(stage.Init(1, 0), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(stage.Init(1, -1), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(stage.Init(1, 1), ZQAPI_OK);
    EXPECT_EQ(stage.Init(1, 1), ZQAPI_E_STATE) << "twice";
    EXPECT_EQ(stage.StopStage(), ZQAPI_OK);
    EXPECT_EQ(stage.Deinit(), ZQAPI_OK);
    EXPECT_EQ(stage.GetStageState(), 0);
    EXPECT_EQ(stage.Detach(), ZQAPI_OK);
    EXPECT_FALSE(stage.GetVidStd().IsValid());
    EXPECT_TRUE(stage.GetPort().m_Ports.empty());
    EXPECT_EQ(stage.Init(1, 1), ZQAPI_E_NOT_ATTACHED) << "detached";
}

// ---- the frame caches as the pipeline sees them ----

TEST(MxMemlessFrameCache, HandsOutItsFramesOfBothKindsAndTakesThemBack)
{
    MxMemlessFrameCache cache;
    auto* config = new MxRowConfig(ZqMxRowConfig{});
    const MxVidStdPropsSdi standard(ZqVideoStandard{67, 0}, -1);
    ASSERT_EQ(cache.Init(config, 3, standard, 3, 2), ZQAPI_OK);
    config->Release();
    std::vector<IMxPipelineFrame*> ordinary, black;
    while (IMxPipelineFrame* f = cache.Get(40 + std::int64_t(ordinary.size()), false))
        ordinary.push_back(f);
    while (IMxPipelineFrame* f = cache.Get(7, true))
        black.push_back(f);
    ASSERT_EQ(ordinary.size(), 3u);
    ASSERT_EQ(black.size(), 2u);
    for (std::size_t i = 0; i < ordinary.size(); ++i) {
        EXPECT_EQ(ordinary[i]->GetRow(), 3);
        EXPECT_EQ(ordinary[i]->GetFrameNumber(), 40 + std::int64_t(i));
        EXPECT_EQ(MxMemlessPipelineFrame::FrameOf(ordinary[i])->m_FrameNumber, 40 + std::int64_t(i));
    }
    // A second reference keeps the frame out until both are gone.
    ordinary[0]->AddRef();
    ordinary[0]->Release();
    EXPECT_EQ(cache.Get(1, false), nullptr);
    ordinary[0]->Release();
    IMxPipelineFrame* again = cache.Get(50, false);
    ASSERT_EQ(again, ordinary[0]) << "the same frame, with the same handle";
    EXPECT_EQ(again->GetFrameNumber(), 50);
    again->Release();
    for (std::size_t i = 1; i < ordinary.size(); ++i)
        ordinary[i]->Release();
    for (IMxPipelineFrame* f : black)
        f->Release();
    cache.Reset();
    EXPECT_EQ(cache.Get(1, false), nullptr);
}

}  // namespace MxPreProcessMemlessTestLocal
