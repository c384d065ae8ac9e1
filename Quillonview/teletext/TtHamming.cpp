#include "Quillonview/teletext/TtHamming.h"

#include <array>
#include <bit>

namespace Teletext {

// ---------------------------------------------------------------------------------------------
// Hamming 8/4: protection bits in bits 0, 2, 4 and 6, data bits D1..D4 in bits 1, 3, 5 and 7.
// The code has a distance of 4, so the nearest code word decides: distance 0 is clean, 1 is
// corrected, 2 or more cannot be told apart and is refused.

std::uint8_t EncodeHamming84(std::uint8_t value)
{
    const int d1 = value & 1, d2 = (value >> 1) & 1, d3 = (value >> 2) & 1, d4 = (value >> 3) & 1;
    const int p1 = 1 ^ d1 ^ d3 ^ d4;
    const int p2 = 1 ^ d1 ^ d2 ^ d4;
    const int p3 = 1 ^ d1 ^ d2 ^ d3;
    int byte = p1 | (d1 << 1) | (p2 << 2) | (d2 << 3) | (p3 << 4) | (d3 << 5) | (d4 << 7);
    if (std::popcount(static_cast<unsigned>(byte)) % 2 == 0)
        byte |= 1 << 6;   // P4 makes the whole byte odd
    return static_cast<std::uint8_t>(byte);
}

namespace {

std::array<std::uint8_t, 256> BuildHamming84Table()
{
    std::array<std::uint8_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        std::uint8_t result = 255;
        for (int value = 0; value < 16; ++value) {
            const int distance = std::popcount(static_cast<unsigned>(byte ^ EncodeHamming84(static_cast<std::uint8_t>(value))));
            if (distance == 0) {
                result = static_cast<std::uint8_t>(value);
                break;
            }
            if (distance == 1)
                result = static_cast<std::uint8_t>(value | 0x10);
        }
        table[static_cast<std::size_t>(byte)] = result;
    }
    return table;
}

const std::array<std::uint8_t, 256> g_hamming84 = BuildHamming84Table();

}  // namespace

std::uint8_t DecodeHamming84(std::uint8_t byte)
{
    return g_hamming84[byte];
}

bool HasOddParity(std::uint8_t byte)
{
    return (std::popcount(static_cast<unsigned>(byte)) & 1) != 0;
}

std::uint8_t WithOddParity(std::uint8_t code7)
{
    const std::uint8_t low = static_cast<std::uint8_t>(code7 & 0x7F);
    return HasOddParity(low) ? low : static_cast<std::uint8_t>(low | 0x80);
}

// ---------------------------------------------------------------------------------------------
// Hamming 24/18: positions 1..24 are the 24 bits of the triplet, least significant bit of the
// first byte first. P1, P2, P3, P4, P5 stand at positions 1, 2, 4, 8, 16 and P6 (overall parity)
// at 24; check k covers the positions 1..23 whose number has bit k-1 set. Every check, like the
// overall parity, is odd.

namespace {

constexpr std::array<int, 18> kDataPositions = {3,  5,  6,  7,  9,  10, 11, 12, 13,
                                                14, 15, 17, 18, 19, 20, 21, 22, 23};

std::uint32_t TripletWord(const std::uint8_t* t)
{
    return static_cast<std::uint32_t>(t[0]) | (static_cast<std::uint32_t>(t[1]) << 8) |
           (static_cast<std::uint32_t>(t[2]) << 16);
}

int BitAt(std::uint32_t word, int position)
{
    return static_cast<int>((word >> (position - 1)) & 1);
}

}  // namespace

void EncodeHamming2418(std::uint32_t value, std::uint8_t* triplet)
{
    std::uint32_t word = 0;
    for (int i = 0; i < 18; ++i) {
        if ((value >> i) & 1)
            word |= 1u << (kDataPositions[static_cast<std::size_t>(i)] - 1);
    }
    for (int k = 0; k < 5; ++k) {
        const int checkPosition = 1 << k;
        int parity = 0;
        for (int position = 1; position <= 23; ++position) {
            if (position != checkPosition && (position & checkPosition) != 0)
                parity ^= BitAt(word, position);
        }
        if (parity == 0)
            word |= 1u << (checkPosition - 1);
    }
    if (std::popcount(word) % 2 == 0)
        word |= 1u << 23;
    triplet[0] = static_cast<std::uint8_t>(word);
    triplet[1] = static_cast<std::uint8_t>(word >> 8);
    triplet[2] = static_cast<std::uint8_t>(word >> 16);
}

std::uint32_t DecodeHamming2418(const std::uint8_t* triplet)
{
    std::uint32_t word = TripletWord(triplet);
    int syndrome = 0;
    for (int k = 0; k < 5; ++k) {
        int parity = 0;
        for (int position = 1; position <= 23; ++position) {
            if ((position & (1 << k)) != 0)
                parity ^= BitAt(word, position);
        }
        if (parity == 0)
            syndrome |= 1 << k;
    }
    const bool overallWrong = (std::popcount(word) & 1) == 0;
    auto data = [&word] {
        std::uint32_t value = 0;
        for (int i = 0; i < 18; ++i)
            value |= static_cast<std::uint32_t>(BitAt(word, kDataPositions[static_cast<std::size_t>(i)])) << i;
        return value;
    };
    if (syndrome == 0 && !overallWrong)
        return data();
    if (syndrome == 0)
        return data() | kHamming2418Corrected;   // only P6 was hit
    if (!overallWrong)
        return kHamming2418Uncorrectable;   // two errors
    if (syndrome > 23)
        return kHamming2418Uncorrectable;   // names no bit of the triplet: more than one error
    word ^= 1u << (syndrome - 1);
    return data() | kHamming2418Corrected;
}

// ---------------------------------------------------------------------------------------------
// Triplet reader

TtTripletReader::TtTripletReader(const std::uint8_t* triplets) : m_triplets(triplets) {}

void TtTripletReader::LoadTriplet(int index)
{
    std::uint32_t decoded = DecodeHamming2418(m_triplets + index * 3);
    if (decoded == kHamming2418Uncorrectable) {
        ++m_uncorrectable;
        // The bits are still used, as they stand.
        const std::uint32_t word = TripletWord(m_triplets + index * 3);
        std::uint32_t raw = 0;
        for (int i = 0; i < 18; ++i)
            raw |= static_cast<std::uint32_t>(BitAt(word, kDataPositions[static_cast<std::size_t>(i)])) << i;
        m_buffer = raw;
    } else {
        if ((decoded & kHamming2418Corrected) != 0)
            ++m_corrected;
        m_buffer = decoded & 0x3FFFF;
    }
    m_lastTwoOr = m_last | decoded;
    m_last = decoded;
    m_loaded = index;
}

std::uint32_t TtTripletReader::Read(int bits)
{
    if (bits <= 0)
        return 0;
    if (bits > 18)
        bits = 18;
    if (m_position + bits > kBits) {
        ++m_uncorrectable;
        m_position += bits;
        return 0;
    }
    std::uint32_t value = 0;
    for (int i = 0; i < bits; ++i) {
        const int index = m_position / 18;
        if (index != m_loaded)
            LoadTriplet(index);
        value |= ((m_buffer >> (m_position % 18)) & 1u) << i;
        ++m_position;
    }
    return value;
}

void TtTripletReader::Skip(int bits)
{
    if (bits <= 0)
        return;
    m_position += bits;
    if (m_position < kBits) {
        const int index = m_position / 18;
        if (index != m_loaded)
            LoadTriplet(index);
    }
}

}  // namespace Teletext
