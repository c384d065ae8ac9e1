// DecService and DecStream: the decodable view of a program.
#include "Quillonview/tsanalysis/DecService.h"
#include "Quillonview/tsanalysis/PidDatabase.h"

#include <gtest/gtest.h>

namespace DecServiceTestLocal {

namespace {

// The kind matters where the stream type alone does not settle the list, as with 0x06: below, kind
// 2 lands in teletext while kinds 1 and 16 land in audio.
ServiceComponent Component(std::int32_t pid, std::uint32_t streamType, std::uint32_t kind = 0)
{
    ServiceComponent c;
    c.pid = pid;
    c.streamType = streamType;
    c.privateDataKind = kind;
    return c;
}

Service MakeService(std::int32_t program, std::u16string name, std::vector<ServiceComponent> components)
{
    Service s(program);
    s.name = std::move(name);
    s.components = std::move(components);
    return s;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the
// membership.
std::vector<std::int32_t> Pids(const std::vector<std::unique_ptr<IDecStream>>& streams)
{
    std::vector<std::int32_t> out;
    for (const auto& s : streams) {
        out.push_back(s->GetPid());
    }
    return out;
}

} // namespace

TEST(DecService, DisplayNames)
{
    const Service unnamed = MakeService(257, u"", {});
    // With no name the title is the program number alone, in decimal or, with the first flag set,
    // as four hex digits: 257 is 0x0101.
    EXPECT_EQ(DecService(unnamed, 0, nullptr, nullptr).GetDisplayName(), u"Program: 257");
    EXPECT_EQ(DecService(unnamed, 0, nullptr, nullptr, {true, false}).GetDisplayName(), u"Program: 0x0101");
    // The control characters U+0086, U+0087 and U+0005 must vanish from the title while the space
    // stays; a named service gets its number appended.
    const Service emphasised = MakeService(3, u"\u0086News\u0087 24\u0005", {});
    EXPECT_EQ(DecService(emphasised, 0, nullptr, nullptr).GetDisplayName(), u"News 24 (ID: 3)");
}

TEST(DecService, StreamsSortedByStandardAndScrambling)
{
    const Service service = MakeService(1, u"S",
                                        {Component(0x100, 0x1B), Component(0x101, 0x06, 1), Component(0x102, 0x81),
                                         Component(0x103, 0x06, 2), Component(0x104, 0x06, 16), Component(0x105, 0x2D),
                                         Component(0x106, 0x02)});
    struct Case {
        int standard;
        std::vector<std::int32_t> video, audio, teletext;
    };
    // Standard 1 lists none of the 0x06 components but takes 0x81 as audio; standards 0 and 3 do
    // the reverse. The video types and 0x2D are listed under all three.
    const std::vector<Case> cases = {
        {0, {0x100, 0x106}, {0x101, 0x104, 0x105}, {0x103}},
        {1, {0x100, 0x106}, {0x102, 0x105}, {}},
        {3, {0x100, 0x106}, {0x101, 0x104, 0x105}, {0x103}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.standard);
        DecService dec(service, c.standard, nullptr, nullptr);
        EXPECT_EQ(Pids(dec.GetVideoStreams()), c.video);
        EXPECT_EQ(Pids(dec.GetAudioStreams()), c.audio);
        EXPECT_EQ(Pids(dec.GetTeletextStreams()), c.teletext);
    }

    // Either non-zero scrambling value, 1 or 2, removes a video stream. The three audio PIDs have
    // no record in the database and stay listed.
    PidDatabase pids;
    pids[0x100].scrambled = 2;
    pids[0x106].scrambled = 1;
    std::recursive_mutex mutex;
    DecService scrambled(service, 0, &pids, &mutex);
    EXPECT_TRUE(scrambled.GetVideoStreams().empty());
    EXPECT_EQ(scrambled.GetAudioStreams().size(), 3u);
}

TEST(DecService, SelectionsCodecsAndEmptyLists)
{
    const Service service = MakeService(1, u"S", {Component(0x100, 0x24), Component(0x101, 0x06, 16), Component(0x102, 0x2D)});
    DecService dec(service, 0, nullptr, nullptr);
    // Nothing is selected on construction, so the getters return their empty values although a
    // video stream exists.
    EXPECT_EQ(dec.GetVideoPid(), -1);
    EXPECT_EQ(dec.GetVideoCodec(), 0);
    EXPECT_EQ(dec.GetVideoStreamName(0), u"-");
    // The return value is the index of the PID, or the list size when it is not found. PID 0x555
    // is unknown, so the result is 1 for a list of one, yet the true flag still selects the first
    // stream, 0x100.
    EXPECT_EQ(dec.SelectVideo(0x555, true), 1u);
    EXPECT_EQ(dec.GetVideoPid(), 0x100);
    EXPECT_EQ(dec.GetVideoCodec(), 6);
    EXPECT_EQ(dec.SelectAudio(0x102, false), 1u);
    EXPECT_EQ(dec.GetAudioCodec(), 8);
    dec.SelectAudio(0x101, false);
    EXPECT_EQ(dec.GetAudioCodec(), 3);
    // With the flag false an unknown PID clears the earlier selection of 0x101; the result 2 is
    // again the list size.
    EXPECT_EQ(dec.SelectAudio(0x555, false), 2u);
    EXPECT_EQ(dec.GetAudioPid(), -1);
    EXPECT_EQ(dec.SelectTeletext(0x103, true), 0u);
    EXPECT_EQ(dec.GetTeletextPid(), -1);
    EXPECT_EQ(dec.GetTeletextStreamName(0), u"-");

    const DecStream stream(Component(0x101, 0x03), {false, true});
    // Comparing rfind from position 0 with 0 is a prefix test, so the text after the bracket is
    // left open.
    EXPECT_EQ(stream.GetDisplayName(0).rfind(u"0x0101 (", 0), 0u);
}

TEST(DecService, FormatsFromTheDocumentsPidRecords)
{
    PidDatabase pids;
    pids[0x100].videoValid = true;
    pids[0x100].video.flags = VideoEsInfo::kSize;
    pids[0x100].video.width = 1920;
    pids[0x100].video.height = 1080;
    pids[0x101].audioValid = true;
    pids[0x101].audio.bitrate = 128'000;
    pids[0x101].audio.sampleRate = 44'100;
    pids[0x101].audio.audioMode = 7;
    pids[0x101].audio.mpegLayer = 3;
    std::recursive_mutex mutex;
    DecService dec(MakeService(1, u"S", {Component(0x100, 0x1B), Component(0x101, 0x03)}), 0, &pids, &mutex);
    // Until a stream is selected the formats are defaults, 720 wide and 192000 bit/s, even though
    // both PIDs already have valid records.
    EXPECT_EQ(dec.GetVideoFormat().width, 720u);
    EXPECT_EQ(dec.GetAudioFormat().bitRate, 192'000u);
    dec.SelectVideo(0x100, false);
    dec.SelectAudio(0x101, false);
    EXPECT_EQ(dec.GetVideoFormat().width, 1920u);
    EXPECT_EQ(dec.GetVideoFormat().height, 1080u);
    const DecAudioFormat audio = dec.GetAudioFormat();
    EXPECT_EQ(audio.bitRate, 128'000u);
    EXPECT_EQ(audio.samplingFrequency, 44'100u);
    // The channel code is translated, not copied: audioMode 7 in the record comes out as 1,
    // whereas the layer stays 3.
    EXPECT_EQ(audio.channelCode, 1u);
    EXPECT_EQ(audio.layerCode, 3u);
}

}  // namespace DecServiceTestLocal
