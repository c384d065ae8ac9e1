// The decoding graph built from the real filter libraries in the test's folder: an ffmpeg-made
// 10 s stream (H.264 and MPEG audio) written into the FIFO filter at its own pace plays through
// the demultiplexer, the MPEG audio decoder and the audio renderer; with the video decoder
// library present every picture reaches the renderer as ffmpeg decodes it.

#include "Quillonview/inputs/ZqExc.h"
#include "Quillonview/playback/Mp2TsDecoderGraph.h"
#include "Quillonview/playback/SystemFilters.h"
#include "SdlTestEnvironment.h"
#include "filters/ZqDsDemux/Source/DemuxInterfaces.h"
#include "Quillonview/foundation/WideString.h"
#include "tests/FileBytes.h"

extern "C" {
#include <libavutil/md5.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace DecoderGraphTestLocal {

using namespace DecoderGraph;
namespace fs = std::filesystem;

namespace {

struct Headless {
    Headless() { UseHeadlessSdl(); }
} g_headless;

fs::path TestFolder()
{
    return fs::read_symlink("/proc/self/exe").parent_path();
}

bool HasLibrary(const char* name)
{
    return fs::exists(TestFolder() / name);
}

std::vector<std::uint8_t> ReadFixture(const char* name)
{
    return QvTest::ReadFileBytes<std::vector<std::uint8_t>>(std::string(QV_SOURCE_DIR) + "/tests/fixtures/playback/" + name);
}

std::string Md5(const std::vector<std::uint8_t>& bytes)
{
    std::uint8_t sum[16];
    av_md5_sum(sum, bytes.data(), static_cast<int>(bytes.size()));
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", sum[i]);
    return hex;
}

Mp2TsDecoderGraph::Environment Env(std::int32_t inputKind = 0, fs::path folder = TestFolder())
{
    Mp2TsDecoderGraph::Environment env;
    env.inputKind = [inputKind] { return inputKind; };
    env.filterFolder = std::move(folder);
    // The dummy SDL driver has no window to draw on: the software renderer is the one that works.
    env.rendererKinds = {VideoRenderers::kSdlRenderer, VideoRenderers::kSoftwareRenderer};
    return env;
}

std::vector<ULONG> MappedPids(IPin* pin)
{
    std::vector<ULONG> pids;
    ComPtr<IMPEG2PIDMap> map;
    if (!pin || FAILED(ComPtr<IPin>(pin).As(&map)))
        return pids;
    ComPtr<IEnumPIDMap> e;
    map->EnumPIDMap(e.ReleaseAndGetAddressOf());
    PID_MAP m{};
    ULONG got = 0;
    while (e->Next(1, &m, &got) == S_OK && got == 1)
        pids.push_back(m.ulPID);
    return pids;
}

constexpr std::size_t kPacket = 188;

std::vector<std::uint8_t> NullPackets(int count)
{
    std::vector<std::uint8_t> out;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t head[4] = {0x47, 0x1F, 0xFF, std::uint8_t(0x10 | (i & 15))};
        out.insert(out.end(), head, head + 4);
        out.insert(out.end(), kPacket - 4, 0xFF);
    }
    return out;
}

// The PCR of a packet in 27 MHz units, or -1.
std::int64_t PacketPcr(const std::uint8_t* p)
{
    if ((p[3] & 0x20) == 0 || p[4] < 7 || (p[5] & 0x10) == 0)
        return -1;
    const std::int64_t base = std::int64_t(p[6]) << 25 | std::int64_t(p[7]) << 17 | std::int64_t(p[8]) << 9 |
                              std::int64_t(p[9]) << 1 | p[10] >> 7;
    return base * 300 + ((p[10] & 1) << 8 | p[11]);
}

// One packet of `pid` that starts a PES holding only an access unit delimiter: what follows a
// picture in a broadcast, and what tells the demultiplexer that the picture before has ended.
std::vector<std::uint8_t> DelimiterPes(int pid, std::uint8_t continuity)
{
    std::vector<std::uint8_t> pes = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x01, 0x09, 0xF0};
    std::vector<std::uint8_t> packet = {0x47, std::uint8_t(0x40 | pid >> 8), std::uint8_t(pid), 0x30,
                                        std::uint8_t(kPacket - 5 - pes.size() - 1), 0x00};
    packet.resize(kPacket - pes.size(), 0xFF);
    packet[3] = std::uint8_t(0x30 | (continuity & 15));
    packet.insert(packet.end(), pes.begin(), pes.end());
    return packet;
}

// The continuity counter of the last packet of `pid`.
std::uint8_t LastContinuity(const std::vector<std::uint8_t>& ts, int pid)
{
    std::uint8_t cc = 0;
    for (std::size_t at = 0; at + kPacket <= ts.size(); at += kPacket)
        if (((ts[at + 1] & 0x1F) << 8 | ts[at + 2]) == pid)
            cc = ts[at + 3] & 15;
    return cc;
}

// Writes the stream into the FIFO as a player would: each packet no earlier than its PCR says,
// counted from the first PCR.
void WriteStreamPaced(Mp2TsDecoderGraph& graph, const std::vector<std::uint8_t>& ts)
{
    const auto begin = std::chrono::steady_clock::now();
    std::int64_t firstPcr = -1;
    std::size_t written = 0;
    for (std::size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
        const std::int64_t pcr = PacketPcr(ts.data() + at);
        if (pcr < 0)
            continue;
        if (firstPcr < 0)
            firstPcr = pcr;
        std::this_thread::sleep_until(begin + std::chrono::nanoseconds((pcr - firstPcr) * 1000 / 27));
        graph.FifoControl()->Write(ts.data() + written, std::int32_t(at - written));
        written = at;
    }
    graph.FifoControl()->Write(ts.data() + written, std::int32_t(ts.size() - written));
}

std::vector<std::string> FixtureFrameMd5(const char* name)
{
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/playback/" + name);
    std::vector<std::string> hashes;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        hashes.push_back(line.substr(line.rfind(' ') + 1));
    }
    return hashes;
}

// Time-stamp records kept for the test to read (the filters hand records on through the stores).
struct RecordingCallbacks {
    RecordingCallbacks()
    {
        callbacks.Create = [this](AvTimeStampPtr, std::int32_t, std::int32_t, AvTimeStamp::TMediaType type) {
            std::lock_guard lock(mutex);
            auto r = std::make_shared<AvTimeStamp>(type);
            r->sequence = next++;
            created.push_back(r);
            return r;
        };
        callbacks.Store = [this](AvTimeStamp::TStore store, AvTimeStampPtr& record) {
            std::lock_guard lock(mutex);
            stores[store][record->sequence] = record;
            record.reset();
        };
        callbacks.Fetch = [this](AvTimeStamp::TStore store, std::int64_t sequence, AvTimeStamp::TMediaType type) {
            std::lock_guard lock(mutex);
            auto it = stores[store].find(sequence);
            if (it != stores[store].end()) {
                AvTimeStampPtr r = it->second;
                stores[store].erase(it);
                return r;
            }
            auto r = std::make_shared<AvTimeStamp>(type);
            r->flags |= AvTimeStamp::QueueError;
            return r;
        };
    }
    int Count(AvTimeStamp::TReason reason)
    {
        std::lock_guard lock(mutex);
        return int(std::count_if(created.begin(), created.end(),
                                 [reason](const AvTimeStampPtr& r) { return r->reason == reason; }));
    }

    // The reason the first decoded picture's record ended with (the stream has no reordering:
    // the first decoded is the first shown); 0 when no picture was decoded.
    int FirstPictureReason()
    {
        std::lock_guard lock(mutex);
        for (const AvTimeStampPtr& r : created)
            if (r->mediaType == AvTimeStamp::MediaVideo && r->outputId == 1 && !(r->flags & AvTimeStamp::BlackFrame))
                return r->reason;
        return 0;
    }

    // How many video records ended with each reason, for a failure's message.
    std::string VideoReasons()
    {
        std::lock_guard lock(mutex);
        std::map<int, int> counts;
        for (const AvTimeStampPtr& r : created)
            if (r->mediaType == AvTimeStamp::MediaVideo)
                ++counts[r->reason];
        std::ostringstream text;
        text << "video records by reason:";
        for (const auto& [reason, count] : counts)
            text << ' ' << reason << ':' << count;
        return text.str();
    }

    AvTimeStampManagerCallbacks callbacks;
    std::mutex mutex;
    std::int64_t next = 1;
    std::vector<AvTimeStampPtr> created;
    std::map<std::int64_t, AvTimeStampPtr> stores[AvTimeStamp::kStoreCount];
};

ZqDsVidDecStatistics DecoderStatistics(Mp2TsDecoderGraph& graph)
{
    ZqDsVidDecStatistics statistics;
    ComPtr<IVidDecControl> control;
    if (graph.VideoDecoder() && SUCCEEDED(ComPtr<IBaseFilter>(graph.VideoDecoder()).As(&control)))
        control->GetStatistics(&statistics);
    return statistics;
}

}  // namespace

TEST(DecoderGraph, PlaysTenSecondsOfServiceThroughTheFilters)
{
    // The stream at a constant rate, as broadcasts are: the demultiplexer times the pictures by
    // its PCR.
    const auto ts = ReadFixture("av10s_cbr.ts");
    ASSERT_EQ(ts.size(), 502524u);
    const std::vector<std::string> expected = FixtureFrameMd5("av10s.framemd5");
    ASSERT_EQ(expected.size(), 250u);
    ASSERT_EQ(expected.front(), "d5714b831729ed61cb8fdfe4f8675a17");
    RecordingCallbacks records;
    auto env = Env();
    env.callbacks = &records.callbacks;
    Mp2TsDecoderGraph graph(env);
    ASSERT_TRUE(graph.Create(0, RECT{0, 0, 0, 0})) << WideText::ToUtf8(graph.LastError());
    ASSERT_TRUE(graph.IsAudioAvailable(Mp2TsDecoderGraph::kAvailMpeg));
    const bool video = HasLibrary(kVidDecLibrary);
    EXPECT_EQ(graph.IsVideoAvailable(kVideoH264), video);

    // What the analysis found in the stream's sequence parameters.
    VideoFormat vf;
    vf.width = 320;
    vf.height = 180;
    vf.frameRate = 25;
    vf.chromaFormat = 1;
    vf.lumaBitDepth = 8;
    vf.chromaBitDepth = 8;
    AudioFormat af;
    af.bitRate = 128000;
    // Without a video decoder the H.264 selection connects no video and the sound still plays.
    ASSERT_TRUE(graph.Start(256, kVideoH264, vf, 257, kAudioMpeg, af)) << WideText::ToUtf8(graph.LastError());
    EXPECT_EQ(graph.State(), State_Running);
    EXPECT_EQ(MappedPids(graph.AudioPin()), std::vector<ULONG>{257});
    EXPECT_EQ(MappedPids(graph.VideoPin()), std::vector<ULONG>{256});

    // Every picture the renderer gets, as planar 4:2:0 hashes.
    std::mutex pictureLock;
    std::vector<std::string> pictures;
    auto* renderer = dynamic_cast<VideoRenderers::VideoRendererSoftware*>(graph.CurrentRenderer());
    if (video) {
        ASSERT_NE(renderer, nullptr);
        renderer->SetPictureObserver([&](const VideoRenderers::VideoPicture& p) {
            const std::string md5 = Md5(VideoRenderers::VideoRendererSoftware::PlanarCopy(p));
            std::lock_guard lock(pictureLock);
            pictures.push_back(md5);
        });
    }

    // The FIFO filter spends the bytes it finds the packet alignment in: a source that starts
    // with null packets loses none of the service to it. Behind the stream, the next picture's
    // delimiter ends the last picture for the demultiplexer.
    std::vector<std::uint8_t> input = NullPackets(8);
    input.insert(input.end(), ts.begin(), ts.end());
    const std::vector<std::uint8_t> delimiter = DelimiterPes(256, std::uint8_t(LastContinuity(ts, 256) + 1));
    input.insert(input.end(), delimiter.begin(), delimiter.end());
    const std::vector<std::uint8_t> tail = NullPackets(20);
    input.insert(input.end(), tail.begin(), tail.end());
    WriteStreamPaced(graph, input);

    AudioRendererFilter* audio = graph.AudioRendererStatistics();
    ASSERT_NE(audio, nullptr);
    // The demultiplexer delivers in stream time: 10 s of sound take 10 s.
    audio->WaitForSamples(480000 - 1152, 40000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NEAR(double(audio->SamplesPerChannel()), 480000.0, 1152.0);
    EXPECT_EQ(audio->Channels(), 2);
    EXPECT_EQ(audio->SampleRate(), 48000);

    if (!video) {
        graph.Stop();
        GTEST_SKIP() << "the video decoder library " << kVidDecLibrary
                     << " is not in the test's folder: the pictures were not checked";
    }
    // Every picture's access unit reached the decoder; then the upstream's data ends, and the
    // decoder gives up the pictures its parser and its threads still hold.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (DecoderStatistics(graph).buffers < 250 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(DecoderStatistics(graph).buffers, 250u);
    ComPtr<IPin> decoderInput;
    ASSERT_EQ(graph.VideoPin()->ConnectedTo(decoderInput.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(decoderInput->EndOfStream(), S_OK);
    // The renderer is told the end after the last picture.
    long code = 0;
    std::intptr_t p1 = 0, p2 = 0;
    bool complete = false;
    for (int i = 0; i < 40 && !complete; ++i) {
        if (graph.FilterGraphManager()->GetEvent(&code, &p1, &p2, 100) == S_OK) {
            complete = code == EC_COMPLETE;
            graph.FilterGraphManager()->FreeEventParams(code, p1, p2);
        }
    }
    EXPECT_TRUE(complete) << "no end of stream from the renderer";
    graph.Stop();

    // Black pictures fill the wait for the first picture; they are not the stream's.
    VideoRenderers::VideoPicture blackPicture;
    std::vector<std::uint8_t> black(86400, 16);
    std::fill(black.begin() + 57600, black.end(), 128);
    blackPicture.width = 320;
    blackPicture.height = 180;
    blackPicture.stride = 320;
    blackPicture.data = black.data();
    blackPicture.size = black.size();
    const std::string blackMd5 = Md5(VideoRenderers::VideoRendererSoftware::PlanarCopy(blackPicture));
    std::vector<std::string> shown;
    {
        std::lock_guard lock(pictureLock);
        for (const std::string& md5 : pictures)
            if (md5 != blackMd5)
                shown.push_back(md5);
    }
    // A picture found late is dropped by design (on a loaded machine some are), decoded or still
    // in front of a key frame: the pictures shown are ffmpeg's, in order, and those missing are
    // the ones dropped as late.
    const int late = records.Count(AvTimeStamp::DroppedPuLate) + records.Count(AvTimeStamp::DroppedAuLate);
    std::size_t next = 0;
    std::string missing;
    for (const std::string& md5 : shown) {
        while (next < expected.size() && expected[next] != md5)
            missing += ' ' + std::to_string(next++);
        ASSERT_LT(next, expected.size()) << "a picture that ffmpeg does not decode, or out of order";
        ++next;
    }
    while (next < expected.size())
        missing += ' ' + std::to_string(next++);
    EXPECT_EQ(shown.size() + std::size_t(late), expected.size())
        << records.VideoReasons() << "; pictures not shown:" << missing;
    ASSERT_FALSE(shown.empty());
    // The first picture is ffmpeg's first, unless it was itself dropped as late.
    if (records.FirstPictureReason() != AvTimeStamp::DroppedPuLate) {
        EXPECT_EQ(shown.front(), expected.front()) << "the first picture differs from ffmpeg's";
    }
    EXPECT_EQ(renderer->FirstPicturePlanar().size(), 86400u) << "the renderer did not get NV12 from the start";
}

// An H.264 service with AAC sound, as most broadcasts carry it: the AAC decoder's float output
// connects to the audio renderer, so the graph starts with both chains, the sound plays and the
// pictures reach the renderer.
TEST(DecoderGraph, AacServicePlaysItsPicturesAndSound)
{
    const auto ts = ReadFixture("av2s_aac_cbr.ts");
    ASSERT_EQ(ts.size(), 103400u);
    if (!HasLibrary(kVidDecLibrary))
        GTEST_SKIP() << "the video decoder library " << kVidDecLibrary << " is not in the test's folder";
    Mp2TsDecoderGraph graph(Env());
    ASSERT_TRUE(graph.Create(0, RECT{0, 0, 0, 0})) << WideText::ToUtf8(graph.LastError());
    VideoFormat vf;
    vf.width = 320;
    vf.height = 180;
    vf.frameRate = 25;
    vf.chromaFormat = 1;
    vf.lumaBitDepth = 8;
    vf.chromaBitDepth = 8;
    AudioFormat af;
    af.sampleRate = 48000;
    af.channels = 2;
    ASSERT_TRUE(graph.Start(256, kVideoH264, vf, 257, kAudioAacAdts, af)) << WideText::ToUtf8(graph.LastError());
    auto* renderer = dynamic_cast<VideoRenderers::VideoRendererSoftware*>(graph.CurrentRenderer());
    ASSERT_NE(renderer, nullptr) << "the video chain was not connected";
    std::atomic<int> pictures{0};
    renderer->SetPictureObserver([&](const VideoRenderers::VideoPicture& p) {
        if (p.width == 320 && p.height == 180)
            ++pictures;
    });

    std::vector<std::uint8_t> input = NullPackets(8);
    input.insert(input.end(), ts.begin(), ts.end());
    const std::vector<std::uint8_t> delimiter = DelimiterPes(256, std::uint8_t(LastContinuity(ts, 256) + 1));
    input.insert(input.end(), delimiter.begin(), delimiter.end());
    WriteStreamPaced(graph, input);

    AudioRendererFilter* audio = graph.AudioRendererStatistics();
    ASSERT_NE(audio, nullptr);
    // 2 s of sound at 48 kHz, less what the decoder holds back at the start and the end.
    audio->WaitForSamples(90000, 6000);
    EXPECT_GE(audio->SamplesPerChannel(), 90000);
    EXPECT_EQ(audio->Channels(), 2);
    EXPECT_EQ(audio->SampleRate(), 48000);
    for (int i = 0; i < 300 && pictures < 40; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    graph.Stop();
    // 50 pictures on an idle machine; one running the whole suite on two cores drops many as late
    // (a third was seen), a chain that does not play shows none.
    EXPECT_GE(pictures.load(), 20);
}

// The audio renderer takes what the program's decoders deliver: 16- and 24-bit PCM (MPEG audio,
// uncompressed inputs), 32-bit float (AAC) and 32-bit integers, plain or extensible (Dolby).
TEST(AudioRenderer, TakesTheDecodersSampleFormats)
{
    struct Case {
        const char* name;
        GUID major, subtype;
        std::uint16_t tag, bits;
        const GUID* subFormat;  // extensible formats only
        bool accepted;
    };
    const GUID video = MEDIATYPE_Video;
    const GUID audio = MEDIATYPE_Audio;
    const Case cases[] = {
        {"16-bit PCM", audio, MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 16, nullptr, true},
        {"24-bit PCM", audio, MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 24, nullptr, true},
        {"32-bit PCM", audio, MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 32, nullptr, true},
        {"8-bit PCM", audio, MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 8, nullptr, false},
        {"32-bit float", audio, MEDIASUBTYPE_IEEE_FLOAT, WAVE_FORMAT_IEEE_FLOAT, 32, nullptr, true},
        {"64-bit float", audio, MEDIASUBTYPE_IEEE_FLOAT, WAVE_FORMAT_IEEE_FLOAT, 64, nullptr, false},
        {"float tag under the PCM subtype with 16 bits", audio, MEDIASUBTYPE_PCM, WAVE_FORMAT_IEEE_FLOAT, 16, nullptr,
         false},
        {"extensible 32-bit PCM", audio, MEDIASUBTYPE_PCM, 0xFFFE, 32, &MEDIASUBTYPE_PCM, true},
        {"extensible 32-bit float", audio, MEDIASUBTYPE_PCM, 0xFFFE, 32, &MEDIASUBTYPE_IEEE_FLOAT, true},
        {"extensible of another sub-format", audio, MEDIASUBTYPE_PCM, 0xFFFE, 32, &MEDIASUBTYPE_MPEG2_VIDEO, false},
        {"not sound", video, MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 16, nullptr, false},
    };
    AudioRendererFilter renderer;
    for (const Case& c : cases) {
        CMediaType type(c.major, c.subtype);
        type.SetFormatType(FORMAT_WaveFormatEx);
        std::vector<std::uint8_t> block(c.subFormat ? 40 : sizeof(WAVEFORMATEX), 0);
        WAVEFORMATEX w{};
        w.wFormatTag = c.tag;
        w.nChannels = 2;
        w.nSamplesPerSec = 48000;
        w.wBitsPerSample = c.bits;
        w.nBlockAlign = std::uint16_t(2 * c.bits / 8);
        w.nAvgBytesPerSec = 48000u * w.nBlockAlign;
        w.cbSize = c.subFormat ? 22 : 0;
        std::memcpy(block.data(), &w, sizeof w);
        if (c.subFormat)
            std::memcpy(block.data() + 24, c.subFormat, sizeof(GUID));
        type.SetFormat(block.data(), std::uint32_t(block.size()));
        EXPECT_EQ(renderer.GetPin(0)->QueryAccept(&type) == S_OK, c.accepted) << c.name;
    }
}

TEST(DecoderGraph, PidMappingFollowsEverySelection)
{
    Mp2TsDecoderGraph graph(Env());
    ASSERT_TRUE(graph.Create(0, RECT{0, 0, 0, 0}));
    ASSERT_TRUE(graph.Start(-1, kVideoNone, VideoFormat(), 257, kAudioMpeg, AudioFormat()));
    EXPECT_EQ(MappedPids(graph.AudioPin()), std::vector<ULONG>{257});
    EXPECT_TRUE(MappedPids(graph.VideoPin()).empty()) << "video PID -1 maps nothing";
    EXPECT_EQ(graph.AudioPid(), 257);
    EXPECT_EQ(graph.VideoPid(), -1);
    ASSERT_TRUE(graph.Start(300, kVideoMpeg2, VideoFormat(), 301, kAudioMpeg, AudioFormat()));
    EXPECT_EQ(MappedPids(graph.AudioPin()), std::vector<ULONG>{301});
    EXPECT_EQ(MappedPids(graph.VideoPin()), std::vector<ULONG>{300});
    // Stop forgets the selection; Restart with nothing selected only reconfigures.
    graph.Stop();
    EXPECT_EQ(graph.AudioPid(), -1);
    EXPECT_EQ(graph.AudioType(), kAudioNone);
    EXPECT_EQ(graph.CurrentVideoFormat().width, 720);
    EXPECT_TRUE(graph.Restart(false));
    EXPECT_EQ(graph.State(), State_Stopped);
}

TEST(DecoderGraph, ReferenceClockDependsOnTheInputKind)
{
    struct Case {
        std::int32_t kind;
        bool starts;
        const char16_t* error;
    };
    for (const Case& c : {Case{0, true, u""}, Case{3, true, u""},
                          Case{7, false, u"Set reference clock failed (2) (0x00000001)"},
                          Case{8, false, u"Set reference clock failed (2) (0x00000001)"}}) {
        SCOPED_TRACE(c.kind);
        Mp2TsDecoderGraph graph(Env(c.kind));
        ASSERT_TRUE(graph.Create(0, RECT{0, 0, 0, 0}));
        EXPECT_EQ(graph.Start(-1, kVideoNone, VideoFormat(), 257, kAudioMpeg, AudioFormat()), c.starts);
        if (c.starts) {
            ComPtr<IReferenceClock> demuxClock;
            ASSERT_EQ(ComPtr<IBaseFilter>(graph.Demux()).As(&demuxClock), S_OK);
            EXPECT_EQ(graph.ReferenceClock(), demuxClock.Get());
            ComPtr<IReferenceClock> graphClock;
            graph.FilterGraphManager()->GetSyncSource(graphClock.ReleaseAndGetAddressOf());
            EXPECT_EQ(graphClock.Get(), demuxClock.Get());
        } else {
            EXPECT_EQ(graph.LastError(), c.error);
        }
    }
}

TEST(DecoderGraph, MissingOptionalDecodersLeaveTheOtherMedium)
{
    if (HasLibrary(kDolbyDecLibrary))
        GTEST_SKIP() << "the Dolby decoder library is present";
    Mp2TsDecoderGraph graph(Env());
    ASSERT_TRUE(graph.Create(0, RECT{0, 0, 0, 0}));
    EXPECT_FALSE(graph.IsAudioAvailable(Mp2TsDecoderGraph::kAvailAc3));
    // AC-3 without its decoder: nothing connected for the sound, the start still succeeds.
    EXPECT_TRUE(graph.Start(-1, kVideoNone, VideoFormat(), 258, kAudioAc3, AudioFormat()));
    std::vector<std::u16string> names;
    for (IBaseFilter* f : graph.FilterGraphManager()->FiltersDownstreamFirst()) {
        FILTER_INFO info{};
        f->QueryFilterInfo(&info);
        if (info.pGraph)
            info.pGraph->Release();
        names.emplace_back(info.achName);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Demux", u"Morvik Fifo Filter"}));
    // WMA is never available.
    EXPECT_TRUE(graph.Start(-1, kVideoNone, VideoFormat(), 258, kAudioWma, AudioFormat()));
}

TEST(DecoderGraph, StartFailsWhenNothingCanBeRendered)
{
    Mp2TsDecoderGraph graph(Env());
    ASSERT_TRUE(graph.Create(0, RECT{0, 0, 0, 0}));
    // An audio type no chain knows, without video: nothing to play.
    EXPECT_FALSE(graph.Start(-1, kVideoNone, VideoFormat(), 257, 99, AudioFormat()));
    EXPECT_EQ(graph.LastError(), u"Failed to connect audio filters");
    if (!HasLibrary(kVidDecLibrary)) {
        // Video alone without its decoder.
        EXPECT_FALSE(graph.Start(256, kVideoH264, VideoFormat(), -1, kAudioNone, AudioFormat()));
        EXPECT_EQ(graph.LastError(), u"Failed to connect video filters");
    }
    // Sound alone still plays.
    EXPECT_TRUE(graph.Start(-1, kVideoNone, VideoFormat(), 257, kAudioMpeg, AudioFormat()));
}

TEST(DecoderGraph, MissingRequiredLibrariesFailCreation)
{
    const fs::path empty = fs::temp_directory_path() / ("qv-graph-empty-" + std::to_string(::getpid()));
    fs::create_directories(empty);
    fs::permissions(empty, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    {
        Mp2TsDecoderGraph graph(Env(0, empty));
        try {
            graph.Create(0, RECT{0, 0, 0, 0});
            ADD_FAILURE() << "Create succeeded without libraries";
        } catch (const ZqExc& e) {
            EXPECT_EQ(WideText::ToUtf8(e.GetText()), "Failed to load filter file (" + (empty / kFifoLibrary).string() + ")");
        }
        EXPECT_FALSE(graph.IsCreated());
        EXPECT_FALSE(graph.Start(-1, kVideoNone, VideoFormat(), 257, kAudioMpeg, AudioFormat()));
        graph.Stop();  // on a graph never created: nothing happens
    }
    // The OTT source is required as well.
    fs::copy_file(TestFolder() / kFifoLibrary, empty / kFifoLibrary, fs::copy_options::overwrite_existing);
    {
        Mp2TsDecoderGraph graph(Env(0, empty));
        EXPECT_THROW(graph.Create(0, RECT{0, 0, 0, 0}), ZqExc);
        EXPECT_EQ(WideText::ToUtf8(graph.LastError()), "Failed to load filter file (" + (empty / kOttLibrary).string() + ")");
        EXPECT_FALSE(graph.IsCreated());
    }
    // A library that loads but has no class-object export.
    fs::copy_file(TestFolder() / kOttLibrary, empty / kOttLibrary, fs::copy_options::overwrite_existing);
    fs::copy_file(TestFolder() / kFifoLibrary, empty / kDemuxLibrary, fs::copy_options::overwrite_existing);
    {
        Mp2TsDecoderGraph graph(Env(0, empty));
        EXPECT_THROW(graph.Create(0, RECT{0, 0, 0, 0}), ZqExc);
        EXPECT_EQ(WideText::ToUtf8(graph.LastError()),
                  "Failed to get IClassFactory interface (" + (empty / kDemuxLibrary).string() + ")");
    }
    fs::remove_all(empty);
}

TEST(DecoderGraph, RemoteSessionsPreferThePlainRenderer)
{
    Mp2TsDecoderGraph graph(Env());
    ASSERT_EQ(graph.CreateVideoRenderers(), S_OK);
    auto kinds = [&] {
        std::vector<int> k;
        for (auto& r : graph.Renderers())
            k.push_back(r->Kind());
        return k;
    };
    graph.SetRendererPreference(3);
    EXPECT_EQ(kinds(), (std::vector<int>{VideoRenderers::kSdlRenderer, VideoRenderers::kSoftwareRenderer}));
    graph.SetRendererPreference(0);
    EXPECT_EQ(kinds(), (std::vector<int>{VideoRenderers::kSoftwareRenderer, VideoRenderers::kSdlRenderer}));
}

TEST(DecoderGraph, RendererThatCannotBindIsDroppedForTheGraphsLifetime)
{
    // No window: the SDL renderer cannot bind and leaves the list; the software one stays.
    Mp2TsDecoderGraph graph(Env());
    ASSERT_TRUE(graph.Create(0, RECT{0, 0, 0, 0}));
    ASSERT_EQ(graph.Renderers().size(), 1u);
    EXPECT_EQ(graph.Renderers()[0]->Kind(), VideoRenderers::kSoftwareRenderer);
    // Only SDL asked for: nothing can show video and creation fails.
    auto env = Env();
    env.rendererKinds = {VideoRenderers::kSdlRenderer};
    Mp2TsDecoderGraph sdlOnly(env);
    EXPECT_THROW(sdlOnly.Create(0, RECT{0, 0, 0, 0}), ZqExc);
    EXPECT_FALSE(sdlOnly.IsCreated());
}

TEST(MediaSink, RoutesAudioAndVideoKindsAndDropsTheRest)
{
    for (std::int32_t kind = -1; kind <= 21; ++kind) {
        const bool audio = kind == 1 || kind == 2 || kind == 3 || kind == 5 || kind == 6 || kind == 7 || kind == 14 ||
                           kind == 15;
        const bool video = (kind == 4) || (kind >= 8 && kind <= 13) || (kind >= 16 && kind <= 19);
        EXPECT_EQ(MediaSink::Route(kind), audio ? 1 : video ? 2 : 0) << kind;
    }
    // A graph that is not created destroys what it is given; the caller keeps nothing.
    Mp2TsDecoderGraph graph(Env());
    std::vector<MediaSample> samples;
    samples.emplace_back(std::vector<std::uint8_t>{1, 2, 3}, MediaTicks{}, MediaTicks{}, MediaTicks{});
    samples.emplace_back(std::vector<std::uint8_t>{}, MediaTicks{}, MediaTicks{}, MediaTicks{});
    samples.emplace_back(std::vector<std::uint8_t>{}, MediaTicks{}, MediaTicks{}, MediaTicks{});
    graph.Sink()->Deliver(std::move(samples), {0, 10, u"video"});
    std::vector<MediaSample> more;
    more.emplace_back(std::vector<std::uint8_t>{4}, MediaTicks{}, MediaTicks{}, MediaTicks{});
    more.emplace_back(std::vector<std::uint8_t>{5}, MediaTicks{}, MediaTicks{}, MediaTicks{});
    graph.PushAudioSamples(more);
    EXPECT_TRUE(more.empty());
}

}  // namespace DecoderGraphTestLocal
