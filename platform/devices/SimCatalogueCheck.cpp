#include "platform/devices/SimCatalogueCheck.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace Platform::Devices {

namespace {

// The capability numbers and I/O values the checks speak of.
constexpr int kCapInput = 52;
constexpr int kCapAsi = 86;
constexpr int kCapDemod = 89;
constexpr int kCapSdi = 99;
constexpr int kCapRxCid = 196;
// The receive standards of the satellite band, and those of the terrestrial and cable bands.
constexpr int kSatelliteCaps[] = {197, 198, 199, 204};
constexpr int kTerrestrialCaps[] = {190, 191, 192, 193, 194, 195, 200, 201, 205};

bool PortHasCap(const SimPortConfig& port, int cap)
{
    return std::find(port.m_Caps.begin(), port.m_Caps.end(), cap) != port.m_Caps.end();
}

bool PortHasIo(const SimPortConfig& port, int group)
{
    return std::any_of(port.m_Io.begin(), port.m_Io.end(), [&](const SimIoItem& i) { return i.m_Group == group; });
}

bool PortHasProperty(const SimPortConfig& port, const std::string& name)
{
    return std::any_of(port.m_Properties.begin(), port.m_Properties.end(),
                       [&](const SimPortProperty& p) { return p.m_Name == name; });
}

// What the port's kind is called in a message, and the standard item it needs.
struct CheckedPortKind {
    const char* m_Name = nullptr;
    const char* m_StandardItem = nullptr;
    bool m_NeedsGenlock = false;
};

CheckedPortKind CheckedKindOf(const SimDeviceConfig& device, const SimPortConfig& port)
{
    if (!PortHasCap(port, kCapInput)) return {};
    // A function-block card's demodulator answers its service, not the port's items.
    if (PortHasCap(port, kCapDemod))
        return device.m_FunctionBlocks ? CheckedPortKind{}
                                       : CheckedPortKind{"a demodulator port", "<io group=\"1\" value=\"37\" sub=\"-1\"/>", false};
    if (PortHasCap(port, kCapAsi)) return {"an ASI port", "<io group=\"1\" value=\"34\" sub=\"-1\"/>", true};
    // An SDI port with a frame buffer (<sdi>) is read through the frame channels, which do not
    // read the receive channel's items.
    if (PortHasCap(port, kCapSdi) && port.m_SdiFb.m_Standard < 0)
        return {"an SDI port", "<io group=\"1\" value=\"47\" sub=\"-1\"/>", true};
    return {};
}

}  // namespace

std::string SimPortProblems(const SimDeviceConfig& device, int portIndex)
{
    if (device.m_Family == "network" || device.m_Family == "bb2") return {};
    if (portIndex < 0 || portIndex >= static_cast<int>(device.m_Ports.size())) return {};
    const SimPortConfig& port = device.m_Ports[static_cast<std::size_t>(portIndex)];
    const CheckedPortKind kind = CheckedKindOf(device, port);
    if (kind.m_Name == nullptr) return {};
    std::vector<std::string> needs;
    if (!PortHasIo(port, 0)) needs.push_back("the direction item <io group=\"0\" value=\"21\" sub=\"-1\"/>");
    if (!PortHasIo(port, 1)) needs.push_back(std::string("the standard item ") + kind.m_StandardItem);
    if (kind.m_NeedsGenlock && !PortHasIo(port, 16))
        needs.push_back("the genlock item <io group=\"16\" value=\"19\" sub=\"-1\"/>");
    if (needs.empty()) return {};
    std::string text = "port " + std::to_string(portIndex + 1) + " of " + std::to_string(device.m_Serial) + ": " +
                       kind.m_Name + " needs ";
    for (std::size_t i = 0; i < needs.size(); ++i) {
        if (i > 0) text += i + 1 == needs.size() ? " and " : ", ";
        text += needs[i];
    }
    return text;
}

std::vector<std::string> SimCatalogueProblems(const SimCatalogue& catalogue)
{
    std::vector<std::string> problems;
    for (const SimDeviceConfig& device : catalogue.m_Devices)
        for (int p = 0; p < static_cast<int>(device.m_Ports.size()); ++p)
            if (std::string text = SimPortProblems(device, p); !text.empty()) problems.push_back(std::move(text));
    return problems;
}

SimDeviceConfig SimWithPortDefaults(SimDeviceConfig device)
{
    if (device.m_Family == "network" || device.m_Family == "bb2") return device;
    for (SimPortConfig& port : device.m_Ports) {
        // Carrier-ID ports have defaults of their own (SimWithCidPortDefaults).
        // Only a scripted receiver (<demod>): a bare demodulator port stays as the catalogue gives it.
        if (!PortHasCap(port, kCapDemod) || PortHasCap(port, kCapRxCid) || !port.m_Demod.m_Present) continue;
        const bool satellite = std::any_of(std::begin(kSatelliteCaps), std::end(kSatelliteCaps),
                                           [&](int c) { return PortHasCap(port, c); }) &&
                               std::none_of(std::begin(kTerrestrialCaps), std::end(kTerrestrialCaps),
                                            [&](int c) { return PortHasCap(port, c); });
        const std::pair<const char*, std::int64_t> limits[] = {{"MOD_FREQ_ABSMAX", satellite ? 2150 : 862},
                                                               {"MOD_FREQ_ABSMIN", satellite ? 950 : 50},
                                                               {"MOD_FREQ_MAX", satellite ? 2150 : 862},
                                                               {"MOD_FREQ_MIN", satellite ? 950 : 50}};
        for (const auto& [name, value] : limits)
            if (!PortHasProperty(port, name)) port.m_Properties.push_back({name, value});
    }
    return device;
}

}  // namespace Platform::Devices
