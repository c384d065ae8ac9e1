#pragma once
// The record by which an IP source is named outside the channels: protocol, unicast address or
// multicast group, port, an optional source address for source-specific reception, and the text
// the user typed. It is parsed from and printed to the URL-like form that the address fields, the
// URL aliases and the settings file carry: protocol "://" [source "@"] address [":" port].
//
// It sits in the foundation because the alias lookups here compare endpoints; the inputs, the
// ribbon and the settings use this one record.

#include "Quillonview/foundation/Ipv4Address.h"

#include <cstdint>
#include <string>
#include <string_view>

// Protocol numbers of an endpoint; the names are "udp", "rtp", "http", "https" and "depi".
enum IpProtocol : std::int32_t {
    IpProtocolUdp = 0,
    IpProtocolRtp = 1,
    IpProtocolHttp = 2,
    IpProtocolHttps = 3,
    IpProtocolDepi = 4,
};

class IpEndpoint {
public:
    static constexpr std::uint16_t kDefaultPort = 1234;

    IpEndpoint() = default;

    // Fills `endpoint` from `text`; true when both the protocol and the address were understood.
    // On failure the endpoint holds the defaults. Host names are resolved, which blocks for as
    // long as the lookup takes; a source that does not resolve is left out without failing. The
    // user part of an http or https text is the name the server knows the user by: it is never a
    // source, nor looked up. Names under "invalid" are not looked up (HostName.h).
    static bool Parse(std::u16string_view text, IpEndpoint& endpoint);

    // The protocol's name, "Unknown" for a number outside the table.
    static std::u16string ProtocolName(std::int32_t protocol);

    // "a.b.c.d", with ":port" when a port was given.
    std::u16string GetAddressPortText() const;
    // GetAddressPortText, preceded by "source@" when a source address was given.
    std::u16string GetAddressText() const;
    // The text it was parsed from; for an endpoint built field by field, the protocol name,
    // "://" and GetAddressText.
    std::u16string GetUrl() const;

    // Endpoints name the same source when protocol, address, source address and port are equal;
    // the flags and the text take no part.
    bool operator==(const IpEndpoint& other) const
    {
        return m_protocol == other.m_protocol && m_address == other.m_address &&
               m_sourceAddress == other.m_sourceAddress && m_port == other.m_port;
    }

    std::int32_t m_protocol = IpProtocolUdp;
    Ipv4Address m_address{};        // network byte order
    std::uint16_t m_port = kDefaultPort;
    Ipv4Address m_sourceAddress{};  // network byte order
    bool m_hasSource = false;
    bool m_hasPort = false;
    std::u16string m_text;
};
