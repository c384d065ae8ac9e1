#pragma once
// AC-3 and E-AC-3 sync frames: sampling rate, bit rate, channel layout, dialogue normalization and
// the preferred stereo downmix from syncinfo() and the start of bsi(). A frame counts once the
// next frame's sync word confirms it; a frame that exactly fills the rest of the data counts at once.

#include "Quillonview/esparsers/AudioBsParser.h"

namespace EsParser {

class Ac3Parser : public AudioBsParser {
public:
    Ac3Parser() : AudioBsParser(EsStreamKind::kAc3) {}

    std::int32_t FindFrame() override;
    std::int32_t ParseFrameHeader(const std::uint8_t* frame, std::int32_t* frameSize) override;
};

class EAc3Parser : public Ac3Parser {
public:
    EAc3Parser() { m_kind = EsStreamKind::kEAc3; }

    std::int32_t ParseFrameHeader(const std::uint8_t* frame, std::int32_t* frameSize) override;

    // Channel locations of the independent substream and its dependent substreams (chanmap bits).
    std::uint32_t GetChannelMap() const { return m_channelMap; }

private:
    std::uint32_t m_channelMap = 0;
};

// Channel-location mask (chanmap bits) of an acmod.
std::uint32_t Ac3AcmodMask(std::int32_t acmod);

}  // namespace EsParser
