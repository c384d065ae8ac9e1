#pragma once
// Timing marks of the OTT download path: named records of the time-stamp log that say when the
// downloaders reached a step (a manifest parsed, an index fetched, a thread started). A mark is a
// time-stamp record like those that follow access units; made through the time-stamp manager's
// callbacks it lives as long as the manager keeps it, made without them it is a plain local record
// that reaches no log.

#include "filters/common/AvTimeStamp.h"

#include <string>

namespace Ott {

// A mark labelled `label` (media type video unless given).
AvTimeStampPtr CreateTimingMark(AvTimeStampManagerCallbacks* timeStamps, std::u16string label,
                                AvTimeStamp::TMediaType mediaType = AvTimeStamp::MediaVideo);

// Sets the mark's download time (the time the step it names ended) to the steady clock now. The
// OTT records keep their queue and download times in the same field.
void SetDownloadTime(AvTimeStamp& mark);

}  // namespace Ott
