/*
 * Tests the kernels that split one quad-link UYVY line over four or two lines and those that join
 * them again. Fixed patterns pin down which symbol goes where, then a round trip with random
 * symbols shows that joining undoes splitting for whole groups, all at the Reference level. The
 * last test compares two runs of the SSSE3 kernels for 16-bit words, so it shows that stray bits
 * have no effect but not that the link order is right.
 */
#include <gtest/gtest.h>

#include <random>

#include "PxCnvTestUtil.h"

namespace PxCnvMux4kTestLocal {

using namespace Zqapi;
using namespace Zqapi::PxCnvTest;

namespace {

PxCnvKernel Ref(PxCnvId id) { return FindKernel(PxCnvGetConverter(id), PxCnvCpuLevel::Reference); }

// Passes one input plane and one output plane, each made of several lines that share one symbol
// count. Splitting is given its length as inCount and joining as outCount; the count of the other
// side is 0.
std::int32_t CallLines(PxCnvKernel k, std::vector<std::uint8_t*> in, std::int32_t inCount,
                       std::vector<std::uint8_t*> out, std::int32_t outCount)
{
    PxCnvKernelArgs a;
    a.numInputs = a.numOutputs = 1;
    a.inputs[0].numLines = std::int32_t(in.size());
    a.outputs[0].numLines = std::int32_t(out.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        a.inputs[0].lines[i] = in[i];
    for (std::size_t i = 0; i < out.size(); ++i)
        a.outputs[0].lines[i] = out[i];
    a.inputs[0].numSymbols = inCount;
    a.outputs[0].numSymbols = outCount;
    return k(&a);
}

TEST(PxCnvMux4k, DemultiplexByLinkOrder)
{
    // Each symbol carries its position modulo 4, so a value found in a link line names the place
    // it came from.
    std::vector<std::uint32_t> quad;
    for (int j = 0; j < 8; ++j)
        quad.insert(quad.end(), {0, 1, 2, 3});
    Bytes q = Pack10(quad);
    std::vector<Bytes> links(4, Bytes(16, 0xA5));
    EXPECT_EQ(CallLines(Ref(PxCnvId::Demux4k_Uyvy10), {q.data()}, 32,
                        {links[0].data(), links[1].data(), links[2].data(), links[3].data()}, 0),
              0);
    // Link 0 takes the symbols at position 3 and link 3 those at position 0. Each link gets 32 / 4
    // = 8 symbols in 10 bytes, so byte 10 is the first that must stay untouched.
    const std::uint32_t expected[4] = {3, 1, 2, 0};
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(Unpack10(links[std::size_t(l)].data(), 8), std::vector<std::uint32_t>(8, expected[l])) << l;
        EXPECT_EQ(links[std::size_t(l)][10], 0xA5);
    }

    Bytes a(24, 0xA5), b(24, 0xA5);
    CallLines(Ref(PxCnvId::Demux4k2si_Uyvy10), {q.data()}, 32, {a.data(), b.data()}, 0);
    // Each of the two lines alternates four symbols of one link with four of another: a carries
    // links 0 and 1 of the four-line split, b links 2 and 3.
    EXPECT_EQ(Unpack10(a.data(), 16), (std::vector<std::uint32_t>{3, 3, 3, 3, 1, 1, 1, 1, 3, 3, 3, 3, 1, 1, 1, 1}));
    EXPECT_EQ(Unpack10(b.data(), 16), (std::vector<std::uint32_t>{2, 2, 2, 2, 0, 0, 0, 0, 2, 2, 2, 2, 0, 0, 0, 0}));
    EXPECT_EQ(a[20], 0xA5);
}

TEST(PxCnvMux4k, ShortCountsWriteNothing)
{
    Bytes q = Pack10(std::vector<std::uint32_t>(16, 9));
    std::vector<Bytes> out(4, Bytes(16, 0xA5));
    // Each count is one symbol short of the smallest unit: 8 symbols for four links, 16 for two
    // lines.
    CallLines(Ref(PxCnvId::Demux4k_Uyvy10), {q.data()}, 7, {out[0].data(), out[1].data(), out[2].data(), out[3].data()},
              0);
    CallLines(Ref(PxCnvId::Demux4k2si_Uyvy10), {q.data()}, 15, {out[0].data(), out[1].data()}, 0);
    CallLines(Ref(PxCnvId::Mux4k_Uyvy10), {q.data(), q.data(), q.data(), q.data()}, 0, {out[2].data()}, 7);
    CallLines(Ref(PxCnvId::Mux4k2si_Uyvy10), {q.data(), q.data()}, 0, {out[3].data()}, 15);
    for (const Bytes& o : out)
        EXPECT_EQ(o, Bytes(16, 0xA5));
}

TEST(PxCnvMux4k, MultiplexInvertsDemultiplexForWholeGroups)
{
    std::mt19937 rng(4);
    for (int n : {16, 32, 48, 56, 100}) {
        std::vector<std::uint32_t> quad(static_cast<std::size_t>(n));
        for (auto& v : quad)
            v = rng() & 0x3FF;
        Bytes q = Pack10(quad);
        {
            // The four-link kernels work in units of 8 symbols: n = 100 brings back 96 in 120
            // bytes, and the next byte must be untouched although the input goes on to 125.
            const int whole = n / 8 * 8;
            std::vector<Bytes> links(4, Bytes(40, 0));
            CallLines(Ref(PxCnvId::Demux4k_Uyvy10), {q.data()}, n,
                      {links[0].data(), links[1].data(), links[2].data(), links[3].data()}, 0);
            Bytes back(q.size() + 4, 0xA5);
            CallLines(Ref(PxCnvId::Mux4k_Uyvy10), {links[0].data(), links[1].data(), links[2].data(), links[3].data()},
                      0, {back.data()}, n);
            EXPECT_EQ(Unpack10(back.data(), std::size_t(whole)),
                      std::vector<std::uint32_t>(quad.begin(), quad.begin() + whole)) << n;
            EXPECT_EQ(back[std::size_t(whole * 10 / 8)], 0xA5) << n;
        }
        {
            // Here the unit is 16, so n = 56 brings back 48 symbols where the four-link pair
            // brings back all 56.
            const int whole = n / 16 * 16;
            Bytes a(80, 0), b(80, 0);
            CallLines(Ref(PxCnvId::Demux4k2si_Uyvy10), {q.data()}, n, {a.data(), b.data()}, 0);
            Bytes back(q.size() + 4, 0xA5);
            CallLines(Ref(PxCnvId::Mux4k2si_Uyvy10), {a.data(), b.data()}, 0, {back.data()}, n);
            EXPECT_EQ(Unpack10(back.data(), std::size_t(whole)),
                      std::vector<std::uint32_t>(quad.begin(), quad.begin() + whole)) << n;
            EXPECT_EQ(back[std::size_t(whole * 10 / 8)], 0xA5) << n;
        }
    }
}

// A 16-bit quad-link word with bits set above its 10-bit value gives the same link lines as its
// clean twin: the stray bits reach no neighbouring packed symbol.
TEST(PxCnvMux4k, StrayUpperBitsOfWordsReachNoNeighbour)
{
    CpuFeatures f;
    DetectCpuFeatures(f);
    if (!f.m_HasSsse3)
        GTEST_SKIP() << "the 16-bit variants have SSSE3 kernels only";
    std::mt19937 rng(16);
    for (PxCnvId id : {PxCnvId::Demux4k_Uyvy16_Uyvy10, PxCnvId::Demux4k2si_Uyvy16_Uyvy10}) {
        const int outLines = id == PxCnvId::Demux4k_Uyvy16_Uyvy10 ? 4 : 2;
        for (int n : {16, 64, 200}) {
            Bytes clean, dirty;
            for (int i = 0; i < n; ++i) {
                const std::uint16_t v = std::uint16_t(rng() & 0x3FF), stray = std::uint16_t(rng() & 0xFC00);
                for (int b = 0; b < 2; ++b) {
                    clean.push_back(std::uint8_t(v >> (8 * b)));
                    // 0x8000 gives every word at least one stray bit, even if the random ones are
                    // all zero: value 5 with stray 0x0400 becomes 0x8405, bytes 05 84, against a
                    // clean 05 00.
                    dirty.push_back(std::uint8_t((v | stray | 0x8000) >> (8 * b)));
                }
            }
            const PxCnvKernel k = FindKernel(PxCnvGetConverter(id), PxCnvCpuLevel::Ssse3);
            ASSERT_NE(k, nullptr);
            std::vector<Bytes> want(4, Bytes(std::size_t(n) * 2, 0)), got(4, Bytes(std::size_t(n) * 2, 0));
            std::vector<std::uint8_t*> w, g;
            for (int l = 0; l < outLines; ++l) {
                w.push_back(want[std::size_t(l)].data());
                g.push_back(got[std::size_t(l)].data());
            }
            CallLines(k, {clean.data()}, n, w, 0);
            CallLines(k, {dirty.data()}, n, g, 0);
            // All four buffers are compared; the last two get no pointer in the two-line case and
            // stay zero on both sides.
            EXPECT_EQ(got, want) << n;
        }
    }
}

}  // namespace

}  // namespace PxCnvMux4kTestLocal
