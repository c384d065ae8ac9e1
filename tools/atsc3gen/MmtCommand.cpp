// qv-atsc3gen mmt MP4... OUT: fragmented MP4 files of one track each sent as one MMT service
// (builders/MmtService.h says how), written as a capture.

#include "tools/atsc3gen/Subcommand.h"
#include "tools/atsc3gen/builders/Capture.h"
#include "tools/atsc3gen/builders/MmtService.h"

namespace Atsc3Gen {
namespace {

// Collects the plain arguments in the order given and treats the last as the output, so options
// may be mixed in between.
int RunMmt(const std::vector<std::string>& args)
{
    MmtServiceOptions options;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--flow" && hasValue)
            options.flow = ParseEndpoint(args[++i]);
        else if (a == "--source" && hasValue)
            options.source = ParseAddress(args[++i]);
        else if (a == "--ntp" && hasValue)
            options.ntpBase = static_cast<std::uint32_t>(std::stoul(args[++i]));
        else if (a == "--packet-size" && hasValue)
            options.packetSize = std::stoul(args[++i]);
        else if (a == "--service-id" && hasValue)
            options.serviceId = std::stoi(args[++i]);
        else if (a == "--gzip")
            options.gzip = true;
        else if (!a.empty() && a[0] != '-')
            files.push_back(a);
        else
            return 2;
    }
    // Two names are the minimum: one input and the output. The upper limit on the packet size also
    // refuses a negative number, which std::stoul wraps to a huge value.
    if (files.size() < 2 || options.packetSize < 64 || options.packetSize > 65000)
        return 2;
    // Copied before pop_back, which destroys the element; what remains is the list of inputs.
    const std::string out = files.back();
    files.pop_back();
    // All packets are built in memory before the writer is created, so an input that makes the
    // build throw never gets as far as the output.
    const std::vector<GeneratedPacket> packets = BuildMmtService(files, options);
    CaptureWriter writer(out);
    for (const GeneratedPacket& packet : packets)
        writer.Write(packet.timeNs, packet.ip);
    writer.Close();
    return 0;
}

const Subcommand::Registration kMmt{
    "mmt",
    "[--flow A:P] [--source A] [--ntp SECONDS] [--packet-size N] [--service-id N] [--gzip] MP4... OUT\n"
    "    fragmented MP4 files of one track each as one MMT service (assets on packet_id 35, 36, ...)",
    RunMmt};

}  // namespace
}  // namespace Atsc3Gen
