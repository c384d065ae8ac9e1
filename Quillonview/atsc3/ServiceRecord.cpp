#include "Quillonview/atsc3/ServiceRecord.h"

#include <algorithm>

namespace Atsc3 {

std::uint32_t StreamClassOfKind(std::uint32_t streamKind, std::uint32_t current) noexcept
{
    switch (streamKind) {
    case 4: case 8: case 9: case 10: case 11: case 12: case 13: case 16: case 17: case 18: case 19:
        return kStreamClassVideo;
    case 1: case 2: case 3: case 5: case 6: case 7: case 14: case 15:
        return kStreamClassAudio;
    case 21:
        return kStreamClassText;
    default:
        return current;
    }
}

std::vector<Service> GetSortedServices(const std::map<ServiceId, Service>& services)
{
    std::vector<Service> sorted;
    sorted.reserve(services.size());
    for (const auto& [id, service] : services)
        sorted.push_back(service);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Service& a, const Service& b) { return a.sltServiceId < b.sltServiceId; });
    return sorted;
}

}  // namespace Atsc3
