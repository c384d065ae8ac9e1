#pragma once
// The DAB analysis of a receiver port, read the way the program reads it: the DAB reader opens
// and tunes the port, the FIBs it delivers go through the DAB input analyzer, and the ensemble
// model of the last snapshot is written as the same JSON document as a recording's.

#include <cstdint>
#include <ostream>
#include <string>

namespace DabDump {

struct DeviceOptions {
    std::int64_t serial = 0;
    std::int32_t port = 0;
    std::int64_t frequency = 225648000;  // Hz, Band III channel 12B
    double seconds = 10.0;               // at most; ends earlier once every service has its label
    // With a service to play: its sound, as the program would play it, goes to pcmPath as raw
    // 16-bit stereo (mono doubled), and the run lasts the whole seconds, or with soundSeconds
    // above 0 until that much sound is written (the seconds still the bound), however fast this
    // machine decodes.
    std::int64_t playSid = -1;
    std::string pcmPath;
    double soundSeconds = 0;
};

// "SERIAL:PORT" into the options; false when it is not two positive numbers.
bool ParseDevice(const std::string& text, DeviceOptions& options);
// Returns false, with the reason in error, when the port cannot be opened or tuned.
bool RunDabDeviceDump(const DeviceOptions& options, std::ostream& out, std::string& error);

}  // namespace DabDump
