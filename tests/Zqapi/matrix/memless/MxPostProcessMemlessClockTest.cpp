// The memoryless output's clock on a transmitter whose frames come slower than the standard's
// rate. The format-event thread measures the device's frame period from its events and stretches
// its event time-out with it, so that four time-outs still stand for one of the device's frame
// periods: on the simulated second-generation device with a slowed SDI clock the process clock
// moves on one frame for each frame the transmitter reports sent, not one per four host
// time-outs of the standard's period.

#include <gtest/gtest.h>

#include "Zqapi/matrix/memless/MxPostProcessMemless.h"
#include "Zqapi/matrix/memless/MxProcessMemless.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>
#include <string>
#include <thread>

namespace MxPostProcessMemlessClockTestLocal {

using namespace Zqapi;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kSerial = 2178000081;
constexpr std::int32_t k625i50 = 89;

bool WaitUntil(const std::function<bool()>& ready, int seconds)
{
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!ready()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// An output row on the transmit port of a simulated device whose SDI clock runs sixteen times
// slower than the standard's rate: a 625i50 frame every 640 ms, while the event time-out of the
// standard's rate is 40 ms (four of them 160 ms).
class MxSlowedOutput : public ::testing::Test {
protected:
    static constexpr std::int32_t kSlowdown = 16;
    void SetUp() override
    {
        const std::string xml = "<catalogue><zqeservice/>\n  <device family=\"bb2\" type=\"2178\" serial=\"" +
                                std::to_string(kSerial) + "\"><bb2 version=\"6.5.0\" clock-slowdown=\"" +
                                std::to_string(kSlowdown) + "\"/>\n    <port><sdi standard=\"" +
                                std::to_string(k625i50) + "\" capture=\"/dev/null\"/></port>\n  </device>\n</catalogue>\n";
        Platform::Devices::SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(xml, catalogue, error)) << error;
        Platform::Devices::SimDevices::Instance().Install(catalogue);
        ASSERT_EQ(m_Device.AttachToSerial(kSerial), ZQAPI_OK);
        m_Out = std::make_unique<ZqMxPort>(ZqVideoStandard{k625i50, 0}, -1);
        ASSERT_EQ(m_Out->AddPort(&m_Device, 1), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Out.reset();
        m_Device.Detach();
        Platform::Devices::SimDevices::Instance().Clear();
    }
    // An output row of Uyvy8 frames the callback leaves as they come, on the clock of its output.
    void Prepare(MxProcessMemless& process, void (*callback)(ZqMxData*, void*) = [](ZqMxData*, void*) {},
                 void* opaque = nullptr)
    {
        ASSERT_EQ(process.AttachRowToOutput(0, *m_Out->Impl(), 0), ZQAPI_OK);
        ZqMxRowConfig row;
        row.m_Enable = true;
        row.m_VideoEnable = true;
        row.m_Video.m_PixelFormat = MX_PXFMT_UYVY8;
        ASSERT_EQ(process.SetRowConfig(0, row), ZQAPI_OK);
        ASSERT_EQ(process.SetEndToEndDelay(3), ZQAPI_OK);
        MxProcessOptions options;
        options.m_NumWorkers = 2;
        ASSERT_EQ(process.SetOptions(options), ZQAPI_OK);
        ASSERT_EQ(process.AddCallback(callback, opaque), ZQAPI_OK);
    }

    ZqDevice m_Device;
    std::unique_ptr<ZqMxPort> m_Out;
};

TEST_F(MxSlowedOutput, TheProcessClockNamesNoFrameTheDeviceHasNotSent)
{
    MxProcessMemless process;
    Prepare(process);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    auto* stage = static_cast<MxPostProcessMemless*>(process.GetOutputStage(0));
    ASSERT_NE(stage, nullptr);
    // The pre-roll's frames -3 and -2 tell the device's period.
    ASSERT_TRUE(WaitUntil([&] { return stage->GetLastSentFrame() != kMxNoFrame && stage->GetLastSentFrame() >= -1; }, 60))
        << "the transmitter reported no frame sent";
    // Six of the device's frames, 3.8 s: four 40 ms time-outs stand for one frame at the
    // standard's rate, sixteen of them pass in one of this device's frames.
    const std::int64_t sent0 = stage->GetLastSentFrame();
    std::int64_t samples = 0, ahead = 0, most = 0;
    for (;;) {
        // The clock first: a frame it names was reported sent before.
        const std::int64_t clock = process.GetReferenceFrame();
        const std::int64_t sent = stage->GetLastSentFrame();
        ++samples;
        if (clock > sent) {
            ++ahead;
            most = std::max(most, clock - sent);
        }
        if (sent >= sent0 + 6)
            break;
        ASSERT_LT(samples, 60'000) << "the transmitter reported " << sent - sent0 << " frames sent in two minutes";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::int64_t clock = process.GetReferenceFrame();
    const std::int64_t sent = stage->GetLastSentFrame();
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    EXPECT_EQ(ahead, 0) << "the clock ran up to " << most << " frames ahead of the frames sent, in " << ahead << " of "
                        << samples << " looks";
    // And it keeps up with them.
    EXPECT_GE(clock, sent - 1);
}

// The output stage held on its thread, as a loaded machine holds it: once, at the first frame
// header from a given frame number on, for a given time.
class HeldStage final : public MxPostProcessMemless {
public:
    explicit HeldStage(MxProcess& owner) : MxPostProcessMemless(owner) {}
    ~HeldStage() override { MxThreadWithMsgLoop::Stop(); }
    std::atomic<std::int64_t> m_HoldFrom{kMxNoFrame};
    std::atomic<int> m_HoldMs{0};
    std::atomic<bool> m_Held{false};

protected:
    ZQAPI_RESULT WriteFrameHeader(std::uint16_t number16, std::int64_t& ringOffset) override
    {
        if (!m_Held.load() && m_HoldFrom.load() != kMxNoFrame && std::int16_t(number16) >= m_HoldFrom.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_HoldMs.load()));
            m_Held = true;
        }
        return MxPostProcessMemless::WriteFrameHeader(number16, ringOffset);
    }
};

class HeldProcess final : public MxProcessMemless {
public:
    ~HeldProcess() override
    {
        Stop();
        Reset();
    }
    HeldStage* Stage() { return static_cast<HeldStage*>(GetOutputStage(0)); }

protected:
    MxPostProcess* CreateOutputStage() override { return new HeldStage(*this); }
};

// What the callbacks saw: for each, its frame and the last frame the transmitter had reported
// sent by then.
struct Calls {
    struct Call {
        std::int64_t m_Frame;
        std::int64_t m_Sent;
    };
    const MxPostProcessMemless* m_Stage = nullptr;
    std::mutex m_Mutex;
    std::vector<Call> m_Calls;
    static void Run(ZqMxData* data, void* opaque)
    {
        auto& self = *static_cast<Calls*>(opaque);
        std::lock_guard lock(self.m_Mutex);
        self.m_Calls.push_back({data->m_Frame, self.m_Stage->GetLastSentFrame()});
    }
    std::vector<Call> Get()
    {
        std::lock_guard lock(m_Mutex);
        return m_Calls;
    }
};

TEST_F(MxSlowedOutput, AfterTheStageWasHeldTheCallbacksComeBackWithinAFewOfTheDevicesFrames)
{
    struct Case {
        const char* name;
        std::int64_t holdFrom;  // the first frame header held
        int holdMs;
        std::int32_t underflows;  // the restarts the hold makes
    };
    // Held at the pre-roll: the transmitter waits in standby, sending nothing, while the
    // stage's thread is away (a black frame's conversion on a loaded machine takes as long).
    // Held in the run: the ring runs dry, and the output restarts after the hold.
    const Case cases[] = {{"held before the first frame went out", -3, 2000 * kSlowdown / 8, 0},
                          {"held while the output plays", 6, 3000 * kSlowdown / 8, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldProcess process;
        Calls calls;
        Prepare(process, &Calls::Run, &calls);
        calls.m_Stage = process.Stage();
        process.Stage()->m_HoldFrom = c.holdFrom;
        process.Stage()->m_HoldMs = c.holdMs;
        ASSERT_EQ(process.Start(), ZQAPI_OK);
        HeldStage& stage = *process.Stage();
        const bool held = WaitUntil([&] { return stage.m_Held.load(); }, 120);
        // The device sends again: the transmitter reported the first frame of the run that
        // follows the hold (the start's, or the restart's).
        ASSERT_TRUE(WaitUntil(
            [&] {
                return stage.GetNumUnderflows() >= c.underflows && stage.GetLastSentFrame() != kMxNoFrame &&
                       stage.GetLastSentFrame() >= stage.GetStartFrame();
            },
            120));
        EXPECT_EQ(stage.GetNumUnderflows(), c.underflows);
        const std::int64_t back = stage.GetStartFrame();
        const std::size_t before = calls.Get().size();
        const bool called = WaitUntil(
            [&] {
                const std::vector<Calls::Call> seen = calls.Get();
                return seen.size() >= before + 3 || stage.GetLastSentFrame() >= back + 30;
            },
            120);
        const std::int64_t sent = stage.GetLastSentFrame();
        EXPECT_EQ(process.Stop(), ZQAPI_OK);
        ASSERT_TRUE(held && called);
        const std::vector<Calls::Call> seen = calls.Get();
        ASSERT_GE(seen.size(), before + 3) << "three callbacks in the " << sent - back << " frames the device sent";
        // The third callback after the transmitter sent again came within a few of its frames
        // (the run's black pre-roll among them).
        EXPECT_LE(seen[before + 2].m_Sent - back, 5) << "the callbacks came back " << seen[before + 2].m_Sent - back
                                                     << " frames after the device sent again";
        for (std::size_t i = 1; i < seen.size(); ++i)
            EXPECT_GT(seen[i].m_Frame, seen[i - 1].m_Frame) << i;
    }
}

}  // namespace MxPostProcessMemlessClockTestLocal
