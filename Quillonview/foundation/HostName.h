#pragma once
// Host names that are never looked up.
//
// The top-level domain "invalid" is reserved for names that must not resolve (RFC 6761): no
// resolver may answer them, so asking one only sends the name off the machine and waits for the
// refusal. Every lookup of ours goes through this check first and fails at once for such a name,
// exactly as a failed lookup does.

#include <string_view>

// True for "invalid" and for any name under it ("cdn.invalid", "CDN.Invalid."), case ignored, one
// trailing dot allowed.
bool IsNeverResolvedHostName(std::string_view host) noexcept;
