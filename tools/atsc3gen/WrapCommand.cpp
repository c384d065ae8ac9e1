// qv-atsc3gen wrap --alp A:P|--stltp A:P IN OUT: tunnels every IPv4 packet of a capture.

#include "tools/atsc3gen/Subcommand.h"
#include "tools/atsc3gen/builders/Alp.h"
#include "tools/atsc3gen/builders/Capture.h"
#include "tools/atsc3gen/builders/Stltp.h"

#include <map>
#include <stdexcept>
#include <tuple>

namespace Atsc3Gen {
namespace {

// The UDP flows of the capture, for the link mapping table.
std::vector<LmtFlow> FlowsOf(const std::vector<CapturedIp>& packets)
{
    std::map<std::tuple<Address, Address, std::uint16_t, std::uint16_t>, LmtFlow> flows;
    for (const CapturedIp& p : packets) {
        const Bytes& ip = p.ip;
        const std::size_t header = (ip[0] & 0x0Fu) * 4u;
        if (ip.size() < header + 8 || ip[9] != 17 || ((ip[6] << 8 | ip[7]) & 0x1FFF) != 0)
            continue;
        LmtFlow flow;
        std::copy(ip.begin() + 12, ip.begin() + 16, flow.source.begin());
        std::copy(ip.begin() + 16, ip.begin() + 20, flow.destination.begin());
        flow.sourcePort = static_cast<std::uint16_t>(ip[header] << 8 | ip[header + 1]);
        flow.destinationPort = static_cast<std::uint16_t>(ip[header + 2] << 8 | ip[header + 3]);
        flows.emplace(std::tuple{flow.source, flow.destination, flow.sourcePort, flow.destinationPort}, flow);
        if (flows.size() == 255)
            break;
    }
    std::vector<LmtFlow> list;
    for (const auto& [key, flow] : flows)
        list.push_back(flow);
    return list;
}

// The IP packet as it stood on the wire: the IPv4 total length cuts capture padding off.
Bytes WireIp(const Bytes& ip)
{
    const std::size_t total = static_cast<std::size_t>(ip[2] << 8 | ip[3]);
    return total >= 20 && total < ip.size() ? Bytes(ip.begin(), ip.begin() + static_cast<std::ptrdiff_t>(total)) : ip;
}

int RunAlp(const Endpoint& tunnel, const std::vector<CapturedIp>& packets, const std::string& out, int lmtIntervalMs)
{
    const Address source{192, 168, 100, 1};
    std::vector<LmtPlp> lmt{LmtPlp{0, FlowsOf(packets)}};
    if (lmt[0].flows.empty())
        lmt.clear();
    CaptureWriter writer(out);
    std::uint16_t identification = 1;
    std::uint64_t nextLmt = 0;
    const std::uint64_t base = packets.empty() ? 0 : packets.front().timeNs;
    for (const CapturedIp& p : packets) {
        const std::uint64_t time = p.timeNs - std::min(p.timeNs, base);
        if (!lmt.empty() && time >= nextLmt) {
            writer.Write(time, BuildIpv4Udp(source, 50000, tunnel.address, tunnel.port, BuildLmtAlpPacket(lmt, 1), identification++));
            nextLmt = time + static_cast<std::uint64_t>(lmtIntervalMs) * 1000000u;
        }
        writer.Write(time, BuildIpv4Udp(source, 50000, tunnel.address, tunnel.port, BuildAlpPacket(0, WireIp(p.ip)), identification++));
    }
    writer.Close();
    return 0;
}

int RunWrap(const std::vector<std::string>& args)
{
    std::string mode;
    Endpoint tunnel;
    std::vector<std::string> files;
    int lmtIntervalMs = 500;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--alp" || args[i] == "--stltp") && i + 1 < args.size()) {
            mode = args[i].substr(2);
            tunnel = ParseEndpoint(args[++i]);
        } else if (args[i] == "--lmt-interval-ms" && i + 1 < args.size()) {
            lmtIntervalMs = std::stoi(args[++i]);
        } else if (!args[i].empty() && args[i][0] != '-') {
            files.push_back(args[i]);
        } else {
            return 2;
        }
    }
    if (mode.empty() || files.size() != 2 || lmtIntervalMs < 1)
        return 2;
    const std::vector<CapturedIp> packets = ReadCaptureIp(files[0]);
    if (mode == "alp")
        return RunAlp(tunnel, packets, files[1], lmtIntervalMs);
    WriteStltpCapture(tunnel, packets, files[1]);
    return 0;
}

const Subcommand::Registration kWrap{
    "wrap", "--alp A.B.C.D:P | --stltp A.B.C.D:P IN OUT [--lmt-interval-ms N]\n"
            "    --alp: each IPv4 packet of IN as one ALP packet (type 0) in a UDP datagram to A:P, with a link\n"
            "    mapping table of IN's flows (PLP 0) every N ms (default 500).\n"
            "    --stltp: IN's packets in ALP, in baseband packets of PLP 0, in an STL tunnel (RTP payload type 97)\n"
            "    to A:P, with preamble (L1-Basic, L1-Detail) and timing and management streams.",
    &RunWrap};

}  // namespace
}  // namespace Atsc3Gen
