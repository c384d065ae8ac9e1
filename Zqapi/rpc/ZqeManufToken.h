#pragma once
// The request token of the manufacturing service: every request after the attach carries, in
// place of the device id, a fixed permutation of 32 bits: the device id's low 16 bits (bits
// 0-15), a sub-value's low 8 bits (16-23) and a call counter's low 8 bits (24-31). Output bit i is
// input bit permutation[i]. Shared by the client and the simulated devices.
//
// Neither the key (the device's address) nor this permutation is a secret or a protection: they
// only keep a stray request from changing a device. Both are settings of the session, with these
// values as the defaults.

#include <array>
#include <cstdint>

namespace Zqapi {

using ZqeTokenPermutation = std::array<std::uint8_t, 32>;

constexpr ZqeTokenPermutation ZqeDefaultTokenPermutation()
{
    ZqeTokenPermutation p{};
    for (int i = 0; i < 32; i++) p[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 7 + 3) % 32);
    return p;
}

constexpr std::uint32_t ZqeManufTokenInput(std::uint32_t deviceId, std::uint32_t sub, std::uint32_t counter)
{
    return (deviceId & 0xFFFFu) | ((sub & 0xFFu) << 16) | ((counter & 0xFFu) << 24);
}

constexpr std::uint32_t ZqeManufToken(std::uint32_t input, const ZqeTokenPermutation& p = ZqeDefaultTokenPermutation())
{
    std::uint32_t token = 0;
    for (int i = 0; i < 32; i++)
        if ((input >> p[static_cast<std::size_t>(i)]) & 1u) token |= 1u << i;
    return token;
}

// The inverse, as a device reads a token.
constexpr std::uint32_t ZqeManufTokenDecode(std::uint32_t token, const ZqeTokenPermutation& p = ZqeDefaultTokenPermutation())
{
    std::uint32_t input = 0;
    for (int i = 0; i < 32; i++)
        if ((token >> i) & 1u) input |= 1u << p[static_cast<std::size_t>(i)];
    return input;
}

// The key of the attach: the four address octets as one value, the first in the lowest byte.
constexpr std::uint32_t ZqeManufKey(const std::uint8_t ip[4])
{
    return static_cast<std::uint32_t>(ip[0]) | (static_cast<std::uint32_t>(ip[1]) << 8) |
           (static_cast<std::uint32_t>(ip[2]) << 16) | (static_cast<std::uint32_t>(ip[3]) << 24);
}

}  // namespace Zqapi
