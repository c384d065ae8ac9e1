// An IQ recording played faster than real time by whoever opens it: nobody sets a pace, the
// acquisition's reader gives the source its buffer. The recording has the standard's structure
// (each of its two frames four times with one sync word, the second frame's complemented) and
// lasts over forty seconds, twice what the buffer keeps for a search, so a source that runs ahead
// of the acquisition at the speed the file reads costs memory and drops the samples where the
// search found the signal before the demodulator starts there. Played paced, the samples wait in
// the file instead: the buffer never holds more than the pace beyond its oldest sample, and every
// frame sent decodes in turn, however fast or slow the machine is.
#include "CidTestSupport.h"

#include "Zqapi/demod/CidAcqImpl.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace CidFastPlayTest {

using namespace Zqapi;
using Clock = std::chrono::steady_clock;

constexpr double kSignalHz = -40000.0;
constexpr std::uint64_t kId = 0x7D19FFFE0C4A2A00ull;

// A whole frame of lead-in, two frames four times over (8 × 244 bits), 40 bits for the receiver to
// finish the last one: 41 s of signal. The demodulator starts inside the lead-in wherever the
// search found the signal, so even one started a little late finds the first copy whole.
const char* const kScenario = R"({"seconds": 42, "noise": 0.02, "seed": 104, "signals": [
{"freq": -40000, "amp": 0.02, "delay": 3000, "tail_bits": 40, "stop": true, "standard": true, "frames": [
 {"id": "7D19FFFE0C4A2A00", "type1": 1, "content1": "5A5A5A", "type2": 2, "content2": "123456"},
 {"id": "7D19FFFE0C4A2A00", "type1": 3, "content1": "00ABCD", "type2": 4, "content2": "0000EF"}]}]})";

struct Sent {
    unsigned type1, content1, type2, content2;
};
constexpr Sent kFrames[] = {{1, 0x5A5A5A, 2, 0x123456}, {3, 0x00ABCD, 4, 0x0000EF}};
constexpr int kCopies = 4;

TEST(CidFastPlay, AFastRecordingKeepsWithinTheBufferAndEveryFrameCopyDecodes)
{
    const std::string python = CidTestSupport::PythonWithNumpy();
    if (python.empty())
        GTEST_SKIP() << "python3 with numpy is not installed";
    const std::string iq = CidTestSupport::IqFile(python, "fast-play", kScenario);
    ASSERT_FALSE(iq.empty());

    ZqCidEventQueue queue;
    auto file = std::make_unique<CidIqFileSource>();
    CidIqFileSource* source = file.get();
    ASSERT_EQ(file->Open(iq.c_str(), false, false), ZQAPI_OK);
    CidAcqImpl acq;
    ASSERT_EQ(acq.Init(std::move(file), &queue, 0), ZQAPI_OK);

    // What the buffer holds beyond its oldest sample, and its blocks, as often as they change.
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> mostHeld{0};
    std::atomic<int> mostBlocks{0};
    std::thread watch([&] {
        while (!done.load()) {
            CidSampleBuffer& b = acq.Buffer();
            const std::int64_t held = b.WritePosition() - b.FirstPosition();
            mostHeld.store(std::max(mostHeld.load(), held));
            mostBlocks.store(std::max(mostBlocks.load(), b.BlockCount()));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    ASSERT_EQ(acq.StartSearch(1000000000), ZQAPI_OK);
    int signalId = 0;
    std::vector<ZqCidDemodNewFrame> frames;
    std::int64_t lastRead = -1;
    auto lastMove = Clock::now();
    bool stalled = false;
    while (static_cast<int>(frames.size()) < kCopies * 2) {
        while (!queue.IsEmpty()) {
            auto e = queue.Front();
            queue.Pop();
            if (e->m_Kind == kCidEventNewSignal) {
                const auto& s = static_cast<const ZqCidAcqNewSignal&>(*e);
                if (std::fabs(s.m_FrequencyHz - kSignalHz) <= 55.0 && signalId == 0) {
                    signalId = s.m_SignalId;
                    EXPECT_EQ(acq.StartDemod(signalId), ZQAPI_OK);
                }
            } else if (e->m_Kind == kCidEventNewFrame) {
                const auto& f = static_cast<const ZqCidDemodNewFrame&>(*e);
                if (f.m_SignalId == signalId)
                    frames.push_back(f);
            }
        }
        // Nothing read and no frame for half a minute: the samples stopped coming.
        const std::int64_t moved = source->BytesRead() + acq.Search().Counter() + static_cast<std::int64_t>(frames.size());
        if (moved != lastRead) {
            lastRead = moved;
            lastMove = Clock::now();
        } else if (Clock::now() - lastMove > std::chrono::seconds(30)) {
            stalled = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    acq.StopAll();
    done.store(true);
    watch.join();

    ASSERT_NE(signalId, 0) << "the signal was found";
    EXPECT_FALSE(stalled) << "the samples stopped coming after " << frames.size() << " frames";
    // The reader reads while less than the pace is held, one read at a time.
    EXPECT_LE(mostHeld.load(), CidIqFileSource::kFastAheadFloats + CidSampleReader::kReadBytes / 2);
    // The held span's blocks, one partly written at either end, and the block each switch of keep
    // mode adds (the search's start, its completion, the stop).
    EXPECT_LE(mostBlocks.load(), CidIqFileSource::kFastAheadFloats / CidSampleBuffer::kBlockFloats + 2 + 3);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kCopies * 2)) << "every copy of every frame";
    for (std::size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE("copy " + std::to_string(k));
        const ZqCidDemodNewFrame& f = frames[k];
        const Sent& sent = kFrames[k / kCopies];
        EXPECT_EQ(f.m_Frame.m_Valid, 1);
        EXPECT_EQ(f.m_Fields.Identifier(), kId);
        EXPECT_EQ(f.m_Fields.m_Half1Type, sent.type1);
        EXPECT_EQ(f.m_Fields.m_Half1Content, sent.content1);
        EXPECT_EQ(f.m_Fields.m_Half2Type, sent.type2);
        EXPECT_EQ(f.m_Fields.m_Half2Content, sent.content2);
    }
}

}  // namespace CidFastPlayTest
