/*
 * Picks one video and one audio entry from a stream list and translates their descriptions into
 * the decoder's format structures. The constructor copies the entries, so later calls don't depend
 * on the list. Each getter checks the matching flag first and falls back to defaults or an empty
 * list.
 */
#include "Quillonview/inputs/Smpte2110DecService.h"


namespace Smpte2110 {

DecService::DecService(const std::vector<EsStreamEntry>& streams)
{
    for (const EsStreamEntry& e : streams) {
        // Kind 1 is video and kind 0 audio; further entries of a kind already found are passed
        // over.
        if (e.kind == 1 && !m_hasVideo) {
            m_video = e;
            m_hasVideo = true;
        } else if (e.kind == 0 && !m_hasAudio) {
            m_audio = e;
            m_hasAudio = true;
        }
        if (m_hasVideo && m_hasAudio) break;
    }
}

DecVideoFormat DecService::GetVideoFormat() const
{
    DecVideoFormat f;
    if (!m_hasVideo) return f;
    const VideoEsInfo& v = m_video.video;
    // Clears the default size, so a flow that states none reports 0 x 0.
    f.width = f.height = 0;
    if ((v.flags & VideoEsInfo::kSize) != 0) {
        f.width = static_cast<std::uint32_t>(v.width);
        f.height = static_cast<std::uint32_t>(v.height);
    }
    if ((v.flags & VideoEsInfo::kFrameRate) != 0 && v.frameRate > 0) {
        // The field holds a frame's duration in units of 1e-9 s: 40000000 gives 25 frames per
        // second. The test above keeps zero out of the division.
        const St2110FrameRate r = ClosestSt2110Rate(1e9 / v.frameRate);
        f.frameRateNum = static_cast<std::uint32_t>(r.numerator);
        f.frameRateDen = static_cast<std::uint32_t>(r.denominator);
    }
    return f;
}

DecAudioFormat DecService::GetAudioFormat() const
{
    DecAudioFormat f;
    f.bitRate = 192000;
    f.samplingFrequency = 48000;
    f.channelCode = 2;
    f.layerCode = 2;
    f.reserved = 0;
    if (!m_hasAudio) return f;
    const AudioEsInfo& a = m_audio.audio;
    // Each flag counts alone, so stated values and defaults can mix.
    if ((a.flags & AudioEsInfo::kBitrate) != 0) f.bitRate = a.bitrate;
    if ((a.flags & AudioEsInfo::kSampleRate) != 0) f.samplingFrequency = a.sampleRate;
    if ((a.flags & AudioEsInfo::kChannelCount) != 0) f.channelCode = a.channelCount;
    return f;
}

std::vector<std::unique_ptr<IDecStream>> DecService::GetVideoStreams() const
{
    std::vector<std::unique_ptr<IDecStream>> out;
    if (m_hasVideo) out.push_back(std::make_unique<DecStream>(GetVideoStreamName(0), GetVideoPid()));
    return out;
}

std::vector<std::unique_ptr<IDecStream>> DecService::GetAudioStreams() const
{
    std::vector<std::unique_ptr<IDecStream>> out;
    if (m_hasAudio) out.push_back(std::make_unique<DecStream>(GetAudioStreamName(0), GetAudioPid()));
    return out;
}

}  // namespace Smpte2110
