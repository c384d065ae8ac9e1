// The checker bound into the transport-stream analysis, on streams made with ffmpeg and on the
// peer captures: what reaches the checker through the analyser, its table processor and its PCR
// analysis, at the stream's own time.

#include "Quillonview/tr101290/CompliancyChecker.h"
#include "Quillonview/tr101290/ProfileLoader.h"
#include "Quillonview/tsanalysis/TsAnalyser.h"
#include "Tr290TestSupport.h"
#include "platform/os/Clock.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace StreamTestLocal {

using namespace Tr101290;
using namespace Tr290Test;

namespace {

// The analyser's tick and wall clocks follow stream time, so that a file read at full speed
// behaves as the live stream would.
std::uint32_t g_tickMs = 0;
std::uint32_t StreamTick()
{
    return g_tickMs;
}
std::time_t StreamWall()
{
    return static_cast<std::time_t>(1'700'000'000 + g_tickMs / 1000);
}

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    return QvTest::ReadFileBytes<std::vector<std::uint8_t>>(path);
}

std::string Fixture(const std::string& name)
{
    return std::string(QV_SOURCE_DIR) + "/tests/fixtures/tr101290/" + name;
}

CProfile BuiltIn(const char16_t* name)
{
    CProfileLoader loader;
    loader.SetProfileFolders({});
    CProfile profile;
    EXPECT_TRUE(loader.LoadProfile(name, profile));
    return profile;
}

// One analysis of a whole stream under a profile, with every report also kept as a log line.
struct StreamRun {
    StreamRun(const std::vector<std::uint8_t>& bytes, std::uint32_t rate, const CProfile& profile,
              std::size_t packetsPerStep = 7)
        : analyser(std::make_unique<TsAnalyser>())
    {
        g_tickMs = 0;
        TsAnalyserBinding binding;
        binding.checker = &checker;
        binding.tickCount = &StreamTick;
        binding.wallClock = &StreamWall;
        analyser->Bind(binding);
        analyser->Reset();
        analyser->SetTsRate(rate);
        checker.SetProfile(profile);
        checker.Reset(analyser->GetCurrentTime(), &db);
        checker.SetErrorCallback([](void* user, int n) { static_cast<StreamRun*>(user)->heard.push_back(n); }, this);
        EXPECT_TRUE(checker.OpenLog(u"Stream", folder.Path(), CErrorLogger::kFormatXml));

        // Seven packets per step by default, as a UDP input delivers them.
        std::size_t position = 0;
        while (position + 188 <= bytes.size()) {
            const std::size_t length = std::min<std::size_t>(188 * packetsPerStep, bytes.size() - position);
            const std::uint32_t used = analyser->ProcessBuffer(bytes.data() + position, static_cast<std::uint32_t>(length));
            position += used == 0 ? 188 : used;
            g_tickMs = static_cast<std::uint32_t>(analyser->GetCurrentTime().GetNs() / 1'000'000);
            analyser->OnTimer();
        }
        checker.CloseLog();
        logFile = folder.Path() / "Stream_2023_11_14_3.xml";
    }

    std::uint64_t Count(int n) const { return db.GetCount(n); }
    std::u16string Message(int n) const { return db.GetEntry(n).lastMessage; }
    std::string Summary() const
    {
        std::string s;
        for (const auto& [name, count] : db.ListCounts())
            if (count != 0)
                s += Narrow(name) + "=" + std::to_string(count) + " ";
        return s;
    }
    // Every message of one indicator in the log, in order.
    std::vector<std::string> Messages(int n) const
    {
        std::vector<std::string> out;
        std::ifstream in(logFile);
        std::string line;
        bool mine = false;
        const std::string tag = "name = \"" + Narrow(IndicatorName(n)) + "\"";
        while (std::getline(in, line)) {
            if (line.find("<Tr101290 ") != std::string::npos)
                mine = line.find(tag) != std::string::npos;
            const auto at = line.find("<Message text = \"");
            if (mine && at != std::string::npos)
                out.push_back(line.substr(at + 17, line.rfind('"') - at - 17));
        }
        return out;
    }

    ScratchFolder folder;
    Platform::ManualClock clock{std::chrono::system_clock::from_time_t(1'700'000'000)};
    CTr101290Database db;
    CCompliancyChecker checker{&clock};
    std::unique_ptr<TsAnalyser> analyser;
    std::vector<int> heard;
    std::filesystem::path logFile;
};

// The arrival gaps in ms between consecutive PCRs of a PID at a constant rate, computed from the
// bytes alone.
std::vector<double> PcrArrivalGapsMs(const std::vector<std::uint8_t>& bytes, int pid, double rate)
{
    std::vector<double> gaps;
    long last = -1;
    for (std::size_t i = 0; i + 188 <= bytes.size(); i += 188) {
        const std::uint8_t* p = bytes.data() + i;
        const int packetPid = ((p[1] & 0x1F) << 8) | p[2];
        if (packetPid != pid || (p[3] & 0x20) == 0 || p[4] == 0 || (p[5] & 0x10) == 0)
            continue;
        const long index = static_cast<long>(i / 188);
        if (last >= 0)
            gaps.push_back(static_cast<double>(index - last) * 188 * 8 / rate * 1000);
        last = index;
    }
    return gaps;
}

// Milliseconds in a "(req: ..., actual: X.YYs)" or "actual: Z.Zms)" text.
double ActualMs(const std::string& message)
{
    std::smatch m;
    if (std::regex_search(message, m, std::regex(R"(actual: (-?[0-9.]+)(s|ms|us|ns)\))"))) {
        const double v = std::stod(m[1].str());
        const std::string unit = m[2].str();
        return unit == "s" ? v * 1000 : unit == "ms" ? v : unit == "us" ? v / 1000 : v / 1e6;
    }
    return -1;
}

void ExpectWellFormedLog(const std::filesystem::path& file)
{
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0)
        return;
    EXPECT_EQ(std::system(("xmllint --noout '" + file.string() + "'").c_str()), 0);
}

TEST(CheckerOnStreams, PatOnceASecondIsReportedWithItsMeasuredInterval)
{
    const StreamRun run(ReadBytes(Fixture("pat_period_1s.ts")), 250'000, BuiltIn(u"Default_DVB_Profile"));
    std::cout << "pat_period_1s: " << run.Summary() << "\n";
    EXPECT_GT(run.Count(kPatError2), 0u);
    std::vector<double> intervals;
    for (const std::string& m : run.Messages(kPatError2))
        if (m.find("Interval between sections with table_id 0x00 on PID 0 too long (req: 500.0ms") == 0)
            intervals.push_back(ActualMs(m));
    ASSERT_FALSE(intervals.empty());
    for (double ms : intervals)
        EXPECT_NEAR(ms, 1000, 60);
    EXPECT_EQ(run.Count(kCcError), 0u);
    EXPECT_EQ(run.Count(kPcrRepetitionError), 0u);
    ExpectWellFormedLog(run.logFile);
    EXPECT_EQ(run.heard.size(), [&] {
        std::uint64_t total = 0;
        for (int n = 0; n < kIndicatorCount; ++n)
            total += run.Count(n);
        return static_cast<std::size_t>(total);
    }());
}

TEST(CheckerOnStreams, AStreamAbsentLongerThanItsTimeOutIsLateAtItsNextPacket)
{
    // The video PID of the stream is replaced by null packets for 5.4 s of stream time (360
    // packets at 100 kbit/s), and the rest comes in one buffer: no timed pass runs between the
    // packets, so only the packet after the gap can tell that the PID was away too long.
    std::vector<std::uint8_t> bytes = ReadBytes(Fixture("pat_period_1s.ts"));
    ASSERT_GE(bytes.size(), 440u * 188);
    int removed = 0;
    for (std::size_t packet = 60; packet < 420; ++packet) {
        std::uint8_t* p = bytes.data() + packet * 188;
        if ((((p[1] & 0x1F) << 8) | p[2]) == 256) {
            p[1] = static_cast<std::uint8_t>((p[1] & 0xE0) | 0x1F);
            p[2] = 0xFF;
            ++removed;
        }
    }
    ASSERT_GT(removed, 100);
    g_tickMs = 0;
    auto analyser = std::make_unique<TsAnalyser>();
    Platform::ManualClock clock{std::chrono::system_clock::from_time_t(1'700'000'000)};
    CTr101290Database db;
    CCompliancyChecker checker{&clock};
    TsAnalyserBinding binding;
    binding.checker = &checker;
    binding.tickCount = &StreamTick;
    binding.wallClock = &StreamWall;
    analyser->Bind(binding);
    analyser->Reset();
    analyser->SetTsRate(100'000);
    checker.SetProfile(BuiltIn(u"Default_DVB_Profile"));
    checker.Reset(analyser->GetCurrentTime(), &db);
    // The first 60 packets (PAT and PMT among them) and a timed pass, which classifies the PIDs.
    ASSERT_EQ(analyser->ProcessBuffer(bytes.data(), 60 * 188), 60u * 188);
    g_tickMs = static_cast<std::uint32_t>(analyser->GetCurrentTime().GetNs() / 1'000'000);
    analyser->OnTimer();
    ASSERT_EQ(analyser->GetPidDatabase()[256].kind, Pid::kKindElementaryStream);
    EXPECT_EQ(db.GetCount(kPidError), 0u);
    const std::uint32_t rest = static_cast<std::uint32_t>((bytes.size() / 188 - 60) * 188);
    ASSERT_EQ(analyser->ProcessBuffer(bytes.data() + 60 * 188, rest), rest);
    EXPECT_EQ(db.GetCount(kPidError), 1u);
    EXPECT_EQ(db.GetEntry(kPidError).lastMessage, u"PID 256 was not detected for more than 5.00s");
}

TEST(CheckerOnStreams, AStreamInOneBufferIsCheckedAfterItsFirstPatStartedTheCheckerAfresh)
{
    // The first PAT names the transport stream and starts the checker afresh in the middle of the
    // buffer; the packets after it are checked all the same: the lost packet is counted.
    std::ifstream counted(Fixture("one_packet_lost.tshark_cc_drops.txt"));
    std::uint64_t drops = 0;
    ASSERT_TRUE(counted >> drops);
    const auto bytes = ReadBytes(Fixture("one_packet_lost.ts"));
    const StreamRun whole(bytes, 250'000, BuiltIn(u"Default_DVB_Profile"), bytes.size() / 188);
    EXPECT_EQ(whole.Count(kCcError), drops);
    const StreamRun stepped(bytes, 250'000, BuiltIn(u"Default_DVB_Profile"));
    EXPECT_EQ(whole.Count(kCcError), stepped.Count(kCcError));
}

TEST(CheckerOnStreams, PcrEvery150MsIsTooLongNearThatInterval)
{
    const auto bytes = ReadBytes(Fixture("pcr_period_150ms.ts"));
    const StreamRun run(bytes, 250'000, BuiltIn(u"Default_DVB_Profile"));
    std::cout << "pcr_period_150ms: " << run.Summary() << "\n";
    // ffmpeg adds PCRs at some PES starts, so not every gap is 150 ms: each gap above the limit
    // and its tolerance is one report, with that gap as its actual interval.
    std::vector<double> expected;
    for (double gap : PcrArrivalGapsMs(bytes, 256, 250'000))
        if (gap > 100.75)
            expected.push_back(gap);
    const auto messages = run.Messages(kPcrRepetitionError);
    EXPECT_EQ(run.Count(kPcrRepetitionError), expected.size());
    // The log keeps ten entries per indicator in a 10-s window (the wall clock stands still here).
    ASSERT_EQ(messages.size(), std::min<std::size_t>(expected.size(), 10));
    int near150 = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].find("Interval between PCRs on PID 256 is too long (allowed: 100.0ms, actual: "), 0u);
        EXPECT_NEAR(ActualMs(messages[i]), expected[i], 0.06) << messages[i];
        near150 += std::abs(ActualMs(messages[i]) - 150) < 1 ? 1 : 0;
    }
    EXPECT_GE(near150 * 2, static_cast<int>(messages.size()));
    EXPECT_EQ(run.Count(kPatError2), 0u);
    EXPECT_EQ(run.Count(kCcError), 0u);
}

TEST(CheckerOnStreams, OneLostPacketIsOneContinuityErrorAsTsharkCounts)
{
    std::ifstream counted(Fixture("one_packet_lost.tshark_cc_drops.txt"));
    std::uint64_t tshark = 0;
    counted >> tshark;
    ASSERT_EQ(tshark, 1u);
    const StreamRun run(ReadBytes(Fixture("one_packet_lost.ts")), 250'000, BuiltIn(u"Default_DVB_Profile"));
    EXPECT_EQ(run.Count(kCcError), tshark);
    const auto messages = run.Messages(kCcError);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].find("Incorrect continuity-count on PID 256 (expected: "), 0u) << messages[0];
}

TEST(CheckerOnStreams, PeerCaptures)
{
    const std::string base = std::string(QV_SHARED_TESTDATA) + "/peer/input/";
    if (!std::filesystem::exists(base + "test-072.ts"))
        GTEST_SKIP() << "the peer captures are not at " << base;
    // test-072: one service taken out of a multiplex, 12 s; the reference reports give
    // 1,213,134 b/s. Its video PID carries a PCR every 40 ms of PCR time, but packets of other
    // PIDs were dropped, so at a constant rate some PCRs arrive far apart.
    const auto bytes72 = ReadBytes(base + "test-072.ts");
    const StreamRun r72(bytes72, 1'213'134, BuiltIn(u"Default_DVB_Profile"));
    std::cout << "test-072: " << r72.Summary() << "\n";
    std::size_t longGaps = 0;
    for (double gap : PcrArrivalGapsMs(bytes72, 101, 1'213'134))
        longGaps += gap > 100.75 ? 1 : 0;
    EXPECT_EQ(r72.Count(kPcrRepetitionError), longGaps);
    // The reference counts no unexpected discontinuity, no transport error, no bad sync.
    EXPECT_EQ(r72.Count(kCcError), 0u);
    EXPECT_EQ(r72.Count(kTransportError), 0u);
    EXPECT_EQ(r72.Count(kSyncByteError), 0u);
    EXPECT_EQ(r72.Count(kTsSyncLoss), 0u);
    // It has one PAT and one PMT at its start and no SDT ("No SDT Actual" in the reference).
    EXPECT_GT(r72.Count(kPatError2), 20u);
    EXPECT_GT(r72.Count(kSdtActualError), 0u);
    for (const std::string& m : r72.Messages(kSdtActualError))
        EXPECT_EQ(m, "No section with table_id 0x42 for more than 2.00s");
    // The TDT may be 30 s away: 12 s do not show its absence.
    EXPECT_EQ(r72.Count(kTdtError), 0u);
    ExpectWellFormedLog(r72.logFile);

    // test-012: no PCR and no time stamps, so no rate of its own: read at the same rate, 2.5 s.
    const StreamRun r12(ReadBytes(base + "test-012.ts"), 1'213'134, BuiltIn(u"Default_DVB_Profile"));
    std::cout << "test-012: " << r12.Summary() << "\n";
    EXPECT_EQ(r12.Count(kCcError), 0u);
    EXPECT_EQ(r12.Count(kPatError2), 0u);  // a PAT every 25 packets
    EXPECT_EQ(r12.Count(kSdtActualError), 1u);
    EXPECT_EQ(r12.Count(kPcrRepetitionError), 0u);
}

} // namespace

namespace {

TEST(CheckerOnStreams, InputThatStopsLosesSyncThenRepeatsEvery20Seconds)
{
    StreamRun run(ReadBytes(Fixture("pcr_period_150ms.ts")), 250'000, BuiltIn(u"Default_DVB_Profile"));
    ASSERT_TRUE(run.checker.OpenLog(u"Stalled", run.folder.Path(), CErrorLogger::kFormatText));
    const std::uint64_t before = run.Count(kTsSyncLoss);
    ASSERT_EQ(before, 0u);
    // No more input: the engine moves stream time on by the wall clock and drops its sync.
    const std::uint32_t start = g_tickMs;
    for (std::uint32_t elapsed = 0; elapsed <= 63'000; elapsed += 500) {
        g_tickMs = start + elapsed;
        run.analyser->OnTimer();
    }
    // The loss, then "Not synchronised" after 20, 40 and 60 s.
    EXPECT_EQ(run.Count(kTsSyncLoss), 4u);
    EXPECT_EQ(run.Message(kTsSyncLoss), u"Not synchronised");
    run.checker.CloseLog();
}

} // namespace

namespace {

TEST(CheckerOnStreams, DamagedPatIsACrcErrorOfPidZero)
{
    auto bytes = ReadBytes(Fixture("pcr_period_150ms.ts"));
    // The second PAT (the first one also starts the table processor's transport stream): one bit
    // of its program number flipped.
    int pats = 0;
    for (std::size_t i = 0; i + 188 <= bytes.size(); i += 188) {
        std::uint8_t* p = bytes.data() + i;
        if (((p[1] & 0x1F) << 8 | p[2]) == 0 && (p[1] & 0x40) != 0 && ++pats == 2) {
            p[5 + p[4] + 8] ^= 0x01;
            break;
        }
    }
    ASSERT_EQ(pats, 2);
    const StreamRun run(bytes, 250'000, BuiltIn(u"Default_DVB_Profile"));
    EXPECT_EQ(run.Count(kCrcError), 1u);
    EXPECT_EQ(run.Message(kCrcError), u"CRC error detected. PID: 0 with, table_id: 0x00");
}

} // namespace

}  // namespace StreamTestLocal
