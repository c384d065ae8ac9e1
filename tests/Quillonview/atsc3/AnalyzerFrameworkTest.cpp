#include "Quillonview/atsc3/AnalyzerFramework.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace AnalyzerFrameworkTestLocal {

using namespace Atsc3;
using Atsc3::Service;

namespace {

const ServiceId kFlow{Ipv4Address{10, 0, 0, 1}, Ipv4Address{239, 0, 0, 1}, 5000};

// A stream analyzer that records what it was given.
class RecordingStream : public StreamAnalyzer {
public:
    RecordingStream(const Service& service, const StreamInfo& stream, std::uint32_t routeValue, int serial)
        : StreamAnalyzer(service, stream), routeValue(routeValue), serial(serial)
    {
    }
    void SetMpuTimestamps(const MpuTimestampList&) override {}
    void HandlePacket(const std::uint8_t*, std::size_t, std::int64_t) override {}
    std::shared_ptr<const AudioEsInfo> GetAudioInfo() const override { return nullptr; }
    std::shared_ptr<const VideoEsInfo> GetVideoInfo() const override { return nullptr; }
    std::unique_ptr<RawMhasEsInfo> GetRawMhasInfo() const override
    {
        return mhas ? std::make_unique<RawMhasEsInfo>(*mhas) : nullptr;
    }

    std::uint32_t routeValue;
    int serial;
    std::unique_ptr<RawMhasEsInfo> mhas;
};

class RegistryService : public ServiceAnalyzer {
public:
    using ServiceAnalyzer::ServiceAnalyzer;
    void HandlePacket(const std::uint8_t*, std::size_t, std::int64_t) override { NotifySignalingChanged(); }
    void AddOrUpdateStream(const Service& service, const StreamInfo& stream, std::uint32_t routeValue) override
    {
        registry.AddOrUpdate(service, stream, routeValue);
    }
    std::shared_ptr<const AudioEsInfo> GetAudioInfo(StreamInfo stream) const override { return registry.GetAudioInfo(stream.key); }
    std::shared_ptr<const VideoEsInfo> GetVideoInfo(StreamInfo stream) const override { return registry.GetVideoInfo(stream.key); }
    std::unique_ptr<RawMhasEsInfo> GetRawMhasInfo(StreamInfo stream) const override { return registry.GetRawMhasInfo(stream.key); }
    void SetSampleSink(const StreamKey& key, DecoderGraph::IMediaSink* sink) override { registry.SetSampleSink(key, sink); }

    StreamAnalyzerRegistry registry;
};

// A protocol whose analyzers record; its service building adds one stream named after it.
class FakeProtocol : public ProtocolAnalysis {
public:
    explicit FakeProtocol(std::u16string tag) : tag(std::move(tag)) {}
    std::unique_ptr<ServiceAnalyzer> CreateServiceAnalyzer(const ServiceId& id, ServiceSignalingDatabase& database,
                                                           SignalingChangedCallback onChanged) const override
    {
        return std::make_unique<RegistryService>(id, &database, std::move(onChanged));
    }
    std::unique_ptr<StreamAnalyzer> CreateStreamAnalyzer(const Service& service, const StreamInfo& stream,
                                                         std::uint32_t routeValue) const override
    {
        return std::make_unique<RecordingStream>(service, stream, routeValue, ++created);
    }
    void BuildStreams(Service& service, const ServiceSignalingDatabase&, ServiceAnalyzer& analyzer,
                      StreamDatabase&) const override
    {
        service.name += tag;
        StreamInfo stream;
        stream.key = StreamKey{service.serviceId, static_cast<std::uint32_t>(service.name.size())};
        service.SetStream(stream);
        analyzer.AddOrUpdateStream(service, stream, 0);
    }

    std::u16string tag;
    mutable int created = 0;
};

Service ServiceOfType(std::uint32_t standardType)
{
    Service service;
    service.serviceId = kFlow;
    service.standardType = standardType;
    return service;
}

StreamInfo Stream(std::uint32_t id, std::uint32_t streamClass = kStreamClassVideo)
{
    StreamInfo stream;
    stream.key = StreamKey{kFlow, id};
    stream.streamClass = streamClass;
    return stream;
}

}  // namespace

TEST(AnalyzerFramework, AStreamReportedTwiceKeepsItsFirstAnalyzerAndTakesTheNewRecord)
{
    FakeProtocol route(u"R");
    ScopedProtocolAnalysis scoped(kSlsRoute, &route);
    ServiceSignalingDatabase db;
    RegistryService service(kFlow, &db, nullptr);

    StreamInfo first = Stream(10);
    service.AddOrUpdateStream(ServiceOfType(kSlsRoute), first, 7);
    StreamInfo second = first;
    second.width = 1280;
    second.streamClass = kStreamClassAudio;
    service.AddOrUpdateStream(ServiceOfType(kSlsRoute), second, 99);

    ASSERT_EQ(service.registry.Entries().size(), 1u);
    const auto* analyzer = static_cast<const RecordingStream*>(service.registry.Find(first.key));
    EXPECT_EQ(analyzer->serial, 1);
    EXPECT_EQ(analyzer->routeValue, 7u);
    EXPECT_EQ(analyzer->GetStream(), second);
    EXPECT_EQ(analyzer->GetStreamKey(), first.key);
    EXPECT_EQ(route.created, 1);
}

TEST(AnalyzerFramework, SinksReachOnlyRegisteredStreams)
{
    FakeProtocol mmt(u"M");
    ScopedProtocolAnalysis scoped(kSlsMmtp, &mmt);
    RegistryService service(kFlow, nullptr, nullptr);
    service.AddOrUpdateStream(ServiceOfType(kSlsMmtp), Stream(35), 0);
    auto* sink = reinterpret_cast<DecoderGraph::IMediaSink*>(&service);  // never called

    service.SetSampleSink(StreamKey{kFlow, 36}, sink);
    EXPECT_EQ(service.registry.Entries().size(), 1u);
    EXPECT_EQ(service.registry.Find(StreamKey{kFlow, 36}), nullptr);
    service.SetSampleSink(StreamKey{kFlow, 35}, sink);
    EXPECT_EQ(service.registry.Find(StreamKey{kFlow, 35})->GetSampleSink(), sink);
    service.SetSampleSink(StreamKey{kFlow, 35}, nullptr);
    EXPECT_EQ(service.registry.Find(StreamKey{kFlow, 35})->GetSampleSink(), nullptr);
}

TEST(AnalyzerFramework, MpegHInformationIsACopyPerCallAndNothingWithout)
{
    FakeProtocol mmt(u"M");
    ScopedProtocolAnalysis scoped(kSlsMmtp, &mmt);
    RegistryService service(kFlow, nullptr, nullptr);
    service.AddOrUpdateStream(ServiceOfType(kSlsMmtp), Stream(36, kStreamClassAudio), 0);
    service.AddOrUpdateStream(ServiceOfType(kSlsMmtp), Stream(37, kStreamClassAudio), 0);
    static_cast<RecordingStream*>(service.registry.Find(Stream(36).key))->mhas = std::make_unique<RawMhasEsInfo>();

    EXPECT_EQ(service.GetRawMhasInfo(Stream(37)), nullptr);
    EXPECT_EQ(service.GetRawMhasInfo(Stream(99)), nullptr);
    EXPECT_EQ(service.GetAudioInfo(Stream(99)), nullptr);
    const auto a = service.GetRawMhasInfo(Stream(36));
    const auto b = service.GetRawMhasInfo(Stream(36));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a.get(), b.get());
}

TEST(AnalyzerFramework, AnUnknownOrUnregisteredStandardTypeThrowsAndLeavesNoEntry)
{
    FakeProtocol route(u"R");
    ScopedProtocolAnalysis scopedRoute(kSlsRoute, &route);
    ScopedProtocolAnalysis scopedMmt(kSlsMmtp, nullptr);
    RegistryService service(kFlow, nullptr, nullptr);
    for (const std::uint32_t type : {0u, 2u, 3u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(type);
        try {
            service.AddOrUpdateStream(ServiceOfType(type), Stream(1), 0);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Invalid StandardType");
        }
    }
    EXPECT_TRUE(service.registry.Entries().empty());
    EXPECT_EQ(CreateServiceAnalyzer(kSlsMmtp, kFlow, *std::make_unique<ServiceSignalingDatabase>(), nullptr), nullptr);
    EXPECT_THROW(RegisterProtocolAnalysis(3, &route), std::invalid_argument);
}

TEST(AnalyzerFramework, ServiceAnalyzersCallBackWithTheirOwnFlow)
{
    FakeProtocol route(u"R");
    ScopedProtocolAnalysis scoped(kSlsRoute, &route);
    ServiceSignalingDatabase db;
    std::vector<ServiceId> calls;
    auto analyzer = CreateServiceAnalyzer(kSlsRoute, kFlow, db, [&](ServiceId id) { calls.push_back(id); });
    ASSERT_NE(analyzer, nullptr);
    analyzer->HandlePacket(nullptr, 0, 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], kFlow);
}

TEST(AnalyzerFramework, BuildServiceTakesTheSltValuesThenRouteThenMmt)
{
    FakeProtocol route(u"R");
    FakeProtocol mmt(u"M");
    ScopedProtocolAnalysis scopedRoute(kSlsRoute, &route);
    ScopedProtocolAnalysis scopedMmt(kSlsMmtp, &mmt);
    ServiceSignalingDatabase db;
    StreamDatabase streams;
    RegistryService analyzer(kFlow, &db, nullptr);

    struct Case {
        std::uint32_t protocol;
        std::uint32_t category;
        std::uint32_t expectedType;
        std::uint32_t expectedCategory;
    };
    const Case cases[] = {{1, 1, 1, 1}, {2, 5, 2, 5}, {3, 6, 2, 0}, {0, 0, 2, 0}};
    Service service;
    service.serviceId = kFlow;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        SltService slt;
        slt.serviceId = 1001;
        slt.serviceCategory = c.category;
        slt.shortServiceName = u"Short";
        slt.broadcastSignaling = SltBroadcastSignaling{};
        slt.broadcastSignaling->slsProtocol = c.protocol;
        service.name.clear();
        BuildService(service, slt, db, analyzer, streams);
        EXPECT_EQ(service.standardType, c.expectedType);  // unknown protocols keep the previous type
        EXPECT_EQ(service.category, c.expectedCategory);
        EXPECT_EQ(service.sltServiceId, 1001);
        EXPECT_EQ(service.shortName, u"Short");
        EXPECT_EQ(service.name, u"RM");
    }
}

TEST(ServiceRecord, StreamClassesFromKindsAndSortedServices)
{
    struct Case {
        std::uint32_t kind;
        std::uint32_t expected;
    };
    const Case cases[] = {{4, 2}, {8, 2}, {12, 2}, {13, 2}, {16, 2}, {19, 2}, {1, 1}, {3, 1}, {5, 1},
                          {7, 1}, {14, 1}, {15, 1}, {21, 4}, {0, 9}, {20, 9}, {22, 9}, {100, 9}};
    for (const Case& c : cases)
        EXPECT_EQ(StreamClassOfKind(c.kind, 9), c.expected) << c.kind;

    std::map<ServiceId, Service> services;
    EXPECT_TRUE(GetSortedServices(services).empty());
    for (const std::uint16_t id : {5, 3, 4}) {
        Service s;
        s.serviceId = ServiceId{Ipv4Address{}, Ipv4Address{239, 0, 0, static_cast<std::uint8_t>(10 - id)}, 1};
        s.sltServiceId = id;
        services[s.serviceId] = s;
    }
    const auto sorted = GetSortedServices(services);
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].sltServiceId, 3);
    EXPECT_EQ(sorted[1].sltServiceId, 4);
    EXPECT_EQ(sorted[2].sltServiceId, 5);
}

}  // namespace AnalyzerFrameworkTestLocal
