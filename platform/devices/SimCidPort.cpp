/*
 * Checks the iq form of an input element and turns it into a port input, and completes the
 * configuration of ports with capability 196. The parser touches the caller's SimPortInput only
 * after its checks have passed. The defaults are filled into the by-value copy of the device,
 * which is then returned.
 */
#include "platform/devices/SimCidPort.h"

#include <algorithm>
#include <charconv>

namespace Platform::Devices {

namespace {

constexpr std::int32_t kIqModType = 15;
constexpr std::int64_t kLpfBandwidth = 1700000;

bool HasProperty(const SimPortConfig& p, const std::string& name)
{
    return std::any_of(p.m_Properties.begin(), p.m_Properties.end(),
                       [&](const SimPortProperty& q) { return q.m_Name == name; });
}

bool HasTable(const SimPortConfig& p, const std::string& name)
{
    return std::any_of(p.m_Tables.begin(), p.m_Tables.end(), [&](const SimPortTable& t) { return t.m_Name == name; });
}

}  // namespace

bool SimParseIqInput(const std::string& file, const std::string* loop, const std::string* slowdown, SimPortInput& input,
                     std::string& error)
{
    if (file.empty()) {
        error = "an iq input names its file";
        return false;
    }
    std::int32_t factor = 1;
    // Bad text must end up outside the range checked below. from_chars leaves factor at 1 for "x",
    // and "4x" gives 4 but stops early, so both are forced to 0.
    if (slowdown != nullptr) {
        const char* end = slowdown->data() + slowdown->size();
        const auto [at, ec] = std::from_chars(slowdown->data(), end, factor);
        if (ec != std::errc{} || at != end)
            factor = 0;
    }
    if (factor < 1 || factor > 1000) {
        error = "an iq input's slowdown is a whole number from 1 to 1000";
        return false;
    }
    input.m_TsFile = file;
    input.m_Baseband = true;
    // A slowdown of 4 gives 57344000 / 4 = 14336000 bits per second.
    input.m_RateBps = kSimCidIqRateBps / factor;
    if (loop != nullptr)
        input.m_Loop = *loop != "0" && *loop != "false";
    return true;
}

SimDeviceConfig SimWithCidPortDefaults(SimDeviceConfig device)
{
    for (SimPortConfig& p : device.m_Ports) {
        if (std::find(p.m_Caps.begin(), p.m_Caps.end(), kSimCapRxCid) == p.m_Caps.end())
            continue;
        const std::pair<const char*, std::int64_t> properties[] = {{"MOD_FREQ_ABSMAX", 2150}, {"MOD_FREQ_ABSMIN", 950},
                                                                   {"MOD_FREQ_MAX", 2150},    {"MOD_FREQ_MIN", 950},
                                                                   {"REGISTERS_IQD", 1}, {"REGISTERS_SRC", 1}};
        for (const auto& [name, value] : properties)
            if (!HasProperty(p, name))
                p.m_Properties.push_back({name, value});
        // The scale factor table decides for both: a port that brings its own gets neither table.
        if (!HasTable(p, "DEMOD_LPF_SCALEFACTOR")) {
            p.m_Tables.push_back({"DEMOD_LPF_SCALEFACTOR", {{kLpfBandwidth, 30000}}});
            p.m_Tables.push_back({"DEMOD_LPF_1700000HZ", {{0, 12}, {1, -40}, {2, 160}, {3, 512}, {4, 160}, {5, -40}, {6, 12}}});
        }
        // 1550 MHz plus or minus 600 MHz spans 950 to 2150 MHz, the same limits as the tuner
        // properties above.
        if (!p.m_Demod.m_Present) {
            p.m_Demod.m_Present = true;
            p.m_Demod.m_FreqHz = 1550000000;
            p.m_Demod.m_ToleranceHz = 600000000;
            p.m_Demod.m_ModType = kIqModType;
            p.m_Demod.m_LockMs = 0;
        }
    }
    return device;
}

}  // namespace Platform::Devices
