#pragma once
// The records and codes of a card's own parts as the public device object hands them out: the
// card information record, the PCIe information record with its functions, the GPS status bits,
// the network speed codes and the fan states. Plain values.

#include <cstdint>
#include <map>
#include <string>

namespace Zqapi {

// The card information record of the PCI and PCIe families; GetCardInfo answers its first three
// values.
struct ZqCardInfo {
    std::int32_t m_HardwareRevision = 0;
    std::int32_t m_FirmwareBuild = 0;
    std::int32_t m_BoardVersion = 0;
    std::int32_t m_PcieLanes = 0;       // 0 for a PCI card
    std::int32_t m_PcieGeneration = 0;  // 0 for a PCI card
};

// One function of a PCIe card.
struct ZqPcieFunctionInfo {
    std::int32_t m_Function = 0;
    std::int32_t m_Bar = 0;
    std::uint8_t m_Guid[16] = {};
    std::int32_t m_Type = 0;
    std::string m_Name;
    std::string m_Driver;
};

// The PCIe card's information record: its name and identity and its functions by key.
struct ZqPcieDeviceInfo {
    std::u16string m_Name;
    std::int32_t m_DeviceId = 0;
    std::uint8_t m_Guid[16] = {};
    std::int32_t m_Revision = 0;
    std::map<std::uint32_t, ZqPcieFunctionInfo> m_Functions;
};

// GPS status bits: the receiver has a clock reference, and it is synchronised to it.
inline constexpr std::int32_t ZQAPI_GPS_CLKREF = 1;
inline constexpr std::int32_t ZQAPI_GPS_SYNC = 2;

// Network speeds of a card's IP port. Set: 0 the fastest the port and its link allow; read: 0
// while the link is down.
inline constexpr std::int32_t ZQAPI_NWSPEED_AUTO = 0;
inline constexpr std::int32_t ZQAPI_NWSPEED_NOLINK = 0;
inline constexpr std::int32_t ZQAPI_NWSPEED_10M = 1;
inline constexpr std::int32_t ZQAPI_NWSPEED_100M = 2;
inline constexpr std::int32_t ZQAPI_NWSPEED_1G = 3;
inline constexpr std::int32_t ZQAPI_NWSPEED_2G5 = 4;
inline constexpr std::int32_t ZQAPI_NWSPEED_10G = 5;
inline constexpr std::int32_t ZQAPI_NWSPEED_25G = 6;

// Fan states of GetFanStatus.
inline constexpr std::int32_t ZQAPI_FAN_RUNNING = 0;
inline constexpr std::int32_t ZQAPI_FAN_SLOW = 1;
inline constexpr std::int32_t ZQAPI_FAN_STOPPED = 2;

// Device attributes of GetDeviceAttribute.
inline constexpr std::int32_t ZQAPI_DEVATTR_NUM_FANS = 17;
inline constexpr std::int32_t ZQAPI_DEVATTR_PCIE_BW_NEEDED = 18;  // Mbit/s
inline constexpr std::int32_t ZQAPI_DEVATTR_PCIE_BW_LINK = 19;    // Mbit/s
inline constexpr std::int32_t ZQAPI_DEVATTR_NUM_TEMP_SENSORS = 20;

}  // namespace Zqapi
