// Random, mutated and truncated capture files: the readers and the probe stop cleanly on each.

#include "Quillonview/inputs/CaptureFlowProbe.h"
#include "Quillonview/inputs/PcapInputChannel.h"
#include "Quillonview/inputs/PcapNgInputChannel.h"
#include "Quillonview/inputs/net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

namespace CaptureFuzzTestLocal {

using namespace NetTest;

namespace {

// Reads as the replay and the probe would: a bounded number of takes, with status reads between.
void Exercise(const std::string& path)
{
    const std::u16string wide = Wide(path);
    int64_t now = 0;
    auto clock = [&now] { return now; };
    PcapInputChannel classic(wide, clock);
    PcapNgInputChannel ng(wide, clock);
    for (CaptureInputChannel* channel : {static_cast<CaptureInputChannel*>(&classic), static_cast<CaptureInputChannel*>(&ng)}) {
        channel->AddSource(IpSourceKey{});
        IpSourceKey flow;
        flow.kind = IpSourceKey::kDestinationPort;
        flow.output = IpSourceKey::kPayload;
        channel->AddSource(flow);
        for (int i = 0; i < 40; ++i) {
            now += 1000000000;
            channel->IsDataAvailable();
            ReadOne(*channel);
            const double progress = channel->GetStatus().position;
            ASSERT_GE(progress, 0.0);
            ASSERT_LE(progress, 1.0);
        }
    }
    IpEndpoint endpoint;
    CaptureFlowProbe::ProbeFlows(wide, endpoint);
}

std::vector<uint8_t> SoundCapture(bool ng, std::mt19937& rng)
{
    std::vector<Frame> frames;
    const int n = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) {
        std::vector<uint8_t> ip = UdpPacket(Host(239, 1, 1, 1), 1234, TsPackets(1 + static_cast<int>(rng() % 3)));
        frames.push_back({rng() % 1000000000, rng() % 2 ? Ethernet(ip, 0x0800, rng() % 2) : Cooked(ip)});
    }
    return ng ? NgCapture(frames, rng() % 2 ? 1 : 113, rng() % 2 ? 9 : 6) : ClassicCapture(frames, rng() % 2 ? 1 : 113, rng() % 2);
}

}  // namespace

TEST(CaptureFuzz, RandomMutatedAndTruncatedFilesNeverCrash)
{
    std::mt19937 rng(20261216);
    TempFolder dir;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int files = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const bool ng = rng() % 2;
        std::vector<uint8_t> bytes = SoundCapture(ng, rng);
        switch (rng() % 3) {
        case 0:  // flip bytes, lengths included
            for (int k = 0, n = 1 + static_cast<int>(rng() % 8); k < n; ++k)
                bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
            break;
        case 1:  // cut anywhere
            bytes.resize(rng() % (bytes.size() + 1));
            break;
        default: {  // a sound header followed by noise
            bytes.resize(std::min<size_t>(bytes.size(), ng ? 60 : 24));
            for (int k = 0, n = static_cast<int>(rng() % 400); k < n; ++k)
                bytes.push_back(static_cast<uint8_t>(rng()));
            break;
        }
        }
        Exercise(dir.File(ng ? "f.pcapng" : "f.pcap", bytes));
        ++files;
    }
    EXPECT_GT(files, 10);
}

}  // namespace CaptureFuzzTestLocal
