/*
 * Manages the storage of the element index: blocks before the last one are full, and the last
 * holds the rest of the capacity. Growing replaces blocks, so references to records must not be
 * kept across Reserve.
 */
#include "Quillonview/foundation/MarkupNodeIndex.h"

#include <algorithm>

namespace {

std::unique_ptr<MarkupNode[]> Reallocate(const std::unique_ptr<MarkupNode[]>& old, std::int32_t oldSize,
                                         std::int32_t newSize)
{
    auto block = std::make_unique<MarkupNode[]>(static_cast<std::size_t>(newSize));
    if (old)
        std::copy(old.get(), old.get() + std::min(oldSize, newSize), block.get());
    return block;
}

}  // namespace

// With capacity 70000, block 0 has 65536 records, block 1 has 4464 and block 2 has 0.
std::int32_t MarkupNodeIndex::BlockSize(std::int32_t block) const noexcept
{
    if (m_capacity == 0 || block < 0)
        return 0;
    const std::int32_t last = (m_capacity - 1) >> 16;
    if (block < last)
        return kBlockRecords;
    if (block == last)
        return m_capacity - last * kBlockRecords;
    return 0;
}

void MarkupNodeIndex::Reserve(std::int32_t count)
{
    if (count <= m_capacity)
        return;
    const std::int32_t last = m_capacity > 0 ? (m_capacity - 1) >> 16 : 0;
    std::int32_t need = (count - 1) >> 16;
    // With capacity 70000, a request for 200000 stops at 3 * 65536 = 196608, so callers must check
    // Capacity.
    if (need > last + 1) {
        need = last + 1;
        count = (last + 2) * kBlockRecords;
    }
    if (need >= static_cast<std::int32_t>(m_blocks.size()))
        m_blocks.resize(static_cast<std::size_t>(2 * need + 4));

    // The old last block must be filled up before another follows it.
    const std::int32_t lastSize = BlockSize(last);
    if (need > last && lastSize < kBlockRecords)
        m_blocks[last] = Reallocate(m_blocks[last], lastSize, kBlockRecords);

    const std::int32_t oldNeedSize = need == last ? lastSize : 0;
    m_blocks[need] = Reallocate(m_blocks[need], oldNeedSize, count - need * kBlockRecords);
    m_capacity = count;
}

void MarkupNodeIndex::Free() noexcept
{
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_capacity = 0;
}
