/*
 * Splits an absolute URL into owned strings, a scheme number and a port. Crack lets
 * SplitUrlReference make the coarse cut, then divides the authority into user, password, host and
 * port itself, with the two lookup functions supplying the number and default port.
 */
#include "Quillonview/ott/manifest/UrlComponents.h"

#include "Quillonview/foundation/UrlReference.h"

namespace Ott {

namespace {

// Only a is folded, and only for A to Z, so b must already be lower case, as the names in kSchemes
// are.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace

std::int32_t GetUrlSchemeNumber(std::u16string_view scheme)
{
    static constexpr struct {
        const char16_t* name;
        std::int32_t number;
    } kSchemes[] = {{u"ftp", kUrlSchemeFtp},       {u"gopher", kUrlSchemeGopher},
                    {u"http", kUrlSchemeHttp},     {u"https", kUrlSchemeHttps},
                    {u"file", kUrlSchemeFile},     {u"news", kUrlSchemeNews},
                    {u"mailto", kUrlSchemeMailto}, {u"socks", kUrlSchemeSocks},
                    {u"javascript", kUrlSchemeJavascript}, {u"vbscript", kUrlSchemeVbscript},
                    {u"res", kUrlSchemeRes}};
    for (const auto& s : kSchemes)
        if (EqualsNoCase(scheme, s.name))
            return s.number;
    return kUrlSchemeUnknown;
}

std::uint32_t GetDefaultPort(std::int32_t schemeNumber)
{
    switch (schemeNumber) {
    case kUrlSchemeFtp: return 21;
    case kUrlSchemeGopher: return 70;
    case kUrlSchemeHttp: return 80;
    case kUrlSchemeHttps: return 443;
    case kUrlSchemeSocks: return 1080;
    // 0 stands for no default port, as for file, mailto or an unknown scheme.
    default: return 0;
    }
}

// The members are reset before url is read, so url must not view one of this object's own strings.
bool UrlComponents::Crack(std::u16string_view url)
{
    *this = UrlComponents();
    const UrlReference ref = SplitUrlReference(url);
    if (!ref.hasScheme)
        return false;
    const std::int32_t number = GetUrlSchemeNumber(ref.scheme);
    std::u16string_view host = ref.authority;
    std::u16string_view user, password;
    // The last '@' ends the user info, while the first ':' inside it ends the user name: "u:p:q@h"
    // gives user "u", password "p:q" and host "h".
    const std::size_t at = host.rfind(u'@');
    if (at != std::u16string_view::npos) {
        const std::u16string_view userInfo = host.substr(0, at);
        host.remove_prefix(at + 1);
        const std::size_t colon = userInfo.find(u':');
        user = userInfo.substr(0, colon);
        if (colon != std::u16string_view::npos)
            password = userInfo.substr(colon + 1);
    }
    std::uint32_t port = GetDefaultPort(number);
    // A port follows the last ':' that is not inside an IPv6 literal's brackets.
    const std::size_t colon = host.rfind(u':');
    // "[::1]:8080" gives port 8080; in "[::1]" a ']' follows the last ':', so the host stays
    // whole.
    if (colon != std::u16string_view::npos && host.find(u']', colon) == std::u16string_view::npos) {
        const std::u16string_view digits = host.substr(colon + 1);
        host = host.substr(0, colon);
        // "host:" with nothing after the colon keeps the default port.
        if (!digits.empty()) {
            std::uint32_t value = 0;
            for (char16_t c : digits) {
                if (c < u'0' || c > u'9')
                    return false;
                value = value * 10 + static_cast<std::uint32_t>(c - u'0');
                // Testing after each digit keeps value from overflowing on long input.
                if (value > 65535)
                    return false;
            }
            port = value;
        }
    }
    // Members are assigned only after the port has passed, so a failed call leaves them empty.
    m_scheme = ref.scheme;
    m_schemeNumber = number;
    m_hostName = host;
    m_port = port;
    m_userName = user;
    m_password = password;
    m_urlPath = ref.path;
    if (ref.hasQuery) {
        m_extraInfo = u"?";
        m_extraInfo += ref.query;
    }
    if (ref.hasFragment) {
        m_extraInfo += u"#";
        m_extraInfo += ref.fragment;
    }
    return true;
}

}  // namespace Ott
