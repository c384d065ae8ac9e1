// qv-atsc3gen route DASHDIR OUT: one ROUTE service carouselling a DASH presentation.

#include "tools/atsc3gen/Subcommand.h"
#include "tools/atsc3gen/builders/Route.h"

#include <iostream>

namespace Atsc3Gen {
namespace {

// Fills the options from the arguments, lets BuildRouteCarousel make all packets and object
// records in memory, then writes the packets and reports on the objects. Arguments that do not fit
// return 2, and main prints the usage.
int RunRoute(const std::vector<std::string>& args)
{
    std::string dashDir;
    std::string out;
    RouteCarouselOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--gzip") {
            options.gzip = true;
        } else if (a == "--tol") {
            options.transferLength = true;
        } else if (a == "--drop" && hasValue) {
            // A negative number is read without complaint here and refused by the check after the
            // loop, as is one for --reorder.
            options.dropEvery = std::stoi(args[++i]);
        } else if (a == "--reorder" && hasValue) {
            options.reorderEvery = std::stoi(args[++i]);
        } else if (a == "--packet" && hasValue) {
            options.packetPayload = static_cast<std::size_t>(std::stoul(args[++i]));
        } else if (a == "--service" && hasValue) {
            options.service = ParseEndpoint(args[++i]);
        } else if (a == "--source" && hasValue) {
            options.source = ParseAddress(args[++i]);
        } else if (!a.empty() && a[0] != '-' && dashDir.empty()) {
            // The position decides the meaning: the first plain argument is the DASH folder, the
            // second the capture, and a third is an error.
            dashDir = a;
        } else if (!a.empty() && a[0] != '-' && out.empty()) {
            out = a;
        } else {
            return 2;
        }
    }
    // A payload of zero bytes could carry no data. The upper limit also stops negative input,
    // which std::stoul wraps to a very large number.
    if (dashDir.empty() || out.empty() || options.packetPayload == 0 || options.packetPayload > 65000 ||
        options.dropEvery < 0 || options.reorderEvery < 0)
        return 2;
    const RouteCarousel carousel = BuildRouteCarousel(dashDir, options);
    CaptureWriter writer(out);
    for (const CapturedIp& packet : carousel.packets)
        writer.Write(packet.timeNs, packet.ip);
    writer.Close();
    // Counts the objects that the builder marked as intact. With ten objects, two of them not
    // intact, the summary reads "10 objects (8 intact)".
    std::size_t intact = 0;
    for (const RouteObjectSent& object : carousel.objects)
        intact += object.intact ? 1 : 0;
    std::cout << carousel.packets.size() << " datagrams, " << carousel.objects.size() << " objects (" << intact
              << " intact)\n";
    return 0;
}

const Subcommand::Registration kRoute{
    "route", "DASHDIR OUT.pcap|OUT.pcapng [--gzip] [--tol] [--drop N] [--reorder N] [--packet BYTES]\n"
             "    [--service A.B.C.D:P] [--source A.B.C.D]\n"
             "    carousels an ffmpeg -f dash output as one ROUTE service with its SLT and signalling (envelope,\n"
             "    USBD, S-TSID with EFDT, MPD): the signalling object gzip-compressed with --gzip, EXT_TOL in every\n"
             "    packet with --tol; --drop drops every Nth ROUTE packet, --reorder swaps every Nth with the next.",
    &RunRoute};

}  // namespace
}  // namespace Atsc3Gen
