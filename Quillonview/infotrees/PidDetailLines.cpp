/*
 * Turns the measured values of one PID into label and value lines below a given tree node. The
 * labelled and compact builders come in pairs that share the helpers at the top for times, PCR
 * rate, scrambling and error counts, so a change to a helper shows in both presentations. The
 * builders keep no state between calls, and the order of the lines in the tree is the order in
 * which the caller invokes them.
 */
#include "Quillonview/infotrees/PidDetailLines.h"

#include "Quillonview/foundation/NumberFormat.h"
#include "Quillonview/foundation/StreamTypeNames.h"
#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/foundation/WideFormat.h"

#include <cstdlib>

namespace {

constexpr std::uint32_t kNullPidValue = 8191;
constexpr std::uint32_t kPrivateSections = 5;

// Picks the unit by magnitude, so negative values use the same limits as positive ones, but prints
// ns itself, which brings its own minus sign. Only the plus sign has to be added by hand.
std::u16string FormatTime(std::int64_t ns, bool withSign, bool compact)
{
    const std::int64_t magnitude = std::llabs(ns);
    const char16_t* sign = withSign && ns >= 0 ? u"+" : u"";
    // Integer division drops the fraction: 1,900,000,000 ns reads "1 s".
    if (magnitude >= 1'000'000'000)
        return FormatWide(compact ? u"%s%I64ds" : u"%s%I64d s", sign, ns / 1'000'000'000);
    // The limit lies below a full millisecond because one decimal is shown: 995,000 ns already
    // rounds to "1.0 ms", while 994,999 ns still reads as 995.0 microseconds.
    if (magnitude >= 995'000)
        return FormatWide(compact ? u"%s%.1fms" : u"%s%.1f ms", sign, static_cast<double>(ns) / 1e6);
    // Nanoseconds keep the blank before the unit in both forms, so compact has no effect here.
    if (magnitude < 950)
        return FormatWide(u"%s%I64d ns", sign, ns);
    return FormatWide(compact ? u"%s%.1f\u00B5s" : u"%s%.1f \u00B5s", sign, static_cast<double>(ns) / 1e3);
}

double PcrRate(std::uint32_t intervalNs)
{
    // PCRs per second from the interval between them: 40,000,000 ns gives 25.0. An interval of 0
    // yields 0 instead of a division by zero.
    return intervalNs == 0 ? 0.0 : 1e9 / static_cast<double>(intervalNs);
}

std::u16string ScrambledText(const Pid& pid)
{
    // Any value other than 1 or 2 reads as not scrambled.
    switch (pid.scrambled) {
    case 1:
        return u"Yes (Odd)";
    case 2:
        return u"Yes (Even)";
    default:
        return u"No";
    }
}

void AddCcErrors(GenTreeNode& node, const Pid& pid, std::u16string_view label)
{
    GenTreeItem item = MakeLabelValueExtraItem(label, FormatWide(u"%u", pid.ccErrors));
    // Column 1 holds the count; the label in column 0 keeps its normal colour, and so does a count
    // of zero.
    if (pid.ccErrors > 0)
        item.m_column[1].m_colour = kCcErrorColour;
    node.AppendChild(item);
}

}  // namespace

std::u16string FormatTimeNs(std::int64_t ns, bool withSign)
{
    return FormatTime(ns, withSign, false);
}

std::u16string FormatTimeNsCompact(std::int64_t ns, bool withSign)
{
    return FormatTime(ns, withSign, true);
}

// ---- bit rate -------------------------------------------------------------------------------------

void AddPidBitrateLines(GenTreeNode& node, const Pid& pid)
{
    GenTreeNode* line = node.AddChild(MakeLabelValueExtraItem(
        u"Bitrate:", FormatThousands(pid.bitRate) + u" bps / " + FormatPercent(pid.share)));
    // Listed from the highest to the lowest, with the peak values outside the ordinary maximum and
    // minimum.
    const std::pair<const char16_t*, std::uint32_t> extremes[] = {
        {u"Peak Max:", pid.peakMaximum}, {u"Max:", pid.maximum}, {u"Min:", pid.minimum}, {u"Peak Min:", pid.peakMinimum}};
    for (const auto& [label, value] : extremes)
        line->AddChild(MakeLabelValueExtraItem(label, FormatThousands(value) + u" bps"));
}

void AddPidBitrateRangeLine(GenTreeNode& node, const Pid& pid)
{
    node.AddChild(MakeLabelValueExtraItem(u"Bitrate", FormatBitrateRange(pid.minimum, pid.maximum)));
}

// ---- PCR ------------------------------------------------------------------------------------------

void AddPidPcrLines(GenTreeNode& node, const Pid& pid, bool withPcrLine)
{
    // The details hang below the "PCR:" line if one is made, otherwise directly below the caller's
    // node. Without that line, a PID that has no PCR adds nothing at all.
    GenTreeNode* parent = &node;
    if (withPcrLine)
        parent = node.AddChild(MakeLabelValueExtraItem(u"PCR:", pid.hasPcr));
    if (!pid.hasPcr)
        return;
    parent->AddChild(MakeLabelValueExtraItem(
        u"Interval:", FormatTimeNs(pid.pcrInterval, false) + FormatWide(u"(%.1f PCR/s)", PcrRate(pid.pcrInterval))));
    // The deviation is shown unsigned, while the limits and peaks below it carry a sign because
    // they can lie on either side of zero.
    GenTreeNode* accuracy =
        parent->AddChild(MakeLabelValueExtraItem(u"PCR_AC Error:", FormatTimeNs(pid.pcrAccuracyDeviation, false)));
    const std::pair<const char16_t*, std::int32_t> limits[] = {{u"Peak Upper:", pid.pcrPeakUpper},
                                                               {u"Upper Limit:", pid.pcrUpperLimit},
                                                               {u"Lower Limit:", pid.pcrLowerLimit},
                                                               {u"Peak Lower:", pid.pcrPeakLower}};
    for (const auto& [label, value] : limits)
        accuracy->AddChild(MakeLabelValueExtraItem(label, FormatTimeNs(value, true)));
    // The format supplies the plus sign for positive offsets: 1.5 reads "+1.50 ppm", -1.5 reads
    // "-1.50 ppm", and zero has no sign.
    parent->AddChild(MakeLabelValueExtraItem(
        u"PCR_FO Error:",
        FormatWide(pid.pcrFrequencyOffset > 0 ? u"+%.02f ppm" : u"%.02f ppm", pid.pcrFrequencyOffset)));
}

void AddPidPcrLinesCompact(GenTreeNode& node, const Pid& pid)
{
    // Unlike the labelled form, this one always adds a "PCR" line, so a PID without PCR is still
    // reported as "No".
    if (!pid.hasPcr) {
        node.AddChild(MakeLabelValueExtraItem(u"PCR", u"No"));
        return;
    }
    GenTreeNode* pcr = node.AddChild(MakeLabelValueExtraItem(u"PCR", u"Yes"));
    pcr->AddChild(MakeLabelValueExtraItem(u"Interval", FormatTimeNsCompact(pid.pcrInterval, false) +
                                                           FormatWide(u" %.1fPCR/s", PcrRate(pid.pcrInterval))));
    GenTreeNode* accuracy =
        pcr->AddChild(MakeLabelValueExtraItem(u"PCR_AC Error", FormatTimeNsCompact(pid.pcrAccuracyDeviation, false)));
    const std::pair<const char16_t*, std::int32_t> limits[] = {{u"Peak Upper", pid.pcrPeakUpper},
                                                               {u"Upper Limit", pid.pcrUpperLimit},
                                                               {u"Lower Limit", pid.pcrLowerLimit},
                                                               {u"Peak Lower", pid.pcrPeakLower}};
    // The same order and signs as in AddPidPcrLines; the two lists have to be kept in step by
    // hand.
    for (const auto& [label, value] : limits)
        accuracy->AddChild(MakeLabelValueExtraItem(label, FormatTimeNsCompact(value, true)));
    pcr->AddChild(MakeLabelValueExtraItem(
        u"PCR_FO Error", FormatWide(pid.pcrFrequencyOffset > 0 ? u"+%.02fppm" : u"%.02fppm", pid.pcrFrequencyOffset)));
}

// ---- scrambling, errors, identifiers --------------------------------------------------------------

void AddPidScrambledLine(GenTreeNode& node, const Pid& pid)
{
    node.AddChild(MakeLabelValueExtraItem(u"Scrambled:", ScrambledText(pid)));
}

void AddPidScrambledLineCompact(GenTreeNode& node, const Pid& pid)
{
    node.AddChild(MakeLabelValueExtraItem(u"Scrambled", ScrambledText(pid)));
}

void AddPidCcErrorsLine(GenTreeNode& node, const Pid& pid)
{
    AddCcErrors(node, pid, u"CC Errors:");
}

void AddPidCcErrorsLineCompact(GenTreeNode& node, const Pid& pid)
{
    AddCcErrors(node, pid, u"Continuity count errors");
}

void AddPidStreamIdLine(GenTreeNode& node, const Pid& pid)
{
    // A stream id of -1 means that none is known. The stream type is masked before the comparison,
    // so bits outside kStreamTypeMask do not affect the private sections test.
    if (pid.streamId == -1 || pid.kind == Pid::kKindTables || pid.pid == kNullPidValue ||
        (pid.streamType & kStreamTypeMask) == kPrivateSections)
        return;
    node.AddChild(MakeLabelValueExtraItem(u"Stream ID:", pid.streamId));
}

void AddPidTmccLayerLine(GenTreeNode& node, const Pid& pid, bool isdbLayerMode)
{
    // Outside layer mode the line is left out altogether, rather than shown with an empty value.
    if (isdbLayerMode)
        node.AddChild(MakeLabelValueExtraItem(u"TMCC Layer:", FormatIsdbLayers(pid.isdbLayerFlags)));
}

void AddPidTmccLayerLineCompact(GenTreeNode& node, const Pid& pid, bool isdbLayerMode)
{
    if (isdbLayerMode)
        node.AddChild(MakeLabelValueExtraItem(u"TMCC Layer", FormatIsdbLayers(pid.isdbLayerFlags)));
}

// ---- elementary-stream details ----------------------------------------------------------------------

void AddPidEsInfoLines(GenTreeNode& node, const Pid& pid, IPidEsDetailPresenter* presenter)
{
    if (presenter == nullptr)
        return;
    // Audio wins if both descriptions are valid, so at most one of them is presented.
    if (pid.audioValid)
        presenter->PresentAudio(node, pid);
    else if (pid.videoValid)
        presenter->PresentVideo(node, pid);
}
