// A file played in a loop, analysed as the processing thread does it: what the stream shows
// does not come and go at the seams.
#include "Quillonview/inputs/AdapterFile.h"
#include "Quillonview/inputs/AdapterPcap.h"
#include "Quillonview/inputs/net/NetTestSupport.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/tr101290/CompliancyChecker.h"
#include "Quillonview/tr101290/Tr101290Database.h"
#include "Quillonview/tsanalysis/PcrRateEstimator.h"
#include "Quillonview/tsanalysis/TsAnalyser.h"
#include "InputsTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <thread>

namespace FileLoopAnalysisTestLocal {

namespace {

using namespace InputsTest;

std::uint32_t g_tick = 0;
std::time_t g_wall = 0;

// The analyser as the processing thread binds it, with the TR 101 290 checks of the DVB profile,
// on a tick count and a wall clock the test moves.
struct LoopRig {
    explicit LoopRig(uint32_t rate)
    {
        g_tick = 10'000;
        g_wall = 1'000'000;
        TsAnalyserBinding binding;
        binding.tickCount = [] { return g_tick; };
        binding.wallClock = [] { return g_wall; };
        EXPECT_TRUE(checker.ApplyProfile(u"Default_DVB_Profile", TsRefTime(0), &tr101290));
        binding.checker = &checker;
        analyser.Bind(binding);
        analyser.Reset();
        analyser.SetTsRate(rate);
    }
    Tr101290::CCompliancyChecker checker;
    Tr101290::CTr101290Database tr101290;
    TsAnalyser analyser;
};

// test-072 carries its PAT and its PMT once, in its first two packets; a loop lasts 12 s at its
// rate, less than the 15 s after which a PAT or PMT not seen again is dropped, but a file whose
// only PAT packet comes back with the same continuity counter must not have it taken for a
// duplicate and thrown away.
TEST(FileLoopAnalysis, ServicesAndPidKindsStayAcrossTheSeams)
{
    const std::string path = PeerPath("test-072.ts");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "shared test data not found under " << QV_SHARED_TESTDATA;
    const std::vector<uint8_t> bytes = ReadFile(path);
    const uint32_t rate = PcrRateEstimator::Estimate(bytes.data(), bytes.size(), 188);
    ASSERT_GT(rate, 1'000'000u);

    LoopRig rig(rate);
    TsAnalyser& analyser = rig.analyser;

    // 100 ms of the stream at a time, then the timer pass; five loops.
    const size_t step = rate / 8 / 10 / 188 * 188;
    size_t position = 0;
    int loops = 0;
    for (int tenth = 0; loops < 5; ++tenth) {
        for (size_t left = step; left != 0;) {
            const size_t n = std::min(left, bytes.size() - position);
            analyser.ProcessBuffer(bytes.data() + position, static_cast<uint32_t>(n));
            position += n;
            left -= n;
            if (position == bytes.size()) {
                position = 0;
                ++loops;
            }
        }
        g_tick += 100;
        if (tenth % 10 == 9)
            ++g_wall;
        analyser.OnTimer();
        if (tenth < 10)
            continue;   // the first PID pass classifies the streams
        SCOPED_TRACE(testing::Message() << "at " << tenth / 10.0 << " s, loop " << loops);
        TsInfoDatabase& services = analyser.GetTsInfoDatabase();
        auto service = services.Begin();
        ASSERT_TRUE(service.IsValid());
        EXPECT_EQ(service->programNumber, 1);
        EXPECT_EQ(service->components.size(), 2u);
        for (const uint32_t pid : {100u, 101u})
            ASSERT_EQ(analyser.GetPidDatabase()[pid].kind, Pid::kKindElementaryStream) << pid;
    }
}

// What the stream's own errors add up to: the continuity errors of every PID and the TR 101 290
// counts that a broken run would raise.
struct ErrorCounts {
    uint64_t ccErrors = 0;
    uint64_t trCc = 0;
    uint64_t trPcrDiscontinuity = 0;
    uint64_t trPcrRepetition = 0;
    uint64_t trPts = 0;
    bool operator==(const ErrorCounts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ErrorCounts& c)
{
    return out << "cc " << c.ccErrors << ", TR cc " << c.trCc << ", PCR discontinuity " << c.trPcrDiscontinuity
               << ", PCR repetition " << c.trPcrRepetition << ", PTS " << c.trPts;
}

// What an adapter that plays in a loop delivers, read as the input thread reads it, in pieces of
// 100 ms at the stream's rate, for `loops` passes of loopLength bytes; at every seam the adapter
// reports (or never, with seams false) the analyser starts a new run where the next pass begins.
// An adapter whose bytes come on a thread of their own (a capture) is waited for.
ErrorCounts PlayLooped(Adapter& adapter, uint32_t rate, uint64_t loopLength, int loops, bool seams)
{
    LoopRig rig(rate);
    TsAnalyser& analyser = rig.analyser;
    const Tr101290::CTr101290Database& tr101290 = rig.tr101290;

    const uint64_t total = loopLength * static_cast<uint64_t>(loops);
    const uint32_t step = rate / 8 / 10 / 4 * 4 + 1000;   // not a whole number of packets
    std::vector<uint8_t> buffer(step + 188);
    uint32_t held = 0;   // the bytes the analysis left for the next piece
    for (uint64_t read = 0; read < total;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(step, total - read));
        if (adapter.GetKind() == Adapter::kCapture) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            uint32_t available = 0;
            while (adapter.GetAvailable(available) && available < n && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            EXPECT_EQ(adapter.GetErrorValue(), 0) << "the replay outran the reader";
        }
        if (!adapter.Read(buffer.data() + held, n)) {
            ADD_FAILURE() << "nothing to read after " << read << " bytes";
            break;
        }
        read += n;
        held += n;
        // Cut at the seams: the bytes before one belong to the pass that ends there.
        uint32_t at = 0;
        uint64_t since = 0;
        while (adapter.TakeLoopSeam(since)) {
            EXPECT_LE(since, n);
            const uint32_t seam = held - static_cast<uint32_t>(since);
            at += analyser.ProcessBuffer(buffer.data() + at, seam - at);
            EXPECT_EQ(at, seam) << "a pass ends on a whole packet";
            if (seams)
                analyser.StartNewRun();
        }
        at += analyser.ProcessBuffer(buffer.data() + at, held - at);
        std::memmove(buffer.data(), buffer.data() + at, held - at);
        held -= at;
        g_tick += 100;
        if (g_tick % 1000 == 0)
            ++g_wall;
        analyser.OnTimer();
    }
    g_tick += 1000;
    ++g_wall;
    analyser.UpdatePids();
    ErrorCounts counts;
    for (uint32_t pid = 0; pid < 8192; ++pid)
        counts.ccErrors += analyser.GetPidDatabase()[pid].ccErrors;
    counts.trCc = tr101290.GetCount(Tr101290::kCcError);
    counts.trPcrDiscontinuity = tr101290.GetCount(Tr101290::kPcrDiscIndError);
    counts.trPcrRepetition = tr101290.GetCount(Tr101290::kPcrRepetitionError);
    counts.trPts = tr101290.GetCount(Tr101290::kPtsError);
    return counts;
}

// The file read through the file adapter.
ErrorCounts PlayLooped(const std::string& path, int loops, bool seams)
{
    AdapterFile adapter([] { return uint64_t{10'000}; });
    EXPECT_EQ(adapter.Open(SourceUrl::MakeFile(std::u16string(path.begin(), path.end()))), 0);
    EXPECT_TRUE(adapter.Start());
    const Adapter::DescriptionFile& d = adapter.GetDescription();
    EXPECT_GT(d.m_rate, 1'000'000u);
    return PlayLooped(adapter, d.m_rate, d.m_loopLength, loops, seams);
}

// The file's return to its start is the player's doing: after five passes the errors are those of
// one, which for test-026 are none at all. Without the new runs the seams raise continuity errors
// on every PID and an un-signalled PCR discontinuity per pass.
TEST(FileLoopAnalysis, FivePassesCountWhatOnePassCounts)
{
    const std::string path = PeerPath("test-026.ts");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "shared test data not found under " << QV_SHARED_TESTDATA;
    const ErrorCounts one = PlayLooped(path, 1, true);
    EXPECT_EQ(one, ErrorCounts{});
    EXPECT_EQ(PlayLooped(path, 5, true), one);
    // The seams are what the new runs hide: played without them the passes do break.
    const ErrorCounts unmarked = PlayLooped(path, 5, false);
    EXPECT_GT(unmarked.ccErrors, 0u);
    EXPECT_GT(unmarked.trPcrDiscontinuity, 0u);
}

// A capture of the file: its transport stream in datagrams of `packets` packets to
// 239.1.1.1:1234 (in RTP with sequence numbers from 0 for rtp), spaced at `spacingNs`.
std::vector<uint8_t> CaptureOf(const std::vector<uint8_t>& ts, bool pcapng, bool rtp, size_t packets,
                               uint64_t spacingNs)
{
    std::vector<NetTest::Frame> frames;
    uint64_t time = 1'700'000'000ull * 1'000'000'000ull;
    uint16_t sequence = 0;
    for (size_t at = 0; at < ts.size(); at += packets * 188, time += spacingNs * packets / 7) {
        std::vector<uint8_t> payload(ts.begin() + static_cast<std::ptrdiff_t>(at),
                                     ts.begin() + static_cast<std::ptrdiff_t>(std::min(ts.size(), at + packets * 188)));
        if (rtp)
            payload = NetTest::Rtp(sequence++, payload);
        frames.push_back({time, NetTest::Ethernet(NetTest::UdpPacket(NetTest::Host(239, 1, 1, 1), 1234, payload))});
    }
    return pcapng ? NetTest::NgCapture(frames) : NetTest::ClassicCapture(frames, 1, true);
}

// A capture starts over as a file does, and its seams are marked as a file's: after several
// passes the counts are one pass's (none for test-026), as pcap and as pcapng, in UDP and in RTP
// (whose reorder batch holds payloads back across the seam). The captures are
// time-stamped ten times faster than the stream, so that the passes take a fraction of a second.
TEST(FileLoopAnalysis, ALoopingCaptureCountsWhatOnePassCounts)
{
    const std::string path = PeerPath("test-026.ts");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "shared test data not found under " << QV_SHARED_TESTDATA;
    const std::vector<uint8_t> ts = ReadFile(path);
    const uint32_t rate = PcrRateEstimator::Estimate(ts.data(), ts.size(), 188);
    ASSERT_GT(rate, 1'000'000u);
    const uint64_t spacing = 7ull * 188 * 8 * 1'000'000'000ull / rate / 10;   // of seven packets
    NetTest::TempFolder folder;
    struct Case {
        const char* name;
        bool ng;
        bool rtp;   // the held-back payloads of the pass that ends go before the new pass's
    };
    for (const Case& c : {Case{"loop.pcap", false, false}, Case{"loop.pcapng", true, false}, Case{"rtp.pcap", false, true}}) {
        SCOPED_TRACE(c.name);
        // RTP in datagrams of five packets: a pass of test-026 (1064 datagrams) ends with four
        // in the reorder batch of ten.
        const std::string capture = folder.File(c.name, CaptureOf(ts, c.ng, c.rtp, c.rtp ? 5 : 7, spacing));
        const auto play = [&](int loops, bool seams) {
            AdapterPcap adapter;
            EXPECT_EQ(adapter.Open(SourceUrl::MakeFile(NetTest::Wide(capture))), 0);
            PcapSelection selection;
            EXPECT_TRUE(IpEndpoint::Parse(c.rtp ? u"rtp://239.1.1.1:1234" : u"udp://239.1.1.1:1234", selection.endpoint));
            adapter.SelectChannel(selection);
            return PlayLooped(adapter, rate, ts.size(), loops, seams);
        };
        EXPECT_EQ(play(4, true), ErrorCounts{});
        // The seams are there to be marked: without the new runs the passes break.
        EXPECT_GT(play(2, false).ccErrors, 0u);
    }
}

}  // namespace

}  // namespace FileLoopAnalysisTestLocal
