#pragma once
// The ATSC 3.0 benchmarks' input: one capture read once from start to end through the analysis, the
// way the live input reads it before it loops, with what it held back flushed at the end.

#include "Quillonview/atsc3/Analyzer.h"
#include "Quillonview/atsc3/protocols/Atsc3Protocols.h"
#include "Quillonview/inputs/Atsc3ChannelFlows.h"
#include "Quillonview/inputs/Atsc3InputReader.h"
#include "Quillonview/inputs/CaptureInputChannel.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct Atsc3CaptureAnalysis {
    std::unique_ptr<InputChannel> channel;
    std::unique_ptr<Atsc3ChannelFlows> flows;
    std::unique_ptr<Atsc3::Analyzer> analyzer;  // null when the capture is missing or has no service
};

inline Atsc3CaptureAnalysis AnalyseAtsc3Capture(const std::filesystem::path& file)
{
    Atsc3CaptureAnalysis result;
    if (!std::filesystem::exists(file))
        return result;
    Atsc3::RegisterAtsc3Protocols(nullptr);  // no MPEG-H streams here
    const std::string path = file.string();
    result.channel = OpenAtsc3Capture(std::u16string(path.begin(), path.end()));
    if (!result.channel)
        return result;
    result.flows = std::make_unique<Atsc3ChannelFlows>(*result.channel);
    auto analyzer = std::make_unique<Atsc3::Analyzer>(result.flows.get());
    analyzer->SetEncapsulation(Atsc3::kEncapsulationIp, Ipv4Address{}, 0);
    auto* capture = dynamic_cast<CaptureInputChannel*>(result.channel.get());
    std::int64_t time = 0;
    std::vector<std::uint8_t> packet;
    while (capture && capture->GetPassCount() == 1) {
        if (result.channel->ReadPacket(packet))
            analyzer->HandleDatagram(packet.data(), packet.size(), time += 1000);
    }
    analyzer->FlushServiceAnalyzers(time);
    if (!analyzer->GetServices().empty())
        result.analyzer = std::move(analyzer);
    return result;
}
