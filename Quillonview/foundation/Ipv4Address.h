#pragma once
// IPv4 addresses as the signalling and alias code handle them: four bytes in network byte order,
// ready to compare with addresses read from packets.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using Ipv4Address = std::array<std::uint8_t, 4>;

// The address whose bytes are x (given in host byte order) in network byte order.
Ipv4Address MakeIpv4Address(std::uint32_t x) noexcept;

// The four bytes as one 32-bit value, still in network byte order, as socket addresses and the
// tuning record carry it.
inline std::uint32_t Ipv4AddressValue(const Ipv4Address& a) noexcept
{
    std::uint32_t value = 0;
    std::memcpy(&value, a.data(), 4);
    return value;
}

// Dotted decimal text of the address ("192.168.1.10") as 8-bit text.
inline std::string Ipv4DottedText(const Ipv4Address& a)
{
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

// Dotted decimal text of the address ("192.168.1.10"); empty if it cannot be formatted.
std::u16string IpAddressToString(const Ipv4Address& address);

// Bytes from dotted decimal numbers: each of the first four "."-separated parts sets one byte to
// the low 8 bits of its decimal value (leading blanks and a sign accepted, digits up to the first
// other character); bytes without a part stay 0. A part without digits, or beyond the 32-bit
// range, makes the whole address 0. "224.0.23.60" gives 224, 0, 23, 60.
Ipv4Address ParseDottedNumbers(std::u16string_view text) noexcept;
