/*
 * Drives the FIFO filter inside a running filter graph and compares the bytes a sample grabber
 * receives with the bytes written into the FIFO. FifoGraph builds and connects the two filters; a
 * test runs the graph, writes through the FIFO interface, waits for the settled output and then
 * checks both its content and how it was cut into samples. The offsets expected in the output
 * follow from the alignment search, which drops the start of the stream, and from the remainder
 * the FIFO holds back at the end. The library tests reach the same filter through its shared
 * library and check loading, unloading, registration and version text.
 */
#include "FifoTestSupport.h"
#include "filters/common/LibraryRegistration.h"
#include "filters/ZqFifoFilter/ZqFifoFilter.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/FilterLibrary.h"
#include "platform/media/LibraryVersion.h"
#include "platform/media/SampleGrabber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace FifoGraphTestLocal {

namespace {

using FifoTest::Bytes;
using namespace std::chrono_literals;

// The FIFO filter feeding a sample grabber that takes transport streams.
struct FifoGraph {
    // Creates a filter in this process when none is passed; the library test passes one made by
    // the loaded library. The checks are EXPECT because gtest's ASSERT macros return from the
    // function and cannot be used in a constructor.
    explicit FifoGraph(ComPtr<IBaseFilter> fifoFilter = nullptr)
    {
        if (!fifoFilter) {
            HRESULT hr = S_OK;
            fifoFilter = ComPtr<IBaseFilter>(static_cast<CZqFifoFilter*>(CZqFifoFilter::CreateInstance(nullptr, &hr)));
        }
        filter = fifoFilter;
        EXPECT_EQ(filter.As(&fifo), S_OK);
        graph = ComPtr<CFilterGraph>(new CFilterGraph());
        grabber = ComPtr<CSampleGrabber>(new CSampleGrabber(CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT)));
        EXPECT_EQ(fifo->SetFifoSize(1 << 20), S_OK);
        EXPECT_EQ(graph->AddFilter(filter.Get(), u"MORVIK Fifo Filter"), S_OK);
        EXPECT_EQ(graph->AddFilter(grabber.Get(), u"Sink"), S_OK);
        ComPtr<IPin> output;
        EXPECT_EQ(filter->FindPin(u"Output", output.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(graph->Connect(output.Get(), grabber->InputPin()), S_OK);
    }
    // Also runs when a failed ASSERT leaves a test early, so the graph is stopped before the
    // filters are released.
    ~FifoGraph() { graph->Stop(); }

    // Writes everything in chunks of 1 to 100 KiB, waiting while the FIFO is full, as a
    // processing thread that must not lose data would.
    void WriteInRandomChunks(const Bytes& data, std::uint32_t seed)
    {
        // The seed is fixed by the caller, so a failing chunk sequence can be repeated.
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::int32_t> chunk(1, 100 * 1024);
        std::size_t at = 0;
        while (at < data.size()) {
            const std::int32_t length = std::min<std::int32_t>(chunk(random), std::int32_t(data.size() - at));
            std::int32_t done = 0;
            // WriteData may succeed and still take only part of the data. If 60,000 of 100,000
            // bytes are taken, the next call offers the remaining 40,000 from at + 60,000. The
            // loop ends only when the whole chunk is accepted, so data larger than the FIFO needs
            // a running graph to drain it.
            while (done < length) {
                std::int32_t written = 0;
                ASSERT_EQ(fifo->WriteData(data.data() + at + std::size_t(done), length - done, &written), S_OK);
                ASSERT_GE(written, 0);
                done += written;
                if (done < length)
                    std::this_thread::sleep_for(1ms);
            }
            at += std::size_t(length);
        }
    }

    // The bytes delivered once the stream has settled (the FIFO keeps what is below 512 bytes).
    Bytes Delivered(std::size_t atLeast)
    {
        // A timeout is recorded as a failure, but the bytes that did arrive are still returned for
        // the caller's comparisons.
        EXPECT_TRUE(grabber->WaitForBytes(atLeast, 20000)) << "only " << grabber->AllBytes().size() << " bytes";
        // atLeast is a lower bound: this pause lets surplus samples arrive, so that callers can
        // check the upper bound as well.
        std::this_thread::sleep_for(20ms);
        return grabber->AllBytes();
    }

    // filter and fifo are two interfaces of the same filter object.
    ComPtr<IBaseFilter> filter;
    ComPtr<IZqFifoFilter2> fifo;
    ComPtr<CFilterGraph> graph;
    ComPtr<CSampleGrabber> grabber;
};

// Where `part` lies in `whole`, or npos.
std::size_t Find(const Bytes& whole, const Bytes& part)
{
    // Searches for the first four 188-byte packets (752 bytes) of `part` only, so a match does not
    // prove that the rest agrees; the caller compares that itself. An empty `part` is found at 0
    // in a non-empty `whole`.
    auto it = std::search(whole.begin(), whole.end(), part.begin(), part.begin() + std::ptrdiff_t(std::min<std::size_t>(part.size(), 188 * 4)));
    return it == whole.end() ? std::string::npos : std::size_t(it - whole.begin());
}

// An empty sample passes the size checks and does not count as the first data. With 188-byte
// packets the largest sample that meets both size checks has 174 packets, 32,712 bytes.
void CheckSamplesAreWholePackets(const std::vector<GrabbedSample>& samples, std::size_t packetSize)
{
    bool sawData = false;
    for (const GrabbedSample& s : samples) {
        EXPECT_EQ(s.data.size() % packetSize, 0u);
        EXPECT_LE(s.data.size(), 32768u);
        EXPECT_FALSE(s.hasTime);
        EXPECT_FALSE(s.hasMediaTime);
        for (std::size_t at = 0; at < s.data.size(); at += packetSize)
            ASSERT_EQ(s.data[at], 0x47);
        if (!s.data.empty()) {
            // The sample that found the alignment carries the discontinuity; the rest do not.
            EXPECT_EQ(s.discontinuity, !sawData);
            sawData = true;
        }
    }
}

TEST(ZqFifoFilterGraph, AnFfmpegStreamWrittenInRandomChunksArrivesByteIdentical)
{
    const Bytes ts = FifoTest::FfmpegTs();
    // Also keeps the unsigned subtractions below from wrapping around.
    ASSERT_GT(ts.size(), 100000u) << "fixture missing";
    FifoGraph g;
    ASSERT_EQ(g.graph->Run(), S_OK);
    g.WriteInRandomChunks(ts, 2026);
    // The first 1,020-byte window and the 108 bytes to the next packet start are dropped; less
    // than 512 bytes may stay in the FIFO at the end.
    const std::size_t first = 1128;
    const Bytes out = g.Delivered(ts.size() - first - 511);
    ASSERT_EQ(out.size() % 188, 0u);
    // Must come before the comparison: std::equal reads out.size() bytes from offset 1,128 of ts
    // and would run past its end if more had been delivered.
    ASSERT_LE(out.size(), ts.size() - first);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), ts.begin() + first)) << "the delivered bytes differ";
    CheckSamplesAreWholePackets(g.grabber->Samples(), 188);
}

TEST(ZqFifoFilterGraph, AGarbagePrefixIsSkippedAndTheStreamFollowsFromAPacketStart)
{
    const Bytes ts = FifoTest::FfmpegTs();
    struct Case {
        std::size_t garbage;
    } cases[] = {{100}, {5000}};
    for (const Case& c : cases) {
        Bytes input = FifoTest::Garbage(c.garbage, std::uint32_t(c.garbage));
        input.insert(input.end(), ts.begin(), ts.end());
        FifoGraph g;
        ASSERT_EQ(g.graph->Run(), S_OK);
        g.WriteInRandomChunks(input, std::uint32_t(c.garbage));
        // The allowance covers the skipped start and the held-back end: with 100 bytes of garbage
        // that is 940 plus at most 511, or 1,451 bytes.
        const Bytes out = g.Delivered(ts.size() - 3000);
        // The place where delivery begins depends on the garbage length, so it is looked up and
        // then checked to be a packet start.
        const std::size_t start = Find(ts, out);
        ASSERT_NE(start, std::string::npos) << c.garbage;
        EXPECT_EQ(start % 188, 0u) << c.garbage;
        // With 100 bytes of garbage the window ends 20 bytes into the sixth packet.
        if (c.garbage == 100) {
            // The 1,020-byte window holds 920 stream bytes after the garbage; the next packet
            // start is at 5 * 188 = 940.
            EXPECT_EQ(start, 940u);
        }
        EXPECT_TRUE(std::equal(out.begin(), out.end(), ts.begin() + std::ptrdiff_t(start))) << c.garbage;
        CheckSamplesAreWholePackets(g.grabber->Samples(), 188);
    }
}

TEST(ZqFifoFilterGraph, A204ByteStreamArrivesIn204BytePacketsWithZeroedTrailers)
{
    const Bytes ts = FifoTest::FfmpegTs();
    const Bytes ts204 = FifoTest::To204(ts);
    FifoGraph g;
    ASSERT_EQ(g.graph->Run(), S_OK);
    g.WriteInRandomChunks(ts204, 204);
    // Unlike with 188-byte packets, the window ends exactly on a packet start, so no further bytes
    // are dropped.
    const Bytes out = g.Delivered(ts204.size() - 1020 - 511);
    ASSERT_EQ(out.size() % 204, 0u);
    // 1,020 bytes are five whole packets: delivery starts with the sixth.
    for (std::size_t p = 0; p < out.size() / 204; ++p) {
        // Packets are 204 bytes apart in the output but 188 in the source. For p = 2, output
        // offset 408 is compared with source offset 7 * 188 = 1,316.
        ASSERT_EQ(0, std::memcmp(out.data() + p * 204, ts.data() + (p + 5) * 188, 188)) << "packet " << p;
        for (int i = 188; i < 204; ++i)
            ASSERT_EQ(out[p * 204 + std::size_t(i)], 0) << "packet " << p;
    }
    CheckSamplesAreWholePackets(g.grabber->Samples(), 204);
}

TEST(ZqFifoFilterGraph, FfprobeOpensWhatTheSinkWrote)
{
    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffprobe is not installed";
    const Bytes ts = FifoTest::FfmpegTs();
    FifoGraph g;
    ASSERT_EQ(g.graph->Run(), S_OK);
    g.WriteInRandomChunks(ts, 7);
    const Bytes out = g.Delivered(ts.size() - 1128 - 511);
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "qv-fifo-sink.ts";
    {
        // The block closes the file, and so flushes it, before ffprobe opens it.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    }
    // The first GOP is cut (the stream starts at the seventh packet), so ffprobe reports the
    // incomplete first picture on stderr; what it reads of the video stream is checked here.
    const std::string command = "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
                                path.string() + "' 2>/dev/null";
    std::string text;
    // If the pipe cannot be opened, text stays empty and the prefix check below fails.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        pclose(pipe);
    }
    // Removed before the checks, so a failing one leaves no file behind.
    std::filesystem::remove(path);
    const std::string prefix = "mpeg2video,160,120,";
    // The line reads codec, width, height and picture count; atoi then takes the count that
    // follows the prefix. 50 - 12 leaves 38 pictures, so the bound of 36 allows for two fewer.
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
    // 50 pictures in the capture: the first GOP of 12 is lost with the cut start.
    EXPECT_GE(std::atoi(text.c_str() + prefix.size()), 36) << text;
}

TEST(ZqFifoFilterGraph, StopEmptiesTheFifo)
{
    FifoGraph g;
    const Bytes ts = FifoTest::FfmpegTs();
    std::int32_t written = 0;
    // 5,000 bytes exceed the 1,128 dropped for alignment plus the 511 that may be held back, so
    // data surviving Stop would show up in the grabber.
    ASSERT_EQ(g.fifo->WriteData(ts.data(), 5000, &written), S_OK);
    ASSERT_EQ(written, 5000);
    ASSERT_EQ(g.graph->Stop(), S_OK);
    ASSERT_EQ(g.graph->Run(), S_OK);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(g.grabber->AllBytes().size(), 0u) << "data written before Stop arrived after Run";
    // The filter goes on with what is written after the Run.
    ASSERT_EQ(g.fifo->WriteData(ts.data(), 188 * 100, &written), S_OK);
    // Of the 100 packets some are lost to alignment and some may stay in the FIFO; 80 leaves room
    // for both.
    EXPECT_TRUE(g.grabber->WaitForBytes(188 * 80, 10000));
}

TEST(ZqFifoFilterGraph, ADownstreamThatRefusesEndsTheStreamingLoopQuietly)
{
    FifoGraph g;
    // Atomic because the hook runs while this thread polls the counter.
    std::atomic<int> calls{0};
    // S_FALSE is a success code, so a loop that tested only for failure would carry on delivering.
    g.grabber->SetReceiveHook([&](IMediaSample*) {
        ++calls;
        return S_FALSE;
    });
    ASSERT_EQ(g.graph->Run(), S_OK);
    const Bytes ts = FifoTest::FfmpegTs();
    std::int32_t written = 0;
    // 75,200 bytes are more than two samples of at most 32,768 bytes can hold, so a loop that went
    // on would call the hook again.
    ASSERT_EQ(g.fifo->WriteData(ts.data(), 188 * 400, &written), S_OK);
    for (int i = 0; i < 200 && calls.load() == 0; ++i)
        std::this_thread::sleep_for(5ms);
    // Gives an unwanted second call time to happen before the count is checked.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls.load(), 1);  // the loop ended after the first refusal
    long code;
    std::intptr_t p1, p2;
    EXPECT_EQ(g.graph->GetEvent(&code, &p1, &p2, 0), E_ABORT) << "no event for a quiet end";
    ASSERT_EQ(g.graph->Stop(), S_OK);
}

TEST(ZqFifoFilterLibrary, LoadsFromTheProgramFolderAndCreatesTheFilterByClsid)
{
    FilterLibrary library;
    ASSERT_EQ(library.Load(QV_FIFO_LIBRARY_FILE), S_OK) << library.LastError();
    EXPECT_EQ(library.Path().parent_path(), std::filesystem::canonical("/proc/self/exe").parent_path());

    ComPtr<IBaseFilter> wrong;
    EXPECT_EQ(library.CreateFilter(MakeGuid("{00000000-1111-2222-3333-444444444444}"), &wrong), CLASS_E_CLASSNOTAVAILABLE);

    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(library.CreateFilter(CLSID_ZqFifoFilter, &filter), S_OK);
    ASSERT_TRUE(filter);
    {
        // The block releases the graph and its references to the filter before the unload checks
        // below.
        FifoGraph g(filter);
        // Without packet sync nothing is searched for or dropped: all 9,400 bytes are expected,
        // from the first one on.
        ASSERT_EQ(g.fifo->SetPacketSync(false), S_OK);
        ASSERT_EQ(g.graph->Run(), S_OK);
        const Bytes ts = FifoTest::FfmpegTs();
        std::int32_t written = 0;
        ASSERT_EQ(g.fifo->WriteData(ts.data(), 188 * 50, &written), S_OK);
        const Bytes out = g.Delivered(188 * 50);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), ts.begin()));
        // The library was just loaded: its first sample carries the discontinuity although no
        // alignment was searched for.
        const std::vector<GrabbedSample> samples = g.grabber->Samples();
        ASSERT_FALSE(samples.empty());
        EXPECT_TRUE(samples.front().discontinuity);
        for (std::size_t i = 1; i < samples.size(); ++i)
            EXPECT_FALSE(samples[i].discontinuity);
    }
    EXPECT_EQ(library.CanUnloadNow(), S_FALSE);  // the filter is alive
    // The last reference must go before Unload, because the filter's code, its destructor
    // included, lives in the library.
    filter.Reset();
    EXPECT_EQ(library.CanUnloadNow(), S_OK);
    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
}

TEST(ZqFifoFilterLibrary, TheCurrentDirectoryIsNotSearched)
{
    // A copy of the library in a scratch folder made the current directory is not found under a
    // name the program's folder does not have.
    char pattern[] = "/tmp/qv-fifo-cwd-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why the pattern is a writable array.
    const std::filesystem::path scratch = ::mkdtemp(pattern);
    const std::filesystem::path own = std::filesystem::canonical("/proc/self/exe").parent_path() / QV_FIFO_LIBRARY_FILE;
    std::filesystem::copy_file(own, scratch / "libZqFifoFilterCopy.so");
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(scratch);
    FilterLibrary library;
    const HRESULT hr = library.Load("libZqFifoFilterCopy.so");
    // The current directory belongs to the whole process, so it is restored before the scratch
    // folder is deleted and before the checks.
    std::filesystem::current_path(before);
    std::filesystem::remove_all(scratch);
    EXPECT_EQ(hr, HRESULT_MOD_NOT_FOUND);
    EXPECT_FALSE(library.IsLoaded());
}

TEST(ZqFifoFilterLibrary, TheLibraryRegistersItsFilterAndPin)
{
    const auto r = FilterTest::RegisterThroughLibrary(QV_FIFO_LIBRARY_FILE, CLSID_ZqFifoFilter);
    ASSERT_TRUE(r.registered);
    RegisteredFilter expected;
    // Written out rather than taken from CLSID_ZqFifoFilter, so a change to that constant makes
    // the test fail.
    expected.clsid = MakeGuid("{9CAC6B60-B4B2-42F5-9BFA-313F33A65B04}");
    expected.name = u"MORVIK Fifo Filter";
    expected.merit = 0x400000;
    RegisteredPin output;
    output.name = u"Output";
    output.output = true;
    // The pair is the major type and subtype of an MPEG-2 transport stream, the type FifoGraph's
    // grabber takes.
    output.types = {{MakeGuid("{E436EB83-524F-11CE-9F53-0020AF0BA770}"), MakeGuid("{E06D8023-DB46-11CF-B4D1-00805F6CBBEA}")}};
    expected.pins = {output};
    EXPECT_EQ(*r.registered, expected);
    EXPECT_TRUE(r.removed);
}

TEST(ZqFifoFilterLibrary, TheLibraryFileCarriesItsVersionText)
{
    const std::filesystem::path own = std::filesystem::canonical("/proc/self/exe").parent_path() / QV_FIFO_LIBRARY_FILE;
    // This text has to change together with the library's version.
    EXPECT_EQ(Platform::ReadLibraryVersionText(own), "2.0.0 Build 18");
}

}  // namespace

}  // namespace FifoGraphTestLocal
