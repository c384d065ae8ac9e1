// The memoryless process's profiling report against golden text: centred columns, warm-up and
// steady lines, busy figures with totals in parentheses once a stage waited, the time units.

#include <gtest/gtest.h>

#include "Zqapi/matrix/convert/MxMemlessReport.h"

#include <string>

namespace MxMemlessReportTestLocal {

using namespace Zqapi;

const std::string kRule(108, '=');

std::string Head(int rows, int phases, int delay)
{
    return "\n" + kRule + "\n== Profiling Info. NOTE: time unit is ms, unless specified otherwise\n==\n" +
           "== Configuration: #rows=" + std::to_string(rows) + ", #phases=" + std::to_string(phases) +
           ", delay=" + std::to_string(delay) + "\n\n" +
           " row    phase     avg     (+idle)     max     (+idle)     min     (+idle)     tot       #frames       #buf  \n";
}

TEST(MxMemlessReport, TimesAndCentring)
{
    struct Case {
        double ms;
        const char* time;
        const char* total;
    };
    const Case cases[] = {{250, "250.00", "0.25s"},  {750, "0.75s", "0.75s"},   {4500, "4.5s", "4.5s"},
                          {90000, "90s", "90s"},     {400000, "6.7min", "6.7min"}, {500, "500.00", "0.50s"},
                          {2000, "2.00s", "2.00s"},  {60000, "60.0s", "60.0s"},  {0, "0.00", "0.00s"}};
    for (const Case& c : cases) {
        EXPECT_EQ(MxReportTime(c.ms), c.time) << c.ms;
        EXPECT_EQ(MxReportTotal(c.ms), c.total) << c.ms;
    }
    EXPECT_EQ(MxReportCentre("avg", 9), "   avg   ");
    EXPECT_EQ(MxReportCentre("(+idle)", 11), "  (+idle)  ");
    EXPECT_EQ(MxReportCentre("12345678", 9), " 12345678");
    EXPECT_EQ(MxReportCentre("1234567890", 9), "1234567890");
    EXPECT_EQ(MxReportCentre("", 5), "     ");
}

TEST(MxMemlessReport, OneInputRowAndOnePhase)
{
    MxProfile stage;
    MxProfile phase;
    stage.AddSample(250000, 0);
    phase.AddSample(10000, 0);
    MxMemlessReportInput input;
    input.m_NumPhases = 1;
    input.m_Delay = 2;
    input.m_Rows.push_back({&stage, nullptr});
    input.m_Phases.push_back(&phase);
    const std::string expected =
        Head(1, 1, 2) +
        "  1    PREPROC   250.00              250.00              250.00              0.25s        1..1        11.5  \n"
        "\n"
        "  -    PHASE-0   10.00               10.00               10.00               0.01s        1..1        1.0   \n"
        "\n" +
        kRule + "\n\n";
    EXPECT_EQ(MxFormatMemlessReport(input), expected);
}

TEST(MxMemlessReport, WarmUpSteadyIdleAndMissingStages)
{
    // Row 1: an input stage that never waited, 100 warm-up frames of 250 ms, then 48 of 750 ms
    // and 2 of 4.5 s.
    MxProfile input;
    for (int i = 0; i < 100; ++i)
        input.AddSample(250000, 0);
    for (int i = 0; i < 48; ++i)
        input.AddSample(750000, 0);
    for (int i = 0; i < 2; ++i)
        input.AddSample(4500000, 0);
    // Row 2: an output stage without a frame, and without a frame period.
    MxProfile output;
    output.m_WarmUpTotal.m_FramePeriod = 0;
    // Phase 0 waited: 400 s a frame, of which 310 s idle.
    MxProfile phase;
    for (int i = 0; i < 3; ++i)
        phase.AddSample(400000000, 310000000);
    phase.m_IdleSeen = true;

    MxMemlessReportInput report;
    report.m_NumPhases = 2;
    report.m_Delay = 3;
    report.m_Rows.push_back({&input, nullptr});
    report.m_Rows.push_back({nullptr, &output});
    report.m_Rows.push_back({nullptr, nullptr});
    report.m_Phases = {&phase, nullptr};
    const std::string expected =
        Head(3, 2, 3) +
        "  1    PREPROC   250.00              250.00              250.00              25.0s       1..100      1150.0 \n"
        "                 0.90s                4.5s               0.75s               45.0s      101..150     2200.0 \n"
        "\n"
        "  2   POSTPROC    0.00                0.00                0.00               0.00s        1..0        1.0   \n"
        "\n"
        "\n"
        "  -    PHASE-0    90s     (6.7min)    90s     (6.7min)    90s     (6.7min)    270s        1..3      59997.0 \n"
        "\n"
        "\n" +
        kRule + "\n\n";
    EXPECT_EQ(MxFormatMemlessReport(report), expected);
}

}  // namespace MxMemlessReportTestLocal
