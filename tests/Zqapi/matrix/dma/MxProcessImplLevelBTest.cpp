// The DMA-based matrix process on a simulated PCIe card with 3G level-B ports, whose interrupts
// come in alternate halves: a level-B input's second halves are dropped, so that only its first
// halves are received, on even frame numbers, with a stand-in for the period between; a level-B
// output clocks the process ahead of a level-A one of more weight, and its clock keeps to the
// halves that match the counter.

#include <gtest/gtest.h>

#include "Zqapi/matrix/dma/MxProcessImpl.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/os/IoConfigTable.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/sdi/ZqVidStdUtilities.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/matrix/dma/MxSimCard.h"
#include "tests/Zqapi/matrix/dma/PortCaps.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace MxProcessImplLevelBTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using namespace Platform::Devices;

constexpr std::int64_t kSerial = 2180000764;
using namespace MxDmaTest;

struct Seen {
    struct Period {
        std::int64_t m_Frame;
        std::vector<std::int32_t> m_Status;
        std::vector<std::int64_t> m_Number;
    };
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<Period> m_Periods;
    std::int32_t m_Received = 0;  // row 0

    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& seen = *static_cast<Seen*>(opaque);
        Period p{data->m_Frame, {}, {}};
        for (std::size_t r = 0; r < data->m_Rows.size(); ++r) {
            auto* f = static_cast<IMxFrame*>(data->m_Rows[r].m_CurFrame);
            p.m_Status.push_back(f != nullptr ? f->m_Status : -1);
            p.m_Number.push_back(f != nullptr ? f->m_FrameNumber : -1);
        }
        std::lock_guard<std::mutex> lock(seen.m_Lock);
        seen.m_Received += p.m_Status[0] == 0 ? 1 : 0;
        seen.m_Periods.push_back(std::move(p));
        seen.m_Changed.notify_all();
    }
};

// Ports: 1 a 1080p50 level-B input; 2 a 1080p50 level-A output; 3 a 1080p50 level-B output.
class MxProcessImplLevelB : public SimCardFixture<> {
protected:
    void SetUp() override
    {
        SimDeviceConfig d = PcieCard(kSerial);
        for (const auto& [output, code] : std::vector<std::pair<bool, std::int32_t>>{{false, 57}, {true, 56}, {true, 57}}) {
            SimSdiFbPortConfig sdi;
            sdi.m_Standard = code;
            sdi.m_Output = output;
            sdi.m_Frames = 16;
            d.m_Ports.push_back(SdiPort({output ? kOutputCap : kInputCap, kSdiCap, kMxCapMatrix2}, CapsOfStandard(code), sdi));
            m_Codes.push_back(code);
        }
        InstallCard(d);
    }
    void TearDown() override
    {
        m_Ports.clear();
        SimCardFixture::TearDown();
    }
    const MxPortImpl& Port(std::int32_t number, std::int32_t weight)
    {
        auto port = std::make_unique<ZqMxPort>(ZqVideoStandard{m_Codes[std::size_t(number - 1)], 0}, -1);
        EXPECT_EQ(port->AddPort(&m_Card, number, weight), ZQAPI_OK);
        m_Ports.push_back(std::move(port));
        return *m_Ports.back()->Impl();
    }

    std::vector<std::int32_t> m_Codes;
    std::vector<std::unique_ptr<ZqMxPort>> m_Ports;
};

ZqMxRowConfig BareRow()
{
    ZqMxRowConfig row;
    row.m_Enable = true;
    return row;
}

bool WaitReceived(Seen& seen, std::int32_t n)
{
    std::unique_lock<std::mutex> lock(seen.m_Lock);
    return seen.m_Changed.wait_for(lock, std::chrono::seconds(60), [&] { return seen.m_Received >= n; });
}

// The level-B input alone clocks the process: each of its interrupts is a clock, and those of
// the second half bring no frame. Its frames are received on even numbers only, the odd periods
// standing in, one period after the other.
TEST_F(MxProcessImplLevelB, ALevelBInputIsReceivedOnItsFirstHalves)
{
    MxProcessImpl process;
    Seen seen;
    ASSERT_EQ(process.AttachRowToInput(0, Port(1, 0)), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, BareRow()), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    ASSERT_EQ(process.ClockMasterInput(), 0);
    const bool got = WaitReceived(seen, 10);
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    ASSERT_TRUE(got) << "received frames of the level-B input";

    const MxProcessImpl::RunCounters counters = process.Counters();
    EXPECT_GE(counters.m_DroppedFrames, 8) << "the second halves";
    EXPECT_EQ(counters.m_BuffersLeftBusy, 0);
    std::lock_guard<std::mutex> lock(seen.m_Lock);
    std::int32_t received = 0, standIns = 0;
    for (std::size_t i = 0; i < seen.m_Periods.size(); ++i) {
        const Seen::Period& p = seen.m_Periods[i];
        if (p.m_Status[0] == 0) {
            ++received;
            EXPECT_EQ(p.m_Number[0] & 1, 0) << "a first half, on an even number: " << p.m_Number[0];
        } else {
            ++standIns;
            EXPECT_TRUE(p.m_Status[0] == 3 || p.m_Status[0] == 4) << p.m_Status[0];
        }
        if (i > 0) {
            EXPECT_GT(p.m_Frame, seen.m_Periods[i - 1].m_Frame);
            EXPECT_GT(p.m_Number[0], seen.m_Periods[i - 1].m_Number[0]);
        }
    }
    EXPECT_GE(received, 10);
    EXPECT_GE(standIns, received - 1) << "the odd periods stand in";
}

// Rows 0 and 1 transmit on a level-A output of weight 50 and a level-B output of weight 1: the
// level-B one clocks the process, and its clocks, in alternate halves, keep in step with the
// counter. (The simulated card writes a whole 1080p frame for every output transfer, slower than
// the frame rate in a sanitized build: the outputs fall behind and recover, which leaves the
// clock to be seen all the same.)
TEST_F(MxProcessImplLevelB, ALevelBOutputClocksAheadOfAHeavierLevelAOneAndKeepsToItsHalves)
{
    MxProcessImpl process;
    Seen seen;
    ASSERT_EQ(process.AttachRowToOutput(0, Port(2, 50), 0), ZQAPI_OK);
    ASSERT_EQ(process.AttachRowToOutput(1, Port(3, 1), 0), ZQAPI_OK);
    for (std::int32_t r = 0; r < 2; ++r)
        ASSERT_EQ(process.SetRowConfig(r, BareRow()), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    EXPECT_EQ(process.ClockMasterOutput(), 1) << "level B before the weight";
    EXPECT_TRUE(process.OutputStage(1).IsClockMaster());
    EXPECT_FALSE(process.OutputStage(0).IsClockMaster());
    // Twenty-one periods reach the callbacks (the process starts once its frame collections are
    // built, which a slow machine takes a while for); the wait only guards a hang. The first
    // clock starts the schedule, uncounted, and each counted one brings a period at most: twenty
    // are counted by then.
    {
        std::unique_lock<std::mutex> lock(seen.m_Lock);
        seen.m_Changed.wait_for(lock, std::chrono::seconds(60), [&] { return seen.m_Periods.size() >= 21; });
    }
    EXPECT_EQ(process.Stop(), ZQAPI_OK);

    const MxProcessImpl::RunCounters counters = process.Counters();
    EXPECT_GE(counters.m_Clocks, 20);
    // Every ignored half leaves a gap of two periods that the next clock counts as missed; the
    // card's halves alternate, so once in step the clock stays in step.
    EXPECT_LE(counters.m_IgnoredClocks, counters.m_MissedClocks + 2);
    EXPECT_LT(counters.m_IgnoredClocks * 4, counters.m_Clocks);
    EXPECT_EQ(counters.m_BuffersLeftBusy, 0);
    std::lock_guard<std::mutex> lock(seen.m_Lock);
    EXPECT_FALSE(seen.m_Periods.empty());
    for (const Seen::Period& p : seen.m_Periods)
        EXPECT_EQ(p.m_Number[1], p.m_Number[0]) << "the rows of a period are one frame number";
}

}  // namespace MxProcessImplLevelBTestLocal
