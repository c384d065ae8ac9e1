/*
 * Gives PCI, USB, PCIe, network-card and network devices one interface, and scans a family for
 * them. A Device works through whichever back end it has: m_hal for a card opened by OpenClassic,
 * m_dal beside it for a function-block card, m_zqeSession for a network device, or just the stored
 * adapter data for a network card. Most calls test for these in turn and answer
 * ZQAPI_E_NOT_SUPPORTED when none fits. ScanFamily opens the whole family, picks or describes
 * devices and drops its own references. Event watchers share one duplicated driver handle, counted
 * by m_eventUsers and guarded by m_eventMutex.
 */
#include "Zqapi/device/Device.h"

#include "Zqapi/hal/ZqAf.h"
#include "Zqapi/device/ZqBb2Device.h"
#include "Zqapi/device/ZqeDeviceSession.h"
#include "Zqapi/os/IoConfigTable.h"
#include "Zqapi/public/CapabilityTable.h"
#include "Zqapi/os/Xp.h"
#include "platform/devices/include/ZqSimRequests.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Zqapi {

namespace Req = Platform::Devices;

namespace {

// Capability numbers as ZqCapSet takes them. GetDescriptor sorts ports into inputs and outputs by
// the first three; the last decides which I/O standard a network device's port reports.
constexpr int kCapInput = 52;
constexpr int kCapOutput = 56;
constexpr int kCapIp = 94;
constexpr int kCapDemod = 89;

// The default also catches Nic and Network, which have no driver class here; OpenClassic turns
// both away before asking.
const XpDriverClass& DeviceClassOf(ZqFamily family)
{
    switch (family) {
    case ZqFamily::Pci: return XP_DRIVER_CLASS_ZQA;
    case ZqFamily::Usb: return XP_DRIVER_CLASS_ZQU;
    default: return XP_DRIVER_CLASS_ZQPCIE;
    }
}

// These names must match the ones FamilyDriverMinimum and GetFamilyDriverVersion compare with. A
// name unknown there would look like a missing driver, and CheckFamilyDriver would let the family
// pass unchecked.
const char* DeviceDriverNameOf(ZqFamily family)
{
    switch (family) {
    case ZqFamily::Pci: return "Zqa";
    case ZqFamily::Usb: return "Zqu";
    default: return "ZqPcie";
    }
}

ZqCapSet DeviceNicCaps()
{
    // IP, INTTSRATE, TS, TRPMODE, TX_T2MI: what a network card offers as a transport-stream port.
    return ZqCapSet(kCapIp) | ZqCapSet(223) | ZqCapSet(80) | ZqCapSet(79) | ZqCapSet(172);
}

}  // namespace

Device::Device(ZqFamily family) : m_family(family) {}

Device::~Device()
{
    // Every watcher held a reference: none uses the event handle any more.
    m_eventUsers = 0;
    // With the count at zero, EventEnd closes the handle instead of leaving it to another watcher.
    EventEnd();
}

void Device::Release() noexcept
{
    // The acquire-release order makes the writes of every thread that dropped a reference visible
    // to the one that deletes the object.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// Opens one card by path and reads all that later calls take from memory: its information and each
// port's capabilities. On success the caller owns one reference; on failure `out` stays null.
ZQAPI_RESULT Device::OpenClassic(ZqFamily family, const std::string& path, Device** out)
{
    if (out == nullptr || family == ZqFamily::Nic || family == ZqFamily::Network) return ZQAPI_E_INVALID_ARG;
    *out = nullptr;
    IXpDriver* driver = Xp::Instance().CreateDriver(&DeviceClassOf(family));
    if (driver == nullptr) return ZQAPI_E_OUT_OF_MEM;
    ZQAPI_RESULT r = driver->Open(path.c_str(), false);
    if (ZqFailed(r)) {
        delete driver;
        return r;
    }
    auto* device = new (std::nothrow) Device(family);
    if (device == nullptr) {
        driver->Close();
        delete driver;
        return ZQAPI_E_OUT_OF_MEM;
    }
    device->m_path = path;
    // From here on the ZqHal has the driver, so the later failure path only releases the device,
    // whereas the paths above close and delete the driver themselves.
    device->m_hal = std::make_unique<ZqHal>(driver);
    r = device->m_hal->GetDeviceInfo(device->m_info);
    // A count outside 0 to 256 is taken as a driver error before it can steer the loop below.
    if (ZqSuccess(r) && (device->m_info.m_NumPorts < 0 || device->m_info.m_NumPorts > 256)) r = ZQAPI_E_DEV_DRIVER;
    for (std::int32_t p = 0; ZqSuccess(r) && p < device->m_info.m_NumPorts; ++p) {
        // The card answers for every capability at once; the port keeps what the table's probe
        // passes take of that answer.
        ZqCapSet answers;
        // One entry is added per port, in index order, so that m_caps can be indexed by any port
        // below NumPorts().
        r = device->m_hal->GetPortCaps(p, answers);
        device->m_caps.push_back(ProbePortCaps(answers));
    }
    if (ZqSuccess(r) && family == ZqFamily::Pcie) {
        // A card driven through function blocks gets its access object, on a handle of its own.
        auto dal = std::make_unique<ZqPcieProxyCORE>();
        // Failing to open this object, or a card of another kind, is no error: the device just
        // reports no access object.
        if (ZqSuccess(dal->Open(path)) && dal->IsFunctionBlockCard()) device->m_dal = std::move(dal);
    }
    if (ZqFailed(r)) {
        device->Release();
        return r;
    }
    *out = device;
    return ZQAPI_OK;
}

// Builds a one-port device from adapter data alone, with neither driver nor session. Returns null
// when memory runs out.
Device* Device::MakeNic(const ZqNicPortInfo& port)
{
    auto* device = new (std::nothrow) Device(ZqFamily::Nic);
    if (device == nullptr) return nullptr;
    device->m_nic = port;
    // The any-address port belongs to no single adapter, so its MAC is set to all ones.
    if (port.m_AnyLocal) std::memset(device->m_nic.m_Mac, 0xFF, 6);
    device->m_info.m_TypeNumber = ZQAPI_NIC_TYPE_NUMBER;
    device->m_info.m_SubType = port.m_AnyLocal ? 2 : 0;
    device->m_info.m_NumPorts = 1;
    const std::uint32_t ip = port.m_AnyLocal ? 0u
                                             : (std::uint32_t{port.m_Ipv4[0]} << 24) | (std::uint32_t{port.m_Ipv4[1]} << 16) |
                                                   (std::uint32_t{port.m_Ipv4[2]} << 8) | port.m_Ipv4[3];
    // The address is packed with its first byte highest, so bytes 1, 2, 3, 4 add 0x01020304 to the
    // base, and each distinct address gives a distinct serial. The any-address port adds 0.
    device->m_info.m_Serial = ZQAPI_NIC_SERIAL_BASE + ip;
    device->m_caps.push_back(DeviceNicCaps());
    return device;
}

std::int32_t Device::Category() const noexcept
{
    switch (m_family) {
    case ZqFamily::Usb: return ZQAPI_CAT_USB;
    case ZqFamily::Nic: return ZQAPI_CAT_NIC;
    case ZqFamily::Network: return ZQAPI_CAT_NW;
    default: return ZQAPI_CAT_PCI;
    }
}

std::int32_t Device::BusLocation() const noexcept
{
    if (!HasCardInterface()) return -1;
    // Bus 3, slot 2 gives 0x302, or 770. The mask keeps the slot from spilling into the bus bits.
    return (m_info.m_BusNumber << 8) | (m_info.m_SlotNumber & 0xFF);
}

ZqCapSet Device::GetPortCaps(std::int32_t portIndex) const noexcept
{
    // An index out of range gives an empty set rather than an error, so callers can test
    // capabilities without checking the port first.
    if (portIndex < 0 || portIndex >= NumPorts()) return ZqCapSet();
    return m_caps[static_cast<std::size_t>(portIndex)];
}

// Only states 4 and 5 are refused; any other value passes.
ZQAPI_RESULT Device::CheckFirmwareState() const noexcept
{
    if (m_info.m_FirmwareState == 4) return ZQAPI_E_TAINTED_FW;
    if (m_info.m_FirmwareState == 5) return ZQAPI_E_OBSOLETE_FW;
    return ZQAPI_OK;
}

// Fills the descriptor from stored data, except that a port able to work both ways is asked for
// its present direction.
ZQAPI_RESULT Device::GetDescriptor(ZqDeviceDesc& desc)
{
    desc = ZqDeviceDesc{};
    desc.m_Category = Category();
    desc.m_Serial = m_info.m_Serial;
    desc.m_PciBusNumber = m_info.m_BusNumber;
    desc.m_SlotNumber = m_info.m_SlotNumber;
    desc.m_UsbAddress = m_info.m_UsbAddress;
    desc.m_TypeNumber = m_info.m_TypeNumber;
    desc.m_SubType = m_info.m_SubType;
    desc.m_NumPorts = NumPorts();
    desc.m_FirmwareVersion = m_info.m_FirmwareVersion;
    desc.m_FirmwareVariant = m_info.m_FirmwareVariant;
    desc.m_FirmwareState = m_info.m_FirmwareState;
    desc.m_NumPorts2 = NumPorts();
    // Only these two families have an address; for others the field keeps the zeros set above.
    if (m_family == ZqFamily::Nic) std::memcpy(desc.m_IpAddr, m_nic.m_Ipv4, 4);
    if (m_family == ZqFamily::Network) std::memcpy(desc.m_IpAddr, m_zqe.m_Ip, 4);
    for (std::int32_t p = 0; p < NumPorts(); ++p) {
        const ZqCapSet& caps = m_caps[static_cast<std::size_t>(p)];
        const bool in = caps.Has(kCapInput), out = caps.Has(kCapOutput);
        // An IP port counts on both sides, so the input and output counts can add up to more than
        // the number of ports.
        if (caps.Has(kCapIp)) {
            ++desc.m_NumInputPorts;
            ++desc.m_NumOutputPorts;
        } else if (in && out) {
            std::int32_t value = -1, sub = -1;
            std::int64_t p1 = 0, p2 = 0;
            // A port whose direction cannot be read, or is neither INPUT nor OUTPUT, counts on
            // neither side.
            if (ZqSuccess(GetIoConfig(p, ZQAPI_IOCONFIG_IODIR, value, sub, p1, p2))) {
                if (value == ZQAPI_IOCONFIG_INPUT) ++desc.m_NumInputPorts;
                if (value == ZQAPI_IOCONFIG_OUTPUT) ++desc.m_NumOutputPorts;
            }
        } else if (in) {
            ++desc.m_NumInputPorts;
        } else if (out) {
            ++desc.m_NumOutputPorts;
        }
    }
    return ZQAPI_OK;
}

// Takes a 0-based port, unlike the items of SetIoConfig. A session answers first; without one the
// question goes to the hardware layer.
ZQAPI_RESULT Device::GetIoConfig(std::int32_t portIndex, std::int32_t group, std::int32_t& value,
                                 std::int32_t& subValue, std::int64_t& par1, std::int64_t& par2)
{
    if (m_zqeSession) {
        if (group == ZQAPI_IOCONFIG_IODIR) return m_zqeSession->GetIoDirection(portIndex, value, subValue, par1, par2);
        if (group == ZQAPI_IOCONFIG_IOSTD && portIndex >= 0 && portIndex < NumPorts()) {
            // What the ports are described as (DeviceNetwork.cpp); the services cannot change it.
            value = GetPortCaps(portIndex).Has(kCapDemod) ? ZQAPI_IOCONFIG_DEMOD : ZQAPI_IOCONFIG_ASI;
            subValue = -1;
            par1 = par2 = -1;
            return ZQAPI_OK;
        }
        return ZQAPI_E_NOT_SUPPORTED;
    }
    if (!m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->GetIoConfig(portIndex, group, value, subValue, par1, par2);
}

ZQAPI_RESULT Device::SetIoConfig(const ZqIoConfigItem* items, int count)
{
    // A session's items are checked in one pass and applied in a second, so an unsupported item
    // anywhere in the array is refused before any direction changes. An error while applying
    // leaves the earlier items in force.
    if (m_zqeSession) {
        if (items == nullptr || count < 1) return ZQAPI_E_INVALID_ARG;
        // Only the direction is the device's to set; the standard can only stay what it is.
        for (int i = 0; i < count; ++i) {
            const ZqIoConfigItem& item = items[i];
            const std::int32_t standard = GetPortCaps(item.m_Port - 1).Has(kCapDemod) ? ZQAPI_IOCONFIG_DEMOD
                                                                                      : ZQAPI_IOCONFIG_ASI;
            // Setting the standard a port already has is accepted and skipped below, so a caller
            // can write back what GetIoConfig reported.
            const bool same = item.m_Group == ZQAPI_IOCONFIG_IOSTD && item.m_Value == standard;
            if (item.m_Group != ZQAPI_IOCONFIG_IODIR && !same) return ZQAPI_E_NOT_SUPPORTED;
        }
        for (int i = 0; i < count; ++i) {
            const ZqIoConfigItem& item = items[i];
            if (item.m_Group != ZQAPI_IOCONFIG_IODIR) continue;
            // The direction's code comes from the sub-value; a bare value stands for itself.
            const std::int32_t sub = item.m_SubValue >= 0 ? item.m_SubValue : item.m_Value;
            if (const ZQAPI_RESULT r = m_zqeSession->SetIoDirection(item.m_Port - 1, sub, item.m_ParXtra0); ZqFailed(r))
                return r;
        }
        return ZQAPI_OK;
    }
    if (!m_hal) return ZQAPI_E_NOT_SUPPORTED;
    if (items == nullptr || count < 1) return ZQAPI_E_INVALID_ARG;
    std::vector<ZqHalIoItem> hal(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        hal[static_cast<std::size_t>(i)] = {items[i].m_Port,     items[i].m_Group,    items[i].m_Value,
                                            items[i].m_SubValue, items[i].m_ParXtra0, items[i].m_ParXtra1};
    return m_hal->SetIoConfig(hal.data(), count);
}

ZQAPI_RESULT Device::LedControl(std::int32_t state)
{
    if (!m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->LedControl(state);
}

ZQAPI_RESULT Device::GetUsbValue(std::int32_t& value)
{
    // Reads the USB speed, so other families are refused even when they have a hardware layer.
    if (m_family != ZqFamily::Usb || !m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->GetUsbSpeed(value);
}

ZQAPI_RESULT Device::GetPortMacAddress(std::int32_t portIndex, std::uint8_t mac[6])
{
    // Checked first because each of the three sources below depends on a valid port.
    if (portIndex < 0 || portIndex >= NumPorts()) return ZQAPI_E_INVALID_ARG;
    if (m_family == ZqFamily::Nic) {
        std::memcpy(mac, m_nic.m_Mac, 6);
        return ZQAPI_OK;
    }
    if (m_dal) {
        // Without a hardware layer, the port's network function knows its MAC.
        ZqAf nw;
        ZQAPI_RESULT r = nw.Init(ZQ_AF_NW, m_dal.get(), portIndex);
        ZqProxyNw* proxy = nullptr;
        if (ZqSuccess(r)) r = nw.GetProxyNw(&proxy, std::string());
        if (ZqSuccess(r)) r = proxy->GetMacAddress(mac);
        return r;
    }
    if (!m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->GetMacAddress(portIndex, mac);
}

ZQAPI_RESULT Device::GetPortNwFlag(std::int32_t portIndex, std::int32_t& flag)
{
    // The answer is 1 unless a card without function blocks says otherwise; devices without a
    // hardware layer succeed with this default.
    flag = 1;
    if (!m_hal || m_dal) return ZQAPI_OK;
    return m_hal->GetNwFlag(portIndex, flag);
}

ZQAPI_RESULT Device::SetPortLinkState(std::int32_t portIndex, bool up)
{
    // Without a hardware layer there is no link to switch, and the call succeeds without doing
    // anything.
    if (!m_hal) return ZQAPI_OK;
    return m_hal->SetLinkState(portIndex, up);
}

ZQAPI_RESULT Device::VpdRead(const char* keyword, std::uint8_t* buffer, std::int32_t* length)
{
    if (m_zqeSession) return m_zqeSession->VpdRead(keyword, buffer, length);
    if (!m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->VpdRead(keyword, buffer, length);
}

ZQAPI_RESULT Device::VpdReadText(const char* keyword, char* text, std::int32_t size)
{
    if (!m_hal && !m_zqeSession) return ZQAPI_E_NOT_SUPPORTED;
    if (text == nullptr || size < 1) return ZQAPI_E_INVALID_BUF;
    text[0] = '\0';
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // One byte is held back for the terminator: a 16-byte buffer asks for at most 15 bytes of
    // data.
    std::int32_t length = size - 1;
    const ZQAPI_RESULT r = m_zqeSession ? m_zqeSession->VpdRead(keyword, bytes.data(), &length)
                                        : m_hal->VpdRead(keyword, bytes.data(), &length);
    if (ZqFailed(r)) return r;
    std::memcpy(text, bytes.data(), static_cast<std::size_t>(length));
    // The item is raw bytes without a terminator of its own, so one is set after the length the
    // read reported.
    text[length] = '\0';
    return ZQAPI_OK;
}

// A network device's items of the plain VPD calls are those of its read-write section (section
// flags 4), which its device service keeps.
constexpr std::uint32_t kNetVpdReadWrite = 4;

ZQAPI_RESULT Device::VpdWrite(const char* keyword, const std::uint8_t* data, std::int32_t length)
{
    if (m_zqeSession) return m_zqeSession->VpdWrite(kNetVpdReadWrite, keyword, data, length);
    if (!m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->VpdWrite(keyword, data, length);
}

ZQAPI_RESULT Device::VpdWriteText(const char* keyword, const char* text)
{
    if (text == nullptr) return ZQAPI_E_INVALID_BUF;
    // The terminator is not counted, so it is not stored; VpdReadText adds it again when reading.
    return VpdWrite(keyword, reinterpret_cast<const std::uint8_t*>(text), static_cast<std::int32_t>(std::strlen(text)));
}

ZQAPI_RESULT Device::VpdDelete(const char* keyword)
{
    if (m_zqeSession) return m_zqeSession->VpdDelete(kNetVpdReadWrite, keyword);
    if (!m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->VpdDelete(keyword);
}

ZQAPI_RESULT Device::EventAccess() { return m_hal ? ZQAPI_OK : ZQAPI_E_NOT_SUPPORTED; }

// Adds a watcher and sends its mask to the driver. A watcher then uses EventPrepare, EventIssue,
// EventWaitAny and EventGet in that order, and ends with EventEnd, which takes back the count
// added here.
ZQAPI_RESULT Device::EventEnable(std::int32_t mask)
{
    if (!m_hal) return ZQAPI_E_NOT_SUPPORTED;
    std::lock_guard<std::mutex> lock(m_eventMutex);
    ++m_eventUsers;
    // The first watcher makes the duplicate handle and later ones share it, so events have a
    // handle apart from the one the hardware layer uses.
    if (m_eventDriver == nullptr) {
        m_eventDriver = m_hal->Driver()->Duplicate(true);
        if (m_eventDriver == nullptr) return ZQAPI_E_OUT_OF_MEM;
    }
    std::uint32_t none = 0;
    return m_eventDriver->IoCtl(Req::kSimReqEventEnable, &mask, sizeof mask, nullptr, &none, nullptr);
}

IXpAsyncIoCtl* Device::EventCreateRequest() { return Xp::Instance().CreateAsyncIoCtl(); }

// Sets a request up to receive one event. It must run before each issue, because EventGet tells an
// arrived event from a cancelled one by the contents of the buffer.
ZQAPI_RESULT Device::EventPrepare(IXpAsyncIoCtl* request)
{
    if (request == nullptr) return ZQAPI_E_INVALID_ARG;
    if (!m_hal) return ZQAPI_E_NOT_SUPPORTED;
    request->m_IoCtlCode = Req::kSimReqEventWait;
    request->SetInBufferSize(0);
    request->SetOutBufferSize(sizeof(Req::SimWireEvent));
    std::uint32_t n = 0;
    // Zeroing clears the id of an earlier event; left in place, it would make a cancelled wait
    // look like a new arrival.
    std::memset(request->GetOutBuffer(n), 0, sizeof(Req::SimWireEvent));
    return ZQAPI_OK;
}

ZQAPI_RESULT Device::EventIssue(IXpAsyncIoCtl* request)
{
    std::lock_guard<std::mutex> lock(m_eventMutex);
    if (m_eventDriver == nullptr) return ZQAPI_E_NOT_STARTED;
    const ZQAPI_RESULT r = m_eventDriver->IoCtlStart(request);
    // Pending is the normal outcome of starting a wait, so it is reported as plain success.
    return r == ZQAPI_OK_PENDING ? ZQAPI_OK : r;
}

ZQAPI_RESULT Device::EventCancel(IXpAsyncIoCtl* request)
{
    std::lock_guard<std::mutex> lock(m_eventMutex);
    if (m_eventDriver == nullptr) return ZQAPI_E_NOT_STARTED;
    return m_eventDriver->IoCtlAbort(request);
}

ZQAPI_RESULT Device::EventWaitAny(IXpAsyncIoCtl* const* requests, int count, int* index)
{
    IXpDriver* driver;
    {
        // The lock covers only the copying of the pointer. Held during the wait, it would keep
        // EventIssue and EventCancel out, and a cancel could not end the wait. The caller must
        // still count as a watcher, so that EventEnd leaves the handle open meanwhile.
        std::lock_guard<std::mutex> lock(m_eventMutex);
        driver = m_eventDriver;
    }
    if (driver == nullptr) return ZQAPI_E_NOT_SUPPORTED;
    return driver->IoCtlWaitAny(requests, count, index);
}

ZQAPI_RESULT Device::EventGet(IXpAsyncIoCtl* request, std::uint32_t& id, std::uint32_t& value1, std::uint32_t& value2)
{
    if (request == nullptr) return ZQAPI_E_INVALID_ARG;
    std::uint32_t length = 0;
    const std::uint8_t* out = request->GetOutBuffer(length);
    // The buffer must hold a whole event before it is copied out.
    if (out == nullptr || length < sizeof(Req::SimWireEvent)) return ZQAPI_E_DEV_DRIVER;
    Req::SimWireEvent ev;
    std::memcpy(&ev, out, sizeof ev);
    if (ev.m_Id == 0) return ZQAPI_E_DEV_DRIVER;  // cancelled or failed: nothing arrived
    id = ev.m_Id;
    value1 = ev.m_Value1;
    value2 = ev.m_Value2;
    return ZQAPI_OK;
}

ZQAPI_RESULT Device::EventEnd()
{
    IXpDriver* driver;
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        if (m_eventUsers > 0) --m_eventUsers;
        if (m_eventUsers > 0) return ZQAPI_OK;  // another watcher still waits on the handle
        // The last watcher takes the pointer out under the lock and closes the handle after
        // leaving it. Later EventIssue and EventCancel calls find null and return
        // ZQAPI_E_NOT_STARTED.
        driver = m_eventDriver;
        m_eventDriver = nullptr;
    }
    if (driver != nullptr) {
        driver->Close();
        delete driver;
    }
    return ZQAPI_OK;
}

// ---- driver versions ----

bool DriverVersionAtLeast(const std::array<std::int32_t, 4>& version, const std::array<std::int32_t, 4>& minimum)
{
    for (std::size_t i = 0; i < 4; ++i) {
        if (version[i] != minimum[i]) return version[i] > minimum[i];
    }
    return true;
}

// Returns false for a null or unknown name and then leaves `minimum` as it was.
bool FamilyDriverMinimum(const char* driver, std::array<std::int32_t, 4>& minimum)
{
    if (driver == nullptr) return false;
    const std::string name = driver;
    if (name == "Zqa") minimum = {4, 20, 1, 0};
    else if (name == "ZqPcie") minimum = {1, 3, 1, 0};
    else if (name == "Zqu") minimum = {4, 8, 0, 0};
    else if (name == "ZqBb2") minimum = ZqBb2MinDriverVersion;
    else return false;
    return true;
}

ZQAPI_RESULT GetFamilyDriverVersion(const char* driver, std::array<std::int32_t, 4>& version)
{
    if (driver == nullptr) return ZQAPI_E_INVALID_ARG;
    const std::string name = driver;
    if (name == "ZqBb2") return GetBb2DriverVersion(version);
    const XpDriverClass* cls = name == "Zqa" ? &XP_DRIVER_CLASS_ZQA
                               : name == "ZqPcie" ? &XP_DRIVER_CLASS_ZQPCIE
                               : name == "Zqu"    ? &XP_DRIVER_CLASS_ZQU
                                                  : nullptr;
    if (cls == nullptr) return ZQAPI_E_NO_DEVICE;  // not built here: no such driver on this host
    std::unique_ptr<IXpDriver> handle(Xp::Instance().CreateDriver(cls));
    if (!handle) return ZQAPI_E_OUT_OF_MEM;
    // The version is read through a device, so the first one is opened; any failure to open it
    // counts as no device.
    if (ZqFailed(handle->OpenByIndex(0, false, true, nullptr, nullptr))) return ZQAPI_E_NO_DEVICE;
    // The ZqHal takes the opened driver over from the smart pointer.
    ZqHal hal(handle.release());
    return hal.GetDriverVersion(version);
}

ZQAPI_RESULT CheckFamilyDriver(ZqFamily family)
{
    if (family == ZqFamily::Nic) return ZQAPI_OK;
    std::array<std::int32_t, 4> version{}, minimum{};
    const char* name = DeviceDriverNameOf(family);
    if (ZqFailed(GetFamilyDriverVersion(name, version))) return ZQAPI_OK;  // no driver: nothing to scan
    // The result needs no check: each name that DeviceDriverNameOf returns is known there.
    FamilyDriverMinimum(name, minimum);
    return DriverVersionAtLeast(version, minimum) ? ZQAPI_OK : ZQAPI_E_DRIVER_INCOMP;
}

// ---- family scanners ----

namespace {

// The NIC ports: one for each IPv4 subnet of the Ethernet adapters (the first address of the
// subnet names it), then any local address.
std::vector<ZqNicPortInfo> DeviceListNicPorts()
{
    std::vector<ZqNicPortInfo> ports;
    std::vector<XpIpv4Address> addresses(256);
    int count = 0;
    // If the query fails, the list still gets the any-address port below.
    if (ZqFailed(Xp::Instance().NetGetIpv4Addresses(static_cast<int>(addresses.size()), &count, addresses.data())))
        count = 0;
    std::vector<std::array<std::uint8_t, 4>> subnets;
    for (int i = 0; i < count; ++i) {
        const XpIpv4Address& a = addresses[static_cast<std::size_t>(i)];
        // An adapter without an address reports zeros and gets no port.
        if ((a.m_Address[0] | a.m_Address[1] | a.m_Address[2] | a.m_Address[3]) == 0) continue;
        std::array<std::uint8_t, 4> subnet{};
        for (int b = 0; b < 4; ++b) subnet[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(a.m_Address[b] & a.m_Mask[b]);
        // Addresses are compared after masking: last bytes 5 and 9 under a mask byte of 0 both
        // become 0, so with equal leading bytes the second is skipped.
        if (std::find(subnets.begin(), subnets.end(), subnet) != subnets.end()) continue;
        subnets.push_back(subnet);
        ZqNicPortInfo port;
        std::memcpy(port.m_Ipv4, a.m_Address, 4);
        std::memcpy(port.m_Mac, a.m_Mac, 6);
        ports.push_back(port);
    }
    ZqNicPortInfo any;
    any.m_AnyLocal = true;
    ports.push_back(any);
    return ports;
}

bool DeviceParseDotted(const char* text, std::uint8_t out[4])
{
    if (text == nullptr) return false;
    unsigned a, b, c, d;
    char tail;
    // The extra character catches trailing text: a full match gives 4, text after the fourth
    // number gives 5, and a missing part gives fewer. With at most three digits read per number, a
    // longer one fails as well.
    if (std::sscanf(text, "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) != 4) return false;
    if (a > 255 || b > 255 || c > 255 || d > 255) return false;
    out[0] = static_cast<std::uint8_t>(a);
    out[1] = static_cast<std::uint8_t>(b);
    out[2] = static_cast<std::uint8_t>(c);
    out[3] = static_cast<std::uint8_t>(d);
    return true;
}

// Every present device of the family, each with one reference for the caller.
std::vector<Device*> DeviceOpenAll(ZqFamily family)
{
    std::vector<Device*> devices;
    if (family == ZqFamily::Nic) {
        for (const auto& p : DeviceListNicPorts())
            if (Device* d = Device::MakeNic(p)) devices.push_back(d);
        return devices;
    }
    // Indexes are tried until the driver reports that none is left. A device that fails to open
    // for another reason is passed over, so it does not hide those behind it.
    for (int index = 0;; ++index) {
        std::unique_ptr<IXpDriver> handle(Xp::Instance().CreateDriver(&DeviceClassOf(family)));
        if (!handle) break;
        std::string path;
        // This handle only serves to learn the path; it is closed before OpenClassic opens the
        // device again by that path.
        const ZQAPI_RESULT r = handle->OpenByIndex(index, false, true, nullptr, &path);
        if (r == ZQAPI_E_NOT_FOUND) break;
        handle->Close();
        if (ZqFailed(r)) continue;
        Device* d = nullptr;
        if (ZqSuccess(Device::OpenClassic(family, path, &d))) devices.push_back(d);
    }
    return devices;
}

}  // namespace

// Mode 0 lists the family; modes 1 to 4 look for one device by serial number, bus and slot, type
// and index, or IPv4 address. A device found is returned with a reference the caller must release.
ZQAPI_RESULT ScanFamily(ZqFamily family, int mode, int capacity, int* count, ZqDeviceDesc* array, Device** out,
                        const ZqScanKeys& keys, int* passed, bool skipDriverCheck)
{
    if (count != nullptr) *count = 0;
    if (passed != nullptr) *passed = 0;
    if (mode < 0 || mode > 4) return ZQAPI_E_INVALID_MODE;
    // Only network cards are found by address and only PCI and PCIe cards by slot, so other
    // families answer that there is no such device without being opened.
    if (mode == 4 && family != ZqFamily::Nic) return ZQAPI_E_NO_SUCH_DEVICE;
    if (mode == 2 && family != ZqFamily::Pci && family != ZqFamily::Pcie) return ZQAPI_E_NO_SUCH_DEVICE;
    if (mode != 0 && out == nullptr) return ZQAPI_E_INVALID_ARG;
    if (!skipDriverCheck) {
        const ZQAPI_RESULT r = CheckFamilyDriver(family);
        if (ZqFailed(r)) return r;
    }
    std::vector<Device*> devices = DeviceOpenAll(family);
    ZQAPI_RESULT result = ZQAPI_E_NO_SUCH_DEVICE;
    int found = 0;
    int typeSeen = 0;
    std::uint8_t wanted[4] = {};
    const bool addressOk = mode == 4 && DeviceParseDotted(keys.m_Address, wanted);
    for (Device* d : devices) {
        bool match = false;
        switch (mode) {
        case 0: {
            // Counting goes on past the capacity: with room for 2 and 3 devices present, two
            // descriptors are written, `count` becomes 3 and the result is ZQAPI_E_BUF_TOO_SMALL.
            if (found < capacity && array != nullptr) d->GetDescriptor(array[found]);
            ++found;
            break;
        }
        case 1: match = d->Serial() == keys.m_Serial; break;
        case 2: match = d->BusNumber() == keys.m_Bus && d->SlotNumber() == keys.m_Slot; break;
        case 3:
            if (d->TypeNumber() == keys.m_TypeNumber) {
                // The index counts only devices of the wanted type: in a family of types A, B, A,
                // index 1 of type A is the third device.
                match = typeSeen == keys.m_DeviceIndex;
                ++typeSeen;
            }
            break;
        case 4: match = addressOk && !d->NicPort().m_AnyLocal && std::memcmp(d->NicPort().m_Ipv4, wanted, 4) == 0; break;
        }
        // A match is taken only while `*out` is null, so the first one wins; the caller must pass
        // it in as null.
        if (match && mode != 0 && *out == nullptr) {
            d->AddRef();
            *out = d;
            found = 1;
            result = ZQAPI_OK;
        }
    }
    // Drops the scan's own references; a device handed out survives through the one added above.
    for (Device* d : devices) d->Release();
    // Tells how many devices of the type were passed without reaching the index, so a search can
    // go on in another family with the index reduced by that number.
    if (mode == 3 && found == 0 && passed != nullptr) *passed = typeSeen;
    if (count != nullptr) *count = found;
    if (mode == 0) {
        if (found == 0) return ZQAPI_E_NO_DEVICE;
        // Without an array the scan only counts.
        return array != nullptr && found > capacity ? ZQAPI_E_BUF_TOO_SMALL : ZQAPI_OK;
    }
    return result;
}

ZQAPI_RESULT Device::CreateHal(std::int32_t portIndex, std::int32_t flag, std::unique_ptr<ZqHal>& out)
{
    // Cleared first, so that a refused call never leaves an earlier port object in the caller's
    // hands.
    out.reset();
    if (flag != 0 && flag != 1) return ZQAPI_E_INVALID_ARG;
    if (portIndex < 0 || portIndex >= NumPorts()) return ZQAPI_E_NO_SUCH_PORT;
    ZqHal* hal = GetHal();
    if (hal == nullptr) return ZQAPI_E_NOT_SUPPORTED;
    return hal->OpenPort(portIndex, out);
}

ZQAPI_RESULT Device::PrepareOutput(std::int32_t portIndex)
{
    if (portIndex < 0 || portIndex >= NumPorts()) return ZQAPI_E_NO_SUCH_PORT;
    return ZQAPI_OK;
}

// Asks whether a function could be taken, using an object that lives only for this call. A success
// code other than ZQAPI_OK is reduced to ZQAPI_OK.
ZQAPI_RESULT Device::ProbeFunctionAccess(std::int32_t afType, std::int32_t port)
{
    ZqAf probe;
    ZQAPI_RESULT r = probe.InitNamed(afType, std::string(), GetDal(), port);
    if (ZqSuccess(r)) r = probe.ExclusiveAccess(3);
    return ZqSuccess(r) ? ZQAPI_OK : r;
}

ZQAPI_RESULT Device::ProbeDmaAccess(std::int32_t port) { return ProbeFunctionAccess(ZQ_AF_DMA, port); }

ZQAPI_RESULT Device::ProbeModPortAccess(std::int32_t port)
{
    // Function probes go through the access object, so a device without one cannot be asked.
    return HasDal() ? ProbeDmaAccess(port) : ZQAPI_E_NOT_IMPLEMENTED;
}

}  // namespace Zqapi
