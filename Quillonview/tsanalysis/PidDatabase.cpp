#include "Quillonview/tsanalysis/PidDatabase.h"

PidDatabase::PidDatabase() : m_items(std::make_unique<std::array<PidItem, kPidCount>>())
{
    Reset();
}

void PidDatabase::Reset()
{
    const std::time_t now = std::time(nullptr);
    for (std::size_t i = 0; i < kPidCount; ++i) {
        PidItem& item = (*m_items)[i];
        item.pid.pid = static_cast<std::uint32_t>(i);
        item.pid.Reset();
        item.lastActivity = now;
        item.timedOut = false;
        item.timeout = -1;
    }
}
