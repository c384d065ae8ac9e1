/*
 * Datagrams enter through HandleDatagram and are routed by mode: tunnel modes unwrap an outer UDP
 * datagram and a link-layer packet first, then join the plain IP path. There, low-level signalling
 * goes to the receiver and may create service analyzers, while other UDP traffic goes to the
 * analyzer whose flow it matches. Those analyzers fill the shared signalling database and call
 * back, upon which the affected service records and stream descriptions are rebuilt. The set of
 * subscribed flows is kept in step with the subscriber, and a snapshot copies the results out.
 */
#include "Quillonview/atsc3/Analyzer.h"

#include "Quillonview/atsc3/AlpPacket.h"
#include "Quillonview/atsc3/UdpDatagram.h"

#include <exception>

namespace Atsc3 {

Analyzer::Analyzer(FlowSubscriber* subscriber) : m_subscriber(subscriber)
{
    Subscribe(kLlsAddress, kLlsPort);
}

Analyzer::~Analyzer()
{
    // The service analyzers may hold pointers into the stores: they go first.
    m_serviceAnalyzers.clear();
    // This calls the subscriber, which must therefore still exist when the analysis is destroyed.
    UnsubscribeAll();
}

void Analyzer::HandleDatagram(const std::uint8_t* data, std::size_t size, std::int64_t receiveTime) noexcept
{
    ++m_counters.datagrams;
    try {
        if (m_mode == kEncapsulationAlp || m_mode == kEncapsulationStltp)
            HandleTunnel(data, size, receiveTime);
        else
            HandleIp(data, size, receiveTime);
    } catch (const std::exception&) {
        // Exceptions from service analyzers and from service rebuilds they trigger end up here
        // too, not just parse errors. Counters raised and data stored before the throw stay, so
        // one datagram can count both as toService and as malformed.
        ++m_counters.malformed;
    }
}

void Analyzer::HandleTunnel(const std::uint8_t* data, std::size_t size, std::int64_t receiveTime)
{
    const UdpDatagramView datagram = ParseUdpDatagram(data, size);
    // The STLTP channel delivers link-layer data only, whatever its pseudo header says.
    if (m_mode != kEncapsulationStltp &&
        (datagram.destination != m_tunnelAddress || datagram.destinationPort != m_tunnelPort)) {
        ++m_counters.notTunnel;
        return;
    }
    // The packet must fill the UDP payload exactly; left-over bytes make the parser throw and the
    // datagram counts as malformed.
    const AlpPacket packet = ParseAlpPacket(datagram.payload, datagram.payloadSize);
    switch (packet.header.packetType) {
    case kAlpSignaling:
        ++m_counters.alpSignaling;
        // A signalling packet without a parsed signalling header is handled as an LMT.
        m_lls.HandleLinkLayerSignaling(packet.header.signalingInfo ? packet.header.signalingInfo->signalingType
                                                                   : LlsReceiver::kSignalingLmt,
                                       packet.payload, packet.payloadSize);
        break;
    case kAlpIpv4:
        // The payload is a view into the outer datagram, so the inner datagram is only valid
        // during this call. It passes the same protocol and fragment checks as one received
        // directly.
        HandleIp(packet.payload, packet.payloadSize, receiveTime);
        break;
    default:
        ++m_counters.alpOther;
        break;
    }
}

void Analyzer::HandleIp(const std::uint8_t* data, std::size_t size, std::int64_t receiveTime)
{
    const UdpDatagramView datagram = ParseUdpDatagram(data, size);
    // The headers would be read as UDP whatever the protocol; another protocol's bytes taken
    // for ports and a payload would reach a service analyzer as garbage.
    if (datagram.protocol != 17) {
        ++m_counters.notUdp;
        return;
    }
    // Fragments are not reassembled: a first fragment would hand on a cut payload.
    if (datagram.fragment) {
        ++m_counters.fragments;
        return;
    }
    if (datagram.destination == kLlsAddress && datagram.destinationPort == kLlsPort) {
        ++m_counters.lls;
        if (m_lls.HandleLlsPayload(datagram.payload, datagram.payloadSize))
            CreateServices();
        return;
    }
    // Matching uses destination and port alone, hence the scan instead of a lookup by key; the
    // first match takes the datagram. HandlePacket may call back into OnServiceSignalingChanged
    // during this loop, so that path must not add or remove service analyzers.
    for (const auto& [id, analyzer] : m_serviceAnalyzers) {
        if (id.MatchesFlow(datagram.destination, datagram.destinationPort)) {
            ++m_counters.toService;
            // The size runs from the IPv4 header to the end of the UDP payload, which cuts off
            // bytes behind it: a 20-byte IP header, 8 bytes of UDP header and 100 of payload give
            // 128, even if `size` is larger.
            analyzer->HandlePacket(data, static_cast<std::size_t>(datagram.payload + datagram.payloadSize - data),
                                   receiveTime);
            return;
        }
    }
    ++m_counters.noService;
}

void Analyzer::CreateServices()
{
    const auto& slt = m_lls.Signaling().slt;
    if (!slt)
        return;
    for (const SltService& service : slt->services) {
        const std::optional<ServiceId> key = SignalingFlowOf(service);
        if (!key)
            continue;
        // An analyzer that already exists for the flow is kept with its state when a new service
        // list arrives.
        if (!m_serviceAnalyzers.contains(*key)) {
            auto analyzer = CreateServiceAnalyzer(service.broadcastSignaling->slsProtocol, *key, m_database,
                                                  [this](ServiceId id) { OnServiceSignalingChanged(id); });
            if (analyzer)
                m_serviceAnalyzers.emplace(*key, std::move(analyzer));
        }
        // This stands outside the branch above because SetEncapsulation drops the subscriptions
        // but keeps the analyzers: the next service list has to subscribe their flows again. Flows
        // that are still subscribed are filtered out in Subscribe.
        Subscribe(key->destination, key->port);
    }
}

void Analyzer::OnServiceSignalingChanged(ServiceId id)
{
    ServiceAnalyzer* analyzer = FindServiceAnalyzer(id);
    const auto& slt = m_lls.Signaling().slt;
    if (!analyzer || !slt)
        return;
    for (const SltService& sltService : slt->services) {
        const std::optional<ServiceId> flow = SignalingFlowOf(sltService);
        if (!flow || *flow != id)
            continue;
        Service* record = nullptr;
        for (auto& [key, service] : m_services) {
            if (key.MatchesFlow(flow->destination, flow->port)) {
                record = &service;
                break;
            }
        }
        // The first signalling of a flow creates its record; later changes refill the same record
        // in place.
        if (!record)
            record = &m_services[*flow];
        record->serviceId = *flow;
        BuildService(*record, sltService, m_database, *analyzer, m_streams);
    }
}

ServiceAnalyzer* Analyzer::FindServiceAnalyzer(const ServiceId& id) const
{
    // Analyzers are removed only in the destructor, so the returned pointer holds for the lifetime
    // of this object, which keeps ownership.
    const auto found = m_serviceAnalyzers.find(id);
    return found == m_serviceAnalyzers.end() ? nullptr : found->second.get();
}

void Analyzer::SetEncapsulation(std::int32_t mode, const Ipv4Address& address, std::uint16_t port)
{
    // In IP mode the stored tunnel is the default address and port 0, so a repeated call counts as
    // unchanged only when it passes those values.
    if (mode == m_mode && address == m_tunnelAddress && port == m_tunnelPort)
        return;
    // This must come before the new subscription, since it empties the whole set of flows.
    UnsubscribeAll();
    if (mode == kEncapsulationIp) {
        Subscribe(kLlsAddress, kLlsPort);
        m_tunnelAddress = Ipv4Address{};
        m_tunnelPort = 0;
    } else if (mode == kEncapsulationAlp || mode == kEncapsulationStltp) {
        Subscribe(address, port);
        m_tunnelAddress = address;
        m_tunnelPort = port;
    } else {
        return;
    }
    m_mode = mode;
    m_lls.Signaling().Clear();
    m_database.Clear();
    m_streams = StreamDatabase();
    m_services.clear();
}

void Analyzer::Reset()
{
    m_lls.Signaling().Clear();
    m_database.Clear();
    // Only the descriptions are dropped here, whereas a change of encapsulation replaces the
    // entire stream store.
    m_streams.ClearDescriptions();
    m_services.clear();
}

Snapshot Analyzer::TakeSnapshot() const
{
    Snapshot snapshot{m_lls.Signaling(), m_database, m_services, m_streams};
    // The store keeps a stream's descriptions from the last time its service was built; the
    // snapshot shows what the stream analyzers know now (a picture size found since, say).
    for (const auto& [id, service] : snapshot.services) {
        const ServiceAnalyzer* serviceAnalyzer = FindServiceAnalyzer(id);
        if (serviceAnalyzer == nullptr)
            continue;
        for (const auto& [key, stream] : service.streams) {
            if (stream.streamClass == kStreamClassVideo) {
                // A null result leaves the description copied from the store in place. Only the
                // snapshot is updated, never m_streams.
                if (auto info = serviceAnalyzer->GetVideoInfo(stream))
                    snapshot.streamDatabase.videoInfos[key] = std::move(info);
            } else if (stream.streamClass == kStreamClassAudio) {
                if (auto info = serviceAnalyzer->GetAudioInfo(stream))
                    snapshot.streamDatabase.SetAudioInfo(key, std::move(info));
                if (auto mhas = serviceAnalyzer->GetRawMhasInfo(stream))
                    snapshot.streamDatabase.SetRawMhasInfo(key, std::move(mhas));
            }
        }
    }
    return snapshot;
}

void Analyzer::FlushServiceAnalyzers(std::int64_t receiveTime)
{
    for (auto& [id, serviceAnalyzer] : m_serviceAnalyzers)
        serviceAnalyzer->Flush(receiveTime);
}

void Analyzer::Subscribe(const Ipv4Address& destination, std::uint16_t port)
{
    // The set filters duplicates, so a service list that is received again causes no second
    // SubscribeFlow call. The flow is recorded even without a subscriber.
    if (!m_flows.insert(Flow{destination, port}).second)
        return;
    if (m_subscriber)
        m_subscriber->SubscribeFlow(destination, port);
}

void Analyzer::UnsubscribeAll()
{
    // The set is emptied together with the subscriber's flows; an entry left behind would make a
    // later Subscribe return without asking for the flow.
    m_flows.clear();
    if (m_subscriber)
        m_subscriber->UnsubscribeAll();
}

}  // namespace Atsc3
