/*
 * Holds a stream of float samples in a queue of equal blocks, with one writer position and several
 * independent readers. Write fills blocks and appends new ones up to a limit; a reader takes a run
 * with GetReadPointer and then confirms it with Advance, which lets Compact recycle blocks that no
 * reader needs. Block indexes shift whenever blocks are dropped, so lasting positions are
 * absolute: m_Dropped plus block and offset. m_Lock guards all of this, and Compact and
 * FreeSpaceLocked expect their caller to hold it.
 */
#include "Zqapi/demod/CidSampleBuffer.h"

#include <algorithm>

namespace Zqapi {

CidSampleBuffer::CidSampleBuffer(int keepBehind) : m_KeepBehind(std::max(keepBehind, 0))
{
    AppendBlock();
}

CidSampleBuffer::~CidSampleBuffer()
{
    for (float* b : m_Blocks)
        delete[] b;
}

void CidSampleBuffer::AppendBlock()
{
    m_Blocks.push_back(new float[kBlockFloats]());
}

ZQAPI_RESULT CidSampleBuffer::AddReader(int& id, int position)
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    const std::int64_t written = std::int64_t{m_WriteBlock} * kBlockFloats + m_WriteOffset;
    // The position counts from the oldest block still held, not from the start of the stream.
    if (position < 0 || position > written)
        return ZQAPI_E_INVALID_ARG;
    Reader r;
    r.m_Block = position / kBlockFloats;
    r.m_Offset = position % kBlockFloats;
    if (r.m_Block > m_WriteBlock) {  // exactly at the end of a full write block
        r.m_Block = m_WriteBlock;
        r.m_Offset = kBlockFloats;
    }
    // The new id is one above the highest in use, so removing the highest reader frees its id for
    // the next one.
    id = m_Readers.empty() ? 0 : m_Readers.rbegin()->first + 1;
    m_Readers[id] = r;
    return ZQAPI_OK;
}

ZQAPI_RESULT CidSampleBuffer::AddReaderAbsolute(int& id, std::int64_t& position, int align)
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    const std::int64_t written = m_Dropped + std::int64_t{m_WriteBlock} * kBlockFloats + m_WriteOffset;
    if (position < 0 || position > written || align <= 0)
        return ZQAPI_E_INVALID_ARG;
    std::int64_t at = position;
    // A position already dropped moves forward by whole steps of align to the last such point not
    // past the write position, not to the oldest held sample. With position 2, align 4 and 15
    // written, it becomes 2 + 13 / 4 * 4 = 14.
    if (at < m_Dropped)
        at += (written - at) / align * align;
    if (at < m_Dropped)
        return ZQAPI_E_INVALID_ARG;
    // AddReader takes m_Lock again, so the lock has to be one that its owner can enter twice.
    const ZQAPI_RESULT r = AddReader(id, static_cast<int>(at - m_Dropped));
    if (r == ZQAPI_OK)
        position = at;
    return r;
}

ZQAPI_RESULT CidSampleBuffer::RemoveReader(int id)
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    if (m_Readers.erase(id) == 0)
        return ZQAPI_E_INVALID_ARG;
    // The removed reader may have been the one holding back old blocks.
    Compact();
    return ZQAPI_OK;
}

int CidSampleBuffer::TotalAvailable(const Reader& r) const
{
    return (m_WriteBlock - r.m_Block) * kBlockFloats + m_WriteOffset - r.m_Offset;
}

ZQAPI_RESULT CidSampleBuffer::GetAvailable(int id, int& contiguous, int& total)
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    auto it = m_Readers.find(id);
    if (it == m_Readers.end())
        return ZQAPI_E_INVALID_ARG;
    const Reader& r = it->second;
    // For a reader waiting at the end of a block the writer has left, this is 0 while total is
    // not, until GetReadPointer moves it on.
    contiguous = (r.m_Block == m_WriteBlock ? m_WriteOffset : kBlockFloats) - r.m_Offset;
    total = TotalAvailable(r);
    return ZQAPI_OK;
}

ZQAPI_RESULT CidSampleBuffer::GetReadPointer(int id, int& count, const float*& pointer)
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    auto it = m_Readers.find(id);
    if (it == m_Readers.end())
        return ZQAPI_E_INVALID_ARG;
    Reader& r = it->second;
    // A reader that emptied the write block stays at its end because no later block was in use.
    // Once the writer has moved on, the step to the next block happens here.
    if (r.m_Offset == kBlockFloats && r.m_Block < m_WriteBlock) {
        ++r.m_Block;
        r.m_Offset = 0;
    }
    count = (r.m_Block == m_WriteBlock ? m_WriteOffset : kBlockFloats) - r.m_Offset;
    if (count > 0) {
        // The pointer is used after the lock is released. Compact does not drop a reader's own
        // block, so it holds until this reader advances or is removed, or Reset frees the blocks.
        pointer = m_Blocks[static_cast<std::size_t>(r.m_Block)] + r.m_Offset;
        const std::int64_t at = m_Dropped + std::int64_t{r.m_Block} * kBlockFloats + r.m_Offset;
        // A run stops at the next gap so that it never joins samples from both sides. At position
        // 100 with gaps at 100 and 130, a count of 50 becomes 30; the gap at 100 itself does not
        // limit it.
        for (std::int64_t g : m_Gaps)
            if (g > at) {
                count = static_cast<int>(std::min<std::int64_t>(count, g - at));
                break;
            }
    }
    return ZQAPI_OK;
}

void CidSampleBuffer::MarkGap()
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    const std::int64_t at = m_Dropped + std::int64_t{m_WriteBlock} * kBlockFloats + m_WriteOffset;
    // Repeated marks with nothing written between them make one entry. Write positions only grow
    // between resets, so the list stays sorted, as the searches for the next gap need.
    if (m_Gaps.empty() || m_Gaps.back() != at)
        m_Gaps.push_back(at);
}

bool CidSampleBuffer::NextGap(std::int64_t position, std::int64_t& gap)
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    for (std::int64_t g : m_Gaps)
        if (g > position) {
            gap = g;
            return true;
        }
    return false;
}

std::int64_t CidSampleBuffer::ReaderPosition(int id)
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    auto it = m_Readers.find(id);
    if (it == m_Readers.end())
        return -1;
    return m_Dropped + std::int64_t{it->second.m_Block} * kBlockFloats + it->second.m_Offset;
}

ZQAPI_RESULT CidSampleBuffer::Advance(int id, int n)
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    auto it = m_Readers.find(id);
    if (it == m_Readers.end() || n < 0)
        return ZQAPI_E_INVALID_ARG;
    if (n == 0)
        return ZQAPI_OK;
    Reader& r = it->second;
    // One call cannot cross a block boundary; a longer run takes several rounds of GetReadPointer
    // and Advance.
    if (n > TotalAvailable(r) || r.m_Offset + n > kBlockFloats)
        return ZQAPI_E_INVALID_ARG;
    r.m_Offset += n;
    if (r.m_Offset == kBlockFloats && r.m_Block != m_WriteBlock) {
        ++r.m_Block;
        r.m_Offset = 0;
    }
    Compact();
    return ZQAPI_OK;
}

void CidSampleBuffer::FreeSpaceLocked(int& room, int& freeAllocated, int& freeTotal) const
{
    const int blocks = static_cast<int>(m_Blocks.size());
    room = kBlockFloats - m_WriteOffset;
    // Spare blocks behind the write block count in full: with three blocks and the first one full,
    // room is 0 and this is two blocks.
    freeAllocated = room + kBlockFloats * (blocks - m_WriteBlock - 1);
    freeTotal = freeAllocated;
    if (m_Keep)
        freeTotal += kBlockFloats * (kKeepLimit - blocks);
    else if (blocks < kSpareLimit)
        freeTotal += kBlockFloats * (kSpareLimit - blocks);
}

void CidSampleBuffer::GetFreeSpace(int& room, int& freeAllocated, int& freeTotal)
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    FreeSpaceLocked(room, freeAllocated, freeTotal);
}

template <class Convert>
ZQAPI_RESULT CidSampleBuffer::Write(int n, Convert&& convert)
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    if (n < 0 || n % 2 != 0)
        return ZQAPI_E_INVALID_ARG;
    int room = 0, freeAllocated = 0, freeTotal = 0;
    FreeSpaceLocked(room, freeAllocated, freeTotal);
    // Checked before anything is stored, so a write goes in whole or not at all.
    if (n > freeTotal)
        return ZQAPI_E_BUF_TOO_SMALL;
    if (n > freeAllocated) {
        // Rounds up to whole blocks: one float short adds one block, kBlockFloats + 1 short adds
        // two.
        const int add = (n - freeAllocated - 1) / kBlockFloats + 1;
        for (int i = 0; i < add; ++i)
            AppendBlock();
    }
    int done = 0;
    while (done < n) {
        // The writer moves on only when there is more to store, so between calls it may rest at
        // the end of a full block.
        if (m_WriteOffset == kBlockFloats) {
            ++m_WriteBlock;
            m_WriteOffset = 0;
        }
        const int part = std::min(n - done, kBlockFloats - m_WriteOffset);
        convert(m_Blocks[static_cast<std::size_t>(m_WriteBlock)] + m_WriteOffset, done, part);
        m_WriteOffset += part;
        done += part;
    }
    // In keep mode the writer moves the held span on too: no reader may be behind it.
    if (m_Keep)
        Compact();
    return ZQAPI_OK;
}

ZQAPI_RESULT CidSampleBuffer::WriteInt16(const std::int16_t* samples, int n)
{
    return Write(n, [samples](float* out, int from, int count) {
        // Maps -32768 to -1 and 16384 to 0.5; the largest input stays just below 1.
        for (int i = 0; i < count; ++i)
            out[i] = samples[from + i] / 32768.0f;
    });
}

ZQAPI_RESULT CidSampleBuffer::WriteFloat(const float* samples, int n)
{
    return Write(n, [samples](float* out, int from, int count) { std::copy(samples + from, samples + from + count, out); });
}

void CidSampleBuffer::Compact()
{
    // k is the number of leading blocks to drop. The write block and each reader's block stay:
    // with the writer in block 5, readers in 3 and 4 and m_KeepBehind 2, keep mode drops 3 - 2 =
    // 1.
    int k = m_WriteBlock;
    for (const auto& [id, r] : m_Readers)
        k = std::min(k, r.m_Block);
    if (m_Keep)
        k -= m_KeepBehind;
    if (k <= 0)
        return;
    for (int i = 0; i < k; ++i) {
        float* front = m_Blocks.front();
        m_Blocks.pop_front();
        // A recycled block goes to the back as a spare with its old samples in it; readers cannot
        // pass the write position, so these are overwritten before they are read.
        if (static_cast<int>(m_Blocks.size()) < kSpareLimit)
            m_Blocks.push_back(front);
        else
            delete[] front;
    }
    m_WriteBlock -= k;
    for (auto& [id, r] : m_Readers)
        r.m_Block -= k;
    // Grows by exactly what the block indexes lost, so absolute positions stay the same. A gap
    // right at the new start is kept.
    m_Dropped += std::int64_t{k} * kBlockFloats;
    while (!m_Gaps.empty() && m_Gaps.front() < m_Dropped)
        m_Gaps.pop_front();
}

void CidSampleBuffer::SetKeepMode(bool keep)
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    m_Keep = keep;
    AppendBlock();
    // Turning keep mode off releases the blocks held behind the readers at once, without waiting
    // for an Advance.
    Compact();
}

void CidSampleBuffer::Reset()
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    for (float* b : m_Blocks)
        delete[] b;
    m_Blocks.clear();
    // All reader ids and read pointers end here, and positions count from 0 again, so users must
    // add their readers anew.
    m_Readers.clear();
    m_Gaps.clear();
    m_Keep = true;
    AppendBlock();
    m_WriteBlock = 0;
    m_WriteOffset = 0;
    m_Dropped = 0;
}

bool CidSampleBuffer::KeepMode()
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    return m_Keep;
}

std::int64_t CidSampleBuffer::FirstPosition()
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    return m_Dropped;
}

std::int64_t CidSampleBuffer::WritePosition()
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    return m_Dropped + std::int64_t{m_WriteBlock} * kBlockFloats + m_WriteOffset;
}

int CidSampleBuffer::BlockCount()
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    // Includes the spare blocks after the write block.
    return static_cast<int>(m_Blocks.size());
}

}  // namespace Zqapi
