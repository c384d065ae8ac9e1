#pragma once
// The host form of a network device's description, 40 bytes: the entry of the network-device
// service's shared list, the answer of a device's GetDescriptor and the result of a discovery
// probe alike. Copied byte for byte; numbers in host (little-endian) order.

#include <cstdint>

namespace Zqapi {

struct ZqeDeviceInfo {
    std::int64_t m_Serial = 0;
    std::int32_t m_TypeNumber = 0;
    std::int32_t m_FirmwareVersion = 0;
    std::int32_t m_FirmwareVariant = 0;
    std::uint8_t m_Ip[4] = {};   // dotted order, first number first
    std::uint8_t m_Mac[6] = {};  // first octet first
    std::uint8_t m_Reserved[2] = {};
    std::int32_t m_OpMode = 0;
    std::int32_t m_Port = 0;
};
static_assert(sizeof(ZqeDeviceInfo) == 40);

}  // namespace Zqapi
