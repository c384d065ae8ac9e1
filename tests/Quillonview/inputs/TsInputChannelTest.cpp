#include "Quillonview/inputs/PcapInputChannel.h"
#include "Quillonview/inputs/PcapNgInputChannel.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/inputs/TsInputChannel.h"
#include "InputsTestSupport.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/device/NetworkListGuard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace TsInputChannelTestLocal {

namespace {

using namespace InputsTest;
using namespace std::chrono_literals;

// A packet source that only records the keys it is given.
class KeyRecorder : public InputChannel {
public:
    explicit KeyRecorder(std::vector<std::string>& log) : m_log(log) {}
    bool AddSource(const IpSourceKey& key) override
    {
        m_log.push_back("add " + std::to_string(key.destinationAddress) + ":" + std::to_string(key.port) +
                        " kind " + std::to_string(key.kind) + " output " + std::to_string(key.output));
        return true;
    }
    void RemoveSource(const IpSourceKey& key) override
    {
        m_log.push_back("remove " + std::to_string(key.destinationAddress) + ":" + std::to_string(key.port));
    }
    bool IsDataAvailable() override { return false; }
    bool ReadPacket(std::vector<uint8_t>& out) override
    {
        out.clear();
        return false;
    }
    InputStatusMsg GetStatus() override { return {}; }

private:
    std::vector<std::string>& m_log;
};

// A catalogue installed for one test, the network devices listed by the simulated service (so that
// no real adapter is asked), removed again at the end.
class InstalledCatalogue {
public:
    explicit InstalledCatalogue(const std::string& devices)
    {
        Platform::Devices::SimCatalogue c;
        std::string error;
        m_installed = Platform::Devices::ParseSimCatalogue("<catalogue><zqeservice/>" + devices + "</catalogue>", c, error);
        EXPECT_TRUE(m_installed) << error;
        EXPECT_TRUE(c.m_ZqeService);
        if (m_installed)
            Platform::Devices::SimDevices::Instance().Install(c);
    }
    ~InstalledCatalogue() { Platform::Devices::SimDevices::Instance().Clear(); }
    InstalledCatalogue(const InstalledCatalogue&) = delete;
    InstalledCatalogue& operator=(const InstalledCatalogue&) = delete;
    bool Installed() const { return m_installed; }

private:
    // The catalogue's network-device service: a hw:// source is looked up with a scan that
    // includes network devices, which without the service's list would send discovery Probes.
    NetworkListGuardLocal::NetworkListGuard m_networkList;
    bool m_installed = false;
};

// The UDP form: the whole payload is transport stream.
class PayloadChannel : public TsInputChannel {
public:
    using TsInputChannel::TsInputChannel;
    void OnDatagram(const uint8_t* payload, size_t size) override { PushPayload(payload, size); }
    bool Push(const std::vector<uint8_t>& payload) { return PushPayload(0, payload); }
};

TEST(TsInputChannel, PayloadsQueueUntilReadAndSetTheLock)
{
    PayloadChannel channel;
    uint32_t available = 9;
    int32_t lock = 9;
    channel.GetLockState(lock);
    EXPECT_EQ(lock, 0);
    std::vector<uint8_t> payload(1316);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i);
    EXPECT_TRUE(channel.Push(payload));
    channel.GetAvailable(available);
    EXPECT_EQ(available, 1316u);
    channel.GetLockState(lock);
    EXPECT_EQ(lock, 1);

    std::vector<uint8_t> out(1317);
    EXPECT_FALSE(channel.Read(out.data(), 1317));   // more than queued: nothing moves
    channel.GetAvailable(available);
    EXPECT_EQ(available, 1316u);
    ASSERT_TRUE(channel.Read(out.data(), 1316));
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), out.begin()));
    channel.GetAvailable(available);
    EXPECT_EQ(available, 0u);
    EXPECT_EQ(channel.Reset(), 0u);
}

TEST(TsInputChannel, PayloadThatDoesNotFitIsDroppedAndReportedUntilOneFits)
{
    PayloadChannel channel;
    // Leave 2,000 bytes free.
    std::vector<uint8_t> big(TsInputChannel::kRingSize - 1 - 2000, 0x47);
    ASSERT_TRUE(channel.Push(big));
    const std::vector<uint8_t> payload(1316, 0x47);
    EXPECT_TRUE(channel.Push(payload));   // 2,000 free: fits
    EXPECT_EQ(channel.GetErrorValue(), 0);
    EXPECT_FALSE(channel.Push(payload));  // 684 free: dropped
    EXPECT_EQ(channel.GetErrorValue(), 3);
    uint32_t available = 0;
    channel.GetAvailable(available);
    EXPECT_EQ(available, big.size() + 1316);
    std::vector<uint8_t> out(100000);
    ASSERT_TRUE(channel.Read(out.data(), static_cast<uint32_t>(out.size())));
    EXPECT_EQ(channel.GetErrorValue(), 3);   // still, until a payload is accepted
    EXPECT_TRUE(channel.Push(payload));
    EXPECT_EQ(channel.GetErrorValue(), 0);
    EXPECT_EQ(channel.Reset(), big.size() + 2 * 1316 - 100000);
}

TEST(TsInputChannel, RateFromWindowsOfAtLeast100ms)
{
    int64_t now = 1000000000;
    PayloadChannel channel([&] { return now; });
    channel.Reset();
    const std::vector<uint8_t> payload(12500, 0x47);   // every 10 ms: 1,250,000 bytes per second
    uint32_t rate = 0;
    for (int i = 0; i < 100; ++i) {
        now += 10000000;
        channel.Push(payload);
        channel.Read(std::vector<uint8_t>(12500).data(), 12500);
        if (i == 10) {
            channel.GetRate(rate);
            EXPECT_EQ(rate, 0u);   // one window only: no rate yet
        }
    }
    channel.GetRate(rate);
    EXPECT_NEAR(rate, 10000000.0, 10000000.0 * 0.001);
}

// A stream that stops has no rate and no lock after two quiet seconds, and one that comes back
// is locked again at its first payload and measured afresh, not averaged with the silence.
TEST(TsInputChannel, RateAndLockFallToZeroWhenNothingArrivesAndComeBackWithTheStream)
{
    int64_t now = 1000000000;
    PayloadChannel channel([&] { return now; });
    channel.Reset();
    std::vector<uint8_t> sink(12500);
    const auto play = [&](const std::vector<uint8_t>& payload, int count) {
        for (int i = 0; i < count; ++i) {
            now += 10000000;
            channel.Push(payload);
            channel.Read(sink.data(), static_cast<uint32_t>(payload.size()));
        }
    };
    const auto locked = [&] {
        int32_t lock = 9;
        EXPECT_EQ(channel.GetLockState(lock), 0);
        return lock;
    };
    play(std::vector<uint8_t>(12500, 0x47), 200);   // 10 Mbit/s for 2 s
    uint32_t rate = 0;
    channel.GetRate(rate);
    EXPECT_NEAR(rate, 10000000.0, 10000.0);
    EXPECT_EQ(locked(), 1);

    now += 1900000000;   // quiet, but not yet for long
    channel.GetRate(rate);
    EXPECT_NEAR(rate, 10000000.0, 10000.0);
    EXPECT_EQ(locked(), 1);
    now += 200000000;
    channel.GetRate(rate);
    EXPECT_EQ(rate, 0u) << "the stream stopped over two seconds ago";
    EXPECT_EQ(locked(), 0) << "nothing is received any more";

    play(std::vector<uint8_t>(6250, 0x47), 1);
    EXPECT_EQ(locked(), 1) << "the first payload back locks again";
    play(std::vector<uint8_t>(6250, 0x47), 49);   // back at 5 Mbit/s for half a second
    channel.GetRate(rate);
    // Within the first payload's share of half a second; averaged with the silence it would read
    // under half of this.
    EXPECT_NEAR(rate, 5000000.0, 5000000.0 * 0.03) << "the silence is not in the new stream's rate";
}

TEST(TsInputChannel, SourceKeysFollowTheAddressAndPort)
{
    const InstalledCatalogue none("");
    std::vector<std::string> log;
    PayloadChannel channel(nullptr, [&](uint32_t) { return std::make_unique<KeyRecorder>(log); });
    EXPECT_EQ(channel.SetSourceUrl(u"hw://3116000042:1"), 0);
    IpParams params;
    params.destination = 0x0100EFEF;   // 239.239.0.1 in network order
    params.port = 1234;
    bool changed = false;
    EXPECT_EQ(channel.OpenNetwork(params, changed), 0);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(channel.IsOpen());
    EXPECT_EQ(channel.GetOpenKind(), TsInputChannel::kOpenNetwork);
    EXPECT_EQ(channel.OpenNetwork(params, changed), 0);   // the same: nothing registered again
    EXPECT_FALSE(changed);
    EXPECT_TRUE(channel.SetSource(params.destination, 1234));
    params.port = 5000;
    EXPECT_EQ(channel.OpenNetwork(params, changed), 0);
    const std::vector<std::string> expected = {"add 16838639:1234 kind 2 output 1", "remove 16838639:1234",
                                               "add 16838639:5000 kind 2 output 1"};
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(channel.Start());
    EXPECT_FALSE(channel.Start());   // once
    EXPECT_TRUE(channel.Stop());
    EXPECT_FALSE(channel.Stop());
    EXPECT_FALSE(channel.IsOpen());   // stopping drops the packet source
}

// A network open binds to the host interface of the receiver's network port the URL names, and to
// no particular interface for any other source.
TEST(TsInputChannel, ANetworkPortOfTheUrlChoosesTheLocalInterface)
{
    const std::string capture = std::string(QV_SHARED_TESTDATA) + "/st2110/ebu-list/2110-30/l16_48000_2ch_1ms.pcap";
    const std::string pcap = "<input pcap=\"" + capture + "\" loop=\"1\"/>";
    const InstalledCatalogue catalogue(
        R"(<device family="pcie" type="2191" serial="2191000031" blocks="1">
             <port caps="52 63 77 94" mac="02:00:5e:aa:00:31">)" + pcap + R"(<network address="192.0.2.77/24"/></port>
             <port caps="52 94"/>
             <port caps="52 63 77">)" + pcap + R"(</port>
           </device>)");
    ASSERT_TRUE(catalogue.Installed());
    struct Case {
        std::u16string url;
        uint32_t local;  // network byte order
    };
    const Case cases[] = {
        {u"hw://2191000031:1", 0x4D0200C0},  // 192.0.2.77: the interface that serves the port
        {u"hw://2191000031:2", 0},           // a network port that no interface serves
        {u"hw://2191000031:3", 0},           // not a network port
        {u"hw://2191000031:9", 0},           // no such port
        {u"hw://2191000032:1", 0},           // no such device
        {u"udp://239.239.0.1:1234", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url.begin(), c.url.end()));
        std::vector<std::string> log;
        std::vector<uint32_t> locals;
        PayloadChannel channel(nullptr, [&](uint32_t local) {
            locals.push_back(local);
            return std::make_unique<KeyRecorder>(log);
        });
        EXPECT_EQ(channel.SetSourceUrl(c.url), 0);
        IpParams params;
        params.destination = 0x0100EFEF;
        params.port = 1234;
        bool changed = false;
        EXPECT_EQ(channel.OpenNetwork(params, changed), 0);
        EXPECT_EQ(locals, std::vector<uint32_t>{c.local});
        // Open already: no second look at the device.
        params.port = 5000;
        EXPECT_EQ(channel.OpenNetwork(params, changed), 0);
        EXPECT_EQ(locals.size(), 1u);
    }
}

TEST(TsInputChannel, CaptureExtensionChoosesTheReader)
{
    TempDir dir;
    for (const char* name : {"a.pcap", "b.pcapng", "c.PCAPNG"}) {
        PayloadChannel channel;
        const std::string path = dir.File(name);
        channel.SetSourceUrl(SourceUrl::MakeFile(std::u16string(path.begin(), path.end())));
        channel.OpenCapture(PcapSelection{});
        const bool ng = dynamic_cast<PcapNgInputChannel*>(channel.GetPacketSource()) != nullptr;
        const bool classic = dynamic_cast<PcapInputChannel*>(channel.GetPacketSource()) != nullptr;
        // The extension counts in any letter case.
        EXPECT_EQ(ng, std::string(name) != "a.pcap") << name;
        EXPECT_EQ(classic, !ng) << name;
    }
}

// A real capture: the receive thread replays its UDP flow into the ring as transport stream.
TEST(TsInputChannel, ReceiveThreadFillsTheRingFromARealCapture)
{
    const std::string path = PeerPath("test-176.pcapng");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "shared test data not found at " << path;
    PayloadChannel channel;
    channel.SetSourceUrl(SourceUrl::MakeFile(std::u16string(path.begin(), path.end())));
    PcapSelection selection;
    IpEndpoint::Parse(u"udp://192.168.233.11:7777", selection.endpoint);
    ASSERT_EQ(channel.OpenCapture(selection), 0);
    ASSERT_TRUE(channel.Start());
    uint32_t available = 0;
    for (int i = 0; i < 300 && available < 188 * 7 * 20; ++i) {
        std::this_thread::sleep_for(10ms);
        channel.GetAvailable(available);
    }
    ASSERT_GE(available, 188u * 7 * 20);
    std::vector<uint8_t> ts(188 * 7 * 20);
    ASSERT_TRUE(channel.Read(ts.data(), static_cast<uint32_t>(ts.size())));
    for (size_t i = 0; i < ts.size(); i += 188)
        ASSERT_EQ(ts[i], 0x47) << "at " << i;
    int32_t lock = 0;
    channel.GetLockState(lock);
    EXPECT_EQ(lock, 1);
    EXPECT_TRUE(channel.Stop());
}

}  // namespace

}  // namespace TsInputChannelTestLocal
