#include "Zqapi/pixelconv/RawSdiLines.h"

#include <cstring>

namespace Zqapi {

namespace {

// One call of a selected width converter for one run.
void CallWidthKernel(PxCnvId id, std::uint8_t* in, std::uint8_t* out, std::int32_t n)
{
    const PxCnvKernel k = PxCnvSelectedKernel(id);
    if (!k || n <= 0)
        return;
    PxCnvKernelArgs a;
    a.numInputs = a.numOutputs = 1;
    a.inputs[0] = {1, {in}, n};
    a.outputs[0] = {1, {out}, n};
    k(&a);
}

// Writes a 10-bit symbol at bit q (0, 2, 4, 6) of p[0]: bits of p[0] below q are kept, p[1] is
// written whole. A symbol never reaches a third byte. Bits q to 7 of p[0] are replaced rather than
// OR-ed into: the first byte of a line may still hold an earlier frame's bits there, which an OR
// would leave mixed into the line's first symbol.
inline void PutAt(std::uint8_t* p, int q, std::uint32_t v) noexcept
{
    v &= 0x3FF;
    p[0] = std::uint8_t((p[0] & ((1u << q) - 1)) | (v << q));
    p[1] = std::uint8_t(v >> (8 - q));
}

inline std::uint32_t GetAt(const std::uint8_t* p, int q) noexcept
{
    return ((std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8)) >> q) & 0x3FF;
}

// Reads a raw line at bit `phase` (2, 4 or 6) into a packed run of n symbols written from bit 0:
// whole 64-bit words of the stream shifted down by the phase as far as the run's bits fill them,
// then the symbols they did not cover one by one. Word k takes raw bytes 8k to 8k + 8 (the ninth
// for the top bits), all of which still hold bits of the line, so nothing past it is read.
// Returns the raw position after the run.
std::uint8_t* ReadShifted(std::uint8_t* raw, int phase, std::uint8_t* run, std::int64_t n) noexcept
{
    const std::int64_t words = 10 * n / 64;
    for (std::int64_t k = 0; k < words; ++k) {
        std::uint64_t lo;
        std::memcpy(&lo, raw + 8 * k, 8);
        const std::uint64_t w = (lo >> phase) | (std::uint64_t(raw[8 * k + 8]) << (64 - phase));
        std::memcpy(run + 8 * k, &w, 8);
    }
    for (std::int64_t i = 64 * words / 10; i < n; ++i) {
        const std::int64_t bit = phase + 10 * i;
        PutAt(run + 10 * i / 8, int(10 * i % 8), GetAt(raw + bit / 8, int(bit % 8)));
    }
    return raw + (phase + 10 * n) / 8;
}

}  // namespace

RawSdiWidth RawSdiWidthOfFormat(int dataFormat) noexcept
{
    return dataFormat == 0 ? RawSdiWidth::Bits8 : dataFormat == 1 ? RawSdiWidth::Bits10 : RawSdiWidth::Bits16;
}

void RawLineToSdi(RawSdiWidth width, int bitPhase, const PxCnvPlaneArgs inputs[2], const PxCnvPlaneArgs& output)
{
    std::uint8_t* raw = output.lines[0];
    int phase = bitPhase;
    for (int r = 0; r < 2; ++r) {
        std::uint8_t* run = inputs[r].lines[0];
        const std::int64_t n = inputs[r].numSymbols;
        if (n <= 0)
            continue;
        switch (width) {
        case RawSdiWidth::Bits8:
            CallWidthKernel(PxCnvId::Cnv10_8, run, raw, std::int32_t(n));
            raw += n;
            break;
        case RawSdiWidth::Bits16:
            CallWidthKernel(PxCnvId::Cnv10_16, run, raw, std::int32_t(n));
            raw += 2 * n;
            break;
        case RawSdiWidth::Bits10:
            if (phase == 0) {
                std::memcpy(raw, run, std::size_t((10 * n + 7) / 8));
                raw += 10 * n / 8;
                phase = int(10 * n % 8);
            } else {
                for (std::int64_t i = 0; i < n; ++i) {
                    PutAt(raw, phase, GetAt(run + 10 * i / 8, int(10 * i % 8)));
                    raw += (phase + 10) / 8;
                    phase = (phase + 10) % 8;
                }
            }
            break;
        }
    }
}

void RawLineFromSdi(RawSdiWidth width, int bitPhase, const PxCnvPlaneArgs& input, const PxCnvPlaneArgs outputs[2])
{
    std::uint8_t* raw = input.lines[0];
    int phase = bitPhase;
    for (int r = 0; r < 2; ++r) {
        std::uint8_t* run = outputs[r].lines[0];
        const std::int64_t n = outputs[r].numSymbols;
        if (n <= 0)
            continue;
        switch (width) {
        case RawSdiWidth::Bits8:
            CallWidthKernel(PxCnvId::Cnv8_10, raw, run, std::int32_t(n));
            raw += n;
            break;
        case RawSdiWidth::Bits16:
            CallWidthKernel(PxCnvId::Cnv16_10, raw, run, std::int32_t(n));
            raw += 2 * n;
            break;
        case RawSdiWidth::Bits10:
            if (phase == 0) {
                std::memcpy(run, raw, std::size_t((10 * n + 7) / 8));
                raw += 10 * n / 8;
                phase = int(10 * n % 8);
            } else {
                raw = ReadShifted(raw, phase, run, n);
                phase = int((phase + 10 * n) % 8);
            }
            break;
        }
    }
}

}  // namespace Zqapi
