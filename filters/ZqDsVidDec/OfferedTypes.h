#pragma once
// The uncompressed video types the output pin offers, in the order it offers them, and the
// mapping between those types and FFmpeg pixel formats. Plain functions, so the list can be
// checked without a graph.

#include "filters/ZqDsVidDec/AvCompat.h"
#include "platform/media/MediaType.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vid_out_types {

// Output format codes the filter's control interface exchanges.
enum FormatCode : uint32_t {
    kFormatNone = 0,
    kYuv420_8b = 1,
    kYuv420_10b = 2,
    kYuv422_8b = 3,
    kYuv422_10b = 4,
    kFormatOther = 5,
};

// "Yuv420_8b" and so on; "None" for 0, 5 and unknown codes.
const char* FormatCodeName(uint32_t code);
// The format code of a decoded picture's pixel format.
uint32_t FormatCodeOf(int pixelFormat);

// The FFmpeg pixel format of an output subtype; nullopt for a subtype the pin does not know.
std::optional<AVPixelFormat> PixelFormatOf(const GUID& subtype);

// One offered type of `subtype` at the given size and aspect (aspect terms below 1: 16:9 above
// 720×576, else 4:3); nullopt for a subtype the pin does not know. Width outside 1..15360 becomes
// 1920, height outside 1..8640 (by absolute value) 1080.
std::optional<CMediaType> BuildMediaType(const GUID& subtype, int32_t width, int32_t height, int32_t aspectX,
                                         int32_t aspectY, bool videoInfo2);

// The offered list for a format code: P010 (code 2), NV12 (codes 1, 2), UYVY (codes 1 to 4),
// then RGB32 always; RGB-only keeps RGB32 alone. Each subtype as VIDEOINFOHEADER2 then
// VIDEOINFOHEADER, or only the latter with `videoInfoOnly`.
std::vector<CMediaType> BuildOfferedTypes(uint32_t formatCode, int32_t width, int32_t height, int32_t aspectX,
                                          int32_t aspectY, bool rgbOnly, bool videoInfoOnly);

} // namespace vid_out_types
