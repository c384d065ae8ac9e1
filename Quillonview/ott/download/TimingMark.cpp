/*
 * Creates labelled time-stamp records and stamps them, with the label kept in note and the
 * download time in pesTime as steady-clock nanoseconds.
 */
#include "Quillonview/ott/download/TimingMark.h"

namespace Ott {

AvTimeStampPtr CreateTimingMark(AvTimeStampManagerCallbacks* timeStamps, std::u16string label,
                                AvTimeStamp::TMediaType mediaType)
{
    AvTimeStampPtr mark = CreateAvTimeStamp(timeStamps, mediaType);
    mark->note = std::move(label);
    return mark;
}

void SetDownloadTime(AvTimeStamp& mark) { mark.pesTime = AvSteadyNanoseconds(); }

}  // namespace Ott
