// The SMPTE ST 2110 input's detection and its processing object: the 40 video formats, video
// detection over frame lists, the audio estimate over packet lists (synthetic, and the first
// packets of the L16 capture), and the stream list the analyzer keeps, hands out and feeds to a
// renderer.

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/Smpte2110DecService.h"
#include "Quillonview/inputs/Smpte2110Input.h"
#include "Zqapi/public/ZqRtpClock.h"
#include "platform/devices/SimPcap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace Smpte2110InputTestLocal {
namespace {

// Six rows are checked against sizes that follow from the geometry. At sampling 2 a line takes
// width * 2 * depth / 8 bytes, so 720 pixels at 10 bits give 1800, and 240 such lines give the
// 432000 of one field. The checked rows with scan 1 carry the whole frame in bytes[0] and 0 in
// bytes[1].
TEST(St2110Formats, TheFortyRows)
{
    const auto& rows = St2110VideoFormats();
    // This must stop the test on failure, because the cases below index up to row 39.
    ASSERT_EQ(rows.size(), 40u);
    struct Case {
        std::size_t row;
        int32_t width, height, depth, lineBytes, bytes0, bytes1, scan;
    };
    // Row 4 has an odd height, so its fields differ: 244 lines of 1440 bytes make 351360 and 243
    // lines make 349920. Halving the height for both fields would get this row wrong.
    const Case cases[] = {
        {1, 720, 480, 10, 1800, 432000, 432000, 2},    {4, 720, 487, 8, 1440, 351360, 349920, 2},
        {14, 1920, 1080, 12, 5760, 3110400, 3110400, 2}, {21, 1280, 720, 10, 3200, 2304000, 0, 1},
        {25, 1920, 1080, 10, 4800, 5184000, 0, 1},      {39, 4096, 2160, 16, 16384, 35389440, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const St2110VideoFormat& r = rows[c.row];
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_EQ(r.depth, c.depth);
        EXPECT_EQ(r.lineBytes, c.lineBytes);
        EXPECT_EQ(r.bytes[0], c.bytes0);
        EXPECT_EQ(r.bytes[1], c.bytes1);
        EXPECT_EQ(r.scan, c.scan);
        EXPECT_EQ(r.sampling, 2);
    }
    // The receive FIFO assembles every frame detection knows, and no larger one.
    int64_t largest = 0;
    for (const St2110VideoFormat& r : rows) largest = std::max<int64_t>(largest, std::max(r.bytes[0], r.bytes[1]));
    EXPECT_EQ(largest, St2110::kMaxVideoFrameBytes);
}

// Builds `count` entries of one size, `intervalNs` apart in receive time. With `fields` set the
// entries are single fields numbered 0, 1, 0, 1, so the interval is then the time between fields,
// not between pictures.
std::vector<St2110FrameFacts> Frames(int count, int32_t size, int32_t lines, int64_t intervalNs, bool fields = false,
                                     bool sharedStamp = false)
{
    std::vector<St2110FrameFacts> out;
    for (int k = 0; k < count; ++k) {
        St2110FrameFacts f;
        f.size = size;
        f.lines = lines;
        f.field = fields ? k % 2 : 0;
        // With sharedStamp the two fields of a picture carry one timestamp: k = 0, 1, 2, 3 gives
        // 1000, 1000, 2800, 2800. The step stays 1800 whatever the interval is, so lists that
        // differ in `intervalNs` alone can yield different rates only through rxNs.
        f.rtp = static_cast<uint32_t>(1000 + (sharedStamp ? k / 2 : k) * 1800);
        f.rxNs = 5000000000LL + k * intervalNs;
        out.push_back(f);
    }
    return out;
}

// The expected rate counts list entries per second, not pictures: fields 20 ms apart give 50/1.
// The expected height is that of the full picture, so fields of 540 lines give 1080. Scan 3 stands
// for fields that share a timestamp per picture, scan 2 for fields with a timestamp each, and scan
// 1 for whole frames.
TEST(St2110Detection, VideoFormatOverFrameLists)
{
    struct Case {
        const char* what;
        std::vector<St2110FrameFacts> frames;
        bool found;
        int32_t width, height, depth, scan, numerator, denominator;
    };
    // The last frame gets the size of an 8-bit picture, 1920 * 2 * 1080 = 4147200, among 10-bit
    // ones. One deviating frame is enough to void the list.
    std::vector<St2110FrameFacts> mixed = Frames(3, 5184000, 1080, 20000000);
    mixed[2].size = 4147200;
    std::vector<St2110FrameFacts> wrongLines = Frames(3, 5184000, 1079, 20000000);
    // Measured rates have to snap to an exact fraction. A gap of 16683350 ns is about 59.94 Hz and
    // must become 60000/1001, while 41666667 ns must become 24/1 and not the neighbouring
    // 24000/1001, whose gap is about 41708333 ns.
    const Case cases[] = {
        {"1080p50 10-bit", Frames(3, 5184000, 1080, 20000000), true, 1920, 1080, 10, 1, 50, 1},
        {"1080i fields, one stamp per picture", Frames(4, 2592000, 540, 20000000, true, true), true, 1920, 1080, 10, 3, 50, 1},
        {"1080i fields, a stamp each", Frames(4, 2592000, 540, 20000000, true, false), true, 1920, 1080, 10, 2, 50, 1},
        {"720p59.94 8-bit", Frames(5, 1843200, 720, 16683350), true, 1280, 720, 8, 1, 60000, 1001},
        {"576i 8-bit at 25 pictures", Frames(6, 414720, 288, 20000000, true, true), true, 720, 576, 8, 3, 50, 1},
        {"24 frames a second", Frames(3, 5184000, 1080, 41666667), true, 1920, 1080, 10, 1, 24, 1},
        {"two frames only", Frames(2, 5184000, 1080, 20000000), false, 0, 0, 0, 0, 0, 0},
        {"a size of no row", Frames(3, 5184001, 1080, 20000000), false, 0, 0, 0, 0, 0, 0},
        {"lines that do not fit", wrongLines, false, 0, 0, 0, 0, 0, 0},
        {"a frame of another row", mixed, false, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto d = DetectSt2110VideoFormat(c.frames);
        // Found or not found is settled here first, so the skip on the next line cannot hide a
        // missed detection.
        ASSERT_EQ(d.has_value(), c.found);
        if (!d) continue;
        EXPECT_EQ(d->row.width, c.width);
        EXPECT_EQ(d->row.height, c.height);
        EXPECT_EQ(d->row.depth, c.depth);
        EXPECT_EQ(d->scan, c.scan);
        EXPECT_EQ(d->numerator, c.numerator);
        EXPECT_EQ(d->denominator, c.denominator);
    }
}

// Keeps two time bases apart: `intervalNs` drives the RTP timestamps and `rxIntervalNs` the
// arrival times. When they are equal, the clock seen by the receiver is `rate`. When they differ
// it is rate * intervalNs / rxIntervalNs, so 48000 Hz with 1 ms against 0.7 ms looks like 68571
// Hz.
std::vector<St2110PacketFacts> Packets(int count, int32_t size, int32_t rate, int64_t intervalNs, int64_t rxIntervalNs)
{
    std::vector<St2110PacketFacts> out;
    const int64_t start = 1700000000LL * 1000000000LL;
    for (int k = 0; k < count; ++k) {
        // The timestamp is derived from the sampling time instead of a fixed step, so rounding in
        // the interval does not pile up from packet to packet. At 44.1 kHz, 48 samples last
        // 1088435.37 ns, and the cases pass 1088435.
        const int64_t sampled = start + k * intervalNs;
        out.push_back({size, Zqapi::RtpTimestampAt(rate, Zqapi::ZqTimeOfDay::FromNanoseconds(sampled)),
                       start + 100000 + k * rxIntervalNs});
    }
    return out;
}

// Arrival jitter as a receiver sees it: each packet late by up to `spreadNs` (a fixed pseudo-random
// pattern), never early, so that gaps run from (interval - spread) to (interval + spread).
std::vector<St2110PacketFacts> Jittered(std::vector<St2110PacketFacts> packets, int64_t spreadNs)
{
    // The fixed seed gives the same delays on each run, which keeps the results repeatable. The
    // shift by 8 drops the low bits, which repeat after short periods in a generator of this kind,
    // and the modulo by spreadNs + 1 makes the full spread itself a possible delay. A spread below
    // the packet interval keeps the arrivals in order.
    std::uint32_t x = 12345;
    for (St2110PacketFacts& p : packets) {
        x = x * 1103515245u + 12345u;
        p.rxNs += static_cast<int64_t>((x >> 8) % static_cast<std::uint32_t>(spreadNs + 1));
    }
    return packets;
}

// Reads up to `count` packets from a capture; SIZE_MAX takes the whole file. The fixed offsets
// require IPv4 without options and a plain 12-byte RTP header: 20 + 8 bytes lead to the RTP header
// and 12 more to the payload, hence 28 and 40. A datagram must hold at least 40 bytes.
std::vector<St2110PacketFacts> CaptureFacts(const std::string& path, std::size_t count)
{
    std::vector<Platform::Devices::SimPcapDatagram> capture;
    std::string error;
    // A fatal assertion is not possible in a function that returns a value, so a failed read is
    // recorded and the function goes on. Callers therefore check the number of packets before they
    // use them.
    EXPECT_TRUE(Platform::Devices::SimReadPcap(path, capture, error)) << error;
    std::vector<St2110PacketFacts> packets;
    for (std::size_t k = 0; k < count && k < capture.size(); ++k) {
        const auto& ip = capture[k].m_Ip;
        const std::uint8_t* rtp = ip.data() + 28;
        // The RTP timestamp is big-endian in bytes 4 to 7. The cast on the first byte keeps the
        // shift by 24 unsigned, as a value of 128 or more would otherwise reach the sign bit of an
        // int.
        packets.push_back({static_cast<int32_t>(ip.size() - 40),
                           static_cast<uint32_t>(rtp[4]) << 24 | rtp[5] << 16 | rtp[6] << 8 | rtp[7],
                           capture[k].m_TimeNs});
    }
    return packets;
}

// A payload size often fits several formats, so the order of the candidates counts and the front
// one is compared. For example, 288 bytes over 48 samples are 6 bytes per sample time, which is 2
// channels of 24 bits but also 3 of 16 bits. The candidate's values are sample rate, bits,
// channels and samples per packet.
TEST(St2110Detection, AudioFormatOverPacketLists)
{
    struct Case {
        const char* what;
        std::vector<St2110PacketFacts> packets;
        std::optional<St2110AudioCandidate> first;
    };
    const Case cases[] = {
        {"48 kHz 24-bit stereo, 1 ms packets", Packets(1001, 288, 48000, 1000000, 1000000),
         St2110AudioCandidate{48000, 24, 2, 48}},
        {"48 kHz 16-bit stereo, even count", Packets(1002, 192, 48000, 1000000, 1000000),
         St2110AudioCandidate{48000, 16, 2, 48}},
        {"96 kHz 24-bit, 8 channels, 125 us", Packets(1001, 288, 96000, 125000, 125000),
         St2110AudioCandidate{96000, 24, 8, 12}},
        {"44.1 kHz 16-bit stereo, 48 samples", Packets(1001, 192, 44100, 1088435, 1088435),
         St2110AudioCandidate{44100, 16, 2, 48}},
        {"48 kHz 24-bit, 8 channels, 125 us, gaps of 89 to 186 us", Jittered(Packets(1001, 144, 48000, 125000, 125000), 61000),
         St2110AudioCandidate{48000, 24, 8, 6}},
        {"48 kHz 16-bit stereo, 1 ms, 300 us of jitter", Jittered(Packets(1001, 192, 48000, 1000000, 1000000), 300000),
         St2110AudioCandidate{48000, 16, 2, 48}},
        {"bursts: received faster than any clock", Packets(1001, 288, 48000, 1000000, 700000), std::nullopt},
        {"a clock 1 % off 48 kHz", Packets(1001, 288, 48000, 1000000, 1010000), std::nullopt},
        {"two packets", Packets(2, 288, 48000, 1000000, 1000000), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto list = EstimateSt2110AudioFormat(c.packets);
        if (!c.first) {
            EXPECT_TRUE(list.empty());
            continue;
        }
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.front(), *c.first);
    }
}

// Why nothing was found, for the flow that stays in detection.
TEST(St2110Detection, AMismatchSaysWhy)
{
    // An empty text means that a format fits, so the description and the estimate have to agree on
    // the same packets.
    EXPECT_EQ(DescribeSt2110AudioMismatch(Packets(1001, 288, 48000, 1000000, 1000000)), "");
    EXPECT_EQ(DescribeSt2110AudioMismatch(Packets(2, 288, 48000, 1000000, 1000000)), "too few packets");
    EXPECT_EQ(DescribeSt2110AudioMismatch(Packets(1001, 288, 48000, 1000000, 700000)),
              "the RTP clock runs at 68571 Hz against the receive times, none of 48000, 32000, 44100 and 96000 Hz");
    // 290 bytes over 48 samples are about 48.3 bits per sample time, which no whole number of
    // channels fills at any of the four depths.
    EXPECT_EQ(DescribeSt2110AudioMismatch(Packets(1001, 290, 48000, 1000000, 1000000)),
              "the payload rate fits no whole number of channels of 16, 20, 24 or 32 bits at the RTP clock");
    // The tolerance of 48 Hz is 0.1 % of the clock, although single arrivals are up to 61 us late
    // on an interval of 125 us.
    EXPECT_NEAR(FitSt2110RtpClock(Jittered(Packets(1001, 144, 48000, 125000, 125000), 61000)), 48000, 48);
}

// Every window of 1,001 packets of the real capture, with its own arrival jitter, is detected.
TEST(St2110Detection, EveryWindowOfTheL16CaptureIsDetected)
{
    const std::vector<St2110PacketFacts> all =
        CaptureFacts(std::string(QV_SHARED_TESTDATA) + "/st2110/ebu-list/2110-30/l16_48000_2ch_1ms.pcap", SIZE_MAX);
    // More than 2000 packets guarantee at least 11 windows below, so the final comparison cannot
    // pass as 0 == 0.
    ASSERT_GT(all.size(), 2000u);
    int windows = 0, detected = 0;
    // Windows start 97 packets apart and overlap by 904, which moves the start through the
    // capture's jitter without trying each position.
    for (std::size_t start = 0; start + 1001 <= all.size(); start += 97) {
        const std::vector<St2110PacketFacts> window(all.begin() + static_cast<std::ptrdiff_t>(start),
                                                    all.begin() + static_cast<std::ptrdiff_t>(start + 1001));
        const auto list = EstimateSt2110AudioFormat(window);
        ++windows;
        if (!list.empty() && list.front() == St2110AudioCandidate{48000, 16, 2, 48}) ++detected;
    }
    EXPECT_EQ(detected, windows);
}

TEST(St2110Detection, L16CaptureGivesItsFormatFirst)
{
    const auto packets = CaptureFacts(std::string(QV_SHARED_TESTDATA) + "/st2110/ebu-list/2110-30/l16_48000_2ch_1ms.pcap", 1001);
    ASSERT_EQ(packets.size(), 1001u);
    const auto list = EstimateSt2110AudioFormat(packets);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), (St2110AudioCandidate{48000, 16, 2, 48}));
}

TEST(St2110Detection, AudioChannelsAndSamplesWithinTheStandard)
{
    // A burst of 1,001 packets of 18 bytes in 62.5 us whose timestamps advance by 3: its rate fits
    // 2,000 channels of 24 bits, none of them with a whole sample in a packet.
    const auto burst = CaptureFacts(std::string(QV_SOURCE_DIR) + "/tests/fixtures/zqapi/st2110/hostile-audio-burst.pcap", 1001);
    // Worked through: 1000 intervals of 18 bytes are 18000 bytes over 3 samples, or 6000 bytes per
    // sample time, which is 2000 channels of 3 bytes. A packet of 18 bytes holds six such values
    // at most, so the list must stay empty.
    ASSERT_EQ(burst.size(), 1001u);
    EXPECT_TRUE(EstimateSt2110AudioFormat(burst).empty());
    // The edge: 64 channels are a flow, 65 are not.
    const auto rates = [](int32_t channels, int32_t samples) {
        // Three bytes per sample make 24-bit audio, and samples * 1000000 / 48 is the packet time
        // in ns at 48 kHz: 6 samples give 125000.
        return EstimateSt2110AudioFormat(Packets(1001, channels * samples * 3, 48000, samples * 1000000 / 48,
                                                 samples * 1000000 / 48));
    };
    ASSERT_FALSE(rates(64, 6).empty());
    // 1152 bytes over 6 samples are 192 bytes per sample time. That would also be 96 channels of
    // 16 bits, which the limit rules out, or 48 of 32 bits, which must not come first.
    EXPECT_EQ(rates(64, 6).front(), (St2110AudioCandidate{48000, 24, 64, 6}));
    // An empty list passes here as well; what matters is that no candidate exceeds the limit. 195
    // bytes per sample time would fit 65 channels of 24 bits or 78 of 20 bits.
    for (const St2110AudioCandidate& c : rates(65, 6)) EXPECT_LE(c.channels, 64);
}

// A handler that keeps what is posted to it.
struct Recorder : IMessageHandler {
    std::vector<std::pair<uint32_t, uint64_t>> posts;
    bool Post(uint32_t id, uint64_t, uint64_t lParam) override
    {
        // The payload stays owned by this recorder until its destructor, so tests may read it
        // through the stored lParam but must not free it.
        posts.emplace_back(id, lParam);
        return true;
    }
    int32_t Send(uint32_t, uint64_t, uint64_t) override { return 0; }
    ~Recorder() override
    {
        for (auto& p : posts) FreeMessagePayload(p.first, p.second);
    }
};

// Turns format calls into short texts, so that a test can compare content and order in one step.
// Sample and picture data are ignored and leave no trace in `calls`.
struct CountingRenderer : Smpte2110Renderer {
    std::vector<std::string> calls;
    void OpenAudio(int rate, int bits, int channels, bool bigEndian) override
    {
        calls.push_back("audio " + std::to_string(rate) + " " + std::to_string(bits) + " " + std::to_string(channels) +
                        (bigEndian ? " be" : " le"));
    }
    void QueueAudio(const uint8_t*, size_t) override {}
    void SetVideoFormat(int width, int height, int format) override
    {
        calls.push_back("video " + std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(format));
    }
    void ShowFrame(const uint8_t*, size_t) override {}
    void ShowFields(const uint8_t*, const uint8_t*, size_t) override {}
};

// A flow that stays in detection is listed apart with its reason until it is detected.
TEST(St2110Analyzer, AnUndetectedFlowIsListedWithItsReason)
{
    // The recorder is declared before the analyzer that points to it, so it is destroyed after it.
    Recorder control;
    Smpte2110InputAnalyzer analyzer(&control);
    analyzer.SetUndetected(1, 0, 0x05721FEF, 5004, "the RTP clock runs at 68571 Hz");
    analyzer.SetUndetected(0, 1, 0x0A0A14EF, 5004, "frames of 576000 bytes in 360 lines fit no format of the table");
    // A second report for the same id replaces the first one. The ids are also reported out of
    // order here, while the list is expected sorted by id.
    analyzer.SetUndetected(1, 0, 0x05721FEF, 5004, "too few packets");
    ASSERT_TRUE(analyzer.Post(WM_APP_SNAPSHOT_REQUEST, 0, reinterpret_cast<uint64_t>(new SnapshotRequest)));
    // The answer is already there when Post returns, so no waiting is needed before it is read.
    ASSERT_EQ(control.posts.size(), 1u);
    const auto* list = reinterpret_cast<const Smpte2110StreamList*>(control.posts[0].second);
    EXPECT_TRUE(list->streams.empty());
    EXPECT_EQ(list->undetected,
              (std::vector<St2110Undetected>{{0, 1, 0x0A0A14EF, 5004, "frames of 576000 bytes in 360 lines fit no format of the table"},
                                             {1, 0, 0x05721FEF, 5004, "too few packets"}}));
    // An entry leaves the list in two ways: SetStream marks the flow as detected, and
    // SetUndetected with an empty reason withdraws the report.
    analyzer.SetStream(1, 0, 0x05721FEF, 5004);
    analyzer.SetUndetected(0, 1, 0, 0, {});
    EXPECT_TRUE(analyzer.Undetected().empty());
}

TEST(St2110Analyzer, StreamListSnapshotAndRenderer)
{
    Recorder control;
    Smpte2110InputAnalyzer analyzer(&control);
    EXPECT_EQ(analyzer.GetRingBuffer().GetSize(), 1000u);
    analyzer.SetStream(0, 1, 0x0A0A14EF, 5004);
    analyzer.SetStream(1, 0, 0x05721FEF, 5004);
    // 1843200 bytes are 1280 * 2 * 720, so this is 8-bit video, and the 20 ms gap gives 50 Hz. The
    // frames tracked afterwards are 40 ms apart, which is why the snapshot must show 25.
    const auto detected = DetectSt2110VideoFormat(Frames(3, 1843200, 720, 20000000));
    ASSERT_TRUE(detected);
    analyzer.UpdateVideoStream(*detected);
    analyzer.UpdateAudioStream({48000, 16, 2, 48});
    // The frame rate measured over nine frames replaces the detected one.
    for (const St2110FrameFacts& f : Frames(9, 1843200, 720, 40000000)) analyzer.TrackFrameRate(f);

    ASSERT_TRUE(analyzer.Post(WM_APP_SNAPSHOT_REQUEST, 0, reinterpret_cast<uint64_t>(new SnapshotRequest)));
    ASSERT_EQ(control.posts.size(), 1u);
    ASSERT_EQ(control.posts[0].first, WM_APP_SMPTE2110_SNAPSHOT);
    const auto* list = reinterpret_cast<const Smpte2110StreamList*>(control.posts[0].second);
    ASSERT_EQ(list->streams.size(), 2u);
    const EsStreamEntry& v = list->streams[0];
    EXPECT_EQ(v.id, 0);
    EXPECT_EQ(v.kind, 1);
    EXPECT_EQ(v.video.width, 1280);
    EXPECT_EQ(v.video.height, 720);
    EXPECT_EQ(v.video.bitDepthLuma, 8u);
    EXPECT_EQ(v.video.scanType, 1u);
    EXPECT_EQ(v.video.chromaFormat, 2);
    EXPECT_DOUBLE_EQ(v.video.frameRate, 25.0);
    // Masking both sides requires these five bits to be set and leaves the other flags open.
    EXPECT_EQ(v.video.flags & 0x1D1u, 0x1D1u);
    EXPECT_EQ(v.videoFormatCode, 0);
    const EsStreamEntry& a = list->streams[1];
    EXPECT_EQ(a.kind, 0);
    EXPECT_EQ(a.audio.sampleRate, 48000u);
    // 48000 samples * 16 bits * 2 channels = 1536000 bit/s.
    EXPECT_EQ(a.audio.bitrate, 1536000u);
    EXPECT_EQ(a.audio.channelCount, 2u);
    EXPECT_EQ(a.audioBitDepth, 16);

    // A renderer connected later learns both formats at once; after the clear it hears nothing.
    CountingRenderer renderer;
    EXPECT_EQ(analyzer.Send(WM_APP_SET_DECODER_FEED, 0, reinterpret_cast<uint64_t>(MakeSmpte2110RendererRecord(&renderer))),
              0);
    // Video comes before audio, and both formats were set before the renderer was connected, so
    // the analyzer has to replay what it stored.
    EXPECT_EQ(renderer.calls, (std::vector<std::string>{"video 1280x720 0", "audio 48000 16 2 be"}));
    analyzer.Send(WM_APP_CLEAR_DECODER_FEED, 0, 0);
    analyzer.UpdateAudioStream({48000, 24, 2, 48});
    EXPECT_EQ(renderer.calls.size(), 2u);
    // A transport stream's record, sent while the input kind changes, names no renderer.
    auto* other = new DecoderFeedRecord;
    // The pointer really leads to the renderer, so an analyzer that mistook this record for its
    // own would show up as a third call. The return value is 0 in both cases and does not tell
    // them apart.
    other->feed = reinterpret_cast<DecoderFeed*>(&renderer);
    EXPECT_EQ(analyzer.Send(WM_APP_SET_DECODER_FEED, 0, reinterpret_cast<uint64_t>(other)), 0);
    analyzer.UpdateAudioStream({48000, 16, 2, 48});
    EXPECT_EQ(renderer.calls.size(), 2u);

    // Same values keep the entry; other values reset its video description; removal drops it.
    analyzer.SetStream(0, 1, 0x0A0A14EF, 5004);
    EXPECT_EQ(analyzer.Streams()[0].video.width, 1280);
    analyzer.SetStream(0, 1, 0x0A0A14EF, 5006);
    EXPECT_EQ(analyzer.Streams()[0].video.width, 0);
    analyzer.RemoveStream(0);
    // Positions shift on removal: the audio flow moves to index 0 but keeps id 1, so a flow is
    // identified by its id.
    ASSERT_EQ(analyzer.Streams().size(), 1u);
    EXPECT_EQ(analyzer.Streams()[0].id, 1);
    // The bit rate is reckoned in 64 bits: 2,000 channels of 24 bits at 48 kHz is 2.3 Gbit/s.
    analyzer.UpdateAudioStream({48000, 24, 2000, 1});
    // The product is above the signed 32-bit limit of 2147483647 but still fits the unsigned
    // field. The 64-channel limit of the estimate is not applied by UpdateAudioStream.
    EXPECT_EQ(analyzer.Streams()[0].audio.bitrate, 2304000000u);
}

TEST(St2110DecService, AnswersForTheFlowsItHas)
{
    EsStreamEntry video;
    video.id = 0;
    video.kind = 1;
    video.video.width = 1280;
    video.video.height = 720;
    video.video.frameRate = 60000.0 / 1001;
    video.video.flags = VideoEsInfo::kSize | VideoEsInfo::kFrameRate;
    EsStreamEntry audio;
    audio.id = 1;
    audio.kind = 0;
    // The copy keeps id 1 and the audio kind. Listed after `audio`, it must be passed over, which
    // is why the "both" case still expects the default audio values.
    EsStreamEntry described = audio;
    described.audio.sampleRate = 96000;
    described.audio.channelCount = 8;
    described.audio.bitrate = 18432000;
    described.audio.flags = AudioEsInfo::kSampleRate | AudioEsInfo::kChannelCount | AudioEsInfo::kBitrate;
    struct Case {
        const char* what;
        std::vector<EsStreamEntry> streams;
        std::u16string videoName, audioName;
        int32_t videoId, audioId;
        uint32_t width, height, rateNum, rateDen;
        uint32_t bitRate, sampleRate, channels;
    };
    // Without a described flow the service answers with defaults: 720x576 at rate 0/0 for video,
    // and 192000 bit/s, 48000 Hz and 2 channels for audio. A missing kind has id -1 and an empty
    // name.
    const Case cases[] = {
        {"audio only, nothing described", {audio}, u"", u"SMPTE-2100 Audio", -1, 1, 720, 576, 0, 0, 192000, 48000, 2},
        {"both, the first of each kind", {audio, video, described}, u"SMPTE-2110 Video", u"SMPTE-2100 Audio", 0, 1, 1280,
         720, 60000, 1001, 192000, 48000, 2},
        {"described audio", {described}, u"", u"SMPTE-2100 Audio", -1, 1, 720, 576, 0, 0, 18432000, 96000, 8},
        {"nothing", {}, u"", u"", -1, -1, 720, 576, 0, 0, 192000, 48000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Smpte2110::DecService s(c.streams);
        // Selections change nothing.
        s.SelectVideo(7, true);
        s.SelectAudio(7, true);
        s.SelectTeletext(7, true);
        EXPECT_EQ(s.GetName(), u"SMPTE-2110 Service");
        EXPECT_EQ(s.GetDisplayName(), u"SMPTE-2110 Service");
        EXPECT_EQ(s.GetProgramNumber(), 0);
        EXPECT_EQ(s.GetVideoStreamName(0), c.videoName);
        EXPECT_EQ(s.GetAudioStreamName(0), c.audioName);
        // The Pid getters return the entry's id. Since 0 is a valid id, absence has to be tested
        // as below zero.
        EXPECT_EQ(s.GetVideoPid(), c.videoId);
        EXPECT_EQ(s.GetAudioPid(), c.audioId);
        EXPECT_EQ(s.GetTeletextPid(), -1);
        const DecVideoFormat v = s.GetVideoFormat();
        EXPECT_EQ(v.width, c.width);
        EXPECT_EQ(v.height, c.height);
        EXPECT_EQ(v.frameRateNum, c.rateNum);
        EXPECT_EQ(v.frameRateDen, c.rateDen);
        const DecAudioFormat a = s.GetAudioFormat();
        EXPECT_EQ(a.bitRate, c.bitRate);
        EXPECT_EQ(a.samplingFrequency, c.sampleRate);
        EXPECT_EQ(a.channelCode, c.channels);
        EXPECT_EQ(a.layerCode, 2u);
        EXPECT_TRUE(a.description.empty());
        const auto videos = s.GetVideoStreams(), audios = s.GetAudioStreams();
        // At most one stream of a kind is offered, even when two audio entries were passed in. The
        // fatal check also protects the element access below.
        ASSERT_EQ(videos.size(), c.videoId >= 0 ? 1u : 0u);
        ASSERT_EQ(audios.size(), c.audioId >= 0 ? 1u : 0u);
        if (!videos.empty()) {
            EXPECT_EQ(videos[0]->GetDisplayName(0), c.videoName);
            EXPECT_EQ(videos[0]->GetPid(), c.videoId);
        }
        if (!audios.empty()) {
            EXPECT_EQ(audios[0]->GetDisplayName(0), c.audioName);
            EXPECT_EQ(audios[0]->GetPid(), c.audioId);
        }
        EXPECT_TRUE(s.GetTeletextStreams().empty());
    }
}

}  // namespace
}  // namespace Smpte2110InputTestLocal
