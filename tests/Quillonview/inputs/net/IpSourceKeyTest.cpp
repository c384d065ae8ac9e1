// Matching IPv4 packets against source keys, and the manager that takes its keys back.

#include "Quillonview/inputs/IpSourceKey.h"
#include "Quillonview/inputs/IpSourceManager.h"
#include "Quillonview/inputs/net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace IpSourceKeyTestLocal {

using namespace NetTest;

namespace {

// Both vectors are built at start-up in the order they are written, so kPayload has to stay above
// kToGroup, which copies it.
const std::vector<uint8_t> kPayload{0x47, 1, 2, 3, 4};
// 33 bytes: 20 of IPv4 header, 8 of UDP header, 5 of payload. The builder takes addresses in host
// order, while the keys below hold the same addresses in network order through Net.
const std::vector<uint8_t> kToGroup = UdpPacket(Host(239, 1, 1, 1), 1234, kPayload, Host(10, 0, 0, 5));

// For a case that must not match, output is empty: a refusal has to leave nothing in the caller's
// buffer.
struct MatchCase {
    const char* name;
    IpSourceKey key;
    std::vector<uint8_t> packet;
    bool matches;
    std::vector<uint8_t> output;
};

IpSourceKey Key(int32_t kind, int32_t output, uint32_t destination = 0, uint16_t port = 0, uint32_t source = 0)
{
    IpSourceKey k;
    k.kind = kind;
    k.output = output;
    k.destinationAddress = destination;
    k.port = port;
    k.sourceAddress = source;
    return k;
}

std::vector<uint8_t> Tail(const std::vector<uint8_t>& v, size_t from)
{
    // The offset must not exceed the size of v, or the range is invalid.
    return std::vector<uint8_t>(v.begin() + static_cast<long>(from), v.end());
}

}  // namespace

TEST(IpSourceKeyMatch, CasesByKindAndOutput)
{
    const std::vector<uint8_t> arp{0, 1, 8, 0, 6, 4, 0, 1};
    // Its zero bytes equal the zero destination and port of the key used below, so comparing
    // address and port alone could not turn it away.
    std::vector<uint8_t> ipv6(60, 0);
    ipv6[0] = 0x60;
    std::vector<uint8_t> shortUdp = kToGroup;
    // The destination port, bytes 22 and 23, is still there and right, so only the missing rest of
    // the header can refuse the match.
    shortUdp.resize(25);  // IPv4 header and half a UDP header
    // IHL 6: four option bytes before the UDP header.
    std::vector<uint8_t> withOptions = kToGroup;
    // The low four bits count 32-bit words: 6 gives a header of 24 bytes, so the UDP payload
    // starts at 32. The total length field still says 33 though the packet now has 37 bytes, so
    // the expected five payload bytes come only if the output runs to the end of the buffer.
    withOptions[0] = 0x46;
    withOptions.insert(withOptions.begin() + 20, {1, 1, 1, 0});
    std::vector<uint8_t> optionsPastEnd(kToGroup.begin(), kToGroup.begin() + 22);
    // The destination at bytes 16 to 19 is intact and equals the key's, so the header length alone
    // must refuse it, even for output 0, which cuts nothing.
    optionsPastEnd[0] = 0x4F;  // 40 option bytes announced, 2 there
    std::vector<uint8_t> padded = kToGroup;
    padded.insert(padded.end(), {0, 0, 0});  // link-layer padding stays in the payload

    const std::vector<MatchCase> cases = {
        {"kind 0 takes anything whole", Key(0, 0), arp, true, arp},
        {"kind 0 with output 1 is still whole", Key(0, 1), kToGroup, true, kToGroup},
        {"kind 1 cuts after the IPv4 header", Key(1, 1, Net(239, 1, 1, 1)), kToGroup, true, Tail(kToGroup, 20)},
        {"kind 1 other destination", Key(1, 1, Net(239, 1, 1, 2)), kToGroup, false, {}},
        {"kind 2 yields the UDP payload", Key(2, 1, Net(239, 1, 1, 1), 1234), kToGroup, true, kPayload},
        {"kind 2 output 0 yields the packet", Key(2, 0, Net(239, 1, 1, 1), 1234), kToGroup, true, kToGroup},
        {"kind 2 other port", Key(2, 1, Net(239, 1, 1, 1), 1235), kToGroup, false, {}},
        {"kind 3 right source", Key(3, 1, Net(239, 1, 1, 1), 1234, Net(10, 0, 0, 5)), kToGroup, true, kPayload},
        {"kind 3 other source", Key(3, 1, Net(239, 1, 1, 1), 1234, Net(10, 0, 0, 6)), kToGroup, false, {}},
        {"ARP never matches kind 1", Key(1, 1, Net(239, 1, 1, 1)), arp, false, {}},
        {"IPv6 never matches kind 2", Key(2, 1, 0, 0), ipv6, false, {}},
        {"short UDP header", Key(2, 1, Net(239, 1, 1, 1), 1234), shortUdp, false, {}},
        {"options are passed over", Key(2, 1, Net(239, 1, 1, 1), 1234), withOptions, true, kPayload},
        {"kind 1 cuts after the options", Key(1, 1, Net(239, 1, 1, 1)), withOptions, true, Tail(withOptions, 24)},
        {"options past the end", Key(1, 0, Net(239, 1, 1, 1)), optionsPastEnd, false, {}},
        {"trailing padding kept", Key(2, 1, Net(239, 1, 1, 1), 1234), padded,
         true, std::vector<uint8_t>{0x47, 1, 2, 3, 4, 0, 0, 0}},
    };
    for (const MatchCase& c : cases) {
        // Stale bytes show that Match replaces the buffer rather than appending, and empties it on
        // a mismatch.
        std::vector<uint8_t> out{9, 9};
        EXPECT_EQ(c.key.Match(c.packet, out), c.matches) << c.name;
        EXPECT_EQ(out, c.output) << c.name;
    }
}

// A datagram of a socket bound to the key's address and port is matched by its sender alone,
// with the answer and output Match gives for the whole packet; keys that want more say so.
TEST(IpSourceKeyMatch, BoundDatagramsMatchAsTheirPacketWould)
{
    const uint32_t group = Net(239, 1, 1, 1);
    // The third key names another sender, so the two ways are compared on a refusal as well.
    for (const IpSourceKey& key : {Key(2, 1, group, 1234), Key(3, 1, group, 1234, Net(10, 0, 0, 5)),
                                   Key(3, 1, group, 1234, Net(10, 0, 0, 6))}) {
        ASSERT_TRUE(key.MatchesBoundDatagrams());
        std::vector<uint8_t> whole{9}, bound{9};
        const bool matches = key.Match(kToGroup, whole);
        EXPECT_EQ(key.MatchBoundDatagram(Net(10, 0, 0, 5), kPayload.data(), kPayload.size(), bound), matches);
        EXPECT_EQ(bound, whole);
    }
    // A bound UDP socket hands over the payload without its headers: kind 1 wants the UDP header,
    // output 0 the whole packet, and kind 0 takes packets that are not even IPv4.
    for (const IpSourceKey& key : {Key(0, 1), Key(1, 1, group), Key(2, 0, group, 1234), Key(3, 0, group, 1234)})
        EXPECT_FALSE(key.MatchesBoundDatagrams());
}

TEST(IpSourceKeyOrder, KindThenOutputThenPortThenDestinationThenSource)
{
    // Each key that sorts early has a larger value in a later field: kind 1 has the highest
    // destination, output 0 the highest port, and port 10 a higher destination than port 20. The
    // last key differs from the first in its source only.
    std::set<IpSourceKey> keys{Key(2, 1, Net(1, 0, 0, 2), 10), Key(2, 1, Net(1, 0, 0, 1), 20), Key(1, 1, Net(9, 9, 9, 9)),
                               Key(2, 0, Net(1, 0, 0, 1), 30), Key(2, 1, Net(1, 0, 0, 2), 10, 5)};
    std::vector<IpSourceKey> order(keys.begin(), keys.end());
    // Were the source left out of the order, the set would merge two keys and hold four.
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[0].kind, 1);
    EXPECT_EQ(order[1].output, 0);
    EXPECT_EQ(order[2].port, 10);
    EXPECT_EQ(order[2].sourceAddress, 0u);
    EXPECT_EQ(order[3].sourceAddress, 5u);
    EXPECT_EQ(order[4].port, 20);
}

namespace {

// A channel that only records its keys.
class KeyRecorder : public InputChannel {
public:
    // A key already held gives false, as the set inserts nothing.
    bool AddSource(const IpSourceKey& key) override { return keys.insert(key).second; }
    // Erasing an absent key does nothing, so a key may be removed twice.
    void RemoveSource(const IpSourceKey& key) override { keys.erase(key); }
    bool IsDataAvailable() override { return false; }
    bool ReadPacket(std::vector<uint8_t>& out) override
    {
        out.clear();
        return false;
    }
    InputStatusMsg GetStatus() override { return {}; }
    std::set<IpSourceKey> keys;
};

}  // namespace

TEST(IpSourceManager, AddsOnceAndTakesBackOnlyItsOwnKeys)
{
    KeyRecorder channel;
    const IpSourceKey other = Key(2, 1, Net(239, 9, 9, 9), 9);
    // Added past the manager, so neither Clear nor the destructor may remove it.
    channel.AddSource(other);
    {
        IpSourceManager manager(channel);
        const IpSourceKey mine = Key(2, 1, Net(239, 1, 1, 1), 1234);
        EXPECT_TRUE(manager.AddSource(mine));
        EXPECT_FALSE(manager.AddSource(mine));
        // The channel lost it behind the manager's back: the manager still refuses.
        channel.RemoveSource(mine);
        // The recorder would accept the key again by now, so this refusal can only come from the
        // manager's own record.
        EXPECT_FALSE(manager.AddSource(mine));
        EXPECT_TRUE(manager.AddSource(Key(1, 1, Net(239, 1, 1, 2))));
        manager.Clear();
        EXPECT_TRUE(manager.GetKeys().empty());
        EXPECT_EQ(channel.keys, std::set<IpSourceKey>{other});
        // Accepted again because Clear also emptied the manager's record. It also leaves the
        // destructor a key to take back.
        EXPECT_TRUE(manager.AddSource(mine));
    }
    // The destructor clears too.
    EXPECT_EQ(channel.keys, std::set<IpSourceKey>{other});
}

}  // namespace IpSourceKeyTestLocal
