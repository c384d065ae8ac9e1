#pragma once
// The ring buffer between the analyser, which writes the transport stream, and the FIFO filter's
// streaming thread, which reads it. It holds at most its capacity - 1 bytes; a write takes what
// fits and drops the rest, so the writer never waits. Every operation takes the FIFO's lock.

#include "platform/os/CriticalSection.h"

#include <cstdint>
#include <memory>

class CFifo {
public:
    CFifo() = default;
    virtual ~CFifo() = default;
    CFifo(const CFifo&) = delete;
    CFifo& operator=(const CFifo&) = delete;

    // Frees the old storage and allocates `size` bytes, empty (storage of 0 bytes takes nothing).
    // False when the storage cannot be allocated or the size is negative: the FIFO is then left
    // without storage.
    bool SetSize(std::int32_t size);
    // Stores up to `length` bytes: the count taken, 0 when full or for length 0, -1 without storage.
    std::int32_t Write(const std::uint8_t* data, std::int32_t length);
    // Takes up to `length` bytes: the count read, -1 without storage.
    std::int32_t Read(std::uint8_t* destination, std::int32_t length);
    // The bytes stored.
    std::int32_t GetCount();
    // Empties the FIFO.
    void Clear();
    std::int32_t Capacity();

private:
    std::int32_t CountLocked() const;

    std::unique_ptr<std::uint8_t[]> m_storage;
    std::uint8_t* m_write = nullptr;
    std::uint8_t* m_read = nullptr;
    std::int32_t m_capacity = 0;
    Platform::CriticalSection m_lock;
};
