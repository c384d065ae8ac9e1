// The rate a file plays at, from its PCRs: bytes over PCR time, as the analysis dump prints it.
#include "Quillonview/inputs/AdapterDescription.h"
#include "Quillonview/inputs/AdapterFile.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/tsanalysis/AnalysisDump.h"
#include "Quillonview/tsanalysis/AnalysisDumpSource.h"
#include "Quillonview/tsanalysis/PcrRateEstimator.h"
#include "InputsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>

namespace AdapterFileRateTestLocal {

namespace {

using namespace InputsTest;

constexpr uint64_t kWrap = PcrRateEstimator::kPcrWrap;

// A stream of `packets` packets of which some carry a PCR; the others are null packets.
struct PcrAt {
    uint64_t index;
    uint16_t pid;
    uint64_t pcr;
    bool discontinuity = false;
    bool tei = false;
};

std::vector<uint8_t> MakeStream(size_t packets, const std::vector<PcrAt>& pcrs, uint32_t packetSize = 188)
{
    std::vector<uint8_t> out(packets * packetSize, 0xFF);
    for (size_t i = 0; i < packets; ++i) {
        uint8_t* p = out.data() + i * packetSize;
        p[0] = 0x47;
        p[1] = 0x1F;
        p[2] = 0xFF;
        p[3] = static_cast<uint8_t>(0x10 | (i & 0x0F));
        if (packetSize > 188)
            std::fill(p + 188, p + packetSize, 0x00);
    }
    for (const PcrAt& c : pcrs) {
        uint8_t* p = out.data() + c.index * packetSize;
        p[1] = static_cast<uint8_t>((c.tei ? 0x80 : 0) | ((c.pid >> 8) & 0x1F));
        p[2] = static_cast<uint8_t>(c.pid & 0xFF);
        p[3] = 0x20;   // adaptation field only
        p[4] = 183;
        p[5] = static_cast<uint8_t>(0x10 | (c.discontinuity ? 0x80 : 0));
        const uint64_t base = (c.pcr % kWrap) / 300;
        const uint64_t ext = (c.pcr % kWrap) % 300;
        p[6] = static_cast<uint8_t>(base >> 25);
        p[7] = static_cast<uint8_t>(base >> 17);
        p[8] = static_cast<uint8_t>(base >> 9);
        p[9] = static_cast<uint8_t>(base >> 1);
        p[10] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E | ((ext >> 8) & 1));
        p[11] = static_cast<uint8_t>(ext & 0xFF);
    }
    return out;
}

// 2,000 packets a second (3,008,000 bit/s), 20 s: 40,000 packets.
constexpr uint32_t kRate = 3'008'000;
constexpr uint64_t kPackets = 40'000;
constexpr uint64_t kTicksPerPacket = 27'000'000 / 2'000;

// A PCR on PID 0x100 every `every` packets, stamped with the time of its packet plus what
// `shift` says (ticks) for the n-th PCR.
std::vector<PcrAt> ClockPid(uint64_t every, uint64_t start, const std::function<int64_t(uint64_t)>& shift = {})
{
    std::vector<PcrAt> pcrs;
    for (uint64_t i = 0, n = 0; i < kPackets; i += every, ++n) {
        const int64_t s = shift ? shift(n) : 0;
        pcrs.push_back({i, 0x100, static_cast<uint64_t>(static_cast<int64_t>(start + i * kTicksPerPacket) + s)});
    }
    return pcrs;
}

struct RateCase {
    const char* name;
    std::function<std::vector<PcrAt>()> pcrs;
    uint32_t rate;   // expected, 0 none
};

TEST(FileRateFromPcr, SyntheticClocks)
{
    const RateCase cases[] = {
        {"a PCR every 40 ms", [] { return ClockPid(80, 1000); }, kRate},
        {"the 33-bit wrap half-way", [] { return ClockPid(80, kWrap - 10 * 27'000'000ull); }, kRate},
        // PCRs every 3 packets whose steps alternate between 0.2 and 1.8 times the mean: a mean of
        // the per-step rates would say 2.8 times the rate.
        {"PCRs every few packets, uneven steps",
         [] { return ClockPid(3, 5000, [](uint64_t n) { return n % 2 ? int64_t{0} : int64_t{32400}; }); }, kRate},
        {"a new time base with the discontinuity indicator",
         [] {
             std::vector<PcrAt> p = ClockPid(80, 1000);
             for (size_t k = p.size() / 2; k < p.size(); ++k)
                 p[k].pcr = 777'000'000 + (p[k].index - p[p.size() / 2].index) * kTicksPerPacket;
             p[p.size() / 2].discontinuity = true;
             return p;
         },
         kRate},
        {"a jump back without the indicator",
         [] {
             std::vector<PcrAt> p = ClockPid(80, 900'000'000);
             for (size_t k = p.size() / 3; k < p.size(); ++k)
                 p[k].pcr -= 500'000'000;
             return p;
         },
         kRate},
        {"a jump of 30 s ahead (bytes lost)",
         [] {
             std::vector<PcrAt> p = ClockPid(80, 1000);
             for (size_t k = p.size() / 4; k < p.size(); ++k)
                 p[k].pcr += 30 * 27'000'000ull;
             return p;
         },
         kRate},
        {"a damaged packet's PCR is not believed",
         [] {
             std::vector<PcrAt> p = ClockPid(80, 1000);
             p.push_back({4001, 0x100, 1000 + 4001 * kTicksPerPacket + 13'000'000, false, true});
             std::sort(p.begin(), p.end(), [](const PcrAt& a, const PcrAt& b) { return a.index < b.index; });
             return p;
         },
         kRate},
        // A PID with three PCRs at half the rate sits below the clock PID: it spans far less time.
        {"stray PCRs on another PID",
         [] {
             std::vector<PcrAt> p = ClockPid(80, 1000);
             for (uint64_t k = 0; k < 3; ++k)
                 p.push_back({10 + k * 40 + 1, 0x30, 5000 + k * 80 * kTicksPerPacket});
             std::sort(p.begin(), p.end(), [](const PcrAt& a, const PcrAt& b) { return a.index < b.index; });
             return p;
         },
         kRate},
        {"no PCR", [] { return std::vector<PcrAt>{}; }, 0},
        {"one PCR", [] { return std::vector<PcrAt>{{10, 0x100, 1000}}; }, 0},
        {"a PCR that never moves",
         [] {
             std::vector<PcrAt> p = ClockPid(80, 1000);
             for (PcrAt& c : p)
                 c.pcr = 1000;
             return p;
         },
         0},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const uint32_t packetSize : {188u, 204u}) {
            SCOPED_TRACE(packetSize);
            const std::vector<uint8_t> ts = MakeStream(kPackets, c.pcrs(), packetSize);
            const uint32_t rate = Adapter::DescriptionFile::EstimateRateFromPcr(ts.data(), ts.size(), packetSize);
            if (c.rate == 0) {
                EXPECT_EQ(rate, 0u);
                continue;
            }
            EXPECT_NEAR(rate, c.rate, c.rate * 0.001);
            // The probe of the whole file says the same, and so does the dump's scan.
            Adapter::DescriptionFile d;
            d.ProbeBytes(ts.data(), ts.size(), ts.size());
            EXPECT_EQ(d.m_rate, rate);
            AnalysisDumpMemory source(ts);
            EXPECT_EQ(ScanAnalysisDumpSource(source, 4096).rate, rate);
        }
    }
}

// A 5 Mbit/s stream of 5 s with its clock on PID 0x100 every 40 ms, and 12 packets in a row on PID
// 0x31 whose PCRs step 0.99 s each: the stray PID's steps add up to 10.9 s of PCR time, twice what
// the clock spans, but over 11 packets; the file plays at 5 Mbit/s, not at 1,519 bit/s.
TEST(FileRateFromPcr, TwelveStrayPcrsDoNotSetTheRate)
{
    constexpr double kPacketsPerSecond = 5'000'000.0 / (188 * 8);
    constexpr uint64_t packets = 5 * 3325;
    std::vector<PcrAt> pcrs;
    for (uint64_t i = 0; i < packets; i += 133)
        pcrs.push_back({i, 0x100, 1000 + static_cast<uint64_t>(std::llround(i * 27e6 / kPacketsPerSecond))});
    for (uint64_t k = 0; k < 12; ++k)
        pcrs.push_back({8000 + k, 0x31, 90'000 + k * 26'730'000});
    std::sort(pcrs.begin(), pcrs.end(), [](const PcrAt& a, const PcrAt& b) { return a.index < b.index; });
    const std::vector<uint8_t> ts = MakeStream(packets, pcrs);
    const uint32_t rate = PcrRateEstimator::Estimate(ts.data(), ts.size(), 188);
    EXPECT_NEAR(rate, 5'000'000u, 5'000);
    Adapter::DescriptionFile d;
    d.ProbeBytes(ts.data(), ts.size(), ts.size());
    EXPECT_EQ(d.m_rate, rate);
    AnalysisDumpMemory source(ts);
    EXPECT_EQ(ScanAnalysisDumpSource(source, 4096).rate, rate);
}

// Every transport stream of the shared captures with PCRs: the rate a file plays at is the one
// the analysis dump prints, and where the independent toolkit's report gives a transport rate,
// that one too.
TEST(FileRateFromPcr, SharedCapturesPlayAtTheRateOfTheDump)
{
    const std::filesystem::path root = QV_SHARED_TESTDATA;
    if (!std::filesystem::is_directory(root / "peer" / "input"))
        GTEST_SKIP() << "shared test data not found under " << QV_SHARED_TESTDATA;
    // The independent toolkit's "Selected reference bitrate" (188-byte packets).
    const std::map<std::string, uint32_t> peer = {{"test-026.ts", 7'155'787}, {"test-072.ts", 1'213'134}};
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && entry.path().extension() == ".ts")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    size_t withPcr = 0;
    for (const std::filesystem::path& path : files) {
        SCOPED_TRACE(path.string());
        const std::vector<uint8_t> bytes = ReadFile(path.string());
        AnalysisDumpMemory source(bytes);
        const AnalysisDumpScan scan = ScanAnalysisDumpSource(source);
        if (scan.rate == 0)
            continue;   // no PCRs: the rate comes from elsewhere
        ++withPcr;
        AdapterFile adapter;
        ASSERT_EQ(adapter.Open(SourceUrl::MakeFile(std::u16string(path.u16string()))), 0);
        const Adapter::DescriptionFile& d = adapter.GetDescription();
        EXPECT_NEAR(d.m_rate, scan.rate, scan.rate * 0.005);
        const auto known = peer.find(path.filename().string());
        if (known != peer.end()) {
            EXPECT_NEAR(d.m_rate, known->second, known->second * 0.005);
        }
    }
    // test-026, test-072, test-137, test-144 and the HLS segment at least.
    EXPECT_GE(withPcr, 5u);
}

}  // namespace

}  // namespace AdapterFileRateTestLocal
