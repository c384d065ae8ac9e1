#pragma once
// The simulated devices the device tests attach to, built in code.

#include "platform/devices/SimCatalogue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace DeviceTestCatalogue {

using Platform::Devices::SimCatalogue;
using Platform::Devices::SimDeviceConfig;
using Platform::Devices::SimIoItem;
using Platform::Devices::SimPortConfig;

// Capability numbers used by the fixtures.
inline constexpr int kInput = 52, kOutput = 56, kAsi = 86, kIp = 94, kSfp10g = 75, kDisabled = 51, kDblBuf = 58,
                     kLoopThr = 61, kSdi = 99;

inline SimPortConfig Port(std::vector<int> caps, std::vector<SimIoItem> io = {})
{
    SimPortConfig p;
    p.m_Caps = std::move(caps);
    p.m_Io = std::move(io);
    return p;
}

// The PCIe card: ports input, output, input, IP (with an SFP module).
inline constexpr std::int64_t kCardSerial = 2180000123;
// The USB device at address 10.
inline constexpr std::int64_t kUsbSerial = 4512345678;
// A PCI card whose firmware is obsolete.
inline constexpr std::int64_t kObsoleteSerial = 2145000777;

inline SimDeviceConfig Card()
{
    SimDeviceConfig d;
    d.m_Family = "pcie";
    d.m_TypeNumber = 2180;
    d.m_Serial = kCardSerial;
    d.m_FirmwareVersion = 7;
    d.m_FirmwareVariant = 1;
    d.m_BusNumber = 3;
    d.m_SlotNumber = 2;
    d.m_Ports.push_back(Port({kInput, kAsi}, {{0, 21, 21, -1, -1}}));
    d.m_Ports.push_back(Port({kOutput, kAsi}, {{0, 25, 25, -1, -1}}));
    d.m_Ports.push_back(Port({kInput, kAsi}, {{0, 21, 21, -1, -1}}));
    SimPortConfig ip = Port({kIp, kSfp10g});
    ip.m_HasMac = true;
    ip.m_Mac = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x01};
    ip.m_Sfp = Platform::Devices::MakeSfpImage("QUILLON OPTICS", "QSFP-10G-SR", "QV26121700042");
    d.m_Ports.push_back(ip);
    d.m_Vpd["PN"] = {'Z', 'Q', 'A', '-', '2', '1', '8', '0'};
    return d;
}

inline SimDeviceConfig Usb()
{
    SimDeviceConfig d;
    d.m_Family = "usb";
    d.m_TypeNumber = 245;
    d.m_Serial = kUsbSerial;
    d.m_UsbAddress = 10;
    d.m_Ports.push_back(Port({kInput, kAsi}));
    return d;
}

inline SimDeviceConfig Obsolete()
{
    SimDeviceConfig d;
    d.m_Family = "pci";
    d.m_TypeNumber = 2145;
    d.m_Serial = kObsoleteSerial;
    d.m_FirmwareState = 5;
    d.m_BusNumber = 5;
    d.m_SlotNumber = 1;
    d.m_Ports.push_back(Port({kInput, kOutput, kAsi}, {{0, 21, 21, -1, -1}}));
    return d;
}

// The three devices above.
inline SimCatalogue Small()
{
    SimCatalogue c;
    c.m_Devices = {Card(), Usb(), Obsolete()};
    return c;
}

// Forty devices over the three classic families, serial numbers falling as they are added; type
// 2160 appears in the PCI family (twice) and in the PCIe family.
inline SimCatalogue Forty()
{
    SimCatalogue c;
    for (int i = 0; i < 40; ++i) {
        SimDeviceConfig d;
        d.m_Family = i % 3 == 0 ? "pci" : i % 3 == 1 ? "usb" : "pcie";
        d.m_TypeNumber = i == 3 || i == 6 || i == 8 ? 2160 : 2100 + i;
        d.m_Serial = 3000000000LL - i * 1000;
        d.m_BusNumber = 10 + i;
        d.m_SlotNumber = i % 7;
        d.m_UsbAddress = i;
        d.m_Ports.push_back(Port({kInput, kAsi}));
        if (i % 2 == 0) d.m_Ports.push_back(Port({kOutput, kAsi}));
        c.m_Devices.push_back(d);
    }
    return c;
}

}  // namespace DeviceTestCatalogue
