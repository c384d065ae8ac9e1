/*
 * Cuts a URL reference into components by removing each recognised part from the front of `text`.
 * The order of steps matters, because each one expects the earlier parts to be gone. The results
 * are views into the caller's text, which must outlive them.
 */
#include "Quillonview/foundation/UrlReference.h"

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
    // In "a/b:c" the search stops at the '/', so the colon stays in the path. ":x" and "1a:x" give
    // no scheme either and are left whole for the steps below.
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
        // `text` still begins with '?', which the length leaves out: in "?a=1#f" `end` is 4, so
        // the query is the 3 characters "a=1".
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

