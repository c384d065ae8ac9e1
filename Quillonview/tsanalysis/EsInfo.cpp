/*
 * Compares stream descriptions by their known fields only: once both sides have the same
 * validBits, a field counts only if its bit is set, so leftover values in unset fields never make
 * two records differ.
 */
#include "Quillonview/tsanalysis/EsInfo.h"

bool AudioEsInfo::operator==(const AudioEsInfo& other) const
{
    if (validBits != other.validBits) {
        return false;
    }
    return (!(validBits & kBitRate) || bitRate == other.bitRate) &&
           (!(validBits & kSamplingFrequency) || samplingFrequency == other.samplingFrequency) &&
           (!(validBits & kMode) || mode == other.mode) && (!(validBits & kLayer) || layer == other.layer) &&
           (!(validBits & kExtra) || extra == other.extra);
}

bool VideoEsInfo::operator==(const VideoEsInfo& other) const
{
    if (validBits != other.validBits) {
        return false;
    }
    // Ratios are compared as stored, not reduced: 25/1 and 50/2 are different frame rates.
    return (!(validBits & kSize) || (width == other.width && height == other.height)) &&
           (!(validBits & kFrameRate) || (frameRateNum == other.frameRateNum && frameRateDen == other.frameRateDen)) &&
           (!(validBits & kAspect) || (aspectNum == other.aspectNum && aspectDen == other.aspectDen)) &&
           (!(validBits & kProfile) || (profile == other.profile && level == other.level));
}
