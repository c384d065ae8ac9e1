/*
 * Gives one interface to two generations of devices, a classic Device or a ZqBb2Device, of which
 * an attached object holds exactly one. The attach methods describe a scan, and CompleteAttach
 * takes over what it opened and fills the device descriptor and the port table. Later calls check
 * their arguments and branch on which pointer is set. Ports count from 1 in the public calls, and
 * PortIndex turns them into indexes from 0. Detach ends the event subscriptions before it lets the
 * device go. ZqDeviceInt adds attach variants with wider scans, and calls that need a network
 * session.
 */
#include "Zqapi/public/device/ZqDevice.h"

#include "Zqapi/device/Device.h"
#include "Zqapi/device/ZqBb2Device.h"
#include "Zqapi/device/ZqeDeviceSession.h"
#include "Zqapi/hal/ZqHal.h"
#include "Zqapi/os/IoConfigTable.h"
#include "Zqapi/os/XpHelpers.h"
#include "Zqapi/public/device/ZqDeviceScan.h"
#include "Zqapi/public/net/ZqIpNet.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Zqapi {

namespace {

// Capability numbers as ZqCapSet::Has takes them. They decide a port's direction, whether it has a
// network part and whether it has an SFP module to read.
constexpr int kDevCapInput = 52;
constexpr int kDevCapOutput = 56;
constexpr int kDevCapDisabled = 51;
constexpr int kDevCapDblBuf = 58;
constexpr int kDevCapLoopThr = 61;
constexpr int kDevCapSfp10g = 75;
constexpr int kDevCapSfp25g = 76;
constexpr int kDevCapIp = 94;

// Narrowing keeps the low byte of each character; at most `limit` characters. False when the
// text is longer.
bool DevNarrow(const wchar_t* wide, std::size_t limit, std::string& out)
{
    // With a limit of 15, a text of 15 characters passes and one of 16 fails. On failure out may
    // hold the first 15 characters, so callers must test the result before using it. Keeping the
    // low byte turns U+0141 into 0x41, the letter A.
    out.clear();
    if (wide == nullptr) return false;
    for (std::size_t i = 0; wide[i] != 0; ++i) {
        if (i >= limit) return false;
        out += static_cast<char>(wide[i] & 0xFF);
    }
    return true;
}

// The second-generation VPD paths convert wide texts as the operating-system layer does (UTF-8),
// at most `limit` bytes. A text that does not fit gives false, and the caller its error, rather
// than an empty text: an empty keyword or text would be looked up or written in its place.
bool Bb2Narrow(const wchar_t* wide, int limit, std::string& out)
{
    out.clear();
    if (wide == nullptr) return false;
    // One byte more than the limit, for the terminator: a limit of 15 gives a buffer of 16.
    std::string buffer(static_cast<std::size_t>(limit) + 1, '\0');
    if (ZqFailed(XpWideToNarrow(buffer.data(), wide, limit + 1))) return false;
    out = buffer.c_str();
    return true;
}

}  // namespace

ZqDevice::~ZqDevice()
{
    if (IsAttached()) Detach();
}

std::int32_t ZqDevice::PortIndex(std::int32_t port) const
{
    // A detached object counts as having 0 ports, so every number gives -1. With 8 ports, 1
    // becomes 0, 8 becomes 7, and 0 and 9 give -1.
    const std::int32_t ports = m_device ? m_device->NumPorts() : m_bb2 ? m_bb2->NumPorts() : 0;
    if (port < 1 || port > ports) return -1;
    return port - 1;
}

bool ZqDevice::IsAttached() const { return m_device != nullptr || m_bb2 != nullptr; }

ZQAPI_RESULT ZqDevice::CheckClassicPort(std::int32_t port) const
{
    if (m_device == nullptr) return ClassicOnly();
    // The firmware state is checked before the port number, so a device in a bad state reports
    // that error even for a port it does not have.
    const ZQAPI_RESULT r = m_device->CheckFirmwareState();
    if (ZqFailed(r)) return r;
    return PortIndex(port) < 0 ? ZQAPI_E_NO_SUCH_PORT : ZQAPI_OK;
}

std::int32_t ZqDevice::Category() { return m_device ? m_device->Category() : m_bb2 ? m_bb2->GetCategory() : -1; }
std::int32_t ZqDevice::FirmwareVersion()
{
    return m_device ? m_device->FirmwareVersion() : m_bb2 ? m_bb2->FirmwareVersion() : -1;
}
// Only classic devices give a location here; a second-generation device yields -1, just as a
// detached object does.
std::int32_t ZqDevice::BusLocation() { return m_device ? m_device->BusLocation() : -1; }
std::int32_t ZqDevice::SubLocation() { return m_device ? m_device->SubLocation() : -1; }
std::int32_t ZqDevice::TypeNumber() { return m_device ? m_device->TypeNumber() : m_bb2 ? m_bb2->GetTypeNumber() : -1; }

// Takes an index from 0 and does not check it; callers convert the port number first. A detached
// object gives an empty set.
ZqCapSet ZqDevice::PortCaps(std::int32_t index) const
{
    return m_device ? m_device->GetPortCaps(index) : m_bb2 ? m_bb2->GetPortCaps(index) : ZqCapSet{};
}

bool ZqDevice::HasCaps(std::int32_t port, const ZqCapSet& caps)
{
    if (!IsAttached()) return false;
    // True only if the port has all the capabilities asked for; one that is missing makes it
    // false.
    return (PortCaps(port - 1) & caps) == caps;
}

// The direction comes from the capabilities first and, where the port can be configured, from its
// current I/O setting. A port number out of range or a setting that cannot be read gives -1, which
// is distinct from ZQAPI_PORTDIR_NONE.
std::int32_t ZqDevice::GetPortDirection(std::int32_t port)
{
    const std::int32_t index = PortIndex(port);
    if (index < 0) return -1;
    const ZqCapSet caps = PortCaps(index);
    // IP wins over output and output over input. A port with both input and output starts as
    // output here, and the setting read below then decides.
    std::int32_t direction = caps.Has(kDevCapIp)       ? ZQAPI_PORTDIR_IP
                             : caps.Has(kDevCapOutput) ? ZQAPI_PORTDIR_OUTPUT
                             : caps.Has(kDevCapInput)  ? ZQAPI_PORTDIR_INPUT
                                                       : ZQAPI_PORTDIR_NONE;
    // A port with none of these has a fixed direction, so the device is not asked for it.
    const bool configurable = caps.Has(kDevCapLoopThr) || caps.Has(kDevCapDblBuf) || caps.Has(kDevCapDisabled) ||
                              (caps.Has(kDevCapInput) && caps.Has(kDevCapOutput));
    if (!configurable) return direction;
    std::int32_t value = -1, sub = -1;
    if (ZqFailed(GetIoConfig(port, ZQAPI_IOCONFIG_IODIR, value, sub))) return -1;
    switch (value) {
    case ZQAPI_IOCONFIG_DISABLED: return ZQAPI_PORTDIR_NONE;
    case ZQAPI_IOCONFIG_INPUT: return ZQAPI_PORTDIR_INPUT;
    case ZQAPI_IOCONFIG_OUTPUT:
        // Double-buffered and loop-through ports are configured as outputs; only the sub-value
        // tells them from a plain one.
        if (sub == ZQAPI_IOCONFIG_DBLBUF) return ZQAPI_PORTDIR_DBLBUF;
        if (sub == ZQAPI_IOCONFIG_LOOPTHR) return ZQAPI_PORTDIR_LOOPTHR;
        return ZQAPI_PORTDIR_OUTPUT;
    // A setting with no direction of its own here falls back to what the capabilities say.
    default: return direction;
    }
}

// Owns both pointers from here on: each is stored in the object, released or deleted, so callers
// must not touch them afterwards.
ZQAPI_RESULT ZqDevice::CompleteAttach(ZQAPI_RESULT opened, Device* device, ZqBb2Device* bb2)
{
    // If the scan delivered both kinds, the classic device is kept, so that one pointer at most is
    // ever set.
    if (bb2 != nullptr && device != nullptr) {
        delete bb2;
        bb2 = nullptr;
    }
    // An incompatible driver keeps its own error code, while the other failures are reported below
    // as ZQAPI_E_NO_SUCH_DEVICE.
    if (opened == ZQAPI_E_DRIVER_INCOMP) {
        if (device) device->Release();
        delete bb2;
        return opened;
    }
    if (ZqFailed(opened) || (device == nullptr && bb2 == nullptr)) {
        if (device) device->Release();
        delete bb2;
        return ZQAPI_E_NO_SUCH_DEVICE;
    }
    if (bb2 != nullptr)
        m_bb2 = bb2;
    else
        m_device = device;
    // Must come before the two tests below, since it reads the descriptor that holds the firmware
    // state.
    RefreshPortTable();
    // Both codes are returned with the device attached and usable for further calls; they tell the
    // caller about the firmware, not of a failed attach.
    if (m_DvcDesc.m_FirmwareState == 5) return ZQAPI_OK_OBSOLETE_FW;
    if (m_DvcDesc.m_FirmwareState == 4) return ZQAPI_OK_TAINTED_FW;
    return opened;
}

ZQAPI_RESULT ZqDevice::AttachToSerial(std::int64_t serial)
{
    if (IsAttached()) return ZQAPI_E_ATTACHED;
    ZqScanRequest request;
    request.m_Mode = ZQAPI_SCAN_SERIAL;
    request.m_Keys.m_Serial = serial;
    // Network devices are scanned only for serials from 3100000000 to 3199999999. These limits do
    // not fit a signed 32-bit number, hence the LL suffix.
    request.m_IncludeNetwork = serial >= 3100000000LL && serial <= 3199999999LL;
    Device* device = nullptr;
    ZqBb2Device* bb2 = nullptr;
    // The scan has two outputs: a classic device arrives through the last argument of the call, a
    // second-generation one through this pointer.
    request.m_Bb2Device = &bb2;
    const ZQAPI_RESULT r = DeviceScanAndOpen(request, 0, nullptr, nullptr, &device);
    return CompleteAttach(r, device, bb2);
}

ZQAPI_RESULT ZqDevice::AttachToAddress(const char* address)
{
    if (IsAttached()) return ZQAPI_E_ATTACHED;
    ZqScanRequest request;
    request.m_Mode = ZQAPI_SCAN_ADDRESS;
    request.m_Keys.m_Address = address;
    request.m_IncludeNetwork = true;
    Device* device = nullptr;
    ZqBb2Device* bb2 = nullptr;
    request.m_Bb2Device = &bb2;
    const ZQAPI_RESULT r = DeviceScanAndOpen(request, 0, nullptr, nullptr, &device);
    return CompleteAttach(r, device, bb2);
}

ZQAPI_RESULT ZqDevice::AttachToType(std::int32_t typeNumber, std::int32_t deviceIndex)
{
    if (IsAttached()) return ZQAPI_E_ATTACHED;
    ZqScanRequest request;
    request.m_Mode = ZQAPI_SCAN_TYPE;
    request.m_Keys.m_TypeNumber = typeNumber;
    request.m_Keys.m_DeviceIndex = deviceIndex;
    Device* device = nullptr;
    ZqBb2Device* bb2 = nullptr;
    request.m_Bb2Device = &bb2;
    const ZQAPI_RESULT r = DeviceScanAndOpen(request, 0, nullptr, nullptr, &device);
    return CompleteAttach(r, device, bb2);
}

ZQAPI_RESULT ZqDevice::AttachToSlot(std::int32_t bus, std::int32_t slot)
{
    if (IsAttached()) return ZQAPI_E_ATTACHED;
    ZqScanKeys keys;
    keys.m_Bus = bus;
    keys.m_Slot = slot;
    Device* device = nullptr;
    int count = 0, passed = 0;
    ZQAPI_RESULT r = ScanFamily(ZqFamily::Pci, ZQAPI_SCAN_SLOT, 0, &count, nullptr, &device, keys, &passed, false);
    // PCIe is tried only if PCI found nothing in that slot. Another error, such as an incompatible
    // driver, means that something was found, and goes to CompleteAttach as it is.
    if (r == ZQAPI_E_NO_SUCH_DEVICE)
        r = ScanFamily(ZqFamily::Pcie, ZQAPI_SCAN_SLOT, 0, &count, nullptr, &device, keys, &passed, false);
    return CompleteAttach(r, device);
}

ZQAPI_RESULT ZqDevice::Detach()
{
    if (!IsAttached()) return ZQAPI_E_NOT_ATTACHED;
    // Subscriptions were made on the device pointers, so they end while the device still exists.
    // Results are ignored: detaching goes on even if one cannot be removed.
    for (ZqEventSubscription* s : m_subscriptions) GetEventSubscriptions().Unsubscribe(s);
    m_subscriptions.clear();
    FreePortTable();
    // A classic device is given up with Release, a second-generation one is deleted. Clearing both
    // pointers afterwards is what makes IsAttached false.
    if (m_device != nullptr) m_device->Release();
    delete m_bb2;
    m_device = nullptr;
    m_bb2 = nullptr;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqDevice::GetDeviceAttribute(std::int32_t id, std::int32_t& value)
{
    if (m_bb2 != nullptr) return m_bb2->GetAttribute(-1, id, value);
    if (m_device == nullptr) return ClassicOnly();
    return m_device->GetDeviceAttribute(id, value);
}

ZQAPI_RESULT ZqDevice::GetDescriptor(ZqDeviceDesc& desc)
{
    if (m_bb2 != nullptr) return m_bb2->GetDescriptor(desc);
    if (m_device == nullptr) return ClassicOnly();
    return m_device->GetDescriptor(desc);
}

ZQAPI_RESULT ZqDevice::GetFirmwareVariant(std::int32_t& variant)
{
    // A second-generation device reports variant 0. Only a negative value is an error, so 0 comes
    // back with ZQAPI_OK.
    variant = m_device ? m_device->FirmwareVariant() : m_bb2 ? 0 : -1;
    return variant < 0 ? ZQAPI_E_NOT_ATTACHED : ZQAPI_OK;
}

ZQAPI_RESULT ZqDevice::GetFirmwareVersion(std::int32_t& version)
{
    version = FirmwareVersion();
    return version < 0 ? ZQAPI_E_NOT_ATTACHED : ZQAPI_OK;
}

ZQAPI_RESULT ZqDevice::GetBusLocation(std::int32_t& location)
{
    location = BusLocation();
    // Success depends on being attached, not on the value: a second-generation device gives
    // ZQAPI_OK with a location of -1.
    return IsAttached() ? ZQAPI_OK : ZQAPI_E_NOT_ATTACHED;
}

ZQAPI_RESULT ZqDevice::GetIoConfig(std::int32_t port, std::int32_t group, std::int32_t& value, std::int32_t& subValue,
                                   std::int64_t& par1, std::int64_t& par2)
{
    if (!IsAttached()) return ZQAPI_E_NOT_ATTACHED;
    // From here on each failure this method detects itself leaves -1 in the four outputs. Only the
    // detached case above leaves them as the caller had them.
    value = subValue = -1;
    par1 = par2 = -1;
    const std::int32_t index = PortIndex(port);
    if (index < 0) return ZQAPI_E_NO_SUCH_PORT;
    ZQAPI_RESULT r = ZQAPI_OK;
    if (m_device != nullptr) {
        r = m_device->CheckFirmwareState();
        if (ZqFailed(r)) return r;
    }
    ZqCapSet groupCaps;
    r = IoConfigTable::Instance().GroupCapSet(group, groupCaps);
    if (ZqFailed(r)) return r;
    // One capability in common with the group is enough; the port need not have them all.
    if ((PortCaps(index) & groupCaps).IsEmpty()) return ZQAPI_E_NOT_SUPPORTED;
    if (m_bb2 != nullptr) {
        // The second-generation call takes the port number from 1, the classic call at the end the
        // index from 0. Results are copied out of the item only on success.
        ZqIoConfigItem item{port, group, -1, -1, -1, -1};
        r = m_bb2->GetIoConfig(item);
        if (ZqSuccess(r)) {
            value = item.m_Value;
            subValue = item.m_SubValue;
            par1 = item.m_ParXtra0;
            par2 = item.m_ParXtra1;
        }
        return r;
    }
    return m_device->GetIoConfig(index, group, value, subValue, par1, par2);
}

ZQAPI_RESULT ZqDevice::GetIoConfig(std::int32_t port, std::int32_t group, std::int32_t& value, std::int32_t& subValue)
{
    std::int64_t p1 = 0, p2 = 0;
    return GetIoConfig(port, group, value, subValue, p1, p2);
}

ZQAPI_RESULT ZqDevice::GetIoConfig(std::int32_t port, std::int32_t group, std::int32_t& value)
{
    std::int32_t sub = 0;
    std::int64_t p1 = 0, p2 = 0;
    return GetIoConfig(port, group, value, sub, p1, p2);
}

ZQAPI_RESULT ZqDevice::GetIoConfig(std::int32_t port, std::int32_t group, std::int32_t& value, std::int32_t& subValue,
                                   std::int64_t& par1)
{
    std::int64_t p2 = 0;
    return GetIoConfig(port, group, value, subValue, par1, p2);
}

ZQAPI_RESULT ZqDevice::GetIoConfig(ZqIoConfigItem& item)
{
    // Port and group are read from the item and the four results are written back into it.
    return GetIoConfig(item.m_Port, item.m_Group, item.m_Value, item.m_SubValue, item.m_ParXtra0, item.m_ParXtra1);
}

ZQAPI_RESULT ZqDevice::FillNetworkPart(std::int32_t portIndex, ZqPortDesc& desc)
{
    std::uint8_t mac[6];
    // Without a MAC address there is nothing to look up. The record was zeroed by GetPortDescs, so
    // its network fields stay zero, and the port is still listed.
    if (ZqFailed(m_device->GetPortMacAddress(portIndex, mac))) return ZQAPI_OK;  // the network part stays empty
    std::memcpy(desc.m_MacAddr, mac, 6);
    static const std::uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // An address of six 0xFF bytes names no adapter, so it is recorded but not looked up.
    if (std::memcmp(mac, kBroadcast, 6) == 0) return ZQAPI_OK;
    std::uint32_t interfaceIndex = 0;
    std::uint8_t v4[16] = {};
    if (ZqSuccess(NetGetAdapterAddressOfKind(mac, 0, 0, v4, &interfaceIndex))) std::memcpy(desc.m_IpAddr, v4, 4);
    // Addresses found are packed from the front: if kinds 1 and 3 exist but 2 does not, they land
    // in entries 0 and 1.
    int slot = 0;
    for (int kind = 1; kind <= 3; ++kind) {
        std::uint8_t v6[16] = {};
        if (ZqSuccess(NetGetAdapterAddressOfKind(mac, 0, kind, v6, &interfaceIndex)))
            std::memcpy(desc.m_IpV6Addr[slot++], v6, 16);
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqDevice::GetPortDescs(std::int32_t capacity, std::int32_t* count, ZqPortDesc* descs)
{
    if (!IsAttached()) return ZQAPI_E_NOT_ATTACHED;
    if (count == nullptr) return ZQAPI_E_INVALID_ARG;
    *count = 0;
    // Without an array the call only counts. On a device with ports it then returns
    // ZQAPI_E_BUF_TOO_SMALL with the number needed in count.
    if (descs == nullptr) capacity = 0;
    std::int32_t written = 0;
    const std::int32_t ports = m_device ? m_device->NumPorts() : m_bb2->NumPorts();
    for (std::int32_t port = 1; port <= ports; ++port) {
        // Counts each port, written or not: 8 ports and room for 4 give 4 records, a count of 8
        // and ZQAPI_E_BUF_TOO_SMALL.
        ++*count;
        if (written >= capacity) continue;
        ZqPortDesc& d = descs[written];
        // Fields that are not set below, such as the addresses of a port without IP, are therefore
        // zero.
        std::memset(static_cast<void*>(&d), 0, sizeof d);
        const ZQAPI_RESULT r = GetDescriptor(d.m_DeviceDesc);
        if (ZqFailed(r)) return r;
        d.m_Port = port;
        d.m_Direction = GetPortDirection(port);
        d.m_Caps = PortCaps(port - 1);
        // A second-generation port with IP gets its record without the network part rather than
        // ending the listing with ZQAPI_E_NOT_IMPLEMENTED: the latter would leave every later
        // port of such a card unlisted and its port table unfilled, though its IP channels work.
        if (d.m_Caps.Has(kDevCapIp) && m_device != nullptr) FillNetworkPart(port - 1, d);
        // A network device's ports are reached at the device's address: they carry its MAC.
        if (m_device != nullptr && m_device->Family() == ZqFamily::Network)
            std::memcpy(d.m_MacAddr, m_device->NetworkRecord().m_Mac, 6);
        ++written;
    }
    // Inputs and outputs are numbered separately from 0: input, output, input gives 0, 0, 1. Other
    // directions, double-buffered and loop-through among them, get -1. Only records actually
    // written are numbered.
    std::int32_t inputs = 0, outputs = 0;
    for (std::int32_t i = 0; i < written; ++i) {
        if (descs[i].m_Direction == ZQAPI_PORTDIR_INPUT)
            descs[i].m_DirectionIndex = inputs++;
        else if (descs[i].m_Direction == ZQAPI_PORTDIR_OUTPUT)
            descs[i].m_DirectionIndex = outputs++;
        else
            descs[i].m_DirectionIndex = -1;
    }
    return *count > capacity ? ZQAPI_E_BUF_TOO_SMALL : ZQAPI_OK;
}

ZQAPI_RESULT ZqDevice::GetUsbValue(std::int32_t& value)
{
    if (m_bb2 != nullptr) return m_bb2->GetUsbValue(value);
    if (m_device == nullptr) return ZQAPI_E_NOT_ATTACHED;
    return m_device->GetUsbValue(value);
}

ZQAPI_RESULT ZqDevice::LedControl(std::int32_t state)
{
    if (!IsAttached()) return ZQAPI_E_NOT_ATTACHED;
    if (state < 0 || state > 5) return ZQAPI_E_INVALID_MODE;
    if (m_bb2 != nullptr) return m_bb2->LedControl(state);
    const std::int32_t type = m_device->TypeNumber();
    if (type == 341 || type == 346) return ZQAPI_E_NOT_SUPPORTED;
    return m_device->LedControl(state);
}

ZQAPI_RESULT ZqDevice::SubscribeEvents(ZqEventCallback callback, void* context, std::int32_t mask,
                                       ZqEventSubscription** handle)
{
    if (!IsAttached()) return ZQAPI_E_NOT_ATTACHED;
    if (handle == nullptr) return ZQAPI_E_INVALID_ARG;
    std::uint32_t bits = static_cast<std::uint32_t>(mask);
    if (bits == 0) return ZQAPI_E_INVALID_TYPE;
    // -1 asks for all device events. It is translated before the next test, which refuses bits
    // outside the device mask.
    if (mask == -1) bits = ZQAPI_EVENT_DEVICE_MASK;
    if ((bits & ~ZQAPI_EVENT_DEVICE_MASK) != 0) return ZQAPI_E_INVALID_TYPE;
    ZqEventSubscription* made = nullptr;
    const ZQAPI_RESULT r =
        GetEventSubscriptions().Subscribe(ZQAPI_EVENT_KIND_DEVICE, m_device, m_bb2, callback, bits, context, &made);
    if (ZqFailed(r)) return r;
    // Detach walks this list, so a subscription the caller never ends is removed with the device.
    m_subscriptions.push_back(made);
    *handle = made;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqDevice::UnsubscribeEvents(ZqEventSubscription* handle)
{
    if (!IsAttached()) return ZQAPI_E_NOT_ATTACHED;
    if (handle == nullptr) return ZQAPI_E_INVALID_ARG;
    const ZQAPI_RESULT r = GetEventSubscriptions().Unsubscribe(handle);
    // A handle that could not be removed stays in the list, and Detach tries it again.
    if (ZqFailed(r)) return r;
    m_subscriptions.remove(handle);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqDevice::SetIoConfig(const ZqIoConfigItem* items, std::int32_t count)
{
    if (!IsAttached()) return ZQAPI_E_NOT_ATTACHED;
    ZQAPI_RESULT r = ZQAPI_OK;
    if (m_device != nullptr) {
        r = m_device->CheckFirmwareState();
        if (ZqFailed(r)) return r;
    }
    if (items == nullptr || count < 1) return ZQAPI_E_INVALID_ARG;
    // Reads the descriptor afresh, once for the port range and once after the change, because a
    // new configuration can alter the number of ports.
    const auto fetch = [this] { return m_bb2 != nullptr ? m_bb2->GetDescriptor(m_DvcDesc) : m_device->GetDescriptor(m_DvcDesc); };
    fetch();
    const std::int32_t ports = m_DvcDesc.m_NumPorts;
    // Every item is checked before the device sees any.
    for (std::int32_t i = 0; i < count; ++i) {
        if (items[i].m_Port < 1 || items[i].m_Port > ports) return ZQAPI_E_NO_SUCH_PORT;
        r = IoConfigTable::Instance().IsValidCombination(items[i].m_Group, items[i].m_Value, items[i].m_SubValue);
        if (ZqFailed(r)) return r;
    }
    const ZQAPI_RESULT applied = m_bb2 != nullptr ? m_bb2->SetIoConfig(std::vector<ZqIoConfigItem>(items, items + count))
                                                  : m_device->SetIoConfig(items, count);
    fetch();
    // The table is reallocated only when the number of ports has changed; otherwise its records
    // are overwritten in place.
    if (m_DvcDesc.m_NumPorts != m_portTableSize) {
        FreePortTable();
        m_portTableSize = std::max(m_DvcDesc.m_NumPorts, 0);
        m_portTable = new ZqPortDesc[static_cast<std::size_t>(m_portTableSize)];
    }
    std::int32_t n = 0;
    GetPortDescs(m_portTableSize, &n, m_portTable);
    // The table is refreshed even if applying failed. The caller gets the result of applying, not
    // that of the refresh.
    return applied;
}

ZQAPI_RESULT ZqDevice::SetIoConfig(std::int32_t port, std::int32_t group, std::int32_t value, std::int32_t subValue,
                                   std::int64_t par1, std::int64_t par2)
{
    const ZqIoConfigItem item{port, group, value, subValue, par1, par2};
    return SetIoConfig(&item, 1);
}

// Reads from one span of 512 bytes that lies at two I2C addresses: 0 to 255 at 0x50 and 256 to 511
// at 0x51.
ZQAPI_RESULT ZqDevice::ReadSfpSerialId(std::int32_t port, std::int32_t start, std::int32_t length, std::uint8_t* buffer)
{
    if (m_device == nullptr) return ClassicOnly();
    const std::int32_t index = PortIndex(port);
    if (index < 0) return ZQAPI_E_NO_SUCH_PORT;
    if (buffer == nullptr) return ZQAPI_E_INVALID_BUF;
    if (start < 0 || start > 511) return ZQAPI_E_INVALID_ARG;
    if (length < 1 || start + length > 512) return ZQAPI_E_INVALID_SIZE;
    const ZqCapSet caps = m_device->GetPortCaps(index);
    if (!caps.Has(kDevCapSfp10g) && !caps.Has(kDevCapSfp25g)) return ZQAPI_E_NOT_SUPPORTED;
    ZqI2cController i2c;
    ZQAPI_RESULT r = i2c.Open(m_device->GetHal(), index, "SFP_SERIAL_ID");
    if (ZqFailed(r)) return r;
    std::int32_t done = 0;
    if (start <= 255) {
        const std::uint8_t offset = static_cast<std::uint8_t>(start);
        // The first read stops at the boundary. For start 250 and length 10 it takes min(10, 6) =
        // 6 bytes, and the second read takes the other 4.
        const std::int32_t n = std::min(length, 256 - start);
        r = i2c.WriteRead(0x50, &offset, 1, buffer, n);
        done = n;
    }
    if (ZqSuccess(r) && done < length) {
        // Offset within the upper half: (250 + 6) % 256 = 0 when the read crosses over, and 300 %
        // 256 = 44 when it starts at 300 and done is still 0. After a failed first read this part
        // is skipped.
        const std::uint8_t offset = static_cast<std::uint8_t>((start + done) % 256);
        r = i2c.WriteRead(0x51, &offset, 1, buffer + done, length - done);
    }
    // Runs after a failed read too, so the controller is given back either way.
    i2c.Release();
    i2c.Close();
    return r;
}

ZQAPI_RESULT ZqDevice::VpdDelete(const wchar_t* keyword)
{
    std::string narrow;
    if (!DevNarrow(keyword, 15, narrow)) return ZQAPI_E_KEYWORD;
    return VpdDelete(narrow.c_str());
}

ZQAPI_RESULT ZqDevice::VpdDelete(const char* keyword)
{
    if (m_bb2 != nullptr) return keyword != nullptr ? m_bb2->VpdDelete(keyword) : ZQAPI_E_KEYWORD;
    if (m_device == nullptr) return ClassicOnly();
    return m_device->VpdDelete(keyword);
}

ZQAPI_RESULT ZqDevice::VpdRead(const wchar_t* keyword, std::uint8_t* buffer, std::int32_t& length)
{
    std::string narrow;
    // Each generation has its own conversion, so the keyword is looked up in the form that
    // VpdWrite uses for the same device. More than 15 characters, or bytes for the second
    // generation, is a keyword error.
    if (!(m_bb2 != nullptr ? Bb2Narrow(keyword, 15, narrow) : DevNarrow(keyword, 15, narrow))) return ZQAPI_E_KEYWORD;
    return VpdRead(narrow.c_str(), buffer, length);
}

ZQAPI_RESULT ZqDevice::VpdRead(const char* keyword, std::uint8_t* buffer, std::int32_t& length)
{
    if (m_bb2 != nullptr) {
        if (keyword == nullptr) return ZQAPI_E_KEYWORD;
        if (length < 0) return ZQAPI_E_INVALID_BUF;
        std::vector<std::uint8_t> item;
        const ZQAPI_RESULT r = m_bb2->VpdRead(keyword, item, 255);
        if (ZqFailed(r)) return r;
        const auto size = static_cast<std::int32_t>(item.size());
        // A length of 0 asks for the item's size. Nothing is copied then, not even into a given
        // buffer: a buffer of length 0 has no room for the bytes.
        if (length == 0) {
            length = size;
            return r;
        }
        // An item longer than the buffer is not cut short: nothing is copied, and the caller
        // hears so (as from the classic devices).
        if (size > length) return ZQAPI_E_BUF_TOO_SMALL;
        // A null buffer with a length large enough copies nothing but still reports the size.
        if (buffer != nullptr) std::memcpy(buffer, item.data(), item.size());
        length = size;
        return r;
    }
    if (m_device == nullptr) return ClassicOnly();
    return m_device->VpdRead(keyword, buffer, &length);
}

ZQAPI_RESULT ZqDevice::VpdReadText(const wchar_t* keyword, wchar_t* text)
{
    if (text == nullptr) return ZQAPI_E_INVALID_BUF;
    // Emptied first, so that a failure of the keyword or of the read leaves a valid empty text.
    // The caller's array needs room for 64 characters.
    text[0] = 0;
    std::string narrow;
    if (!(m_bb2 != nullptr ? Bb2Narrow(keyword, 15, narrow) : DevNarrow(keyword, 15, narrow))) return ZQAPI_E_KEYWORD;
    char buffer[64];
    const ZQAPI_RESULT r = VpdReadText(narrow.c_str(), buffer);
    if (ZqFailed(r)) return r;
    if (m_bb2 != nullptr) {
        // At most 63 characters; a conversion that fails leaves the text empty.
        if (ZqFailed(XpNarrowToWide(text, buffer, 64))) text[0] = 0;
        return r;
    }
    std::size_t i = 0;
    // The step through unsigned char keeps bytes from 0x80 up positive: 0xE9 becomes U+00E9
    // instead of being sign-extended where char is signed.
    for (; buffer[i] != 0 && i < 63; ++i) text[i] = static_cast<wchar_t>(static_cast<unsigned char>(buffer[i]));
    text[i] = 0;
    return r;
}

ZQAPI_RESULT ZqDevice::VpdReadText(const char* keyword, char* text)
{
    if (text == nullptr) return ZQAPI_E_INVALID_BUF;
    if (m_bb2 != nullptr) {
        // 63 leaves the last of the caller's 64 bytes for the terminator. As it is not 0, VpdRead
        // treats it as a real read and not as a question for the size.
        std::int32_t length = 63;
        const ZQAPI_RESULT r = VpdRead(keyword, reinterpret_cast<std::uint8_t*>(text), length);
        // Stored items carry no terminator, so it is added at the length read: 5 bytes put it at
        // text[5]. On failure the text becomes empty.
        text[ZqSuccess(r) ? length : 0] = 0;
        return r;
    }
    if (m_device == nullptr) return ClassicOnly();
    return m_device->VpdReadText(keyword, text, 64);
}

ZQAPI_RESULT ZqDevice::VpdWrite(const wchar_t* keyword, const std::uint8_t* data, std::int32_t length)
{
    std::string narrow;
    if (!(m_bb2 != nullptr ? Bb2Narrow(keyword, 15, narrow) : DevNarrow(keyword, 15, narrow))) return ZQAPI_E_KEYWORD;
    return VpdWrite(narrow.c_str(), data, length);
}

ZQAPI_RESULT ZqDevice::VpdWrite(const char* keyword, const std::uint8_t* data, std::int32_t length)
{
    if (m_bb2 != nullptr) {
        if (keyword == nullptr) return ZQAPI_E_KEYWORD;
        // Null data is accepted with length 0, which writes an empty item. 255 is also the limit
        // that VpdRead passes when it reads.
        if ((data == nullptr && length > 0) || length < 0 || length > 255) return ZQAPI_E_INVALID_SIZE;
        return m_bb2->VpdWrite(keyword, std::vector<std::uint8_t>(data, data + length));
    }
    if (m_device == nullptr) return ClassicOnly();
    return m_device->VpdWrite(keyword, data, length);
}

ZQAPI_RESULT ZqDevice::VpdWriteText(const wchar_t* keyword, const wchar_t* text)
{
    std::string narrowKey, narrowText;
    const bool bb2 = m_bb2 != nullptr;
    if (!(bb2 ? Bb2Narrow(keyword, 15, narrowKey) : DevNarrow(keyword, 15, narrowKey))) return ZQAPI_E_KEYWORD;
    if (text == nullptr) return ZQAPI_E_INVALID_BUF;
    // For the second generation the limit counts converted bytes: 40 characters of two bytes each
    // make 80 and are too long. For a classic device the same text is 40 characters and fits.
    if (!(bb2 ? Bb2Narrow(text, 63, narrowText) : DevNarrow(text, 63, narrowText))) return ZQAPI_E_TOO_LONG;
    return VpdWriteText(narrowKey.c_str(), narrowText.c_str());
}

ZQAPI_RESULT ZqDevice::VpdWriteText(const char* keyword, const char* text)
{
    if (m_bb2 != nullptr) {
        if (text == nullptr) return ZQAPI_E_INVALID_BUF;
        const std::size_t n = std::strlen(text);
        if (n > 63) return ZQAPI_E_TOO_LONG;
        // The terminator is not stored. A null keyword is left for VpdWrite to refuse.
        return VpdWrite(keyword, reinterpret_cast<const std::uint8_t*>(text), static_cast<std::int32_t>(n));
    }
    if (m_device == nullptr) return ClassicOnly();
    return m_device->VpdWriteText(keyword, text);
}

void ZqDevice::FreePortTable()
{
    // Deleting a null table does nothing, and both fields are reset, so this may be called again
    // at any time.
    delete[] m_portTable;
    m_portTable = nullptr;
    m_portTableSize = 0;
}

ZQAPI_RESULT ZqDevice::RefreshPortTable()
{
    if (!IsAttached()) return ZQAPI_E_NOT_ATTACHED;
    GetDescriptor(m_DvcDesc);
    FreePortTable();
    // The size comes from the descriptor read above, which is why that goes first. A negative port
    // count is taken as 0 and gives an empty table.
    m_portTableSize = std::max(m_DvcDesc.m_NumPorts, 0);
    m_portTable = new ZqPortDesc[static_cast<std::size_t>(m_portTableSize)];
    std::int32_t n = 0;
    return GetPortDescs(m_portTableSize, &n, m_portTable);
}

// Here the caller decides about the driver check and network devices, where AttachToSerial derives
// the network scan from the serial.
ZQAPI_RESULT ZqDeviceInt::AttachToSerialInt(std::int64_t serial, bool skipDriverCheck, bool includeNetwork)
{
    if (IsAttached()) return ZQAPI_E_ATTACHED;
    ZqScanRequest request;
    request.m_Mode = ZQAPI_SCAN_SERIAL;
    request.m_Keys.m_Serial = serial;
    request.m_SkipDriverCheck = skipDriverCheck;
    request.m_IncludeNetwork = includeNetwork;
    // True from ZQAPI_NIC_SERIAL_BASE itself upwards.
    request.m_IncludeNic = serial > ZQAPI_NIC_SERIAL_BASE - 1;
    request.m_FamilyFlag = 1;
    Device* device = nullptr;
    ZqBb2Device* bb2 = nullptr;
    request.m_Bb2Device = &bb2;
    const ZQAPI_RESULT r = DeviceScanAndOpen(request, 0, nullptr, nullptr, &device);
    return CompleteAttach(r, device, bb2);
}

ZQAPI_RESULT ZqDeviceInt::AttachToType(std::int32_t typeNumber, std::int32_t deviceIndex)
{
    if (IsAttached()) return ZQAPI_E_ATTACHED;
    ZqScanRequest request;
    request.m_Mode = ZQAPI_SCAN_TYPE;
    request.m_Keys.m_TypeNumber = typeNumber;
    request.m_Keys.m_DeviceIndex = deviceIndex;
    // Network devices are scanned only for type numbers 3100 to 3299, and network cards only for
    // their one type number, so other types do not pay for those scans.
    request.m_IncludeNetwork = typeNumber >= 3100 && typeNumber <= 3299;
    request.m_IncludeNic = typeNumber == ZQAPI_NIC_TYPE_NUMBER;
    request.m_FamilyFlag = 1;
    Device* device = nullptr;
    ZqBb2Device* bb2 = nullptr;
    request.m_Bb2Device = &bb2;
    const ZQAPI_RESULT r = DeviceScanAndOpen(request, 0, nullptr, nullptr, &device);
    return CompleteAttach(r, device, bb2);
}

ZQAPI_RESULT ZqDeviceInt::AttachToAddress(const char* address)
{
    if (IsAttached()) return ZQAPI_E_ATTACHED;
    ZqScanRequest request;
    request.m_Mode = ZQAPI_SCAN_ADDRESS;
    request.m_Keys.m_Address = address;
    // An attach by address goes ahead without the driver check and always includes network devices
    // and network cards.
    request.m_SkipDriverCheck = true;
    request.m_IncludeNetwork = true;
    request.m_IncludeNic = true;
    request.m_FamilyFlag = 1;
    Device* device = nullptr;
    ZqBb2Device* bb2 = nullptr;
    request.m_Bb2Device = &bb2;
    const ZQAPI_RESULT r = DeviceScanAndOpen(request, 0, nullptr, nullptr, &device);
    return CompleteAttach(r, device, bb2);
}

// ---- a network device's VPD sections and manufacturing functions ----

ZqeDeviceSession* ZqDeviceInt::NetworkSession() const
{
    // Null for a detached object, for a second-generation device and for a classic device without
    // a session. The methods below fetch it on each call and turn null into ZQAPI_E_NOT_SUPPORTED,
    // so a detached object gives that error here and not ZQAPI_E_NOT_ATTACHED.
    return m_device != nullptr ? m_device->NetworkSession() : nullptr;
}

ZQAPI_RESULT ZqDeviceInt::VpdRead(std::uint32_t sectionFlags, const char* keyword, std::uint8_t* buffer,
                                  std::int32_t& length)
{
    ZqeDeviceSession* s = NetworkSession();
    // The length goes in and out through its address, as in the classic VpdRead.
    return s != nullptr ? s->VpdRead(sectionFlags, keyword, buffer, &length) : ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT ZqDeviceInt::VpdWrite(std::uint32_t sectionFlags, const char* keyword, const std::uint8_t* data,
                                   std::int32_t length)
{
    ZqeDeviceSession* s = NetworkSession();
    return s != nullptr ? s->VpdWrite(sectionFlags, keyword, data, length) : ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT ZqDeviceInt::VpdDelete(std::uint32_t sectionFlags, const char* keyword)
{
    ZqeDeviceSession* s = NetworkSession();
    return s != nullptr ? s->VpdDelete(sectionFlags, keyword) : ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT ZqDeviceInt::VpdReadRaw(std::uint32_t sectionFlags, std::uint32_t offset, std::uint8_t* buffer,
                                     std::int32_t& length)
{
    ZqeDeviceSession* s = NetworkSession();
    return s != nullptr ? s->VpdReadRaw(sectionFlags, offset, buffer, &length) : ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT ZqDeviceInt::VpdWriteRaw(std::uint32_t sectionFlags, std::uint32_t offset, const std::uint8_t* data,
                                      std::int32_t length)
{
    ZqeDeviceSession* s = NetworkSession();
    return s != nullptr ? s->VpdWriteRaw(sectionFlags, offset, data, length) : ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT ZqDeviceInt::ExecuteTest(std::uint32_t cmd, std::uint32_t arg, std::uint32_t flags, std::uint32_t& code)
{
    ZqeDeviceSession* s = NetworkSession();
    return s != nullptr ? s->ExecuteTest(cmd, arg, flags, code) : ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT ZqDeviceInt::GetApplication(std::uint32_t& application)
{
    ZqeDeviceSession* s = NetworkSession();
    return s != nullptr ? s->GetApplication(application) : ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT ZqDeviceInt::SetApplication(std::uint32_t application, std::uint32_t flags)
{
    ZqeDeviceSession* s = NetworkSession();
    return s != nullptr ? s->SetApplication(application, flags) : ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT ZqDeviceInt::UploadFirmware(const std::uint8_t* image, std::int32_t length, std::uint32_t& progress)
{
    ZqeDeviceSession* s = NetworkSession();
    return s != nullptr ? s->UploadFirmware(image, length, progress) : ZQAPI_E_NOT_SUPPORTED;
}

}  // namespace Zqapi
