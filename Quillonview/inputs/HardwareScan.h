#pragma once
// The scan for the maker's receiver hardware: every port the device library finds that can
// deliver a transport stream (or DAB) becomes a hardware description, with the device's VPD
// texts, USB speed and the port's I/O configuration read while the device is attached.

#include "Quillonview/foundation/LocalIpAdapterList.h"
#include "Quillonview/inputs/AdapterDescriptionHw.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace HardwareScan {

// What the scan asks of the device library; the program's source calls ZQAPI, tests a fake.
class DeviceSource {
public:
    virtual ~DeviceSource() = default;
    // The ports of all devices: at most `capacity` written, `count` the number found (also when
    // the array was too small, answered with ZQAPI_E_BUF_TOO_SMALL); a ZQAPI result.
    virtual uint32_t ScanPorts(int32_t capacity, int32_t& count, Zqapi::ZqPortDesc* ports) = 0;
    // Attaches to the device of a serial number for the reads below; false when it cannot.
    virtual bool Attach(int64_t serial) = 0;
    virtual void Detach() = 0;
    // A VPD text by keyword ("PN", "EC", "XT"); false when it cannot be read.
    virtual bool ReadVpd(const char* keyword, std::u16string& text) = 0;
    // 0 full speed, 1 high speed; -1 when it cannot be read.
    virtual int32_t UsbSpeed() = 0;
    // The value of an I/O-configuration group of a port (1-based); false when it cannot be read.
    virtual bool IoConfig(int32_t port, int32_t group, int64_t& value) = 0;
    // The tuning range of a receiver port (1-based) in MHz as the device gives it; false when it
    // gives none (or an empty one).
    virtual bool TunerLimits(int32_t port, double& minimumMhz, double& maximumMhz) = 0;
};

// A port worth offering as an input: it delivers a transport stream or DAB, is no IF sampler,
// and is not the any-address stand-in of the local network cards.
bool Qualifies(const Zqapi::ZqPortDesc& port);

// What the network texts and link states are computed from: the local adapters with their
// address tables, and the interface indexes the address table lists as connected (an address of an
// adapter whose link is up).
struct HostNetwork {
    std::vector<LocalIpAdapter> adapters;
    std::vector<uint32_t> connectedIndexes;
    // An adapter the system's list does not hold but the device library's OS layer knows by its
    // MAC (the network adapter of a simulated card): its interface index, its first IPv4 address
    // (zeros: none) and whether its link is up. False when there is none with the MAC.
    struct OsAdapter {
        uint32_t index = 0;
        Ipv4Address address{};
        bool up = false;
    };
    std::function<bool(const uint8_t* mac, OsAdapter& adapter)> osAdapter;
};
// Reads the host's adapters and the link state of each Ethernet adapter through the device
// library's OS layer, which also answers for the adapters beyond the system's list; false (and
// nothing) when the adapters cannot be read.
bool ReadHostNetwork(HostNetwork& host);

// The network texts of one scanned port (below) and, for a network port, its serving adapter and
// disconnected flag. A network port is served by the adapter whose MAC is the port's (serials below
// 2^62, the maker's devices) or whose port identifier is the serial (the local network cards);
// a port that no adapter of the system's list serves is looked up by its MAC in the OS layer.
void ApplyNetworkInfo(Adapter::DescriptionHw& d, const HostNetwork& host);
// Only the disconnected flag of a network port: set unless a connected address lists its index
// (or, for an adapter of the OS layer alone, unless its link is up).
void ApplyConnectionState(Adapter::DescriptionHw& d, const HostNetwork& host);

// The same over every description of a list, with the host read once; a host that cannot be read
// counts as no adapters at all.
void RefreshNetworkInfo(std::vector<std::shared_ptr<Adapter::DescriptionHw>>& list);
void RefreshConnectionState(std::vector<std::shared_ptr<Adapter::DescriptionHw>>& list);

// Appends a description of every qualifying port of every device that can be attached, in scan
// order. `extraCapacity` sizes the first request (the number of local network adapters).
void ScanHardware(DeviceSource& source, std::vector<std::shared_ptr<Adapter::DescriptionHw>>& list,
                  int32_t extraCapacity = 0);

}  // namespace HardwareScan
