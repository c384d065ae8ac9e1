#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/ProcThread.h"
#include "Quillonview/inputs/RawByteBuffer.h"
#include "Quillonview/inputs/TsStreamAnalysis.h"
#include "Quillonview/tr101290/Indicators.h"
#include "Quillonview/tsanalysis/RawTable.h"
#include "Quillonview/tsanalysis/TsInfoDatabase.h"
#include "platform/os/Utf8.h"
#include "InputsTestSupport.h"
#include "ThreadRoadTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace TsStreamAnalysisTr101290TestLocal {

namespace {

using namespace InputsTest;

// The processing thread's TS engine carries the compliance checker: a profile applied through it
// counts what the stream does wrong, a log opened through it names the file and posts every
// logged error to the window, and the snapshot hands the counts to the document.
TEST(TsStreamAnalysis, CheckerProfileLogAndSnapshotOfTablesAndCounts)
{
    const std::string fixture = std::string(QV_SOURCE_DIR) + "/tests/fixtures/tr101290/one_packet_lost.ts";
    const std::vector<uint8_t> bytes = ReadFile(fixture);
    ASSERT_FALSE(bytes.empty()) << fixture;
    const std::filesystem::path logs =
        std::filesystem::temp_directory_path() / ("qv-tr290-road-" + std::to_string(::getpid()));
    std::filesystem::create_directories(logs);

    FakeWindow window;
    RawByteBuffer ring(1 << 20);
    auto owned = std::make_unique<TsStreamAnalysis>();
    TsStreamAnalysis& analysis = *owned;
    {
        ProcThread proc(&window, ring, std::move(owned));
        analysis.OnStart(proc);
        analysis.SetInputRate(250000);

        // A profile that does not load is said in the message bar, without a box to wait for.
        EXPECT_FALSE(analysis.ApplyTr101290Profile(u"No_such_profile"));
        EXPECT_TRUE(window.WaitFor(
            [&] {
                return std::any_of(window.logs.begin(), window.logs.end(), [](const std::u16string& line) {
                    return line.find(u"No_such_profile") != std::u16string::npos;
                });
            },
            std::chrono::seconds(1)));
        Tr101290LogRequest request;
        request.profile = u"Default_DVB_Profile";
        request.text2 = u"road";
        request.text3 = Platform::Utf8ToUtf16(logs.string());
        request.flag = true;  // XML
        ASSERT_TRUE(analysis.StartTr101290Log(request));

        for (size_t at = 0; at < bytes.size();) {
            const uint32_t consumed = analysis.ProcessBuffer(bytes.data() + at, static_cast<uint32_t>(bytes.size() - at));
            ASSERT_GT(consumed, 0u);
            at += consumed;
        }
        EXPECT_EQ(analysis.GetTr101290Database().GetCount(Tr101290::kCcError), 1u);

        Tr101290LogPathQuery query;
        ASSERT_TRUE(analysis.QueryTr101290LogPath(query));
        const std::filesystem::path logFile(Platform::Utf16ToUtf8(query.path));
        EXPECT_EQ(logFile.parent_path(), logs);
        analysis.StopTr101290Log();
        EXPECT_TRUE(std::filesystem::exists(logFile));

        Tr101290::CTr101290Database copy;
        TsInfoDatabase services;
        RawTableDatabase tables;
        int64_t streamTime = -1;
        SnapshotRequest snapshot;
        snapshot.tr101290 = &copy;
        snapshot.services = &services;
        snapshot.rawTables = &tables;
        snapshot.streamTime = &streamTime;
        analysis.FillSnapshot(snapshot);
        EXPECT_EQ(copy.GetCount(Tr101290::kCcError), 1u);
        // The stream's own tables reach the document with the same snapshot.
        EXPECT_EQ(services.Size(), 1u);
        EXPECT_GE(tables.Size(), 2u);  // PAT and PMT at least
        EXPECT_GT(streamTime, 0);

        analysis.ResetTr101290Counters(Tr101290::kCcError);
        EXPECT_EQ(analysis.GetTr101290Database().GetCount(Tr101290::kCcError), 0u);
    }
    EXPECT_TRUE(window.WaitFor([&] {
        return std::count(window.ids.begin(), window.ids.end(), WM_APP_TR101290_INDICATOR) > 0;
    }, std::chrono::seconds(1)));
    std::filesystem::remove_all(logs);
}

// Starting the log through the processing thread applies the named profile once: a profile that
// does not load is said once in the message bar, and the log opens all the same.
TEST(TsStreamAnalysis, StartingTheLogAppliesItsProfileOnce)
{
    const std::filesystem::path logs =
        std::filesystem::temp_directory_path() / ("qv-tr290-start-" + std::to_string(::getpid()));
    std::filesystem::create_directories(logs);
    FakeWindow window;
    RawByteBuffer ring(1 << 20);
    {
        ProcThread proc(&window, ring, std::make_unique<TsStreamAnalysis>());
        ASSERT_TRUE(proc.Start(kThreadPriorityNormal, 1));
        Tr101290LogRequest request;
        request.profile = u"No_such_profile";
        request.text2 = u"once";
        request.text3 = Platform::Utf8ToUtf16(logs.string());
        request.flag = true;  // XML
        EXPECT_EQ(proc.Send(WM_APP_TR101290_START_LOG, 0, AsParam(&request)), 0);
        EXPECT_EQ(proc.Send(WM_APP_TR101290_STOP_LOG, 0, 0), 0);
        proc.Stop();
    }
    const auto named = window.Locked([&] {
        return std::count_if(window.logs.begin(), window.logs.end(), [](const std::u16string& line) {
            return line.find(u"No_such_profile") != std::u16string::npos;
        });
    });
    EXPECT_EQ(named, 1);
    std::filesystem::remove_all(logs);
}

}  // namespace

}  // namespace TsStreamAnalysisTr101290TestLocal
