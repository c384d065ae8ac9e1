#pragma once
// Makes a studio-to-transmitter link stream look like an ATSC 3.0 receiver: wraps another channel
// (a capture replay or the live network channel) whose datagrams carry the STL tunnel and feeds
// them to an advanced demodulator attached to the virtual device, whose software path for
// modulation type 72 takes the tunnel apart into the PLPs' ALP packets. From there on it is a
// receiver port's channel: each demodulated block is queued behind the 28-byte pseudo IPv4/UDP
// header; a thread polls the lock every 50 ms, opens a stream per PLP of the L1 data while locked,
// and empties the queue and clears the flags when the lock is lost. The status reports lock and
// the L1 record, and the replay position of a capture.
//
// The demodulator's software thread asks for input through the read call-back, which hands over
// one inner datagram a request (its UDP payload: bytes 28 on); its data call-back queues. The
// inner channel is called from that thread without the channel mutex, while the reader's thread
// adds or removes its sources: the inner channel guards itself.
//
// The reception is configured as a receiver is: a channel bandwidth code (0 6 MHz, 1 7 MHz,
// 2 8 MHz; 6 MHz at first) and the TTA mode. The broadcast is received only while its timing and
// management data signal the configured bandwidth.

#include "Quillonview/inputs/InputChannel.h"
#include "Quillonview/inputs/PacketQueue.h"
#include "Zqapi/public/advdemod/ZqAdvDemod.h"
#include "Zqapi/public/device/ZqDevice.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class VirtualHwInputChannel : public InputChannel {
public:
    static constexpr std::size_t kMaxQueued = 100000;
    static constexpr std::size_t kMaxQueuedBytes = 256u * 1024 * 1024;
    static constexpr std::size_t kPseudoHeader = 28;
    static constexpr int kPollMs = 50;

    // What the reception is configured for.
    struct Reception {
        std::int32_t bandwidth = 0;
        bool tta = false;
        bool operator==(const Reception&) const = default;
    };

    // Takes the inner channel over (the caller's pointer is empty afterwards) and starts the
    // reception for 6 MHz without TTA. Throws std::runtime_error "AttachToPort failed",
    // "RegisterCallback failed", "ClearFlags failed", "SetRxControl failed", "SetModType failed"
    // or "SetDemodControl failed"; the inner channel is then destroyed.
    explicit VirtualHwInputChannel(std::unique_ptr<InputChannel> inner, std::size_t maxQueued = kMaxQueued,
                                   std::size_t maxQueuedBytes = kMaxQueuedBytes);
    ~VirtualHwInputChannel() override;
    VirtualHwInputChannel(const VirtualHwInputChannel&) = delete;
    VirtualHwInputChannel& operator=(const VirtualHwInputChannel&) = delete;

    bool AddSource(const IpSourceKey& key) override;
    void RemoveSource(const IpSourceKey& key) override;
    bool IsDataAvailable() override;
    bool ReadPacket(std::vector<uint8_t>& out) override;
    InputStatusMsg GetStatus() override;
    // Configures the reception again for the record's STLTP bandwidth code and TTA flag when they
    // differ from those in use, then hands the record to the inner channel. A configuration that
    // fails raises std::runtime_error with the constructor's texts and does not reach the inner
    // channel; a refused bandwidth code (outside 0 to 2) leaves the reception as it was.
    void Tune(const InputParamsRecord& parameters) override;

    Reception GetReception() const;
    bool Locked() const { return m_locked.load(); }
    std::uint64_t DroppedPackets() const;
    std::size_t QueuedPackets() const;

    // The demodulator's read call-back (its software thread): at most one inner datagram's UDP
    // payload, bytes 28 on, cut to `maximum`; inner packets shorter than 28 bytes are skipped
    // while more are there; 0 bytes at once when the inner channel has nothing.
    static void OnReadRequest(void* context, std::uint8_t* buffer, std::int32_t maximum, std::int32_t* count);

private:
    // The demodulator's data call-back: the block behind the pseudo header, at the queue's back.
    static void OnData(void* context, std::int64_t streamId, const std::uint8_t* block, std::int32_t size);
    void Configure();
    void ReceiveLoop();
    void FollowPlps();
    // Sleeps up to ms unless the channel stops; false when it stops.
    bool Pause(int ms);
    void Shutdown();

    std::unique_ptr<InputChannel> m_inner;
    mutable std::mutex m_channelMutex;  // the demodulator calls and the tuning state
    std::unique_ptr<Zqapi::ZqAdvDemod> m_demod;
    std::atomic<bool> m_locked{false};
    std::atomic<bool> m_running{true};
    std::mutex m_stopMutex;
    std::condition_variable m_stopCv;
    std::thread m_thread;
    // The virtual device: never attached, it names the demodulator's sample source.
    Zqapi::ZqDevice m_device;
    bool m_ttaCapable = true;
    std::int32_t m_bandwidth = 0;
    bool m_tta = false;
    std::set<std::int32_t> m_openPlps;  // of the current lock
    std::vector<std::uint8_t> m_readBuffer;  // the inner datagram being handed over

    // The queue is bounded by count and bytes, unlike a queue that would grow while the reader
    // stalls behind a live stream until memory runs out; what would pass a bound is dropped and
    // counted.
    mutable std::mutex m_queueMutex;
    PacketQueue m_queue;
    std::uint64_t m_dropped = 0;
};
