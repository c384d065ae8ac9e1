#pragma once
// What the MPD of a ROUTE service says about one of its LCT channels: the Representation the
// channel carries, found by its id (the channel's content information) or by its initialisation
// segment's name (the first file of the channel's FDT), gives the stream's class, codec, picture
// size, frame rate, sampling rates, bandwidth and protection.

#include "Quillonview/atsc3/ServiceRecord.h"
#include "Quillonview/ott/manifest/DashElements.h"

#include <string>
#include <string_view>

namespace Atsc3 {

// Updates `entry` from the first Representation of the first Period that matches; leaves it as it
// was when none does. A frame rate or sampling rate that is no number leaves that member as it
// was; a template whose width is refused matches by its id only.
void DescribeStreamFromMpd(const Ott::Dash::MPD& mpd, std::u16string_view contentInfo,
                           std::u16string_view contentLocation, StreamInfo& entry);

// The initialisation template of a Representation expanded for it: $RepresentationID$, $Bandwidth$,
// $Number$ and $Time$ as 0, "$$". Throws std::invalid_argument or std::out_of_range for a width
// that is no number or too large.
std::u16string ExpandSegmentTemplate(std::u16string_view text, std::u16string_view representationId,
                                     std::uint64_t bandwidth);

// True when the element has at least one ContentProtection child.
bool HasContentProtection(const Ott::Dash::RepresentationBase& element);

}  // namespace Atsc3
