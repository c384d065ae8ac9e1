#pragma once
// The records that name a device and one of its ports: the device descriptor as the device layer
// fills it, the port description of the port table and the port scans, an I/O-configuration item
// and the keys of a scan. Plain values, copied whole; a port description starts zero-filled.

#include <cstdint>

#include "Zqapi/public/ZqCapSet.h"

namespace Zqapi {

// Device categories of the descriptor.
constexpr std::int32_t ZQAPI_CAT_PCI = 0;      // PCI or PCIe card
constexpr std::int32_t ZQAPI_CAT_USB = 1;      // USB device
constexpr std::int32_t ZQAPI_CAT_NW = 3;       // network device
constexpr std::int32_t ZQAPI_CAT_NIC = 4;      // port of a local network card

struct ZqDeviceDesc {
    std::int32_t m_Category = -1;
    std::int64_t m_Serial = 0;
    std::int32_t m_PciBusNumber = 0;  // cards
    std::int32_t m_SlotNumber = 0;    // cards
    std::int32_t m_UsbAddress = 0;    // USB devices
    std::int32_t m_TypeNumber = 0;
    std::int32_t m_SubType = 0;       // 0 none, 1 variant A, ...; a NIC port: 2 any local address
    std::int32_t m_NumPorts = 0;
    std::int32_t m_FirmwareVersion = 0;
    std::int32_t m_FirmwareVariant = 0;
    std::int32_t m_FirmwareState = 0;  // 4 tainted, 5 obsolete
    std::int32_t m_NumInputPorts = 0;
    std::int32_t m_NumOutputPorts = 0;
    std::int32_t m_NumPorts2 = 0;      // the number of ports once more
    std::uint8_t m_IpAddr[4] = {0, 0, 0, 0};  // most significant byte first
};

// Direction codes of a port description: bit 0 input, bit 1 output.
constexpr std::int32_t ZQAPI_DIR_INPUT = 1;
constexpr std::int32_t ZQAPI_DIR_OUTPUT = 2;

struct ZqPortDesc {
    ZqDeviceDesc m_DeviceDesc;
    std::int32_t m_Direction = 0;
    ZqCapSet m_Caps;
    std::int32_t m_DirectionIndex = -1;  // n-1 for the n-th input (or output) port of one fill
    std::int32_t m_Port = 0;             // 1-based
    // A port with the IP capability: the serving host adapter's addresses and the port's MAC.
    std::uint8_t m_IpAddr[4] = {0, 0, 0, 0};
    std::uint8_t m_IpV6Addr[3][16] = {};
    std::uint8_t m_MacAddr[8] = {};
};

// One I/O-configuration item as the public surface passes it.
struct ZqIoConfigItem {
    std::int32_t m_Port;  // 1-based
    std::int32_t m_Group;
    std::int32_t m_Value;
    std::int32_t m_SubValue;
    std::int64_t m_ParXtra0;
    std::int64_t m_ParXtra1;
};

// What a scan looks for: a card by bus and slot, a device by type number and index among those of
// the type, by serial number, or by address text.
struct ZqScanKeys {
    std::int32_t m_Bus = 0;
    std::int32_t m_Slot = 0;
    std::int32_t m_TypeNumber = 0;
    std::int32_t m_DeviceIndex = 0;
    std::int64_t m_Serial = 0;
    const char* m_Address = nullptr;
};

}  // namespace Zqapi
