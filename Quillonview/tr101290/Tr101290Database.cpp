/*
 * Keeps one slot per indicator, with the indicator number as its index, and sets a changed flag on
 * every recorded error or reset so that a reader can skip an unchanged table. Assign carries the
 * flag over with the slots. Nothing here takes a lock.
 */
#include "Quillonview/tr101290/Tr101290Database.h"

namespace Tr101290 {

void CTr101290Database::Reset()
{
    m_changed = true;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        m_entries[i].indicator = static_cast<std::uint32_t>(i);
        m_entries[i].errorCount = 0;
        m_entries[i].lastErrorTime = 0;
    }
}

void CTr101290Database::Reset(std::uint32_t indicator)
{
    if (indicator >= m_entries.size())
        return;
    Entry& e = m_entries[indicator];
    e.indicator = indicator;
    // The message is left as it was, so a count of 0, not an empty message, tells that there is no
    // error.
    e.errorCount = 0;
    e.lastErrorTime = 0;
    m_changed = true;
}

void CTr101290Database::ResetRequest(std::uint32_t number)
{
    if (number == kIndicatorCount)
        Reset();
    else
        Reset(number);
}

void CTr101290Database::Record(int indicator, std::u16string_view message, std::int64_t wallSeconds)
{
    // The sign is tested before the cast below, where -1 would turn into a huge index.
    if (indicator < 0 || indicator >= kIndicatorCount)
        return;
    Entry& e = m_entries[static_cast<std::size_t>(indicator)];
    e.lastErrorTime = wallSeconds;
    ++e.errorCount;
    e.lastMessage.assign(message);
    m_changed = true;
}

void CTr101290Database::Assign(const CTr101290Database& other)
{
    if (this == &other)
        return;
    m_changed = other.m_changed;
    m_entries = other.m_entries;
}

std::vector<std::pair<std::u16string, std::uint64_t>> CTr101290Database::ListCounts() const
{
    std::vector<std::pair<std::u16string, std::uint64_t>> list;
    list.reserve(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        list.emplace_back(IndicatorName(static_cast<int>(i)), m_entries[i].errorCount);
    return list;
}

} // namespace Tr101290
