// The stages' thread lifecycle, the hand-out of one job to every stage thread and the one control
// message when the last of them is done (also when they finish at the same moment), on channels
// and threads that record what they are asked.

#include <gtest/gtest.h>

#include <thread>

#include "Zqapi/matrix/actions/MxAction.h"
#include "Zqapi/sdi/SdiTiming.h"
#include "tests/Zqapi/matrix/dma/DmaStageFakes.h"

namespace MxDmaStagesTestLocal {

using namespace DmaStageFakes;

// Returns a copy, so a test can clear the log for its next phase without changing a list it
// already took.
std::vector<std::string> Events(FakeHost& host) { return host.m_Log.m_Events; }

TEST(DmaInputStage, SharedByTwoRowsDoesNotStart)
{
    FakeHost host;
    OnFakes<MxPreProcess> input;
    input.Bind(&host, 3);
    FakeChannel& c = input.Add(false, 2172);
    // The second argument is the number of decode threads. The same two threads start in the next
    // test with a first argument of 1, so it is the 2 in first place that is refused, before a
    // channel or thread is started.
    EXPECT_EQ(input.StartThreads(2, 2), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_TRUE(c.m_Starts.empty());
    EXPECT_TRUE(Events(host).empty());
}

TEST(DmaInputStage, StartsAndStopsItsThreadsInOrder)
{
    FakeHost host;
    OnFakes<MxPreProcess> input;
    input.Bind(&host, 3);
    FakeChannel& a = input.Add(false, 2172, 1);
    FakeChannel& b = input.Add(false, 2172, 2);
    ASSERT_EQ(input.StartThreads(1, 2), ZQAPI_OK);
    for (FakeChannel* c : {&a, &b}) {
        ASSERT_EQ(c->m_Starts.size(), 1u);
        EXPECT_EQ(c->m_Starts[0].m_First, 0);
        // Two channels alone do not set m_Multi on an input, whereas the four output links further
        // down do get it.
        EXPECT_FALSE(c->m_Starts[0].m_Multi);
    }
    EXPECT_EQ(host.m_IntChannels, 2u);
    // The whole list is compared, so an extra, missing or reordered start fails too: interrupt
    // thread first, then one DMA thread per channel, then the decode threads.
    EXPECT_EQ(Events(host), (std::vector<std::string>{"start InpInt p15", "start DMA0 p15", "start DMA1 p15",
                                                      "start Decode0 p2", "start Decode1 p2"}));
    ASSERT_EQ(host.m_DmaProfiles.size(), 2u);
    // Each DMA thread needs a profile of its own, or the durations of the two channels would be
    // mixed.
    EXPECT_NE(host.m_DmaProfiles[0], host.m_DmaProfiles[1]);
    EXPECT_EQ(input.NumDecodeThreads(), 2);

    // Without this the comparison after the stop would still see the five start events.
    host.m_Log.m_Events.clear();
    EXPECT_EQ(input.StopThreads(), ZQAPI_OK);
    EXPECT_EQ(Events(host), (std::vector<std::string>{"stop InpInt", "stop DMA0", "stop DMA1", "stop Decode0",
                                                      "stop Decode1"}));
    EXPECT_EQ(a.m_Stops, 1);
    EXPECT_EQ(b.m_Stops, 1);
}

TEST(DmaInputStage, AChannelRefusingToStartIsReported)
{
    FakeHost host;
    OnFakes<MxPreProcess> input;
    input.Bind(&host, 0);
    input.Add(false, 2172, 1);
    // The second channel refuses, and its own error code must come back from StartThreads. The
    // empty log then shows that no thread is started until the channels have accepted.
    input.Add(false, 2172, 2).m_StartResult = ZQAPI_E_DEVICE;
    EXPECT_EQ(input.StartThreads(1, 1), ZQAPI_E_DEVICE);
    EXPECT_TRUE(Events(host).empty());
}

TEST(DmaOutputStage, StartsEveryLinkWithItsIdentifiers)
{
    FakeHost host;
    OnFakes<MxOutpDma> output;
    output.Bind(&host, 5);
    output.SetStandard(50, 1);
    std::vector<FakeChannel*> links;
    for (int port = 1; port <= 4; ++port)
        links.push_back(&output.Add(true, 2172, port));
    output.SetClockMaster(true);
    // A list that does not hold one pair per channel is computed from the standard.
    ASSERT_EQ(output.StartThreads(7, {ZqMxRowConfig::PackPayloadIds(1, 2)}, true), ZQAPI_OK);
    for (std::uint32_t i = 0; i < 4; ++i) {
        // at(0) throws if a link was never started, which fails the test instead of reading past
        // the end of an empty list.
        const StartCall& s = links[i]->m_Starts.at(0);
        EXPECT_EQ(s.m_First, 7);
        EXPECT_TRUE(s.m_Multi);
        EXPECT_TRUE(s.m_Flag);
        // The pair 1 and 2 handed in above is ignored because one pair cannot serve four links.
        // Each link gets its own two identifiers instead: link 2, for example, expects those
        // computed for (link 2, 0) and (link 2, 1).
        EXPECT_EQ(s.m_IdA, GetSmpte352PayloadId(ZqVideoStandard{50, 0}, 1, std::int32_t(i), 0));
        EXPECT_EQ(s.m_IdB, GetSmpte352PayloadId(ZqVideoStandard{50, 0}, 1, std::int32_t(i), 1));
    }
    EXPECT_EQ(host.m_IntChannels, 4u);
    EXPECT_EQ(Events(host), (std::vector<std::string>{"start OutpInt p15", "start DMA0 p15", "start DMA1 p15",
                                                      "start DMA2 p15", "start DMA3 p15"}));
    host.m_Log.m_Events.clear();
    output.StopThreads();
    EXPECT_EQ(Events(host).front(), "stop OutpInt");
    EXPECT_EQ(links[3]->m_Stops, 1);
}

TEST(DmaOutputStage, GivenIdentifiersAndNoInterruptThreadOffTheClockMaster)
{
    FakeHost host;
    OnFakes<MxOutpDma> output;
    output.Bind(&host, 0);
    output.SetStandard(67, -1);
    FakeChannel& c = output.Add(true, 2172);
    // One pair for one channel matches, so it is used as given: 0x11 arrives as m_IdA and 0x22 as
    // m_IdB, and nothing is computed from the standard.
    ASSERT_EQ(output.StartThreads(3, {ZqMxRowConfig::PackPayloadIds(0x11, 0x22)}, false), ZQAPI_OK);
    EXPECT_EQ(c.m_Starts.at(0).m_IdA, 0x11u);
    EXPECT_EQ(c.m_Starts.at(0).m_IdB, 0x22u);
    EXPECT_FALSE(c.m_Starts.at(0).m_Multi);
    // SetClockMaster is not called here, and the log holds the DMA thread alone, without the
    // OutpInt start seen in the test before.
    EXPECT_EQ(Events(host), (std::vector<std::string>{"start DMA0 p15"}));
    output.StopThreads();
}

TEST(DmaEncoder, StartsItsThreadsOrNone)
{
    FakeHost host;
    MxEncoder encoder;
    encoder.Bind(&host, 2);
    // Zero threads counts as success and starts nothing, and a later start with two threads works
    // without a stop in between.
    EXPECT_EQ(encoder.StartThreads(0), ZQAPI_OK);
    EXPECT_TRUE(Events(host).empty());
    EXPECT_EQ(encoder.StartThreads(2), ZQAPI_OK);
    EXPECT_EQ(Events(host), (std::vector<std::string>{"start Encode0 p2", "start Encode1 p2"}));
    encoder.StopThreads();
}

// Four DMA threads finishing together post one InpDmaDone per job, every round.
TEST(DmaFanIn, TheLastOfSimultaneousWorkersPostsOnce)
{
    FakeHost host;
    OnFakes<MxPreProcess> input;
    input.Bind(&host, 4);
    for (int port = 1; port <= 4; ++port)
        input.Add(false, 2172, port);
    ASSERT_EQ(input.StartThreads(1, 0), ZQAPI_OK);

    MxDmaData data(nullptr);
    auto* action = new MxActionDma;
    action->SetTrPars(new ZqFrameBufTrParsVideo(-1, nullptr, 0, 64, 21, 540));
    data.m_Actions.push_back(action);

    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        // The index runs from 0 to 6 and wraps, so round 7 expects 0 again. A value left over from
        // the previous round would be noticed, because StartDma has to write the new one into the
        // transfer each time.
        input.StartDma(round % 7, &data);
        // The recording threads do not report by themselves, so the count stays at one per DMA
        // thread until the workers below call OnDmaDone.
        ASSERT_EQ(input.DmaPending(), 4);
        EXPECT_EQ(action->m_TrPars->m_Frame, round % 7);
        std::vector<std::thread> workers;
        for (int i = 0; i < 4; ++i)
            workers.emplace_back([&input] { input.OnDmaDone(0); });
        // All four must be joined before the messages are counted, since any of them may be the
        // one that brings the count to zero and posts.
        for (std::thread& t : workers)
            t.join();
        // Checked in every round, so a job that posts twice or not at all stops the test where it
        // happens: one message after round 0, 200 after round 199.
        ASSERT_EQ(host.Messages().size(), std::size_t(round + 1));
    }
    for (const MxCtrlMessage& m : host.Messages()) {
        EXPECT_EQ(m.m_Type, kMxCtrlInpDmaDone);
        // This is the number given to Bind, not the number of channels, though both are 4 here.
        // The later tests use differing values.
        EXPECT_EQ(m.m_Index, 4);
    }
    // Every job's transfer is measured once, on the input's IN-DMA profile.
    EXPECT_EQ(host.m_InpDmaProfile.m_WarmUpTotal.m_Count + host.m_InpDmaProfile.m_Total.m_Count,
              std::uint64_t(kRounds));
    // Each DMA thread got every job with the same DMA data.
    for (FakeWorker* w : host.m_Workers)
        if (w->m_Name.rfind("DMA", 0) == 0) {
            EXPECT_EQ(w->m_LastJob.m_DmaData, &data);
        }
    input.StopThreads();
}

TEST(DmaFanIn, OutputDmaReportsTheLastThreadsWaitAndTheSlotsData)
{
    FakeHost host;
    OnFakes<MxOutpDma> output;
    output.Bind(&host, 1);
    output.SetStandard(67, -1);
    output.Add(true, 2172, 1);
    output.Add(true, 2172, 2);
    // The empty list does not match the two channels either, so the start relies on the standard
    // set above.
    ASSERT_EQ(output.StartThreads(0, {}, false), ZQAPI_OK);
    MxDmaData slot0(nullptr);
    output.StartDma(2, {&slot0});
    for (FakeWorker* w : host.m_Workers)
        EXPECT_EQ(w->m_LastJob.m_DmaData, &slot0);
    // Two threads are pending. The first report takes the count to 1 and posts nothing, so its 11
    // is dropped; the second takes it to 0 and its 42 travels in the message.
    output.OnDmaDone(11);
    EXPECT_TRUE(host.Messages().empty());
    output.OnDmaDone(42);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].m_Type, kMxCtrlOutpDmaDone);
    EXPECT_EQ(host.Messages()[0].m_Index, 1);
    EXPECT_EQ(host.Messages()[0].m_Value, 42);
    output.StopThreads();
}

TEST(DmaFanIn, DecodeAndEncodeReportTheirStageIndex)
{
    FakeHost host;
    OnFakes<MxPreProcess> input;
    input.Bind(&host, 6);
    input.Add(false, 2172);
    ASSERT_EQ(input.StartThreads(1, 3), ZQAPI_OK);
    MxEncoder encoder;
    encoder.Bind(&host, 9);
    ASSERT_EQ(encoder.StartThreads(2), ZQAPI_OK);
    // A null frame will do because the recording threads only keep the job and never run it.
    input.StartDecode(nullptr);
    encoder.StartEncode(nullptr);
    for (int i = 0; i < 3; ++i)
        input.OnDecodeDone();
    encoder.OnEncodeDone();
    encoder.OnEncodeDone();
    const std::vector<MxCtrlMessage> m = host.Messages();
    // Five reports give two messages: the third decode report completes the input and the second
    // encode report the encoder. All calls come from this thread, so the order of the messages is
    // fixed.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].m_Type, kMxCtrlDecodeDone);
    EXPECT_EQ(m[0].m_Index, 6);
    EXPECT_EQ(m[1].m_Type, kMxCtrlEncodeDone);
    EXPECT_EQ(m[1].m_Index, 9);
    input.StopThreads();
    encoder.StopThreads();
}

TEST(DmaStage, NextFrameGoesToEveryChannelInOrder)
{
    // Neither Bind nor StartThreads is called, so passing on the next frame must not depend on a
    // host or on running threads.
    OnFakes<MxPreProcess> input;
    FakeChannel& a = input.Add(false, 2172, 1);
    FakeChannel& b = input.Add(false, 2172, 2);
    input.SetNextFrame(3);
    input.SetNextFrame(4);
    EXPECT_EQ(a.m_NextFrames, (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ(b.m_NextFrames, (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ(input.GetNumFrameBufs(), 8);
    EXPECT_EQ(input.GetMaxPortOption(), -1);
}

}  // namespace MxDmaStagesTestLocal
