// DEPI reception: payload forms, session tracking, the filters and the status posts.

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/DepiReceiver.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace DepiReceiverTestLocal {

using namespace NetTest;
using depi::DepiReceiver;

namespace {

// Takes the status posts (and their ownership).
class StatusSink : public IMessageHandler {
public:
    bool Post(uint32_t id, uint64_t, uint64_t lParam) override
    {
        EXPECT_EQ(id, WM_APP_DEPI_INFO);
        posts.emplace_back(reinterpret_cast<DepiStatusMsg*>(lParam));
        return true;
    }
    int32_t Send(uint32_t, uint64_t, uint64_t) override { return -1; }
    std::vector<std::unique_ptr<DepiStatusMsg>> posts;
};

const uint32_t kCmts = Host(10, 0, 0, 9);

std::vector<uint8_t> MptBody(int tsPackets, uint8_t firstByte = 0)
{
    std::vector<uint8_t> v{firstByte, 0, 0, 1};
    const std::vector<uint8_t> ts = TsPackets(tsPackets);
    v.insert(v.end(), ts.begin(), ts.end());
    return v;
}

std::vector<uint8_t> OverIp(uint32_t session, const std::vector<uint8_t>& body, uint32_t destination = kCmts)
{
    std::vector<uint8_t> v;
    Put32(v, session);
    v.insert(v.end(), body.begin(), body.end());
    return Ipv4(Host(10, 0, 0, 1), destination, 115, v);
}

std::vector<uint8_t> OverUdp(uint16_t port, const std::vector<uint8_t>& body, uint8_t firstByte = 0x00,
                             uint8_t versionByte = 0x03)
{
    std::vector<uint8_t> v{firstByte, versionByte, 0, 0, 0, 0, 0, 5};
    v.insert(v.end(), body.begin(), body.end());
    return UdpPacket(kCmts, port, v);
}

struct Fixture {
    StatusSink sink;
    DepiReceiver receiver{&sink};
    std::vector<uint8_t> pushed;
    DepiReceiver::PushFn push = [this](size_t offset, const std::vector<uint8_t>& packet) {
        pushed.insert(pushed.end(), packet.begin() + static_cast<long>(offset), packet.end());
        return true;
    };
    Fixture() { receiver.Configure(Net(10, 0, 0, 9), 1701); }
    bool Feed(const std::vector<uint8_t>& packet) { return receiver.OnDatagram(packet, push); }
};

}  // namespace

TEST(DepiReceiver, PayloadFormIsRecognisedByLength)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
        depi::DepiMode mode;
        size_t pushed;
    };
    std::vector<uint8_t> mcm(24 + 188, 0);
    mcm[0] = 0x40;  // S set, V and H clear
    const std::vector<Case> cases = {
        {"MPT 7 packets", MptBody(7), depi::kDepiModeMpt, 1316},
        {"MCM", mcm, depi::kDepiModeMcm, 0},
        {"PSP", std::vector<uint8_t>(1000, 0), depi::kDepiModePsp, 0},
    };
    for (const Case& c : cases) {
        Fixture f;
        EXPECT_TRUE(f.Feed(OverIp(12, c.body))) << c.name;
        EXPECT_EQ(f.receiver.GetMode(), c.mode) << c.name;
        EXPECT_EQ(f.pushed.size(), c.pushed) << c.name;
    }
    Fixture f;
    f.Feed(OverIp(12, MptBody(7)));
    EXPECT_EQ(f.pushed, TsPackets(7));
}

TEST(DepiReceiver, FirstSessionSeenIsFollowedAndOthersAreListed)
{
    Fixture f;
    f.receiver.SetCurrentSession(99);  // the session given at open is replaced by the first seen
    EXPECT_TRUE(f.Feed(OverIp(12, MptBody(1))));
    EXPECT_FALSE(f.Feed(OverIp(13, MptBody(2))));
    EXPECT_TRUE(f.Feed(OverIp(12, MptBody(1))));
    EXPECT_EQ(f.pushed.size(), 2 * 188u);
    EXPECT_EQ(f.receiver.GetCurrentSession(), 12u);
    EXPECT_EQ(f.receiver.GetKnownSessions(), (std::vector<uint32_t>{12, 13}));
    ASSERT_FALSE(f.sink.posts.empty());
    const DepiStatusMsg& last = *f.sink.posts.back();
    EXPECT_EQ(last.text, u"DEPI Session 12 MPT");
    EXPECT_EQ(last.textCopy, last.text);
    EXPECT_EQ(last.sessions, (std::vector<uint32_t>{12, 13}));
    EXPECT_EQ(last.currentSession, 12u);
    EXPECT_EQ(last.mode, depi::kDepiModeMpt);
    // Selecting the other known session switches to it.
    EXPECT_TRUE(f.receiver.SelectKnownSession(13));
    EXPECT_FALSE(f.receiver.SelectKnownSession(14));
    EXPECT_TRUE(f.Feed(OverIp(13, MptBody(2))));
}

TEST(DepiReceiver, FiltersRejectWithoutPosting)
{
    std::vector<uint8_t> shortTotal = OverIp(12, MptBody(1));
    shortTotal.pop_back();  // shorter than its IPv4 total length
    std::vector<uint8_t> badIhl = OverIp(12, MptBody(1));
    badIhl[0] = 0x44;
    std::vector<uint8_t> cutSession = OverIp(12, {});
    cutSession.resize(22);
    cutSession[3] = 22;  // total length agrees: the session id itself is cut
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"MPT with V set", OverIp(12, MptBody(1, 0x80))},
        {"MPT with H set", OverIp(12, MptBody(1, 0x10))},
        {"other destination", OverIp(12, MptBody(1), Host(10, 0, 0, 8))},
        {"short of its total length", shortTotal},
        {"IHL 4", badIhl},
        {"UDP to another port", OverUdp(1702, MptBody(1))},
        {"L2TPv3 control message", OverUdp(1701, MptBody(1), 0x80)},
        {"L2TPv3 version 2", OverUdp(1701, MptBody(1), 0x00, 0x02)},
        {"TCP", Ipv4(Host(10, 0, 0, 1), kCmts, 6, MptBody(1))},
        {"cut in the session id", cutSession},
    };
    for (const auto& [name, packet] : cases) {
        Fixture f;
        f.receiver.SetCurrentSession(12);
        EXPECT_FALSE(f.Feed(packet)) << name;
        EXPECT_TRUE(f.pushed.empty()) << name;
        if (std::string(name) != "MPT with V set" && std::string(name) != "MPT with H set") {
            EXPECT_TRUE(f.sink.posts.empty()) << name;
        }
    }
    // V set: rejected, and the only post is the one of the new session.
    Fixture f;
    f.Feed(OverIp(12, MptBody(1, 0x80)));
    ASSERT_EQ(f.sink.posts.size(), 1u);
    EXPECT_EQ(f.sink.posts[0]->text, u"");
}

TEST(DepiReceiver, UdpEncapsulationCollectsNoSessions)
{
    Fixture f;
    EXPECT_TRUE(f.Feed(OverUdp(1701, MptBody(3))));
    EXPECT_EQ(f.pushed, TsPackets(3));
    ASSERT_EQ(f.sink.posts.size(), 1u);
    EXPECT_EQ(f.sink.posts[0]->text, u"DEPI MPT");
    EXPECT_TRUE(f.sink.posts[0]->sessions.empty());
    EXPECT_EQ(f.sink.posts[0]->currentSession, 0u);
}

TEST(DepiReceiver, UnchangedStateIsNotPostedAgainAndShutdownPostsTheEmptyState)
{
    Fixture f;
    for (int i = 0; i < 5; ++i)
        f.Feed(OverIp(12, MptBody(1)));
    EXPECT_EQ(f.sink.posts.size(), 2u);  // the new session, then the MPT form
    // A change to PSP alone is not posted; it rides on the next change.
    f.Feed(OverIp(12, std::vector<uint8_t>(1000, 0)));
    EXPECT_EQ(f.sink.posts.size(), 2u);
    f.receiver.SetOpenFailed(true);
    f.receiver.ReportStatus(false);
    ASSERT_EQ(f.sink.posts.size(), 3u);
    EXPECT_EQ(f.sink.posts[2]->text, u"DEPI Session 12 PSP");
    EXPECT_TRUE(f.sink.posts[2]->openFailed);
    f.receiver.Shutdown();
    ASSERT_EQ(f.sink.posts.size(), 4u);
    EXPECT_EQ(f.sink.posts[3]->text, u"");
    EXPECT_TRUE(f.sink.posts[3]->sessions.empty());
    EXPECT_FALSE(f.sink.posts[3]->openFailed);
}

}  // namespace DepiReceiverTestLocal
