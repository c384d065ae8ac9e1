#pragma once
// ZqBb2Device: the device object of a second-generation device. It owns one open access layer
// (ZqBb2Dal, overlapped) for as long as it lives, and what the device said about itself: its
// information record, its parsed descriptor and information chunks, the variant table (read on
// first use) and each port's capability set, derived from the port's traits. Attaching refuses a
// descriptor version above 6.5.0 (ZQAPI_E_FIRMW_INCOMP).
//
// Ports are 0-based here. The object has no lock: it is set up by Attach and only read after
// that, but for the variant table, which the first look-up fills (one thread at a time).

#include "Zqapi/bb2/Bb2DeviceDescriptor.h"
#include "Zqapi/bb2/ZqBb2Dal.h"
#include "Zqapi/public/ZqCapSet.h"
#include "Zqapi/public/ZqDeviceDesc.h"
#include "Zqapi/public/ZqResult.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zqapi {

// The oldest second-generation driver the library works with.
inline constexpr std::array<std::int32_t, 4> ZqBb2MinDriverVersion{2, 0, 0, 0};

// The second-generation driver's version {major, minor, micro, build}, from the first device
// that answers; ZQAPI_E_NO_DEVICE when none does.
ZQAPI_RESULT GetBb2DriverVersion(std::array<std::int32_t, 4>& version);

class ZqBb2Device {
public:
    ZqBb2Device() = default;
    ~ZqBb2Device();
    ZqBb2Device(const ZqBb2Device&) = delete;
    ZqBb2Device& operator=(const ZqBb2Device&) = delete;

    // Takes an open access layer and reads the device: information record, descriptor, own
    // information, version check, "Device.NumPorts", "Device.Bus" (and the USB buffer sizes),
    // the register batches' limits and every port's capabilities. The DAL is kept either way.
    ZQAPI_RESULT Attach(std::unique_ptr<ZqBb2Dal> dal);
    // A second object of the same device on a handle of its own (read again).
    ZQAPI_RESULT Clone(ZqBb2Device*& out);

    ZqBb2Dal& GetDal() { return *m_dal; }
    const Bb2DeviceDescriptor& GetBb2Descriptor() const { return m_descriptor; }
    const Bb2DeviceInfo& GetInfo() const { return m_info; }
    const Bb2DalDeviceInfo& GetHardwareInfo() const { return m_hw; }
    std::int32_t GetDeviceListKey1() const { return m_hw.typeNumber; }
    std::int32_t GetDeviceListKey2(std::int32_t = 0) const { return m_hw.byte11; }

    // index -1: the own chunks; otherwise the blob of the device-list entry of that index.
    ZQAPI_RESULT ReadDeviceInfo(std::int32_t index, Bb2DeviceInfo& out);
    ZQAPI_RESULT ReadVariantTable(std::int32_t level, Bb2VariantTable& out);
    // A table-48 entry for the device's level; reads the table first whenever it is not loaded
    // (a failed read leaves it empty and the look-up answers ZQAPI_E_NOT_FOUND).
    ZQAPI_RESULT FindVariant(const Bb2Key& key, Bb2VariantEntry& out);
    ZQAPI_RESULT GetIntProperty32(std::int32_t index, const std::string& name, std::int32_t& value) const
    {
        return m_descriptor.GetIntProperty32(index, name, value);
    }

    // Its SDI ports stream frames through DMA rings in host memory: no on-board frame memory.
    bool IsMemless() const { return true; }
    // Ticks a second of the reference clock the ports' frame times count in: the descriptor's
    // "Device.RefClkFreq", else 54 MHz.
    ZQAPI_RESULT GetRefClkFreq(std::int32_t& frequency) const
    {
        if (ZqFailed(m_descriptor.GetIntProperty32(0, "Device.RefClkFreq", frequency)))
            frequency = 54000000;
        return ZQAPI_OK;
    }

    // 0 a PCI/PCIe card, 1 a USB device.
    std::int32_t GetCategory() const { return m_bus == "USB" ? 1 : 0; }
    std::int64_t GetSerialNumber() const { return m_hw.serial; }
    std::int32_t GetTypeNumber() const { return m_hw.typeNumber; }
    std::int32_t NumPorts() const { return static_cast<std::int32_t>(m_portCaps.size()); }
    // The firmware version the information chunks carry (the second number of chunk 0).
    std::int32_t FirmwareVersion() const { return m_info.number2; }
    const std::string& Bus() const { return m_bus; }
    // Empty for a port out of range.
    ZqCapSet GetPortCaps(std::int32_t portIndex) const;
    void GetPortCaps(ZqCapSet& out, std::int32_t portIndex) const { out = GetPortCaps(portIndex); }
    // The public descriptor of the device.
    ZQAPI_RESULT GetDescriptor(ZqDeviceDesc& desc) const;

    // The USB speed of a device on USB as its status gives it (0 full speed, 1 high speed, 2 super
    // speed); ZQAPI_E_NOT_SUPPORTED for a device on another bus, or one whose status names none.
    ZQAPI_RESULT GetUsbValue(std::int32_t& value);
    // 0 off, 1 green, 2 red, 3 red and green, 4 blue, 5 back to the hardware.
    ZQAPI_RESULT LedControl(std::int32_t state);
    // VPD items of the read-only (flags 1) or read-write (flags 4) section; text reads stop at
    // 63 characters.
    ZQAPI_RESULT VpdRead(const std::string& keyword, std::vector<std::uint8_t>& out, std::int32_t maxLength = 255);
    ZQAPI_RESULT VpdWrite(const std::string& keyword, const std::vector<std::uint8_t>& data);
    ZQAPI_RESULT VpdDelete(const std::string& keyword);

    // These devices keep the configuration their descriptor gives them; no request of the driver
    // reads or changes it (the access layer's I/O-configuration part is not implemented). It
    // follows from each port's capabilities: direction {INPUT, INPUT} for a port that receives
    // (also one that could transmit too), {OUTPUT, OUTPUT} for one that only transmits; standard
    // DEMOD for a demodulator port, else ASI for an ASI port. Any other group, and these groups
    // on a port that has none of those capabilities (an IP port), ZQAPI_E_NOT_SUPPORTED. A set
    // reads each item's present value first and refuses one whose value or sub-value differs
    // (ZQAPI_E_NOT_SUPPORTED). Items are 1-based ports.
    //
    // The exception is the I/O standard of an SDI port (one with MATRIX2): its blocks are set up
    // for each standard by the channel that streams it, so the port takes any standard its
    // capabilities cover (an SDI-only port reads {-1, -1} until it is given one). What was set is
    // kept with the device, shared by its clones. A list is checked whole before anything is
    // applied.
    ZQAPI_RESULT GetIoConfig(ZqIoConfigItem& item) const;
    ZQAPI_RESULT SetIoConfig(const std::vector<ZqIoConfigItem>& items) const;
    // One temperature sensor, number 1 (ZQAPI_E_INVALID_ARG for any other). No request of the
    // driver reads it: ZQAPI_E_NOT_IMPLEMENTED.
    ZQAPI_RESULT GetTemperature(std::int32_t sensor, std::int32_t& degrees);
    // Device attributes (port -1) and port attributes: 17 to 19 (fans, PCIe bandwidths) answer
    // 0, 20 (temperature sensors) 1, 4 to 7 of an SDR port its frequency limits; other ids
    // ZQAPI_E_NOT_SUPPORTED.
    ZQAPI_RESULT GetAttribute(std::int32_t port, std::int32_t id, std::int32_t& value) const;
    // An SDR port's (1-based) frequency limits from its "RX_RFFREQ" trait, whole MHz: 4 and 6 the
    // highest, 5 and 7 the lowest; ZQAPI_E_NOT_FOUND without the trait (or an empty one),
    // ZQAPI_E_NOT_SUPPORTED for another attribute. GetAttribute answers 4-7 with it for ports that
    // receive IQ.
    ZQAPI_RESULT GetRfFreqAttribute(std::int32_t port, std::int32_t id, std::int32_t& mhz) const;

private:
    std::unique_ptr<ZqBb2Dal> m_dal;
    Bb2DalDeviceInfo m_hw;
    Bb2DeviceDescriptor m_descriptor;
    Bb2DeviceInfo m_info;
    Bb2VariantTable m_variants;
    std::string m_bus;
    std::vector<ZqCapSet> m_portCaps;
    struct SdiIoStandards;
    std::shared_ptr<SdiIoStandards> m_sdiIo;
};

// The second-generation family scanner: the modes and keys of the classic scanners (mode 2 and
// 4 concern no device of the family); the found device's object goes into *out.
ZQAPI_RESULT ScanBb2Family(int mode, int capacity, int* count, ZqDeviceDesc* array, ZqBb2Device** out,
                           const ZqScanKeys& keys, int* passed, bool skipDriverCheck);
// Opens and attaches the device with the serial number (ZQAPI_E_NO_SUCH_DEVICE when none is
// there); an attach that fails returns its own result.
ZQAPI_RESULT OpenBb2BySerial(std::int64_t serial, ZqBb2Device*& out);

}  // namespace Zqapi
