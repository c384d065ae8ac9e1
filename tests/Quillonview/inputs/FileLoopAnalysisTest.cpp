// A file played in a loop, analysed as the processing thread does it: what the stream shows
// does not come and go at the seams.
#include "Quillonview/tr101290/CompliancyChecker.h"
#include "Quillonview/tr101290/Tr101290Database.h"
#include "Quillonview/tsanalysis/PcrRateEstimator.h"
#include "Quillonview/tsanalysis/TsAnalyser.h"
#include "InputsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace FileLoopAnalysisTestLocal {

namespace {

using namespace InputsTest;

std::uint32_t g_tick = 0;
std::time_t g_wall = 0;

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

    g_tick = 10'000;
    g_wall = 1'000'000;
    TsAnalyser analyser;
    TsAnalyserBinding binding;
    binding.tickCount = [] { return g_tick; };
    binding.wallClock = [] { return g_wall; };
    Tr101290::CCompliancyChecker checker;
    Tr101290::CTr101290Database tr101290;
    ASSERT_TRUE(checker.ApplyProfile(u"Default_DVB_Profile", TsRefTime(0), &tr101290));
    binding.checker = &checker;
    analyser.Bind(binding);
    analyser.Reset();
    analyser.SetTsRate(rate);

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

}  // namespace

}  // namespace FileLoopAnalysisTestLocal
