#pragma once
// The hardware scan's view of the device library: the port scan of the maker's cards and USB
// devices (and, where the process asks for them, its network devices) and, for one attached
// device, its VPD texts and its ports' I/O configuration. Devices exist only when a catalogue of
// simulated devices is installed (QUILLONVIEW_SIMULATED_DEVICES).

#include "Quillonview/inputs/HardwareScan.h"

#include <memory>

namespace Zqapi {
class ZqDeviceInt;
}

class ZqapiDeviceSource : public HardwareScan::DeviceSource {
public:
    ZqapiDeviceSource();
    ~ZqapiDeviceSource() override;

    // Whether the port scans of this process include the maker's network devices: the program's
    // do (off until it says so). Such a scan reads the network-device service's list and, where
    // there is no such service, sends a discovery Probe on each of the host's Ethernet adapters,
    // so code that runs inside tests leaves it off or provides the service.
    static void IncludeNetworkDevices(bool include);
    static bool NetworkDevicesIncluded();

    uint32_t ScanPorts(int32_t capacity, int32_t& count, Zqapi::ZqPortDesc* ports) override;
    bool Attach(int64_t serial) override;
    void Detach() override;
    bool ReadVpd(const char* keyword, std::u16string& text) override;
    // The attached USB device's bus speed (0 full, 1 high, 2 super speed); -1 when it cannot be read.
    int32_t UsbSpeed() override;
    bool IoConfig(int32_t port, int32_t group, int64_t& value) override;
    bool TunerLimits(int32_t port, double& minimumMhz, double& maximumMhz) override;

private:
    std::unique_ptr<Zqapi::ZqDeviceInt> m_device;
};
