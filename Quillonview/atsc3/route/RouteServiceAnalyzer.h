#pragma once
// The service analyzer of a ROUTE service: every datagram of the service's signalling flow comes
// here. The LCT channel with TSI 0 carries the service-layer signalling, whose objects are split
// into fragments and stored (each change reported through the signalling-changed callback); every
// other TSI is a media channel handed to its stream analyzer. A stream analyzer's first or changed
// video information is reported too.

#include "Quillonview/atsc3/AnalyzerFramework.h"
#include "Quillonview/atsc3/route/RouteObjectAssembler.h"
#include "Quillonview/atsc3/route/SlsFragments.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Atsc3 {

// The largest signalling object taken on TSI 0: an envelope of XML fragments is a few KiB, so a
// larger object is abandoned as soon as it passes this.
inline constexpr std::uint64_t kMaxRouteSignalingObjectSize = 1024 * 1024;

class RouteServiceAnalyzer : public ServiceAnalyzer {
public:
    RouteServiceAnalyzer(const ServiceId& id, ServiceSignalingDatabase* database, SignalingChangedCallback onChanged);
    ~RouteServiceAnalyzer() override;

    // A datagram from its IPv4 header. Throws what the IP, UDP and LCT readers, the stream
    // analyzers and the signalling handling throw; the analyzer core drops the datagram then.
    void HandlePacket(const std::uint8_t* datagram, std::size_t size, std::int64_t receiveTime) override;
    // Audio (class 1) and video (class 2) streams get a stream analyzer; other classes are ignored.
    void AddOrUpdateStream(const Service& service, const StreamInfo& stream, std::uint32_t initToi) override;
    std::shared_ptr<const AudioEsInfo> GetAudioInfo(StreamInfo stream) const override;
    std::shared_ptr<const VideoEsInfo> GetVideoInfo(StreamInfo stream) const override;
    std::unique_ptr<RawMhasEsInfo> GetRawMhasInfo(StreamInfo stream) const override;
    void SetSampleSink(const StreamKey& key, DecoderGraph::IMediaSink* sink) override;

    // One completed signalling object as text: a multipart envelope of XML fragments.
    void HandleSignalingObject(std::u16string_view text);
    // One XML fragment, stored by its root element's name when it differs from what is stored.
    void HandleSignalingFragment(const SlsFragment& fragment);

    const StreamAnalyzerRegistry& Streams() const noexcept { return m_streams; }

    struct Counters {
        std::uint64_t signalingObjects = 0;   // completed on TSI 0
        std::uint64_t fragments = 0;          // XML fragments handled
        std::uint64_t changes = 0;            // callbacks for stored fragments
        std::uint64_t mediaPackets = 0;       // handed to a stream analyzer
        std::uint64_t unservedPackets = 0;    // media packets of a TSI without stream analyzer
    };
    const Counters& GetCounters() const noexcept { return m_counters; }
    std::uint64_t AbandonedSignalingObjects() const noexcept { return m_assembler.AbandonedCount(); }

private:
    void Changed();

    RouteObjectAssembler m_assembler;  // TSI 0, capped at kMaxRouteSignalingObjectSize
    StreamAnalyzerRegistry m_streams;
    std::map<StreamKey, std::shared_ptr<const VideoEsInfo>> m_reportedVideo;
    Counters m_counters;
};

}  // namespace Atsc3
