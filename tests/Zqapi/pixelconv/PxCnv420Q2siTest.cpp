/*
 * Checks two families of 10-bit line kernels, 4:2:0 against packed UYVY and full line order
 * against the Q2si group order, at the Plain and the Reference level. The 4:2:0 tests send a pair
 * of lines through To420 and mostly back through From420, so the chroma line written by the first
 * is the input of the second. Filler bytes behind an output show writes past its end.
 */
#include <gtest/gtest.h>

#include <random>

#include "PxCnvTestUtil.h"

namespace PxCnv420Q2siTestLocal {

using namespace Zqapi;
using namespace Zqapi::PxCnvTest;

namespace {

constexpr PxCnvCpuLevel kLevels[] = {PxCnvCpuLevel::Plain, PxCnvCpuLevel::Reference};

PxCnvKernel At(PxCnvId id, PxCnvCpuLevel level) { return FindKernel(PxCnvGetConverter(id), level); }

// Calls a 4:2:0 kernel: plane 0 with two lines, plane 1 with one (to 4:2:0: input one plane of two
// lines, output luma pair and chroma).
void To420(PxCnvKernel k, std::uint8_t* a, std::uint8_t* b, int n, std::uint8_t* ya, std::uint8_t* yb,
           std::uint8_t* c)
{
    // Each brace gives the number of lines, their pointers and the symbols per line. U Y V Y
    // covers two pixels, so n packed symbols leave n / 2 luma symbols on each line.
    PxCnvKernelArgs args;
    args.numInputs = 1;
    args.inputs[0] = {2, {a, b}, n};
    args.numOutputs = 2;
    args.outputs[0] = {2, {ya, yb}, n / 2};
    args.outputs[1] = {1, {c}, n / 2};
    EXPECT_EQ(k(&args), 0);
}

// Here n counts luma symbols per line: n = 2 gives 4 packed symbols on each output line, and the
// one chroma line goes into both.
void From420(PxCnvKernel k, std::uint8_t* ya, std::uint8_t* yb, std::uint8_t* c, int n, std::uint8_t* a,
             std::uint8_t* b)
{
    PxCnvKernelArgs args;
    args.numInputs = 2;
    args.inputs[0] = {2, {ya, yb}, n};
    args.inputs[1] = {1, {c}, n};
    args.numOutputs = 1;
    args.outputs[0] = {2, {a, b}, 2 * n};
    EXPECT_EQ(k(&args), 0);
}

TEST(PxCnv420, ByteFixturesBothWays)
{
    for (PxCnvCpuLevel level : kLevels) {
        // Symbols are packed from the low bit up: 0x00 and the low two bits of 0x02 give 512, the
        // rest of 0x02 and the low four bits of 0x01 give 64.
        Bytes a = {0x00, 0x02, 0x01, 0x20, 0xEB};  // U 512, Y 64, V 512, Y 940
        Bytes b = {0x01, 0x1A, 0x31, 0x20, 0xE1};  // U 513, Y 70, V 515, Y 900
        Bytes ya(3, 0), yb(3, 0), c(3, 0);
        To420(At(PxCnvId::Uyvy10_Yuv420P2_10, level), a.data(), b.data(), 4, ya.data(), yb.data(), c.data());
        EXPECT_EQ(ya, (Bytes{0x40, 0xB0, 0x0E}));
        EXPECT_EQ(yb, (Bytes{0x46, 0x10, 0x0E}));
        // U is (512 + 513) / 2 = 512 and V is (512 + 515) / 2 = 513, both rounded down.
        EXPECT_EQ(c, (Bytes{0x00, 0x06, 0x08}));

        Bytes oa(5, 0), ob(5, 0);
        From420(At(PxCnvId::Yuv420P2_10_Uyvy10, level), ya.data(), yb.data(), c.data(), 2, oa.data(), ob.data());
        // Both lines now carry the averaged chroma 512 and 513, so line b does not get its 513 and
        // 515 back.
        EXPECT_EQ(oa, (Bytes{0x00, 0x02, 0x11, 0x20, 0xEB}));
        EXPECT_EQ(ob, (Bytes{0x00, 0x1A, 0x11, 0x20, 0xE1}));
    }
}

TEST(PxCnv420, ChromaIsTheTruncatedMean)
{
    struct Case { std::uint32_t a, b, mean; };
    // The sums 1023, 7, 2045 and 1 are all odd, so a mean that rounds up would give 512, 4, 1023
    // and 1 instead.
    for (const Case& t : {Case{1023, 0, 511}, Case{3, 4, 3}, Case{1023, 1022, 1022}, Case{0, 1, 0}})
        for (PxCnvCpuLevel level : kLevels) {
            Bytes a = Pack10({t.a, 100, t.b, 200}), b = Pack10({t.b, 300, t.a, 400});
            Bytes ya(3), yb(3), c(3);
            To420(At(PxCnvId::Uyvy10_Yuv420P2_10, level), a.data(), b.data(), 4, ya.data(), yb.data(), c.data());
            EXPECT_EQ(Unpack10(c.data(), 2), (std::vector<std::uint32_t>{t.mean, t.mean})) << t.a << "+" << t.b;
            EXPECT_EQ(Unpack10(ya.data(), 2), (std::vector<std::uint32_t>{100, 200}));
            EXPECT_EQ(Unpack10(yb.data(), 2), (std::vector<std::uint32_t>{300, 400}));
        }
}

TEST(PxCnv420, RoundTripAndCountsAtEveryLevel)
{
    std::mt19937 rng(420);
    for (int n = 0; n <= 26; ++n) {
        std::vector<std::uint32_t> sa(static_cast<std::size_t>(n)), sb(static_cast<std::size_t>(n));
        for (auto& v : sa)
            v = rng() & 0x3FF;
        // Line B has line A's chroma: the round trip then reproduces both lines.
        for (int i = 0; i < n; ++i)
            sb[std::size_t(i)] = i % 2 ? rng() & 0x3FF : sa[std::size_t(i)];
        Bytes a = Pack10(sa), b = Pack10(sb);
        // Only whole groups of four are converted: n = 26 gives 6 groups, 12 luma symbols per line
        // in 15 bytes, and the last two symbols are dropped.
        const int groups = n / 4;
        std::vector<Bytes> results;
        for (PxCnvCpuLevel level : kLevels) {
            const std::size_t lumaBytes = std::size_t(2 * groups * 10 + 7) / 8;
            Bytes ya(lumaBytes + 4, 0), yb(lumaBytes + 4, 0), c(lumaBytes + 4, 0);
            To420(At(PxCnvId::Uyvy10_Yuv420P2_10, level), a.data(), b.data(), n, ya.data(), yb.data(), c.data());
            for (std::size_t i = lumaBytes; i < ya.size(); ++i)
                ASSERT_TRUE(ya[i] == 0 && yb[i] == 0 && c[i] == 0) << "written past the line, n=" << n;
            const std::size_t outBytes = std::size_t(4 * groups * 10 + 7) / 8;
            Bytes oa(outBytes + 4, 0), ob(outBytes + 4, 0);
            From420(At(PxCnvId::Yuv420P2_10_Uyvy10, level), ya.data(), yb.data(), c.data(), 2 * groups, oa.data(),
                    ob.data());
            EXPECT_EQ(Unpack10(oa.data(), std::size_t(4 * groups)),
                      std::vector<std::uint32_t>(sa.begin(), sa.begin() + 4 * groups)) << n;
            EXPECT_EQ(Unpack10(ob.data(), std::size_t(4 * groups)),
                      std::vector<std::uint32_t>(sb.begin(), sb.begin() + 4 * groups)) << n;
            results.push_back(ya);
            results.push_back(c);
            results.push_back(oa);
        }
        // Entries 0 to 2 come from the first level in kLevels, 3 to 5 from the second.
        EXPECT_EQ(results[0], results[3]) << n;
        EXPECT_EQ(results[1], results[4]) << n;
        EXPECT_EQ(results[2], results[5]) << n;
    }
}

TEST(PxCnv420, OddLumaCountGivesTheLastPixelUAndY)
{
    for (PxCnvCpuLevel level : kLevels) {
        Bytes ya = Pack10({1, 2, 3}), yb = Pack10({4, 5, 6}), c = Pack10({7, 8, 9});
        Bytes oa(8, 0), ob(8, 0);
        From420(At(PxCnvId::Yuv420P2_10_Uyvy10, level), ya.data(), yb.data(), c.data(), 3, oa.data(), ob.data());
        // The chroma symbols are read as U, V, U: the third pixel gets U 9 and Y 3, and no V
        // follows.
        EXPECT_EQ(Unpack10(oa.data(), 6), (std::vector<std::uint32_t>{7, 1, 8, 2, 9, 3}));
        EXPECT_EQ(Unpack10(ob.data(), 6), (std::vector<std::uint32_t>{7, 4, 8, 5, 9, 6}));
        // Six symbols take 60 bits, so the upper half of the eighth byte is unused and must be
        // zero.
        EXPECT_EQ(oa[7] >> 4, 0);
    }
}

// Gives each group four symbols, 100 * g + k, that tell the group and the place in it: group 5
// becomes 500 to 503. Group numbers up to 10 stay within 10 bits.
std::vector<std::uint32_t> Groups(const std::vector<int>& order)
{
    std::vector<std::uint32_t> s;
    for (int g : order)
        for (int k = 0; k < 4; ++k)
            s.push_back(std::uint32_t(100 * g + k));
    return s;
}

TEST(PxCnvQ2si, GroupPermutations)
{
    struct Case { std::vector<int> full, q2si; };
    // The first half of the groups goes to the even places, the second half to the odd ones: 0 1 2
    // and 3 4 5 become 0 3 1 4 2 5.
    const Case cases[] = {
        {{0, 1}, {0, 1}},
        {{0, 1, 2, 3}, {0, 2, 1, 3}},
        {{0, 1, 2, 3, 4, 5}, {0, 3, 1, 4, 2, 5}},
    };
    for (PxCnvCpuLevel level : kLevels)
        for (const Case& c : cases) {
            Bytes full = Pack10(Groups(c.full));
            const int n = int(c.full.size()) * 4;
            Bytes q(full.size() + 4, 0xA5);
            Call(At(PxCnvId::CnvFull_Q2si, level), {{full.data(), n}}, {{q.data(), n}});
            EXPECT_EQ(Unpack10(q.data(), std::size_t(n)), Groups(c.q2si)) << n;
            EXPECT_EQ(q[full.size()], 0xA5);
            Bytes back(full.size(), 0);
            Call(At(PxCnvId::CnvQ2si_Full, level), {{q.data(), n}}, {{back.data(), n}});
            EXPECT_EQ(back, full) << n;
        }
}

TEST(PxCnvQ2si, ShortOrUnevenLinesStayInside)
{
    for (PxCnvCpuLevel level : kLevels)
        for (int n : {0, 4, 7, 12, 20}) {
            // Below two whole groups nothing may be written; 12 and 20 are odd numbers of groups.
            // Symbol 5 packs to bytes 05 14 50 40 01, none of them 0xA5, so a write shows.
            std::vector<std::uint32_t> s(static_cast<std::size_t>(n), 5);
            Bytes in = Pack10(s);
            Bytes out(in.size() + 8, 0xA5);
            Call(At(PxCnvId::CnvFull_Q2si, level), {{in.data(), n}}, {{out.data(), n}});
            Call(At(PxCnvId::CnvQ2si_Full, level), {{in.data(), n}}, {{out.data(), n}});
            for (std::size_t i = in.size(); i < out.size(); ++i)
                EXPECT_EQ(out[i], 0xA5) << n;
            if (n < 8) {
                for (std::size_t i = 0; i < out.size(); ++i)
                    EXPECT_EQ(out[i], 0xA5) << n;
            }
        }
}

}  // namespace

}  // namespace PxCnv420Q2siTestLocal
