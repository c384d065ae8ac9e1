// The simulated devices' 10-bit packing against a bit-by-bit model of the layout: symbol i in
// bits 10i to 10i + 9 of the byte string, bit b in bit b % 8 of byte b / 8. Lengths around the
// sixteen-symbol blocks the packing works in; words with bits above the tenth set; the bytes
// around the packed ones untouched; nothing read past the packed bytes (each input ends its own
// heap block, where the address sanitizer sees an overread).

#include <gtest/gtest.h>

#include "platform/devices/SimTenBit.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace SimTenBitTestLocal {

using namespace Platform::Devices;

constexpr std::int64_t kLengths[] = {0, 1, 2, 3, 4, 5, 7, 15, 16, 17, 20, 31, 32, 33, 47, 48, 100, 1440};
constexpr std::uint8_t kGuard = 0xA5;

std::uint32_t Next(std::uint32_t& x)
{
    x = x * 1664525u + 1013904223u;
    return x >> 8;
}

// Words whose bits above the tenth are noise the packing must drop.
std::vector<std::uint16_t> Words(std::int64_t n, std::uint32_t seed)
{
    std::vector<std::uint16_t> w(static_cast<std::size_t>(n));
    for (auto& v : w)
        v = std::uint16_t(Next(seed));
    return w;
}

std::vector<std::uint8_t> ModelPack(const std::vector<std::uint16_t>& w)
{
    std::vector<std::uint8_t> b(std::size_t(SimTenBitBytes(std::int64_t(w.size()))), 0);
    for (std::size_t i = 0; i < w.size(); ++i)
        for (int k = 0; k < 10; ++k)
            if ((w[i] >> k) & 1)
                b[(10 * i + std::size_t(k)) / 8] |= std::uint8_t(1u << ((10 * i + std::size_t(k)) % 8));
    return b;
}

std::uint16_t ModelSymbol(const std::vector<std::uint8_t>& b, std::size_t i)
{
    std::uint16_t v = 0;
    for (int k = 0; k < 10; ++k) {
        const std::size_t bit = 10 * i + std::size_t(k);
        v = std::uint16_t(v | ((b[bit / 8] >> (bit % 8)) & 1) << k);
    }
    return v;
}

TEST(SimTenBit, PackingLaysEachSymbolsTenBitsInOrderAndTouchesNothingElse)
{
    for (const std::int64_t n : kLengths) {
        SCOPED_TRACE(n);
        const std::vector<std::uint16_t> words = Words(n, std::uint32_t(n) + 1);
        const std::vector<std::uint8_t> want = ModelPack(words);
        const std::size_t bytes = std::size_t(SimTenBitBytes(n));
        ASSERT_EQ(bytes, want.size());
        // Three guard bytes on either side.
        std::vector<std::uint8_t> out(bytes + 6, kGuard);
        SimPackTenBit(words.data(), n, out.data() + 3);
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 3, out.end() - 3), want);
        for (int g = 0; g < 3; ++g) {
            EXPECT_EQ(out[std::size_t(g)], kGuard);
            EXPECT_EQ(out[bytes + 3 + std::size_t(g)], kGuard);
        }
    }
}

TEST(SimTenBit, UnpackingGivesEachSymbolAndReadsOnlyThePackedBytes)
{
    for (const std::int64_t n : kLengths) {
        SCOPED_TRACE(n);
        const std::size_t bytes = std::size_t(SimTenBitBytes(n));
        std::vector<std::uint8_t> packed(bytes);
        std::uint32_t seed = 77 + std::uint32_t(n);
        for (auto& b : packed)
            b = std::uint8_t(Next(seed));
        // The input alone in a block of exactly its size.
        std::unique_ptr<std::uint8_t[]> in(new std::uint8_t[bytes == 0 ? 1 : bytes]);
        std::copy(packed.begin(), packed.end(), in.get());
        std::vector<std::uint16_t> out(std::size_t(n) + 2, 0xBEEF);
        SimUnpackTenBit(in.get(), n, out.data());
        for (std::size_t i = 0; i < std::size_t(n); ++i)
            ASSERT_EQ(out[i], ModelSymbol(packed, i)) << "symbol " << i;
        EXPECT_EQ(out[std::size_t(n)], 0xBEEF);
        EXPECT_EQ(out[std::size_t(n) + 1], 0xBEEF);
    }
}

TEST(SimTenBit, UpperEightBitsKeepBitsTwoToNineOfEachWord)
{
    for (const std::int64_t n : kLengths) {
        SCOPED_TRACE(n);
        const std::vector<std::uint16_t> words = Words(n, 991 + std::uint32_t(n));
        std::vector<std::uint8_t> out(std::size_t(n) + 1, kGuard);
        SimUpperEightBits(words.data(), n, out.data());
        for (std::size_t i = 0; i < std::size_t(n); ++i)
            ASSERT_EQ(out[i], std::uint8_t((words[i] >> 2) & 0xFF)) << "word " << i;
        EXPECT_EQ(out[std::size_t(n)], kGuard);
    }
}

}  // namespace SimTenBitTestLocal
