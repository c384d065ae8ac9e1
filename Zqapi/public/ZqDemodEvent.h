#pragma once
// IZqDemodEvent: what a receiver reports when its tuning changed (frequency, modulation type and
// the three parameters of the classic form of the demodulation parameters, before and after). A
// demodulator port calls it on a thread of its own; the handler must not block.

#include <cstdint>

namespace Zqapi {

class IZqDemodEvent {
public:
    virtual ~IZqDemodEvent() = default;
    // Frequencies in Hz; -1 where a value is not known or not used.
    virtual void DemodEvent(std::int64_t oldFreqHz, std::int32_t oldModType, std::int32_t oldPar0, std::int32_t oldPar1,
                            std::int32_t oldPar2, std::int64_t newFreqHz, std::int32_t newModType, std::int32_t newPar0,
                            std::int32_t newPar1, std::int32_t newPar2) = 0;
};

}  // namespace Zqapi
