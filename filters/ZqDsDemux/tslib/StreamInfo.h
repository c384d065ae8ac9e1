#pragma once
// The records of stream parameters that the header parsers fill and the PID information keeps.
// A flags word says which field groups are valid; a field whose bit is clear means nothing.

#include <cstdint>

namespace ZqapiTs {

struct Fraction {
    std::int32_t num = 1;
    std::int32_t den = 1;
};

struct VideoStreamInfo {
    // Valid-field bits.
    static constexpr std::uint32_t kSize = 0x1;
    static constexpr std::uint32_t kDisplaySize = 0x2;
    static constexpr std::uint32_t kChroma = 0x4;
    static constexpr std::uint32_t kAspect = 0x8;
    static constexpr std::uint32_t kDisplayAspect = 0x40;
    static constexpr std::uint32_t kFrameRate = 0x80;
    static constexpr std::uint32_t kCaptions = 0x100;
    static constexpr std::uint32_t kInterlaced = 0x200;
    static constexpr std::uint32_t kBitDepth = 0x400;
    // Set with kSize when an MPEG-2 sequence extension supplied the top bits of the size.
    static constexpr std::uint32_t kSizeExtended = 0x80000000u;

    virtual ~VideoStreamInfo() = default;

    std::uint32_t flags = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t displayWidth = 0;
    std::int32_t displayHeight = 0;
    std::int32_t chromaFormat = 0;  // 0 reserved, 1 4:2:0, 2 4:2:2, 3 and 4 4:4:4, 5 monochrome
    double aspectX = 0;
    double aspectY = 0;
    Fraction displayAspect;
    double frameRate = 0;
    std::int32_t captionsCea708 = 0;
    bool interlaced = false;
    std::int32_t lumaBitDepth = 0;
    std::int32_t chromaBitDepth = 0;
};

// The AVC record: the sequence-parameter-set values that picture-timing SEI reading needs.
struct AvcStreamInfo : VideoStreamInfo {
    std::int32_t spsId = 0;
    std::int32_t cpbRemovalDelayLength = 0;
    std::int32_t dpbOutputDelayLength = 0;
    bool nalHrdPresent = false;
    bool vclHrdPresent = false;
    bool picStructPresent = false;
};

struct AudioStreamInfo {
    static constexpr std::uint32_t kBitRate = 0x1;
    static constexpr std::uint32_t kSampleRate = 0x2;
    static constexpr std::uint32_t kChannelMode = 0x4;
    static constexpr std::uint32_t kCopyright = 0x8;
    static constexpr std::uint32_t kOriginalCopy = 0x10;
    static constexpr std::uint32_t kMpegVersion = 0x100;
    static constexpr std::uint32_t kLayer = 0x200;
    static constexpr std::uint32_t kAacProfile = 0x10000;
    static constexpr std::uint32_t kObjectType = 0x20000;
    static constexpr std::uint32_t kDialogueNormalization = 0x1000000;

    std::uint32_t flags = 0;
    std::int32_t bitRate = 0;
    std::int32_t sampleRate = 0;
    // 1 stereo, 2 joint stereo, 3 dual, 4 single (MPEG audio); 5 + acmod (AC-3, E-AC-3);
    // 12 + channel_configuration (AAC).
    std::int32_t channelMode = 0;
    bool copyright = false;
    bool originalCopy = false;
    std::int32_t mpegVersion = 0;
    std::int32_t layer = 0;
    std::int32_t aacProfile = 0;
    std::int32_t audioObjectType = 0;
    std::int32_t extensionObjectType = 0;
    std::int32_t dialogueNormalization = 0;
};

}  // namespace ZqapiTs
