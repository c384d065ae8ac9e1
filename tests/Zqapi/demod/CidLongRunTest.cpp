// Carrier-ID reception over twenty seconds of signal, faster than real time: the recording plays as
// fast as the acquisition takes it (a FIFO that fills as the buffer empties, never more than about
// a second ahead of the oldest sample the buffer holds), so what the test sees depends on what the
// code does, not on the machine keeping pace. Two signals: one sends a single frame and ends, the
// other, with the standard's structure (each frame four times with one sync word, the word
// complemented from one frame to the next, root-raised-cosine chips), goes on to the end. The ended signal's demodulator gives up and
// must not hold the samples back from the other one; a search that completes and is never stopped
// must not keep every sample; the frames of the second signal keep coming, one per 244 code
// periods, to the end of the recording. Either fault stops the samples within about a second of
// signal (the buffer's hold on the recording, below), so twenty seconds show both many times over.
#include "CidTestSupport.h"

#include "Zqapi/demod/CidAcqImpl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace CidLongRunTest {

using namespace Zqapi;
using Clock = std::chrono::steady_clock;

constexpr double kEndedHz = 35000.0;
constexpr double kLastingHz = -40000.0;
constexpr std::uint64_t kEndedId = 0x0A0B0C0D01020304ull;
constexpr std::uint64_t kLastingId = 0x7D19FFFE0C4A2A00ull;
constexpr int kLeadSeconds = 7;
constexpr int kSeconds = 20;  // after the lead
constexpr std::int64_t kBytesPerSecond = 1792000LL * 4;

struct Outcome {
    std::map<int, std::vector<ZqCidDemodNewFrame>> frames;  // by signal id
    int endedId = 0, lastingId = 0;
    int endedState = -1;
    bool stalled = false;
    bool searchCompleted = false;
    bool keepModeAfterCompletion = true;
};

// Plays the recording's lead and twenty seconds of its loop; starts the demodulators of the two signals
// as the search reports them, and stops the search once both run when `stopSearch` (as the
// analyzer does), else leaves it to complete after `searchBatches` batches. Ends when the lasting
// signal has sent `frames` frames, or when nothing moved (samples read or searched, frames) for
// half a minute.
Outcome Receive(const std::string& iq, bool stopSearch, int frames, int searchBatches = CidCarrierSearch::kBatches)
{
    Outcome out;
    ZqCidEventQueue queue;
    auto file = std::make_unique<CidIqFileSource>();
    CidIqFileSource* source = file.get();
    EXPECT_EQ(file->Open(iq.c_str(), true, false), ZQAPI_OK);
    EXPECT_EQ(file->SetLoopStart(kLeadSeconds * kBytesPerSecond), ZQAPI_OK);
    file->SetPlayLimit((kLeadSeconds + kSeconds) * kBytesPerSecond);
    // The recording plays while the acquisition's buffer holds less than 64 blocks (about 1.2 s of
    // signal, more than the search needs) beyond the oldest sample it still keeps.
    CidAcqImpl acq;
    EXPECT_EQ(acq.Init(std::move(file), &queue, 0), ZQAPI_OK);
    acq.Search().SetBatches(searchBatches);
    EXPECT_EQ(acq.StartSearch(1000000000), ZQAPI_OK);

    std::int64_t lastMoved = -1;
    std::size_t lastFrames = 0;
    auto lastMove = Clock::now();
    bool searchStopped = false;
    for (;;) {
        while (!queue.IsEmpty()) {
            auto e = queue.Front();
            queue.Pop();
            if (e->m_Kind == kCidEventNewSignal) {
                const auto& s = static_cast<const ZqCidAcqNewSignal&>(*e);
                for (auto [hz, id] : {std::pair{kEndedHz, &out.endedId}, std::pair{kLastingHz, &out.lastingId}})
                    if (std::fabs(s.m_FrequencyHz - hz) <= 55.0 && *id == 0) {
                        *id = s.m_SignalId;
                        EXPECT_EQ(acq.StartDemod(s.m_SignalId), ZQAPI_OK);
                    }
            } else if (e->m_Kind == kCidEventNewFrame) {
                const auto& f = static_cast<const ZqCidDemodNewFrame&>(*e);
                out.frames[f.m_SignalId].push_back(f);
            } else if (e->m_Kind == kCidEventStateUpdate) {
                if (static_cast<const ZqCidAcqStateUpdate&>(*e).m_State == 2 && !out.searchCompleted) {
                    out.searchCompleted = true;
                    out.keepModeAfterCompletion = acq.Buffer().KeepMode();
                }
            }
        }
        if (stopSearch && !searchStopped && out.endedId != 0 && out.lastingId != 0) {
            acq.StopSearch();
            searchStopped = true;
        }
        const std::size_t lasting = out.lastingId != 0 ? out.frames[out.lastingId].size() : 0;
        if (static_cast<int>(lasting) >= frames)
            break;
        // Movement: samples read, samples searched, or frames.
        const std::int64_t moved = source->BytesRead() + acq.Search().Counter();
        if (moved != lastMoved || lasting != lastFrames) {
            lastMoved = moved;
            lastFrames = lasting;
            lastMove = Clock::now();
        } else if (Clock::now() - lastMove > std::chrono::seconds(30)) {
            out.stalled = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    CidSignalInfo info;
    if (out.endedId != 0 && acq.GetSignalInfo(out.endedId, info) == ZQAPI_OK)
        out.endedState = info.m_State;
    acq.StopAll();
    return out;
}

class CidLongRun : public CidTestSupport::LongRunRecording {
protected:

    // Frames of the lasting signal in the 27 s: one per 244 code periods (4.46 s) once the
    // demodulator has found sync (it starts where the search found the signal, inside the first
    // frame); the first ends about 9 s in, the fourth about 23 s in.
    static constexpr int kLastingFrames = 4;

    // Every frame of the lasting signal decodes to what was sent, and the history holds the copies
    // of one frame: it restarts where the sync word changes, every fourth copy, so it counts up to
    // four and no further (from the copy the demodulator first found on).
    static void ExpectLastingFrames(const std::vector<ZqCidDemodNewFrame>& frames)
    {
        ASSERT_GE(frames.size(), static_cast<std::size_t>(kLastingFrames));
        int most = 0;
        for (std::size_t k = 0; k < frames.size(); ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            const ZqCidDemodNewFrame& f = frames[k];
            EXPECT_EQ(f.m_Frame.m_Valid, 1);
            EXPECT_EQ(f.m_Fields.Identifier(), kLastingId);
            EXPECT_EQ(f.m_Fields.m_Half1Type, 1);
            EXPECT_EQ(f.m_Fields.m_Half1Content, 0x5A5A5Au);
            EXPECT_EQ(f.m_Fields.m_Half2Content, 0x123456u);
            if (k == 0)
                EXPECT_EQ(f.m_FrameCount, 1);
            else if (frames[k - 1].m_FrameCount < 4)
                EXPECT_TRUE(f.m_FrameCount == frames[k - 1].m_FrameCount + 1 || f.m_FrameCount == 1)
                    << f.m_FrameCount << " after " << frames[k - 1].m_FrameCount;
            else
                EXPECT_EQ(f.m_FrameCount, 1) << "a fifth copy with one sync word";
            most = std::max(most, f.m_FrameCount);
        }
        EXPECT_GE(most, 3) << "the history reaches the three copies the vote needs";
    }
};

TEST_F(CidLongRun, AGivenUpSignalLeavesTheOthersTheirSamples)
{
    const Outcome out = Receive(m_Iq, true, kLastingFrames);
    ASSERT_NE(out.endedId, 0) << "the ended signal was found";
    ASSERT_NE(out.lastingId, 0) << "the lasting signal was found";
    EXPECT_FALSE(out.stalled) << "the samples stopped coming";
    const auto ended = out.frames.find(out.endedId);
    ASSERT_NE(ended, out.frames.end());
    ASSERT_EQ(ended->second.size(), 1u) << "its one frame";
    EXPECT_EQ(ended->second[0].m_Frame.m_Valid, 1);
    EXPECT_EQ(ended->second[0].m_Fields.Identifier(), kEndedId);
    EXPECT_EQ(out.endedState, 3) << "given up after the signal went";
    const auto lasting = out.frames.find(out.lastingId);
    ASSERT_NE(lasting, out.frames.end());
    ExpectLastingFrames(lasting->second);
}

// The search completes after two batches instead of eleven: they find both signals (the first
// does), and what completion must do, end keep mode, is the same whatever the search's length;
// the nine batches more would only cost processor time.
TEST_F(CidLongRun, ACompletedSearchNobodyStopsKeepsNoSampleForEver)
{
    const Outcome out = Receive(m_Iq, false, kLastingFrames, 2);
    ASSERT_NE(out.lastingId, 0) << "the lasting signal was found";
    ASSERT_TRUE(out.searchCompleted);
    EXPECT_FALSE(out.keepModeAfterCompletion) << "completion ends keep mode";
    EXPECT_FALSE(out.stalled) << "the samples stopped coming";
    const auto lasting = out.frames.find(out.lastingId);
    ASSERT_NE(lasting, out.frames.end());
    ExpectLastingFrames(lasting->second);
}

}  // namespace CidLongRunTest
