/*
 * Adapts one device of the Zqapi library to the hardware scan's source interface. Attach opens a
 * device by serial number, and the reading methods then question it; with nothing attached or a
 * failed library call they return false or -1 and leave the caller's outputs untouched. ScanPorts
 * needs no attached device and follows a process-wide switch.
 */
#include "Quillonview/inputs/ZqapiDeviceSource.h"

#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/device/ZqDeviceScan.h"

#include <atomic>

namespace {

std::atomic<bool> g_sourceNetworkDevices{false};

}  // namespace

void ZqapiDeviceSource::IncludeNetworkDevices(bool include)
{
    g_sourceNetworkDevices.store(include);
}

bool ZqapiDeviceSource::NetworkDevicesIncluded()
{
    return g_sourceNetworkDevices.load();
}

ZqapiDeviceSource::ZqapiDeviceSource() : m_device(std::make_unique<Zqapi::ZqDeviceInt>()) {}

// Defined here because the header merely forward-declares ZqDeviceInt, and unique_ptr needs the
// complete type to delete it.
ZqapiDeviceSource::~ZqapiDeviceSource()
{
    Detach();
}

uint32_t ZqapiDeviceSource::ScanPorts(int32_t capacity, int32_t& count, Zqapi::ZqPortDesc* ports)
{
    // The maker's cards, USB devices and, when asked for, network devices; the local network cards
    // are listed by the program itself.
    return Zqapi::ScanPortDescs(capacity, &count, ports, g_sourceNetworkDevices.load(), false, 0);
}

bool ZqapiDeviceSource::Attach(int64_t serial)
{
    // The previous device is dropped first, so that after a failed attach it cannot go on
    // answering reads.
    Detach();
    // An obsolete or tainted firmware still describes itself.
    return Zqapi::ZqSuccess(m_device->AttachToSerial(serial));
}

void ZqapiDeviceSource::Detach()
{
    if (m_device->IsAttached())
        m_device->Detach();
}

bool ZqapiDeviceSource::ReadVpd(const char* keyword, std::u16string& text)
{
    char value[64] = {};
    if (!m_device->IsAttached() || Zqapi::ZqFailed(m_device->VpdReadText(keyword, value)))
        return false;
    text.clear();
    // Going through unsigned char keeps byte 0xE9 as U+00E9; a signed char would widen to 0xFFE9.
    for (const char* c = value; *c != '\0'; ++c)
        text += char16_t(static_cast<unsigned char>(*c));
    return true;
}

int32_t ZqapiDeviceSource::UsbSpeed()
{
    int32_t speed = -1;
    if (!m_device->IsAttached() || Zqapi::ZqFailed(m_device->GetUsbValue(speed)))
        return -1;
    return speed;
}

bool ZqapiDeviceSource::IoConfig(int32_t port, int32_t group, int64_t& value)
{
    int32_t v = 0, sub = 0;
    if (!m_device->IsAttached() || Zqapi::ZqFailed(m_device->GetIoConfig(port, group, v, sub)))
        return false;
    value = v;
    return true;
}

bool ZqapiDeviceSource::TunerLimits(int32_t port, double& minimumMhz, double& maximumMhz)
{
    int32_t minimum = 0, maximum = 0;
    // An empty range counts as no answer, so limits of 0 and 0 give false.
    if (!m_device->IsAttached() || Zqapi::ZqFailed(m_device->GetTunerFreqLimit(port, 7, minimum)) ||
        Zqapi::ZqFailed(m_device->GetTunerFreqLimit(port, 6, maximum)) || maximum <= minimum)
        return false;
    minimumMhz = minimum;
    maximumMhz = maximum;
    return true;
}
