// The STL stream's virtual receiver, end to end: tunnel captures the generator writes (from the
// real ATSC 3.0 capture's IP packets and from generated ones) go through the advanced
// demodulator's software path for modulation type 72 and come out as pseudo datagrams.

#include "Quillonview/atsc3/AlpPacket.h"
#include "Quillonview/inputs/VirtualHwInputChannel.h"
#include "Zqapi/public/advdemod/ZqAdvDemod.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/values/ZqDemodPars.h"
#include "Zqapi/values/ZqStatistic.h"
#include "Zqapi/values/ZqStreamSelPars.h"
#include "tools/atsc3gen/builders/Capture.h"
#include "tools/atsc3gen/builders/Stltp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace VirtualHwInputChannelTestLocal {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path TempCapture(const std::string& name)
{
    // As with the other captures, the process id separates parallel runs. The prefix differs from
    // the one the tunnel tests use, so the two cannot meet.
    return fs::temp_directory_path() / ("qv_vhw_" + std::to_string(::getpid()) + "_" + name);
}

// The tunnel datagrams (whole IPv4 packets) of an STL capture of `packets`.
std::vector<Bytes> TunnelDatagrams(const std::vector<Atsc3Gen::CapturedIp>& packets, const Atsc3Gen::StltpL1& l1)
{
    const fs::path path = TempCapture("tunnel.pcap");
    Atsc3Gen::WriteStltpCapture(Atsc3Gen::Endpoint{{239, 0, 0, 2}, 30000}, packets, path.string(), l1);
    std::vector<Bytes> datagrams;
    for (Atsc3Gen::CapturedIp& p : Atsc3Gen::ReadCaptureIp(path.string()))
        datagrams.push_back(std::move(p.ip));
    fs::remove(path);
    return datagrams;
}

// IP packets of assorted sizes.
std::vector<Atsc3Gen::CapturedIp> SourcePackets(int count, unsigned seed)
{
    // The seed is the caller's, so tests can work on different but repeatable packets.
    std::mt19937 random(seed);
    std::vector<Atsc3Gen::CapturedIp> packets;
    for (int i = 0; i < count; ++i) {
        Bytes payload(1 + random() % 1400);
        for (auto& b : payload)
            b = static_cast<std::uint8_t>(random());
        packets.push_back({static_cast<std::uint64_t>(i) * 2000000,
                           Atsc3Gen::BuildIpv4Udp({10, 1, 1, 1}, 1234, {239, 255, 1, static_cast<std::uint8_t>(i % 3)},
                                                  5000, payload, static_cast<std::uint16_t>(i))});
    }
    return packets;
}

// What the inner channel saw, shared with the test after the channel took the inner one over.
struct InnerLog {
    // Guards the two lists, which the inner channel fills. `destroyed` is atomic and needs no
    // lock.
    std::mutex mutex;
    std::vector<InputParamsRecord> tunes;
    std::vector<IpSourceKey> added;
    std::atomic<bool> destroyed{false};
};

// The inner channel: hands out the datagrams given to it as far as the test has released them
// (the demodulator's thread reads it; the calls are guarded as the capture channels guard them),
// and reports a replay position.
class GatedInner : public InputChannel {
public:
    // Nothing is released at first, so a new channel finds its source empty until the test calls
    // Release.
    GatedInner(std::vector<Bytes> datagrams, InnerLog& log) : m_datagrams(std::move(datagrams)), m_log(log) {}
    ~GatedInner() override { m_log.destroyed = true; }

    bool AddSource(const IpSourceKey& key) override
    {
        std::lock_guard lock(m_log.mutex);
        m_log.added.push_back(key);
        return true;
    }
    void RemoveSource(const IpSourceKey&) override {}
    bool IsDataAvailable() override
    {
        std::lock_guard lock(m_mutex);
        return Serves() && m_next < m_released;
    }
    bool ReadPacket(std::vector<uint8_t>& out) override
    {
        std::lock_guard lock(m_mutex);
        if (!Serves() || m_next >= m_released)
            return false;
        // A copy is handed out and the datagram stays in the list, so the list's size remains the
        // total that Release is bounded by.
        out = m_datagrams[m_next++];
        // Written only once the datagram is copied out. It tells that the receiver has it, not
        // that it has worked through it, which is why the tests pause a little after waiting for
        // this count.
        m_taken = m_next;
        return true;
    }
    InputStatusMsg GetStatus() override
    {
        InputStatusMsg status;
        // A fixed position, to be found again in the virtual receiver's own status.
        status.flags = InputStatusMsg::kPositionChanged;
        status.position = 0.25;
        return status;
    }
    void Tune(const InputParamsRecord& parameters) override
    {
        std::lock_guard lock(m_log.mutex);
        m_log.tunes.push_back(parameters);
    }

    void Release(std::size_t count)
    {
        std::lock_guard lock(m_mutex);
        // Bounded by what is there: with 40 of 100 released, another 100 gives 100, not 140.
        // Datagrams added later need a release of their own.
        m_released = std::min(m_datagrams.size(), m_released + count);
    }
    void ReleaseAll() { Release(m_datagrams.size()); }
    void Add(std::vector<Bytes> more)
    {
        std::lock_guard lock(m_mutex);
        for (Bytes& d : more)
            m_datagrams.push_back(std::move(d));
    }
    // Only the given thread is served (the others are told there is nothing): for driving the
    // read call-back by hand.
    void ServeOnly(std::thread::id thread)
    {
        std::lock_guard lock(m_mutex);
        m_only = thread;
    }
    // Atomic, so that tests can poll it without taking the mutex from the reading thread.
    std::size_t Taken() const { return m_taken.load(); }
    std::size_t Released()
    {
        std::lock_guard lock(m_mutex);
        return m_released;
    }

private:
    // A default-made id stands for no restriction. To be called with m_mutex held, as ServeOnly
    // may change the id from another thread.
    bool Serves() const { return m_only == std::thread::id{} || m_only == std::this_thread::get_id(); }

    std::mutex m_mutex;
    std::vector<Bytes> m_datagrams;
    std::size_t m_next = 0;
    std::size_t m_released = 0;
    std::atomic<std::size_t> m_taken{0};
    std::thread::id m_only;
    InnerLog& m_log;
};

// The receiver works on its own thread, so the tests poll for its effects. The condition is tried
// before the clock, so one that already holds passes at once; the 20 seconds are spent only on a
// failure.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

InputParamsRecord Record(std::int32_t bandwidth, std::int32_t tta)
{
    InputParamsRecord record;
    // The bandwidth code is put in unchecked, so that tests can also build records without one
    // (-1) and records that must be refused.
    record.kind = InputParamsRecord::kCapture;
    record.ip.atsc3InputMode = 2;
    record.ip.stltpBandwidth = bandwidth;
    record.ip.ttaFlag = tta;
    return record;
}

// The real ATSC 3.0 capture's IP packets in an STL tunnel of an 8 MHz emission, played through
// the virtual receiver.
class VirtualReceiverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path real = fs::path(QV_SHARED_TESTDATA) / "atsc3/pcap/libatsc3_1548126438_lls_mmt4_routeesg.pcap";
        // A skip in SetUp also keeps the test's body from running, so the missing packets are not
        // used.
        if (!fs::exists(real))
            GTEST_SKIP() << "the shared test data are missing: " << real;
        m_packets = Atsc3Gen::ReadCaptureIp(real.string());
        for (Atsc3Gen::CapturedIp& p : m_packets) {  // the tunnel carries each packet to its IP length
            // The IP header's total length. A packet captured with 46 bytes whose header says 32
            // is cut to 32; otherwise its trailing padding would make the later comparison with
            // the delivered packet fail. Totals that are too small or too large leave the packet
            // as it is.
            const std::size_t total = static_cast<std::size_t>(p.ip[2] << 8 | p.ip[3]);
            if (total >= 20 && total < p.ip.size())
                p.ip.resize(total);
        }
        // Enough packets for the bounds below that are fractions of the capture.
        ASSERT_GT(m_packets.size(), 1000u);
        Atsc3Gen::StltpL1 l1;
        // Code 2 is 8 MHz, while a receiver starts at 6 MHz. A test that wants packets must tune
        // first.
        l1.systemBandwidth = 2;
        m_tunnel = TunnelDatagrams(m_packets, l1);
    }

    std::unique_ptr<VirtualHwInputChannel> Open(std::size_t maxBytes = VirtualHwInputChannel::kMaxQueuedBytes)
    {
        // This frees the log of an earlier call, which that call's inner channel refers to until
        // it is destroyed. The earlier channel must therefore be gone before the next Open.
        m_log = std::make_unique<InnerLog>();
        auto inner = std::make_unique<GatedInner>(m_tunnel, *m_log);
        // Kept to steer the inner channel after its ownership has passed on. It is valid only
        // while the returned channel lives.
        m_inner = inner.get();
        auto channel =
            std::make_unique<VirtualHwInputChannel>(std::move(inner), VirtualHwInputChannel::kMaxQueued, maxBytes);
        EXPECT_FALSE(inner) << "taken over";
        return channel;
    }

    // Releases the tunnel a datagram at a time until the receiver delivers (its PLP stream is
    // open), then the rest (all at once when nothing is to be received); the IP packets of every pseudo datagram read until the tunnel is read
    // to its end and nothing more comes.
    std::vector<Bytes> Play(VirtualHwInputChannel& channel, bool received = true)
    {
        // The PLP's stream opens some time after the lock, and packets from before are not
        // delivered. Released at once, the tunnel could run past before there is a stream to
        // receive it.
        while (received && !channel.IsDataAvailable() && m_inner->Released() < m_tunnel.size()) {
            m_inner->Release(1);
            const std::size_t released = m_inner->Released();
            WaitFor([&] { return m_inner->Taken() >= released; });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_inner->ReleaseAll();
        std::vector<Bytes> ip;
        Bytes datagram;
        auto quietSince = Clock::now();
        // Done when the whole tunnel has been taken and 300 ms have gone by without a packet.
        // Neither alone is enough: the receiver can pause in the middle, and it still has work
        // after taking the last datagram.
        while (Clock::now() - quietSince < std::chrono::milliseconds(300) || m_inner->Taken() < m_tunnel.size()) {
            if (!channel.ReadPacket(datagram)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            quietSince = Clock::now();
            EXPECT_GE(datagram.size(), 28u);
            // A failed expectation does not stop the function, so short datagrams are left out
            // here before their bytes are indexed.
            if (datagram.size() < 28)
                continue;
            EXPECT_EQ(datagram[0], 0x45);
            EXPECT_EQ(datagram[9], 17);
            EXPECT_EQ((datagram[2] << 8 | datagram[3]), static_cast<int>(datagram.size()));
            // The 12 bytes from offset 12 are both addresses and both ports, expected to be all
            // zero.
            EXPECT_EQ(std::count(datagram.begin() + 12, datagram.begin() + 24, 0), 12) << "addresses and ports";
            // After the pseudo headers comes one ALP packet, and its payload is the original IP
            // packet.
            const Atsc3::AlpPacket alp = Atsc3::ParseAlpPacket(datagram.data() + 28, datagram.size() - 28);
            ip.emplace_back(alp.payload, alp.payload + alp.payloadSize);
        }
        return ip;
    }

    // Where the delivered packets begin in the capture; they then follow it without a gap to its
    // end (but for the last baseband packet's, which wait for the next one).
    void ExpectARunToTheEnd(const std::vector<Bytes>& ip, std::size_t from = 0)
    {
        // The search needs a first packet. An assertion here ends only this function, and the
        // calling test goes on.
        ASSERT_FALSE(ip.empty());
        std::size_t first = from;
        while (first < m_packets.size() && m_packets[first].ip != ip.front())
            ++first;
        ASSERT_LT(first, m_packets.size()) << "the first packet delivered is the capture's";
        ASSERT_LE(first + ip.size(), m_packets.size());
        for (std::size_t i = 0; i < ip.size(); ++i)
            ASSERT_EQ(ip[i], m_packets[first + i].ip) << i;
        // With 1000 packets, a start at 40 and 958 delivered, 40 + 958 + 2 reaches 1000 and
        // passes; 957 would not. A hole in the middle is already caught by the comparison above.
        EXPECT_GE(first + ip.size() + kHeldBack, m_packets.size()) << "every packet from the first on";
        // Kept for tests that also check how early or late the reception began. It is set only
        // when all assertions above have held.
        m_first = first;
    }

    static constexpr std::size_t kHeldBack = 2;
    std::vector<Atsc3Gen::CapturedIp> m_packets;
    std::vector<Bytes> m_tunnel;
    std::unique_ptr<InnerLog> m_log;
    GatedInner* m_inner = nullptr;
    std::size_t m_first = 0;
};

// One full run with the status checked before and after: the lock and the L1 record come from the
// receiver, the replay position from the inner channel, in one message.
TEST_F(VirtualReceiverTest, DeliversTheBroadcastWithLockL1AndTheReplayPosition)
{
    const auto channel = Open();
    EXPECT_TRUE(channel->AddSource(IpSourceKey{})) << "sources go to the inner channel";
    EXPECT_EQ(m_log->added.size(), 1u);
    // Taken before any datagram is released, so there can be neither a lock nor an L1 record yet.
    const InputStatusMsg before = channel->GetStatus();
    EXPECT_FALSE(before.lock);
    EXPECT_TRUE(before.receiver.m_atsc3L1.m_L1Detail.m_Subframes.empty());
    channel->Tune(Record(2, 0));
    EXPECT_EQ(channel->GetReception(), (VirtualHwInputChannel::Reception{2, false}));

    const std::vector<Bytes> ip = Play(*channel);
    ExpectARunToTheEnd(ip);
    EXPECT_LT(m_first, m_packets.size() / 10) << "the stream opened soon after the lock";

    const InputStatusMsg status = channel->GetStatus();
    EXPECT_TRUE(status.lock);
    EXPECT_TRUE(status.flags & InputStatusMsg::kLockChanged);
    EXPECT_TRUE(status.flags & InputStatusMsg::kReceiverValuesChanged);
    ASSERT_TRUE(status.flags & InputStatusMsg::kPositionChanged) << "the capture's position";
    EXPECT_EQ(status.position, 0.25);
    // The status names type 69, although the demodulator inside is run with type 72.
    EXPECT_EQ(status.receiver.m_modType, 69);
    ASSERT_EQ(status.receiver.m_atsc3L1.m_L1Detail.m_Subframes.size(), 1u);
    // The size here and the frame length below are the generator's own values, as only the
    // bandwidth was set for this tunnel.
    EXPECT_EQ(status.receiver.m_atsc3L1.m_L1Detail.m_Subframes[0].m_Plps.at(0).m_PlpSize, 60000);
    EXPECT_EQ(status.receiver.m_atsc3L1.m_Bootstrap.m_Bandwidth, 2) << "the whole record, bootstrap included";
    EXPECT_EQ(status.receiver.m_atsc3L1.m_L1Basic.m_FrameLength, 250);
    EXPECT_EQ(channel->DroppedPackets(), 0u);
}

TEST_F(VirtualReceiverTest, WhatWouldPassTheQueuesBoundIsDroppedAndCounted)
{
    // 2000 bytes hold only a few of the packets, so the burst that Play releases passes the bound.
    // The delivered packets then have holes, and the test does not ask for an unbroken run.
    const auto channel = Open(2000);
    channel->Tune(Record(2, 0));
    const std::vector<Bytes> ip = Play(*channel);
    EXPECT_FALSE(ip.empty());
    EXPECT_GT(channel->DroppedPackets(), 0u);
    EXPECT_LE(channel->QueuedPackets(), 2u);
}

struct TuningCase {
    const char* name;
    std::vector<std::int32_t> bandwidths;  // the records' STLTP bandwidth codes, in turn
    // The bandwidth code in force after all the records.
    std::int32_t reception;
    // True just where that code is 2, the one the tunnel signals.
    bool received;
};

TEST_F(VirtualReceiverTest, TuningAppliesTheTunnelsBandwidthAndPassesTheRecordOn)
{
    // A code of -1 leaves the reception as it was: after 2 it stays at 2, and without an earlier
    // record it stays at the initial 0.
    const TuningCase cases[] = {
        {"never tuned: a 6 MHz receiver", {}, 0, false},
        {"tuned to 8 MHz", {2}, 2, true},
        {"tuned to 7 MHz", {1}, 1, false},
        {"a record without a bandwidth keeps 6 MHz", {-1}, 0, false},
        {"8 MHz, then a record without one", {2, -1}, 2, true},
        {"8 MHz, then 6 MHz", {2, 0}, 0, false},
    };
    for (const TuningCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto channel = Open();
        for (const std::int32_t code : c.bandwidths)
            channel->Tune(Record(code, 0));
        // Tune passes the record on before it returns, so the log can be read without waiting.
        ASSERT_EQ(m_log->tunes.size(), c.bandwidths.size()) << "every record reaches the inner channel";
        for (std::size_t i = 0; i < c.bandwidths.size(); ++i)
            EXPECT_EQ(m_log->tunes[i].ip.stltpBandwidth, c.bandwidths[i]);
        EXPECT_EQ(channel->GetReception().bandwidth, c.reception);

        // Where nothing is to be received, waiting for a first packet would be in vain, so Play
        // releases the whole tunnel at once.
        const std::vector<Bytes> ip = Play(*channel, c.received);
        // A tunnel of the wrong bandwidth is still read to its end and its content thrown away, so
        // the source does not stall.
        EXPECT_EQ(m_inner->Taken(), m_tunnel.size()) << "the whole tunnel was read";
        const InputStatusMsg status = channel->GetStatus();
        EXPECT_EQ(status.lock, c.received);
        EXPECT_EQ(status.receiver.m_modType, 69);
        if (c.received) {
            ExpectARunToTheEnd(ip);
            ASSERT_EQ(status.receiver.m_atsc3L1.m_L1Detail.m_Subframes.size(), 1u);
        } else {
            EXPECT_TRUE(ip.empty());
            EXPECT_TRUE(status.receiver.m_atsc3L1.m_L1Detail.m_Subframes.empty());
        }
    }
}

TEST_F(VirtualReceiverTest, ARefusedBandwidthKeepsTheReceptionAndStopsTheRecord)
{
    const auto channel = Open();
    channel->Tune(Record(2, 0));
    // -1 is not among them, as it means a record without a bandwidth and is accepted.
    for (const std::int32_t bad : {3, 7, -2}) {
        try {
            // The exception leaves Tune before the inner channel is reached, which is why one
            // record stays in the log below.
            channel->Tune(Record(bad, 0));
            ADD_FAILURE() << bad << " was taken";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "SetDemodControl failed");
        }
    }
    EXPECT_EQ(m_log->tunes.size(), 1u) << "a refused record does not reach the inner channel";
    EXPECT_EQ(channel->GetReception().bandwidth, 2);
    // Not only the stored code must be unchanged: the 8 MHz tunnel has to come through as if the
    // refused records had not been sent.
    ExpectARunToTheEnd(Play(*channel));
    EXPECT_TRUE(channel->GetStatus().lock);
}

TEST_F(VirtualReceiverTest, ATtaChangeRestartsTheReception)
{
    const auto channel = Open();
    channel->Tune(Record(2, 0));
    // The first half of the tunnel, read.
    const std::size_t half = m_tunnel.size() / 2;
    // As in Play, a datagram at a time until the stream is open, but no further than half of the
    // tunnel.
    while (!channel->IsDataAvailable() && m_inner->Released() < half) {
        m_inner->Release(1);
        const std::size_t released = m_inner->Released();
        ASSERT_TRUE(WaitFor([&] { return m_inner->Taken() >= released; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The loop stops at `half` at the latest, so the difference cannot fall below zero.
    m_inner->Release(half - m_inner->Released());
    ASSERT_TRUE(WaitFor([&] { return m_inner->Taken() >= half; }));
    ASSERT_TRUE(WaitFor([&] { return channel->Locked(); }));

    channel->Tune(Record(2, 1));
    EXPECT_EQ(channel->GetReception(), (VirtualHwInputChannel::Reception{2, true}));
    EXPECT_EQ(m_log->tunes.size(), 2u);
    // No datagram is released between the change and this wait, so the lock cannot be found again
    // before its loss is seen.
    EXPECT_TRUE(WaitFor([&] { return !channel->Locked(); })) << "a new acquisition";
    EXPECT_TRUE(WaitFor([&] { return !channel->IsDataAvailable(); })) << "what came before the restart is gone";
    // The record still goes to the inner channel, hence the third entry, but an equal reception
    // causes no restart.
    channel->Tune(Record(2, 1));  // the same again changes nothing
    EXPECT_EQ(m_log->tunes.size(), 3u);

    const std::vector<Bytes> after = Play(*channel);
    EXPECT_TRUE(channel->GetStatus().lock) << "found again at the next timing data";
    ExpectARunToTheEnd(after);
    // The bound is a third and not a half because tunnel datagrams and IP packets do not divide
    // the capture at the same place.
    EXPECT_GT(m_first, m_packets.size() / 3) << "nothing of the first half";
}

// A 6 MHz emission whose second half moves to 8 MHz: the receiver, configured for 6 MHz, loses
// the lock at the move, and what it had queued is never read.
TEST(VirtualHwInputChannel, ALostLockEmptiesTheQueue)
{
    const auto packets = SourcePackets(1600, 142);
    // The channel below is not tuned, so it receives the 6 MHz that this tunnel signals.
    Atsc3Gen::StltpL1 six;
    Atsc3Gen::StltpL1 eight;
    eight.systemBandwidth = 2;
    std::vector<Bytes> first = TunnelDatagrams({packets.begin(), packets.begin() + 800}, six);
    std::vector<Bytes> second = TunnelDatagrams({packets.begin() + 800, packets.end()}, eight);
    // One tunnel: the second half's RTP sequence goes on from the first's.
    std::uint16_t sequence = 0;
    // These are whole IPv4 packets, so the RTP sequence number lies at 28 + 2. Numbering through
    // both halves makes the bandwidth the only thing that changes at the seam.
    for (std::vector<Bytes>* half : {&first, &second})
        for (Bytes& d : *half) {
            d[28 + 2] = static_cast<std::uint8_t>(sequence >> 8);
            d[28 + 3] = static_cast<std::uint8_t>(sequence++);
        }
    // Taken now, because `first` is moved into the inner channel next.
    const std::size_t firstSize = first.size();
    // Declared before the channel and so destroyed after it, when the inner channel has made its
    // last entry.
    InnerLog log;
    auto inner = std::make_unique<GatedInner>(std::move(first), log);
    // Moving the unique_ptr does not move the object, so the reference stays good as long as the
    // channel lives.
    GatedInner& source = *inner;
    VirtualHwInputChannel channel(std::move(inner));
    // Until the stream of PLP 0 is open, a datagram at a time; then the rest of the first half.
    while (!channel.IsDataAvailable() && source.Released() < firstSize) {
        source.Release(1);
        const std::size_t released = source.Released();
        ASSERT_TRUE(WaitFor([&] { return source.Taken() >= released; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    source.ReleaseAll();
    ASSERT_TRUE(WaitFor([&] { return source.Taken() >= firstSize; }));
    ASSERT_TRUE(channel.Locked());
    // The test reads nothing, so the packets pile up. Without a filled queue the emptying below
    // would prove nothing.
    ASSERT_TRUE(WaitFor([&] { return channel.QueuedPackets() > 100; }));
    const std::size_t queued = channel.QueuedPackets();

    source.Add(std::move(second));
    source.ReleaseAll();
    // The first datagrams of the second half signal 8 MHz, and this takes the lock away.
    EXPECT_TRUE(WaitFor([&] { return !channel.Locked(); })) << "lost at the move";
    EXPECT_TRUE(WaitFor([&] { return !channel.IsDataAvailable(); })) << queued << " packets were queued";
    Bytes datagram;
    EXPECT_FALSE(channel.ReadPacket(datagram));
    EXPECT_FALSE(channel.GetStatus().lock);
}

// The read call-back, driven by hand: the inner channel serves only this thread, so the
// demodulator's own requests find nothing.
TEST(VirtualHwInputChannel, AReadRequestHandsOverOneDatagramsUdpPayload)
{
    // 28 bytes of headers and 1300 of payload. The stepped pattern makes a copy that starts at a
    // wrong offset differ from the expected bytes.
    Bytes big(1328);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    // Shorter than the 28 bytes of headers, so it has no payload to give.
    Bytes small(20, 0x45);
    Bytes last(28 + 5, 0x11);
    InnerLog log;
    auto inner = std::make_unique<GatedInner>(std::vector<Bytes>{big, small, last, small}, log);
    GatedInner& source = *inner;
    // Set before the channel exists, because the demodulator's thread may start to ask for data as
    // soon as it is built.
    source.ServeOnly(std::this_thread::get_id());
    VirtualHwInputChannel channel(std::move(inner));

    // The 0xEE filling shows any byte written beyond the reported count.
    Bytes buffer(66560, 0xEE);
    // Starts at -1, so that a call-back which does not set the count is noticed.
    std::int32_t count = -1;
    VirtualHwInputChannel::OnReadRequest(&channel, buffer.data(), static_cast<std::int32_t>(buffer.size()), &count);
    EXPECT_EQ(count, 0) << "an empty inner channel answers at once";
    EXPECT_EQ(source.Taken(), 0u);

    source.ReleaseAll();
    VirtualHwInputChannel::OnReadRequest(&channel, buffer.data(), static_cast<std::int32_t>(buffer.size()), &count);
    ASSERT_EQ(count, 1300);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 1300, big.begin() + 28));
    EXPECT_EQ(buffer[1300], 0xEE) << "nothing past the payload";
    EXPECT_EQ(source.Taken(), 1u) << "one datagram a request";

    // The 20-byte packet is skipped; the next one is delivered by the same request.
    VirtualHwInputChannel::OnReadRequest(&channel, buffer.data(), static_cast<std::int32_t>(buffer.size()), &count);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(buffer[0], 0x11);
    EXPECT_EQ(source.Taken(), 3u);

    // A short packet with nothing after it: nothing.
    VirtualHwInputChannel::OnReadRequest(&channel, buffer.data(), static_cast<std::int32_t>(buffer.size()), &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(source.Taken(), 4u);

    // A smaller space than the payload is never written past.
    InnerLog log2;
    auto inner2 = std::make_unique<GatedInner>(std::vector<Bytes>{big}, log2);
    inner2->ServeOnly(std::this_thread::get_id());
    inner2->ReleaseAll();
    VirtualHwInputChannel channel2(std::move(inner2));
    // The calls above have written over the start of the buffer, so the marking is renewed.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    // Of the 1300 payload bytes only the 100 that fit are copied and counted.
    VirtualHwInputChannel::OnReadRequest(&channel2, buffer.data(), 100, &count);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(buffer[100], 0xEE);
}

TEST(VirtualHwInputChannel, DestroyingTheChannelDestroysTheInnerOne)
{
    InnerLog log;
    {
        // The inner scope ends the channel's life before the log's, so the entry can be read
        // afterwards.
        VirtualHwInputChannel channel(std::make_unique<GatedInner>(std::vector<Bytes>{}, log));
        EXPECT_FALSE(log.destroyed);
    }
    EXPECT_TRUE(log.destroyed);
}

// The device library's path itself: an advanced demodulator on the virtual device, fed tunnel
// payloads by its read call-back, demodulates modulation type 72 into the PLP's ALP packets, with
// the lock and the whole L1 record as statistics 512 and 781.
struct TunnelSource {
    // Filled before the demodulator is attached and not changed after, so Read needs no lock for
    // it.
    std::vector<Bytes> payloads;
    std::atomic<std::size_t> next{0};
    // Guards `blocks` and `streams`, which Data fills while the test waits.
    std::mutex mutex;
    std::vector<Bytes> blocks;
    std::vector<std::int64_t> streams;

    // Gives one payload a request. The count is set to 0 first, so each early return reports that
    // nothing was delivered.
    static void Read(void* context, std::uint8_t* buffer, std::int32_t wanted, std::int32_t* delivered)
    {
        // The context is the pointer given to AttachToPort, so the source must outlive the
        // attachment.
        auto* self = static_cast<TunnelSource*>(context);
        *delivered = 0;
        const std::size_t i = self->next.load();
        if (i >= self->payloads.size())
            return;
        const Bytes& p = self->payloads[i];
        // A payload that does not fit is not cut: it stays the next one.
        if (p.size() > static_cast<std::size_t>(wanted))
            return;
        std::copy(p.begin(), p.end(), buffer);
        *delivered = static_cast<std::int32_t>(p.size());
        // Advanced after the copy, so when `next` reaches the end the last payload has been handed
        // over.
        self->next = i + 1;
    }
    static void Data(void* context, std::int64_t streamId, const std::uint8_t* data, std::int32_t length)
    {
        auto* self = static_cast<TunnelSource*>(context);
        std::lock_guard lock(self->mutex);
        // Both lists grow under one lock, so entry i of each belongs to the same block.
        self->blocks.emplace_back(data, data + length);
        self->streams.push_back(streamId);
    }
};

TEST(VirtualHwInputChannel, TheVirtualDevicesDemodulatorTakesTheTunnelApart)
{
    const auto packets = SourcePackets(300, 7);
    Atsc3Gen::StltpL1 l1;
    // The PLP is 3 and the stream id below is 4, so that mixing up the two would show.
    l1.plpId = 3;
    l1.plpSize = 4242;
    TunnelSource source;
    for (const Bytes& d : TunnelDatagrams(packets, l1))
        source.payloads.emplace_back(d.begin() + 28, d.end());
    Zqapi::ZqDevice marker;
    // This serial marks the device as the virtual one. No hardware is opened.
    marker.m_DvcDesc.m_Serial = Zqapi::ZQAPI_MARKER_DEVICE_SERIAL;
    Zqapi::ZqAdvDemod demod;
    ASSERT_EQ(demod.AttachToPort(&marker, &TunnelSource::Read, &source), Zqapi::ZQAPI_OK);
    ASSERT_EQ(demod.RegisterCallback(&TunnelSource::Data, &source), Zqapi::ZQAPI_OK);
    Zqapi::ZqDemodPars pars;
    ASSERT_EQ(pars.SetModType(72), Zqapi::ZQAPI_OK);
    ASSERT_EQ(demod.SetDemodControl(pars), Zqapi::ZQAPI_OK);
    // The PLP's stream is opened before the tunnel flows, so that every packet has a taker.
    Zqapi::ZqStreamSelPars selection;
    selection.m_Id = 4;
    selection.m_StreamType = 1;
    selection.m_Atsc3Plp.m_PlpId = 3;
    ASSERT_EQ(demod.OpenStream(selection), Zqapi::ZQAPI_OK);
    // Starts as true, so the expectation below also fails if the call leaves the value untouched.
    bool locked = true;
    ASSERT_EQ(demod.GetStatistic(512, locked), Zqapi::ZQAPI_OK);
    EXPECT_FALSE(locked);
    // Reading starts only here, with the call-backs, the modulation type and the stream in place.
    ASSERT_EQ(demod.SetRxControl(1), Zqapi::ZQAPI_OK);
    ASSERT_TRUE(WaitFor([&] { return source.next.load() == source.payloads.size(); }));
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(source.mutex);
        // Of 300 packets 298 are enough, as the last ones can be held back until more tunnel data
        // comes.
        return source.blocks.size() + 2 >= packets.size();
    }));
    ASSERT_EQ(demod.GetStatistic(512, locked), Zqapi::ZQAPI_OK);
    EXPECT_TRUE(locked);
    Zqapi::ZqStatistic st(781);
    ASSERT_EQ(demod.GetStatistics(1, &st), Zqapi::ZQAPI_OK);
    // The call and each statistic have results of their own, and both must be good before the
    // value is used.
    ASSERT_EQ(st.m_Result, Zqapi::ZQAPI_OK);
    Zqapi::ZqAtsc3L1Data* record = nullptr;
    ASSERT_EQ(st.GetValueAtsc3L1(record), Zqapi::ZQAPI_OK);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->m_L1Detail.m_Subframes.size(), 1u);
    EXPECT_EQ(record->m_L1Detail.m_Subframes[0].m_Plps.at(0).m_Id, 3);
    EXPECT_EQ(record->m_L1Detail.m_Subframes[0].m_Plps.at(0).m_PlpSize, 4242);
    EXPECT_EQ(record->m_Bootstrap.m_Bandwidth, 0);
    // Reception is stopped and the demodulator detached while the mutex is free, so a last call to
    // Data can still finish.
    EXPECT_EQ(demod.SetRxControl(0), Zqapi::ZQAPI_OK);
    EXPECT_EQ(demod.Detach(1), Zqapi::ZQAPI_OK);
    std::lock_guard lock(source.mutex);
    // The stream was open from the start, so block i must be packet i, with no search for a first
    // one as in the virtual receiver's tests.
    for (std::size_t i = 0; i < source.blocks.size(); ++i) {
        EXPECT_EQ(source.streams[i], 4);
        const Atsc3::AlpPacket alp = Atsc3::ParseAlpPacket(source.blocks[i].data(), source.blocks[i].size());
        ASSERT_EQ(Bytes(alp.payload, alp.payload + alp.payloadSize), packets[i].ip) << i;
    }
}

}  // namespace
}  // namespace VirtualHwInputChannelTestLocal
