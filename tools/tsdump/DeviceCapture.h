#pragma once
// qv-tsdump --device: what the input thread reads from a port of the maker's hardware, spooled
// into a file for the analysis.

#include <cstdint>
#include <string>

struct DeviceCaptureResult {
    bool ok = false;
    std::string error;   // why it failed
    uint64_t bytes = 0;
};

// Parses "SERIAL:PORT" (decimal, both above 0).
bool ParseDeviceArgument(const char* text, uint64_t& serial, int32_t& port);

// Opens the port through the input thread as the program does and writes what it delivers to
// `fd`: for `seconds` when it is above 0, else until the port has been quiet for quietMs after its
// first byte (a port that plays its stream once), giving up when nothing came within waitMs.
DeviceCaptureResult CaptureDevice(uint64_t serial, int32_t port, int seconds, int fd, uint32_t quietMs = 1000,
                                  uint32_t waitMs = 10000);
