#include "Quillonview/tsanalysis/PcrRateEstimator.h"

#include "Quillonview/tsanalysis/Tp.h"

#include <cmath>
#include <limits>

PcrRateEstimator::PcrRateEstimator() : m_tracks(8192) {}

void PcrRateEstimator::Packet(const std::uint8_t* bytes)
{
    const Tp packet(bytes);
    const std::uint64_t index = m_index++;
    // The PCR needs the flags byte and its six bytes inside the adaptation field; a packet the
    // demodulator marked as damaged is not believed.
    if (!packet.HasValidSync() || packet.GetTei() || packet.GetAfLength() < 7 || !packet.HasPcr()) {
        return;
    }
    const std::uint64_t pcr = packet.GetPcr();
    Track& t = m_tracks[packet.GetPid()];
    if (t.seen && !packet.GetDiscontinuity()) {
        // Modulo the wrap: a PCR that passed 2^33 x 300 is a short step forward, one that went
        // back a huge one.
        const std::uint64_t step = (pcr + kPcrWrap - t.lastPcr) % kPcrWrap;
        if (step != 0 && step <= kMaxStepTicks) {
            t.packets += index - t.lastIndex;
            t.ticks += step;
        }
    }
    t.seen = true;
    t.lastPcr = pcr;
    t.lastIndex = index;
}

std::uint32_t PcrRateEstimator::Rate() const
{
    const Track* best = nullptr;
    for (const Track& t : m_tracks) {
        if (t.ticks != 0 && (best == nullptr || t.packets > best->packets ||
                             (t.packets == best->packets && t.ticks > best->ticks))) {
            best = &t;
        }
    }
    if (best == nullptr) {
        return 0;
    }
    const double rate = static_cast<double>(best->packets) * 188.0 * 8.0 * 27'000'000.0 / static_cast<double>(best->ticks);
    if (!(rate >= 1.0) || rate > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return 0;
    }
    return static_cast<std::uint32_t>(std::llround(rate));
}

std::uint32_t PcrRateEstimator::Estimate(const std::uint8_t* data, std::size_t length, std::uint32_t packetSize)
{
    if (data == nullptr || packetSize < Tp::kSize) {
        return 0;
    }
    PcrRateEstimator estimator;
    for (std::size_t at = 0; at + packetSize <= length; at += packetSize) {
        estimator.Packet(data + at);
    }
    return estimator.Rate();
}
