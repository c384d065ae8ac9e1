#pragma once
// MPEG-1/MPEG-2 video: size, display aspect ratio, frame rate, chroma format, profile and level
// from the sequence header and sequence extension, colour from the sequence display extension; ATSC closed captions from picture user data.
// It reads the start-code units in place: MPEG-2 video has no emulation prevention to undo.

#include "Quillonview/esparsers/CaptionData.h"
#include "Quillonview/esparsers/VideoBsParser.h"

namespace Ves {

class MpvParser : public VideoBsParser {
public:
    MpvParser();

protected:
    std::int32_t ParseFrame() override;

private:
    std::int32_t ParseSequenceHeader();
    std::int32_t ParseSequenceExtension();
    std::int32_t ParseUserData();
    // The colour description of a sequence display extension that follows the sequence extension.
    std::int32_t ParseSequenceDisplayExtension();

    CaptionChannelTracker m_trackers[2];
};

// The MPEG-2 frame rate of frame_rate_code 1 to 8 (also used by AVS); 0 for other codes.
double MpegFrameRate(std::int32_t code);

}  // namespace Ves
