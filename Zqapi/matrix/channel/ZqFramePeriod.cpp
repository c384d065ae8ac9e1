#include "Zqapi/matrix/channel/ZqFramePeriod.h"

#include <algorithm>

namespace Zqapi {

void ZqFramePeriod::OnCount(std::int64_t count, std::int64_t nowUs) noexcept
{
    const bool firstOfStart = !m_Seen;
    m_Seen = true;
    if (firstOfStart && m_First == FirstCount::MayHaveStood)
        return;
    // No time between two counts tells no period: the later one starts the run again, as a count
    // that stands or goes back does.
    if (m_FirstUs == kUnknown || count <= m_FirstCount || nowUs <= m_FirstUs) {
        m_FirstUs = nowUs;
        m_FirstCount = count;
        return;
    }
    // At least a microsecond: a period of 0 would read as none measured.
    const std::int64_t period = (nowUs - m_FirstUs) / (count - m_FirstCount);
    m_PeriodUs = std::max({period, m_FloorUs, std::int64_t{1}});
}

std::int32_t ZqFramePeriod::Stretch(std::int32_t timeoutMs, std::int64_t nominalNs) const noexcept
{
    if (timeoutMs <= 0)
        return timeoutMs;
    const std::int32_t longest = std::max(timeoutMs, m_MaxTimeoutMs);
    if (m_PeriodUs <= 0)
        return m_Seen ? longest : timeoutMs;
    if (nominalNs <= 0)
        return timeoutMs;
    const double stretched = double(timeoutMs) * double(m_PeriodUs) * 1000.0 / double(nominalNs);
    return std::int32_t(std::clamp(stretched, double(timeoutMs), double(longest)));
}

}  // namespace Zqapi
