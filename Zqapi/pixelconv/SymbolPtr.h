#pragma once
// Bit-addressed symbol access for the reference kernels: one kernel body serves 8-bit, packed
// 10-bit and 16-bit lines, with or without spare bits inside packing groups (a V210-style word
// carries three 10-bit symbols in 32 bits: grouping (30, 32)). Storage units are little-endian and
// bits count from bit 0 of the first unit upward.

#include <cstdint>

namespace Zqapi::PixelConversions {

struct SymbolGrouping {
    std::int32_t payloadBits;  // symbol bits one packing group carries
    std::int32_t storageBits;  // bits one packing group occupies
};

class SymbolPtr {
public:
    virtual ~SymbolPtr() = default;
    virtual void Init(std::uint8_t* data, std::int32_t symbolCount, SymbolGrouping grouping) noexcept = 0;
    virtual std::uint32_t Read(std::int64_t index) const noexcept = 0;  // the same as Get
    virtual void Set(std::int64_t index, std::uint32_t value) noexcept = 0;
    virtual std::uint32_t Get(std::int64_t index) const noexcept = 0;
};

// Unit is the storage unit (8 or 16 bits), Width the symbol width. Get and Set touch only the
// bytes that hold the symbol's bits, so the last symbol of a line with an odd byte length never
// reaches the byte after it, whatever the unit width; the index is not checked against the count.
template <typename Unit, int Width>
class SymbolPtrImpl final : public SymbolPtr {
    static_assert(Width >= 1 && Width <= 16 && sizeof(Unit) <= 2);

public:
    SymbolPtrImpl() = default;
    SymbolPtrImpl(std::uint8_t* data, std::int32_t symbolCount, SymbolGrouping grouping = {Width, Width}) noexcept
    {
        SymbolPtrImpl::Init(data, symbolCount, grouping);
    }

    void Init(std::uint8_t* data, std::int32_t symbolCount, SymbolGrouping grouping) noexcept override
    {
        m_Data = data;
        m_PayloadBits = grouping.payloadBits;
        m_StorageBits = grouping.storageBits;
        m_SymbolsPerGroup = grouping.payloadBits / Width;
        m_TotalBits = std::int32_t(std::int64_t(symbolCount) * Width * m_StorageBits / m_PayloadBits);
    }

    std::uint32_t Read(std::int64_t index) const noexcept override { return Get(index); }

    std::int64_t BitAddress(std::int64_t index) const noexcept
    {
        return index / m_SymbolsPerGroup * m_StorageBits + index % m_SymbolsPerGroup * Width;
    }

    std::uint32_t Get(std::int64_t index) const noexcept override
    {
        const std::int64_t bit = BitAddress(index);
        const std::uint8_t* p = m_Data + (bit >> 3);
        const int shift = int(bit & 7);
        const int bytes = (shift + Width + 7) / 8;
        std::uint32_t v = 0;
        for (int k = 0; k < bytes; ++k)
            v |= std::uint32_t(p[k]) << (8 * k);
        return (v >> shift) & kMask;
    }

    void Set(std::int64_t index, std::uint32_t value) noexcept override
    {
        const std::int64_t bit = BitAddress(index);
        std::uint8_t* p = m_Data + (bit >> 3);
        const int shift = int(bit & 7);
        const int bytes = (shift + Width + 7) / 8;
        const std::uint32_t mask = kMask << shift;
        const std::uint32_t bits = (value & kMask) << shift;
        for (int k = 0; k < bytes; ++k) {
            const std::uint8_t m = std::uint8_t(mask >> (8 * k));
            p[k] = std::uint8_t((p[k] & ~m) | (std::uint8_t(bits >> (8 * k)) & m));
        }
    }

    // Ends a line whose last written symbol is count - 1: the bits of its byte above it become 0
    // (none when it ends on a byte boundary or count is 0); nothing after that byte is touched.
    void ZeroAbove(std::int64_t count) noexcept
    {
        if (count <= 0)
            return;
        const std::int64_t end = BitAddress(count - 1) + Width;
        if (end & 7)
            m_Data[end >> 3] = std::uint8_t(m_Data[end >> 3] & ((1u << (end & 7)) - 1));
    }

    std::int32_t TotalBits() const noexcept { return m_TotalBits; }

private:
    static constexpr std::uint32_t kMask = (1u << Width) - 1;
    std::uint8_t* m_Data = nullptr;
    std::int32_t m_TotalBits = 0;
    std::int32_t m_PayloadBits = Width;
    std::int32_t m_StorageBits = Width;
    std::int32_t m_SymbolsPerGroup = 1;
};

using SymbolPtr8 = SymbolPtrImpl<std::uint8_t, 8>;
using SymbolPtr10 = SymbolPtrImpl<std::uint16_t, 10>;
using SymbolPtr16 = SymbolPtrImpl<std::uint16_t, 16>;

}  // namespace Zqapi::PixelConversions
