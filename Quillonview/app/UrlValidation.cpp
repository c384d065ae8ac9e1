#include "Quillonview/app/UrlValidation.h"

#include "Quillonview/foundation/WideString.h"

#include <cstdint>
#include <regex>

const char16_t kUriSplitPattern[] = u"^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\\?([^#]*))?(#(.*))?";

// ---- IPv4 addresses ---------------------------------------------------------------------------

namespace {

// Digits only, no leading zero unless it is the only digit, and a value that fits `limit`.
bool DecimalField(std::u16string_view text, uint32_t limit, uint32_t& value)
{
    if (text.empty() || (text.size() > 1 && text[0] == u'0'))
        return false;
    uint64_t v = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + uint64_t(c - u'0');
        if (v > limit)
            return false;
    }
    value = uint32_t(v);
    return true;
}

}  // namespace

bool IsValidIpv4Address(std::u16string_view text)
{
    if (text.empty())
        return false;
    const size_t dot1 = text.find(u'.');
    if (dot1 == std::u16string_view::npos)
        return false;
    const size_t dot2 = text.find(u'.', dot1 + 1);
    if (dot2 == std::u16string_view::npos)
        return false;
    const size_t dot3 = text.find(u'.', dot2 + 1);
    if (dot3 == std::u16string_view::npos)
        return false;
    const size_t colon = text.find(u':');
    const size_t fourthEnd = colon != std::u16string_view::npos && colon > dot3 ? colon : text.size();
    const std::u16string_view octets[] = {text.substr(0, dot1), text.substr(dot1 + 1, dot2 - dot1 - 1),
                                          text.substr(dot2 + 1, dot3 - dot2 - 1),
                                          text.substr(dot3 + 1, fourthEnd - dot3 - 1)};
    for (std::u16string_view octet : octets) {
        uint32_t value = 0;
        if (!DecimalField(octet, 255, value))
            return false;
    }
    if (colon == std::u16string_view::npos)
        return true;
    const std::u16string_view port = text.substr(colon + 1);
    if (port.empty())
        return true;
    uint32_t value = 0;
    return DecimalField(port, 65535, value) && value >= 1;
}

// ---- the search cache -------------------------------------------------------------------------

const std::vector<std::u16string>& RegexCache::Submatches(const std::u16string& subject, const std::u16string& pattern)
{
    Key key{subject, pattern};
    if (auto it = m_entries.find(key); it != m_entries.end()) {
        m_ages.splice(m_ages.begin(), m_ages, it->second.age);
        return it->second.submatches;
    }
    ++m_searches;
    // std::regex has no UTF-16 traits; the patterns are ASCII, and the subject is searched as
    // wide characters so that no code unit changes meaning.
    const std::wstring widePattern(pattern.begin(), pattern.end());
    const std::wstring wideSubject(subject.begin(), subject.end());
    std::vector<std::u16string> texts;
    std::wsmatch match;
    const std::wregex expression(widePattern, std::regex::ECMAScript);
    if (std::regex_search(wideSubject, match, expression))
        for (size_t i = 0; i < match.size(); ++i) {
            const std::wstring part = match[i].matched ? match[i].str() : std::wstring();
            texts.emplace_back(part.begin(), part.end());
        }
    while (m_entries.size() >= m_capacity) {
        m_entries.erase(m_ages.back());
        m_ages.pop_back();
    }
    m_ages.push_front(key);
    auto [it, inserted] = m_entries.emplace(std::move(key), Entry{std::move(texts), m_ages.begin()});
    return it->second.submatches;
}

// ---- URLs -------------------------------------------------------------------------------------

bool IsValidUrl(std::u16string_view text, RegexCache& cache)
{
    const std::vector<std::u16string>& parts = cache.Submatches(std::u16string(text), kUriSplitPattern);
    const std::u16string authority = parts.size() > 4 ? parts[4] : std::u16string();
    if (!authority.empty())
        return true;
    return IsValidIpv4Address(text);
}

namespace {

// The user information of "scheme://userinfo@host...": its start and end (the "@"), or npos.
bool FindUserInfo(std::u16string_view url, size_t& begin, size_t& at)
{
    const size_t separator = url.find(u"://");
    if (separator == std::u16string_view::npos)
        return false;
    begin = separator + 3;
    const size_t authorityEnd = url.find_first_of(u"/?#", begin);
    const std::u16string_view authority =
        url.substr(begin, authorityEnd == std::u16string_view::npos ? std::u16string_view::npos : authorityEnd - begin);
    const size_t found = authority.rfind(u'@');
    if (found == std::u16string_view::npos)
        return false;
    at = begin + found;
    return true;
}

}  // namespace

bool UrlHasPassword(std::u16string_view url)
{
    size_t begin = 0, at = 0;
    return FindUserInfo(url, begin, at) && url.substr(begin, at - begin).find(u':') != std::u16string_view::npos;
}

std::u16string StripUrlPassword(std::u16string_view url)
{
    size_t begin = 0, at = 0;
    if (!FindUserInfo(url, begin, at))
        return std::u16string(url);
    const size_t colon = url.substr(begin, at - begin).find(u':');
    if (colon == std::u16string_view::npos)
        return std::u16string(url);
    std::u16string result(url.substr(0, begin + colon));
    result += url.substr(at);
    return result;
}
