#pragma once
// Device: the classic implementation behind a public device object, for the families built so
// far: PCI and PCIe cards and USB devices (through their hardware layer, ZqHal) and the ports of
// the host's own network cards (NIC ports, one device of one IP port for each IPv4 subnet, and
// one for any local address) and the network devices (reached over the network by their
// device and channel services; the ports and their directions are what the device's channel
// services admit to when asked). Reference-counted: whoever opens or shares it holds one reference
// and gives it back with Release; the last release frees it.

#include "Zqapi/hal/ZqHal.h"
#include "Zqapi/hal/ZqPcieProxyCore.h"
#include "Zqapi/os/IXpDriver.h"
#include "Zqapi/os/services/ZqeDeviceInfo.h"
#include "Zqapi/public/ZqCardInfo.h"
#include "Zqapi/public/ZqCapSet.h"
#include "Zqapi/public/ZqDeviceDesc.h"
#include "Zqapi/public/ZqResult.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Zqapi {

enum class ZqFamily { Pci, Pcie, Usb, Nic, Network };

class ZqeDeviceSession;

// A NIC port as the host shows it.
struct ZqNicPortInfo {
    bool m_AnyLocal = false;
    std::uint8_t m_Ipv4[4] = {0, 0, 0, 0};
    std::uint8_t m_Mac[6] = {0, 0, 0, 0, 0, 0};
};

inline constexpr std::int32_t ZQAPI_NIC_TYPE_NUMBER = 840;
inline constexpr std::int64_t ZQAPI_NIC_SERIAL_BASE = std::int64_t{1} << 62;
inline constexpr int ZQE_MAX_PORTS = 16;

class Device {
public:
    // Opens a card of a classic family at a driver path; one reference for the caller.
    static ZQAPI_RESULT OpenClassic(ZqFamily family, const std::string& path, Device** out);
    // A NIC port device; one reference for the caller.
    static Device* MakeNic(const ZqNicPortInfo& port);
    // A network device from its enumeration record: its ports are asked for one by one from 1
    // (an input port when the input-channel service admits it, else an output port when the
    // output-channel service does; the first number that neither admits ends the list, at most
    // ZQE_MAX_PORTS). The services are at the record's port (8000 when it names none).
    // ZQAPI_E_COMMUNICATION when the device does not answer; one reference for the caller.
    static ZQAPI_RESULT OpenNetwork(const ZqeDeviceInfo& record, Device** out);

    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    void AddRef() noexcept { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release() noexcept;

    ZqFamily Family() const noexcept { return m_family; }
    // PCI and PCIe cards offer the card interface.
    bool HasCardInterface() const noexcept { return m_family == ZqFamily::Pci || m_family == ZqFamily::Pcie; }
    std::int32_t Category() const noexcept;
    std::int32_t FirmwareVersion() const noexcept { return m_info.m_FirmwareVersion; }
    std::int32_t FirmwareVariant() const noexcept { return m_info.m_FirmwareVariant; }
    std::int32_t BusLocation() const noexcept;
    std::int32_t SubLocation() const noexcept { return -1; }
    std::int32_t NumPorts() const noexcept { return static_cast<std::int32_t>(m_caps.size()); }
    std::int32_t EventChannelCount() const noexcept { return 1; }
    std::int32_t TypeNumber() const noexcept { return m_info.m_TypeNumber; }
    std::int32_t SubType() const noexcept { return m_info.m_SubType; }
    std::int64_t Serial() const noexcept { return m_info.m_Serial; }
    std::int32_t BusNumber() const noexcept { return m_info.m_BusNumber; }
    std::int32_t SlotNumber() const noexcept { return m_info.m_SlotNumber; }
    // The port hardware layer; null for NIC ports and for cards driven through function blocks.
    ZqHal* GetHal() const noexcept { return m_dal ? nullptr : m_hal.get(); }
    // The access object of a card driven through function blocks (null for the others): what
    // the function objects are initialised with.
    ZqPcieProxyCORE* GetDal() const noexcept { return m_dal.get(); }
    bool HasDal() const noexcept { return m_dal != nullptr; }
    // Whether driver function `afType` of a 0-based port can be had now: a temporary function
    // object of it is probed (exclusive-access command 3) and dropped, so nothing stays taken.
    // ZQAPI_OK for any success; the function's or the probe's error otherwise.
    ZQAPI_RESULT ProbeFunctionAccess(std::int32_t afType, std::int32_t port);
    // The same for the port's DMA function.
    ZQAPI_RESULT ProbeDmaAccess(std::int32_t port);
    // Whether a modulator port's transmit path is free: the DMA probe on a card with an access
    // object, ZQAPI_E_NOT_IMPLEMENTED on any other.
    ZQAPI_RESULT ProbeModPortAccess(std::int32_t port);
    const std::string& Path() const noexcept { return m_path; }

    // The HAL factory: a HAL of its own for a 0-based port, in the PCIe frame-buffer form (flag 1)
    // or the plain form (0); on the cards here both are the same port HAL. ZQAPI_E_NO_SUCH_PORT
    // for a port out of range, ZQAPI_E_NOT_SUPPORTED for a device without a port hardware layer.
    ZQAPI_RESULT CreateHal(std::int32_t portIndex, std::int32_t flag, std::unique_ptr<ZqHal>& out);
    // The output preparation of a 0-based port before its transmit channel runs. The simulated
    // cards apply an I/O configuration as it is set, so nothing is left to re-program.
    ZQAPI_RESULT PrepareOutput(std::int32_t portIndex);

    // The port's capabilities (0-based); empty for an index out of range.
    ZqCapSet GetPortCaps(std::int32_t portIndex) const noexcept;
    // ZQAPI_E_TAINTED_FW for firmware state 4, ZQAPI_E_OBSOLETE_FW for 5, else ZQAPI_OK.
    ZQAPI_RESULT CheckFirmwareState() const noexcept;
    ZQAPI_RESULT GetDescriptor(ZqDeviceDesc& desc);

    ZQAPI_RESULT GetIoConfig(std::int32_t portIndex, std::int32_t group, std::int32_t& value, std::int32_t& subValue,
                             std::int64_t& par1, std::int64_t& par2);
    ZQAPI_RESULT SetIoConfig(const ZqIoConfigItem* items, int count);
    ZQAPI_RESULT LedControl(std::int32_t state);
    // USB devices only: the bus speed the device runs at (0 full, 1 high, 2 super speed);
    // ZQAPI_E_NOT_SUPPORTED for other families.
    ZQAPI_RESULT GetUsbValue(std::int32_t& value);

    // The MAC address of a port: from the hardware layer, from the port's network function on a
    // card with an access object, or the network card's own for a NIC port (all 0xFF for any
    // local address). ZQAPI_E_NOT_SUPPORTED without any of them.
    ZQAPI_RESULT GetPortMacAddress(std::int32_t portIndex, std::uint8_t mac[6]);
    // The port's flag for the network-event source: the hardware layer's, else 1.
    ZQAPI_RESULT GetPortNwFlag(std::int32_t portIndex, std::int32_t& flag);
    ZQAPI_RESULT SetPortLinkState(std::int32_t portIndex, bool up);

    ZQAPI_RESULT VpdRead(const char* keyword, std::uint8_t* buffer, std::int32_t* length);
    ZQAPI_RESULT VpdReadText(const char* keyword, char* text, std::int32_t size);
    ZQAPI_RESULT VpdWrite(const char* keyword, const std::uint8_t* data, std::int32_t length);
    ZQAPI_RESULT VpdWriteText(const char* keyword, const char* text);
    ZQAPI_RESULT VpdDelete(const char* keyword);

    // Event delivery: EventEnable opens the overlapped handle on which the requests run, or
    // shares the one already open; each EventEnable is matched by one EventEnd, and the handle
    // closes with the last of them, so that a watcher that ends never closes it under the next
    // one for the same device. NIC ports have no events (ZQAPI_E_NOT_SUPPORTED).
    ZQAPI_RESULT EventAccess();
    ZQAPI_RESULT EventEnable(std::int32_t mask);
    IXpAsyncIoCtl* EventCreateRequest();
    ZQAPI_RESULT EventPrepare(IXpAsyncIoCtl* request);
    ZQAPI_RESULT EventIssue(IXpAsyncIoCtl* request);
    ZQAPI_RESULT EventCancel(IXpAsyncIoCtl* request);
    ZQAPI_RESULT EventWaitAny(IXpAsyncIoCtl* const* requests, int count, int* index);
    ZQAPI_RESULT EventGet(IXpAsyncIoCtl* request, std::uint32_t& id, std::uint32_t& value1, std::uint32_t& value2);
    ZQAPI_RESULT EventEnd();

    // The NIC port's address and whether it stands for any local address.
    const ZqNicPortInfo& NicPort() const noexcept { return m_nic; }
    // A network device's enumeration record (its address, MAC address and service port).
    const ZqeDeviceInfo& NetworkRecord() const noexcept { return m_zqe; }
    // A network device's attachments to its device and manufacturing services (null for the
    // other families): VPD by section flags and the manufacturing functions.
    ZqeDeviceSession* NetworkSession() const noexcept { return m_zqeSession.get(); }

    // ---- the card's own parts (DeviceCard.cpp). Ports are 0-based; an operation that the
    // family does not offer answers ZQAPI_E_NOT_SUPPORTED. ----

    // Fail-safe of a port: needs its FAILSAFE capability; the configuration also needs its
    // FAILSAFE group set to TRUE (ZQAPI_E_CONFIG).
    ZQAPI_RESULT GetFailsafeState(std::int32_t portIndex, std::int32_t& state);
    ZQAPI_RESULT GetFailsafeConfig(std::int32_t portIndex, std::int32_t& enable, std::int32_t& timeoutMs);
    ZQAPI_RESULT SetFailsafeAlive(std::int32_t portIndex);
    ZQAPI_RESULT SetFailsafeConfig(std::int32_t portIndex, std::int32_t enable, std::int32_t timeoutMs);
    ZQAPI_RESULT GetGpsStatus(std::int32_t& status, std::int32_t& error);
    // ZQAPI_E_NO_GPSCLKREF or ZQAPI_E_NO_GPSSYNC unless the status shows both.
    ZQAPI_RESULT GetGpsTime(std::int64_t& time);
    // The card interface (PCI and PCIe cards).
    ZQAPI_RESULT GetNwSpeed(std::int32_t portIndex, std::int32_t& enable, std::int32_t& speed);
    ZQAPI_RESULT SetNwSpeed(std::int32_t portIndex, std::int32_t enable, std::int32_t speed);
    ZQAPI_RESULT GetRefClkCnt(std::uint64_t& count);
    ZQAPI_RESULT GetRefClkCnt(std::uint32_t& count);  // the low 32 bits
    ZQAPI_RESULT GetRefClkFreq(std::int32_t& frequency);
    // Whether the device's SDI ports work without on-board frame memory: a card driven through
    // function blocks streams them through DMA rings in host memory; the cards driven through a
    // port hardware layer keep their frames on board (the other families have no such ports).
    bool IsMemless() const { return HasDal(); }
    // PCIe cards: the clock's adjustment in ppm; the driver keeps it in units of 10^-6 ppm.
    ZQAPI_RESULT GetClockAdjust(std::int32_t clock, double& value);
    ZQAPI_RESULT SetClockAdjust(std::int32_t clock, double value);
    // PCIe cards: value 0 to 1023 centred on 511, applied to every clock while enabled.
    ZQAPI_RESULT SetClockTuning(bool enable, std::int32_t value);
    ZQAPI_RESULT GetCardInfoRecord(ZqCardInfo& info);
    ZQAPI_RESULT GetPcieDeviceInfo(ZqPcieDeviceInfo& info);
    // Sensor and fan numbers from 1.
    ZQAPI_RESULT GetTemperature(std::int32_t sensor, std::int32_t& degrees);
    ZQAPI_RESULT GetFanStatus(std::int32_t fan, std::int32_t& status);
    // 17 number of fans, 18 PCIe bandwidth needed, 19 PCIe bandwidth of the link, 20 number of
    // temperature sensors.
    ZQAPI_RESULT GetDeviceAttribute(std::int32_t id, std::int32_t& value);
    // The family requests whose values the device layer passes on as they are.
    ZQAPI_RESULT ClassicRequest(std::int32_t value0, std::int32_t value1);
    // which: 0 to 3 for the card requests A to D.
    ZQAPI_RESULT CardRequest(int which, std::int32_t value0, std::int32_t value1, std::int32_t value2);
    ZQAPI_RESULT PcieRequest(std::int32_t value0, std::int32_t value1);
    ZQAPI_RESULT PciePortRequest(std::int32_t portIndex);  // -1: the whole card
    ZQAPI_RESULT UsbRequest(std::int32_t portIndex, std::int32_t value);  // -1: the whole device
    // The I/O standard of the signal at a port (MATRIX or MATRIX2 capability).
    ZQAPI_RESULT DetectIoStd(std::int32_t portIndex, std::int32_t& value, std::int32_t& subValue);
    ZQAPI_RESULT GetPortAttribute(std::int32_t portIndex, std::int32_t id, std::int32_t& value, std::int32_t extra);
    ZQAPI_RESULT GetPortAttribute(std::int32_t portIndex, std::int32_t id, std::int32_t& value);
    // Firmware version, variant, build number and release date (yyyymmdd).
    ZQAPI_RESULT GetFirmwareInfo(std::int32_t& version, std::int32_t& variant, std::int32_t& build,
                                 std::int32_t& date);
    // An encoder card's audio selector 3, 4 or 5: 0 when it is clear.
    ZQAPI_RESULT ReadAudioSelector(std::int32_t index, std::int32_t& state);
    // The network family's display; not built, so every family here answers
    // ZQAPI_E_NOT_SUPPORTED.
    ZQAPI_RESULT GetDisplayName(char name[16]);
    ZQAPI_RESULT SetDisplayName(const char* name);
    ZQAPI_RESULT FlashDisplay(std::int32_t value0, std::int32_t value1, std::int32_t value2);

private:
    explicit Device(ZqFamily family);
    ~Device();

    const ZqFamily m_family;
    std::atomic<int> m_refs{1};
    std::string m_path;
    std::unique_ptr<ZqHal> m_hal;  // the card's own requests, also on cards with an access object
    std::unique_ptr<ZqPcieProxyCORE> m_dal;
    ZqHalDeviceInfo m_info;
    std::vector<ZqCapSet> m_caps;
    ZqNicPortInfo m_nic;
    ZqeDeviceInfo m_zqe;
    // A network device's I/O direction and VPD go through its device service.
    std::unique_ptr<ZqeDeviceSession> m_zqeSession;
    std::mutex m_eventMutex;
    IXpDriver* m_eventDriver = nullptr;
    int m_eventUsers = 0;  // EventEnable calls not yet matched by EventEnd
};

// Driver versions of the families, by driver name ("Zqa", "ZqPcie", "Zqu", and "ZqBb2" from the
// first second-generation device that answers); ZQAPI_E_NO_DEVICE without the driver (the network
// drivers are not here and always answer so).
ZQAPI_RESULT GetFamilyDriverVersion(const char* driver, std::array<std::int32_t, 4>& version);
// ZQAPI_E_DRIVER_INCOMP when a present driver of the family is older than the library needs.
ZQAPI_RESULT CheckFamilyDriver(ZqFamily family);
// The minimum versions by driver name; false for a name without one.
bool FamilyDriverMinimum(const char* driver, std::array<std::int32_t, 4>& minimum);
// True when the version is at least the minimum, compared field by field, major first.
bool DriverVersionAtLeast(const std::array<std::int32_t, 4>& version, const std::array<std::int32_t, 4>& minimum);

// The family scanners. mode 0 scan (descriptors into the array while capacity lasts), 1 by
// serial, 2 by bus and slot, 3 by type number and index, 4 by address text. *count: devices
// found (mode 3: 1 when the sought one was found); *passed: in mode 3, the devices of the type
// passed over. ZQAPI_E_NO_SUCH_DEVICE for a mode that does not concern the family or a sought
// device that is absent, ZQAPI_E_NO_DEVICE when a scan finds nothing, ZQAPI_E_BUF_TOO_SMALL when
// it finds more than the capacity (a scan without an array only counts).
// The keys are ZqScanKeys (ZqDeviceDesc.h).
ZQAPI_RESULT ScanFamily(ZqFamily family, int mode, int capacity, int* count, ZqDeviceDesc* array, Device** out,
                        const ZqScanKeys& keys, int* passed, bool skipDriverCheck);
// The network devices' scanner: the same modes (mode 2 concerns no network device) over the
// records of the network-device enumeration (the service's list, else discovery). Records with an
// operating mode other than 0 are passed over unless familyFlag is 1. Mode 4 matches the record's
// address written "a.b.c.d".
ZQAPI_RESULT ScanNetworkFamily(int mode, int familyFlag, int capacity, int* count, ZqDeviceDesc* array, Device** out,
                               const ZqScanKeys& keys, int* passed);

}  // namespace Zqapi
