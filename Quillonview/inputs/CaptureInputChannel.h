#pragma once
// What the two capture-file channels share: the look-ahead packet, pacing by the capture time
// stamps measured from the first packet of a pass, the endless loop over the file, the removal
// of the link-layer header and the match against the registered keys. The subclasses read their
// file format.

#include "Quillonview/inputs/InputChannel.h"
#include "Quillonview/inputs/PcapFileReader.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Nanoseconds of a monotonic clock.
using NanosecondClock = std::function<int64_t()>;
int64_t SteadyNanoseconds();

// One captured frame as the replay sees it.
struct CapturedPacket {
    uint64_t timeNs = 0;   // capture time in nanoseconds
    uint32_t linkType = 0; // 1 Ethernet, 113 Linux cooked capture, 289 ATSC 3.0 ALP, other: raw IPv4
    std::vector<uint8_t> bytes;
};

// Where the IPv4 packet starts in a frame of the link type; false when the frame is too short to
// hold its link header (fewer than 14 bytes of Ethernet, fewer than 64 of cooked capture).
bool CapturedIpOffset(uint32_t linkType, const std::vector<uint8_t>& frame, size_t& offset);

class CaptureInputChannel : public InputChannel {
public:
    static constexpr uint32_t kLinkEthernet = 1;
    static constexpr uint32_t kLinkLinuxCooked = 113;
    static constexpr uint32_t kLinkAtsc3Alp = 289;

    ~CaptureInputChannel() override = default;

    bool AddSource(const IpSourceKey& key) override;
    void RemoveSource(const IpSourceKey& key) override;
    // A packet with data is waiting and its capture spacing from the pass's first packet has
    // passed since the pass started.
    bool IsDataAvailable() override;
    // Hands out the look-ahead (whether due or not), cut and matched; false when no key matches.
    // The look-ahead's buffer is reused for the next packet of the file, so that a steady replay
    // allocates nothing per packet.
    bool ReadPacket(std::vector<uint8_t>& out) override;
    // What a receive loop drains with: as ReadPacket, but false while the look-ahead is not due,
    // so that a loop reading on until nothing is left keeps to the capture's pace (instead of
    // running through the file, and through the next passes of a short one, at one wake-up).
    bool ReadPacketView(const uint8_t*& data, size_t& size) override;
    InputStatusMsg GetStatus() override;
    // The first packet read of every pass after the first (matched or not: the flag waits for
    // the next packet handed out).
    bool TakeLoopStart() override;
    // Sleeps until the look-ahead is due or the time-out passes.
    bool WaitForData(uint32_t timeoutMs) override;

    // Position in the file, 0 to 1.
    double GetProgress();
    // Passes started over the file so far (1 after the first packet was read).
    uint64_t GetPassCount();
    // Why the last pass ended early, empty while the file reads cleanly.
    std::string GetDamageText();

protected:
    explicit CaptureInputChannel(NanosecondClock clock);

    // Called by the subclass's constructor once its file is open: reads the first packet.
    void Prime();
    // Whether the status record carries the receiver-values flag.
    virtual bool ReportsReceiverValues() const = 0;
    virtual bool ReaderCanRead() const = 0;
    virtual bool ReaderIsOpen() const = 0;
    // The next packet of the file into `packet`, whose buffer is reused; false when none was read
    // by this call.
    virtual bool ReaderNext(CapturedPacket& packet) = 0;
    virtual void ReaderRewind() = 0;
    virtual uint64_t ReaderPosition() const = 0;
    virtual uint64_t ReaderSize() const = 0;
    // The status text when the reader stopped on damage, else empty.
    virtual std::string ReaderDamage() const = 0;
    // The time base of a pass starting with this packet.
    virtual uint64_t TimeBase(const CapturedPacket& first) const = 0;

private:
    // Reads the next packet with data into the look-ahead (none at the end of a pass without one).
    void AdvanceLocked();
    void StartPass(const CapturedPacket& first);
    // Nanoseconds until the look-ahead is due (0 or less: due now).
    int64_t DueInLocked() const;
    double ProgressLocked() const;

    NanosecondClock m_clock;
    std::mutex m_mutex;
    std::set<IpSourceKey> m_keys;
    CapturedPacket m_lookAhead;
    bool m_hasLookAhead = false;
    uint64_t m_timeBase = 0;
    int64_t m_startTime = 0;
    uint64_t m_passes = 0;
    uint64_t m_lookAheadPass = 0;   // the pass the look-ahead belongs to
    uint64_t m_readPass = 0;        // the pass of the packet read last (0: none yet)
    // Set by the read that began a new pass, taken by TakeLoopStart on the same (reading) thread.
    std::atomic<bool> m_loopStarted{false};
    std::string m_damage;
};
