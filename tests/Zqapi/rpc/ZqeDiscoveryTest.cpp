// Finding network devices with the discovery Probe: the Probe as written, the answers of a Python
// device written from the message tables (good, malformed and hostile) as read, and the search
// on the wire inside a network namespace of its own (a veth pair with the device on it, and a second pair where nobody answers).

#include "Zqapi/NetNamespaceSupport.h"
#include "PythonPeer.h"

#include "Zqapi/rpc/ZqeDiscovery.h"
#include "Zqapi/rpc/ZqeSoap.h"

#include "soapH.h"
#include "platform/devices/network/SimNetworkDevices.h"
#include "platform/devices/network/SimZqeService.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
// Before the kernel headers, which take its definitions when it comes first.
#include <net/if.h>
#include <linux/if_link.h>
#include <linux/if_tunnel.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if_arp.h>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ZqeDiscoveryTest {
namespace {

using namespace Zqapi;
using namespace ZqeTest;

const std::string kResponder = std::string(QV_SOURCE_DIR) + "/tests/Zqapi/rpc/wsd_responder.py";

std::string ReadFile(const std::string& path)
{
    return QvTest::ReadFileBytes<std::string>(path);
}

// The text of the first element with that qualified name, or "(none)".
std::string ElementText(const std::string& xml, const std::string& name)
{
    const std::size_t open = xml.find("<" + name);
    if (open == std::string::npos) return "(none)";
    const std::size_t begin = xml.find('>', open) + 1;
    const std::size_t end = xml.find("</" + name + ">", begin);
    return end == std::string::npos ? "(none)" : xml.substr(begin, end - begin);
}

TEST(DiscoveryProbe, MessageIdentifiers)
{
    EXPECT_EQ(ZqeProbeMessageId(0x5f5e1000u, 0x00120034u, 208), "5f5e1000-0034-0012d0");
    EXPECT_EQ(ZqeProbeMessageId(0x5f5e1000u, 0x00120034u, 209), "5f5e1000-0034-0012d1");
    EXPECT_EQ(ZqeProbeMessageId(0xffffffffu, 0xfffffffeu, 255), "ffffffff-fffe-ffffff");
    // From 256 on the counter takes one more digit.
    EXPECT_EQ(ZqeProbeMessageId(1, 2, 256), "00000001-0002-0000100");
}

TEST(DiscoveryProbe, TheEnvelopeCarriesTheAddressingHeaderAndOneProbeType)
{
    const std::string probe = ZqeProbeEnvelope("5f5e1000-0034-0012d0");
    ASSERT_FALSE(probe.empty());
    EXPECT_NE(probe.find("xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""), std::string::npos);
    EXPECT_NE(probe.find("xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""), std::string::npos);
    EXPECT_NE(probe.find("xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""), std::string::npos);
    EXPECT_NE(probe.find("xmlns:Zqapi=\"http://www.morvik.example/ws/v1/zqapi\""), std::string::npos);
    EXPECT_EQ(ElementText(probe, "wsa:MessageID"), "5f5e1000-0034-0012d0");
    EXPECT_EQ(ElementText(probe, "wsa:Address"), "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous");
    // The reply address alone, no empty reference properties or parameters.
    EXPECT_EQ(ElementText(probe, "wsa:ReplyTo"),
              "<wsa:Address>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:Address>");
    EXPECT_EQ(ElementText(probe, "wsa:To"), "urn:schemas-xmlsoap-org:ws:2005:04:discovery");
    EXPECT_EQ(ElementText(probe, "wsa:Action"), "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe");
    EXPECT_EQ(ElementText(probe, "wsd:Probe"), "<wsd:ProbeType><wsd:Types>Zqapi:ZQE</wsd:Types></wsd:ProbeType>");
    for (const char* absent : {"wsa:RelatesTo", "wsa:From", "wsa:FaultTo", "wsd:Scopes"})
        EXPECT_EQ(probe.find(std::string("<") + absent), std::string::npos) << absent;
    // The four blocks in order, each marked.
    std::size_t at = probe.find("<SOAP-ENV:Header>");
    ASSERT_NE(at, std::string::npos);
    for (const char* block : {"wsa:MessageID", "wsa:ReplyTo", "wsa:To", "wsa:Action"}) {
        const std::size_t next = probe.find(std::string("<") + block + " ", at);
        ASSERT_NE(next, std::string::npos) << block;
        const std::size_t tagEnd = probe.find('>', next);
        EXPECT_NE(probe.substr(next, tagEnd - next).find("SOAP-ENV:mustUnderstand=\"true\""), std::string::npos) << block;
        at = next;
    }
}

// The discovery types that nothing writes or reads by itself are known to the readers' dispatch
// by their element or type names, with their enumerations' values.
TEST(DiscoverySchema, TheDispatchKnowsEveryDiscoveryType)
{
    const std::string ns = " xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
                           " xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""
                           " xmlns:Zqapi=\"http://www.morvik.example/ws/v1/zqapi\""
                           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
    const std::string epr = "<wsa:EndpointReference><wsa:Address>urn:uuid:1</wsa:Address></wsa:EndpointReference>";
    const std::string info = "<Zqapi:DeviceInfoShort><Serial>7</Serial></Zqapi:DeviceInfoShort>";
    const std::string match = "<wsd:ProbeMatch>" + epr + "<wsd:MetadataVersion>1</wsd:MetadataVersion>" + info + "</wsd:ProbeMatch>";
    const struct {
        const char* name;
        std::string xml;
        int type;
    } cases[] = {
        {"Hello", "<wsd:Hello" + ns + "><wsd:HelloType>" + epr + "<wsd:MetadataVersion>2</wsd:MetadataVersion>" + info +
                      "</wsd:HelloType></wsd:Hello>",
         SOAP_TYPE__wsd__Hello},
        {"Bye", "<wsd:Bye" + ns + "><wsd:ByeType>" + epr + info + "</wsd:ByeType></wsd:Bye>", SOAP_TYPE__wsd__Bye},
        {"ProbeMatchesType", "<m" + ns + " xsi:type=\"wsd:ProbeMatchesType\">" + match + match + "</m>",
         SOAP_TYPE_wsd__ProbeMatchesType},
        {"ResolveType", "<r" + ns + " xsi:type=\"wsd:ResolveType\">" + epr + "</r>", SOAP_TYPE_wsd__ResolveType},
        {"ResolveMatchesType", "<r" + ns + " xsi:type=\"wsd:ResolveMatchesType\"/>", SOAP_TYPE_wsd__ResolveMatchesType},
        {"AppSequenceType", "<a" + ns + " xsi:type=\"wsd:AppSequenceType\" InstanceId=\"3\" MessageNumber=\"4\"/>",
         SOAP_TYPE_wsd__AppSequenceType},
        {"RelationshipTypeValues", "<wsa:RelationshipTypeValues" + ns + ">wsa:Reply</wsa:RelationshipTypeValues>",
         SOAP_TYPE_wsa__RelationshipTypeValues},
        {"FaultSubcodeValues", "<wsa:FaultSubcodeValues" + ns + ">wsa:EndpointUnavailable</wsa:FaultSubcodeValues>",
         SOAP_TYPE_wsa__FaultSubcodeValues},
        {"FaultCodeType", "<wsd:FaultCodeType" + ns + ">wsd:MatchingRuleNotSupported</wsd:FaultCodeType>",
         SOAP_TYPE_wsd__FaultCodeType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        soap* ctx = ZqeNewSoap(ZqeService::Discovery);
        ASSERT_NE(ctx, nullptr);
        std::istringstream in(c.xml);
        ctx->is = &in;
        int type = 0;
        ASSERT_EQ(soap_begin_recv(ctx), SOAP_OK);
        void* object = soap_getelement(ctx, nullptr, &type);
        EXPECT_NE(object, nullptr) << ctx->error;
        EXPECT_EQ(type, c.type);
        if (object != nullptr && type == SOAP_TYPE_wsd__ProbeMatchesType) {
            EXPECT_EQ(static_cast<wsd__ProbeMatchesType*>(object)->__sizeProbeMatch, 2);
        }
        if (object != nullptr && type == SOAP_TYPE_wsa__FaultSubcodeValues) {
            EXPECT_EQ(*static_cast<wsa__FaultSubcodeValues*>(object), wsa__EndpointUnavailable);
        }
        if (object != nullptr && type == SOAP_TYPE_wsd__AppSequenceType) {
            EXPECT_EQ(static_cast<wsd__AppSequenceType*>(object)->InstanceId, 3u);
            EXPECT_EQ(static_cast<wsd__AppSequenceType*>(object)->MessageNumber, 4u);
        }
        ctx->is = nullptr;
        ZqeFreeSoap(ctx);
    }
}

// An enumeration's value is its name, a qualified name compared by namespace whatever the prefix;
// other text is a decimal number within the enumeration (in either mode: the type holds no other
// value); the empty text is no number (the type error, 4).
TEST(DiscoverySchema, EnumerationValuesByNameOrNumber)
{
    const struct {
        const char* text;
        int lenientStatus, strictStatus;
        int value;
    } cases[] = {
        {"wsa:ActionNotSupported", SOAP_OK, SOAP_OK, wsa__ActionNotSupported},
        {"a:DestinationUnreachable", SOAP_OK, SOAP_OK, wsa__DestinationUnreachable},  // another prefix, same namespace
        {"1", SOAP_OK, SOAP_OK, 1},
        {"4", SOAP_OK, SOAP_OK, 4},
        {"5", SOAP_TYPE, SOAP_TYPE, 0},
        {"-1", SOAP_TYPE, SOAP_TYPE, 0},
        {"", SOAP_TYPE, SOAP_TYPE, 0},
        {"wsa:Unheard", SOAP_TYPE, SOAP_TYPE, 0},
    };
    for (const auto& c : cases) {
        for (const bool strict : {false, true}) {
            SCOPED_TRACE(std::string(c.text) + (strict ? " strict" : " lenient"));
            ZqeSoapLimits limits;
            limits.m_Strict = strict;
            soap* ctx = ZqeNewSoap(ZqeService::Discovery, limits);
            ASSERT_NE(ctx, nullptr);
            std::istringstream in(std::string("<a:FaultSubcodeValues xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
                                              " xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">") +
                                  c.text + "</a:FaultSubcodeValues>");
            ctx->is = &in;
            ASSERT_EQ(soap_begin_recv(ctx), SOAP_OK);
            wsa__FaultSubcodeValues value{};
            const bool read = soap_in_wsa__FaultSubcodeValues(ctx, "wsa:FaultSubcodeValues", &value, nullptr) != nullptr;
            const int status = read ? SOAP_OK : ctx->error;
            EXPECT_EQ(status, strict ? c.strictStatus : c.lenientStatus);
            if (read) {
                EXPECT_EQ(int(value), c.value);
            }
            ctx->is = nullptr;
            ZqeFreeSoap(ctx);
        }
    }
    soap* ctx = ZqeNewSoap(ZqeService::Discovery);
    ASSERT_NE(ctx, nullptr);
    EXPECT_STREQ(soap_wsa__FaultSubcodeValues2s(ctx, wsa__EndpointUnavailable), "wsa:EndpointUnavailable");
    EXPECT_STREQ(soap_wsa__FaultSubcodeValues2s(ctx, wsa__InvalidMessageInformationHeader),
                 "wsa:InvalidMessageInformationHeader");
    ZqeFreeSoap(ctx);
}

TEST(DiscoveryProbe, XAddrsForms)
{
    struct Case {
        const char* text;
        bool ok;
        std::uint8_t ip[4];
        std::int32_t port;
    };
    const Case cases[] = {
        {"http://192.168.1.20:8000", true, {192, 168, 1, 20}, 8000},
        {"http://127.77.0.3:8000/", true, {127, 77, 0, 3}, 8000},
        {"http://10.0.0.1:80/ws http://10.0.0.2:80/", true, {10, 0, 0, 1}, 80},
        {"  http://1.2.3.4:65535", true, {1, 2, 3, 4}, 65535},
        {"http://192.168.1.256:8000", false, {}, 0},
        {"http://device.local:8000/", false, {}, 0},
        {"http://[fe80::1]:8000/", false, {}, 0},
        {"http://1.2.3:8000", false, {}, 0},
        {"http://1.2.3.4", false, {}, 0},
        {"http://1.2.3.4:70000", false, {}, 0},
        {"http://1.2.3.4:0", false, {}, 0},
        {"http://1.2.3.4:8000x", false, {}, 0},
        {"https://1.2.3.4:8000", false, {}, 0},
        {"", false, {}, 0},
        {"http://99999999999999999999.1.1.1:1", false, {}, 0},
    };
    for (const Case& c : cases) {
        std::uint8_t ip[4] = {9, 9, 9, 9};
        std::int32_t port = -1;
        EXPECT_EQ(ZqeParseXAddrs(c.text, ip, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(std::memcmp(ip, c.ip, 4), 0) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
    std::uint8_t ip[4];
    std::int32_t port;
    EXPECT_FALSE(ZqeParseXAddrs(nullptr, ip, port));
}

// The Python device's answers to one message identifier, read one by one.
class DiscoveryAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("python3 -c 'import xml.etree.ElementTree' >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "python3 is not available";
        m_dir = TempDir();
    }
    void TearDown() override
    {
        if (!m_dir.empty()) std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    std::vector<std::string> Answers(const std::string& json, const std::string& id)
    {
        std::ofstream(m_dir + "/answers.json") << json;
        PythonPeer peer({kResponder, "--answers", m_dir + "/answers.json", "--log", m_dir, "--print", id});
        EXPECT_TRUE(peer.Wait());
        std::vector<std::string> out;
        for (int n = 0;; ++n) {
            std::ifstream in(m_dir + "/answer-" + std::to_string(n) + ".xml");
            if (!in) break;
            out.push_back(std::string(std::istreambuf_iterator<char>(in), {}));
        }
        return out;
    }
    std::string m_dir;
};

TEST_F(DiscoveryAnswers, WhatCountsAndWhatIsTaken)
{
    struct Case {
        const char* name;
        const char* json;
        bool taken;
    };
    const Case cases[] = {
        {"good", R"({"serial": 3150000123, "type": 3150, "fw": 5, "variant": 2, "opmode": 1,
                     "mac": 1099511627776, "ip": 5, "port": 1,
                     "xaddrs": "http://192.168.1.20:8000"})", true},
        {"an undeclared element in ProbeMatch is kept as raw XML", R"({"extra_in_match": true})", true},
        {"an undeclared element in DeviceInfoShort", R"({"extra_in_info": true})", false},
        {"two ProbeMatch", R"({"two_matches": true})", false},
        {"no EndpointReference", R"({"no_epr": true})", false},
        {"no XAddrs", R"({"xaddrs": null})", false},
        {"XAddrs with a name", R"({"xaddrs": "http://zqe.local:8000/"})", false},
        {"XAddrs with IPv6", R"({"xaddrs": "http://[fe80::1]:8000/"})", false},
        {"XAddrs with an octet above 255", R"({"xaddrs": "http://10.0.0.300:8000/"})", false},
        {"RelatesTo another Probe", R"({"relates": "other"})", false},
        {"no RelatesTo", R"({"relates": "none"})", false},
        {"not XML", R"({"raw": "\u0000\u0001 garbage <<<"})", false},
        {"HTML", R"({"raw": "<html><body>hello</body></html>"})", false},
        {"SOAP 1.1", R"({"raw": "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body/></e:Envelope>"})", false},
        {"a deep nest", R"({"raw": "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>)"
                        R"(<a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a>"})",
         false},
    };
    const std::string id = "5f5e1000-0034-0012d0";
    std::string json = "[";
    for (const Case& c : cases) json += std::string(json.size() > 1 ? "," : "") + c.json;
    json += "]";
    const auto answers = Answers(json, id);
    ASSERT_EQ(answers.size(), std::size(cases));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        ZqeDeviceInfo info;
        info.m_Serial = -7;
        EXPECT_EQ(ZqeReadProbeMatch(answers[i], id, info), cases[i].taken) << cases[i].name;
    }
    ZqeDeviceInfo info;
    ASSERT_TRUE(ZqeReadProbeMatch(answers[0], id, info));
    EXPECT_EQ(info.m_Serial, 3150000123LL);
    EXPECT_EQ(info.m_TypeNumber, 3150);
    EXPECT_EQ(info.m_FirmwareVersion, 5);
    EXPECT_EQ(info.m_FirmwareVariant, 2);
    EXPECT_EQ(info.m_OpMode, 1);
    // The address and port come from XAddrs, not from the record's own Ip and Port.
    const std::uint8_t ip[4] = {192, 168, 1, 20};
    EXPECT_EQ(std::memcmp(info.m_Ip, ip, 4), 0);
    EXPECT_EQ(info.m_Port, 8000);
    const std::uint8_t mac[6] = {1, 0, 0, 0, 0, 0};  // 2^40
    EXPECT_EQ(std::memcmp(info.m_Mac, mac, 6), 0);
    EXPECT_EQ(info.m_Reserved[0], 0);
    EXPECT_EQ(info.m_Reserved[1], 0);
}

TEST_F(DiscoveryAnswers, MacBits)
{
    // The last: bits 63 to 48 set above the same 48 bits as the one before it.
    const auto answers = Answers(
        R"([{"mac": 1}, {"mac": 18446744073709551615}, {"mac": 20014547599361}, {"mac": 9223110576425664513}])", "x-d0");
    ASSERT_EQ(answers.size(), 4u);
    const std::uint8_t expected[4][6] = {
        {0, 0, 0, 0, 0, 1}, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, {0x12, 0x34, 0, 0, 0, 1}, {0x12, 0x34, 0, 0, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        ZqeDeviceInfo info;
        if (i == 1) {
            // Above 2^63 the value is no xsd:long: the answer is refused, not cut.
            EXPECT_FALSE(ZqeReadProbeMatch(answers[1], "x-d0", info));
            continue;
        }
        ASSERT_TRUE(ZqeReadProbeMatch(answers[static_cast<std::size_t>(i)], "x-d0", info)) << i;
        EXPECT_EQ(std::memcmp(info.m_Mac, expected[i], 6), 0) << i;
    }
}

// ---- On the wire, in a namespace of our own ----

struct WireResult {
    std::vector<ZqeDeviceInfo> devices;
    std::vector<std::string> probes;  // message identifiers the responder logged
    std::size_t probeFiles = 0;       // every Probe the responder logged
    bool listed = true;               // the host's adapters could be listed
    double seconds = 0;
};

// serviceVersion >= 0: the network-device service runs with that list version and one entry, and
// the enumeration (service first) runs instead of the plain search. adapters 0: the search takes
// the namespace's own adapters, zd0 with extraAddresses more addresses than its first.
WireResult RunOnWire(const std::string& dir, const std::string& answersJson, int adapters, int capacity,
                     std::string& skip, int deadlineMs = 0, int serviceVersion = -1, ZqeListSource* source = nullptr,
                     int serviceCount = -1, int silenceMs = 1000, int extraAddresses = 0)
{
    WireResult result;
    std::string inside;
    skip = ZqapiNetTest::InNamespace(
        [&] {
            using ZqapiNetTest::Shell;
            if (!Shell("ip addr add 10.77.0.1/24 dev zd0") || !Shell("ip addr add 10.77.0.2/24 dev zd1") ||
                !Shell("ip link add zs0 type veth peer name zs1") || !Shell("ip addr add 10.78.0.1/24 dev zs0") ||
                !Shell("ip link set zs0 up") || !Shell("ip link set zs1 up") || !Shell("ip link set lo up")) {
                inside = "cannot set up the addresses";
                return;
            }
            for (int i = 1; i <= extraAddresses; ++i) {
                if (!Shell("ip addr add 10.77.1." + std::to_string(i) + "/24 dev zd0")) {
                    inside = "cannot add the extra addresses";
                    return;
                }
            }
            std::ofstream(dir + "/answers.json") << answersJson;
            std::remove((dir + "/ready").c_str());
            PythonPeer responder({kResponder, "--addrs", "10.77.0.1,10.77.0.2", "--answers", dir + "/answers.json",
                                  "--log", dir, "--ready", dir + "/ready"});
            if (WaitForFile(dir + "/ready").empty()) {
                inside = "the responder did not start";
                return;
            }
            ZqeDiscoveryOptions options;
            const std::array<std::uint8_t, 4> all[3] = {{10, 77, 0, 1}, {10, 78, 0, 1}, {10, 77, 0, 2}};
            for (int i = 0; i < adapters; ++i) options.m_Adapters.push_back(all[i]);
            options.m_DeadlineMs = deadlineMs;
            options.m_ReceiveTimeoutMs = silenceMs;
            options.m_Seconds = [] { return 0x5f5e1000u; };
            options.m_TickMs = [] { return 0x00120034u; };
            std::vector<ZqeDeviceInfo> out(static_cast<std::size_t>(capacity));
            std::unique_ptr<Platform::Devices::SimZqeService> service;
            if (serviceVersion >= 0) {
                setenv("ZQAPI_PIPE_DIR", (dir + "/rt").c_str(), 1);
                Platform::Devices::SimZqeListConfig config;
                config.m_Version = serviceVersion;
                config.m_Count = serviceCount;
                config.m_Entries.resize(1);
                config.m_Entries[0].m_Serial = 3100000777LL;
                service = std::make_unique<Platform::Devices::SimZqeService>(config);
                std::string error;
                if (!service->Start(error)) {
                    inside = error;
                    return;
                }
            }
            const auto start = std::chrono::steady_clock::now();
            const int n = serviceVersion >= 0 ? ZqeEnumerateDevices(out.data(), capacity, false, source, options)
                                              : ZqeDiscoverDevices(out.data(), capacity, options, &result.listed);
            service.reset();
            if (serviceVersion >= 0) unsetenv("ZQAPI_PIPE_DIR");
            result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            out.resize(static_cast<std::size_t>(n));
            result.devices = out;
            for (const char* id : {"5f5e1000-0034-0012d0", "5f5e1000-0034-0012d1", "5f5e1000-0034-0012d2"})
                if (!ReadFile(dir + "/probe-" + id + ".xml").empty()) result.probes.push_back(id);
            for (unsigned id = 0xd0; id <= 0xff; ++id) {
                char name[40];
                std::snprintf(name, sizeof name, "/probe-5f5e1000-0034-0012%02x.xml", id);
                if (!ReadFile(dir + name).empty()) ++result.probeFiles;
            }
        },
        "zd0", "zd1");
    if (skip.empty()) skip = inside;
    return result;
}

class DiscoveryOnWire : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("python3 -c 'import socket' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not available";
        m_dir = TempDir();
    }
    void TearDown() override
    {
        if (!m_dir.empty()) std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    std::string m_dir;
};

TEST_F(DiscoveryOnWire, OneProbePerAdapterDuplicatesRemovedAndASecondPerSilentAdapter)
{
    // Two devices, one of them sharing the other's IPv4 address with another MAC, and hostile
    // answers between them; three adapters, the middle one silent.
    const std::string answers = R"([
        {"serial": 1, "mac": 17, "xaddrs": "http://10.77.0.101:8000/"},
        {"raw": "not a message"},
        {"serial": 2, "relates": "other", "xaddrs": "http://10.77.0.150:8000/"},
        {"serial": 3, "mac": 18, "xaddrs": "http://10.77.0.101:8000/"},
        {"serial": 4, "xaddrs": "http://10.77.0.999:8000/"}
    ])";
    std::string skip;
    const WireResult r = RunOnWire(m_dir, answers, 3, 16, skip);
    if (!skip.empty()) GTEST_SKIP() << skip;
    // The Probes of the two adapters with a responder, numbered in the order sent (d1 went out
    // of the silent adapter).
    EXPECT_EQ(r.probes, (std::vector<std::string>{"5f5e1000-0034-0012d0", "5f5e1000-0034-0012d2"}));
    const std::string probe = ReadFile(m_dir + "/probe-5f5e1000-0034-0012d0.xml");
    EXPECT_EQ(ElementText(probe, "wsd:Types"), "Zqapi:ZQE");
    // Serials 1 and 3 once each although both adapters got them.
    ASSERT_EQ(r.devices.size(), 2u);
    EXPECT_EQ(r.devices[0].m_Serial, 1);
    EXPECT_EQ(r.devices[1].m_Serial, 3);
    // About a second of silence per adapter, three adapters.
    EXPECT_GE(r.seconds, 2.5);
    EXPECT_LT(r.seconds, 10.0);
}

TEST_F(DiscoveryOnWire, TheCallersRoomEndsTheSearch)
{
    std::string skip;
    // A silence of 30 s would end the adapter otherwise.
    const WireResult r =
        RunOnWire(m_dir, R"([{"serial": 1}, {"serial": 2}, {"serial": 3}])", 1, 2, skip, 0, -1, nullptr, -1, 30000);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_EQ(r.devices.size(), 2u);
    EXPECT_EQ(r.devices[0].m_Serial, 1);
    EXPECT_EQ(r.devices[1].m_Serial, 2);
    EXPECT_LT(r.seconds, 10.0);  // no silence waited for
}

// The adapters are listed for at most as many as the caller has room for devices (zd0 alone has
// 41 addresses, the namespace 43): with room for 8 there is no list and no Probe at all; with
// room for 64 every address is probed, one Probe each, and what answers there is found.
TEST_F(DiscoveryOnWire, MoreAdaptersThanItsRoomGiveNoList)
{
    std::string skip;
    WireResult r = RunOnWire(m_dir, R"([{"serial": 7}])", 0, 8, skip, 60000, -1, nullptr, -1, 100, 40);
    if (!skip.empty()) GTEST_SKIP() << skip;
    EXPECT_FALSE(r.listed);
    EXPECT_TRUE(r.devices.empty());
    EXPECT_EQ(r.probeFiles, 0u);
    // Nor can the service's list be read (another version): the enumeration has no list at all.
    ZqeListSource source = ZqeListSource::Discovery;
    r = RunOnWire(m_dir, R"([{"serial": 7}])", 0, 8, skip, 60000, 2, &source, -1, 100, 40);
    if (!skip.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(source, ZqeListSource::None);
    EXPECT_TRUE(r.devices.empty());
    EXPECT_EQ(r.probeFiles, 0u);

    r = RunOnWire(m_dir, R"([{"serial": 7}])", 0, 64, skip, 60000, -1, nullptr, -1, 100, 40);
    if (!skip.empty()) GTEST_SKIP() << skip;
    EXPECT_TRUE(r.listed);
    ASSERT_EQ(r.devices.size(), 1u);
    EXPECT_EQ(r.devices[0].m_Serial, 7);
    // Every address is probed: at least the 41 Probes of zd0's addresses reach the responder.
    EXPECT_GE(r.probeFiles, 41u);
    EXPECT_LT(r.seconds, 30.0);
}

TEST_F(DiscoveryOnWire, AnEndlessStreamOfAnswersEndsAtTheDeadline)
{
    // A device that answers and then sends junk every 100 ms for ever: the silence that would
    // end the adapter never comes.
    std::string skip;
    const WireResult r = RunOnWire(m_dir, R"([{"serial": 9}, {"raw": "<x/>", "flood_ms": 100}])", 1, 4, skip, 2000);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_EQ(r.devices.size(), 1u);
    EXPECT_EQ(r.devices[0].m_Serial, 9);
    EXPECT_GE(r.seconds, 1.9);
    EXPECT_LT(r.seconds, 10.0);
}

TEST_F(DiscoveryOnWire, TheServicesListFirstAndTheProbeOnlyWhenItCannotBeOpened)
{
    struct Case {
        const char* name;
        int version;
        int count;
        ZqeListSource source;
        std::int64_t serial;  // of the one device found; 0: none found
        bool probed;
    };
    const Case cases[] = {
        {"the service's list", 1, -1, ZqeListSource::Service, 3100000777LL, false},
        {"an empty list is the whole answer", 1, 0, ZqeListSource::Service, 0, false},
        {"a list of another version", 2, -1, ZqeListSource::Discovery, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string skip;
        ZqeListSource source = c.source == ZqeListSource::Service ? ZqeListSource::Discovery : ZqeListSource::Service;
        const WireResult r = RunOnWire(m_dir, R"([{"serial": 5}])", 1, 4, skip, 0, c.version, &source, c.count);
        if (!skip.empty()) GTEST_SKIP() << skip;
        EXPECT_EQ(source, c.source);
        ASSERT_EQ(r.devices.size(), c.serial != 0 ? 1u : 0u);
        if (c.serial != 0) {
            EXPECT_EQ(r.devices[0].m_Serial, c.serial);
        }
        EXPECT_EQ(!r.probes.empty(), c.probed);
        std::system(("rm -f '" + m_dir + "'/probe-*").c_str());
    }
}

// The simulated network devices answer the Probe themselves: the finder gets their loopback
// addresses from XAddrs.
TEST(DiscoverySimulated, TheCataloguesDevicesAnswer)
{
    std::vector<ZqeDeviceInfo> found;
    int probes = 0;
    std::string inside;
    const std::string skip = ZqapiNetTest::InNamespace(
        [&] {
            using ZqapiNetTest::Shell;
            if (!Shell("ip addr add 10.77.0.1/24 dev zd0") || !Shell("ip addr add 10.77.0.2/24 dev zd1") ||
                !Shell("ip link set lo up")) {
                inside = "cannot set up the addresses";
                return;
            }
            Platform::Devices::SimCatalogue catalogue;
            std::string error;
            if (!Platform::Devices::ParseSimCatalogue(
                    "<catalogue><device family=\"network\" host=\"51\" type=\"3137\" serial=\"3137000051\" "
                    "firmware=\"5\"><port mac=\"00:14:f4:00:00:33\"/></device><device family=\"network\" host=\"52\" "
                    "type=\"3160\" serial=\"3160000052\"><port/></device></catalogue>",
                    catalogue, error) ||
                !Platform::Devices::SimNetworkDevices::Instance().Install(catalogue, error) ||
                !Platform::Devices::SimNetworkDevices::Instance().StartDiscoveryResponder({}, error)) {
                inside = error;
                Platform::Devices::SimNetworkDevices::Instance().Clear();
                return;
            }
            ZqeDiscoveryOptions options;
            options.m_Adapters = {{10, 77, 0, 1}};
            // The responder counts for the whole process: only the Probes of this search.
            const int before = Platform::Devices::SimNetworkDevices::Instance().DiscoveryProbes();
            found.resize(8);
            found.resize(static_cast<std::size_t>(ZqeDiscoverDevices(found.data(), 8, options)));
            probes = Platform::Devices::SimNetworkDevices::Instance().DiscoveryProbes() - before;
            Platform::Devices::SimNetworkDevices::Instance().Clear();
        },
        "zd0", "zd1");
    if (!skip.empty() || !inside.empty()) GTEST_SKIP() << skip << inside;
    EXPECT_EQ(probes, 1);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].m_Serial, 3137000051LL);
    EXPECT_EQ(found[0].m_TypeNumber, 3137);
    EXPECT_EQ(found[0].m_FirmwareVersion, 5);
    const std::uint8_t ip0[4] = {127, 77, 0, 51};
    const std::uint8_t mac0[6] = {0x00, 0x14, 0xf4, 0x00, 0x00, 0x33};
    EXPECT_EQ(std::memcmp(found[0].m_Ip, ip0, 4), 0);
    EXPECT_EQ(std::memcmp(found[0].m_Mac, mac0, 6), 0);
    EXPECT_EQ(found[0].m_Port, 8000);
    EXPECT_EQ(found[1].m_Serial, 3160000052LL);
    EXPECT_EQ(found[1].m_Ip[3], 52);
}

// One attribute of a netlink message as the kernel lays it out: length, type, payload, padding to
// four bytes.
std::vector<std::uint8_t> Attribute(std::uint16_t type, const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> out(RTA_LENGTH(payload.size()));
    rtattr a{};
    a.rta_len = static_cast<unsigned short>(out.size());
    a.rta_type = type;
    std::memcpy(out.data(), &a, sizeof a);
    std::copy(payload.begin(), payload.end(), out.begin() + RTA_LENGTH(0));
    out.resize(RTA_ALIGN(out.size()), 0);
    return out;
}

std::vector<std::uint8_t> Joined(const std::vector<std::vector<std::uint8_t>>& parts)
{
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<std::uint8_t> Text(const std::string& s) { return std::vector<std::uint8_t>(s.c_str(), s.c_str() + s.size() + 1); }

std::vector<std::uint8_t> Ip4(const char* text)
{
    std::vector<std::uint8_t> out(4);
    inet_pton(AF_INET, text, out.data());
    return out;
}

std::vector<std::uint8_t> Ip6(const char* text)
{
    std::vector<std::uint8_t> out(16);
    inet_pton(AF_INET6, text, out.data());
    return out;
}

// An RTM_NEWLINK message of a link dump: the link's type and flags, its name, and (with a kind)
// its link information, the kind's own attributes as `data`.
std::vector<std::uint8_t> LinkMessage(const std::string& name, unsigned short type, unsigned flags,
                                      const std::string& kind, const std::vector<std::uint8_t>& data = {})
{
    std::vector<std::vector<std::uint8_t>> attributes = {Attribute(IFLA_IFNAME, Text(name))};
    if (!kind.empty()) {
        std::vector<std::vector<std::uint8_t>> info = {Attribute(IFLA_INFO_KIND, Text(kind))};
        if (!data.empty()) info.push_back(Attribute(IFLA_INFO_DATA, data));
        attributes.push_back(Attribute(IFLA_LINKINFO, Joined(info)));
    }
    const std::vector<std::uint8_t> body = Joined(attributes);
    std::vector<std::uint8_t> out(NLMSG_SPACE(sizeof(ifinfomsg)) + body.size());
    nlmsghdr h{};
    h.nlmsg_len = static_cast<std::uint32_t>(out.size());
    h.nlmsg_type = RTM_NEWLINK;
    h.nlmsg_flags = NLM_F_MULTI;
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    info.ifi_type = type;
    info.ifi_flags = flags;
    std::memcpy(out.data(), &h, sizeof h);
    std::memcpy(out.data() + NLMSG_LENGTH(0), &info, sizeof info);
    std::copy(body.begin(), body.end(), out.begin() + NLMSG_SPACE(sizeof(ifinfomsg)));
    return out;
}

// What a GRE-family link reports of its endpoints (with the link and keys before them, as the
// kernel writes them).
std::vector<std::uint8_t> GreData(const std::vector<std::uint8_t>& local, const std::vector<std::uint8_t>& remote)
{
    return Joined({Attribute(IFLA_GRE_LINK, {0, 0, 0, 0}), Attribute(IFLA_GRE_IKEY, {0, 0, 0, 0}),
                   Attribute(IFLA_GRE_OKEY, {0, 0, 0, 0}), Attribute(IFLA_GRE_LOCAL, local),
                   Attribute(IFLA_GRE_REMOTE, remote), Attribute(IFLA_GRE_TTL, {0})});
}

std::vector<std::uint8_t> IpTunnelData(const std::vector<std::uint8_t>& local, const std::vector<std::uint8_t>& remote)
{
    return Joined({Attribute(IFLA_IPTUN_LINK, {0, 0, 0, 0}), Attribute(IFLA_IPTUN_LOCAL, local),
                   Attribute(IFLA_IPTUN_REMOTE, remote), Attribute(IFLA_IPTUN_TTL, {64})});
}

std::vector<std::uint8_t> VtiData(const std::vector<std::uint8_t>& local, const std::vector<std::uint8_t>& remote)
{
    return Joined({Attribute(IFLA_VTI_LINK, {0, 0, 0, 0}), Attribute(IFLA_VTI_LOCAL, local),
                   Attribute(IFLA_VTI_REMOTE, remote)});
}

// The rule for each link, on the messages a link dump carries: the loopback and the links that
// stay within the namespace pass, and so do IP tunnels without a remote address (the kernel's
// fallback tunnels, which every new namespace holds once their module is loaded); a physical
// adapter, a link stacked on one, a configured tunnel with a remote address or a kind not known
// to stay inside reaches out, and is named.
TEST(DiscoverySimulated, EachLinkIsJudgedByItsKindAndATunnelByItsRemoteAddress)
{
    const unsigned ether = IFF_BROADCAST | IFF_MULTICAST;
    constexpr unsigned short kIp6Gre = 823;  // the kernel's ARPHRD_IP6GRE, which the C library's header lacks
    const auto any4 = Ip4("0.0.0.0"), any6 = Ip6("::");
    struct Case {
        const char* what;
        std::vector<std::uint8_t> message;
        bool inside;
    };
    const Case cases[] = {
        {"the loopback", LinkMessage("lo", ARPHRD_LOOPBACK, IFF_LOOPBACK | IFF_UP, ""), true},
        {"a physical adapter", LinkMessage("eth0", ARPHRD_ETHER, ether | IFF_UP, ""), false},
        {"a veth end", LinkMessage("zd0", ARPHRD_ETHER, ether, "veth"), true},
        {"a dummy", LinkMessage("zq2", ARPHRD_ETHER, ether, "dummy"), true},
        {"a bridge", LinkMessage("zqb", ARPHRD_ETHER, ether, "bridge"), true},
        {"a VLAN", LinkMessage("eth0.5", ARPHRD_ETHER, ether, "vlan"), false},
        {"a macvlan", LinkMessage("zqm", ARPHRD_ETHER, ether, "macvlan"), false},
        {"a VXLAN", LinkMessage("zqx", ARPHRD_ETHER, ether, "vxlan"), false},
        // The fallback tunnels, as a namespace holds them.
        {"gre0", LinkMessage("gre0", ARPHRD_IPGRE, IFF_NOARP, "gre", GreData(any4, any4)), true},
        {"gretap0", LinkMessage("gretap0", ARPHRD_ETHER, ether, "gretap", GreData(any4, any4)), true},
        {"erspan0", LinkMessage("erspan0", ARPHRD_ETHER, ether, "erspan", GreData(any4, any4)), true},
        {"ip6gre0", LinkMessage("ip6gre0", kIp6Gre, IFF_NOARP, "ip6gre", GreData(any6, any6)), true},
        {"ip6gretap0", LinkMessage("ip6gretap0", ARPHRD_ETHER, ether, "ip6gretap", GreData(any6, any6)), true},
        {"an ip6erspan tunnel without a remote address",
         LinkMessage("ip6erspan0", ARPHRD_ETHER, ether, "ip6erspan", GreData(any6, any6)), true},
        {"tunl0", LinkMessage("tunl0", ARPHRD_TUNNEL, IFF_NOARP, "ipip", IpTunnelData(any4, any4)), true},
        {"sit0", LinkMessage("sit0", ARPHRD_SIT, IFF_NOARP, "sit", IpTunnelData(any4, any4)), true},
        {"ip6tnl0", LinkMessage("ip6tnl0", ARPHRD_TUNNEL6, IFF_NOARP, "ip6tnl", IpTunnelData(any6, any6)), true},
        {"ip_vti0", LinkMessage("ip_vti0", ARPHRD_TUNNEL, IFF_NOARP, "vti", VtiData(any4, any4)), true},
        {"ip6_vti0", LinkMessage("ip6_vti0", ARPHRD_TUNNEL6, IFF_NOARP, "vti6", VtiData(any6, any6)), true},
        {"a GRE tunnel with a local address only",
         LinkMessage("zqg", ARPHRD_IPGRE, IFF_NOARP, "gre", GreData(Ip4("10.77.0.1"), any4)), true},
        // Configured tunnels, which reach their remote end.
        {"a GRE tunnel with a remote address",
         LinkMessage("zqr", ARPHRD_IPGRE, IFF_NOARP, "gre", GreData(Ip4("10.77.0.1"), Ip4("192.0.2.7"))), false},
        {"an ERSPAN tunnel with a remote address",
         LinkMessage("zqe", ARPHRD_ETHER, ether, "erspan", GreData(any4, Ip4("192.0.2.8"))), false},
        {"an IPv6 GRE tunnel with a remote address",
         LinkMessage("zq6", kIp6Gre, IFF_NOARP, "ip6gre", GreData(any6, Ip6("2001:db8::1"))), false},
        {"an ip6erspan tunnel with a remote address",
         LinkMessage("zq6e", ARPHRD_ETHER, ether, "ip6erspan", GreData(any6, Ip6("2001:db8::2"))), false},
        {"an IPIP tunnel with a remote address",
         LinkMessage("zqi", ARPHRD_TUNNEL, IFF_NOARP, "ipip", IpTunnelData(any4, Ip4("192.0.2.9"))), false},
        {"a SIT tunnel with a remote address",
         LinkMessage("zqs", ARPHRD_SIT, IFF_NOARP, "sit", IpTunnelData(any4, Ip4("192.0.2.10"))), false},
        {"an IPv6 tunnel with a remote address",
         LinkMessage("zqt", ARPHRD_TUNNEL6, IFF_NOARP, "ip6tnl", IpTunnelData(any6, Ip6("2001:db8::3"))), false},
        {"a VTI with a remote address",
         LinkMessage("zqv", ARPHRD_TUNNEL, IFF_NOARP, "vti", VtiData(any4, Ip4("192.0.2.11"))), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "unset";
        EXPECT_EQ(Platform::Devices::SimNetworkDevices::LinkReachesNoNetwork(c.message.data(), c.message.size(), name),
                  c.inside);
        // The name is the link's, whichever way it is judged.
        std::string expected(reinterpret_cast<const char*>(c.message.data() + NLMSG_SPACE(sizeof(ifinfomsg)) + RTA_LENGTH(0)));
        EXPECT_EQ(name, expected);
    }
    // A message cut short is no link that stays inside.
    const std::vector<std::uint8_t> lo = LinkMessage("lo", ARPHRD_LOOPBACK, IFF_LOOPBACK, "");
    std::string name;
    EXPECT_FALSE(Platform::Devices::SimNetworkDevices::LinkReachesNoNetwork(lo.data(), NLMSG_LENGTH(sizeof(ifinfomsg)) - 1, name));
    EXPECT_FALSE(Platform::Devices::SimNetworkDevices::LinkReachesNoNetwork(lo.data(), lo.size() - 4, name));
}

// Whether the responder may run is decided by the namespace's links: loopback and virtual links
// that reach nothing beyond the namespace (a veth pair, a dummy, a bridge) allow it, and so do IP
// tunnels without a remote address (with the GRE module loaded, the kernel's erspan0, gre0 and
// gretap0 come with them); a link stacked on another (a VLAN, a macvlan), which may sit on a
// physical adapter, does not, nor does a tunnel with a remote address. A kind of link this kernel
// cannot make is passed over. No link is set up, so nothing is sent.
TEST(DiscoverySimulated, TheNamespaceCountsByItsLinks)
{
    struct Step {
        const char* what;
        const char* add;  // run in the namespace first ("" for none)
        const char* remove;
        bool isolated;
        const char* link;
    };
    const Step steps[] = {
        {"loopback and a veth pair", "", "", true, ""},
        {"a bridge", "ip link add zqb type bridge", "", true, ""},
        {"a dummy", "ip link add zq2 type dummy", "", true, ""},
        {"a macvlan on the veth", "ip link add link zd0 name zqm type macvlan", "ip link del zqm", false, "zqm"},
        {"a VLAN on the veth", "ip link add link zd0 name zq5 type vlan id 5", "ip link del zq5", false, "zq5"},
        {"a GRE tunnel without a remote address", "ip link add zqg type gre local 10.77.0.1", "", true, ""},
        {"an ERSPAN tunnel without a remote address",
         "ip link add zqh type erspan local 10.77.0.1 seq key 1 erspan_ver 1 erspan 1", "", true, ""},
        {"a GRE tunnel with a remote address", "ip link add zqr type gre local 10.77.0.1 remote 192.0.2.7",
         "ip link del zqr", false, "zqr"},
        {"an ERSPAN tunnel with a remote address",
         "ip link add zqe type erspan local 10.77.0.1 remote 192.0.2.8 seq key 1 erspan_ver 1 erspan 1",
         "ip link del zqe", false, "zqe"},
        {"an IPIP tunnel with a remote address", "ip link add zqi type ipip remote 192.0.2.9", "ip link del zqi",
         false, "zqi"},
    };
    std::vector<std::string> failures, passed;
    int refused = 0;
    const std::string skip = ZqapiNetTest::InNamespace(
        [&] {
            for (const Step& step : steps) {
                if (*step.add != '\0' && !ZqapiNetTest::Shell(std::string(step.add) + " 2> /dev/null")) {
                    passed.push_back(step.what);
                    continue;
                }
                std::string link = "unset";
                const bool isolated = Platform::Devices::SimNetworkDevices::LinksReachNoNetwork(&link);
                if (isolated != step.isolated || link != step.link)
                    failures.push_back(std::string(step.what) + ": " + (isolated ? "isolated" : "not isolated") +
                                       ", link \"" + link + "\"");
                refused += step.isolated ? 0 : 1;
                if (*step.remove != '\0') ZqapiNetTest::Shell(step.remove);
                // With the stacked link gone the namespace is isolated again.
                if (!step.isolated && !Platform::Devices::SimNetworkDevices::LinksReachNoNetwork())
                    failures.push_back(std::string(step.what) + ": still not isolated once removed");
            }
        },
        "zd0", "zd1");
    if (!skip.empty()) GTEST_SKIP() << skip;
    for (const std::string& f : failures) ADD_FAILURE() << f;
    for (const std::string& p : passed) std::printf("passed over (this kernel cannot make it): %s\n", p.c_str());
    if (refused == 0) GTEST_SKIP() << "this kernel makes no stacked link to refuse";
}

// <discoveryresponder/> starts the responder with the devices, inside a network namespace of the
// process's own; in the machine's namespace the catalogue is refused and no device runs.
TEST(DiscoverySimulated, TheCatalogueStartsTheResponderInANamespaceOnly)
{
    const std::string text = "<catalogue><discoveryresponder/><device family=\"network\" host=\"61\" type=\"3137\" "
                             "serial=\"3137000061\"><port/></device></catalogue>";
    Platform::Devices::SimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(text, catalogue, error)) << error;
    ASSERT_TRUE(catalogue.m_DiscoveryResponder);
    auto& devices = Platform::Devices::SimNetworkDevices::Instance();
    if (!devices.LinksReachNoNetwork()) {
        EXPECT_FALSE(devices.Install(catalogue, error));
        EXPECT_NE(error.find("network namespace of its own"), std::string::npos) << error;
        EXPECT_EQ(devices.Find(3137000061LL), nullptr);
    }
    std::vector<ZqeDeviceInfo> found;
    std::string inside;
    const std::string skip = ZqapiNetTest::InNamespace(
        [&] {
            if (!ZqapiNetTest::Shell("ip addr add 10.77.0.1/24 dev zd0") || !ZqapiNetTest::Shell("ip addr add 10.77.0.2/24 dev zd1") ||
                !ZqapiNetTest::Shell("ip link set lo up")) {
                inside = "cannot set up the addresses";
                return;
            }
            std::string why;
            if (!devices.Install(catalogue, why)) {
                inside = why;
                return;
            }
            ZqeDiscoveryOptions options;
            options.m_Adapters = {{10, 77, 0, 1}};
            found.resize(4);
            found.resize(static_cast<std::size_t>(ZqeDiscoverDevices(found.data(), 4, options)));
            devices.Clear();
        },
        "zd0", "zd1");
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_TRUE(inside.empty()) << inside;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].m_Serial, 3137000061LL);
    EXPECT_EQ(found[0].m_Ip[3], 61);
}

// tshark's XML dissector on the Probe as it left the adapter: the addressing blocks, each marked,
// the message identifier of the injected clock, and the body.
TEST_F(DiscoveryOnWire, TsharkSeesTheProbe)
{
    if (std::system("tshark -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
    std::string inside;
    const std::string capture = m_dir + "/probe.pcapng";
    const std::string skip = ZqapiNetTest::InNamespace(
        [&] {
            if (!ZqapiNetTest::Shell("ip addr add 10.77.0.1/24 dev zd0") || !ZqapiNetTest::Shell("ip addr add 10.77.0.2/24 dev zd1") ||
                !ZqapiNetTest::Shell("ip link set lo up")) {
                inside = "cannot set up the address";
                return;
            }
            ChildProgram tshark({"tshark", "-i", "zd0", "-f", "udp port 3702", "-c", "1", "-w", capture},
                                m_dir + "/tshark.err");
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (ReadFile(m_dir + "/tshark.err").find("Capturing on") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (ReadFile(m_dir + "/tshark.err").find("Capturing on") == std::string::npos) {
                inside = "tshark cannot capture here";
                return;
            }
            ZqeDiscoveryOptions options;
            options.m_Adapters = {{10, 77, 0, 1}};
            options.m_Seconds = [] { return 0x5f5e1000u; };
            options.m_TickMs = [] { return 0x00120034u; };
            options.m_ReceiveTimeoutMs = 200;
            ZqeDeviceInfo out[2];
            // The capture may start a moment after tshark says so: a Probe goes out until one is
            // captured (every run's first Probe has the same identifier on this clock).
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (ReadFile(capture).size() < 600 && std::chrono::steady_clock::now() < end)
                ZqeDiscoverDevices(out, 2, options);
            tshark.Stop();
        },
        "zd0", "zd1");
    if (!skip.empty() || !inside.empty()) GTEST_SKIP() << skip << inside;
    const std::string tags = ZqapiNetTest::Capture("tshark -r '" + capture +
                                                   "' --enable-heuristic xml_udp -T fields -e ip.dst -e xml.tag 2>/dev/null");
    const std::string texts = ZqapiNetTest::Capture("tshark -r '" + capture +
                                                    "' --enable-heuristic xml_udp -T fields -e xml.cdata 2>/dev/null");
    EXPECT_EQ(tags.rfind("239.255.255.250\t", 0), 0u) << tags << ReadFile(m_dir + "/tshark.err") << ReadFile(capture).size();
    for (const char* tag : {"<wsa:MessageID SOAP-ENV:mustUnderstand=\"true\">", "<wsa:ReplyTo SOAP-ENV:mustUnderstand=\"true\">",
                            "<wsa:To SOAP-ENV:mustUnderstand=\"true\">", "<wsa:Action SOAP-ENV:mustUnderstand=\"true\">",
                            "<wsd:Probe>", "<wsd:ProbeType>", "<wsd:Types>"})
        EXPECT_NE(tags.find(tag), std::string::npos) << tag << "\n" << tags;
    EXPECT_EQ(tags.find("wsd:Scopes"), std::string::npos) << tags;
    for (const char* text : {"5f5e1000-0034-0012d0", "urn:schemas-xmlsoap-org:ws:2005:04:discovery",
                             "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe", "Zqapi:ZQE",
                             "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous"})
        EXPECT_NE(texts.find(text), std::string::npos) << text << "\n" << texts;
}

}  // namespace
}  // namespace ZqeDiscoveryTest
