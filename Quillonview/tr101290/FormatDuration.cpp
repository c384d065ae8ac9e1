#include "Quillonview/tr101290/FormatDuration.h"

#include <charconv>
#include <type_traits>

namespace Tr101290 {

namespace {

// A number as printf prints it ("%.Nf" for a double, "%d" for an integer) with the unit after it.
// The checker writes a duration into every error it reports, which on a bad stream is thousands
// of times a second: std::to_chars gives printf's digits without its cost.
template <typename Number>
std::u16string WithUnit(Number value, int precision, const char16_t* unit)
{
    char digits[48];
    std::to_chars_result end;
    if constexpr (std::is_floating_point_v<Number>)
        end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, precision);
    else
        end = std::to_chars(digits, digits + sizeof digits, value);
    std::u16string text(digits, end.ptr);
    text += unit;
    return text;
}

} // namespace

std::u16string FormatDuration(std::int64_t ns)
{
    const std::uint64_t magnitude = ns < 0 ? 0 - static_cast<std::uint64_t>(ns) : static_cast<std::uint64_t>(ns);
    if (magnitude >= 1'000'000'000)
        return WithUnit(static_cast<double>(ns) / 1e9, 2, u"s");
    if (magnitude >= 1'000'000)
        return WithUnit(static_cast<double>(ns) / 1e6, 1, u"ms");
    if (magnitude < 1000)
        return WithUnit(static_cast<int>(ns), 0, u"ns");
    return WithUnit(static_cast<long long>(ns / 1000), 0, u"us");
}

} // namespace Tr101290
