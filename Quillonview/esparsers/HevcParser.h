#pragma once
// HEVC video (byte-stream format): picture size, storage, sample and display aspect ratios, scan
// type, chroma format, bit depth, colour description, frame rate, profile and level from the
// sequence parameter set; ATSC closed captions from prefix SEI.

#include "Quillonview/esparsers/CaptionData.h"
#include "Quillonview/esparsers/VideoBsParser.h"

#include <vector>

namespace Ves {

class HevcParser : public VideoBsParser {
public:
    HevcParser();

    // Entries of the short-term reference picture set table.
    static constexpr std::int32_t kMaxRefPicSets = 128;

protected:
    std::int32_t ParseFrame() override;

private:
    std::int32_t ReadNextNalUnit();
    std::int32_t ParseSps();
    std::int32_t ParseProfileTierLevel(BitReader& r, std::int32_t maxSubLayersMinus1);
    std::int32_t SkipStRefPicSet(BitReader& r, std::int32_t idx, std::int32_t count, std::int32_t* numDeltaPocs);
    std::int32_t ParseVui(BitReader& r);
    std::int32_t ParseSei();
    void ComputeDisplayRatio();

    CaptionChannelTracker m_trackers[2];
    std::vector<std::uint8_t> m_nal;
    std::int32_t m_nalUnitType = 0;
    bool m_sampleRatioValid = false;
};

}  // namespace Ves
