#include "Quillonview/foundation/IpEndpoint.h"

#include "Quillonview/foundation/HostName.h"
#include "Quillonview/foundation/WideString.h"

#include <cstring>
#include <memory>
#include <string>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

constexpr std::u16string_view kProtocolNames[] = {u"udp", u"rtp", u"http", u"https", u"depi"};

// Host texts longer than the original buffers are cut, as they were.
constexpr std::size_t kMaxHostBytes = 511;
constexpr std::size_t kMaxSourceBytes = 255;

// The parts of a URL that an endpoint uses.
struct UrlParts {
    std::u16string_view scheme;
    std::u16string_view user;
    std::u16string_view host;
    std::uint16_t port = 0;
};

bool IsSchemeCharacter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' ||
           c == u'-' || c == u'.';
}

// scheme "://" [user [":" password] "@"] host [":" port] [("/" | "?" | "#") ...]. A port is
// decimal and at most 65535; without one, http and https take their well-known ports and every
// other scheme 0. False when the text is not shaped like that.
bool CrackUrl(std::u16string_view text, UrlParts& parts)
{
    const std::size_t separator = text.find(u"://");
    if (separator == std::u16string_view::npos || separator == 0)
        return false;
    parts.scheme = text.substr(0, separator);
    for (char16_t c : parts.scheme)
        if (!IsSchemeCharacter(c))
            return false;

    std::u16string_view authority = text.substr(separator + 3);
    authority = authority.substr(0, authority.find_first_of(u"/?#"));
    if (const std::size_t at = authority.rfind(u'@'); at != std::u16string_view::npos) {
        const std::u16string_view userInfo = authority.substr(0, at);
        parts.user = userInfo.substr(0, userInfo.find(u':'));
        authority = authority.substr(at + 1);
    }
    parts.host = authority;
    parts.port = 0;
    if (const std::size_t colon = authority.rfind(u':'); colon != std::u16string_view::npos) {
        parts.host = authority.substr(0, colon);
        const std::u16string_view digits = authority.substr(colon + 1);
        std::uint32_t port = 0;
        for (char16_t c : digits) {
            if (c < u'0' || c > u'9')
                return false;
            port = port * 10 + (c - u'0');
            if (port > 65535)
                return false;
        }
        parts.port = static_cast<std::uint16_t>(port);
    } else if (WideText::EqualsNoCase(parts.scheme, u"http")) {
        parts.port = 80;
    } else if (WideText::EqualsNoCase(parts.scheme, u"https")) {
        parts.port = 443;
    }
    return true;
}

// The first IPv4 address the socket library finds for a dotted address or a host name. A name
// that never resolves is not asked for.
bool Resolve(std::u16string_view host, std::size_t maxBytes, Ipv4Address& address)
{
    std::string narrow = WideText::ToUtf8(host);
    if (narrow.size() > maxBytes)
        narrow.resize(maxBytes);
    if (narrow.empty() || IsNeverResolvedHostName(narrow))
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(narrow.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> guard(found, freeaddrinfo);
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    std::memcpy(address.data(), &in->sin_addr, address.size());
    return true;
}

}  // namespace

std::u16string IpEndpoint::ProtocolName(std::int32_t protocol)
{
    if (protocol < 0 || protocol >= static_cast<std::int32_t>(std::size(kProtocolNames)))
        return u"Unknown";
    return std::u16string(kProtocolNames[protocol]);
}

bool IpEndpoint::Parse(std::u16string_view text, IpEndpoint& endpoint)
{
    endpoint = IpEndpoint();
    const std::u16string_view trimmed = WideText::Trim(text);
    if (trimmed.empty())
        return false;
    UrlParts parts;
    if (!CrackUrl(trimmed, parts))
        return false;

    IpEndpoint parsed;
    bool protocolFound = false;
    for (std::size_t i = 0; i < std::size(kProtocolNames); ++i) {
        if (WideText::EqualsNoCase(parts.scheme, kProtocolNames[i])) {
            parsed.m_protocol = static_cast<std::int32_t>(i);
            protocolFound = true;
            break;
        }
    }
    const bool addressFound = Resolve(parts.host, kMaxHostBytes, parsed.m_address);
    // In an http or https address the user part is the user's name for the server, never a
    // source: it is not looked up, which would send it to the name servers.
    const bool credentials = protocolFound && (parsed.m_protocol == IpProtocolHttp || parsed.m_protocol == IpProtocolHttps);
    parsed.m_hasSource = !credentials && Resolve(parts.user, kMaxSourceBytes, parsed.m_sourceAddress);
    if (!parsed.m_hasSource)
        parsed.m_sourceAddress = Ipv4Address{};
    parsed.m_port = parts.port;
    parsed.m_hasPort = parts.port != 0;
    if (!protocolFound || !addressFound)
        return false;
    parsed.m_text = std::u16string(text);
    endpoint = std::move(parsed);
    return true;
}

std::u16string IpEndpoint::GetAddressPortText() const
{
    std::u16string text = IpAddressToString(m_address);
    if (m_hasPort) {
        text += u':';
        text += WideText::UInt32ToText(m_port);
    }
    return text;
}

std::u16string IpEndpoint::GetAddressText() const
{
    if (!m_hasSource)
        return GetAddressPortText();
    return IpAddressToString(m_sourceAddress) + u"@" + GetAddressPortText();
}

std::u16string IpEndpoint::GetUrl() const
{
    if (!m_text.empty())
        return m_text;
    return ProtocolName(m_protocol) + u"://" + GetAddressText();
}
