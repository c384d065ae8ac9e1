#include "Quillonview/inputs/SourceUrl.h"

#include "Quillonview/foundation/UrlReference.h"
#include "Quillonview/foundation/WideString.h"

namespace SourceUrl {

namespace {
std::u16string Scheme(std::u16string_view url)
{
    std::u16string scheme, host, port, path;
    if (!Split(url, scheme, host, port, path))
        return {};
    return scheme;
}

// The leading decimal digits as a number; saturates instead of wrapping.
uint64_t UrlLeadingDecimal(std::u16string_view text)
{
    uint64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            break;
        const uint64_t digit = static_cast<uint64_t>(c - u'0');
        if (value > (UINT64_MAX - digit) / 10)
            return UINT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

bool Split(std::u16string_view url, std::u16string& scheme, std::u16string& host, std::u16string& port,
           std::u16string& path)
{
    scheme.clear();
    host.clear();
    port.clear();
    path.clear();
    // The scheme as a URL reference has it, followed by the "//" of an authority.
    const UrlReference reference = SplitUrlReference(url);
    if (!reference.hasScheme || !reference.hasAuthority)
        return false;
    scheme = reference.scheme;
    std::u16string_view rest = url.substr(reference.scheme.size() + 3);
    if (!rest.empty() && rest.front() == u'/') {
        path = rest.substr(1);
        return true;
    }
    const size_t hostEnd = rest.find_first_of(u":/");
    host = rest.substr(0, hostEnd);
    if (hostEnd == std::u16string_view::npos)
        return true;
    rest = rest.substr(hostEnd);
    if (rest.front() == u':') {
        rest = rest.substr(1);
        const size_t portEnd = rest.find(u'/');
        port = rest.substr(0, portEnd);
        if (portEnd == std::u16string_view::npos)
            return true;
        rest = rest.substr(portEnd);
    }
    path = rest.substr(1);   // rest begins with "/"
    return true;
}

bool IsFile(std::u16string_view url)
{
    return Scheme(url) == u"file";
}

bool IsHardware(std::u16string_view url)
{
    return Scheme(url) == u"hw";
}

bool IsCapture(std::u16string_view url)
{
    std::u16string path;
    if (!GetFilePath(url, path))
        return false;
    // Extensions are compared without regard to letter case: "x.PCAP" is a capture too. Taken
    // as a transport-stream file, a capture's record headers and frame headers would be analysed
    // as TS bytes: a stream of errors where the capture holds a sound stream.
    std::u16string lower = path;
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    std::u16string_view p(lower);
    return p.ends_with(u".pcap") || p.ends_with(u".pcapng");
}

bool GetFilePath(std::u16string_view url, std::u16string& path)
{
    std::u16string scheme, host, port;
    if (!Split(url, scheme, host, port, path) || scheme != u"file") {
        path.clear();
        return false;
    }
    return true;
}

bool ParseHardware(std::u16string_view url, uint64_t& serial, int32_t& port)
{
    std::u16string scheme, host, portText, path;
    if (!Split(url, scheme, host, portText, path) || scheme != u"hw" || host.empty() || portText.empty())
        return false;
    const uint64_t s = UrlLeadingDecimal(host);
    const uint64_t p = UrlLeadingDecimal(portText);
    if (s == 0 || p == 0 || p > INT32_MAX)
        return false;
    serial = s;
    port = static_cast<int32_t>(p);
    return true;
}

std::u16string MakeHardware(uint64_t serial, int32_t port)
{
    return u"hw://" + WideText::UInt64ToText(serial) + u":" + WideText::UInt64ToText(static_cast<uint64_t>(port < 0 ? 0 : port));
}

std::u16string MakeFile(std::u16string_view path)
{
    std::u16string url = u"file:///";
    url += path;
    return url;
}

}  // namespace SourceUrl
