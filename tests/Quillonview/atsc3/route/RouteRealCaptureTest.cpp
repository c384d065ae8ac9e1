// The ROUTE service of a real capture (an ESG service with its signalling on TSI 0), and the
// media side of the ROUTE service analyzer: packets routed by TSI to the first matching stream
// analyzer, and the signalling-changed callback on new or changed video information only.

#include "Quillonview/atsc3/Analyzer.h"
#include "Quillonview/atsc3/route/LctPacketBuilder.h"
#include "Quillonview/atsc3/route/RouteAnalysis.h"
#include "Quillonview/atsc3/route/RouteServiceAnalyzer.h"
#include "Quillonview/atsc3/route/RouteStreamAnalyzer.h"
#include "Quillonview/atsc3/route/Usbd.h"
#include "tools/atsc3gen/builders/Capture.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace RouteRealCaptureTestLocal {
namespace {

using namespace Atsc3;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Plays a recorded broadcast through the complete analyzer and compares the streams it lists with
// what tshark reads from the same file. A second test drives a single service analyzer by hand
// with fixture segments, where the number of callbacks and samples after each object is known. The
// first test skips itself when the capture or tshark is absent, while the second needs only the
// fixtures of the source tree. Both register the ROUTE analysis before they create an analyzer.
const fs::path kCapture = fs::path(QV_SHARED_TESTDATA) / "atsc3/pcap/libatsc3_1548126438_lls_mmt4_routeesg.pcap";

// Collects what the command writes to standard output. The exit status is dropped, so a failed
// command looks like one that printed nothing, and callers have to check for an empty result.
std::string Shell(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    // Appends by count, so the buffer needs no terminator. A count of 0, at the end of the output
    // or on a read error, ends the loop.
    for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

TEST(RouteRealCapture, TheEsgServiceIsBuiltFromItsSignaling)
{
    if (!fs::exists(kCapture))
        GTEST_SKIP() << "no shared test data at " << kCapture;
    // The shell's command -v exits with 0 only when it finds the tool.
    if (std::system("command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark is not installed";
    RegisterRouteAnalysis();
    Analyzer analyzer(nullptr);
    for (const Atsc3Gen::CapturedIp& packet : Atsc3Gen::ReadCaptureIp(kCapture.string()))
        analyzer.HandleDatagram(packet.ip.data(), packet.ip.size(), static_cast<std::int64_t>(packet.timeNs));

    // The ROUTE services of the SLT.
    std::vector<const Atsc3::Service*> route;
    // The pointers lead into the analyzer's own services, so they are gathered after the last
    // datagram has been handled.
    for (const auto& [id, service] : analyzer.GetServices())
        if (service.standardType == kSlsRoute)
            route.push_back(&service);
    ASSERT_EQ(route.size(), 1u);
    const Atsc3::Service& service = *route.front();
    const ServiceSignalingDatabase& db = analyzer.GetSignalingDatabase();
    EXPECT_TRUE(db.HasEnvelope(service.serviceId));
    EXPECT_TRUE(db.HasStsid(service.serviceId));
    EXPECT_TRUE(db.HasUsbd(service.serviceId));

    // Its streams are the LCT channels tshark's ALC dissector sees on the flow besides TSI 0.
    const std::string port = std::to_string(service.serviceId.port);
    // The -d option makes tshark decode this port as ALC, and the field output gives one TSI per
    // packet. Repeats vanish in the set.
    std::istringstream tsis(Shell("tshark -r '" + kCapture.string() + "' -d udp.port==" + port + ",alc -Y 'udp.dstport==" +
                                  port + "' -T fields -e rmt-lct.tsi 2>/dev/null"));
    std::set<std::uint32_t> seen;
    for (std::uint32_t tsi = 0; tsis >> tsi;)
        if (tsi != 0)
            seen.insert(tsi);
    std::set<std::uint32_t> streams;
    for (const auto& [key, stream] : service.streams)
        streams.insert(key.streamId);
    // If tshark failed, its set would be empty and could equal an empty stream list, so the
    // comparison alone would prove nothing.
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(streams, seen);
}

// ---- media packets ----------------------------------------------------------------------------

const fs::path kAvc = fs::path(QV_SOURCE_DIR) / "tests/fixtures/atsc3/route/avc";

Bytes ReadBytes(const fs::path& path)
{
    return QvTest::ReadFileBytes<Bytes>(path);
}

TEST(RouteRealCapture, MediaPacketsReachTheirStreamAndOnlyVideoChangesAreReported)
{
    RegisterRouteAnalysis();
    const ServiceId flow{{10, 0, 0, 2}, {239, 255, 10, 1}, 5000};
    ServiceSignalingDatabase database;
    // Declared before the analyzer because the callback holds a reference to it and must not
    // outlive it.
    int callbacks = 0;
    RouteServiceAnalyzer analyzer(flow, &database, [&](ServiceId) { ++callbacks; });
    Atsc3::Service service;
    service.serviceId = flow;
    service.standardType = kSlsRoute;
    // Builds the entry that signalling would otherwise supply: flow and TSI as key, the stream
    // class and the codec kind.
    const auto stream = [&](const ServiceId& id, std::uint32_t tsi, std::uint32_t streamClass, std::uint32_t kind) {
        StreamInfo s;
        s.key = StreamKey{id, tsi};
        s.streamClass = streamClass;
        s.standardType = kSlsRoute;
        s.codec = StreamCodec{0, kind, u""};
        return s;
    };
    // Two entries that differ only in the source address: the lower one takes the packets.
    const ServiceId lower{{10, 0, 0, 1}, flow.destination, flow.port};
    // The entry with the higher source address is added first. If the lower one still gets the
    // packets, the choice follows key order and not the order of adding.
    analyzer.AddOrUpdateStream(service, stream(flow, 1, kStreamClassVideo, 10), 1);
    analyzer.AddOrUpdateStream(service, stream(lower, 1, kStreamClassVideo, 10), 1);
    analyzer.AddOrUpdateStream(service, stream(flow, 2, kStreamClassAudio, 14), 1);
    analyzer.AddOrUpdateStream(service, stream(flow, 3, kStreamClassServiceGuide, 0), 1);
    // Four entries were added, but the service guide stream gets no stream analyzer.
    EXPECT_EQ(analyzer.Streams().Entries().size(), 3u);

    // Cuts an object into pieces of 1200 bytes in order and sets the close flag on the last. Each
    // object needs its own TOI within a TSI; an empty object would send nothing.
    const auto send = [&](std::uint32_t tsi, std::uint32_t toi, const Bytes& object) {
        for (std::size_t offset = 0; offset < object.size(); offset += 1200) {
            const std::size_t n = std::min<std::size_t>(1200, object.size() - offset);
            const Bytes lct = RouteTest::MakeLctPacket(
                tsi, toi, static_cast<std::uint32_t>(offset),
                Bytes(object.begin() + static_cast<std::ptrdiff_t>(offset),
                      object.begin() + static_cast<std::ptrdiff_t>(offset + n)),
                offset + n == object.size());
            // The source address is that of the higher entry, yet the lower one is expected to
            // take the packets, so the source plays no part in the match.
            const Bytes datagram = RouteTest::MakeUdpDatagram({10, 0, 0, 2}, flow.destination, flow.port, lct);
            analyzer.HandlePacket(datagram.data(), datagram.size(), 0);
        }
    };
    send(2, 1, ReadBytes(kAvc / "init-stream1.m4s"));
    send(2, 2, ReadBytes(kAvc / "chunk-stream1-00001.m4s"));
    EXPECT_EQ(callbacks, 0);  // audio information is not reported from here
    // The initialisation segment alone triggers no callback; the first media segment does.
    send(1, 1, ReadBytes(kAvc / "init-stream0.m4s"));
    EXPECT_EQ(callbacks, 0);
    send(1, 2, ReadBytes(kAvc / "chunk-stream0-00001.m4s"));
    EXPECT_EQ(callbacks, 1);  // the first video information
    send(1, 3, ReadBytes(kAvc / "chunk-stream0-00002.m4s"));
    EXPECT_EQ(callbacks, 1);  // unchanged
    // Find gives the general analyzer type. The cast yields null for a missing entry or another
    // type, so both pointers are asserted before use.
    const auto* lowerAnalyzer = dynamic_cast<const RouteStreamAnalyzer*>(analyzer.Streams().Find(StreamKey{lower, 1}));
    const auto* upperAnalyzer = dynamic_cast<const RouteStreamAnalyzer*>(analyzer.Streams().Find(StreamKey{flow, 1}));
    ASSERT_TRUE(lowerAnalyzer && upperAnalyzer);
    // Both video chunks together hold 60 samples, and all of them went to the lower entry.
    EXPECT_EQ(lowerAnalyzer->GetCounters().samples, 60u);
    EXPECT_EQ(upperAnalyzer->GetCounters().samples, 0u);
    // Audio information is stored and can be queried although it triggered no callback.
    EXPECT_TRUE(analyzer.GetAudioInfo(stream(flow, 2, kStreamClassAudio, 14)));
    EXPECT_FALSE(analyzer.GetVideoInfo(stream(flow, 3, kStreamClassServiceGuide, 0)));
    // A TSI without stream analyzer changes nothing.
    send(9, 1, Bytes(100, 1));
    // The 100 bytes fit in one packet, so the counter rises by exactly one. It also shows that
    // none of the packets before went unserved.
    EXPECT_EQ(analyzer.GetCounters().unservedPackets, 1u);
    EXPECT_EQ(callbacks, 1);
}

}  // namespace
}  // namespace RouteRealCaptureTestLocal
