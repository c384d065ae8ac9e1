#pragma once
// The ATSC 3.0 services as the decoding side sees them: one DecService per service that offers an
// audio or a video stream (unprotected, in key order), with the choice of one video and one audio
// stream and the formats the graph is started with. Labels say "TSI n" for ROUTE streams and
// "PacketID n" for MMT streams, with the codec's short name in brackets when the signalling gave
// one.
//
// GUI thread only: the video format reads the document's stream descriptions, which that thread
// owns.

#include "Quillonview/atsc3/ServiceRecord.h"
#include "Quillonview/tsanalysis/DecService.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Atsc3 {

class StreamDatabase;

// One offered stream.
class DecStream final : public IDecStream {
public:
    DecStream(const StreamInfo& stream, std::uint32_t standardType) : m_stream(stream), m_standardType(standardType) {}
    std::u16string GetDisplayName(int standard) const override;
    // The TSI or packet_id.
    std::int32_t GetPid() const override { return static_cast<std::int32_t>(m_stream.key.streamId); }

private:
    StreamInfo m_stream;
    std::uint32_t m_standardType;
};

class DecService final : public IDecService {
public:
    static constexpr std::uint32_t kNoStream = 0xFFFFFFFFu;

    // streams: the document's descriptions (may be null; then the format is the signalled one).
    DecService(const Service& service, const StreamDatabase* streams);

    // The name, else the short name, else "Service: " and the id.
    std::u16string GetDisplayName() const override;
    std::u16string GetName() const override { return GetDisplayName(); }
    std::int32_t GetProgramNumber() const override { return m_service.sltServiceId; }
    std::u16string GetVideoStreamName(int) const override { return GetStreamLabel(m_video); }
    // The chosen stream id; -1 (0xFFFFFFFF) without a choice.
    std::int32_t GetVideoPid() const override { return static_cast<std::int32_t>(m_video.streamId); }
    std::int32_t GetVideoCodec() const override;
    DecVideoFormat GetVideoFormat() const override;
    std::size_t SelectVideo(std::int32_t id, bool fallBack) override { return Choose(kStreamClassVideo, id, fallBack, m_video); }
    bool IsVideoDecodable(std::u16string&) const override { return true; }
    std::u16string GetAudioStreamName(int) const override { return GetStreamLabel(m_audio); }
    std::int32_t GetAudioPid() const override { return static_cast<std::int32_t>(m_audio.streamId); }
    std::int32_t GetAudioCodec() const override;
    DecAudioFormat GetAudioFormat() const override;
    std::size_t SelectAudio(std::int32_t id, bool fallBack) override { return Choose(kStreamClassAudio, id, fallBack, m_audio); }
    std::u16string GetTeletextStreamName(int) const override { return {}; }
    std::int32_t GetTeletextPid() const override { return -1; }
    std::size_t SelectTeletext(std::int32_t, bool) override { return 0; }
    std::vector<std::unique_ptr<IDecStream>> GetVideoStreams() const override { return Offered(kStreamClassVideo); }
    std::vector<std::unique_ptr<IDecStream>> GetAudioStreams() const override { return Offered(kStreamClassAudio); }
    std::vector<std::unique_ptr<IDecStream>> GetTeletextStreams() const override { return {}; }

    // "TSI 3 (HEVC)", "PacketID 256"; the bare number for a key the service does not have.
    std::u16string GetStreamLabel(const StreamKey& key) const;
    const Service& GetService() const { return m_service; }
    const StreamKey& VideoChoice() const { return m_video; }
    const StreamKey& AudioChoice() const { return m_audio; }
    bool OffersStreams() const;

private:
    static StreamKey NoChoice();
    static bool IsOffered(const StreamInfo& stream, std::uint32_t streamClass);
    // The first entry (key order) whose stream id is the choice's.
    const StreamInfo* FirstWithId(std::uint32_t streamId) const;
    const StreamInfo* Chosen(const StreamKey& key) const;
    std::size_t Choose(std::uint32_t streamClass, std::int32_t id, bool fallBack, StreamKey& choice);
    std::vector<std::unique_ptr<IDecStream>> Offered(std::uint32_t streamClass) const;

    Service m_service;
    const StreamDatabase* m_streams;
    StreamKey m_video = NoChoice();
    StreamKey m_audio = NoChoice();
};

// "TSI n" (ROUTE), "PacketID n" (MMT) or "n", then " (codec)" when there is one.
std::u16string Atsc3StreamLabel(const StreamInfo& stream, std::uint32_t standardType);

}  // namespace Atsc3
