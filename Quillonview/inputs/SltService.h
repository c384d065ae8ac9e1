#pragma once
// One service entry of an ATSC 3.0 service list table (SLT). The ATSC 3.0 analysis keeps the last
// table it parsed and drops a new one that compares equal, entry by entry in list order.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Atsc3 {

struct SltSimulcast {
    uint16_t tsid = 0;                            // the element's text
    std::optional<uint16_t> majorChannelNo;       // "simulcastMajorChannelNo"
    std::optional<uint16_t> minorChannelNo;       // "simulcastMinorChannelNo"
    bool operator==(const SltSimulcast&) const = default;
};

struct SltBroadcastSignaling {
    uint32_t protocol = 0;                        // "slsProtocol"
    std::optional<uint8_t> majorProtocolVersion;  // "slsMajorProtocolVersion"
    std::optional<uint8_t> minorProtocolVersion;  // "slsMinorProtocolVersion"
    uint32_t destinationAddress = 0;              // "slsDestinationIpAddress", network byte order
    uint16_t destinationPort = 0;                 // "slsDestinationUdpPort"
    std::optional<uint32_t> sourceAddress;        // "slsSourceIpAddress", network byte order
    bool operator==(const SltBroadcastSignaling&) const = default;
};

struct SltInternetUrl {
    std::u16string url;
    uint32_t urlType = 0;                         // "urlType"
    bool operator==(const SltInternetUrl&) const = default;
};

struct SltNumberList {
    std::vector<uint16_t> numbers;
    uint32_t type = 0;                            // "type"
    bool operator==(const SltNumberList&) const = default;
};

struct SltService {
    uint16_t serviceId = 0;                           // "serviceId"
    std::optional<std::u16string> globalServiceId;    // "globalServiceID"
    uint8_t sltSvcSeqNum = 0;                         // "sltSvcSeqNum"
    std::optional<bool> isProtected;                  // "protected"
    std::optional<uint16_t> majorChannelNo;           // "majorChannelNo"
    std::optional<uint16_t> minorChannelNo;           // "minorChannelNo"
    uint32_t serviceCategory = 0;                     // "serviceCategory"
    std::optional<std::u16string> shortServiceName;   // "shortServiceName"
    std::optional<bool> hidden;                       // "hidden"
    std::optional<bool> broadbandAccessRequired;      // "broadbandAccessRequired"
    std::optional<bool> essential;                    // "essential"
    std::optional<SltSimulcast> simulcast;            // "SimulcastTSID"
    std::optional<uint32_t> svcCapabilities;          // "SvcCapabilities"
    std::optional<SltBroadcastSignaling> broadcastSignaling;   // "BroadcastSvcSignaling"
    std::vector<SltInternetUrl> internetUrls;
    std::vector<SltNumberList> numberLists;

    // Member by member in the order above: a present value never equals an absent one, texts
    // compare unit by unit (case counts), lists in order. Reads only; allocates nothing.
    bool operator==(const SltService&) const = default;
};

}  // namespace Atsc3
