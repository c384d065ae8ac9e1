#pragma once
// The lines that the PID tree and the services tree show for one PID: bit rate with its extremes,
// PCR interval and accuracy, scrambling, continuity errors, PES stream id, ISDB-T layers and the
// elementary-stream details. Two presentations of the same facts: the labelled one ("PCR_AC
// Error:", 40.0 ms) where the lines are the children of the PID's own line, and the compact one
// ("PCR_AC Error", 40.0ms) inside the "PID Info" group of a PID whose line carries audio details.
// Every builder only appends below the node it is given.

#include "Quillonview/gentree/GenTreeNode.h"
#include "Quillonview/tsanalysis/Pid.h"
#include "Quillonview/tsanalysis/TsRefTime.h"

#include <cstdint>
#include <string>

// The colour of a continuity-error count above zero (COLORREF).
inline constexpr std::uint32_t kCcErrorColour = 0x0020E0;

// Nanoseconds as text: whole seconds from 1 s, milliseconds from 995 us, nanoseconds below 950 ns,
// microseconds in between. With `withSign`, values of 0 and more carry a "+".
std::u16string FormatTimeNs(std::int64_t ns, bool withSign);
// As FormatTimeNs without a blank before the unit ("40.0ms"); nanoseconds stay "%d ns".
std::u16string FormatTimeNsCompact(std::int64_t ns, bool withSign);

// Where the elementary-stream presenters plug in. The PID and services trees ask it for the
// detail subtree of a PID's audio or video description; with none installed they show no
// elementary-stream details.
class IPidEsDetailPresenter {
public:
    virtual ~IPidEsDetailPresenter() = default;
    // Appends the lines of an audio description below node (the presenter fits the audio kind).
    virtual void PresentAudio(GenTreeNode& node, const Pid& pid) = 0;
    // Appends the lines of a video description below node.
    virtual void PresentVideo(GenTreeNode& node, const Pid& pid) = 0;
    // Appends the lines of the PID's owned detail record (the raw packets of an MPEG-H stream),
    // seen at the document's stream time, below node; does nothing for a record it does not know.
    virtual void PresentDetail(GenTreeNode& node, Pid& pid, TsRefTime streamTime) = 0;
};

// "Bitrate:" (thousands, bps, share) with "Peak Max:", "Max:", "Min:", "Peak Min:" beneath.
void AddPidBitrateLines(GenTreeNode& node, const Pid& pid);
// "Bitrate" with the minimum .. maximum range.
void AddPidBitrateRangeLine(GenTreeNode& node, const Pid& pid);
// Optional "PCR:" Yes/No; for a PID with PCR "Interval:", "PCR_AC Error:" (with its limits and
// peaks) and "PCR_FO Error:", below the "PCR:" line when there is one.
void AddPidPcrLines(GenTreeNode& node, const Pid& pid, bool withPcrLine);
// "PCR" No, or "PCR" Yes with "Interval", "PCR_AC Error" (limits, peaks) and "PCR_FO Error" below.
void AddPidPcrLinesCompact(GenTreeNode& node, const Pid& pid);
void AddPidScrambledLine(GenTreeNode& node, const Pid& pid);
void AddPidScrambledLineCompact(GenTreeNode& node, const Pid& pid);
// The error count; red when above zero.
void AddPidCcErrorsLine(GenTreeNode& node, const Pid& pid);
void AddPidCcErrorsLineCompact(GenTreeNode& node, const Pid& pid);
// "Stream ID:" for a PES PID with a known stream id (not a table-only PID, not the null PID, not
// private sections).
void AddPidStreamIdLine(GenTreeNode& node, const Pid& pid);
// "TMCC Layer:" with the PID's ISDB-T layers, only in ISDB-T layer mode.
void AddPidTmccLayerLine(GenTreeNode& node, const Pid& pid, bool isdbLayerMode);
void AddPidTmccLayerLineCompact(GenTreeNode& node, const Pid& pid, bool isdbLayerMode);
// The presenter's lines of the PID's audio description, else of its video description.
void AddPidEsInfoLines(GenTreeNode& node, const Pid& pid, IPidEsDetailPresenter* presenter);
