#pragma once
// Finding network devices without the network-device service: one WS-Discovery (April 2005)
// Probe per local IPv4 address of an Ethernet adapter, sent to 239.255.255.250:3702 through that
// adapter, asking for devices of type "Zqapi:ZQE"; the ProbeMatches that come back on the same
// socket within a second of one another are read in strict mode, each becoming one
// ZqeDeviceInfo.
//
// An answer counts only when its RelatesTo names the Probe's MessageID and its XAddrs is an HTTP
// address with a dotted IPv4 address and a port, nothing else ("http://A.B.C.D:PORT", a path
// after it allowed): a name, an IPv6 address or a number above 255 drops the answer. Of several
// answers with the same IPv4 and MAC address only the first stays. The whole search ends at a
// deadline whatever keeps arriving. The host's adapters are queried for at most as many as the
// caller has room for devices: more of them, or a failed query, give no search at all.

#include "Zqapi/os/services/ZqeDeviceInfo.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Zqapi {

struct ZqeDiscoveryOptions {
    // The local addresses to probe from; empty: the host's Ethernet adapters' IPv4 addresses.
    std::vector<std::array<std::uint8_t, 4>> m_Adapters;
    std::array<std::uint8_t, 4> m_Group = {239, 255, 255, 250};
    int m_Port = 3702;
    int m_ReceiveTimeoutMs = 1000;  // a silence this long ends an adapter's answers
    // The whole search; 0: a second per adapter and two more.
    int m_DeadlineMs = 0;
    // The clock of the message identifier: calendar seconds and a millisecond tick.
    std::function<std::uint32_t()> m_Seconds;
    std::function<std::uint32_t()> m_TickMs;
};

// The message identifier of a Probe: "%08x-%04x-%04x%02x" of the seconds, the tick's low and high
// 16 bits and the run's probe counter (from 208 on).
std::string ZqeProbeMessageId(std::uint32_t seconds, std::uint32_t tickMs, unsigned counter);

// The Probe's envelope as it goes on the wire; empty when it cannot be written.
std::string ZqeProbeEnvelope(const std::string& messageId);

// Reads one answer (strict mode). True with the device when it is a well-formed ProbeMatches that
// relates to messageId and whose XAddrs parses whole. An answer that relates to no Probe of
// ours is not taken (any sender on the network could otherwise plant a device in the list), and an
// address with a number out of range is refused rather than cut to its low bits (192.168.1.256
// would be taken for 192.168.1.0, another host).
bool ZqeReadProbeMatch(const std::string& datagram, const std::string& messageId, ZqeDeviceInfo& device);

// "http://A.B.C.D:PORT" at the start of the first URI of the list, followed by nothing, a blank
// or a '/'. False for anything else.
bool ZqeParseXAddrs(const char* text, std::uint8_t ip[4], std::int32_t& port);

// Probes and gathers: at most capacity devices into out, their number returned. listed (when
// given) is false when the host's adapters could not be listed (the query failed or found more
// than capacity): then nothing was probed.
int ZqeDiscoverDevices(ZqeDeviceInfo* out, int capacity, const ZqeDiscoveryOptions& options = {},
                       bool* listed = nullptr);

// Where the list came from; None: neither the service's list nor the host's adapters could be
// read, so there is no list (not even an empty one).
enum class ZqeListSource { Service, Discovery, None };

// The network devices: the network-device service's list when it opens (after request 11 when
// refresh is set), and then that list is the whole answer, an empty one included; only when it
// cannot be opened the discovery Probe. At most capacity records; their number returned.
int ZqeEnumerateDevices(ZqeDeviceInfo* out, int capacity, bool refresh, ZqeListSource* source = nullptr,
                        const ZqeDiscoveryOptions& options = {});

}  // namespace Zqapi
