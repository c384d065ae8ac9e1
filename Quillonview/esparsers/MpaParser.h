#pragma once
// MPEG-1/MPEG-2 audio (including MPEG-2.5): version, layer, bit rate, sampling rate, mode and the
// copyright bits from the frame header.

#include "Quillonview/esparsers/AudioBsParser.h"

namespace EsParser {

class MpaParser : public AudioBsParser {
public:
    MpaParser() : AudioBsParser(EsStreamKind::kMpa) { m_requireNextAfterStart = true; }

    std::int32_t FindFrame() override { return FindSyncedFrame(0xFFE0); }
    std::int32_t ParseFrameHeader(const std::uint8_t* frame, std::int32_t* frameSize) override;

protected:
    // The next header must be of the same version, layer and sampling rate: an 11-bit sync word
    // alone is found too easily in other data (AAC in ADTS under an MPEG audio stream type).
    bool PlausibleHeader(const std::uint8_t* frame) const override
    {
        // Not a reserved version or layer, not bit-rate index 15, not sampling index 3.
        return (frame[1] & 0x18) != 0x08 && (frame[1] & 0x06) != 0 && (frame[2] & 0xF0) != 0xF0 &&
               (frame[2] & 0x0C) != 0x0C;
    }
    bool ConfirmsFrame(const std::uint8_t* frame, const std::uint8_t* next, bool full) const override
    {
        if ((next[1] & 0xFE) != (frame[1] & 0xFE)) {
            return false;
        }
        return !full || ((next[2] & 0x0C) == (frame[2] & 0x0C) && (next[2] & 0xF0) != 0xF0);
    }
};

}  // namespace EsParser
