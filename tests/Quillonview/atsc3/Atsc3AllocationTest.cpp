// The per-datagram roads of the ATSC 3.0 input allocate nothing once warmed up: a counting global
// operator new watches the capture replay feeding the analyzer's queue and its worker, the STL
// tunnel taken apart into pseudo datagrams, and the packet queue itself.
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/Atsc3InputAnalyzer.h"
#include "Quillonview/inputs/PacketQueue.h"
#include "Quillonview/inputs/PcapInputChannel.h"
#include "Quillonview/inputs/Atsc3ReceiverChannel.h"
#include "Zqapi/swdemod/StltpReceiver.h"
#include "tools/atsc3gen/builders/Alp.h"
#include "tools/atsc3gen/builders/Capture.h"
#include "tools/atsc3gen/builders/Stltp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <unistd.h>

#include "CountingAllocator.h"

namespace Atsc3AllocationTestLocal {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

fs::path TempCapture(const std::string& name)
{
    return fs::temp_directory_path() / ("qv_alloc_" + std::to_string(::getpid()) + "_" + name);
}

// UDP datagrams of assorted sizes (up to a full Ethernet payload) to a few groups.
std::vector<Atsc3Gen::CapturedIp> Datagrams(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<Atsc3Gen::CapturedIp> packets;
    for (int i = 0; i < count; ++i) {
        Bytes payload(1 + random() % 1472);
        for (auto& b : payload)
            b = static_cast<std::uint8_t>(random());
        packets.push_back({static_cast<std::uint64_t>(i) * 1000000,
                           Atsc3Gen::BuildIpv4Udp({10, 1, 1, 1}, 1234, {239, 255, 1, static_cast<std::uint8_t>(i % 4)},
                                                  5000, payload, static_cast<std::uint16_t>(i))});
    }
    return packets;
}

// A channel that hands out the given datagrams in a loop, copying into the caller's buffer.
class LoopChannel : public InputChannel {
public:
    explicit LoopChannel(std::vector<Bytes> packets) : m_packets(std::move(packets)) {}
    bool AddSource(const IpSourceKey&) override { return true; }
    void RemoveSource(const IpSourceKey&) override {}
    bool IsDataAvailable() override { return m_budget > 0; }
    bool ReadPacket(std::vector<uint8_t>& out) override
    {
        if (m_budget == 0) {
            out.clear();
            return false;
        }
        --m_budget;
        const Bytes& p = m_packets[m_next++ % m_packets.size()];
        out.assign(p.begin(), p.end());
        return true;
    }
    InputStatusMsg GetStatus() override { return {}; }
    // How many datagrams the channel gives before it runs dry.
    void Allow(std::size_t count) { m_budget = count; }

private:
    std::vector<Bytes> m_packets;
    std::size_t m_next = 0;
    std::size_t m_budget = 0;
};

std::uint64_t Ptr(const void* p)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}

}  // namespace

TEST(Atsc3Allocation, PacketQueueCyclesWithoutAllocatingOnceGrown)
{
    QV_SKIP_UNLESS_COUNTING_ALLOCATIONS();
    PacketQueue queue(1000, 1u << 20);
    Bytes in, out;
    std::mt19937 random(7);
    const auto cycle = [&](int rounds) {
        for (int r = 0; r < rounds; ++r) {
            const std::size_t depth = 1 + random() % 300;
            for (std::size_t i = 0; i < depth; ++i) {
                if (i % 2 == 0) {
                    in.assign(1 + random() % 1500, static_cast<std::uint8_t>(i));
                    queue.PushSwap(in, static_cast<std::int64_t>(i));
                } else if (std::uint8_t* p = queue.Append(1 + random() % 1500, static_cast<std::int64_t>(i))) {
                    p[0] = static_cast<std::uint8_t>(i);
                }
            }
            std::int64_t time = -1;
            for (std::size_t i = 0; queue.PopSwap(out, &time); ++i) {
                if (time != static_cast<std::int64_t>(i) || out.empty() || out[0] != static_cast<std::uint8_t>(i))
                    ADD_FAILURE() << "packet " << i << " out of order";
            }
        }
    };
    queue.PushSwap(in);  // grows to its first ring
    queue.PopSwap(out);
    for (int i = 0; i < 300; ++i)
        queue.Append(10);
    queue.Clear();  // grown to the deepest backlog used below; the slots keep their memory
    cycle(1);       // and the two buffers of the caller have been through it
    g_allocations = 0;
    g_counting = true;
    cycle(200);
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0u);
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.Bytes(), 0u);
}

TEST(Atsc3Allocation, CaptureReplayIntoTheAnalyzerAllocatesNothingPerDatagram)
{
    QV_SKIP_UNLESS_COUNTING_ALLOCATIONS();
    const fs::path path = TempCapture("road.pcap");
    {
        Atsc3Gen::CaptureWriter writer(path.string());
        for (const auto& p : Datagrams(150, 11))
            writer.Write(p.timeNs, p.ip);
        writer.Close();
    }
    // Unpaced: a clock that never moves hands every packet out when asked.
    PcapInputChannel channel(path.u16string(), [] { return std::int64_t{0}; });
    channel.AddSource(IpSourceKey{});
    Atsc3InputAnalyzer analyzer(nullptr);
    Bytes datagram;  // the reader's buffer, as Atsc3InputReader keeps it
    const auto pump = [&](int count) {
        for (int i = 0; i < count; ++i)
            if (channel.ReadPacket(datagram))
                analyzer.PushDatagram(datagram, 0, true);
    };
    // Waits until the worker has taken at least `handled` datagrams in all and the queue is empty.
    const auto drained = [&](std::uint64_t handled) {
        for (int i = 0; i < 5000; ++i) {
            if (analyzer.GetCounters().handled >= handled && analyzer.QueuedDatagrams() == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    // Warm-up: a backlog deeper than any below while no analysis takes it, then the analysis
    // (ROUTE/MMT over IP) drains it and a few laps of the file go through.
    pump(600);
    analyzer.Send(WM_APP_ATSC3_READER_DATA, 0, Ptr(&channel));
    ASSERT_TRUE(analyzer.HasAnalysis());
    pump(450);
    ASSERT_TRUE(drained(0));
    const Atsc3InputAnalyzer::Counters before = analyzer.GetCounters();

    g_allocations = 0;
    g_counting = true;
    pump(450);
    const bool done = drained(before.handled + 450);
    g_counting = false;
    const std::uint64_t allocations = g_allocations;

    ASSERT_TRUE(done);
    const Atsc3InputAnalyzer::Counters after = analyzer.GetCounters();
    EXPECT_EQ(after.handled - before.handled, 450u);
    EXPECT_EQ(after.dropped, 0u);
    EXPECT_EQ(allocations, 0u);
    analyzer.Send(WM_APP_ATSC3_READER_DATA, 0, 0);
    fs::remove(path);
}

// The receiver of the software path for modulation type 72 (what the virtual receiver's
// demodulator runs on each tunnel datagram it reads) and the pseudo datagrams the channel queues.
struct TunnelSink {
    PacketQueue queue{100000, 256u * 1024 * 1024};
    std::size_t dropped = 0;
    static void OnData(void* context, std::int64_t, const std::uint8_t* data, std::int32_t length,
                       std::int32_t, const Modkit::KitTimeStamp*)
    {
        auto* self = static_cast<TunnelSink*>(context);
        if (!Atsc3Receiver::QueuePseudoDatagram(self->queue, data, static_cast<std::size_t>(length)))
            ++self->dropped;
    }
};

TEST(Atsc3Allocation, StlTunnelIntoPseudoDatagramsAllocatesNothingPerPacket)
{
    QV_SKIP_UNLESS_COUNTING_ALLOCATIONS();
    // A tunnel of baseband packets of PLP 0 with a preamble every 60 tunnel datagrams, as the
    // generator lays them out, handed out in a loop.
    std::vector<Bytes> tunnelDatagrams;
    {
        const fs::path path = TempCapture("stl.pcap");
        Atsc3Gen::WriteStltpCapture(Atsc3Gen::Endpoint{{239, 0, 0, 2}, 30000}, Datagrams(1200, 5), path.string());
        for (auto& p : Atsc3Gen::ReadCaptureIp(path.string()))
            tunnelDatagrams.push_back(std::move(p.ip));
        fs::remove(path);
    }
    ASSERT_GT(tunnelDatagrams.size(), 512u);
    TunnelSink sink;
    Modkit::KitConfig config;
    Modkit::KitFillDefaults(Modkit::kKitAtsc3, config);
    config.callbacks.context = &sink;
    config.callbacks.data = &TunnelSink::OnData;
    Zqapi::ZqDemodPars pars;
    ASSERT_EQ(pars.SetModType(Zqapi::ZQ_MOD_ATSC3_STLTP), Zqapi::ZQAPI_OK);
    Zqapi::ZQAPI_RESULT result = Zqapi::ZQAPI_E_INTERNAL;
    std::int64_t now = 0;
    Zqapi::StltpReceiver receiver(config, pars, result, [&] { return now; });
    ASSERT_EQ(result, Zqapi::ZQAPI_OK);
    ASSERT_NE(receiver.OpenStreamOutput(1, 0, 4), nullptr);
    LoopChannel source(tunnelDatagrams);
    Bytes datagram;
    Bytes pseudo;
    std::size_t delivered = 0;
    const auto lap = [&] {
        source.Allow(tunnelDatagrams.size());
        while (source.ReadPacket(datagram)) {
            now += 1000000;
            receiver.Process(datagram.data() + 28, datagram.size() - 28);
            while (sink.queue.PopSwap(pseudo))
                ++delivered;
        }
    };
    // Warm-up: two laps, so that every stream buffer and queue slot has grown.
    lap();
    lap();
    ASSERT_GT(delivered, 0u);
    const auto countersBefore = receiver.Counters();
    const std::size_t deliveredBefore = delivered;

    g_allocations = 0;
    g_counting = true;
    lap();
    g_counting = false;
    const std::uint64_t allocations = g_allocations;

    EXPECT_GT(receiver.Counters().preambles, countersBefore.preambles);  // the lap carried preambles
    EXPECT_GT(delivered - deliveredBefore, 300u);                          // and ALP packets
    EXPECT_EQ(sink.dropped, 0u);
    EXPECT_EQ(allocations, 0u);
}

}  // namespace Atsc3AllocationTestLocal
