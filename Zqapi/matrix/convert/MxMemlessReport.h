#pragma once
// The profiling report of the memoryless process, printed on standard output after a stop: per
// row the input and output stage, per callback phase its callback, each with a warm-up line (the
// first 100 frames) and a steady line, times in milliseconds unless a unit says otherwise.

#include "Zqapi/matrix/process/MxUtility.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zqapi {

struct MxMemlessReportInput {
    struct Row {
        const MxProfile* m_Input = nullptr;   // null: the row has no input stage
        const MxProfile* m_Output = nullptr;  // null: no output stage
    };
    std::int32_t m_NumPhases = 0;
    std::int32_t m_Delay = 0;
    std::vector<Row> m_Rows;                  // the rows in use, in row order
    std::vector<const MxProfile*> m_Phases;  // one a phase
};

std::string MxFormatMemlessReport(const MxMemlessReportInput& input);
// Writes the report on standard output. ZQAPI_OK.
ZQAPI_RESULT MxPrintMemlessReport(const MxMemlessReportInput& input);

// The pieces of the report's lines, for their tests.
// text centred in width (left as it is when it does not fit).
std::string MxReportCentre(const std::string& text, std::int32_t width);
// A time in milliseconds as the avg, max and min columns show it, and as the tot column does.
std::string MxReportTime(double ms);
std::string MxReportTotal(double ms);

}  // namespace Zqapi
