#pragma once
// The transport rate of a stream from its PCRs: bytes over PCR time. Every PID's consecutive
// PCRs are followed; a step between two of them counts (its packets and its 27 MHz ticks) unless
// the clock broke there: a discontinuity_indicator, a step backwards or one longer than
// kMaxStepTicks (a new time base, a cut or lost bytes; the 33-bit wrap is an ordinary step). The
// rate is that of the PID whose counted steps span the most packets of the stream (the most time
// on a tie): a PID with a few stray PCRs, however far apart their values, spans only the packets
// between them and cannot outvote the one that carries the clock.

#include <cstddef>
#include <cstdint>
#include <vector>

class PcrRateEstimator {
public:
    // The PCR wraps at 2^33 x 300 (27 MHz ticks).
    static constexpr std::uint64_t kPcrWrap = (std::uint64_t{1} << 33) * 300;
    // The longest step between two PCRs of a PID still taken as the same clock: one second,
    // ten times the longest PCR interval ISO/IEC 13818-1 allows.
    static constexpr std::uint64_t kMaxStepTicks = 27'000'000;

    PcrRateEstimator();

    // The next packet of the stream (its first 188 bytes), in the order of the stream: every call
    // is one packet further, whatever the packet holds.
    void Packet(const std::uint8_t* bytes);

    // The rate in bit/s of 188-byte packets; 0 while no PID has a counted step.
    std::uint32_t Rate() const;

    // The rate of whole packets of packetSize bytes (188 or 204) from data on.
    static std::uint32_t Estimate(const std::uint8_t* data, std::size_t length, std::uint32_t packetSize);

private:
    struct Track {
        bool seen = false;
        std::uint64_t lastPcr = 0;
        std::uint64_t lastIndex = 0;
        // What the counted steps add up to.
        std::uint64_t packets = 0;
        std::uint64_t ticks = 0;
    };
    std::vector<Track> m_tracks;
    std::uint64_t m_index = 0;
};
