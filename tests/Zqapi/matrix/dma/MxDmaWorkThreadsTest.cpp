// The DMA, decode and encode threads under their stages: each runs its own share of a frame's
// actions after their prerequisites (which may run on another thread), the stage reports once
// per frame when the last thread is done, failures mark the frame, a disabled row or a frame not
// to decode is passed over, and a job handed just before a stop still completes at the stage.

#include <gtest/gtest.h>

#include "Zqapi/matrix/dma/MxDmaPlanActions.h"
#include "Zqapi/matrix/dma/MxDmaThreads.h"
#include "Zqapi/os/Xp.h"
#include "tests/Zqapi/matrix/actions/ActionTestFrames.h"
#include "tests/Zqapi/matrix/dma/DmaStageFakes.h"

#include <chrono>
#include <future>
#include <thread>

namespace MxDmaWorkThreadsTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using namespace DmaStageFakes;
using ActionTestFrames::TestCollection;
using ActionTestFrames::TestFrame;

constexpr std::int32_t k1080i50 = 67;

// What happened, in order, across threads.
struct Journal {
    std::mutex m_Lock;
    std::vector<std::string> m_Events;
    void Add(const std::string& e)
    {
        std::lock_guard<std::mutex> g(m_Lock);
        m_Events.push_back(e);
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> g(m_Lock);
        return m_Events;
    }
    std::ptrdiff_t IndexOf(const std::string& e)
    {
        const std::vector<std::string> v = Events();
        const auto it = std::find(v.begin(), v.end(), e);
        return it == v.end() ? -1 : it - v.begin();
    }
};

// An action that records its run (with the ok it was given) and stores a chosen result; it may
// hold its thread until released, or take a while.
class StepAction : public MxAction {
public:
    StepAction(Journal& j, std::string name, ZQAPI_RESULT result = ZQAPI_OK, int delayMs = 0)
        : MxAction(kTf), m_Journal(j), m_Name(std::move(name)), m_Out(result), m_DelayMs(delayMs)
    {
    }
    ZQAPI_RESULT Execute(IMxFrame&, bool ok) override
    {
        m_Entered.store(true, std::memory_order_release);
        if (m_Hold.valid())
            m_Hold.wait();
        if (m_DelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_DelayMs));
        m_Journal.Add(m_Name + (ok ? "" : " !ok"));
        return Finish(ok ? m_Out : ZQAPI_E_INTERNAL);
    }
    Journal& m_Journal;
    std::string m_Name;
    ZQAPI_RESULT m_Out;
    int m_DelayMs;
    std::shared_future<void> m_Hold;
    std::atomic<bool> m_Entered{false};
};

class ListData : public MxDecData, public MxThreadActionLists {
public:
    explicit ListData(IMxFrame* f) : MxDecData(f) {}
    void ResetForPeriod() override {}
    ZQAPI_RESULT Init(IMxFrame&, MxRowConfig&) override { return ZQAPI_OK; }
};
class EncListData : public MxEncData, public MxThreadActionLists {
public:
    explicit EncListData(IMxFrame* f) : MxEncData(f) {}
    void ResetForPeriod() override {}
    ZQAPI_RESULT Init(IMxFrame&, MxRowConfig&) override { return ZQAPI_OK; }
};

// A channel whose video transfers are recorded with the buffer index they name.
class TransferChannel : public FakeChannel {
public:
    TransferChannel(Journal& j, std::string name, bool output) : FakeChannel(output, 2172), m_Journal(j), m_Name(name)
    {
    }
    ZQAPI_RESULT ReadVideo(ZqFrameBufTrParsVideo& tr, std::int32_t) override { return Record(tr); }
    ZQAPI_RESULT WriteVideo(ZqFrameBufTrParsVideo& tr, std::int32_t) override { return Record(tr); }
    ZQAPI_RESULT GetDmaStats(std::int64_t v[3]) override
    {
        v[0] = 250;
        v[1] = v[2] = 0;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT Record(ZqFrameBufTrParsVideo& tr)
    {
        m_Journal.Add(m_Name + " line " + std::to_string(tr.m_StartLine) + " buf " + std::to_string(tr.m_Frame));
        return m_Result;
    }
    Journal& m_Journal;
    std::string m_Name;
    ZQAPI_RESULT m_Result = ZQAPI_OK;
};

// A process whose work threads are the real ones (interrupt threads stay recording stand-ins).
class WorkHost : public FakeHost {
public:
    std::unique_ptr<MxDmaWorker> CreateDmaThread(MxDmaProcess& s, HdChannel& c, std::int32_t i, MxProfile& p) override
    {
        m_DmaProfiles.push_back(&p);
        return MxNewDmaThread(*this, s, c, i, &p);
    }
    std::unique_ptr<MxDmaWorker> CreateInpDecodeThread(MxPreProcess& s, std::int32_t i) override
    {
        return MxNewInpDecodeThread(*this, s, i);
    }
    std::unique_ptr<MxDmaWorker> CreateOutpEncodeThread(MxEncoder& e, std::int32_t i) override
    {
        return MxNewOutpEncodeThread(*this, e, i);
    }
    // Waits until `n` messages of the type came (or 5 s passed); their number.
    std::size_t WaitFor(std::int32_t type, std::size_t n)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            std::size_t count = 0;
            for (const MxCtrlMessage& m : Messages())
                count += m.m_Type == type ? 1 : 0;
            if (count >= n || std::chrono::steady_clock::now() > until)
                return count;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::size_t CountOf(std::int32_t type)
    {
        std::size_t count = 0;
        for (const MxCtrlMessage& m : Messages())
            count += m.m_Type == type ? 1 : 0;
        return count;
    }
};

class WorkThreads : public ::testing::Test {
protected:
    WorkThreads() : m_Frame(m_Collection, k1080i50)
    {
        ZqMxRowConfig c;
        c.m_Enable = true;
        m_Row = new MxRowConfig(c);
        m_Frame.m_RowConfig = m_Row;
    }
    ~WorkThreads() override
    {
        m_Frame.m_DecData = nullptr;
        m_Frame.m_EncData = nullptr;
        m_Frame.m_RowConfig = nullptr;
        m_Row->Release();
    }
    // A video transfer of one line for a channel, its buffer memory from the frame.
    MxActionDma* VideoDma(HdChannel& channel, std::int32_t channelIndex, std::int32_t line)
    {
        MxVideoDmaSpec spec;
        spec.m_ChannelIndex = channelIndex;
        spec.m_FirstLine = line;
        spec.m_NumLines = 1;
        MxActionDma* a = MxNewVideoDma(&channel, MxVidStdPropsSdi(ZqVideoStandard{k1080i50, 0}, -1), spec);
        EXPECT_NE(a, nullptr);
        return a;
    }
    StepAction* Step(const std::string& name, ZQAPI_RESULT result = ZQAPI_OK, int delayMs = 0)
    {
        m_Steps.push_back(new StepAction(m_Journal, name, result, delayMs));
        return m_Steps.back();
    }
    std::int32_t Status() { return std::atomic_ref<std::int32_t>(m_Frame.m_Status).load(); }

    Journal m_Journal;
    WorkHost m_Host;
    TestCollection m_Collection;
    TestFrame m_Frame;
    MxRowConfig* m_Row;
    std::vector<StepAction*> m_Steps;
    struct ReleaseAll {
        std::vector<StepAction*>* v;
        ~ReleaseAll()
        {
            for (StepAction* a : *v)
                a->Release();
        }
    } m_ReleaseSteps{&m_Steps};
};

// ---- DMA threads ----

class DmaThreadStage : public WorkThreads {
protected:
    void SetUp() override
    {
        m_Input.Bind(&m_Host, 3);
        for (int i = 0; i < 2; ++i) {
            auto c = std::make_unique<TransferChannel>(m_Journal, "ch" + std::to_string(i), false);
            m_Channels[i] = c.get();
            m_Input.Adopt(std::move(c));
        }
        ASSERT_EQ(m_Input.StartThreads(1, 0), ZQAPI_OK);
    }
    void TearDown() override { m_Input.StopThreads(); }

    class Input : public OnFakes<MxPreProcess> {
    public:
        void Adopt(std::unique_ptr<HdChannel> c) { m_Channels.push_back(std::move(c)); }
    };
    Input m_Input;
    TransferChannel* m_Channels[2] = {};
};

TEST_F(DmaThreadStage, EachChannelRunsItsTransfersInOrderAfterTheirPrerequisites)
{
    auto* data = new MxDmaData(&m_Frame);
    MxActionDma* a = VideoDma(*m_Channels[0], 0, 21);
    MxActionDma* b = VideoDma(*m_Channels[1], 1, 22);
    MxActionDma* c = VideoDma(*m_Channels[0], 0, 23);
    // Channel 1's transfer waits for a step that another thread finishes late.
    StepAction* late = Step("late step", ZQAPI_OK, 60);
    b->m_Prerequisites.push_back(late);
    data->m_Actions = {a, b, c};
    ASSERT_EQ(data->AllocateBuffers(), ZQAPI_OK);

    m_Input.StartDma(5, data);
    std::thread other([&] { late->Execute(m_Frame, true); });
    ASSERT_EQ(m_Host.WaitFor(kMxCtrlInpDmaDone, 1), 1u);
    other.join();

    // Channel 0 did not wait for channel 1's prerequisite; channel 1 did, and every transfer
    // named the on-board buffer the job was handed with.
    EXPECT_LT(m_Journal.IndexOf("ch0 line 21 buf 5"), m_Journal.IndexOf("ch0 line 23 buf 5"));
    EXPECT_LT(m_Journal.IndexOf("late step"), m_Journal.IndexOf("ch1 line 22 buf 5"));
    EXPECT_GE(m_Journal.IndexOf("ch1 line 22 buf 5"), 0);
    EXPECT_EQ(m_Journal.Events().size(), 4u);
    const std::vector<MxCtrlMessage> done = m_Host.Messages();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].m_Index, 3);
    EXPECT_EQ(Status(), 0);
    EXPECT_EQ(a->m_Result, ZQAPI_OK);
    // Each channel's profile took the durations its channel reported: 2 x 250 us and 250 us.
    ASSERT_EQ(m_Host.m_DmaProfiles.size(), 2u);
    const auto total = [](const MxProfile* p) { return p->m_WarmUpTotal.m_Sum + p->m_Total.m_Sum; };
    EXPECT_EQ(total(m_Host.m_DmaProfiles[0]), 500u);
    EXPECT_EQ(total(m_Host.m_DmaProfiles[1]), 250u);
    data->Release();
}

TEST_F(DmaThreadStage, AFailedTransferOrPrerequisiteMarksTheFrameAndStillReports)
{
    struct Case {
        const char* name;
        bool failChannel;
        bool failPrerequisite;
    };
    for (const Case& k : {Case{"channel", true, false}, Case{"prerequisite", false, true}}) {
        SCOPED_TRACE(k.name);
        m_Journal.m_Events.clear();
        m_Frame.m_Status = 0;
        m_Channels[1]->m_Result = k.failChannel ? ZQAPI_E_DEVICE : ZQAPI_OK;
        auto* data = new MxDmaData(&m_Frame);
        MxActionDma* a = VideoDma(*m_Channels[0], 0, 21);
        MxActionDma* b = VideoDma(*m_Channels[1], 1, 22);
        StepAction* before = Step("before", k.failPrerequisite ? ZQAPI_E_TIMEOUT : ZQAPI_OK);
        b->m_Prerequisites.push_back(before);
        before->Execute(m_Frame, true);
        data->m_Actions = {a, b};
        ASSERT_EQ(data->AllocateBuffers(), ZQAPI_OK);
        const std::size_t seen = m_Host.CountOf(kMxCtrlInpDmaDone);
        m_Input.StartDma(1, data);
        ASSERT_EQ(m_Host.WaitFor(kMxCtrlInpDmaDone, seen + 1), seen + 1);
        EXPECT_EQ(Status(), 8);
        EXPECT_EQ(a->m_Result, ZQAPI_OK);
        // A failed prerequisite: the transfer moves nothing and fails in turn.
        EXPECT_EQ(b->m_Result, k.failChannel ? ZQAPI_E_DEVICE : ZQAPI_E_INTERNAL);
        EXPECT_EQ(m_Journal.IndexOf("ch1 line 22 buf 1") >= 0, k.failChannel);
        data->Release();
    }
    m_Channels[1]->m_Result = ZQAPI_OK;
}

// Once a job's threads are done, the output's report of it: the first failed transfer's own
// result, or, for a transfer that gave up because an action before it failed, that action's
// result, down the graph (a split of the 2160-line picture, the conversion the split waits for);
// ZQAPI_OK when every transfer went.
TEST_F(DmaThreadStage, AJobsFailureIsTracedToTheActionItCameFrom)
{
    struct Case {
        const char* name;
        ZQAPI_RESULT channel;     // channel 1's transfers
        ZQAPI_RESULT split;       // the step channel 1's transfer waits for
        ZQAPI_RESULT conversion;  // the step the split waits for
        ZQAPI_RESULT report;
    };
    const Case cases[] = {
        {"every transfer went", ZQAPI_OK, ZQAPI_OK, ZQAPI_OK, ZQAPI_OK},
        {"a transfer failed on the card", ZQAPI_E_DEVICE, ZQAPI_OK, ZQAPI_OK, ZQAPI_E_DEVICE},
        {"the split failed", ZQAPI_OK, ZQAPI_E_NOT_SUPPORTED, ZQAPI_OK, ZQAPI_E_NOT_SUPPORTED},
        {"the conversion before the split failed", ZQAPI_OK, ZQAPI_OK, ZQAPI_E_TIMEOUT, ZQAPI_E_TIMEOUT},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        m_Journal.m_Events.clear();
        m_Frame.m_Status = 0;
        m_Channels[1]->m_Result = k.channel;
        auto* data = new MxDmaData(&m_Frame);
        MxActionDma* a = VideoDma(*m_Channels[0], 0, 21);
        MxActionDma* b = VideoDma(*m_Channels[1], 1, 22);
        StepAction* conversion = Step("conversion", k.conversion);
        StepAction* split = Step("split", k.split);
        split->m_Prerequisites.push_back(conversion);
        b->m_Prerequisites.push_back(split);
        // The encode threads' part, before the job.
        conversion->RunAfterPrerequisites(m_Frame);
        split->RunAfterPrerequisites(m_Frame);
        data->m_Actions = {a, b};
        ASSERT_EQ(data->AllocateBuffers(), ZQAPI_OK);
        const std::size_t seen = m_Host.CountOf(kMxCtrlInpDmaDone);
        m_Input.StartDma(1, data);
        ASSERT_EQ(m_Host.WaitFor(kMxCtrlInpDmaDone, seen + 1), seen + 1);
        EXPECT_EQ(MxOutpDma::TransferFailure(data), k.report);
        data->Release();
    }
    m_Channels[1]->m_Result = ZQAPI_OK;
    EXPECT_EQ(MxOutpDma::TransferFailure(nullptr), ZQAPI_OK);
}

TEST_F(DmaThreadStage, AJobWithoutTransfersOfAChannelCompletesAndLeavesTheFrameAlone)
{
    m_Frame.m_Status = 3;
    auto* data = new MxDmaData(&m_Frame);
    m_Channels[0]->m_Result = ZQAPI_E_DEVICE;
    data->m_Actions = {VideoDma(*m_Channels[1], 1, 30)};
    ASSERT_EQ(data->AllocateBuffers(), ZQAPI_OK);
    m_Input.StartDma(0, data);
    ASSERT_EQ(m_Host.WaitFor(kMxCtrlInpDmaDone, 1), 1u);
    EXPECT_EQ(Status(), 3);
    // A job with no data at all (an output slot the frame lacks) completes too.
    m_Input.StartDma(0, nullptr);
    EXPECT_EQ(m_Host.WaitFor(kMxCtrlInpDmaDone, 2), 2u);
    data->Release();
}

// ---- Decode and encode threads ----

class DecodeStage : public WorkThreads {
protected:
    void SetUp() override
    {
        m_Input.Bind(&m_Host, 1);
        ASSERT_EQ(m_Input.StartThreads(1, 2), ZQAPI_OK);
        m_Data = new ListData(&m_Frame);
        m_Data->m_ActionLists.resize(2);
        m_Frame.m_DecData = m_Data;
    }
    void TearDown() override
    {
        m_Input.StopThreads();
        m_Data->Release();
    }
    void Add(std::int32_t thread, StepAction* a)
    {
        a->AddRef();
        m_Data->m_ActionLists[std::size_t(thread)].push_back(a);
    }
    OnFakes<MxPreProcess> m_Input;
    ListData* m_Data = nullptr;
};

TEST_F(DecodeStage, ThreadsRunTheirListsInPrerequisiteOrderAndReportOnce)
{
    StepAction* slow = Step("t1 slow", ZQAPI_OK, 50);
    StepAction* first = Step("t0 first");
    StepAction* after = Step("t0 after slow");
    after->m_Prerequisites = {slow, first};
    Add(0, first);
    Add(0, after);
    Add(1, slow);
    m_Input.StartDecode(&m_Frame);
    ASSERT_EQ(m_Host.WaitFor(kMxCtrlDecodeDone, 1), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(m_Host.CountOf(kMxCtrlDecodeDone), 1u);
    EXPECT_EQ(m_Journal.Events().size(), 3u);
    EXPECT_LT(m_Journal.IndexOf("t1 slow"), m_Journal.IndexOf("t0 after slow"));
    EXPECT_LT(m_Journal.IndexOf("t0 first"), m_Journal.IndexOf("t0 after slow"));
    EXPECT_EQ(Status(), 0);
}

TEST_F(DecodeStage, StatusDecidesWhatIsDecoded)
{
    struct Case {
        const char* name;
        std::int32_t status;
        bool rowEnabled;
        ZQAPI_RESULT result;
        std::int32_t expectStatus;
        bool runs;
    };
    const Case cases[] = {
        {"received", 0, true, ZQAPI_OK, 0, true},
        {"duplicate", 3, true, ZQAPI_OK, 3, true},
        {"failing action", 0, true, ZQAPI_E_INVALID_ANC, 8, true},
        {"row disabled", 0, false, ZQAPI_OK, 2, false},
        {"already failed", 8, true, ZQAPI_OK, 8, false},
        {"empty", 5, true, ZQAPI_OK, 5, false},
    };
    std::size_t reports = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        m_Journal.m_Events.clear();
        for (auto& list : m_Data->m_ActionLists) {
            for (MxAction* a : list)
                a->Release();
            list.clear();
        }
        // Thread 1's c waits for thread 0's b, which waits for thread 1's a: a failure of a
        // marked by thread 1 must not make thread 0 skip b (c would wait for ever).
        StepAction* a = Step("a", k.result);
        StepAction* b = Step("b");
        StepAction* c = Step("c");
        b->m_Prerequisites = {a};
        c->m_Prerequisites = {b};
        Add(1, a);
        Add(0, b);
        Add(1, c);
        m_Row->m_Enable = k.rowEnabled;
        m_Frame.m_Status = k.status;
        m_Input.StartDecode(&m_Frame);
        ASSERT_EQ(m_Host.WaitFor(kMxCtrlDecodeDone, ++reports), reports);
        EXPECT_EQ(Status(), k.expectStatus);
        if (k.runs) {
            // The failure travels: the dependent action runs without ok.
            const std::vector<std::string> events = m_Journal.Events();
            EXPECT_GE(m_Journal.IndexOf(ZqFailed(k.result) ? "b !ok" : "b"), 0)
                << ::testing::PrintToString(events);
            EXPECT_GE(m_Journal.IndexOf(ZqFailed(k.result) ? "c !ok" : "c"), 0)
                << ::testing::PrintToString(events);
        } else {
            EXPECT_TRUE(m_Journal.Events().empty());
        }
    }
}

TEST_F(DecodeStage, ParseStatesFollowTheFramesStandard)
{
    MxThreadInpDecode probe(m_Host, m_Input, 0);
    ASSERT_EQ(probe.Start(MxThreadSettings{}), ZQAPI_OK);
    // The marker runs after the states are settled; its journal entry orders the reads below.
    Add(0, Step("marker"));
    std::size_t runs = 0;
    const auto decode = [&](const MxVidStdPropsSdi& vs) {
        m_Frame.m_VidStd = vs;
        m_Data->ResetActions();
        probe.PostJob(MxDmaJob{nullptr, &m_Frame});
        ++runs;
        for (int i = 0; i < 2500 && m_Journal.Events().size() < runs; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(m_Journal.Events().size(), runs);
    };
    decode(MxVidStdPropsSdi(ZqVideoStandard{k1080i50, 0}, -1));
    EXPECT_EQ(probe.NumPortStates(), 1);
    probe.LinkContexts().m_Parse[0].m_Line = 77;
    decode(MxVidStdPropsSdi(ZqVideoStandard{k1080i50, 0}, -1));
    EXPECT_EQ(probe.LinkContexts().m_Parse[0].m_Line, 77);  // same standard: kept
    decode(MxVidStdPropsSdi(ZqVideoStandard{64, 0}, 1));
    probe.Stop();
    EXPECT_EQ(probe.NumPortStates(), 4);
    EXPECT_EQ(probe.LinkContexts().m_Parse[0].m_Line, 1);  // a fresh state
}

// A decode thread whose stop can be watched.
class WatchedDecode : public MxThreadInpDecode {
public:
    using MxThreadInpDecode::MxThreadInpDecode;
    bool Stopping() const { return StopRequested(); }
};

TEST_F(DecodeStage, AJobHandedBeforeTheStopCompletesAsFailed)
{
    // The stage's own threads are not used here: one thread, held by its first job.
    m_Input.StopThreads();
    WatchedDecode thread(m_Host, m_Input, 0);
    ASSERT_EQ(thread.Start(MxThreadSettings{}), ZQAPI_OK);
    std::promise<void> release;
    StepAction* held = Step("held");
    held->m_Hold = release.get_future().share();
    Add(0, held);
    thread.PostJob(MxDmaJob{nullptr, &m_Frame});
    // The thread is inside the held action of its first job when the second is handed.
    while (!held->m_Entered.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    TestFrame second(m_Collection, k1080i50);
    second.m_RowConfig = m_Row;
    thread.PostJob(MxDmaJob{nullptr, &second});
    std::future<ZQAPI_RESULT> stopped = std::async(std::launch::async, [&] { return thread.Stop(); });
    while (!thread.Stopping())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    release.set_value();
    EXPECT_EQ(stopped.get(), ZQAPI_OK);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(m_Journal.Events(), std::vector<std::string>{"held"});
    EXPECT_EQ(second.m_Status, 8);
    EXPECT_EQ(Status(), 0);
    second.m_RowConfig = nullptr;
}

TEST(DmaThreadStop, AJobHandedBeforeTheStopStillTransfers)
{
    Journal journal;
    WorkHost host;
    TestCollection collection;
    TestFrame frame(collection, k1080i50);
    OnFakes<MxPreProcess> input;
    input.Bind(&host, 0);
    TransferChannel channel(journal, "ch0", false);
    class WatchedDma : public MxThreadDma {
    public:
        using MxThreadDma::MxThreadDma;
        bool Stopping() const { return StopRequested(); }
    };
    WatchedDma thread(host, input, channel, 0, nullptr);
    ASSERT_EQ(thread.Start(MxThreadSettings{}), ZQAPI_OK);

    // The first job waits for a prerequisite the test finishes after the stop began.
    StepAction gate(journal, "gate");
    auto* first = new MxDmaData(&frame);
    MxVideoDmaSpec spec;
    spec.m_NumLines = 1;
    spec.m_FirstLine = 40;
    const MxVidStdPropsSdi vs(ZqVideoStandard{k1080i50, 0}, -1);
    spec.m_FirstLine = 39;
    first->m_Actions = {MxNewVideoDma(&channel, vs, spec)};
    spec.m_FirstLine = 40;
    first->m_Actions.push_back(MxNewVideoDma(&channel, vs, spec));
    first->m_Actions[1]->m_Prerequisites = {&gate};
    spec.m_FirstLine = 41;
    auto* second = new MxDmaData(&frame);
    second->m_Actions = {MxNewVideoDma(&channel, vs, spec)};
    ASSERT_EQ(first->AllocateBuffers(), ZQAPI_OK);
    ASSERT_EQ(second->AllocateBuffers(), ZQAPI_OK);
    first->SetBufIdx(2);
    second->SetBufIdx(3);

    thread.PostJob(MxDmaJob{first, &frame});
    // The thread is past its first transfer and waits for the gate when the second job comes.
    while (journal.Events().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    thread.PostJob(MxDmaJob{second, &frame});
    std::future<ZQAPI_RESULT> stopped = std::async(std::launch::async, [&] { return thread.Stop(); });
    while (!thread.Stopping())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gate.Execute(frame, true);
    EXPECT_EQ(stopped.get(), ZQAPI_OK);
    EXPECT_EQ(journal.Events(),
              (std::vector<std::string>{"ch0 line 39 buf 2", "gate", "ch0 line 40 buf 2", "ch0 line 41 buf 3"}));
    // The first job reported at the stage from its pass, the second from the drain.
    EXPECT_EQ(input.DmaPending(), -2);
    first->Release();
    second->Release();
}

class EncodeStage : public WorkThreads {
protected:
    void SetUp() override
    {
        m_Encoder.Bind(&m_Host, 4);
        ASSERT_EQ(m_Encoder.StartThreads(2), ZQAPI_OK);
        m_Data = new EncListData(&m_Frame);
        m_Data->m_ActionLists.resize(2);
        m_Frame.m_EncData = m_Data;
    }
    void TearDown() override
    {
        m_Encoder.StopThreads();
        m_Data->Release();
    }
    void Add(std::int32_t thread, StepAction* a)
    {
        a->AddRef();
        m_Data->m_ActionLists[std::size_t(thread)].push_back(a);
    }
    MxEncoder m_Encoder;
    EncListData* m_Data = nullptr;
};

TEST_F(EncodeStage, FailuresTravelThroughTheGraphAndTheEncoderReportsOnce)
{
    StepAction* convert = Step("convert", ZQAPI_E_INVALID_FORMAT, 30);
    StepAction* build = Step("build");
    StepAction* after = Step("after convert");
    after->m_Prerequisites = {convert};
    Add(1, convert);
    Add(0, build);
    Add(0, after);
    m_Encoder.StartEncode(&m_Frame);
    ASSERT_EQ(m_Host.WaitFor(kMxCtrlEncodeDone, 1), 1u);
    const std::vector<MxCtrlMessage> m = m_Host.Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].m_Index, 4);
    EXPECT_EQ(m_Journal.Events(), (std::vector<std::string>{"build", "convert", "after convert !ok"}));
    // The encode threads leave the frame's status to the transfers.
    EXPECT_EQ(Status(), 0);
}

}  // namespace MxDmaWorkThreadsTestLocal
