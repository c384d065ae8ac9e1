#pragma once
// AVC video (byte-stream format): picture size, chroma format, bit depth, sample aspect ratio,
// frame rate, colour description, profile and level from the sequence parameter set and its VUI;
// scan type from picture-timing SEI; ATSC closed captions from registered user data SEI.

#include "Quillonview/esparsers/CaptionData.h"
#include "Quillonview/esparsers/VideoBsParser.h"

#include <vector>

namespace Ves {

class AvcParser : public VideoBsParser {
public:
    AvcParser();

    std::size_t ReadExtent(const std::uint8_t* data, std::size_t length) override;

protected:
    std::int32_t ParseFrame() override;

private:
    // Walks the NAL units of the buffer, parsing the ones this parser reads when `parse`; without
    // `parse` it stops at the first slice (whose header byte is the last one looked at).
    std::int32_t WalkNalUnits(bool parse);
    // Moves to the next NAL unit; copies its payload into m_nal when it is one this parser reads
    // (and `copy`).
    std::int32_t ReadNextNalUnit(bool copy = true);
    std::int32_t ParseSps();
    std::int32_t ParseVui(BitReader& r);
    std::int32_t ParseHrdParameters(BitReader& r);
    void SkipScalingList(BitReader& r, int size);
    std::int32_t ParseSei();
    std::int32_t ParsePicTiming(BitReader& r);

    CaptionChannelTracker m_trackers[2];
    std::vector<std::uint8_t> m_nal;
    std::int32_t m_nalUnitType = 0;
    std::uint8_t m_nalHrd = 0;
    std::uint8_t m_vclHrd = 0;
    std::uint8_t m_picStructPresent = 0;
    std::uint32_t m_cpbRemovalDelayLength = 0;
    std::uint32_t m_dpbOutputDelayLength = 0;
    std::uint32_t m_timeOffsetLength = 0;
};

}  // namespace Ves
