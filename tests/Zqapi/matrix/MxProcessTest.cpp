// The memoryless pipeline driven by stages of the test's own, frame caches that count their
// frames, and a clock the test posts: the configuration and start checks, when a callback is
// scheduled (every row has a frame, the first frame due by the reference frame and the delay),
// skipped counts and earlier frames, one and two phases, pruning of frames too late for a
// callback, fast recovery entered by a returned black frame with its minimum stay and its exit,
// and every frame back in its cache after a stop.

#include <gtest/gtest.h>

#include "Zqapi/matrix/process/MxProcess.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/os/IoConfigTable.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace MxProcessTestLocal {

using namespace Zqapi;
using Clock = std::chrono::steady_clock;

bool WaitUntil(const std::function<bool()>& ready)
{
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!ready()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A port device that takes every I/O standard.
class AnyStdDevice final : public MxPortDevice {
public:
    std::int64_t GetIdentity() const override { return 1; }
    ZqCapSet GetPortCaps(std::int32_t) const override { return {}; }
    bool HasBb2Dal() const override { return true; }
    std::int32_t GetNumPorts() const override { return 8; }
    ZQAPI_RESULT CheckFirmware() const override { return ZQAPI_OK; }
    ZQAPI_RESULT GetIoConfig(std::int32_t, std::int32_t, std::int32_t&, std::int32_t&) override
    {
        return ZQAPI_E_NOT_SUPPORTED;
    }
    ZQAPI_RESULT SetIoConfig(std::int32_t, std::int32_t group, std::int32_t, std::int32_t) override
    {
        return group == ZQAPI_IOCONFIG_IOSTD ? ZQAPI_OK : ZQAPI_E_NOT_SUPPORTED;
    }
};

MxPortImpl Port1080i50(std::int32_t weight = 0)
{
    MxPortImpl port(ZqVideoStandard{67, 0}, -1);
    port.Append(new AnyStdDevice, 1, false, weight, 0);
    return port;
}

class TestCache;

class TestFrame final : public IMxPipelineFrame {
public:
    TestFrame(TestCache& cache, std::int32_t row, bool black) : m_Cache(cache), m_Row(row), m_Black(black) {}
    void AddRef() override { m_Refs.fetch_add(1); }
    void Release() override;
    std::int32_t GetRow() const override { return m_Row; }
    std::int64_t GetFrameNumber() const override { return m_Number; }
    bool IsBlack() const override { return m_Black || m_SentBlack; }
    void SetGivenToUser(bool given) override { m_Given = given; }
    void SetScheduledTime(const ZqTimeOfDay& time) override { m_Scheduled = time; }
    void SetProfileTimes(std::int64_t, std::int64_t, std::int64_t) override {}
    // The callbacks of this test read the frame back through this pointer; nothing else does.
    ZqMxFrame* GetUserFrame() override { return reinterpret_cast<ZqMxFrame*>(this); }

    TestCache& m_Cache;
    std::int32_t m_Row;
    bool m_Black;
    std::int64_t m_Number = -1;
    bool m_Given = false;
    // Set by the output on a frame it sent black in place of a late one.
    std::atomic<bool> m_SentBlack{false};
    ZqTimeOfDay m_Scheduled;
    std::atomic<int> m_Refs{0};
};

const TestFrame& FrameOf(ZqMxFrame* frame)
{
    return *reinterpret_cast<const TestFrame*>(frame);
}

// Frames made once at Init, handed out and taken back; counts what is out.
class TestCache final : public IMxFrameCache {
public:
    ~TestCache() override { Reset(); }
    void Reset() override
    {
        std::lock_guard lock(m_Mutex);
        m_Free[0].clear();
        m_Free[1].clear();
        m_Frames.clear();
        if (m_Config != nullptr)
            m_Config->Release();
        m_Config = nullptr;
    }
    ZQAPI_RESULT Init(MxRowConfig* config, std::int32_t row, const MxVidStdPropsSdi&, std::int32_t ordinary,
                      std::int32_t black) override
    {
        std::lock_guard lock(m_Mutex);
        config->AddRef();
        m_Config = config;
        m_Ordinary = ordinary;
        m_BlackCount = black;
        for (std::int32_t i = 0; i < ordinary + black; ++i) {
            m_Frames.push_back(std::make_unique<TestFrame>(*this, row, i >= ordinary));
            m_Free[i >= ordinary ? 1 : 0].push_back(m_Frames.back().get());
        }
        return ZQAPI_OK;
    }
    IMxPipelineFrame* Get(std::int64_t number, bool black) override
    {
        std::lock_guard lock(m_Mutex);
        auto& list = m_Free[black ? 1 : 0];
        if (list.empty())
            return nullptr;
        TestFrame* frame = list.back();
        list.pop_back();
        frame->m_Number = number;
        frame->m_Given = false;
        frame->m_SentBlack = false;
        frame->m_Scheduled = ZqTimeOfDay{};
        frame->m_Refs = 1;
        return frame;
    }
    void Return(TestFrame* frame)
    {
        std::lock_guard lock(m_Mutex);
        m_Free[frame->m_Black ? 1 : 0].push_back(frame);
    }
    std::size_t FreeCount()
    {
        std::lock_guard lock(m_Mutex);
        return m_Free[0].size() + m_Free[1].size();
    }
    std::size_t Made()
    {
        std::lock_guard lock(m_Mutex);
        return m_Frames.size();
    }

    std::int32_t m_Ordinary = 0;
    std::int32_t m_BlackCount = 0;

private:
    std::mutex m_Mutex;
    std::vector<std::unique_ptr<TestFrame>> m_Frames;
    std::vector<TestFrame*> m_Free[2];
    MxRowConfig* m_Config = nullptr;
};

void TestFrame::Release()
{
    if (m_Refs.fetch_sub(1) == 1)
        m_Cache.Return(this);
}

class TestInput final : public MxPreProcess {
public:
    explicit TestInput(MxProcess& owner) : MxPreProcess(owner) {}
    ~TestInput() override { MxThreadWithMsgLoop::Stop(); }
    ZQAPI_RESULT AttachPort(MxProcess&, std::int32_t row, const MxPortImpl& port) override
    {
        AttachBase(row, port);
        return ResolveVideoStd(port);
    }
    ZQAPI_RESULT Init(std::int32_t, std::int32_t) override
    {
        m_StageState = 1;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT StartStage(const MxThreadSettings& settings) override
    {
        m_StageState = 2;
        return MxThread2::Start(settings);
    }
    ZQAPI_RESULT StopStage() override
    {
        m_StageState = 3;
        return MxThreadWithMsgLoop::Stop();
    }
    ZQAPI_RESULT Deinit() override
    {
        m_StageState = 0;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT Detach() override
    {
        m_Port.Clear();
        return ZQAPI_OK;
    }
    std::int64_t ClockFrame() const { return m_SeenClock.load(); }
    ZQAPI_RESULT NotifyRowRestart(std::int64_t firstFrame) override
    {
        m_RestartFrame = firstFrame;
        ++m_Restarts;
        return ZQAPI_OK;
    }
    std::atomic<int> m_Other{0};
    std::atomic<int> m_Buffers{0};
    // The output restarts of the row the process told, and the first frame of the latest.
    std::atomic<int> m_Restarts{0};
    std::atomic<std::int64_t> m_RestartFrame{kMxNoFrame};

protected:
    ZQAPI_RESULT ConfigureBuffers() override
    {
        ++m_Buffers;
        return ZQAPI_OK;
    }
    void OnOtherMessage(ThreadMessage&) override { ++m_Other; }
    void OnClock(std::int64_t refFrame, const ZqTimeOfDay& time) override
    {
        MxPreProcess::OnClock(refFrame, time);
        m_SeenClock = refFrame;
    }

private:
    std::atomic<std::int64_t> m_SeenClock{kMxNoFrame};
};

struct Sent {
    std::int64_t number;
    bool black;
    bool given;
    ZqTimeOfDay scheduled;
};

// Keeps every frame it is given until the test hands it back as sent.
class TestOutput final : public MxPostProcess {
public:
    explicit TestOutput(MxProcess& owner) : MxPostProcess(owner) {}
    ~TestOutput() override
    {
        MxThreadWithMsgLoop::Stop();
        DropHeld();
    }
    ZQAPI_RESULT AttachPort(MxProcess&, std::int32_t row, const MxPortImpl& port) override
    {
        AttachBase(row, port);
        return ResolveVideoStd(port);
    }
    ZQAPI_RESULT Init(std::int32_t, std::int32_t delay) override
    {
        m_Delay = delay;
        m_StageState = 1;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT StartStage(const MxThreadSettings& settings) override
    {
        m_StageState = 2;
        return MxThread2::Start(settings);
    }
    ZQAPI_RESULT StopStage() override
    {
        m_StageState = 3;
        const ZQAPI_RESULT result = MxThreadWithMsgLoop::Stop();
        DropHeld();
        return result;
    }
    ZQAPI_RESULT Deinit() override
    {
        m_StageState = 0;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT Detach() override
    {
        m_Port.Clear();
        return ZQAPI_OK;
    }

    std::vector<Sent> SentFrames()
    {
        std::lock_guard lock(m_Mutex);
        return m_Sent;
    }
    std::size_t SentCount()
    {
        std::lock_guard lock(m_Mutex);
        return m_Sent.size();
    }
    // Hands the held frame of that number back to the process, as sent (black: sent black in
    // its place).
    bool Finish(std::int64_t number, bool black = false)
    {
        IMxPipelineFrame* frame = nullptr;
        {
            std::lock_guard lock(m_Mutex);
            for (auto it = m_Held.begin(); it != m_Held.end(); ++it)
                if ((*it)->GetFrameNumber() == number) {
                    frame = *it;
                    m_Held.erase(it);
                    break;
                }
        }
        if (frame == nullptr)
            return false;
        static_cast<TestFrame*>(frame)->m_SentBlack = black;
        m_Owner.PostOutputFrameDone(m_Row, frame, MxFrameTimeRecord{});
        return true;
    }

    ZQAPI_RESULT RequestRestart() override
    {
        ++m_RestartsAsked;
        return ZQAPI_OK;
    }

    std::atomic<int> m_Other{0};
    std::atomic<int> m_RestartsAsked{0};

protected:
    ZQAPI_RESULT ConfigureBuffers() override { return ZQAPI_OK; }
    void OnOtherMessage(ThreadMessage&) override { ++m_Other; }
    void OnFrame(IMxPipelineFrame* frame) override
    {
        frame->AddRef();
        std::lock_guard lock(m_Mutex);
        auto* test = static_cast<TestFrame*>(frame);
        m_Sent.push_back({frame->GetFrameNumber(), frame->IsBlack(), test->m_Given, test->m_Scheduled});
        m_Held.push_back(frame);
    }

private:
    void DropHeld()
    {
        std::lock_guard lock(m_Mutex);
        for (IMxPipelineFrame* frame : m_Held)
            frame->Release();
        m_Held.clear();
    }
    std::mutex m_Mutex;
    std::vector<Sent> m_Sent;
    std::vector<IMxPipelineFrame*> m_Held;
};

class TestProcess final : public MxProcess {
public:
    ~TestProcess() override { Reset(); }
    ZQAPI_RESULT PrintProfilingReport() override { return ZQAPI_OK; }
    TestCache& Cache(std::int32_t row) { return *m_Caches.at(row); }
    TestOutput& Output(std::int32_t row) { return *static_cast<TestOutput*>(GetOutputStage(row)); }
    TestInput& Input(std::int32_t row) { return *static_cast<TestInput*>(GetInputStage(row)); }

    // Clocks and finished output frames handled so far on "MX Proc".
    std::atomic<int> m_Clocks{0};
    std::atomic<int> m_OutputsDone{0};
    // Callback completions posted to "MX Proc".
    std::atomic<int> m_CallbacksDone{0};
    // A clock of this reference frame holds "MX Proc" until the gate opens.
    static constexpr std::int64_t kGateFrame = -777;
    std::atomic<bool> m_GateClosed{false};
    std::atomic<bool> m_AtGate{false};

    ZQAPI_RESULT PostCallbackDone(std::int32_t phase) override
    {
        const ZQAPI_RESULT r = MxProcess::PostCallbackDone(phase);
        ++m_CallbacksDone;
        return r;
    }

protected:
    void OnHlmClock(std::int64_t refFrame, const ZqTimeOfDay& time) override
    {
        if (refFrame == kGateFrame) {
            m_AtGate = true;
            while (m_GateClosed.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        MxProcess::OnHlmClock(refFrame, time);
        ++m_Clocks;
    }
    void OnOutputFrameDone(std::int32_t row, IMxPipelineFrame* frame, const MxFrameTimeRecord& record) override
    {
        MxProcess::OnOutputFrameDone(row, frame, record);
        ++m_OutputsDone;
    }
    MxPostProcess* CreateOutputStage() override { return new TestOutput(*this); }
    MxPreProcess* CreateInputStage() override { return new TestInput(*this); }
    std::unique_ptr<IMxFrameCache> CreateFrameCache() override
    {
        auto cache = std::make_unique<TestCache>();
        m_Caches.push_back(cache.get());
        return cache;
    }

private:
    // In the order the rows' caches were made; the rows of these tests make theirs in row order.
    std::vector<TestCache*> m_Caches;
};

// What each callback saw.
struct Call {
    std::int64_t frame;
    std::int32_t phase;
    std::int32_t skipped;
    std::vector<std::int64_t> current;            // per row
    std::vector<std::vector<std::int64_t>> earlier;  // per row, newest first
    bool given;
    std::string thread;
};

class Recorder {
public:
    static void Callback(ZqMxData* data, void* opaque)
    {
        auto* self = static_cast<Recorder*>(opaque);
        Call call{data->m_Frame, data->m_Phase, data->m_NumSkipped, {}, {}, true, {}};
        for (const ZqMxRowData& row : data->m_Rows) {
            call.current.push_back(FrameOf(row.m_CurFrame).m_Number);
            call.given = call.given && FrameOf(row.m_CurFrame).m_Given;
            std::vector<std::int64_t> earlier;
            for (ZqMxFrame* frame : row.m_Hist)
                earlier.push_back(FrameOf(frame).m_Number);
            call.earlier.push_back(earlier);
        }
        std::ifstream comm("/proc/thread-self/comm");
        std::getline(comm, call.thread);
        {
            std::unique_lock lock(self->m_Mutex);
            self->m_Calls.push_back(call);
            ++self->m_Running;
            self->m_MaxRunning = std::max(self->m_MaxRunning, self->m_Running);
            self->m_Changed.notify_all();
            self->m_Changed.wait(lock, [&] { return !self->m_Hold; });
            --self->m_Running;
        }
    }
    std::vector<Call> Calls()
    {
        std::lock_guard lock(m_Mutex);
        return m_Calls;
    }
    std::size_t Count()
    {
        std::lock_guard lock(m_Mutex);
        return m_Calls.size();
    }
    int MaxRunning()
    {
        std::lock_guard lock(m_Mutex);
        return m_MaxRunning;
    }
    void Hold(bool hold)
    {
        std::lock_guard lock(m_Mutex);
        m_Hold = hold;
        m_Changed.notify_all();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<Call> m_Calls;
    bool m_Hold = false;
    int m_Running = 0;
    int m_MaxRunning = 0;
};

ZqMxRowConfig EnabledRow(std::uint32_t frames = 1)
{
    ZqMxRowConfig config;
    config.m_Enable = true;
    config.m_NumFrames = frames;
    return config;
}

TEST(MxProcessConfig, AttachConfigureAndStartChecks)
{
    Recorder recorder;
    struct Case {
        const char* name;
        std::function<ZQAPI_RESULT(TestProcess&)> run;
        ZQAPI_RESULT expected;
    };
    const auto inOut = [](TestProcess& p) {
        p.AttachRowToInput(0, Port1080i50());
        p.AttachRowToOutput(0, Port1080i50(), 0);
        return p.SetRowConfig(0, EnabledRow());
    };
    const std::vector<Case> cases = {
        {"no row", [](TestProcess& p) { return p.Start(); }, ZQAPI_E_NOT_ATTACHED},
        {"configuration of an unattached row", [](TestProcess& p) { return p.SetRowConfig(2, EnabledRow()); },
         ZQAPI_E_NOT_ATTACHED},
        {"standard of an unattached row", [](TestProcess& p) { return p.SetRowVidStd(2, ZqVideoStandard{67, 0}); },
         ZQAPI_E_NOT_ATTACHED},
        {"standard of an input-only row",
         [](TestProcess& p) {
             p.AttachRowToInput(1, Port1080i50());
             const ZQAPI_RESULT result = p.SetRowVidStd(1, ZqVideoStandard{89, 0});
             EXPECT_TRUE(p.Input(1).GetVidStd().IsVidStd(67));
             return result;
         },
         ZQAPI_OK},
        {"standard of an output row",
         [](TestProcess& p) {
             p.AttachRowToOutput(1, Port1080i50(), 0);
             const ZQAPI_RESULT result = p.SetRowVidStd(1, ZqVideoStandard{89, 0});
             EXPECT_TRUE(p.Output(1).GetVidStd().IsVidStd(89));
             return result;
         },
         ZQAPI_OK},
        {"attach after the configuration",
         [](TestProcess& p) {
             p.AttachRowToInput(0, Port1080i50());
             p.SetRowConfig(0, EnabledRow());
             return p.AttachRowToOutput(0, Port1080i50(), 0);
         },
         ZQAPI_E_CONFIG},
        {"an input twice",
         [](TestProcess& p) {
             p.AttachRowToInput(0, Port1080i50());
             return p.AttachRowToInput(0, Port1080i50());
         },
         ZQAPI_E_ATTACHED},
        {"an empty port list", [](TestProcess& p) { return p.AttachRowToInput(0, MxPortImpl()); }, ZQAPI_E_NOT_ATTACHED},
        {"delay 1", [](TestProcess& p) { return p.SetEndToEndDelay(1); }, ZQAPI_E_INVALID_DELAY},
        {"delay 9", [](TestProcess& p) { return p.SetEndToEndDelay(9); }, ZQAPI_E_INVALID_DELAY},
        {"five phases need a delay of 7",
         [&](TestProcess& p) {
             inOut(p);
             p.SetNumPhases(5);
             p.SetEndToEndDelay(3);
             std::int32_t frames = 0, defaults = 0;
             double phases = 0;
             p.GetMinDelay(frames, phases);
             p.GetDefaultDelay(defaults, phases);
             EXPECT_EQ(frames, 7);
             EXPECT_EQ(defaults, 8);
             EXPECT_EQ(phases, 5.0);
             p.AddCallback(&Recorder::Callback, &recorder);
             return p.Start();
         },
         ZQAPI_E_INVALID_DELAY},
        {"an unset delay becomes the default",
         [&](TestProcess& p) {
             inOut(p);
             p.SetNumPhases(5);
             p.AddCallback(&Recorder::Callback, &recorder);
             const ZQAPI_RESULT result = p.Start();
             EXPECT_EQ(p.GetEndToEndDelay(), 8);
             EXPECT_EQ(p.GetCallbackMargin(), 6);
             EXPECT_TRUE(p.IsStarted());
             EXPECT_EQ(p.Start(), ZQAPI_E_STARTED);
             return result;
         },
         ZQAPI_OK},
        {"no phase",
         [&](TestProcess& p) {
             inOut(p);
             p.SetNumPhases(0);
             p.SetEndToEndDelay(2);
             p.AddCallback(&Recorder::Callback, &recorder);
             return p.Start();
         },
         ZQAPI_E_INVALID_ARG},
        {"no callback", [&](TestProcess& p) { inOut(p); return p.Start(); }, ZQAPI_E_NOT_INITIALIZED},
        {"a disabled row",
         [&](TestProcess& p) {
             p.AttachRowToInput(0, Port1080i50());
             p.SetRowConfig(0, ZqMxRowConfig());
             p.AddCallback(&Recorder::Callback, &recorder);
             return p.Start();
         },
         ZQAPI_E_NOT_SUPPORTED},
        // Rows 1 and 2 would never have a frame and every callback would wait for them.
        {"rows 0 and 3 with a gap",
         [&](TestProcess& p) {
             for (std::int32_t row : {0, 3}) {
                 p.AttachRowToInput(row, Port1080i50());
                 p.SetRowConfig(row, EnabledRow());
             }
             p.AddCallback(&Recorder::Callback, &recorder);
             return p.Start();
         },
         ZQAPI_E_NOT_ATTACHED},
        {"rows 0 to 3",
         [&](TestProcess& p) {
             for (std::int32_t row = 0; row < 4; ++row) {
                 p.AttachRowToInput(row, Port1080i50());
                 p.SetRowConfig(row, EnabledRow());
             }
             p.AddCallback(&Recorder::Callback, &recorder);
             const ZQAPI_RESULT result = p.Start();
             EXPECT_EQ(p.GetNumRows(), 4);
             EXPECT_EQ(p.GetNumInputs(), 4);
             return result;
         },
         ZQAPI_OK},
        {"a row with a stage but no configuration below a configured one",
         [&](TestProcess& p) {
             p.AttachRowToInput(0, Port1080i50());
             p.AttachRowToInput(1, Port1080i50());
             p.SetRowConfig(1, EnabledRow());
             p.AddCallback(&Recorder::Callback, &recorder);
             return p.Start();
         },
         ZQAPI_E_CONFIG},
    };
    for (const Case& c : cases) {
        TestProcess process;
        EXPECT_EQ(c.run(process), c.expected) << c.name;
        process.Stop();
        EXPECT_FALSE(process.IsStarted()) << c.name;
    }
}

TEST(MxProcessConfig, CachesSizedAtStartAndTheClockMaster)
{
    Recorder recorder;
    TestProcess process;
    ASSERT_EQ(process.AttachRowToInput(0, Port1080i50(1)), ZQAPI_OK);
    ASSERT_EQ(process.AttachRowToInput(1, Port1080i50(5)), ZQAPI_OK);
    ASSERT_EQ(process.AttachRowToOutput(1, Port1080i50(2), 0), ZQAPI_OK);
    ASSERT_EQ(process.AttachRowToOutput(2, Port1080i50(7), 0), ZQAPI_OK);
    for (std::int32_t row = 0; row < 3; ++row)
        ASSERT_EQ(process.SetRowConfig(row, EnabledRow(row + 1)), ZQAPI_OK);
    ASSERT_EQ(process.SetEndToEndDelay(4), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Recorder::Callback, &recorder), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    // 2 x delay + frame count + 3 ordinary frames; delay + 2 black ones for a row with an output.
    EXPECT_EQ(process.Cache(0).m_Ordinary, 12);
    EXPECT_EQ(process.Cache(0).m_BlackCount, 0);
    EXPECT_EQ(process.Cache(1).m_Ordinary, 13);
    EXPECT_EQ(process.Cache(1).m_BlackCount, 6);
    EXPECT_EQ(process.Cache(2).m_BlackCount, 6);
    // With outputs the master is the output with the highest weight; no input is.
    EXPECT_EQ(process.GetClockMasterOutput(), 1);
    EXPECT_EQ(process.GetClockMasterInput(), -1);
    EXPECT_TRUE(process.Output(2).IsClockMaster());
    EXPECT_FALSE(process.Output(1).IsClockMaster());
    EXPECT_FALSE(process.Input(1).IsClockMaster());
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    EXPECT_EQ(process.Cache(1).FreeCount(), process.Cache(1).Made());
}

// A row that receives and transmits, flushed as its output restarts after frame 20: its input is
// told the first frame the output takes from the callbacks, after the restart's first frame
// (20 + delay + 1) and the delay's black reserve; a row without output is not told.
TEST(MxProcessConfig, AnOutputRestartTellsTheRowsInputItsFirstCallbackFrame)
{
    Recorder recorder;
    TestProcess process;
    ASSERT_EQ(process.AttachRowToInput(0, Port1080i50(1)), ZQAPI_OK);
    ASSERT_EQ(process.AttachRowToOutput(0, Port1080i50(2), 0), ZQAPI_OK);
    ASSERT_EQ(process.AttachRowToInput(1, Port1080i50(5)), ZQAPI_OK);
    for (std::int32_t row = 0; row < 2; ++row)
        ASSERT_EQ(process.SetRowConfig(row, EnabledRow(1)), ZQAPI_OK);
    ASSERT_EQ(process.SetEndToEndDelay(4), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Recorder::Callback, &recorder), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    ASSERT_EQ(process.PostFlushRow(1, 20), ZQAPI_OK);
    ASSERT_EQ(process.PostFlushRow(0, 20), ZQAPI_OK);
    ASSERT_TRUE(WaitUntil([&] { return process.Input(0).m_Restarts.load() == 1; }));
    EXPECT_EQ(process.Input(0).m_RestartFrame.load(), 20 + 4 + 1 + 4);
    EXPECT_EQ(process.Input(1).m_Restarts.load(), 0) << "handled before row 0's";
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
}

// One input row: the test posts the frames the input would receive and the clock.
class MxProcessInput : public ::testing::Test {
protected:
    void StartWith(std::int32_t phases, std::int32_t delay, std::uint32_t frames)
    {
        ASSERT_EQ(process.AttachRowToInput(0, Port1080i50()), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(0, EnabledRow(frames)), ZQAPI_OK);
        ASSERT_EQ(process.SetNumPhases(phases), ZQAPI_OK);
        ASSERT_EQ(process.SetEndToEndDelay(delay), ZQAPI_OK);
        ASSERT_EQ(process.AddCallback(&Recorder::Callback, &recorder), ZQAPI_OK);
        ASSERT_EQ(process.Start(), ZQAPI_OK);
    }
    void Clock(std::int64_t ref)
    {
        const int handled = process.m_Clocks.load();
        m_Ref = ref;
        ASSERT_EQ(process.PostHlmClock(ref, ZqTimeOfDay{}), ZQAPI_OK);
        ASSERT_TRUE(WaitUntil([&] { return process.m_Clocks.load() > handled; }));
        ASSERT_TRUE(WaitUntil([&] { return process.Input(0).ClockFrame() == ref; })) << "passed on to the stage";
    }
    void Receive(std::int64_t number)
    {
        IMxPipelineFrame* frame = process.GetFrame(0, number, false);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(process.PostInputFrame(0, frame), ZQAPI_OK);
    }
    // Every message posted so far has been handled once the same clock posted now has been.
    void Settle() { Clock(m_Ref); }
    void TearDown() override
    {
        recorder.Hold(false);
        process.Stop();
        EXPECT_EQ(process.Cache(0).FreeCount(), process.Cache(0).Made()) << "every frame back in the cache";
    }

    Recorder recorder;
    TestProcess process;
    std::int64_t m_Ref = 0;
};

TEST_F(MxProcessInput, ACallbackWaitsUntilTheFirstFrameIsDueAndCountsTheSkipped)
{
    StartWith(1, 3, 3);
    Clock(0);
    // Due at reference frame + delay: frame 10 waits for the clock to reach 7.
    Receive(10);
    Clock(6);
    Settle();
    EXPECT_EQ(recorder.Count(), 0u);
    Clock(7);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 1; }));
    Receive(11);
    Receive(13);
    Clock(10);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 3; }));
    const std::vector<Call> calls = recorder.Calls();
    // The first skipped count is the frame number (nothing scheduled before); then the gaps.
    EXPECT_EQ(calls[0].frame, 10);
    EXPECT_EQ(calls[0].skipped, 10);
    EXPECT_EQ(calls[1].frame, 11);
    EXPECT_EQ(calls[1].skipped, 0);
    EXPECT_EQ(calls[2].frame, 13);
    EXPECT_EQ(calls[2].skipped, 1);
    // A frame count of 3 gives one earlier frame, the previous callback's.
    EXPECT_EQ(calls[0].earlier[0], std::vector<std::int64_t>{});
    EXPECT_EQ(calls[1].earlier[0], std::vector<std::int64_t>{10});
    EXPECT_EQ(calls[2].earlier[0], std::vector<std::int64_t>{11});
    for (const Call& call : calls) {
        EXPECT_EQ(call.current[0], call.frame);
        EXPECT_TRUE(call.given);
        EXPECT_EQ(call.phase, 0);
        EXPECT_EQ(call.thread, "MX CbThread 0.0");
    }
}

TEST_F(MxProcessInput, OnePhaseRunsOneCallbackAtATime)
{
    StartWith(1, 3, 1);
    Clock(100);
    recorder.Hold(true);
    Receive(101);
    Receive(102);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 1; }));
    Settle();
    EXPECT_EQ(recorder.Count(), 1u) << "the second waits for the only phase";
    recorder.Hold(false);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 2; }));
    EXPECT_EQ(recorder.MaxRunning(), 1);
}

TEST_F(MxProcessInput, ACallbackCompletionSurvivesAFullQueue)
{
    StartWith(1, 3, 1);
    Clock(100);
    recorder.Hold(true);
    Receive(101);
    Receive(102);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 1; }));
    // "MX Proc" held: the completion of frame 101's callback queues first, then more clocks
    // than the queue holds.
    process.m_GateClosed = true;
    ASSERT_EQ(process.PostHlmClock(TestProcess::kGateFrame, ZqTimeOfDay{}), ZQAPI_OK);
    ASSERT_TRUE(WaitUntil([&] { return process.m_AtGate.load(); }));
    recorder.Hold(false);
    ASSERT_TRUE(WaitUntil([&] { return process.m_CallbacksDone.load() == 1; }));
    for (int i = 0; i < 250; ++i)
        ASSERT_EQ(process.PostHlmClock(100, ZqTimeOfDay{}), ZQAPI_OK);
    process.m_GateClosed = false;
    // The phase is free again: frame 102 gets its callback.
    EXPECT_TRUE(WaitUntil([&] { return recorder.Count() == 2; }));
    Settle();
}

TEST_F(MxProcessInput, TwoPhasesRunSideBySide)
{
    // Two phases and delay 4: frames from 101 + 2 (the margin) to 101 + 4 are on time.
    StartWith(2, 4, 1);
    Clock(101);
    recorder.Hold(true);
    Receive(103);
    Receive(104);
    Receive(105);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 2; }));
    Settle();
    EXPECT_EQ(recorder.Count(), 2u) << "the third waits for a free phase";
    recorder.Hold(false);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 3; }));
    EXPECT_EQ(recorder.MaxRunning(), 2);
    // Side by side, the two phases record in either order.
    std::vector<Call> calls = recorder.Calls();
    std::sort(calls.begin(), calls.end(), [](const Call& a, const Call& b) { return a.frame < b.frame; });
    EXPECT_EQ(calls[0].frame, 103);
    EXPECT_EQ(calls[0].phase, 0);
    EXPECT_EQ(calls[1].phase, 1);
    EXPECT_EQ(calls[2].phase, 0);
    EXPECT_EQ(calls[0].thread, "MX CbThread 0.0");
    EXPECT_EQ(calls[1].thread, "MX CbThread 1.0");
}

TEST_F(MxProcessInput, FramesTooLateForACallbackArePruned)
{
    StartWith(1, 3, 1);
    recorder.Hold(true);
    Clock(20);
    Receive(22);  // taken at once
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 1; }));
    Receive(23);
    Receive(24);
    Settle();
    const std::size_t freeBefore = process.Cache(0).FreeCount();
    // With the clock at 30, anything below 30 + margin 1 is too late: the queue goes.
    Clock(30);
    Receive(25);
    Settle();
    EXPECT_EQ(process.Cache(0).FreeCount(), freeBefore + 2);
    Receive(31);
    recorder.Hold(false);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 2; }));
    EXPECT_EQ(recorder.Calls()[1].frame, 31);
}

TEST(MxProcessRows, EveryRowMustHaveAFrameAndRowsComeInRowOrder)
{
    Recorder recorder;
    TestProcess process;
    for (std::int32_t row = 0; row < 2; ++row) {
        ASSERT_EQ(process.AttachRowToInput(row, Port1080i50()), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(row, EnabledRow()), ZQAPI_OK);
    }
    ASSERT_EQ(process.AddCallback(&Recorder::Callback, &recorder), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    ASSERT_EQ(process.PostHlmClock(0, ZqTimeOfDay{}), ZQAPI_OK);
    ASSERT_EQ(process.PostInputFrame(0, process.GetFrame(0, 3, false)), ZQAPI_OK);
    ASSERT_EQ(process.PostHlmClock(1, ZqTimeOfDay{}), ZQAPI_OK);
    ASSERT_TRUE(WaitUntil([&] { return process.m_Clocks.load() == 2; }));
    EXPECT_EQ(recorder.Count(), 0u) << "row 1 has no frame yet";
    ASSERT_EQ(process.PostInputFrame(1, process.GetFrame(1, 3, false)), ZQAPI_OK);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 1; }));
    EXPECT_EQ(recorder.Calls()[0].current, (std::vector<std::int64_t>{3, 3}));
    EXPECT_EQ(process.GetFrame(2, 0, false), nullptr) << "a row not in use has no frames";
    EXPECT_EQ(process.GetFrame(0, 0, true), nullptr) << "an input-only row has no black frames";
    process.Stop();
    EXPECT_EQ(process.Cache(0).FreeCount(), process.Cache(0).Made());
    EXPECT_EQ(process.Cache(1).FreeCount(), process.Cache(1).Made());
}

// One output row with delay 3: a frame handed back as sent brings the frame three numbers on to
// a callback; a late or black one starts fast recovery.
class MxProcessOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(process.AttachRowToOutput(0, Port1080i50(), 0), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(0, EnabledRow()), ZQAPI_OK);
        ASSERT_EQ(process.SetEndToEndDelay(3), ZQAPI_OK);
        ASSERT_EQ(process.AddCallback(&Recorder::Callback, &recorder), ZQAPI_OK);
        ASSERT_EQ(process.Start(), ZQAPI_OK);
        ASSERT_EQ(process.GetCallbackMargin(), 2);
    }
    void TearDown() override
    {
        process.Stop();
        EXPECT_EQ(process.Cache(0).FreeCount(), process.Cache(0).Made()) << "every frame back in the cache";
    }
    void Clock(std::int64_t ref) { ASSERT_EQ(process.PostHlmClock(ref, ZqTimeOfDay{}), ZQAPI_OK); }
    // A frame the output sent without the pipeline having given it (how the output starts).
    void SentUnasked(std::int64_t number, bool black = false)
    {
        IMxPipelineFrame* frame = process.GetFrame(0, number, black);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(process.PostOutputFrameDone(0, frame, MxFrameTimeRecord{}), ZQAPI_OK);
    }
    bool WaitSent(std::size_t count)
    {
        return WaitUntil([&] { return process.Output(0).SentCount() >= count; });
    }
    Sent Last() { return process.Output(0).SentFrames().back(); }

    Recorder recorder;
    TestProcess process;
};

struct Expect {
    std::int64_t number;
    bool black;
};

TEST_F(MxProcessOutput, InStepThenFastRecoveryByABlackFrameItsMinimumStayAndItsExit)
{
    enum Action { kUnasked, kUnaskedBlack, kFinish, kFinishBlack };
    struct Step {
        std::int64_t clock;            // the reference frame: the output's frame minus the delay
        std::vector<Expect> afterClock;  // frames the output gets once the clock is handled
        Action action;
        std::int64_t number;
        std::vector<Expect> afterAction;
        std::int32_t recovery;
    };
    const std::vector<Step> steps = {
        // The output's first frames: each brings its number + 3 to a callback, due three
        // periods later.
        {-3, {}, kUnasked, 0, {}, 0},
        {-2, {}, kUnasked, 1, {}, 0},
        {-1, {}, kUnasked, 2, {}, 0},
        {0, {{3, false}}, kFinish, 3, {}, 0},
        {1, {{4, false}}, kFinish, 4, {}, 0},
        // Frame 5 went out black: the queued 6 and 7 are dropped and black 6, 7, 8 follow at once;
        // the minimum stay lasts up to 8.
        {2, {{5, false}}, kFinishBlack, 5, {{6, true}, {7, true}, {8, true}}, 1},
        // During the stay each frame sent brings a black frame one delay later.
        {3, {}, kFinish, 6, {{9, true}}, 1},
        {4, {}, kFinish, 7, {{10, true}}, 1},
        // The end of the stay with no phase busy: the exit is scheduled for 11 and ordinary frames
        // go to the callbacks again, which only a frame sent can schedule until the exit.
        {5, {}, kFinish, 8, {}, 3},
        {6, {}, kFinish, 9, {}, 3},
        {7, {}, kFinish, 10, {}, 3},
        // The exit frame (sent black, the output had nothing for it): normal again, and 11 reaches
        // its callback.
        {8, {}, kUnaskedBlack, 11, {{11, false}}, 0},
    };
    std::vector<Expect> expected;
    for (const Step& step : steps) {
        SCOPED_TRACE("clock " + std::to_string(step.clock) + ", frame " + std::to_string(step.number));
        const int clocks = process.m_Clocks.load();
        Clock(step.clock);
        ASSERT_TRUE(WaitUntil([&] { return process.m_Clocks.load() > clocks; }));
        expected.insert(expected.end(), step.afterClock.begin(), step.afterClock.end());
        ASSERT_TRUE(WaitSent(expected.size()));
        const int done = process.m_OutputsDone.load();
        switch (step.action) {
        case kUnasked:
        case kUnaskedBlack:
            SentUnasked(step.number, step.action == kUnaskedBlack);
            break;
        case kFinish:
        case kFinishBlack:
            ASSERT_TRUE(process.Output(0).Finish(step.number, step.action == kFinishBlack));
            break;
        }
        ASSERT_TRUE(WaitUntil([&] { return process.m_OutputsDone.load() > done; }));
        expected.insert(expected.end(), step.afterAction.begin(), step.afterAction.end());
        ASSERT_TRUE(WaitSent(expected.size()));
        EXPECT_EQ(process.GetFastRecoveryState(), step.recovery);
        const std::vector<Sent> sent = process.Output(0).SentFrames();
        ASSERT_EQ(sent.size(), expected.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].number, expected[i].number) << i;
            EXPECT_EQ(sent[i].black, expected[i].black) << i;
            // A frame through a callback was given to the user; a black one never was.
            EXPECT_EQ(sent[i].given, !expected[i].black) << i;
        }
    }
    EXPECT_EQ(recorder.Count(), 4u);
}

TEST_F(MxProcessOutput, TheOutputTimeOfAFrameNumberGivesTheTimeOneDelayLater)
{
    struct Case {
        std::int64_t sent;
        std::int64_t recordFrame;
        bool stamped;
    };
    Clock(-20);
    ASSERT_TRUE(WaitUntil([&] { return process.m_Clocks.load() == 1; }));
    std::size_t count = 0;
    // Stamped while the record's frame number is within 2 x delay + 3 = 9 of the new frame's.
    for (const Case& c : {Case{0, 0, true}, Case{1, 12, true}, Case{2, 14, false}, Case{3, -6, false}, Case{4, -1, true}}) {
        MxFrameTimeRecord record;
        record.m_Valid = true;
        record.m_FrameNumber = c.recordFrame;
        record.m_Time = ZqTimeOfDay{1000, 500000000};
        ASSERT_EQ(process.PostOutputFrameDone(0, process.GetFrame(0, c.sent, false), record), ZQAPI_OK);
        Clock(c.sent);  // due now
        ASSERT_TRUE(WaitSent(++count)) << c.sent;
        const Sent last = Last();
        EXPECT_EQ(last.number, c.sent + 3);
        // Three 1080i50 frame periods of 40 ms after the record's time.
        EXPECT_EQ(last.scheduled.m_Seconds, c.stamped ? 1000u : 0u) << c.sent;
        EXPECT_EQ(last.scheduled.m_Nanoseconds, c.stamped ? 620000000u : 0u) << c.sent;
    }
}

TEST_F(MxProcessOutput, AFrameDueWhileItsPhaseIsStillBusyMakesTheOutputLate)
{
    Clock(-10);
    SentUnasked(0);
    recorder.Hold(true);
    Clock(0);  // frame 3 goes to its callback, which does not return
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 1; }));
    // Frame 10 is far from the margin, but frame 3 is due (3 <= 2 + 1) and still in its phase.
    Clock(2);
    SentUnasked(10);
    ASSERT_TRUE(WaitUntil([&] { return process.m_OutputsDone.load() == 2; }));
    EXPECT_EQ(process.GetFastRecoveryState(), 1);
    recorder.Hold(false);
}

TEST_F(MxProcessInput, AFlushDropsTheRowsQueuedFrames)
{
    StartWith(1, 3, 3);
    Clock(0);
    Receive(1);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 1; }));
    Receive(10);
    Receive(11);
    Settle();
    const std::size_t free = process.Cache(0).FreeCount();
    ASSERT_EQ(process.PostFlushRow(0, 0), ZQAPI_OK);
    Settle();
    // The two queued and the one kept for the history.
    EXPECT_EQ(process.Cache(0).FreeCount(), free + 3);
    Clock(8);
    Settle();
    EXPECT_EQ(recorder.Count(), 1u);
}

TEST(MxProcessLate, AFrameBelowTheMarginIsLateEvenWithNoPhaseBusy)
{
    struct Case {
        std::int64_t ref;
        std::int64_t sent;
        bool late;
    };
    // Late when sent + 1 is 0 or more and below ref + margin 2.
    for (const Case& c : {Case{-10, 0, false}, Case{-1, 0, false}, Case{0, 0, true}, Case{0, -5, false}}) {
        SCOPED_TRACE("ref " + std::to_string(c.ref) + ", sent " + std::to_string(c.sent));
        Recorder recorder;
        TestProcess process;
        ASSERT_EQ(process.AttachRowToOutput(0, Port1080i50(), 0), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(0, EnabledRow()), ZQAPI_OK);
        ASSERT_EQ(process.SetEndToEndDelay(3), ZQAPI_OK);
        ASSERT_EQ(process.AddCallback(&Recorder::Callback, &recorder), ZQAPI_OK);
        ASSERT_EQ(process.Start(), ZQAPI_OK);
        ASSERT_EQ(process.PostHlmClock(c.ref, ZqTimeOfDay{}), ZQAPI_OK);
        ASSERT_EQ(process.PostOutputFrameDone(0, process.GetFrame(0, c.sent, false), MxFrameTimeRecord{}), ZQAPI_OK);
        // The next clock makes the frame one delay on due.
        ASSERT_EQ(process.PostHlmClock(c.sent, ZqTimeOfDay{}), ZQAPI_OK);
        // The control thread sends a late frame's black frames and then records the recovery: a
        // look between the two finds the frames but not yet the state.
        WaitUntil([&] {
            return process.Output(0).SentCount() >= 1 && (!c.late || process.GetFastRecoveryState() != 0);
        });
        ASSERT_GE(process.Output(0).SentCount(), 1u);
        const Sent first = process.Output(0).SentFrames().front();
        EXPECT_EQ(process.GetFastRecoveryState(), c.late ? 1 : 0);
        EXPECT_EQ(first.number, c.late ? c.sent + 1 : c.sent + 3);
        EXPECT_EQ(first.black, c.late);
        process.Stop();
        EXPECT_EQ(process.Cache(0).FreeCount(), process.Cache(0).Made());
    }
}

// A row that receives and transmits, with a received frame waiting for its callback when its
// output hands back frame 5 sent black (fast recovery: black frames 6 to 8, then one a frame up
// to 10, the callbacks again from 11): a frame numbered past 5 + 2 x delay + 1 = 12 lies beyond
// what the row reaches before it can run short again, and its output is asked to start again
// (where the input is); one within reach is left to fast recovery.
TEST(MxProcessLate, AReceivedFrameOutOfFastRecoverysReachAsksTheRowsOutputToRestart)
{
    struct Case {
        std::int64_t waiting;
        bool asked;
    };
    for (const Case& c : {Case{9, false}, Case{12, false}, Case{13, true}, Case{40, true}}) {
        SCOPED_TRACE("frame " + std::to_string(c.waiting) + " waiting");
        Recorder recorder;
        TestProcess process;
        ASSERT_EQ(process.AttachRowToInput(0, Port1080i50(1)), ZQAPI_OK);
        ASSERT_EQ(process.AttachRowToOutput(0, Port1080i50(2), 0), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(0, EnabledRow()), ZQAPI_OK);
        ASSERT_EQ(process.SetEndToEndDelay(3), ZQAPI_OK);
        ASSERT_EQ(process.AddCallback(&Recorder::Callback, &recorder), ZQAPI_OK);
        ASSERT_EQ(process.Start(), ZQAPI_OK);
        // Clock 3: the waiting frame is not due (above 3 + delay), and 5 is not late by the margin.
        ASSERT_EQ(process.PostHlmClock(3, ZqTimeOfDay{}), ZQAPI_OK);
        ASSERT_EQ(process.PostInputFrame(0, process.GetFrame(0, c.waiting, false)), ZQAPI_OK);
        ASSERT_EQ(process.PostOutputFrameDone(0, process.GetFrame(0, 5, true), MxFrameTimeRecord{}), ZQAPI_OK);
        ASSERT_TRUE(WaitUntil([&] { return process.m_OutputsDone.load() == 1; }));
        EXPECT_EQ(process.GetFastRecoveryState(), 1);
        EXPECT_EQ(process.Output(0).m_RestartsAsked.load(), c.asked ? 1 : 0);
        EXPECT_EQ(recorder.Count(), 0u) << "the waiting frame was let go";
        process.Stop();
        EXPECT_EQ(process.Cache(0).FreeCount(), process.Cache(0).Made());
    }
}

// A device whose single port shows 625i50 in its I/O configuration.
class Port625Device final : public MxPortDevice {
public:
    std::int64_t GetIdentity() const override { return 2; }
    ZqCapSet GetPortCaps(std::int32_t) const override { return {}; }
    bool HasBb2Dal() const override { return false; }
    std::int32_t GetNumPorts() const override { return 8; }
    ZQAPI_RESULT CheckFirmware() const override { return ZQAPI_OK; }
    ZQAPI_RESULT GetIoConfig(std::int32_t, std::int32_t group, std::int32_t& value, std::int32_t& sub) override
    {
        if (group != ZQAPI_IOCONFIG_IOSTD)
            return ZQAPI_E_NOT_SUPPORTED;
        value = m_IoStd;
        sub = m_Sub;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT SetIoConfig(std::int32_t, std::int32_t group, std::int32_t value, std::int32_t sub) override
    {
        if (group != ZQAPI_IOCONFIG_IOSTD)
            return ZQAPI_E_NOT_SUPPORTED;
        m_IoStd = value;
        m_Sub = sub;
        return ZQAPI_OK;
    }
    std::int32_t m_IoStd = -1;
    std::int32_t m_Sub = -1;
};

TEST(MxStages, MessagesReachTheirHandlersOnTheStagesThread)
{
    TestProcess process;
    TestInput input(process);
    TestOutput output(process);
    ASSERT_EQ(input.InitAndStart(MxThreadSettings{}, 1, 1), ZQAPI_OK);
    ASSERT_EQ(output.InitAndStart(MxThreadSettings{}, 1, 3), ZQAPI_OK);
    EXPECT_EQ(input.InitAndStart(MxThreadSettings{}, 1, 1), ZQAPI_E_STARTED);
    EXPECT_EQ(output.GetDelay(), 3);

    input.PostMessage(new MxPreProcess::PreProcMsg(0));  // ignored
    input.PostMessage(new MxPreProcess::PreProcMsg(7));  // the derived class's
    ASSERT_EQ(input.NotifyClock(42, ZqTimeOfDay{}), ZQAPI_OK);
    ASSERT_TRUE(WaitUntil([&] { return input.ClockFrame() == 42; }));
    EXPECT_EQ(input.m_Other.load(), 1);

    output.PostMessage(new MxPostProcess::PostProcMsg(0));  // ignored
    output.PostMessage(new MxPostProcess::PostProcMsg(9));
    // The cache is the test's: a frame of its own goes out and comes back as the test hands it.
    TestCache cache;
    MxRowConfig* config = new MxRowConfig(EnabledRow());
    cache.Init(config, 0, MxVidStdPropsSdi(), 2, 0);
    config->Release();
    ASSERT_EQ(output.PostFrame(cache.Get(5, false)), ZQAPI_OK);
    ASSERT_TRUE(WaitUntil([&] { return output.SentCount() == 1; }));
    EXPECT_EQ(output.m_Other.load(), 1);
    EXPECT_EQ(output.SentFrames()[0].number, 5);
    EXPECT_EQ(output.PrepareZeroCopy(nullptr), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(cache.FreeCount(), 1u);
    output.StopStage();
    input.StopStage();
    EXPECT_EQ(cache.FreeCount(), 2u) << "a stopped output gives back what it held";
}

TEST(MxStages, TheVideoStandardFromTheDescriptionOrThePort)
{
    TestProcess process;
    TestInput input(process);
    EXPECT_EQ(input.GetMaxPortOption(), -1);
    EXPECT_EQ(input.ResolveVideoStd(MxPortImpl()), ZQAPI_E_NOT_ATTACHED);

    // Two ports without a standard: only one 6G or 12G link may leave it to the port.
    MxPortImpl two(ZqVideoStandard{}, -1);
    two.Append(new Port625Device, 1, false, 4, 0);
    two.Append(new Port625Device, 2, false, 9, 0);
    EXPECT_EQ(input.ResolveVideoStd(two), ZQAPI_E_NO_VIDSTD);
    input.AttachPort(process, 0, two);
    EXPECT_EQ(input.GetMaxPortOption(), 9);

    // One port without a standard: the one present on it.
    auto* device = new Port625Device;
    MxPortImpl one(ZqVideoStandard{}, -1);
    one.Append(device, 1, false, 0, 0);
    ASSERT_EQ(input.AttachPort(process, 0, one), ZQAPI_E_INVALID_VIDSTD) << "no standard on the port yet";
    device->AddRef();
    {
        MxPortImpl set(ZqVideoStandard{89, 0}, -1);
        set.Append(device, 1, false, 0, 0);
        ASSERT_EQ(set.SetIoStd(1), ZQAPI_OK);
    }
    ASSERT_EQ(input.AttachPort(process, 0, one), ZQAPI_OK);
    EXPECT_TRUE(input.GetVidStd().IsVidStd(89));
    EXPECT_EQ(input.GetFramePeriodNs(), 40000000);
    // Known for one port, Prepare goes straight to the buffers.
    ASSERT_EQ(input.Prepare(), ZQAPI_OK);
    EXPECT_EQ(input.m_Buffers.load(), 1);
    // A standard the configuration cannot be checked against without: none at all.
    TestInput fresh(process);
    EXPECT_EQ(fresh.CheckRowConfig(EnabledRow()), ZQAPI_E_NO_VIDSTD);
    EXPECT_EQ(input.CheckRowConfig(EnabledRow()), ZQAPI_OK);
}

// Rows attached to the SDI ports of a simulated second-generation device: each port takes the
// I/O standard of its row as far as its capabilities go, and the device object the application
// holds reads what the row set.
TEST(MxStages, RowsOnSecondGenerationSdiPortsSetTheirIoStandard)
{
    Platform::Devices::SimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(R"(<catalogue>
  <device family="bb2" type="2178" serial="2178000021"><bb2 version="6.5.0"/>
    <port><trait name="RX_3GSDI"/><trait name="RX_HDSDI"/></port>
    <port><trait name="TX_HDSDI"/></port>
    <port><trait name="RX_SDSDI"/></port>
  </device></catalogue>)", catalogue, error)) << error;
    Platform::Devices::SimDevices::Instance().Install(catalogue);
    ZqDevice device;
    ASSERT_EQ(device.AttachToSerial(2178000021), ZQAPI_OK);
    struct Case {
        std::int32_t port, standard;
        bool input;
        ZQAPI_RESULT result;
        std::int32_t ioStd, sub;  // what the port reads afterwards
    };
    for (const Case& c : {Case{1, 56, true, ZQAPI_OK, 32, 56}, Case{1, 67, true, ZQAPI_OK, 40, 67},
                          Case{2, 67, false, ZQAPI_OK, 40, 67}, Case{3, 89, true, ZQAPI_OK, 47, 89},
                          // Beyond the port's rate: refused, the port keeps what it had.
                          Case{3, 67, true, ZQAPI_E_NOT_SUPPORTED, 47, 89},
                          Case{2, 56, false, ZQAPI_E_NOT_SUPPORTED, 40, 67}}) {
        SCOPED_TRACE(std::to_string(c.port) + " " + std::to_string(c.standard));
        ZqMxPort port(ZqVideoStandard{c.standard, 0}, -1);
        ASSERT_EQ(port.AddPort(&device, c.port), ZQAPI_OK);
        ASSERT_EQ(port.Impl()->Validate(c.input), c.result == ZQAPI_OK ? ZQAPI_OK : ZQAPI_E_NOT_SUPPORTED);
        TestProcess process;
        EXPECT_EQ(c.input ? process.AttachRowToInput(0, *port.Impl()) : process.AttachRowToOutput(0, *port.Impl(), 0),
                  c.result);
        std::int32_t value = -1, sub = -1;
        ASSERT_EQ(device.GetIoConfig(c.port, ZQAPI_IOCONFIG_IOSTD, value, sub), ZQAPI_OK);
        EXPECT_EQ(value, c.ioStd);
        EXPECT_EQ(sub, c.sub);
        if (c.result == ZQAPI_OK && c.input) {
            EXPECT_TRUE(process.Input(0).GetVidStd().IsVidStd(c.standard));
        }
    }
    device.Detach();
    Platform::Devices::SimDevices::Instance().Clear();
}

}  // namespace MxProcessTestLocal
