/*
 * Maps output subtypes to FFmpeg pixel formats and builds the complete media types offered for
 * them. One static table drives both: BuildOfferedTypes picks subtypes by format code and calls
 * BuildMediaType for each, which finds the table row and derives sizes, bit rate and format block
 * from it. The functions keep no state between calls.
 */
#include "filters/ZqDsVidDec/OfferedTypes.h"

#include "platform/os/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vid_out_types {
namespace {

// A compression of 0 marks an RGB type, and BuildMediaType relies on that to choose the sign of
// the height. The listName is used only in the debug line.
struct SubtypeInfo
{
    GUID subtype;
    AVPixelFormat format;
    uint32_t compression;
    const char* listName;
};

// The table knows more subtypes than BuildOfferedTypes lists: RGB24, P210 and Y210 can be looked
// up or built on request but are not offered.
const SubtypeInfo kSubtypes[] = {
    {MEDIASUBTYPE_P010, AV_PIX_FMT_P010LE, MakeFourCc('P', '0', '1', '0'), "MEDIASUBTYPE_P010"},
    {MEDIASUBTYPE_NV12, AV_PIX_FMT_NV12, MakeFourCc('N', 'V', '1', '2'), "MEDIASUBTYPE_NV12"},
    {MEDIASUBTYPE_UYVY, AV_PIX_FMT_UYVY422, MakeFourCc('U', 'Y', 'V', 'Y'), "MEDIASUBTYPE_UYVY"},
    {MEDIASUBTYPE_RGB32, AV_PIX_FMT_BGRA, 0, "MEDIASUBTYPE_RGB32"},
    {MEDIASUBTYPE_RGB24, AV_PIX_FMT_RGB24, 0, "MEDIASUBTYPE unknown"},
    {FourCcSubtype(MakeFourCc('P', '2', '1', '0')), AV_PIX_FMT_NV20LE, MakeFourCc('P', '2', '1', '0'),
     "MEDIASUBTYPE unknown"},
    {FourCcSubtype(MakeFourCc('Y', '2', '1', '0')), AV_PIX_FMT_Y210LE, MakeFourCc('Y', '2', '1', '0'),
     "MEDIASUBTYPE unknown"},
};

const SubtypeInfo* Find(const GUID& subtype)
{
    for (const SubtypeInfo& s : kSubtypes)
        if (s.subtype == subtype)
            return &s;
    return nullptr;
}

// In units of 100 ns: 400000 is 40 ms, or 25 pictures a second. The factor in the bit rate below
// assumes the same rate.
constexpr REFERENCE_TIME kFrameDuration = 400000;

} // namespace

const char* FormatCodeName(uint32_t code)
{
    switch (code) {
    case kYuv420_8b: return "Yuv420_8b";
    case kYuv420_10b: return "Yuv420_10b";
    case kYuv422_8b: return "Yuv422_8b";
    case kYuv422_10b: return "Yuv422_10b";
    default: return "None";
    }
}

// The match is exact, so any other layout, even another 4:2:0 one such as NV12, gives
// kFormatOther, for which only RGB32 is offered.
uint32_t FormatCodeOf(int pixelFormat)
{
    switch (pixelFormat) {
    case AV_PIX_FMT_YUV420P: return kYuv420_8b;
    case AV_PIX_FMT_YUV422P: return kYuv422_8b;
    case AV_PIX_FMT_YUV420P10LE: return kYuv420_10b;
    case AV_PIX_FMT_YUV422P10LE: return kYuv422_10b;
    default: return kFormatOther;
    }
}

std::optional<AVPixelFormat> PixelFormatOf(const GUID& subtype)
{
    const SubtypeInfo* s = Find(subtype);
    if (s == nullptr)
        return std::nullopt;
    return s->format;
}

std::optional<CMediaType> BuildMediaType(const GUID& subtype, int32_t width, int32_t height, int32_t aspectX,
                                         int32_t aspectY, bool videoInfo2)
{
    // The sign is dropped before the range check: -1280 gives 1280, while 0 or 20000 gives 1920.
    // Width and height fall back separately, so one may be replaced and the other kept.
    const int32_t w = (std::abs(width) >= 1 && std::abs(width) <= 15360) ? std::abs(width) : 1920;
    const int32_t h = (std::abs(height) >= 1 && std::abs(height) <= 8640) ? std::abs(height) : 1080;
    const SubtypeInfo* s = Find(subtype);
    if (s == nullptr)
        return std::nullopt;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(s->format);
    // Padding bits count, so P010 gives 24 bits per pixel, not 15; NV12 gives 12 and RGB32 gives
    // 32.
    const uint16_t bitCount = static_cast<uint16_t>(av_get_padded_bits_per_pixel(desc));
    // Alignment 1 means rows without padding: NV12 at 1920x1080 takes 1920 * 1080 * 3 / 2 =
    // 3110400 bytes.
    const uint32_t imageSize = static_cast<uint32_t>(av_image_get_buffer_size(s->format, w, h, 1));

    CMediaType type(MEDIATYPE_Video, subtype);
    type.SetSampleSize(imageSize);
    type.SetTemporalCompression(false);

    BITMAPINFOHEADER bmi{};
    bmi.biSize = 40;
    bmi.biWidth = w;
    bmi.biHeight = s->compression == 0 ? -h : h; // RGB types are top-down
    bmi.biPlanes = 1;
    bmi.biBitCount = bitCount;
    bmi.biCompression = s->compression;
    bmi.biSizeImage = imageSize;
    // 8 bits a byte times 25 pictures a second; the 3110400 bytes of an NV12 picture at 1920x1080
    // give 622080000 bits a second.
    const uint32_t bitRate = imageSize * 200;
    if (videoInfo2) {
        VIDEOINFOHEADER2 vih{};
        vih.dwBitRate = bitRate;
        vih.AvgTimePerFrame = kFrameDuration;
        // Both terms must be positive, so 16:0 counts as no aspect. The fallback looks at the size
        // after correction: an unknown size has become 1920x1080 and gets 16:9, while 720x576 gets
        // 4:3.
        if (aspectX >= 1 && aspectY >= 1) {
            vih.dwPictAspectRatioX = static_cast<uint32_t>(aspectX);
            vih.dwPictAspectRatioY = static_cast<uint32_t>(aspectY);
        } else if (w > 720 || h > 576) {
            vih.dwPictAspectRatioX = 16;
            vih.dwPictAspectRatioY = 9;
        } else {
            vih.dwPictAspectRatioX = 4;
            vih.dwPictAspectRatioY = 3;
        }
        vih.bmiHeader = bmi;
        type.SetFormatType(FORMAT_VideoInfo2);
        type.SetFormat(&vih, sizeof vih);
    } else {
        // This older header has no aspect fields, so here the aspect arguments show up only in the
        // debug line.
        VIDEOINFOHEADER vih{};
        vih.dwBitRate = bitRate;
        vih.AvgTimePerFrame = kFrameDuration;
        vih.bmiHeader = bmi;
        type.SetFormatType(FORMAT_VideoInfo);
        type.SetFormat(&vih, sizeof vih);
    }
    char line[256];
    // Height is printed before width, with its sign, and the aspect as passed in, not the fallback
    // chosen above.
    std::snprintf(line, sizeof line, "Available MediaType %s %dx%d %d %u %u %u %d %u %lld %d:%d\n", s->listName,
                  bmi.biHeight, w, bitCount, s->compression, imageSize, 40u, videoInfo2 ? 1 : 0, bitRate,
                  static_cast<long long>(kFrameDuration), aspectX, aspectY);
    Platform::OutputDebugString(std::string_view(line));
    return type;
}

std::vector<CMediaType> BuildOfferedTypes(uint32_t formatCode, int32_t width, int32_t height, int32_t aspectX,
                                          int32_t aspectY, bool rgbOnly, bool videoInfoOnly)
{
    std::vector<GUID> subtypes;
    if (!rgbOnly) {
        if (formatCode == kYuv420_10b)
            subtypes.push_back(MEDIASUBTYPE_P010);
        if (formatCode == kYuv420_8b || formatCode == kYuv420_10b) {
            subtypes.push_back(MEDIASUBTYPE_NV12);
            subtypes.push_back(MEDIASUBTYPE_UYVY);
        }
        if (formatCode == kYuv422_8b || formatCode == kYuv422_10b)
            subtypes.push_back(MEDIASUBTYPE_UYVY);
    }
    subtypes.push_back(MEDIASUBTYPE_RGB32);
    std::vector<CMediaType> types;
    // The order of the list is kept, each subtype's two forms side by side: code 2 without
    // restrictions gives eight types, P010, NV12, UYVY and RGB32 twice each.
    for (const GUID& sub : subtypes) {
        if (!videoInfoOnly)
            if (auto t = BuildMediaType(sub, width, height, aspectX, aspectY, true))
                types.push_back(*t);
        if (auto t = BuildMediaType(sub, width, height, aspectX, aspectY, false))
            types.push_back(*t);
    }
    return types;
}

} // namespace vid_out_types
