#pragma once
// The analysis of one ATSC 3.0 input: datagrams are unwrapped according to the encapsulation
// (ALP or STLTP tunnel, or plain IP), the low-level signalling is received on its multicast flow,
// a new service list creates one service analyzer per signalled flow and subscribes that flow,
// and every other datagram goes to the service analyzer of its flow.
//
// Runs on one thread (the input analyzer's worker) and takes no lock. The flows it wants are
// subscribed through a FlowSubscriber, so the analysis does not depend on the input channels.

#include "Quillonview/atsc3/AnalyzerFramework.h"
#include "Quillonview/atsc3/LowLevelSignaling.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace Atsc3 {

enum EncapsulationMode : std::int32_t {
    kEncapsulationAlp = 0,
    kEncapsulationIp = 1,
    kEncapsulationStltp = 2,
};

// Where the analysis asks for the datagrams of a flow (destination address and port).
class FlowSubscriber {
public:
    virtual ~FlowSubscriber() = default;
    virtual void SubscribeFlow(const Ipv4Address& destination, std::uint16_t port) = 0;
    virtual void UnsubscribeAll() = 0;
};

// The results of an analysis, copied for the GUI thread; the receiver owns it.
struct Snapshot {
    LowLevelSignaling lowLevelSignaling;
    ServiceSignalingDatabase signalingDatabase;
    std::map<ServiceId, Service> services;
    StreamDatabase streamDatabase;
};

class Analyzer {
public:
    struct Counters {
        std::uint64_t datagrams = 0;         // handed to HandleDatagram
        std::uint64_t malformed = 0;         // dropped on a parse error
        std::uint64_t notTunnel = 0;         // dropped in a tunnel mode: not to the tunnel
        std::uint64_t fragments = 0;         // IP fragments, which are not reassembled
        std::uint64_t notUdp = 0;            // other IP protocols
        std::uint64_t lls = 0;               // LLS datagrams
        std::uint64_t alpSignaling = 0;      // link-layer signalling packets
        std::uint64_t alpOther = 0;          // ALP packets of other types, dropped
        std::uint64_t toService = 0;         // handed to a service analyzer
        std::uint64_t noService = 0;         // no analyzer for the flow
    };
    using Flow = std::pair<Ipv4Address, std::uint16_t>;

    // subscriber: not owned, may be null; it must outlive the analysis. The LLS flow is subscribed.
    explicit Analyzer(FlowSubscriber* subscriber);
    ~Analyzer();
    Analyzer(const Analyzer&) = delete;
    Analyzer& operator=(const Analyzer&) = delete;

    // One datagram from its IPv4 header; never throws, a datagram that fails is dropped.
    void HandleDatagram(const std::uint8_t* data, std::size_t size, std::int64_t receiveTime) noexcept;
    // Modes 0 and 2 take the tunnel's destination; 1 receives the IP streams themselves. A change
    // unsubscribes everything, subscribes what the mode needs and empties the stores; any other
    // mode only unsubscribes. The service analyzers stay.
    void SetEncapsulation(std::int32_t mode, const Ipv4Address& address, std::uint16_t port);
    // Empties the signalling, the services and the video and audio descriptions; the service
    // analyzers and the subscriptions stay.
    void Reset();
    // Rebuilds the services of a signalling flow (the service analyzers' callback).
    void OnServiceSignalingChanged(ServiceId id);

    Snapshot TakeSnapshot() const;
    // The input ended or a capture starts over: every service analyzer processes what it holds
    // back (an MMT asset's last MPU, which is known complete only once a later one begins).
    void FlushServiceAnalyzers(std::int64_t receiveTime);

    const LowLevelSignaling& GetLowLevelSignaling() const noexcept { return m_lls.Signaling(); }
    const ServiceSignalingDatabase& GetSignalingDatabase() const noexcept { return m_database; }
    const StreamDatabase& GetStreamDatabase() const noexcept { return m_streams; }
    const std::map<ServiceId, Service>& GetServices() const noexcept { return m_services; }
    const std::map<ServiceId, std::unique_ptr<ServiceAnalyzer>>& GetServiceAnalyzers() const noexcept
    {
        return m_serviceAnalyzers;
    }
    ServiceAnalyzer* FindServiceAnalyzer(const ServiceId& id) const;
    const std::set<Flow>& GetSubscribedFlows() const noexcept { return m_flows; }
    std::int32_t GetMode() const noexcept { return m_mode; }
    const Counters& GetCounters() const noexcept { return m_counters; }
    const LlsReceiver::Counters& GetLlsCounters() const noexcept { return m_lls.GetCounters(); }

private:
    void HandleTunnel(const std::uint8_t* data, std::size_t size, std::int64_t receiveTime);
    void HandleIp(const std::uint8_t* data, std::size_t size, std::int64_t receiveTime);
    void CreateServices();
    void Subscribe(const Ipv4Address& destination, std::uint16_t port);
    void UnsubscribeAll();

    FlowSubscriber* m_subscriber;
    LlsReceiver m_lls;
    ServiceSignalingDatabase m_database;
    StreamDatabase m_streams;
    std::map<ServiceId, Service> m_services;
    std::set<Flow> m_flows;
    Ipv4Address m_tunnelAddress{};
    std::uint16_t m_tunnelPort = 0;
    std::int32_t m_mode = kEncapsulationIp;
    std::map<ServiceId, std::unique_ptr<ServiceAnalyzer>> m_serviceAnalyzers;
    Counters m_counters;
};

}  // namespace Atsc3
