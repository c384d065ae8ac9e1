/*
 * Tests the T2-MI selection against its limits and its lists, and repairs it by dropping entries
 * outside the limits before a new selection is made.
 */
#include "Quillonview/app/GuiParamsT2Mi.h"

#include <algorithm>

namespace {

bool PairInLimits(const std::pair<std::int32_t, std::int32_t>& p)
{
    // The unsigned cast lets one comparison reject negative values as well: -1 becomes 4294967295,
    // far above 8190.
    return std::uint32_t(p.first) <= 8190 && std::uint32_t(p.second) <= 5;
}

bool PlpInLimits(std::int32_t plp)
{
    return std::uint32_t(plp) <= 255;
}

}  // namespace

bool GuiParamsT2Mi::IsValid() const
{
    if (pids.empty() || plps.empty())
        return false;
    if (!std::all_of(pids.begin(), pids.end(), PairInLimits) || !std::all_of(plps.begin(), plps.end(), PlpInLimits))
        return false;
    return std::find(pids.begin(), pids.end(), std::make_pair(pid, bandwidth)) != pids.end() &&
           std::find(plps.begin(), plps.end(), plp) != plps.end();
}

void GuiParamsT2Mi::Normalise()
{
    if (IsValid())
        return;
    // Erasing comes first, so that the front pair taken below, when the selected one is gone, lies
    // within the limits.
    std::erase_if(pids, [](const auto& p) { return !PairInLimits(p); });
    if (pids.empty())
        pids.push_back({100, 4});
    const auto selected = std::make_pair(pid, bandwidth);
    if (!PairInLimits(selected) || std::find(pids.begin(), pids.end(), selected) == pids.end()) {
        pid = pids.front().first;
        bandwidth = pids.front().second;
    }
    std::erase_if(plps, [](std::int32_t p) { return !PlpInLimits(p); });
    if (plps.empty())
        plps.push_back(0);
    if (!PlpInLimits(plp) || std::find(plps.begin(), plps.end(), plp) == plps.end())
        plp = 0;
}
