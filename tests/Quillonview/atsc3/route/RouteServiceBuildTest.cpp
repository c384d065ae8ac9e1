// Building a ROUTE service from its stored signalling: one stream per LCT channel with a source
// flow, its key, class, initialisation TOI and MPD description, the name from the bundle
// description, and the stream analyzers and descriptions registered on the way.

#include "Quillonview/atsc3/route/RouteAnalysis.h"
#include "Quillonview/atsc3/route/RouteServiceAnalyzer.h"
#include "Quillonview/atsc3/route/RouteStreamAnalyzer.h"
#include "Quillonview/atsc3/route/Stsid.h"
#include "Quillonview/atsc3/route/Usbd.h"
#include "Quillonview/ott/manifest/DashParser.h"

#include <gtest/gtest.h>

namespace RouteServiceBuildTestLocal {
namespace {

using namespace Atsc3;
using Atsc3::Service;

const ServiceId kFlow{{172, 16, 0, 1}, {239, 255, 10, 1}, 5000};

const char16_t* const kStsid = uR"(<S-TSID>
  <RS>
    <LS tsi="1" bw="9000"><SrcFlow><EFDT><FDT-Instance Expires="1">
      <File Content-Location="init-v.mp4" TOI="11"/></FDT-Instance></EFDT></SrcFlow></LS>
    <LS tsi="2"><SrcFlow><ContentInfo>a</ContentInfo></SrcFlow></LS>
    <LS tsi="3"/>
    <LS tsi="4"><SrcFlow><EFDT><FDT-Instance Expires="1" Content-Type="application/vnd.oma.bcast.sgdu">
      <File Content-Location="guide" TOI="1"/></FDT-Instance></EFDT></SrcFlow></LS>
    <LS tsi="5"><SrcFlow><EFDT><FDT-Instance Expires="1">
      <File Content-Location="esg" TOI="2" Content-Type="application/vnd.oma.bcast.sgdd+xml"/></FDT-Instance></EFDT>
      <ContentInfo>v2</ContentInfo></SrcFlow></LS>
  </RS>
  <RS dIpAddr="239.255.10.9" dPort="6000"><LS tsi="1"><SrcFlow/></LS></RS>
</S-TSID>)";

const char16_t* const kMpd = uR"(<MPD><Period>
  <AdaptationSet contentType="video" codecs="avc1.64001f" frameRate="25" width="1280" height="720">
    <Representation id="v" bandwidth="3000000"><SegmentTemplate initialization="init-$RepresentationID$.mp4"/></Representation>
    <Representation id="v2" bandwidth="1000000"><SegmentTemplate initialization="init-v2.mp4"/></Representation>
  </AdaptationSet>
  <AdaptationSet contentType="audio" codecs="mp4a.40.2">
    <Representation id="a" bandwidth="128000" audioSamplingRate="48000"/>
  </AdaptationSet>
</Period></MPD>)";

class RouteServiceBuild : public ::testing::Test {
protected:
    void SetUp() override { RegisterRouteAnalysis(); }

    void Store(const char16_t* stsid, const char16_t* usbd, const char16_t* mpd)
    {
        if (stsid)
            database.stsids[kFlow] = std::make_shared<const Stsid>(*ParseStsid(stsid));
        if (usbd)
            database.bundleDescriptions[kFlow] = std::make_shared<const Usbd>(*ParseUsbd(usbd));
        if (mpd)
            database.SetMpd(kFlow, std::make_shared<const Ott::Dash::MPD>(Ott::Dash::ParseMpdDocument(mpd)));
    }

    Service Build()
    {
        SltService slt;
        slt.serviceId = 5;
        slt.shortServiceName = u"SHORT";
        slt.serviceCategory = 2;
        slt.broadcastSignaling = SltBroadcastSignaling{};
        slt.broadcastSignaling->slsProtocol = kSlsRoute;
        BuildService(service, slt, database, analyzer, streams);
        return service;
    }

    ServiceSignalingDatabase database;
    StreamDatabase streams;
    RouteServiceAnalyzer analyzer{kFlow, &database, nullptr};
    Service service = [] {
        Service s;
        s.serviceId = kFlow;
        return s;
    }();
};

TEST_F(RouteServiceBuild, OneStreamPerChannelWithASourceFlow)
{
    Store(kStsid, u"<bundleDescription><userServiceDescription><name> Main </name></userServiceDescription>"
                  u"</bundleDescription>",
          kMpd);
    const Service built = Build();
    EXPECT_EQ(built.name, u"Main");
    EXPECT_EQ(built.shortName, u"SHORT");
    EXPECT_EQ(built.category, 2u);
    ASSERT_EQ(built.streams.size(), 5u);  // not the LS without SrcFlow

    const StreamInfo& video = built.streams.at(StreamKey{kFlow, 1});
    EXPECT_EQ(video.streamClass, kStreamClassVideo);  // by its initialisation file
    EXPECT_EQ(video.standardType, kSlsRoute);
    EXPECT_EQ(video.bandwidth, 3000000u);  // the MPD's over the S-TSID's
    EXPECT_EQ(video.width, 1280u);
    const StreamInfo& audio = built.streams.at(StreamKey{kFlow, 2});
    EXPECT_EQ(audio.streamClass, kStreamClassAudio);  // by its content information
    EXPECT_EQ(audio.samplingRate, 48000u);
    EXPECT_EQ(built.streams.at(StreamKey{kFlow, 4}).streamClass, kStreamClassServiceGuide);
    // A service-guide file type, but the MPD names the channel's Representation: video.
    EXPECT_EQ(built.streams.at(StreamKey{kFlow, 5}).streamClass, kStreamClassVideo);
    // The second session's own address and port. Without content information or file, the first
    // Representation without an initialisation template describes it.
    const ServiceId other{kFlow.source, {239, 255, 10, 9}, 6000};
    EXPECT_EQ(built.streams.at(StreamKey{other, 1}).streamClass, kStreamClassAudio);

    // Audio and video channels get stream analyzers (with their initialisation TOI), others none.
    const auto& entries = analyzer.Streams().Entries();
    EXPECT_EQ(entries.size(), 4u);
    EXPECT_TRUE(entries.count(StreamKey{kFlow, 1}));
    EXPECT_TRUE(entries.count(StreamKey{kFlow, 2}));
    EXPECT_TRUE(entries.count(StreamKey{kFlow, 5}));
    EXPECT_FALSE(analyzer.GetVideoInfo(built.streams.at(StreamKey{kFlow, 4})));
    // Video descriptions are filed even while empty; audio ones too.
    EXPECT_EQ(streams.videoInfos.count(StreamKey{kFlow, 1}), 1u);
    EXPECT_EQ(streams.audioInfos.count(StreamKey{kFlow, 2}), 1u);
}

TEST_F(RouteServiceBuild, ABundleDescriptionWithoutNameKeepsTheName)
{
    service.name = u"Earlier";
    Store(nullptr, u"<bundleDescription><userServiceDescription/></bundleDescription>", nullptr);
    EXPECT_EQ(Build().name, u"Earlier");
    EXPECT_TRUE(service.streams.empty());
}

TEST_F(RouteServiceBuild, WithoutMpdTheChannelsStayUndescribed)
{
    Store(kStsid, nullptr, nullptr);
    const Service built = Build();
    EXPECT_EQ(built.streams.at(StreamKey{kFlow, 1}).bandwidth, 9000u);
    EXPECT_EQ(built.streams.at(StreamKey{kFlow, 1}).streamClass, kStreamClassUnknown);
    EXPECT_TRUE(analyzer.Streams().Entries().empty());
    // A rebuild with the MPD describes them and leaves entries no step touched.
    Store(nullptr, nullptr, kMpd);
    EXPECT_EQ(Build().streams.at(StreamKey{kFlow, 1}).streamClass, kStreamClassVideo);
    EXPECT_EQ(analyzer.Streams().Entries().size(), 4u);
}

}  // namespace
}  // namespace RouteServiceBuildTestLocal
