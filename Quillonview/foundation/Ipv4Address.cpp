#include "Quillonview/foundation/Ipv4Address.h"

#include "Quillonview/foundation/WideString.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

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
        // The standard decimal conversion: blanks, a sign, digits up to the first other character.
        const WideText::ParsedNumber<std::int32_t> part = WideText::ParseInt32(text.substr(start, dot - start));
        if (!part.valid || part.overflow) {
            return Ipv4Address{};
        }
        result[index] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(part.value) & 0xFFu);
        start = dot + 1;
    }
    return result;
}
