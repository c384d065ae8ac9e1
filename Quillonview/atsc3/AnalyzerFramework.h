#pragma once
// The service and stream analyzers of the ATSC 3.0 analysis. Every service that the SLT announces
// with broadcast signalling gets a service analyzer; it receives the datagrams of its signalling
// flow, stores what it decodes in the service-layer database, calls back when that changed, and
// keeps one stream analyzer per media component, which turns the component's packets into
// elementary-stream information and, with a sink attached, into samples for the decoder.
//
// The concrete analyzers of each signalling protocol (ROUTE, MMT) live in libraries above this
// one. They plug in through a ProtocolAnalysis registered for their protocol number at start-up;
// the analyzer core finds them there, so this library never depends on theirs.
//
// Everything here runs on the analyzer thread; nothing locks.

#include "Quillonview/atsc3/ServiceRecord.h"
#include "Quillonview/atsc3/SignalingStore.h"
#include "Quillonview/atsc3/Slt.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace DecoderGraph {
class IMediaSink;
}

namespace Atsc3 {

using SignalingChangedCallback = std::function<void(ServiceId)>;
// (MPU sequence number, MPU presentation time as a 64-bit NTP time stamp) pairs of an MP table.
using MpuTimestampList = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

class StreamAnalyzer {
public:
    StreamAnalyzer(const Service& service, const StreamInfo& stream);
    virtual ~StreamAnalyzer();
    StreamAnalyzer(const StreamAnalyzer&) = delete;
    StreamAnalyzer& operator=(const StreamAnalyzer&) = delete;

    virtual void SetMpuTimestamps(const MpuTimestampList& timestamps) = 0;
    // One UDP payload of the stream's flow; the receive time is steady-clock nanoseconds.
    virtual void HandlePacket(const std::uint8_t* payload, std::size_t size, std::int64_t receiveTime) = 0;
    // Replaces the stored stream record.
    virtual void UpdateStream(const StreamInfo& stream);
    StreamInfo GetStream() const { return m_stream; }
    StreamKey GetStreamKey() const { return m_stream.key; }
    // Empty until a description was parsed.
    virtual std::shared_ptr<const AudioEsInfo> GetAudioInfo() const = 0;
    virtual std::shared_ptr<const VideoEsInfo> GetVideoInfo() const = 0;
    // A new copy owned by the caller, or null when the stream keeps none.
    virtual std::unique_ptr<RawMhasEsInfo> GetRawMhasInfo() const = 0;
    // Null detaches.
    virtual void SetSampleSink(DecoderGraph::IMediaSink* sink) { m_sink = sink; }

    const Service& GetService() const noexcept { return m_service; }
    DecoderGraph::IMediaSink* GetSampleSink() const noexcept { return m_sink; }

protected:
    Service m_service;
    StreamInfo m_stream;
    DecoderGraph::IMediaSink* m_sink = nullptr;
};

class ServiceAnalyzer {
public:
    // The database belongs to the analyzer core, which outlives every service analyzer.
    ServiceAnalyzer(const ServiceId& id, ServiceSignalingDatabase* database, SignalingChangedCallback onChanged);
    virtual ~ServiceAnalyzer();
    ServiceAnalyzer(const ServiceAnalyzer&) = delete;
    ServiceAnalyzer& operator=(const ServiceAnalyzer&) = delete;

    // One datagram of the flow, starting with its IPv4 header.
    virtual void HandlePacket(const std::uint8_t* datagram, std::size_t size, std::int64_t receiveTime) = 0;
    // Registers the stream (or updates its record); `routeValue` is the initialization TOI of a
    // ROUTE stream and unused otherwise.
    virtual void AddOrUpdateStream(const Service& service, const StreamInfo& stream, std::uint32_t routeValue) = 0;
    virtual std::shared_ptr<const AudioEsInfo> GetAudioInfo(StreamInfo stream) const = 0;
    virtual std::shared_ptr<const VideoEsInfo> GetVideoInfo(StreamInfo stream) const = 0;
    virtual std::unique_ptr<RawMhasEsInfo> GetRawMhasInfo(StreamInfo stream) const = 0;
    virtual void SetSampleSink(const StreamKey& key, DecoderGraph::IMediaSink* sink) = 0;
    // The input ended (or a capture starts over): what was gathered and is whole is processed now,
    // the rest forgotten. Nothing to do for analyzers that hold nothing back.
    virtual void Flush(std::int64_t) {}

    const ServiceId& GetServiceId() const noexcept { return m_serviceId; }

protected:
    // Tells the analyzer core that new signalling of this service was stored.
    void NotifySignalingChanged() const;

    ServiceId m_serviceId;
    ServiceSignalingDatabase* m_database;
    SignalingChangedCallback m_onChanged;
};

// The stream analyzers of one service analyzer by stream key. Entries live as long as the registry.
class StreamAnalyzerRegistry {
public:
    // Creates the analyzer with CreateStreamAnalyzer when the key is new, else updates the
    // existing analyzer's record. Throws what CreateStreamAnalyzer throws; no entry is made then.
    void AddOrUpdate(const Service& service, const StreamInfo& stream, std::uint32_t routeValue);
    StreamAnalyzer* Find(const StreamKey& key) const;
    std::shared_ptr<const AudioEsInfo> GetAudioInfo(const StreamKey& key) const;
    std::shared_ptr<const VideoEsInfo> GetVideoInfo(const StreamKey& key) const;
    std::unique_ptr<RawMhasEsInfo> GetRawMhasInfo(const StreamKey& key) const;
    // Ignored for a key without an analyzer.
    void SetSampleSink(const StreamKey& key, DecoderGraph::IMediaSink* sink);

    const std::map<StreamKey, std::unique_ptr<StreamAnalyzer>>& Entries() const noexcept { return m_streams; }

private:
    std::map<StreamKey, std::unique_ptr<StreamAnalyzer>> m_streams;
};

// What a signalling protocol brings to the analysis.
class ProtocolAnalysis {
public:
    virtual ~ProtocolAnalysis() = default;
    virtual std::unique_ptr<ServiceAnalyzer> CreateServiceAnalyzer(const ServiceId& id, ServiceSignalingDatabase& database,
                                                                   SignalingChangedCallback onChanged) const = 0;
    virtual std::unique_ptr<StreamAnalyzer> CreateStreamAnalyzer(const Service& service, const StreamInfo& stream,
                                                                 std::uint32_t routeValue) const = 0;
    // The protocol's part of building a service from its stored signalling: its name and streams,
    // each registered with the service analyzer and its descriptions filed in `streams`. Runs for
    // every service whatever its protocol, ROUTE first; it does nothing without its signalling.
    virtual void BuildStreams(Service& service, const ServiceSignalingDatabase& database, ServiceAnalyzer& analyzer,
                              StreamDatabase& streams) const = 0;
};

// Registers the analysis of protocol 1 (ROUTE) or 2 (MMT); null unregisters. The object must
// outlive its registration. Done at start-up, before any analysis runs; returns the previous one.
const ProtocolAnalysis* RegisterProtocolAnalysis(std::uint32_t slsProtocol, const ProtocolAnalysis* analysis);
// Null for an unregistered or unknown protocol.
const ProtocolAnalysis* FindProtocolAnalysis(std::uint32_t slsProtocol) noexcept;

// Registration for the length of a scope (tests).
class ScopedProtocolAnalysis {
public:
    ScopedProtocolAnalysis(std::uint32_t slsProtocol, const ProtocolAnalysis* analysis)
        : m_protocol(slsProtocol), m_previous(RegisterProtocolAnalysis(slsProtocol, analysis))
    {
    }
    ~ScopedProtocolAnalysis() { RegisterProtocolAnalysis(m_protocol, m_previous); }
    ScopedProtocolAnalysis(const ScopedProtocolAnalysis&) = delete;
    ScopedProtocolAnalysis& operator=(const ScopedProtocolAnalysis&) = delete;

private:
    std::uint32_t m_protocol;
    const ProtocolAnalysis* m_previous;
};

// The stream analyzer for the service's StandardType: 1 ROUTE, 2 MMT. Any other type, or one
// whose protocol is not registered, throws std::invalid_argument "Invalid StandardType".
std::unique_ptr<StreamAnalyzer> CreateStreamAnalyzer(const Service& service, const StreamInfo& stream,
                                                     std::uint32_t routeValue);

// The service analyzer for an SLT protocol; null when the protocol has no registered analysis.
std::unique_ptr<ServiceAnalyzer> CreateServiceAnalyzer(std::uint32_t slsProtocol, const ServiceId& id,
                                                       ServiceSignalingDatabase& database,
                                                       SignalingChangedCallback onChanged);

// Fills the service in place from its SLT entry and its stored signalling: the SLT values first,
// then each registered protocol's part (ROUTE, then MMT). The database is only read.
void BuildService(Service& service, const SltService& sltService, const ServiceSignalingDatabase& database,
                  ServiceAnalyzer& analyzer, StreamDatabase& streams);

}  // namespace Atsc3
