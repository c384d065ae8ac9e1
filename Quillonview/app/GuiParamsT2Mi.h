#pragma once
// The main window's T2-MI record: whether the transport stream is extracted from T2-MI packets,
// on which PID (with the bandwidth code of its stream) and for which PLP, and what the analysis
// found (the PIDs with their bandwidth codes, the PLPs).

#include <cstdint>
#include <utility>
#include <vector>

class GuiParamsT2Mi {
public:
    virtual ~GuiParamsT2Mi() = default;

    // Every pair within its limits (PID 0-8190, bandwidth code 0-5) and the selected pair among
    // them; every PLP 0-255 and the selected PLP among them; neither list empty.
    bool IsValid() const;
    // Only when not valid: keeps what lies within the limits ({100, 4} and PLP 0 when nothing
    // does) and selects the first pair and PLP 0 when the selected ones went.
    void Normalise();

    bool decode = false;
    std::int32_t pid = 100;
    std::int32_t bandwidth = 4;
    std::int32_t plp = 0;
    bool found = false;
    std::vector<std::pair<std::int32_t, std::int32_t>> pids;   // {PID, bandwidth code}
    std::vector<std::int32_t> plps;
};
