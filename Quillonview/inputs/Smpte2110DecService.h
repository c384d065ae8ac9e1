#pragma once
// The decodable service of an SMPTE ST 2110 input: its one video flow and one audio flow, as the
// decoding selection offers them. Selections change nothing (each entry is always the choice).

#include "Quillonview/inputs/Smpte2110Input.h"
#include "Quillonview/tsanalysis/DecService.h"

#include <memory>
#include <string>
#include <vector>

namespace Smpte2110 {

class DecStream final : public IDecStream {
public:
    DecStream(std::u16string name, std::int32_t id) : m_name(std::move(name)), m_id(id) {}
    std::u16string GetDisplayName(int) const override { return m_name; }
    std::int32_t GetPid() const override { return m_id; }

private:
    std::u16string m_name;
    std::int32_t m_id;
};

class DecService final : public IDecService {
public:
    // The first video and the first audio flow of the list.
    explicit DecService(const std::vector<EsStreamEntry>& streams);

    std::u16string GetDisplayName() const override { return u"SMPTE-2110 Service"; }
    std::u16string GetName() const override { return u"SMPTE-2110 Service"; }
    std::int32_t GetProgramNumber() const override { return 0; }

    std::u16string GetVideoStreamName(int) const override { return m_hasVideo ? u"SMPTE-2110 Video" : u""; }
    std::int32_t GetVideoPid() const override { return m_hasVideo ? m_video.id : -1; }
    std::int32_t GetVideoCodec() const override { return 0; }
    // The flow's description; without a video flow 720 x 576 and nothing else.
    DecVideoFormat GetVideoFormat() const override;
    std::size_t SelectVideo(std::int32_t, bool) override { return 0; }
    bool IsVideoDecodable(std::u16string&) const override { return true; }

    std::u16string GetAudioStreamName(int) const override { return m_hasAudio ? u"SMPTE-2100 Audio" : u""; }
    std::int32_t GetAudioPid() const override { return m_hasAudio ? m_audio.id : -1; }
    std::int32_t GetAudioCodec() const override { return 0; }
    // What the flow's description has of bit rate, sample rate and channels; 192000 bit/s,
    // 48000 Hz and 2 channels where it has nothing.
    DecAudioFormat GetAudioFormat() const override;
    std::size_t SelectAudio(std::int32_t, bool) override { return 0; }

    std::u16string GetTeletextStreamName(int) const override { return {}; }
    std::int32_t GetTeletextPid() const override { return -1; }
    std::size_t SelectTeletext(std::int32_t, bool) override { return 0; }

    std::vector<std::unique_ptr<IDecStream>> GetVideoStreams() const override;
    std::vector<std::unique_ptr<IDecStream>> GetAudioStreams() const override;
    std::vector<std::unique_ptr<IDecStream>> GetTeletextStreams() const override { return {}; }

private:
    EsStreamEntry m_video, m_audio;
    bool m_hasVideo = false, m_hasAudio = false;
};

}  // namespace Smpte2110
