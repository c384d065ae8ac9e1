#include "Quillonview/inputs/RtpReorderBatch.h"

bool RtpReorderBatch::Insert(uint16_t sequence, std::vector<uint8_t> payload)
{
    return m_entries.emplace(sequence, std::move(payload)).second;
}

void RtpReorderBatch::Flush(const std::function<void(uint16_t, const std::vector<uint8_t>&)>& push)
{
    if (m_entries.empty())
        return;
    // Sequence numbers lie on a circle of 65536. The batch starts after the largest gap between
    // neighbours on that circle: for 65530..65535 and 0..3 the gap is between 3 and 65530, so
    // 65530 comes first and 0 follows 65535. Pushed by plain number, 0 to 3 would go before
    // 65530 and the stream's bytes would reach the analysis out of order at every wrap.
    auto start = m_entries.begin();
    uint32_t largestGap = 0;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        auto next = std::next(it);
        const uint32_t gap = next == m_entries.end()
                                 ? uint32_t{m_entries.begin()->first} + 65536 - it->first
                                 : uint32_t{next->first} - it->first;
        if (gap > largestGap) {
            largestGap = gap;
            start = next == m_entries.end() ? m_entries.begin() : next;
        }
    }
    auto it = start;
    do {
        push(it->first, it->second);
        if (++it == m_entries.end())
            it = m_entries.begin();
    } while (it != start);
    m_entries.clear();
}
