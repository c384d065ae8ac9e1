// The ATSC 3.0 services as the decoding side sees them: which streams are offered, how a choice is
// made and kept, the labels, and the codec codes and formats the graph is started with.

#include "Quillonview/atsc3/Atsc3DecService.h"
#include "Quillonview/atsc3/SignalingStore.h"
#include "Quillonview/esparsers/VideoEsInfo.h"

#include <gtest/gtest.h>

namespace Atsc3DecServiceTestLocal {

using Atsc3::DecService;
using Atsc3::kStreamClassAudio;
using Atsc3::kStreamClassServiceGuide;
using Atsc3::kStreamClassText;
using Atsc3::kStreamClassVideo;
using Atsc3::StreamCodec;
using Atsc3::StreamDatabase;
using Atsc3::StreamInfo;
using Atsc3::StreamKey;
using Atsc3Service = Atsc3::Service;

// Builds a stream on one fixed flow, told apart from others by `id` alone. Kind 0 leaves the codec
// unset, which stands for a stream whose codec was not signalled.
StreamInfo MakeStream(std::uint32_t id, std::uint32_t streamClass, std::uint32_t kind = 0, bool isProtected = false)
{
    StreamInfo s;
    s.key.service.destination = {239, 255, 10, 1};
    s.key.service.port = 51001;
    s.key.streamId = id;
    s.streamClass = streamClass;
    if (kind != 0)
        s.codec = StreamCodec{0x68657631, kind, u""};
    s.isProtected = isProtected;
    return s;
}

// Gives the service the same flow as its streams. SLT id 5 reappears below as the program number
// and in the fallback name, and `standardType` decides how stream labels are worded.
Atsc3Service MakeService(std::uint32_t standardType, std::initializer_list<StreamInfo> streams)
{
    Atsc3Service service;
    service.serviceId.destination = {239, 255, 10, 1};
    service.serviceId.port = 51001;
    service.sltServiceId = 5;
    service.standardType = standardType;
    for (const StreamInfo& s : streams)
        service.SetStream(s);
    return service;
}

// Keeps the order in which the streams are offered, so comparisons against it check sorting as
// well as content.
std::vector<std::int32_t> Ids(const std::vector<std::unique_ptr<IDecStream>>& streams)
{
    std::vector<std::int32_t> ids;
    for (const auto& s : streams)
        ids.push_back(s->GetPid());
    return ids;
}

TEST(Atsc3DecService, OffersOnlyUnprotectedAudioAndVideoInKeyOrder)
{
    // Stream 7 is listed before 3 to show that the offer follows the key and not the order of
    // insertion. Stream 4 is a video like 3 but protected, so only that flag can keep it out.
    const Atsc3Service service = MakeService(1, {MakeStream(7, kStreamClassVideo, 12), MakeStream(3, kStreamClassVideo, 10),
                                            MakeStream(4, kStreamClassVideo, 10, true), MakeStream(2, kStreamClassAudio, 14),
                                            MakeStream(9, kStreamClassServiceGuide), MakeStream(8, kStreamClassText)});
    DecService entry(service, nullptr);
    EXPECT_EQ(Ids(entry.GetVideoStreams()), (std::vector<std::int32_t>{3, 7}));
    EXPECT_EQ(Ids(entry.GetAudioStreams()), (std::vector<std::int32_t>{2}));
    // Text stream 8 is not passed on as teletext either.
    EXPECT_TRUE(entry.GetTeletextStreams().empty());
    EXPECT_TRUE(entry.OffersStreams());

    // Only protected, service-guide and text streams: nothing to offer.
    DecService none(MakeService(1, {MakeStream(4, kStreamClassVideo, 10, true), MakeStream(9, kStreamClassServiceGuide),
                                    MakeStream(8, kStreamClassText)}),
                    nullptr);
    EXPECT_TRUE(none.GetVideoStreams().empty());
    EXPECT_TRUE(none.GetAudioStreams().empty());
    EXPECT_FALSE(none.OffersStreams());
}

TEST(Atsc3DecService, ChoosesByIdWithAndWithoutFallBack)
{
    // 300 comes before 256 in the list, so falling back to 256 proves that the lowest key is taken
    // and not the first stream added.
    const Atsc3Service service = MakeService(2, {MakeStream(300, kStreamClassVideo, 12), MakeStream(256, kStreamClassVideo, 12),
                                            MakeStream(257, kStreamClassAudio, 14)});
    DecService entry(service, nullptr);
    // A new entry holds no choice.
    EXPECT_EQ(entry.GetVideoPid(), -1);
    EXPECT_EQ(entry.GetAudioPid(), -1);
    // Port 65535 is what an empty choice carries in its key, alongside the id of -1.
    EXPECT_EQ(entry.VideoChoice().service.port, 65535);
    EXPECT_EQ(entry.GetVideoCodec(), 0) << "no choice, no codec";

    // The steps from here build on each other: each one starts from the choice the previous one
    // left, so their order cannot be changed freely.
    entry.SelectVideo(7, false);
    EXPECT_EQ(entry.GetVideoPid(), -1) << "an unknown id without fall-back changes nothing";
    entry.SelectVideo(7, true);
    EXPECT_EQ(entry.GetVideoPid(), 256) << "fall-back: the first offered stream in key order";
    entry.SelectVideo(300, false);
    EXPECT_EQ(entry.GetVideoPid(), 300);
    entry.SelectVideo(7, false);
    EXPECT_EQ(entry.GetVideoPid(), 300) << "the choice stays";
    // An audio id is not a video stream.
    entry.SelectVideo(257, false);
    EXPECT_EQ(entry.GetVideoPid(), 300);
    entry.SelectAudio(257, false);
    EXPECT_EQ(entry.GetAudioPid(), 257);
}

// The label's prefix follows the standard type: TSI for 1, PacketID for 2 and the bare number for
// 0. The codec name is added in brackets only when the stream has a codec, so stream 4 shows none.
TEST(Atsc3DecService, LabelsAndDisplayNames)
{
    const Atsc3Service route = MakeService(1, {MakeStream(3, kStreamClassVideo, 12), MakeStream(4, kStreamClassAudio)});
    DecService entry(route, nullptr);
    entry.SelectVideo(3, false);
    entry.SelectAudio(4, false);
    EXPECT_EQ(entry.GetVideoStreamName(0), u"TSI 3 (HEVC)");
    EXPECT_EQ(entry.GetAudioStreamName(0), u"TSI 4");
    EXPECT_EQ(entry.GetVideoStreams().front()->GetDisplayName(0), u"TSI 3 (HEVC)");

    const Atsc3Service mmt = MakeService(2, {MakeStream(256, kStreamClassVideo)});
    // The temporary DecService lives until the end of the full expression, so the stream taken
    // from it can still be asked for its name here.
    EXPECT_EQ(DecService(mmt, nullptr).GetVideoStreams().front()->GetDisplayName(0), u"PacketID 256");
    const Atsc3Service unknown = MakeService(0, {MakeStream(17, kStreamClassAudio, 14)});
    EXPECT_EQ(DecService(unknown, nullptr).GetAudioStreams().front()->GetDisplayName(0), u"17 (AAC)");
    // A key the service does not have: the bare number.
    StreamKey other;
    other.streamId = 99;
    EXPECT_EQ(entry.GetStreamLabel(other), u"99");

    // The display name is the long name if there is one, else the short name, else the SLT id. The
    // fields are filled in from the weakest to the strongest, and a new DecService is built for
    // each check.
    Atsc3Service named = route;
    EXPECT_EQ(DecService(named, nullptr).GetDisplayName(), u"Service: 5");
    named.shortName = u"KQV";
    EXPECT_EQ(DecService(named, nullptr).GetDisplayName(), u"KQV");
    named.name = u"Quill News";
    EXPECT_EQ(DecService(named, nullptr).GetDisplayName(), u"Quill News");
    EXPECT_EQ(DecService(named, nullptr).GetName(), u"Quill News");
    EXPECT_EQ(DecService(named, nullptr).GetProgramNumber(), 5);
}

// Maps the signalled codec kind to the code the graph is started with. Audio and video are
// numbered separately: code 2 comes from video kind 10 and also from audio kind 5. Kinds without a
// mapping, such as video 11 and audio 1, give 0, the same as no codec at all.
TEST(Atsc3DecService, CodecCodesOfTheChosenStreams)
{
    struct Case {
        std::uint32_t streamClass;
        std::uint32_t kind;
        std::int32_t code;
    };
    const Case cases[] = {
        {kStreamClassVideo, 10, 2}, {kStreamClassVideo, 12, 6}, {kStreamClassVideo, 11, 0}, {kStreamClassVideo, 0, 0},
        {kStreamClassAudio, 2, 1},  {kStreamClassAudio, 3, 8},  {kStreamClassAudio, 5, 2},  {kStreamClassAudio, 6, 3},
        {kStreamClassAudio, 7, 4},  {kStreamClassAudio, 14, 6}, {kStreamClassAudio, 15, 7}, {kStreamClassAudio, 1, 0},
    };
    for (const Case& c : cases) {
        DecService entry(MakeService(1, {MakeStream(5, c.streamClass, c.kind)}), nullptr);
        // The service holds a single stream of one class, so one of these two calls finds nothing
        // and, without fall-back, leaves its choice empty.
        entry.SelectVideo(5, false);
        entry.SelectAudio(5, false);
        const std::int32_t code = c.streamClass == kStreamClassVideo ? entry.GetVideoCodec() : entry.GetAudioCodec();
        EXPECT_EQ(code, c.code) << "class " << c.streamClass << " kind " << c.kind;
    }
}

TEST(Atsc3DecService, FormatsFromTheSignallingUnlessTheStreamWasDescribed)
{
    StreamInfo video = MakeStream(3, kStreamClassVideo, 12);
    video.width = 1280;
    video.height = 720;
    // About 59.94 as a double. The format below has to turn it back into the exact fraction
    // 60000/1001, not a rounded decimal.
    video.frameRate = 60000.0 / 1001;
    StreamInfo audio = MakeStream(4, kStreamClassAudio, 14);
    audio.bandwidth = 128000;
    audio.samplingRate = 48000;
    const Atsc3Service service = MakeService(1, {video, audio, MakeStream(5, kStreamClassAudio, 14)});

    StreamDatabase database;
    // The entry is given the database while that is still empty; the description added further
    // down must be found through this same pointer.
    DecService entry(service, &database);
    // Nothing chosen: the defaults.
    EXPECT_EQ(entry.GetVideoFormat().width, 720u);
    EXPECT_EQ(entry.GetAudioFormat().samplingFrequency, 48000u);
    EXPECT_EQ(entry.GetAudioFormat().bitRate, 192000u);

    entry.SelectVideo(3, false);
    entry.SelectAudio(4, false);
    DecVideoFormat v = entry.GetVideoFormat();
    EXPECT_EQ(v.width, 1280u);
    EXPECT_EQ(v.height, 720u);
    EXPECT_EQ(v.frameRateNum, 60000u);
    EXPECT_EQ(v.frameRateDen, 1001u);
    EXPECT_EQ(entry.GetAudioFormat().bitRate, 128000u);
    EXPECT_EQ(entry.GetAudioFormat().samplingFrequency, 48000u);
    // A stream without signalled values gives zeros, not the defaults.
    entry.SelectAudio(5, false);
    EXPECT_EQ(entry.GetAudioFormat().bitRate, 0u);
    EXPECT_EQ(entry.GetAudioFormat().samplingFrequency, 0u);

    // The decoder's description of the stream wins, matched by flow and stream id.
    auto info = std::make_shared<VideoEsInfo>();
    // The flags state which fields are filled in; here both the size and the frame rate count as
    // known.
    info->flags = VideoEsInfo::kSize | VideoEsInfo::kFrameRate;
    info->width = 1920;
    info->height = 1080;
    info->frameRate = 50;
    StreamKey key = video.key;
    // The signalled key has no source address, but this one does. The lookup must still match on
    // destination, port and stream id.
    key.service.source = {10, 0, 0, 1};
    database.videoInfos[key] = info;
    // Asked again without a new selection: the format is worked out on each call, so a description
    // that arrives later takes effect at once. A rate of 50 becomes 50000/1000, unlike the 1001
    // denominator above.
    v = entry.GetVideoFormat();
    EXPECT_EQ(v.width, 1920u);
    EXPECT_EQ(v.height, 1080u);
    EXPECT_EQ(v.frameRateNum, 50000u);
    EXPECT_EQ(v.frameRateDen, 1000u);
}

}  // namespace Atsc3DecServiceTestLocal
