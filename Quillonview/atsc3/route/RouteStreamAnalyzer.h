#pragma once
// The stream analyzer of one ROUTE media component: one LCT channel carrying a DASH
// Representation as an initialisation segment and fragmented-MP4 media segments. Objects are
// reassembled; each media segment is walked together with the latest initialisation segment, its
// access units are extracted, the stream's audio, video or MPEG-H information is kept up to date
// and, with a sample sink attached, the units go to the decoder with their time stamps.

#include "Quillonview/atsc3/AnalyzerFramework.h"
#include "Quillonview/atsc3/route/RouteObjectAssembler.h"
#include "Quillonview/foundation/ClockOffsetTracker.h"
#include "Quillonview/mp4/Mp4Segment.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class EsExtractor;
struct MediaSample;
namespace Ves {
class VideoBsParser;
}
namespace EsParser {
class AudioBsParser;
}
namespace TableDecoder {
class ApplicationDecoders;
class Mp2TableDecoder;
}

namespace Atsc3 {

class RouteStreamAnalyzer : public StreamAnalyzer {
public:
    // `initToi`: the TOI under which the channel carries its initialisation segment. An MPEG-H
    // stream files its MHAS packets with its own copy of the application's light decoder (waiting
    // for the start-up loading of the templates); without `decoders` (not owned) its raw MPEG-H
    // information stays empty.
    RouteStreamAnalyzer(const Service& service, const StreamInfo& stream, std::uint32_t initToi,
                        const TableDecoder::ApplicationDecoders* decoders = nullptr);
    ~RouteStreamAnalyzer() override;

    void SetMpuTimestamps(const MpuTimestampList&) override {}
    void HandlePacket(const std::uint8_t* payload, std::size_t size, std::int64_t receiveTime) override;
    // Replaces the record when its codec part changed (presence, stream kind or profile), and
    // with it the extractor and parsers.
    void UpdateStream(const StreamInfo& stream) override;
    std::shared_ptr<const AudioEsInfo> GetAudioInfo() const override { return m_audioInfo; }
    std::shared_ptr<const VideoEsInfo> GetVideoInfo() const override { return m_videoInfo; }
    std::unique_ptr<RawMhasEsInfo> GetRawMhasInfo() const override;

    // The channel's maximum transport size from its EFDT; 0 keeps the default cap.
    void SetMaxObjectSize(std::uint64_t bytes) { m_assembler.SetMaxObjectSize(bytes); }

    // What the channel delivered so far.
    struct Counters {
        std::uint64_t initSegments = 0;
        std::uint64_t mediaSegments = 0;   // walked as valid segments
        std::uint64_t badSegments = 0;     // not a valid segment
        std::uint64_t samples = 0;         // access units extracted
        std::uint64_t abandonedObjects = 0;
    };
    Counters GetCounters() const;
    const std::vector<std::uint8_t>& InitSegment() const noexcept { return m_initSegment; }
    // Sees every segment's access units as extracted (before the sink takes them); for tools.
    void SetUnitObserver(std::function<void(const std::vector<MediaSample>&)> observer)
    {
        m_unitObserver = std::move(observer);
    }

private:
    void CreateProcessors();
    void HandleMediaSegment(std::vector<std::uint8_t> segment, std::int64_t firstArrival, std::int64_t lastArrival);
    std::uint8_t MediaKind() const noexcept;

    std::uint32_t m_initToi;
    RouteObjectAssembler m_assembler;
    std::vector<std::uint8_t> m_initSegment;
    std::optional<Mp4Segment> m_initWalk;  // the initialisation segment's boxes
    std::vector<std::uint8_t> m_segmentBuffer;
    std::vector<std::uint8_t> m_unitBuffer;  // the segment's units joined for the ES parsers
    std::unique_ptr<EsExtractor> m_extractor;
    std::unique_ptr<Ves::VideoBsParser> m_videoParser;
    std::unique_ptr<EsParser::AudioBsParser> m_audioParser;
    std::unique_ptr<RawMhasEsInfo> m_mhasInfo;
    const TableDecoder::ApplicationDecoders* m_decoders;
    std::unique_ptr<TableDecoder::Mp2TableDecoder> m_mhasDecoder;  // made for an MPEG-H stream
    std::shared_ptr<const AudioEsInfo> m_audioInfo;
    std::shared_ptr<const VideoEsInfo> m_videoInfo;
    ClockOffsetTracker m_mediaClock;
    Counters m_counters;
    std::function<void(const std::vector<MediaSample>&)> m_unitObserver;
};

}  // namespace Atsc3
