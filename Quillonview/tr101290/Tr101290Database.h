#pragma once
// The result table of the monitor: per indicator how many errors were reported, when the last
// one was and its message. The checker writes it on the processing thread; a copy travels to the
// document with the snapshots, carried only when the changed flag is set.

#include "Quillonview/tr101290/Indicators.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Tr101290 {

class CTr101290Database {
public:
    struct Entry {
        std::uint32_t indicator = 0;
        std::uint64_t errorCount = 0;
        // Wall clock, seconds since 1970; 0 when there was none.
        std::int64_t lastErrorTime = 0;
        std::u16string lastMessage;
    };

    CTr101290Database() { Reset(); }
    CTr101290Database(const CTr101290Database& other) { Assign(other); }
    CTr101290Database& operator=(const CTr101290Database& other)
    {
        Assign(other);
        return *this;
    }

    // Every count and time to 0, numbers to their index, changed set; messages stay.
    void Reset();
    // One entry (0-26) likewise; larger numbers do nothing.
    void Reset(std::uint32_t indicator);
    // The reset request of the list: 27 resets everything, 0-26 one entry, larger nothing.
    void ResetRequest(std::uint32_t number);
    // Counts one error of indicator 0-26 at the given wall-clock time.
    void Record(int indicator, std::u16string_view message, std::int64_t wallSeconds);
    // Copies the flag and all entries of another database (nothing when it is this one).
    void Assign(const CTr101290Database& other);

    const Entry& GetEntry(int indicator) const { return m_entries[static_cast<std::size_t>(indicator)]; }
    std::uint64_t GetCount(int indicator) const { return GetEntry(indicator).errorCount; }

    // Indicator names with their counts, in number order: what a dump of the analysis lists.
    std::vector<std::pair<std::u16string, std::uint64_t>> ListCounts() const;

    bool m_changed = true;

private:
    std::array<Entry, kIndicatorCount> m_entries;
};

} // namespace Tr101290
