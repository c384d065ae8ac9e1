/*
 * Resolves a URL reference against a base URL, following the component rules of RFC 3986.
 * ResolveUrl splits both texts, picks each component from the reference or the base, and joins the
 * result again, using RemoveDotSegments to normalise paths. An empty string is its answer when
 * there is no result.
 */
#include "Quillonview/ott/manifest/UrlResolve.h"

#include "Quillonview/foundation/UrlReference.h"

namespace Ott {

// Moves segments from input to output, and ".." takes the last one back: "/a/b/../c" builds
// "/a/b", falls back to "/a" and ends as "/a/c".
std::u16string RemoveDotSegments(std::u16string_view input)
{
    std::u16string output;
    while (!input.empty()) {
        if (input.starts_with(u"../")) {
            input.remove_prefix(3);
        } else if (input.starts_with(u"./")) {
            input.remove_prefix(2);
        } else if (input.starts_with(u"/./")) {
            // Two characters go, not three, so the next segment keeps its leading '/'.
            input.remove_prefix(2);
        } else if (input == u"/.") {
            input = u"/";
        } else if (input.starts_with(u"/../") || input == u"/..") {
            input = input.size() == 3 ? std::u16string_view(u"/") : input.substr(3);
            const std::size_t slash = output.rfind(u'/');
            // With no '/' left the output is emptied, so ".." cannot climb above the root: "/../a"
            // gives "/a".
            output.erase(slash == std::u16string::npos ? 0 : slash);
        } else if (input == u"." || input == u"..") {
            input = {};
        } else {
            // The search starts at 1 to skip the segment's own leading '/'; n is therefore at
            // least 1 and the loop always advances.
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
                // The base path is taken as it stands, and its query is kept only if the reference
                // has none.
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
                        // Base path "/a/b/m.mpd" with reference "seg/1" merges to "/a/b/seg/1".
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
    // A fragment comes from the reference alone; the base's is dropped.
    if (r.hasFragment) {
        result += u'#';
        result += r.fragment;
    }
    // Two inputs within the limit can still join into a longer result.
    if (result.size() > kMaxUrlLength)
        return {};
    return result;
}

}  // namespace Ott
