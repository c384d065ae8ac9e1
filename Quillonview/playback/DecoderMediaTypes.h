#pragma once
// The media types the decoding graph gives the demultiplexer's output pins and the OTT source's
// pins, with their format blocks laid out byte for byte as the decoder filters read them.

#include "Quillonview/playback/DecodeFormats.h"
#include "platform/media/MediaType.h"

#include <cstdint>
#include <optional>

namespace DecoderGraph {

#pragma pack(push, 1)
// The MPEG audio format block (40 bytes).
struct MPEG1WAVEFORMAT {
    WAVEFORMATEX wfx;
    std::uint16_t fwHeadLayer;
    std::uint32_t dwHeadBitrate;
    std::uint16_t fwHeadMode;
    std::uint16_t fwHeadModeExt;
    std::uint16_t wHeadEmphasis;
    std::uint16_t fwHeadFlags;
    std::uint32_t dwPTSLow;
    std::uint32_t dwPTSHigh;
};
#pragma pack(pop)
static_assert(sizeof(MPEG1WAVEFORMAT) == 40);

// The video subtype of a video decode type (GUID_NULL for none, SDI and unknown types).
GUID VideoSubtype(std::int32_t videoType);

// "Audio Out" of the demultiplexer for an audio decode type: 1 the MPEG audio type, 2 to 4 the
// Dolby types, 6 and 7 the AAC types, 8 the MPEG-H type; nothing for other types.
std::optional<CMediaType> DemuxAudioType(std::int32_t audioType, const AudioFormat& format);
// "Video Out": the video type's subtype with a VIDEOINFOHEADER2 of the format.
CMediaType DemuxVideoType(std::int32_t videoType, const VideoFormat& format, bool fixedSizeSamples = false);
// The OTT source's audio type for an audio decode type (the AAC type also serves MPEG audio when
// there is no MPEG audio decoder).
std::optional<CMediaType> OttAudioType(std::int32_t audioType, const AudioFormat& format, bool aacForMpeg);

}  // namespace DecoderGraph
