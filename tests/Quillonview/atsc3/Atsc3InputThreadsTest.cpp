// The threads of the ATSC 3.0 input: the analyzer's queues and messages, the reader's sources,
// probe, status and stop, and the two together on captures written by the generator.

#include "Quillonview/atsc3/AnalyzerFramework.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/Atsc3InputAnalyzer.h"
#include "Quillonview/inputs/Atsc3InputReader.h"
#include "Quillonview/inputs/ControlThread.h"
#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/RawByteBuffer.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/foundation/IMessageTarget.h"
#include "tools/atsc3gen/builders/Alp.h"
#include "tools/atsc3gen/builders/Capture.h"
#include "tools/atsc3gen/builders/Lls.h"
#include "tools/atsc3gen/builders/Stltp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace Atsc3InputThreadsTestLocal {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Polls `done` for up to ten seconds: what a loaded machine may need, and nothing when it holds.
template <class F>
void WaitUntil(F done)
{
    // The steady clock does not jump when the time of day is set. Running into the deadline fails
    // nothing by itself, so callers check the condition again afterwards.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
}

// Messages carry their payload as an address in a 64-bit parameter, and the cast says nothing
// about ownership. The address of a local is fine with Send, which waits for the answer; with Post
// the object must live until the message is handled.
uint64_t Ptr(const void* p)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

// A channel that records the flows subscribed on it and delivers nothing.
class FakeChannel : public InputChannel {
public:
    // A key added twice is stored twice, so KeyCount would reveal a double subscription. The lock
    // is needed because the analyzer subscribes on its worker while the test counts.
    bool AddSource(const IpSourceKey& key) override
    {
        std::lock_guard lock(mutex);
        keys.push_back(key);
        return true;
    }
    // Takes out all entries equal to the key, so the count falls to zero once the analyzer has
    // given back what it subscribed.
    void RemoveSource(const IpSourceKey& key) override
    {
        std::lock_guard lock(mutex);
        std::erase(keys, key);
    }
    // Tests with this channel hand their datagrams to PushDatagram themselves, so there is nothing
    // to read here.
    bool IsDataAvailable() override { return false; }
    bool ReadPacket(std::vector<uint8_t>& out) override
    {
        out.clear();
        return false;
    }
    InputStatusMsg GetStatus() override { return {}; }
    std::size_t KeyCount()
    {
        std::lock_guard lock(mutex);
        return keys.size();
    }
    std::mutex mutex;
    std::vector<IpSourceKey> keys;
};

// Stands for the control thread: hands the channel announcement on to the analyzer and keeps what
// the input posts to the window.
class ControlMock : public IMessageHandler {
public:
    // Set after construction, because the analyzer takes the control in its own constructor. Until
    // then announcements are counted but answered with false.
    Atsc3InputAnalyzer* analyzer = nullptr;

    // The snapshots belong to this object once they are posted. Tests declare the control before
    // the analyzer, so it is destroyed after it and can still take a late message.
    ~ControlMock() override
    {
        for (Atsc3::Snapshot* s : snapshots)
            delete s;
    }
    bool Post(uint32_t id, uint64_t, uint64_t lParam) override
    {
        // Handed on before the mutex is taken, so no lock is held while calling into the analyzer,
        // whose worker may be posting to this object at that moment.
        if (id == WM_APP_ATSC3_READER_DATA) {
            ++announcements;
            return analyzer && analyzer->Post(id, 0, lParam);
        }
        std::lock_guard lock(mutex);
        if (id == WM_APP_ATSC3_SNAPSHOT)
            snapshots.push_back(reinterpret_cast<Atsc3::Snapshot*>(static_cast<uintptr_t>(lParam)));
        else if (id == WM_APP_INPUT_STATUS) {
            // Only the time of arrival is kept; the record itself is released at once, as the
            // receiver of the message has to do.
            statusTimes.push_back(std::chrono::steady_clock::now());
            FreeMessagePayload(id, lParam);
        }
        changed.notify_all();
        return true;
    }
    // Runs in the caller's thread and turns the yes or no of Post into the 0 or -1 that a sender
    // expects.
    int32_t Send(uint32_t id, uint64_t wParam, uint64_t lParam) override { return Post(id, wParam, lParam) ? 0 : -1; }

    std::size_t SnapshotCount()
    {
        std::lock_guard lock(mutex);
        return snapshots.size();
    }
    std::size_t StatusCount()
    {
        std::lock_guard lock(mutex);
        return statusTimes.size();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Atsc3::Snapshot*> snapshots;
    std::vector<std::chrono::steady_clock::time_point> statusTimes;
    // Atomic because the count is raised outside the mutex, in the thread that posts, and read by
    // the test.
    std::atomic<int> announcements{0};
};

std::string SltXml(const std::string& services)
{
    return "<SLT bsid=\"1\">" + services + "</SLT>";
}

// Protocol 1 is ROUTE and 2 is MMTP. The port is a parameter so that tests can make tables that
// differ while the service id stays the same.
std::string ServiceXml(int id, int protocol, int port)
{
    return "<Service serviceId=\"" + std::to_string(id) + "\"><BroadcastSvcSignaling slsProtocol=\"" +
           std::to_string(protocol) + "\" slsDestinationIpAddress=\"239.255.10.1\" slsDestinationUdpPort=\"" +
           std::to_string(port) + "\"/></Service>";
}

// The result is a complete IPv4 packet with its headers, usable both for PushDatagram and for a
// capture file. Table id 1 marks the payload as an SLT.
Bytes LlsDatagram(const std::string& xml)
{
    return Atsc3Gen::BuildIpv4Udp({10, 0, 0, 1}, 1000, Atsc3Gen::kLlsGroup, Atsc3Gen::kLlsPort,
                                  Atsc3Gen::BuildLlsPayload(Atsc3Gen::LlsTable{1, 0, xml}));
}

// Waits until the analyzer has handled everything queued.
void Drain(Atsc3InputAnalyzer& analyzer)
{
    // Gives the queue about two seconds to empty and then goes on regardless; the checks that
    // follow show whether everything was handled.
    for (int i = 0; i < 2000 && analyzer.QueuedDatagrams() > 0; ++i)
        std::this_thread::sleep_for(1ms);
    // An empty queue only says that the last datagram was taken. The visit runs on the worker
    // after that datagram is finished, so its results are in place when this returns.
    analyzer.Inspect([](const Atsc3::Analyzer*) {});
}

// Keeps the analyzer's worker inside a visit from the constructor's return until Release: what
// is queued meanwhile waits behind it, however late a loaded machine starts the holding thread.
class WorkerHold {
public:
    explicit WorkerHold(Atsc3InputAnalyzer& analyzer)
    {
        // Inspect keeps its caller until the visit is over, so it has to be called from a thread
        // of its own.
        m_holder = std::async(std::launch::async, [this, &analyzer] {
            analyzer.Inspect([this](const Atsc3::Analyzer*) {
                // Tells the constructor that the worker is really inside the visit; from then on
                // it takes neither messages nor datagrams until the release.
                m_entered.set_value();
                m_released.wait();
            });
        });
        m_entered.get_future().wait();
    }
    ~WorkerHold()
    {
        // A promise can be set only once and throws the second time, so the flag tells whether a
        // test has already released the worker by hand.
        if (!m_releasedOnce)
            Release();
        // The visit uses the promises of this object, so the helper thread must have ended before
        // they are destroyed.
        m_holder.get();
    }
    void Release()
    {
        m_releasedOnce = true;
        m_release.set_value();
    }
    // Waits for the visit to end.
    void Join() { m_holder.wait(); }

private:
    std::promise<void> m_entered;
    std::promise<void> m_release;
    // Initialised from m_release and therefore declared after it; members are set up in the order
    // of their declaration.
    std::shared_future<void> m_released = m_release.get_future().share();
    bool m_releasedOnce = false;
    std::future<void> m_holder;
};

// Reads on the analyzer's worker, so the analysis does not change meanwhile. Zero stands for no
// analysis, no SLT and an empty SLT alike; tests that need to tell them apart ask HasAnalysis as
// well.
std::size_t SltServices(Atsc3InputAnalyzer& analyzer)
{
    std::size_t count = 0;
    analyzer.Inspect([&](const Atsc3::Analyzer* a) {
        if (a && a->GetLowLevelSignaling().slt)
            count = a->GetLowLevelSignaling().slt->services.size();
    });
    return count;
}

// A temporary folder for the captures of one test.
class TempFolder {
public:
    // The process id separates programs running at the same time, and the counter separates
    // folders within one process, so several can exist together.
    TempFolder() : path(fs::temp_directory_path() / ("qv_atsc3_threads_" + std::to_string(::getpid()) + "_" + std::to_string(counter++)))
    {
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
    std::string File(const std::string& name) const { return (path / name).string(); }
    fs::path path;
    static inline int counter = 0;
};

// Each byte becomes one UTF-16 unit, which is right for ASCII paths.
std::u16string FileUrl(const std::string& path)
{
    return SourceUrl::MakeFile(std::u16string(path.begin(), path.end()));
}

// ---- the analyzer ----

TEST(Atsc3InputAnalyzer, MessagesGoBeforeQueuedDatagrams)
{
    FakeChannel channel;  // outlives the analysis, as the reader's channel does
    ControlMock control;
    Atsc3InputAnalyzer analyzer(&control);
    // Hold the worker so that everything below is queued before it looks again.
    {
        // The inner block ends with the release of the worker, so all that is queued inside it is
        // waiting when the worker looks again.
        WorkerHold hold(analyzer);
        for (int i = 0; i < 50; ++i)  // 50 different tables
            ASSERT_TRUE(analyzer.PushDatagram(LlsDatagram(SltXml(ServiceXml(1, 1, 5000 + i))), 0));
        // Of the two messages this one has to come first: without an analysis the snapshot request
        // after it would post nothing.
        ASSERT_TRUE(analyzer.Post(WM_APP_ATSC3_READER_DATA, 0, Ptr(&channel)));
        // The request is allocated here and handed over with the message, so the test does not
        // delete it.
        ASSERT_TRUE(analyzer.Post(WM_APP_SNAPSHOT_REQUEST, 0, Ptr(new SnapshotRequest)));
    }
    Drain(analyzer);
    ASSERT_EQ(control.SnapshotCount(), 1u);
    EXPECT_FALSE(control.snapshots[0]->lowLevelSignaling.slt.has_value());  // taken before any datagram
    EXPECT_EQ(analyzer.GetCounters().handled, 50u);
    // The fifty tables differ in their port, but each replaces the one before, so a single service
    // is left.
    EXPECT_EQ(SltServices(analyzer), 1u);
}

// The analysis is taken away and given back. In between, the queue must keep its datagrams and the
// worker must sleep, not look at them again and again.
TEST(Atsc3InputAnalyzer, WithoutAnAnalysisDatagramsWaitWithoutSpinningAndASnapshotRequestPostsNothing)
{
    FakeChannel channel;  // outlives the analysis, as the reader's channel does
    ControlMock control;
    Atsc3InputAnalyzer analyzer(&control);
    // The request is answered with 0 even though there is no analysis to take a snapshot of; the
    // count of snapshots shows that nothing was posted.
    EXPECT_EQ(analyzer.Send(WM_APP_SNAPSHOT_REQUEST, 0, Ptr(new SnapshotRequest)), 0);
    EXPECT_EQ(control.SnapshotCount(), 0u);

    analyzer.Send(WM_APP_ATSC3_READER_DATA, 0, Ptr(&channel));
    EXPECT_EQ(channel.KeyCount(), 1u);  // the LLS flow
    // An announcement without a channel takes the analysis down. Send waits for that, so the
    // channel could be destroyed after this line.
    analyzer.Send(WM_APP_ATSC3_READER_DATA, 0, 0);
    EXPECT_FALSE(analyzer.HasAnalysis());
    EXPECT_EQ(channel.KeyCount(), 0u);  // unsubscribed when dropped
    const Bytes lls = LlsDatagram(SltXml(ServiceXml(1, 1, 5000)));
    // Each push gets its own copy of the packet, so the original stays whole for the next round.
    for (int i = 0; i < 1000; ++i)
        analyzer.PushDatagram(Bytes(lls), 0);

    // The processor time of the whole process is measured around a sleep. A worker spinning for
    // these 200 ms would use nearly all of them, well above the limit of 100 ms below.
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(200ms);
    getrusage(RUSAGE_SELF, &after);
    const auto cpuUs = [](const rusage& r) { return r.ru_utime.tv_sec * 1000000L + r.ru_utime.tv_usec + r.ru_stime.tv_sec * 1000000L + r.ru_stime.tv_usec; };
    EXPECT_LT(cpuUs(after) - cpuUs(before), 100000) << "the worker spins while datagrams wait";
    // None was lost or taken while there was no analysis to give it to.
    EXPECT_EQ(analyzer.QueuedDatagrams(), 1000u);

    analyzer.Send(WM_APP_ATSC3_READER_DATA, 0, Ptr(&channel));
    Drain(analyzer);
    EXPECT_EQ(analyzer.GetCounters().handled, 1000u);
    // The datagrams are all the same table, so a thousand of them still make one service.
    EXPECT_EQ(SltServices(analyzer), 1u);
}

// No channel is announced in the table's cases, so the worker takes nothing and the fill level
// depends on the pushes alone.
TEST(Atsc3InputAnalyzer, TheDatagramQueueIsBoundedByCountAndBytes)
{
    struct Case {
        const char* what;
        std::size_t maxCount;
        std::size_t maxBytes;
        std::vector<std::size_t> sizes;
        std::vector<bool> queued;
    };
    // In the second case 600 is queued, 500 would make 1100 and is refused, 400 makes exactly 1000
    // and is taken, and then even 1 byte is too much. So the bound itself is allowed, and a
    // refused datagram does not use up room. The last case shows the same limit for a single
    // datagram: 1001 is refused and 1000 queued.
    const Case cases[] = {
        {"count", 3, 1 << 20, {10, 10, 10, 10}, {true, true, true, false}},
        {"bytes", 100, 1000, {600, 500, 400, 1}, {true, false, true, false}},
        {"one datagram above the byte bound", 100, 1000, {1001, 1000}, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Atsc3InputAnalyzer analyzer(nullptr, c.maxCount, c.maxBytes);
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            EXPECT_EQ(analyzer.PushDatagram(Bytes(c.sizes[i], 0), 0), c.queued[i]) << i;
        // Each refusal must be counted once, so the number of false entries is the expected count.
        EXPECT_EQ(analyzer.GetCounters().dropped, static_cast<std::uint64_t>(std::count(c.queued.begin(), c.queued.end(), false)));
    }
    // Once the worker took one, the next is queued again.
    FakeChannel channel;
    // Room for two datagrams: the third is refused until the announcement below lets the worker
    // take the others.
    Atsc3InputAnalyzer analyzer(nullptr, 2, 1 << 20);
    EXPECT_TRUE(analyzer.PushDatagram(Bytes(30, 0), 0));
    EXPECT_TRUE(analyzer.PushDatagram(Bytes(30, 0), 0));
    EXPECT_FALSE(analyzer.PushDatagram(Bytes(30, 0), 0));
    analyzer.Send(WM_APP_ATSC3_READER_DATA, 0, Ptr(&channel));
    Drain(analyzer);
    EXPECT_TRUE(analyzer.PushDatagram(Bytes(30, 0), 0));
}

// Between the two ATSC 3.0 kinds the analysis is kept, while a change to DVB or DAB drops it. A
// reset differs from both: the results go, but the analysis stays and needs no new announcement.
TEST(Atsc3InputAnalyzer, InputKindsAndResets)
{
    FakeChannel channel;
    Atsc3InputAnalyzer analyzer(nullptr);
    const int32_t five = kInputKindAtsc3, six = kInputKindAtsc3Korean, dvb = kInputKindDvb, dab = kInputKindDab;
    // The address of a local can be passed here because Send returns only after the worker has
    // answered.
    analyzer.Send(WM_APP_SET_INPUT_KIND, 0, Ptr(&five));
    analyzer.Send(WM_APP_ATSC3_READER_DATA, 0, Ptr(&channel));
    analyzer.Send(WM_APP_SET_INPUT_KIND, 0, Ptr(&six));
    EXPECT_TRUE(analyzer.HasAnalysis());
    analyzer.Send(WM_APP_SET_INPUT_KIND, 0, Ptr(&dvb));
    EXPECT_FALSE(analyzer.HasAnalysis());
    analyzer.Send(WM_APP_ATSC3_READER_DATA, 0, Ptr(&channel));
    analyzer.Send(WM_APP_SET_INPUT_KIND, 0, Ptr(&dab));
    EXPECT_FALSE(analyzer.HasAnalysis());

    analyzer.Send(WM_APP_ATSC3_READER_DATA, 0, Ptr(&channel));
    analyzer.PushDatagram(LlsDatagram(SltXml(ServiceXml(1, 1, 5000))), 0);
    Drain(analyzer);
    EXPECT_EQ(SltServices(analyzer), 1u);
    EXPECT_EQ(analyzer.Send(WM_APP_RESET_ANALYSIS, 0, 0), 0);
    EXPECT_EQ(SltServices(analyzer), 0u);
    // Empty tables alone could also mean that the analysis is gone, so its presence is checked
    // separately.
    EXPECT_TRUE(analyzer.HasAnalysis());

    // Signal loss resets and empties the queue: nothing queued behind it is analysed.
    {
        WorkerHold hold(analyzer);
        analyzer.PushDatagram(LlsDatagram(SltXml(ServiceXml(1, 1, 5000))), 0);
        // Queued after the datagram but handled before it, as messages go first. The datagram must
        // therefore be thrown away by this message and not analysed after it.
        analyzer.Post(WM_APP_SIGNAL_LOST, 0, 0);
    }
    Drain(analyzer);
    EXPECT_EQ(analyzer.QueuedDatagrams(), 0u);
    EXPECT_EQ(SltServices(analyzer), 0u);
}

// A sender waits for an answer that only the worker can give, so a worker that stops has to answer
// what is still queued. Three threads take part: one sends, one destroys the analyzer, and this
// one holds the worker until both are in place.
TEST(Atsc3InputAnalyzer, ASendLeftQueuedWhenTheWorkerStopsIsAnsweredMinusOne)
{
    // A plain pointer: the threads below share the object, not an owner that one of them resets.
    auto* analyzer = new Atsc3InputAnalyzer(nullptr);
    // While the worker is held the reset below cannot be handled, so it is certain to be still
    // queued when the destructor starts.
    WorkerHold hold(*analyzer);
    std::promise<void> sending;
    auto waiting = std::async(std::launch::async, [analyzer, &sending] {
        sending.set_value();
        return analyzer->Send(WM_APP_RESET_ANALYSIS, 0, 0);
    });
    sending.get_future().wait();
    std::this_thread::sleep_for(20ms);  // the few steps from there into the queue
    // The destructor cannot finish while the worker is held, so in this thread it would block
    // before the release could be reached.
    auto destroying = std::async(std::launch::async, [analyzer] { delete analyzer; });
    // The destructor has begun once the analyzer turns datagrams away (it cannot end while the
    // worker is held); the datagrams taken until then are freed with the queue.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Pushing serves as a test for the destructor's start: it returns false once the analyzer is
    // stopping. Releasing the worker earlier could let it answer the reset in the normal way, with
    // 0.
    while (analyzer->PushDatagram(Bytes(1, 0), 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    hold.Release();
    // Waiting with a limit turns a sender that is never answered into a failed test instead of one
    // that hangs.
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready) << "the sender waits for ever";
    EXPECT_EQ(waiting.get(), -1);
    // The holding thread is still returning from Inspect, so it is waited for as well as the
    // destructor.
    hold.Join();
    destroying.get();
}

// Services with streams 100, 200 and 300 whose service analyzers record their sinks.
class SinkService : public Atsc3::ServiceAnalyzer {
public:
    using ServiceAnalyzer::ServiceAnalyzer;
    // Reports changed signalling for any packet, whatever is in it; the datagram of zeros in the
    // test below relies on that.
    void HandlePacket(const std::uint8_t*, std::size_t, std::int64_t) override { NotifySignalingChanged(); }
    void AddOrUpdateStream(const Atsc3::Service&, const Atsc3::StreamInfo&, std::uint32_t) override {}
    std::shared_ptr<const AudioEsInfo> GetAudioInfo(Atsc3::StreamInfo) const override { return nullptr; }
    std::shared_ptr<const VideoEsInfo> GetVideoInfo(Atsc3::StreamInfo) const override { return nullptr; }
    std::unique_ptr<RawMhasEsInfo> GetRawMhasInfo(Atsc3::StreamInfo) const override { return nullptr; }
    // Keeps the last sink of each stream, null included, so that a stream set to no sink can be
    // told from one that was never touched.
    void SetSampleSink(const Atsc3::StreamKey& key, DecoderGraph::IMediaSink* sink) override { sinks[key.streamId] = sink; }
    std::map<std::uint32_t, DecoderGraph::IMediaSink*> sinks;
};

class ThreeStreams : public Atsc3::ProtocolAnalysis {
public:
    std::unique_ptr<Atsc3::ServiceAnalyzer> CreateServiceAnalyzer(const Atsc3::ServiceId& id, Atsc3::ServiceSignalingDatabase& db,
                                                                  Atsc3::SignalingChangedCallback onChanged) const override
    {
        auto service = std::make_unique<SinkService>(id, &db, std::move(onChanged));
        // The caller owns the service; the plain pointer is kept for the test's checks and is good
        // only as long as the analyzer keeps that service. It is mutable because this method is
        // const.
        last = service.get();
        return service;
    }
    std::unique_ptr<Atsc3::StreamAnalyzer> CreateStreamAnalyzer(const Atsc3::Service&, const Atsc3::StreamInfo&, std::uint32_t) const override
    {
        return nullptr;
    }
    void BuildStreams(Atsc3::Service& service, const Atsc3::ServiceSignalingDatabase&, Atsc3::ServiceAnalyzer&,
                      Atsc3::StreamDatabase&) const override
    {
        // The ids are put under the service's own id, since a stream is found by the pair of both.
        for (const std::uint32_t id : {100u, 200u, 300u}) {
            Atsc3::StreamInfo stream;
            stream.key = Atsc3::StreamKey{service.serviceId, id};
            service.SetStream(stream);
        }
    }
    mutable SinkService* last = nullptr;
};

// The path goes from a service list to a service with known streams and then to the sinks: the
// first datagram announces service 7, the second one is sent to its signalling address and brings
// its service analyzer to life.
TEST(Atsc3InputAnalyzer, TheDecoderSinkGoesToTheSelectedStreamsOfTheService)
{
    FakeChannel channel;
    ThreeStreams protocol;
    // Puts the fake in place for services with protocol 2. Both are declared before the analyzer,
    // so they are still there when it is destroyed with the services they made.
    Atsc3::ScopedProtocolAnalysis scoped(Atsc3::kSlsMmtp, &protocol);
    Atsc3InputAnalyzer analyzer(nullptr);
    analyzer.Send(WM_APP_ATSC3_READER_DATA, 0, Ptr(&channel));
    analyzer.PushDatagram(LlsDatagram(SltXml(ServiceXml(7, 2, 5000))), 0);
    // Address and port are those that ServiceXml wrote for service 7; a datagram to another port
    // would not reach its service analyzer.
    analyzer.PushDatagram(Atsc3Gen::BuildIpv4Udp({10, 0, 0, 1}, 1, {239, 255, 10, 1}, 5000, Bytes(8, 0)), 0);
    Drain(analyzer);
    ASSERT_NE(protocol.last, nullptr);
    auto* sink = reinterpret_cast<DecoderGraph::IMediaSink*>(&protocol);  // only compared

    // A selection for a service that does not exist is answered with 0 all the same, but no sink
    // may be set anywhere.
    EXPECT_EQ(analyzer.Send(WM_APP_SET_DECODER_FEED, 0, Ptr(MakeAtsc3DecodeSelection(8, 200, 300, sink))), 0);
    EXPECT_TRUE(protocol.last->sinks.empty());  // no service 8
    analyzer.Send(WM_APP_SET_DECODER_FEED, 0, Ptr(MakeAtsc3DecodeSelection(7, 200, 300, sink)));
    // Streams 200 and 300 are selected and get the sink. Stream 100 is not, and is set to null
    // explicitly, so a sink from an earlier selection would not stay on it.
    EXPECT_EQ(protocol.last->sinks, (std::map<std::uint32_t, DecoderGraph::IMediaSink*>{{100, nullptr}, {200, sink}, {300, sink}}));
    analyzer.Send(WM_APP_CLEAR_DECODER_FEED, 0, 0);
    EXPECT_EQ(protocol.last->sinks, (std::map<std::uint32_t, DecoderGraph::IMediaSink*>{{100, nullptr}, {200, nullptr}, {300, nullptr}}));
}

// ---- the reader ----

// A capture of `count` LLS datagrams 1 ms apart, with other datagrams mixed in.
void WriteLlsCapture(const std::string& path, int count, const std::string& slt, std::uint64_t spacingNs = 1000000)
{
    Atsc3Gen::CaptureWriter writer(path);
    const Bytes lls = LlsDatagram(slt);
    // The time stamps set the pace of playing: 20 datagrams at the default spacing span 19 ms,
    // while 3000 at 10 ms last about half a minute.
    for (int i = 0; i < count; ++i)
        writer.Write(static_cast<std::uint64_t>(i) * spacingNs, lls);
    writer.Close();
}

// Announcements count the openings: selecting the open source again adds none, while selecting it
// after a failure adds one, since the failed source has taken its place.
TEST(Atsc3InputReader, SourcesOpenOnceAndAFailedOneIsRetried)
{
    TempFolder folder;
    const std::string capture = folder.File("lls.pcap");
    WriteLlsCapture(capture, 20, SltXml(ServiceXml(1, 1, 5000)));
    ControlMock control;
    Atsc3InputAnalyzer analyzer(&control);
    control.analyzer = &analyzer;
    Atsc3InputReader reader(&control, &analyzer);

    const std::u16string url = FileUrl(capture);
    EXPECT_EQ(reader.Send(WM_APP_SELECT_INPUT, 0, Ptr(&url)), 0);
    EXPECT_EQ(reader.Send(WM_APP_SELECT_INPUT, 0, Ptr(&url)), 0);
    EXPECT_EQ(control.announcements.load(), 1);

    for (const std::u16string bad : {u"hw://1:1", u"ftp://x/y"}) {
        EXPECT_EQ(reader.Send(WM_APP_SELECT_INPUT, 0, Ptr(&bad)), Atsc3InputReader::kOpenFailed);
        // The second try has to fail too; if the failed URL were remembered as the current source,
        // it would be taken for open and answered with 0.
        EXPECT_EQ(reader.Send(WM_APP_SELECT_INPUT, 0, Ptr(&bad)), Atsc3InputReader::kOpenFailed);
    }
    EXPECT_FALSE(analyzer.HasAnalysis());  // dropped before the channel went
    EXPECT_EQ(reader.Send(WM_APP_SELECT_INPUT, 0, Ptr(&url)), 0);
    EXPECT_EQ(control.announcements.load(), 2);
    // Datagrams pass through the reader's and the analyzer's threads before they show, so the
    // answer to the selection does not mean that a service is there yet.
    WaitUntil([&] { return SltServices(analyzer) != 0; });
    EXPECT_EQ(SltServices(analyzer), 1u);
}

TEST(Atsc3InputReader, ThePcapNgExtensionIsTakenInAnyCase)
{
    TempFolder folder;
    for (const char* name : {"a.pcapng", "b.PCAPNG", "c.PcapNg"}) {
        SCOPED_TRACE(name);
        const std::string path = folder.File(name);
        // The capture is written under a lower-case name and renamed afterwards, so that the
        // spelling changes for the reader alone and the contents stay pcapng. The extension with
        // its dot has 7 characters.
        const std::string lower = path.substr(0, path.size() - 7) + ".pcapng";
        Atsc3Gen::CaptureWriter writer(lower);
        writer.Write(0, LlsDatagram(SltXml(ServiceXml(1, 1, 5000))));
        writer.Close();
        if (lower != path)
            fs::rename(lower, path);
        ControlMock control;
        Atsc3InputAnalyzer analyzer(&control);
        control.analyzer = &analyzer;
        Atsc3InputReader reader(&control, &analyzer);
        const std::u16string url = FileUrl(path);
        EXPECT_EQ(reader.Send(WM_APP_SELECT_INPUT, 0, Ptr(&url)), 0);
        // Read with the classic reader, a pcapng file would deliver nothing.
        WaitUntil([&] { return analyzer.GetCounters().queued > 0; });
        EXPECT_GT(analyzer.GetCounters().queued, 0u);
    }
}

// Each case mixes the three sorts of datagram in one capture and asks the probe for the mode. It
// fills in the mode, and for a tunnel its port as well.
TEST(Atsc3InputReader, TheProbeCountsAlpStltpAndPlainDatagrams)
{
    TempFolder folder;
    const Atsc3Gen::Address tunnel{239, 0, 0, 1};
    const Bytes plain = LlsDatagram(SltXml(ServiceXml(1, 1, 5000)));
    const Bytes alp = Atsc3Gen::BuildIpv4Udp({10, 0, 0, 2}, 1, tunnel, 5000, Atsc3Gen::BuildAlpPacket(0, plain));
    Bytes rtp{0x80, 0xE1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    // Twelve bytes of header are followed by 20 bytes of filling, so the datagram looks like RTP
    // from its start and holds nothing that could be analysed.
    rtp.insert(rtp.end(), 20, 0x45);
    const Bytes stltp = Atsc3Gen::BuildIpv4Udp({10, 0, 0, 3}, 1, {239, 0, 0, 2}, 30000, rtp);
    struct Case {
        const char* what;
        int alp, stltp, plain;
        int32_t mode;
        uint16_t port;
    };
    // The larger count wins: 6 ALP against 4 plain gives mode 0 and the ALP tunnel's port, 7 STLTP
    // against 3 ALP gives mode 2 and port 30000. At 5 against 5 the answer is plain, mode 1, and
    // the port stays 4321. With nothing to count, both values come back as they went in.
    const Case cases[] = {
        {"6 ALP, 4 plain", 6, 0, 4, 0, 5000},
        {"5 STLTP, 5 plain", 0, 5, 5, 1, 4321},
        {"7 STLTP, 3 ALP", 3, 7, 0, 2, 30000},
        {"only plain", 0, 0, 10, 1, 4321},
        {"nothing readable", 0, 0, 0, 7, 4321},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.File(std::string(c.what) + ".pcap");
        {
            Atsc3Gen::CaptureWriter writer(path);
            for (int i = 0; i < c.alp; ++i)
                writer.Write(0, alp);
            for (int i = 0; i < c.stltp; ++i)
                writer.Write(0, stltp);
            for (int i = 0; i < c.plain; ++i)
                writer.Write(0, plain);
            writer.Close();
        }
        Atsc3InputAnalyzer analyzer(nullptr);
        Atsc3InputReader reader(nullptr, &analyzer);
        const std::u16string url = FileUrl(path);
        // Stops the pump before the source is opened, so the capture is not being played while the
        // probe reads it.
        reader.Send(kAtsc3PumpMessage, 0, 0);
        reader.Send(WM_APP_SELECT_INPUT, 0, Ptr(&url));
        InputParamsRecord params;
        // The values put in differ from the answers expected of a successful probe, so it shows
        // whether a field was written or left alone.
        params.ip.atsc3InputMode = 7;
        params.ip.port = 4321;
        EXPECT_EQ(reader.Send(WM_APP_ADAPTER_COMMAND, 0, Ptr(&params)), 0);
        EXPECT_EQ(params.ip.atsc3InputMode, c.mode);
        EXPECT_EQ(params.ip.port, c.port);
        if (c.mode == 0) {
            // The destination is held as four bytes in the order in which the address is written,
            // so it can be compared directly.
            EXPECT_EQ(std::memcmp(&params.ip.destination, tunnel.data(), 4), 0);
        }
    }
}

// The services are visible only in mode 2, so their number shows in which mode the source is being
// read: none before the change and three after it.
TEST(Atsc3InputReader, OnlyAChangeIntoOrOutOfStltpReopensTheSource)
{
    TempFolder folder;
    std::vector<Atsc3Gen::CapturedIp> packets;
    const Bytes lls = LlsDatagram(SltXml(ServiceXml(1, 1, 5000) + ServiceXml(2, 2, 5002) + ServiceXml(3, 2, 5003)));
    for (int i = 0; i < 100; ++i)
        packets.push_back({static_cast<std::uint64_t>(i) * 1000000, lls});
    const std::string capture = folder.File("stltp.pcap");
    Atsc3Gen::WriteStltpCapture(Atsc3Gen::Endpoint{{239, 0, 0, 9}, 30000}, packets, capture);
    ControlMock control;
    Atsc3InputAnalyzer analyzer(&control);
    control.analyzer = &analyzer;
    Atsc3InputReader reader(&control, &analyzer);
    const std::u16string url = FileUrl(capture);
    ASSERT_EQ(reader.Send(WM_APP_SELECT_INPUT, 0, Ptr(&url)), 0);
    InputParamsRecord params;
    ASSERT_EQ(reader.Send(WM_APP_ADAPTER_COMMAND, 0, Ptr(&params)), 0);
    // The probe only reports the mode. It takes effect with the tuning message below, which is why
    // there are still no services in between.
    ASSERT_EQ(params.ip.atsc3InputMode, 2);

    // 1 to 0: the parameters only (the control thread hands them to the analyzer as well).
    InputParamsRecord alp = params;
    alp.ip.atsc3InputMode = 0;
    EXPECT_EQ(reader.Send(WM_APP_SET_TUNING, 0, Ptr(&alp)), 0);
    // Nothing is expected to happen, so there is no condition to wait for; a fixed pause gives an
    // unwanted service the time to appear.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(SltServices(analyzer), 0u);
    // To 2: the source opens again behind the STL de-encapsulation and the analysis starts anew
    // in that mode; the capture's services come out of the tunnel.
    EXPECT_EQ(reader.Send(WM_APP_SET_TUNING, 0, Ptr(&params)), 0);
    WaitUntil([&] { return SltServices(analyzer) != 0; });
    EXPECT_EQ(SltServices(analyzer), 3u);
    // The checks run on the analyzer's worker, inside the visit; a failed ASSERT there leaves the
    // visit and not the test.
    analyzer.Inspect([](const Atsc3::Analyzer* a) { ASSERT_TRUE(a); EXPECT_EQ(a->GetMode(), 2); });
}

// Status goes out while the reader pumps, even without a source. The test looks at the number of
// records, at their spacing and at the silence once the pump is stopped.
TEST(Atsc3InputReader, StatusEveryQuarterSecondWhilePumpingOnly)
{
    ControlMock control;
    Atsc3InputAnalyzer analyzer(&control);
    // Taken before the reader exists, so that the time used for the upper limit is never shorter
    // than the time it has been running.
    const auto started = std::chrono::steady_clock::now();
    Atsc3InputReader reader(&control, &analyzer);  // no source: all-unknown status records
    std::this_thread::sleep_for(1100ms);
    WaitUntil([&] { return control.StatusCount() >= 3; });
    const std::size_t count = control.StatusCount();
    EXPECT_GE(count, 3u);
    // No more often than every quarter second (one more for the first at the start).
    const auto quarters = (std::chrono::steady_clock::now() - started) / 250ms;
    // The division drops the started quarter: after 1100 ms it gives 4, so at most 5 records are
    // allowed.
    EXPECT_LE(count, static_cast<std::size_t>(quarters) + 1);
    {
        std::lock_guard lock(control.mutex);
        // Taken as they arrive, late by however long a loaded machine keeps each one: an interval
        // may look shorter than the quarter second, but never near the pump's millisecond.
        for (std::size_t i = 1; i < control.statusTimes.size(); ++i)
            EXPECT_GE(control.statusTimes[i] - control.statusTimes[i - 1], 100ms);
    }
    // Send returns after the reader has handled the message, so the count read next is final and
    // no record can be on its way.
    reader.Send(kAtsc3PumpMessage, 0, 0);
    const std::size_t stopped = control.StatusCount();
    // Long enough for two more records if the pump were still running.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(control.StatusCount(), stopped);
}

// The capture would play far longer than the limit allows, so a destructor that waits for its end
// is found out.
TEST(Atsc3InputReader, DestroyingTheReaderMidStreamEndsAtOnce)
{
    TempFolder folder;
    const std::string capture = folder.File("burst.pcap");
    // A datagram every 10 ms: the capture plays for 30 s.
    WriteLlsCapture(capture, 3000, SltXml(ServiceXml(1, 1, 5000)), 10000000);
    ControlMock control;
    Atsc3InputAnalyzer analyzer(&control);
    control.analyzer = &analyzer;
    auto reader = std::make_unique<Atsc3InputReader>(&control, &analyzer);
    const std::u16string url = FileUrl(capture);
    reader->Send(WM_APP_SELECT_INPUT, 0, Ptr(&url));
    // The reader has to be in the middle of playing when it is destroyed; before the first
    // datagram the test would show nothing.
    WaitUntil([&] { return analyzer.GetCounters().queued > 0; });
    ASSERT_GT(analyzer.GetCounters().queued, 0u);
    const auto start = std::chrono::steady_clock::now();
    reader.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    // Not after playing the rest of the capture.
    EXPECT_LT(took, 10s) << std::chrono::duration_cast<std::chrono::microseconds>(took).count() << " us";
    // The analyzer lives on after the reader, but its analysis uses the reader's channel and must
    // be gone before that channel is.
    EXPECT_FALSE(analyzer.HasAnalysis());
}

TEST(Atsc3InputFactory, KindsFiveAndSixMakeTheAtsc3Pair)
{
    for (const int32_t kind : {kInputKindAtsc3, kInputKindAtsc3Korean}) {
        auto factory = ControlThread::DefaultFactories(kind);
        // The factory is used in the next lines, so a wrong one has to end the test here.
        ASSERT_NE(dynamic_cast<Atsc3InputFactory*>(factory.get()), nullptr);
        auto analyzer = factory->CreateAnalyzer(nullptr);
        // The reader holds the analyzer's address. Declared second it is destroyed first, so the
        // address stays good for as long as the reader needs it.
        auto reader = factory->CreateReader(nullptr, analyzer.get());
        EXPECT_NE(dynamic_cast<Atsc3InputAnalyzer*>(analyzer.get()), nullptr);
        // Datagrams reach this analyzer through its own queue, so it offers a ring buffer of size
        // zero.
        EXPECT_EQ(analyzer->GetRingBuffer().GetSize(), 0u);
    }
}

// The main window's side of the program: what the control thread hands it.
class WindowMock : public IMessageTarget {
public:
    // The payloads that were kept belong to this object and are released only here, so a pointer
    // to a snapshot stays good for the whole test.
    ~WindowMock() override
    {
        for (const auto& [id, lParam] : received)
            FreeMessagePayload(id, static_cast<uint64_t>(lParam));
    }
    bool PostMessage(std::uint32_t message, std::uint64_t, std::int64_t lParam) override
    {
        // Messages come from the control's threads while the test reads the list, so both sides
        // take the mutex.
        std::lock_guard lock(mutex);
        if (message == WM_APP_INPUT_STATUS || message == WM_APP_ATSC3_SNAPSHOT)
            received.emplace_back(message, lParam);
        if (message == WM_APP_INPUT_STATUS)
            statusTimes.push_back(std::chrono::steady_clock::now());
        return true;
    }
    std::size_t Count(std::uint32_t id)
    {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count_if(received.begin(), received.end(), [id](const auto& r) { return r.first == id; }));
    }
    std::mutex mutex;
    std::vector<std::pair<std::uint32_t, std::int64_t>> received;
    std::vector<std::chrono::steady_clock::time_point> statusTimes;
};

// The whole chain is run as the main window would use it, with the real factories: set the kind,
// select the source, ask for the encapsulation, apply it and request snapshots. The inner block
// destroys the control before the window it posts to.
TEST(Atsc3Program, TheControlThreadOpensACaptureInAtsc3ModeAndRelaysStatusAndSnapshots)
{
    TempFolder folder;
    const std::string capture = folder.File("program.pcap");
    WriteLlsCapture(capture, 200, SltXml(ServiceXml(1, 1, 5000) + ServiceXml(2, 2, 5002)));
    WindowMock window;
    {
        ControlThread control(&window);
        ASSERT_TRUE(control.Start(kThreadPriorityNormal, kInfinite));
        const int32_t kind = kInputKindAtsc3;
        // Has to come before the source is selected, because the kind decides which pair of reader
        // and analyzer is made.
        control.Send(WM_APP_SET_INPUT_KIND, 0, Ptr(&kind));
        const std::u16string url = FileUrl(capture);
        EXPECT_EQ(control.Send(WM_APP_SELECT_INPUT, kInputKindAtsc3, Ptr(&url)), 0);
        // The main frame asks for the encapsulation of an ATSC 3.0 capture and applies it.
        InputParamsRecord params;
        EXPECT_EQ(control.Send(WM_APP_ADAPTER_COMMAND, 0, Ptr(&params)), 0);
        // The capture holds bare LLS datagrams, for which the probe answers 1.
        EXPECT_EQ(params.ip.atsc3InputMode, 1);
        control.Send(WM_APP_SET_TUNING, 0, Ptr(&params));
        std::this_thread::sleep_for(1100ms);
        WaitUntil([&] { return window.Count(WM_APP_INPUT_STATUS) >= 3; });
        // Snapshots until one holds the capture's services.
        const auto latestHasServices = [&] {
            // The lock is held while the snapshot is read, since the list may grow at any moment.
            // The search runs from the end, so the newest snapshot decides and earlier empty ones
            // do not matter.
            std::lock_guard lock(window.mutex);
            const auto snapshot = std::find_if(window.received.rbegin(), window.received.rend(),
                                               [](const auto& r) { return r.first == WM_APP_ATSC3_SNAPSHOT; });
            if (snapshot == window.received.rend())
                return false;
            const auto* s = reinterpret_cast<const Atsc3::Snapshot*>(static_cast<uintptr_t>(snapshot->second));
            return s->lowLevelSignaling.slt.has_value() && !s->lowLevelSignaling.slt->services.empty();
        };
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!latestHasServices() && std::chrono::steady_clock::now() < deadline) {
            // A request handled before the first table arrives gives a snapshot without services,
            // so requests are repeated, each with a payload of its own that goes with the message.
            control.Post(WM_APP_SNAPSHOT_REQUEST, 0, Ptr(new SnapshotRequest));
            std::this_thread::sleep_for(50ms);
        }
        // After the stop nothing more is posted, so the counts and the list checked below no
        // longer change.
        control.Stop();
    }
    EXPECT_GE(window.Count(WM_APP_INPUT_STATUS), 3u);
    {
        std::lock_guard lock(window.mutex);
        // As they arrive (see above): never near the pump's millisecond.
        for (std::size_t i = 1; i < window.statusTimes.size(); ++i)
            EXPECT_GE(window.statusTimes[i] - window.statusTimes[i - 1], 100ms);
        // The latest snapshot is the one that ended the loop above or a newer one, so it should
        // hold both services of the capture.
        const auto snapshot = std::find_if(window.received.rbegin(), window.received.rend(),
                                           [](const auto& r) { return r.first == WM_APP_ATSC3_SNAPSHOT; });
        // Without any snapshot the iterator must not be followed, so the test ends here in that
        // case.
        ASSERT_NE(snapshot, window.received.rend());
        const auto* s = reinterpret_cast<const Atsc3::Snapshot*>(static_cast<uintptr_t>(snapshot->second));
        ASSERT_TRUE(s->lowLevelSignaling.slt.has_value());
        EXPECT_EQ(s->lowLevelSignaling.slt->services.size(), 2u);
    }
}

}  // namespace
}  // namespace Atsc3InputThreadsTestLocal
