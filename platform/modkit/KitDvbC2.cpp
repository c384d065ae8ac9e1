// The DVB-C2 parameter check of the stand-in (EN 302 769). Frequencies are counted in pilot
// spacings Dx of the system: 24 carriers for the guard interval 1/128, 12 for 1/64.

#include "platform/modkit/KitModulator.h"

#include <cmath>
#include <cstddef>

namespace Modkit {

namespace {

// A receiver sees 3408 carriers around the tuning position.
constexpr int kHalfTuningWindow = 1704;

bool Overlap(double aStart, double aEnd, double bStart, double bEnd) { return aStart < bEnd && bStart < aEnd; }

}  // namespace

int KitDvbC2Check(const KitModParams& params)
{
    const KitDvbC2Fields& c = params.dvbc2;
    if (c.guardInterval != 0 && c.guardInterval != 1)
        return -1;
    const std::int64_t dx = c.guardInterval == 1 ? 12 : 24;

    // the system and its occupied band
    const std::int64_t w = static_cast<std::int64_t>(c.c2Bandwidth) * dx;
    if (c.c2Bandwidth < 1 || c.c2Bandwidth > 0xFFFF || c.bandStart < 0 || c.bandWidth < 0 || w < c.bandStart ||
        (c.bandStart > 0 && c.bandWidth == 0) || w < static_cast<std::int64_t>(c.bandStart) + c.bandWidth)
        return -2;
    if (c.startFrequency < 0 || c.startFrequency > 0xFFFFFF || c.startFrequency % dx != 0)
        return -3;

    // data slices: tuning position in the system, offsets in the tuning window, no overlap
    const int tuneMax = c.guardInterval == 1 ? 0x3FFF : 0x1FFF;
    const int offsetMin = c.guardInterval == 1 ? -256 : -128;
    const int offsetMax = -offsetMin - 1;
    for (const KitC2Slice& s : c.slices)
        if (s.tunePos < 0 || s.tunePos > tuneMax || s.tunePos > c.c2Bandwidth)
            return -4;
    for (const KitC2Slice& s : c.slices) {
        if (s.offsetLeft < offsetMin || s.offsetRight > offsetMax || s.offsetLeft >= s.offsetRight ||
            s.offsetLeft * dx < -kHalfTuningWindow || s.offsetRight * dx > kHalfTuningWindow ||
            s.tunePos + s.offsetLeft < 0 || s.tunePos + s.offsetRight > c.c2Bandwidth)
            return -5;
    }
    for (std::size_t i = 0; i < c.slices.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) {
            const KitC2Slice& a = c.slices[i];
            const KitC2Slice& b = c.slices[j];
            if (Overlap(a.tunePos + a.offsetLeft, a.tunePos + a.offsetRight, b.tunePos + b.offsetLeft,
                        b.tunePos + b.offsetRight))
                return -6;
        }

    // notches inside the system, apart from each other
    if (c.notches.size() > 15)
        return -7;
    for (std::size_t i = 0; i < c.notches.size(); ++i) {
        const auto [start, width] = c.notches[i];
        if (!std::isfinite(start) || !std::isfinite(width) || start < 0.0f || width < 1.0f ||
            start + width > static_cast<float>(c.c2Bandwidth))
            return -7;
        for (std::size_t j = 0; j < i; ++j)
            if (Overlap(start, start + width, c.notches[j].first, c.notches[j].first + c.notches[j].second))
                return -7;
    }

    // PLP identifiers: unique in the system, except a bundled PLP, which has one part in each of
    // several data slices
    for (std::size_t si = 0; si < c.slices.size(); ++si)
        for (std::size_t pi = 0; pi < c.slices[si].plps.size(); ++pi) {
            const KitC2Plp& p = c.slices[si].plps[pi];
            if (p.id < 0 || p.id > 255)
                return -8;
            for (std::size_t sj = 0; sj <= si; ++sj) {
                const std::size_t end = sj == si ? pi : c.slices[sj].plps.size();
                for (std::size_t pj = 0; pj < end; ++pj) {
                    const KitC2Plp& q = c.slices[sj].plps[pj];
                    if (q.id != p.id)
                        continue;
                    if (!p.bundled && !q.bundled)
                        return -8;
                    if (!p.bundled || !q.bundled || sj == si)
                        return -9;
                }
            }
        }
    return 0;
}

}  // namespace Modkit
