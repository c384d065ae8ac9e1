#include "Quillonview/inputs/ControlThread.h"
#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/inputs/TsInput.h"
#include "Quillonview/inputs/TsStreamAnalysis.h"
#include "Quillonview/tr101290/CompliancyChecker.h"
#include "Quillonview/tr101290/Tr101290Database.h"
#include "InputsTestSupport.h"
#include "ThreadRoadTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <tuple>

namespace TsAnalysisRoadTestLocal {

namespace {

using namespace InputsTest;
using namespace std::chrono_literals;

// What two analyses of the same bytes must agree on.
struct PidSummary {
    uint32_t pid;
    bool present;
    uint32_t ccErrors;
    uint32_t scrambled;
    uint32_t kind;
    bool operator==(const PidSummary&) const = default;
};

struct AnalysisSummary {
    bool inSync = false;
    uint32_t packetSize = 0;
    uint64_t packets = 0;
    std::vector<PidSummary> pids;   // present ones, ascending
    bool operator==(const AnalysisSummary&) const = default;
};

AnalysisSummary Summarise(TsAnalyser& analyser)
{
    analyser.UpdatePids();
    AnalysisSummary s;
    s.inSync = analyser.IsInSync();
    s.packetSize = analyser.GetPacketSize();
    s.packets = analyser.GetPacketIndex();
    for (uint32_t pid = 0; pid < 8192; ++pid) {
        const Pid& r = analyser.GetPidDatabase()[pid];
        if (r.present)
            s.pids.push_back({pid, r.present, r.ccErrors, r.scrambled, r.kind});
    }
    return s;
}

// The TR 101 290 counts a broken run raises.
struct RunErrors {
    uint64_t cc = 0;
    uint64_t pcrDiscontinuity = 0;
    uint64_t pcrRepetition = 0;
    bool operator==(const RunErrors&) const = default;
};

std::ostream& operator<<(std::ostream& out, const AnalysisSummary& s)
{
    out << (s.inSync ? "in sync" : "not in sync") << ", " << s.packetSize << "-byte packets, " << s.packets
        << " packets; PIDs:";
    for (const PidSummary& p : s.pids)
        out << " " << p.pid << " (cc " << p.ccErrors << ", scrambled " << p.scrambled << ", kind " << p.kind << ")";
    return out;
}

std::ostream& operator<<(std::ostream& out, const RunErrors& e)
{
    return out << "cc " << e.cc << ", PCR discontinuity " << e.pcrDiscontinuity << ", PCR repetition " << e.pcrRepetition;
}

RunErrors CountRunErrors(const Tr101290::CTr101290Database& db)
{
    RunErrors e;
    e.cc = db.GetCount(Tr101290::kCcError);
    e.pcrDiscontinuity = db.GetCount(Tr101290::kPcrDiscIndError);
    e.pcrRepetition = db.GetCount(Tr101290::kPcrRepetitionError);
    return e;
}

// What the engine behind the processing thread made of its bytes.
struct Fed {
    std::mutex mutex;
    uint64_t fed = 0;
    // The loop seams the thread told of within those bytes.
    uint64_t seams = 0;
    bool summarised = false;
    AnalysisSummary summary;
    RunErrors errors;
};

// The TS engine behind the processing thread, given exactly `limit` bytes of the file (with the
// TR 101 290 checks of the DVB profile on). It waits for a full first block, as a file opened at
// once would give it (unless `whole` is false: a file shorter than a block comes in pieces of a
// pass), and leaves the timed passes to the end so both analyses see the same periods.
class BoundedAnalysis : public TsStreamAnalysis {
public:
    BoundedAnalysis(Fed& out, uint64_t limit, bool whole) : m_out(out), m_limit(limit), m_whole(whole) {}
    void OnStart(ProcThread& owner) override
    {
        TsStreamAnalysis::OnStart(owner);
        ApplyTr101290Profile(u"Default_DVB_Profile");
    }
    uint32_t ProcessBuffer(const uint8_t* data, uint32_t length) override
    {
        std::lock_guard<std::mutex> lock(m_out.mutex);
        if (m_out.fed >= m_limit)
            return length;
        if (m_whole && m_out.fed == 0 && length < std::min<uint64_t>(ProcThread::kMaxBlock, m_limit))
            return 0;
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, m_limit - m_out.fed));
        const uint32_t consumed = TsStreamAnalysis::ProcessBuffer(data, n);
        m_out.fed += consumed;
        return consumed;
    }
    void OnLoopSeam() override
    {
        std::lock_guard<std::mutex> lock(m_out.mutex);
        if (m_out.fed < m_limit)
            ++m_out.seams;
        TsStreamAnalysis::OnLoopSeam();
    }
    void OnTimer() override {}
    void FillSnapshot(SnapshotRequest& request) override
    {
        std::lock_guard<std::mutex> lock(m_out.mutex);
        if (m_out.fed >= m_limit && !m_out.summarised) {
            m_out.summary = Summarise(GetAnalyser());
            m_out.errors = CountRunErrors(GetTr101290Database());
            m_out.summarised = true;
        }
        TsStreamAnalysis::FillSnapshot(request);
    }

private:
    Fed& m_out;
    uint64_t m_limit;
    bool m_whole;
};

// One pass of the file, directly, at the rate the threads play it, in the processing thread's
// largest blocks, with the same checks; a new run starts at each of `runs` (byte offsets, in
// order).
AnalysisSummary AnalyseDirectly(const std::vector<uint8_t>& file, uint64_t loop, uint32_t rate, RunErrors& errors,
                                const std::vector<uint64_t>& runs = {})
{
    TsAnalyser direct;
    Tr101290::CCompliancyChecker checker;
    Tr101290::CTr101290Database tr101290;
    EXPECT_TRUE(checker.ApplyProfile(u"Default_DVB_Profile", TsRefTime(0), &tr101290));
    TsAnalyserBinding binding;
    binding.checker = &checker;
    direct.Bind(binding);
    direct.Reset();
    direct.SetTsRate(rate);
    auto run = runs.begin();
    for (size_t at = 0; at < loop;) {
        if (run != runs.end() && *run == at) {
            direct.StartNewRun();
            ++run;
        }
        const uint64_t end = run != runs.end() ? std::min<uint64_t>(*run, loop) : loop;
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(ProcThread::kMaxBlock, end - at));
        const uint32_t consumed = direct.ProcessBuffer(file.data() + at, n);
        EXPECT_GT(consumed, 0u);
        if (consumed == 0)
            break;
        at += consumed;
    }
    errors = CountRunErrors(tr101290);
    return Summarise(direct);
}

// The file through the control, input and processing threads at `rate` until the engine had
// `limit` bytes, then a snapshot; no message record outlives the run. With a T2-MI request the
// input thread decodes the file's T2-MI from the start, and the engine has the PLP's stream.
void PlayThroughTheThreads(const std::string& path, int32_t rate, Fed& out, uint64_t limit, bool whole = true,
                           const T2MiRequest* t2mi = nullptr)
{
    const int64_t live = MessageRecord::LiveCount();
    FakeWindow window;
    {
        ControlThread control(&window, [&](int32_t) -> std::unique_ptr<InputFactory> {
            return std::make_unique<TsInputFactory>([&] { return std::make_unique<BoundedAnalysis>(out, limit, whole); });
        });
        ASSERT_TRUE(control.Start(kThreadPriorityNormal, kInfinite));
        const std::u16string url = SourceUrl::MakeFile(std::u16string(path.begin(), path.end()));
        ASSERT_EQ(control.Send(WM_APP_SELECT_INPUT, 0, AsParam(&url)), 0);
        // Before the tuning starts the file.
        if (t2mi != nullptr) {
            ASSERT_EQ(control.Send(WM_APP_T2MI_REQUEST, 0, AsParam(t2mi)), 0);
        }
        InputParamsRecord record;
        record.kind = InputParamsRecord::kFile;
        record.fileValue = rate;
        ASSERT_EQ(control.Send(WM_APP_SET_TUNING, 0, AsParam(&record)), 0);
        for (int i = 0; i < 3000; ++i) {
            {
                std::lock_guard<std::mutex> lock(out.mutex);
                if (out.fed >= limit)
                    break;
            }
            std::this_thread::sleep_for(10ms);
        }
        control.Post(WM_APP_SNAPSHOT_REQUEST, 0, AsParam(new SnapshotRequest));
        ASSERT_TRUE(window.WaitFor([&] { return std::count(window.ids.begin(), window.ids.end(), WM_APP_SNAPSHOT_DONE) > 0; }, 10s));
        EXPECT_GT(window.Count(WM_APP_SYNC_STATE), 0u);
        control.Stop();
    }
    EXPECT_EQ(MessageRecord::LiveCount(), live);
}

TEST(TsAnalysisRoad, RealStreamThroughTheThreadsEqualsTheDirectAnalysisAndTheReference)
{
    const std::string path = PeerPath("test-072.ts");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "shared test data not found at " << path;
    const std::vector<uint8_t> file = ReadFile(path);
    const uint64_t loop = file.size() / 188 * 188;   // the file starts on a packet
    // 100 Mbit/s: quicker than the file's own rate.
    constexpr uint32_t kRate = 100000000;
    RunErrors unused;
    const AnalysisSummary expected = AnalyseDirectly(file, loop, kRate, unused);

    Fed out;
    PlayThroughTheThreads(path, kRate, out, loop);
    ASSERT_TRUE(out.summarised);
    EXPECT_EQ(out.summary, expected);

    // Both agree with the reference report: 9,692 packets on PIDs 0, 0x63, 0x64 and 0x65, no
    // discontinuity, all clear.
    EXPECT_TRUE(expected.inSync);
    EXPECT_EQ(expected.packetSize, 188u);
    EXPECT_EQ(expected.packets, 9692u);
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> pids;
    for (const PidSummary& p : expected.pids)
        pids.emplace_back(p.pid, p.ccErrors, p.scrambled);
    const std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> reference = {
        {0x0000, 0, 0}, {0x0063, 0, 0}, {0x0064, 0, 0}, {0x0065, 0, 0}};
    EXPECT_EQ(pids, reference);
}

// test-026 played four times through the input and processing threads: the ring carries the
// file adapter's seams to the analysis at their byte, so the four passes show the PIDs and the
// errors of one (none), and the analysis heard of exactly the three seams inside them.
TEST(TsAnalysisRoad, FourPassesOfALoopingFileShowTheErrorsOfOne)
{
    const std::string path = PeerPath("test-026.ts");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "shared test data not found at " << path;
    const std::vector<uint8_t> file = ReadFile(path);
    const uint64_t loop = file.size() / 188 * 188;
    constexpr uint32_t kRate = 40000000;   // 0.2 s a pass
    RunErrors expectedErrors;
    AnalysisSummary expected = AnalyseDirectly(file, loop, kRate, expectedErrors);
    EXPECT_EQ(expectedErrors, RunErrors{});

    Fed out;
    PlayThroughTheThreads(path, kRate, out, 4 * loop);
    ASSERT_TRUE(out.summarised);
    EXPECT_EQ(out.seams, 3u);
    EXPECT_EQ(out.errors, expectedErrors);
    expected.packets *= 4;
    EXPECT_EQ(out.summary, expected);
}

// A file of 40 packets (the start of test-026) played 400 times through the threads: each step of
// the input thread reads a dozen passes, and the ring holds hundreds of seams at a time. None is
// lost: the analysis hears of every one, and the passes raise no continuity error or PCR
// discontinuity.
TEST(TsAnalysisRoad, EverySeamOfAVeryShortLoopReachesTheAnalysis)
{
    const std::string path = PeerPath("test-026.ts");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "shared test data not found at " << path;
    const std::vector<uint8_t> whole = ReadFile(path);
    const std::vector<uint8_t> file(whole.begin(), whole.begin() + 188 * 40);
    TempDir dir;
    const std::string shortPath = dir.File("short.ts");
    WriteFile(shortPath, file);
    const uint64_t loop = file.size();
    constexpr uint32_t kRate = 40000000;   // 1.5 ms a pass
    constexpr uint64_t kPasses = 400;

    Fed out;
    PlayThroughTheThreads(shortPath, kRate, out, kPasses * loop, false);
    ASSERT_TRUE(out.summarised);
    EXPECT_EQ(out.seams, kPasses - 1);
    EXPECT_EQ(out.errors.cc, 0u);
    EXPECT_EQ(out.errors.pcrDiscontinuity, 0u);
    EXPECT_EQ(out.summary.packets, kPasses * 40);
}

// The PLP's stream of a T2-MI carrier as the Python extraction written from the standards reads it,
// with the carrier position where each packet began (see t2mi_reference.py); empty when python3
// is missing.
std::vector<uint8_t> InnerStream(const std::string& carrier, int32_t pid, int32_t plp, TempDir& dir,
                                 std::vector<uint64_t>& positions)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0)
        return {};
    const std::string inner = dir.File("inner.ts");
    const std::string list = dir.File("inner.txt");
    const std::string script = "python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/swdemod/t2mi_reference.py' ";
    const std::string args = "'" + carrier + "' " + std::to_string(pid) + " " + std::to_string(plp) + " '";
    if (std::system((script + args + inner + "'").c_str()) != 0 ||
        std::system((script + "--positions " + args + list + "'").c_str()) != 0)
        return {};
    positions.clear();
    std::ifstream in(list);
    for (uint64_t v = 0; in >> v;)
        positions.push_back(v);
    return ReadFile(inner);
}

// A looping file analysed through the T2-MI decoder: the carrier's seams reach the analysis at
// the first inner packet that began after each wrap. Six passes of test-109 then give what the
// reference extraction reads from the carrier written six times over, with a new run at the first
// packet begun in each pass (a packet that the end of a pass began and the next pass completed
// stays with the pass it began in), and they count the continuity errors and PCR discontinuities
// of one pass of the inner stream: none, though its PLP carries a PCR. Without the new runs
// each wrap breaks the inner stream.
TEST(TsAnalysisRoad, ALoopingT2MiCarrierCountsWhatOnePassOfItsInnerStreamCounts)
{
    const std::string path = PeerPath("test-109.ts");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "shared test data not found at " << path;
    constexpr uint32_t kRate = 4000000;   // 80 ms a pass of the carrier
    constexpr uint64_t kPasses = 6;
    TempDir dir;
    std::vector<uint64_t> positions;
    const std::vector<uint8_t> onePass = InnerStream(path, 4096, 0, dir, positions);
    if (onePass.empty())
        GTEST_SKIP() << "python3 is not installed";
    RunErrors onePassErrors;
    AnalyseDirectly(onePass, onePass.size(), kRate, onePassErrors);
    EXPECT_EQ(onePassErrors, RunErrors{});

    // The carrier written out once more than played, so that the last pass's packets are whole.
    const std::vector<uint8_t> carrier = ReadFile(path);
    std::vector<uint8_t> looped;
    for (uint64_t k = 0; k <= kPasses; ++k)
        looped.insert(looped.end(), carrier.begin(), carrier.end());
    const std::string loopedPath = dir.File("looped.ts");
    WriteFile(loopedPath, looped);
    const std::vector<uint8_t> inner = InnerStream(loopedPath, 4096, 0, dir, positions);
    ASSERT_EQ(inner.size(), positions.size() * 188);
    std::vector<uint64_t> runs;
    uint64_t limit = 0;
    for (size_t i = 0; i < positions.size() && positions[i] <= kPasses * carrier.size(); ++i) {
        if (i > 0 && (positions[i] - 1) / carrier.size() != (positions[i - 1] - 1) / carrier.size())
            runs.push_back(i * 188);
        limit = (i + 1) * 188;
    }
    ASSERT_EQ(runs.size(), kPasses - 1);
    RunErrors expectedErrors;
    const AnalysisSummary expected = AnalyseDirectly(inner, limit, kRate, expectedErrors, runs);
    EXPECT_EQ(expectedErrors, onePassErrors);
    RunErrors unmarked;
    AnalyseDirectly(inner, limit, kRate, unmarked);
    EXPECT_GT(unmarked.cc, 0u);

    T2MiRequest request;
    request.enable = true;
    request.pid = 4096;
    request.pidValue = 4;
    request.plp = 0;
    Fed out;
    PlayThroughTheThreads(path, kRate, out, limit, false, &request);
    ASSERT_TRUE(out.summarised);
    EXPECT_EQ(out.seams, kPasses - 1);
    EXPECT_EQ(out.errors, expectedErrors);
    EXPECT_EQ(out.summary, expected);
}

// Carriers longer than the demodulator's blocks of input: test-026 and test-072 carried as a PLP
// (the builder's frames end each pass on a whole packet), played three times through the T2-MI
// decoder, give what the stream itself gives played three times as a file with its seams
// marked: every packet of every pass, and the continuity errors and PCR discontinuities of one
// pass (none).
TEST(TsAnalysisRoad, LongLoopingT2MiCarriersCountWhatOnePassOfTheirInnerStreamCounts)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    constexpr uint32_t kRate = 40000000;
    constexpr uint64_t kPasses = 3;
    for (const char* name : {"test-026.ts", "test-072.ts"}) {
        SCOPED_TRACE(name);
        const std::string path = PeerPath(name);
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << "shared test data not found at " << path;
        TempDir dir;
        const std::string carrier = dir.File("carrier.ts");
        const std::string innerPath = dir.File("inner.ts");
        ASSERT_EQ(std::system(("python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/swdemod/t2mi_builder.py' --wrap '" +
                               path + "' '" + carrier + "' '" + innerPath + "'")
                                  .c_str()),
                  0);
        ASSERT_GT(std::filesystem::file_size(carrier), 1u << 20);
        const std::vector<uint8_t> onePass = ReadFile(innerPath);
        RunErrors onePassErrors;
        AnalyseDirectly(onePass, onePass.size(), kRate, onePassErrors);
        EXPECT_EQ(onePassErrors.cc, 0u);
        EXPECT_EQ(onePassErrors.pcrDiscontinuity, 0u);
        std::vector<uint8_t> inner;
        std::vector<uint64_t> runs;
        for (uint64_t k = 0; k < kPasses; ++k) {
            if (k > 0)
                runs.push_back(inner.size());
            inner.insert(inner.end(), onePass.begin(), onePass.end());
        }
        RunErrors expectedErrors;
        const AnalysisSummary expected = AnalyseDirectly(inner, inner.size(), kRate, expectedErrors, runs);
        EXPECT_EQ(expectedErrors.cc, onePassErrors.cc);
        EXPECT_EQ(expectedErrors.pcrDiscontinuity, onePassErrors.pcrDiscontinuity);

        T2MiRequest request;
        request.enable = true;
        request.pid = 0x40;
        request.pidValue = 4;
        request.plp = 0;
        Fed out;
        PlayThroughTheThreads(carrier, kRate, out, inner.size(), false, &request);
        ASSERT_TRUE(out.summarised);
        EXPECT_EQ(out.seams, kPasses - 1);
        EXPECT_EQ(out.errors, expectedErrors);
        EXPECT_EQ(out.summary, expected);
    }
}

}  // namespace

}  // namespace TsAnalysisRoadTestLocal
