#include "Quillonview/foundation/LocalIpAdapterList.h"

#include "Quillonview/foundation/WideString.h"
#include "platform/os/NetInterfaces.h"

#include <new>

std::uint64_t MakeNicPortId(const std::string& adapterName, const std::uint8_t (&physicalAddress)[6])
{
    // The hash is 32 bits wide, so that shifted it fills bits 24 to 55 and leaves the flag bit free.
    std::uint32_t hash = 5381;
    for (unsigned char c : adapterName)
        hash = hash * 33 + c;
    std::uint64_t mac = 0;
    for (std::uint8_t byte : physicalAddress)
        mac = (mac << 8) | byte;
    return ((std::uint64_t(hash) << 24) ^ mac) | (std::uint64_t(1) << 62);
}

LocalIpAdapterList::~LocalIpAdapterList()
{
    Clear();
}

void LocalIpAdapterList::Clear()
{
    m_adapters.clear();
    m_addressTable.clear();
    m_adapterCount = 0;
    m_matchedAdapter = -1;
}

bool LocalIpAdapterList::Refresh()
{
    Clear();
    try {
        std::vector<Platform::NetInterface> interfaces;
        int error = 0;
        if (!Platform::ListNetInterfaces(interfaces, error))
            return false;
        m_adapters.reserve(interfaces.size());
        for (Platform::NetInterface& source : interfaces) {
            LocalIpAdapter adapter;
            adapter.name = std::move(source.name);
            adapter.index = source.index;
            adapter.physicalAddress = std::move(source.hardwareAddress);
            for (const Platform::NetIpv4Address& a : source.ipv4)
                adapter.addresses.push_back({a.address, a.netmask, a.broadcast, source.index});
            m_adapters.push_back(std::move(adapter));
        }
        m_adapterCount = static_cast<std::int32_t>(m_adapters.size());
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    }
    return ReadAddressTable();
}

bool LocalIpAdapterList::ReadAddressTable()
{
    m_addressTable.clear();
    try {
        std::vector<Platform::NetInterface> interfaces;
        int error = 0;
        if (Platform::ListNetInterfaces(interfaces, error)) {
            for (const Platform::NetInterface& source : interfaces)
                for (const Platform::NetIpv4Address& a : source.ipv4)
                    m_addressTable.push_back({a.address, a.netmask, a.broadcast, source.index});
        }
        m_addressTable.shrink_to_fit();
    } catch (const std::bad_alloc&) {
        m_addressTable.clear();
        return false;
    }
    return true;
}

bool LocalIpAdapterList::FindAdapterById(std::uint64_t id)
{
    m_matchedAdapter = -1;
    for (std::size_t i = 0; i < m_adapters.size(); ++i) {
        const LocalIpAdapter& adapter = m_adapters[i];
        if (adapter.physicalAddress.size() != 6)
            continue;
        std::uint8_t mac[6];
        for (int b = 0; b < 6; ++b)
            mac[b] = adapter.physicalAddress[b];
        if (MakeNicPortId(adapter.name, mac) == id) {
            m_matchedAdapter = static_cast<std::int32_t>(i);
            return true;
        }
    }
    return false;
}

const LocalIpAdapter* LocalIpAdapterList::GetMatchedAdapter() const
{
    return m_matchedAdapter < 0 ? nullptr : &m_adapters[static_cast<std::size_t>(m_matchedAdapter)];
}

std::u16string LocalIpAdapterList::GetMatchedAdapterName() const
{
    const LocalIpAdapter* adapter = GetMatchedAdapter();
    return adapter == nullptr ? std::u16string() : WideText::FromUtf8(adapter->name);
}
