/*
 * Tells what a capture file carries by walking its first records once, without replaying it. One
 * private walker opens the file as pcap or pcapng, cuts the link header and hands the rest of the
 * frame to a callback; the flow count and the content probe are two such callbacks with different
 * limits. Packets are recognised by trial parsing: a header parser that throws means "not this
 * kind", so exceptions are ordinary control flow here. The functions share no state between calls.
 */
#include "Quillonview/inputs/CaptureFlowProbe.h"

#include "Quillonview/atsc3/LowLevelSignaling.h"
#include "Zqapi/swdemod/Stltp.h"
#include "Quillonview/foundation/Ipv4Address.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/inputs/IpHeaders.h"
#include "Quillonview/inputs/PcapInputChannel.h"
#include "Quillonview/inputs/PcapNgInputChannel.h"

#include <algorithm>
#include <cstdint>

namespace CaptureFlowProbe {

namespace {

constexpr uint8_t kSyncByte = 0x47;
constexpr uint8_t kProtocolL2tp = 115;

std::u16string Dotted(uint32_t hostOrder)
{
    return IpAddressToString(MakeIpv4Address(hostOrder));
}

}  // namespace

// Parses the IPv4 header once and then tries the possible payloads in turn; a damaged IPv4 header
// gives the empty text too.
std::u16string ClassifyPacket(const std::vector<uint8_t>& ipPacket)
{
    ByteReader reader(ipPacket.data(), ipPacket.size());
    Ipv4Header ip;
    try {
        ParseIpv4Header(reader, ip);
    } catch (const std::exception&) {
        return {};
    }
    // L2TP directly on IP has no UDP header, so this text ends after the address, while DEPI over
    // UDP below gets a port.
    if (ip.protocol == kProtocolL2tp)
        return u"depi://" + Dotted(ip.destinationAddress);

    // The same bytes are tried as RTP, then as DEPI over UDP, then as plain TS over UDP.
    std::u16string scheme;
    // Declared outside the trials because the text at the end takes its port from the trial that
    // succeeded.
    UdpHeader udp;
    try {
        ByteReader r = reader;
        // Each trial works on a copy, so a failed one leaves the outer reader just behind the IPv4
        // header for the next.
        ParseUdpHeader(r, udp);
        RtpHeader rtp;
        ParseRtpHeader(r, rtp);
        // A datagram that parses as RTP without a sync byte behind it is turned down at once; only
        // a throw leads on to the other trials.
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

// Gives f the IPv4 packets of the file's records in one pass over it: at most `limit` records
// with data, and none past the first `byteBudget` bytes of the file (the first half of it only
// when `firstHalf`). The file is read once, from its first record: the probe never starts over,
// so a capture of empty records or unknown blocks costs one reading of the part looked at.
template <class F>
void ForEachIpPacket(const std::u16string& path, int limit, uint64_t byteBudget, bool firstHalf, F&& f)
{
    const bool ng = IsPcapNgPath(path);
    PcapFileReader pcap;
    PcapNgFileReader pcapng;
    if (ng ? !pcapng.Open(path) : !pcap.Open(path))
        return;
    const uint64_t size = ng ? pcapng.GetFileSize() : pcap.GetFileSize();
    // The tighter bound wins: with a 16 MiB budget and firstHalf, a 10 MiB file is read up to 5
    // MiB, a 100 MiB file up to 16 MiB.
    const uint64_t stopAt = std::min<uint64_t>(byteBudget, firstHalf ? size / 2 : size);
    PcapRecord record;
    PcapNgRecord ngRecord;
    std::vector<uint8_t> packet;
    int taken = 0;
    while (taken < limit) {
        const std::vector<uint8_t>* frame = nullptr;
        uint32_t linkType = 0;
        uint64_t position = 0;
        if (ng) {
            if (!pcapng.CanRead() || pcapng.GetPosition() >= stopAt)
                break;
            if (!pcapng.ReadNextPacket(ngRecord, stopAt))
                continue;  // a damaged block: the reading goes on after it
            frame = &ngRecord.bytes;
            linkType = ngRecord.linkType;
            position = pcapng.GetPosition();
        } else {
            // A record that cannot be read ends the walk here, whereas the pcapng branch goes on
            // with the next block.
            if (!pcap.CanRead() || pcap.GetPosition() >= stopAt || !pcap.ReadRecord(record))
                break;
            frame = &record.bytes;
            linkType = pcap.GetHeader().linkType;
            position = pcap.GetPosition();
        }
        // Empty records do not use up the limit, but they move the position on, so the byte bound
        // still ends a file full of them.
        if (frame->empty())
            continue;
        // A record that ends past the half is not looked at (as a replay's progress tells it).
        if (firstHalf && position > size / 2)
            break;
        // Counted before the link header is cut, so frames that yield no packet use up the limit
        // as well.
        ++taken;
        size_t offset = 0;
        if (!CapturedIpOffset(linkType, *frame, offset) || offset >= frame->size())
            continue;
        // The buffer is reused for the next record: a callback must copy what it wants to keep.
        packet.assign(frame->begin() + std::ptrdiff_t(offset), frame->end());
        try {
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

bool IsStltpTunnelStart(const std::vector<uint8_t>& ipPacket)
{
    try {
        ByteReader reader(ipPacket.data(), ipPacket.size());
        Ipv4Header ip;
        ParseIpv4Header(reader, ip);
        UdpHeader udp;
        ParseUdpHeader(reader, udp);
        RtpHeader rtp;
        ParseRtpHeader(reader, rtp);
        // 28 bytes are the shortest inner IPv4 header (20) plus a UDP header (8).
        if (!rtp.marker || rtp.payloadType != Zqapi::kStltpTunnelPayloadType || reader.Remaining() < 28)
            return false;
        const uint8_t* inner = reader.Current();
        const size_t available = reader.Remaining();
        if (!Zqapi::ValidStltpInnerHeader(inner, available))
            return false;
        // The low four bits give the header length in 32-bit words: a first byte of 0x45 means 5 *
        // 4 = 20 bytes.
        const size_t header = (inner[0] & 0x0Fu) * 4u;
        // The 28 bytes checked above do not cover an inner header with options: at 60 bytes, its
        // ports end at byte 64.
        if (available < header + 4)
            return false;
        // The destination port is the second big-endian pair of the UDP header: 0x75 0x30 gives
        // 30000.
        const uint16_t port = uint16_t(inner[header + 2] << 8 | inner[header + 3]);
        return port >= Zqapi::kStltpBasebandPortBase && port <= Zqapi::kStltpTimingPort;
    } catch (const std::exception&) {
        return false;
    }
}

std::map<std::u16string, int> CountFlows(const std::u16string& path)
{
    std::map<std::u16string, int> counts;
    ForEachIpPacket(path, kMaxPackets, kMaxContentBytes, true, [&](const std::vector<uint8_t>& packet) {
        const std::u16string flow = ClassifyPacket(packet);
        if (!flow.empty())
            ++counts[flow];
    });
    return counts;
}

// Each packet is counted at most once, by the first test that fits. The specific tests come before
// the general flow test, and packets that fit none are left out, so the sum can be below the
// number read.
Content ProbeContent(const std::u16string& path)
{
    Content content;
    ForEachIpPacket(path, kMaxContentPackets, kMaxContentBytes, false, [&](const std::vector<uint8_t>& packet) {
        if (IsLlsPacket(packet))
            ++content.llsPackets;
        else if (IsStltpTunnelStart(packet))
            ++content.stltpPackets;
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
        // The strict comparison keeps the first text in map order among equals. As best rises only
        // after a successful parse, an unusable text with 90 packets does not hide a usable one
        // with 40.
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
