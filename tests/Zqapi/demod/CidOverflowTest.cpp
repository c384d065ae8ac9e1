// Carrier-ID reception through receive-FIFO overflows made on purpose: a source that, at chosen
// points of the recording, loses a stretch of samples (a number that is no whole number of chips)
// and latches the overflow as a receive FIFO does, with the current flag already clear again (as
// it is when the reader next looks) or still set. Every loss must be reported, and the
// demodulators must find their signals again and go on decoding after each one, however many.
// The recording plays as fast as the acquisition takes it, as in the long-run tests, so what is
// seen depends on the code, not on the machine's pace.
#include "CidTestSupport.h"

#include "Zqapi/demod/CidAcqImpl.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace CidOverflowTest {

using namespace Zqapi;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kBytesPerSecond = 1792000LL * 4;
constexpr int kLeadSeconds = 7;
constexpr double kLastingHz = -40000.0;
constexpr std::uint64_t kLastingId = 0x7D19FFFE0C4A2A00ull;

// A receiver port whose FIFO overflows at the given points of the recording (bytes handed out):
// `lostBytes` of the recording never arrive and the overflow is latched; the current flag shows
// it at the next look only where `currentToo` says so.
class OverflowingSource : public ICidSampleSource {
public:
    struct Overflow {
        std::int64_t atBytes;
        bool currentToo;
    };
    static constexpr std::int32_t kLostBytes = 12345 * 4;  // 12345 samples: 1543 chips and 1 sample

    OverflowingSource(std::unique_ptr<CidIqFileSource> file, std::vector<Overflow> overflows)
        : m_File(std::move(file)), m_Overflows(std::move(overflows)), m_Scratch(kLostBytes)
    {
    }

    ZQAPI_RESULT SetTunerFrequency(std::int64_t hz) override { return m_File->SetTunerFrequency(hz); }
    ZQAPI_RESULT ClearFifo() override { return m_File->ClearFifo(); }
    ZQAPI_RESULT SetRxControl(std::int32_t value) override { return m_File->SetRxControl(value); }
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) override { return m_File->GetFifoLoad(bytes); }
    void PaceBy(CidSampleBuffer* buffer) override { m_File->PaceBy(buffer); }
    ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t bytes) override
    {
        const std::size_t next = static_cast<std::size_t>(m_Made.load());
        if (next < m_Overflows.size() && m_File->BytesRead() >= m_Overflows[next].atBytes) {
            m_File->Read(m_Scratch.data(), kLostBytes);
            m_Latched |= 2;
            if (m_Overflows[next].currentToo)
                m_Status |= 2;
            ++m_Made;
        }
        return m_File->Read(buffer, bytes);
    }
    // The current flag tells of a change since the last look, the latched one stays until cleared.
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override
    {
        std::int32_t s = 0, l = 0;
        m_File->GetFlags(s, l);
        status = s | m_Status;
        latched = l | m_Latched;
        m_Status = 0;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT ClearFlags(std::int32_t latched) override
    {
        m_Latched &= ~latched;
        return m_File->ClearFlags(latched);
    }

    CidIqFileSource& File() noexcept { return *m_File; }
    int Made() const noexcept { return m_Made.load(); }

private:
    std::unique_ptr<CidIqFileSource> m_File;
    std::vector<Overflow> m_Overflows;
    std::vector<std::uint8_t> m_Scratch;
    std::atomic<int> m_Made{0};
    std::int32_t m_Status = 0;
    std::int32_t m_Latched = 0;
};

struct Outcome {
    std::vector<ZqCidDemodNewFrame> before, after;  // the lasting signal's frames, by the last overflow
    std::vector<std::shared_ptr<ZqCidEvent>> reports;
    int losses = 0;
    int lastingState = -1;
    int startedOver = -1, timingFound = -1;
    bool stalled = false;
};

// Starts the demodulator of the lasting signal when the search reports it and stops the search
// then, as the analyzer does; ends when `framesAfter` frames came after the last overflow, or when
// nothing moved for half a minute.
Outcome Receive(const std::string& iq, std::vector<OverflowingSource::Overflow> overflows, int framesAfter)
{
    Outcome out;
    ZqCidEventQueue queue;
    auto file = std::make_unique<CidIqFileSource>();
    EXPECT_EQ(file->Open(iq.c_str(), true, false), ZQAPI_OK);
    EXPECT_EQ(file->SetLoopStart(kLeadSeconds * kBytesPerSecond), ZQAPI_OK);
    file->SetPlayLimit((kLeadSeconds + 40) * kBytesPerSecond);
    CidIqFileSource* played = file.get();
    const std::size_t count = overflows.size();
    auto source = std::make_unique<OverflowingSource>(std::move(file), std::move(overflows));
    OverflowingSource* overflowing = source.get();
    CidAcqImpl acq;
    EXPECT_EQ(acq.Init(std::move(source), &queue, 0), ZQAPI_OK);
    EXPECT_EQ(acq.StartSearch(1000000000), ZQAPI_OK);

    int lastingId = 0;
    std::int64_t lastMoved = -1;
    std::size_t lastFrames = 0;
    auto lastMove = Clock::now();
    for (;;) {
        // Frames taken once the last overflow was made count as after it: the demodulator reads at
        // most about a second behind the recording, less than a frame.
        const bool allMade = static_cast<std::size_t>(overflowing->Made()) == count;
        while (!queue.IsEmpty()) {
            auto e = queue.Front();
            queue.Pop();
            if (e->m_Kind == kCidEventNewSignal) {
                const auto& s = static_cast<const ZqCidAcqNewSignal&>(*e);
                if (std::fabs(s.m_FrequencyHz - kLastingHz) <= 55.0 && lastingId == 0) {
                    lastingId = s.m_SignalId;
                    EXPECT_EQ(acq.StartDemod(lastingId), ZQAPI_OK);
                    acq.StopSearch();
                }
            } else if (e->m_Kind == kCidEventNewFrame) {
                const auto& f = static_cast<const ZqCidDemodNewFrame&>(*e);
                if (f.m_SignalId == lastingId)
                    (allMade ? out.after : out.before).push_back(f);
            } else if (e->m_Kind == kCidEventHwFifoOverflow || e->m_Kind == kCidEventSamplesLost) {
                out.reports.push_back(e);
            }
        }
        if (static_cast<int>(out.after.size()) >= framesAfter)
            break;
        const std::int64_t moved = played->BytesRead() + acq.Search().Counter();
        if (moved != lastMoved || out.after.size() + out.before.size() != lastFrames) {
            lastMoved = moved;
            lastFrames = out.after.size() + out.before.size();
            lastMove = Clock::now();
        } else if (Clock::now() - lastMove > std::chrono::seconds(30)) {
            out.stalled = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    out.losses = acq.SampleLosses();
    CidSignalInfo info;
    if (lastingId != 0 && acq.GetSignalInfo(lastingId, info) == ZQAPI_OK)
        out.lastingState = info.m_State;
    if (lastingId != 0)
        acq.GetResyncs(lastingId, out.startedOver, out.timingFound);
    acq.StopAll();
    return out;
}

class CidOverflow : public CidTestSupport::LongRunRecording {};

// Three overflows in four seconds after the first frame, more than the four losses after which a
// demodulator gives a signal up: the first and last with the current flag clear again by the time
// the reader looks, the second with it still set. Each is reported once, and two frames decode
// after the last.
TEST_F(CidOverflow, EveryOverflowIsReportedAndTheDemodulatorLocksAgainAfterEach)
{
    const std::int64_t second = kBytesPerSecond;
    const Outcome out = Receive(m_Iq,
                                {{10 * second, false}, {12 * second, true}, {14 * second, false}}, 2);
    EXPECT_FALSE(out.stalled) << "the samples stopped coming";
    EXPECT_EQ(out.losses, 3);
    ASSERT_EQ(out.reports.size(), 3u) << "one report per overflow";
    EXPECT_EQ(out.reports[0]->m_Kind, kCidEventSamplesLost);
    EXPECT_EQ(static_cast<const ZqCidSamplesLost&>(*out.reports[0]).m_Losses, 1);
    EXPECT_EQ(out.reports[1]->m_Kind, kCidEventHwFifoOverflow) << "current and latched flag: the device's report";
    EXPECT_EQ(out.reports[2]->m_Kind, kCidEventSamplesLost);
    EXPECT_EQ(static_cast<const ZqCidSamplesLost&>(*out.reports[2]).m_Losses, 3);
    ASSERT_FALSE(out.before.empty()) << "locked before the first overflow";
    ASSERT_GE(out.after.size(), 2u) << "decoding goes on after the last overflow";
    for (const ZqCidDemodNewFrame& f : out.after) {
        EXPECT_EQ(f.m_Frame.m_Valid, 1);
        EXPECT_EQ(f.m_Fields.Identifier(), kLastingId);
        EXPECT_EQ(f.m_Fields.m_Half1Content, 0x5A5A5Au);
        EXPECT_EQ(f.m_Fields.m_Half2Content, 0x123456u);
    }
    EXPECT_EQ(out.lastingState, 2) << "locked at the end";
    EXPECT_EQ(out.startedOver, 3) << "at each gap";
    EXPECT_EQ(out.timingFound, 3) << "the code's timing found again after each";
}

}  // namespace CidOverflowTest
