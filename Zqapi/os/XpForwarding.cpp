// The factory's forwarding operations to its log and network queries.
#include "Zqapi/os/Xp.h"

namespace Zqapi {

void Xp::LogOutput(const char* text)
{
    if (m_log != nullptr) m_log->Output(text);
}

ZQAPI_RESULT Xp::NetGetAdapterAddress(const std::uint8_t* mac, const std::int32_t* vlanId, int type,
                                      std::uint8_t* address, std::uint8_t* subnetMask, std::uint8_t* gateway,
                                      std::uint32_t* interfaceIndex)
{
    if (m_network == nullptr) return ZQAPI_E_OUT_OF_MEM;
    return m_network->GetAdapterAddress(mac, vlanId, type, address, subnetMask, gateway, interfaceIndex);
}

ZQAPI_RESULT Xp::NetGetAdapterList(int maximum, int* count, XpAdapterRecord* records)
{
    if (m_network == nullptr) return ZQAPI_E_OUT_OF_MEM;
    return m_network->GetAdapterList(maximum, count, records);
}

ZQAPI_RESULT Xp::NetGetIpv4Addresses(int maximum, int* count, XpIpv4Address* addresses)
{
    if (m_network == nullptr) return ZQAPI_E_OUT_OF_MEM;
    return m_network->GetIpv4Addresses(maximum, count, addresses);
}

ZQAPI_RESULT Xp::NetGetInterfaceIndex(const std::uint8_t* mac, void* reserved, IXpSocket* socket, int* up,
                                      std::uint32_t* interfaceIndex)
{
    if (m_network == nullptr) return ZQAPI_E_OUT_OF_MEM;
    return m_network->GetInterfaceIndex(mac, reserved, socket, up, interfaceIndex);
}

ZQAPI_RESULT Xp::NetGetLinkStatus(const std::uint8_t* mac, void* reserved, IXpSocket* socket, int* up)
{
    if (m_network == nullptr) return ZQAPI_E_OUT_OF_MEM;
    return m_network->GetLinkStatus(mac, reserved, socket, up);
}

bool Xp::NetIsOsVersion6OrLater() { return m_network != nullptr && m_network->IsOsVersion6OrLater(); }

ZQAPI_RESULT Xp::NetIsLocalAddress(bool ipv6, const std::uint8_t* mac, void* reserved, const std::uint8_t* address)
{
    if (m_network == nullptr) return ZQAPI_E_OUT_OF_MEM;
    return m_network->IsLocalAddress(ipv6, mac, reserved, address);
}

bool Xp::NetIsIpVersionSupported(bool ipv6) { return m_network != nullptr && m_network->IsIpVersionSupported(ipv6); }

ZQAPI_RESULT Xp::NetGetNwApDriverVersion(int* major, int* minor, int* patch, int* build)
{
    if (m_network == nullptr) return ZQAPI_E_OUT_OF_MEM;
    return m_network->GetNwApDriverVersion(major, minor, patch, build);
}

}  // namespace Zqapi
