// The public input channel on a simulated card: attach rules, the class a port gets, the
// receive-mode word, exclusive access, device events, and the use count under calls from other
// threads (detach that gives up, destruction that waits).

#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/inpchannel/ChannelTestCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace ZqInpChannelTestLocal {
namespace {

using namespace Zqapi;
using namespace ChannelTestCatalogue;
using Platform::Devices::SimDevices;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Shared setup for the tests that need a card: a simulated catalogue with two cards, and m_Card
// attached to the first. A test opens its own ZqInpChannel objects as locals, so they are gone
// before TearDown detaches the card.
class ZqInpChannelTest : public ::testing::Test {
protected:
    // The order matters. The stream files must exist before the catalogue naming their paths is
    // installed, and the attach comes last because it looks the serial up among the installed
    // devices. A fatal failure here makes the test framework skip the test body.
    void SetUp() override
    {
        const std::string ts188 = (m_Scratch / "a188.ts").string();
        const std::string ts204 = (m_Scratch / "a204.ts").string();
        WriteFile(ts188, MakeTs(500, 188));
        WriteFile(ts204, MakeTs(500, 204));
        SimCatalogue c;
        c.m_Devices = {Card(ts188, ts204), FailSafeCard(ts188)};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_Card.AttachToSerial(kCardSerial), ZQAPI_OK);
    }
    // Detaches m_Card first, while the simulated device behind it still exists, and only then
    // empties the device list, so that the next test starts from nothing.
    void TearDown() override
    {
        m_Card.Detach();
        SimDevices::Instance().Clear();
    }

    // Waits up to two seconds for a call to answer `expected`.
    static bool Eventually(const std::function<ZQAPI_RESULT()>& call, ZQAPI_RESULT expected)
    {
        // A steady clock keeps the limit at two seconds even when the wall clock is set during the
        // wait.
        const auto end = Clock::now() + 2s;
        while (Clock::now() < end) {
            // Any other answer, errors included, is polled over, so a test can wait for a change
            // from one error code to another.
            if (call() == expected) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Destroyed with the fixture, after TearDown has cleared the devices, so the stream files stay
    // in place for as long as a simulated card may read them.
    PlatformTest::ScratchFolder m_Scratch;
    ZqDeviceInt m_Card;
};

TEST_F(ZqInpChannelTest, NewObjectIsDetached)
{
    ZqInpChannel ch;
    std::int32_t load = -1;
    EXPECT_EQ(ch.GetFifoLoad(load), ZQAPI_E_NOT_ATTACHED);
    EXPECT_EQ(ch.SetRxMode(17), ZQAPI_E_NOT_ATTACHED);
    // A read of zero bytes succeeds even on a detached channel and with a null buffer, unlike the
    // other calls here, which report the missing attach.
    EXPECT_EQ(ch.Read(nullptr, 0), ZQAPI_OK);
    EXPECT_EQ(ch.Detach(0), ZQAPI_E_NOT_ATTACHED);
    EXPECT_EQ(ch.SetAntPower(1), ZQAPI_E_NOT_ATTACHED);
    // -1 means that there is nothing attached to count uses on. An attached but idle channel
    // answers 0, as the receive-mode test checks.
    EXPECT_EQ(ch.UseCount(), -1);
}

TEST_F(ZqInpChannelTest, AttachRefusals)
{
    ZqDeviceInt detached;
    struct Case {
        const char* what;
        ZqDeviceInt* device;
        std::int32_t port;
        bool exclusive;
        ZQAPI_RESULT expected;
    };
    // Each row breaks one rule. Ports are numbered from 1, so 0 and kNumPorts + 1 are the nearest
    // numbers outside the range. The exclusive flag is true except in the IP row, where its
    // absence is the reason for the refusal.
    const Case cases[] = {
        {"no device", nullptr, kPort188, true, ZQAPI_E_DEVICE},
        {"detached device", &detached, kPort188, true, ZQAPI_E_DEVICE},
        {"port 0", &m_Card, 0, true, ZQAPI_E_NO_SUCH_PORT},
        {"port n + 1", &m_Card, kNumPorts + 1, true, ZQAPI_E_NO_SUCH_PORT},
        {"an output", &m_Card, kPortOutput, true, ZQAPI_E_NO_ZQ_INPUT},
        {"IP without exclusive access", &m_Card, kPortIp, false, ZQAPI_E_EXCL_MANDATORY},
        {"a demodulator without its tuner limits", &m_Card, kPortDemod, true, ZQAPI_E_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh channel for each row keeps one refusal from influencing the next. The checks
        // after the attach show that a refused attach leaves the object as if newly made.
        ZqInpChannel ch;
        EXPECT_EQ(ch.AttachToPort(c.device, c.port, c.exclusive, false), c.expected);
        EXPECT_FALSE(ch.IsAttached());
        EXPECT_EQ(ch.UseCount(), -1);
    }
}

TEST_F(ZqInpChannelTest, SecondAttachAndExclusiveHolders)
{
    ZqInpChannel a;
    ASSERT_EQ(a.AttachToPort(&m_Card, kPort188, true, false), ZQAPI_OK);
    // The object's own state decides here: it is already attached, so the answer is
    // ZQAPI_E_ATTACHED and not ZQAPI_E_IN_USE, which a different object gets for the same port
    // below.
    EXPECT_EQ(a.AttachToPort(&m_Card, kPort188, true, false), ZQAPI_E_ATTACHED);
    EXPECT_EQ(a.m_PortDesc.m_Port, kPort188);
    // Another object: exclusive access is taken; a probe says so; a shared attach is fine.
    ZqInpChannel b;
    EXPECT_EQ(b.AttachToPort(&m_Card, kPort188, true, false), ZQAPI_E_IN_USE);
    EXPECT_EQ(b.AttachToPort(&m_Card, kPort188, true, true), ZQAPI_E_IN_USE);
    // The probe of a free port answers ZQAPI_OK but attaches nothing. That is why b can still be
    // attached to another port two statements later.
    EXPECT_EQ(b.AttachToPort(&m_Card, kPort204, true, true), ZQAPI_OK);
    EXPECT_FALSE(b.IsAttached());
    ASSERT_EQ(b.AttachToPort(&m_Card, kPort188, false, false), ZQAPI_OK);
    // Without exclusive access the data path is closed; the status is open.
    std::int32_t s = 0, l = 0, size = -1, second, lock = -1, b0, b1, b2;
    EXPECT_EQ(b.GetFlags(s, l), ZQAPI_E_EXCL_ACCESS_REQD);
    EXPECT_EQ(b.SetRxControl(1), ZQAPI_E_EXCL_ACCESS_REQD);
    EXPECT_EQ(b.ClearFifo(), ZQAPI_E_EXCL_ACCESS_REQD);
    EXPECT_EQ(b.SetRxMode(17), ZQAPI_E_EXCL_ACCESS_REQD);
    // A 32-bit word gives Read an aligned buffer and an accepted size of 4, so the refusal can
    // only come from the missing exclusive access.
    std::uint32_t word = 0;
    EXPECT_EQ(b.Read(reinterpret_cast<std::uint8_t*>(&word), 4), ZQAPI_E_EXCL_ACCESS_REQD);
    EXPECT_EQ(b.GetStatus(size, second, lock, b0, b1, b2), ZQAPI_OK);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(lock, 1);
    // Detached, the port is free for an exclusive attach again.
    ASSERT_EQ(a.Detach(1), ZQAPI_OK);
    // At this point b is still attached to the port without exclusive access. The success shows
    // that such a holder does not stand in the way of a new exclusive one; only a did.
    ZqInpChannel c;
    EXPECT_EQ(c.AttachToPort(&m_Card, kPort188, true, false), ZQAPI_OK);
}

TEST_F(ZqInpChannelTest, IpProbeCreatesNothing)
{
    ZqInpChannel ch;
    // Exclusive access is requested because an IP port refuses an attach without it. The last
    // argument makes this a probe, so success must leave no implementation behind and later calls
    // still answer not attached.
    EXPECT_EQ(ch.AttachToPort(&m_Card, kPortIp, true, true), ZQAPI_OK);
    EXPECT_FALSE(ch.IsAttached());
    EXPECT_EQ(ch.UseCount(), -1);
    std::int32_t load = 0;
    EXPECT_EQ(ch.GetFifoLoad(load), ZQAPI_E_NOT_ATTACHED);
}

// Needs no card and so no fixture: the class follows from the capability set, the category and the
// blocks flag alone.
TEST(ZqChannelClass, FirstMatchingCapabilityChoosesTheClass)
{
    using C = ZqChannelClass;
    struct Case {
        std::vector<int> caps;
        std::int32_t category;
        bool blocks;
        C expected;
    };
    // One capability can lead to different classes through the other two inputs: kIp gives Nic for
    // category 4, Ip for category 0, and IpBb2 for category 1 with blocks set. A set with no
    // matching capability, such as kInput alone, gives None.
    const Case cases[] = {
        {{kAsi, kDemod}, 0, false, C::AsiSdi},         // ASI before DEMOD
        {{kAsi, kMatrix}, 0, false, C::FrameBuffer},   // a matrix port always gets the frame buffer
        {{kAsi}, 0, true, C::AsiSdiBb2},
        {{88}, 0, true, C::StProbeBb2},
        {{88}, 0, false, C::None},
        {{100, kDemod}, 0, false, C::Spi},
        {{kIp}, 4, false, C::Nic},
        {{kIp}, 0, false, C::Ip},
        {{kIp}, 1, true, C::IpBb2},
        {{kDemod}, 0, false, C::Demod},
        {{kDemod}, 0, true, C::DemodBb2},
        {{93}, 0, true, C::Demod},
        {{87}, 0, false, C::Memless},
        {{kInput}, 0, false, C::None},
    };
    for (const auto& c : cases) {
        ZqCapSet caps;
        // The union forgets the order in which a row lists its capabilities, so the precedence
        // tested is that of ChooseChannelClass. The failure message below reads caps[0], so a row
        // must list at least one capability.
        for (int cap : c.caps) caps = caps | ZqCapSet(cap);
        EXPECT_EQ(ChooseChannelClass(caps, c.category, c.blocks), c.expected) << "first cap " << c.caps[0];
    }
}

TEST_F(ZqInpChannelTest, ReceiveModeWordRules)
{
    // The three channels stay open for the whole table, because the same mode word can be valid on
    // one port and refused on another. The mode set by one row is therefore the starting state of
    // the next row on that channel.
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kPortSmall, true, false), ZQAPI_OK);
    ZqInpChannel noTs;
    ASSERT_EQ(noTs.AttachToPort(&m_Card, kPortNoTs, true, false), ZQAPI_OK);
    ZqInpChannel plain;
    ASSERT_EQ(plain.AttachToPort(&m_Card, kPort188, true, false), ZQAPI_OK);
    struct Case {
        const char* what;
        ZqInpChannel* channel;
        std::int32_t mode;
        ZQAPI_RESULT expected;
    };
    const Case cases[] = {
        {"SDI and TS bits together", &ch, 0x1010, ZQAPI_E_INVALID_MODE},
        {"all three time-stamp bits", &ch, 0x7000000, ZQAPI_E_INVALID_MODE},
        {"a time stamp in raw mode", &ch, 20 | 0x1000000, ZQAPI_E_INVALID_MODE},
        {"active video uncompressed", &ch, 0x1200, ZQAPI_E_INVALID_MODE},
        {"mode 20 on a port without TS", &noTs, 20, ZQAPI_E_INVALID_MODE},
        {"64-bit stamps without the capability", &ch, 17 | 0x2000000, ZQAPI_E_INVALID_MODE},
        {"transparent mode without the capability", &plain, 25, ZQAPI_E_INVALID_MODE},
        {"raw ASI without the capability", &plain, 24, ZQAPI_E_INVALID_MODE},
        {"a mode no port accepts", &ch, 22, ZQAPI_E_INVALID_MODE},
        // 0x1000 goes on as 0x1100, which an ASI port refuses as an SDI word (0x1000 alone would
        // be refused as no mode at all).
        {"SDI field 0x10 gets 0x100", &ch, 0x1000, ZQAPI_E_INVALID_STREAMFMT},
        {"raw ASI", &ch, 24, ZQAPI_OK},
        {"transparent", &ch, 25, ZQAPI_OK},
        {"with a 4-byte stamp", &ch, 17 | 0x1000000, ZQAPI_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Different start values keep two reads that wrote nothing from looking like an unchanged
        // mode.
        std::int32_t before = -1, after = -2;
        ASSERT_EQ(c.channel->GetRxMode(before), ZQAPI_OK);
        EXPECT_EQ(c.channel->SetRxMode(c.mode), c.expected);
        ASSERT_EQ(c.channel->GetRxMode(after), ZQAPI_OK);
        // An accepted word is read back whole, flags included: 17 | 0x1000000 returns as
        // 0x1000011. A refused word must leave the earlier mode in force, so a new row placed
        // after the raw ASI row would start from 24.
        EXPECT_EQ(after, c.expected == ZQAPI_OK ? c.mode : before);
        // Accepted or refused, a call must give its use back before it returns.
        EXPECT_EQ(c.channel->UseCount(), 0);
    }
}

TEST_F(ZqInpChannelTest, FailedCallLeavesTheUseCountForAnImmediateDetach)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kPort188, true, false), ZQAPI_OK);
    // The buffer has room for the 6 bytes asked for, so a Read that went ahead by mistake would
    // not write past its end.
    std::uint8_t odd[8];
    EXPECT_EQ(ch.Read(odd, 6), ZQAPI_E_INVALID_SIZE);
    EXPECT_EQ(ch.Reset(2), ZQAPI_E_INVALID_MODE);
    EXPECT_EQ(ch.SetRxMode(22), ZQAPI_E_INVALID_MODE);
    EXPECT_EQ(ch.SetAntPower(1), ZQAPI_E_NOT_SUPPORTED);
    // The argument is judged before the port's abilities: 4 is an invalid argument, while the
    // valid value 1 gets as far as being unsupported on this port.
    EXPECT_EQ(ch.LnbSetVoltage(4), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(ch.LnbSetVoltage(1), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(ch.UseCount(), 0);
    // A use left behind would make the detach retry for 100 ms and then give up with an error.
    EXPECT_EQ(ch.Detach(0), ZQAPI_OK);
    EXPECT_FALSE(ch.IsAttached());
}

TEST_F(ZqInpChannelTest, DetachDuringABlockingReadGivesUpAndTheChannelWorksOn)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kPortSlow, true, false), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxMode(17), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    // One second of the port's input at 1 Mbit/s.
    std::vector<std::uint32_t> buffer(125000 / 4);
    // Starts with an error code so that ZQAPI_OK can only come from the finished read. It is
    // atomic because the reader thread writes it and the test thread loads it.
    std::atomic<ZQAPI_RESULT> readResult{ZQAPI_E_INTERNAL};
    // The thread uses ch and buffer by reference, so it must be joined before they go out of
    // scope. Until the join, only EXPECT checks are used: a fatal check would return from the test
    // with the thread still joinable, which ends the whole process.
    std::thread reader([&] { readResult = ch.Read(reinterpret_cast<std::uint8_t*>(buffer.data()), 125000); });
    // Gives the read time to start. It needs about a second for 125000 bytes, or 1,000,000 bits,
    // and the detach gives up after about 100 ms, so the attempt falls well inside the read.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(ch.Detach(1), ZQAPI_E_TIMEOUT);
    EXPECT_TRUE(ch.IsAttached());
    reader.join();
    EXPECT_EQ(readResult.load(), ZQAPI_OK);
    // 0x47 is the sync byte that begins a transport stream packet, so the interrupted detach did
    // not disturb the start of the data.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(buffer.data())[0], 0x47);
    std::int32_t load = -1;
    EXPECT_EQ(ch.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(buffer.data()), 188 * 4), ZQAPI_OK);
    EXPECT_EQ(ch.Detach(1), ZQAPI_OK);
}

TEST_F(ZqInpChannelTest, DestructionWaitsForTheCallInProgress)
{
    // Held by pointer so that the test decides the moment of destruction, while the reader thread
    // is still inside Read.
    auto* ch = new ZqInpChannel;
    ASSERT_EQ(ch->AttachToPort(&m_Card, kPortSlow, true, false), ZQAPI_OK);
    ASSERT_EQ(ch->SetRxControl(1), ZQAPI_OK);
    std::vector<std::uint32_t> buffer(75200 / 4);  // 0.6 s of input
    std::atomic<ZQAPI_RESULT> readResult{ZQAPI_E_INTERNAL};
    std::atomic<bool> readDone{false};
    // readDone is set after readResult, so a thread that sees it true also sees the final result.
    // The loop after the thread start waits for a use count of 1, proof that the read has been
    // entered before the delete.
    std::thread reader([&] {
        readResult = ch->Read(reinterpret_cast<std::uint8_t*>(buffer.data()), 75200);
        readDone = true;
    });
    while (ch->UseCount() < 1) std::this_thread::yield();
    delete ch;  // must not free the implementation under the read
    // Has to be checked before the join, because afterwards the flag would be true whatever the
    // destructor had done.
    EXPECT_TRUE(readDone.load());
    reader.join();
    EXPECT_EQ(readResult.load(), ZQAPI_OK);
}

TEST_F(ZqInpChannelTest, RemovalAnswersEveryCallAlsoAfterAPowerEvent)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kPort188, true, false), ZQAPI_OK);
    std::int32_t s = 0, l = 0;
    ASSERT_EQ(ch.GetFlags(s, l), ZQAPI_OK);
    ASSERT_TRUE(SimDevices::Instance().RaiseEvent(kCardSerial, 8, 0, 0));
    // Polled, because the test does not rely on the event having reached the channel when
    // RaiseEvent returns.
    EXPECT_TRUE(Eventually([&] { return ch.GetFlags(s, l); }, ZQAPI_E_EVENT_POWER));
    ASSERT_TRUE(SimDevices::Instance().Remove(kCardSerial));
    // The power event is still pending in the channel's answers at this point, so the change of
    // code shows that removal takes precedence. Waiting for it here also ensures that the calls in
    // the table below start after the removal has been noticed.
    EXPECT_TRUE(Eventually([&] { return ch.GetFlags(s, l); }, ZQAPI_E_EVENT_REMOVAL));
    std::int32_t v = 0, a, b, c, d, e, f;
    std::uint32_t word = 0;
    const std::function<ZQAPI_RESULT()> calls[] = {
        [&] { return ch.ClearFifo(); },
        [&] { return ch.ClearFlags(2); },
        [&] { return ch.GetFifoLoad(v); },
        [&] { return ch.GetStatus(a, b, c, d, e, f); },
        [&] { return ch.GetTsRateBps(v); },
        [&] { return ch.Read(reinterpret_cast<std::uint8_t*>(&word), 4); },
        [&] { return ch.SetRxControl(1); },
        [&] { return ch.SetRxMode(17); },
        [&] { return ch.GetRxMode(v); },
    };
    for (const auto& call : calls) EXPECT_EQ(call(), ZQAPI_E_EVENT_REMOVAL);
    EXPECT_EQ(ch.Detach(0), ZQAPI_OK);
}

TEST_F(ZqInpChannelTest, FailSafePortElsewhereOnTheCardMakesTheAttachAWarning)
{
    ZqDeviceInt card;
    ASSERT_EQ(card.AttachToSerial(kFailSafeSerial), ZQAPI_OK);
    ZqInpChannel ch;
    // The attach succeeds with a result other than ZQAPI_OK. A caller that compares with ZQAPI_OK
    // alone would take it for a failure and leave an attached channel behind.
    EXPECT_EQ(ch.AttachToPort(&card, 1, true, false), ZQAPI_OK_FAILSAFE);
    EXPECT_TRUE(ch.IsAttached());
    EXPECT_EQ(ch.Detach(0), ZQAPI_OK);
    card.Detach();
}

TEST_F(ZqInpChannelTest, DetectingTheStandard)
{
    // A locked ASI input is found as it is, without a trial.
    ZqInpChannel locked;
    ASSERT_EQ(locked.AttachToPort(&m_Card, kPort188, true, false), ZQAPI_OK);
    // The number of configuration requests the card has received tells a detection that only looks
    // from one that switches the port through standards.
    const int requestsBefore = SimDevices::Instance().SetIoConfigRequests(kCardSerial);
    std::int32_t value = 0, sub = 0;
    EXPECT_EQ(locked.DetectIoStd(value, sub), ZQAPI_OK);
    EXPECT_EQ(value, 34);
    EXPECT_EQ(sub, -1);
    EXPECT_EQ(SimDevices::Instance().SetIoConfigRequests(kCardSerial), requestsBefore);

    // No signal on an ASI and SDI port: every standard is tried, then the port's own put back.
    ZqInpChannel silent;
    ASSERT_EQ(silent.AttachToPort(&m_Card, kPortSilent, true, false), ZQAPI_OK);
    EXPECT_EQ(silent.DetectIoStd(value, sub), ZQAPI_E_NO_VIDSTD);
    // The four requests cover the trials and the final restore together. They are counted from the
    // first figure, since the locked detection added none.
    EXPECT_EQ(SimDevices::Instance().SetIoConfigRequests(kCardSerial), requestsBefore + 4);
    std::int32_t v = -1, s = -1;
    // Read through the device and not the channel, to confirm that the port itself is back at
    // value 34 without a sub-value of its own.
    ASSERT_EQ(m_Card.GetIoConfig(kPortSilent, 1, v, s), ZQAPI_OK);
    EXPECT_EQ(v, 34);
    EXPECT_EQ(s, -1);
}

// Ports of a second-generation device: the port checks, in their order, and no channel behind
// them (their demodulator ports need the software-demodulation receive channel, which is not
// built). Nothing stays attached.
TEST(ZqInpChannelBb2Ports, PortChecksThenNotSupported)
{
    // This test uses its own catalogue instead of the fixture's, so it also has to detach and
    // clear at its end.
    SimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(R"(<catalogue>
  <device family="bb2" type="2178" serial="2178000005"><bb2 version="6.5.0"/>
    <port><trait name="RX_DVBT2"/></port>
    <port><trait name="RX_ASI"/></port>
    <port><trait name="TX_ASI"/></port>
    <port><trait name="RX_ASI"/><trait name="TX_ASI"/></port>
  </device></catalogue>)", catalogue, error)) << error;
    SimDevices::Instance().Install(catalogue);
    ZqDeviceInt device;
    ASSERT_EQ(device.AttachToSerial(2178000005), ZQAPI_OK);
    ASSERT_TRUE(device.IsBb2Device());
    struct Case {
        std::int32_t port;
        bool exclusive, probe;
        ZQAPI_RESULT result;
    };
    // The device has four ports, so 0 and 5 lie just outside. Port 3 only transmits and is refused
    // as no input before the missing support is reported. Neither the exclusive flag nor the probe
    // flag changes the answer for ports 1 to 4.
    for (const Case& c : {Case{0, true, false, ZQAPI_E_NO_SUCH_PORT}, Case{5, true, true, ZQAPI_E_NO_SUCH_PORT},
                          Case{3, true, false, ZQAPI_E_NO_ZQ_INPUT}, Case{3, false, true, ZQAPI_E_NO_ZQ_INPUT},
                          Case{1, true, false, ZQAPI_E_NOT_SUPPORTED}, Case{1, false, true, ZQAPI_E_NOT_SUPPORTED},
                          Case{2, true, false, ZQAPI_E_NOT_SUPPORTED}, Case{2, false, true, ZQAPI_E_NOT_SUPPORTED},
                          // The two-way port is probed through its direction, which is input.
                          Case{4, true, true, ZQAPI_E_NOT_SUPPORTED}, Case{4, true, false, ZQAPI_E_NOT_SUPPORTED}}) {
        ZqInpChannel channel;
        EXPECT_EQ(channel.AttachToPort(&device, c.port, c.exclusive, c.probe), c.result)
            << c.port << " " << c.exclusive << c.probe;
        EXPECT_FALSE(channel.IsAttached());
    }
    device.Detach();
    SimDevices::Instance().Clear();
}

}  // namespace
}  // namespace ZqInpChannelTestLocal
