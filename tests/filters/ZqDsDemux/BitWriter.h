#pragma once
// Writes bit fields MSB first, with Exp-Golomb codes, to build elementary-stream headers.

#include <cstdint>
#include <vector>

struct BitWriter {
    void Bits(std::uint64_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            Bit(static_cast<int>((value >> i) & 1));
        }
    }
    void Bit(int b)
    {
        if (used == 0) bytes.push_back(0);
        if (b) bytes.back() |= static_cast<std::uint8_t>(0x80 >> used);
        used = (used + 1) & 7;
    }
    void Ue(std::uint32_t v)
    {
        const std::uint64_t x = static_cast<std::uint64_t>(v) + 1;
        int n = 0;
        while ((x >> (n + 1)) != 0) ++n;
        Bits(0, n);
        Bits(x, n + 1);
    }
    void Se(int v) { Ue(v <= 0 ? static_cast<std::uint32_t>(-2 * v) : static_cast<std::uint32_t>(2 * v - 1)); }
    // Stop bit and zero padding to a byte boundary.
    void Trailing()
    {
        Bit(1);
        while (used != 0) Bit(0);
    }
    std::vector<std::uint8_t> bytes;
    int used = 0;
};
