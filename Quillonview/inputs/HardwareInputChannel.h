#pragma once
// The ATSC 3.0 input from a receiver port: the port is driven as an advanced demodulator in ATSC
// 3.0 mode, and every block it hands over (an ALP packet of a PLP) is queued behind a 28-byte
// pseudo IPv4/UDP header with zero addresses and ports, so that the reader takes it as it takes a
// capture's datagram. A thread of the channel waits for the lock (searching the spectral
// inversion on ports that cannot find it themselves), then opens one stream per PLP of the L1
// signalling every 50 ms while locked; a lost lock empties the queue and clears the flags. The
// status reports lock, the mean MER of the last 32 reads, the RF level, a hardware overflow and the
// L1 record.
//
// The queue is bounded by count and bytes; blocks that would pass either bound are dropped and
// counted. An error on the thread (the inversion cannot be set) ends the search and is kept for
// ThreadError; it does not end the process: the next Tune throws it (the reader answers that
// request as failed) and lets the search start again. The UDP length of the pseudo header is filled in, so
// that the datagram's payload ends where the block does.

#include "Quillonview/inputs/InputChannel.h"
#include "Quillonview/inputs/PacketQueue.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Zqapi {
class ZqAdvDemod;
class ZqDeviceInt;
struct ZqAtsc3L1Data;
}

// What the ATSC 3.0 receivers (a receiver port, the STL stream's virtual receiver) share.
namespace Atsc3Receiver {
inline constexpr std::size_t kPseudoHeader = 28;
// Queues the block behind the 28-byte pseudo IPv4/UDP header (zero addresses and ports, the UDP
// length filled in); false, nothing queued, when it would pass the queue's bounds or 65,535 bytes.
bool QueuePseudoDatagram(PacketQueue& queue, const std::uint8_t* block, std::size_t size);
// Statistic 512 "Lock"; a failed read is no lock.
bool ReadLock(Zqapi::ZqAdvDemod& demod);
// Statistic 781 "A3L1Data"; false when it could not be read or carries no record.
bool ReadL1(Zqapi::ZqAdvDemod& demod, Zqapi::ZqAtsc3L1Data& l1);
// Opens a stream {PLP id + 1, type 1, PLP id} for every PLP of the record not in `open` yet; a
// stream that opened joins `open`, one that did not is asked again next time.
void OpenPlpStreams(Zqapi::ZqAdvDemod& demod, const Zqapi::ZqAtsc3L1Data& l1, std::set<std::int32_t>& open);
}  // namespace Atsc3Receiver

// The mean of the last 32 MER readings. A reading that could not be taken (NaN) leaves the window
// as it is and is reported as it came.
class MerWindow {
public:
    static constexpr std::size_t kSize = 32;
    // The value to report for this reading.
    float Add(double mer);
    std::size_t Count() const { return m_values.size(); }

private:
    double m_sum = 0.0;
    std::deque<float> m_values;
};

class HardwareInputChannel : public InputChannel {
public:
    static constexpr std::size_t kMaxQueued = 100000;
    static constexpr std::size_t kMaxQueuedBytes = 256u * 1024 * 1024;
    static constexpr std::size_t kPseudoHeader = 28;
    static constexpr int64_t kInitialFrequency = 474000000;

    // Attaches to the port (1-based) of the device and starts reception. Throws std::runtime_error
    // whose text is "Can't attach to device", "Device in use", "AttachToPort failed",
    // "SetTunerFrequency failed", "RegisterCallback failed", "ClearFlags failed", "SetRxControl
    // failed", "SetModType failed", "SetDemodControl failed" or "Set Spectral Inversion failed".
    HardwareInputChannel(int64_t serial, int32_t port, std::size_t maxQueued = kMaxQueued,
                         std::size_t maxQueuedBytes = kMaxQueuedBytes);
    ~HardwareInputChannel() override;
    HardwareInputChannel(const HardwareInputChannel&) = delete;
    HardwareInputChannel& operator=(const HardwareInputChannel&) = delete;

    // The receiver has no IP sources.
    bool AddSource(const IpSourceKey&) override { return false; }
    void RemoveSource(const IpSourceKey&) override {}
    bool IsDataAvailable() override;
    bool ReadPacket(std::vector<uint8_t>& out) override;
    InputStatusMsg GetStatus() override;
    // Frequency, bandwidth code, spectral inversion choice and TTA flag. Throws std::runtime_error
    // as the constructor does, and first the error that ended the thread's inversion search.
    void Tune(const InputParamsRecord& parameters) override;
    // Whether RF level and MER can be read, into the record's two flags (the tuning record the
    // reader holds is constant while it tunes).
    void WriteAvailability(RfParams& rf) const;

    std::uint64_t DroppedPackets() const;
    std::size_t QueuedPackets() const;
    // The bytes of the queued datagrams, pseudo headers included.
    std::size_t QueuedBytes() const;
    bool Locked() const { return m_locked.load(); }
    // The inversion the automatic search tries now.
    bool AutoInverted() const;
    // The text of an error that ended the thread's inversion search; empty when none.
    std::string ThreadError() const;

private:
    static void OnData(void* context, std::int64_t streamId, const std::uint8_t* data, std::int32_t length);
    void Configure();
    void ApplyInversion();
    void ReceiveLoop();
    void WaitForLock();
    void FollowPlps();
    void ReadMerAndLevel(double& mer, double& level);
    // Sleeps up to ms unless the channel stops; false when it stops.
    bool Pause(int ms);

    mutable std::recursive_mutex m_channelMutex;  // the demodulator, tuning state, MER window
    std::unique_ptr<Zqapi::ZqDeviceInt> m_device;
    std::unique_ptr<Zqapi::ZqAdvDemod> m_demod;
    std::atomic<bool> m_locked{false};
    std::atomic<bool> m_running{true};
    std::mutex m_stopMutex;
    std::condition_variable m_stopCv;
    std::thread m_thread;
    bool m_ttaCapable = false;
    bool m_autoInversionPort = false;  // the port finds the inversion itself
    int64_t m_serial;
    int32_t m_port;
    int64_t m_frequency = kInitialFrequency;
    int32_t m_bandwidth = 0;  // 0 6 MHz, 1 7 MHz, 2 8 MHz
    bool m_tta = false;
    int32_t m_inversion = 1;  // 1 automatic, 2 inverted, 3 not inverted
    bool m_autoInverted = false;
    bool m_searchStopped = false;
    std::string m_threadError;
    MerWindow m_merWindow;
    bool m_merAvailable = false;
    bool m_levelAvailable = false;
    std::set<int32_t> m_openPlps;  // of the current lock

    mutable std::mutex m_queueMutex;
    PacketQueue m_queue;
    std::uint64_t m_dropped = 0;
};
