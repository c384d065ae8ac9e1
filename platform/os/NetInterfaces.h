#pragma once
// The machine's network interfaces as the adapter lists of the analyzer need them: name, index,
// hardware address and IPv4 addresses, read with getifaddrs.
//
// What it cannot do: there are no adapter GUIDs, friendly names, gateways, DNS or WINS servers,
// and no IPv6 addresses; an interface is named by its kernel name ("eth0"). An IPv4 address on an
// alias label ("eth0:1") belongs to the interface the label is on.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

struct NetIpv4Address {
    std::array<std::uint8_t, 4> address{};    // network byte order
    std::array<std::uint8_t, 4> netmask{};
    std::array<std::uint8_t, 4> broadcast{};  // all zero when the interface has none
};

struct NetInterface {
    std::string name;                          // kernel name, "eth0"
    std::uint32_t index = 0;                   // interface index, 0 when unknown
    std::vector<std::uint8_t> hardwareAddress; // 6 bytes for Ethernet, empty when none
    std::vector<NetIpv4Address> ipv4;          // in the order the kernel lists them
};

// Reads every interface, in interface-index order. On failure returns false with errno's value
// in `error` and leaves `out` empty.
bool ListNetInterfaces(std::vector<NetInterface>& out, int& error);

}  // namespace Platform
