#include "Quillonview/esparsers/AudioEsInfo.h"



bool AudioEsInfo::operator==(const AudioEsInfo& o) const
{
    if (flags != o.flags || kind != o.kind) {
        return false;
    }
    return (!(flags & kBitrate) || bitrate == o.bitrate) && (!(flags & kSampleRate) || sampleRate == o.sampleRate) &&
           (!(flags & kAudioMode) || audioMode == o.audioMode) && (!(flags & kCopyright) || copyright == o.copyright) &&
           (!(flags & kOriginal) || original == o.original) &&
           (!(flags & kChannelCount) || channelCount == o.channelCount) &&
           (!(flags & kMpegVersion) || mpegVersion == o.mpegVersion) &&
           (!(flags & kMpegLayer) || mpegLayer == o.mpegLayer) &&
           (!(flags & kAacProfile) || aacProfile == o.aacProfile) &&
           (!(flags & kAacObjectType) ||
            (aacObjectType == o.aacObjectType && aacExtensionObjectType == o.aacExtensionObjectType)) &&
           (!(flags & kDialogueNormalization) || dialogueNormalization == o.dialogueNormalization) &&
           (!(flags & kDownmixMode) || downmixMode == o.downmixMode) &&
           (!(flags & kAc4Toc) || ac4Toc == o.ac4Toc) &&
           (!(flags & kMpegH) ||
            (mpeghInfo == o.mpeghInfo && mpeghCompatibleProfileLevels == o.mpeghCompatibleProfileLevels));
}

std::uint32_t AudioModeChannelCount(std::uint32_t mode)
{
    static constexpr std::uint8_t kCounts[41] = {
        0,                                           // 0
        2, 2, 2, 1,                                  // 1..4 MPEG audio modes
        2, 3, 1, 2, 2, 3, 3, 4, 3, 4, 4, 5, 4, 5, 5, 6,  // 5..20 AC-3 acmod x lfeon
        7, 8,                                        // 21, 22
        1, 2,                                        // 23 Mono, 24 Stereo
        3, 5, 6, 7, 8, 7, 8, 7, 8,                   // 25..33
        1, 2, 3, 4, 5, 6, 8,                         // 34..40 AAC channel configurations
    };
    return mode < 41 ? kCounts[mode] : 0;
}
