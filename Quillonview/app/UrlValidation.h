#pragma once
// Whether an address text looks usable as the source of a network input, as the alias editor
// colours its URL cells: any text with an authority part ("scheme://host...") passes, and a text
// without one passes only as an IPv4 address with an optional port. Also the one place where a
// password typed into a URL is taken out before the URL is stored.

#include <cstddef>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Four decimal octets 0-255 without leading zeros, optionally ":" and a port 1-65535 without
// leading zeros (a colon with nothing after it is allowed).
bool IsValidIpv4Address(std::u16string_view text);

// Regular-expression searches remembered by (subject, pattern): the grid asks for every URL cell
// on each repaint. The cache keeps the most recently used `capacity` results and drops the oldest,
// so a long editing session cannot make it grow without bound.
class RegexCache {
public:
    static constexpr size_t kDefaultCapacity = 512;
    explicit RegexCache(size_t capacity = kDefaultCapacity) : m_capacity(capacity == 0 ? 1 : capacity) {}

    // The sub-match texts of an ECMAScript search of `pattern` in `subject` (index 0 the whole
    // match, an empty text for a group that took no part); empty when nothing matched.
    const std::vector<std::u16string>& Submatches(const std::u16string& subject, const std::u16string& pattern);

    size_t Size() const { return m_entries.size(); }
    size_t Capacity() const { return m_capacity; }
    // Searches run so far (cache misses).
    size_t Searches() const { return m_searches; }

private:
    using Key = std::pair<std::u16string, std::u16string>;
    struct Entry {
        std::vector<std::u16string> submatches;
        std::list<Key>::iterator age;
    };
    size_t m_capacity;
    size_t m_searches = 0;
    std::map<Key, Entry> m_entries;
    std::list<Key> m_ages;   // front: most recently used
};

// The splitting pattern of a URI reference: groups 2 scheme, 4 authority, 5 path, 7 query,
// 9 fragment.
extern const char16_t kUriSplitPattern[];

// True when the text has a non-empty authority, else IsValidIpv4Address of the whole text.
bool IsValidUrl(std::u16string_view text, RegexCache& cache);

// The URL without the password of its user information ("scheme://user:secret@host" becomes
// "scheme://user@host"); any other text is returned as it is. Used for every URL that is stored
// (recent lists, settings, alias files).
std::u16string StripUrlPassword(std::u16string_view url);
// True when the URL carries a password in its user information.
bool UrlHasPassword(std::u16string_view url);
