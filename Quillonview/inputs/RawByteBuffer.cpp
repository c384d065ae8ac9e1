#include "Quillonview/inputs/RawByteBuffer.h"

#include "Quillonview/inputs/ZqExc.h"

#include <algorithm>
#include <cstring>
#include <new>

RawByteBuffer::RawByteBuffer(uint32_t size)
{
    // Left uninitialised: a 64 MiB ring costs no page until the writer reaches it.
    m_base.reset(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
    m_size = m_base ? size : 0;
    if (m_size == 0)
        m_base.reset();
}

RawByteBuffer::~RawByteBuffer() = default;

uint32_t RawByteBuffer::Advance(uint32_t offset, uint32_t n) const
{
    uint64_t next = static_cast<uint64_t>(offset) + n;
    return static_cast<uint32_t>(next % m_size);
}

uint32_t RawByteBuffer::GetUsed1() const
{
    return Used(m_read1.load(std::memory_order_relaxed), m_write.load(std::memory_order_acquire));
}

uint32_t RawByteBuffer::GetUsed2() const
{
    return Used(m_read2.load(std::memory_order_relaxed), m_write.load(std::memory_order_acquire));
}

uint32_t RawByteBuffer::GetFree() const
{
    if (m_size == 0)
        return 0;
    const uint32_t write = m_write.load(std::memory_order_relaxed);
    const uint32_t used = std::max(Used(m_read1.load(std::memory_order_acquire), write),
                                   Used(m_read2.load(std::memory_order_acquire), write));
    return used >= m_size ? 0 : m_size - used - 1;
}

RawByteBuffer::Position RawByteBuffer::AdvanceWrite(uint32_t n)
{
    if (n > GetFree())
        throw ZqExc(0, u"Buffer overflow");
    const uint32_t next = Advance(m_write.load(std::memory_order_relaxed), n);
    // Release: the bytes copied before this call are visible to a reader that sees the point.
    m_write.store(next, std::memory_order_release);
    m_writeCount.store(m_writeCount.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    m_writeSignal.Fire();
    return At(next);
}

RawByteBuffer::Position RawByteBuffer::AdvanceRead1(uint32_t n)
{
    if (GetUsed1() < n)
        throw ZqExc(0, u"Buffer underflow on read point 1");
    const uint32_t next = Advance(m_read1.load(std::memory_order_relaxed), n);
    // Release: the reader is done with the bytes before the writer may overwrite them.
    m_read1.store(next, std::memory_order_release);
    return At(next);
}

RawByteBuffer::Position RawByteBuffer::AdvanceRead2(uint32_t n)
{
    if (GetUsed2() < n)
        throw ZqExc(0, u"Buffer underflow on read point 2");
    const uint32_t next = Advance(m_read2.load(std::memory_order_relaxed), n);
    m_read2.store(next, std::memory_order_release);
    return At(next);
}

void RawByteBuffer::Write(const uint8_t* data, uint32_t n)
{
    if (n > GetFree())
        throw ZqExc(0, u"Buffer overflow");
    CopyIn(WritePoint(), data, n);
    AdvanceWrite(n);
}

void RawByteBuffer::Reset()
{
    m_write.store(0, std::memory_order_release);
    m_read1.store(0, std::memory_order_release);
    m_read2.store(0, std::memory_order_release);
    m_writeCount.store(0, std::memory_order_relaxed);
}

void RawByteBuffer::CopyOut(const Position& from, uint8_t* out, size_t n)
{
    const size_t first = std::min(n, from.ToEnd());
    if (first > 0)
        std::memcpy(out, from.pos, first);
    if (n > first)
        std::memcpy(out + first, from.begin, n - first);
}

void RawByteBuffer::CopyIn(const Position& to, const uint8_t* data, size_t n)
{
    const size_t first = std::min(n, to.ToEnd());
    if (first > 0)
        std::memcpy(to.pos, data, first);
    if (n > first)
        std::memcpy(to.begin, data + first, n - first);
}
