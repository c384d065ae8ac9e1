#include "Quillonview/inputs/ControlThread.h"
#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/inputs/TsInput.h"
#include "InputsTestSupport.h"
#include "ThreadRoadTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ThreadRoadTestLocal {

namespace {

using namespace InputsTest;
using namespace std::chrono_literals;

std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// The looped content of a file as the adapter plays it: from the start offset, whole packets.
uint8_t LoopByte(const std::vector<uint8_t>& file, size_t start, size_t loop, size_t i)
{
    return file[start + i % loop];
}

// The file's road through the control thread, the TS pair, the input thread with the file
// adapter, the ring buffer and the processing thread, to a fake window and document.
class FileRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        live = MessageRecord::LiveCount();
        // 100 bytes of junk before the packets, so "from the start offset" means something.
        file.assign(100, 0x33);
        const std::vector<uint8_t> ts = ReadFile(FixturePath("cbr-1m.ts"));
        ASSERT_FALSE(ts.empty());
        file.insert(file.end(), ts.begin(), ts.end());
        path = dir.File("input.ts");
        WriteFile(path, file);
        loop = (file.size() - 100) / 188 * 188;

        control = std::make_unique<ControlThread>(&window, [this](int32_t kind) -> std::unique_ptr<InputFactory> {
            if (kind != 0)
                return nullptr;
            return std::make_unique<TsInputFactory>([this] { return std::make_unique<CapturingAnalysis>(captured); });
        });
        ASSERT_TRUE(control->Start(kThreadPriorityNormal, kInfinite));
    }
    void TearDown() override
    {
        control->Stop();
        control.reset();
        EXPECT_EQ(MessageRecord::LiveCount(), live);
    }
    int32_t Select()
    {
        const std::u16string url = SourceUrl::MakeFile(Wide(path));
        return control->Send(WM_APP_SELECT_INPUT, 0, AsParam(&url));
    }
    int32_t SetFileRate(int32_t rate)
    {
        InputParamsRecord record;
        record.kind = InputParamsRecord::kFile;
        record.fileValue = rate;
        return control->Send(WM_APP_SET_TUNING, 0, AsParam(&record));
    }
    bool WaitForBytes(size_t n, std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (captured.Size() < n) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    int64_t live = 0;
    TempDir dir;
    std::string path;
    std::vector<uint8_t> file;
    size_t loop = 0;
    FakeWindow window;
    CapturedStream captured;
    std::unique_ptr<ControlThread> control;
};

TEST_F(FileRoad, ReadPoint1SeesTheFileFromItsStartOffsetLoopAfterLoop)
{
    ASSERT_EQ(Select(), 0);
    EXPECT_EQ(SetFileRate(40000000), 0);   // 40 Mbit/s: a loop in about 50 ms
    ASSERT_TRUE(WaitForBytes(loop * 2 + 5000, 10s));
    std::vector<uint8_t> seen;
    {
        std::lock_guard<std::mutex> lock(captured.mutex);
        seen = captured.bytes;
    }
    size_t mismatch = seen.size();
    for (size_t i = 0; i < seen.size(); ++i)
        if (seen[i] != LoopByte(file, 100, loop, i)) {
            mismatch = i;
            break;
        }
    EXPECT_EQ(mismatch, seen.size()) << "first difference at byte " << mismatch << " of " << seen.size();

    // The input status reached the window: locked, at the selected rate.
    EXPECT_TRUE(window.WaitFor([&] { return window.lastLock && window.lastRate == 40000000; }, std::chrono::seconds(10)));
    // The processing object heard the rate through the control thread.
    bool heard = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!heard && std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> lock(captured.mutex);
            heard = captured.inputRate == 40000000u;
        }
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(heard);
}

TEST_F(FileRoad, SnapshotReachesTheDocument)
{
    ASSERT_EQ(Select(), 0);
    ASSERT_TRUE(WaitForBytes(4096, 10s));
    std::recursive_mutex documentMutex;
    int64_t documentTime = -1;
    auto* request = new SnapshotRequest;
    request->documentMutex = &documentMutex;
    request->streamTime = &documentTime;
    ASSERT_TRUE(control->Post(WM_APP_SNAPSHOT_REQUEST, 0, AsParam(request)));
    ASSERT_TRUE(window.WaitFor([&] { return std::count(window.ids.begin(), window.ids.end(), WM_APP_SNAPSHOT_DONE) > 0; }, std::chrono::seconds(10)));
    std::lock_guard<std::recursive_mutex> lock(documentMutex);
    EXPECT_GE(documentTime, 4096);
}

TEST_F(FileRoad, RecordingIsWholePacketsOfTheInputAndPlays)
{
    ASSERT_EQ(Select(), 0);
    EXPECT_EQ(SetFileRate(20000000), 0);
    ASSERT_TRUE(WaitForBytes(20000, 10s));
    const std::string recPath = dir.File("rec.ts");
    const std::u16string recWide = Wide(recPath);
    ASSERT_EQ(control->Send(WM_APP_START_RECORDING, 0, AsParam(&recWide)), 0);
    const size_t at = captured.Size();
    ASSERT_TRUE(WaitForBytes(at + loop + 50000, 10s));   // more than one loop: the recording wraps
    uint64_t written = 0;
    ASSERT_EQ(control->Send(WM_APP_STOP_RECORDING, 0, AsParam(&written)), 0);

    const std::vector<uint8_t> rec = ReadFile(recPath);
    ASSERT_EQ(rec.size(), written);
    ASSERT_GT(rec.size(), loop);
    EXPECT_EQ(rec.size() % 188, 0u);
    // It is a slice of the played stream that starts on a packet. (Null packets repeat, so the
    // start is found by a run of packets, not by the first one alone.)
    auto startsAt = [&](size_t k) {
        for (size_t i = 0; i < 188 * 64; ++i)
            if (rec[i] != LoopByte(file, 100, loop, k + i))
                return false;
        return true;
    };
    size_t k = 0;
    while (k < loop && !startsAt(k))
        k += 188;
    ASSERT_LT(k, loop) << "the first packet of the recording is not a packet of the input";
    size_t mismatch = rec.size();
    for (size_t i = 0; i < rec.size(); ++i)
        if (rec[i] != LoopByte(file, 100, loop, k + i)) {
            mismatch = i;
            break;
        }
    EXPECT_EQ(mismatch, rec.size());

    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffprobe is not installed; the recording was not played";
    const std::string cmd = "ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + recPath + "' 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p) != nullptr)
            out += buf;
        EXPECT_EQ(pclose(p), 0) << out;
    }
    EXPECT_NE(out.find("mpeg2video"), std::string::npos) << out;
}

TEST_F(FileRoad, OpenResultsReachTheSender)
{
    const std::u16string missing = u"file:///no/such/file.ts";
    EXPECT_EQ(control->Send(WM_APP_SELECT_INPUT, 0, AsParam(&missing)), 4100);
    const std::u16string hw = u"hw://2145000123:1";
    EXPECT_EQ(control->Send(WM_APP_SELECT_INPUT, 0, AsParam(&hw)), 4100);   // no device library yet
    const std::u16string empty;
    EXPECT_EQ(control->Send(WM_APP_SELECT_INPUT, 0, AsParam(&empty)), -1);   // no pair for an empty source
}

}  // namespace

namespace {

using namespace InputsTest;
using namespace std::chrono_literals;

// Another source rebuilds the pair while both threads run: the old reader stops before the old
// ring goes (the sanitizers would see a write into a freed ring), and the new pair reads the new
// file from its start.
TEST_F(FileRoad, AnotherSourceRebuildsThePairAndReadsTheNewFile)
{
    ASSERT_EQ(Select(), 0);
    EXPECT_EQ(SetFileRate(40000000), 0);
    ASSERT_TRUE(WaitForBytes(100000, 10s));

    // The second file: the fixture's packets without junk, played at the probed 1 Mbit/s.
    const std::vector<uint8_t> second = ReadFile(FixturePath("cbr-1m.ts"));
    const std::string path2 = dir.File("second.ts");
    WriteFile(path2, second);
    const std::u16string url2 = SourceUrl::MakeFile(std::u16string(path2.begin(), path2.end()));
    ASSERT_EQ(control->Send(WM_APP_SELECT_INPUT, 0, AsParam(&url2)), 0);
    const size_t before = captured.Size();
    EXPECT_EQ(SetFileRate(40000000), 0);
    ASSERT_TRUE(WaitForBytes(before + 50000, 10s));
    std::vector<uint8_t> tail;
    {
        std::lock_guard<std::mutex> lock(captured.mutex);
        tail.assign(captured.bytes.begin() + static_cast<long>(before), captured.bytes.end());
    }
    // All of it the new file, looped without a gap. A loaded machine may let the new file start
    // before `before` was taken, so where in the file the tail begins is looked up first.
    const size_t loop2 = second.size() / 188 * 188;
    size_t start = 0;
    while (start < loop2 && !std::equal(tail.begin(), tail.begin() + 4 * 188, second.begin() + static_cast<long>(start)))
        ++start;
    ASSERT_LT(start + 4 * 188, loop2) << "the tail does not come from the new file";
    size_t mismatch = tail.size();
    for (size_t i = 0; i < tail.size(); ++i)
        if (tail[i] != second[(start + i) % loop2]) {
            mismatch = i;
            break;
        }
    EXPECT_EQ(mismatch, tail.size());
}

}  // namespace

}  // namespace ThreadRoadTestLocal
