#include "Quillonview/tsanalysis/PidDatabase.h"

// Default-initialised: the records' own initialisers and Reset fill them, with no zeroing pass first.
PidDatabase::PidDatabase() : m_items(new std::array<PidItem, kPidCount>)
{
    m_written.set();
    Reset();
}

void PidDatabase::Reset()
{
    // A record's reset is costly (its ES information is rebuilt); a stream uses a few PIDs.
    const std::time_t now = std::time(nullptr);
    for (std::size_t i = 0; i < kPidCount; ++i) {
        PidItem& item = (*m_items)[i];
        if (m_written[i]) {
            item.pid.pid = static_cast<std::uint32_t>(i);
            item.pid.Reset();
        }
        item.lastActivity = now;
        item.timedOut = false;
        item.timeout = -1;
    }
    m_written.reset();
}
