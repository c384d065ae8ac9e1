#include "Quillonview/inputs/CaptureFlowProbe.h"

#include "Quillonview/foundation/Ipv4Address.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/inputs/IpHeaders.h"
#include "Quillonview/inputs/PcapInputChannel.h"
#include "Quillonview/inputs/PcapNgInputChannel.h"

#include <memory>

namespace CaptureFlowProbe {

namespace {

constexpr uint8_t kSyncByte = 0x47;
constexpr uint8_t kProtocolL2tp = 115;

std::u16string Dotted(uint32_t hostOrder)
{
    return IpAddressToString(MakeIpv4Address(hostOrder));
}

}  // namespace

std::u16string ClassifyPacket(const std::vector<uint8_t>& ipPacket)
{
    ByteReader reader(ipPacket.data(), ipPacket.size());
    Ipv4Header ip;
    try {
        ParseIpv4Header(reader, ip);
    } catch (const std::exception&) {
        return {};
    }
    if (ip.protocol == kProtocolL2tp)
        return u"depi://" + Dotted(ip.destinationAddress);

    // The same bytes are tried as RTP, then as DEPI over UDP, then as plain TS over UDP.
    std::u16string scheme;
    UdpHeader udp;
    try {
        ByteReader r = reader;
        ParseUdpHeader(r, udp);
        RtpHeader rtp;
        ParseRtpHeader(r, rtp);
        if (r.Remaining() == 0 || *r.Current() != kSyncByte)
            return {};
        scheme = u"rtp://";
    } catch (const std::exception&) {
    }
    if (scheme.empty()) {
        try {
            ByteReader r = reader;
            ParseUdpHeader(r, udp);
            DepiUdpHeader depi;
            ParseDepiUdpHeader(r, depi);
            scheme = u"depi://";
        } catch (const std::exception&) {
        }
    }
    if (scheme.empty()) {
        try {
            ByteReader r = reader;
            ParseUdpHeader(r, udp);
            if (r.Remaining() == 0 || *r.Current() != kSyncByte)
                return {};
            scheme = u"udp://";
        } catch (const std::exception&) {
            return {};
        }
    }
    return scheme + Dotted(ip.destinationAddress) + u":" + WideText::UInt32ToText(udp.destinationPort);
}

std::map<std::u16string, int> CountFlows(const std::u16string& path)
{
    std::map<std::u16string, int> counts;
    std::unique_ptr<CaptureInputChannel> channel;
    if (IsPcapNgPath(path))
        channel = std::make_unique<PcapNgInputChannel>(path);
    else
        channel = std::make_unique<PcapInputChannel>(path);
    IpSourceKey every;
    every.kind = IpSourceKey::kAll;
    every.output = IpSourceKey::kPayload;
    channel->AddSource(every);
    std::vector<uint8_t> packet;
    for (int i = 0; i < kMaxPackets; ++i) {
        if (channel->GetProgress() > 0.5)
            break;
        try {
            // No pacing: the probe reads as fast as the file gives.
            if (!channel->ReadPacket(packet))
                continue;
            const std::u16string flow = ClassifyPacket(packet);
            if (!flow.empty())
                ++counts[flow];
        } catch (const std::exception&) {
        }
    }
    return counts;
}

bool PickFlow(const std::map<std::u16string, int>& counts, IpEndpoint& flow)
{
    int best = 0;
    bool found = false;
    for (const auto& [text, count] : counts) {
        IpEndpoint candidate;
        if (count > best && IpEndpoint::Parse(text, candidate)) {
            best = count;
            flow = candidate;
            found = true;
        }
    }
    return found;
}

bool ProbeFlows(const std::u16string& path, IpEndpoint& flow)
{
    return PickFlow(CountFlows(path), flow);
}

}  // namespace CaptureFlowProbe
