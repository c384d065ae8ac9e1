// The PCIe frame channel's matrix calls on a simulated card whose SDI ports run in matrix mode:
// frame interrupts one period apart on the card's reference clock, the buffer programmed next
// taking over, interrupt times per buffer, the clock between interrupts, transfer statistics,
// dropped interrupts showing as a counter step, the refusals; and the input-interrupt thread and
// a DMA thread on such a port.

#include <gtest/gtest.h>

#include "Zqapi/matrix/dma/MxDmaPlanActions.h"
#include "Zqapi/matrix/dma/MxDmaThreads.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/sdi/frame/HdChannelPcie.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/matrix/dma/MxSimCard.h"
#include "tests/Zqapi/matrix/dma/PortCaps.h"
#include "tests/Zqapi/matrix/actions/ActionTestFrames.h"
#include "tests/Zqapi/matrix/dma/DmaStageFakes.h"

#include <chrono>
#include <thread>

namespace HdChannelMatrixTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using namespace Platform::Devices;

constexpr std::int64_t kSerial = 2180000976;
constexpr std::int64_t kPeriod = 54000000 / 25;  // 1080i50 in 54 MHz ticks

using namespace MxDmaTest;

struct Interrupt {
    ZQAPI_RESULT r = ZQAPI_E_TIMEOUT;
    std::int64_t index = -1, prev = 0, time = 0, counter = -1;
    std::int32_t field = 0;
};

// Waits for the interrupt after `counter` (-1: the next), passing over the channel's time-outs.
Interrupt Next(HdChannel& ch, std::int64_t counter = -1)
{
    Interrupt i;
    for (int n = 0; n < 30 && i.r == ZQAPI_E_TIMEOUT; ++n) {
        i.counter = counter;
        i.r = ch.WaitFrameInterrupt(i.index, i.prev, i.time, i.counter, i.field);
    }
    return i;
}

class HdChannelMatrix : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimDeviceConfig d = PcieCard(kSerial, m_Slowdown);
        const std::vector<int> hd = CapsOf(ZQAPI_IOCONFIG_IOSTD, 40, 67);
        const auto port = [&hd](std::vector<int> caps, bool output) {
            SimSdiFbPortConfig sdi;
            sdi.m_Standard = 67;
            sdi.m_Output = output;
            sdi.m_Frames = 8;
            return SdiPort(std::move(caps), hd, sdi);
        };
        d.m_Ports = {port({kInputCap, kSdiCap, kMxCapMatrix2}, false), port({kInputCap, kSdiCap, kMxCapMatrix2}, false),
                     port({kOutputCap, kSdiCap, kMxCapMatrix2}, true)};
        ASSERT_NO_FATAL_FAILURE(InstallSimCard(m_Card, d));
        ASSERT_EQ(m_In.Attach(m_Card.GetDevice(), 1, -1, HdAttachOptions{}), ZQAPI_OK);
        ASSERT_EQ(m_In2.Attach(m_Card.GetDevice(), 2, -1, HdAttachOptions{}), ZQAPI_OK);
        for (HdChannelPcie* ch : {&m_In, &m_In2}) {
            HdIoConfig config{-1, ZQAPI_IOCONFIG_IOSTD, 40, 67};
            ASSERT_EQ(ch->SetIoConfig(config), ZQAPI_OK);
        }
    }
    void TearDown() override
    {
        m_In.StopMatrix();
        m_In2.StopMatrix();
        m_In.Detach();
        m_In2.Detach();
        RemoveSimCard(m_Card);
    }

    std::int32_t m_Slowdown = 1;  // set before SetUp
    ZqDeviceInt m_Card;
    HdChannelPcie m_In{false};
    HdChannelPcie m_In2{false};
};

TEST_F(HdChannelMatrix, InterruptsComeAPeriodApartAndNameTheProgrammedBuffer)
{
    ASSERT_EQ(m_In.GetNumFrameBufs(), 8);
    ASSERT_EQ(m_In.StartMatrix(2, 0, false, 0, 0, 0, false), ZQAPI_OK);
    const Interrupt a = Next(m_In);
    ASSERT_EQ(a.r, ZQAPI_OK);
    EXPECT_EQ(a.index, 2);
    EXPECT_EQ(a.field, 1);
    const Interrupt b = Next(m_In, a.counter + 1);
    ASSERT_EQ(b.r, ZQAPI_OK);
    EXPECT_EQ(b.counter, a.counter + 1);
    EXPECT_EQ(b.prev, a.time);
    EXPECT_NEAR(double(b.time - a.time), double(kPeriod), 1.0);
    // The time of the buffer's last interrupt, and the clock now, after it.
    std::int64_t t = 0, now = 0;
    ASSERT_EQ(m_In.GetFrameTime(2, t), ZQAPI_OK);
    EXPECT_EQ(t, b.time);
    ASSERT_EQ(m_In.GetRefClockCount(now), ZQAPI_OK);
    EXPECT_GE(now, b.time);
    EXPECT_LT(now, b.time + 50 * kPeriod);
    EXPECT_EQ(m_In.GetFrameTime(5, t), ZQAPI_E_NOT_FOUND);

    // A buffer programmed now takes over within two periods and keeps on.
    ASSERT_EQ(m_In.SetNextFrame(5), ZQAPI_OK);
    Interrupt c = Next(m_In, b.counter + 1);
    if (c.index != 5)
        c = Next(m_In, c.counter + 1);
    ASSERT_EQ(c.r, ZQAPI_OK);
    EXPECT_EQ(c.index, 5);
    const Interrupt d = Next(m_In, c.counter + 1);
    EXPECT_EQ(d.index, 5);
    ASSERT_EQ(m_In.GetFrameTime(5, t), ZQAPI_OK);
    EXPECT_EQ(t, d.time);

    // Two ports started on the same grid interrupt at the same tick.
    ASSERT_EQ(m_In2.StartMatrix(5, 0, true, 0, 0, 0, false), ZQAPI_OK);
    const Interrupt e = Next(m_In2);
    ASSERT_EQ(e.r, ZQAPI_OK);
    std::int64_t first = 0;
    const Interrupt f = Next(m_In, e.counter);
    ASSERT_EQ(m_In.GetFrameTime(5, first), ZQAPI_OK);
    EXPECT_EQ(f.time % kPeriod, e.time % kPeriod);
}

TEST_F(HdChannelMatrix, TransfersReadTheBufferAndAreCounted)
{
    ASSERT_EQ(m_In.StartMatrix(1, 0, false, 0, 0, 0, false), ZQAPI_OK);
    const Interrupt a = Next(m_In);
    ASSERT_EQ(a.r, ZQAPI_OK);
    ZqFrameBufTrParsVideo tr(a.index, nullptr, 0, 0x80, 21, 10, 1, 1, -1, 0);
    std::int32_t size = 0;
    ASSERT_EQ(m_In.GetVideoTrSize(tr, size), ZQAPI_OK);
    ASSERT_GT(size, 0);
    std::vector<std::uint8_t> bytes(std::size_t(size) + 64);
    auto* p = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(bytes.data()) + 31) / 32 * 32);
    tr.m_pBuf = p;
    tr.m_BufSize = size;
    ASSERT_EQ(m_In.ReadVideo(tr, 200), ZQAPI_OK);
    std::int64_t stats[3] = {-1, -1, -1};
    ASSERT_EQ(m_In.GetDmaStats(stats), ZQAPI_OK);
    EXPECT_GE(stats[0], 0);
    EXPECT_EQ(stats[1], size);
    EXPECT_EQ(stats[2], 1);
    // 16-bit luma of active video is never the 10-bit range's forbidden codes.
    const auto* w = reinterpret_cast<const std::uint16_t*>(p);
    for (std::int32_t i = 0; i < size / 2; ++i)
        ASSERT_LT(w[i], 1024) << i;
}

TEST_F(HdChannelMatrix, DroppedInterruptsShowAsACounterStep)
{
    ASSERT_EQ(m_In.StartMatrix(0, 0, false, 0, 0, 0, false), ZQAPI_OK);
    const Interrupt a = Next(m_In);
    ASSERT_EQ(a.r, ZQAPI_OK);
    SimSdiIrqShape shape;
    shape.m_Drop = 2;
    ASSERT_TRUE(SimDevices::Instance().ShapeSdiInterrupts(kSerial, 0, shape));
    // The interrupts raised before the shape came (a busy machine may shape late) step by one,
    // read back from the card's record of its last 64; the first step past one is the drop's,
    // of three.
    Interrupt prev = a;
    std::int64_t step = 1;
    for (int n = 0; n < 60 && step == 1; ++n) {
        const Interrupt b = Next(m_In, prev.counter + 1);
        ASSERT_EQ(b.r, ZQAPI_OK);
        step = b.counter - prev.counter;
        prev = b;
    }
    EXPECT_EQ(step, 3);
}

TEST_F(HdChannelMatrix, Refusals)
{
    HdChannelPcie loose(false);
    std::int64_t index = 0, prev = 0, time = 0, counter = -1;
    std::int32_t field = 0;
    EXPECT_EQ(loose.StartMatrix(0, 0, false, 0, 0, 0, false), ZQAPI_E_NOT_ATTACHED);
    EXPECT_EQ(loose.SetNextFrame(0), ZQAPI_E_NOT_ATTACHED);
    EXPECT_EQ(loose.WaitFrameInterrupt(index, prev, time, counter, field), ZQAPI_E_NOT_ATTACHED);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(m_In.SetNextFrame(1), ZQAPI_E_NOT_STARTED);
    EXPECT_EQ(m_In.WaitFrameInterrupt(index, prev, time, counter, field), ZQAPI_E_NOT_STARTED);
    EXPECT_EQ(m_In.StopMatrix(), ZQAPI_E_NOT_STARTED);
    EXPECT_EQ(m_In.StartMatrix(8, 0, false, 0, 0, 0, false), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(m_In.StartMatrix(0, 1, false, 0, 0, 0, false), ZQAPI_E_INVALID_ARG);
    ASSERT_EQ(m_In.StartMatrix(0, 0, false, 0, 0, 0, false), ZQAPI_OK);
    EXPECT_EQ(m_In.StartMatrix(0, 0, false, 0, 0, 0, false), ZQAPI_E_IN_USE);
    EXPECT_EQ(m_In.SetNextFrame(8), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(m_In.SetNextFrame(-1), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(m_In.StopMatrix(), ZQAPI_OK);
}

// The interrupt thread reads the further port's time of the buffer after the main port's
// interrupt; a thread held off for a period reads that port's next interrupt and rightly drops the
// report as out of sync. The card's clock runs slower here so that a busy machine does not decide
// the case; its ticks, and so the period in ticks, stay the same.
class HdChannelMatrixSlowClock : public HdChannelMatrix {
protected:
    HdChannelMatrixSlowClock() { m_Slowdown = kSlowClock; }
};

TEST_F(HdChannelMatrixSlowClock, TheInputInterruptThreadReportsThePortsFrames)
{
    DmaStageFakes::FakeHost host;
    ASSERT_EQ(m_In.StartMatrix(3, 0, true, 0, 0, 0, false), ZQAPI_OK);
    ASSERT_EQ(m_In2.StartMatrix(3, 0, true, 0, 0, 0, false), ZQAPI_OK);
    MxThreadInpInt thread(host, 1, {&m_In, &m_In2});
    ASSERT_EQ(thread.Start(MxThreadSettings{}), ZQAPI_OK);
    EXPECT_EQ(thread.ExpectedStandard().m_VidStd, 67);
    EXPECT_EQ(thread.ExpectedPeriodUs(), 40000);
    const auto waitFor = [&](std::size_t n) {
        for (int i = 0; i < 4000 && host.Messages().size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return host.Messages();
    };
    std::vector<MxCtrlMessage> m = waitFor(3);
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[0].m_Count, 1);
    for (std::size_t i = 0; i < m.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m[i].m_Type, kMxCtrlInpInterrupt);
        EXPECT_EQ(m[i].m_Index, 1);
        EXPECT_EQ(m[i].m_FrameIndex, 3);
        if (i > 0) {
            EXPECT_EQ(m[i].m_Count, 1);
            EXPECT_NEAR(double(m[i].m_Time - m[i - 1].m_Time), double(kPeriod), 1.0);
        }
    }
    // Both ports drop two interrupts: the next report counts three periods.
    SimSdiIrqShape shape;
    shape.m_Drop = 2;
    const std::size_t before = host.Messages().size();
    ASSERT_TRUE(SimDevices::Instance().ShapeSdiInterrupts(kSerial, 0, shape));
    ASSERT_TRUE(SimDevices::Instance().ShapeSdiInterrupts(kSerial, 1, shape));
    m = waitFor(before + 3);
    thread.Stop();
    bool stepped = false;
    for (std::size_t i = before; i < m.size(); ++i)
        stepped = stepped || m[i].m_Count == 3;
    EXPECT_TRUE(stepped);
}

TEST_F(HdChannelMatrix, ADmaThreadReadsTheBufferItIsHanded)
{
    DmaStageFakes::FakeHost host;
    DmaStageFakes::OnFakes<MxPreProcess> stage;
    stage.Bind(&host, 0);
    ASSERT_EQ(m_In.StartMatrix(4, 0, false, 0, 0, 0, false), ZQAPI_OK);
    ASSERT_EQ(Next(m_In).r, ZQAPI_OK);
    ActionTestFrames::TestCollection collection;
    ActionTestFrames::TestFrame frame(collection, 67);
    // Raw lines 1 to 4 in 16-bit words.
    auto* action = new MxActionDma();
    MxRawSdiTrSettings rs;
    rs.m_WordBits = 128;
    rs.m_NumLines = 4;
    MxFramePropsSdi props;
    ASSERT_TRUE(props.Init(ZqVideoStandard{67, 0}));
    auto* raw = new MxDataBufRawSdi(nullptr, 0);
    ASSERT_EQ(raw->InitFromTrPars(rs, props, 1), ZQAPI_OK);
    action->SetBuf(raw);
    raw->Release();
    action->SetTrPars(new ZqFrameBufTrParsRaw(0, nullptr, 0, 128, 1, 4));
    action->m_ChannelIndex = 0;
    auto* data = new MxDmaData(&frame);
    data->m_Actions = {action};
    ASSERT_EQ(data->AllocateBuffers(), ZQAPI_OK);
    data->SetBufIdx(4);
    MxProfile profile;
    MxThreadDma thread(host, stage, m_In, 0, &profile);
    ASSERT_EQ(thread.Start(MxThreadSettings{}), ZQAPI_OK);
    thread.PostJob(MxDmaJob{data, &frame});
    for (int i = 0; i < 1000 && data->m_Actions[0]->WaitDone(0) != ZQAPI_OK; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    thread.Stop();
    EXPECT_EQ(data->m_Actions[0]->m_Result, ZQAPI_OK);
    EXPECT_EQ(frame.m_Status, 0);
    std::int64_t stats[3] = {};
    ASSERT_EQ(m_In.GetDmaStats(stats), ZQAPI_OK);
    EXPECT_EQ(stats[2], 1);
    EXPECT_EQ(profile.m_WarmUpTotal.m_Count + profile.m_Total.m_Count, 1u);
    // Line 1 begins with its end-of-active-video timing reference (both streams).
    const auto* words = reinterpret_cast<const std::uint16_t*>(raw->m_Desc->m_Data);
    EXPECT_EQ(words[0], 0x3FF);
    EXPECT_EQ(words[2], 0x000);
    data->Release();
}

}  // namespace HdChannelMatrixTestLocal
