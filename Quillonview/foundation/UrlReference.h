#pragma once
// A URL reference split into its five components (scheme, authority, path, query, fragment) by the
// rule of RFC 3986 appendix B. The source URLs of the inputs and the URLs of OTT manifests share it.

#include <string_view>

// The components as views into the text; the `has...` flags tell an empty component from an
// absent one. A scheme is only taken when it is one (a letter, then letters, digits, '+', '-' or
// '.') and comes before any '/', '?' or '#'.
struct UrlReference {
    std::u16string_view scheme, authority, path, query, fragment;
    bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
};

UrlReference SplitUrlReference(std::u16string_view text);
