// A capture on the whole input road: the input thread opens it, the probe request finds its
// flow, the tuning record selects it, and the replayed stream lands in the processing ring.

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/InputThread.h"
#include "Quillonview/inputs/RawByteBuffer.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/inputs/ThreadRoadTestSupport.h"
#include "Quillonview/inputs/net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace CaptureInputRoadTestLocal {

using namespace NetTest;
using InputsTest::AsParam;
using InputsTest::FakeWindow;

TEST(CaptureInputRoad, ProbedFlowIsReplayedIntoTheProcessingRing)
{
    // 40 datagrams of 7 TS packets each, 1 ms apart, beside an ARP frame and another group.
    std::vector<Frame> frames;
    std::vector<uint8_t> pass;
    for (int i = 0; i < 40; ++i) {
        const std::vector<uint8_t> ts = TsPackets(7, static_cast<uint8_t>(i));
        frames.push_back({uint64_t(i) * 1000000, Ethernet(UdpPacket(Host(239, 2, 2, 2), 4000, ts), 0x0800, true)});
        if (i % 8 == 0)
            frames.push_back({uint64_t(i) * 1000000, Ethernet(UdpPacket(Host(239, 2, 2, 3), 4000, TsPackets(7)))});
        pass.insert(pass.end(), ts.begin(), ts.end());
    }
    frames.push_back({40000000, Ethernet(std::vector<uint8_t>(28, 0), 0x0806)});
    TempFolder dir;
    const std::u16string url = SourceUrl::MakeFile(Wide(dir.File("road.pcapng", NgCapture(frames))));

    FakeWindow control;
    RawByteBuffer ring(4 * 1024 * 1024);
    {
        InputThread thread(ring, &control);
        ASSERT_TRUE(thread.Start(kThreadPriorityAboveNormal, 5));
        ASSERT_EQ(thread.Send(WM_APP_SELECT_INPUT, 0, AsParam(&url)), 0);

        InputParamsRecord record;
        ASSERT_EQ(thread.Send(WM_APP_ADAPTER_COMMAND, 0, AsParam(&record)), 0);
        EXPECT_EQ(record.pcap.endpoint.GetUrl(), u"udp://239.2.2.2:4000");
        record.kind = InputParamsRecord::kCapture;
        ASSERT_EQ(thread.Send(WM_APP_SET_TUNING, 0, AsParam(&record)), 0);

        // Two passes and a bit: the input thread takes what the replay has made available.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (ring.GetUsed1() < 2 * pass.size() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The replay position is reported as a file's is: a share of the capture file.
        // (Waited for: with the lock asked before data is dropped, two passes can be in before the
        // first position beyond the start is reported.)
        EXPECT_TRUE(control.WaitFor(
            [&] { return std::any_of(control.positions.begin(), control.positions.end(), [](double p) { return p > 0.0; }); },
            std::chrono::seconds(3)));
        thread.Stop();
    }
    const std::vector<double> positions = control.Locked([&] { return control.positions; });
    ASSERT_FALSE(positions.empty());
    for (double position : positions) {
        EXPECT_GE(position, 0.0);
        EXPECT_LE(position, 1.0);
    }
    EXPECT_TRUE(std::any_of(positions.begin(), positions.end(), [](double p) { return p > 0.0; }));
    // The input thread drops what comes before the input reports lock, so the ring starts
    // somewhere in the looped stream; from there on it is the stream, pass after pass.
    ASSERT_GE(ring.GetUsed1(), 2 * pass.size());
    std::vector<uint8_t> got(2 * pass.size());
    ring.Peek1(got.data(), static_cast<uint32_t>(got.size()));
    std::vector<uint8_t> looped;
    for (int i = 0; i < 4; ++i)
        looped.insert(looped.end(), pass.begin(), pass.end());
    const auto at = std::search(looped.begin(), looped.begin() + static_cast<long>(pass.size() + 188), got.begin(),
                                got.begin() + 1316);
    ASSERT_NE(at, looped.begin() + static_cast<long>(pass.size() + 188)) << "the ring does not hold the flow";
    EXPECT_TRUE(std::equal(got.begin(), got.end(), at));
}

}  // namespace CaptureInputRoadTestLocal
