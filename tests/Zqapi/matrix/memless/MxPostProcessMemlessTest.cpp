// The memoryless output stage in a small pipeline of the test's own (an output row, the real
// frame cache behind pipeline frames) over a transmit chain that the test clocks: each tick sends
// one whole frame of the ring, or raises the underflow flag when there is none. Frames reach the
// transmitter in number order after the black pre-roll; a callback that misses its period gets
// black frames marked BlackInserted; an underflow flushes the row and restarts after the last
// frame sent with the delay's black frames; time-outs advance the frame number every fourth, and
// a transmitter that sends again behind the clock they ran on restarts the output past it; a
// failed frame header, line buffer request, line conversion or commit restarts the output
// instead of counting the frame as sent.

#include <gtest/gtest.h>

#include "Zqapi/matrix/memless/MxPostProcessMemless.h"
#include "Zqapi/matrix/frame/MxFrameCache.h"
#include "Zqapi/matrix/process/MxProcess.h"
#include "Zqapi/os/IoConfigTable.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace MxPostProcessMemlessTestLocal {

using namespace Zqapi;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t k625i50 = 89;

bool WaitUntil(const std::function<bool()>& ready, int seconds = 20)
{
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!ready()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A port device that takes every I/O standard (the transmit chain below does the work).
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

// A transmit chain clocked by the test. While its physical layer runs, Tick takes one whole
// frame from the ring (its header's frame number is recorded) and posts that frame's event; with
// less than a frame queued it posts an event with the underflow flag; while it does not run, a
// tick is a period without events: four time-outs. Nothing happens in time by itself: a wait
// times out only once the watched stage waits for events, and then only while it has lines still
// to commit, is stopping its event thread or the test let time pass, so that neither a slow
// machine nor a late test thread makes the clock run ahead of the stage. Free time-outs (the
// event time-out's own timing) come whenever the wait's time is up.
class ClockedTxDevice final : public IZqSdiTxDevice {
public:
    ZQAPI_RESULT AttachRing(std::uint8_t* ring, std::int64_t size) override
    {
        std::lock_guard lock(m_Mutex);
        m_Ring = ring;
        m_Size = size;
        m_Read = m_Write = 0;
        return ZQAPI_OK;
    }
    void ReleaseRing() override
    {
        std::lock_guard lock(m_Mutex);
        m_Ring = nullptr;
        m_Size = 0;
    }
    std::int64_t GetReadOffset() override
    {
        std::lock_guard lock(m_Mutex);
        return m_Read;
    }
    // As the device: only a flush moves the read position back; a write offset set to 0 does not.
    ZQAPI_RESULT ClearRing() override
    {
        std::lock_guard lock(m_Mutex);
        if (ZqFailed(m_ClearResult))
            return m_ClearResult;
        m_Read = m_Write = 0;
        return ZQAPI_OK;
    }
    // What the flushes answer from now on.
    void SetClearResult(ZQAPI_RESULT result)
    {
        std::lock_guard lock(m_Mutex);
        m_ClearResult = result;
    }
    void SetWriteOffset(std::int64_t offset) override
    {
        std::lock_guard lock(m_Mutex);
        m_Write = offset;
    }
    ZQAPI_RESULT SetDmaState(std::int32_t) override { return ZQAPI_OK; }
    ZQAPI_RESULT ResetDma() override { return ZQAPI_OK; }
    ZQAPI_RESULT SetMode(ZqSdiTxBlock block, std::int32_t mode) override
    {
        std::lock_guard lock(m_Mutex);
        if (block == ZqSdiTxBlock::SdiTxPhy)
            m_Phy = mode;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT SetSwitch(ZqSdiTxBlock, std::int32_t, std::int32_t) override { return ZQAPI_OK; }
    ZQAPI_RESULT SetTxfThreshold(std::int32_t, std::int32_t) override { return ZQAPI_OK; }
    ZQAPI_RESULT GetTxfWordWidth(std::int32_t& bits) override
    {
        bits = 128;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT SetTxpOptions(std::uint8_t, std::uint8_t, std::uint8_t) override { return ZQAPI_OK; }
    ZQAPI_RESULT SetPhyDelay(std::int32_t) override { return ZQAPI_OK; }
    ZQAPI_RESULT GetPhyStatus(std::int32_t& status) override
    {
        status = 0;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT GetFifo(std::int64_t& size, std::int64_t& level) override
    {
        size = level = 0;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT ConfigureFifo(std::uint8_t, std::uint8_t) override { return ZQAPI_OK; }
    ZQAPI_RESULT ClearFifoFlags(std::int32_t) override { return ZQAPI_OK; }
    ZQAPI_RESULT WaitTxfEvent(std::int32_t timeoutMs, std::uint32_t& value, std::uint32_t& second, std::uint8_t& flags,
                              ZqTimeOfDay& time, std::uint8_t& flags2) override
    {
        std::unique_lock lock(m_Mutex);
        if (m_FailWaits)
            return ZQAPI_E_DEV_DRIVER;  // at once, as a driver that lost the device does
        if (!m_Cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !m_Events.empty(); })) {
            const auto end = Clock::now() + std::chrono::seconds(30);
            while (m_Events.empty()) {
                if (TimeMayPass(lock))
                    return ZQAPI_E_TIMEOUT;
                if (Clock::now() > end) {
                    ++m_ForcedTimeouts;  // a stage that never came to wait
                    return ZQAPI_E_TIMEOUT;
                }
                m_Cv.wait_for(lock, std::chrono::milliseconds(1), [&] { return !m_Events.empty(); });
            }
        }
        value = m_Events.front().first;
        flags = m_Events.front().second;
        m_Events.pop_front();
        ++m_Delivered;
        second = 0;
        flags2 = 0;
        time = {};
        return ZQAPI_OK;
    }

    // One frame period; false when the physical layer does not run.
    bool Tick(std::int64_t frameBytes)
    {
        std::lock_guard lock(m_Mutex);
        if (m_Phy != 2 || m_Ring == nullptr) {
            m_Allowance += 4;
            m_Cv.notify_all();
            return false;
        }
        const std::int64_t queued = (m_Write - m_Read + m_Size) % m_Size;
        if (queued < frameBytes) {
            ++m_Underflows;
            m_Events.push_back({m_LastSent + 1, 1});
        } else {
            std::uint8_t header[12];
            for (std::int64_t i = 0; i < 12; ++i)
                header[i] = m_Ring[(m_Read + i) % m_Size];
            std::uint32_t marker = 0;
            std::memcpy(&marker, header, 4);
            m_Marks.push_back(marker == MX_SDI_FRAME_MARKER);
            m_LastSent = std::uint32_t(header[8] | header[9] << 8);
            m_Sent.push_back(std::int16_t(m_LastSent));
            m_Read = (m_Read + frameBytes) % m_Size;
            m_Events.push_back({m_LastSent, 0});
        }
        m_Cv.notify_all();
        return true;
    }
    // The stage whose state gates the time-outs; null: free time-outs. A new stage starts with
    // no events of the one before.
    void Watch(const MxPostProcessMemless* stage)
    {
        std::lock_guard lock(m_Mutex);
        m_Stage = stage;
        if (stage != nullptr) {
            m_Events.clear();
            m_Delivered = 0;
        }
    }
    void SetFreeTimeouts(bool free)
    {
        std::lock_guard lock(m_Mutex);
        m_Free = free;
    }
    // Time-outs given by the 30 s guard to a stage that never came to wait for events.
    std::int32_t ForcedTimeouts()
    {
        std::lock_guard lock(m_Mutex);
        return m_ForcedTimeouts;
    }
    // The events a wait has taken so far, and those still to be taken.
    std::int64_t Delivered()
    {
        std::lock_guard lock(m_Mutex);
        return m_Delivered;
    }
    std::size_t Pending()
    {
        std::lock_guard lock(m_Mutex);
        return m_Events.size();
    }
    // Every wait for an event fails at once.
    void FailWaits()
    {
        std::lock_guard lock(m_Mutex);
        m_FailWaits = true;
    }
    // An event with the underflow flag, whatever the ring holds.
    void PostUnderflow()
    {
        std::lock_guard lock(m_Mutex);
        m_Events.push_back({m_LastSent + 1, 1});
        m_Cv.notify_all();
    }
    // An event naming the frame `value` without a frame sent: a device that kept the count of
    // the run before over a stop.
    void PostStaleEvent(std::uint32_t value)
    {
        std::lock_guard lock(m_Mutex);
        m_Events.push_back({value, 0});
        m_Cv.notify_all();
    }
    // Ticks that found less than a frame in the ring and raised the underflow flag.
    std::int32_t Underflows()
    {
        std::lock_guard lock(m_Mutex);
        return m_Underflows;
    }
    std::vector<std::int32_t> Sent()
    {
        std::lock_guard lock(m_Mutex);
        return m_Sent;
    }
    std::vector<bool> Marks()
    {
        std::lock_guard lock(m_Mutex);
        return m_Marks;
    }
    std::int32_t Phy()
    {
        std::lock_guard lock(m_Mutex);
        return m_Phy;
    }

private:
    bool TimeMayPass(std::unique_lock<std::mutex>& lock)
    {
        const MxPostProcessMemless* stage = m_Stage;
        if (stage == nullptr || m_Free)
            return true;
        lock.unlock();
        const bool waits = stage->WaitsForEvents();
        const bool settled = waits && stage->IsSettled();
        lock.lock();
        if (!waits)
            return false;
        if (!settled)
            return true;
        if (m_Allowance > 0) {
            --m_Allowance;
            return true;
        }
        return false;
    }

    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    const MxPostProcessMemless* m_Stage = nullptr;
    bool m_Free = false;
    std::int32_t m_Allowance = 0;
    std::int32_t m_ForcedTimeouts = 0;
    std::int64_t m_Delivered = 0;
    std::uint8_t* m_Ring = nullptr;
    std::int64_t m_Size = 0;
    std::int64_t m_Read = 0;
    std::int64_t m_Write = 0;
    std::int32_t m_Phy = 0;
    bool m_FailWaits = false;
    ZQAPI_RESULT m_ClearResult = ZQAPI_OK;
    std::uint32_t m_LastSent = 0;
    std::int32_t m_Underflows = 0;
    std::deque<std::pair<std::uint32_t, std::uint8_t>> m_Events;
    std::vector<std::int32_t> m_Sent;
    std::vector<bool> m_Marks;
};

// The real frames of a row's collection cache behind the pipeline's frame interface.
class PipeFrame final : public IMxPipelineFrame {
public:
    PipeFrame(IMxFrame* frame, MxFrameCollection* collection, std::int32_t row)
        : m_Frame(frame), m_Collection(collection), m_Row(row)
    {
    }
    void AddRef() override { m_Collection->AddRef(); }
    void Release() override { m_Collection->Release(); }
    std::int32_t GetRow() const override { return m_Row; }
    std::int64_t GetFrameNumber() const override { return m_Frame->m_FrameNumber; }
    bool IsBlack() const override { return m_Frame->m_BlackInserted; }
    void SetGivenToUser(bool) override {}
    void SetScheduledTime(const ZqTimeOfDay& time) override { m_Frame->SetScheduledTime(time); }
    void SetProfileTimes(std::int64_t, std::int64_t, std::int64_t) override {}
    ZqMxFrame* GetUserFrame() override { return m_Frame; }

    IMxFrame* m_Frame;
    MxFrameCollection* m_Collection;
    std::int32_t m_Row;
};

class CollCache final : public IMxFrameCache {
public:
    ~CollCache() override { Reset(); }
    void Reset() override
    {
        std::lock_guard lock(m_Mutex);
        m_Cache.reset();
        m_Frames.clear();
    }
    ZQAPI_RESULT Init(MxRowConfig* config, std::int32_t row, const MxVidStdPropsSdi& standard, std::int32_t ordinary,
                      std::int32_t black) override
    {
        std::lock_guard lock(m_Mutex);
        m_Cache = std::make_unique<MxFrameCollCache>();
        m_Cache->AddRow(config, 0);
        m_Cache->m_VidStd = standard;
        m_Row = row;
        return m_Cache->Init(ordinary, black);
    }
    IMxPipelineFrame* Get(std::int64_t number, bool black) override
    {
        std::lock_guard lock(m_Mutex);
        if (!m_Cache)
            return nullptr;
        MxFrameCollection* c = m_Cache->Get(number, 0, black ? 1 : 0);
        if (c == nullptr)
            return nullptr;
        IMxFrame* frame = c->m_Frames[0];
        auto& slot = m_Frames[frame];
        if (!slot)
            slot = std::make_unique<PipeFrame>(frame, c, m_Row);
        slot->m_Collection = c;
        return slot.get();
    }

private:
    std::mutex m_Mutex;
    std::unique_ptr<MxFrameCollCache> m_Cache;
    std::map<IMxFrame*, std::unique_ptr<PipeFrame>> m_Frames;
    std::int32_t m_Row = 0;
};

// The stage on the clocked chain; one call of the four the writing depends on can be made to
// fail once, on the first frame whose header carries a given number or a later one.
class TestStage final : public MxPostProcessMemless {
public:
    enum Fail { kNone, kHeader, kBuffers, kFeed, kCommit };
    TestStage(MxProcess& owner, ClockedTxDevice& device) : MxPostProcessMemless(owner), m_Device(device)
    {
        m_Device.Watch(this);
    }
    ~TestStage() override
    {
        MxThreadWithMsgLoop::Stop();
        m_Device.Watch(nullptr);
    }

    std::atomic<int> m_Fail{kNone};
    std::atomic<std::int64_t> m_FailFrame{-1000};
    std::atomic<int> m_Failed{0};
    // The frame that failed (the first from m_FailFrame on), and the last one sent then.
    std::atomic<std::int64_t> m_FailedFrame{kMxNoFrame};
    std::atomic<std::int64_t> m_FailedAfter{kMxNoFrame};
    // The transmitter's events (not time-outs) the stage thread has handled.
    std::atomic<std::int64_t> m_EventsHandled{0};
    // The frames the stage counted dropped, in the order it counted them.
    std::vector<std::int64_t> Dropped()
    {
        std::lock_guard lock(m_DroppedMutex);
        return m_Dropped;
    }

protected:
    void OnFrameEvent(const PostProcMsgEx& event) override
    {
        MxPostProcessMemless::OnFrameEvent(event);
        if (!event.m_Timeout)
            ++m_EventsHandled;
    }
    void OnDropped(std::int64_t frameNumber) override
    {
        std::lock_guard lock(m_DroppedMutex);
        m_Dropped.push_back(frameNumber);
    }
    ZQAPI_RESULT AttachChannel(const MxPortImpl&) override { return Channel().Attach(&m_Device, {1}, false, false); }
    ZQAPI_RESULT WriteFrameHeader(std::uint16_t number16, std::int64_t& offset) override
    {
        m_Header = std::int16_t(number16);
        if (Hit(kHeader))
            return ZQAPI_E_INVALID_SIZE;
        return MxPostProcessMemless::WriteFrameHeader(number16, offset);
    }
    ZQAPI_RESULT GetAllLineBuffers(std::int32_t count, MxSdiLineDesc* descs) override
    {
        if (Hit(kBuffers))
            return ZQAPI_E_INVALID_SIZE;
        return MxPostProcessMemless::GetAllLineBuffers(count, descs);
    }
    ZQAPI_RESULT FeedLine(std::int32_t line, const MxSdiLineDesc& desc, std::int32_t& completed) override
    {
        if (line == 300 && Hit(kFeed))
            return ZQAPI_E_INTERNAL;
        return MxPostProcessMemless::FeedLine(line, desc, completed);
    }
    ZQAPI_RESULT CommitLines(std::int32_t count, const MxSdiLineDesc* descs) override
    {
        if (Hit(kCommit))
            return ZQAPI_E_INVALID_SIZE;
        return MxPostProcessMemless::CommitLines(count, descs);
    }

private:
    bool Hit(int kind)
    {
        if (m_Fail.load() != kind || m_Header < std::int16_t(m_FailFrame.load()))
            return false;
        m_Fail = kNone;
        m_FailedAfter = GetLastCommitted();
        m_FailedFrame = m_Header;
        ++m_Failed;
        return true;
    }
    ClockedTxDevice& m_Device;
    std::int16_t m_Header = 0;
    std::mutex m_DroppedMutex;
    std::vector<std::int64_t> m_Dropped;
};

struct Done {
    std::int64_t m_Number;
    bool m_BlackInserted;
    bool m_Reserve;  // a frame of the black reserve
};

class TestProcess final : public MxProcess {
public:
    explicit TestProcess(ClockedTxDevice& device) : m_Device(device) {}
    ~TestProcess() override
    {
        Stop();
        Reset();
    }
    ZQAPI_RESULT PrintProfilingReport() override { return ZQAPI_OK; }
    ZQAPI_RESULT PostOutputFrameDone(std::int32_t row, IMxPipelineFrame* frame, const MxFrameTimeRecord& record) override
    {
        {
            std::lock_guard lock(m_Mutex);
            auto* user = dynamic_cast<MxFrame*>(frame->GetUserFrame());
            m_Done.push_back({frame->GetFrameNumber(), user != nullptr && user->m_BlackInserted,
                              user != nullptr && user->m_ExtraFrame == 1});
        }
        return MxProcess::PostOutputFrameDone(row, frame, record);
    }
    ZQAPI_RESULT PostFlushRow(std::int32_t row, std::int64_t value) override
    {
        {
            std::lock_guard lock(m_Mutex);
            m_Flushes.push_back(value);
        }
        return MxProcess::PostFlushRow(row, value);
    }
    ZQAPI_RESULT PostHlmClock(std::int64_t refFrame, const ZqTimeOfDay& time) override
    {
        {
            std::lock_guard lock(m_Mutex);
            m_Clocks.push_back(refFrame);
        }
        return MxProcess::PostHlmClock(refFrame, time);
    }
    std::vector<Done> DoneFrames()
    {
        std::lock_guard lock(m_Mutex);
        return m_Done;
    }
    std::vector<std::int64_t> Flushes()
    {
        std::lock_guard lock(m_Mutex);
        return m_Flushes;
    }
    std::vector<std::int64_t> Clocks()
    {
        std::lock_guard lock(m_Mutex);
        return m_Clocks;
    }
    TestStage* Stage() { return static_cast<TestStage*>(GetOutputStage(0)); }

protected:
    MxPostProcess* CreateOutputStage() override { return new TestStage(*this, m_Device); }
    MxPreProcess* CreateInputStage() override { return nullptr; }
    std::unique_ptr<IMxFrameCache> CreateFrameCache() override { return std::make_unique<CollCache>(); }

private:
    ClockedTxDevice& m_Device;
    std::mutex m_Mutex;
    std::vector<Done> m_Done;
    std::vector<std::int64_t> m_Flushes;
    std::vector<std::int64_t> m_Clocks;
};

// Fills the picture with a grey that names the frame; a chosen frame's callback sleeps.
struct Callback {
    std::atomic<std::int64_t> m_SlowFrame{-1000};
    std::atomic<int> m_SlowMs{0};
    std::atomic<bool> m_SlowEmpty{false};  // the slow frame goes back without sections
    std::atomic<int> m_Calls{0};
    std::mutex m_Mutex;
    std::vector<std::int64_t> m_Numbers;  // the frames filled, in call order
    std::vector<std::int64_t> Numbers()
    {
        std::lock_guard lock(m_Mutex);
        return m_Numbers;
    }
    static void Run(ZqMxData* data, void* opaque)
    {
        auto& self = *static_cast<Callback*>(opaque);
        ++self.m_Calls;
        {
            std::lock_guard lock(self.m_Mutex);
            self.m_Numbers.push_back(data->m_Frame);
        }
        if (data->m_Frame == self.m_SlowFrame.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(self.m_SlowMs.load()));
            auto* frame = data->m_Rows.empty() ? nullptr : dynamic_cast<IMxFrame*>(data->m_Rows[0].m_CurFrame);
            if (frame != nullptr && self.m_SlowEmpty.load())
                frame->ClearSections(frame->m_Status);
        }
    }
};

class PostProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Process = std::make_unique<TestProcess>(m_Device);
        MxPortImpl port(ZqVideoStandard{k625i50, 0}, -1);
        port.Append(new AnyStdDevice, 1, false, 0, 0);
        ASSERT_EQ(m_Process->AttachRowToOutput(0, port, 0), ZQAPI_OK);
        ZqMxRowConfig row;
        row.m_Enable = true;
        row.m_VideoEnable = true;
        row.m_Video.m_PixelFormat = MX_PXFMT_UYVY8;
        ASSERT_EQ(m_Process->SetRowConfig(0, row), ZQAPI_OK);
        ASSERT_EQ(m_Process->SetEndToEndDelay(2), ZQAPI_OK);
        MxProcessOptions options;
        options.m_NumWorkers = 2;
        ASSERT_EQ(m_Process->SetOptions(options), ZQAPI_OK);
        ASSERT_EQ(m_Process->AddCallback(&Callback::Run, &m_Callback), ZQAPI_OK);
    }
    void TearDown() override
    {
        if (m_Process)
            m_Process->Stop();
        m_Process.reset();
        EXPECT_EQ(m_Device.ForcedTimeouts(), 0);
    }
    void Start()
    {
        ASSERT_EQ(m_Process->Start(), ZQAPI_OK);
        MxChannelMemlessTx& ch = m_Process->Stage()->Channel();
        m_FrameBytes = ch.GetHeaderBytes() + std::int64_t(ch.GetNumLines()) * ch.GetLineLayout()->m_LineBytes;
    }
    // Until the stage has written what it can: it has handled every event the transmitter
    // raised (an event taken from the transmitter but not yet posted leaves the stage idle) and
    // waits for the next one with every line it fed in the ring. The test's clock then never
    // runs ahead of the stage, however slow the machine.
    void Settle()
    {
        TestStage* stage = m_Process->Stage();
        ASSERT_NE(stage, nullptr);
        EXPECT_TRUE(WaitUntil(
            [&] {
                return m_Device.Pending() == 0 && stage->m_EventsHandled.load() >= m_Device.Delivered() &&
                       stage->IsSettled();
            },
            60))
            << "the stage never settles: " << m_Device.Pending() << " events pending, "
            << stage->m_EventsHandled.load() << " of " << m_Device.Delivered() << " handled, settled "
            << stage->IsSettled();
    }
    // Ticks a period at a time, each once the stage has settled and at least 40 ms (the
    // standard's period) after the last one, until `ready` or the ticks are up.
    bool TickUntil(const std::function<bool()>& ready, int maxTicks = 400)
    {
        for (int i = 0; i < maxTicks; ++i) {
            if (ready())
                return true;
            Settle();
            m_Device.Tick(m_FrameBytes);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        return ready();
    }

    // The callbacks' frames that went out from the transmitter's `sentFirst`-th frame on, in
    // number order: those it sent that were not the stage's black ones (a number is written
    // once: a restart moves the numbers on).
    std::vector<std::int64_t> CallbackFramesSent(std::size_t sentFirst = 0)
    {
        std::map<std::int64_t, bool> written;  // number -> a black one of the reserve
        for (const Done& d : m_Process->DoneFrames())
            written[d.m_Number] = d.m_Reserve;
        const std::vector<std::int32_t> sent = m_Device.Sent();
        std::vector<std::int64_t> out;
        for (std::size_t i = sentFirst; i < sent.size(); ++i)
            if (const auto it = written.find(sent[i]); it != written.end() && !it->second)
                out.push_back(sent[i]);
        std::sort(out.begin(), out.end());
        return out;
    }

    ClockedTxDevice m_Device;
    Callback m_Callback;
    std::unique_ptr<TestProcess> m_Process;
    std::int64_t m_FrameBytes = 0;
};

TEST_F(PostProcess, PreRollThenTheCallbacksFramesInNumberOrder)
{
    Start();
    // The clock master reports the frame before the pre-roll, the pre-roll's black frames go
    // first, and the channel waits for frame -2 before it runs.
    ASSERT_TRUE(TickUntil([&] { return m_Device.Phy() == 2; }));
    EXPECT_EQ(m_Process->Clocks().front(), -3);
    ASSERT_TRUE(TickUntil([&] { return m_Device.Sent().size() >= 12; }));
    const std::vector<std::int32_t> sent = m_Device.Sent();
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i], std::int32_t(i) - 2) << i;
    for (bool marked : m_Device.Marks())
        EXPECT_TRUE(marked);
    const std::vector<Done> done = m_Process->DoneFrames();
    ASSERT_GE(done.size(), 12u);
    for (std::size_t i = 0; i < done.size(); ++i) {
        EXPECT_EQ(done[i].m_Number, std::int64_t(i) - 2) << i;
        EXPECT_FALSE(done[i].m_BlackInserted) << i;
        EXPECT_EQ(done[i].m_Reserve, i < 2) << i;
    }
    EXPECT_GT(m_Callback.m_Calls.load(), 5);
    EXPECT_EQ(m_Process->Stage()->GetNumUnderflows(), 0);
    EXPECT_EQ(m_Process->Stage()->GetNumBlackInserted(), 0);
}

// The device keeps its last transmit count over a stop, so the first event of a new run can
// name the last frame of the run before. This run never wrote that frame: it is no clock and no
// frame sent, and the callbacks' frames go out after the pre-roll as ever.
TEST_F(PostProcess, AnEventStillNamingTheRunBeforesLastFrameIsNoClockAndNoFrameSent)
{
    m_Device.PostStaleEvent(90);
    Start();
    ASSERT_TRUE(TickUntil([&] { return m_Device.Sent().size() >= 12; }));
    Settle();
    const std::vector<std::int32_t> sent = m_Device.Sent();
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i], std::int32_t(i) - 2) << i;
    for (std::int64_t clock : m_Process->Clocks())
        EXPECT_LE(clock, sent.back()) << "a clock past the frames sent";
    EXPECT_EQ(m_Process->Stage()->GetLastSentFrame(), sent.back());
    for (const Done& d : m_Process->DoneFrames())
        EXPECT_FALSE(d.m_BlackInserted) << "frame " << d.m_Number;
}

TEST_F(PostProcess, ALateCallbackGetsBlackFramesMarkedBlackInserted)
{
    Start();
    ASSERT_TRUE(TickUntil([&] { return m_Device.Phy() == 2; }));
    m_Callback.m_SlowMs = 400;
    m_Callback.m_SlowFrame = 6;
    ASSERT_TRUE(TickUntil([&] { return m_Device.Sent().size() >= 30; }));
    const std::vector<Done> done = m_Process->DoneFrames();
    // Frame numbers stay in order without a gap; the frames the late callback did not deliver in
    // time went out black, marked as inserted, and none of them came from the callback.
    std::int32_t inserted = 0;
    for (std::size_t i = 1; i < done.size(); ++i)
        EXPECT_EQ(done[i].m_Number, done[i - 1].m_Number + 1) << i;
    for (const Done& d : done)
        if (d.m_BlackInserted) {
            ++inserted;
            EXPECT_TRUE(d.m_Reserve) << d.m_Number;
            EXPECT_GE(d.m_Number, 6) << d.m_Number;
        }
    EXPECT_GE(inserted, 1);
    EXPECT_EQ(m_Process->Stage()->GetNumBlackInserted(), inserted) << "each one counted";
    const std::vector<std::int32_t> sent = m_Device.Sent();
    for (std::size_t i = 1; i < sent.size(); ++i)
        EXPECT_EQ(sent[i], sent[i - 1] + 1) << i;
}

// A frame that comes after its turn is counted dropped when it carries something; one without
// sections would have gone out as the stage's own black frame, and letting it go loses nothing.
TEST_F(PostProcess, ALateFrameIsCountedDroppedOnlyWhenItCarriesSomething)
{
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "without sections" : "with its sections");
        TearDown();
        SetUp();
        m_Callback.m_SlowMs = 0;
        m_Callback.m_SlowFrame = -1000;
        m_Callback.m_SlowEmpty = empty;
        const std::size_t sentBefore = m_Device.Sent().size();
        Start();
        ASSERT_TRUE(TickUntil([&] { return m_Device.Phy() == 2; }));
        TestStage& stage = *m_Process->Stage();
        ASSERT_TRUE(TickUntil([&] { return stage.GetLastCommitted() >= 2; }));
        const std::int64_t slow = stage.GetLastCommitted() + 3;
        m_Callback.m_SlowMs = 400;
        m_Callback.m_SlowFrame = slow;
        ASSERT_TRUE(TickUntil([&] { return m_Device.Sent().size() >= sentBefore + 30; }));
        ASSERT_EQ(m_Process->Stop(), ZQAPI_OK);
        const std::vector<std::int64_t> dropped = stage.Dropped();
        EXPECT_GE(stage.GetNumBlackInserted(), 1) << "black in the late frame's place";
        EXPECT_EQ(std::count(dropped.begin(), dropped.end(), slow), empty ? 0 : 1) << slow;
    }
}

TEST_F(PostProcess, AnUnderflowRestartsAfterTheLastFrameSentWithTheDelaysBlackFrames)
{
    Start();
    ASSERT_TRUE(TickUntil([&] { return m_Device.Phy() == 2; }));
    TestStage& stage = *m_Process->Stage();
    ASSERT_TRUE(TickUntil([&] { return stage.GetLastCommitted() >= 20; }));
    // Without ticks the ring fills to the delay's frames and the stage stops writing.
    Settle();
    const std::int64_t last = stage.GetLastCommitted();
    const std::size_t doneBefore = m_Process->DoneFrames().size();
    const std::int64_t reportedBefore = stage.GetLastSentFrame();
    m_Device.PostUnderflow();
    ASSERT_TRUE(WaitUntil([&] { return stage.GetNumUnderflows() == 1; }));
    EXPECT_EQ(stage.GetLastSentFrame(), reportedBefore) << "the underflow's event names a frame that did not go out";
    ASSERT_TRUE(WaitUntil([&] { return !m_Process->Flushes().empty(); }));
    EXPECT_EQ(m_Process->Flushes(), std::vector<std::int64_t>{last});
    // The flush is posted before the restart's numbers are published.
    EXPECT_TRUE(WaitUntil([&] { return stage.GetStartFrame() == last + 3; })) << stage.GetStartFrame();
    const std::size_t sentBefore = m_Device.Sent().size();
    // Standby until the first black frame is written, then run again from it.
    ASSERT_TRUE(TickUntil([&] { return m_Device.Sent().size() >= sentBefore + 6; }));
    const std::vector<std::int32_t> sent = m_Device.Sent();
    EXPECT_EQ(sent[sentBefore], last + 3);
    EXPECT_EQ(sent[sentBefore + 1], last + 4);
    for (std::size_t i = sentBefore + 1; i < sent.size(); ++i)
        EXPECT_EQ(sent[i], sent[i - 1] + 1) << i;
    const std::vector<Done> done = m_Process->DoneFrames();
    ASSERT_GT(done.size(), doneBefore + 2);
    EXPECT_EQ(done[doneBefore].m_Number, last + 3);
    EXPECT_TRUE(done[doneBefore].m_Reserve);
    EXPECT_EQ(done[doneBefore + 1].m_Number, last + 4);
    EXPECT_TRUE(done[doneBefore + 1].m_Reserve);
    EXPECT_EQ(stage.GetNumUnderflows(), 1);
}

TEST_F(PostProcess, AnOutputThatCannotRestartSaysSoAndPlaysOnceItCan)
{
    Start();
    ASSERT_TRUE(TickUntil([&] { return m_Device.Phy() == 2; }));
    TestStage& stage = *m_Process->Stage();
    ASSERT_TRUE(TickUntil([&] { return stage.GetLastCommitted() >= 8; }));
    EXPECT_EQ(stage.GetOutputResult(), ZQAPI_OK);
    m_Device.SetClearResult(ZQAPI_E_DEV_DRIVER);
    m_Device.PostUnderflow();
    ASSERT_TRUE(WaitUntil([&] { return stage.GetOutputResult() == ZQAPI_E_DEV_DRIVER; }));
    // Tried again at every event: still the one underflow, and nothing leaves.
    const std::size_t sentBefore = m_Device.Sent().size();
    TickUntil([] { return false; }, 8);
    EXPECT_EQ(stage.GetOutputResult(), ZQAPI_E_DEV_DRIVER);
    EXPECT_EQ(m_Device.Sent().size(), sentBefore);
    m_Device.SetClearResult(ZQAPI_OK);
    ASSERT_TRUE(TickUntil([&] { return m_Device.Sent().size() >= sentBefore + 4; }));
    EXPECT_EQ(stage.GetOutputResult(), ZQAPI_OK);
    EXPECT_EQ(stage.GetNumUnderflows(), 1);
    const std::vector<std::int32_t> sent = m_Device.Sent();
    for (std::size_t i = sentBefore + 1; i < sent.size(); ++i)
        EXPECT_EQ(sent[i], sent[i - 1] + 1) << i;
}

TEST_F(PostProcess, ADeviceThatSendsAgainBehindTheClockRestartsTheOutputPastIt)
{
    Start();
    ASSERT_TRUE(TickUntil([&] { return m_Device.Phy() == 2; }));
    TestStage& stage = *m_Process->Stage();
    ASSERT_TRUE(TickUntil([&] { return stage.GetLastCommitted() >= 8; }));
    Settle();
    // The device's frames stand still while the waits time out: the clock runs on without it,
    // twenty frames past the last one sent.
    const std::int64_t lastSent = stage.GetLastSentFrame();
    m_Device.SetFreeTimeouts(true);
    ASSERT_TRUE(WaitUntil([&] { return m_Process->GetReferenceFrame() >= lastSent + 20; }, 60));
    m_Device.SetFreeTimeouts(false);
    const std::int64_t ahead = m_Process->GetReferenceFrame();
    const std::size_t sentBefore = m_Device.Sent().size();
    const int callsBefore = m_Callback.m_Calls.load();
    // The device sends again. Its ring holds frames the clock left behind: the output restarts
    // past the clock at the first of them, and once it plays again the clock and the callbacks
    // go on within a few of the device's frames, not once its frames have caught up with the
    // clock (twenty periods on).
    int ticks = 0;
    ASSERT_TRUE(TickUntil([&] { return ++ticks, stage.GetNumUnderflows() >= 1; }, 40))
        << "the clock stood at " << ahead << " for 40 of the device's frames";
    EXPECT_LE(ticks, 3) << "the restart came " << ticks << " frames after the device sent again";
    // The restart's black pre-roll, in standby: the clock names no frame past the first one
    // the output plays again.
    ASSERT_TRUE(TickUntil([&] { return m_Device.Phy() == 2; }));
    EXPECT_LE(m_Process->GetReferenceFrame(), stage.GetStartFrame());
    ticks = 0;
    ASSERT_TRUE(TickUntil(
        [&] {
            ++ticks;
            return m_Process->GetReferenceFrame() > ahead + 2 && m_Callback.m_Calls.load() > callsBefore + 2;
        },
        40));
    EXPECT_LE(ticks, 5) << "the callbacks came back " << ticks << " frames after the output played again";
    EXPECT_EQ(stage.GetNumUnderflows(), 1);
    EXPECT_GT(stage.GetStartFrame(), ahead) << "the restart starts past the clock";
    // What the device sent: in number order, the restart's frames past the clock.
    const std::vector<std::int32_t> sent = m_Device.Sent();
    ASSERT_GT(sent.size(), sentBefore);
    for (std::size_t i = 1; i < sent.size(); ++i)
        EXPECT_GT(sent[i], sent[i - 1]) << i;
    EXPECT_GT(sent.back(), ahead);
    // The callbacks' frames the restart let go were counted dropped, none that went out. (A
    // callback late for its turn on a busy machine is dropped too, its number gone out as the
    // stage's black frame.)
    Settle();
    EXPECT_EQ(m_Process->Stop(), ZQAPI_OK);
    const std::vector<std::int64_t> dropped = stage.Dropped();
    EXPECT_FALSE(dropped.empty());
    const std::vector<std::int64_t> out = CallbackFramesSent();
    for (std::int64_t n : dropped)
        EXPECT_FALSE(std::binary_search(out.begin(), out.end(), n)) << n << " went out and was counted dropped";
}

TEST_F(PostProcess, ThreeTimeoutsKeepTheFrameNumberAndTheFourthAdvancesIt)
{
    m_Device.SetFreeTimeouts(true);
    Start();
    // Nothing ticks: each 40 ms wait ends in a time-out, and every fourth one reports the next
    // frame as the clock.
    ASSERT_TRUE(WaitUntil([&] { return m_Process->Clocks().size() >= 4; }));
    const std::vector<std::int64_t> clocks = m_Process->Clocks();
    EXPECT_EQ(clocks[0], -3);
    // The time-outs advance from the frame before the pre-roll, not from frame 0: a slow start
    // must not run the clock ahead of the black frames still to be sent.
    for (std::size_t i = 1; i < clocks.size(); ++i)
        EXPECT_EQ(clocks[i], clocks[i - 1] + 1) << i;
    // About 160 ms a step: four waits of 40 ms.
    const auto t0 = Clock::now();
    const std::size_t n = m_Process->Clocks().size();
    ASSERT_TRUE(WaitUntil([&] { return m_Process->Clocks().size() >= n + 2; }));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_GE(ms, 2 * 4 * 40 - 90);
}

TEST_F(PostProcess, WaitsThatFailAtOnceAdvanceTheClockNoFasterThanTimeOuts)
{
    m_Device.FailWaits();
    Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(480));
    // Each failed wait stands for a time-out of 40 ms, four of them for a frame: the clock moves
    // about three frames on in that time, not as fast as the thread can loop.
    EXPECT_LE(m_Process->Clocks().size(), 6u);
}

TEST_F(PostProcess, AFailedWriteRestartsTheOutputInsteadOfCountingTheFrameAsSent)
{
    struct Case {
        const char* name;
        TestStage::Fail fail;
    };
    const Case cases[] = {{"frame header", TestStage::kHeader},
                          {"line buffers", TestStage::kBuffers},
                          {"line conversion", TestStage::kFeed},
                          {"commit", TestStage::kCommit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const std::size_t sentFirst = m_Device.Sent().size();  // the cases before
        Start();
        ASSERT_TRUE(TickUntil([&] { return m_Device.Phy() == 2; }));
        TestStage& stage = *m_Process->Stage();
        stage.m_FailFrame = 8;
        stage.m_Fail = c.fail;
        const std::int32_t dryBefore = m_Device.Underflows();
        ASSERT_TRUE(TickUntil([&] { return stage.m_Failed.load() == 1; }));
        // The frame before frame 8 was the last one sent: 7, unless the ring ran dry before on a
        // machine too slow to give the stage its frames in time (the transmitter says when).
        const std::int64_t last = stage.m_FailedAfter.load();
        const auto flushed = [&] {
            const std::vector<std::int64_t> f = m_Process->Flushes();
            return std::find(f.begin(), f.end(), last) != f.end();
        };
        ASSERT_TRUE(WaitUntil(flushed)) << "the restart follows frame " << last;
        EXPECT_TRUE(WaitUntil([&] { return stage.GetStartFrame() >= last + 3; })) << stage.GetStartFrame();
        const std::size_t sentBefore = m_Device.Sent().size();
        ASSERT_TRUE(TickUntil([&] { return m_Device.Sent().size() >= sentBefore + 4; }));
        const std::int32_t dry = m_Device.Underflows() - dryBefore;
        if (dry == 0) {
            EXPECT_EQ(last, 7);
            EXPECT_EQ(m_Process->Flushes(), std::vector<std::int64_t>{7});
        }
        // The failed frame (8, unless a restart before passed over it) was never reported sent,
        // nor sent; after it the output starts again with the delay's black frames after the
        // last frame sent.
        const std::int64_t failed = stage.m_FailedFrame.load();
        if (dry == 0) {
            EXPECT_EQ(failed, 8);
        }
        std::vector<std::int32_t> sent = m_Device.Sent();
        for (std::size_t i = sentFirst; i < sent.size(); ++i)
            EXPECT_NE(sent[i], failed);
        if (dry == 0) {
            EXPECT_EQ(sent[sentBefore], last + 3);
        } else {
            EXPECT_GE(sent[sentBefore], last + 3);
        }
        for (const Done& d : m_Process->DoneFrames())
            EXPECT_NE(d.m_Number, failed);
        // The failure's restart, and one for each time the ring ran dry.
        EXPECT_GE(stage.GetNumUnderflows(), 1);
        EXPECT_LE(stage.GetNumUnderflows(), 1 + dry);
    }
}

// Nothing the callbacks made is lost unseen. An underflow with the ring full (the delay's frames
// written but not sent), a failed commit and a callback that delivers after its turn each lose
// frames; every frame a callback filled, up to the last one of theirs that went out, went out or
// was counted dropped - never both, never twice - and the count is the frames counted.
TEST_F(PostProcess, EveryCallbackFrameGoesOutOrIsCountedDropped)
{
    enum Cause { kUnderflow, kCommitFails, kLateCallback };
    struct Case {
        const char* name;
        Cause cause;
    };
    const Case cases[] = {{"an underflow with the ring full", kUnderflow},
                          {"a commit that fails", kCommitFails},
                          {"a callback late by ten periods", kLateCallback}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // The transmitter and the callback outlive the cases: what they hold from before is left out.
        m_Callback.m_SlowMs = 0;
        m_Callback.m_SlowFrame = -1000;
        const std::size_t filledBefore = m_Callback.Numbers().size(), sentFirst = m_Device.Sent().size();
        ASSERT_EQ(m_Process->SetNumPhases(1), ZQAPI_OK);
        Start();
        ASSERT_TRUE(TickUntil([&] { return m_Device.Phy() == 2; }));
        TestStage& stage = *m_Process->Stage();
        ASSERT_TRUE(TickUntil([&] { return stage.GetLastCommitted() >= 10; }));
        if (c.cause == kUnderflow) {
            Settle();
            m_Device.PostUnderflow();
            ASSERT_TRUE(WaitUntil([&] { return stage.GetNumUnderflows() == 1; }));
        } else if (c.cause == kCommitFails) {
            stage.m_FailFrame = stage.GetLastCommitted() + 2;
            stage.m_Fail = TestStage::kCommit;
            ASSERT_TRUE(TickUntil([&] { return stage.m_Failed.load() == 1; }));
        } else {
            m_Callback.m_SlowMs = 400;
            m_Callback.m_SlowFrame = stage.GetLastCommitted() + 3;
        }
        const std::size_t sentBefore = m_Device.Sent().size();
        ASSERT_TRUE(TickUntil([&] { return m_Device.Sent().size() >= sentBefore + 16; }));
        ASSERT_EQ(m_Process->Stop(), ZQAPI_OK);

        const std::vector<std::int64_t> filled = m_Callback.Numbers();
        const std::vector<std::int64_t> numbers(filled.begin() + std::ptrdiff_t(filledBefore), filled.end());
        std::vector<std::int64_t> dropped = stage.Dropped();
        EXPECT_EQ(stage.GetNumDropped(), std::int32_t(dropped.size()));
        EXPECT_FALSE(dropped.empty());
        std::sort(dropped.begin(), dropped.end());
        EXPECT_EQ(std::adjacent_find(dropped.begin(), dropped.end()), dropped.end()) << "a frame counted twice";
        for (std::int64_t n : dropped)
            EXPECT_NE(std::find(numbers.begin(), numbers.end(), n), numbers.end()) << n << " is no callback's frame";
        const std::vector<std::int32_t> sent32 = m_Device.Sent();
        const std::vector<std::int64_t> sentAll(sent32.begin() + std::ptrdiff_t(sentFirst), sent32.end());
        const std::vector<std::int64_t> out = CallbackFramesSent(sentFirst);
        ASSERT_FALSE(out.empty());
        const auto list = [](const std::vector<std::int64_t>& v) {
            std::string text;
            for (std::int64_t n : v)
                text += std::to_string(n) + " ";
            return text;
        };
        SCOPED_TRACE("filled " + list(numbers) + "| out " + list(out) + "| dropped " + list(dropped) + "| sent " +
                     list(sentAll));
        for (std::int64_t n : numbers) {
            SCOPED_TRACE("frame " + std::to_string(n));
            const bool sent = std::binary_search(out.begin(), out.end(), n);
            const bool lost = std::binary_search(dropped.begin(), dropped.end(), n);
            EXPECT_FALSE(sent && lost) << "went out and counted dropped";
            if (n < out.back()) {
                EXPECT_TRUE(sent || lost) << "neither went out nor counted dropped";
            }
        }
        // The count of frames sent is those of the callbacks the transmitter sent, up to the last
        // one it reported.
        const std::int64_t reported = stage.GetLastSentFrame();
        EXPECT_EQ(stage.GetNumSent(), std::count_if(out.begin(), out.end(), [&](std::int64_t n) { return n <= reported; }))
            << "reported up to " << reported;
        // The frames written into the ring and not sent were lost with it.
        if (c.cause == kUnderflow) {
            std::int32_t inRing = 0;
            for (const Done& d : m_Process->DoneFrames())
                inRing += !d.m_Reserve && std::binary_search(dropped.begin(), dropped.end(), d.m_Number);
            EXPECT_GE(inRing, 1) << "the ring held the delay's frames";
        }
    }
}

}  // namespace MxPostProcessMemlessTestLocal
