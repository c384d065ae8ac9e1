// An operator's catalogue of simulated devices (the file QUILLONVIEW_SIMULATED_DEVICES names),
// read as the program reads it: families, ports, inputs, scripts and events, every attribute's
// number, and the errors it reports. Nothing is installed.

#include "fuzz/FuzzInput.h"

#include "platform/devices/SimCatalogue.h"

#include <string>

int QvFuzz_SimCatalogue(const std::uint8_t* data, std::size_t size)
{
    Platform::Devices::SimCatalogue catalogue;
    std::string error;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool read = Platform::Devices::ParseSimCatalogue(text, catalogue, error);
    QvFuzz::Keep(static_cast<std::uint32_t>(read) + static_cast<std::uint32_t>(error.size()));
    return 0;
}
