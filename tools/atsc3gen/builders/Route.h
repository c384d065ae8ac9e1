#pragma once
// A ROUTE service carouselled from a DASH presentation on disk (an "ffmpeg -f dash" output: the
// MPD, "init-stream<ID>.m4s" and "chunk-stream<ID>-<N>.m4s"), written from the field layouts of
// RFC 5651 (LCT), A/331 (ROUTE, S-TSID, USBD) and the MBMS metadata envelope. Each Representation
// goes on an LCT channel of its own (TSI = id + 1; the initialisation segment under TOI 1, media
// segment N under TOI N + 1); TSI 0 carries the service-layer signalling as one multipart object.
// Every round sends the SLT, the signalling object and the initialisation segments again, then the
// next media segment of every Representation.

#include "tools/atsc3gen/builders/Capture.h"
#include "tools/atsc3gen/builders/Packets.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Atsc3Gen {

struct RouteCarouselOptions {
    Address source{172, 16, 200, 1};
    Endpoint service{{239, 255, 10, 1}, 5001};
    std::uint16_t serviceId = 5001;
    bool gzip = false;              // the signalling object gzip-compressed, TOI with bit 31 set
    bool transferLength = false;    // EXT_TOL (48 bits) in every packet
    std::size_t packetPayload = 1400;  // object bytes per packet
    int dropEvery = 0;              // drop every Nth ROUTE packet (0: none)
    int reorderEvery = 0;           // swap every Nth ROUTE packet with the one after it (0: none)
    std::uint64_t roundNs = 1000000000;  // time of one round
};

// One object as sent, for the checks of the tests.
struct RouteObjectSent {
    std::uint32_t tsi = 0;
    std::uint32_t toi = 0;
    std::string file;    // the source file; "" for the signalling object
    Bytes bytes;         // as carried (the signalling object compressed when gzip)
    bool intact = true;  // no packet of it dropped or moved
};

struct RouteCarousel {
    std::vector<CapturedIp> packets;
    std::vector<RouteObjectSent> objects;
    std::string signalingObject;  // the multipart text before compression
};

// Throws std::runtime_error when the folder holds no DASH presentation.
RouteCarousel BuildRouteCarousel(const std::string& dashDir, const RouteCarouselOptions& options);

// One LCT packet of a source flow: V 1, PSI 2, 32-bit TSI and TOI, B on the object's last packet,
// an optional EXT_TOL, then the 32-bit start offset and the piece.
Bytes BuildLctPacket(std::uint32_t tsi, std::uint32_t toi, std::uint32_t startOffset, const std::uint8_t* piece,
                     std::size_t size, bool last, const std::uint64_t* transferLength);

}  // namespace Atsc3Gen
