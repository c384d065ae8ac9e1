#pragma once
// The processing object of the ATSC 3.0 input: one worker thread with a queue of control messages
// and a queue of received datagrams, and the analysis (Atsc3::Analyzer) of the channel the reader
// announced. Messages always go before datagrams. On request it posts snapshots of the analysis,
// and it connects the decoder's sample sink to the streams of the service being played.
//
// The datagram queue is bounded by count and by bytes; a datagram that would pass either bound
// is dropped (and counted) rather than blocking the reader. Datagrams are exchanged in and out of
// the queue's slots by swapping buffers, so that a steady stream allocates nothing per datagram.

#include "Quillonview/atsc3/Analyzer.h"
#include "Quillonview/inputs/InputFactory.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/PacketQueue.h"
#include "Quillonview/inputs/ZqBaseThread.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class InputChannel;

namespace DecoderGraph {
class IMediaSink;
}

// WM_APP+0x0E for an ATSC 3.0 input travels in the decoder-feed record: word0 the SLT service
// id, word1 the two selected stream ids (first in the low half), word3 the decoder's sample sink.
DecoderFeedRecord* MakeAtsc3DecodeSelection(std::uint16_t serviceId, std::uint32_t firstStream,
                                            std::uint32_t secondStream, DecoderGraph::IMediaSink* sink);

class Atsc3InputAnalyzer : public InputAnalyzer {
public:
    static constexpr std::size_t kMaxMessages = 256;
    static constexpr std::size_t kMaxDatagrams = 50000;
    // The queue would be bounded by its count alone; 50000 datagrams of up to 64 KiB could hold
    // over 3 GB behind a stalled analysis, so the bytes are bounded as well.
    static constexpr std::size_t kMaxDatagramBytes = 256u * 1024 * 1024;

    struct Counters {
        std::uint64_t queued = 0;
        std::uint64_t dropped = 0;   // the queue was full
        std::uint64_t handled = 0;   // given to an analysis
    };

    // control: the control thread, which receives the snapshots; not owned.
    explicit Atsc3InputAnalyzer(IMessageHandler* control, std::size_t maxDatagrams = kMaxDatagrams,
                                std::size_t maxDatagramBytes = kMaxDatagramBytes);
    ~Atsc3InputAnalyzer() override;

    bool Post(uint32_t id, uint64_t wParam, uint64_t lParam) override;
    // -1 at once when the worker is stopping or the queue is full; a message still queued when the
    // worker stops is answered -1.
    int32_t Send(uint32_t id, uint64_t wParam, uint64_t lParam) override;
    // A datagram from its IPv4 header, received now. An empty one marks the end of a capture's
    // pass: the service analyzers process what they hold back, in order with the datagrams.
    void PushData(std::vector<uint8_t> block) override;
    // False when the datagram was dropped because the queue is full. The datagram is taken by
    // exchange: `datagram` comes back empty holding a spare buffer of the queue, which a reader
    // that keeps it fills again without allocating. A caller that pushes a batch passes
    // wake = false and calls WakeWorker once after it, which saves the worker a wake-up per
    // datagram.
    bool PushDatagram(std::vector<uint8_t>& datagram, std::int64_t receiveTime, bool wake = true);
    bool PushDatagram(std::vector<uint8_t>&& datagram, std::int64_t receiveTime, bool wake = true)
    {
        return PushDatagram(datagram, receiveTime, wake);
    }
    void WakeWorker();
    // The ATSC 3.0 input uses no ring; this one is empty and shared.
    RawByteBuffer& GetRingBuffer() override;

    Counters GetCounters() const;
    std::size_t QueuedDatagrams() const;
    bool HasAnalysis() const noexcept { return m_hasAnalysis.load(std::memory_order_acquire); }
    // Runs `visit` on the worker thread with the analysis (null without one); waits for it.
    // For tools and tests.
    int32_t Inspect(const std::function<void(const Atsc3::Analyzer*)>& visit);

private:
    struct Analysis;

    bool Enqueue(const QueuedMessage& message);
    void Run();
    int32_t Handle(const QueuedMessage& message);
    void DropDatagrams();
    void ConnectDecoder(const DecoderFeedRecord& selection);
    void DisconnectDecoder();

    IMessageHandler* m_control;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_running = true;
    std::deque<QueuedMessage> m_messages;
    PacketQueue m_datagrams;
    std::vector<uint8_t> m_datagram;       // worker only: the datagram being analysed
    Counters m_counters;

    std::unique_ptr<Analysis> m_analysis;  // worker only
    std::atomic<bool> m_hasAnalysis{false};
    int32_t m_kind = -1;                   // worker only
    std::thread m_worker;
};
