#pragma once
// The host interface that serves a receiver's network port: the inputs that read such a port's
// datagrams (the network TS channels, the ATSC 3.0 reader) bind to that interface.

#include <cstdint>

namespace Zqapi {
class ZqDevice;
}

// For port (1-based) of an attached device: true when the port has the network capability, with
// the IPv4 address (network byte order) the device library lists for it (0 when the port is not
// in the device's table or no interface serves it yet); false and 0 without the capability.
bool NetworkPortAddress(Zqapi::ZqDevice& device, int32_t port, uint32_t& interfaceAddress);
// The same for the device of that serial number, attached for the question and detached again;
// false and 0 also when it cannot be attached.
bool NetworkPortAddress(int64_t serial, int32_t port, uint32_t& interfaceAddress);
