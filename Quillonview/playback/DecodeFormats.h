#pragma once
// What a decode selection hands the decoding graph: the codec numbers of the video and audio
// streams and their descriptions.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

struct VideoEsInfo;

// Video codec numbers of a selection.
enum VideoDecodeType : std::int32_t {
    kVideoNone = 0,
    kVideoMpeg2 = 1,  // also the default for unknown stream types
    kVideoH264 = 2,
    kVideoVc1 = 3,
    kVideoSdi = 4,
    kVideoJpeg2000 = 5,
    kVideoHevc = 6,
    kVideoAvs = 7,
    kVideoOther = 8,  // JPEG XS and anything else
};

// Audio codec numbers of a selection.
enum AudioDecodeType : std::int32_t {
    kAudioNone = 0,
    kAudioMpeg = 1,  // MPEG-1/2 audio, also the default
    kAudioAc3 = 2,
    kAudioEac3 = 3,
    kAudioAc4 = 4,
    kAudioWma = 5,
    kAudioAacAdts = 6,
    kAudioAacLatm = 7,
    kAudioMpegH = 8,
};

struct AudioFormat {
    std::int32_t bitRate = 192000;
    std::int32_t sampleRate = 48000;
    std::int32_t channels = 2;
    std::int32_t layer = 2;
    std::int32_t reserved = 0;
    std::vector<std::uint8_t> codecData;  // AAC AudioSpecificConfig
};

struct VideoFormat {
    std::int32_t width = 720;
    std::int32_t height = 576;
    // A zero second member: derived from width and height.
    std::pair<double, double> pictureAspect{0, 0};
    std::pair<double, double> sampleAspect{0, 0};
    std::pair<double, double> displayAspect{0, 0};
    double frameRate = 0;
    std::array<std::uint8_t, 256> codecData{};
    std::int32_t codecDataLength = 0;
    std::int32_t chromaFormat = 0;  // 1 4:2:0, 2 4:2:2
    std::int32_t lumaBitDepth = 0;
    std::int32_t chromaBitDepth = 0;

    // The fields of an elementary-stream description whose validity bits are set.
    static VideoFormat FromEsInfo(const VideoEsInfo& info);
    // The display aspect ratio as the graph passes it on, truncated to integers.
    std::pair<std::int32_t, std::int32_t> IntegerDisplayAspect() const;
};
