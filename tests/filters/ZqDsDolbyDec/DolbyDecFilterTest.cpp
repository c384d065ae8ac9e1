// The Dolby decoder filter between a push source and a sample grabber: Dolby Digital and Dolby
// Digital Plus decoded as ffmpeg decodes them, the output time line, AC-4 without a decoder, and
// the filter's interfaces.

#include "filters/common/LibraryRegistration.h"
#include "filters/ZqDsDolbyDec/Source/DolbyAc4Decoder.h"
#include "filters/ZqDsDolbyDec/Source/ZqDsDolbyDec.h"
#include "filters/ZqDsDemux/Source/DemuxLogger.h"
#include "filters/ZqDsDolbyDec/Source/DolbyLogger.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/FilterLibrary.h"
#include "platform/media/PushSource.h"
#include "platform/media/SampleGrabber.h"
#include "platform/os/DebugOutput.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace DolbyDecFilterTestLocal {

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Negative, so that 0 stays usable as a real sample time. Fill compares for exactly this value,
// and any other time goes onto the sample as it is.
constexpr std::int64_t kNone = -1;

// The tests check the size of what comes back and report "fixture missing" themselves, before they
// index into it.
Bytes ReadFixture(const std::string& name)
{
    return QvTest::ReadFileBytes<Bytes>(std::string(QV_SOURCE_DIR) + "/tests/fixtures/audiodec/" + name);
}

// The sync frames of an AC-3 or E-AC-3 elementary stream.
std::vector<Bytes> DolbyFrames(const Bytes& es)
{
    // Walks from frame to frame by the length each header gives, without searching for the next
    // sync word. The walk therefore ends at the first place that is not a frame, and a frame cut
    // off at the end of the data is left out.
    std::vector<Bytes> frames;
    std::size_t at = 0;
    // FrameLength gets a bare pointer and no size, so six readable bytes are made certain here
    // before each call.
    while (at + 6 <= es.size()) {
        const std::int32_t length = FrameSplitterDdp::FrameLength(es.data() + at);
        // A length of zero or less would keep `at` from advancing, and one that reaches past the
        // end would copy bytes the stream does not have.
        if (length <= 0 || at + std::size_t(length) > es.size())
            break;
        frames.emplace_back(es.begin() + std::ptrdiff_t(at), es.begin() + std::ptrdiff_t(at) + length);
        at += std::size_t(length);
    }
    return frames;
}

// Collects the filter log's lines.
struct LogCapture {
    // Raises the Dolby logger's level to 2 for as long as the object lives. The tests declare it
    // before their graph, so the graph is stopped and destroyed first and no streaming thread logs
    // into a capture that is gone.
    LogCapture()
    {
        DolbyLogger().SetLevel(2);
        // The sink holds `this` and may be called from the graph's threads while the test reads,
        // hence the lock around `lines`.
        Platform::SetDebugOutputSink([this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        });
    }
    ~LogCapture()
    {
        // The sink goes before the members it writes to are destroyed, and the level returns to 1
        // so that later tests start from the same state.
        Platform::SetDebugOutputSink({});
        DolbyLogger().SetLevel(1);
    }
    // Counts lines, not occurrences: a line that holds the text twice counts once. The search is
    // case-sensitive, which the tests use to tell "Signaled" from "Unsignaled".
    int Count(const std::string& text)
    {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const std::string& l : lines)
            n += l.find(text) != std::string::npos;
        return n;
    }
    // Joins the lines as they came, with nothing added between them; the tests print it when a
    // count is wrong.
    std::string All()
    {
        std::lock_guard lock(mutex);
        std::string all;
        for (const std::string& l : lines)
            all += l;
        return all;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// The tests fill this by position, as in {data, time}, so the order of the members matters.
// Whatever is left out means no time and no discontinuity.
struct Input {
    Bytes data;
    std::int64_t time = kNone;  // 100 ns; kNone: the sample carries no time
    bool discontinuity = false;
};

// Source, decoder and grabber in one graph, connected on construction but not yet running. The
// source's callback holds `this`, so an object has to stay where it was built.
struct DolbyGraph {
    // Checks with EXPECT, since the fatal ASSERT macros return from the function and cannot be
    // used in a constructor.
    DolbyGraph(const GUID& subtype, std::vector<Input> inputs) : m_inputs(std::move(inputs))
    {
        HRESULT hr = S_OK;
        decoder = static_cast<ZqDsDolbyDec*>(ZqDsDolbyDec::CreateInstance(nullptr, &hr));
        EXPECT_EQ(hr, S_OK);
        decoderFilter = ComPtr<IBaseFilter>(decoder);
        // One buffer of 16384 bytes carries every input in turn. An Input has to fit into it,
        // because Fill copies the whole of its data.
        source = ComPtr<CPushSource>(new CPushSource(CMediaType(MEDIATYPE_Audio, subtype), 16384, 1,
                                                     [this](IMediaSample* s, long i) { return Fill(s, i); }));
        grabber = ComPtr<CSampleGrabber>(new CSampleGrabber(CMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)));
        graph = ComPtr<CFilterGraph>(new CFilterGraph());
        EXPECT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);
        EXPECT_EQ(graph->AddFilter(decoderFilter.Get(), u"Dolby"), S_OK);
        EXPECT_EQ(graph->AddFilter(grabber.Get(), u"Grabber"), S_OK);
        // Connecting with the subtype under test is what settles the decoder's kind: the AC-4
        // tests find the AC-4 decoder in place before the graph has run.
        EXPECT_EQ(graph->Connect(source->OutputPin(), decoder->GetPin(0)), S_OK);
        EXPECT_EQ(graph->Connect(decoder->GetPin(1), grabber->InputPin()), S_OK);
    }
    // Covers the tests that never run the graph and those that leave early on a failed ASSERT. The
    // threads are stopped while m_inputs, which Fill reads, still exists.
    ~DolbyGraph() { graph->Stop(); }

    // Called by the source with a rising index from 0, one Input per sample. S_FALSE past the last
    // one tells the source that there is no more.
    HRESULT Fill(IMediaSample* sample, long index)
    {
        if (std::size_t(index) >= m_inputs.size())
            return S_FALSE;
        const Input& in = m_inputs[std::size_t(index)];
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // The data pointer of an empty vector may be null, which memcpy does not allow even for
        // zero bytes.
        if (!in.data.empty())
            std::memcpy(data, in.data.data(), in.data.size());
        // Set for empty inputs too: a length of 0 is what makes the sample empty for the test of
        // the empty discontinuity.
        sample->SetActualDataLength(long(in.data.size()));
        if (in.time != kNone) {
            // The stop time is merely one unit (100 ns) after the start, so the durations the
            // tests expect in the output cannot stem from the input's stop times.
            const REFERENCE_TIME stop = in.time + 1;
            sample->SetTime(&in.time, &stop);
        } else {
            // Time and discontinuity flag are written for every input, so that nothing set for an
            // earlier one can linger on the reused buffer.
            sample->SetTime(nullptr, nullptr);
        }
        sample->SetDiscontinuity(in.discontinuity ? TRUE : FALSE);
        return S_OK;
    }

    // Runs until the source ran dry and the grabber got `expected` samples (the priming sample
    // included), then a little longer to see that nothing more comes.
    void RunToEnd(long expected)
    {
        // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
        ASSERT_EQ(graph->Run(), S_OK);
        const auto until = std::chrono::steady_clock::now() + 10s;
        // FilledCount says that the source has filled its last sample, not that the decoder is
        // done with it. That is why the wait for the grabber follows.
        while (source->FilledCount() < long(m_inputs.size()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(source->FilledCount(), long(m_inputs.size()));
        // `expected` counts the priming sample and leaves out the last frame, which stays in the
        // splitter. Ten good frames thus give 1 + 9 = 10 samples.
        EXPECT_TRUE(grabber->WaitForSamples(expected, 10000));
        // Without this pause a surplus sample could arrive after the count was reached and escape
        // the exact size checks in the tests.
        std::this_thread::sleep_for(100ms);
        ASSERT_EQ(graph->Stop(), S_OK);
    }

    // The samples with sound (the priming sample left out).
    std::vector<GrabbedSample> Audio() const
    {
        // Tells the priming sample by its lack of data, not by its position, and keeps the order
        // of arrival.
        std::vector<GrabbedSample> out;
        for (const GrabbedSample& s : grabber->Samples())
            if (!s.data.empty())
                out.push_back(s);
        return out;
    }

    // Declared first and so destroyed last, after the source whose callback reads it.
    std::vector<Input> m_inputs;
    // A plain pointer for calls to the class itself; decoderFilter is what keeps the object alive.
    ZqDsDolbyDec* decoder = nullptr;
    ComPtr<IBaseFilter> decoderFilter;
    ComPtr<CPushSource> source;
    ComPtr<CSampleGrabber> grabber;
    ComPtr<CFilterGraph> graph;
};

// ---- Decoding against ffmpeg -------------------------------------------------------------------

struct StreamCase {
    // Names the pair of fixtures, the .es stream and its .s32 reference, and also the test
    // instance.
    const char* name;
    // Kept as a fraction because a frame at 44.1 kHz does not last a whole number of units:
    // 153600000 / 441 is about 348299.32.
    std::int64_t frameNumerator;  // frame duration in 100 ns = numerator / denominator
    std::int64_t frameDenominator;
    std::size_t heldBack;  // values of the last frame the splitter keeps, and the resampler's delay
};

// Holds no state of its own; it only ties the StreamCase parameter to the tests.
class DolbyStream : public ::testing::TestWithParam<StreamCase> {};

// Feeds the stream in pieces that ignore frame borders, then checks the priming sample, the time
// line and the decoded values, in that order. All fixtures go in under the AC-3 subtype, the
// E-AC-3 one included.
TEST_P(DolbyStream, DecodesAsFfmpegDoesOnAContinuousTimeLine)
{
    const StreamCase& c = GetParam();
    const Bytes es = ReadFixture(std::string(c.name) + ".es");
    const Bytes pcm = ReadFixture(std::string(c.name) + ".s32");
    const auto frames = DolbyFrames(es);
    ASSERT_GT(frames.size(), 10u) << "fixture missing";
    // The reference is raw 32-bit integers, four bytes to a value, with the channels interleaved.
    std::vector<std::int32_t> reference(pcm.size() / 4);
    std::memcpy(reference.data(), pcm.data(), reference.size() * 4);

    // The stream in samples of 1,000 bytes, each stamped with the time of the first frame that
    // begins in it, as a demultiplexer stamps PES.
    constexpr std::int64_t kBase = 10000000;
    // Multiplies before dividing so that rounding does not add up. At 44.1 kHz frame 100 lies
    // 34829931 units after kBase, while 100 rounded durations of 348299 would give 34829900.
    auto frameTime = [&c](std::size_t k) { return kBase + std::int64_t(k) * c.frameNumerator / c.frameDenominator; };
    // The byte offset at which each frame begins in the stream, needed to find the frame that
    // stamps a piece.
    std::vector<std::size_t> frameStart;
    std::size_t at = 0;
    for (const Bytes& f : frames) {
        frameStart.push_back(at);
        at += f.size();
    }
    std::vector<Input> inputs;
    for (std::size_t a = 0; a < es.size(); a += 1000) {
        const std::size_t b = std::min(es.size(), a + 1000);
        Input in{Bytes(es.begin() + std::ptrdiff_t(a), es.begin() + std::ptrdiff_t(b))};
        // Takes the first frame that begins within [a, b). A piece in which none begins keeps
        // kNone: with frames of 1,792 bytes, say, the piece from 2000 to 2999 would go unstamped,
        // as frames begin at 1792 and 3584.
        for (std::size_t k = 0; k < frameStart.size(); ++k)
            if (frameStart[k] >= a && frameStart[k] < b) {
                in.time = frameTime(k);
                break;
            }
        inputs.push_back(in);
    }
    LogCapture log;
    DolbyGraph g(MEDIASUBTYPE_DOLBY_AC3, inputs);
    // The priming sample makes up for the frame held back, so the number of samples equals the
    // number of frames.
    g.RunToEnd(long(frames.size()));

    const auto all = g.grabber->Samples();
    ASSERT_FALSE(all.empty());
    // The priming sample, empty and timed 0 to 18 ms, goes first.
    EXPECT_TRUE(all[0].data.empty());
    EXPECT_EQ(all[0].start, 0);
    EXPECT_EQ(all[0].stop, 180000);
    EXPECT_TRUE(all[0].preroll && all[0].discontinuity && all[0].syncPoint);

    // Every frame but the last (which waits for a successor) comes out, on the frames' own
    // time line, with the discontinuity flag on the first only.
    const auto audio = g.Audio();
    // The lower-case word occurs in both the signalled and the unsignalled message, so a single
    // count rules out either kind of restart.
    EXPECT_EQ(log.Count("discontinuity"), 0) << log.All();
    // Fatal, because the loop below pairs output k with frame k.
    ASSERT_EQ(audio.size(), frames.size() - 1);
    for (std::size_t k = 0; k < audio.size(); ++k) {
        // Two units, 0.2 microseconds, leave room for the rounding of durations that are not
        // whole; at 48 kHz a frame is exactly 320000 units.
        EXPECT_NEAR(double(audio[k].start), double(frameTime(k)), 2.0) << k;
        EXPECT_NEAR(double(audio[k].stop - audio[k].start), double(c.frameNumerator / c.frameDenominator), 2.0) << k;
        EXPECT_EQ(audio[k].discontinuity, k == 0) << k;
        EXPECT_FALSE(audio[k].preroll);
    }
    EXPECT_EQ(g.decoder->NominalFrameDuration(), c.frameNumerator / c.frameDenominator);

    // Joins the samples into one run of values. Output and reference are compared from their first
    // value on, with no search for an offset.
    std::vector<std::int32_t> decoded;
    for (const GrabbedSample& s : audio) {
        const std::size_t n = s.data.size() / 4;
        const std::size_t old = decoded.size();
        decoded.resize(old + n);
        std::memcpy(decoded.data() + old, s.data.data(), n * 4);
    }
    // Fatal, because the loop below reads the reference at each decoded index.
    ASSERT_LE(decoded.size(), reference.size());
    // Output may fall short by at most heldBack values, so a frame lost anywhere else fails here.
    EXPECT_GE(decoded.size() + c.heldBack, reference.size());
    // Differences are taken in 64 bits, as two 32-bit values can lie further apart than 32 bits
    // hold. The limit of 1 << 10 is four steps of a 24-bit sample, each worth 256 in a 32-bit
    // value.
    std::int64_t worst = 0;
    for (std::size_t i = 0; i < decoded.size(); ++i)
        worst = std::max<std::int64_t>(worst, std::llabs(std::int64_t(decoded[i]) - reference[i]));
    // Within a few units of the 24th bit.
    EXPECT_LE(worst, 1 << 10) << decoded.size() << " values compared";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DolbyStream,
                         ::testing::Values(StreamCase{"ac3_48k", 320000, 1, 1536 * 2},
                                           // 1,536 samples at 44.1 kHz last 34.83 ms, not 32.
                                           StreamCase{"ac3_44k", 153600000, 441, 1672 * 2 + 128},
                                           StreamCase{"eac3_48k", 320000, 1, 1536 * 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Time line -------------------------------------------------------------------------------

class DolbyTimeLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        frames = DolbyFrames(ReadFixture("ac3_48k.es"));
        // The tests use up to 12 frames by index. A fatal failure in SetUp keeps the test body
        // from running on too few.
        ASSERT_GT(frames.size(), 12u) << "fixture missing";
    }
    // The time line starts at 2 s and moves by 32 ms, which is 1536 samples at 48 kHz; T(5) is
    // 21600000.
    static std::int64_t T(int k) { return 20000000 + std::int64_t(k) * 320000; }
    // One frame per sample, frame k stamped T(k).
    std::vector<Input> Exact(int count) const
    {
        // `count` must not exceed the number of frames. As every sample holds one whole frame,
        // input index and frame number are the same until a test inserts something.
        std::vector<Input> in;
        for (int k = 0; k < count; ++k)
            in.push_back({frames[std::size_t(k)], T(k)});
        return in;
    }
    std::vector<Bytes> frames;
};

TEST_F(DolbyTimeLine, ExactStampsGiveExactFramesAndASteadyEstimate)
{
    DolbyGraph g(MEDIASUBTYPE_DOLBY_AC3, Exact(10));
    g.RunToEnd(10);
    const auto audio = g.Audio();
    ASSERT_EQ(audio.size(), 9u);
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(audio[std::size_t(k)].start, T(k));
        EXPECT_EQ(audio[std::size_t(k)].stop, T(k) + 320000);
        // 1536 sample pairs of two channels with four bytes each, 12288 bytes.
        EXPECT_EQ(audio[std::size_t(k)].data.size(), 1536u * 8u);
    }
    EXPECT_EQ(g.decoder->FrameDurationEstimate(), 320000);
}

TEST_F(DolbyTimeLine, AStampTwoMillisecondsOffRestartsTheLine)
{
    LogCapture log;
    auto in = Exact(12);
    // 20000 units are 2 ms. Frame 5 is predicted at 21600000 but stamped 21620000, and the log
    // gives prediction minus stamp, hence -2.0ms.
    in[5].time += 20000;
    DolbyGraph g(MEDIASUBTYPE_DOLBY_AC3, in);
    // Twelve frames go in; 0 to 4 and 7 to 10 come out and frame 11 stays in the splitter. With
    // the priming sample that makes 10.
    g.RunToEnd(10);
    EXPECT_EQ(log.Count("Unsignaled discontinuity on input timestamp (TDiff=-2.0ms)"), 1) << log.All();
    // Frames 0 to 4 go out; frame 5 ends the line and the reset drops frame 6 held in the
    // splitter; frame 7 starts a new line with the discontinuity flag.
    const auto audio = g.Audio();
    ASSERT_EQ(audio.size(), 5u + 4u);
    EXPECT_EQ(audio[4].start, T(4));
    EXPECT_EQ(audio[5].start, T(7));
    EXPECT_TRUE(audio[5].discontinuity);
    EXPECT_FALSE(audio[6].discontinuity);
    EXPECT_EQ(audio[6].start, T(8));
}

TEST_F(DolbyTimeLine, FramesWithoutStampsArePredicted)
{
    auto in = Exact(10);
    // Covers a run of three missing stamps and a single one. The frames after each gap are stamped
    // again, so a prediction that had drifted would show against them.
    for (int k : {2, 3, 4, 7})
        in[std::size_t(k)].time = kNone;
    DolbyGraph g(MEDIASUBTYPE_DOLBY_AC3, in);
    g.RunToEnd(10);
    const auto audio = g.Audio();
    // The expected starts are the very stamps that were withheld: frame 2 follows from T(1) +
    // 320000.
    ASSERT_EQ(audio.size(), 9u);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(audio[std::size_t(k)].start, T(k)) << k;
}

TEST_F(DolbyTimeLine, AfterASignalledDiscontinuityUnstampedFramesWaitForAStamp)
{
    LogCapture log;
    auto in = Exact(12);
    // The flag sits on a frame that has no stamp itself, so the new time line cannot begin with
    // the flagged sample.
    in[4].discontinuity = true;
    for (int k : {4, 5, 6})
        in[std::size_t(k)].time = kNone;
    DolbyGraph g(MEDIASUBTYPE_DOLBY_AC3, in);
    // Frames 0 to 2 and 7 to 10 come out, seven in all, and the priming sample makes eight.
    g.RunToEnd(8);
    // The capital S keeps this from matching an "Unsignaled" line, so exactly one signalled
    // restart is counted.
    EXPECT_EQ(log.Count("Signaled discontinuity on input sample"), 1);
    // Frame 3, still in the splitter, goes with the reset; 4 to 6 have no time to start from.
    const auto audio = g.Audio();
    ASSERT_EQ(audio.size(), 3u + 4u);
    EXPECT_EQ(audio[2].start, T(2));
    EXPECT_EQ(audio[3].start, T(7));
    EXPECT_TRUE(audio[3].discontinuity);
}

// An empty sample flagged as a discontinuity ends the time line all the same.
TEST_F(DolbyTimeLine, AnEmptyDiscontinuousSampleEndsTheTimeLine)
{
    LogCapture log;
    auto in = Exact(12);
    // The stamps are removed before the empty sample goes in, while indices still equal frame
    // numbers.
    for (int k : {5, 6})
        in[std::size_t(k)].time = kNone;
    Input empty;
    empty.discontinuity = true;
    // Goes between frames 4 and 5; from here on input index 6 holds frame 5.
    in.insert(in.begin() + 5, empty);
    DolbyGraph g(MEDIASUBTYPE_DOLBY_AC3, in);
    // Frames 0 to 3 and 7 to 10 come out, and the priming sample makes nine.
    g.RunToEnd(9);
    EXPECT_EQ(log.Count("Signaled discontinuity on input sample"), 1);
    // Frame 4, waiting in the splitter, goes with the reset; 5 and 6 have no time to start from.
    const auto audio = g.Audio();
    ASSERT_EQ(audio.size(), 4u + 4u);
    EXPECT_EQ(audio[3].start, T(3));
    EXPECT_EQ(audio[4].start, T(7));
    EXPECT_TRUE(audio[4].discontinuity);
    EXPECT_FALSE(audio[5].discontinuity);
}

// ---- AC-4 ----------------------------------------------------------------------------------------

// An AC-4 sync frame of 48 kHz at the frame-rate code (2: 25 frames per second, 1,920 samples),
// without CRC.
Bytes Ac4Frame(int sequence, std::uint32_t rateIndex = 2)
{
    // Four bytes of header and 100 of payload. The length in bytes 2 and 3 counts the payload
    // only, so the whole frame is 104 bytes.
    Bytes f(4 + 100, 0);
    f[0] = 0xAC;
    f[1] = 0x40;
    f[2] = 0;
    f[3] = 100;
    // bitstream_version 2, sequence_counter, b_wait_frames 0, fs_index 1, frame_rate_index 2.
    std::uint32_t bits = 2u << 30 | std::uint32_t(sequence & 0x3FF) << 20 | 0u << 19 | 1u << 18 | rateIndex << 14;
    // Writes the fields with the highest bit first. Sequence 7 at rate index 2 gives 0x80748000,
    // so the payload begins 80 74 80 00; the rest stays zero.
    for (int i = 0; i < 4; ++i)
        f[4 + std::size_t(i)] = std::uint8_t(bits >> (24 - 8 * i));
    return f;
}

TEST(ZqDsDolbyDecAc4, FramesAreReadAndTimedButNothingIsDecoded)
{
    LogCapture log;
    std::vector<Input> in;
    for (int k = 0; k < 8; ++k)
        in.push_back({Ac4Frame(k), 5000000 + k * 400000 + (k % 2 ? 30000 : 0)});  // stamps off by 3 ms
    DolbyGraph g(MEDIASUBTYPE_AC4, in);
    // Has to hold before the cast to DolbyAc4Decoder further down is valid.
    ASSERT_EQ(g.decoder->Decoder()->DecoderType(), DolbyDecoder::Ac4);
    // Waits for the priming sample alone; the pause inside RunToEnd then gives any unexpected
    // output time to appear.
    g.RunToEnd(1);
    auto* ac4 = static_cast<DolbyAc4Decoder*>(g.decoder->Decoder());
    // Eight frames go in, and the last waits for a successor as it does with AC-3.
    EXPECT_EQ(ac4->FramesRead(), 7);
    EXPECT_EQ(ac4->LastFrameInfo().sampleRate, 48000);
    // 1,920 samples at 48 kHz last 40 ms.
    EXPECT_EQ(ac4->LastFrameInfo().Duration(), 400000);
    // The nominal duration stays unknown, so no stamp is judged against a prediction.
    EXPECT_EQ(g.decoder->NominalFrameDuration(), 0);
    // The 3 ms by which every other stamp is off would be enough for a restart on an AC-3 line,
    // where 2 ms already causes one.
    EXPECT_EQ(log.Count("Unsignaled"), 0);
    EXPECT_EQ(log.Count("AC-4 decoding is not available"), 1);
    // Only the priming sample leaves the filter.
    EXPECT_TRUE(g.Audio().empty());
    EXPECT_EQ(g.grabber->SampleCount(), 1);
    // At most two stamps wait for output that never comes.
    EXPECT_LE(ac4->PendingStamps(), 2u);
}

TEST(ZqDsDolbyDecAc4, FrameInfoFromTheTableOfContents)
{
    DolbyAc4Decoder::FrameInfo info;
    // The temporary frame lives until the end of the full expression, so its data pointer is valid
    // throughout the call.
    ASSERT_TRUE(DolbyAc4Decoder::ReadFrameInfo(Ac4Frame(7).data(), 104, &info));
    EXPECT_EQ(info.Duration(), 400000);
    // 29.97 frames per second: 1,601.6 samples.
    ASSERT_TRUE(DolbyAc4Decoder::ReadFrameInfo(Ac4Frame(7, 3).data(), 104, &info));
    // 1,601.6 samples last 333666.67 units; the duration is cut off, not rounded up.
    EXPECT_EQ(info.Duration(), 333666);
    EXPECT_FALSE(DolbyAc4Decoder::ReadFrameInfo(Ac4Frame(7, 14).data(), 104, &info)) << "reserved code";
    // Five bytes hold the header and only the first byte of the table of contents.
    EXPECT_FALSE(DolbyAc4Decoder::ReadFrameInfo(Ac4Frame(7).data(), 5, &info)) << "too short";
}

TEST(ZqDsDolbyDecAc4, TheUserParametersAreKeptAndOfferedOnlyForAc4)
{
    // Neither graph is run: being connected with a subtype is enough to decide whether the
    // interface is offered.
    DolbyGraph ddp(MEDIASUBTYPE_DOLBY_AC3, {});
    // Starts out non-null to show that a refused query also clears the caller's pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(ddp.decoderFilter->QueryInterface(IZqDsDolbyDecAc4::kIid, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    DolbyGraph g(MEDIASUBTYPE_AC4, {});
    IZqDsDolbyDecAc4* control = nullptr;
    ASSERT_EQ(g.decoderFilter->QueryInterface(IZqDsDolbyDecAc4::kIid, reinterpret_cast<void**>(&control)), S_OK);
    ASSERT_TRUE(control);
    const std::int32_t defaults[] = {control->GetParameter1(), control->GetParameter2(), control->GetParameter3(),
                                     control->GetParameter4(), control->GetParameter5(), control->GetParameter6(),
                                     control->GetParameter7(), control->GetParameter8(), control->GetParameter9(),
                                     control->GetParameter10(), control->GetParameter11()};
    // In the order of the getters above, parameter 1 first. Both arrays have their ends passed to
    // std::equal, so a difference in length fails as well.
    const std::int32_t expected[] = {512, 0, -31, 0, 0, 0, 0, 10, 0, -32, 1};
    EXPECT_TRUE(std::equal(std::begin(defaults), std::end(defaults), std::begin(expected)));
    EXPECT_EQ(control->SetParameter3(-20), S_OK);
    EXPECT_EQ(control->GetParameter3(), -20);
    // The flags take the low byte.
    EXPECT_EQ(control->SetParameter11(0x100), S_OK);
    EXPECT_EQ(control->GetParameter11(), 0);
    // Together with the check before it this shows both outcomes: 0x100 has a low byte of 0 and
    // turns a default of 1 into 0, while 0x101 turns a default of 0 into 1.
    EXPECT_EQ(control->SetParameter5(0x101), S_OK);
    EXPECT_EQ(control->GetParameter5(), 1);
    // Setting the other parameters has left this one at its default.
    EXPECT_EQ(control->GetParameter1(), 512);
    void* other = nullptr;
    EXPECT_EQ(control->QueryInterface(IID_IUnknown, &other), E_NOINTERFACE);
}

// ---- Interfaces --------------------------------------------------------------------------------

TEST(ZqDsDolbyDec, PinsTypesAndControl)
{
    HRESULT hr = S_OK;
    // No graph here: the filter is examined as created, before a connection could change its
    // decoder or its types.
    ComPtr<IBaseFilter> filter(static_cast<ZqDsDolbyDec*>(ZqDsDolbyDec::CreateInstance(nullptr, &hr)));
    auto* d = static_cast<ZqDsDolbyDec*>(filter.Get());
    EXPECT_EQ(d->GetPinCount(), 2);
    EXPECT_EQ(d->GetPin(0)->Name(), u"Dolby In");
    EXPECT_EQ(d->GetPin(1)->Name(), u"PCM Out");
    EXPECT_EQ(d->GetPin(2), nullptr);
    // The kind in place until an input type says otherwise.
    EXPECT_EQ(d->Decoder()->DecoderType(), DolbyDecoder::DolbyDigitalPlus);
    EXPECT_TRUE(d->Decoder()->IsOpen());

    CMediaType t0, t1, t2;
    ASSERT_EQ(d->GetMediaType(0, &t0), S_OK);
    ASSERT_EQ(d->GetMediaType(1, &t1), S_OK);
    EXPECT_EQ(d->GetMediaType(2, &t2), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(d->GetMediaType(-1, &t2), E_INVALIDARG);
    // 40 bytes are the 18 of WAVEFORMATEX and the 22 that cbSize announces for the extensible
    // form; the second type is the plain 18-byte form.
    ASSERT_EQ(t0.FormatLength(), 40u);
    ASSERT_EQ(t1.FormatLength(), 18u);
    const auto* ext = reinterpret_cast<const WAVEFORMATEX*>(t0.Format());
    EXPECT_EQ(ext->wFormatTag, 0xFFFE);
    EXPECT_EQ(ext->cbSize, 22);
    std::uint32_t mask = 0;
    // The channel mask follows the 18-byte base and a 2-byte field, at offset 20. The value 3
    // stands for front left and front right.
    std::memcpy(&mask, t0.Format() + 20, 4);
    EXPECT_EQ(mask, 3u);
    const auto* plain = reinterpret_cast<const WAVEFORMATEX*>(t1.Format());
    EXPECT_EQ(plain->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(plain->nSamplesPerSec, 48000u);
    // Two channels of four bytes, the same layout the decoding tests rely on.
    EXPECT_EQ(plain->nBlockAlign, 8);

    const CMediaType ac3(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3);
    const CMediaType ac4(MEDIATYPE_Audio, MEDIASUBTYPE_AC4);
    EXPECT_EQ(d->CheckInputType(&ac3), S_OK);
    EXPECT_EQ(d->CheckInputType(&ac4), S_OK);
    const CMediaType mp2(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload);
    const CMediaType video(MEDIATYPE_Video, MEDIASUBTYPE_DOLBY_AC3);
    // Each refused type is wrong in one half only: the first has the right major type, the second
    // the right subtype.
    EXPECT_EQ(d->CheckInputType(&mp2), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(d->CheckInputType(&video), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(d->CheckTransform(&ac3, &t0), S_OK);
    EXPECT_EQ(d->CheckTransform(&ac4, &t1), S_OK);
    // A copy that differs from the accepted type only in its format tag, so the refusal can come
    // from nothing else.
    CMediaType floatOut = t1;
    reinterpret_cast<WAVEFORMATEX*>(floatOut.pbFormat)->wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    EXPECT_EQ(d->CheckTransform(&ac3, &floatOut), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(d->CheckTransform(&mp2, &t1), VFW_E_TYPE_NOT_ACCEPTED);

    // The interface the program calls is the one the filter implements.
    ComPtr<IZqDsDolbyDec> control;
    ASSERT_EQ(filter.As(&control), S_OK);
    EXPECT_EQ(control->SetDecoderType(&ZQ_DOLBY_DECODER_TYPE), S_OK);
    EXPECT_EQ(control->SetDecoderType(&MEDIASUBTYPE_PCM), E_INVALIDARG);
    EXPECT_EQ(control->SetDecoderType(nullptr), E_POINTER);
    std::int32_t v[4] = {};
    EXPECT_EQ(control->GetVersion(&v[0], &v[1], &v[2], &v[3]), S_OK);
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(v[3], 15);
}

TEST(ZqDsDolbyDec, TheLibraryCreatesTheFilterByItsClassId)
{
    FilterLibrary library;
    ASSERT_EQ(library.Load(QV_DOLBYDEC_LIBRARY_FILE), S_OK) << library.LastError();
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(library.CreateFilter(CLSID_ZqDsDolbyDec, &filter), S_OK);
    ComPtr<IZqDsDolbyDec> control;
    ASSERT_EQ(filter.As(&control), S_OK);
    EXPECT_EQ(control->SetDecoderType(&ZQ_DOLBY_DECODER_TYPE), S_OK);
    ComPtr<IZqDsAvTimeStamp> stamps;
    ASSERT_EQ(filter.As(&stamps), S_OK);
    EXPECT_EQ(stamps->SetTimeStampCallbacks(nullptr), S_OK);
    // Every reference is dropped before the question, since the library may be unloaded only when
    // no object of its own is alive. This also has to happen before `library` itself goes out of
    // scope.
    control.Reset();
    stamps.Reset();
    filter.Reset();
    EXPECT_EQ(library.CanUnloadNow(), S_OK);
}

}  // namespace

TEST(ZqDsDolbyDec, TheLibraryRegistersItsFilterAndPins)
{
    const auto r = FilterTest::RegisterThroughLibrary(QV_DOLBYDEC_LIBRARY_FILE, CLSID_ZqDsDolbyDec);
    // Fatal, because r.registered is dereferenced below.
    ASSERT_TRUE(r.registered);
    RegisteredFilter expected;
    // The identifiers here are written out instead of taken from the named constants, so that a
    // change to a constant shows up as a difference.
    expected.clsid = MakeGuid("{7E326AC2-0A60-402C-BBBC-C1CD90C76693}");
    expected.name = u"Morvik Dolby Audio Decoder";
    expected.merit = 0x400000;
    const GUID audio = MakeGuid("{73647561-0000-0010-8000-00AA00389B71}");
    RegisteredPin in;
    in.types = {{audio, MakeGuid("{E06D802C-DB46-11CF-B4D1-00805F6CBBEA}")},
                {audio, MakeGuid("{20344341-0000-0010-8000-00AA00389B71}")}};
    RegisteredPin out;
    out.output = true;
    out.types = {{audio, MakeGuid("{00000001-0000-0010-8000-00AA00389B71}")}};
    // Input first, then output, the same order as the filter's pin indices.
    expected.pins = {in, out};
    EXPECT_EQ(*r.registered, expected);
    EXPECT_TRUE(r.removed);
}

// The Dolby decoder and the demultiplexer each log through their own logger: a threshold set on
// one leaves the other's, and each measures its times from its own first written line.
TEST(ZqDsDolbyDecLogger, TheDolbyDecoderAndTheDemultiplexerLogApart)
{
    EXPECT_NE(&DolbyLogger(), &DemuxLogger());
    DolbyLogger().SetLevel(4);
    // Level 1 is what the demultiplexer's logger starts with; had the two shared a threshold it
    // would read 4 here.
    EXPECT_EQ(DemuxLogger().Level(), 1);
    DolbyLogger().SetLevel(1);

    // In a fresh process, so that neither library has written a line yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The "threadsafe" style runs the statement in a newly started process. The pause of 30 ms
    // separates the two first lines: with a shared start time the second would read about 30 ms
    // instead of 0.0. The exit code carries the verdict, and the last line goes to stderr to help
    // when it fails.
    EXPECT_EXIT(
        {
            std::vector<std::string> lines;
            Platform::SetDebugOutputSink([&lines](std::string_view line) { lines.emplace_back(line); });
            DOLBY_LOG(1, "first Dolby line");
            std::this_thread::sleep_for(30ms);
            DEMUX_LOG(1, "first demultiplexer line");
            Platform::SetDebugOutputSink({});
            const bool apart = lines.size() == 2 && lines[1].find("[0.0 ms] first demultiplexer line") != std::string::npos;
            std::fprintf(stderr, "%s", lines.empty() ? "" : lines.back().c_str());
            std::_Exit(apart ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace DolbyDecFilterTestLocal
