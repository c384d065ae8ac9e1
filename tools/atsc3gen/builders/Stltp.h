#pragma once
// A studio-to-transmitter link stream as A/324 and A/322 lay it out, for one PLP:
//  - ALP packets are concatenated into baseband packets (A/322: header MODE 1 bit and POINTER
//    7 bits, with MODE 1 the 6 POINTER MSBs and OFI 2 bits; a long padding extension in the
//    last packet; POINTER 8191 when no ALP packet starts in it);
//  - each baseband packet travels in an inner IPv4/UDP/RTP packet to 239.0.51.48, port 30000 +
//    PLP id, RTP payload type 78, marker bit set on the first packet of a baseband packet;
//  - the preamble (a 16-bit length, then L1-Basic and L1-Detail, each with its CRC-32) goes to
//    port 30064 with payload type 77, the timing and management packet (a 16-bit length, the
//    bootstrap and timing fields, one emission time, one transmitter, the release time) to 30065
//    with payload type 76;
//  - the inner packets are concatenated and cut into tunnel packets, RTP payload type 97, sent
//    to the tunnel address; the marker bit says that the payload starts with an inner packet.

#include "tools/atsc3gen/builders/Capture.h"
#include "tools/atsc3gen/builders/Packets.h"

#include <string>
#include <vector>

namespace Atsc3Gen {

inline constexpr Address kStltpInnerGroup{239, 0, 51, 48};
inline constexpr std::uint16_t kStltpBasebandPortBase = 30000;
inline constexpr std::uint16_t kStltpPreamblePort = 30064;
inline constexpr std::uint16_t kStltpTimingPort = 30065;

// The physical-layer values the preamble announces.
struct StltpL1 {
    std::uint8_t plpId = 0;
    std::uint8_t bootstrapMinor = 0;
    std::uint8_t minTimeToNext = 6;
    std::uint8_t systemBandwidth = 0;   // 6 MHz
    std::uint8_t bsrCoefficient = 2;
    std::uint8_t preambleStructure = 5;
    std::uint16_t frameLength = 250;    // L1B_frame_length (5 ms units)
    std::uint8_t fftSize = 1;           // 16K
    std::uint8_t guardInterval = 5;
    std::uint16_t numOfdmSymbols = 68;
    std::uint8_t pilotPattern = 3;
    std::uint8_t modulation = 2;        // 16QAM
    std::uint8_t codeRate = 6;          // 8/15
    std::uint32_t plpSize = 60000;
};

// Bytes of a baseband packet: BCH with 16K LDPC at code rate 8/15 leaves 1059 bytes.
inline constexpr std::size_t kBasebandPacketBytes = 1059;

Bytes BuildL1Basic(const StltpL1& l1, std::size_t l1DetailBytes);
Bytes BuildL1Detail(const StltpL1& l1);
Bytes BuildPreamblePayload(const StltpL1& l1);
Bytes BuildTimingPayload(const StltpL1& l1, std::uint32_t seconds, std::uint32_t nanoseconds);

// Packs ALP packets into baseband packets of kBasebandPacketBytes.
class BasebandPacker {
public:
    void Add(const Bytes& alpPacket) { m_pending.push_back(alpPacket); }
    // Full baseband packets; with `flush` also a last, padded one holding what is left.
    std::vector<Bytes> Take(bool flush);

private:
    std::vector<Bytes> m_pending;
    Bytes m_stream;           // ALP bytes not yet placed
    std::vector<std::size_t> m_starts;  // offsets in m_stream where an ALP packet starts
};

// One STLTP tunnel: inner packets in, tunnel datagrams out.
class StltpTunnel {
public:
    StltpTunnel(const Endpoint& tunnel, std::size_t tunnelPayload = 1316);
    // Inner RTP packets on the given port with the payload type; the payload is cut in pieces of
    // at most `maxInner` bytes, the first with the marker bit.
    void AddInner(std::uint16_t port, std::uint8_t payloadType, const Bytes& payload, std::uint32_t timestamp,
                  std::size_t maxInner = 8000);
    // Complete tunnel datagrams (with flush, also a short last one).
    std::vector<Bytes> Take(bool flush);

private:
    Endpoint m_tunnel;
    std::size_t m_tunnelPayload;
    Bytes m_stream;
    std::vector<std::size_t> m_starts;
    std::uint16_t m_tunnelSequence = 0;
    std::uint16_t m_innerSequence[66] = {};
    std::uint16_t m_identification = 1;
};

// Writes the capture's packets, wrapped as ALP in baseband packets, in an STL tunnel to `tunnel`,
// with a preamble and a timing packet every 50 ms of capture time.
void WriteStltpCapture(const Endpoint& tunnel, const std::vector<CapturedIp>& packets, const std::string& out,
                       const StltpL1& l1 = StltpL1{});

}  // namespace Atsc3Gen
