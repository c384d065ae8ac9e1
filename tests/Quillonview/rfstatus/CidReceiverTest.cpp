/*
 * Drives a CidReceiver from the test thread, between a scripted acquisition and a message sink
 * that stand in for the device library and the program's control thread. Rig wires the three
 * together: Do posts a numbered event and waits for the worker, which calls the acquisition, while
 * the decoder thread polls it for progress, signals and events. Results are read back as recorded
 * calls, as copies of the live state and as messages posted to Sink. Because the receiver's
 * threads run beside the test, the shared lists are locked and late results are awaited with
 * Eventually.
 */
#include "Quillonview/rfstatus/CidReceiver.h"

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/ZqBaseThread.h"
#include "Zqapi/demod/CidFrameDecoder.h"
#include "tests/Zqapi/demod/CidTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CidReceiverTestLocal {

namespace {

using namespace std::chrono_literals;

// Waits for a condition with a generous deadline.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10000ms)
{
    // The steady clock keeps the deadline right when the system time is changed during a run.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(2ms);
    }
    // One last look after the deadline, for a thread that slept past it on a loaded machine; with
    // a limit of zero it is the only look.
    return condition();
}

// The device library's side: every call recorded; results, signals and events set by the test.
class FakeAcquisition : public ICidAcquisition {
public:
    uint32_t AttachDevice(int64_t serial) override { return Call("device " + std::to_string(serial), deviceResult); }
    uint32_t DetachDevice() override { return Call("detach device", 0); }
    uint32_t Attach(int32_t port) override
    {
        // The result is passed by value before it is cleared below, so with failOnce this call
        // still reports the failure and the next attach returns 0.
        const uint32_t r = Call("attach " + std::to_string(port), attachResult);
        if (attachResult != 0 && failOnce)
            attachResult = 0;
        return r;
    }
    uint32_t Detach() override { return Call("detach", 0); }
    uint32_t StartSearch(int64_t hz) override
    {
        // Throws before the call is recorded, so a refused search leaves no "search" entry.
        if (throwOnSearch)
            throw std::runtime_error("search refused");
        return Call("search " + std::to_string(hz), 0);
    }
    uint32_t StopSearch() override { return Call("stop search", 0); }
    uint32_t StartDemod(int32_t id) override { return Call("demod " + std::to_string(id), 0); }
    uint32_t StopDemod(int32_t id) override { return Call("stop demod " + std::to_string(id), 0); }
    // Polling calls such as this one are not recorded: their number depends on timing and would
    // upset the tests that compare the whole call list or its length.
    int32_t Progress() override
    {
        if (throwOnProgress)
            throw std::runtime_error("no progress");
        return 37;
    }
    std::vector<int32_t> Signals() override
    {
        // The test replaces the list while the decoder thread may be reading it, so a copy is
        // returned under the lock.
        std::lock_guard<std::mutex> lock(m_lock);
        return signals;
    }
    // Fills in the same values for each id; the tests recognise a polled signal by the chip rate
    // of 224000.
    void SignalInfo(int32_t, Zqapi::CidSignalInfo& info) override
    {
        info.m_State = 2;
        info.m_FrequencyOffset = 23456.0;
        info.m_ChipRate = 224000;
        info.m_LnbStatus = 0;
        info.m_Snr = 7.25;
        info.m_LinkMargin = 31.25;
    }
    void Spectrum(int32_t, bool& valid, CidSpectrum& spectrum) override
    {
        valid = true;
        spectrum.bins = {1.0f, 2.0f, 3.0f};
    }
    // Hands out one event per call in the order pushed, and null when none is waiting. Tests rely
    // on that order: once a later event has shown its effect, the earlier ones have been taken
    // too.
    std::shared_ptr<Zqapi::ZqCidEvent> TakeEvent() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (events.empty())
            return nullptr;
        auto e = events.front();
        events.erase(events.begin());
        return e;
    }
    void Push(std::shared_ptr<Zqapi::ZqCidEvent> e)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        events.push_back(std::move(e));
    }
    void SetSignals(std::vector<int32_t> ids)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        signals = std::move(ids);
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return calls;
    }
    // Compares whole entries, so "demod 1" is not satisfied by "stop demod 1".
    bool Called(const std::string& call)
    {
        const auto c = Calls();
        return std::find(c.begin(), c.end(), call) != c.end();
    }

    // The two results are plain integers: a test sets them before it posts the start event that
    // makes the worker read them.
    uint32_t deviceResult = 0;
    uint32_t attachResult = 0;
    bool failOnce = false;
    // Atomic, because the receiver's threads are already running when a test sets these two.
    std::atomic<bool> throwOnSearch{false};
    std::atomic<bool> throwOnProgress{false};

private:
    // The one place where calls are written; the result is handed straight through so that each
    // override stays a single expression.
    uint32_t Call(std::string what, uint32_t result)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        calls.push_back(std::move(what));
        return result;
    }
    // Guards the three lists below, which the test and the receiver's threads all touch.
    std::mutex m_lock;
    std::vector<std::string> calls;
    std::vector<int32_t> signals;
    std::vector<std::shared_ptr<Zqapi::ZqCidEvent>> events;
};

// The control thread's place: error lines and the forwarded messages' ids; payloads freed.
class Sink : public IMessageHandler {
public:
    bool Post(uint32_t id, uint64_t, uint64_t lParam) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Messages that are not forwarded carry nothing to free here; only their id is noted.
        if (id != WM_APP_FORWARD) {
            ids.push_back(id);
            return true;
        }
        // The parameter holds a pointer to a heap object that this handler now owns, together with
        // what its inner value points to.
        auto* f = reinterpret_cast<ForwardedNotification*>(lParam);
        ids.push_back(f->innerId);
        using namespace CidMessages;
        const uint64_t v = f->innerValue;
        // The inner id is the only sign of the payload's type. Each case must cast to the type
        // that was allocated, since deleting through a wrong one is undefined.
        switch (f->innerId) {
        case WM_APP_LOG: {
            auto* line = reinterpret_cast<LogRecord*>(v);
            // Converts character by character to char, which is enough for the plain ASCII lines
            // the tests compare.
            lines.push_back(std::string(line->text.begin(), line->text.end()));
            delete line;
            break;
        }
        case kIdentity: delete reinterpret_cast<CidSignalIdentity*>(v); break;
        case kStatistics: delete reinterpret_cast<CidDecodingStats*>(v); break;
        case kFieldStatus: delete reinterpret_cast<CidFieldStatus*>(v); break;
        case kSpectrum: delete reinterpret_cast<CidSpectrum*>(v); break;
        case kSummaries: delete reinterpret_cast<CidSummaryMap*>(v); break;
        case kQuality: delete reinterpret_cast<CidSignalQuality*>(v); break;
        // Here the value is the flag itself and not a pointer, so there is nothing to delete.
        case kRunning: running.push_back(v != 0); break;
        default: break;
        }
        // The wrapper is freed for each inner id, with or without a case above.
        delete f;
        return true;
    }
    int32_t Send(uint32_t, uint64_t, uint64_t) override { return -1; }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return lines;
    }
    std::vector<bool> Running()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return running;
    }

private:
    std::mutex m_lock;
    std::vector<uint32_t> ids;
    std::vector<std::string> lines;
    std::vector<bool> running;
};

// As a signed 32-bit number this would wrap to 2148000000 - 4294967296 = -2146967296, so it shows
// up a narrowing anywhere on its way.
constexpr int64_t kLBandHz = 2'148'000'000;   // above 2^31 Hz

// Member order matters: the receiver is declared last and so destroyed first, while the sink it
// posts to still exists.
struct Rig {
    Rig()
    {
        auto owned = std::make_unique<FakeAcquisition>();
        // The plain pointer is taken before ownership moves into the receiver; it is valid only as
        // long as the receiver lives.
        acq = owned.get();
        receiver = std::make_unique<CidReceiver>(std::move(owned));
        // Sink and port are set before Start, so they are in place when the threads begin.
        receiver->SetSink(&sink);
        receiver->SetPort(2180000123, 2);
        receiver->Start();
    }
    // Posts and waits until the worker has handled it.
    void Do(int32_t kind, int64_t value = -1)
    {
        // Read before posting: taken afterwards, the count might already include this event and
        // the wait would run to its limit.
        const uint64_t before = receiver->HandledCount();
        // The default of -1 means an event without a value, so -1 itself cannot be sent as a value
        // through this helper.
        if (value == -1)
            receiver->PostEvent(std::make_shared<CidWinEvent>(kind));
        else
            receiver->PostEvent(std::make_shared<CidWinEventValue>(kind, value));
        // WorkerEnded is accepted as well, so an event that ends the worker does not hold the test
        // until the deadline. A failed ASSERT here returns from Do only; the calling test goes on.
        ASSERT_TRUE(Eventually([&] { return receiver->HandledCount() > before || receiver->WorkerEnded(); }));
    }
    Sink sink;
    FakeAcquisition* acq = nullptr;
    std::unique_ptr<CidReceiver> receiver;
};

TEST(CidReceiverWorker, IdleTakesOnlyTheFrequencyAndTheStart)
{
    Rig rig;
    for (int32_t kind : {1, 4, 7})
        rig.Do(kind);
    rig.Do(3, 2);
    rig.Do(5, 1);
    // None of the five kinds posted so far may reach the device library from idle.
    EXPECT_TRUE(rig.acq->Calls().empty());
    EXPECT_EQ(rig.receiver->CurrentMode(), CidReceiver::Idle);
    EXPECT_EQ(rig.receiver->LiveState().selected, -1);
    rig.Do(8, kLBandHz);
    EXPECT_EQ(rig.receiver->LiveState().tunerFrequencyHz, kLBandHz) << "kept in 64 bits";
    rig.Do(8, -5);   // refused: no negative frequency reaches the device library
    EXPECT_EQ(rig.receiver->LiveState().tunerFrequencyHz, kLBandHz);
    rig.Do(2);
    // Comparing the whole list fixes the order, device before port before search, and shows that
    // the frequency events made no call of their own.
    EXPECT_EQ(rig.acq->Calls(), (std::vector<std::string>{"device 2180000123", "attach 2", "search 2148000000"}));
    EXPECT_EQ(rig.receiver->CurrentMode(), CidReceiver::Live);
    EXPECT_TRUE(rig.receiver->LiveState().running);
    // Awaited, because a handled event does not tell that its messages have reached the sink.
    EXPECT_TRUE(Eventually([&] { return rig.sink.Running() == std::vector<bool>{true}; }));
}

TEST(CidReceiverWorker, LiveAndHold)
{
    Rig rig;
    rig.Do(8, kLBandHz);
    rig.Do(2);
    rig.acq->SetSignals({1, 2});
    // Live: stop, restart (every demodulator stopped, the signals gone, the frequency kept).
    rig.Do(2);
    EXPECT_TRUE(rig.acq->Called("stop search"));
    EXPECT_FALSE(rig.receiver->LiveState().running);
    // Signals still arrive although the search is stopped. The wait also gives the restart below
    // two known signals whose demodulators it has to stop.
    ASSERT_TRUE(Eventually([&] { return !rig.receiver->LiveState().signalsById.empty(); }));   // the decoder's polls
    rig.Do(2);
    EXPECT_TRUE(rig.acq->Called("stop demod 1"));
    EXPECT_TRUE(rig.acq->Called("stop demod 2"));
    // The search being the last call shows that the demodulators were stopped before it began, and
    // the number that the frequency outlived the restart.
    EXPECT_EQ(rig.acq->Calls().back(), "search 2148000000");
    EXPECT_TRUE(rig.receiver->LiveState().running);
    // Kind 5 demodulates and selects signal 1 whatever the id; 3 selects; 7 stops.
    rig.Do(5, 2);
    EXPECT_TRUE(rig.acq->Called("demod 2"));
    EXPECT_EQ(rig.receiver->LiveState().selected, 1);
    rig.Do(3, 0);
    EXPECT_EQ(rig.receiver->LiveState().selected, 0);
    rig.Do(7);
    EXPECT_FALSE(rig.receiver->LiveState().running);

    // Hold: 2, 5, 7 and 8 do nothing; 3 still selects; 1 goes back to live.
    rig.Do(1);
    EXPECT_EQ(rig.receiver->CurrentMode(), CidReceiver::Hold);
    // Counted after the change to hold, so that whatever the change itself called is not charged
    // to the events that follow.
    const size_t calls = rig.acq->Calls().size();
    rig.Do(2);
    rig.Do(5, 1);
    rig.Do(7);
    rig.Do(8, 1'000'000'000);
    EXPECT_EQ(rig.acq->Calls().size(), calls);
    EXPECT_EQ(rig.receiver->LiveState().tunerFrequencyHz, kLBandHz);
    rig.Do(3, 2);
    EXPECT_EQ(rig.receiver->LiveState().selected, 2);
    rig.Do(1);
    EXPECT_EQ(rig.receiver->CurrentMode(), CidReceiver::Live);
}

// Each case has its own block and Rig, so the threads of one are gone before the next begins.
TEST(CidReceiverWorker, FailedStarts)
{
    {
        // Another holder of the port: the error line, and nothing of ours stays attached, so that
        // the next start is not refused by our own attachment.
        Rig rig;
        // With failOnce the first attach is refused with 4104 and the second succeeds, as if the
        // other holder had let go of the port in between.
        rig.acq->attachResult = 4104;
        rig.acq->failOnce = true;
        rig.Do(2);
        EXPECT_EQ(rig.receiver->CurrentMode(), CidReceiver::Idle);
        EXPECT_TRUE(Eventually([&] {
            const auto l = rig.sink.Lines();
            return l.size() == 1 && l[0] == "ERROR: Cannot start CID receiver because the device port is already in use";
        }));
        EXPECT_TRUE(rig.acq->Called("detach device"));
        // The same receiver must be able to start from idle after the refusal, without being built
        // anew.
        rig.Do(2);
        EXPECT_EQ(rig.receiver->CurrentMode(), CidReceiver::Live);
    }
    {
        // No AVX2: the worker ends and takes no more events.
        Rig rig;
        rig.acq->attachResult = 4380;
        rig.Do(2);
        // Do may return as soon as the event is counted, a moment before the worker is marked as
        // ended.
        EXPECT_TRUE(Eventually([&] { return rig.receiver->WorkerEnded(); }));
        EXPECT_TRUE(Eventually([&] {
            const auto l = rig.sink.Lines();
            return l.size() == 1 &&
                   l[0] == "ERROR: Cannot start CID receiver because the CPU does not support AVX2 instructions";
        }));
        const size_t calls = rig.acq->Calls().size();
        for (int i = 0; i < 1000; ++i)
            rig.receiver->PostEvent(std::make_shared<CidWinEvent>(2));
        // No wait is needed before comparing: the worker has already ended, so nothing is left to
        // handle these events.
        EXPECT_EQ(rig.acq->Calls().size(), calls);
    }
    {
        // An exception on either thread ends that thread with an error line, not the program.
        Rig rig;
        // Progress is polled by the decoder and the search is started by the worker, so the two
        // flags make both threads fail in one run.
        rig.acq->throwOnProgress = true;
        rig.acq->throwOnSearch = true;
        rig.Do(2);
        EXPECT_TRUE(Eventually([&] { return rig.receiver->WorkerEnded(); }));
        EXPECT_TRUE(Eventually([&] {
            const auto l = rig.sink.Lines();
            // Searched for by text and not by position, since the two threads may report in either
            // order.
            return std::find(l.begin(), l.end(), "ERROR: CID receiver: search refused") != l.end() &&
                   std::find(l.begin(), l.end(), "ERROR: CID decoder: no progress") != l.end();
        }));
        const size_t calls = rig.acq->Calls().size();
        rig.receiver->PostEvent(std::make_shared<CidWinEvent>(1));
        EXPECT_EQ(rig.acq->Calls().size(), calls);
    }
}

// Every loss of samples reaches the output bar, the device's overflow report and a loss its flags
// left unreported alike, the latter with the acquisition's count.
TEST(CidReceiverDecoder, EveryLossOfSamplesIsAnErrorLine)
{
    Rig rig;
    rig.Do(8, kLBandHz);
    rig.Do(2);
    const std::pair<std::shared_ptr<Zqapi::ZqCidEvent>, std::string> cases[] = {
        {std::make_shared<Zqapi::ZqCidSamplesLost>(1),
         "ERROR: Hardware overflow detected, samples lost (1 so far); CID decoding starts again on the samples that follow."},
        {std::make_shared<Zqapi::ZqCidHwFifoOverflow>(),
         "ERROR: Hardware overflow detected,its likely that CID decoding will fail."},
        {std::make_shared<Zqapi::ZqCidSamplesLost>(3),
         "ERROR: Hardware overflow detected, samples lost (3 so far); CID decoding starts again on the samples that follow."},
    };
    // Taken as a base so that only lines caused by the events below are counted.
    std::size_t lines = rig.sink.Lines().size();
    for (const auto& [event, text] : cases) {
        SCOPED_TRACE(text);
        rig.acq->Push(event);
        // One event at a time, each awaited as exactly one more line; this ties each text to its
        // event and would show a second loss being swallowed as a repeat.
        ASSERT_TRUE(Eventually([&] { return rig.sink.Lines().size() == lines + 1; }));
        EXPECT_EQ(rig.sink.Lines().back(), text);
        ++lines;
    }
}

TEST(CidReceiverDecoder, SignalsFramesAndStateEventsReachTheLiveState)
{
    Rig rig;
    rig.Do(8, kLBandHz);
    rig.Do(2);
    // Reporting signal 1 is enough to make the receiver demodulate and select it; the test posts
    // no event of kind 5 for that.
    rig.acq->Push(std::make_shared<Zqapi::ZqCidAcqNewSignal>(1, 23456.0));
    rig.acq->Push(std::make_shared<Zqapi::ZqCidAcqNewSignal>(3, 1000.0));   // beyond id 2: ignored
    auto frame = std::make_shared<Zqapi::ZqCidDemodNewFrame>();
    frame->m_SignalId = 2;   // no entry yet: made with default values
    frame->m_Frame.m_Fields.m_Half1Id = 0x7D19FF;
    frame->m_Frame.m_Fields.m_Half2Id = 0xFE0C4A2A;
    frame->m_Frame.m_Fields.m_Half1Type = 1;
    frame->m_Frame.m_Fields.m_Half1Content = 5313;
    frame->m_Frame.m_Fields.m_Half2Type = 2;
    frame->m_Frame.m_Fields.m_Half2Content = 1234u << 3;
    frame->m_Frame.m_Valid = 1;
    rig.acq->Push(frame);
    rig.acq->Push(std::make_shared<Zqapi::ZqCidHwFifoOverflow>());
    // The decoder may take the events over more than one cycle, and the worker selects after it
    // starts the demodulator: wait for all of it.
    ASSERT_TRUE(Eventually([&] {
        // One copy per attempt, so that all parts of the condition look at the same moment. The
        // entry for id 2 may exist before its frame is stored, hence the test for a nonzero
        // identifier.
        const CidAcqState s = rig.receiver->LiveState();
        return rig.acq->Called("demod 1") && s.selected == 1 && s.signalsById.count(2) == 1 && s.signalsById.at(2).guidLow != 0;
    }));
    const CidAcqState state = rig.receiver->LiveState();
    // This absence means something because signal 3 was pushed ahead of the frame that has just
    // been seen: its event has been taken and dropped, and is not merely late.
    EXPECT_EQ(state.signalsById.count(3), 0u);
    ASSERT_EQ(state.signalsById.count(2), 1u);
    EXPECT_EQ(state.signalsById.at(2).guidLow, 0xFE0C4A2Au);
    EXPECT_EQ(state.signalsById.at(2).fieldValues.at(1), 5313u);
    EXPECT_EQ(state.progress, 37);
    EXPECT_EQ(state.selected, 1);
    EXPECT_TRUE(Eventually([&] {
        const auto l = rig.sink.Lines();
        return !l.empty() && l.back() == "ERROR: Hardware overflow detected,its likely that CID decoding will fail.";
    }));

    // Polled signals: frequency = offset + the (L-band) tuner frequency.
    rig.acq->SetSignals({1});
    // The rate can only come from the fake's SignalInfo, so it marks the first poll that has
    // reached the entry.
    ASSERT_TRUE(Eventually([&] { return rig.receiver->LiveState().signalsById.at(1).chippingRate == 224000; }));
    const CidSignalInfo polled = rig.receiver->LiveState().signalsById.at(1);
    // 23456 + 2148000000 = 2148023456 Hz, which a double holds exactly.
    EXPECT_DOUBLE_EQ(polled.frequencyHz, 23456.0 + double(kLBandHz));
    EXPECT_EQ(polled.trackState, 2);
    EXPECT_TRUE(polled.spectrumValid);

    // The search complete: the worker stops it.
    rig.acq->Push(std::make_shared<Zqapi::ZqCidAcqStateUpdate>(2));
    // The stop comes from the decoder's event alone; the test posts nothing to the worker.
    EXPECT_TRUE(Eventually([&] { return !rig.receiver->LiveState().running; }));
}

// All twelve fields of two signals, from their frames as sent through frame decoding, the receiver
// and the report: position, telephone and user data of each. One frame of the maker's signal has
// four errors in the identifier bits of its first half, which the BCH code corrects; the other
// signal sends its first frame once more with nine errors in the identifier bits of its second
// half, which no code corrects: that frame counts as uncorrectable and changes nothing shown.
TEST(CidReceiverDecoder, TheTwelveFieldsOfTwoSignalsFromDecodedFramesReachTheReport)
{
    const std::string python = CidTestSupport::PythonWithNumpy();
    if (python.empty())
        GTEST_SKIP() << "python3 with numpy is not installed";
    struct Expected {
        int32_t id;
        const char* frames;  // ID TYPE1 CONTENT1 TYPE2 CONTENT2 for each of six frames
        std::u16string title, guid, latitude, longitude, telephone, userData;
    };
    // Each frame carries two type and content pairs, so six frames cover types 1 to 11 and 0,
    // twelve in all.
    const Expected signals[] = {
        {1,
         "007D19FFFE0C4A2A 1 0141B0 2 002691 007D19FFFE0C4A2A 3 441632 4 960123 "
         "007D19FFFE0C4A2A 5 D47FFF 6 9BBF97 007D19FFFE0C4A2A 7 6D3AD0 8 75E1B3 "
         "007D19FFFE0C4A2A 9 4EED68 10 2475C4 007D19FFFE0C4A2A 11 820B10 0 000000",
         u" Morvik Digital Video", u" 7D:19:FF:FE:0C:4A:2A", u" 51.47 N", u" 12.34 W", u" 441632960123 ext.47",
         u" Morvik uplink Hub A1\n"},
        {2,
         "00C0FFEE12345678 1 00D3A1 2 01D888 00C0FFEE12345678 3 612555 4 012344 "
         "00C0FFEE12345678 5 FFFFFF 6 A7E726 00C0FFEE12345678 7 ECBE50 8 65C3CB "
         "00C0FFEE12345678 9 A6841C 10 FA61E9 00C0FFEE12345678 11 A77EE0 0 000000",
         u"Signal 2", u" C0:FF:EE:12:34:56:78", u" 33.86 S", u" 151.21 E", u" 612555012344", u" Sydney earth station\n"},
    };
    Rig rig;
    rig.Do(8, kLBandHz);
    rig.Do(2);
    for (const Expected& e : signals) {
        const std::vector<std::string> frames =
            CidTestSupport::JsonStrings(CidTestSupport::RunGenerator(python, std::string("dump ") + e.frames), "frames");
        ASSERT_EQ(frames.size(), 6u);
        std::string bits;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            std::string frame = frames[i];
            // Damages the third frame at bits 22, 25, 29 and 52. The characters '0' and '1' differ
            // only in their lowest bit, so the exclusive or turns one into the other.
            if (e.id == 1 && i == 2)
                for (int k : {0, 3, 7, 30})
                    frame[static_cast<std::size_t>(22 + k)] ^= 1;
            bits += frame;
        }
        // A seventh frame is appended, a copy of the first with bits 133, 135 and so on up to 149
        // flipped, nine in all. It comes last, so a wrongly accepted value would overwrite a good
        // one and be noticed below.
        if (e.id == 2) {
            std::string frame = frames[0];
            for (int k = 0; k < 18; k += 2)
                frame[static_cast<std::size_t>(133 + k)] ^= 1;
            bits += frame;
        }
        bits += std::string(21, '0');  // the sync window holds the last 21 bits back
        Zqapi::ZqCidEventQueue queue;
        // Each signal gets its own decoder and queue, filled on the test thread, so the bits of
        // the two signals do not mix.
        Zqapi::CidFrameDecoder decoder(e.id, &queue);
        int state = Zqapi::CidFrameDecoder::kSearchingSync;
        // The decoder's state is kept by the caller: each call takes the state the last one
        // returned.
        for (char c : bits)
            state = decoder.PushBit(c - '0', state);
        // Pushed ahead of the signal's frames, so the receiver learns of the signal first.
        rig.acq->Push(std::make_shared<Zqapi::ZqCidAcqNewSignal>(e.id, 1000.0 * e.id));
        while (!queue.IsEmpty()) {
            rig.acq->Push(queue.Front());
            queue.Pop();
        }
    }
    ASSERT_TRUE(Eventually([&] {
        const CidAcqState s = rig.receiver->LiveState();
        for (const Expected& e : signals)
            if (s.signalsById.count(e.id) == 0 || s.signalsById.at(e.id).subFrameCount != (e.id == 1 ? 6 : 7))
                return false;
        return true;
    }));
    for (const Expected& e : signals) {
        SCOPED_TRACE(e.id);
        // A copy, so that selecting a signal further down changes only what the report is built
        // from and not the running receiver.
        CidAcqState state = rig.receiver->LiveState();
        const CidSignalInfo& signal = state.signalsById.at(e.id);
        for (int32_t field = 0; field < 12; ++field)
            EXPECT_TRUE(signal.fieldStates.at(field) == 1 || signal.fieldStates.at(field) == 2) << field;
        EXPECT_EQ(signal.uncorrectableFrames, e.id == 1 ? 0 : 1);
        // Signal 1 counts its four corrected bits. Signal 2 has no corrected bits and counts 61
        // for its one rejected frame.
        EXPECT_EQ(signal.preFecBitErrors, e.id == 1 ? 4 : 61);
        state.selected = e.id;
        CidReport report;
        BuildCidReport(report, state);
        EXPECT_EQ(report.identity.friendlyName, e.title);
        EXPECT_EQ(report.identity.guid, e.guid);
        EXPECT_EQ(report.identity.latitude, e.latitude);
        EXPECT_EQ(report.identity.longitude, e.longitude);
        EXPECT_EQ(report.identity.telephone, e.telephone);
        EXPECT_EQ(report.identity.userData, e.userData);
    }
}

TEST(CidReceiverLife, DestructionInEveryStateEndsPromptly)
{
    // Times the destruction alone: the preparation, with its waits for the worker, is over before
    // the clock starts.
    const auto timed = [](const std::function<void(Rig&)>& prepare) {
        auto rig = std::make_unique<Rig>();
        prepare(*rig);
        const auto start = std::chrono::steady_clock::now();
        rig.reset();
        return std::chrono::steady_clock::now() - start;
    };
    // Generous bounds: a hang would take for ever, a loaded machine some hundred milliseconds.
    EXPECT_LT(timed([](Rig&) {}), 5s) << "worker waiting, idle";
    // The worker and the polling decoder both have to be stopped here, with a search still
    // running.
    EXPECT_LT(timed([](Rig& r) { r.Do(2); }), 5s) << "live, decoder polling";
    EXPECT_LT(timed([](Rig& r) { r.Do(2); r.Do(1); }), 5s) << "hold";
    // The destructor must also cope with a worker that has left its loop by itself and takes no
    // further events.
    EXPECT_LT(timed([](Rig& r) {
                  r.acq->attachResult = 4380;
                  r.Do(2);
              }),
              5s)
        << "after the worker ended";
    {
        // Not even started: the destructor still detaches and publishes once.
        auto owned = std::make_unique<FakeAcquisition>();
        FakeAcquisition* acq = owned.get();
        // Declared outside the inner block, so the sink is still there for what the receiver's
        // destructor posts.
        Sink sink;
        {
            CidReceiver receiver(std::move(owned));
            receiver.SetSink(&sink);
            (void)acq;
        }
        // Destroying a receiver that was not started is no failure, so no error line may appear.
        EXPECT_TRUE(sink.Lines().empty());
    }
}

}  // namespace

}  // namespace CidReceiverTestLocal
