#pragma once
// The data side of the ST 2110 receive FIFO: the packet records of a card's network pipe turned
// into frames. St2110::VideoRx assembles ST 2110-20 video (RFC 4175 payload, progressive frames
// or interlaced fields) whose geometry it learns from the stream; St2110::AudioRx makes one frame
// of each ST 2110-30 packet. Frames come from a pool and go to the frame callback; every anomaly
// only moves a counter. One thread (the FIFO's receive worker) runs the packet handling; the pool
// and the queue have locks of their own for the application's side.
//
// Packet record (little-endian; written by the card): bytes 0-1 the marker 0xEEEE, byte 2 the
// record length in 8-byte units, bits 24-34 of the first 64-bit word the packet length (the
// packet's last byte at record offset packet length + 13), byte 5 the UDP header's offset in
// 4-byte units, bytes 8-15 the receive time (seconds in the upper 32 bits, nanoseconds in the
// lower), the packet from byte 16.

#include "Zqapi/public/ZqAvFrame.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace AvFifo {

// Frames made for one data interface, recycled last in, first out.
class FramePool {
public:
    // Low 32 bits: the alignment of frame data (a power of two); high 32 bits: extra bytes.
    explicit FramePool(std::uint64_t alignment) : m_alignment(alignment) {}
    FrameImpl* Alloc(std::int64_t length);
    void Release(FrameImpl* frame);
    // Frees every frame, also those the application still holds.
    void Clear();
    std::size_t FreeCount() const;

private:
    std::uint64_t m_alignment;
    std::vector<std::unique_ptr<FrameImpl>> m_frames;
    std::vector<FrameImpl*> m_free;
    mutable std::mutex m_mutex;
};

// Completed frames waiting for the application.
class FrameQueue {
public:
    // False when the queue holds its maximum of frames (a negative maximum sets no limit), or
    // when the frame's buffer would take the buffers queued past their maximum of bytes (the
    // first frame of an empty queue is always taken).
    bool Push(FrameImpl* frame);
    FrameImpl* Pop();  // the caller checks that it is not empty
    std::int32_t Size() const;
    bool IsEmpty() const;
    void Clear();
    void SetMaxSize(std::int32_t n);
    // Negative: no limit (the default).
    void SetMaxBytes(std::int64_t n);

private:
    std::int32_t m_max = 4;
    std::int64_t m_maxBytes = -1;
    std::int64_t m_bytes = 0;  // of the buffers queued
    std::deque<FrameImpl*> m_frames;
    mutable std::mutex m_mutex;
};

// A record that holds at most the largest record the card writes.
inline constexpr std::int32_t kSt2110MaxRecord = 2040;

class RxDataInterface {
public:
    using FrameCallback = std::function<bool(FrameImpl*)>;
    explicit RxDataInterface(std::uint64_t alignment) : m_pool(alignment) {}
    virtual ~RxDataInterface();
    RxDataInterface(const RxDataInterface&) = delete;
    RxDataInterface& operator=(const RxDataInterface&) = delete;

    virtual void GetPipeConfig(std::int32_t& pipeType, std::int32_t& pipeKind) const = 0;
    virtual std::int32_t GetSharedBufferSize() const = 0;
    // One packet record of `length` bytes (at least the record header's claim is checked).
    virtual void ProcessPacket(const std::uint8_t* record, std::int32_t length) = 0;
    void SetFrameCallback(FrameCallback callback) { m_callback = std::move(callback); }
    virtual bool GetExtraDstPorts(std::int32_t& port2, std::int32_t& port3) const;
    virtual void OnStop() {}

    // Empties the pool and forgets the frame being assembled.
    virtual void ClearFrames();
    void ReturnFrame(FrameImpl* frame) { m_pool.Release(frame); }
    RxStatistics GetStatistics() const;
    void ResetCounters();
    // A resynchronisation of the ring the worker met.
    void CountResync() { Bump(6); }

protected:
    FrameImpl* AllocFrame(std::int64_t length);
    void Bump(int counter) { m_counters[counter].fetch_add(1, std::memory_order_relaxed); }
    // Counts the frame delivered and hands it on; a refused frame goes back to the pool.
    void Deliver(FrameImpl* frame);

    FramePool m_pool;
    FrameImpl* m_assembling = nullptr;

private:
    FrameCallback m_callback;
    std::atomic<std::uint32_t> m_counters[7] = {};
};

// One pass over the records waiting in a pipe's ring from `offset` (`available` bytes): each
// whole record is handed to the data interface (in place, or put together in `scratch` when it
// wraps at the ring's end); an exception from a record drops that record only. Returns the bytes
// handled, or -1 at a record without a valid start marker (the caller skips what the card wrote).
std::int32_t DrainRecords(const std::uint8_t* ring, std::int32_t ringSize, std::int32_t offset, std::int32_t available,
                          std::uint8_t (&scratch)[kSt2110MaxRecord + 8], RxDataInterface& data);

}  // namespace AvFifo

namespace St2110 {

class AudioRx : public AvFifo::RxDataInterface {
public:
    AudioRx(const AudioPars& pars, std::uint64_t alignment) : RxDataInterface(alignment), m_pars(pars) {}
    void GetPipeConfig(std::int32_t& pipeType, std::int32_t& pipeKind) const override;
    std::int32_t GetSharedBufferSize() const override { return 4000000; }
    void ProcessPacket(const std::uint8_t* record, std::int32_t length) override;
    const AudioPars& Pars() const noexcept { return m_pars; }

private:
    AudioPars m_pars;
};

class VideoRx : public AvFifo::RxDataInterface {
public:
    VideoRx(const VideoPars& pars, std::uint64_t alignment) : RxDataInterface(alignment), m_format(pars.m_OutputFormat)
    {
    }
    void GetPipeConfig(std::int32_t& pipeType, std::int32_t& pipeKind) const override;
    std::int32_t GetSharedBufferSize() const override { return 0x4000000; }
    void ProcessPacket(const std::uint8_t* record, std::int32_t length) override;
    void ClearFrames() override;
    // The largest frame the geometry learned may ask for; a larger one resets it.
    static constexpr std::int64_t kMaxFrameBytes = kMaxVideoFrameBytes;

private:
    struct Descriptor {
        std::int32_t m_Length;
        bool m_SecondField;
        std::int32_t m_Line;
        std::int32_t m_Offset;
    };
    void GeometryReset();
    void CopySamples(const std::uint8_t* source, std::int32_t length);

    std::int32_t m_format;
    std::int64_t m_frameSize = -1;
    std::int64_t m_measuredSize = -1;
    std::int32_t m_measuredLines = -1;
    bool m_interlaced = false;
    bool m_lineStepTwo = false;
    std::uint32_t m_lastSequence = 0;
    std::int64_t m_lineBytes = -1;
    std::int64_t m_writeOffset = -1;
    std::int64_t m_inputBytes = 0;  // of the frame being assembled, as they came
    std::int32_t m_lineCount = -1;
    std::int32_t m_previousLineCount = -1;
    bool m_learning = true;
};

}  // namespace St2110
