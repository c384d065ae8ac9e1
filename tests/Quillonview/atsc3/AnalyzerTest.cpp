/*
 * Feeds hand-built IPv4/UDP datagrams to an Analyzer and checks which flows it subscribes, which
 * service analyzers it creates and what its stores and counters hold afterwards. XML text is
 * gzipped, given an LLS header and wrapped in UDP; the tunnel tests add an ALP packet and a second
 * UDP layer around that. A fixture replaces both protocol analyses with stubs that only count
 * packets, so results depend on the Analyzer's own routing and not on ROUTE or MMTP parsing. A
 * service flow has to be announced by an SLT datagram before packets sent to it reach a stub.
 */
#include "Quillonview/atsc3/Analyzer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace AnalyzerTestLocal {

using namespace Atsc3;
using Atsc3::Service;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Compresses in a single deflate call. That works because the buffer is sized from deflateBound
// for the whole input, so Z_FINISH can complete without a second round; `total_out` then trims the
// unused tail.
Bytes Gzip(const std::string& text)
{
    z_stream stream{};
    // Window bits 31 are 15 for the largest window plus 16, which makes zlib write a gzip header
    // and trailer instead of its own format.
    deflateInit2(&stream, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&stream, text.size()) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// IPv4 (no options) and UDP headers around the payload; `padding` bytes follow the datagram, as
// a capture's frame padding would.
Bytes Udp(const Ipv4Address& destination, std::uint16_t port, const Bytes& payload,
          const Ipv4Address& source = {10, 0, 0, 1}, std::size_t padding = 0)
{
    // 20 bytes of IPv4 header plus 8 of UDP. The total deliberately leaves out `padding`, so a
    // receiver can tell the datagram's end from the frame's. A 100-byte payload gives 128 here,
    // whatever padding follows.
    const std::size_t total = 28 + payload.size();
    // 0x45 means version 4 with five 32-bit header words, and 17 is the UDP protocol number. Both
    // the IP and the UDP checksum stay zero, so these datagrams suit only a reader that does not
    // verify them.
    Bytes d{0x45, 0, static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total), 0, 0, 0, 0, 64, 17, 0, 0};
    d.insert(d.end(), source.begin(), source.end());
    d.insert(d.end(), destination.begin(), destination.end());
    const std::size_t udpLength = 8 + payload.size();
    d.insert(d.end(), {0x12, 0x34, static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port),
                       static_cast<std::uint8_t>(udpLength >> 8), static_cast<std::uint8_t>(udpLength), 0, 0});
    d.insert(d.end(), payload.begin(), payload.end());
    d.insert(d.end(), padding, 0xEE);
    return d;
}

// Puts the four-byte LLS header in front of a table body: table id, group id 1, group count minus
// one (0, a single group) and table version 1. The body is taken as it is, so tests can pass bytes
// that are not gzip.
Bytes Lls(std::uint8_t tableId, const Bytes& table)
{
    Bytes payload{tableId, 1, 0, 1};
    payload.insert(payload.end(), table.begin(), table.end());
    return payload;
}

// The usual road for a well-formed table: compress, add the LLS header, address it to the LLS
// flow.
Bytes LlsDatagram(std::uint8_t tableId, const std::string& xml)
{
    return Udp(kLlsAddress, kLlsPort, Lls(tableId, Gzip(xml)));
}

// An ALP packet without additional header: three bits of type, the 11-bit payload length.
Bytes Alp(std::uint8_t type, const Bytes& payload)
{
    // The length is split over two bytes: a payload of 300 puts 1 (300 >> 8) into the low three
    // bits of the first byte and 44 into the second. Eleven bits hold at most 2047, so larger
    // payloads do not fit this header.
    Bytes p{static_cast<std::uint8_t>(type << 5 | ((payload.size() >> 8) & 7)), static_cast<std::uint8_t>(payload.size())};
    // These five bytes sit between the base header and the payload and are not counted in the
    // length written above.
    if (type == kAlpSignaling)  // link mapping table, no extension, version 1, binary
        p.insert(p.end(), {0x01, 0xFF, 0xFF, 0x01, 0x0F});
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// This function hides the type of the same name inside the namespace, which is why the stubs below
// spell out Atsc3::Service. With an empty `source` the attribute is left out altogether, and the
// tests then look the service up under a ServiceId with a default source.
std::string Service(int id, int protocol, const std::string& destination, int port, const std::string& source = "")
{
    return "<Service serviceId=\"" + std::to_string(id) + "\" serviceCategory=\"1\" shortServiceName=\"S" +
           std::to_string(id) + "\"><BroadcastSvcSignaling slsProtocol=\"" + std::to_string(protocol) +
           "\" slsDestinationIpAddress=\"" + destination + "\" slsDestinationUdpPort=\"" + std::to_string(port) + "\"" +
           (source.empty() ? "" : " slsSourceIpAddress=\"" + source + "\"") + "/></Service>";
}

std::string Slt(const std::string& services)
{
    return "<SLT xmlns=\"tag:atsc.org,2016:XMLSchemas/ATSC3/Delivery/SLT/1.0/\" bsid=\"1\">" + services + "</SLT>";
}

// Holds the subscriptions in force rather than a history: UnsubscribeAll empties `flows`, and
// `clears` is what remains to show that it was called.
class RecordingSubscriber : public FlowSubscriber {
public:
    void SubscribeFlow(const Ipv4Address& destination, std::uint16_t port) override
    {
        flows.emplace_back(destination, port);
    }
    void UnsubscribeAll() override
    {
        flows.clear();
        ++clears;
    }
    std::vector<Analyzer::Flow> flows;
    int clears = 0;
};

// Stands in for a real service analyzer and records only the size and time of what it is handed.
// It reports a signalling change after every packet, so one datagram of any content is enough to
// make the Analyzer act on that callback.
class CountingService : public ServiceAnalyzer {
public:
    using ServiceAnalyzer::ServiceAnalyzer;
    void HandlePacket(const std::uint8_t* data, std::size_t size, std::int64_t time) override
    {
        sizes.push_back(size);
        lastTime = time;
        // 0xEE is the fill byte Udp() uses for padding, and the payloads sent to services here
        // consist of ones or zeros, so this last byte can only come from padding that was not cut
        // off.
        if (size > 0 && data[size - 1] == 0xEE)
            ++paddingSeen;
        NotifySignalingChanged();
    }
    void AddOrUpdateStream(const Atsc3::Service&, const StreamInfo&, std::uint32_t) override {}
    std::shared_ptr<const AudioEsInfo> GetAudioInfo(StreamInfo) const override { return nullptr; }
    std::shared_ptr<const VideoEsInfo> GetVideoInfo(StreamInfo) const override { return nullptr; }
    std::unique_ptr<RawMhasEsInfo> GetRawMhasInfo(StreamInfo) const override { return nullptr; }
    void SetSampleSink(const StreamKey&, DecoderGraph::IMediaSink*) override {}

    std::vector<std::size_t> sizes;
    std::int64_t lastTime = 0;
    int paddingSeen = 0;
};

// Builds a CountingService for whichever protocol it is registered under. It offers no stream
// analyzers and adds no streams, which keeps service records down to what the SLT says.
class CountingProtocol : public ProtocolAnalysis {
public:
    std::unique_ptr<ServiceAnalyzer> CreateServiceAnalyzer(const ServiceId& id, ServiceSignalingDatabase& database,
                                                           SignalingChangedCallback onChanged) const override
    {
        return std::make_unique<CountingService>(id, &database, std::move(onChanged));
    }
    std::unique_ptr<StreamAnalyzer> CreateStreamAnalyzer(const Atsc3::Service&, const StreamInfo&, std::uint32_t) const override
    {
        return nullptr;
    }
    void BuildStreams(Atsc3::Service&, const ServiceSignalingDatabase&, ServiceAnalyzer&, StreamDatabase&) const override {}
};

// Both protocols registered with counting analyzers for the length of a test.
class AnalyzerCore : public ::testing::Test {
protected:
    // Declaration order matters: the registrations point at `protocol` and the analyzer at
    // `subscriber`, and members are destroyed in reverse, so the analyzer goes first and the
    // objects it uses outlive it.
    CountingProtocol protocol;
    ScopedProtocolAnalysis route{kSlsRoute, &protocol};
    ScopedProtocolAnalysis mmt{kSlsMmtp, &protocol};
    RecordingSubscriber subscriber;
    Analyzer analyzer{&subscriber};

    // The cast holds because CountingProtocol is registered for both protocols and creates nothing
    // but CountingService. An unknown id gives null, which the tests compare against directly.
    const CountingService* At(const ServiceId& id) const
    {
        return static_cast<const CountingService*>(analyzer.FindServiceAnalyzer(id));
    }
    void Feed(const Bytes& datagram, std::int64_t time = 0) { analyzer.HandleDatagram(datagram.data(), datagram.size(), time); }
};

// The same addresses as the dotted strings in the SLT texts; a change here has to be made there
// too.
const Ipv4Address kGroup1{239, 255, 10, 1};
const Ipv4Address kGroup2{239, 255, 10, 2};
const Ipv4Address kGroup3{239, 255, 10, 3};

TEST_F(AnalyzerCore, AnSltCreatesOneAnalyzerPerSignalledFlowAndSubscribesEveryFlow)
{
    // The LLS flow is already subscribed by the time the fixture's analyzer has been constructed,
    // before any datagram arrives.
    const Analyzer::Flow lls{kLlsAddress, kLlsPort};
    ASSERT_EQ(subscriber.flows, std::vector<Analyzer::Flow>{lls});

    const std::string two = Service(1, 1, "239.255.10.1", 5001) + Service(2, 3, "239.255.10.2", 5002);
    Feed(LlsDatagram(1, Slt(two)));
    EXPECT_EQ(analyzer.GetServiceAnalyzers().size(), 1u);  // protocol 3 gets no analyzer
    EXPECT_NE(At(ServiceId{{}, kGroup1, 5001}), nullptr);
    // The flow of service 2 is subscribed even though no analyzer exists for it.
    EXPECT_EQ(subscriber.flows, (std::vector<Analyzer::Flow>{lls, {kGroup1, 5001}, {kGroup2, 5002}}));

    Feed(LlsDatagram(1, Slt(two)));  // the same table again
    EXPECT_EQ(subscriber.flows.size(), 3u);
    // Kept to compare addresses below: a longer table must add to the existing analyzers, not
    // rebuild them, or their state would be lost.
    const ServiceAnalyzer* first = At(ServiceId{{}, kGroup1, 5001});

    Feed(LlsDatagram(1, Slt(two + Service(3, 2, "239.255.10.3", 5003))));
    EXPECT_EQ(analyzer.GetServiceAnalyzers().size(), 2u);
    EXPECT_EQ(At(ServiceId{{}, kGroup1, 5001}), first);
    EXPECT_EQ(subscriber.flows.size(), 4u);
    EXPECT_EQ(subscriber.flows.back(), (Analyzer::Flow{kGroup3, 5003}));
    ASSERT_TRUE(analyzer.GetLowLevelSignaling().slt.has_value());
    EXPECT_EQ(analyzer.GetLowLevelSignaling().slt->services.size(), 3u);
}

TEST_F(AnalyzerCore, AFlowSharedBySourcesGoesToTheFirstAnalyzerInKeyOrder)
{
    // The higher source is listed first on purpose, so that table order and key order disagree and
    // the test can tell them apart.
    Feed(LlsDatagram(1, Slt(Service(1, 2, "239.255.10.1", 5001, "10.0.0.9") + Service(2, 2, "239.255.10.1", 5001, "10.0.0.2"))));
    ASSERT_EQ(analyzer.GetServiceAnalyzers().size(), 2u);
    EXPECT_EQ(subscriber.flows.size(), 2u);  // one subscription for the shared flow
    Feed(Udp(kGroup1, 5001, Bytes(10, 1), {10, 0, 0, 9}), 77);
    Feed(Udp(kGroup1, 5001, Bytes(10, 1), {192, 168, 0, 1}));
    const ServiceId low{{10, 0, 0, 2}, kGroup1, 5001};
    const ServiceId high{{10, 0, 0, 9}, kGroup1, 5001};
    EXPECT_EQ(At(low)->sizes.size(), 2u);
    EXPECT_EQ(At(high)->sizes.size(), 0u);
    Feed(Udp(kGroup1, 5009, Bytes(10, 1)));
    EXPECT_EQ(analyzer.GetCounters().noService, 1u);
}

TEST_F(AnalyzerCore, AServiceAnalyzerGetsTheWholeDatagramWithoutCapturePadding)
{
    Feed(LlsDatagram(1, Slt(Service(1, 1, "239.255.10.1", 5001))));
    // The frame is 134 bytes: 28 of headers, 100 of payload and 6 of padding. The service must see
    // the first 128, headers included.
    Feed(Udp(kGroup1, 5001, Bytes(100, 1), {10, 0, 0, 1}, 6), 123);
    const CountingService* service = At(ServiceId{{}, kGroup1, 5001});
    ASSERT_EQ(service->sizes.size(), 1u);
    EXPECT_EQ(service->sizes[0], 128u);
    EXPECT_EQ(service->paddingSeen, 0);
    EXPECT_EQ(service->lastTime, 123);
}

TEST_F(AnalyzerCore, TunnelModesUnwrapAlpAndDropWhatIsNotTheirs)
{
    const Ipv4Address tunnel{239, 0, 0, 1};
    // Entering tunnel mode replaces the LLS subscription with the tunnel's own flow, because the
    // tables now arrive inside it.
    analyzer.SetEncapsulation(kEncapsulationAlp, tunnel, 5000);
    EXPECT_EQ(subscriber.flows, (std::vector<Analyzer::Flow>{{tunnel, 5000}}));
    // A complete inner IP datagram. Below it becomes the payload of an ALP packet, which is in
    // turn the payload of an outer datagram to the tunnel.
    const Bytes slt = LlsDatagram(1, Slt(Service(1, 1, "239.255.10.1", 5001)));

    Feed(Udp(tunnel, 5001, Alp(kAlpIpv4, slt)));  // another port
    EXPECT_FALSE(analyzer.GetLowLevelSignaling().slt.has_value());
    EXPECT_EQ(analyzer.GetCounters().notTunnel, 1u);
    Feed(Udp(tunnel, 5000, Alp(kAlpCompressedIp, slt)));
    EXPECT_FALSE(analyzer.GetLowLevelSignaling().slt.has_value());
    EXPECT_EQ(analyzer.GetCounters().alpOther, 1u);
    Feed(Udp(tunnel, 5000, Alp(kAlpIpv4, slt)));
    EXPECT_TRUE(analyzer.GetLowLevelSignaling().slt.has_value());

    // One PLP (id 3) with one flow 10.0.0.1:1 -> 239.255.10.1:5001, SID 7.
    const Bytes lmt{0x00, 3 << 2, 1, 10, 0, 0, 1, 239, 255, 10, 1, 0, 1, 0x13, 0x89, 0x80, 7};
    // In the table, 3 << 2 places the PLP id in the upper six bits, 0x13 0x89 is port 5001, and
    // the top bit of 0x80 announces the SID byte that follows.
    Feed(Udp(tunnel, 5000, Alp(kAlpSignaling, lmt)));
    const auto& mapping = analyzer.GetLowLevelSignaling().linkMapping;
    ASSERT_TRUE(mapping.has_value());
    ASSERT_EQ(mapping->plps.size(), 1u);
    EXPECT_EQ(mapping->plps[0].plpId, 3);
    ASSERT_EQ(mapping->plps[0].multicasts.size(), 1u);
    EXPECT_EQ(mapping->plps[0].multicasts[0].destinationPort, 5001);
    EXPECT_EQ(mapping->plps[0].multicasts[0].sid, 7);

    // STLTP's channel hands link-layer data in pseudo datagrams to any address.
    analyzer.SetEncapsulation(kEncapsulationStltp, Ipv4Address{}, 0);
    EXPECT_FALSE(analyzer.GetLowLevelSignaling().slt.has_value());  // the mode change emptied the stores
    Feed(Udp(Ipv4Address{1, 2, 3, 4}, 9, Alp(kAlpIpv4, slt)));
    EXPECT_TRUE(analyzer.GetLowLevelSignaling().slt.has_value());
}

TEST_F(AnalyzerCore, SetEncapsulationDoesNothingForTheSameSettingsAndOnlyUnsubscribesForAnUnknownMode)
{
    // A baseline rather than zero, since construction may already have called UnsubscribeAll.
    const int clears = subscriber.clears;
    analyzer.SetEncapsulation(kEncapsulationIp, Ipv4Address{}, 0);
    EXPECT_EQ(subscriber.clears, clears);
    EXPECT_EQ(subscriber.flows.size(), 1u);
    Feed(LlsDatagram(1, Slt(Service(1, 1, "239.255.10.1", 5001))));
    // Mode 5 is not known: the subscriptions go, while mode, tables and service analyzers stay as
    // they were.
    analyzer.SetEncapsulation(5, Ipv4Address{1, 1, 1, 1}, 1);
    EXPECT_EQ(subscriber.clears, clears + 1);
    EXPECT_TRUE(subscriber.flows.empty());
    EXPECT_EQ(analyzer.GetMode(), kEncapsulationIp);
    EXPECT_TRUE(analyzer.GetLowLevelSignaling().slt.has_value());  // unchanged otherwise
    EXPECT_EQ(analyzer.GetServiceAnalyzers().size(), 1u);
}

TEST_F(AnalyzerCore, LlsTablesThatAreNotTaken)
{
    struct Case {
        const char* what;
        Bytes payload;
    };
    const std::string slt = Slt(Service(1, 1, "239.255.10.1", 5001));
    // Half of the stream still starts with a valid gzip header but never reaches its end, so
    // decompression begins and cannot finish.
    Bytes truncated = Gzip(slt);
    truncated.resize(truncated.size() / 2);
    const Case cases[] = {
        {"plain XML", Lls(1, Bytes(slt.begin(), slt.end()))},
        {"truncated gzip", Lls(1, truncated)},
        {"header only", Bytes{1, 0, 0}},
        {"no SLT root", Lls(1, Gzip("<Other/>"))},
    };
    // All cases run against the same analyzer, so a table wrongly accepted in one would also fail
    // those after it; the trace names the case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Feed(Udp(kLlsAddress, kLlsPort, c.payload));
        EXPECT_FALSE(analyzer.GetLowLevelSignaling().slt.has_value());
        EXPECT_TRUE(analyzer.GetServiceAnalyzers().empty());
    }
}

TEST_F(AnalyzerCore, ASignedMultiTableWhoseSecondLengthRunsPastTheEndKeepsTheFirst)
{
    const Bytes slt = Gzip(Slt(Service(1, 1, "239.255.10.1", 5001)));
    const Bytes time = Gzip("<SystemTime currentUtcOffset=\"37\"/>");
    // The body starts with the number of tables, then each has an id, a version and a 16-bit
    // length before its data. The second claims 0xFFFF, or 65535 bytes, far more than follow.
    Bytes multi{2, 1, 1, static_cast<std::uint8_t>(slt.size() >> 8), static_cast<std::uint8_t>(slt.size())};
    multi.insert(multi.end(), slt.begin(), slt.end());
    multi.insert(multi.end(), {3, 1, 0xFF, 0xFF});
    multi.insert(multi.end(), time.begin(), time.end());
    Feed(Udp(kLlsAddress, kLlsPort, Lls(254, multi)));
    EXPECT_TRUE(analyzer.GetLowLevelSignaling().slt.has_value());
    EXPECT_FALSE(analyzer.GetLowLevelSignaling().Table(3).has_value());
    EXPECT_EQ(analyzer.GetServiceAnalyzers().size(), 1u);
}

TEST_F(AnalyzerCore, ServicesSharingOneFlowEndAsOneRecordOfTheLastAndResetEmptiesTheStores)
{
    Feed(LlsDatagram(1, Slt(Service(7, 2, "239.255.10.1", 5001) + Service(8, 2, "239.255.10.1", 5001))));
    // Four zero bytes carry no signalling; the datagram serves only to trigger the callback before
    // the records are read.
    Feed(Udp(kGroup1, 5001, Bytes(4, 0)));  // the counting analyzer calls back on each datagram
    ASSERT_EQ(analyzer.GetServices().size(), 1u);
    // Refers into the analyzer's own map, so it must not be read after the Reset below.
    const Atsc3::Service& record = analyzer.GetServices().begin()->second;
    EXPECT_EQ(record.sltServiceId, 8);
    EXPECT_EQ(record.shortName, u"S8");
    EXPECT_EQ(record.standardType, 2u);
    EXPECT_EQ(record.serviceId, (ServiceId{{}, kGroup1, 5001}));

    const Snapshot snapshot = analyzer.TakeSnapshot();
    analyzer.Reset();
    EXPECT_TRUE(analyzer.GetServices().empty());
    EXPECT_FALSE(analyzer.GetLowLevelSignaling().slt.has_value());
    EXPECT_EQ(analyzer.GetServiceAnalyzers().size(), 1u);  // reception goes on
    EXPECT_EQ(snapshot.services.size(), 1u);                // the copy is the snapshot's own
    EXPECT_TRUE(snapshot.lowLevelSignaling.slt.has_value());
}

TEST_F(AnalyzerCore, RandomAndTruncatedDatagramsAreDroppedQuietly)
{
    // A fixed seed makes each run feed the same bytes, so a failure can be repeated.
    std::mt19937 random(45);
    const Bytes good = LlsDatagram(1, Slt(Service(1, 1, "239.255.10.1", 5001)));
    for (const std::int32_t mode : {kEncapsulationIp, kEncapsulationAlp, kEncapsulationStltp}) {
        analyzer.SetEncapsulation(mode, kGroup1, 5001);
        for (int i = 0; i < 2000; ++i) {
            Bytes datagram = i % 2 ? good : Udp(kLlsAddress, kLlsPort, Bytes(random() % 64, 0));
            // The new length runs from 0 to the full size; the + 1 allows the uncut datagram and
            // keeps the divisor from being zero. About one byte in eight is then overwritten.
            datagram.resize(random() % (datagram.size() + 1));
            for (auto& byte : datagram)
                if (random() % 8 == 0)
                    byte = static_cast<std::uint8_t>(random());
            Feed(datagram);
        }
    }
    // Apart from this counter the test asks only that every datagram, empty ones included, is got
    // through without a crash.
    EXPECT_GT(analyzer.GetCounters().malformed, 0u);
}

}  // namespace
}  // namespace AnalyzerTestLocal
