#pragma once
// ZqDevice: the handle on one of the maker's devices or on a port of the host's own network
// cards. It holds no hardware logic: attached, it holds one reference on a classic Device of the
// device layer and forwards to it after checking the handle and the arguments. What it adds: the
// attach family, detach, the port table, the port direction, capability tests, the
// I/O-configuration calls, the SFP serial-ID read and the event subscriptions.
//
// Ports are numbered from 1 here (the device layer takes 0-based indexes). Not attached, an
// operation answers ZQAPI_E_NOT_ATTACHED, or -1 where it returns a plain value. ZqDevice has no
// lock: an attach, a detach, RefreshPortTable, SetIoConfig and the subscription calls must not
// overlap other calls on the same object. A second-generation device (attached by serial number
// or type) answers the identity, descriptor, port table, capability, LED and VPD operations; the
// others answer ZQAPI_E_NOT_SUPPORTED for it. The device layer is named here only by
// declaration: callers see the public surface alone.

#include "Zqapi/public/ZqCapSet.h"
#include "Zqapi/public/ZqCardInfo.h"
#include "Zqapi/public/ZqDeviceDesc.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/device/ZqEventSubscriptions.h"

#include <cstdint>
#include <list>

namespace Zqapi {

class Device;
class ZqBb2Device;
class ZqeDeviceSession;

// Direction codes of GetPortDirection.
inline constexpr std::int32_t ZQAPI_PORTDIR_NONE = 0;
inline constexpr std::int32_t ZQAPI_PORTDIR_INPUT = 1;
inline constexpr std::int32_t ZQAPI_PORTDIR_OUTPUT = 2;
inline constexpr std::int32_t ZQAPI_PORTDIR_IP = 3;
inline constexpr std::int32_t ZQAPI_PORTDIR_DBLBUF = 4;
inline constexpr std::int32_t ZQAPI_PORTDIR_LOOPTHR = 8;

class ZqDevice {
public:
    ZqDevice() = default;
    virtual ~ZqDevice();
    ZqDevice(const ZqDevice&) = delete;
    ZqDevice& operator=(const ZqDevice&) = delete;

    // The descriptor as last fetched by RefreshPortTable (unread before the first attach).
    ZqDeviceDesc m_DvcDesc;

    virtual std::int32_t Category();
    virtual std::int32_t GetPortDirection(std::int32_t port);
    virtual std::int32_t FirmwareVersion();
    virtual std::int32_t BusLocation();
    virtual std::int32_t SubLocation();
    virtual bool IsAttached() const;
    virtual std::int32_t TypeNumber();
    virtual bool HasCaps(std::int32_t port, const ZqCapSet& caps);
    virtual ZQAPI_RESULT AttachToAddress(const char* address);
    virtual ZQAPI_RESULT AttachToSerial(std::int64_t serial);
    virtual ZQAPI_RESULT AttachToSlot(std::int32_t bus, std::int32_t slot);
    virtual ZQAPI_RESULT AttachToType(std::int32_t typeNumber, std::int32_t deviceIndex = 0);
    virtual ZQAPI_RESULT Detach();
    virtual ZQAPI_RESULT GetDeviceAttribute(std::int32_t id, std::int32_t& value);
    virtual ZQAPI_RESULT GetDescriptor(ZqDeviceDesc& desc);
    virtual ZQAPI_RESULT GetFirmwareVariant(std::int32_t& variant);
    virtual ZQAPI_RESULT GetFirmwareVersion(std::int32_t& version);
    virtual ZQAPI_RESULT GetBusLocation(std::int32_t& location);
    virtual ZQAPI_RESULT GetIoConfig(std::int32_t port, std::int32_t group, std::int32_t& value,
                                     std::int32_t& subValue, std::int64_t& par1, std::int64_t& par2);
    ZQAPI_RESULT GetIoConfig(std::int32_t port, std::int32_t group, std::int32_t& value);
    ZQAPI_RESULT GetIoConfig(std::int32_t port, std::int32_t group, std::int32_t& value, std::int32_t& subValue);
    ZQAPI_RESULT GetIoConfig(std::int32_t port, std::int32_t group, std::int32_t& value, std::int32_t& subValue,
                             std::int64_t& par1);
    ZQAPI_RESULT GetIoConfig(ZqIoConfigItem& item);
    // capacity: records the array holds; *count: the device's number of ports.
    virtual ZQAPI_RESULT GetPortDescs(std::int32_t capacity, std::int32_t* count, ZqPortDesc* descs);
    virtual ZQAPI_RESULT LedControl(std::int32_t state);
    // The speed of a USB device's bus, classic or second-generation: 0 full speed (USB 1), 1 high
    // speed (USB 2), 2 super speed; written only on success. ZQAPI_E_NOT_SUPPORTED for a device
    // of another category.
    virtual ZQAPI_RESULT GetUsbValue(std::int32_t& value);
    virtual ZQAPI_RESULT SubscribeEvents(ZqEventCallback callback, void* context, std::int32_t mask,
                                         ZqEventSubscription** handle);
    virtual ZQAPI_RESULT SetIoConfig(const ZqIoConfigItem* items, std::int32_t count);
    ZQAPI_RESULT SetIoConfig(std::int32_t port, std::int32_t group, std::int32_t value, std::int32_t subValue,
                             std::int64_t par1 = -1, std::int64_t par2 = -1);
    // Bytes of the port's SFP module memory: 0 to 255 from two-wire device 0x50, 256 to 511
    // from 0x51.
    virtual ZQAPI_RESULT ReadSfpSerialId(std::int32_t port, std::int32_t start, std::int32_t length,
                                         std::uint8_t* buffer);
    virtual ZQAPI_RESULT UnsubscribeEvents(ZqEventSubscription* handle);
    virtual ZQAPI_RESULT VpdDelete(const wchar_t* keyword);
    virtual ZQAPI_RESULT VpdDelete(const char* keyword);
    virtual ZQAPI_RESULT VpdRead(const wchar_t* keyword, std::uint8_t* buffer, std::int32_t& length);
    virtual ZQAPI_RESULT VpdRead(const char* keyword, std::uint8_t* buffer, std::int32_t& length);
    virtual ZQAPI_RESULT VpdReadText(const wchar_t* keyword, wchar_t* text);  // up to 63 characters
    virtual ZQAPI_RESULT VpdReadText(const char* keyword, char* text);        // up to 63 characters
    virtual ZQAPI_RESULT VpdWrite(const wchar_t* keyword, const std::uint8_t* data, std::int32_t length);
    virtual ZQAPI_RESULT VpdWrite(const char* keyword, const std::uint8_t* data, std::int32_t length);
    virtual ZQAPI_RESULT VpdWriteText(const wchar_t* keyword, const wchar_t* text);
    virtual ZQAPI_RESULT VpdWriteText(const char* keyword, const char* text);
    virtual ZQAPI_RESULT RefreshPortTable();

    // ---- a card's own parts and the family requests (ZqDeviceCard.cpp). Classic devices only:
    // a second-generation device answers ZQAPI_E_NOT_SUPPORTED. ----

    // The port's fail-safe watchdog (FAILSAFE capability): 1 when it ran out. The configuration
    // (enable, time-out in ms) also needs the port's FAILSAFE group set to TRUE (ZQAPI_E_CONFIG).
    virtual ZQAPI_RESULT GetFailsafeState(std::int32_t port, std::int32_t& state);
    virtual ZQAPI_RESULT GetFailsafeConfig(std::int32_t port, std::int32_t& enable, std::int32_t& timeoutMs);
    virtual ZQAPI_RESULT SetFailsafeAlive(std::int32_t port);
    virtual ZQAPI_RESULT SetFailsafeConfig(std::int32_t port, std::int32_t enable, std::int32_t timeoutMs);
    // ZQAPI_GPS_... bits and the receiver's error.
    virtual ZQAPI_RESULT GetGpsStatus(std::int32_t& status, std::int32_t& error);
    // Seconds; ZQAPI_E_NO_GPSCLKREF or ZQAPI_E_NO_GPSSYNC unless the receiver has both.
    virtual ZQAPI_RESULT GetGpsTime(std::int64_t& time);
    // A card's IP port: enabled, and ZQAPI_NWSPEED_... (0 while the link is down; set: 0 the
    // fastest, at most 6).
    virtual ZQAPI_RESULT GetNwSpeed(std::int32_t port, std::int32_t& enable, std::int32_t& speed);
    virtual ZQAPI_RESULT SetNwSpeed(std::int32_t port, std::int32_t enable, std::int32_t speed);
    // Proves that a card's IP port carries traffic through the host: a link, the host adapter of
    // its MAC address with the asked addresses, and a socket bound to them that leaves through
    // that adapter. option: the adapter-list option of the address look-up.
    virtual ZQAPI_RESULT CheckNwPort(std::int32_t port, bool checkIpv4, bool checkIpv6, std::int32_t option);
    // Whether a card's network port can receive now: ZQAPI_E_NO_SUCH_PORT, ZQAPI_E_NO_LINK, then
    // ZQAPI_E_NO_ADAPTER_IP_ADDR when the host adapter of its MAC (and VLAN, 0 the adapter
    // itself) has no address of a wanted family, ZQAPI_E_BIND when no socket binds to that
    // address, 4379 when that socket does not leave through the adapter; other driver and network
    // results as they come. ZQAPI_E_NOT_SUPPORTED for second-generation devices and devices with
    // neither a port layer nor an access object; below 4096 when the port is ready.
    virtual ZQAPI_RESULT GetNwOperStatus(std::int32_t port, bool ipv4, bool ipv6, std::int32_t vlanId);
    // The card's reference clock: its count since the card started and its frequency in Hz.
    virtual ZQAPI_RESULT GetRefClkCnt(std::uint64_t& count);
    virtual ZQAPI_RESULT GetRefClkCnt(std::uint32_t& count);
    ZQAPI_RESULT GetRefClkCnt(std::uint64_t& count, std::int32_t& frequency);
    ZQAPI_RESULT GetRefClkCnt(std::uint32_t& count, std::int32_t& frequency);
    virtual ZQAPI_RESULT GetRefClkFreq(std::int32_t& frequency);
    // A PCIe card's clock adjustment in ppm (resolution 10^-6 ppm).
    virtual ZQAPI_RESULT GetClockAdjust(std::int32_t clock, double& value);
    virtual ZQAPI_RESULT SetClockAdjust(std::int32_t clock, double value);
    // A PCIe card's tuning of every clock: 0 to 1023 around 511, or none when disabled.
    virtual ZQAPI_RESULT SetClockTuning(std::int32_t enable, std::int32_t value);
    // The card information record and its first one, two or three values.
    virtual ZQAPI_RESULT GetCardInfoRecord(ZqCardInfo& info);
    ZQAPI_RESULT GetCardInfo(std::int32_t& value0);
    ZQAPI_RESULT GetCardInfo(std::int32_t& value0, std::int32_t& value1);
    virtual ZQAPI_RESULT GetCardInfo(std::int32_t& value0, std::int32_t& value1, std::int32_t& value2);
    virtual ZQAPI_RESULT GetPcieDeviceInfo(ZqPcieDeviceInfo& info);
    // Sensor and fan numbers from 1 (below 1: ZQAPI_E_INVALID_PORT); degrees Celsius and
    // ZQAPI_FAN_... states.
    virtual ZQAPI_RESULT GetTemperature(std::int32_t sensor, std::int32_t& degrees);
    virtual ZQAPI_RESULT GetFanStatus(std::int32_t fan, std::int32_t& status);
    // The family requests whose values the library passes on as they are.
    virtual ZQAPI_RESULT ClassicRequest(std::int32_t value0, std::int32_t value1);
    virtual ZQAPI_RESULT CardRequestA(std::int32_t value);
    virtual ZQAPI_RESULT CardRequestB(std::int32_t value);
    virtual ZQAPI_RESULT CardRequestC(std::int32_t value);
    virtual ZQAPI_RESULT CardRequestD(std::int32_t value0, std::int32_t value1, std::int32_t value2);
    virtual ZQAPI_RESULT PcieRequest(std::int32_t value0, std::int32_t value1);
    virtual ZQAPI_RESULT PciePortRequest(std::int32_t port);  // -1: the whole card
    virtual ZQAPI_RESULT UsbRequest(std::int32_t port, std::int32_t value);  // -1: the whole device
    // The I/O standard and its sub-value of the signal at a port with the MATRIX or MATRIX2
    // capability (ZQAPI_E_NOT_SUPPORTED on another port).
    virtual ZQAPI_RESULT DetectIoStd(std::int32_t port, std::int32_t& value, std::int32_t& subValue);
    // A port's attribute, with an extra value for the attributes that take one.
    virtual ZQAPI_RESULT GetPortAttribute(std::int32_t port, std::int32_t id, std::int32_t& value, std::int32_t extra);
    // port -1: the device's attribute (GetDeviceAttribute); a port: the port's attribute.
    virtual ZQAPI_RESULT GetAttribute(std::int32_t port, std::int32_t id, std::int32_t& value);
    // A receiver port's tuner limit in MHz, read from the port's properties: kind 4 absolute
    // maximum, 5 absolute minimum, 6 maximum, 7 minimum (ZQAPI_E_NOT_SUPPORTED for other kinds
    // and for devices whose ports have no property store).
    ZQAPI_RESULT GetTunerFreqLimit(std::int32_t port, std::int32_t kind, std::int32_t& mhz);
    // Firmware version, variant, build number and release date (yyyymmdd). A second-generation
    // device gives its firmware version as version and variant, and -1 for the build and date.
    virtual ZQAPI_RESULT GetFirmwareInfo(std::int32_t& version, std::int32_t& variant, std::int32_t& build,
                                         std::int32_t& date);
    // The encoder types 4063 and 4065: whether their audio input is in use (a clear audio
    // selector); ZQAPI_E_NOT_SUPPORTED for every other type.
    virtual ZQAPI_RESULT GetEncoderAudioState(bool& state);
    // The network family's display (a name of at most 15 characters), through the device's own
    // service; the other families answer ZQAPI_E_NOT_SUPPORTED.
    virtual ZQAPI_RESULT GetDisplayName(char name[16]);
    virtual ZQAPI_RESULT GetDisplayName(wchar_t* name);
    virtual ZQAPI_RESULT SetDisplayName(const char* name);
    virtual ZQAPI_RESULT SetDisplayName(const wchar_t* name);
    virtual ZQAPI_RESULT FlashDisplay(std::int32_t value0, std::int32_t value1, std::int32_t value2);

    bool IsBb2Device() const { return m_bb2 != nullptr; }
    // The second-generation implementation (null when detached or classic).
    ZqBb2Device* GetBb2Device() const { return m_bb2; }
    // The classic implementation (null when detached), for the other ZQAPI layers.
    Device* GetDevice() const { return m_device; }
    // The port table of the last refresh (null when detached) and its length.
    const ZqPortDesc* PortTable() const { return m_portTable; }
    std::int32_t PortTableSize() const { return m_portTableSize; }

protected:
    // Ends an attach: DRIVER_INCOMP passes, any other failure is NO_SUCH_DEVICE; on success the
    // port table is refreshed and the firmware state turns into the warning codes.
    ZQAPI_RESULT CompleteAttach(ZQAPI_RESULT opened, Device* device, ZqBb2Device* bb2 = nullptr);
    // Operations of the classic devices only: ZQAPI_E_NOT_SUPPORTED on a second-generation device,
    // ZQAPI_E_NOT_ATTACHED when detached.
    ZQAPI_RESULT ClassicOnly() const { return m_bb2 != nullptr ? ZQAPI_E_NOT_SUPPORTED : ZQAPI_E_NOT_ATTACHED; }
    // A network device's session with its device service (null for the other families).
    ZqeDeviceSession* DisplaySession() const;
    // The capability set of a port by 0-based index, classic or second generation.
    ZqCapSet PortCaps(std::int32_t index) const;
    // The port's index when it is 1 to the number of ports, else -1.
    std::int32_t PortIndex(std::int32_t port) const;
    // The checks of the classic operations on a port, in order: attached, firmware in order, port
    // 1 to the number of ports.
    ZQAPI_RESULT CheckClassicPort(std::int32_t port) const;
    // CheckClassicPort, then a card's port with the IP capability (ZQAPI_E_INVALID_TSTYPE without
    // it, ZQAPI_E_NOT_SUPPORTED on a device without the card interface).
    ZQAPI_RESULT CheckNwSpeedPort(std::int32_t port);

    Device* m_device = nullptr;
    ZqBb2Device* m_bb2 = nullptr;

private:
    void FreePortTable();
    ZQAPI_RESULT FillNetworkPart(std::int32_t portIndex, ZqPortDesc& desc);

    ZqPortDesc* m_portTable = nullptr;
    std::int32_t m_portTableSize = 0;
    std::list<ZqEventSubscription*> m_subscriptions;
};

// The analyzer's device object: the attach forms with the internal scan flags.
class ZqDeviceInt : public ZqDevice {
public:
    // Includes network devices as asked, and NIC ports for serial numbers above 2^62 - 1.
    ZQAPI_RESULT AttachToSerialInt(std::int64_t serial, bool skipDriverCheck, bool includeNetwork);
    // Includes network devices for the serial numbers of their whole type range (3100 to 3299, as
    // AttachToType), the receivers too, which the public form leaves out.
    ZQAPI_RESULT AttachToSerial(std::int64_t serial) override
    {
        return AttachToSerialInt(serial, false, serial >= 3100000000LL && serial <= 3299999999LL);
    }
    // NIC ports for type number 840; network devices for 3100 to 3299.
    ZQAPI_RESULT AttachToType(std::int32_t typeNumber, std::int32_t deviceIndex = 0) override;
    // Network devices and NIC ports, without the driver check.
    ZQAPI_RESULT AttachToAddress(const char* address) override;

    // ---- A network device's VPD sections and manufacturing functions; the other families, and
    // a detached object, answer ZQAPI_E_NOT_SUPPORTED. Section flags: bits 0 and 1 the read-only
    // sections, bit 2 the read-write section (the device service's; the plain VPD calls use it
    // alone), bit 3 a read through the manufacturing service. What is not the read-write section
    // alone goes through a manufacturing session, attached on the first such call and given back
    // with the device. A read with flag bit 0 and no keyword reads "VPDID". ----

    // length: the buffer's size on entry (0 asks for the item's size; the buffer may then be
    // null), the item's size on return.
    ZQAPI_RESULT VpdRead(std::uint32_t sectionFlags, const char* keyword, std::uint8_t* buffer, std::int32_t& length);
    ZQAPI_RESULT VpdWrite(std::uint32_t sectionFlags, const char* keyword, const std::uint8_t* data,
                          std::int32_t length);
    ZQAPI_RESULT VpdDelete(std::uint32_t sectionFlags, const char* keyword);
    // Raw bytes of a section from an offset; length: the bytes asked for, the bytes read.
    ZQAPI_RESULT VpdReadRaw(std::uint32_t sectionFlags, std::uint32_t offset, std::uint8_t* buffer,
                            std::int32_t& length);
    ZQAPI_RESULT VpdWriteRaw(std::uint32_t sectionFlags, std::uint32_t offset, const std::uint8_t* data,
                             std::int32_t length);
    ZQAPI_RESULT ExecuteTest(std::uint32_t cmd, std::uint32_t arg, std::uint32_t flags, std::uint32_t& code);
    ZQAPI_RESULT GetApplication(std::uint32_t& application);
    ZQAPI_RESULT SetApplication(std::uint32_t application, std::uint32_t flags);
    // An image of no bytes asks for the progress alone; bytes without an image: ZQAPI_E_INVALID_ARG.
    ZQAPI_RESULT UploadFirmware(const std::uint8_t* image, std::int32_t length, std::uint32_t& progress);
    using ZqDevice::VpdDelete;
    using ZqDevice::VpdRead;
    using ZqDevice::VpdWrite;

private:
    ZqeDeviceSession* NetworkSession() const;
};

}  // namespace Zqapi
