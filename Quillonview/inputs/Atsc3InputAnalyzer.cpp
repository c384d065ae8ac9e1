/*
 * Runs an ATSC 3.0 analysis on a worker thread of its own, fed by a message queue and a datagram
 * queue. Other threads add to both under m_mutex, and Run takes messages first, then datagrams,
 * releasing the lock while it works on either. The analysis is created, used and replaced on the
 * worker, so the analyzer needs no lock; the destructor touches it only after the join.
 * WM_APP_ATSC3_READER_DATA must supply a channel before datagrams are handled. Results leave as
 * snapshots posted to the control handler or as samples sent to a decoder sink.
 */
#include "Quillonview/inputs/Atsc3InputAnalyzer.h"
#include "Quillonview/inputs/Atsc3ChannelFlows.h"

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/CaptureInputChannel.h"
#include "Quillonview/inputs/InputChannel.h"
#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/IpSourceManager.h"
#include "Quillonview/inputs/RawByteBuffer.h"
#include "platform/os/Thread.h"

#include <cstring>
#include <utility>

namespace {

// The cast checks nothing: the message number alone decides the type. A zero parameter becomes a
// null pointer, which several handlers test for.
template <typename T>
T* Atsc3AnalyzerParam(uint64_t lParam)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(lParam));
}

}  // namespace

// Packs a decoder choice into the record that ConnectDecoder unpacks. Streams 3 and 5 give word1 =
// 0x0000000500000003, the first in the low half and the second in the high half. The widening cast
// has to come before the shift, as a 32-bit value cannot be shifted by 32. The caller owns the
// record until it is posted, and the sink is carried as a bare pointer that must outlive its use.
DecoderFeedRecord* MakeAtsc3DecodeSelection(std::uint16_t serviceId, std::uint32_t firstStream,
                                            std::uint32_t secondStream, DecoderGraph::IMediaSink* sink)
{
    auto* record = new DecoderFeedRecord;
    record->word0 = serviceId;
    record->word1 = static_cast<uint64_t>(secondStream) << 32 | firstStream;
    record->word3 = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(sink));
    return record;
}

// The subscriber outlives the analysis, which unsubscribes through it when it goes.
struct Atsc3InputAnalyzer::Analysis {
    // Members are built in declaration order and destroyed in reverse, so flows has to stay
    // declared before analyzer, which keeps its address.
    explicit Analysis(InputChannel& channel) : flows(channel), analyzer(&flows) {}
    Atsc3ChannelFlows flows;
    Atsc3::Analyzer analyzer;
};

Atsc3InputAnalyzer::Atsc3InputAnalyzer(IMessageHandler* control, std::size_t maxDatagrams, std::size_t maxDatagramBytes)
    : m_control(control), m_datagrams(maxDatagrams, maxDatagramBytes)
{
    // Started in the body, when all members are built, because Run uses the mutex and the queues
    // at once.
    m_worker = std::thread([this] { Run(); });
}

Atsc3InputAnalyzer::~Atsc3InputAnalyzer()
{
    {
        // Clearing the flag under the mutex keeps the worker from missing it between testing its
        // wait condition and falling asleep.
        std::lock_guard lock(m_mutex);
        m_running = false;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    // Senders still waiting get their answer; posted payloads are freed.
    for (const QueuedMessage& message : m_messages) {
        // After the join no other thread works on the queue. A message with a reply belongs to a
        // blocked sender that still owns its payload; one without a reply was posted, so its
        // payload is freed here.
        if (message.reply)
            message.reply->Signal(-1);
        else
            FreeMessagePayload(message.id, message.lParam);
    }
    m_messages.clear();
    m_analysis.reset();
}

// Refuses a message once shutdown has begun or when kMaxMessages are waiting. Nothing is freed on
// refusal, so the payload stays with the caller.
bool Atsc3InputAnalyzer::Enqueue(const QueuedMessage& message)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_running || m_messages.size() >= kMaxMessages)
            return false;
        m_messages.push_back(message);
    }
    m_wake.notify_all();
    return true;
}

bool Atsc3InputAnalyzer::Post(uint32_t id, uint64_t wParam, uint64_t lParam)
{
    return Enqueue(QueuedMessage{id, wParam, lParam, nullptr});
}

// Blocks until the worker has handled the message, which is why the reply and the sender's payload
// may live on the caller's stack. An answer of -1 can mean that the message was not queued, but
// several handled messages return it too.
int32_t Atsc3InputAnalyzer::Send(uint32_t id, uint64_t wParam, uint64_t lParam)
{
    if (std::this_thread::get_id() == m_worker.get_id())
        return -1;  // the worker cannot wait for itself
    MessageReply reply;
    if (!Enqueue(QueuedMessage{id, wParam, lParam, &reply}))
        return -1;
    return reply.Wait();
}

void Atsc3InputAnalyzer::PushData(std::vector<uint8_t> block)
{
    PushDatagram(block, SteadyNanoseconds());
}

// Queues one datagram, or counts it as dropped when the queue refuses it or the worker is ending.
// An empty datagram is no error: Run takes it as the end of a capture pass. With wake false a
// caller can add a batch and then call WakeWorker once, sparing a notification for each datagram.
bool Atsc3InputAnalyzer::PushDatagram(std::vector<uint8_t>& datagram, std::int64_t receiveTime, bool wake)
{
    bool queued = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_running && m_datagrams.PushSwap(datagram, receiveTime)) {
            ++m_counters.queued;
            queued = true;
        } else {
            ++m_counters.dropped;
        }
    }
    if (wake)
        m_wake.notify_all();
    return queued;
}

void Atsc3InputAnalyzer::WakeWorker()
{
    m_wake.notify_all();
}

RawByteBuffer& Atsc3InputAnalyzer::GetRingBuffer()
{
    // Data does not pass through a ring buffer here, so all instances share one buffer of size
    // zero.
    static RawByteBuffer empty(0);
    return empty;
}

Atsc3InputAnalyzer::Counters Atsc3InputAnalyzer::GetCounters() const
{
    std::lock_guard lock(m_mutex);
    return m_counters;
}

std::size_t Atsc3InputAnalyzer::QueuedDatagrams() const
{
    std::lock_guard lock(m_mutex);
    return m_datagrams.Size();
}

namespace {
constexpr uint32_t kAtsc3InspectMessage = 0xFFFF0001u;  // private: lParam is the visitor
}

// Runs the visitor on the worker, between messages and datagrams, so it sees the analyzer at rest.
// It gets null when there is no analysis. Send waits for the end, which keeps the reference valid.
// The pointer must not be kept after the visit, since a later message may destroy the analysis.
int32_t Atsc3InputAnalyzer::Inspect(const std::function<void(const Atsc3::Analyzer*)>& visit)
{
    return Send(kAtsc3InspectMessage, 0, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&visit)));
}

void Atsc3InputAnalyzer::Run()
{
    Platform::SetCurrentThreadName("ATSC3 analyzer");
    std::unique_lock lock(m_mutex);
    while (m_running) {
        while (m_running && !m_messages.empty()) {
            // Copied and removed before unlocking, because senders may change the queue while
            // Handle runs. Handle must run unlocked: DropDatagrams takes the same mutex.
            const QueuedMessage message = m_messages.front();
            m_messages.pop_front();
            lock.unlock();
            const int32_t result = Handle(message);
            if (message.reply)
                message.reply->Signal(result);
            lock.lock();
        }
        std::int64_t time = 0;
        // The message test is repeated for each datagram, so control calls are not held up by a
        // backlog: with 500 datagrams waiting, a message that arrives during the third is handled
        // before the fourth.
        while (m_analysis && m_running && m_messages.empty() && m_datagrams.PopSwap(m_datagram, &time)) {
            ++m_counters.handled;
            lock.unlock();
            if (m_datagram.empty())
                m_analysis->analyzer.FlushServiceAnalyzers(time);  // the end of a capture's pass
            else
                m_analysis->analyzer.HandleDatagram(m_datagram.data(), m_datagram.size(), time);
            lock.lock();
        }
        // Datagrams queued while there is no analysis wait for the next message.
        m_wake.wait(lock, [this] {
            return !m_running || !m_messages.empty() || (m_analysis && !m_datagrams.Empty());
        });
    }
}

void Atsc3InputAnalyzer::DropDatagrams()
{
    std::lock_guard lock(m_mutex);
    m_datagrams.Clear();
}

int32_t Atsc3InputAnalyzer::Handle(const QueuedMessage& m)
{
    switch (m.id) {
    case WM_APP_SIGNAL_LOST:
        if (m_analysis)
            m_analysis->analyzer.Reset();
        DropDatagrams();
        return -1;
    case WM_APP_SNAPSHOT_REQUEST: {
        // The request is freed even when there is no analysis to answer it.
        FreeMessagePayload(m.id, m.lParam);
        if (m_analysis && m_control) {
            auto* snapshot = new Atsc3::Snapshot(m_analysis->analyzer.TakeSnapshot());
            // A successful post hands the snapshot over to the receiver; after a refusal it is
            // still owned here.
            if (!m_control->Post(WM_APP_ATSC3_SNAPSHOT, 0, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(snapshot))))
                delete snapshot;
        }
        return 0;
    }
    case WM_APP_RESET_ANALYSIS:
        if (m_analysis) {
            DropDatagrams();
            m_analysis->analyzer.Reset();
        }
        return 0;
    case WM_APP_SET_DECODER_FEED:
        if (auto* selection = Atsc3AnalyzerParam<DecoderFeedRecord>(m.lParam)) {
            ConnectDecoder(*selection);
            FreeMessagePayload(m.id, m.lParam);
        }
        return 0;
    case WM_APP_CLEAR_DECODER_FEED:
        DisconnectDecoder();
        return 0;
    case WM_APP_SET_INPUT_KIND:
        if (const auto* kind = Atsc3AnalyzerParam<const int32_t>(m.lParam)) {
            // The analysis survives a switch between the two ATSC 3.0 kinds and a repeat of the
            // current kind. Only a change to some other kind ends it.
            if (*kind != m_kind && *kind != kInputKindAtsc3 && *kind != kInputKindAtsc3Korean) {
                m_analysis.reset();
                m_hasAnalysis.store(false, std::memory_order_release);
            }
            m_kind = *kind;
        }
        return -1;
    case WM_APP_SET_TUNING:
        if (const auto* params = Atsc3AnalyzerParam<const InputParamsRecord>(m.lParam); params && m_analysis) {
            Ipv4Address address{};
            std::memcpy(address.data(), &params->ip.destination, 4);
            m_analysis->analyzer.SetEncapsulation(params->ip.atsc3InputMode, address,
                                                  static_cast<std::uint16_t>(params->ip.port));
        }
        return -1;
    case WM_APP_ATSC3_READER_DATA: {
        std::unique_ptr<Analysis> next;
        // The new analysis is built and put in place before the old one is destroyed. A null
        // channel builds none, so the message then simply ends the current analysis.
        if (auto* channel = Atsc3AnalyzerParam<InputChannel>(m.lParam))
            next = std::make_unique<Analysis>(*channel);
        std::swap(m_analysis, next);
        m_hasAnalysis.store(m_analysis != nullptr, std::memory_order_release);
        next.reset();  // the previous analysis unsubscribes from its channel, which still exists
        if (m_analysis)
            m_wake.notify_all();
        return -1;
    }
    case kAtsc3InspectMessage:
        (*Atsc3AnalyzerParam<const std::function<void(const Atsc3::Analyzer*)>>(m.lParam))(
            m_analysis ? &m_analysis->analyzer : nullptr);
        return 0;
    default:
        return -1;
    }
}

// Sends the samples of up to two streams of one service to the sink. The record names the service
// by its sltServiceId, while the analyzer is looked up by serviceId, so the sorted list is
// searched to get from one to the other. An unknown service changes nothing.
void Atsc3InputAnalyzer::ConnectDecoder(const DecoderFeedRecord& selection)
{
    if (!m_analysis)
        return;
    const auto serviceId = static_cast<std::uint16_t>(selection.word0);
    const auto first = static_cast<std::uint32_t>(selection.word1);
    const auto second = static_cast<std::uint32_t>(selection.word1 >> 32);
    auto* sink = reinterpret_cast<DecoderGraph::IMediaSink*>(static_cast<uintptr_t>(selection.word3));
    const Atsc3::Analyzer& analyzer = m_analysis->analyzer;
    for (const Atsc3::Service& service : Atsc3::GetSortedServices(analyzer.GetServices())) {
        if (service.sltServiceId != serviceId)
            continue;
        Atsc3::ServiceAnalyzer* serviceAnalyzer = analyzer.FindServiceAnalyzer(service.serviceId);
        if (!serviceAnalyzer)
            return;
        // All streams of the service are disconnected first, so a stream from an earlier choice
        // does not go on feeding its sink beside the new ones.
        for (const auto& [key, stream] : service.streams)
            serviceAnalyzer->SetSampleSink(key, nullptr);
        for (const auto& [key, stream] : service.streams)
            if (key.streamId == first || key.streamId == second)
                serviceAnalyzer->SetSampleSink(key, sink);
        return;
    }
}

// Clears the sink of every stream in each service that has an analyzer, as the clearing message
// does not say which service was connected.
void Atsc3InputAnalyzer::DisconnectDecoder()
{
    if (!m_analysis)
        return;
    const Atsc3::Analyzer& analyzer = m_analysis->analyzer;
    for (const Atsc3::Service& service : Atsc3::GetSortedServices(analyzer.GetServices()))
        if (Atsc3::ServiceAnalyzer* serviceAnalyzer = analyzer.FindServiceAnalyzer(service.serviceId))
            for (const auto& [key, stream] : service.streams)
                serviceAnalyzer->SetSampleSink(key, nullptr);
}
