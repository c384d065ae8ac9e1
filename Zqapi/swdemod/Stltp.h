#pragma once
// The studio-to-transmitter link stream of an ATSC 3.0 broadcast, taken apart: the tunnel (RTP
// payload type 97) carries a continuous stream of inner IPv4/UDP/RTP packets, cut in pieces;
// inner packets to ports 30000 to 30063 carry the baseband packets of PLPs 0 to 63, 30064 the
// preamble (L1-Basic and L1-Detail) and 30065 the timing and management data with the bootstrap
// fields. Baseband packets are opened into the ALP packets they carry, which are handed on one by
// one; the L1 values fill a ZqAtsc3L1Data record.
//
// Lost tunnel packets (a gap in the RTP sequence) make the reader look for the next inner IPv4
// header whose checksum is right; a baseband packet's pointer field finds the next ALP packet
// after a loss. The tunnel's forward error correction is not applied.
//
// The demultiplexer is the receiver of modulation type 72 in the software demodulation
// (StltpReceiver), configured by its parameters (the channel bandwidth code and the TTA mode). Like
// a receiver it takes nothing before the timing and management data have told the emission's
// system bandwidth, and nothing while that is not the bandwidth it is configured for: no lock, no
// L1, no ALP packet. Every configuration restarts the reception, as a demodulator given new
// parameters starts its acquisition again.

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/values/ZqAtsc3L1Data.h"
#include "Zqapi/values/ZqDemodPars.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Zqapi {

inline constexpr std::uint8_t kStltpTunnelPayloadType = 97;
inline constexpr std::uint16_t kStltpBasebandPortBase = 30000;
inline constexpr std::uint16_t kStltpPreamblePort = 30064;
inline constexpr std::uint16_t kStltpTimingPort = 30065;
// A preamble older than this means no lock.
inline constexpr std::int64_t kStltpLockWindowNs = 1000000000;

// Whether `p` starts an inner packet of the tunnel: an IPv4 header of a UDP datagram whose
// checksum is right and whose total length holds the UDP header. At least 20 bytes must be
// readable; `available` tells how many are.
bool ValidStltpInnerHeader(const std::uint8_t* p, std::size_t available) noexcept;

// CRC-32 of the L1 signalling (polynomial 0x04C11DB7, initial value all ones, MSB first).
std::uint32_t L1Crc32(const std::uint8_t* data, std::size_t size) noexcept;

// L1-Basic (25 bytes with its CRC) into the record; false when the bytes are too few.
bool ParseL1Basic(const std::uint8_t* data, std::size_t size, ZqAtsc3L1Basic& out);
// L1-Detail, read with the L1-Basic values it depends on (number of subframes, time information,
// the first subframe's MIMO and SBS flags); false when its fields run past the bytes given, with
// `out` then holding what was read. The lists of `out` are reused, so that reading frame after
// frame of one structure into one record allocates nothing.
bool ParseL1Detail(const std::uint8_t* data, std::size_t size, const ZqAtsc3L1Basic& basic,
                   ZqAtsc3L1Detail& out);
// The bootstrap fields of a timing and management packet (after its 16-bit length).
bool ParseTimingBootstrap(const std::uint8_t* data, std::size_t size, ZqAtsc3Bootstrap& out);

// The whole length of the ALP packet at the start of `data` from its headers: 0 when more bytes
// are needed to tell, -1 when the bytes are no ALP packet.
std::int64_t AlpPacketLength(const std::uint8_t* data, std::size_t size) noexcept;

class StltpDemux {
public:
    struct Counters {
        std::uint64_t tunnelPackets = 0;
        std::uint64_t tunnelRejected = 0;    // no RTP version 2 or another payload type
        std::uint64_t tunnelGaps = 0;        // sequence gaps
        std::uint64_t innerPackets = 0;
        std::uint64_t innerResyncBytes = 0;  // bytes skipped looking for an inner header
        std::uint64_t basebandPackets = 0;
        std::uint64_t basebandRejected = 0;
        std::uint64_t alpPackets = 0;
        std::uint64_t alpBytesDropped = 0;   // ALP bytes without a packet start before them
        std::uint64_t preambles = 0;
        std::uint64_t preamblesRejected = 0;
        std::uint64_t l1CrcMismatches = 0;   // taken all the same
        std::uint64_t timingPackets = 0;
        // Preamble and baseband packets not taken: no system bandwidth signalled yet, or another
        // than the configured one.
        std::uint64_t bandwidthRefused = 0;
    };
    // What the demultiplexer is configured for.
    struct Reception {
        std::int32_t bandwidth = 0;  // 0 6 MHz, 1 7 MHz, 2 8 MHz
        bool tta = false;            // reception per TTAK.KO-07.0127 (Korean)
        bool operator==(const Reception&) const = default;
    };
    // One ALP packet of a PLP; the bytes are valid during the call only.
    using AlpSink = std::function<void(const std::uint8_t* packet, std::size_t size, std::uint8_t plpId)>;

    explicit StltpDemux(AlpSink sink);

    // Configures the reception from demodulation parameters of modulation type 72 and restarts
    // it: ZQAPI_OK, ZQAPI_E_INVALID_MODTYPE for another type, or the parameters' own range error
    // (a bandwidth code above 2: ZQAPI_E_INVALID_BANDWIDTH); a refused configuration changes
    // nothing. Counters are kept.
    ZQAPI_RESULT SetDemodControl(const ZqDemodPars& pars);
    const Reception& GetReception() const noexcept { return m_reception; }

    // The UDP payload of one tunnel datagram (its RTP header first).
    void HandleTunnelPayload(const std::uint8_t* data, std::size_t size, std::int64_t timeNs);
    // Hands on the baseband packets still being collected (the end of a capture).
    void Flush();

    // A valid preamble arrived within the last second.
    bool Locked(std::int64_t nowNs) const noexcept;
    const ZqAtsc3L1Data& L1() const noexcept { return m_l1; }
    bool HasL1() const noexcept { return m_havePreamble; }
    const Counters& GetCounters() const noexcept { return m_counters; }

private:
    struct InnerStream {
        std::vector<std::uint8_t> bytes;
        std::uint16_t nextSequence = 0;
        bool haveSequence = false;
        bool collecting = false;
    };
    struct PlpState {
        std::vector<std::uint8_t> alp;  // ALP bytes from a packet start on
        bool synced = false;
    };

    bool ResyncInner();
    void HandleInner(const std::uint8_t* data, std::size_t size, std::int64_t timeNs);
    void CompleteStream(std::size_t index, std::int64_t timeNs);
    void HandleBaseband(std::uint8_t plpId, const std::uint8_t* data, std::size_t size);
    void DrainAlp(std::uint8_t plpId, PlpState& plp);
    void HandlePreamble(const std::uint8_t* data, std::size_t size, std::int64_t timeNs);
    void HandleTiming(const std::uint8_t* data, std::size_t size);
    void Restart();
    // The emission's signalled system bandwidth is the configured one.
    bool BandwidthMatches() const noexcept { return m_signalledBandwidth == m_reception.bandwidth; }

    AlpSink m_sink;
    std::vector<std::uint8_t> m_tunnel;  // inner packet bytes not yet taken, from m_tunnelStart on
    std::size_t m_tunnelStart = 0;
    bool m_tunnelSynced = false;
    bool m_haveSequence = false;
    std::uint16_t m_nextSequence = 0;
    std::array<InnerStream, 66> m_streams{};
    std::array<PlpState, 64> m_plps{};
    ZqAtsc3L1Data m_l1;
    ZqAtsc3L1Detail m_detailScratch;  // the preamble being read
    bool m_havePreamble = false;
    std::int64_t m_lastPreamble = 0;
    Counters m_counters;
    Reception m_reception;
    std::int32_t m_signalledBandwidth = -1;  // by the last timing and management packet; -1 none yet
};

}  // namespace Zqapi
