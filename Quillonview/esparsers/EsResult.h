#pragma once
// Result codes of the elementary-stream parsers: 0 is success, the errors carry the numbers of the
// device library's result codes so that every caller speaks one numbering.

#include <cstdint>

namespace EsResult {
inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kNotFound = 4096;        // no start code, frame or parameter set
inline constexpr std::int32_t kLimitPassed = 4097;     // a fixed table or capacity was passed
inline constexpr std::int32_t kInvalidBuffer = 4105;   // no buffer, no unit, fewer than 4 bytes
inline constexpr std::int32_t kInvalidSize = 4110;     // a length of 0 or less
inline constexpr std::int32_t kUnderflow = 4122;       // the bits ran out, or no frame was parsed
inline constexpr std::int32_t kOutOfMemory = 4127;
inline constexpr std::int32_t kOutOfSync = 4188;       // a frame runs past its data or disagrees
inline constexpr std::int32_t kNoFrame = 4189;         // a frame without its own configuration
inline constexpr std::int32_t kNotInitialized = 4223;  // a component the parser needs could not be opened
inline constexpr std::int32_t kNotImplemented = 4250;  // an unsupported object type
inline constexpr std::int32_t kInvalid = 4289;         // a malformed supplemental message
}  // namespace EsResult

// Stream kinds of the parsers (the numbering of the analysis' stream kinds).
namespace EsStreamKind {
inline constexpr std::uint32_t kUnknown = 0;
inline constexpr std::uint32_t kMpa = 2;
inline constexpr std::uint32_t kMpegH = 3;
inline constexpr std::uint32_t kJpegXs = 4;
inline constexpr std::uint32_t kAc3 = 5;
inline constexpr std::uint32_t kEAc3 = 6;
inline constexpr std::uint32_t kAc4 = 7;
inline constexpr std::uint32_t kMpv = 9;
inline constexpr std::uint32_t kAvc = 10;
inline constexpr std::uint32_t kVc1 = 11;
inline constexpr std::uint32_t kHevc = 12;
inline constexpr std::uint32_t kJ2k = 13;
inline constexpr std::uint32_t kAdts = 14;
inline constexpr std::uint32_t kLatm = 15;
inline constexpr std::uint32_t kAvs = 16;
inline constexpr std::uint32_t kAvs2 = 17;
inline constexpr std::uint32_t kAvs3 = 18;
inline constexpr std::uint32_t kAvs3Alt = 19;
inline constexpr std::uint32_t kTeletext = 20;   // EBU teletext in PES; no parser
inline constexpr std::uint32_t kSubtitle = 21;   // a subtitle track of an OTT presentation; no parser

// The video class (also the kinds without a parser) and the audio class.
constexpr bool IsVideoKind(std::uint32_t kind)
{
    return kind == 4 || kind == 8 || kind == 9 || kind == 10 || kind == 11 || kind == 12 || kind == 13 ||
           (kind >= 16 && kind <= 19);
}
constexpr bool IsAudioKind(std::uint32_t kind)
{
    return kind == 1 || kind == 2 || kind == 3 || kind == 5 || kind == 6 || kind == 7 || kind == 14 || kind == 15;
}
}  // namespace EsStreamKind
