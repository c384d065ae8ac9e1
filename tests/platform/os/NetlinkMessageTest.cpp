#include "platform/os/NetlinkMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace NetlinkMessageTestLocal {

namespace {

// A reply of messages with the given lengths, each padded to four bytes but for the last, which
// ends the reply where its length says. Behind the reply the buffer holds one more well-formed
// header, as a receive buffer holds what an earlier reply left there.
struct Reply {
    std::vector<std::uint8_t> buffer;
    std::ptrdiff_t length = 0;
};

Reply MakeReply(const std::vector<std::uint32_t>& lengths)
{
    Reply r;
    r.buffer.assign(256, 0);
    std::size_t at = 0;
    std::uint16_t type = 100;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        nlmsghdr h{};
        h.nlmsg_len = lengths[i];
        h.nlmsg_type = type++;
        std::memcpy(r.buffer.data() + at, &h, sizeof h);
        at += i + 1 < lengths.size() ? NLMSG_ALIGN(lengths[i]) : lengths[i];
    }
    r.length = static_cast<std::ptrdiff_t>(at);
    nlmsghdr stale{};
    stale.nlmsg_len = sizeof(nlmsghdr);
    stale.nlmsg_type = 999;
    std::memcpy(r.buffer.data() + NLMSG_ALIGN(at), &stale, sizeof stale);
    return r;
}

// The types of the messages a walk visits, the way the netlink readers walk a reply.
std::vector<std::uint16_t> Walk(Reply& r, std::ptrdiff_t length)
{
    std::vector<std::uint16_t> types;
    for (auto* m = reinterpret_cast<nlmsghdr*>(r.buffer.data()); Platform::NetlinkMessageFits(m, length);
         m = NLMSG_NEXT(m, length))
        types.push_back(m->nlmsg_type);
    return types;
}

}  // namespace

TEST(NetlinkMessage, AWalkVisitsTheWholeMessagesOfTheReplyAndNothingBehindIt)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> lengths;
        std::ptrdiff_t cut;  // bytes taken off the reply's end (added when negative)
        std::vector<std::uint16_t> visited;
    };
    const Case cases[] = {
        {"padded messages", {20, 16}, 0, {100, 101}},
        {"an unpadded last message", {20, 17}, 0, {100, 101}},
        {"an unpadded last message of one byte more than a header", {17}, 0, {100}},
        {"a header only", {16}, 0, {100}},
        {"the last message cut short", {20, 24}, 4, {100}},
        {"a header cut short", {20, 16}, 10, {100}},
        {"a length under a header", {8}, -8, {}},
        {"a length past the reply", {20, 40}, 20, {100}},
    };
    for (const Case& c : cases) {
        Reply r = MakeReply(c.lengths);
        EXPECT_EQ(Walk(r, r.length - c.cut), c.visited) << c.name;
    }
}

TEST(NetlinkMessage, NothingFitsInAnEmptyOrOverrunReply)
{
    Reply r = MakeReply({16});
    const auto* m = reinterpret_cast<const nlmsghdr*>(r.buffer.data());
    for (std::ptrdiff_t left : {std::ptrdiff_t{0}, std::ptrdiff_t{-1}, std::ptrdiff_t{-3}, std::ptrdiff_t{15}})
        EXPECT_FALSE(Platform::NetlinkMessageFits(m, left)) << left;
    EXPECT_TRUE(Platform::NetlinkMessageFits(m, 16));
}

}  // namespace NetlinkMessageTestLocal
