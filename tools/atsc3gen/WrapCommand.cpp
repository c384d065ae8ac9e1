// qv-atsc3gen wrap --alp A:P|--stltp A:P IN OUT: tunnels every IPv4 packet of a capture.

#include "tools/atsc3gen/Subcommand.h"
#include "tools/atsc3gen/builders/Alp.h"
#include "tools/atsc3gen/builders/Capture.h"
#include "tools/atsc3gen/builders/Stltp.h"

#include <stdexcept>

namespace Atsc3Gen {
namespace {

int RunWrap(const std::vector<std::string>& args)
{
    std::string mode;
    Endpoint tunnel;
    std::vector<std::string> files;
    int lmtIntervalMs = 500;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--alp" || args[i] == "--stltp") && i + 1 < args.size()) {
            // Dropping the two dashes leaves "alp" or "stltp". Both options set the same mode and
            // tunnel, so the last one given wins.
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
    // Exactly two files are needed, input first. The interval must be positive in either mode,
    // although only the ALP writer receives it.
    if (mode.empty() || files.size() != 2 || lmtIntervalMs < 1)
        return 2;
    // The input is read completely before either writer is called.
    const std::vector<CapturedIp> packets = ReadCaptureIp(files[0]);
    if (mode == "alp") {
        WriteAlpCapture(tunnel, packets, files[1], lmtIntervalMs);
        return 0;
    }
    // Only "alp" and "stltp" can be stored in mode and an empty one was refused above, so this is
    // the STLTP case.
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
