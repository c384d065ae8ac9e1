/*
 * Implements the ring over one heap block with a write and a read pointer. Write advances the
 * first and Read the second, each wrapping to the start of the block, and the distance between
 * them gives the fill level. Equal pointers mean empty, so one byte stays unused to tell full from
 * empty.
 */
#include "filters/ZqFifoFilter/Fifo.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

bool CFifo::SetSize(std::int32_t size)
{
    std::lock_guard lock(m_lock);
    // The old storage goes first, so that the two are never held together.
    m_storage.reset();
    // Pointers and capacity are cleared before either failure return, so a failed resize leaves a
    // consistent FIFO whose Write and Read answer -1.
    m_write = m_read = nullptr;
    m_capacity = 0;
    if (size < 0)
        return false;
    m_storage.reset(new (std::nothrow) std::uint8_t[std::size_t(size)]);
    if (!m_storage)
        return false;
    m_capacity = size;
    m_write = m_read = m_storage.get();
    return true;
}

// The caller holds m_lock. A negative difference means the writer has wrapped: with capacity 10,
// write at 2 and read at 7, -5 + 10 gives 5 bytes.
std::int32_t CFifo::CountLocked() const
{
    const std::int32_t difference = std::int32_t(m_write - m_read);
    return difference >= 0 ? difference : difference + m_capacity;
}

std::int32_t CFifo::Write(const std::uint8_t* data, std::int32_t length)
{
    std::lock_guard lock(m_lock);
    if (!m_storage)
        return -1;
    if (length <= 0)
        return 0;
    const std::int32_t free = m_capacity - 1 - CountLocked();
    if (free <= 0)
        return 0;
    const std::int32_t n = std::min(free, length);
    const std::int32_t tail = std::int32_t(m_storage.get() + m_capacity - m_write);
    // Reaching the end exactly takes the else branch, so the pointer never rests past the block.
    // Capacity 10, write at 8, n = 5: two bytes go to the end, three to the start, and write
    // becomes 3.
    if (n < tail) {
        std::memcpy(m_write, data, std::size_t(n));
        m_write += n;
    } else {
        std::memcpy(m_write, data, std::size_t(tail));
        m_write = m_storage.get();
        if (n > tail)
            std::memcpy(m_write, data + tail, std::size_t(n - tail));
        m_write += n - tail;
    }
    return n;
}

std::int32_t CFifo::Read(std::uint8_t* destination, std::int32_t length)
{
    std::lock_guard lock(m_lock);
    if (!m_storage)
        return -1;
    if (length <= 0)
        return 0;
    const std::int32_t n = std::min(CountLocked(), length);
    const std::int32_t tail = std::int32_t(m_storage.get() + m_capacity - m_read);
    if (n < tail) {
        std::memcpy(destination, m_read, std::size_t(n));
        m_read += n;
    } else {
        std::memcpy(destination, m_read, std::size_t(tail));
        m_read = m_storage.get();
        if (n > tail)
            std::memcpy(destination + tail, m_read, std::size_t(n - tail));
        m_read += n - tail;
    }
    return n;
}

std::int32_t CFifo::GetCount()
{
    std::lock_guard lock(m_lock);
    return m_storage ? CountLocked() : 0;
}

void CFifo::Clear()
{
    std::lock_guard lock(m_lock);
    m_write = m_read = m_storage.get();
}

std::int32_t CFifo::Capacity()
{
    std::lock_guard lock(m_lock);
    return m_capacity;
}
