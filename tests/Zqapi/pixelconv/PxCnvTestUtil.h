/*
 * Packs 10-bit symbols into bytes, least significant bit first, and reads them back with plain bit
 * loops that serve as the tests' reference. Symbol i takes bits 10i to 10i+9 in both directions,
 * so Unpack10 undoes Pack10 for values below 1024. Call turns two brace lists of planes into one
 * argument block and hands back the kernel's own result.
 */
#pragma once
// Small helpers of the pixel-conversion tests: packed 10-bit lines built and read symbol by
// symbol, and one kernel call set up from line pointers and counts.

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "Zqapi/pixelconv/PxCnv.h"

namespace Zqapi::PxCnvTest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Pack10(const std::vector<std::uint32_t>& symbols)
{
    // Rounds up to whole bytes: 5 symbols take 50 bits and so 7 bytes, whose top 6 bits stay zero.
    Bytes out((symbols.size() * 10 + 7) / 8, 0);
    for (std::size_t i = 0; i < symbols.size(); ++i)
        for (int b = 0; b < 10; ++b)
            if ((symbols[i] >> b) & 1) {
                const std::size_t bit = i * 10 + std::size_t(b);
                out[bit / 8] = std::uint8_t(out[bit / 8] | (1u << (bit % 8)));
            }
    return out;
}

inline std::uint32_t Get10(const std::uint8_t* p, std::size_t i)
{
    std::uint32_t v = 0;
    for (int b = 0; b < 10; ++b) {
        const std::size_t bit = i * 10 + std::size_t(b);
        v |= std::uint32_t((p[bit / 8] >> (bit % 8)) & 1) << b;
    }
    return v;
}

inline std::vector<std::uint32_t> Unpack10(const std::uint8_t* p, std::size_t n)
{
    std::vector<std::uint32_t> r;
    for (std::size_t i = 0; i < n; ++i)
        r.push_back(Get10(p, i));
    return r;
}

struct Plane {
    std::uint8_t* line;
    std::int32_t numSymbols;
};

// Each plane is passed as a single line. The caller keeps both lists within the room of the inputs
// and outputs arrays.
inline std::int32_t Call(PxCnvKernel kernel, std::initializer_list<Plane> in, std::initializer_list<Plane> out,
                         std::int32_t state = 0)
{
    PxCnvKernelArgs a;
    a.numInputs = std::int64_t(in.size());
    a.numOutputs = std::int64_t(out.size());
    int i = 0;
    for (const Plane& p : in) {
        a.inputs[i].numLines = 1;
        a.inputs[i].lines[0] = p.line;
        a.inputs[i++].numSymbols = p.numSymbols;
    }
    i = 0;
    for (const Plane& p : out) {
        a.outputs[i].numLines = 1;
        a.outputs[i].lines[0] = p.line;
        a.outputs[i++].numSymbols = p.numSymbols;
    }
    a.state = state;
    return kernel(&a);
}

inline PxCnvKernel Plain(PxCnvId id)
{
    return FindKernel(PxCnvGetConverter(id), PxCnvCpuLevel::Plain);
}

}  // namespace Zqapi::PxCnvTest
