/*
 * Protocol implementations are held in a small global table, and the factories and BuildService
 * look them up there by protocol number. A service is built from its SLT entry first, then each
 * registered protocol adds its streams through the service analyzer. The registry keeps one stream
 * analyzer per key, creating it on first sight and updating its record afterwards. Protocols have
 * to be registered before analyzers are created, since a lookup without a registration yields
 * null.
 */
#include "Quillonview/atsc3/AnalyzerFramework.h"

#include <array>
#include <atomic>
#include <stdexcept>

namespace Atsc3 {
namespace {

// Indexed directly by protocol number: 1 for ROUTE, 2 for MMT. Slot 0 stays null because
// registration rejects that number.
std::array<std::atomic<const ProtocolAnalysis*>, 3> g_protocolAnalyses{};

}  // namespace

StreamAnalyzer::StreamAnalyzer(const Service& service, const StreamInfo& stream)
    : m_service(CopyAtsc3Service(service)), m_stream(stream)
{
}

StreamAnalyzer::~StreamAnalyzer() = default;

void StreamAnalyzer::UpdateStream(const StreamInfo& stream)
{
    // Only the stream record changes; m_service stays as it was copied at construction.
    m_stream = stream;
}

ServiceAnalyzer::ServiceAnalyzer(const ServiceId& id, ServiceSignalingDatabase* database,
                                 SignalingChangedCallback onChanged)
    : m_serviceId(id), m_database(database), m_onChanged(std::move(onChanged))
{
}

ServiceAnalyzer::~ServiceAnalyzer() = default;

void ServiceAnalyzer::NotifySignalingChanged() const
{
    // Calling an empty std::function would throw, so a missing callback is skipped. The callback
    // runs synchronously, so new signalling must be in the database before this is called.
    if (m_onChanged)
        m_onChanged(m_serviceId);
}

void StreamAnalyzerRegistry::AddOrUpdate(const Service& service, const StreamInfo& stream, std::uint32_t routeValue)
{
    const auto found = m_streams.find(stream.key);
    if (found != m_streams.end()) {
        // `service` and `routeValue` have no effect for a known key; the analyzer keeps what it
        // was created with.
        found->second->UpdateStream(stream);
        return;
    }
    m_streams.emplace(stream.key, CreateStreamAnalyzer(service, stream, routeValue));
}

StreamAnalyzer* StreamAnalyzerRegistry::Find(const StreamKey& key) const
{
    const auto found = m_streams.find(key);
    return found == m_streams.end() ? nullptr : found->second.get();
}

std::shared_ptr<const AudioEsInfo> StreamAnalyzerRegistry::GetAudioInfo(const StreamKey& key) const
{
    const StreamAnalyzer* analyzer = Find(key);
    // Null can mean either an unknown key or a stream whose description has not been parsed yet.
    return analyzer ? analyzer->GetAudioInfo() : nullptr;
}

std::shared_ptr<const VideoEsInfo> StreamAnalyzerRegistry::GetVideoInfo(const StreamKey& key) const
{
    const StreamAnalyzer* analyzer = Find(key);
    return analyzer ? analyzer->GetVideoInfo() : nullptr;
}

std::unique_ptr<RawMhasEsInfo> StreamAnalyzerRegistry::GetRawMhasInfo(const StreamKey& key) const
{
    const StreamAnalyzer* analyzer = Find(key);
    return analyzer ? analyzer->GetRawMhasInfo() : nullptr;
}

void StreamAnalyzerRegistry::SetSampleSink(const StreamKey& key, DecoderGraph::IMediaSink* sink)
{
    // The sink is not remembered for a stream that registers later; it has to be set again then.
    if (StreamAnalyzer* analyzer = Find(key))
        analyzer->SetSampleSink(sink);
}

const ProtocolAnalysis* RegisterProtocolAnalysis(std::uint32_t slsProtocol, const ProtocolAnalysis* analysis)
{
    // The check also guards the array index: protocol 3 would already lie past the last slot.
    if (slsProtocol != kSlsRoute && slsProtocol != kSlsMmtp)
        throw std::invalid_argument("Invalid StandardType");
    // The exchange hands back the previous entry, which ScopedProtocolAnalysis restores at the end
    // of its scope.
    return g_protocolAnalyses[slsProtocol].exchange(analysis);
}

const ProtocolAnalysis* FindProtocolAnalysis(std::uint32_t slsProtocol) noexcept
{
    if (slsProtocol != kSlsRoute && slsProtocol != kSlsMmtp)
        return nullptr;
    return g_protocolAnalyses[slsProtocol].load();
}

std::unique_ptr<StreamAnalyzer> CreateStreamAnalyzer(const Service& service, const StreamInfo& stream,
                                                     std::uint32_t routeValue)
{
    const ProtocolAnalysis* analysis = FindProtocolAnalysis(service.standardType);
    if (!analysis)
        throw std::invalid_argument("Invalid StandardType");
    auto analyzer = analysis->CreateStreamAnalyzer(service, stream, routeValue);
    // A null analyzer is turned into an exception so that the registry never stores one; its
    // update path dereferences entries without a check.
    if (!analyzer)
        throw std::invalid_argument("Invalid StandardType");
    return analyzer;
}

std::unique_ptr<ServiceAnalyzer> CreateServiceAnalyzer(std::uint32_t slsProtocol, const ServiceId& id,
                                                       ServiceSignalingDatabase& database,
                                                       SignalingChangedCallback onChanged)
{
    const ProtocolAnalysis* analysis = FindProtocolAnalysis(slsProtocol);
    // Unlike the stream factory this does not throw, so CreateServices can pass over one
    // unsupported service and go on with the rest of the list.
    if (!analysis)
        return nullptr;
    return analysis->CreateServiceAnalyzer(id, database, std::move(onChanged));
}

void BuildService(Service& service, const SltService& sltService, const ServiceSignalingDatabase& database,
                  ServiceAnalyzer& analyzer, StreamDatabase& streams)
{
    if (sltService.broadcastSignaling) {
        const std::uint32_t protocol = sltService.broadcastSignaling->slsProtocol;
        // Set before the streams are built, because CreateStreamAnalyzer picks the protocol by
        // this field. Any other protocol number leaves the earlier value.
        if (protocol == kSlsRoute || protocol == kSlsMmtp)
            service.standardType = protocol;
    }
    service.sltServiceId = sltService.serviceId;
    service.shortName = sltService.shortServiceName.value_or(std::u16string());
    // Categories 1 to 5 are kept and others become 0, so 6 is stored as 0.
    service.category = sltService.serviceCategory >= 1 && sltService.serviceCategory <= 5 ? sltService.serviceCategory : 0;
    // Both protocols run whatever standardType says, and after the SLT values are set, so they can
    // replace the short name or other fields.
    for (const std::uint32_t protocol : {kSlsRoute, kSlsMmtp})
        if (const ProtocolAnalysis* analysis = FindProtocolAnalysis(protocol))
            analysis->BuildStreams(service, database, analyzer, streams);
}

}  // namespace Atsc3
