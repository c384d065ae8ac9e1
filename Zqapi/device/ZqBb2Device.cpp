#include "Zqapi/device/ZqBb2Device.h"

#include <algorithm>

#include <climits>
#include <map>
#include <mutex>
#include <new>

#include "Zqapi/os/IoConfigTable.h"

namespace Zqapi {

namespace {

constexpr int kBb2CapInput = 52;
constexpr int kBb2CapOutput = 56;
constexpr int kBb2CapAsi = 86;
constexpr int kBb2CapDemod = 89;
constexpr int kBb2CapMatrix2 = 69;
// I/O-configuration codes of the fixed configuration.
constexpr std::int32_t kBb2IoDir = 0;
constexpr std::int32_t kBb2IoStd = 1;
constexpr std::int32_t kBb2IoInput = 21;
constexpr std::int32_t kBb2IoOutput = 25;
constexpr std::int32_t kBb2IoAsi = 34;
constexpr std::int32_t kBb2IoDemod = 37;
constexpr int kBb2MaxDevices = 50;

bool Bb2VersionAbove(const Bb2DeviceInfo& info, int major, int minor, int micro)
{
    if (info.versionMajor != major) return info.versionMajor > major;
    if (info.versionMinor != minor) return info.versionMinor > minor;
    return info.versionMicro > micro;
}

}  // namespace

// The I/O standards the SDI ports were given, by 1-based port.
struct ZqBb2Device::SdiIoStandards {
    std::mutex lock;
    std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> standards;
};

ZqBb2Device::~ZqBb2Device()
{
    if (m_dal) m_dal->Close();
}

ZQAPI_RESULT ZqBb2Device::Attach(std::unique_ptr<ZqBb2Dal> dal)
{
    m_dal = std::move(dal);
    if (!m_sdiIo) m_sdiIo = std::make_shared<SdiIoStandards>();
    if (!m_dal || m_dal->GetDevicePart() == nullptr) return ZQAPI_E_DEV_DRIVER;
    m_portCaps.clear();
    Bb2DalDeviceInfo hw;
    ZQAPI_RESULT r = m_dal->GetDevicePart()->GetDeviceInfo(hw);
    if (ZqFailed(r)) return r;
    m_hw = hw;
    if (!m_descriptor.parsed) {
        r = Bb2DeviceDescriptor::Read(*m_dal, m_descriptor);
        if (ZqFailed(r)) return r;
    }
    if (!m_info.valid) {
        r = ReadDeviceInfo(-1, m_info);
        if (ZqFailed(r)) return r;
        if (!m_info.valid) return ZQAPI_E_NOT_INITIALIZED;
    }
    if (Bb2VersionAbove(m_info, 6, 5, 0)) return ZQAPI_E_FIRMW_INCOMP;
    std::int32_t ports = 0;
    r = m_descriptor.GetIntProperty32(0, "Device.NumPorts", ports);
    if (ZqFailed(r)) return r;
    // A port count the descriptor cannot back is no device of ours.
    if (ports < 0 || ports > 256) return ZQAPI_E_INVALID_FORMAT;
    std::string bus;
    r = m_descriptor.GetDeviceTextProperty(0, "Device.Bus", bus);
    if (ZqFailed(r)) return r;
    std::int32_t readSize = INT32_MAX;
    std::int32_t writeSize = INT32_MAX;
    if (bus == "USB") {
        r = m_descriptor.GetIntProperty32(0, "Usb.ReadBufferSize", readSize);
        if (ZqSuccess(r)) r = m_descriptor.GetIntProperty32(0, "Usb.WriteBufferSize", writeSize);
        if (ZqFailed(r)) return r;
    }
    m_bus = bus;
    if (ZqBb2Dal_Brp* brp = m_dal->GetBrpPart()) brp->Init(readSize, writeSize);
    m_portCaps.resize(static_cast<std::size_t>(ports));
    for (std::int32_t p = 0; p < ports; ++p) GetBb2PortCaps(m_portCaps[static_cast<std::size_t>(p)], p + 1, m_descriptor);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqBb2Device::Clone(ZqBb2Device*& out)
{
    out = nullptr;
    if (!m_dal) return ZQAPI_E_DEV_DRIVER;
    ZqBb2Dal* second = nullptr;
    ZQAPI_RESULT r = m_dal->Clone(second, true);
    if (ZqFailed(r)) return r;
    auto* copy = new (std::nothrow) ZqBb2Device;
    if (copy == nullptr) {
        delete second;
        return ZQAPI_E_OUT_OF_MEM;
    }
    // The copy keeps what this one read: the descriptor and information are not read twice.
    copy->m_descriptor = m_descriptor;
    copy->m_info = m_info;
    copy->m_variants = m_variants;
    copy->m_sdiIo = m_sdiIo;
    r = copy->Attach(std::unique_ptr<ZqBb2Dal>(second));
    if (ZqFailed(r)) {
        delete copy;
        return r;
    }
    out = copy;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqBb2Device::ReadDeviceInfo(std::int32_t index, Bb2DeviceInfo& out)
{
    if (!m_dal) return ZQAPI_E_DEV_DRIVER;
    if (index == -1) return Bb2DeviceInfo::Read(*m_dal, out);
    return Bb2DeviceInfo::ReadListed(*m_dal, GetDeviceListKey1(), GetDeviceListKey2(index), index, out);
}

ZQAPI_RESULT ZqBb2Device::ReadVariantTable(std::int32_t level, Bb2VariantTable& out)
{
    if (!m_dal) return ZQAPI_E_DEV_DRIVER;
    return Bb2VariantTable::Read(*m_dal, level, out);
}

ZQAPI_RESULT ZqBb2Device::FindVariant(const Bb2Key& key, Bb2VariantEntry& out)
{
    if (!m_variants.loaded) {
        m_variants.index.clear();
        ReadVariantTable(m_hw.word12, m_variants);
    }
    return m_variants.Find(key, out) ? ZQAPI_OK : ZQAPI_E_NOT_FOUND;
}

ZqCapSet ZqBb2Device::GetPortCaps(std::int32_t portIndex) const
{
    if (portIndex < 0 || portIndex >= NumPorts()) return ZqCapSet{};
    return m_portCaps[static_cast<std::size_t>(portIndex)];
}

ZQAPI_RESULT ZqBb2Device::GetDescriptor(ZqDeviceDesc& desc) const
{
    desc = ZqDeviceDesc{};
    desc.m_Category = GetCategory();
    desc.m_Serial = GetSerialNumber();
    desc.m_TypeNumber = GetTypeNumber();
    desc.m_NumPorts = NumPorts();
    desc.m_NumPorts2 = NumPorts();
    desc.m_FirmwareVersion = FirmwareVersion();
    // A port that could go both ways counts by its direction, which is input.
    for (const ZqCapSet& caps : m_portCaps) {
        if (caps.Has(kBb2CapInput))
            ++desc.m_NumInputPorts;
        else if (caps.Has(kBb2CapOutput))
            ++desc.m_NumOutputPorts;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqBb2Device::GetUsbValue(std::int32_t& value)
{
    if (m_bus != "USB") return ZQAPI_E_NOT_SUPPORTED;
    if (!m_dal || m_dal->GetDevicePart() == nullptr) return ZQAPI_E_DEV_DRIVER;
    Bb2DalDeviceStatus status;
    const ZQAPI_RESULT r = m_dal->GetDevicePart()->GetDeviceStatus(status);
    if (ZqFailed(r)) return r;
    if (status.code17 < 0) return ZQAPI_E_NOT_SUPPORTED;
    value = status.code17;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqBb2Device::LedControl(std::int32_t state)
{
    if (state < 0 || state > 5) return ZQAPI_E_INVALID_MODE;
    if (!m_dal || m_dal->GetDevicePart() == nullptr) return ZQAPI_E_DEV_DRIVER;
    std::vector<Bb2LedEntry> entries;
    if (state != 5) {
        Bb2LedEntry e;
        e.level5 = 100;
        e.level1 = state == 2 || state == 3 ? 100 : 0;
        e.level2 = state == 1 || state == 3 ? 100 : 0;
        e.level3 = state == 4 ? 100 : 0;
        entries.push_back(e);
    }
    return m_dal->GetDevicePart()->LedControl(entries);
}

ZQAPI_RESULT ZqBb2Device::VpdRead(const std::string& keyword, std::vector<std::uint8_t>& out, std::int32_t maxLength)
{
    if (!m_dal || m_dal->GetVpdPart() == nullptr) return ZQAPI_E_DEV_DRIVER;
    // The read-only section first, then the read-write one.
    ZQAPI_RESULT r = m_dal->GetVpdPart()->ReadItem(1, keyword, out, maxLength);
    if (r == ZQAPI_E_NOT_FOUND) r = m_dal->GetVpdPart()->ReadItem(4, keyword, out, maxLength);
    return r;
}

ZQAPI_RESULT ZqBb2Device::VpdWrite(const std::string& keyword, const std::vector<std::uint8_t>& data)
{
    if (!m_dal || m_dal->GetVpdPart() == nullptr) return ZQAPI_E_DEV_DRIVER;
    return m_dal->GetVpdPart()->WriteItem(4, keyword, data);
}

ZQAPI_RESULT ZqBb2Device::VpdDelete(const std::string& keyword)
{
    if (!m_dal || m_dal->GetVpdPart() == nullptr) return ZQAPI_E_DEV_DRIVER;
    return m_dal->GetVpdPart()->DeleteItem(4, keyword);
}

// ---- the family scanner ----

ZQAPI_RESULT GetBb2DriverVersion(std::array<std::int32_t, 4>& version)
{
    for (int index = 0; index < kBb2MaxDevices; ++index) {
        Bb2DalDriverVersion v;
        const ZQAPI_RESULT r = ZqBb2Dal::GetDriverVersionOf(index, v);
        if (r == ZQAPI_E_NOT_FOUND) break;  // no further device
        if (ZqFailed(r)) continue;
        version = {v.major, v.minor, v.micro, v.build};
        return ZQAPI_OK;
    }
    return ZQAPI_E_NO_DEVICE;
}

namespace {

// The driver's version from the first device that answers, compared with the minimum.
ZQAPI_RESULT Bb2CheckDriver()
{
    std::array<std::int32_t, 4> got{};
    if (ZqFailed(GetBb2DriverVersion(got))) return ZQAPI_OK;  // no device: nothing to check
    for (std::size_t i = 0; i < 4; ++i)
        if (got[i] != ZqBb2MinDriverVersion[i])
            return got[i] > ZqBb2MinDriverVersion[i] ? ZQAPI_OK : ZQAPI_E_DRIVER_INCOMP;
    return ZQAPI_OK;
}

}  // namespace

ZQAPI_RESULT ScanBb2Family(int mode, int capacity, int* count, ZqDeviceDesc* array, ZqBb2Device** out,
                           const ZqScanKeys& keys, int* passed, bool skipDriverCheck)
{
    if (count != nullptr) *count = 0;
    if (passed != nullptr) *passed = 0;
    if (mode < 0 || mode > 4) return ZQAPI_E_INVALID_MODE;
    if (mode == 2 || mode == 4) return ZQAPI_E_NO_SUCH_DEVICE;
    if (!skipDriverCheck) {
        const ZQAPI_RESULT r = Bb2CheckDriver();
        if (ZqFailed(r)) return r;
    }
    int found = 0;
    int typeSeen = 0;
    ZQAPI_RESULT result = ZQAPI_E_NO_SUCH_DEVICE;
    for (int index = 0; index < kBb2MaxDevices; ++index) {
        auto dal = std::make_unique<ZqBb2Dal>();
        const ZQAPI_RESULT opened = dal->OpenByIndex(index, true);
        if (opened == ZQAPI_E_NOT_FOUND) break;
        if (ZqFailed(opened)) continue;
        Bb2DalDeviceInfo hw;
        if (ZqFailed(dal->GetDevicePart()->GetDeviceInfo(hw))) continue;
        bool match = false;
        switch (mode) {
        case 0: break;
        case 1: match = hw.serial == keys.m_Serial; break;
        case 3:
            if (hw.typeNumber == keys.m_TypeNumber) {
                match = typeSeen == keys.m_DeviceIndex;
                ++typeSeen;
            }
            break;
        default: break;
        }
        if (mode == 0) {
            auto device = std::make_unique<ZqBb2Device>();
            if (found < capacity && array != nullptr) {
                if (ZqSuccess(device->Attach(std::move(dal)))) {
                    device->GetDescriptor(array[found]);
                } else {
                    // Listed all the same, with what its information record says.
                    array[found] = ZqDeviceDesc{};
                    array[found].m_Category = 0;
                    array[found].m_Serial = hw.serial;
                    array[found].m_TypeNumber = hw.typeNumber;
                }
            }
            ++found;
            continue;
        }
        if (!match) continue;
        found = 1;
        if (out != nullptr) {
            auto device = std::make_unique<ZqBb2Device>();
            result = device->Attach(std::move(dal));
            if (ZqSuccess(result)) *out = device.release();
        } else {
            result = ZQAPI_OK;
        }
        break;
    }
    if (mode == 3 && found == 0 && passed != nullptr) *passed = typeSeen;
    if (count != nullptr) *count = found;
    if (mode == 0) {
        if (found == 0) return ZQAPI_E_NO_DEVICE;
        return array != nullptr && found > capacity ? ZQAPI_E_BUF_TOO_SMALL : ZQAPI_OK;
    }
    return result;
}

ZQAPI_RESULT OpenBb2BySerial(std::int64_t serial, ZqBb2Device*& out)
{
    out = nullptr;
    ZqScanKeys keys;
    keys.m_Serial = serial;
    int count = 0, passed = 0;
    return ScanBb2Family(1, 0, &count, nullptr, &out, keys, &passed, false);
}

}  // namespace Zqapi

// ---- I/O configuration, temperature and attributes ----

namespace Zqapi {

ZQAPI_RESULT ZqBb2Device::GetIoConfig(ZqIoConfigItem& item) const
{
    if (item.m_Port < 1 || item.m_Port > NumPorts()) return ZQAPI_E_NO_SUCH_PORT;
    const ZqCapSet caps = GetPortCaps(item.m_Port - 1);
    std::int32_t value = -1, subValue = -1;
    bool known = false;
    if (item.m_Group == kBb2IoDir) {
        if (caps.Has(kBb2CapInput))
            value = subValue = kBb2IoInput;
        else if (caps.Has(kBb2CapOutput))
            value = subValue = kBb2IoOutput;
        known = value != -1;
    } else if (item.m_Group == kBb2IoStd) {
        if (caps.Has(kBb2CapMatrix2) && m_sdiIo) {
            const std::lock_guard<std::mutex> hold(m_sdiIo->lock);
            const auto it = m_sdiIo->standards.find(item.m_Port);
            if (it != m_sdiIo->standards.end()) {
                value = it->second.first;
                subValue = it->second.second;
                known = true;
            }
        }
        if (!known && caps.Has(kBb2CapDemod))
            value = kBb2IoDemod;
        else if (!known && caps.Has(kBb2CapAsi))
            value = kBb2IoAsi;
        // An SDI port that was given no standard yet has none.
        known = known || value != -1 || caps.Has(kBb2CapMatrix2);
    }
    if (!known) return ZQAPI_E_NOT_SUPPORTED;
    item.m_Value = value;
    item.m_SubValue = subValue;
    item.m_ParXtra0 = item.m_ParXtra1 = -1;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqBb2Device::SetIoConfig(const std::vector<ZqIoConfigItem>& items) const
{
    const IoConfigTable& table = IoConfigTable::Instance();
    std::vector<const ZqIoConfigItem*> sdi;
    for (const ZqIoConfigItem& wanted : items) {
        if (wanted.m_Port < 1 || wanted.m_Port > NumPorts()) return ZQAPI_E_NO_SUCH_PORT;
        const ZqCapSet caps = GetPortCaps(wanted.m_Port - 1);
        if (wanted.m_Group == kBb2IoStd && caps.Has(kBb2CapMatrix2)) {
            // A standard of the SDI port: valid, and within what the port can carry.
            ZQAPI_RESULT r = table.IsValidCombination(wanted.m_Group, wanted.m_Value, wanted.m_SubValue);
            if (ZqFailed(r)) return r;
            ZqCapSet needed;
            r = table.CapSetOf(-1, wanted.m_Value, wanted.m_SubValue, needed);
            if (ZqFailed(r)) return r;
            if (wanted.m_Value == -1 || (caps & needed) != needed) return ZQAPI_E_NOT_SUPPORTED;
            sdi.push_back(&wanted);
            continue;
        }
        ZqIoConfigItem present{wanted.m_Port, wanted.m_Group, -1, -1, -1, -1};
        const ZQAPI_RESULT r = GetIoConfig(present);
        if (ZqFailed(r)) return r;
        if (present.m_Value != wanted.m_Value || present.m_SubValue != wanted.m_SubValue) return ZQAPI_E_NOT_SUPPORTED;
    }
    if (!sdi.empty() && m_sdiIo) {
        const std::lock_guard<std::mutex> hold(m_sdiIo->lock);
        for (const ZqIoConfigItem* item : sdi) m_sdiIo->standards[item->m_Port] = {item->m_Value, item->m_SubValue};
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqBb2Device::GetTemperature(std::int32_t sensor, std::int32_t&)
{
    return sensor == 1 ? ZQAPI_E_NOT_IMPLEMENTED : ZQAPI_E_INVALID_ARG;
}

ZQAPI_RESULT ZqBb2Device::GetAttribute(std::int32_t port, std::int32_t id, std::int32_t& value) const
{
    if (port != -1 && (port < 1 || port > NumPorts())) return ZQAPI_E_NO_SUCH_PORT;
    if (id >= 17 && id <= 19) {
        value = 0;
        return ZQAPI_OK;
    }
    if (id == 20) {
        value = 1;
        return ZQAPI_OK;
    }
    // The tuning and RF limits of an SDR receive port come from its frequency trait.
    if (port != -1 && id >= 4 && id <= 7 && GetPortCaps(port - 1).Has(203)) return GetRfFreqAttribute(port, id, value);
    return ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT ZqBb2Device::GetRfFreqAttribute(std::int32_t port, std::int32_t id, std::int32_t& mhz) const
{
    if (id < 4 || id > 7) return ZQAPI_E_NOT_SUPPORTED;
    Bb2Trait trait;
    if (!m_descriptor.FindTrait({port, "RX_RFFREQ"}, trait)) return ZQAPI_E_NOT_FOUND;
    const bool highest = id == 4 || id == 6;
    std::int64_t hz = 0;
    if (trait.kind == Bb2TraitKind::Value) {
        hz = trait.value;
    } else if (trait.kind == Bb2TraitKind::Ranges && !trait.ranges.empty()) {
        hz = highest ? trait.ranges.front().high : trait.ranges.front().low;
        for (const Bb2Range& r : trait.ranges) hz = highest ? std::max(hz, r.high) : std::min(hz, r.low);
    } else {
        return ZQAPI_E_NOT_FOUND;
    }
    mhz = static_cast<std::int32_t>(hz / 1000000);
    return ZQAPI_OK;
}

}  // namespace Zqapi
