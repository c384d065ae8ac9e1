#pragma once
// A source URL split into its eight parts, with the system's scheme numbers and default ports.

#include <cstdint>
#include <string>
#include <string_view>

namespace Ott {

// Scheme numbers as the system's URL functions give them.
enum UrlScheme : std::int32_t {
    kUrlSchemePartial = -2,
    kUrlSchemeUnknown = -1,
    kUrlSchemeDefault = 0,
    kUrlSchemeFtp = 1,
    kUrlSchemeGopher = 2,
    kUrlSchemeHttp = 3,
    kUrlSchemeHttps = 4,
    kUrlSchemeFile = 5,
    kUrlSchemeNews = 6,
    kUrlSchemeMailto = 7,
    kUrlSchemeSocks = 8,
    kUrlSchemeJavascript = 9,
    kUrlSchemeVbscript = 10,
    kUrlSchemeRes = 11,
};

struct UrlComponents {
    std::u16string m_scheme;
    std::int32_t m_schemeNumber = kUrlSchemeDefault;
    std::u16string m_hostName;
    std::uint32_t m_port = 0;  // the scheme's default port when the URL gives none
    std::u16string m_userName;
    std::u16string m_password;
    std::u16string m_urlPath;
    std::u16string m_extraInfo;  // query and fragment with their leading '?' or '#'

    // False (the parts empty) for a text without a scheme or with a port that is not a number
    // from 0 to 65535. No escape sequence is decoded.
    bool Crack(std::u16string_view url);
};

std::int32_t GetUrlSchemeNumber(std::u16string_view scheme);
std::uint32_t GetDefaultPort(std::int32_t schemeNumber);

}  // namespace Ott
