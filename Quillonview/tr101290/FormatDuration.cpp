#include "Quillonview/tr101290/FormatDuration.h"

#include "Quillonview/foundation/WideFormat.h"

namespace Tr101290 {

std::u16string FormatDuration(std::int64_t ns)
{
    const std::uint64_t magnitude = ns < 0 ? 0 - static_cast<std::uint64_t>(ns) : static_cast<std::uint64_t>(ns);
    if (magnitude >= 1'000'000'000)
        return FormatWide(u"%.2fs", static_cast<double>(ns) / 1e9);
    if (magnitude >= 1'000'000)
        return FormatWide(u"%.1fms", static_cast<double>(ns) / 1e6);
    if (magnitude < 1000)
        return FormatWide(u"%dns", static_cast<int>(ns));
    return FormatWide(u"%I64dus", static_cast<long long>(ns / 1000));
}

} // namespace Tr101290
