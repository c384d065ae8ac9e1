// The ST 2110 receive FIFO on a simulated function-block card: the order of its checks and their
// texts, the network-status answers, and video and audio received at once through two pipes of
// one port from a capture that holds the shared RFC 4175 video and the L16 audio capture, the
// multicast join, a pipe in use, source filters, a full queue and a port without link; once with
// a veth carrying the port's MAC in a network namespace of the test's own (the join in
// /proc/net/igmp), once from the catalogue alone (the join on the card's simulated adapter).

#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqRxFifo.h"
#include "Zqapi/os/posix/XpSimAdapters.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/NetNamespaceSupport.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/FileBytes.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace St2110RxFifoTestLocal {
namespace {

using namespace Zqapi;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kSerial = 2191002110;
const char* const kMac = "02:00:5e:21:10:01";
const std::string kScript = std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/st2110.py";
const std::string kVideoCapture =
    std::string(QV_SHARED_TESTDATA) + "/st2110/generated/rfc4175_640x360_yuv422p10_5frames.pcap";
const std::string kAudioCapture = std::string(QV_SHARED_TESTDATA) + "/st2110/ebu-list/2110-30/l16_48000_2ch_1ms.pcap";

// Port 1 plays the capture; port 2 has no link.
void InstallCard(const std::string& pcap)
{
    Platform::Devices::SimCatalogue c;
    std::string error;
    ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(
        R"(<catalogue><driver name="ZqPcie" version="2.1.0.0"/>
           <device family="pcie" type="2191" serial=")" + std::to_string(kSerial) + R"(" blocks="1">
             <port caps="52 63 77 94" mac=")" + kMac + R"("><input pcap=")" + pcap + R"(" loop="1"/></port>
             <port caps="52 63 77 94" mac="02:00:5e:21:10:02"><network link="down"/></port>
           </device></catalogue>)",
        c, error))
        << error;
    Platform::Devices::SimDevices::Instance().Install(c);
}

AvFifo::IpPars Pars(const char* address, std::int32_t port)
{
    AvFifo::IpPars p;
    inet_pton(AF_INET, address, p.m_DstIp);
    p.m_DstPort = port;
    return p;
}

template <class F>
std::string ErrorText(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

bool WaitFor(const std::function<bool()>& done)
{
    // A guard against a hang only.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A device whose network status is a given result.
class StatusDevice : public ZqDevice {
public:
    explicit StatusDevice(ZQAPI_RESULT r) : m_result(r) {}
    ZQAPI_RESULT GetNwOperStatus(std::int32_t, bool, bool, std::int32_t) override { return m_result; }

private:
    ZQAPI_RESULT m_result;
};

TEST(St2110RxFifo, NetworkStatusAnswers)
{
    struct Case {
        ZQAPI_RESULT result;
        std::int32_t ready;  // -1: throws
        const char* text;
    };
    const Case cases[] = {
        {ZQAPI_OK, 0, ""},
        {ZQAPI_E_NO_LINK, 4, ""},
        {4379, 2, ""},
        {ZQAPI_E_DEV_DRIVER, -1,
         "Failed to get the network operational status. Check the ZqPcie driver. [ZQAPI_E_DEV_DRIVER]"},
        {ZQAPI_E_NW_DRIVER, -1, "Network card not operational. Check the network driver. [ZQAPI_E_NW_DRIVER]"},
        {ZQAPI_E_BIND, -1, "Network card is not yet ready to operate. [ZQAPI_E_BIND]"},
        {ZQAPI_E_VLAN_NOT_FOUND, -1,
         "Network card for the selected VLAN not operational. Check the VLAN network driver. [ZQAPI_E_VLAN_NOT_FOUND]"},
        {ZQAPI_E_NO_ADAPTER_IP_ADDR, -1, "Network card does not have an IP address. [ZQAPI_E_NO_ADAPTER_IP_ADDR]"},
        {ZQAPI_E_INTERNAL, -1, "Network card not operational. [ZQAPI_E_INTERNAL]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        StatusDevice device(c.result);
        if (c.ready >= 0) {
            EXPECT_EQ(AvFifo::CheckNetworkStatus(device, 1, Pars("239.1.1.1", 5000)), c.ready);
        } else {
            EXPECT_EQ(ErrorText([&] { AvFifo::CheckNetworkStatus(device, 1, Pars("239.1.1.1", 5000)); }), c.text);
            EXPECT_THROW(AvFifo::CheckNetworkStatus(device, 1, Pars("239.1.1.1", 5000)), AvFifo::DriverError);
        }
    }
    StatusDevice full(ZQAPI_E_OUT_OF_RESOURCES);
    EXPECT_THROW(AvFifo::CheckNetworkStatus(full, 1, Pars("239.1.1.1", 5000)), std::bad_alloc);
}

TEST(St2110RxFifo, UsageChecksInTheirOrder)
{
    PlatformTest::ScratchFolder scratch;
    InstallCard(kVideoCapture);
    ZqDevice card;
    ASSERT_EQ(card.AttachToSerial(kSerial), ZQAPI_OK);
    {
        ZqDevice detached;
        AvFifo::RxFifo fifo;
        EXPECT_EQ(ErrorText([&] { fifo.Attach(detached, 1, 2, 0); }), "RxFifo::Attach: Device object must be attached");
        EXPECT_EQ(detached.GetNwOperStatus(1, true, false, 0), ZQAPI_E_NOT_ATTACHED);
        // Each missing step in turn, the earliest winning.
        EXPECT_EQ(ErrorText([&] { fifo.Start(); }), "RxFifo not attached");
        EXPECT_EQ(ErrorText([&] { fifo.Configure(St2110::VideoPars{0}, 32); }), "RxFifo not attached");
        EXPECT_EQ(ErrorText([&] { fifo.SetIpPars(Pars("239.1.1.1", 5000)); }), "RxFifo not attached");
        EXPECT_EQ(ErrorText([&] { fifo.ReturnFrame(nullptr); }), "Configure the RxFifo before starting");
        fifo.Attach(card, 1, 2, 0);
        EXPECT_EQ(ErrorText([&] { fifo.Start(); }), "Configure the RxFifo before starting");
        fifo.SetIpPars(Pars("239.1.1.1", 5000));
        EXPECT_EQ(ErrorText([&] { fifo.Start(); }), "Configure the RxFifo before starting");
        AvFifo::RxFifo second;
        second.Attach(card, 1, 2, 0);
        second.Configure(St2110::VideoPars{0}, 32);
        EXPECT_EQ(ErrorText([&] { second.Start(); }), "Set IP parameters before starting the RxFifo");
        EXPECT_EQ(ErrorText([&] { second.PopFrame(); }), "RxFifo is empty");
        EXPECT_EQ(second.GetNumFrames(), 0);
        EXPECT_THROW(second.PopFrame(), AvFifo::UsageError);
        EXPECT_THROW(second.PopFrame(), std::logic_error);
        // Attached again: the first function object is given back, the FIFO works as before.
        second.Attach(card, 1, 2, 0);
        second.Detach();
        second.Detach();
        EXPECT_EQ(ErrorText([&] { second.Configure(St2110::AudioPars{}, 32); }), "RxFifo not attached");
        const AvFifo::RxStatistics none = fifo.GetStatistics();
        EXPECT_EQ(none.m_FramesDelivered + none.m_Malformed, 0u);
    }
    card.Detach();
    Platform::Devices::SimDevices::Instance().Clear();
}

std::string Igmp() { return ZqapiNetTest::Capture("cat /proc/net/igmp"); }

// Video and audio at once through two pipes of port 1 of a card playing `pcap`, whose first
// four video frames after the one that taught the geometry are `reference`; `groups` lists the
// groups joined on the port's adapter as /proc/net/igmp writes them.
void ReceiveThroughTwoPipes(const std::string& pcap, const std::vector<Bytes>& reference,
                            const std::function<std::string()>& groups)
{
    InstallCard(pcap);
    ZqDevice videoCard, audioCard, thirdCard;
    ASSERT_EQ(videoCard.AttachToSerial(kSerial), ZQAPI_OK);
    ASSERT_EQ(audioCard.AttachToSerial(kSerial), ZQAPI_OK);
    ASSERT_EQ(thirdCard.AttachToSerial(kSerial), ZQAPI_OK);
    EXPECT_EQ(videoCard.GetNwOperStatus(1, true, false, 0), ZQAPI_OK);
    EXPECT_EQ(videoCard.GetNwOperStatus(2, true, false, 0), ZQAPI_E_NO_LINK);
    EXPECT_EQ(videoCard.GetNwOperStatus(3, true, false, 0), ZQAPI_E_NO_SUCH_PORT);
    {
        AvFifo::RxFifo video, audio;
        video.Attach(videoCard, 1, 2, 0);
        video.Configure(St2110::VideoPars{0}, 32);
        video.SetIpPars(Pars("127.0.0.1", 5004));
        video.SetMaxSize(8);
        audio.Attach(audioCard, 1, 0, 0);
        audio.Configure(St2110::AudioPars{2, 48000}, 32);
        audio.SetIpPars(Pars("239.31.114.5", 5004));
        audio.SetMaxSize(1600);
        ASSERT_TRUE(video.Start());
        ASSERT_TRUE(audio.Start());
        // The audio group is joined on the port's adapter; the unicast video joins none.
        const std::string joined = groups();
        EXPECT_NE(joined.find("05721FEF"), std::string::npos) << joined;
        EXPECT_EQ(joined.find("0100007F"), std::string::npos) << joined;

        // The same pipe once more: taken.
        {
            AvFifo::RxFifo third;
            third.Attach(thirdCard, 1, 2, 0);
            third.Configure(St2110::VideoPars{0}, 32);
            third.SetIpPars(Pars("127.0.0.1", 5004));
            EXPECT_EQ(ErrorText([&] { third.Start(); }), "The requested hardware pipe is not available");
            EXPECT_THROW(third.Start(), AvFifo::HardwarePipeUnavailable);
        }

        // Four video frames after the one that taught the geometry, as the reference has them.
        std::vector<Bytes> frames;
        std::vector<std::int32_t> lines;
        std::vector<std::uint32_t> stamps;
        std::size_t audioFrames = 0;
        ASSERT_TRUE(WaitFor([&] {
            while (video.GetNumFrames() > 0) {
                AvFifo::FrameImpl* f = video.PopFrame();
                frames.emplace_back(f->GetData(), f->GetData() + f->m_Size);
                lines.push_back(f->GetNumLines());
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f->GetData()) % 32, 0u);
                video.ReturnFrame(f);
            }
            while (audio.GetNumFrames() > 0) {
                AvFifo::FrameImpl* f = audio.PopFrame();
                EXPECT_EQ(f->m_Size, 192);
                stamps.push_back(f->m_RtpTimestamp);
                audio.ReturnFrame(f);
                ++audioFrames;
            }
            return frames.size() >= 4 && audioFrames >= 200;
        }));
        ASSERT_EQ(frames.size(), 4u);
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(lines[k], 360);
            EXPECT_TRUE(frames[k] == reference[k]) << k;
        }
        for (std::size_t k = 1; k < stamps.size(); ++k) EXPECT_EQ(stamps[k] - stamps[k - 1], 48u) << k;
        const AvFifo::RxStatistics v = video.GetStatistics();
        EXPECT_EQ(v.m_FramesDelivered, 4u);
        EXPECT_EQ(v.m_SequenceBreaks + v.m_Malformed + v.m_Resynchronisations, 0u);

        // A second Start stops the FIFO and throws; the next one starts it again.
        EXPECT_EQ(ErrorText([&] { audio.Start(); }), "Start() not allowed: RxFifo already started");
        EXPECT_EQ(groups().find("05721FEF"), std::string::npos);
        EXPECT_TRUE(audio.Start());
        // Refused while running, and stopped by the refusal.
        EXPECT_EQ(ErrorText([&] { audio.SetMaxSize(2); }), "SetMaxSize() not allowed: RxFifo already started");
        EXPECT_EQ(ErrorText([&] { audio.Configure(St2110::AudioPars{}, 32); }), "");
        EXPECT_TRUE(audio.Start());
        EXPECT_EQ(ErrorText([&] { audio.Configure(St2110::AudioPars{}, 32); }),
                  "Configure() not allowed: RxFifo already started");
        // A queue of two: the packets after them are refused until the application pops.
        audio.SetMaxSize(2);
        audio.Clear();
        ASSERT_TRUE(audio.Start());
        ASSERT_TRUE(WaitFor([&] { return audio.GetStatistics().m_FramesRefused >= 20; }));
        EXPECT_EQ(audio.GetNumFrames(), 2);

        // Source filters: four, or two addresses.
        audio.Stop();
        AvFifo::IpPars four = Pars("239.31.114.5", 5004);
        four.m_SrcFilters.resize(4);
        audio.SetIpPars(four);
        EXPECT_EQ(ErrorText([&] { audio.Start(); }),
                  "Too much source filters specified. The maximum number of source filters is 3");
        AvFifo::IpPars two = Pars("239.31.114.5", 5004);
        two.m_SrcFilters.resize(2);
        inet_pton(AF_INET, "192.168.61.114", two.m_SrcFilters[0].m_Address);
        inet_pton(AF_INET, "192.168.61.115", two.m_SrcFilters[1].m_Address);
        audio.SetIpPars(two);
        EXPECT_THROW(audio.Start(), std::invalid_argument);
        EXPECT_EQ(groups().find("05721FEF"), std::string::npos);
        // The right source: received again, with a source-specific join.
        two.m_SrcFilters.resize(1);
        audio.SetIpPars(two);
        audio.Clear();
        audio.SetMaxSize(1600);
        ASSERT_TRUE(audio.Start());
        ASSERT_TRUE(WaitFor([&] { return audio.GetNumFrames() >= 10; }));
        EXPECT_NE(groups().find("05721FEF"), std::string::npos);
        // The FIFOs go out of scope running: their destructors stop them.
    }
    EXPECT_EQ(groups().find("05721FEF"), std::string::npos);

    // No link: Start answers false and holds nothing, so another may take the pipe.
    {
        AvFifo::RxFifo down;
        down.Attach(videoCard, 2, 2, 0);
        down.Configure(St2110::VideoPars{0}, 32);
        down.SetIpPars(Pars("127.0.0.1", 5004));
        EXPECT_FALSE(down.Start());
        EXPECT_FALSE(down.Start());
        down.Stop();
    }
    videoCard.Detach();
    audioCard.Detach();
    thirdCard.Detach();
    Platform::Devices::SimDevices::Instance().Clear();
}

// The capture of both shared flows (`pcap`) and the video frames a Python parse of the RFC 4175
// capture gives.
void PrepareBothFlows(const std::string& folder, const std::string& pcap, std::vector<Bytes>& reference)
{
    const std::string refFolder = folder + "/ref";
    ASSERT_TRUE(ZqapiNetTest::Shell("python3 '" + kScript + "' merge '" + pcap + "' '" + kVideoCapture + "' '" +
                                    kAudioCapture + "'"));
    ASSERT_TRUE(ZqapiNetTest::Shell("python3 '" + kScript + "' frames '" + kVideoCapture + "' 10 0 '" + refFolder + "'"));
    for (int k = 0; k < 4; ++k) {
        reference.push_back(QvTest::ReadFileBytes<Bytes>(refFolder + "/f0/" + std::to_string(k) + ".bin"));
        ASSERT_EQ(reference.back().size(), 576000u);
    }
}

// The port's host interface is a veth with its MAC in a namespace of the test's own.
TEST(St2110RxFifo, VideoAndAudioThroughTwoPipesOfOnePort)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    PlatformTest::ScratchFolder scratch;
    const std::string pcap = (scratch / "both.pcap").string();
    std::vector<Bytes> reference;
    ASSERT_NO_FATAL_FAILURE(PrepareBothFlows(scratch.Path().string(), pcap, reference));
    const std::string skip = ZqapiNetTest::InNamespace(
        [&] {
            ASSERT_TRUE(ZqapiNetTest::Shell("ip addr add 10.21.0.1/24 dev qvst0"));
            ReceiveThroughTwoPipes(pcap, reference, Igmp);
        },
        "qvst0", "qvst1", kMac);
    if (!skip.empty()) GTEST_SKIP() << skip;
}

// Ends the test program when it is not destroyed in time.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, const char* what)
        : m_thread([this, limit, what] {
              const auto deadline = std::chrono::steady_clock::now() + limit;
              while (!m_done.load() && std::chrono::steady_clock::now() < deadline)
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              if (!m_done.load()) {
                  std::fprintf(stderr, "%s\n", what);
                  std::_Exit(1);
              }
          })
    {
    }
    ~Watchdog()
    {
        m_done.store(true);
        m_thread.join();
    }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

TEST(St2110RxFifo, LoopedCaptureOfOneTimeStopsPromptly)
{
    // Sixteen datagrams that share one capture time, played in a loop: the card sends them at a
    // port's pace and keeps its lock free, so the receive worker reads and Stop ends it.
    const std::string skip = ZqapiNetTest::InNamespace(
        [&] {
            ASSERT_TRUE(ZqapiNetTest::Shell("ip addr add 10.21.0.1/24 dev qvst0"));
            InstallCard(std::string(QV_SOURCE_DIR) + "/tests/fixtures/zqapi/st2110/one-time-loop.pcap");
            ZqDevice card;
            ASSERT_EQ(card.AttachToSerial(kSerial), ZQAPI_OK);
            // A Stop that never returns fails here rather than at the suite's time-out.
            Watchdog watchdog(std::chrono::seconds(60), "the receive FIFO's Stop did not return");
            {
                AvFifo::RxFifo audio;
                audio.Attach(card, 1, 0, 0);
                audio.Configure(St2110::AudioPars{2, 48000}, 32);
                audio.SetIpPars(Pars("239.10.0.3", 5004));
                audio.SetMaxSize(64);
                ASSERT_TRUE(audio.Start());
                std::vector<std::uint32_t> stamps;
                EXPECT_TRUE(WaitFor([&] {
                    while (audio.GetNumFrames() > 0) {
                        AvFifo::FrameImpl* f = audio.PopFrame();
                        stamps.push_back(f->m_RtpTimestamp);
                        audio.ReturnFrame(f);
                    }
                    return stamps.size() >= 200;
                }));
                // The capture's order, loop after loop.
                for (std::size_t k = 1; k < std::min<std::size_t>(stamps.size(), 16); ++k)
                    EXPECT_EQ(stamps[k] - stamps[k - 1], 48u) << k;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                audio.Stop();
                // Started again, it receives again.
                audio.Clear();
                ASSERT_TRUE(audio.Start());
                EXPECT_TRUE(WaitFor([&] { return audio.GetNumFrames() > 0; }));
                audio.Stop();
            }
            card.Detach();
            Platform::Devices::SimDevices::Instance().Clear();
        },
        "qvst0", "qvst1", kMac);
    if (!skip.empty()) GTEST_SKIP() << skip;
}

// The memberships on simulated adapters, in the form of /proc/net/igmp (the group's bytes in
// reverse order, in hexadecimal).
std::string SimulatedGroups()
{
    std::string out;
    for (const XpSimMembership& m : XpSimMemberships()) {
        char line[40];
        std::snprintf(line, sizeof line, "%u %02X%02X%02X%02X\n", m.m_InterfaceIndex, m.m_Group[3], m.m_Group[2],
                      m.m_Group[1], m.m_Group[0]);
        out += line;
    }
    return out;
}

// No host interface carries the port's MAC: the card's own adapter is the simulated one, and
// the same flows come through the same pipes, with the group joined on that adapter and never
// in the kernel.
TEST(St2110RxFifo, VideoAndAudioFromACatalogueAlone)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    PlatformTest::ScratchFolder scratch;
    const std::string pcap = (scratch / "both.pcap").string();
    std::vector<Bytes> reference;
    ASSERT_NO_FATAL_FAILURE(PrepareBothFlows(scratch.Path().string(), pcap, reference));
    ReceiveThroughTwoPipes(pcap, reference, [] {
        EXPECT_EQ(Igmp().find("05721FEF"), std::string::npos);
        return SimulatedGroups();
    });
    EXPECT_EQ(SimulatedGroups(), "");
}

}  // namespace
}  // namespace St2110RxFifoTestLocal
