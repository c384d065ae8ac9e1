#pragma once
// What the ATSC 3.0 receivers share (a receiver port, the STL stream's virtual receiver): an
// advanced demodulator whose data call-back queues each block (an ALP packet of a PLP) behind a
// 28-byte pseudo IPv4/UDP header with zero addresses and ports, so that the reader takes it as it
// takes a capture's datagram; and the receive thread, which waits for the lock, opens one stream
// per PLP of the L1 signalling every 50 ms while locked, and on a lost lock empties the queue and
// clears the flags.
//
// The queue is bounded by count and bytes; blocks that would pass either bound are dropped and
// counted. The UDP length of the pseudo header is filled in, so that the datagram's payload ends
// where the block does.

#include "Quillonview/inputs/InputChannel.h"
#include "Quillonview/inputs/PacketQueue.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace Zqapi {
class ZqAdvDemod;
struct ZqAtsc3L1Data;
}

namespace Atsc3Receiver {
inline constexpr std::size_t kPseudoHeader = 28;
// Queues the block behind the pseudo header; false, nothing queued, when it would pass the
// queue's bounds or 65,535 bytes.
bool QueuePseudoDatagram(PacketQueue& queue, const std::uint8_t* block, std::size_t size);
// Statistic 512 "Lock"; a failed read is no lock.
bool ReadLock(Zqapi::ZqAdvDemod& demod);
// Statistic 781 "A3L1Data"; false when it could not be read or carries no record.
bool ReadL1(Zqapi::ZqAdvDemod& demod, Zqapi::ZqAtsc3L1Data& l1);
// Opens a stream {PLP id + 1, type 1, PLP id} for every PLP of the record not in `open` yet; a
// stream that opened joins `open`, one that did not is asked again next time.
void OpenPlpStreams(Zqapi::ZqAdvDemod& demod, const Zqapi::ZqAtsc3L1Data& l1, std::set<std::int32_t>& open);
}  // namespace Atsc3Receiver

class Atsc3ReceiverChannel : public InputChannel {
public:
    static constexpr std::size_t kMaxQueued = 100000;
    static constexpr std::size_t kMaxQueuedBytes = 256u * 1024 * 1024;
    static constexpr std::size_t kPseudoHeader = Atsc3Receiver::kPseudoHeader;
    static constexpr int kPollMs = 50;

    ~Atsc3ReceiverChannel() override;
    Atsc3ReceiverChannel(const Atsc3ReceiverChannel&) = delete;
    Atsc3ReceiverChannel& operator=(const Atsc3ReceiverChannel&) = delete;

    bool IsDataAvailable() override;
    bool ReadPacket(std::vector<uint8_t>& out) override;

    std::uint64_t DroppedPackets() const;
    std::size_t QueuedPackets() const;
    // The bytes of the queued datagrams, pseudo headers included.
    std::size_t QueuedBytes() const;
    bool Locked() const { return m_locked.load(); }

protected:
    Atsc3ReceiverChannel(std::size_t maxQueued, std::size_t maxQueuedBytes);

    // The data call-back to register (its context is the channel).
    static void OnData(void* context, std::int64_t streamId, const std::uint8_t* data, std::int32_t length);
    // Starts the receive thread; a derived channel stops it (StopThread) first in its destructor.
    void StartThread();
    void StopThread();
    // Sleeps up to ms unless the channel stops; false when it stops.
    bool Pause(int ms);
    // Until locked or stopping: the lock read every 50 ms.
    virtual void WaitForLock();

    std::unique_ptr<Zqapi::ZqAdvDemod> m_demod;
    mutable std::recursive_mutex m_channelMutex;  // the demodulator and the tuning state
    std::atomic<bool> m_locked{false};
    std::atomic<bool> m_running{true};

private:
    void ReceiveLoop();
    void FollowPlps();

    std::mutex m_stopMutex;
    std::condition_variable m_stopCv;
    std::thread m_thread;
    std::set<std::int32_t> m_openPlps;  // of the current lock

    // Bounded, unlike a queue that would grow while the reader stalls behind a live stream until
    // memory runs out: what would pass a bound is dropped and counted.
    mutable std::mutex m_queueMutex;
    PacketQueue m_queue;
    std::uint64_t m_dropped = 0;
};
