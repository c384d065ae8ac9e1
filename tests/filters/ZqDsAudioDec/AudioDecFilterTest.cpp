// The audio decoder filter between a push source and a sample grabber: what one input sample
// becomes, the time line, the preroll sample, the types on both pins and the library's exports.

#include "AudioDecTestSupport.h"
#include "filters/common/FilterTestManager.h"
#include "filters/common/LibraryRegistration.h"
#include "filters/ZqDsAudioDec/ZqDsAudioDec.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/FilterLibrary.h"
#include "platform/media/PushSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace AudioDecFilterTestLocal {

namespace {

using namespace AudioDecTest;
using namespace std::chrono_literals;

// One input sample: its bytes and its start time (0: the sample carries no time).
struct Input {
    Bytes data;
    REFERENCE_TIME time = 0;
};

// Holds one source, decoder and grabber graph for a test. The source calls Fill for each sample,
// the decoder turns it into audio and the grabber keeps what arrives for the checks.
struct DecoderGraph {
    // Builds a type without a format block, which is enough for the compressed subtypes but leaves
    // PCM without a layout.
    DecoderGraph(const GUID& subtype, std::vector<Input> inputs, FilterTest::StampManager* manager = nullptr)
        : DecoderGraph(CMediaType(MEDIATYPE_Audio, subtype), std::move(inputs), manager)
    {
    }
    DecoderGraph(const CMediaType& inputType, std::vector<Input> inputs, FilterTest::StampManager* manager = nullptr)
        : m_inputs(std::move(inputs)), m_manager(manager)
    {
        HRESULT hr = S_OK;
        // The plain pointer gives access to the class's own methods; it stays usable as long as
        // decoderFilter holds the object.
        decoder = static_cast<ZqDsAudioDec*>(ZqDsAudioDec::CreateInstance(nullptr, &hr));
        decoderFilter = ComPtr<IBaseFilter>(decoder);
        if (manager)
            decoder->SetTimeStampCallbacks(&manager->callbacks);
        // The callback captures this, so a DecoderGraph must stay at its address and not be copied
        // or moved.
        source = ComPtr<CPushSource>(new CPushSource(inputType, 65536, 1,
                                                     [this](IMediaSample* s, long i) { return Fill(s, i); }));
        // Only the major type is named. GUID_NULL leaves the subtype open, so the decoder decides
        // what the output connection carries.
        grabber = ComPtr<CSampleGrabber>(new CSampleGrabber(CMediaType(MEDIATYPE_Audio, GUID_NULL)));
        graph = ComPtr<CFilterGraph>(new CFilterGraph());
        EXPECT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);
        EXPECT_EQ(graph->AddFilter(decoderFilter.Get(), u"Decoder"), S_OK);
        EXPECT_EQ(graph->AddFilter(grabber.Get(), u"Grabber"), S_OK);
        // The input has to be connected first, because the decoder's output refuses every type
        // until then.
        EXPECT_EQ(graph->Connect(source->OutputPin(), decoder->InputPin()), S_OK);
        // Kept as a flag instead of being asserted, since for one subtype the refusal is the
        // expected result.
        outputConnected = graph->Connect(decoder->OutputPin(), grabber->InputPin()) == S_OK;
    }
    // Ends streaming before the members are destroyed, as Fill reads m_inputs through this object.
    ~DecoderGraph() { graph->Stop(); }

    HRESULT Fill(IMediaSample* sample, long index)
    {
        // S_FALSE tells the source that there are no more samples. The index isn't reset by a
        // stop, so inputs appended later are picked up by the next run.
        if (std::size_t(index) >= m_inputs.size())
            return S_FALSE;
        const Input& in = m_inputs[std::size_t(index)];
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::memcpy(data, in.data.data(), in.data.size());
        sample->SetActualDataLength(long(in.data.size()));
        // Time 0 stands for no time, so a test can't use it as a real start time.
        if (in.time != 0) {
            // The stop time is a formality, one 100 ns unit after the start, and says nothing
            // about how long the audio lasts.
            const REFERENCE_TIME stop = in.time + 1;
            sample->SetTime(&in.time, &stop);
        } else {
            // Clears the times explicitly, so that a sample object used before doesn't carry its
            // old ones over.
            sample->SetTime(nullptr, nullptr);
        }
        if (m_manager) {
            // Registers a record for this input and passes its sequence number along as the media
            // time, the way by which the decoder can fetch the record back.
            const std::int64_t sequence = m_manager->Put(AvTimeStamp::kOtherStore, in.time, AvTimeStamp::MediaAudio);
            const std::int64_t end = sequence + 1;
            sample->SetMediaTime(&sequence, &end);
        }
        return S_OK;
    }

    // Runs until the source ran dry and the grabber got `expected` samples (the preroll sample
    // included), then a little longer to see that nothing more comes.
    void RunToEnd(long expected)
    {
        // A failing ASSERT leaves only this method and not the calling test, so the tests check
        // the number of samples themselves.
        ASSERT_TRUE(outputConnected);
        ASSERT_EQ(graph->Run(), S_OK);
        // Bounds the wait at five seconds, so that a stalled graph fails the next assertion
        // instead of hanging the run.
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (source->FilledCount() < long(m_inputs.size()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(source->FilledCount(), long(m_inputs.size()));
        EXPECT_TRUE(grabber->WaitForSamples(expected, 10000));
        std::this_thread::sleep_for(100ms);
    }

    // A test may append inputs between two runs, but only while the graph is stopped, since Fill
    // reads the vector during streaming.
    std::vector<Input> m_inputs;
    // Not owned and null in tests without callbacks. The manager has to outlive the graph, so the
    // tests declare it first.
    FilterTest::StampManager* m_manager;
    ZqDsAudioDec* decoder = nullptr;
    ComPtr<IBaseFilter> decoderFilter;
    ComPtr<CPushSource> source;
    ComPtr<CSampleGrabber> grabber;
    ComPtr<CFilterGraph> graph;
    bool outputConnected = false;
};

TEST(ZqDsAudioDec, ThreeAdtsFramesAt44kHzBecomeOneSampleOf48kHzStereoAtTheInputTime)
{
    const auto frames = AdtsFrames(ReadFixture("aac_44k.adts"));
    ASSERT_GT(frames.size(), 10u) << "fixture missing";
    FilterTest::StampManager manager;
    constexpr REFERENCE_TIME kTime = 12345678;
    DecoderGraph g(MEDIASUBTYPE_MP4A, {{Join(frames, 0, 3), kTime}}, &manager);
    // Two samples: the empty preroll sample and one with the audio of all three frames.
    g.RunToEnd(2);

    const auto all = g.grabber->Samples();
    ASSERT_EQ(all.size(), 2u);
    // The empty preroll sample goes first.
    EXPECT_TRUE(all[0].data.empty());
    EXPECT_TRUE(all[0].preroll);
    EXPECT_TRUE(all[0].discontinuity);
    EXPECT_TRUE(all[0].syncPoint);
    EXPECT_FALSE(all[0].hasTime);
    const GrabbedSample& s = all[1];
    EXPECT_TRUE(s.hasTime);
    EXPECT_EQ(s.start, kTime);
    // The time span is not derived from the audio: about 70 ms of sound still stops one unit after
    // its start.
    EXPECT_EQ(s.stop, kTime + 1);
    EXPECT_TRUE(s.discontinuity);
    EXPECT_TRUE(s.syncPoint);
    // 3 x 1024 frames at 44.1 kHz are 3,343.7 frames at 48 kHz; the resampler keeps back its
    // filter's delay for the next sample.
    ASSERT_EQ(s.data.size() % 8, 0u);
    // One output frame takes 8 bytes, two channels of 4-byte floats. With up to 64 frames held
    // back, between 3,280 and 3,344 are accepted.
    const std::size_t produced = s.data.size() / 8;
    EXPECT_LE(produced, 3344u);
    EXPECT_GE(produced, 3344u - 64u);
    EXPECT_EQ(g.decoder->DecoderState()->ResamplerConfigurations(), 1);

    // The input's record was fetched back and the frame records end delivered.
    EXPECT_EQ(manager.fetches, 1);
    // Three frames went in, but they leave as one sample, and just one record ends as delivered,
    // carrying the input's time.
    int delivered = 0;
    for (const AvTimeStampPtr& r : manager.created)
        if (r->reason == AvTimeStamp::Delivered) {
            ++delivered;
            EXPECT_EQ(r->sampleTime, kTime);
            EXPECT_GT(r->deliverTime, 0);
            EXPECT_GE(r->deliverTime, r->decodedTime);
            EXPECT_GT(r->outputId, 0);
        }
    EXPECT_EQ(delivered, 1);
}

TEST(ZqDsAudioDec, WithoutCallbacksTheInputTimeStillTimesTheOutput)
{
    // Records made without a manager start empty; the output is timed all the same.
    const auto frames = AdtsFrames(ReadFixture("aac_48k.adts"));
    ASSERT_GT(frames.size(), 10u) << "fixture missing";
    // The second start lies 640,000 units of 100 ns after the first, which is 64 ms or exactly 3 x
    // 1024 frames at 48 kHz.
    DecoderGraph g(MEDIASUBTYPE_MP4A, {{Join(frames, 0, 3), 5000000}, {Join(frames, 3, 3), 5640000}});
    g.RunToEnd(3);
    // Three samples arrived, and without the empty preroll sample two remain.
    const auto audio = AudioSamples(g.grabber->Samples());
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].start, 5000000);
    EXPECT_EQ(audio[1].start, 5640000);
    // At 48 kHz nothing is resampled: three frames are 3 x 1024 sample frames.
    EXPECT_EQ(audio[0].data.size(), 3u * 1024u * 8u);
    EXPECT_EQ(audio[1].data.size(), 3u * 1024u * 8u);
}

TEST(ZqDsAudioDec, ARateChangeRebuildsTheResamplerAndKeeps48kHzStereoFloat)
{
    const auto at48 = AdtsFrames(ReadFixture("aac_48k.adts"));
    const auto at44 = AdtsFrames(ReadFixture("aac_44k.adts"));
    ASSERT_GT(at48.size(), 10u);
    ASSERT_GT(at44.size(), 10u);
    // The start times follow the audio: two frames last 426,667 units at 48 kHz and about 464,398
    // at 44.1 kHz. The rate changes once, between the second and third inputs.
    DecoderGraph g(MEDIASUBTYPE_MP4A, {{Join(at48, 0, 2), 1000000},
                                       {Join(at48, 2, 2), 1426667},
                                       {Join(at44, 2, 2), 1853334},
                                       {Join(at44, 4, 2), 2317732}});
    g.RunToEnd(5);
    const auto audio = AudioSamples(g.grabber->Samples());
    ASSERT_EQ(audio.size(), 4u);
    // The 48 kHz start counts as a configuration too, although its audio passes through at its own
    // length; the change to 44.1 kHz is the second.
    EXPECT_EQ(g.decoder->DecoderState()->ResamplerConfigurations(), 2);
    EXPECT_EQ(audio[1].data.size(), 2u * 1024u * 8u);
    // Two 44.1 kHz frames give about 2,229 frames at 48 kHz.
    EXPECT_NEAR(double(audio[3].data.size() / 8), 2048.0 * 48000 / 44100, 40.0);
    AM_MEDIA_TYPE mt{};
    // The caller gets its own copy of the type. The wave format read below lies inside it, so it
    // can be freed only after the checks. It still describes 48 kHz stereo after the rate change.
    ASSERT_EQ(g.grabber->InputPin()->ConnectionMediaType(&mt), S_OK);
    ASSERT_GE(mt.cbFormat, sizeof(WAVEFORMATEX));
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    EXPECT_EQ(wf->nSamplesPerSec, 48000u);
    EXPECT_EQ(wf->nChannels, 2);
    EXPECT_EQ(wf->wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
    FreeMediaType(mt);
    for (const GrabbedSample& s : audio)
        for (const float v : Floats(s.data))
            ASSERT_LE(std::abs(v), 1.0f);
}

TEST(ZqDsAudioDec, ASampleWithoutTimeIsDecodedButNotDelivered)
{
    const auto frames = AdtsFrames(ReadFixture("aac_48k.adts"));
    ASSERT_GT(frames.size(), 10u);
    FilterTest::StampManager manager;
    DecoderGraph g(MEDIASUBTYPE_MP4A, {{Join(frames, 0, 2), 0}, {Join(frames, 2, 2), 7000000}}, &manager);
    // The preroll sample and the timed one; the input without a time adds nothing to the count.
    g.RunToEnd(2);
    const auto audio = AudioSamples(g.grabber->Samples());
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].start, 7000000);
    // The first sample went through the decoder: its frames have numbers.
    int decodedFrames = 0;
    for (const AvTimeStampPtr& r : manager.created)
        if (r->outputId > 0)
            ++decodedFrames;
    // Each input brings two frames, so four numbered records can be reached only if the
    // undelivered input was decoded as well.
    EXPECT_GE(decodedFrames, 4);
}

TEST(ZqDsAudioDec, StopArmsTheEmptyPrerollSampleAgain)
{
    const auto frames = AdtsFrames(ReadFixture("aac_48k.adts"));
    ASSERT_GT(frames.size(), 10u);
    DecoderGraph g(MEDIASUBTYPE_MP4A, {{Join(frames, 0, 2), 1000000}});
    g.RunToEnd(2);
    ASSERT_EQ(g.graph->Stop(), S_OK);
    // Still two samples, so stopping itself delivers nothing further.
    EXPECT_EQ(g.grabber->Samples().size(), 2u);
    // Without this the samples of the first run would count towards the two that the second run
    // waits for.
    g.grabber->Clear();
    // The source goes on with its next sample.
    g.m_inputs.push_back({Join(frames, 2, 2), 2000000});
    g.RunToEnd(2);
    const auto all = g.grabber->Samples();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(all[0].data.empty());
    // A new preroll sample opens the second run, where a decoder that remembered having sent one
    // would begin with the audio.
    EXPECT_TRUE(all[0].preroll);
    EXPECT_EQ(all[1].start, 2000000);
}

TEST(ZqDsAudioDec, TheInputSubtypeChoosesTheDecoder)
{
    struct Case {
        GUID subtype;
        bool decodes;
        bool outputConnects;
    };
    const Case cases[] = {
        {MEDIASUBTYPE_MP4A, true, true},
        {MEDIASUBTYPE_LATM_AAC, true, true},
        {MEDIASUBTYPE_MPEG1Packet, true, true},
        {MEDIASUBTYPE_MPEG1AudioPayload, true, true},
        // PCM without a wave format has no layout to decode by: the connection stands, the
        // samples are dropped.
        {MEDIASUBTYPE_PCM, false, true},
        // Any type connects the input; the output then refuses to connect.
        {MEDIASUBTYPE_H264, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(GuidToString(c.subtype));
        // No inputs are given, as the decoder is already chosen when the pins connect and nothing
        // has to be streamed.
        DecoderGraph g(c.subtype, {});
        EXPECT_TRUE(g.decoder->InputPin()->IsConnected());
        // There may be no decoder state at all, so the pointer is tested before it is asked
        // whether it is open.
        const bool open = g.decoder->DecoderState() && g.decoder->DecoderState()->IsOpen();
        EXPECT_EQ(open, c.decodes);
        EXPECT_EQ(g.outputConnected, c.outputConnects);
    }
}

CMediaType PcmType(int channels, int rate, int bits)
{
    CMediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    WAVEFORMATEX wf{};
    wf.wFormatTag = 1;
    wf.nChannels = std::uint16_t(channels);
    wf.nSamplesPerSec = std::uint32_t(rate);
    wf.wBitsPerSample = std::uint16_t(bits);
    // Derived from the arguments so that the format agrees with itself: 6 channels of 16 bits give
    // 12 bytes a frame and, at 48 kHz, 576,000 bytes a second. Zero channels or a zero rate simply
    // yield zeros.
    wf.nBlockAlign = std::uint16_t(channels * bits / 8);
    wf.nAvgBytesPerSec = std::uint32_t(rate) * wf.nBlockAlign;
    type.SetFormatType(FORMAT_WaveFormatEx);
    type.SetFormat(&wf, sizeof wf);
    return type;
}

// 16-bit PCM: every input sample gives one output sample, a sample frame cut at a sample's end
// is finished by the next sample, and 48 kHz stereo comes out as the same values in float.
TEST(ZqDsAudioDec, SixteenBitPcmDecodesAcrossSampleBoundaries)
{
    constexpr int kFrames = 4800;
    Bytes pcm;
    std::vector<std::int16_t> values;
    for (int i = 0; i < kFrames * 2; ++i) {
        // Spreads the values over the full 16-bit range, starting with -32768 and -24849. As 7919
        // is odd, none of the 9,600 values repeats, so a lost, doubled or shifted one shows.
        const auto v = std::int16_t((i * 7919) % 65536 - 32768);
        values.push_back(v);
        // PCM stores the low byte first.
        pcm.push_back(BYTE(std::uint16_t(v) & 0xFF));
        pcm.push_back(BYTE(std::uint16_t(v) >> 8));
    }
    // Cut inside a sample frame and inside a 16-bit value; each piece finishes at least one frame.
    const std::size_t cuts[] = {0, 1001, 1007, 9999, pcm.size()};
    std::vector<Input> inputs;
    // Start times begin at 1,000,000, because an input at 0 would carry no time and its audio
    // would not be delivered.
    for (std::size_t i = 0; i + 1 < std::size(cuts); ++i)
        inputs.push_back({Bytes(pcm.begin() + long(cuts[i]), pcm.begin() + long(cuts[i + 1])),
                          REFERENCE_TIME(1000000 * (i + 1))});
    DecoderGraph g(PcmType(2, 48000, 16), inputs);
    ASSERT_TRUE(g.decoder->DecoderState() && g.decoder->DecoderState()->IsOpen());
    g.RunToEnd(1 + long(inputs.size()));

    const auto all = g.grabber->Samples();
    ASSERT_EQ(all.size(), 1 + inputs.size());
    std::vector<float> out;
    for (std::size_t i = 1; i < all.size(); ++i) {
        // An output sample takes the time of the input that completed it, even where its first
        // frame began in the piece before.
        EXPECT_EQ(all[i].start, inputs[i - 1].time);
        const std::size_t n = all[i].data.size() / sizeof(float);
        const auto* f = reinterpret_cast<const float*>(all[i].data.data());
        out.insert(out.end(), f, f + n);
    }
    // An equal total shows that nothing was lost at the cuts and that nothing is held back at 48
    // kHz.
    ASSERT_EQ(out.size(), values.size());
    // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just below 1.0.
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_FLOAT_EQ(out[i], float(values[i]) / 32768.0f) << "value " << i;
}

TEST(ZqDsAudioDec, PcmOpensOnlyWithSixteenBitsAndAKnownLayout)
{
    struct Case {
        int channels, rate, bits;
        bool opens;
    };
    // Mono and six channels open, while 0 and 9 channels, a zero rate or a sample size other than
    // 16 bits leave the decoder closed.
    const Case cases[] = {
        {1, 44100, 16, true},
        {6, 48000, 16, true},
        {2, 48000, 8, false},
        {2, 48000, 24, false},
        {0, 48000, 16, false},
        {9, 48000, 16, false},
        {2, 0, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels " << c.rate << " Hz " << c.bits << " bits");
        DecoderGraph g(PcmType(c.channels, c.rate, c.bits), {});
        const bool open = g.decoder->DecoderState() && g.decoder->DecoderState()->IsOpen();
        EXPECT_EQ(open, c.opens);
    }
}

TEST(ZqDsAudioDec, PinsAndTypes)
{
    HRESULT hr = S_OK;
    ComPtr<IBaseFilter> filter(static_cast<ZqDsAudioDec*>(ZqDsAudioDec::CreateInstance(nullptr, &hr)));
    auto* decoder = static_cast<ZqDsAudioDec*>(filter.Get());
    EXPECT_EQ(decoder->GetPinCount(), 2);
    EXPECT_EQ(decoder->GetPin(2), nullptr);
    EXPECT_EQ(decoder->GetPin(-1), nullptr);
    EXPECT_EQ(decoder->GetPin(0)->Name(), u"Audio In");
    EXPECT_EQ(decoder->GetPin(1)->Name(), u"Audio Out");

    AudioOutputPin* out = decoder->OutputPin();
    CMediaType offered;
    ASSERT_EQ(out->GetMediaType(0, &offered), S_OK);
    // VFW_S_NO_MORE_ITEMS is a success code, so a loop over the types has to compare with S_OK; a
    // negative index is a real error.
    EXPECT_EQ(out->GetMediaType(1, &offered), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(out->GetMediaType(-1, &offered), E_INVALIDARG);
    EXPECT_EQ(offered.subtype, MEDIASUBTYPE_IEEE_FLOAT);
    EXPECT_EQ(offered.lSampleSize, 1u);
    ASSERT_EQ(offered.FormatLength(), sizeof(WAVEFORMATEX));
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(offered.Format());
    EXPECT_EQ(wf->nChannels, 2);
    EXPECT_EQ(wf->nSamplesPerSec, 48000u);
    // 48,000 frames a second at 8 bytes each.
    EXPECT_EQ(wf->nAvgBytesPerSec, 384000u);
    EXPECT_EQ(wf->nBlockAlign, 8);
    EXPECT_EQ(wf->wBitsPerSample, 32);
    // While the input is unconnected every type is refused, the offered one included.
    EXPECT_EQ(out->CheckMediaType(&offered), VFW_E_TYPE_NOT_ACCEPTED);

    // Connected: the offered type and one that differs only in its channel count pass; another
    // rate or subtype does not.
    DecoderGraph g(MEDIASUBTYPE_MPEG1AudioPayload, {});
    AudioOutputPin* connected = g.decoder->OutputPin();
    EXPECT_EQ(connected->CheckMediaType(&offered), S_OK);
    // The copy has its own format block, so changing its channel count leaves the offered type as
    // it was for the cases that follow.
    CMediaType mono = offered;
    reinterpret_cast<WAVEFORMATEX*>(mono.pbFormat)->nChannels = 1;
    EXPECT_EQ(connected->CheckMediaType(&mono), S_OK);
    CMediaType other = offered;
    reinterpret_cast<WAVEFORMATEX*>(other.pbFormat)->nSamplesPerSec = 44100;
    EXPECT_EQ(connected->CheckMediaType(&other), VFW_E_TYPE_NOT_ACCEPTED);
    other = offered;
    other.subtype = MEDIASUBTYPE_PCM;
    EXPECT_EQ(connected->CheckMediaType(&other), VFW_E_TYPE_NOT_ACCEPTED);
    other = offered;
    // Drops the format block altogether; the check has to refuse such a type before looking at its
    // rate.
    other.ResetFormatBuffer();
    EXPECT_EQ(connected->CheckMediaType(&other), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST(ZqDsAudioDec, TheLibraryCreatesTheFilterByItsClassId)
{
    // Declared before the interface pointers, so that on an early exit they are released while the
    // library object still exists.
    FilterLibrary library;
    ASSERT_EQ(library.Load(QV_AUDIODEC_LIBRARY_FILE), S_OK) << library.LastError();
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(library.CreateFilter(CLSID_ZqDsAudioDec, &filter), S_OK);
    ComPtr<IZqDsAudioDec> control;
    ASSERT_EQ(filter.As(&control), S_OK);
    // Presetting -1 shows that the call fills in all four numbers.
    std::int32_t v[4] = {-1, -1, -1, -1};
    EXPECT_EQ(control->GetVersion(&v[0], &v[1], &v[2], &v[3]), S_OK);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1] + v[2] + v[3], 0);
    EXPECT_EQ(control->Reserved(), S_OK);
    ComPtr<IZqDsAvTimeStamp> stamps;
    ASSERT_EQ(filter.As(&stamps), S_OK);
    EXPECT_EQ(stamps->SetTimeStampCallbacks(nullptr), S_OK);
    void* none = nullptr;
    EXPECT_EQ(filter->QueryInterface(MakeGuid("{00000000-1111-2222-3333-444444444444}"), &none), E_NOINTERFACE);
    // The library must stay loaded while the filter or one of its interfaces is held. It agrees to
    // unload only after the three pointers have been reset, as each keeps the object alive.
    EXPECT_EQ(library.CanUnloadNow(), S_FALSE);
    control.Reset();
    stamps.Reset();
    filter.Reset();
    EXPECT_EQ(library.CanUnloadNow(), S_OK);
}

}  // namespace

TEST(ZqDsAudioDec, TheLibraryRegistersItsFilterAndPins)
{
    // Registers the filter through the library and removes it again; the result holds what was
    // registered in between and whether the removal worked.
    const auto r = FilterTest::RegisterThroughLibrary(QV_AUDIODEC_LIBRARY_FILE, CLSID_ZqDsAudioDec);
    ASSERT_TRUE(r.registered);
    RegisteredFilter expected;
    expected.clsid = MakeGuid("{5A8E3D66-A1E7-40B7-AB9A-72F0B553620B}");
    expected.name = u"Morvik Audio Decoder";
    expected.merit = 0x400000;
    const GUID audio = MakeGuid("{73647561-0000-0010-8000-00AA00389B71}");
    RegisteredPin in;
    in.types = {{audio, MakeGuid("{4134504D-0000-0010-8000-00AA00389B71}")},
                {audio, MakeGuid("{000001FF-0000-0010-8000-00AA00389B71}")},
                {audio, MEDIASUBTYPE_MPEG1Packet},
                {audio, MEDIASUBTYPE_MPEG1AudioPayload},
                {audio, MakeGuid("{00000001-0000-0010-8000-00AA00389B71}")}};
    RegisteredPin out;
    out.output = true;
    out.types = {{audio, MakeGuid("{00000003-0000-0010-8000-00AA00389B71}")}};
    // The input pin comes first, matching the pin order of the filter itself.
    expected.pins = {in, out};
    // Compares the whole registration at once, so a changed name, merit, pin or media type fails
    // here.
    EXPECT_EQ(*r.registered, expected);
    EXPECT_TRUE(r.removed);
}

}  // namespace AudioDecFilterTestLocal
