/*
 * Turns codec numbers and stream descriptions into the media types of the pins, and
 * elementary-stream info into a VideoFormat. Most audio types start from AudioBase, which sets the
 * shared fields, and then get a format block. The OTT variant falls back on the demultiplexer
 * variant for the Dolby types, and for MPEG audio unless AAC is to stand in for it. Nothing here
 * keeps state, so the functions may be called in any order.
 */
#include "Quillonview/playback/DecoderMediaTypes.h"

#include "Quillonview/esparsers/VideoEsInfo.h"
#include "Quillonview/playback/FilterInterfaces.h"

#include <algorithm>
#include <cstring>

namespace DecoderGraph {

namespace {

// Only channels, rate, layer and bitRate vary; the byte rate and block size stay fixed whatever is
// passed. They match 192 kbit/s at 48 kHz: 192000 / 8 = 24000 bytes per second, and a frame of
// 1152 samples lasts 24 ms, which gives 576 bytes.
MPEG1WAVEFORMAT MpegAudioBlock(std::uint16_t channels, std::uint32_t rate, std::uint16_t layer, std::uint32_t bitRate)
{
    MPEG1WAVEFORMAT f{};
    f.wfx.wFormatTag = 0x0050;
    f.wfx.nChannels = channels;
    f.wfx.nSamplesPerSec = rate;
    f.wfx.nAvgBytesPerSec = 24000;
    f.wfx.nBlockAlign = 576;
    f.wfx.wBitsPerSample = 0;
    // The bytes that follow the 18-byte WAVEFORMATEX: 18 + 22 = 40, the size of the whole block.
    // It has to change together with the struct.
    f.wfx.cbSize = 22;
    f.fwHeadLayer = layer;
    f.dwHeadBitrate = bitRate;
    f.fwHeadMode = 1;
    f.fwHeadModeExt = 1;
    f.wHeadEmphasis = 1;
    f.fwHeadFlags = 0x10;
    return f;
}

CMediaType AudioBase(const GUID& subtype, std::uint32_t sampleSize)
{
    CMediaType t(MEDIATYPE_Audio, subtype);
    t.bFixedSizeSamples = TRUE;
    t.bTemporalCompression = FALSE;
    t.lSampleSize = sampleSize;
    t.SetFormatType(FORMAT_WaveFormatEx);
    return t;
}

// Reuses the MPEG layout with just the format tag replaced. The stream's own channel count and
// rates do not enter, so the block is the same for every stream of a subtype.
CMediaType FixedDolbyBlockType(const GUID& subtype, std::uint16_t formatTag)
{
    CMediaType t = AudioBase(subtype, 0);
    MPEG1WAVEFORMAT f = MpegAudioBlock(2, 48000, 2, 48000);
    f.wfx.wFormatTag = formatTag;
    t.SetFormat(&f, sizeof f);
    return t;
}

}  // namespace

GUID VideoSubtype(std::int32_t videoType)
{
    switch (videoType) {
    case kVideoMpeg2: return MEDIASUBTYPE_MPEG2_VIDEO;
    case kVideoH264: return MEDIASUBTYPE_H264;
    case kVideoVc1: return kSubtypeWvc1;
    case kVideoJpeg2000: return kSubtypeJpeg2000;
    case kVideoHevc: return kSubtypeHevc;
    case kVideoAvs: return kSubtypeAvs;
    default: return GUID_NULL;
    }
}

std::optional<CMediaType> DemuxAudioType(std::int32_t audioType, const AudioFormat& format)
{
    switch (audioType) {
    case kAudioMpeg: {
        CMediaType t = AudioBase(kSubtypeMpeg1Payload, 0);
        const MPEG1WAVEFORMAT f = MpegAudioBlock(std::uint16_t(format.channels), std::uint32_t(format.sampleRate),
                                                 std::uint16_t(format.layer), std::uint32_t(format.bitRate));
        t.SetFormat(&f, sizeof f);
        return t;
    }
    // Both codecs get an identical type, so the type alone does not tell a filter which of the two
    // it receives.
    case kAudioAc3:
    case kAudioEac3:
        return FixedDolbyBlockType(kSubtypeDolbyAc3, 0x0050);
    case kAudioAc4:
        return FixedDolbyBlockType(kSubtypeAc4, 0x0050);
    case kAudioAacAdts:
    case kAudioAacLatm: {
        CMediaType t = AudioBase(audioType == kAudioAacAdts ? kSubtypeMp4a : kSubtypeLatm, 1);
        // The codec data follows the header directly and is cut at 69 bytes: 80 bytes of input
        // give cbSize 69 and a block of 18 + 69 = 87 bytes. Without codec data the block is the
        // bare header.
        const std::size_t n = std::min<std::size_t>(format.codecData.size(), 69);
        std::vector<BYTE> block(sizeof(WAVEFORMATEX) + n, 0);
        WAVEFORMATEX w{};
        w.wFormatTag = audioType == kAudioAacAdts ? 0x00FF : 0x01FF;
        w.nChannels = std::uint16_t(format.channels);
        w.nSamplesPerSec = 48000;
        w.cbSize = std::uint16_t(n);
        std::memcpy(block.data(), &w, sizeof w);
        // An empty vector may return a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (n)
            std::memcpy(block.data() + sizeof w, format.codecData.data(), n);
        t.SetFormat(block.data(), std::uint32_t(block.size()));
        return t;
    }
    case kAudioMpegH:
        return FixedDolbyBlockType(kSubtypeMpegH, 0x00FF);
    default:
        return std::nullopt;
    }
}

CMediaType DemuxVideoType(std::int32_t videoType, const VideoFormat& format, bool fixedSizeSamples)
{
    CMediaType t(MEDIATYPE_Video, VideoSubtype(videoType));
    t.bFixedSizeSamples = fixedSizeSamples ? TRUE : FALSE;
    t.bTemporalCompression = FALSE;
    t.lSampleSize = 0;
    t.SetFormatType(FORMAT_VideoInfo2);
    VIDEOINFOHEADER2 v{};
    v.rcSource = {0, 0, format.width, format.height};
    v.rcTarget = v.rcSource;
    // In units of 100 ns, truncated: 25 frames per second give 400000. A rate of 1 or less,
    // including the default 0 for an unknown rate, gives 0, which also avoids a division by zero.
    v.AvgTimePerFrame = format.frameRate > 1.0 ? REFERENCE_TIME(10000000.0 / format.frameRate) : 0;
    const auto aspect = format.IntegerDisplayAspect();
    v.dwPictAspectRatioX = std::uint32_t(aspect.first);
    v.dwPictAspectRatioY = std::uint32_t(aspect.second);
    v.bmiHeader.biSize = 40;
    v.bmiHeader.biWidth = format.width;
    v.bmiHeader.biHeight = format.height;
    v.bmiHeader.biPlanes = 1;
    t.SetFormat(&v, sizeof v);
    return t;
}

std::optional<CMediaType> OttAudioType(std::int32_t audioType, const AudioFormat& format, bool aacForMpeg)
{
    // Has to come before the AAC branch, which would otherwise take all MPEG audio.
    if (audioType == kAudioMpeg && !aacForMpeg)
        return DemuxAudioType(audioType, format);
    if (audioType == kAudioMpeg || audioType == kAudioAacAdts || audioType == kAudioAacLatm) {
        CMediaType t = AudioBase(kSubtypeMp4a, 1);
        // A fixed 40 bytes: the header, then 22 zero bytes. cbSize stays 0 and codecData is not
        // passed on; unlike the demultiplexer's AAC type, the sample rate comes from the format.
        std::vector<BYTE> block(40, 0);
        WAVEFORMATEX w{};
        w.wFormatTag = 0x00FF;
        w.nChannels = std::uint16_t(format.channels);
        w.nSamplesPerSec = std::uint32_t(format.sampleRate);
        std::memcpy(block.data(), &w, sizeof w);
        t.SetFormat(block.data(), 40);
        return t;
    }
    // Relies on AC-3, E-AC-3 and AC-4 having consecutive numbers (2 to 4); renumbering the enum
    // would change what this range covers.
    if (audioType >= kAudioAc3 && audioType <= kAudioAc4)
        return DemuxAudioType(audioType, format);
    if (audioType == kAudioMpegH) {
        // Carries no format block at all, whereas the demultiplexer's MPEG-H type has the fixed
        // 40-byte one.
        CMediaType t(MEDIATYPE_Audio, kSubtypeMpegH);
        t.bFixedSizeSamples = TRUE;
        t.SetFormatType(GUID_NULL);
        return t;
    }
    return std::nullopt;
}

}  // namespace DecoderGraph

// A field whose bit is not set keeps its default, so a stream of unknown size counts as 720 x 576.
// The three ratios become 0:0 instead.
VideoFormat VideoFormat::FromEsInfo(const VideoEsInfo& info)
{
    VideoFormat f;
    if (info.flags & VideoEsInfo::kSize) {
        f.width = info.width;
        f.height = info.height;
    }
    f.pictureAspect = info.flags & VideoEsInfo::kPictureRatio
                          ? std::pair{info.pictureRatioWidth, info.pictureRatioHeight}
                          : std::pair{0.0, 0.0};
    f.sampleAspect = info.flags & VideoEsInfo::kSampleRatio ? std::pair{info.sarWidth, info.sarHeight}
                                                            : std::pair{0.0, 0.0};
    f.displayAspect = info.flags & VideoEsInfo::kDisplayRatio ? std::pair{info.darWidth, info.darHeight}
                                                              : std::pair{0.0, 0.0};
    if (info.flags & VideoEsInfo::kFrameRate)
        f.frameRate = info.frameRate;
    if ((info.flags & VideoEsInfo::kExtraData) && info.extraData && info.extraDataLength > 0) {
        // codecData holds 256 bytes; longer extra data is cut, and codecDataLength tells how many
        // bytes are valid.
        f.codecDataLength = std::min<std::int32_t>(info.extraDataLength, 256);
        std::memcpy(f.codecData.data(), info.extraData, std::size_t(f.codecDataLength));
    }
    if (info.flags & VideoEsInfo::kChroma)
        f.chromaFormat = info.chromaFormat;
    if (info.flags & VideoEsInfo::kBitDepth) {
        f.lumaBitDepth = std::int32_t(info.bitDepthLuma);
        f.chromaBitDepth = std::int32_t(info.bitDepthChroma);
    }
    return f;
}

std::pair<std::int32_t, std::int32_t> VideoFormat::IntegerDisplayAspect() const
{
    // A copy, so that the calculation cannot alter the member.
    std::pair<double, double> picture = pictureAspect;
    const auto d = CalcDisplayAspectRatio(width, height, picture, sampleAspect, displayAspect);
    return {std::int32_t(d.first), std::int32_t(d.second)};
}
