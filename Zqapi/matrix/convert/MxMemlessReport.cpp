/*
 * Formats the profiles of the stages and callbacks as one table and prints it.
 * MxFormatMemlessReport walks the rows and then the phases; for each profile StageLines gives a
 * warm-up line and, if there were further frames, a steady one. BlockLine fills the eleven columns
 * of such a line and Line centres and joins them. The whole text is built in memory before
 * anything is written, so the formatting can be used without printing.
 */
#include "Zqapi/matrix/convert/MxMemlessReport.h"

#include <cstdio>

namespace Zqapi {

namespace {

// One width per column, in the order of the header texts. They add up to 108, the length of the
// rule drawn above and below the table, so a change here needs the same change there.
constexpr std::int32_t kWidths[11] = {5, 10, 9, 11, 9, 11, 9, 11, 9, 15, 9};

std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Seconds(long long value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%llds", value);
    return text;
}

std::string Line(const std::string (&columns)[11])
{
    std::string line;
    for (int i = 0; i < 11; ++i)
        line += MxReportCentre(columns[i], kWidths[i]);
    return line + "\n";
}

double Ms(double microseconds)
{
    return microseconds / 1000.0;
}

// A block without frames shows 0 instead of dividing by zero.
double Average(const MxProfile::Block& block)
{
    return block.m_Count == 0 ? 0.0 : double(block.m_Sum) / double(block.m_Count);
}

// With no frame counted m_Min holds no measured value, so 0 is shown in its place.
double Minimum(const MxProfile::Block& block)
{
    return block.m_Count == 0 ? 0.0 : double(block.m_Min);
}

// One line of a block pair: total T and busy B; `first` is the number of the first frame.
std::string BlockLine(const std::string& row, const std::string& phase, const MxProfile::Block& total,
                      const MxProfile::Block& busy, bool idleSeen, std::uint64_t first)
{
    std::string c[11];
    c[0] = row;
    c[1] = phase;
    // Once idle time was seen, the plain columns show the busy time and the bracketed ones the
    // total. Otherwise the plain columns show the total and columns 3, 5 and 7 stay empty, though
    // Line still pads them to their width.
    const MxProfile::Block& shown = idleSeen ? busy : total;
    c[2] = MxReportTime(Ms(Average(shown)));
    c[4] = MxReportTime(Ms(double(shown.m_Max)));
    c[6] = MxReportTime(Ms(Minimum(shown)));
    if (idleSeen) {
        c[3] = "(" + MxReportTime(Ms(Average(total))) + ")";
        c[5] = "(" + MxReportTime(Ms(double(total.m_Max))) + ")";
        c[7] = "(" + MxReportTime(Ms(Minimum(total))) + ")";
    }
    c[8] = MxReportTotal(Ms(double(shown.m_Sum)));
    char frames[64];
    // The range includes both ends: 100 warm-up frames print as 1..100, and 250 steady frames
    // after them, with first = 101, as 101..350.
    std::snprintf(frames, sizeof frames, "%lld..%lld", static_cast<long long>(first),
                  static_cast<long long>(first + total.m_Count - 1));
    c[9] = frames;
    // The largest backlog expressed in frame periods: a backlog of 50000 with a period of 20000
    // shows 2.5. Without a known period the column shows 1.0.
    const double buffers =
        total.m_FramePeriod > 0 ? double(total.m_MaxBacklog) / double(total.m_FramePeriod) : 1.0;
    c[10] = Format("%.1f", buffers);
    return Line(c);
}

std::string StageLines(const std::string& row, const std::string& phase, const MxProfile& profile)
{
    std::string lines = BlockLine(row, phase, profile.m_WarmUpTotal, profile.m_WarmUpBusy, profile.m_IdleSeen, 1);
    // The steady line leaves row and phase blank, as it belongs to the line above, and its frame
    // numbers go on where the warm-up ended.
    if (profile.m_Total.m_Count > 0)
        lines += BlockLine("", "", profile.m_Total, profile.m_Busy, profile.m_IdleSeen,
                           profile.m_WarmUpTotal.m_Count + 1);
    return lines;
}

}  // namespace

// When the blanks cannot be halved the odd one goes to the left: "phase" in width 10 gets three
// blanks before it and two after. A text that fills or exceeds the width is not cut, so it pushes
// the later columns to the right.
std::string MxReportCentre(const std::string& text, std::int32_t width)
{
    const std::int32_t length = std::int32_t(text.size());
    if (length >= width)
        return text;
    const std::int32_t pad = (width - length) / 2;
    return std::string(std::size_t(width - pad - length), ' ') + text + std::string(std::size_t(pad), ' ');
}

// The unit grows with the value: 16.683 gives "16.68" (ms, no unit), 750 gives "0.75s", 2500 gives
// "2.5s", 90500 gives "90s" (the fraction is dropped) and 420000 gives "7.0min". A value exactly
// on a limit keeps the smaller unit's form.
std::string MxReportTime(double ms)
{
    if (ms > 300000)
        return Format("%.1fmin", ms / 60000);
    if (ms > 60000)
        return Seconds(static_cast<long long>(ms / 1000));
    if (ms > 2000)
        return Format("%.1fs", ms / 1000);
    if (ms > 500)
        return Format("%.2fs", ms / 1000);
    return Format("%.2f", ms);
}

// Unlike MxReportTime this form has no bare milliseconds: 750 gives "0.75s" and 16 gives "0.02s".
std::string MxReportTotal(double ms)
{
    if (ms > 300000)
        return Format("%.1fmin", ms / 60000);
    if (ms > 60000)
        return Seconds(static_cast<long long>(ms / 1000));
    if (ms > 2000)
        return Format("%.1fs", ms / 1000);
    return Format("%.2fs", ms / 1000);
}

std::string MxFormatMemlessReport(const MxMemlessReportInput& input)
{
    const std::string rule(108, '=');
    std::string out = "\n" + rule + "\n";
    out += "== Profiling Info. NOTE: time unit is ms, unless specified otherwise\n";
    out += "==\n";
    char configuration[128];
    std::snprintf(configuration, sizeof configuration, "== Configuration: #rows=%d, #phases=%d, delay=%d\n",
                  int(input.m_Rows.size()), int(input.m_NumPhases), int(input.m_Delay));
    out += configuration;
    out += "\n";
    const std::string header[11] = {"row", "phase", "avg", "(+idle)", "max", "(+idle)",
                                    "min", "(+idle)", "tot", "#frames", "#buf"};
    out += Line(header);
    // Rows are numbered from 1, phases below from 0.
    for (std::size_t r = 0; r < input.m_Rows.size(); ++r) {
        const std::string row = std::to_string(r + 1);
        if (input.m_Rows[r].m_Input != nullptr)
            out += StageLines(row, "PREPROC", *input.m_Rows[r].m_Input);
        if (input.m_Rows[r].m_Output != nullptr)
            out += StageLines(row, "POSTPROC", *input.m_Rows[r].m_Output);
        out += "\n";
    }
    // A phase without a profile, or beyond the end of m_Phases, still adds its blank line.
    for (std::int32_t p = 0; p < input.m_NumPhases; ++p) {
        if (std::size_t(p) < input.m_Phases.size() && input.m_Phases[std::size_t(p)] != nullptr)
            out += StageLines("-", "PHASE-" + std::to_string(p), *input.m_Phases[std::size_t(p)]);
        out += "\n";
    }
    out += rule + "\n\n";
    return out;
}

ZQAPI_RESULT MxPrintMemlessReport(const MxMemlessReportInput& input)
{
    const std::string text = MxFormatMemlessReport(input);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return ZQAPI_OK;
}

}  // namespace Zqapi
