// The video decoder filter object and its pins: the control interface, the type tests and the
// offered types, the allocator sizing, the library as the program loads it, and pictures that
// change format while the graph runs (followed by the renderer, or reported by the event).

#include "VidDecTestSupport.h"
#include "filters/common/LibraryRegistration.h"
#include "filters/ZqDsVidDec/OfferedTypes.h"
#include "filters/ZqDsVidDec/ZqDsVidDec.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/FilterLibrary.h"
#include "platform/media/MemAllocator.h"
#include "platform/media/PushSource.h"
#include "platform/media/ReferenceClock.h"
#include "platform/media/SampleGrabber.h"
#include "platform/os/DebugOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace VidDecFilterTestLocal {

namespace {

using namespace std::chrono_literals;
using VidDecTest::Bytes;

// Builds an elementary stream type for the tests. VideoInfo drops ax and ay because its header has
// no aspect fields. MPEG2Video gets just the VIDEOINFOHEADER2 that its block begins with, and a
// format outside these three is set without any block, which is how the tests make "no format" and
// "wave format" inputs.
CMediaType EsType(const GUID& major, const GUID& subtype, const GUID& format, int width, int height, int ax = 0,
                  int ay = 0, std::uint32_t length = 0)
{
    CMediaType type(major, subtype);
    type.SetFormatType(format);
    if (format == FORMAT_VideoInfo) {
        VIDEOINFOHEADER v{};
        v.bmiHeader.biWidth = width;
        v.bmiHeader.biHeight = height;
        // A length of 0 stands for the whole header. A smaller one, such as 60, cuts the block off
        // inside the structure, so the type claims a video header that it does not fully carry.
        type.SetFormat(&v, length ? length : sizeof v);
    } else if (format == FORMAT_VideoInfo2 || format == FORMAT_MPEG2Video) {
        VIDEOINFOHEADER2 v{};
        v.dwPictAspectRatioX = std::uint32_t(ax);
        v.dwPictAspectRatioY = std::uint32_t(ay);
        v.bmiHeader.biWidth = width;
        v.bmiHeader.biHeight = height;
        type.SetFormat(&v, length ? length : sizeof v);
    }
    return type;
}

// CreateInstance hands back a base pointer, so it is cast to reach the filter's own methods. The
// result is checked with EXPECT and not ASSERT, because ASSERT returns without a value and would
// not compile in a function that returns one.
ComPtr<ZqDsVidDec> NewFilter()
{
    HRESULT hr = E_FAIL;
    ComPtr<ZqDsVidDec> f(static_cast<ZqDsVidDec*>(ZqDsVidDec::CreateInstance(nullptr, &hr)));
    EXPECT_EQ(hr, S_OK);
    return f;
}

// An allocator that grants what it is told to.
struct FakeAllocator final : IMemAllocator {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The counts are constants because the tests keep this object on the stack: no number of
    // releases may delete it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override
    {
        // The request is recorded before the refusal is looked at, so a test can read what the pin
        // asked for even when the call fails.
        asked = *request;
        if (refuse)
            return E_OUTOFMEMORY;
        *actual = *request;
        if (grantBuffers >= 0)
            actual->cBuffers = grantBuffers;
        return S_OK;
    }
    HRESULT GetProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT Commit() override { return S_OK; }
    HRESULT Decommit() override { return S_OK; }
    HRESULT GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT ReleaseBuffer(IMediaSample*) override { return S_OK; }
    ALLOCATOR_PROPERTIES asked{};
    // A negative count grants exactly what was asked. Zero or more replaces the buffer count
    // alone, which lets a test grant fewer buffers than the pin needs and leave the size as
    // requested.
    long grantBuffers = -1;
    bool refuse = false;
};

// Collects the debug output while it lives.
struct DebugCapture {
    DebugCapture()
    {
        // The sink captures this, so the object has to stay at one address while it is installed.
        // It is set in the constructor body, when the mutex and the list below are already built.
        // The mutex lets messages arrive on another thread while a test searches the list.
        previous = Platform::SetDebugOutputSink([this](std::string_view text) {
            std::lock_guard lock(mutex);
            lines.emplace_back(text);
        });
    }
    // The former sink goes back in the destructor body, which runs before the mutex and the list
    // are destroyed, so later messages no longer go to this object.
    ~DebugCapture() { Platform::SetDebugOutputSink(previous); }
    bool Contains(const std::string& piece)
    {
        std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(piece) != std::string::npos; });
    }
    // Returns a copy, since a reference into the list would no longer be covered by the lock once
    // the method returns. An empty string means that no line held the piece.
    std::string Find(const std::string& piece)
    {
        std::lock_guard lock(mutex);
        for (const std::string& l : lines)
            if (l.find(piece) != std::string::npos)
                return l;
        return {};
    }
    Platform::DebugOutputSink previous;
    std::mutex mutex;
    std::vector<std::string> lines;
};

// ---- Filter object -------------------------------------------------------------------------------

TEST(ZqDsVidDecFilter, PinsInterfacesVendorAndVersion)
{
    auto f = NewFilter();
    EXPECT_EQ(f->GetPinCount(), 3);
    EXPECT_EQ(f->GetPin(0), f->InputPin());
    EXPECT_EQ(f->GetPin(1), f->OutputPin());
    EXPECT_EQ(f->GetPin(2), f->CaptionPin());
    // The valid indexes are 0 to 2. The first one past the end and a negative one both give null.
    EXPECT_EQ(f->GetPin(3), nullptr);
    EXPECT_EQ(f->GetPin(-1), nullptr);
    EXPECT_EQ(f->InputPin()->Name(), u"EsIn");
    EXPECT_EQ(f->OutputPin()->Name(), u"VidOut");
    EXPECT_EQ(f->CaptionPin()->Name(), u"CcOut");

    ComPtr<IZqDsVidDecControl> control;
    ASSERT_EQ(f.As(&control), S_OK);
    ComPtr<IZqDsAvTimeStamp> stamps;
    EXPECT_EQ(f.As(&stamps), S_OK);
    // Starts as a non-null value, so the null check below proves that a failed query clears the
    // caller's pointer and does not just leave it alone.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(f->NonDelegatingQueryInterface(IMediaSample::kIid, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(f->NonDelegatingQueryInterface(IZqDsVidDecControl::kIid, nullptr), E_POINTER);

    LPWSTR vendor = nullptr;
    ASSERT_EQ(f->QueryVendorInfo(&vendor), S_OK);
    EXPECT_EQ(std::u16string(vendor), u"Morvik");
    // The name has six characters, so index 6 must hold the terminator. The string belongs to the
    // caller, who gives it back with CoTaskMemFree.
    EXPECT_EQ(vendor[6], u'\0');
    CoTaskMemFree(vendor);

    std::uint32_t v[4] = {};
    EXPECT_EQ(control->GetVersion(&v[0], &v[1], &v[2], &v[3]), S_OK);
    EXPECT_EQ(std::vector<std::uint32_t>(v, v + 4), (std::vector<std::uint32_t>{1, 1, 12, 41}));
    EXPECT_EQ(control->Reserved1(), E_NOTIMPL);
    EXPECT_EQ(control->Reserved2(), E_NOTIMPL);
}

TEST(ZqDsVidDecFilter, TheLibraryRegistersItsFilterAndTwoPinsButNotTheCaptionPin)
{
    const auto r = FilterTest::RegisterThroughLibrary(QV_VIDDEC_LIBRARY_FILE, CLSID_ZqDsVidDec);
    ASSERT_TRUE(r.registered);
    RegisteredFilter expected;
    expected.clsid = MakeGuid("{0C2974F2-53B1-4133-8D53-9DB79C577547}");
    expected.name = u"ZqDsVidDec";
    expected.merit = 0x600000;
    RegisteredPin in;
    in.name = u"Input pin";
    in.types = {{MakeGuid("{73646976-0000-0010-8000-00AA00389B71}"), GUID{}}};
    RegisteredPin out;
    out.name = u"Output pin";
    out.output = true;
    expected.pins = {in, out};
    // Compares the whole record, so a third registered pin fails the test just as a wrong name or
    // merit does.
    EXPECT_EQ(*r.registered, expected);
    EXPECT_TRUE(r.removed);
}

TEST(ZqDsVidDecFilter, DecoderThreadCountIsBoundedByTheProcessors)
{
    auto f = NewFilter();
    std::uint32_t count = 0;
    // Zero is refused and leaves the count as it was, which is 1 in a new filter.
    EXPECT_EQ(f->SetDecoderThreadCount(0), E_INVALIDARG);
    EXPECT_EQ(f->GetDecoderThreadCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(f->SetDecoderThreadCount(16), S_OK);
    EXPECT_EQ(f->GetDecoderThreadCount(&count), S_OK);
    // A request above the maximum is accepted and cut down to it, not refused. With 8 processors
    // the maximum is 6, so asking for 16 stores 6.
    EXPECT_EQ(count, std::min(16u, f->ThreadMaximum()));
    const unsigned n = std::thread::hardware_concurrency();
    // Up to two processors give one thread, three or four give two, and beyond that two are left
    // free: 12 processors give 10. hardware_concurrency may return 0 when it does not know, and
    // that falls in the first case.
    EXPECT_EQ(f->ThreadMaximum(), n <= 2 ? 1u : n <= 4 ? 2u : n - 2);
    EXPECT_EQ(f->SetDecoderThreadCount(1), S_OK);
    EXPECT_EQ(f->GetDecoderThreadCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
}

TEST(ZqDsVidDecFilter, OutputFormatFillsInTheMissingAspect)
{
    struct Case {
        int width, height, ax, ay;
        std::uint32_t wantX, wantY;
    };
    // If a term of the aspect is zero or negative, both are replaced according to the picture
    // size. 720x480 gives 4:3, while 720x481 is no longer that standard size and gives 16:9. In
    // the 0:9 case the 9 that was passed in does not count by itself. A complete pair such as
    // 64:27 or 5:4 is kept as it is.
    const Case cases[] = {
        {720, 480, 0, 0, 4, 3},  {1920, 1080, 0, 9, 16, 9}, {1920, 1080, 64, 27, 64, 27},
        {720, 481, -1, -1, 16, 9}, {720, 576, 5, 4, 5, 4},
    };
    auto f = NewFilter();
    for (const Case& c : cases) {
        ASSERT_EQ(f->SetOutputFormat(1, c.width, c.height, c.ax, c.ay), S_OK);
        std::uint32_t code = 0, w = 0, h = 0, ax = 0, ay = 0;
        ASSERT_EQ(f->GetOutputFormat(&code, &w, &h, &ax, &ay), S_OK);
        EXPECT_EQ(code, 1u);
        EXPECT_EQ(w, std::uint32_t(c.width));
        EXPECT_EQ(h, std::uint32_t(c.height));
        EXPECT_EQ(ax, c.wantX) << c.width << "x" << c.height << " " << c.ax << ":" << c.ay;
        EXPECT_EQ(ay, c.wantY) << c.width << "x" << c.height << " " << c.ax << ":" << c.ay;
    }
}

TEST(ZqDsVidDecFilter, DecoderStateFollowsTheFilterState)
{
    auto f = NewFilter();
    std::uint32_t state = 0;
    ASSERT_EQ(f->GetDecoderState(&state), S_OK);
    // A stopped filter reports 2, the same value as a running one further down. Only the paused
    // state gives 1 here, so this number cannot tell stopped from running.
    EXPECT_EQ(state, 2u);
    ASSERT_EQ(f->Pause(), S_OK);
    ASSERT_EQ(f->GetDecoderState(&state), S_OK);
    EXPECT_EQ(state, 1u);
    // Pausing from the stopped state is what starts the worker threads, not the call to Run that
    // follows.
    EXPECT_TRUE(f->PostProc()->IsRunning());
    EXPECT_TRUE(f->CaptionThread()->ThreadExists());
    // No clock: the run offset is measured with a stream time of 0.
    ASSERT_EQ(f->Run(0), S_OK);
    ASSERT_EQ(f->GetDecoderState(&state), S_OK);
    EXPECT_EQ(state, 2u);
    // The offset is the start time, 0 here, less the steady clock in units of 100 ns, which is why
    // the nanoseconds are divided by 100. The tolerance of 1e7 units is one second and covers the
    // time between Run and this line.
    EXPECT_NEAR(double(f->RunOffset()), double(-AvSteadyNanoseconds() / 100), 1e7);
    ASSERT_EQ(f->Stop(), S_OK);
    EXPECT_FALSE(f->PostProc()->IsRunning());
    // The caption thread runs until the filter goes.
    EXPECT_TRUE(f->CaptionThread()->ThreadExists());
    ASSERT_EQ(f->GetDecoderState(&state), S_OK);
    EXPECT_EQ(state, 2u);
}

TEST(ZqDsVidDecFilter, FfmpegMessagesReachTheDebugLogAsOneLine)
{
    auto f = NewFilter();
    DebugCapture capture;
    // %td reads a std::ptrdiff_t, so the cast is needed: a plain int passed through the variable
    // arguments would not match the format. The 42 shows that the arguments are put into the text
    // before it is cut at its first line break.
    av_log(nullptr, AV_LOG_ERROR, "first line %td\nsecond line\n", std::ptrdiff_t(42));
    av_log(nullptr, AV_LOG_WARNING, "a warning below the level\n");
    const std::string line = capture.Find("first line");
    EXPECT_NE(line.find("ZqDsVidDec/Source/ZqDsVidDec("), std::string::npos) << line;
    EXPECT_NE(line.find("first line 42\n"), std::string::npos) << line;
    EXPECT_FALSE(capture.Contains("second line"));
    EXPECT_FALSE(capture.Contains("a warning"));
}

TEST(ZqDsVidDecFilter, LibraryHandsOutTheFilterByItsClassId)
{
    // Declared before the interface pointers, so it is destroyed after them. If a check ends the
    // test early, the filter and its pins are still released while the library object exists.
    FilterLibrary library;
    ASSERT_EQ(library.Load(QV_VIDDEC_LIBRARY_FILE), S_OK) << library.LastError();
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(library.CreateFilter(CLSID_ZqDsVidDec, &filter), S_OK);
    CLSID clsid{};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_ZqDsVidDec);
    ComPtr<IZqDsVidDecControl> control;
    EXPECT_EQ(filter.As(&control), S_OK);
    ComPtr<IPin> pin;
    // ReleaseAndGetAddressOf drops what the pointer held before it is written again. Without that,
    // the second lookup would lose the reference to the first pin, and the library could not
    // report itself as unloadable at the end.
    EXPECT_EQ(filter->FindPin(u"EsIn", pin.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(filter->FindPin(u"CcOut", pin.ReleaseAndGetAddressOf()), S_OK);
    // S_FALSE means that objects made by the library are still alive. The filter, the control
    // interface and the pin each hold a reference, so all three are reset before the answer can
    // become S_OK.
    EXPECT_EQ(library.CanUnloadNow(), S_FALSE);
    pin.Reset();
    control.Reset();
    filter.Reset();
    EXPECT_EQ(library.CanUnloadNow(), S_OK);
}

// ---- Input pin -----------------------------------------------------------------------------------

TEST(ZqDsVidDecInput, TypeTestAcceptsTheSixSubtypesWithAVideoHeader)
{
    struct Case {
        const char* what;
        CMediaType type;
        HRESULT expected;
    };
    // This subtype is not equal to MEDIASUBTYPE_H264 here. The table expects it to be refused,
    // although two other codecs are accepted by a subtype built from their FourCC in the same way.
    const GUID fourCcH264 = FourCcSubtype(MakeFourCc('H', '2', '6', '4'));
    // A missing major type gives S_FALSE, while a wrong one gives an error. FORMAT_None passes
    // with no block at all, but a format that names a video header must carry the full header: 60
    // bytes of VideoInfo2 are refused although the subtype is right.
    const Case cases[] = {
        {"no major type", CMediaType(GUID_NULL, MEDIASUBTYPE_H264), S_FALSE},
        {"audio", EsType(MEDIATYPE_Audio, MEDIASUBTYPE_H264, FORMAT_VideoInfo2, 720, 576), VFW_E_TYPE_NOT_ACCEPTED},
        {"'H264' FourCC", EsType(MEDIATYPE_Video, fourCcH264, FORMAT_VideoInfo2, 720, 576), VFW_E_TYPE_NOT_ACCEPTED},
        {"MPEG-2", EsType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_VideoInfo, 720, 576), S_OK},
        {"H.264", EsType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo2, 1920, 1080, 16, 9), S_OK},
        {"HEVC", EsType(MEDIATYPE_Video, MEDIASUBTYPE_ZqHevc, FORMAT_VideoInfo2, 3840, 2160, 16, 9), S_OK},
        {"VC-1", EsType(MEDIATYPE_Video, FourCcSubtype(MakeFourCc('W', 'V', 'C', '1')), FORMAT_VideoInfo2, 1, 1), S_OK},
        {"AVS", EsType(MEDIATYPE_Video, FourCcSubtype(MakeFourCc('A', 'V', 'S', 'V')), FORMAT_VideoInfo2, 1, 1), S_OK},
        {"JPEG 2000", EsType(MEDIATYPE_Video, MEDIASUBTYPE_ZqJpeg2000, FORMAT_MPEG2Video, 1, 1), S_OK},
        {"no format", EsType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_None, 0, 0), S_OK},
        {"wave format", EsType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_WaveFormatEx, 0, 0), VFW_E_TYPE_NOT_ACCEPTED},
        {"short header", EsType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo2, 720, 576, 4, 3, 60),
         VFW_E_TYPE_NOT_ACCEPTED},
    };
    auto f = NewFilter();
    for (const Case& c : cases)
        EXPECT_EQ(f->InputPin()->CheckMediaType(&c.type), c.expected) << c.what;
}

TEST(ZqDsVidDecInput, TypeTestRecordsSizeAndAspect)
{
    auto f = NewFilter();
    const CMediaType vi = EsType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_VideoInfo, 720, 576);
    ASSERT_EQ(f->CheckInputType(&vi), S_OK);
    EXPECT_EQ(f->PictureWidth(), 720);
    EXPECT_EQ(f->PictureHeight(), 576);
    // A VideoInfo header has no aspect fields, so the type test stores -1 for both terms to mark
    // the aspect as unknown.
    EXPECT_EQ(f->AspectX(), -1);
    EXPECT_EQ(f->AspectY(), -1);
    // Without a header the type test falls back to 720x480 at 4:3. It must overwrite the 576 lines
    // recorded from the type before, or a stale size would stay in the filter.
    const CMediaType none = EsType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_None, 0, 0);
    ASSERT_EQ(f->CheckInputType(&none), S_OK);
    EXPECT_EQ(f->PictureWidth(), 720);
    EXPECT_EQ(f->PictureHeight(), 480);
    EXPECT_EQ(f->AspectX(), 4);
    EXPECT_EQ(f->AspectY(), 3);
    // A format without a bitmap header passes the type test but the connection refuses it.
    EXPECT_EQ(f->OnPinConnected(PINDIR_INPUT, &none), E_UNEXPECTED);
    // The same type is fine for the output direction: the bitmap header is required of the input
    // connection alone.
    EXPECT_EQ(f->OnPinConnected(PINDIR_OUTPUT, &none), S_OK);
}

// A source pin of the given type feeding the decoder's input, without samples.
struct InputOnly {
    // The callback answers S_FALSE on its first call, so the source has nothing to deliver and a
    // test hands in samples itself. The graph is the first member and is therefore destroyed last,
    // after the filter and the source.
    explicit InputOnly(const CMediaType& type)
        : source(new CPushSource(type, 4096, 2, [](IMediaSample*, long) { return S_FALSE; }))
    {
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);
        EXPECT_EQ(graph->AddFilter(filter.Get(), u"Video Decoder"), S_OK);
    }
    // Hands the result back and does not check it, so that a test can also expect a refused
    // connection.
    HRESULT Connect() { return graph->ConnectDirect(source->OutputPin(), filter->InputPin(), nullptr); }
    ComPtr<CFilterGraph> graph{new CFilterGraph()};
    ComPtr<ZqDsVidDec> filter = NewFilter();
    ComPtr<CPushSource> source;
};

TEST(ZqDsVidDecInput, ConnectionRebuildsTheOfferedTypesFromTheInput)
{
    InputOnly g(EsType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_VideoInfo, 720, 576));
    ASSERT_EQ(g.Connect(), S_OK);
    // Output format code 0: RGB32 alone, at the input's size, 4:3 for its standard size.
    const std::vector<CMediaType> types = g.filter->OutputPin()->OfferedTypes();
    // One subtype gives two types, because the same picture is offered once with a VideoInfo2
    // header and once with a VideoInfo header.
    ASSERT_EQ(types.size(), 2u);
    for (const CMediaType& t : types) {
        EXPECT_EQ(t.subtype, MEDIASUBTYPE_RGB32);
        const BITMAPINFOHEADER* bmi = BitmapHeaderOf(t);
        ASSERT_NE(bmi, nullptr);
        EXPECT_EQ(bmi->biWidth, 720);
        // A negative height marks an RGB picture stored from the top line down.
        EXPECT_EQ(bmi->biHeight, -576);
    }
    // The cast is valid for the first type because the VideoInfo2 form comes first in the pair.
    // The second has the shorter header, without the aspect fields read here.
    const auto* v2 = reinterpret_cast<const VIDEOINFOHEADER2*>(types[0].pbFormat);
    EXPECT_EQ(v2->dwPictAspectRatioX, 4u);
    EXPECT_EQ(v2->dwPictAspectRatioY, 3u);

    // Shows the refusal in a real graph: the type test lets FORMAT_None through, and the
    // connection then fails for want of a bitmap header.
    InputOnly none(EsType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_None, 0, 0));
    EXPECT_EQ(none.Connect(), E_UNEXPECTED);
}

TEST(ZqDsVidDecInput, EndFlushAnswersWithTheOutputPin)
{
    InputOnly g(EsType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo2, 320, 240, 4, 3));
    ASSERT_EQ(g.Connect(), S_OK);
    EXPECT_EQ(g.filter->InputPin()->BeginFlush(), S_OK);
    EXPECT_TRUE(g.filter->InputPin()->IsFlushing());
    // The output pin has no partner, and its error becomes the result of EndFlush. The flushing
    // flag must be cleared all the same, or the input would stay closed to samples.
    EXPECT_EQ(g.filter->InputPin()->EndFlush(), VFW_E_NOT_CONNECTED);
    EXPECT_FALSE(g.filter->InputPin()->IsFlushing());
}

TEST(ZqDsVidDecInput, StopAgainstAFlushNeverDeadlocks)
{
    // The application thread stops the filter while the upstream filter's thread flushes the
    // input pin; both take the filter lock and the receive lock, so they must take them in the
    // same order. Each round starts both at once and waits for both.
    InputOnly g(EsType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo2, 320, 240, 4, 3));
    ASSERT_EQ(g.Connect(), S_OK);
    ZqDsVidDec* filter = g.filter.Get();
    // The rounds run on a thread of their own so that the test thread can give up after a time
    // limit. The result is the number of the round that failed, or 100 when all of them passed.
    auto rounds = std::async(std::launch::async, [filter] {
        for (int round = 0; round < 100; ++round) {
            // Each round needs a paused filter, because Stop on one that is already stopped would
            // have little to do and would hardly compete for the locks.
            if (filter->Pause() != S_OK)
                return round;
            std::atomic<int> ready{0};
            HRESULT stopped = E_FAIL;
            std::thread stopper([&] {
                // Both threads count themselves in and spin until the count is 2, so that the stop
                // and the flush begin as close together as possible. Starting them one after the
                // other would seldom make them overlap.
                ++ready;
                while (ready < 2) {
                }
                stopped = filter->Stop();
            });
            ++ready;
            while (ready < 2) {
            }
            filter->InputPin()->BeginFlush();
            filter->InputPin()->EndFlush();
            // The join has to come before stopped is read, and before stopped and ready go out of
            // scope, since the other thread uses both by reference.
            stopper.join();
            if (stopped != S_OK)
                return round;
        }
        return 100;
    });
    // The destructor of a future from std::async waits for its thread, so a normal return from the
    // test would hang here.
    if (rounds.wait_for(20s) != std::future_status::ready) {
        // The two threads hold each other's lock: nothing can end the test cleanly.
        ADD_FAILURE() << "a stop and a flush deadlocked";
        // _Exit does not flush the standard streams, so without this call the failure message
        // could be lost.
        std::fflush(stdout);
        std::_Exit(1);
    }
    EXPECT_EQ(rounds.get(), 100);
    EXPECT_TRUE(filter->IsStopped());
}

TEST(ZqDsVidDecInput, EverySampleIsCountedAndFetchesItsRecordByMediaTime)
{
    // The callbacks outlive the graph: the filter still makes a record when the graph stops it.
    std::vector<std::int64_t> fetched;
    AvTimeStampManagerCallbacks callbacks;
    // Locals are destroyed in reverse order, so the graph must be declared after the callbacks and
    // the list to go first. Moving it above them would leave the filter with a pointer to a dead
    // object during teardown.
    InputOnly g(EsType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo2, 320, 240, 4, 3));
    callbacks.Create = [](AvTimeStampPtr, std::int32_t, std::int32_t, AvTimeStamp::TMediaType type) {
        return std::make_shared<AvTimeStamp>(type);
    };
    callbacks.Fetch = [&fetched](AvTimeStamp::TStore store, std::int64_t sequence, AvTimeStamp::TMediaType type) {
        EXPECT_EQ(store, AvTimeStamp::kVideoStore);
        EXPECT_EQ(type, AvTimeStamp::MediaVideo);
        fetched.push_back(sequence);
        return std::make_shared<AvTimeStamp>(type);
    };
    ASSERT_EQ(g.filter->SetTimeStampCallbacks(&callbacks), S_OK);
    ASSERT_EQ(g.Connect(), S_OK);
    ASSERT_EQ(g.filter->Pause(), S_OK);
    // The samples come from an allocator of the test's own: two buffers of 64 bytes, aligned to 1,
    // with no prefix. It must be sized and then committed before GetBuffer can hand one out.
    ComPtr<IMemAllocator> allocator = CMemAllocator::Create();
    ALLOCATOR_PROPERTIES request{2, 64, 1, 0}, actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    // Empty: counted, never decoded, and its record is fetched and dropped.
    sample->SetActualDataLength(0);
    EXPECT_EQ(g.filter->InputPin()->Receive(sample), S_OK);
    // Four bytes without a media time: the record of sequence 0.
    sample->SetActualDataLength(4);
    EXPECT_EQ(g.filter->InputPin()->Receive(sample), S_OK);
    const std::int64_t from = 77, to = 78;
    // From here the start of the media time, 77, is the key of the lookup. The end, 78, must not
    // show up among the fetched numbers.
    sample->SetMediaTime(&from, &to);
    EXPECT_EQ(g.filter->InputPin()->Receive(sample), S_OK);
    // The two zeros are the empty sample and the four-byte one, neither of which has a media time.
    // The list also proves that there is one fetch for each sample, in the order of arrival.
    EXPECT_EQ(fetched, (std::vector<std::int64_t>{0, 0, 77}));
    ZqDsVidDecStatistics stats;
    ASSERT_EQ(g.filter->GetStatistics(&stats), S_OK);
    EXPECT_EQ(stats.buffers, 3u);
    // Four bytes do not make a picture, so the buffer count moves while the frame count stays at
    // 0.
    EXPECT_EQ(stats.frames, 0u);
    // Stopped: refused by the base checks, not counted.
    ASSERT_EQ(g.filter->Stop(), S_OK);
    EXPECT_EQ(g.filter->InputPin()->Receive(sample), VFW_E_WRONG_STATE);
    // GetBuffer gave the test a reference in a raw pointer, so it has to be released by hand,
    // which returns the buffer to the allocator before the decommit.
    sample->Release();
    EXPECT_EQ(allocator->Decommit(), S_OK);
    ASSERT_EQ(g.filter->GetStatistics(&stats), S_OK);
    EXPECT_EQ(stats.buffers, 3u);
    EXPECT_EQ(fetched.size(), 3u);
}

// ---- Output pins ---------------------------------------------------------------------------------

TEST(ZqDsVidDecOutput, OffersSixTypesFromConstruction)
{
    auto f = NewFilter();
    const std::vector<CMediaType> types = f->OutputPin()->OfferedTypes();
    ASSERT_EQ(types.size(), 6u);
    const GUID order[] = {MEDIASUBTYPE_NV12, MEDIASUBTYPE_NV12, MEDIASUBTYPE_UYVY,
                          MEDIASUBTYPE_UYVY, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB32};
    for (std::size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(types[i].subtype, order[i]) << i;
        // Each subtype comes as a pair: even indexes carry the VideoInfo2 header, odd ones the
        // VideoInfo header.
        EXPECT_EQ(types[i].formattype, i % 2 == 0 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo) << i;
        EXPECT_EQ(BitmapHeaderOf(types[i])->biWidth, 1920);
    }
    // NV12 takes 12 bits a pixel: 1920 * 1080 * 3 / 2 = 3110400 bytes.
    EXPECT_EQ(types[0].lSampleSize, 3110400u);
    EXPECT_EQ(BitmapHeaderOf(types[4])->biHeight, -1080);
    CMediaType got;
    EXPECT_EQ(f->OutputPin()->GetMediaType(-1, &got), E_INVALIDARG);
    // Running past the end is a success code that ends an enumeration, while a negative index is
    // an error. Code that walks the types depends on the difference.
    EXPECT_EQ(f->OutputPin()->GetMediaType(6, &got), VFW_S_NO_MORE_ITEMS);
    ASSERT_EQ(f->OutputPin()->GetMediaType(2, &got), S_OK);
    EXPECT_EQ(got.subtype, MEDIASUBTYPE_UYVY);
}

TEST(ZqDsVidDecOutput, TypeTestNeedsTheInputAndAnOfferedSubtype)
{
    auto f = NewFilter();
    const CMediaType nv12 = *vid_out_types::BuildMediaType(MEDIASUBTYPE_NV12, 1920, 1080, 16, 9, true);
    EXPECT_EQ(f->OutputPin()->CheckMediaType(nullptr), E_POINTER);
    // The type is one the pin offers, yet it is refused while the input is not connected.
    EXPECT_EQ(f->OutputPin()->CheckMediaType(&nv12), E_UNEXPECTED);

    InputOnly g(EsType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo2, 1920, 1080, 16, 9));
    // Must come before the connection, which rebuilds the offered types from this code. With the
    // default code 0 RGB32 would be the sole subtype left, and the NV12 check below would fail.
    ASSERT_EQ(g.filter->SetOutputFormat(1, 1920, 1080, 16, 9), S_OK);
    ASSERT_EQ(g.Connect(), S_OK);
    VidOutPin* pin = g.filter->OutputPin();
    EXPECT_EQ(pin->CheckMediaType(&nv12), S_OK);
    const CMediaType audio(MEDIATYPE_Audio, MEDIASUBTYPE_NV12);
    EXPECT_EQ(pin->CheckMediaType(&audio), VFW_E_INVALIDMEDIATYPE);
    const CMediaType p010 = *vid_out_types::BuildMediaType(MEDIASUBTYPE_P010, 1920, 1080, 16, 9, true);
    EXPECT_EQ(pin->CheckMediaType(&p010), VFW_E_INVALIDSUBTYPE);
    const CMediaType bare(MEDIATYPE_Video, MEDIASUBTYPE_NV12);
    // Without a format block the answer is S_FALSE, which still counts as success for a caller
    // that tests with FAILED alone.
    EXPECT_EQ(pin->CheckMediaType(&bare), S_FALSE);
    // A different height is logged, not refused.
    ASSERT_EQ(g.filter->SetLogLevel(3), S_OK);
    DebugCapture capture;
    // Decoders often work with 1088 lines, 1080 rounded up to a multiple of 16, so a type of that
    // height has to stay acceptable.
    const CMediaType uyvy = *vid_out_types::BuildMediaType(MEDIASUBTYPE_UYVY, 1920, 1088, 16, 9, true);
    EXPECT_EQ(pin->CheckMediaType(&uyvy), S_OK);
    EXPECT_TRUE(capture.Contains("Incorrect height 1088, expected 1080 for UYVY422"));
    ASSERT_EQ(g.filter->SetLogLevel(1), S_OK);
}

TEST(ZqDsVidDecOutput, AgreedTypeGivesThePictureLayout)
{
    auto f = NewFilter();
    VidOutPin* pin = f->OutputPin();
    // The last argument chooses the header: false builds a VideoInfo, which has no room for the
    // 4:3 given here. That is why the agreed aspect reads -1 below, while the NV12 type built with
    // true reports 16:9.
    const CMediaType rgb = *vid_out_types::BuildMediaType(MEDIASUBTYPE_RGB32, 720, 576, 4, 3, false);
    ASSERT_EQ(pin->SetMediaType(&rgb), S_OK);
    EXPECT_EQ(pin->AgreedPixelFormat(), AV_PIX_FMT_BGRA);
    // Four bytes a pixel: 720 * 4 = 2880.
    EXPECT_EQ(pin->LineSize(), 2880);
    EXPECT_EQ(pin->VisibleHeight(), 576);
    EXPECT_FALSE(pin->BottomUp());
    EXPECT_EQ(pin->AgreedAspectX(), -1);
    const CMediaType nv12 = *vid_out_types::BuildMediaType(MEDIASUBTYPE_NV12, 1920, 1080, 16, 9, true);
    ASSERT_EQ(pin->SetMediaType(&nv12), S_OK);
    EXPECT_EQ(pin->AgreedPixelFormat(), AV_PIX_FMT_NV12);
    EXPECT_EQ(pin->AgreedAspectX(), 16);
    EXPECT_EQ(pin->AgreedAspectY(), 9);
    const CMediaType bare(MEDIATYPE_Video, MEDIASUBTYPE_NV12);
    EXPECT_EQ(pin->SetMediaType(&bare), E_UNEXPECTED);
}

TEST(ZqDsVidDecOutput, AllocatorSizing)
{
    auto f = NewFilter();
    const CMediaType nv12 = *vid_out_types::BuildMediaType(MEDIASUBTYPE_NV12, 1920, 1080, 16, 9, true);
    ASSERT_EQ(f->OutputPin()->SetMediaType(&nv12), S_OK);
    FakeAllocator a;
    // The request is too small in count and size, and the pin raises both: to two buffers, and to
    // the picture size of the agreed type. The alignment and the prefix are passed on untouched.
    ALLOCATOR_PROPERTIES request{1, 1, 16, 8};
    EXPECT_EQ(f->OutputPin()->DecideBufferSize(&a, &request), S_OK);
    EXPECT_EQ(a.asked.cBuffers, 2);
    EXPECT_EQ(a.asked.cbBuffer, 3110400);
    EXPECT_EQ(a.asked.cbAlign, 16);
    EXPECT_EQ(a.asked.cbPrefix, 8);
    // One buffer granted out of two is a failure even though the allocator itself reported
    // success, so the pin has to check what it got.
    a.grantBuffers = 1;
    EXPECT_EQ(f->OutputPin()->DecideBufferSize(&a, &request), E_FAIL);
    // A refusal by the allocator comes back with its own code, not as the general E_FAIL of a
    // short grant.
    a.refuse = true;
    EXPECT_EQ(f->OutputPin()->DecideBufferSize(&a, &request), E_OUTOFMEMORY);

    // The caption pin: at least 128 buffers of 2 bytes.
    FakeAllocator c;
    ALLOCATOR_PROPERTIES small{4, 1, 1, 0};
    EXPECT_EQ(f->CaptionPin()->DecideBufferSize(&c, &small), S_OK);
    EXPECT_EQ(c.asked.cBuffers, 128);
    EXPECT_EQ(c.asked.cbBuffer, 2);
    c.grantBuffers = 64;
    // A fresh request, because the pin takes the structure by a pointer it may write through, and
    // the first call may have raised the numbers in it.
    ALLOCATOR_PROPERTIES again{4, 1, 1, 0};
    EXPECT_EQ(f->CaptionPin()->DecideBufferSize(&c, &again), E_FAIL);
}

TEST(ZqDsVidDecOutput, CaptionPinOffersLine21BytePairs)
{
    auto f = NewFilter();
    CcPin* pin = f->CaptionPin();
    CMediaType t;
    EXPECT_EQ(pin->GetMediaType(-1, &t), E_INVALIDARG);
    EXPECT_EQ(pin->GetMediaType(1, &t), VFW_S_NO_MORE_ITEMS);
    ASSERT_EQ(pin->GetMediaType(0, &t), S_OK);
    EXPECT_EQ(t.majortype, MEDIATYPE_AUXLine21Data);
    EXPECT_EQ(t.subtype, MEDIASUBTYPE_Line21_BytePair);
    EXPECT_EQ(t.formattype, FORMAT_None);
    CMediaType withBlock(MEDIATYPE_AUXLine21Data, MEDIASUBTYPE_Line21_BytePair);
    // A format type and a block that the pin does not offer make no difference: the caption type
    // is accepted on its major type and subtype.
    withBlock.SetFormatType(FORMAT_VideoInfo);
    withBlock.AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
    EXPECT_EQ(pin->CheckMediaType(&withBlock), S_OK);
    const CMediaType video(MEDIATYPE_Video, MEDIASUBTYPE_Line21_BytePair);
    EXPECT_EQ(pin->CheckMediaType(&video), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST(ZqDsVidDecOutput, PictureFormatCheckFollowsSizeFormatAndAspect)
{
    auto f = NewFilter();
    VidOutPin* pin = f->OutputPin();
    // The frame gets no picture buffers. The format check is given the header fields alone, so
    // those are all the test fills in.
    AVFrame* picture = av_frame_alloc();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = 1920;
    picture->height = 1080;
    picture->sample_aspect_ratio = AVRational{1, 1};
    // Unchanged: 1920x1080 square samples is 16:9, the format the pin was built with.
    EXPECT_EQ(pin->CheckFrameFormat(picture), S_OK);
    EXPECT_EQ(pin->CheckFrameFormat(nullptr), E_POINTER);

    // A field picture of 1920x540 with square samples: 32:9 becomes 1920x1080 at 16:9. Not in a
    // graph and not connected: nothing can follow, and the check fails.
    ASSERT_EQ(pin->SetFormat(1, 720, 576, 4, 3), S_OK);
    picture->height = 540;
    vid_dec_compat::SetInterlaced(picture, true, true);
    EXPECT_EQ(pin->CheckFrameFormat(picture), E_NOTIMPL);
    std::uint32_t code = 0;
    std::int32_t w = 0, h = 0, ax = 0, ay = 0;
    // The new format is stored even though the check has just failed. The call that failed is
    // therefore also the one that makes the next identical picture pass.
    pin->GetOutputFormat(&code, &w, &h, &ax, &ay);
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    EXPECT_EQ(ax, 16);
    EXPECT_EQ(ay, 9);
    // Now that the format is stored, the same picture passes.
    EXPECT_EQ(pin->CheckFrameFormat(picture), S_OK);

    // Only the second aspect term changes: still a change. 10-bit 4:2:2 gives code 4.
    vid_dec_compat::SetInterlaced(picture, false, false);
    picture->height = 1080;
    // Samples of 3:4 on 1920x1080 give 1920 * 3 : 1080 * 4 = 5760:4320, which is 4:3. The size
    // stays the same, so the aspect and the pixel format make the change.
    picture->sample_aspect_ratio = AVRational{3, 4};
    picture->format = AV_PIX_FMT_YUV422P10LE;
    EXPECT_EQ(pin->CheckFrameFormat(picture), E_NOTIMPL);
    pin->GetOutputFormat(&code, &w, &h, &ax, &ay);
    EXPECT_EQ(code, 4u);
    EXPECT_EQ(ax, 4);
    EXPECT_EQ(ay, 3);
    av_frame_free(&picture);
}

// ---- Pictures that change format while the graph runs ------------------------------------------


class ZqDsVidDecFormatChange : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also skips the test body, but TearDown still runs, at a time when no
        // graph has been made.
        if (!VidDecTest::HaveFfmpeg())
            GTEST_SKIP() << "ffmpeg is needed to make the streams";
        bool ok = true;
        for (const char* size : {"720x576", "1280x720"}) {
            bool made = false;
            // The delimiters inserted by the bitstream filter are what the stream is later cut at,
            // one unit to a picture. Without B pictures the units are in display order, so rising
            // sample times fit the decoded order. Each stream starts with a key frame, which lets
            // the decoder change over at the join.
            VidDecTest::Run(std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=") + size +
                                ":rate=25 -frames:v 15 -c:v libx264 -pix_fmt yuv420p -g 12 -bf 0 "
                                "-bsf:v h264_metadata=aud=insert -f h264 '" +
                                dir.File(std::string(size) + ".h264") + "'",
                            &made);
            ok = ok && made;
        }
        ASSERT_TRUE(ok);
        // The larger pictures twice: the decoder's frame threads keep the last few until more come.
        for (const char* size : {"720x576", "1280x720", "1280x720"}) {
            const auto part = VidDecTest::SplitAtAccessUnitDelimiters(VidDecTest::ReadFile(dir.File(std::string(size) + ".h264")));
            units.insert(units.end(), part.begin(), part.end());
        }
        // Three parts of 15 pictures: units 0 to 14 are 720x576, units 15 to 44 are 1280x720. The
        // tests below rely on 15 as the point of change.
        ASSERT_EQ(units.size(), 45u);
    }

    // Builds the graph: the units, due one every 100 ms, into a grabber that accepts `accepted`.
    void Connect(const CMediaType& accepted)
    {
        clock = ComPtr<CBaseReferenceClock>(new CBaseReferenceClock("test clock", nullptr));
        graph = ComPtr<CFilterGraph>(new CFilterGraph());
        filter = NewFilter();
        // Set to what the small stream decodes to, 720:576 being 5:4 with square samples. The
        // first pictures therefore bring no format change, and the one that the tests look for
        // comes with the larger pictures.
        ASSERT_EQ(filter->SetOutputFormat(1, 720, 576, 5, 4), S_OK);
        const CMediaType es = EsType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo2, 720, 576, 5, 4);
        // A plain pointer to the list, so that the callback does not hold the fixture itself.
        auto* units_ = &units;
        source = ComPtr<CPushSource>(new CPushSource(es, 1 << 20, 4, [units_](IMediaSample* s, long i) {
            if (i >= long(units_->size()))
                return S_FALSE;
            const Bytes& u = (*units_)[std::size_t(i)];
            BYTE* data = nullptr;
            s->GetPointer(&data);
            std::memcpy(data, u.data(), u.size());
            s->SetActualDataLength(long(u.size()));
            // Due from 300 ms after the start, one every 100 ms (time enough for a loaded machine).
            REFERENCE_TIME start = 3000000 + REFERENCE_TIME(i) * 1000000, stop = start + 1000000;
            // Times are in units of 100 ns. Unit 0 starts at 3000000, or 0.3 s, and unit 15, the
            // first large one, at 3000000 + 15 * 1000000 = 18000000, or 1.8 s. The tests use that
            // sum as the border between the two sizes.
            s->SetTime(&start, &stop);
            return S_OK;
        }));
        grabber = ComPtr<CSampleGrabber>(new CSampleGrabber(accepted));
        ASSERT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);
        ASSERT_EQ(graph->AddFilter(filter.Get(), u"Video Decoder"), S_OK);
        ASSERT_EQ(graph->AddFilter(grabber.Get(), u"Renderer"), S_OK);
        // The input goes first: the output pin refuses types until its input is connected, and its
        // offered types are rebuilt from that connection.
        ASSERT_EQ(graph->ConnectDirect(source->OutputPin(), filter->InputPin(), nullptr), S_OK);
        ASSERT_EQ(graph->ConnectDirect(filter->OutputPin(), grabber->InputPin(), nullptr), S_OK);
        ASSERT_EQ(graph->SetSyncSource(clock.Get()), S_OK);
    }

    // Plays the units into a grabber that accepts `accepted`.
    void Play(const CMediaType& accepted)
    {
        // A failed ASSERT inside Connect leaves Connect alone. The wrapper makes Play stop too,
        // and not run a graph that is half built.
        ASSERT_NO_FATAL_FAILURE(Connect(accepted));
        ASSERT_EQ(graph->Run(), S_OK);
        // The source ends its stream after the last unit; the decoder passes the end on after its
        // last picture, however long a loaded machine takes.
        EXPECT_TRUE(grabber->WaitForEndOfStream(30000));
        ASSERT_EQ(graph->Stop(), S_OK);
    }

    void TearDown() override
    {
        // The graph is null when the test was skipped. Otherwise the clock is taken out of the
        // graph before the members are destroyed.
        if (graph)
            graph->SetSyncSource(nullptr);
    }

    VidDecTest::ScratchDir dir{"format_change"};
    // Declared before the source and so destroyed after it, because the source's callback reads
    // the units through a pointer.
    std::vector<Bytes> units;
    ComPtr<CBaseReferenceClock> clock;
    ComPtr<CFilterGraph> graph;
    ComPtr<ZqDsVidDec> filter;
    ComPtr<CPushSource> source;
    ComPtr<CSampleGrabber> grabber;
};

TEST_F(ZqDsVidDecFormatChange, RendererThatAcceptsFollowsTheNewSize)
{
    // The null subtype leaves the choice open, so this grabber takes any video type, including the
    // one proposed in the middle of the stream.
    Play(CMediaType(MEDIATYPE_Video, GUID_NULL));
    // The size in bytes tells the two formats apart: 1280 * 720 * 3 / 2 = 1382400 against 622080
    // for 720x576.
    const std::size_t large = 1280 * 720 * 3 / 2;
    std::set<REFERENCE_TIME> smallTimes, largeTimes;
    bool switched = false;
    for (const GrabbedSample& s : grabber->Samples()) {
        if (s.data.size() == large)
            switched = true;
        else
            EXPECT_FALSE(switched) << "a picture of the old size after the change";
        // A black picture borrows the time of the first picture waiting in the decoder, which
        // may be one of the new size: only decoded pictures show the order of the times (a black
        // picture, of either size, is what the filter delivers when no picture is due).
        if (s.hasTime && !VidDecTest::IsBlackNv12(s.data, s.data.size() / 3 * 2))
            (s.data.size() == large ? largeTimes : smallTimes).insert(s.start);
    }
    EXPECT_TRUE(switched);
    // How many arrive depends on the machine's load (pictures found late are dropped by design, and
    // the last ones stay in the decoder's frame threads); that they arrive in order does not.
    ASSERT_FALSE(smallTimes.empty());
    ASSERT_FALSE(largeTimes.empty());
    // The sets are sorted, so the last small time and the first large time are enough to compare
    // all of them.
    EXPECT_LT(*smallTimes.rbegin(), *largeTimes.begin());
    EXPECT_LT(*smallTimes.rbegin(), 3000000 + 15 * 1000000) << "a small picture at a large one's time";
    EXPECT_GE(*largeTimes.begin(), 3000000 + 15 * 1000000) << "a large picture at a small one's time";
    // The type of the connection itself has changed, not just the size of the data delivered
    // through it.
    EXPECT_EQ(std::size_t(BitmapHeaderOf(filter->OutputPin()->CurrentMediaType())->biWidth), 1280u);
    std::uint32_t code = 0, w = 0, h = 0, ax = 0, ay = 0;
    ASSERT_EQ(filter->GetOutputFormat(&code, &w, &h, &ax, &ay), S_OK);
    EXPECT_EQ(w, 1280u);
    EXPECT_EQ(h, 720u);
    EXPECT_EQ(ax, 16u);
    EXPECT_EQ(ay, 9u);
    long code_ = 0;
    std::intptr_t p1 = 0, p2 = 0;
    // A timeout of 0 empties the event queue without waiting. The renderer took the new type, so
    // the application must not be asked to reconnect.
    while (graph->GetEvent(&code_, &p1, &p2, 0) == S_OK)
        EXPECT_NE(code_, EC_ZQ_VIDDEC_FORMAT_CHANGE);
}

TEST_F(ZqDsVidDecFormatChange, PausedGraphKeepsTheQueuedPictures)
{
    // Paused, the source fills the decoder before the first run. The decode task stops taking
    // units once the output queue is full (nothing is due while paused), so the rest wait in the
    // input queue; none of them is late, as no stream time runs yet.
    ASSERT_NO_FATAL_FAILURE(Connect(CMediaType(MEDIATYPE_Video, GUID_NULL)));
    ASSERT_EQ(graph->Pause(), S_OK);
    VideoDecoder& decoder = filter->Decoder();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t held = 0;
    int steady = 0;
    // The state has to hold for 15 polls of 20 ms in a row, about 300 ms, and one that differs
    // starts the count again. Settled means that the source has filled all its units, the output
    // queue is at its limit and the total is unchanged. The deadline ends the loop if that is
    // never reached.
    while (steady < 15 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::size_t now = decoder.InputQueueLength() + decoder.OutputQueueLength();
        const bool settled = source->FilledCount() >= long(units.size()) &&
                             decoder.OutputQueueLength() == VideoDecoder::kOutputQueueLimit && now == held;
        steady = settled ? steady + 1 : 0;
        held = now;
    }
    // Checked again after the loop, since the deadline may have ended it before the queue was
    // full.
    EXPECT_EQ(decoder.OutputQueueLength(), VideoDecoder::kOutputQueueLimit);
    // Only the decoder's frame threads and the picture the task holds are in neither queue. Units
    // taken for late would be gone from the input queue (all but those from the last key frame on).
    EXPECT_GE(held, units.size() - 10);
    ASSERT_EQ(graph->Stop(), S_OK);
}

TEST_F(ZqDsVidDecFormatChange, RendererThatRefusesGetsTheEvent)
{
    // The renderer takes exactly the first type offered for the 720x576 input, nothing else.
    Play(*vid_out_types::BuildMediaType(MEDIASUBTYPE_NV12, 720, 576, 5, 4, true));
    int events = 0;
    long code = 0;
    // Both start at -1, so that the zeros expected below must have been written by GetEvent.
    std::intptr_t p1 = -1, p2 = -1;
    while (graph->GetEvent(&code, &p1, &p2, 0) == S_OK)
        if (code == EC_ZQ_VIDDEC_FORMAT_CHANGE) {
            ++events;
            EXPECT_EQ(p1, 0);
            EXPECT_EQ(p2, 0);
        }
    // The event comes once for the change, not once for each of the larger pictures that follow.
    EXPECT_EQ(events, 1);
    // The pictures keep coming at the connection's size, scaled, until the application reconnects.
    const std::size_t small = 720 * 576 * 3 / 2;
    std::set<REFERENCE_TIME> times;
    for (const GrabbedSample& s : grabber->Samples()) {
        EXPECT_EQ(s.data.size(), small);
        if (s.hasTime)
            times.insert(s.start);
    }
    ASSERT_FALSE(times.empty());
    // Unit 15 is due at 18000000, so a sample at or after that time shows that delivery went on
    // past the refused change.
    EXPECT_GE(*times.rbegin(), 3000000 + 15 * 1000000) << "no picture after the change";
    std::uint32_t c = 0, w = 0, h = 0, ax = 0, ay = 0;
    ASSERT_EQ(filter->GetOutputFormat(&c, &w, &h, &ax, &ay), S_OK);
    // The filter reports the format of the stream, 1280x720, although the connection still carries
    // 720x576. An application can read the new size here when it gets the event.
    EXPECT_EQ(w, 1280u);
    EXPECT_EQ(h, 720u);
}

}  // namespace

}  // namespace VidDecFilterTestLocal
