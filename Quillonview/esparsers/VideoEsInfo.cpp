/*
 * Copies, merges and compares stream records, and works out display ratios. Assignment takes over
 * the descriptive fields whatever their flag bits say, sends captions through MergeCaptions, and
 * gives the target its own copy of the extra data, which its destructor frees. Caption ages are
 * measured on the source record's clock, or on a wall clock held in one pointer that all records
 * share. The ratio code reduces its results with the same divisor function that it uses on picture
 * sizes.
 */
#include "Quillonview/esparsers/VideoEsInfo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

std::int64_t SystemSeconds()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Never null: SetEsWallClock puts SystemSeconds in place of a null argument, so EsWallClockNow
// calls through it without a test.
EsWallClock g_wallClock = &SystemSeconds;

}  // namespace

// Returns the clock that was in force, so that a caller can put it back afterwards.
EsWallClock SetEsWallClock(EsWallClock clock)
{
    const EsWallClock previous = g_wallClock;
    g_wallClock = clock != nullptr ? clock : &SystemSeconds;
    return previous;
}

std::int64_t EsWallClockNow()
{
    return g_wallClock();
}

// Euclid's algorithm on the absolute values. For 1920 and 1080 the remainders are 840, 240, 120
// and 0, which gives 120. When one number is 0 the result is the other.
std::int64_t EsGcd(std::int64_t a, std::int64_t b)
{
    a = std::llabs(a);
    b = std::llabs(b);
    while (b != 0) {
        const std::int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// ---- Copy and merge -----------------------------------------------------------------------------

VideoEsInfo::VideoEsInfo(const VideoEsInfo& other)
{
    *this = other;
}

VideoEsInfo::~VideoEsInfo()
{
    FreeExtraData();
}

void VideoEsInfo::FreeExtraData()
{
    // Deleting null is harmless and the pointer is nulled below, so repeated calls, including the
    // destructor's, free nothing twice.
    delete[] extraData;
    extraData = nullptr;
    extraDataLength = 0;
}

void VideoEsInfo::SetExtraData(const std::uint8_t* bytes, std::int32_t count)
{
    // The old buffer goes before the new bytes are read, so `bytes` must not point into this
    // record's own extra data.
    FreeExtraData();
    if (bytes != nullptr && count > 0) {
        extraData = new std::uint8_t[static_cast<std::size_t>(count)];
        std::memcpy(extraData, bytes, static_cast<std::size_t>(count));
        extraDataLength = count;
    }
}

VideoEsInfo& VideoEsInfo::operator=(const VideoEsInfo& s)
{
    // Without this test SetExtraData would free the very buffer it is about to copy.
    if (this == &s) {
        return *this;
    }
    kind = s.kind;
    width = s.width;
    height = s.height;
    chromaFormat = s.chromaFormat;
    bitDepthLuma = s.bitDepthLuma;
    bitDepthChroma = s.bitDepthChroma;
    sarWidth = s.sarWidth;
    sarHeight = s.sarHeight;
    pictureRatioWidth = s.pictureRatioWidth;
    pictureRatioHeight = s.pictureRatioHeight;
    darWidth = s.darWidth;
    darHeight = s.darHeight;
    colour_primaries = s.colour_primaries;
    transfer_characteristics = s.transfer_characteristics;
    matrix_coefficients = s.matrix_coefficients;
    profile = s.profile;
    level = s.level;
    frameRate = s.frameRate;
    ccType = s.ccType;
    // Has to come before `flags` is overwritten, because the merge compares this record's old
    // caption bit with the new one. In a copy construction the old flags are 0, so the channels
    // are copied as they stand.
    MergeCaptions(s);
    flags = s.flags;
    scanType = s.scanType;
    SetExtraData(s.extraData, s.extraDataLength);
    return *this;
}

// Leaves `flags` and ccType alone; a caller that uses it without operator= keeps its own caption
// bit.
void VideoEsInfo::MergeCaptions(const VideoEsInfo& s)
{
    ccClock = s.ccClock;
    const bool mine = (flags & kCaptions) != 0;
    const bool theirs = (s.flags & kCaptions) != 0;
    // This record has no caption history yet, so the channels are taken over without an age test.
    if (theirs && !mine) {
        for (int i = 0; i < 4; ++i) {
            ccPresent[i] = s.ccPresent[i];
            ccLastSeen[i] = s.ccLastSeen[i];
        }
    } else if (theirs) {
        // A channel seen within the hour is kept even when newer results do not mention it.
        const std::int64_t now = CaptionNow(s);
        // A recent sighting in `s` wins; otherwise this record's own channel stays until it is
        // 3600 seconds old. With `now` at 10000, a channel last seen at 6401 is kept and one last
        // seen at 6400 is cleared. Both records' times are measured against the clock of `s`, so
        // they must come from the same clock.
        for (int i = 0; i < 4; ++i) {
            if (s.ccPresent[i] && now - s.ccLastSeen[i] < kCaptionMemory) {
                ccPresent[i] = s.ccPresent[i];
                ccLastSeen[i] = s.ccLastSeen[i];
            } else if (ccPresent[i] && now - ccLastSeen[i] >= kCaptionMemory) {
                ccPresent[i] = 0;
                ccLastSeen[i] = 0;
            }
        }
    } else {
        // A source without the caption bit clears the channels at once, however recently they were
        // seen.
        for (int i = 0; i < 4; ++i) {
            ccPresent[i] = 0;
            ccLastSeen[i] = 0;
        }
    }
}

bool VideoEsInfo::operator==(const VideoEsInfo& o) const
{
    // Equal flags are settled first, so the tests below need to look at this record's bits only. A
    // differing kFrameRate bit therefore makes records unequal, though the rate itself is not
    // compared.
    if (kind != o.kind || flags != o.flags) {
        return false;
    }
    if ((flags & kCaptions) && ccType != o.ccType) {
        return false;
    }
    if ((flags & kBitDepth) && (bitDepthLuma != o.bitDepthLuma || bitDepthChroma != o.bitDepthChroma)) {
        return false;
    }
    if ((flags & kChroma) && chromaFormat != o.chromaFormat) {
        return false;
    }
    if ((flags & kDisplayRatio) && !(darWidth == o.darWidth && darHeight == o.darHeight)) {
        return false;
    }
    if ((flags & kSize) && (width != o.width || height != o.height)) {
        return false;
    }
    if ((flags & kScanType) && scanType != o.scanType) {
        return false;
    }
    if ((flags & kSampleRatio) && !(sarWidth == o.sarWidth && sarHeight == o.sarHeight)) {
        return false;
    }
    if ((flags & kPictureRatio) &&
        !(pictureRatioWidth == o.pictureRatioWidth && pictureRatioHeight == o.pictureRatioHeight)) {
        return false;
    }
    if ((flags & kColour) && (colour_primaries != o.colour_primaries ||
                              transfer_characteristics != o.transfer_characteristics ||
                              matrix_coefficients != o.matrix_coefficients)) {
        return false;
    }
    if ((flags & kProfileLevel) && (profile != o.profile || level != o.level)) {
        return false;
    }
    if (flags & kExtraData) {
        if (extraDataLength != o.extraDataLength) {
            return false;
        }
        // The lengths are known to be equal here; a length of 0 is skipped because both pointers
        // may then be null.
        if (extraDataLength > 0 &&
            std::memcmp(extraData, o.extraData, static_cast<std::size_t>(extraDataLength)) != 0) {
            return false;
        }
    }
    return true;
}

// ---- Aspect ratio and time ----------------------------------------------------------------------

std::pair<double, double> CalcDisplayAspectRatio(std::int32_t width, std::int32_t height,
                                                 std::pair<double, double>& pictureRatio,
                                                 std::pair<double, double> sampleRatio,
                                                 std::pair<double, double> givenRatio)
{
    // The computed ratio is also written back to the caller's pictureRatio: 1920 by 1080 has
    // divisor 120 and becomes 16:9. If either dimension is 0 the answer is 1:1 and pictureRatio
    // stays as it was.
    if (pictureRatio.second == 0) {
        if (width == 0 || height == 0) {
            return {1, 1};
        }
        const std::int64_t g = EsGcd(width, height);
        pictureRatio = {static_cast<double>(width / g), static_cast<double>(height / g)};
    }
    const bool sampleUsable = sampleRatio.first != 0 && sampleRatio.second != 0;
    if (sampleUsable || givenRatio.first == 0 || givenRatio.second == 0) {
        // Square samples return the picture ratio as it stands, without reducing it.
        if (sampleRatio.first == 1 && sampleRatio.second == 1) {
            return pictureRatio;
        }
        if (!sampleUsable) {
            // No sample ratio and no given ratio: the storage ratio is all there is.
            return pictureRatio;
        }
        // The factor 100 lets the integer divisor respect two decimals of a fractional ratio.
        // Sample 4:3 with picture 4:3 gives 1600 and 900, divisor 100, hence 16:9.
        const double w = sampleRatio.first * pictureRatio.first * 100;
        const double h = pictureRatio.second * sampleRatio.second * 100;
        const std::int64_t g = EsGcd(static_cast<std::int32_t>(std::llround(w)),
                                     static_cast<std::int32_t>(std::llround(h)));
        // Both products rounded to 0, so there is no divisor to divide by.
        if (g == 0) {
            return pictureRatio;
        }
        return {w / static_cast<double>(g), h / static_cast<double>(g)};
    }
    return givenRatio;
}

