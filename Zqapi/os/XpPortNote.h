#pragma once
// What the system layer knows of why a port cannot be attached, beyond the result code. The
// maker's drivers give nothing more; on this system the simulated devices name the element their
// catalogue leaves out that the attach needs ("port 1 of 2180000001: an ASI port needs the
// genlock item <io group="16" .../>"). Empty when there is nothing to say.

#include <cstdint>
#include <string>

namespace Zqapi {

// `portIndex` counts from 0.
std::string XpPortNote(std::int64_t serial, int portIndex);

}  // namespace Zqapi
