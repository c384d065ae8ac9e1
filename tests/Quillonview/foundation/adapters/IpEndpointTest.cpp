#include "Quillonview/foundation/HostName.h"
#include "Quillonview/foundation/IpEndpoint.h"

#include "NameLookupGuard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace IpEndpointTestLocal {

namespace {

Ipv4Address Ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    return {a, b, c, d};
}

void ExpectDefaults(const IpEndpoint& e)
{
    EXPECT_EQ(e.m_protocol, 0);
    EXPECT_EQ(e.m_address, Ip(0, 0, 0, 0));
    EXPECT_EQ(e.m_port, 1234);
    EXPECT_EQ(e.m_sourceAddress, Ip(0, 0, 0, 0));
    EXPECT_FALSE(e.m_hasSource);
    EXPECT_FALSE(e.m_hasPort);
    EXPECT_EQ(e.m_text, u"");
}

TEST(IpEndpoint, ParsesTheUrlForms)
{
    const struct {
        std::u16string text;
        std::int32_t protocol;
        Ipv4Address address;
        std::uint16_t port;
        bool hasPort;
        bool hasSource;
        Ipv4Address source;
        std::u16string addressText;
    } cases[] = {
        {u"udp://239.1.1.1:1234", 0, Ip(239, 1, 1, 1), 1234, true, false, {}, u"239.1.1.1:1234"},
        {u"RTP://10.0.0.5@239.1.1.1:5000", 1, Ip(239, 1, 1, 1), 5000, true, true, Ip(10, 0, 0, 5),
         u"10.0.0.5@239.1.1.1:5000"},
        {u"depi://192.168.0.10", 4, Ip(192, 168, 0, 10), 0, false, false, {}, u"192.168.0.10"},
        {u"  udp://10.1.2.3:0  ", 0, Ip(10, 1, 2, 3), 0, false, false, {}, u"10.1.2.3"},
        {u"http://127.0.0.1/live/manifest.mpd", 2, Ip(127, 0, 0, 1), 80, true, false, {}, u"127.0.0.1:80"},
        {u"https://127.0.0.1:8443?x=1", 3, Ip(127, 0, 0, 1), 8443, true, false, {}, u"127.0.0.1:8443"},
        {u"udp://localhost:5004", 0, Ip(127, 0, 0, 1), 5004, true, false, {}, u"127.0.0.1:5004"},
        // A source that does not resolve is left out; the parse still succeeds.
        {u"udp://no-such-host.invalid@239.2.2.2:1000", 0, Ip(239, 2, 2, 2), 1000, true, false, {},
         u"239.2.2.2:1000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        IpEndpoint e;
        ASSERT_TRUE(IpEndpoint::Parse(c.text, e));
        EXPECT_EQ(e.m_protocol, c.protocol);
        EXPECT_EQ(e.m_address, c.address);
        EXPECT_EQ(e.m_port, c.port);
        EXPECT_EQ(e.m_hasPort, c.hasPort);
        EXPECT_EQ(e.m_hasSource, c.hasSource);
        EXPECT_EQ(e.m_sourceAddress, c.source);
        EXPECT_EQ(e.GetAddressText(), c.addressText);
        EXPECT_EQ(e.m_text, c.text) << "the text is kept as typed";
        EXPECT_EQ(e.GetUrl(), c.text);
    }
}

TEST(IpEndpoint, RejectsAndLeavesTheDefaults)
{
    for (const std::u16string text : {u"239.1.1.1:1234", u"srt://239.1.1.1:1234", u"   ", u"",
                                      u"udp://", u"udp://:1234", u"udp://239.1.1.1:99999",
                                      u"udp://239.1.1.1:12a", u"://239.1.1.1", u"u p://239.1.1.1",
                                      u"udp://no-such-host.invalid:1234"}) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        IpEndpoint e;
        e.m_protocol = 3;
        e.m_text = u"old";
        EXPECT_FALSE(IpEndpoint::Parse(text, e));
        ExpectDefaults(e);
    }
}

// What is looked up, in order: the address, then the source. A name under "invalid" is never asked
// for, nor the user part of an http or https address, which is the user's name for the server.
TEST(IpEndpoint, LooksUpNoNameThatCannotResolveNorTheUserOfAWebAddress)
{
    const struct {
        std::u16string text;
        bool parsed;
        bool hasSource;
        std::vector<std::string> lookups;
    } cases[] = {
        {u"udp://no-such-host.invalid:1234", false, false, {}},
        {u"udp://CDN.Invalid.:1234", false, false, {}},
        {u"udp://no-such-host.invalid@239.2.2.2:1000", true, false, {"239.2.2.2"}},
        {u"http://user:secret@127.0.0.1/a.mpd", true, false, {"127.0.0.1"}},
        {u"HTTPS://u@127.0.0.1:8443/a.mpd", true, false, {"127.0.0.1"}},
        {u"https://10.0.0.5@127.0.0.1/a.mpd", true, false, {"127.0.0.1"}},
        // A source of a multicast address is looked up, a name as well as a number.
        {u"rtp://localhost@239.1.1.1:5000", true, true, {"239.1.1.1", "localhost"}},
        {u"udp://10.0.0.5@239.1.1.1:5000", true, true, {"239.1.1.1", "10.0.0.5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        ForgetNameLookups();
        IpEndpoint e;
        EXPECT_EQ(IpEndpoint::Parse(c.text, e), c.parsed);
        EXPECT_EQ(e.m_hasSource, c.hasSource);
        EXPECT_EQ(NameLookups(), c.lookups);
    }
}

TEST(HostName, NeverResolvedAreTheNamesUnderInvalid)
{
    const struct {
        const char* name;
        bool never;
    } cases[] = {
        {"invalid", true},     {"no-such-host.invalid", true}, {"CDN.INVALID.", true}, {"a.b.Invalid", true},
        {"invalid.", true},    {"", false},                    {".", false},           {"xinvalid", false},
        {"invalid.example", false}, {"example.invalidx", false}, {"nvalid", false},     {"localhost", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsNeverResolvedHostName(c.name), c.never) << c.name;
}

TEST(IpEndpoint, PrintsFieldsWhenBuiltByHand)
{
    IpEndpoint e;
    e.m_protocol = 7;
    e.m_address = Ip(224, 0, 23, 60);
    e.m_port = 4937;
    e.m_hasPort = true;
    EXPECT_EQ(e.GetUrl(), u"Unknown://224.0.23.60:4937");
    e.m_protocol = IpProtocolRtp;
    e.m_hasSource = true;
    e.m_sourceAddress = Ip(10, 0, 0, 1);
    EXPECT_EQ(e.GetUrl(), u"rtp://10.0.0.1@224.0.23.60:4937");
    e.m_hasPort = false;
    EXPECT_EQ(e.GetAddressPortText(), u"224.0.23.60");
}

TEST(IpEndpoint, EqualityComparesTheSourceNotTheText)
{
    IpEndpoint a, b;
    ASSERT_TRUE(IpEndpoint::Parse(u"udp://239.1.1.1:1234", a));
    ASSERT_TRUE(IpEndpoint::Parse(u" UDP://239.1.1.1:1234 ", b));
    EXPECT_TRUE(a == b);
    const struct {
        const char* name;
        std::u16string text;
    } different[] = {
        {"protocol", u"rtp://239.1.1.1:1234"},
        {"address", u"udp://239.1.1.2:1234"},
        {"port", u"udp://239.1.1.1:1235"},
        {"source", u"udp://10.0.0.1@239.1.1.1:1234"},
    };
    for (const auto& d : different) {
        IpEndpoint other;
        ASSERT_TRUE(IpEndpoint::Parse(d.text, other)) << d.name;
        EXPECT_FALSE(a == other) << d.name;
    }
}

}  // namespace

}  // namespace IpEndpointTestLocal
