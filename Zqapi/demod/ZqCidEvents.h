#pragma once
// What the carrier-ID acquisition reports: its events, the decoded frame records, a signal's
// information and spectrum, and the event queue the caller polls. Public surface.

#include "Zqapi/os/XpCritSecLock.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace Zqapi {

// The fields of one decoded carrier-ID frame. Bit positions count from the first bit of each
// 111-bit half, most significant first.
struct CidFrameFields {
    std::uint32_t m_Half1Id = 0;        // half 1, bits 0-31: the upper half of the identifier
    std::uint32_t m_Half2Id = 0;        // half 2, bits 0-31: the lower half
    std::uint8_t m_Half1Type = 0;       // half 1, bits 32-36: content type
    std::uint32_t m_Half1Content = 0;   // half 1, bits 37-60
    std::uint8_t m_Half1Crc = 0;        // half 1, bits 61-68
    std::uint32_t m_Half1Parity = 0;    // half 1, bits 79-110 (the last 32 parity bits)
    std::uint8_t m_Half2Type = 0;
    std::uint32_t m_Half2Content = 0;
    std::uint8_t m_Half2Crc = 0;
    std::uint32_t m_Half2Parity = 0;

    std::uint64_t Identifier() const noexcept { return (std::uint64_t{m_Half1Id} << 32) | m_Half2Id; }
};

// A frame with the results of its checks.
struct CidFrameCheck {
    CidFrameFields m_Fields;
    std::uint8_t m_Crc1 = 0;         // CRC-8 remainder of half 1 (0: correct)
    std::uint8_t m_Crc2 = 0;         // of half 2
    std::int32_t m_Count = 0;        // stays 0
    std::uint32_t m_Bch = 0;         // 0 no error, n errors found, 0xFFFFFFFF not correctable
    std::uint8_t m_Valid = 0;
};

inline constexpr std::uint32_t kCidBchUncorrectable = 0xFFFFFFFFu;

enum CidEventKind : int {
    kCidEventNewSignal = 0,
    kCidEventNewFrame = 1,
    kCidEventStateUpdate = 2,
    kCidEventQueueOverflow = 4,
    kCidEventHwFifoOverflow = 5,
    kCidEventSamplesLost = 6,
};

class ZqCidEvent {
public:
    explicit ZqCidEvent(int kind) noexcept : m_Kind(kind) {}
    virtual ~ZqCidEvent() = default;
    int m_Kind;
};

// A carrier-ID signal found (or found again) by the search.
class ZqCidAcqNewSignal : public ZqCidEvent {
public:
    ZqCidAcqNewSignal(int id, double hz) noexcept : ZqCidEvent(kCidEventNewSignal), m_SignalId(id), m_FrequencyHz(hz) {}
    int m_SignalId;
    double m_Reserved = 0.0;
    double m_FrequencyHz;  // offset from the tuner frequency
};

// A frame decoded by a signal's demodulator, with the majority-vote frame of its history.
class ZqCidDemodNewFrame : public ZqCidEvent {
public:
    ZqCidDemodNewFrame() noexcept : ZqCidEvent(kCidEventNewFrame) {}
    int m_SignalId = 0;
    int m_FrameCount = 0;  // frames in the signal's history
    CidFrameFields m_Fields;
    CidFrameCheck m_Frame;
    CidFrameCheck m_Combined;
};

// The search's state: 1 running, 2 complete.
class ZqCidAcqStateUpdate : public ZqCidEvent {
public:
    explicit ZqCidAcqStateUpdate(int state) noexcept : ZqCidEvent(kCidEventStateUpdate), m_State(state) {}
    int m_State;
};

// Events were lost because the caller did not keep up; the count runs from the queue's creation.
class ZqCidQueueOverFlow : public ZqCidEvent {
public:
    explicit ZqCidQueueOverFlow(int lost) noexcept : ZqCidEvent(kCidEventQueueOverflow), m_Lost(lost) {}
    int m_Lost;
};

// The receive FIFO of the hardware overflowed.
class ZqCidHwFifoOverflow : public ZqCidEvent {
public:
    ZqCidHwFifoOverflow() noexcept : ZqCidEvent(kCidEventHwFifoOverflow) {}
};

// Samples were lost although the FIFO's flags did not report the overflow as the event above
// needs (its latched flag alone, or with other bits): the loss is reported all the same. The count
// runs from the reader's start and counts every loss, reported by either event.
class ZqCidSamplesLost : public ZqCidEvent {
public:
    explicit ZqCidSamplesLost(int losses) noexcept : ZqCidEvent(kCidEventSamplesLost), m_Losses(losses) {}
    int m_Losses;
};

// A signal's state as the demodulator sees it.
struct CidSignalInfo {
    int m_State = 3;                // 0 acquiring, 1 synchronising, 2 locked, 3 inactive
    double m_FrequencyOffset = 0.0; // Hz from the tuner frequency
    int m_ChipRate = 0;             // 224000
    double m_Drift = 0.0;           // mean absolute frequency correction per step, Hz
    int m_LnbStatus = 2;            // 0 stable, 1 unstable, 2 unknown
    double m_Snr = 0.0;             // dB
    double m_LinkMargin = 0.0;      // dB, SNR + 24
};

// The band around the tuner frequency as a signal's demodulator last measured it.
struct CidSpectrum {
    std::vector<float> m_PowerDb;  // 512 bins, lowest frequency first
    float m_LowHz = 0.0f;
    float m_HighHz = 0.0f;
    int m_BinWidthHz = 0;
};

// The queue of events, filled by the acquisition's threads and emptied by the caller. At most 129
// events are held; further events are dropped, and the newest queued event then tells how many
// were lost so far.
class ZqCidEventQueue {
public:
    static constexpr int kLimit = 128;

    bool IsEmpty() const noexcept { return m_Size.load(std::memory_order_acquire) == 0; }
    std::shared_ptr<ZqCidEvent> Front() const;
    void Pop();
    void Push(std::shared_ptr<ZqCidEvent> event);
    int Size() const noexcept { return m_Size.load(std::memory_order_acquire); }
    int OverflowCount() const;

private:
    mutable XpCritSecLock m_Lock;
    std::deque<std::shared_ptr<ZqCidEvent>> m_Events;
    std::atomic<int> m_Size{0};
    int m_Overflows = 0;
};

}  // namespace Zqapi
