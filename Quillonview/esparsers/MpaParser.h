#pragma once
// MPEG-1/MPEG-2 audio (including MPEG-2.5): version, layer, bit rate, sampling rate, mode and the
// copyright bits from the frame header.

#include "Quillonview/esparsers/AudioBsParser.h"

namespace EsParser {

class MpaParser : public AudioBsParser {
public:
    MpaParser() : AudioBsParser(EsStreamKind::kMpa) {}

    std::int32_t FindFrame() override { return FindSyncedFrame(0xFFE0); }
    std::int32_t ParseFrameHeader(const std::uint8_t* frame, std::int32_t* frameSize) override;
};

}  // namespace EsParser
