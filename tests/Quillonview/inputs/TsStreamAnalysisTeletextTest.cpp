#include "Quillonview/inputs/ProcThread.h"
#include "Quillonview/inputs/RawByteBuffer.h"
#include "Quillonview/inputs/TsStreamAnalysis.h"
#include "Quillonview/teletext/TtDecoderMap.h"
#include "InputsTestSupport.h"
#include "ThreadRoadTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace TsStreamAnalysisTeletextTestLocal {

namespace {

using namespace InputsTest;

// The processing thread's TS engine feeds its own teletext decoders, and a snapshot copies their
// pages into the document's display decoders.
TEST(TsStreamAnalysis, TeletextPagesReachTheDisplayDecoders)
{
    const std::string path = PeerPath("test-012.ts");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "shared test data not found at " << path;
    const std::vector<uint8_t> bytes = ReadFile(path);

    FakeWindow window;
    RawByteBuffer ring(1 << 20);
    auto owned = std::make_unique<TsStreamAnalysis>();
    TsStreamAnalysis& analysis = *owned;
    ProcThread proc(&window, ring, std::move(owned));
    analysis.OnStart(proc);
    // Small steps, each followed by the PID pass that the timer would run, so that the streams
    // the PMT announces are followed early.
    for (size_t at = 0; at < bytes.size();) {
        const size_t step = std::min<size_t>(7 * 188, bytes.size() - at);
        const uint32_t consumed = analysis.ProcessBuffer(bytes.data() + at, static_cast<uint32_t>(step));
        analysis.GetAnalyser().UpdatePids();
        if (consumed == 0)
            break;
        at += consumed;
    }
    ASSERT_NE(analysis.GetTeletextDecoders().FindDecoder(0x42C), nullptr);

    Teletext::TtDecoderMap display;
    SnapshotRequest snapshot;
    snapshot.teletext = &display;
    analysis.FillSnapshot(snapshot);
    Teletext::ZQTeletext* copy = display.FindDecoder(0x42C);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->snapshotState, 0u);
    EXPECT_EQ(copy->pages.size(), analysis.GetTeletextDecoders().FindDecoder(0x42C)->pages.size());
    EXPECT_EQ(copy->pages.count(Teletext::TtPage::MakeKey(0x101, 0)), 1u);

    // A new analysis drops the decoders; the next snapshot marks the copies gone.
    analysis.Restart();
    copy->snapshotState = 0;
    analysis.FillSnapshot(snapshot);
    EXPECT_EQ(copy->snapshotState, 3u);
}

}  // namespace

}  // namespace TsStreamAnalysisTeletextTestLocal
