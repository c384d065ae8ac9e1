#pragma once
// What the analyzer knows about one video elementary stream. Each group of fields counts only
// while its bit is set in `flags`. Records are merged with operator= (which keeps the memory of
// caption channels seen within the last hour) and compared with operator== (which ignores the
// caption times and the frame rate, so that a stream whose captions come and go reports no change).

#include "Quillonview/foundation/Timescale.h"

#include <cstdint>
#include <ctime>
#include <utility>

struct VideoEsInfo {
    enum Flags : std::uint32_t {
        kSize = 0x1,
        kDisplayRatio = 0x2,
        kSampleRatio = 0x4,
        kPictureRatio = 0x8,
        kFrameRate = 0x10,
        kCaptions = 0x20,
        kScanType = 0x40,
        kChroma = 0x80,
        kBitDepth = 0x100,
        kColour = 0x200,
        kProfileLevel = 0x400,  // profile and level indications of the stream
        kExtraData = 0x80000000u,
    };
    // scanType values.
    enum ScanType : std::uint32_t { kScanUnknown = 0, kProgressive = 1, kInterlaced = 2, kPsf = 3 };
    // chromaFormat values besides the MPEG-2 codes 1 (4:2:0), 2 (4:2:2) and 3 (4:4:4).
    static constexpr std::int32_t kChroma444 = 99;
    static constexpr std::int32_t kMonochrome = 100;
    // A caption channel stays present this long after it was last seen, in seconds.
    static constexpr std::int64_t kCaptionMemory = 3600;

    VideoEsInfo() = default;
    VideoEsInfo(const VideoEsInfo& other);
    // Merges `other` into this record (see the type comment); assigning to itself does nothing.
    VideoEsInfo& operator=(const VideoEsInfo& other);
    // The caption part of that merge alone (presence, times, caption clock): for a holder that
    // keeps its record because the description did not change, while the captions' times moved.
    void MergeCaptions(const VideoEsInfo& other);
    ~VideoEsInfo();

    bool operator==(const VideoEsInfo& other) const;
    bool operator!=(const VideoEsInfo& other) const { return !(*this == other); }

    // Replaces the extra data by a copy of the bytes (none for a count of 0 or less).
    void SetExtraData(const std::uint8_t* bytes, std::int32_t count);
    void FreeExtraData();

    std::uint32_t kind = 0;
    std::uint32_t flags = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t chromaFormat = 0;
    std::uint32_t bitDepthLuma = 0;
    std::uint32_t bitDepthChroma = 0;
    double sarWidth = 0, sarHeight = 0;
    double pictureRatioWidth = 0, pictureRatioHeight = 0;
    double darWidth = 0, darHeight = 0;
    double frameRate = 0;
    std::uint8_t ccPresent[4] = {};
    // When each caption channel was last seen, in seconds of the caption clock (below).
    std::int64_t ccLastSeen[4] = {};
    // The caption clock: 0 while the captions are timed by the wall clock; otherwise the reading
    // of the clock the record's holder times its data by (the stream's own, for a transport
    // stream, so that a file analysed faster than real time gives the ages of its own time) at the
    // newest data the record describes. Copied by operator=, never compared.
    std::int64_t ccClock = 0;
    // 1 a line-21 byte pair, 2 a CEA-708 packet byte pair was read last.
    std::uint32_t ccType = 0;
    std::uint32_t scanType = 0;
    std::uint32_t colour_primaries = 0;
    std::uint32_t transfer_characteristics = 0;
    std::uint32_t matrix_coefficients = 0;
    // Codec profile and level as the stream codes them (AVC profile_idc and level_idc, HEVC
    // general_profile_idc and general_level_idc, MPEG-2 profile and level of
    // profile_and_level_indication).
    std::int32_t profile = 0;
    std::int32_t level = 0;
    // Codec initialisation bytes (VC-1: sequence and entry-point headers).
    std::uint8_t* extraData = nullptr;
    std::int32_t extraDataLength = 0;
};

// The wall clock the caption logic reads, in seconds since 1970 UTC; tests replace it.
using EsWallClock = std::int64_t (*)();
EsWallClock SetEsWallClock(EsWallClock clock);
std::int64_t EsWallClockNow();

// The time the caption logic measures a record's caption ages against: its caption clock, or the
// wall clock when it has none.
inline std::int64_t CaptionNow(const VideoEsInfo& info)
{
    return info.ccClock != 0 ? info.ccClock : EsWallClockNow();
}

// The display aspect ratio of a picture: a usable sample ratio wins over a given display ratio;
// the picture ratio is filled from the size when its height member is 0.
std::pair<double, double> CalcDisplayAspectRatio(std::int32_t width, std::int32_t height,
                                                 std::pair<double, double>& pictureRatio,
                                                 std::pair<double, double> sampleRatio,
                                                 std::pair<double, double> givenRatio);

// Greatest common divisor of two non-negative numbers (0 when both are 0).
std::int64_t EsGcd(std::int64_t a, std::int64_t b);
