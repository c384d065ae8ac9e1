#include "Quillonview/foundation/Ipv4Address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <optional>

Ipv4Address MakeIpv4Address(std::uint32_t x) noexcept
{
    return {static_cast<std::uint8_t>(x >> 24), static_cast<std::uint8_t>(x >> 16),
            static_cast<std::uint8_t>(x >> 8), static_cast<std::uint8_t>(x)};
}

std::u16string IpAddressToString(const Ipv4Address& address)
{
    in_addr addr{};
    std::memcpy(&addr.s_addr, address.data(), address.size());
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &addr, text, sizeof text) == nullptr) {
        return {};
    }
    return std::u16string(text, text + std::strlen(text));
}

namespace {

bool IsBlank(char16_t c) noexcept
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// The standard decimal conversion: blanks, an optional sign, then digits up to the first other
// character. Nothing when there are no digits or the value leaves the 32-bit range.
std::optional<std::int32_t> ParseDecimalPart(std::u16string_view part) noexcept
{
    std::size_t i = 0;
    while (i < part.size() && IsBlank(part[i])) {
        ++i;
    }
    bool negative = false;
    if (i < part.size() && (part[i] == u'+' || part[i] == u'-')) {
        negative = part[i] == u'-';
        ++i;
    }
    std::int64_t value = 0;
    bool anyDigit = false;
    for (; i < part.size() && part[i] >= u'0' && part[i] <= u'9'; ++i) {
        anyDigit = true;
        value = value * 10 + (part[i] - u'0');
        if (value > std::int64_t{INT32_MAX} + 1) {
            return std::nullopt;
        }
    }
    if (!anyDigit) {
        return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX || value < INT32_MIN) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

Ipv4Address ParseDottedNumbers(std::u16string_view text) noexcept
{
    Ipv4Address result{};
    std::size_t start = 0;
    // A trailing "." ends the last part without starting an empty one.
    for (std::size_t index = 0; index < result.size() && start < text.size(); ++index) {
        std::size_t dot = text.find(u'.', start);
        if (dot == std::u16string_view::npos) {
            dot = text.size();
        }
        const std::optional<std::int32_t> value = ParseDecimalPart(text.substr(start, dot - start));
        if (!value) {
            return Ipv4Address{};
        }
        result[index] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(*value) & 0xFFu);
        start = dot + 1;
    }
    return result;
}
