#pragma once
// The ATSC 3.0 input from a receiver port: the port is driven as an advanced demodulator in ATSC
// 3.0 mode, whose blocks are queued as pseudo datagrams (Atsc3ReceiverChannel). While it waits for
// the lock, the receive thread searches the spectral inversion on ports that cannot find it
// themselves. The status reports lock, the mean MER of the last 32 reads, the RF level, a
// hardware overflow and the L1 record.
//
// The queue is bounded by count and bytes; blocks that would pass either bound are dropped and
// counted. Unbounded, a reader that stalls would let the demodulator's blocks take the memory.
// An error on the thread (the inversion cannot be set) ends the search and is kept for
// ThreadError; it does not end the process: the next Tune throws it (the reader answers that
// request as failed) and lets the search start again. The UDP length of the pseudo header is
// filled in, so that the datagram's payload ends where the block does (the ATSC 3.0 datagram
// reader drops a length below 8).

#include "Quillonview/inputs/Atsc3ReceiverChannel.h"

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

class HardwareInputChannel : public Atsc3ReceiverChannel {
public:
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
    InputStatusMsg GetStatus() override;
    // Frequency, bandwidth code, spectral inversion choice and TTA flag. Throws std::runtime_error
    // as the constructor does, and first the error that ended the thread's inversion search.
    void Tune(const InputParamsRecord& parameters) override;
    // Whether RF level and MER can be read, into the record's two flags (the tuning record the
    // reader holds is constant while it tunes).
    void WriteAvailability(RfParams& rf) const;

    // The inversion the automatic search tries now.
    bool AutoInverted() const;
    // The text of an error that ended the thread's inversion search; empty when none.
    std::string ThreadError() const;

private:
    void Configure();
    void ApplyInversion();
    void WaitForLock() override;
    void ReadMerAndLevel(double& mer, double& level);

    std::unique_ptr<Zqapi::ZqDeviceInt> m_device;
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
};
