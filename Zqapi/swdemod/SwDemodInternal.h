#pragma once
// What the sources of the software demodulator share beyond its public interface.

#include "Zqapi/swdemod/DemodDecoders.h"
#include "Zqapi/swdemod/SoftDemodulation.h"

#include <memory>

namespace Zqapi {

// One open stream: its selection, identity, measured rate, time-stamp state, decoder and the
// kit's output (none for the FIB and id-override kinds).
struct SoftDemodulation::StreamEntry {
    enum Kind : std::int32_t { kFib = 0, kKitStream = 1, kKitTyped = 2, kIdOverride = 3 };

    ZqStreamSelPars sel;
    StreamSelId id;
    double byteRate = 0.0;
    double clockCorrection = 0.0;
    std::int32_t countdown = 0;
    std::uint64_t accumulator = 0;
    double fraction = 0.0;
    std::unique_ptr<DemodDecoder> decoder;
    Modkit::KitOutput* kitRef = nullptr;
    std::int32_t kind = kKitStream;

    explicit StreamEntry(const ZqStreamSelPars& s) : sel(s), id(s) {}
};

}  // namespace Zqapi
