// The per-packet road allocates nothing once warmed up: a counting global operator new watches
// TsAnalyser::ProcessBuffer on a real capture.
#include "TsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "CountingAllocator.h"

namespace AllocationTestLocal {

using namespace TsTest;

namespace {

// An enabled checker that takes every event without storing anything.
class CountingChecker final : public Tr101290::ICompliancyChecker {
public:
    bool IsEnabled() const override { return true; }
    bool IndicatorAcceptsPid(int, int) const override { return true; }
    void Report(int, std::u16string_view, int, int, int, int, int) override { ++events; }
    void OnSyncState(TsRefTime, bool) override { ++events; }
    void OnContinuityError(int, int, int) override { ++events; }
    void OnPcr(int, bool, std::int64_t, std::int32_t, std::int64_t) override { ++events; }
    bool OnPidPacket(TsRefTime, int, int, TsRefTime) override
    {
        ++events;
        return false;
    }
    bool OnUnreferencedPid(TsRefTime, int, TsRefTime) override { return false; }
    void Periodic(TsRefTime) override {}
    void Reset(TsRefTime) override {}
    std::uint64_t events = 0;
};

std::uint64_t RunCounted(TsAnalyser& analyser, const std::vector<std::uint8_t>& bytes)
{
    g_allocations = 0;
    g_counting = true;
    std::size_t position = 0;
    while (position + 188 <= bytes.size()) {
        const std::size_t length = std::min<std::size_t>(TsAnalyser::kMaxBuffer, bytes.size() - position);
        const std::uint32_t consumed = analyser.ProcessBuffer(bytes.data() + position, static_cast<std::uint32_t>(length));
        if (consumed == 0) {
            break;
        }
        position += consumed;
    }
    g_counting = false;
    return g_allocations;
}

} // namespace

TEST(Allocation, PerPacketRoadAllocatesNothingAfterWarmUp)
{
    QV_SKIP_UNLESS_COUNTING_ALLOCATIONS();
    const std::string path = PeerInput("test-072.ts");
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << "shared test data not found under " << QV_SHARED_TESTDATA;
    }
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    CountingChecker checker;
    auto analyser = std::make_unique<TsAnalyser>();
    TsAnalyserBinding binding;
    binding.checker = &checker;
    // The analyser's own table processor: sections are reassembled, checked and stored too.
    analyser->Bind(binding);
    analyser->Reset();
    // The audio and video PIDs as their PMT declares them, so that PES reassembly runs too.
    Pid& audio = analyser->GetPidDatabase()[0x64];
    audio.kind = Pid::kKindElementaryStream;
    audio.streamType = 0x03;
    Pid& video = analyser->GetPidDatabase()[0x65];
    video.kind = Pid::kKindElementaryStream;
    video.streamType = 0x1B | Pid::kPcrMarker;

    // Warm-up: PES buffers and PCR records are made once per PID.
    const std::uint64_t warmUp = RunCounted(*analyser, bytes);
    EXPECT_GT(warmUp, 0u);
    EXPECT_EQ(RunCounted(*analyser, bytes), 0u);
    // PAT and PMT were collected, and their repetitions were timed without a new copy.
    RawTableDatabase& tables = analyser->GetRawTables();
    EXPECT_TRUE(tables.Find(RawTableKey(0, 0x00, 0)).IsValid());
    EXPECT_TRUE(tables.Find(RawTableKey(0x63, 0x02, 1)).IsValid());
    EXPECT_GT(checker.events, 0u);
    EXPECT_TRUE(analyser->GetPidDatabase()[0x65].videoValid);
}

}  // namespace AllocationTestLocal
