#pragma once
// RdsState: the RDS data the software demodulation of FM signals has decoded so far, updated on
// the demodulation side and read on the API side under its own lock, a critical section of the
// OS layer (re-entrant for the thread that holds it). The stand-in kit has no FM demodulator, so
// nothing ever fills it: it is the state record and its set-up only.

#include <cstdint>
#include <string>
#include <vector>

#include "Zqapi/os/IXpSync.h"

namespace Zqapi {

class RdsState {
public:
    struct Item {
        std::uint32_t m_Group = 0;  // the group counter at arrival
        std::int64_t m_Value = 0;
    };
    struct TextItem {
        std::uint32_t m_Group = 0;
        std::u16string m_Text;
    };

    // Creates and initialises the lock (std::bad_alloc when the OS layer has no memory for it),
    // then sets the record up holding it.
    RdsState();
    // Closes and deletes the lock; the lists and the name go after it.
    ~RdsState();
    RdsState(const RdsState&) = delete;
    RdsState& operator=(const RdsState&) = delete;

    // Every access holds the lock; the accessor copies under it.
    template <class F>
    auto With(F&& f)
    {
        const CritSecAutoLock held(m_Lock);
        return f(*this);
    }

    // The record's lock, for a caller that holds it over several accesses.
    IXpCritSec& Lock() noexcept { return *m_Lock; }

    std::uint32_t m_GroupCounter;
    std::int32_t m_Pi;
    std::int32_t m_PiExtra;
    std::int64_t m_Value1;
    std::int64_t m_Value2;
    std::int32_t m_PsForPi;
    std::u16string m_ProgramServiceName;
    std::vector<Item> m_Lists[4];
    std::vector<TextItem> m_TextLists[2];

private:
    IXpCritSec* m_Lock;
};

}  // namespace Zqapi
