#pragma once
// Runs the MMT services of a capture through the analysis as the analyzer core would: the service
// list from the low-level signalling, one MMT service analyzer per MMTP service flow, each
// datagram of a flow handed to its analyzer (a datagram that fails to read is dropped), and the
// service rebuilt whenever its signalling changed. At the end every analyzer is flushed and the
// services rebuilt once more.

#include "Quillonview/atsc3/AnalyzerFramework.h"
#include "Quillonview/atsc3/LowLevelSignaling.h"
#include "Quillonview/atsc3/UdpDatagram.h"
#include "Quillonview/atsc3/mmt/MmtAnalyzers.h"
#include "Quillonview/playback/MediaSink.h"
#include "tests/FileBytes.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace MmtCaptureSupport {

using Bytes = std::vector<std::uint8_t>;

inline std::uint32_t CaptureLe32(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The IPv4 datagrams of a classic little-endian Ethernet pcap (or of one the tests write: link
// type 101, raw IP).
inline std::vector<Bytes> ReadCaptureDatagrams(const std::filesystem::path& path)
{
    const Bytes data = QvTest::ReadFileBytes<Bytes>(path);
    std::vector<Bytes> out;
    if (data.size() < 24 || CaptureLe32(data.data()) != 0xA1B2C3D4u)
        return out;
    const std::uint32_t linkType = CaptureLe32(data.data() + 20) & 0xFFFF;
    std::size_t offset = 24;
    while (offset + 16 <= data.size()) {
        const std::size_t included = CaptureLe32(data.data() + offset + 8);
        offset += 16;
        if (included > data.size() - offset)
            break;
        const auto* record = data.data() + offset;
        if (linkType == 1 && included > 14 && record[12] == 0x08 && record[13] == 0x00)
            out.emplace_back(record + 14, record + included);
        else if (linkType == 101)
            out.emplace_back(record, record + included);
        offset += included;
    }
    return out;
}

struct MmtRun {
    Atsc3::ServiceSignalingDatabase database;
    Atsc3::StreamDatabase streams;
    std::map<Atsc3::ServiceId, Atsc3::Service> services;
    std::map<Atsc3::ServiceId, std::unique_ptr<Atsc3::MmtServiceAnalyzer>> analyzers;
    std::map<Atsc3::ServiceId, std::uint64_t> dropped;  // datagrams that failed to read
    Atsc3::LlsReceiver lls;
    DecoderGraph::IMediaSink* sink = nullptr;  // attached to every stream once it is known

    void Rebuild(const Atsc3::ServiceId& id)
    {
        const auto& slt = lls.Signaling().slt;
        if (!slt)
            return;
        for (const Atsc3::SltService& s : slt->services) {
            const auto flow = Atsc3::SignalingFlowOf(s);
            if (!flow || !(*flow == id))
                continue;
            Atsc3::Service& service = services[id];
            service.serviceId = id;
            Atsc3::BuildService(service, s, database, *analyzers.at(id), streams);
            if (sink)
                for (const auto& [key, stream] : service.streams)
                    analyzers.at(id)->SetSampleSink(key, sink);
        }
    }

    void HandleDatagram(const Bytes& ip, std::int64_t time)
    {
        Atsc3::UdpDatagramView udp;
        try {
            udp = Atsc3::ParseUdpDatagram(ip.data(), ip.size());
        } catch (const std::exception&) {
            return;
        }
        if (udp.protocol != 17 || udp.fragment)
            return;
        if (udp.destination == Atsc3::kLlsAddress && udp.destinationPort == Atsc3::kLlsPort) {
            if (lls.HandleLlsPayload(udp.payload, udp.payloadSize))
                CreateAnalyzers();
            return;
        }
        for (auto& [id, analyzer] : analyzers) {
            if (!id.MatchesFlow(udp.destination, udp.destinationPort))
                continue;
            try {
                analyzer->HandlePacket(ip.data(), ip.size(), time);
            } catch (const std::exception& e) {
                if (std::getenv("QV_MMT_DEBUG"))
                    std::fprintf(stderr, "dropped: %s\n", e.what());
                ++dropped[id];
            }
        }
    }

    void CreateAnalyzers()
    {
        for (const Atsc3::SltService& s : lls.Signaling().slt->services) {
            const auto flow = Atsc3::SignalingFlowOf(s);
            if (!flow || s.broadcastSignaling->slsProtocol != 2 || analyzers.count(*flow))
                continue;
            const Atsc3::ServiceId id = *flow;
            analyzers[id] = std::make_unique<Atsc3::MmtServiceAnalyzer>(
                id, &database, [this](Atsc3::ServiceId changed) { Rebuild(changed); });
        }
    }

    void Finish(std::int64_t time)
    {
        for (auto& [id, analyzer] : analyzers) {
            analyzer->Flush(time);
            Rebuild(id);
        }
    }
};

}  // namespace MmtCaptureSupport
