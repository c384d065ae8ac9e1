#pragma once
// The request set that the simulated classic cards (PCI, PCIe and USB families) answer. It is
// ours, not a driver's: the device library's hardware layer sends these codes through its driver
// handle, and the simulated device behind the node answers them from its catalogue entry. Every
// record is little-endian and laid out as the structures below; a request that a device cannot
// answer fails with the drivers' "not supported" (0xE0000005) or "not found" (0xE0000006).

#include <cstdint>

namespace Platform::Devices {

inline constexpr std::uint32_t kSimReqBase = 0x5A510000u;
// Reply: SimWireDeviceInfo.
inline constexpr std::uint32_t kSimReqDeviceInfo = kSimReqBase + 0x04;
// Reply: four int32 (major, minor, micro, build) of the family's driver.
inline constexpr std::uint32_t kSimReqDriverVersion = kSimReqBase + 0x08;
// Request: int32 0-based port. Reply: the port's capabilities as four uint64 words.
inline constexpr std::uint32_t kSimReqPortCaps = kSimReqBase + 0x0C;
// Request: int32 0-based port, int32 group. Reply: SimWireIoConfig.
inline constexpr std::uint32_t kSimReqGetIoConfig = kSimReqBase + 0x10;
// Request: one or more SimWireIoConfig (1-based ports); applied all or none.
inline constexpr std::uint32_t kSimReqSetIoConfig = kSimReqBase + 0x14;
// Request: int32 0-based port. Reply: 6 bytes of MAC address.
inline constexpr std::uint32_t kSimReqMacAddress = kSimReqBase + 0x18;
// Request: a 16-byte keyword (ended by a zero). Reply: the item's bytes.
inline constexpr std::uint32_t kSimReqVpdRead = kSimReqBase + 0x1C;
// Request: the 16-byte keyword, then the bytes.
inline constexpr std::uint32_t kSimReqVpdWrite = kSimReqBase + 0x20;
inline constexpr std::uint32_t kSimReqVpdDelete = kSimReqBase + 0x24;
// Request: SimWireI2c, then the bytes to write. Reply: the bytes read.
inline constexpr std::uint32_t kSimReqI2cTransfer = kSimReqBase + 0x28;
// Request: int32 0-based port, then a name of up to 31 characters and a zero: takes the port's
// I2C master for that user ("in use" while another holds it). kSimReqI2cUnlock gives it back.
inline constexpr std::uint32_t kSimReqI2cLock = kSimReqBase + 0x2C;
inline constexpr std::uint32_t kSimReqI2cUnlock = kSimReqBase + 0x30;
// Overlapped: completes with the device's next event. Reply: SimWireEvent.
inline constexpr std::uint32_t kSimReqEventWait = kSimReqBase + 0x34;
// Request: int32 event mask (-1: all).
inline constexpr std::uint32_t kSimReqEventEnable = kSimReqBase + 0x38;
// Request: int32 LED state 0 to 5.
inline constexpr std::uint32_t kSimReqLed = kSimReqBase + 0x3C;
// Request: int32 0-based port, int32 up (1) or down (0): what the host saw of the port's link.
inline constexpr std::uint32_t kSimReqLinkState = kSimReqBase + 0x40;
// Reply: int32 the speed the USB device runs at on its bus (0 full, 1 high, 2 super speed);
// devices of the other families answer "not supported".
inline constexpr std::uint32_t kSimReqUsbSpeed = kSimReqBase + 0x44;

// The drivers' own codes used by the simulated devices.
inline constexpr std::uint32_t kSimErrInvalidArg = 0xE0000004u;
inline constexpr std::uint32_t kSimErrNotSupported = 0xE0000005u;
inline constexpr std::uint32_t kSimErrNotFound = 0xE0000006u;
inline constexpr std::uint32_t kSimErrInUse = 0xE000000Au;
inline constexpr std::uint32_t kSimErrBufTooSmall = 0xE0000014u;
inline constexpr std::uint32_t kSimErrKeyword = 0xE0000022u;

// Device events as the simulated driver reports them.
inline constexpr std::uint32_t kSimEventRemoval = 4;
inline constexpr std::uint32_t kSimEventPower = 8;
inline constexpr std::uint32_t kSimEventFirmware = 16;

struct SimWireDeviceInfo {
    std::int32_t m_TypeNumber;
    std::int32_t m_SubType;
    std::int32_t m_FirmwareVersion;
    std::int32_t m_FirmwareVariant;
    std::int32_t m_FirmwareState;
    std::int32_t m_BusNumber;
    std::int32_t m_SlotNumber;
    std::int32_t m_UsbAddress;
    std::int32_t m_NumPorts;
    std::int32_t m_Reserved;
    std::int64_t m_Serial;
};
static_assert(sizeof(SimWireDeviceInfo) == 48);

struct SimWireIoConfig {
    std::int32_t m_Port;
    std::int32_t m_Group;
    std::int32_t m_Value;
    std::int32_t m_SubValue;
    std::int64_t m_Par1;
    std::int64_t m_Par2;
};
static_assert(sizeof(SimWireIoConfig) == 32);

struct SimWireI2c {
    std::int32_t m_Port;
    std::int32_t m_Address;  // 7-bit two-wire device address
    std::int32_t m_WriteCount;
    std::int32_t m_ReadCount;
};
static_assert(sizeof(SimWireI2c) == 16);

struct SimWireEvent {
    std::uint32_t m_Id;
    std::uint32_t m_Value1;
    std::uint32_t m_Value2;
    std::uint32_t m_Reserved;
};
static_assert(sizeof(SimWireEvent) == 16);

}  // namespace Platform::Devices
