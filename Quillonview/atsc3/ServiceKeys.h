#pragma once
// The keys of the ATSC 3.0 analysis: a service's signalling flow (source, destination, port) and a
// stream within a flow (the flow plus the LCT TSI or the MMTP packet_id). Addresses are kept in
// network byte order and compared as unsigned numbers in host byte order.

#include "Quillonview/atsc3/Slt.h"
#include "Quillonview/foundation/Ipv4Address.h"

#include <compare>
#include <cstdint>
#include <optional>

namespace Atsc3 {

struct ServiceId {
    Ipv4Address source{};  // 0.0.0.0 when the service list gives none
    Ipv4Address destination{};
    std::uint16_t port = 0;

    bool operator==(const ServiceId&) const = default;
    // Byte-wise comparison of network-order addresses is the comparison of their host values.
    std::strong_ordering operator<=>(const ServiceId&) const = default;

    // Whether a datagram to this destination and port belongs to the flow; the source is not
    // compared.
    bool MatchesFlow(const Ipv4Address& address, std::uint16_t destinationPort) const noexcept
    {
        return destination == address && port == destinationPort;
    }
};

// Three-way: negative, 0 or positive as a is before, equal to or after b.
inline int CompareServiceId(const ServiceId& a, const ServiceId& b) noexcept
{
    const auto order = a <=> b;
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

struct StreamKey {
    ServiceId service;
    std::uint32_t streamId = 0;  // LCT TSI or MMTP packet_id

    bool operator==(const StreamKey&) const = default;
    std::strong_ordering operator<=>(const StreamKey&) const = default;
};

// The signalling flow of a service of the service list; none without broadcast signalling.
inline std::optional<ServiceId> SignalingFlowOf(const SltService& service)
{
    if (!service.broadcastSignaling)
        return std::nullopt;
    const SltBroadcastSignaling& b = *service.broadcastSignaling;
    return ServiceId{b.slsSourceIpAddress.value_or(Ipv4Address{}), b.slsDestinationIpAddress,
                     b.slsDestinationUdpPort};
}

}  // namespace Atsc3
