#pragma once
// What a catalogue leaves out that the device library needs when it attaches a port. A real card
// answers every I/O-configuration group its ports have and keeps a property table per type; a
// catalogue names only what it gives, so a port it leaves without an item that the attach reads
// answers "not supported" there, as a card without that group would. These checks say which
// element is missing and what it needs, in words a catalogue's writer can act on:
//   port 1 of 2180000001: an ASI port needs the genlock item <io group="16" value="19" sub="-1"/>
// They cover the ASI ports, the SDI ports without a frame buffer and the classic cards' demodulator
// ports; other ports, network and second-generation devices are not checked.
// What the library can do without, a demodulator's tuning range and a family's driver version,
// is given a default by the catalogue's devices instead (SimWithPortDefaults).

#include "platform/devices/SimCatalogue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Platform::Devices {

// Every problem of the catalogue's devices, one line each, ports numbered from 1.
std::vector<std::string> SimCatalogueProblems(const SimCatalogue& catalogue);
// The problems of one device's port (0-based index), joined with "; "; empty when none.
std::string SimPortProblems(const SimDeviceConfig& device, int portIndex);

// A device as the catalogue's defaults complete it: a demodulator port with a <demod> script but
// without the four tuning limits gets those of its band (950-2150 MHz for satellite-only ports,
// else 50-862 MHz); a port without a script stays as the catalogue gives it.
SimDeviceConfig SimWithPortDefaults(SimDeviceConfig device);

}  // namespace Platform::Devices
