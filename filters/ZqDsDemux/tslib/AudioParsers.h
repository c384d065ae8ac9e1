#pragma once
// Audio frame search: the first position at which a frame header parses and is confirmed by the
// sync word of the next frame (or by the payload's end) describes the stream.

#include "filters/ZqDsDemux/tslib/StreamInfo.h"

#include <cstdint>
#include <memory>

namespace ZqapiTs {

// Frame search for a PID's stream type class (0x03/0x04 MPEG audio, 0x0F ADTS, 0x11 LOAS,
// 0x81/256 AC-3, 0x87/257 E-AC-3); none for any other class or when no frame is confirmed.
std::unique_ptr<AudioStreamInfo> FindAudioFrames(std::int32_t streamTypeClass, const std::uint8_t* payload, std::int32_t length);

// Header parsers: the frame length in bytes, or -1 when the bytes hold no valid header.
std::int32_t ParseAdtsHeader(AudioStreamInfo& info, const std::uint8_t* bytes, std::int32_t length);
std::int32_t ParseLoasHeader(AudioStreamInfo& info, const std::uint8_t* bytes, std::int32_t length);
std::int32_t ParseAc3Header(AudioStreamInfo& info, const std::uint8_t* bytes, std::int32_t length);
std::int32_t ParseEac3Header(AudioStreamInfo& info, const std::uint8_t* bytes, std::int32_t length);
std::int32_t ParseMpegAudioHeader(AudioStreamInfo& info, const std::uint8_t* bytes, std::int32_t length);

}  // namespace ZqapiTs
