// The control thread's schedule driven step by step: the process runs on simulated ports, but its
// interrupt, DMA, decode and encode threads are stand-ins, so that the test posts every input
// interrupt and clock itself, with exact times, sets the reference clock the control thread
// reads, and completes each transfer, decode and encode at once or when it chooses. Between
// steps the test waits until the control thread has handled everything and waits for messages
// again, and reads the schedule's state there.
//
// Cases: clocks too soon, late and missed, fake clocks for a silent clocking input, duplicates
// and empty frames for missed interrupts and the input's recovery, an input whose frames steadily
// end just before the clock, level-B halves, the choice of
// input buffer 0 and of output buffers, fast recovery after a late output transfer, and a stop
// with transfers in flight.

#include <gtest/gtest.h>

#include "Zqapi/matrix/dma/MxProcessImpl.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/os/IoConfigTable.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/sdi/ZqVidStdUtilities.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/matrix/dma/MxSimCard.h"
#include "tests/Zqapi/matrix/dma/PortCaps.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace MxControlScheduleTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using namespace Platform::Devices;

constexpr std::int64_t kSerial = 2180000763;
using namespace MxDmaTest;
constexpr std::int64_t kT0 = 1000000000;  // reference-clock time of the first clock
constexpr std::int64_t kP = 2160000;      // 1080i50: a frame period in 54 MHz ticks
constexpr std::int64_t kPb = 1080000;     // 1080p50

// ---- The simulated card: its ports only give the process its standards and buffers ----

struct PortSpec {
    bool m_Output;
    std::int32_t m_Std;
    std::int32_t m_Frames;
};

// 1, 2: 1080i50 inputs; 3: a 1080i50 output; 4: a 1080i50 input with 4 buffers; 5: a 1080i50
// output with 4 buffers; 6: a 1080p50 level-B input; 7: a 1080p50 level-A input; 8: a 1080p50
// level-B output.
const std::vector<PortSpec> kPorts = {{false, 67, 8}, {false, 67, 8}, {true, 67, 8}, {false, 67, 4},
                                      {true, 67, 4},  {false, 57, 8}, {false, 56, 8}, {true, 57, 8}};

class Card {
public:
    Card()
    {
        SimDeviceConfig d = PcieCard(kSerial);
        for (const PortSpec& spec : kPorts) {
            SimSdiFbPortConfig sdi;
            sdi.m_Standard = spec.m_Std;
            sdi.m_Output = spec.m_Output;
            sdi.m_Frames = spec.m_Frames;
            d.m_Ports.push_back(SdiPort({spec.m_Output ? kOutputCap : kInputCap, kSdiCap, kMxCapMatrix2},
                                        CapsOfStandard(spec.m_Std), sdi));
        }
        InstallSimCard(m_Device, d);
    }
    ~Card()
    {
        m_Ports.clear();
        RemoveSimCard(m_Device);
    }
    const MxPortImpl& Port(std::int32_t number, std::int32_t weight = 0)
    {
        auto port = std::make_unique<ZqMxPort>(ZqVideoStandard{kPorts[std::size_t(number - 1)].m_Std, 0}, -1);
        EXPECT_EQ(port->AddPort(&m_Device, number, weight), ZQAPI_OK);
        m_Ports.push_back(std::move(port));
        return *m_Ports.back()->Impl();
    }

private:
    ZqDevice m_Device;
    std::vector<std::unique_ptr<ZqMxPort>> m_Ports;
};

ZqMxRowConfig BareRow()
{
    ZqMxRowConfig row;
    row.m_Enable = true;
    return row;
}

// ---- The callbacks: what every period showed ----

struct Period {
    std::int64_t m_Frame = 0;  // the user's frame number
    std::int32_t m_Skipped = 0;
    std::vector<std::int32_t> m_Status;  // per row
    std::vector<std::int64_t> m_Number;  // per row: the frame's own number
};

class Seen {
public:
    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& seen = *static_cast<Seen*>(opaque);
        Period p;
        p.m_Frame = data->m_Frame;
        p.m_Skipped = data->m_NumSkipped;
        for (std::size_t r = 0; r < data->m_Rows.size(); ++r) {
            auto* f = static_cast<IMxFrame*>(data->m_Rows[r].m_CurFrame);
            p.m_Status.push_back(f != nullptr ? f->m_Status : -1);
            p.m_Number.push_back(f != nullptr ? f->m_FrameNumber : -1);
        }
        std::lock_guard<std::mutex> lock(seen.m_Lock);
        seen.m_Periods.push_back(std::move(p));
    }
    std::vector<Period> Copy()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Periods;
    }
    std::size_t Size()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Periods.size();
    }

private:
    std::mutex m_Lock;
    std::vector<Period> m_Periods;
};

// ---- The driven process ----

enum class Job { InDma, Decode, Encode, OutDma };

struct JobRecord {
    Job m_Kind;
    std::int32_t m_Index;
    std::int64_t m_Frame;   // the frame number, -1 unknown
    std::int32_t m_Buffer;  // output DMA: the on-board buffer
};

class DrivenProcess;

// A stage thread that takes its jobs to the test. Only the first thread of a stage reports, as
// the stage's last thread would.
class JobWorker final : public MxDmaWorker {
public:
    JobWorker(DrivenProcess* process, Job kind, std::int32_t index) : m_Process(process), m_Kind(kind), m_Index(index)
    {
    }
    ZQAPI_RESULT Start(const MxThreadSettings&) override { return ZQAPI_OK; }
    ZQAPI_RESULT Stop() override { return ZQAPI_OK; }
    void PostJob(const MxDmaJob& job) override;

private:
    DrivenProcess* m_Process;  // null: the job is forgotten
    Job m_Kind;
    std::int32_t m_Index;
};

class DrivenProcess : public MxProcessImpl {
public:
    using View = ScheduleView;

    ~DrivenProcess() override { Stop(); }

    std::atomic<std::int64_t> m_Now{kT0};
    // Settle waits for the cache thread too.
    bool m_SettleCache = true;
    // Set before the start: gives an output job's transfers (and the actions they wait for) their
    // results, on the control thread as the job starts.
    std::function<void(MxDmaData&, std::int64_t frame)> m_OutDmaResults;

    // Jobs of a kind wait for Complete instead of completing at once.
    void Hold(Job kind, bool hold)
    {
        std::lock_guard<std::mutex> lock(m_JobLock);
        m_Held[int(kind)] = hold;
    }

    // Waits until the control thread has handled every message, no callback runs, (unless a
    // case holds it) the cache thread has built what the schedule took, and the schedule stood
    // still for a whole round: the control thread also acts on the reference clock alone (a
    // silent input's stand-in clocks), one step a pass, however slowly the machine runs it. The
    // schedule as it then stands.
    View Settle()
    {
        std::vector<std::int64_t> last;
        for (int round = 0; round < 1000; ++round) {
            // The cache thread's builds take what the machine gives them: waiting for them spends
            // no round (a minute only ends a wait on a thread that stopped).
            const auto cacheLimit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (m_SettleCache && !CacheIdle()) {
                if (std::chrono::steady_clock::now() > cacheLimit) {
                    ADD_FAILURE() << "the cache thread did not come back to its wait";
                    return LastView();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::unique_lock<std::mutex> lock(m_ViewLock);
            const std::int64_t posted = m_CbDonePosted.load();
            const std::uint64_t from = m_Idle;
            if (!m_ViewChanged.wait_for(lock, std::chrono::seconds(30), [&] { return m_Idle >= from + 2; })) {
                ADD_FAILURE() << "the control thread did not come back to its wait";
                return m_View;
            }
            if (m_View.m_Counters.m_Phases != posted || m_CbDonePosted.load() != posted) {
                last.clear();
                continue;
            }
            std::vector<std::int64_t> state = State(m_View);
            if (!m_SettleCache || CacheIdle()) {
                if (state == last)
                    return m_View;
                last = std::move(state);
            } else {
                last.clear();
            }
        }
        ADD_FAILURE() << "the schedule did not settle";
        return LastView();
    }
    // What a settled schedule keeps from one pass of the control thread to the next.
    static std::vector<std::int64_t> State(const View& v)
    {
        std::vector<std::int64_t> s = {v.m_Hlm,           v.m_MaxFrame,         v.m_LastClock,
                                       v.m_MissedClocks,  v.m_FastRecovery,     v.m_InputsPending,
                                       v.m_Counters.m_Phases, v.m_Counters.m_FakeClocks, v.m_Counters.m_OutputDmas};
        for (const auto& in : v.m_Inputs)
            s.insert(s.end(), {in.m_CurBuf, in.m_NextBuf, in.m_NextFrame, in.m_DmaRunning, in.m_DecodeRunning,
                               std::int64_t(in.m_DmaQueue)});
        for (const auto& out : v.m_Outputs)
            s.insert(s.end(), {out.m_Playing, out.m_Programmed, out.m_DmaRunning, out.m_DmaFrame});
        for (const auto& ready : v.m_Ready)
            s.push_back(std::int64_t(ready.size()));
        return s;
    }
    View LastView()
    {
        std::lock_guard<std::mutex> lock(m_ViewLock);
        return m_View;
    }

    // An input interrupt at time t naming the buffer the input writes, as the card would.
    View Interrupt(std::int32_t input, std::int64_t t, std::int32_t count = 1, std::int32_t field = 1)
    {
        return InterruptNaming(input, LastView().m_Inputs[std::size_t(input)].m_CurBuf, t, count, field);
    }
    // The card finished a frame in `buffer` at time t (its interrupt not yet handled).
    void CardWrote(std::int32_t input, std::int32_t buffer, std::int64_t t)
    {
        std::lock_guard<std::mutex> lock(m_IrqLock);
        m_IrqTimes[{input, buffer}] = t;
    }
    // An input interrupt at time t naming `buffer`: the buffer's latest interrupt from then on.
    View InterruptNaming(std::int32_t input, std::int32_t buffer, std::int64_t t, std::int32_t count = 1,
                         std::int32_t field = 1)
    {
        {
            std::lock_guard<std::mutex> lock(m_IrqLock);
            m_IrqTimes[{input, buffer}] = t;
        }
        MxCtrlMessage m;
        m.m_Type = kMxCtrlInpInterrupt;
        m.m_Index = input;
        m.m_FrameIndex = buffer;
        m.m_Time = t;
        m.m_Count = count;
        m.m_Field = field;
        PostCtrlMessage(m);
        return Settle();
    }
    // The clock-master output's interrupt.
    View Clock(std::int64_t t, std::int32_t field = 1)
    {
        MxCtrlMessage m;
        m.m_Type = kMxCtrlHlmClock;
        m.m_Index = 0;
        m.m_Time = t;
        m.m_Count = 1;
        m.m_Field = field;
        m.m_PortsInSync = true;
        PostCtrlMessage(m);
        return Settle();
    }
    // The reference clock moves on to t.
    View At(std::int64_t t)
    {
        m_Now = t;
        return Settle();
    }

    // Completes the oldest held job of the kind and stage; false when there is none.
    bool Complete(Job kind, std::int32_t index)
    {
        std::unique_lock<std::mutex> lock(m_JobLock);
        std::deque<JobRecord>& held = m_Pending[int(kind)];
        const auto it =
            std::find_if(held.begin(), held.end(), [&](const JobRecord& r) { return r.m_Index == index; });
        if (it == held.end())
            return false;
        held.erase(it);
        lock.unlock();
        PostDone(kind, index);
        return true;
    }
    std::vector<JobRecord> Jobs()
    {
        std::lock_guard<std::mutex> lock(m_JobLock);
        return m_Jobs;
    }

    // On the control thread, from a stage's job start.
    void OnJob(Job kind, std::int32_t index, const MxDmaJob& job)
    {
        JobRecord r{kind, index, -1, -1};
        IMxFrame* frame = job.m_Frame;
        if (frame == nullptr && job.m_DmaData != nullptr)
            frame = job.m_DmaData->m_Frame;
        if (frame != nullptr)
            r.m_Frame = frame->m_FrameNumber;
        if (kind == Job::OutDma) {
            const View v = ViewSchedule();
            r.m_Buffer = v.m_Outputs[std::size_t(index)].m_DmaBuf;
            r.m_Frame = v.m_Outputs[std::size_t(index)].m_DmaFrame;
            // The transfers' results, as the DMA threads would leave them.
            if (m_OutDmaResults && job.m_DmaData != nullptr)
                m_OutDmaResults(*job.m_DmaData, r.m_Frame);
        }
        bool held = false;
        {
            std::lock_guard<std::mutex> lock(m_JobLock);
            m_Jobs.push_back(r);
            held = m_Held[int(kind)];
            if (held)
                m_Pending[int(kind)].push_back(r);
        }
        if (!held)
            PostDone(kind, index);
    }

    void PostCtrlMessage(const MxCtrlMessage& message) override
    {
        MxProcessImpl::PostCtrlMessage(message);
        // Counted once it is in the queue: Settle then knows the control thread has it.
        if (message.m_Type == kMxCtrlUserCbDone)
            ++m_CbDonePosted;
    }

    std::unique_ptr<MxDmaWorker> CreateInpIntThread(MxPreProcess&, const std::vector<HdChannel*>&) override
    {
        return std::make_unique<JobWorker>(nullptr, Job::InDma, -1);
    }
    std::unique_ptr<MxDmaWorker> CreateOutpIntThread(const std::vector<HdChannel*>&) override
    {
        return std::make_unique<JobWorker>(nullptr, Job::OutDma, -1);
    }
    std::unique_ptr<MxDmaWorker> CreateDmaThread(MxDmaProcess& stage, HdChannel&, std::int32_t channel,
                                                 MxProfile&) override
    {
        const Job kind = dynamic_cast<MxPreProcess*>(&stage) != nullptr ? Job::InDma : Job::OutDma;
        return std::make_unique<JobWorker>(channel == 0 ? this : nullptr, kind, stage.Index());
    }
    std::unique_ptr<MxDmaWorker> CreateInpDecodeThread(MxPreProcess& stage, std::int32_t thread) override
    {
        return std::make_unique<JobWorker>(thread == 0 ? this : nullptr, Job::Decode, stage.Index());
    }
    std::unique_ptr<MxDmaWorker> CreateOutpEncodeThread(MxEncoder& encoder, std::int32_t thread) override
    {
        return std::make_unique<JobWorker>(thread == 0 ? this : nullptr, Job::Encode, encoder.Index());
    }

protected:
    std::int64_t ReadRefClock(const MxDmaProcess&) const override { return m_Now.load(); }
    ZQAPI_RESULT ReadFrameTime(const MxDmaProcess& stage, std::int32_t buffer, std::int64_t& time) const override
    {
        std::lock_guard<std::mutex> lock(m_IrqLock);
        const auto it = m_IrqTimes.find({stage.Index(), buffer});
        if (it == m_IrqTimes.end())
            return ZQAPI_E_NOT_FOUND;
        time = it->second;
        return ZQAPI_OK;
    }
    void WaitForMessages(std::unique_lock<std::mutex>& lock, std::int64_t ms) override
    {
        {
            std::lock_guard<std::mutex> view(m_ViewLock);
            m_View = ViewSchedule();
            ++m_Idle;
        }
        m_ViewChanged.notify_all();
        // Never without limit: the test's clock moves without a message.
        MxProcessImpl::WaitForMessages(lock, ms < 0 ? 1 : std::min<std::int64_t>(ms, 1));
    }

private:
    void PostDone(Job kind, std::int32_t index)
    {
        static constexpr std::int32_t kTypes[] = {kMxCtrlInpDmaDone, kMxCtrlDecodeDone, kMxCtrlEncodeDone,
                                                  kMxCtrlOutpDmaDone};
        MxCtrlMessage m;
        m.m_Type = kTypes[int(kind)];
        m.m_Index = index;
        PostCtrlMessage(m);
    }

    std::mutex m_ViewLock;
    std::condition_variable m_ViewChanged;
    View m_View;
    std::uint64_t m_Idle = 0;
    std::atomic<std::int64_t> m_CbDonePosted{0};

    // The latest interrupt the test posted for each (input, buffer).
    mutable std::mutex m_IrqLock;
    std::map<std::pair<std::int32_t, std::int32_t>, std::int64_t> m_IrqTimes;

    std::mutex m_JobLock;
    bool m_Held[4] = {};
    std::deque<JobRecord> m_Pending[4];
    std::vector<JobRecord> m_Jobs;
};

void JobWorker::PostJob(const MxDmaJob& job)
{
    if (m_Process != nullptr)
        m_Process->OnJob(m_Kind, m_Index, job);
}

// The user's frame numbers of the periods, in order.
std::vector<std::int64_t> UserFrames(const std::vector<Period>& periods)
{
    std::vector<std::int64_t> out;
    for (const Period& p : periods)
        out.push_back(p.m_Frame);
    return out;
}

// Row `row`'s statuses of the periods whose row frame is numbered `from` or later.
std::vector<std::int32_t> StatusesFrom(const std::vector<Period>& periods, std::size_t row, std::int64_t from)
{
    std::vector<std::int32_t> out;
    for (const Period& p : periods)
        if (p.m_Number[row] >= from)
            out.push_back(p.m_Status[row]);
    return out;
}

class MxControlSchedule : public ::testing::Test {
protected:
    // Starts the process and sends its first clock: the master input's interrupt or the
    // master output's clock at kT0, which only sets the time base.
    void Start(DrivenProcess& process, Seen& seen, bool outputClock, std::int32_t delay)
    {
        ASSERT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
        ASSERT_EQ(process.SetEndToEndDelay(delay), ZQAPI_OK);
        ASSERT_EQ(process.Start(), ZQAPI_OK);
        process.Settle();
        const DrivenProcess::View v =
            outputClock ? process.Clock(kT0) : process.Interrupt(process.ClockMasterInput(), kT0);
        ASSERT_EQ(v.m_LastClock, kT0);
        ASSERT_EQ(v.m_Hlm, -delay);
    }

    Card m_Card;
};

// ---- The clock ----

// A row without input transmits on the clock-master output; after three regular clocks one
// clock comes at the gap of the case. Too soon (under half a period) it is ignored; otherwise it
// counts, once, and each whole period missed beyond one and a half adds to the missed clocks,
// which the user's frame numbers jump over (2.6 periods: two missed, the numbers step by 3 once).
// The clock after it is regular again.
TEST_F(MxControlSchedule, ClocksTooSoonAreIgnoredAndLateOnesCountTheMissedPeriods)
{
    struct Case {
        const char* what;
        std::int64_t gap;
        bool counted;
        std::int64_t missed;
        std::int64_t lastClockAfter;  // relative to the clock before
    };
    const Case cases[] = {
        {"on time", kP, true, 0, kP},
        {"half a period", kP / 2, true, 0, kP * 95 / 100},
        {"a tick under half a period", kP / 2 - 1, false, 0, 0},
        {"0.4 periods", kP * 4 / 10, false, 0, 0},
        {"0.6 periods", kP * 6 / 10, true, 0, kP * 95 / 100},
        {"one and a half periods", kP * 3 / 2, true, 0, kP * 3 / 2},
        {"a tick over one and a half", kP * 3 / 2 + 1, true, 1, kP * 3 / 2 + 1},
        {"1.6 periods", kP * 16 / 10, true, 1, kP * 16 / 10},
        {"2.6 periods", kP * 26 / 10, true, 2, kP * 26 / 10},
        {"3.6 periods", kP * 36 / 10, true, 3, kP * 36 / 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrivenProcess process;
        Seen seen;
        ASSERT_EQ(process.AttachRowToOutput(0, m_Card.Port(3), 0), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(0, BareRow()), ZQAPI_OK);
        Start(process, seen, true, 5);
        std::int64_t t = kT0;
        for (int k = 0; k < 3; ++k) {
            t += kP;
            process.At(t);
            process.Clock(t);
        }
        const DrivenProcess::View before = process.LastView();
        const std::size_t periodsBefore = seen.Size();
        process.At(t + c.gap);
        const DrivenProcess::View after = process.Clock(t + c.gap);
        EXPECT_EQ(after.m_Hlm - before.m_Hlm, c.counted ? 1 : 0);
        EXPECT_EQ(after.m_Counters.m_IgnoredClocks - before.m_Counters.m_IgnoredClocks, c.counted ? 0 : 1);
        EXPECT_EQ(after.m_MissedClocks - before.m_MissedClocks, c.missed);
        EXPECT_EQ(after.m_LastClock, t + c.lastClockAfter);
        // The next regular clock.
        const std::int64_t next = after.m_LastClock + kP;
        process.At(next);
        const DrivenProcess::View last = process.Clock(next);
        process.At(next + kP / 4);
        EXPECT_EQ(last.m_MissedClocks, c.missed);
        EXPECT_EQ(last.m_Counters.m_FastRecoveries, 0);
        EXPECT_EQ(last.m_Counters.m_FakeClocks, 0);
        ASSERT_EQ(process.Stop(), ZQAPI_OK);

        // The user's frame numbers run on by one a period, and jump once over the missed ones.
        const std::vector<std::int64_t> frames = UserFrames(seen.Copy());
        ASSERT_GE(frames.size(), periodsBefore + 1);
        std::vector<std::int64_t> jumps;
        for (std::size_t i = 1; i < frames.size(); ++i)
            if (frames[i] - frames[i - 1] != 1)
                jumps.push_back(frames[i] - frames[i - 1]);
        if (c.missed == 0) {
            EXPECT_TRUE(jumps.empty()) << jumps.front();
        } else {
            ASSERT_EQ(jumps.size(), 1u);
            EXPECT_EQ(jumps.front(), 1 + c.missed);
        }
        EXPECT_EQ(process.Counters().m_BuffersLeftBusy, 0);
    }
}

// The only input clocks the process and goes silent. Once the reference clock is two periods
// past the last clock, the control thread puts in a clock one period after it, which counts as a
// real one (no period missed); the row's frames of the silent periods are a duplicate, then empty
// frames, one a period. A process clocked by an output never makes a clock of its own.
TEST_F(MxControlSchedule, ASilentClockingInputIsReplacedByAClockAPeriodAfterTheLast)
{
    struct Case {
        std::int64_t silence;  // how far the reference clock moves past the last clock
        std::int64_t fakes;
    };
    for (const Case& c : {Case{kP * 19 / 10, 0}, Case{2 * kP - 1, 0}, Case{2 * kP, 1}, Case{kP * 29 / 10, 1},
                          Case{3 * kP, 2}, Case{kP * 45 / 10, 3}}) {
        SCOPED_TRACE(c.silence);
        DrivenProcess process;
        Seen seen;
        ASSERT_EQ(process.AttachRowToInput(0, m_Card.Port(1)), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(0, BareRow()), ZQAPI_OK);
        Start(process, seen, false, 5);
        std::int64_t t = kT0;
        for (int k = 0; k < 6; ++k) {
            t += kP;
            process.Interrupt(0, t);
            process.At(t + kP / 4);
        }
        const DrivenProcess::View before = process.LastView();
        ASSERT_EQ(before.m_LastClock, t);
        const std::size_t periodsBefore = seen.Size();
        const DrivenProcess::View after = process.At(t + c.silence);
        EXPECT_EQ(after.m_Counters.m_FakeClocks, c.fakes);
        EXPECT_EQ(after.m_Hlm - before.m_Hlm, c.fakes);
        EXPECT_EQ(after.m_LastClock, t + c.fakes * kP);
        EXPECT_EQ(after.m_MissedClocks, 0);
        ASSERT_EQ(process.Stop(), ZQAPI_OK);

        const std::vector<Period> periods = seen.Copy();
        ASSERT_EQ(periods.size(), periodsBefore + std::size_t(c.fakes))
            << "fast recoveries " << after.m_Counters.m_FastRecoveries << (after.m_FastRecovery ? " (in one)" : "")
            << ", missed clocks " << after.m_MissedClocks << ", failed takes "
            << after.m_Counters.m_FailedTakes << ", pool exhausted "
            << after.m_Counters.m_PoolExhausted << ", phases " << after.m_Counters.m_Phases << " ("
            << before.m_Counters.m_Phases << " before), stale " << after.m_Counters.m_StaleFrames << ", ready "
            << (after.m_Ready.empty() ? 0 : after.m_Ready[0].size()) << ", last frame seen "
            << (periods.empty() ? -1 : periods.back().m_Frame);
        for (std::size_t i = 1; i < periods.size(); ++i)
            EXPECT_EQ(periods[i].m_Frame, periods[i - 1].m_Frame + 1);
        for (std::size_t i = periodsBefore; i < periods.size(); ++i)
            EXPECT_EQ(periods[i].m_Status[0], i == periodsBefore ? 3 : 4) << "period " << periods[i].m_Frame;
    }

    DrivenProcess process;
    Seen seen;
    ASSERT_EQ(process.AttachRowToOutput(0, m_Card.Port(3), 0), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, BareRow()), ZQAPI_OK);
    Start(process, seen, true, 5);
    const DrivenProcess::View after = process.At(kT0 + 5 * kP);
    EXPECT_EQ(after.m_Hlm, -5);
    EXPECT_EQ(after.m_Counters.m_FakeClocks, 0);
}

// ---- Input interrupts ----

// Input 0 clocks the process; input 1 misses `missed` periods and its next interrupt counts them
// (count = missed + 1). The first period it missed gets a duplicate of its last frame, the next
// ones empty frames; the counting interrupt frees its buffer and starts the input's recovery, in
// which every clock gives the input one empty frame; the next interrupt finds the input idle,
// ends the recovery and its frame is received. The clocking row misses nothing.
TEST_F(MxControlSchedule, MissedInterruptsGiveADuplicateThenEmptyFramesAndARecovery)
{
    for (const std::int32_t missed : {1, 2, 3}) {
        SCOPED_TRACE(missed);
        DrivenProcess process;
        Seen seen;
        ASSERT_EQ(process.AttachRowToInput(0, m_Card.Port(1, 9)), ZQAPI_OK);
        ASSERT_EQ(process.AttachRowToInput(1, m_Card.Port(2, 1)), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(0, BareRow()), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(1, BareRow()), ZQAPI_OK);
        Start(process, seen, false, 5);
        ASSERT_EQ(process.ClockMasterInput(), 0);
        std::int64_t t = kT0;
        const auto period = [&](bool second, std::int32_t count) {
            t += kP;
            process.Interrupt(0, t);
            DrivenProcess::View v;
            if (second)
                v = process.Interrupt(1, t + kP / 20, count);
            process.At(t + kP / 4);
            return v;
        };
        for (int k = 0; k < 8; ++k)
            period(true, 1);
        const std::int64_t firstMissing = process.LastView().m_Inputs[1].m_NextFrame;
        for (int k = 0; k < missed; ++k)
            period(false, 1);
        const std::int32_t written = process.LastView().m_Inputs[1].m_CurBuf;
        const DrivenProcess::View counted = period(true, missed + 1);
        EXPECT_TRUE(counted.m_Inputs[1].m_Recovery);
        EXPECT_EQ(counted.m_Inputs[1].m_BufState[std::size_t(written)], kBufFree) << "its buffer freed";
        const DrivenProcess::View back = period(true, 1);
        EXPECT_FALSE(back.m_Inputs[1].m_Recovery);
        for (int k = 0; k < 3; ++k)
            period(true, 1);
        const DrivenProcess::View end = process.LastView();
        EXPECT_EQ(end.m_Counters.m_PreProcRecoveries, 1);
        EXPECT_EQ(end.m_Counters.m_Duplicates, missed > 1 ? 1 : 0);
        ASSERT_EQ(process.Stop(), ZQAPI_OK);

        const std::vector<Period> periods = seen.Copy();
        // The frame of a period is known missing at the input half of the next clock: after
        // one missed period the counting interrupt comes first, and the recovery's empty frames
        // stand in for both periods.
        std::vector<std::int32_t> expected(std::size_t(missed) + 1, 4);
        if (missed > 1)
            expected.front() = 3;
        const std::vector<std::int32_t> statuses = StatusesFrom(periods, 1, firstMissing);
        ASSERT_GE(statuses.size(), expected.size() + 3);
        EXPECT_EQ(std::vector<std::int32_t>(statuses.begin(), statuses.begin() + std::ptrdiff_t(expected.size())),
                  expected);
        for (std::size_t i = expected.size(); i < statuses.size(); ++i)
            EXPECT_EQ(statuses[i], 0) << "received again, frame " << firstMissing + std::int64_t(i);
        for (const std::int32_t s : StatusesFrom(periods, 0, firstMissing))
            EXPECT_EQ(s, 0);
        for (std::size_t i = 1; i < periods.size(); ++i)
            EXPECT_EQ(periods[i].m_Frame, periods[i - 1].m_Frame + 1);
        EXPECT_EQ(process.Counters().m_BuffersLeftBusy, 0);
    }
}

// An output clocks the process and an input's frames come every period at a steady time: a tenth
// of a period after the clock, or just before it but answered after it (a USB device's frame
// times lie before their frames arrive). After the first frames every period's frame is the
// input's, however its first frame was numbered.
TEST_F(MxControlSchedule, AnInputSteadilyJustBeforeTheClockIsReceivedEveryPeriod)
{
    struct Case {
        const char* what;
        std::int64_t offset;  // of the input's frame time from the clock it follows
    };
    for (const Case& c : {Case{"a tenth of a period after", kP / 10}, Case{"just before", -kP * 62 / 1000},
                          Case{"a hundredth before", -kP / 100}}) {
        SCOPED_TRACE(c.what);
        DrivenProcess process;
        Seen seen;
        ASSERT_EQ(process.AttachRowToOutput(0, m_Card.Port(3), 0), ZQAPI_OK);
        ASSERT_EQ(process.AttachRowToInput(1, m_Card.Port(1)), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(0, BareRow()), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(1, BareRow()), ZQAPI_OK);
        Start(process, seen, true, 7);
        std::int64_t t = kT0;
        for (int k = 0; k < 16; ++k) {
            t += kP;
            process.At(t);
            process.Clock(t);
            process.Interrupt(0, t + c.offset);
            process.At(t + kP / 4);
        }
        ASSERT_EQ(process.Stop(), ZQAPI_OK);
        const std::vector<Period> periods = seen.Copy();
        ASSERT_GE(periods.size(), 10u);
        std::vector<std::int32_t> last;
        for (std::size_t i = periods.size() - 6; i < periods.size(); ++i)
            last.push_back(periods[i].m_Status[1]);
        EXPECT_EQ(last, std::vector<std::int32_t>(6, 0)) << "the last six periods show the input's frames";
        EXPECT_EQ(process.Counters().m_BuffersLeftBusy, 0);
    }
}

// ---- A buffer the card writes again ----

// Input 0 clocks the process; input 1's frames are watched. Returns the status row 1 showed for
// frame `number`, -1 when no period had it.
std::int32_t StatusOf(const std::vector<Period>& periods, std::int64_t number)
{
    for (const Period& p : periods)
        if (p.m_Number[1] == number)
            return p.m_Status[1];
    return -1;
}

class MxControlScheduleRewrite : public MxControlSchedule {
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_Process.AttachRowToInput(0, m_Card.Port(1, 9)), ZQAPI_OK);
        ASSERT_EQ(m_Process.AttachRowToInput(1, m_Card.Port(2, 1)), ZQAPI_OK);
        ASSERT_EQ(m_Process.SetRowConfig(0, BareRow()), ZQAPI_OK);
        ASSERT_EQ(m_Process.SetRowConfig(1, BareRow()), ZQAPI_OK);
        Start(m_Process, m_Seen, false, 5);
        ASSERT_EQ(m_Process.ClockMasterInput(), 0);
        for (int k = 0; k < 8; ++k)
            OnTime();
    }
    // A period on time: both interrupts, input 1's a twentieth of a period after the clock.
    void OnTime()
    {
        m_T += kP;
        m_Process.Interrupt(0, m_T);
        m_Process.Interrupt(1, m_T + kP / 20);
        m_Process.At(m_T + kP / 4);
    }
    // Ends the run and checks what every case asks: input 1's frame `number` never reached the
    // callbacks as received, the card's writing over it was counted once, nothing else was lost,
    // and received frames came again.
    void Finish(std::int64_t number, std::int64_t emptyBefore)
    {
        for (int k = 0; k < 8; ++k)
            OnTime();
        const DrivenProcess::View end = m_Process.LastView();
        ASSERT_EQ(m_Process.Stop(), ZQAPI_OK);
        EXPECT_EQ(end.m_Counters.m_RewrittenFrames, 1);
        EXPECT_EQ(m_Process.Counters().m_BuffersLeftBusy, 0);
        const std::vector<Period> periods = m_Seen.Copy();
        const std::int32_t status = StatusOf(periods, number);
        EXPECT_NE(status, -1) << "the period of frame " << number << " reached the callbacks";
        EXPECT_NE(status, 0) << "frame " << number << " went on as received";
        EXPECT_GT(end.m_Counters.m_EmptyFrames + end.m_Counters.m_Duplicates, emptyBefore)
            << "a stand-in took its place";
        for (const std::int32_t s : StatusesFrom(periods, 0, number))
            EXPECT_EQ(s, 0);
        const std::vector<std::int32_t> after = StatusesFrom(periods, 1, number + 2);
        ASSERT_GE(after.size(), 3u);
        EXPECT_EQ(std::vector<std::int32_t>(after.end() - 3, after.end()), (std::vector<std::int32_t>{0, 0, 0}));
    }

    DrivenProcess m_Process;
    Seen m_Seen;
    std::int64_t m_T = kT0;
};

// The host answers an interrupt of input 1 only after the card finished its next frame (its
// control thread was held up): by then the buffer the card was writing shows that later
// interrupt, so the card has taken the same buffer again and writes over the frame that
// interrupt names. The frame is dropped at that interrupt and counted; the period gets a
// stand-in. Answered while the card still writes the buffer, nothing is lost.
TEST_F(MxControlScheduleRewrite, AnInterruptAnsweredAfterTheNextFrameEndedDropsTheFrameWrittenOver)
{
    // In time: the buffer being written shows no interrupt after this one yet.
    m_T += kP;
    m_Process.Interrupt(0, m_T);
    m_Process.At(m_T + kP / 20 + kP - 1);
    m_Process.Interrupt(1, m_T + kP / 20);
    m_Process.At(m_T + kP + kP / 4);
    OnTime();
    EXPECT_EQ(m_Process.LastView().m_Counters.m_RewrittenFrames, 0) << "answered in time";

    // Late: the card already finished the frame of the buffer it was writing.
    m_T += kP;
    m_Process.Interrupt(0, m_T);
    const std::int32_t writing = m_Process.LastView().m_Inputs[1].m_NextBuf;
    m_Process.CardWrote(1, writing, m_T + kP + kP / 20);
    m_Process.At(m_T + kP + kP / 10);
    const DrivenProcess::View late = m_Process.Interrupt(1, m_T + kP / 20);
    ASSERT_EQ(late.m_Inputs[1].m_CurBuf, writing);
    const std::int64_t emptyBefore = late.m_Counters.m_EmptyFrames + late.m_Counters.m_Duplicates;
    // The frame its buffer's interrupt names: the next period's.
    const std::int64_t number = late.m_Inputs[1].m_NextFrame;
    const std::int64_t dropped = late.m_Counters.m_DroppedFrames;
    m_Process.At(m_T + kP + kP / 4);
    OnTime();
    EXPECT_EQ(m_Process.LastView().m_Counters.m_DroppedFrames, dropped + 1);
    Finish(number, emptyBefore);
}

// Input 1's transfer runs long; meanwhile the card writes the same buffer again (its interrupt
// names it once more). Read after the transfer, the buffer's latest interrupt is that later one:
// the words copied are not the frame's, which goes on as an empty frame in its place.
TEST_F(MxControlScheduleRewrite, ATransferOfABufferTheCardWroteAgainGoesOnAsAnEmptyFrame)
{
    m_T += kP;
    m_Process.Interrupt(0, m_T);
    m_Process.Hold(Job::InDma, true);
    const DrivenProcess::View received = m_Process.Interrupt(1, m_T + kP / 20);
    const std::int32_t buffer = received.m_Inputs[1].m_BufState.empty() ? -1 : [&] {
        for (std::size_t b = 0; b < received.m_Inputs[1].m_BufState.size(); ++b)
            if (received.m_Inputs[1].m_BufState[b] == kBufInpDma)
                return std::int32_t(b);
        return -1;
    }();
    ASSERT_GT(buffer, 0) << "its transfer runs";
    const std::int64_t number = received.m_Inputs[1].m_NextFrame - 1;
    const std::int64_t emptyBefore = received.m_Counters.m_EmptyFrames + received.m_Counters.m_Duplicates;
    m_Process.At(m_T + kP / 4);
    m_T += kP;
    m_Process.Interrupt(0, m_T);
    m_Process.InterruptNaming(1, buffer, m_T + kP / 20);
    m_Process.Hold(Job::InDma, false);
    while (m_Process.Complete(Job::InDma, 0) || m_Process.Complete(Job::InDma, 1)) {
    }
    const DrivenProcess::View done = m_Process.Settle();
    EXPECT_EQ(done.m_Inputs[1].m_BufState[std::size_t(buffer)], kBufFree) << "kept for no duplicate";
    m_Process.At(m_T + kP / 4);
    Finish(number, emptyBefore);
}

// Input buffer index 0 is programmed only when every other index is taken, and a frame written
// into it is never used. The transfers are held, so that the buffers fill up.
TEST_F(MxControlSchedule, InputBufferZeroOnlyWhenEveryOtherIsBusyAndItsFrameIsDropped)
{
    DrivenProcess process;
    Seen seen;
    ASSERT_EQ(process.AttachRowToInput(0, m_Card.Port(4)), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, BareRow()), ZQAPI_OK);
    process.Hold(Job::InDma, true);
    Start(process, seen, false, 8);
    std::int64_t t = kT0;
    bool zero = false;
    std::int32_t zeroWritten = 0;
    for (int k = 0; k < 6; ++k) {
        t += kP;
        const DrivenProcess::View::Input before = process.LastView().m_Inputs[0];
        const bool writingZero = before.m_CurBuf == 0;
        const DrivenProcess::View v = process.Interrupt(0, t);
        const DrivenProcess::View::Input& in = v.m_Inputs[0];
        ASSERT_EQ(in.m_BufState.size(), 4u);
        // The choice is made on the states before the interrupt: the lowest free index from 1.
        std::int32_t lowestFree = 0;
        for (std::size_t b = 1; b < before.m_BufState.size() && lowestFree == 0; ++b)
            if (before.m_BufState[b] == kBufFree)
                lowestFree = std::int32_t(b);
        EXPECT_EQ(in.m_NextBuf, lowestFree) << "interrupt " << k;
        if (in.m_NextBuf != 0) {
            EXPECT_EQ(in.m_BufState[std::size_t(in.m_NextBuf)], kBufInpNext);
        }
        zero |= in.m_NextBuf == 0;
        const std::size_t queued = before.m_DmaQueue;
        if (writingZero) {
            ++zeroWritten;
            EXPECT_EQ(in.m_DmaQueue, queued) << "the frame written into buffer 0 is not queued";
        }
        process.At(t + kP / 4);
    }
    EXPECT_TRUE(zero) << "the buffers ran out";
    EXPECT_GE(zeroWritten, 2) << "at the start and once they ran out";
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    EXPECT_EQ(process.Counters().m_BuffersLeftBusy, 0);
}

// ---- Level B ----

// A 1080p50 level-B input beside a level-A input that clocks the process. An interrupt of the
// second half is dropped and its buffer freed; a first half is received, and when its number
// would be odd, an empty frame takes that number and the frame itself the next, even one (phase
// at least -1), or, with a lower phase, it is passed over.
TEST_F(MxControlSchedule, LevelBHalves)
{
    DrivenProcess process;
    Seen seen;
    ASSERT_EQ(process.AttachRowToInput(0, m_Card.Port(7, 9)), ZQAPI_OK);
    ASSERT_EQ(process.AttachRowToInput(1, m_Card.Port(6, 1)), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, BareRow()), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(1, BareRow()), ZQAPI_OK);
    Start(process, seen, false, 6);
    ASSERT_EQ(process.ClockMasterInput(), 0);
    std::int64_t t = kT0;
    // Halves alternate, the first half on even numbers (g = HLM + D).
    std::vector<std::int64_t> secondHalves;
    for (int k = 0; k < 10; ++k) {
        t += kPb;
        const DrivenProcess::View clocked = process.Interrupt(0, t);
        const std::int64_t g = clocked.m_Hlm + 6;
        const std::int32_t field = (g & 1) == 0 ? 1 : 2;
        const std::int32_t written = clocked.m_Inputs[1].m_CurBuf;
        const std::int64_t dropped = clocked.m_Counters.m_DroppedFrames;
        const DrivenProcess::View v = process.Interrupt(1, t + kPb / 20, 1, field);
        if (field == 2 && k > 0) {
            EXPECT_EQ(v.m_Counters.m_DroppedFrames, dropped + 1) << "a second half";
            EXPECT_EQ(v.m_Inputs[1].m_BufState[std::size_t(written)], kBufFree);
            secondHalves.push_back(g);
        }
        process.At(t + kPb / 4);
    }
    process.At(t + kPb / 2);
    ASSERT_EQ(process.Stop(), ZQAPI_OK);
    const std::vector<Period> periods = seen.Copy();
    std::int32_t received = 0;
    for (const Period& p : periods) {
        if (p.m_Status[1] == 0) {
            ++received;
            EXPECT_EQ(p.m_Number[1] & 1, 0) << "received frames are numbered even: " << p.m_Number[1];
        }
    }
    EXPECT_GE(received, 3);
    for (std::size_t i = 1; i < periods.size(); ++i)
        EXPECT_EQ(periods[i].m_Number[1], periods[i - 1].m_Number[1] + 1);
}

// A first half whose number would be odd: with a phase of at least -1 an empty frame takes the
// odd number and the frame the next one; with a lower phase the frame is passed over.
TEST_F(MxControlSchedule, ALevelBFirstHalfOnAnOddNumber)
{
    struct Case {
        const char* what;
        std::int64_t offset;  // of the interrupt from the clock
        bool received;        // the frame reached the callback, numbered g + 1
    };
    for (const Case& c : {Case{"phase -0.95", kPb / 20, true}, Case{"phase -1.1", -kPb / 10, false}}) {
        SCOPED_TRACE(c.what);
        DrivenProcess process;
        Seen seen;
        ASSERT_EQ(process.AttachRowToInput(0, m_Card.Port(7, 9)), ZQAPI_OK);
        ASSERT_EQ(process.AttachRowToInput(1, m_Card.Port(6, 1)), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(0, BareRow()), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(1, BareRow()), ZQAPI_OK);
        Start(process, seen, false, 6);
        std::int64_t t = kT0;
        std::int64_t odd = -1;
        for (int k = 0; k < 8; ++k) {
            t += kPb;
            const DrivenProcess::View clocked = process.Interrupt(0, t);
            const std::int64_t g = clocked.m_Hlm + 6;
            // Regular halves until the misaligned one; after it the halves follow it.
            std::int32_t field = (g & 1) == 0 ? 1 : 2;
            std::int64_t offset = kPb / 20;
            if (k >= 4 && odd < 0 && (g & 1) == 1) {
                field = 1;
                offset = c.offset;
                odd = g;
            } else if (odd >= 0) {
                field = (g & 1) == 0 ? 2 : 1;
            }
            process.Interrupt(1, t + offset, 1, field);
            process.At(t + kPb / 4);
        }
        ASSERT_EQ(process.Stop(), ZQAPI_OK);
        std::map<std::int64_t, std::int32_t> status;
        for (const Period& p : seen.Copy())
            status[p.m_Number[1]] = p.m_Status[1];
        ASSERT_TRUE(status.count(odd) && status.count(odd + 1));
        EXPECT_NE(status[odd], 0) << "the odd number is a stand-in";
        EXPECT_EQ(status[odd + 1] == 0, c.received);
    }
}

// A level-B output clocks the process: a clock of the first half counts while the counter is
// odd, one of the second half while it is even; the other half is ignored. The clock after an
// ignored one is two periods after the last that counted (one period missed), after two ignored
// ones three periods (two missed).
TEST_F(MxControlSchedule, ALevelBClockingOutputTakesTheHalfThatMatchesTheCounter)
{
    DrivenProcess process;
    Seen seen;
    ASSERT_EQ(process.AttachRowToOutput(0, m_Card.Port(8), 0), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, BareRow()), ZQAPI_OK);
    Start(process, seen, true, 5);
    ASSERT_EQ(process.ClockMasterOutput(), 0);
    struct Step {
        std::int32_t field;
        bool counted;
        std::int64_t missed;  // in all, after the step
    };
    // The counter starts at -5, odd.
    const Step steps[] = {{1, true, 0}, {2, true, 0}, {1, true, 0}, {1, false, 0}, {2, true, 1},
                          {2, false, 1}, {2, false, 1}, {1, true, 3}, {2, true, 3}};
    std::int64_t t = kT0;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const Step& s = steps[i];
        t += kPb;
        const DrivenProcess::View before = process.At(t);
        const DrivenProcess::View after = process.Clock(t, s.field);
        EXPECT_EQ(after.m_Hlm - before.m_Hlm, s.counted ? 1 : 0);
        EXPECT_EQ(after.m_MissedClocks, s.missed);
        if (s.counted) {
            EXPECT_EQ(after.m_LastClock, t);
            EXPECT_EQ(after.m_Hlm & 1, s.field == 1 ? 0 : 1) << "the half matched the counter before it";
        }
    }
    EXPECT_EQ(process.LastView().m_Counters.m_IgnoredClocks, 3);
}

// ---- The output side ----

// A row without input transmits on an output with four buffers and a delay long enough to fill
// them: output transfers use indices 0 to 2 only, never the last.
TEST_F(MxControlSchedule, TheLastOutputBufferIsNeverUsed)
{
    DrivenProcess process;
    Seen seen;
    ASSERT_EQ(process.AttachRowToOutput(0, m_Card.Port(5), 0), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, BareRow()), ZQAPI_OK);
    Start(process, seen, true, 8);
    std::int64_t t = kT0;
    for (int k = 0; k < 16; ++k) {
        t += kP;
        process.At(t);
        const DrivenProcess::View v = process.Clock(t);
        EXPECT_EQ(v.m_Outputs[0].m_BufState[3], kBufFree);
    }
    ASSERT_EQ(process.Stop(), ZQAPI_OK);
    std::map<std::int32_t, int> used;
    for (const JobRecord& r : process.Jobs())
        if (r.m_Kind == Job::OutDma)
            ++used[r.m_Buffer];
    EXPECT_EQ(used.count(3), 0u);
    EXPECT_GT(used[0], 0);
    EXPECT_GT(used[1], 0);
    EXPECT_GT(used[2], 0);
    EXPECT_EQ(used.count(-1), 0u);
    EXPECT_EQ(process.Counters().m_FastRecoveries, 0);
}

// An output row with video: a transfer of frames 4 and 5 fails on the card, one of frames 6 and 7
// gives up because the action before it (the conversion of the picture) failed; every other
// transfer goes. Each failed frame is counted once, and the failure read is the latest one, as
// it came from the card or from that action.
TEST_F(MxControlSchedule, FailedOutputTransfersAreCountedEachFrameWithTheirCause)
{
    DrivenProcess process;
    Seen seen;
    bool planned = false;  // the row's transfers wait for a conversion
    process.m_OutDmaResults = [&](MxDmaData& data, std::int64_t frame) {
        MxActionDma* video = nullptr;
        for (MxActionDma* a : data.m_Actions) {
            a->m_Result = ZQAPI_OK;
            for (MxAction* before : a->m_Prerequisites)
                before->m_Result = ZQAPI_OK;
            if (video == nullptr && !a->m_Prerequisites.empty())
                video = a;
        }
        planned = planned || video != nullptr;
        if (video == nullptr)
            return;
        if (frame == 4 || frame == 5) {
            video->m_Result = ZQAPI_E_DEVICE;
        } else if (frame == 6 || frame == 7) {
            video->m_Prerequisites[0]->m_Result = ZQAPI_E_NOT_SUPPORTED;
            video->m_Result = ZQAPI_E_INTERNAL;
        }
    };
    ZqMxRowConfig row = BareRow();
    row.m_VideoEnable = true;
    row.m_Video.m_PixelFormat = MX_PXFMT_UYVY8;
    ASSERT_EQ(process.AttachRowToOutput(0, m_Card.Port(3), 0), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, row), ZQAPI_OK);
    std::int32_t delay = 0;
    double phases = 0;
    ASSERT_EQ(process.GetMinDelay(delay, phases), ZQAPI_OK);
    Start(process, seen, true, std::max(delay, 3));
    ASSERT_FALSE(HasFatalFailure());
    std::int64_t t = kT0;
    std::vector<std::pair<std::int64_t, ZQAPI_RESULT>> reports;  // after each period
    for (int k = 0; k < 16; ++k) {
        t += kP;
        process.At(t);
        const DrivenProcess::View v = process.Clock(t);
        reports.emplace_back(v.m_Counters.m_FailedOutputDmas, v.m_Counters.m_OutputDmaFailure);
    }
    ASSERT_EQ(process.Stop(), ZQAPI_OK);
    ASSERT_TRUE(planned);
    std::int64_t failing = 0, last = -1;
    for (const JobRecord& r : process.Jobs())
        if (r.m_Kind == Job::OutDma) {
            failing += r.m_Frame >= 4 && r.m_Frame <= 7;
            last = std::max(last, r.m_Frame);
        }
    ASSERT_GT(last, 8) << "frames after the failing ones went";
    EXPECT_EQ(failing, 4);
    EXPECT_EQ(process.Counters().m_FailedOutputDmas, failing);
    EXPECT_EQ(process.Counters().m_OutputDmaFailure, ZQAPI_E_NOT_SUPPORTED);
    // While only the card's failures had come, they were the ones read.
    bool cardSeen = false;
    for (const auto& [count, failure] : reports) {
        if (count == 0) {
            EXPECT_EQ(failure, ZQAPI_OK);
        } else if (count <= 2) {
            EXPECT_EQ(failure, ZQAPI_E_DEVICE) << count;
            cardSeen = true;
        }
    }
    EXPECT_TRUE(cardSeen);
    EXPECT_EQ(reports.back().first, failing) << "the frames after them are not counted";
}

// Row 0 transmits on the clock-master output, row 1 receives. One output transfer is held past
// its frame's tick: the process enters fast recovery, frees that buffer when the transfer ends,
// starts no callback while it lasts, and leaves it when every row has a frame again, both rows
// restarting on the same frame number (MaxFrame), which no clock before it calls late.
TEST_F(MxControlSchedule, ALateOutputTransferStartsFastRecoveryWhichEndsAlignedOnMaxFrame)
{
    DrivenProcess process;
    Seen seen;
    ASSERT_EQ(process.AttachRowToOutput(0, m_Card.Port(3), 0), ZQAPI_OK);
    ASSERT_EQ(process.AttachRowToInput(1, m_Card.Port(1)), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, BareRow()), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(1, BareRow()), ZQAPI_OK);
    constexpr std::int32_t kDelay = 7;
    Start(process, seen, true, kDelay);
    std::int64_t t = kT0;
    const auto period = [&] {
        t += kP;
        process.At(t);
        process.Clock(t);
        process.Interrupt(0, t + kP / 10);
        return process.At(t + kP / 4);
    };
    for (int k = 0; k < 10; ++k)
        period();
    ASSERT_EQ(process.LastView().m_Counters.m_FastRecoveries, 0);
    ASSERT_GE(process.LastView().m_Hlm, 1) << "frames play";

    // The next output transfer is held until its frame's tick has passed.
    process.Hold(Job::OutDma, true);
    std::int64_t heldFrame = -1;
    std::int32_t heldBuffer = -1;
    for (int k = 0; k < 12 && heldFrame < 0; ++k) {
        const DrivenProcess::View v = period();
        if (v.m_Outputs[0].m_DmaRunning) {
            heldFrame = v.m_Outputs[0].m_DmaFrame;
            heldBuffer = v.m_Outputs[0].m_DmaBuf;
        }
    }
    ASSERT_GE(heldFrame, 0);
    const std::size_t periodsAtHold = seen.Size();
    DrivenProcess::View v = process.LastView();
    while (v.m_Hlm < heldFrame)
        v = period();
    EXPECT_TRUE(v.m_FastRecovery);
    EXPECT_EQ(v.m_Counters.m_FastRecoveries, 1);
    const std::size_t periodsAtRecovery = seen.Size();
    EXPECT_EQ(v.m_Outputs[0].m_BufState[std::size_t(heldBuffer)], kBufOutpDma);
    process.Hold(Job::OutDma, false);
    ASSERT_TRUE(process.Complete(Job::OutDma, 0));
    v = process.Settle();
    EXPECT_EQ(v.m_Outputs[0].m_BufState[std::size_t(heldBuffer)], kBufFree) << "the late transfer's buffer";
    EXPECT_EQ(seen.Size(), periodsAtRecovery) << "no callback while it lasts";
    for (int k = 0; k < 3 && v.m_FastRecovery; ++k)
        v = period();
    ASSERT_FALSE(v.m_FastRecovery);
    const std::int64_t maxFrame = v.m_MaxFrame;
    EXPECT_GT(maxFrame, v.m_Hlm);
    for (int k = 0; k < 12; ++k)
        v = period();
    EXPECT_EQ(v.m_Counters.m_FastRecoveries, 1) << "none while the counter runs up to MaxFrame, none after";
    EXPECT_FALSE(v.m_FastRecovery);
    ASSERT_EQ(process.Stop(), ZQAPI_OK);

    const std::vector<Period> periods = seen.Copy();
    ASSERT_GT(periods.size(), periodsAtRecovery);
    ASSERT_GE(periodsAtRecovery, periodsAtHold);
    // After the recovery both rows run aligned from MaxFrame, one period after the other.
    const Period& first = periods[periodsAtRecovery];
    EXPECT_EQ(first.m_Number[0], maxFrame);
    EXPECT_EQ(first.m_Number[1], maxFrame);
    for (std::size_t i = periodsAtRecovery; i < periods.size(); ++i) {
        EXPECT_EQ(periods[i].m_Number[0], periods[i].m_Number[1]);
        if (i > periodsAtRecovery) {
            EXPECT_EQ(periods[i].m_Number[0], periods[i - 1].m_Number[0] + 1);
        }
    }
    EXPECT_EQ(process.Counters().m_BuffersLeftBusy, 0);
}

// ---- Stop ----

// A stop while a transfer, decode or encode is in flight: its completion never comes, or comes
// queued behind the stop. Every buffer is free afterwards and every frame released (the leak
// checker of the sanitized build sees a frame that is not).
TEST_F(MxControlSchedule, StopWithWorkInFlightFreesEveryBuffer)
{
    struct Case {
        const char* what;
        Job held;
        bool completionQueued;
        std::int32_t busyState;  // the held buffer's state before the stop; -1 none
    };
    for (const Case& c : {Case{"input transfer", Job::InDma, false, kBufInpDma},
                          Case{"input transfer, done after the stop", Job::InDma, true, kBufInpDma},
                          Case{"decode", Job::Decode, false, -1}, Case{"decode, done after", Job::Decode, true, -1},
                          Case{"encode", Job::Encode, false, -1}, Case{"encode, done after", Job::Encode, true, -1},
                          Case{"output transfer", Job::OutDma, false, kBufOutpDma},
                          Case{"output transfer, done after", Job::OutDma, true, kBufOutpDma}}) {
        SCOPED_TRACE(c.what);
        DrivenProcess process;
        Seen seen;
        ASSERT_EQ(process.AttachRowToInput(0, m_Card.Port(1)), ZQAPI_OK);
        ASSERT_EQ(process.AttachRowToOutput(0, m_Card.Port(3), 0), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(0, BareRow()), ZQAPI_OK);
        Start(process, seen, true, 8);
        std::int64_t t = kT0;
        const auto period = [&] {
            t += kP;
            process.At(t);
            process.Clock(t);
            process.Interrupt(0, t + kP / 10);
            return process.At(t + kP / 4);
        };
        for (int k = 0; k < 4; ++k)
            period();
        process.Hold(c.held, true);
        DrivenProcess::View v = process.LastView();
        for (int k = 0; k < 4; ++k) {
            v = period();
            bool any = false;
            for (const JobRecord& r : process.Jobs())
                any |= r.m_Kind == c.held;
            if (any && ((c.held == Job::InDma && v.m_Inputs[0].m_DmaRunning) ||
                        (c.held == Job::Decode && v.m_Inputs[0].m_DecodeRunning) ||
                        (c.held == Job::OutDma && v.m_Outputs[0].m_DmaRunning) || c.held == Job::Encode))
                break;
        }
        if (c.busyState >= 0) {
            const std::vector<std::int32_t>& states =
                c.held == Job::InDma ? v.m_Inputs[0].m_BufState : v.m_Outputs[0].m_BufState;
            EXPECT_NE(std::find(states.begin(), states.end(), c.busyState), states.end()) << "a buffer is busy";
        }
        if (c.completionQueued) {
            MxCtrlMessage quit;
            quit.m_Type = kMxCtrlQuit;
            process.PostCtrlMessage(quit);
            EXPECT_TRUE(process.Complete(c.held, 0));
        }
        ASSERT_EQ(process.Stop(), ZQAPI_OK);
        EXPECT_EQ(process.Counters().m_BuffersLeftBusy, 0);
        EXPECT_EQ(process.Counters().m_FailedTakes, 0);
    }
}

}  // namespace MxControlScheduleTestLocal

namespace MxControlScheduleTestLocal {

// ---- The frame-collection cache ----

// A driven process whose cache thread can be held inside its next collection build (the build
// asks the process for the row's input stage), as a machine too slow for the builds would keep
// it: nothing comes back to the pool while it is held.
class SlowCacheProcess : public DrivenProcess {
public:
    ~SlowCacheProcess() override
    {
        HoldBuilds(false);
        Stop();
    }
    void HoldBuilds(bool hold)
    {
        {
            std::lock_guard<std::mutex> lock(m_HoldLock);
            m_Hold = hold;
        }
        m_HoldChanged.notify_all();
    }
    // Whether the cache thread waits in a build.
    bool BuildHeld()
    {
        std::lock_guard<std::mutex> lock(m_HoldLock);
        return m_InBuild;
    }
    MxPreProcess* GetRowPreProcess(std::uint32_t row) override
    {
        std::unique_lock<std::mutex> lock(m_HoldLock);
        m_InBuild = m_Hold;
        m_HoldChanged.wait(lock, [this] { return !m_Hold; });
        m_InBuild = false;
        lock.unlock();
        return DrivenProcess::GetRowPreProcess(row);
    }

private:
    std::mutex m_HoldLock;
    std::condition_variable m_HoldChanged;
    bool m_Hold = false;
    bool m_InBuild = false;
};

// The schedule never waits for the cache thread: once the idle collections are taken and the
// cache cannot build the next one, each frame that finds none goes without one at once, counted,
// and every later interrupt is handled as it comes. (Waiting for a build, each frame held the
// control thread for seconds, and with it every row's clock, transfers and callbacks.) The frames
// stay in flight because their decodes are held; when the cache builds again, frames get
// collections again.
TEST_F(MxControlSchedule, AFrameThatFindsNoIdleCollectionGoesWithoutOneAndTheScheduleRunsOn)
{
    SlowCacheProcess process;
    Seen seen;
    ASSERT_EQ(process.AttachRowToInput(0, m_Card.Port(1)), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, BareRow()), ZQAPI_OK);
    // A delay long enough that no frame held in its decode becomes late in the case.
    constexpr std::int32_t kDelay = 60;
    Start(process, seen, false, kDelay);
    // The schedule began with the idle collections of both kinds built.
    std::int64_t built = 0, destroyed = 0;
    process.GetCollectionCounts(built, destroyed);
    EXPECT_EQ(built, 2 * MxFrameCollCacheRecord::kSlots) << "built before the first period";

    // The first interrupt names buffer 0, whose frame is never used; from the next one on each
    // brings a frame.
    std::int64_t t = kT0 + kP;
    process.Interrupt(0, t);
    process.Hold(Job::Decode, true);
    process.m_SettleCache = false;
    process.HoldBuilds(true);
    // More interrupts than idle collections: each frame holds one in the decode queue. Only a
    // time-out could end a wait for the held build: the frames past the idle ones are handled
    // in far less than a second each.
    constexpr int kFrames = 3 * MxFrameCollCacheRecord::kSlots;
    constexpr int kWithout = kFrames - MxFrameCollCacheRecord::kSlots;
    const auto begin = std::chrono::steady_clock::now();
    for (int k = 0; k < kFrames; ++k) {
        t += kP;
        const DrivenProcess::View v = process.Interrupt(0, t);
        ASSERT_FALSE(v.m_Inputs.empty());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, kWithout * std::chrono::seconds(1))
        << "the schedule waited for the cache's builds";
    const DrivenProcess::View held = process.LastView();
    EXPECT_TRUE(process.BuildHeld()) << "the cache thread was still held in its build";
    EXPECT_EQ(held.m_Hlm, -kDelay + 1 + kFrames) << "every interrupt clocked the process";
    EXPECT_EQ(held.m_Counters.m_FailedTakes, kWithout)
        << "the frames past the idle collections went without one";
    EXPECT_EQ(held.m_Counters.m_PoolExhausted, 0);

    // The cache builds again, the decodes complete: the frames after it get collections.
    process.HoldBuilds(false);
    process.m_SettleCache = true;
    process.Hold(Job::Decode, false);
    while (process.Complete(Job::Decode, 0))
        process.Settle();
    for (int k = 0; k < 10; ++k) {
        t += kP;
        process.Interrupt(0, t);
    }
    const DrivenProcess::View after = process.LastView();
    ASSERT_EQ(process.Stop(), ZQAPI_OK);
    EXPECT_EQ(after.m_Counters.m_FailedTakes, held.m_Counters.m_FailedTakes) << "none failed once the cache built";
    const std::vector<Period> periods = seen.Copy();
    ASSERT_FALSE(periods.empty());
    EXPECT_EQ(periods.back().m_Status[0], 0) << "received frames reach the callbacks again";
    EXPECT_EQ(process.Counters().m_BuffersLeftBusy, 0);
}

}  // namespace MxControlScheduleTestLocal
