// Reference kernels of the quad-link multiplex: a quad-link line interleaves the four link lines
// symbol by symbol in the order L3, L1, L2, L0; a two-sample-interleave picture line merges two
// link lines pixel pair by pixel pair (A: L0, L1; B: L2, L3). Each line is read or written one
// symbol at a time through its own phase within the five-byte group.

#include "Zqapi/pixelconv/PxCnvKernels.h"

namespace Zqapi::PixelConversions {

namespace {

class PhaseReader {
public:
    explicit PhaseReader(const std::uint8_t* p) noexcept : m_P(p) {}
    std::uint32_t Next() noexcept
    {
        const std::uint32_t v = (std::uint32_t(m_P[0]) >> (2 * m_Phase)) | (std::uint32_t(m_P[1]) << (8 - 2 * m_Phase));
        m_P += m_Phase == 3 ? 2 : 1;
        m_Phase = (m_Phase + 1) & 3;
        return v & 0x3FF;
    }

private:
    const std::uint8_t* m_P;
    int m_Phase = 0;
};

// Writes from bit 0 of the first byte; the last written byte has zero bits above its last symbol.
class PhaseWriter {
public:
    explicit PhaseWriter(std::uint8_t* p) noexcept : m_P(p) {}
    void Put(std::uint32_t v) noexcept
    {
        v &= 0x3FF;
        const int shift = 2 * m_Phase;
        if (shift == 0)
            m_P[0] = std::uint8_t(v);
        else
            m_P[0] = std::uint8_t((m_P[0] & ((1u << shift) - 1)) | (v << shift));
        m_P[1] = std::uint8_t(v >> (8 - shift));
        m_P += m_Phase == 3 ? 2 : 1;
        m_Phase = (m_Phase + 1) & 3;
    }

private:
    std::uint8_t* m_P;
    int m_Phase = 0;
};

// Link of quad-link position 0..3.
constexpr int kLinkAt[4] = {3, 1, 2, 0};

}  // namespace

std::int32_t ReferenceDemux4k(PxCnvKernelArgs* a)
{
    const std::int64_t symbols = a->inputs[0].numSymbols / 8 * 8;
    if (symbols == 0)
        return 0;
    PhaseReader in(a->inputs[0].lines[0]);
    PhaseWriter out[4] = {PhaseWriter(a->outputs[0].lines[0]), PhaseWriter(a->outputs[0].lines[1]),
                          PhaseWriter(a->outputs[0].lines[2]), PhaseWriter(a->outputs[0].lines[3])};
    for (std::int64_t i = 0; i < symbols; ++i)
        out[kLinkAt[i % 4]].Put(in.Next());
    return 0;
}

std::int32_t ReferenceMux4k(PxCnvKernelArgs* a)
{
    const std::int64_t symbols = a->outputs[0].numSymbols / 8 * 8;
    if (symbols == 0)
        return 0;
    PhaseReader in[4] = {PhaseReader(a->inputs[0].lines[0]), PhaseReader(a->inputs[0].lines[1]),
                         PhaseReader(a->inputs[0].lines[2]), PhaseReader(a->inputs[0].lines[3])};
    PhaseWriter out(a->outputs[0].lines[0]);
    for (std::int64_t i = 0; i < symbols; ++i)
        out.Put(in[kLinkAt[i % 4]].Next());
    return 0;
}

std::int32_t ReferenceDemux4k2si(PxCnvKernelArgs* a)
{
    const std::int64_t groups = a->inputs[0].numSymbols / 16;
    const std::uint8_t* quad = a->inputs[0].lines[0];
    PhaseWriter lineA(a->outputs[0].lines[0]), lineB(a->outputs[0].lines[1]);
    for (std::int64_t g = 0; g < groups; ++g) {
        // One pixel pair of each link: quad symbols 16g + 4k + position.
        std::uint32_t link[4][4];
        PhaseReader in(quad + 20 * g);
        for (int k = 0; k < 4; ++k)
            for (int pos = 0; pos < 4; ++pos)
                link[kLinkAt[pos]][k] = in.Next();
        for (int k = 0; k < 4; ++k)
            lineA.Put(link[0][k]);
        for (int k = 0; k < 4; ++k)
            lineA.Put(link[1][k]);
        for (int k = 0; k < 4; ++k)
            lineB.Put(link[2][k]);
        for (int k = 0; k < 4; ++k)
            lineB.Put(link[3][k]);
    }
    return 0;
}

std::int32_t ReferenceMux4k2si(PxCnvKernelArgs* a)
{
    const std::int64_t groups = a->outputs[0].numSymbols / 16;
    PhaseReader lineA(a->inputs[0].lines[0]), lineB(a->inputs[0].lines[1]);
    PhaseWriter out(a->outputs[0].lines[0]);
    for (std::int64_t g = 0; g < groups; ++g) {
        std::uint32_t link[4][4];
        for (int l = 0; l < 2; ++l)
            for (int k = 0; k < 4; ++k)
                link[l][k] = lineA.Next();
        for (int l = 2; l < 4; ++l)
            for (int k = 0; k < 4; ++k)
                link[l][k] = lineB.Next();
        for (int k = 0; k < 4; ++k)
            for (int pos = 0; pos < 4; ++pos)
                out.Put(link[kLinkAt[pos]][k]);
    }
    return 0;
}

}  // namespace Zqapi::PixelConversions
