// The advanced demodulator on an SDR port of a simulated second-generation receiver: deferred
// tuning results, frequency limits, call-back registration, device events, I/O configuration,
// the time conversion of the data call-back, and the DAB recording the port plays as its IQ
// coming back as its FIBs byte for byte.
#include "Zqapi/bb2/Bb2AdvSdrRx.h"
#include "Zqapi/bb2/SdrRxFwItf.h"
#include "Zqapi/device/ZqBb2Device.h"
#include "Zqapi/public/device/ZqEventSubscriptions.h"

#include "platform/devices/SimCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Bb2AdvSdrRxTest {

using namespace Zqapi;
using Platform::Devices::SimCatalogue;
using Platform::Devices::SimDevices;

// The catalogue text, the device opening and the event tests share this number; kSerial + 1 stands
// for a device whose events must be ignored.
constexpr std::int64_t kSerial = 2178000051;

// The environment variable wins when it is set and not empty, otherwise the build's
// QV_SHARED_TESTDATA is used. The path comes back unchecked, so the caller has to find out whether
// the file exists.
std::string SharedEti()
{
    const char* env = std::getenv("QV_SHARED_TESTDATA");
    return std::string(env && *env ? env : QV_SHARED_TESTDATA) + "/dab/t3_ensemble_mode1_3svc_250frames.eti";
}

// Each test's demodulation service has a pipe folder of its own: shards of this executable run
// side by side with the same simulated device.
class AdvSdr : public ::testing::Test {
protected:
    // Builds the simulated device, with `file` as the recording that port 1 plays; tests that need
    // no signal pass an empty string. A failed ASSERT only leaves this function, so callers wrap
    // the call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void Install(const std::string& file)
    {
        m_PipeDir.Set((m_Scratch / "run").string());
        // Port 1 carries the recording, the 47 to 862 MHz range and the two reception traits that
        // the tests rely on. Port 2 is a bare SDR port, used for attaching without exclusive
        // access.
        const std::string text = R"(<catalogue><device family="bb2" type="2178" serial=")" + std::to_string(kSerial) +
                                 R"("><bb2 version="6.5.0"/>
          <port><sdr file=")" + file + R"(" rffreq="47000000-862000000" traits="RX_DVBT RX_DAB"/></port>
          <port><sdr/></port>
        </device></catalogue>)";
        SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(text, catalogue, error)) << error;
        SimDevices::Instance().Install(catalogue);
        ZqBb2Device* opened = nullptr;
        ASSERT_EQ(OpenBb2BySerial(kSerial, opened), ZQAPI_OK);
        // The raw pointer from the open call is owned by the fixture from here on.
        m_device.reset(opened);
    }
    void TearDown() override
    {
        // The device goes before the catalogue it was opened from. Demodulators are locals of the
        // test bodies, so they are already gone at this point.
        m_device.reset();
        SimDevices::Instance().Clear();
    }
    // Members are destroyed in reverse order, so the folder outlasts both the environment guard
    // that names it and the device.
    PlatformTest::ScratchFolder m_Scratch;
    PlatformTest::EnvGuard m_PipeDir{"ZQAPI_PIPE_DIR"};
    std::unique_ptr<ZqBb2Device> m_device;
};

ZqDemodPars DvbT()
{
    ZqDemodPars p;
    p.SetModType(ZQ_MOD_DVBT);
    *p.GetDvbTPars() = {2, 4, 0x30, 0x100, 0x1000, 0x30000};
    return p;
}

TEST(Bb2AdvSdrRxTime, FiftyFourMegahertzUnits)
{
    struct Case {
        std::int64_t count, rate, expected;
    };
    // The result is count * 54,000,000 / rate, rounded down, and a negative count gives 0. For
    // example 3 ticks at 2 per second are 1.5 s, or 81,000,000 units. The last case is
    // 5,937,362,789,995.8 before rounding; its plain product, about 5.9e19, does not fit in 64
    // bits, so multiplying first would overflow.
    for (const Case& c : {Case{-1, 48000, 0}, Case{0, 48000, 0}, Case{54000000, 54000000, 54000000}, Case{3, 2, 81000000},
                          Case{1, 3, 18000000}, Case{2, 3, 36000000}, Case{(std::int64_t{1} << 40) + 1, 10000000,
                                                                             5937362789995}})
        EXPECT_EQ(Bb2AdvSdrRx::Time54(c.count, c.rate), c.expected) << c.count << "/" << c.rate;
}

TEST_F(AdvSdr, DeferredTuningAndLimits)
{
    ASSERT_NO_FATAL_FAILURE(Install(""));
    Bb2AdvSdrRx adv;
    ASSERT_EQ(adv.Attach(*m_device, 1, true, 1 << 22), ZQAPI_OK);
    // A second attach on the same object is refused and leaves the first one working, as the calls
    // below show.
    EXPECT_EQ(adv.Attach(*m_device, 1, true, 1 << 22), ZQAPI_E_INIT_ERROR);
    EXPECT_EQ(adv.TunerFrequency(), 500000000);
    // Nothing tuned yet.
    EXPECT_EQ(adv.SetRxControl(1), ZQAPI_E_NOT_INITIALIZED);
    // Idle, no parameters: the frequency is kept, the failure deferred.
    EXPECT_EQ(adv.SetTunerFrequency(474000000, -1), ZQAPI_OK);
    EXPECT_EQ(adv.TunerFrequency(), 474000000);
    // The setter reported success, so the missing demodulation parameters show up only here.
    EXPECT_EQ(adv.TuneResult(), ZQAPI_E_INVALID_MODE);
    // Outside the port's range: refused, nothing changes.
    EXPECT_EQ(adv.SetTunerFrequency(862000001, -1), ZQAPI_E_INVALID_FREQ);
    // One hertz above the upper limit of 862,000,000 is refused by the setter itself. Both the
    // earlier frequency and the earlier deferred result must survive that.
    EXPECT_EQ(adv.TunerFrequency(), 474000000);
    EXPECT_EQ(adv.TuneResult(), ZQAPI_E_INVALID_MODE);
    // DVB-T: the service tunes, the kit's stand-in cannot demodulate it; the start says so.
    EXPECT_EQ(adv.SetDemodControl(DvbT()), ZQAPI_OK);
    EXPECT_EQ(adv.TuneResult(), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(adv.SetRxControl(1), ZQAPI_E_NOT_SUPPORTED);
    // Stopping succeeds even though the start just failed. The state begins at -1 below, so the 0
    // can only have come from the query.
    EXPECT_EQ(adv.SetRxControl(0), ZQAPI_OK);
    std::int32_t state = -1;
    ASSERT_EQ(adv.GetRxControl(state), ZQAPI_OK);
    EXPECT_EQ(state, 0);
    // Tune with frequency 0 sets the parameters only.
    ZqDemodPars dab;
    dab.SetModType(ZQ_MOD_DAB);
    EXPECT_EQ(adv.Tune(0, dab), ZQAPI_OK);
    EXPECT_EQ(adv.TunerFrequency(), 474000000);
    // Valid DAB parameters at the kept 474 MHz replace the deferred failure left by DVB-T.
    EXPECT_EQ(adv.TuneResult(), ZQAPI_OK);
    EXPECT_EQ(adv.Tune(227360000, dab), ZQAPI_OK);
    EXPECT_EQ(adv.TunerFrequency(), 227360000);
    std::int64_t hz = 0;
    ASSERT_EQ(adv.GetTunerFrequency(hz, -1), ZQAPI_OK);
    EXPECT_EQ(hz, 227360000);  // what the service was told

    // The supported list ends with the service's two RF levels.
    std::vector<ZqStatistic> supported;
    ASSERT_EQ(adv.GetSupportedStatistics(supported), ZQAPI_OK);
    // Has to be a fatal check, because the lines below index from the end of the list.
    ASSERT_GE(supported.size(), 3u);
    EXPECT_EQ(supported.front().m_StatId, 512);
    EXPECT_EQ(supported[supported.size() - 2].m_StatId, 5);
    EXPECT_EQ(supported.back().m_StatId, 7);
}

// An attach that fails once it has subscribed to the device's events (the chain is held by
// another user) leaves no subscription behind; attached again later it has one watcher, which
// goes with the object.
TEST_F(AdvSdr, AFailedAttachKeepsNoDeviceEvents)
{
    ASSERT_NO_FATAL_FAILURE(Install(""));
    // The later counts mean something only from a baseline of zero.
    ASSERT_EQ(GetEventSubscriptions().WatcherCount(), 0);
    // Holds port 1's chain exclusively through the lower-level interface, so that the attach below
    // must fail.
    auto holder = std::make_unique<SdrRxFwItf>();
    ASSERT_EQ(holder->Init(m_device.get(), 1, true, 1 << 22), ZQAPI_OK);
    {
        Bb2AdvSdrRx adv;
        EXPECT_NE(adv.Attach(*m_device, 1, true, 1 << 22), ZQAPI_OK);
        EXPECT_EQ(GetEventSubscriptions().WatcherCount(), 0);
        EXPECT_FALSE(adv.HasExclusiveAccess());
        // Releasing the holder frees the chain. The same object is then attached again, which
        // shows that a failed attach leaves it reusable.
        holder.reset();
        ASSERT_EQ(adv.Attach(*m_device, 1, true, 1 << 22), ZQAPI_OK);
        EXPECT_TRUE(adv.HasExclusiveAccess());
        EXPECT_EQ(GetEventSubscriptions().WatcherCount(), 1);
    }
    // The inner block has ended the demodulator's life, so this checks that its destructor removes
    // the watcher without an explicit detach.
    EXPECT_EQ(GetEventSubscriptions().WatcherCount(), 0);
}

// Reception is never started with these two sinks; they exist only to be registered, one for each
// call-back signature.
void TimedSink(void*, std::int64_t, const std::uint8_t*, std::int32_t, std::int64_t) {}
void PlainSink(void*, std::int64_t, const std::uint8_t*, std::int32_t) {}

TEST_F(AdvSdr, CallbacksEventsAndIoConfiguration)
{
    ASSERT_NO_FATAL_FAILURE(Install(""));
    Bb2AdvSdrRx adv;
    ASSERT_EQ(adv.Attach(*m_device, 1, true, 1 << 22), ZQAPI_OK);
    int context = 0;
    // The plain and the timed form share a single slot: while one is registered the other is
    // refused, in both directions, and registering null frees the slot.
    ASSERT_EQ(adv.RegisterCallbackWithTime(&TimedSink, &context), ZQAPI_OK);
    EXPECT_EQ(adv.RegisterCallback(&PlainSink, &context), ZQAPI_E_IN_USE);
    ASSERT_EQ(adv.RegisterCallbackWithTime(nullptr, nullptr), ZQAPI_OK);
    EXPECT_EQ(adv.RegisterCallback(&PlainSink, &context), ZQAPI_OK);
    EXPECT_EQ(adv.RegisterCallbackWithTime(&TimedSink, nullptr), ZQAPI_E_IN_USE);

    // The second item names port 2 while the object is attached to port 1, so the whole request is
    // refused.
    std::vector<ZqIoConfigItem> items = {{1, ZQIO_IODIR, ZQIO_INPUT, -1, -1, -1}, {2, ZQIO_IODIR, ZQIO_INPUT, -1, -1, -1}};
    EXPECT_EQ(adv.SetIoConfig(items), ZQAPI_E_INVALID_PORT);
    items = {{1, ZQIO_IODIR, 22, -1, -1, -1}};
    EXPECT_EQ(adv.SetIoConfig(items), ZQAPI_E_NOT_SUPPORTED);
    items = {{1, ZQIO_IODIR, -1, -1, -1, -1}};
    ASSERT_EQ(adv.GetIoConfig(items), ZQAPI_OK);
    EXPECT_EQ(items[0].m_Value, ZQIO_INPUT);

    EXPECT_EQ(adv.CheckDeviceEvents(), ZQAPI_OK);
    adv.OnDeviceEvent(4, kSerial + 1, 2);  // another device
    EXPECT_EQ(adv.CheckDeviceEvents(), ZQAPI_OK);
    // Values 2 and 3 of event 4 both leave the power error standing, and value 1 clears it.
    adv.OnDeviceEvent(4, kSerial, 2);
    EXPECT_EQ(adv.CheckDeviceEvents(), ZQAPI_E_EVENT_POWER);
    adv.OnDeviceEvent(4, kSerial, 3);
    EXPECT_EQ(adv.CheckDeviceEvents(), ZQAPI_E_EVENT_POWER);
    adv.OnDeviceEvent(4, kSerial, 1);
    EXPECT_EQ(adv.CheckDeviceEvents(), ZQAPI_OK);
    // Removal is final: the power event that follows, which would clear a power error, must not
    // hide it.
    adv.OnDeviceEvent(2, kSerial, 0);
    adv.OnDeviceEvent(4, kSerial, 1);
    EXPECT_EQ(adv.CheckDeviceEvents(), ZQAPI_E_EVENT_REMOVAL);

    // Without exclusive access: the port's description only; the chain stays free.
    Bb2AdvSdrRx shared;
    ASSERT_EQ(shared.Attach(*m_device, 2, false, 1 << 22), ZQAPI_OK);
    EXPECT_FALSE(shared.HasExclusiveAccess());
    EXPECT_EQ(shared.Chain(), nullptr);
    ZqCapSet caps;
    EXPECT_TRUE(shared.GetPortCaps(caps).Has(203));
    EXPECT_EQ(shared.RegisterCallback(&PlainSink, &context), ZQAPI_E_EXCL_ACCESS_REQD);
    EXPECT_EQ(shared.SetTunerFrequency(474000000, -1), ZQAPI_E_NOT_SUPPORTED);
    // The probe succeeds while `shared` is still attached, which shows that it holds nothing on
    // port 2.
    EXPECT_EQ(ProbeSdrRxAccess(*m_device, 2), ZQAPI_OK);
}

// The software demodulator's side of the dispatch, called as its threads call it.
struct DispatchProbe : Bb2AdvSdrRx {
    using Bb2AdvSdrRx::DispatchData;
    using Bb2AdvSdrRx::DispatchKind;
    using Bb2AdvSdrRx::DispatchRate;
};

// Each call-back adds one line of text to `calls`, so a single comparison covers which call-back
// ran, with what arguments and in what order. There is no lock because the test calls the dispatch
// functions from its own thread.
struct Heard {
    std::vector<std::string> calls;
    static void Plain(void* self, std::int64_t stream, const std::uint8_t* data, std::int32_t length)
    {
        // The data has no terminating zero, so the string is built from the given length.
        static_cast<Heard*>(self)->calls.push_back("plain " + std::to_string(stream) + " " +
                                                   std::string(reinterpret_cast<const char*>(data),
                                                               static_cast<std::size_t>(length)));
    }
    static void Timed(void* self, std::int64_t stream, const std::uint8_t* data, std::int32_t length, std::int64_t time)
    {
        static_cast<Heard*>(self)->calls.push_back("timed " + std::to_string(stream) + " " +
                                                   std::string(reinterpret_cast<const char*>(data),
                                                               static_cast<std::size_t>(length)) +
                                                   " " + std::to_string(time));
    }
    static void Kind(void* self, std::int64_t stream, std::int32_t kind)
    {
        static_cast<Heard*>(self)->calls.push_back("kind " + std::to_string(stream) + " " + std::to_string(kind));
    }
    static void Rate(void* self, std::int64_t stream, std::int32_t bps)
    {
        static_cast<Heard*>(self)->calls.push_back("rate " + std::to_string(stream) + " " + std::to_string(bps));
    }
};

TEST_F(AdvSdr, DispatchReachesTheRegisteredCallbackOnly)
{
    ASSERT_NO_FATAL_FAILURE(Install(""));
    DispatchProbe adv;
    ASSERT_EQ(adv.Attach(*m_device, 1, true, 1 << 22), ZQAPI_OK);
    ZqStreamSelPars stream;
    stream.m_Id = 7;
    const std::uint8_t bytes[] = {'a', 'b', 'c'};
    SwDemodTimeStamp stamp;
    stamp.m_Ticks = 3;
    stamp.m_TicksPerSecond = 2;  // 1.5 s
    std::int32_t kind = 20;
    Heard heard;

    // Nothing registered: nothing is called, nothing breaks.
    EXPECT_EQ(DispatchProbe::DispatchData(&adv, stream, bytes, 3, stamp), 0);
    // With no call-back registered, the rate and kind dispatches must return without following an
    // empty pointer.
    DispatchProbe::DispatchRate(&adv, stream, 1000);
    DispatchProbe::DispatchKind(&adv, stream, &kind);

    ASSERT_EQ(adv.RegisterCallback(&Heard::Plain, &heard), ZQAPI_OK);
    ASSERT_EQ(adv.RegisterRateCallback(&Heard::Rate, &heard), ZQAPI_OK);
    ASSERT_EQ(adv.RegisterStreamKindCallback(&Heard::Kind, &heard), ZQAPI_OK);
    // Passes 2 of the 3 bytes, so the text must be "ab"; this proves that the length is honoured.
    DispatchProbe::DispatchData(&adv, stream, bytes, 2, stamp);
    DispatchProbe::DispatchRate(&adv, stream, 31668449);
    DispatchProbe::DispatchKind(&adv, stream, &kind);
    // The timed form takes over once the plain one is gone; a negative count is time 0.
    ASSERT_EQ(adv.RegisterCallback(nullptr, nullptr), ZQAPI_OK);
    ASSERT_EQ(adv.RegisterCallbackWithTime(&Heard::Timed, &heard), ZQAPI_OK);
    // 3 ticks at 2 per second reach the call-back as 81,000,000 units of the 54 MHz clock.
    DispatchProbe::DispatchData(&adv, stream, bytes, 3, stamp);
    stamp.m_Ticks = -1;
    DispatchProbe::DispatchData(&adv, stream, bytes, 1, stamp);
    // Cleared registrations are not called again.
    ASSERT_EQ(adv.RegisterRateCallback(nullptr, nullptr), ZQAPI_OK);
    ASSERT_EQ(adv.RegisterStreamKindCallback(nullptr, nullptr), ZQAPI_OK);
    DispatchProbe::DispatchRate(&adv, stream, 1);
    DispatchProbe::DispatchKind(&adv, stream, &kind);
    // The list is compared whole, so a call made before registration or after clearing would show
    // up as an extra entry.
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"plain 7 ab", "rate 7 31668449", "kind 7 20",
                                                     "timed 7 abc 81000000", "timed 7 a 0"}));
}

// Collects the FIB stream; once it has `enough` bytes it unregisters itself from inside the
// call-back (the dispatch lock lets it).
struct FibCollector {
    // Guards the fields that the demodulator's thread writes and the test thread polls.
    std::mutex lock;
    std::vector<std::uint8_t> fibs;
    // Starts below zero so that a first time of 0 counts as in order.
    std::int64_t lastTime = -1;
    bool ordered = true;
    Bb2AdvSdrRx* adv = nullptr;
    std::size_t enough = 0;
    bool done = false;
    ZQAPI_RESULT unregistered = -1;
    static void OnData(void* self, std::int64_t stream, const std::uint8_t* data, std::int32_t length, std::int64_t time)
    {
        auto* me = static_cast<FibCollector*>(self);
        bool finish = false;
        {
            std::lock_guard<std::mutex> g(me->lock);
            // Stream 2 is the id the test opens for the FIBs. Data arriving after the collector
            // has finished is dropped.
            if (stream != 2 || me->done) return;
            me->fibs.insert(me->fibs.end(), data, data + length);
            // Equal times are accepted; one step backwards clears the flag for good.
            if (time < me->lastTime) me->ordered = false;
            me->lastTime = time;
            finish = me->fibs.size() >= me->enough;
        }
        if (!finish) return;
        // Called with the collector's own lock released, so the test thread can go on polling
        // meanwhile. The result is stored together with `done`, so whoever sees `done` also sees
        // the result.
        const ZQAPI_RESULT r = me->adv->RegisterCallbackWithTime(nullptr, nullptr);
        std::lock_guard<std::mutex> g(me->lock);
        me->unregistered = r;
        me->done = true;
    }
};

TEST_F(AdvSdr, DabFibsFromThePortsSamples)
{
    const std::string eti = SharedEti();
    // The reference FIBs lie in the same folder as the recording, so the path is cut at its last
    // slash.
    const std::string fibFile = eti.substr(0, eti.rfind('/')) + "/t3_ensemble_fic_fibs.bin";
    if (!std::ifstream(eti).good() || !std::ifstream(fibFile).good()) GTEST_SKIP() << "shared DAB data absent";
    ASSERT_NO_FATAL_FAILURE(Install(eti));
    const std::vector<std::uint8_t> ref = QvTest::ReadFileBytes<std::vector<std::uint8_t>>(fibFile);
    std::vector<std::uint8_t> want;  // the 30 FIG bytes of each 32-byte FIB, one pass of the file
    // Stops at 250 * 3 * 30 = 22,500 bytes, which is 750 FIBs. The first FIB fills bytes 0 to 31,
    // of which 0 to 29 are kept, and the next starts at 32. The two bytes left out are the FIB's
    // checksum.
    for (std::size_t at = 0; at + 32 <= ref.size() && want.size() < 250 * 3 * 30; at += 32)
        want.insert(want.end(), ref.begin() + static_cast<long>(at), ref.begin() + static_cast<long>(at) + 30);

    Bb2AdvSdrRx adv;
    ASSERT_EQ(adv.Attach(*m_device, 1, true), ZQAPI_OK);  // 128 MiB: seconds of slack for a slow pump
    FibCollector out;
    // The back pointer and the target size must be in place before registration, since the
    // call-back uses both.
    out.adv = &adv;
    out.enough = want.size();
    ASSERT_EQ(adv.RegisterCallbackWithTime(&FibCollector::OnData, &out), ZQAPI_OK);
    ZqDemodPars dab;
    dab.SetModType(ZQ_MOD_DAB);
    ASSERT_EQ(adv.Tune(227360000, dab), ZQAPI_OK);
    ASSERT_EQ(adv.TuneResult(), ZQAPI_OK);
    ZqStreamSelPars fibs;
    fibs.m_Id = 2;
    fibs.m_StreamType = 6;
    ASSERT_EQ(adv.OpenStream(fibs), ZQAPI_OK);
    ASSERT_EQ(adv.SetRxControl(1), ZQAPI_OK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        {
            // The lock is dropped before the sleep, otherwise the call-back could not add data
            // while the test waits.
            std::lock_guard<std::mutex> g(out.lock);
            if (out.done) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "FIBs so far: " << out.fibs.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(adv.SetRxControl(0), ZQAPI_OK);
    std::lock_guard<std::mutex> g(out.lock);
    EXPECT_EQ(out.unregistered, ZQAPI_OK);
    // The call-back appends whole deliveries, so there may be more bytes than wanted. This check
    // comes first because the comparison below reads want.size() bytes from the collected data.
    ASSERT_GE(out.fibs.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), out.fibs.begin()));
    EXPECT_TRUE(out.ordered);
}

}  // namespace Bb2AdvSdrRxTest
