#pragma once
// The lines of the adapter information dialog for a receiver port: type, serial number,
// firmware, where the device sits (PCI bus and slot, or USB speed) and the IP and MAC address of
// a network port, network device or local network interface. A file description has none.

#include "Quillonview/inputs/AdapterDescriptionHw.h"

#include <functional>
#include <string>
#include <vector>

namespace AdapterInfo {

// The root item of the tree.
inline constexpr char16_t kRoot[] = u"Interface";

// Asks a USB device for its speed by serial number: 0 full speed, 1 high speed, anything else
// (or -1 for a failure) unknown. Without a device library every answer is a failure.
using UsbSpeedQuery = std::function<int32_t(uint64_t serial)>;
// The device library's answer: the device is attached by its serial number for the question and
// detached again; -1 when it cannot be attached or does not answer.
int32_t DeviceUsbSpeed(uint64_t serial);

// The child lines of "Interface", in order.
std::vector<std::u16string> Lines(const Adapter::Description& description, const UsbSpeedQuery& usbSpeed = {});

}  // namespace AdapterInfo
