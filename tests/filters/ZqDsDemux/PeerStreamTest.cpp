// The engine on a real capture of the shared peer data (test-072: one AVC service with audio),
// against the independent toolkit's analysis report of it.
#include "EngineFeed.h"

#include <gtest/gtest.h>

namespace PeerStreamTestLocal {

using namespace ZqapiTs;

TEST(PeerStream, Test072ServicePidsAndVideoAsTheReferenceReports)
{
    const TsBuild::Bytes ts = TsBuild::ReadFile(std::string(QV_SHARED_TESTDATA) + "/peer/input/test-072.ts");
    if (ts.empty()) {
        GTEST_SKIP() << "test-072.ts not found under QV_SHARED_TESTDATA";
    }
    // The reference: TS id 1, service 1 with PMT PID 0x63 and no PCR PID, audio 0x64 and AVC
    // video 0x65 of 1024x576 in 4:2:0, 1,131 and 8,559 packets, no unexpected discontinuity.
    auto engine = EngineFeed::Feed(ts, kStandardDvb, 1213134, 64 * 188);
    EXPECT_EQ(engine->m_transportStreamId, 1);
    ASSERT_EQ(engine->m_services.size(), 1u);
    const ServiceRecord& s = engine->m_services.at(1);
    EXPECT_EQ(s.pmtPid, 0x63);
    EXPECT_EQ(s.pcrPid, -1);
    ASSERT_EQ(s.streams.size(), 2u);
    EXPECT_EQ(s.streams[0].pid, 0x64);
    EXPECT_EQ(s.streams[1].pid, 0x65);
    EXPECT_EQ(s.contentKind, 1);
    const PidInfoImpl* video = engine->m_pids[0x65].get();
    ASSERT_NE(video, nullptr);
    ASSERT_NE(video->videoInfo, nullptr);
    EXPECT_EQ(video->videoInfo->width, 1024);
    EXPECT_EQ(video->videoInfo->height, 576);
    EXPECT_EQ(video->videoInfo->chromaFormat, 1);
    EXPECT_EQ(video->ccErrors, 0);
    EXPECT_EQ(engine->m_pids[0x64]->ccErrors, 0);
}

}  // namespace PeerStreamTestLocal
