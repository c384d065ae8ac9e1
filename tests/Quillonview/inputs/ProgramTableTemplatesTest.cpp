// The TS analysis the program builds for its inputs keys the tables and follows the PIDs as the
// application's templates say, as the analysis dump does.
#include "Quillonview/inputs/ProcThread.h"
#include "Quillonview/inputs/RawByteBuffer.h"
#include "Quillonview/inputs/TsStreamAnalysis.h"
#include "Quillonview/tabledecoder/ApplicationDecoders.h"
#include "Quillonview/tsanalysis/RawTable.h"
#include "Quillonview/tsanalysis/tables/AtscStream.h"
#include "ThreadRoadTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ProgramTableTemplatesTestLocal {

namespace {

using namespace InputsTest;

// Prepared once: loading every built-in document takes a moment.
const TableDecoder::ApplicationDecoders* Decoders()
{
    // The lambda runs on the first call alone. Its result, null included, serves the later tests
    // too, and the decoders are never freed, so an analysis may refer to them until the process
    // ends.
    static const auto* decoders = [] {
        auto* d = new TableDecoder::ApplicationDecoders;
        const TableDecoder::TemplateSources sources = TableDecoder::TemplateSources::ProgramPresent();
        // Null makes both tests skip instead of failing for want of templates.
        if (sources.builtIn.empty())
            return static_cast<TableDecoder::ApplicationDecoders*>(nullptr);
        d->Prepare(sources);
        return d;
    }();
    return decoders;
}

// Reduces the table processor's entries to bare PID numbers, in its own order, so a test can
// search them with std::find.
std::vector<int> FollowedPids(TsStreamAnalysis& analysis)
{
    std::vector<int> pids;
    for (const FollowedPid& f : analysis.GetAnalyser().GetTableProcessor().GetFollowedPids())
        pids.push_back(f.pid);
    return pids;
}

TEST(ProgramTableTemplates, EveryEttOfOnePidIsKeptUnderItsOwnKey)
{
    if (Decoders() == nullptr)
        GTEST_SKIP() << "no built-in template document in this build";
    const std::vector<uint8_t> stream = TsTest::BuildAtscStream(2, 100);
    // The second pass is the control: the same stream without templates must give a single ETT,
    // which ties the second key to the templates.
    for (const bool templates : {true, false}) {
        SCOPED_TRACE(templates ? "the program's analysis" : "without templates");
        FakeWindow window;
        RawByteBuffer ring(1 << 16);
        std::unique_ptr<TsStreamAnalysis> owned =
            templates ? MakeProgramTsAnalysis(*Decoders()) : std::make_unique<TsStreamAnalysis>();
        // Taken before the move below, after which `owned` must not be used; the reference holds
        // while `proc` lives.
        TsStreamAnalysis& analysis = *owned;
        ProcThread proc(&window, ring, std::move(owned));
        analysis.OnStart(proc);
        analysis.SetInputKind(1);
        analysis.SetInputRate(8 * 188 * 100 * 8);
        for (size_t at = 0; at < stream.size();) {
            const uint32_t consumed = analysis.ProcessBuffer(stream.data() + at, uint32_t(stream.size() - at));
            // A call may take less than it is offered, so the rest is offered again; without this
            // check, a call that takes nothing would loop forever.
            ASSERT_GT(consumed, 0u);
            at += consumed;
        }
        RawTableDatabase tables;
        SnapshotRequest snapshot;
        // The snapshot only points at `tables`, which therefore has to outlive the call that fills
        // it.
        snapshot.rawTables = &tables;
        analysis.FillSnapshot(snapshot);
        int etts = 0;
        for (auto it = tables.Begin(); it.IsValid(); ++it)
            if (it.Key().table_id == 0xCC)
                ++etts;
        // The two channel ETTs share their extension and differ in their ETM_id.
        EXPECT_EQ(etts, templates ? 2 : 1);
    }
}

TEST(ProgramTableTemplates, TheIsdbPidsOfTheTemplatesAreFollowed)
{
    if (Decoders() == nullptr)
        GTEST_SKIP() << "no built-in template document in this build";
    FakeWindow window;
    RawByteBuffer ring(1 << 16);
    std::unique_ptr<TsStreamAnalysis> owned = MakeProgramTsAnalysis(*Decoders());
    TsStreamAnalysis& analysis = *owned;
    ProcThread proc(&window, ring, std::move(owned));
    analysis.OnStart(proc);
    // No packet is fed in this test: the start and the input kind alone must have the PIDs
    // followed.
    analysis.SetInputKind(3);
    const std::vector<int> followed = FollowedPids(analysis);
    // Further followed PIDs are allowed; only a missing one fails, and it is named.
    for (int pid : {0x10, 0x11, 0x12, 0x14, 32, 33, 34, 46, 210})
        EXPECT_NE(std::find(followed.begin(), followed.end(), pid), followed.end()) << "PID " << pid;
}

}  // namespace

}  // namespace ProgramTableTemplatesTestLocal
