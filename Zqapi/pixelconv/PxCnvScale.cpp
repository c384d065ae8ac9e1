// Box-filter downscaling of Uyvy10 pictures by two or four in both directions: each output sample
// is the truncated mean of the input samples its block covers; incomplete blocks are dropped.

#include "Zqapi/pixelconv/PxCnvKernels.h"
#include "Zqapi/pixelconv/SymbolPtr.h"

namespace Zqapi::PixelConversions {

namespace {

// A group is F pixel pairs (4F symbols) on F lines; it gives one output pixel pair.
template <int F>
void ScaleGroupSums(const std::uint8_t* const* lines, std::int64_t g, std::uint32_t sums[4])
{
    sums[0] = sums[1] = sums[2] = sums[3] = 0;
    for (int l = 0; l < F; ++l) {
        // Five bytes per pixel pair: the pair's symbols from one 40-bit value.
        const std::uint8_t* p = lines[l] + std::int64_t(5 * F) * g;
        for (int pair = 0; pair < F; ++pair, p += 5) {
            std::uint64_t v = 0;
            for (int k = 0; k < 5; ++k)
                v |= std::uint64_t(p[k]) << (8 * k);
            sums[0] += std::uint32_t(v & 0x3FF);
            sums[2] += std::uint32_t((v >> 20) & 0x3FF);
            const std::uint32_t luma = std::uint32_t(((v >> 10) & 0x3FF) + ((v >> 30) & 0x3FF));
            sums[pair < F / 2 ? 1 : 3] += luma;
        }
    }
}

template <int F>
std::int32_t PlainScale(PxCnvKernelArgs* a)
{
    for (std::int64_t pl = 0; pl < a->numInputs; ++pl) {
        std::uint8_t* out = a->outputs[pl].lines[0];
        const std::int64_t groups = a->inputs[pl].numSymbols / (4 * F);
        for (std::int64_t g = 0; g < groups; ++g, out += 5) {
            std::uint32_t s[4];
            ScaleGroupSums<F>(a->inputs[pl].lines, g, s);
            const std::uint64_t v = std::uint64_t(s[0] / (F * F)) | std::uint64_t(s[1] / (F * F)) << 10 |
                                    std::uint64_t(s[2] / (F * F)) << 20 | std::uint64_t(s[3] / (F * F)) << 30;
            for (int k = 0; k < 5; ++k)
                out[k] = std::uint8_t(v >> (8 * k));
        }
    }
    return 0;
}

template <int F>
std::int32_t ReferenceScale(PxCnvKernelArgs* a)
{
    for (std::int64_t pl = 0; pl < a->numInputs; ++pl) {
        const std::int32_t n = a->inputs[pl].numSymbols;
        SymbolPtr10 in[F];
        for (int l = 0; l < F; ++l)
            in[l].Init(a->inputs[pl].lines[l], n, {10, 10});
        SymbolPtr10 out(a->outputs[pl].lines[0], n / F);
        for (std::int64_t g = 0; g < n / (4 * F); ++g) {
            std::uint32_t u = 0, y = 0, v = 0, y2 = 0;
            for (int l = 0; l < F; ++l)
                for (int pair = 0; pair < F; ++pair) {
                    const std::int64_t base = 4 * F * g + 4 * pair;
                    u += in[l].Get(base);
                    v += in[l].Get(base + 2);
                    (pair < F / 2 ? y : y2) += in[l].Get(base + 1) + in[l].Get(base + 3);
                }
            out.Set(4 * g, u / (F * F));
            out.Set(4 * g + 1, y / (F * F));
            out.Set(4 * g + 2, v / (F * F));
            out.Set(4 * g + 3, y2 / (F * F));
        }
    }
    return 0;
}

}  // namespace

std::int32_t PlainUyvy10Scale2(PxCnvKernelArgs* a) { return PlainScale<2>(a); }
std::int32_t PlainUyvy10Scale4(PxCnvKernelArgs* a) { return PlainScale<4>(a); }
std::int32_t ReferenceUyvy10Scale2(PxCnvKernelArgs* a) { return ReferenceScale<2>(a); }
std::int32_t ReferenceUyvy10Scale4(PxCnvKernelArgs* a) { return ReferenceScale<4>(a); }

}  // namespace Zqapi::PixelConversions
