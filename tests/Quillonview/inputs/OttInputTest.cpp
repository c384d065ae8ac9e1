// The OTT input pair: the reader accepts and ignores everything, the analyzer refuses posts and
// frees the record of every message it is sent (the sanitizers see a leak or a double free), and
// the control thread builds the pair for the OTT kind.

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/ControlThread.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/OttInput.h"
#include "Quillonview/inputs/RawByteBuffer.h"

#include <gtest/gtest.h>

#include <functional>

namespace OttInputTestLocal {

std::uint64_t Param(MessageRecord* record)
{
    return reinterpret_cast<std::uint64_t>(record);
}

TEST(OttInput, AnalyzerFreesEveryPayloadItIsSent)
{
    OttInputAnalyzer analyzer;
    const struct {
        std::uint32_t id;
        std::function<MessageRecord*()> make;
    } cases[] = {
        {WM_APP_RECORDING_SIZE, [] { return new RecordingSize; }},
        {WM_APP_SNAPSHOT_REQUEST, [] { return new SnapshotRequest; }},
        {WM_APP_SET_DECODER_FEED, [] { return new DecoderFeedRecord; }},
        {WM_APP_LOG, [] { return MakeLogRecord(1, false, u"a line long enough to live on the heap, not in place"); }},
        {WM_APP_PCR_PID, [] { return new PcrPidSelection; }},
        {WM_APP_PCR_MEASUREMENT, [] { return new PcrMeasurement; }},
        {WM_APP_INPUT_STATUS,
         [] {
             auto* status = new InputStatusMsg;
             status->receiver.m_s2Streams.resize(3);
             return status;
         }},
        {WM_APP_DEMOD_EVENT, [] { return new DemodEventRecord; }},
        {WM_APP_DEPI_INFO,
         [] {
             auto* depi = new DepiStatusMsg;
             depi->text = u"a DEPI text long enough to need the heap";
             depi->sessions = {1, 2, 3};
             return depi;
         }},
    };
    const std::int64_t before = MessageRecord::LiveCount();
    for (const auto& c : cases) {
        MessageRecord* record = c.make();
        EXPECT_EQ(MessageRecord::LiveCount(), before + 1) << std::hex << c.id;
        EXPECT_EQ(analyzer.Send(c.id, 0, Param(record)), 0);
        EXPECT_EQ(MessageRecord::LiveCount(), before) << std::hex << c.id;
    }
    // A null payload, and messages whose lParam is not a record of ours, are left alone.
    EXPECT_EQ(analyzer.Send(WM_APP_LOG, 0, 0), 0);
    std::u16string path = u"/tmp/never-written.ts";
    EXPECT_EQ(analyzer.Send(WM_APP_START_RECORDING, 0, reinterpret_cast<std::uint64_t>(&path)), 0);
    EXPECT_EQ(path, u"/tmp/never-written.ts");
    EXPECT_EQ(MessageRecord::LiveCount(), before);
}

TEST(OttInput, PostsAreRefusedByTheAnalyzerAndIgnoredByTheReader)
{
    OttInputFactory factory;
    std::unique_ptr<InputAnalyzer> analyzer = factory.CreateAnalyzer(nullptr);
    std::unique_ptr<InputReader> reader = factory.CreateReader(nullptr, analyzer.get());
    ASSERT_TRUE(analyzer);
    ASSERT_TRUE(reader);
    auto* record = MakeLogRecord(0, false, u"kept by the sender");
    EXPECT_FALSE(analyzer->Post(WM_APP_LOG, 0, Param(record)));
    EXPECT_EQ(record->text, u"kept by the sender");
    delete record;
    EXPECT_TRUE(reader->Post(WM_APP_INPUT_1C, 1, 2));
    EXPECT_EQ(reader->Send(WM_APP_INPUT_1C, 1, 2), 0);

    // Every analyzer shares one empty ring.
    std::unique_ptr<InputAnalyzer> other = factory.CreateAnalyzer(nullptr);
    EXPECT_EQ(&analyzer->GetRingBuffer(), &other->GetRingBuffer());
    EXPECT_EQ(analyzer->GetRingBuffer().GetSize(), 0u);
    analyzer->PushData(std::vector<uint8_t>(188, 0x47));
}

TEST(OttInput, ControlThreadHasAFactoryForTheOttKind)
{
    const std::unique_ptr<InputFactory> factory = ControlThread::DefaultFactories(kInputKindOtt);
    ASSERT_NE(factory, nullptr);
    EXPECT_NE(dynamic_cast<OttInputFactory*>(factory.get()), nullptr);
    EXPECT_EQ(ControlThread::DefaultFactories(kInputKindDvbRcs), nullptr);
}

}  // namespace OttInputTestLocal
