#pragma once
// A snapshot of the machine's network adapters and IPv4 address table, and the lookup of the
// adapter behind a network port of the device library by the port's identifier.
//
// The records are read from the operating system's interface list rather than kept as the raw
// buffers of the original platform, so there is one record layout and one remembered match.
// Adapters are named by their kernel interface name.

#include "Quillonview/foundation/Ipv4Address.h"

#include <cstdint>
#include <string>
#include <vector>

// The identifier under which the device library's network-card layer knows a local port: the
// 32-bit djb2 hash of the adapter name shifted left by 24 bits, exclusive-or the 48-bit physical address
// (first byte most significant), with bit 62 set.
std::uint64_t MakeNicPortId(const std::string& adapterName, const std::uint8_t (&physicalAddress)[6]);

// One IPv4 address of the machine, as a row of the address table.
struct LocalIpAddress {
    Ipv4Address address{};
    Ipv4Address mask{};
    Ipv4Address broadcast{};          // zero when the interface has none
    std::uint32_t interfaceIndex = 0;
};

struct LocalIpAdapter {
    std::string name;                          // "eth0"
    std::uint32_t index = 0;                   // interface index
    std::vector<std::uint8_t> physicalAddress; // 6 bytes for Ethernet, empty when none
    std::vector<LocalIpAddress> addresses;     // its IPv4 addresses
};

class LocalIpAdapterList {
public:
    LocalIpAdapterList() = default;
    ~LocalIpAdapterList();

    // Reads the adapters and the address table anew. False (and an empty list) when the adapters
    // cannot be read or memory runs out.
    bool Refresh();
    // Reads the IPv4 address table anew; a table that cannot be read becomes empty. False only
    // when memory runs out.
    bool ReadAddressTable();
    // Empties both lists and forgets the match.
    void Clear();

    // Finds the first adapter with a 6-byte physical address whose port identifier equals id and
    // remembers it; false (and no match) otherwise.
    bool FindAdapterById(std::uint64_t id);
    // The matched adapter's name, empty when nothing is matched.
    std::u16string GetMatchedAdapterName() const;
    const LocalIpAdapter* GetMatchedAdapter() const;

    const std::vector<LocalIpAdapter>& GetAdapters() const { return m_adapters; }
    const std::vector<LocalIpAddress>& GetAddressTable() const { return m_addressTable; }
    std::int32_t GetAdapterCount() const { return m_adapterCount; }

private:
    std::vector<LocalIpAdapter> m_adapters;
    std::vector<LocalIpAddress> m_addressTable;
    std::int32_t m_adapterCount = 0;
    std::int32_t m_matchedAdapter = -1;  // index into m_adapters, -1 none
};
