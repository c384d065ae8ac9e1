#pragma once
// The DASH presentation offered to the decoding side: one service whose video and audio streams
// are the decodable Representations of the MPD's first Period. Protected sets, streams that need
// an EssentialProperty and Representations whose codecs cannot be decoded are not offered. The
// stream names are Representation ids, which the OTT engine downloads and the manifest tree marks.

#include "Quillonview/foundation/CodecNames.h"
#include "Quillonview/ott/manifest/DashElements.h"
#include "Quillonview/tsanalysis/DecService.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ott::Dash {

// Everything the manifest says about a Representation's picture.
struct DashVideoFormat {
    std::int32_t width = 720;
    std::int32_t height = 576;
    std::pair<double, double> pictureAspect{0, 0};
    std::pair<double, double> sampleAspect{0, 0};
    std::pair<double, double> displayAspect{0, 0};
    // The frame rate as a fraction, so that 30000/1001 reaches the decoder as 29.97; 0/0 unknown.
    std::uint32_t frameRateNum = 0;
    std::uint32_t frameRateDen = 0;
};

// One Representation offered as a stream; its index is unique within the service (video even,
// audio odd).
class DecStream final : public IDecStream {
public:
    DecStream(const AdaptationSet& set, const Representation& representation, std::int32_t index);
    // The Representation id.
    std::u16string GetDisplayName(int standard) const override;
    // The stream's index.
    std::int32_t GetPid() const override { return m_index; }
    std::int32_t GetIndex() const { return m_index; }
    // The codec entries of the Representation's codecs, else of the set's.
    std::vector<CodecsEntry> GetCodecs() const;

    AdaptationSet m_adaptationSet;
    Representation m_representation;
    std::int32_t m_index;
};

class DecService final : public IDecService {
public:
    // The streams of the MPD's first Period (none without a Period).
    explicit DecService(const MPD& mpd);

    std::u16string GetDisplayName() const override { return u"DASH Service"; }
    std::u16string GetName() const override { return u"DASH Service"; }
    std::int32_t GetProgramNumber() const override { return 0; }

    std::u16string GetVideoStreamName(int standard) const override;
    std::int32_t GetVideoPid() const override { return m_selectedVideoIndex; }
    std::int32_t GetVideoCodec() const override;
    DecVideoFormat GetVideoFormat() const override;
    std::size_t SelectVideo(std::int32_t index, bool fallBack) override;
    bool IsVideoDecodable(std::u16string&) const override { return true; }

    std::u16string GetAudioStreamName(int standard) const override;
    std::int32_t GetAudioPid() const override { return m_selectedAudioIndex; }
    std::int32_t GetAudioCodec() const override;
    DecAudioFormat GetAudioFormat() const override;
    std::size_t SelectAudio(std::int32_t index, bool fallBack) override;

    std::u16string GetTeletextStreamName(int) const override { return {}; }
    std::int32_t GetTeletextPid() const override { return -1; }
    std::size_t SelectTeletext(std::int32_t, bool) override { return 0; }

    std::vector<std::unique_ptr<IDecStream>> GetVideoStreams() const override { return Copies(m_videoStreams); }
    std::vector<std::unique_ptr<IDecStream>> GetAudioStreams() const override { return Copies(m_audioStreams); }
    std::vector<std::unique_ptr<IDecStream>> GetTeletextStreams() const override { return {}; }

    bool HasStreams() const { return !m_videoStreams.empty() || !m_audioStreams.empty(); }
    // The full picture description of the selected video stream (defaults when none).
    DashVideoFormat GetDashVideoFormat() const;

    std::int32_t m_selectedVideoIndex = -1;
    std::int32_t m_selectedAudioIndex = -1;
    std::vector<DecStream> m_videoStreams;
    std::vector<DecStream> m_audioStreams;

private:
    static const DecStream* Find(const std::vector<DecStream>& list, std::int32_t index);
    static std::size_t Select(const std::vector<DecStream>& list, std::int32_t index, bool fallBack,
                              std::int32_t& selected);
    static std::vector<std::unique_ptr<IDecStream>> Copies(const std::vector<DecStream>& list);
};

// The picture description of a Representation in its set. A frame rate or sampling rate that is
// not a number counts as absent rather than throwing: thrown out of a format query, one bad
// attribute of a manifest would stop the decoding of the whole presentation.
DashVideoFormat MakeDashVideoFormat(const AdaptationSet& set, const Representation& representation);
// The sound description of a Representation in its set.
DecAudioFormat MakeDashAudioFormat(const AdaptationSet& set, const Representation& representation);

}  // namespace Ott::Dash
