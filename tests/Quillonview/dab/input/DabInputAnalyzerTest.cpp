#include "DabInputTestSupport.h"

#include "Quillonview/dab/DabTrees.h"
#include "Quillonview/dab/FicDefinition.h"
#include "Quillonview/dab/input/DabInputAnalyzer.h"
#include "Quillonview/inputs/AppMessages.h"
#include "tests/FileBytes.h"
#include "tools/dabgen/DabFixtureBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace DabInputAnalyzerTest {

using DabInputTest::Posted;
using DabInputTest::Recorder;

const Dab::FicDefinition& Definition()
{
    Dab::FicDefinition::Instance().Load();
    return Dab::FicDefinition::Instance();
}

// B (0x5002, sub-channel 3) is signalled before A (0x5001, sub-channel 1); the model keeps its
// services in SId order.
DabGen::EnsembleSpec TwoServices(const std::string& labelA = "A")
{
    DabGen::EnsembleSpec e;
    e.eid = 0x5FFE;
    e.ecc = 0xE1;
    e.label = "Qv Pair";
    e.subChannels = {{3, 0, 72, true, 0, 2, 0, 96}, {1, 72, 48, true, 0, 2, 0, 64}};
    e.services = {{0x5002, "B", 3, 63}, {0x5001, labelA, 1, 63}};
    return e;
}

struct Fixture {
    Recorder control;
    std::int64_t now = 0;
    Dab::DabInputAnalyzer analyzer{&control, Definition(), [this] { return now; }};

    void Frames(const DabGen::EnsembleSpec& spec, int count)
    {
        for (int f = 0; f < count; ++f) {
            for (const auto& fib : DabGen::EnsembleFibs(spec, f))
                analyzer.OnFibs(fib.data(), 30);
            now += 240'000;
        }
    }
    void Snapshot() { analyzer.Post(WM_APP_SNAPSHOT_REQUEST, 0, reinterpret_cast<uintptr_t>(new SnapshotRequest)); }
    // What was posted apart from the snapshots' trees; those are kept as text, and each must be
    // the last post of its snapshot.
    std::vector<Posted> Take()
    {
        std::vector<Posted> all = control.Take();
        std::vector<Posted> rest;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].id != Dab::kDabTreesMessage) {
                rest.push_back(all[i]);
                continue;
            }
            EXPECT_EQ(i + 1, all.size()) << "the trees come last";
            auto* trees = reinterpret_cast<Dab::DabTreesMsg*>(static_cast<uintptr_t>(all[i].lParam));
            ++treePosts;
            ficText = trees->fic ? Dab::TreeText(*trees->fic) : "";
            ensembleText = trees->ensemble ? Dab::TreeText(*trees->ensemble) : "";
            DabInputTest::Free(all[i]);
        }
        return rest;
    }
    int treePosts = 0;
    std::string ficText, ensembleText;
};

const Dab::DabServiceListMsg& List(const Posted& p)
{
    return *reinterpret_cast<const Dab::DabServiceListMsg*>(static_cast<uintptr_t>(p.lParam));
}

struct Freed {
    std::vector<Posted> posted;
    ~Freed()
    {
        for (const Posted& p : posted)
            DabInputTest::Free(p);
    }
};

TEST(DabInputAnalyzer, ListSelectAndOpen)
{
    Fixture f;
    f.Frames(TwoServices(), 40);
    f.Snapshot();
    Freed first{f.Take()};
    ASSERT_EQ(first.posted.size(), 3u);
    // The list, sorted by name.
    ASSERT_EQ(first.posted[0].id, Dab::kDabServiceListMessage);
    const auto& list = List(first.posted[0]);
    EXPECT_TRUE(list.entriesPresent);
    EXPECT_FALSE(list.selectionPresent);
    const std::vector<Dab::DabServiceEntry> expected = {{"A", 0x5001, 1}, {"B", 0x5002, 3}};
    EXPECT_EQ(list.entries, expected);
    // The first service of the model's own order is selected and its sub-channel opened.
    ASSERT_EQ(first.posted[1].id, Dab::kDabServiceListMessage);
    EXPECT_TRUE(List(first.posted[1]).selectionPresent);
    EXPECT_FALSE(List(first.posted[1]).entriesPresent);
    EXPECT_EQ(List(first.posted[1]).selected, (Dab::DabServiceEntry{"A", 0x5001, 1}));
    EXPECT_TRUE(List(first.posted[1]).audioOn);
    EXPECT_EQ(first.posted[2].id, Dab::kDabSubChannelMessage);
    EXPECT_EQ(first.posted[2].wParam, 1u);
    EXPECT_EQ(first.posted[2].lParam, 1u);
    EXPECT_EQ(f.analyzer.SelectionState(), 2);
    EXPECT_EQ(f.analyzer.DecodedSlot(), 1);
    EXPECT_TRUE(f.analyzer.Slot(1).audioOutput);
    EXPECT_EQ(f.analyzer.Slot(1).SuperFrameSize(), 880u);
    EXPECT_EQ(f.analyzer.Slot(1).Organisation().startAddress, 72);

    // Each snapshot hands over both trees of the model it built.
    EXPECT_EQ(f.treePosts, 1);
    EXPECT_EQ(f.ensembleText.rfind("DAB+ Ensemble  Qv Pair", 0), 0u) << f.ensembleText;
    EXPECT_LT(f.ensembleText.find("\n    A  "), f.ensembleText.find("\n    B  ")) << f.ensembleText;
    EXPECT_EQ(f.ficText.rfind("Fast Information Channel  Qv Pair", 0), 0u) << f.ficText;
    EXPECT_NE(f.ficText.find("FIG 0/2  "), std::string::npos);

    // Nothing changed: nothing posted but the trees.
    f.Frames(TwoServices(), 5);
    f.Snapshot();
    Freed second{f.Take()};
    EXPECT_TRUE(second.posted.empty());
    EXPECT_EQ(f.treePosts, 2);

    // The same service again: nothing. Another: the old sub-channel closes, then the new opens.
    f.analyzer.Post(Dab::kDabSelectServiceMessage, 0, reinterpret_cast<uintptr_t>(new Dab::DabServiceEntry{"A", 0x5001, 1}));
    EXPECT_TRUE(f.Take().empty());
    f.analyzer.Post(Dab::kDabSelectServiceMessage, 0, reinterpret_cast<uintptr_t>(new Dab::DabServiceEntry{"B", 0x5002, 3}));
    Freed switched{f.Take()};
    ASSERT_EQ(switched.posted.size(), 2u);
    EXPECT_EQ(switched.posted[0].id, Dab::kDabSubChannelMessage);
    EXPECT_EQ(switched.posted[0].wParam, 0u);
    EXPECT_EQ(switched.posted[0].lParam, 1u);
    EXPECT_EQ(switched.posted[1].wParam, 1u);
    EXPECT_EQ(switched.posted[1].lParam, 3u);
    EXPECT_FALSE(f.analyzer.Slot(1).audioOutput);
    EXPECT_TRUE(f.analyzer.Slot(3).audioOutput);
    EXPECT_EQ(f.analyzer.Slot(3).SuperFrameSize(), 1320u);

    // Audio off stops the decoded slot's output at once; on again restores it.
    f.analyzer.Post(Dab::kDabAudioOnMessage, 0, reinterpret_cast<uintptr_t>(new bool(false)));
    EXPECT_FALSE(f.analyzer.Slot(3).audioOutput);
    EXPECT_FALSE(f.analyzer.AudioOn());
    f.analyzer.Post(Dab::kDabAudioOnMessage, 0, reinterpret_cast<uintptr_t>(new bool(true)));
    EXPECT_TRUE(f.analyzer.Slot(3).audioOutput);

    // Another ensemble: the decoded sub-channel closes and nothing is selected until a snapshot.
    DabGen::EnsembleSpec other = TwoServices();
    other.eid = 0x5FFD;
    f.Frames(other, 1);
    Freed reset{f.Take()};
    ASSERT_EQ(reset.posted.size(), 1u);
    EXPECT_EQ(reset.posted[0].id, Dab::kDabSubChannelMessage);
    EXPECT_EQ(reset.posted[0].wParam, 0u);
    EXPECT_EQ(reset.posted[0].lParam, 3u);
    EXPECT_EQ(f.analyzer.SelectionState(), 0);
    EXPECT_FALSE(f.analyzer.DecodedSlot());
    EXPECT_FALSE(f.analyzer.AudioOn());
    EXPECT_FALSE(f.analyzer.Slot(3).audioOutput);
}

TEST(DabInputAnalyzer, ASelectionWaitsForItsSubChannelUntilAnotherReplacesIt)
{
    // Only the service's FIGs so far: it is selected by message but cannot decode (no FIG 0/1).
    Fixture f;
    DabGen::EnsembleSpec spec = TwoServices();
    f.Frames(spec, 40);
    f.Snapshot();
    Freed ignored{f.Take()};
    // From state 2, select a service whose sub-channel the model does not know: pending.
    f.analyzer.Post(Dab::kDabSelectServiceMessage, 0, reinterpret_cast<uintptr_t>(new Dab::DabServiceEntry{"X", 0x5009, 9}));
    Freed closed{f.Take()};
    ASSERT_EQ(closed.posted.size(), 1u);
    EXPECT_EQ(closed.posted[0].wParam, 0u);
    EXPECT_EQ(f.analyzer.SelectionState(), 1);
    // The same choice again changes nothing.
    f.analyzer.Post(Dab::kDabSelectServiceMessage, 0, reinterpret_cast<uintptr_t>(new Dab::DabServiceEntry{"X", 0x5009, 9}));
    EXPECT_TRUE(f.Take().empty());
    EXPECT_EQ(f.analyzer.SelectionState(), 1);
    // Another choice replaces the pending one: B decodes at once, and nothing is closed twice.
    f.analyzer.Post(Dab::kDabSelectServiceMessage, 0, reinterpret_cast<uintptr_t>(new Dab::DabServiceEntry{"B", 0x5002, 3}));
    Freed opened{f.Take()};
    ASSERT_EQ(opened.posted.size(), 1u);
    EXPECT_EQ(opened.posted[0].id, Dab::kDabSubChannelMessage);
    EXPECT_EQ(opened.posted[0].wParam, 1u);
    EXPECT_EQ(opened.posted[0].lParam, 3u);
    EXPECT_EQ(f.analyzer.SelectionState(), 2);
    EXPECT_EQ(f.analyzer.Selection(), (Dab::DabServiceEntry{"B", 0x5002, 3}));
    EXPECT_EQ(f.analyzer.DecodedSlot(), 3);
}

TEST(DabInputAnalyzer, AnUnlabelledFirstServiceIsNotSelected)
{
    // The first service's label never comes: listed under its SId, and no service is selected.
    Fixture f;
    f.Frames(TwoServices(""), 40);
    f.Snapshot();
    Freed posted{f.Take()};
    ASSERT_EQ(posted.posted.size(), 1u);
    const std::vector<Dab::DabServiceEntry> expected = {{"0x5001", 0x5001, 1}, {"B", 0x5002, 3}};
    EXPECT_EQ(List(posted.posted[0]).entries, expected);
    EXPECT_EQ(f.analyzer.SelectionState(), 0);
    EXPECT_FALSE(f.analyzer.DecodedSlot());
}

using Bytes = std::vector<std::uint8_t>;

// The sound device's queue as a sink: what was queued and not yet played (nothing is played
// here), how often sound was queued and cleared. Calls come from any thread. A sink may take a
// while before its sound is in the queue (a conversion): `converting` stands for it.
class PlaybackQueue : public Dab::PcmSink {
public:
    std::chrono::microseconds converting{0};

    void OpenAudio(std::int32_t, std::int32_t, std::int32_t) override {}
    void QueueAudio(const std::uint8_t* data, std::size_t length) override
    {
        if (converting.count() > 0)
            std::this_thread::sleep_for(converting);
        std::lock_guard lock(m_mutex);
        m_pending.insert(m_pending.end(), data, data + length);
        ++m_queues;
    }
    void ClearAudio() override
    {
        std::lock_guard lock(m_mutex);
        m_pending.clear();
        ++m_clears;
    }
    Bytes Pending() const
    {
        std::lock_guard lock(m_mutex);
        return m_pending;
    }
    int Queues() const
    {
        std::lock_guard lock(m_mutex);
        return m_queues;
    }
    int Clears() const
    {
        std::lock_guard lock(m_mutex);
        return m_clears;
    }

private:
    mutable std::mutex m_mutex;
    Bytes m_pending;
    int m_queues = 0;
    int m_clears = 0;
};

// The DAB+ super frames of a service of the shared recording, as the multiplexer took them in:
// each block of 120 x n bytes (n = bit rate / 8) is the frame's 110 x n bytes and its parity.
std::vector<Bytes> SuperFrames(const std::string& name, int bitRate)
{
    const Bytes all = QvTest::ReadFileBytes<Bytes>(std::string(QV_SHARED_TESTDATA) + "/dab/" + name);
    const std::size_t n = static_cast<std::size_t>(bitRate / 8);
    std::vector<Bytes> frames;
    for (std::size_t at = 0; at + 120 * n <= all.size(); at += 120 * n)
        frames.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                            all.begin() + static_cast<std::ptrdiff_t>(at + 110 * n));
    return frames;
}

// The sound of frames [0, count) decoded by a slot of their own, set up as the analyzer sets up
// a DAB+ sub-channel of that bit rate.
Bytes Decoded(const std::vector<Bytes>& frames, std::size_t count, int bitRate)
{
    Dab::Component component;
    component.transport = Dab::AudioTransport{63, {}};
    Dab::SubChannel sub;
    sub.audio = true;
    sub.bitRate = bitRate;
    sub.components = {&component};
    PlaybackQueue out;
    Dab::DabAudioSlot slot;
    slot.Setup(sub, &out);
    slot.audioOutput = true;
    for (std::size_t i = 0; i < count; ++i)
        slot.OnData(frames[i].data(), frames[i].size());
    return out.Pending();
}

// A services' pair whose A (sub-channel 1, 64 kbit/s) carries the recording's HE-AAC service and
// B (sub-channel 3, 96 kbit/s) its AAC-LC one: both decode to 48 kHz stereo, so the output is
// not opened anew when one follows the other.
struct Playing : Fixture {
    PlaybackQueue out;
    std::vector<Bytes> alpha = SuperFrames("svc1_64k_heaac.dabp", 64);
    std::vector<Bytes> beta = SuperFrames("svc2_96k_aaclc.dabp", 96);

    // A plays, with `frames` of its super frames queued and not yet played.
    void PlayA(std::size_t frames)
    {
        analyzer.SetAudioOutput(&out);
        Frames(TwoServices(), 40);
        Snapshot();
        Freed posted{Take()};
        ASSERT_EQ(analyzer.DecodedSlot(), 1);
        for (std::size_t i = 0; i < frames; ++i)
            analyzer.OnSubChannelData(1, alpha[i].data(), alpha[i].size());
        ASSERT_EQ(analyzer.Slot(1).DroppedSuperFrames(), 0u);
        ASSERT_FALSE(out.Pending().empty());
    }
    void Select(const Dab::DabServiceEntry& entry)
    {
        analyzer.Post(Dab::kDabSelectServiceMessage, 0, reinterpret_cast<uintptr_t>(new Dab::DabServiceEntry(entry)));
    }
};

bool HaveRecording()
{
    return !SuperFrames("svc1_64k_heaac.dabp", 64).empty() && !SuperFrames("svc2_96k_aaclc.dabp", 96).empty();
}

// Whatever stops the decoded service's sound also drops what the output still holds of it, and
// the old sub-channel's blocks still on their way are decoded without reaching the output.
TEST(DabServiceSwitch, TheSoundLeftIsNotHeardAfterwards)
{
    if (!HaveRecording())
        GTEST_SKIP() << "the shared DAB recording is absent";
    DabGen::EnsembleSpec otherEnsemble = TwoServices();
    otherEnsemble.eid = 0x5FFD;
    struct Case {
        const char* what;
        std::function<void(Playing&)> stop;
    };
    const std::vector<Case> cases = {
        {"another service", [](Playing& p) { p.Select({"B", 0x5002, 3}); }},
        {"a service whose sub-channel is not known yet", [](Playing& p) { p.Select({"X", 0x5009, 9}); }},
        {"audio off",
         [](Playing& p) { p.analyzer.Post(Dab::kDabAudioOnMessage, 0, reinterpret_cast<uintptr_t>(new bool(false))); }},
        {"another ensemble", [&](Playing& p) { p.Frames(otherEnsemble, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Playing p;
        ASSERT_NO_FATAL_FAILURE(p.PlayA(10));
        c.stop(p);
        Freed posted{p.Take()};
        EXPECT_TRUE(p.out.Pending().empty()) << "the sound queued before still plays";
        EXPECT_GE(p.out.Clears(), 1);
        const int queued = p.out.Queues();
        const std::uint64_t decoded = p.analyzer.Slot(1).DecodedFrames();
        for (std::size_t i = 10; i < 13; ++i)
            p.analyzer.OnSubChannelData(1, p.alpha[i].data(), p.alpha[i].size());
        EXPECT_GT(p.analyzer.Slot(1).DecodedFrames(), decoded);
        EXPECT_EQ(p.out.Queues(), queued);
        EXPECT_TRUE(p.out.Pending().empty());
    }
}

// After a switch the output holds the chosen service's sound and nothing else: exactly what its
// frames decode to, with the old sub-channel's last blocks arriving in between.
TEST(DabServiceSwitch, AfterTheSwitchOnlyTheChosenServicePlays)
{
    if (!HaveRecording())
        GTEST_SKIP() << "the shared DAB recording is absent";
    Playing p;
    ASSERT_NO_FATAL_FAILURE(p.PlayA(20));
    p.Select({"B", 0x5002, 3});
    Freed posted{p.Take()};
    for (std::size_t i = 0; i < 10; ++i) {
        p.analyzer.OnSubChannelData(1, p.alpha[20 + i].data(), p.alpha[20 + i].size());
        p.analyzer.OnSubChannelData(3, p.beta[i].data(), p.beta[i].size());
    }
    ASSERT_EQ(p.analyzer.Slot(3).DroppedSuperFrames(), 0u);
    const Bytes want = Decoded(p.beta, 10, 96);
    ASSERT_FALSE(want.empty());
    const Bytes got = p.out.Pending();
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the output holds other sound than the chosen service's";
    // Back to A: again only what follows the switch.
    p.Select({"A", 0x5001, 1});
    Freed back{p.Take()};
    EXPECT_TRUE(p.out.Pending().empty());
}

// The delivery thread goes on decoding the old sub-channel while the control thread switches
// (its close is on its way to the reader): once the switch has returned, none of its sound is
// queued any more, not even a unit that was on its way into the output as the flag changed.
TEST(DabServiceSwitch, ASwitchDuringDecodingLeavesNothingOfTheOldService)
{
    if (!HaveRecording())
        GTEST_SKIP() << "the shared DAB recording is absent";
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Playing p;
        ASSERT_NO_FATAL_FAILURE(p.PlayA(2));
        p.out.converting = std::chrono::microseconds(300);
        std::atomic<bool> running{true};
        std::atomic<std::size_t> delivered{0};
        std::thread delivery([&] {
            for (std::size_t i = 2; running; ++i) {
                const Bytes& frame = p.alpha[i % p.alpha.size()];
                p.analyzer.OnSubChannelData(1, frame.data(), frame.size());
                ++delivered;
                // A receiver delivers a super frame every 120 ms; a block a millisecond keeps
                // the slot busy most of the time without starving the control thread.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // Switch in the middle of the delivery, at a different point of a block's decoding each
        // round (a block takes a few milliseconds).
        const std::size_t from = delivered;
        while (delivered < from + 2)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(250 * (round % 12)));
        p.Select({"B", 0x5002, 3});
        const int queued = p.out.Queues();
        const std::size_t after = delivered;
        const bool more = DabInputTest::Eventually([&] { return delivered >= after + 5; }, std::chrono::seconds(30));
        running = false;
        delivery.join();
        Freed posted{p.Take()};
        ASSERT_TRUE(more);
        EXPECT_EQ(p.out.Queues(), queued) << "the old service's sound was queued after the switch";
        EXPECT_TRUE(p.out.Pending().empty());
    }
}

}  // namespace DabInputAnalyzerTest
