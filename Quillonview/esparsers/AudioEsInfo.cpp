#include "Quillonview/esparsers/AudioEsInfo.h"

#include <tuple>

namespace {

// The bit rate the views show for an estimate they can use: the middle of its bounds, which move
// towards each other frame by frame while the middle stays (-1: none shown).
std::int64_t ShownBitrate(const AudioEsInfo::Ac4Toc& t)
{
    return static_cast<std::uint32_t>(t.bitrate_estimation_status) > 1
               ? -1
               : static_cast<std::int64_t>(t.bitrate_min) + static_cast<std::int64_t>(t.bitrate_max);
}

// Two tables of contents describe the same stream when they differ at most in what moves with
// every frame without saying anything new: the sequence counter, and the bounds of the bit-rate
// estimate around an unchanged middle. Compared member by member, these alone would make every
// frame a change, and an unchanged stream would be reported anew and its views rebuilt with
// every frame.
bool SameAc4Stream(const AudioEsInfo::Ac4Toc& a, const AudioEsInfo::Ac4Toc& b)
{
    const auto members = [](const AudioEsInfo::Ac4Toc& t) {
        return std::tie(t.bitstream_version, t.fs_index, t.frame_rate_index, t.wait_frames, t.br_code,
                        t.bitrate_estimation_mode, t.bitrate_estimation_status, t.b_iframe_global,
                        t.iframe_interval, t.program_id_kind, t.short_program_id, t.n_substreams, t.program_uuid,
                        t.presentations, t.substreams, t.toc_flags, t.error_code, t.sync_word, t.crc_error,
                        t.frame_size);
    };
    return ShownBitrate(a) == ShownBitrate(b) && members(a) == members(b);
}

}  // namespace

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
           (!(flags & kAc4Toc) || SameAc4Stream(ac4Toc, o.ac4Toc)) &&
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
