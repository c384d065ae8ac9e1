#pragma once
// The walk over a netlink reply's messages.

#include <linux/netlink.h>

#include <cstddef>
#include <cstdint>

namespace Platform {

// True when a whole message starts at `message` with `left` bytes of the reply remaining: its
// header fits and its own length neither falls short of the header nor runs past the reply. What
// NLMSG_OK tests, with the remaining count kept signed: NLMSG_NEXT takes a message's padding off it
// as well, so after an unpadded last message it falls below zero, where the walk ends.
inline bool NetlinkMessageFits(const nlmsghdr* message, std::ptrdiff_t left)
{
    return left >= static_cast<std::ptrdiff_t>(sizeof(nlmsghdr)) && message->nlmsg_len >= sizeof(nlmsghdr) &&
           message->nlmsg_len <= static_cast<std::uint64_t>(left);
}

}  // namespace Platform
