#include "Quillonview/inputs/CaptureFlowProbe.h"

#include "Quillonview/atsc3/LowLevelSignaling.h"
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

namespace {

// Gives f the IPv4 packets of the first `limit` records of the file (the first half of it only
// when `firstHalf`), as fast as the file gives them.
template <class F>
void ForEachIpPacket(const std::u16string& path, int limit, bool firstHalf, F&& f)
{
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
    for (int i = 0; i < limit; ++i) {
        if (firstHalf && channel->GetProgress() > 0.5)
            break;
        try {
            if (!channel->ReadPacket(packet))
                continue;
            f(packet);
        } catch (const std::exception&) {
        }
    }
}

bool IsLlsPacket(const std::vector<uint8_t>& ipPacket)
{
    ByteReader reader(ipPacket.data(), ipPacket.size());
    try {
        Ipv4Header ip;
        ParseIpv4Header(reader, ip);
        UdpHeader udp;
        ParseUdpHeader(reader, udp);
        return MakeIpv4Address(ip.destinationAddress) == Atsc3::kLlsAddress && udp.destinationPort == Atsc3::kLlsPort;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::map<std::u16string, int> CountFlows(const std::u16string& path)
{
    std::map<std::u16string, int> counts;
    ForEachIpPacket(path, kMaxPackets, true, [&](const std::vector<uint8_t>& packet) {
        const std::u16string flow = ClassifyPacket(packet);
        if (!flow.empty())
            ++counts[flow];
    });
    return counts;
}

Content ProbeContent(const std::u16string& path)
{
    Content content;
    ForEachIpPacket(path, kMaxContentPackets, false, [&](const std::vector<uint8_t>& packet) {
        if (IsLlsPacket(packet))
            ++content.llsPackets;
        else if (!ClassifyPacket(packet).empty())
            ++content.tsPackets;
    });
    return content;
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
