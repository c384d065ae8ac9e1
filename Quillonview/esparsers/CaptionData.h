#pragma once
// Line-21 caption channel detection from ATSC A/53 cc_data() in video user data. Only which of
// CC1 to CC4 a stream carries is followed; no caption text is decoded.

#include "Quillonview/esparsers/VideoEsInfo.h"
#include "Quillonview/foundation/BitReader.h"

#include <cstdint>

// Follows the control codes of one field to know which caption channel its pairs belong to.
class CaptionChannelTracker {
public:
    // One line-21 byte pair of this tracker's field, parity bits included.
    void Update(std::uint8_t byte1, std::uint8_t byte2);

    // -1 none yet; 0 or 1 the first or second caption channel; 2 or 3 the text channels.
    std::int32_t m_channel = -1;
    // 0 field 1, 1 field 2.
    std::int32_t m_fieldIndex = 0;
    std::uint8_t m_lastPair[2] = {};
};

// Reads cc_data() after the "GA94" identifier, feeds the line-21 pairs to the trackers (field 1,
// field 2) and stamps the channels seen into `info`. 0, or 4096 when the data is not caption data.
std::int32_t ReadCcData(CaptionChannelTracker (&trackers)[2], BitReader& reader, VideoEsInfo& info);
