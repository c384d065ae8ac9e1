#pragma once
// The PCR service menu of the PCR view: "Stop analysis" and one entry per service that has a PCR
// PID, in program-number order, the analysed one ticked.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TsInfoDatabase;

struct PcrMenuItem {
    std::uint32_t id = 0;
    std::u16string text;
    // The program number of a service entry; -1 for "Stop analysis".
    std::int32_t data = -1;
    bool enabled = true;
    bool checked = false;
};

struct PcrServiceMenu {
    static constexpr std::uint32_t kStopAnalysis = 2100;
    static constexpr std::uint32_t kFirstService = 2101;
    static constexpr std::uint32_t kLastService = 2150;

    // "Stop analysis" first, then the services.
    std::vector<PcrMenuItem> items;

    // inputKind 2 is DVB-RCS, whose services may mark their clock reference as an NCR.
    static PcrServiceMenu Build(TsInfoDatabase& services, bool analysing, std::int32_t analysedProgram,
                                std::int32_t inputKind);
    // A service name without the control codes (0 to 5 and 129 to 159).
    static std::u16string FilterName(std::u16string_view name);
};
