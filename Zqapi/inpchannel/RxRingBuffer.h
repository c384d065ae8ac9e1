#pragma once
// RxRingBuffer: the byte FIFO between one producer (a receive worker that converts or copies what
// arrived) and one consumer (the channel's Read). No lock: each side owns one position and
// publishes it only after its bytes are copied. The producer always leaves 4 bytes free, so a
// full ring never looks empty. Packet boundaries are the producer's business.

#include <atomic>
#include <cstdint>

namespace Zqapi {

class RxRingBuffer {
public:
    RxRingBuffer() = default;
    ~RxRingBuffer();
    RxRingBuffer(const RxRingBuffer&) = delete;
    RxRingBuffer& operator=(const RxRingBuffer&) = delete;

    // A ring of `size` bytes on a 4096-byte boundary, empty; false (and no ring) when the memory
    // cannot be had or the size is below 8.
    bool Allocate(std::int32_t size);
    bool IsAllocated() const noexcept { return m_start != nullptr; }
    std::int32_t Size() const noexcept { return m_size; }

    // Bytes waiting to be read.
    std::int32_t GetLoad() const noexcept;
    // Bytes that a write can take now: size - load - 4.
    std::int32_t GetFreeSpace() const noexcept;
    // Copies as much of the source as fits and returns how many bytes it took; the caller learns
    // of every byte that did not fit. Producer side only.
    std::int32_t Write(const std::uint8_t* src, std::int32_t n) noexcept;
    // Copies n bytes out; n must not exceed the load (ZqFailed-free: the caller checks the load).
    // Returns the bytes copied, which is less than n only when n exceeded the load. Consumer side.
    std::int32_t Read(std::uint8_t* dst, std::int32_t n) noexcept;
    // Empties the ring; only while the producer cannot run.
    void Clear() noexcept;

    // The start of the ring (tests).
    const std::uint8_t* Start() const noexcept { return m_start; }

private:
    static std::int32_t LoadOf(std::int32_t read, std::int32_t write, std::int32_t size) noexcept
    {
        return write >= read ? write - read : size + write - read;
    }

    std::uint8_t* m_start = nullptr;
    std::int32_t m_size = 0;
    // Offsets from the start; the consumer owns the read position, the producer the write one.
    std::atomic<std::int32_t> m_read{0};
    std::atomic<std::int32_t> m_write{0};
};

}  // namespace Zqapi
