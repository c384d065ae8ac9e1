/*
 * Compares the end of the name with the reserved domain, without allocating.
 */
#include "Quillonview/foundation/HostName.h"

bool IsNeverResolvedHostName(std::string_view host) noexcept
{
    if (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    constexpr std::string_view kDomain = "invalid";
    if (host.size() < kDomain.size())
        return false;
    const std::string_view last = host.substr(host.size() - kDomain.size());
    for (std::size_t i = 0; i < kDomain.size(); ++i) {
        char c = last[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kDomain[i])
            return false;
    }
    // A longer name needs a dot before the suffix: "a.invalid" matches, "notinvalid" doesn't.
    return host.size() == kDomain.size() || host[host.size() - kDomain.size() - 1] == '.';
}
