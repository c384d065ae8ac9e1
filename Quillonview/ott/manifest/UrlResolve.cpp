#include "Quillonview/ott/manifest/UrlResolve.h"

namespace Ott {

namespace {

bool IsSchemeChar(char16_t c, bool first)
{
    const bool alpha = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (first)
        return alpha;
    return alpha || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

}  // namespace

UrlReference SplitUrlReference(std::u16string_view text)
{
    UrlReference r;
    // scheme: up to the first ':' when nothing of "/?#" comes before it and it is a valid scheme.
    const std::size_t colon = text.find_first_of(u":/?#");
    if (colon != std::u16string_view::npos && colon > 0 && text[colon] == u':') {
        bool valid = true;
        for (std::size_t i = 0; i < colon && valid; ++i)
            valid = IsSchemeChar(text[i], i == 0);
        if (valid) {
            r.scheme = text.substr(0, colon);
            r.hasScheme = true;
            text.remove_prefix(colon + 1);
        }
    }
    if (text.starts_with(u"//")) {
        text.remove_prefix(2);
        const std::size_t end = text.find_first_of(u"/?#");
        r.authority = text.substr(0, end);
        r.hasAuthority = true;
        text.remove_prefix(end == std::u16string_view::npos ? text.size() : end);
    }
    const std::size_t pathEnd = text.find_first_of(u"?#");
    r.path = text.substr(0, pathEnd);
    text.remove_prefix(pathEnd == std::u16string_view::npos ? text.size() : pathEnd);
    if (text.starts_with(u"?")) {
        const std::size_t end = text.find(u'#');
        r.query = text.substr(1, end == std::u16string_view::npos ? std::u16string_view::npos : end - 1);
        r.hasQuery = true;
        text.remove_prefix(end == std::u16string_view::npos ? text.size() : end);
    }
    if (text.starts_with(u"#")) {
        r.fragment = text.substr(1);
        r.hasFragment = true;
    }
    return r;
}

std::u16string RemoveDotSegments(std::u16string_view input)
{
    std::u16string output;
    while (!input.empty()) {
        if (input.starts_with(u"../")) {
            input.remove_prefix(3);
        } else if (input.starts_with(u"./")) {
            input.remove_prefix(2);
        } else if (input.starts_with(u"/./")) {
            input.remove_prefix(2);
        } else if (input == u"/.") {
            input = u"/";
        } else if (input.starts_with(u"/../") || input == u"/..") {
            input = input.size() == 3 ? std::u16string_view(u"/") : input.substr(3);
            const std::size_t slash = output.rfind(u'/');
            output.erase(slash == std::u16string::npos ? 0 : slash);
        } else if (input == u"." || input == u"..") {
            input = {};
        } else {
            const std::size_t next = input.find(u'/', 1);
            const std::size_t n = next == std::u16string_view::npos ? input.size() : next;
            output.append(input.substr(0, n));
            input.remove_prefix(n);
        }
    }
    return output;
}

std::u16string ResolveUrl(std::u16string_view base, std::u16string_view reference)
{
    if (base.size() > kMaxUrlLength || reference.size() > kMaxUrlLength)
        return {};
    const UrlReference b = SplitUrlReference(base);
    const UrlReference r = SplitUrlReference(reference);
    std::u16string scheme, authority, path, query;
    bool hasAuthority = false, hasQuery = false;
    if (r.hasScheme) {
        scheme = r.scheme;
        hasAuthority = r.hasAuthority;
        authority = r.authority;
        path = RemoveDotSegments(r.path);
        hasQuery = r.hasQuery;
        query = r.query;
    } else {
        if (!b.hasScheme)
            return {};
        scheme = b.scheme;
        if (r.hasAuthority) {
            hasAuthority = true;
            authority = r.authority;
            path = RemoveDotSegments(r.path);
            hasQuery = r.hasQuery;
            query = r.query;
        } else {
            hasAuthority = b.hasAuthority;
            authority = b.authority;
            if (r.path.empty()) {
                path = b.path;
                hasQuery = r.hasQuery || b.hasQuery;
                query = r.hasQuery ? r.query : b.query;
            } else {
                if (r.path.front() == u'/') {
                    path = RemoveDotSegments(r.path);
                } else {
                    // Merge (5.2.3): the base path up to its last '/', then the reference.
                    std::u16string merged;
                    if (b.hasAuthority && b.path.empty()) {
                        merged = u"/";
                    } else {
                        const std::size_t slash = b.path.rfind(u'/');
                        if (slash != std::u16string_view::npos)
                            merged = b.path.substr(0, slash + 1);
                    }
                    merged += r.path;
                    path = RemoveDotSegments(merged);
                }
                hasQuery = r.hasQuery;
                query = r.query;
            }
        }
    }
    std::u16string result = scheme;
    result += u':';
    if (hasAuthority) {
        result += u"//";
        result += authority;
    }
    result += path;
    if (hasQuery) {
        result += u'?';
        result += query;
    }
    if (r.hasFragment) {
        result += u'#';
        result += r.fragment;
    }
    if (result.size() > kMaxUrlLength)
        return {};
    return result;
}

}  // namespace Ott
