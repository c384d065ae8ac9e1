#pragma once
// What the sample entry of an MPEG-H audio track says about compatibility: the profile-and-level
// indications of its compatibility set.

#include "Quillonview/esparsers/Mp4InfoParser.h"

class MpegHMp4InfoParser : public Mp4InfoParser {
public:
    // Copies the compatibility set of the first track's MPEG-H sample entry into
    // record.mpeghCompatibleProfileLevels; nothing else of the record changes, and nothing at all
    // when the segment has no track, no MPEG-H entry or no compatibility set. A segment without a
    // movie box throws std::bad_optional_access.
    void ReadCodecInfo(const Mp4Segment& initSegment, AudioEsInfo& record) override;
};
