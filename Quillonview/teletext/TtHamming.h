#pragma once
// Error protection of teletext packets: Hamming 8/4 for addresses and control bytes, Hamming
// 24/18 for the triplets of the enhancement packets, odd parity for displayable bytes. Bytes are
// in byte order (the transmission bit order already reversed).

#include <cstdint>

namespace Teletext {

// Hamming 8/4: the 4-bit value of an error-free byte; with one bit error, the corrected value
// with 0x10 set; with two or more errors, 255. Any result of 240 or more is uncorrectable.
std::uint8_t DecodeHamming84(std::uint8_t byte);
// The protected byte for a 4-bit value (used to build packets in tests and tools).
std::uint8_t EncodeHamming84(std::uint8_t value);

constexpr std::uint32_t kHamming2418Corrected = 0x40000;
constexpr std::uint32_t kHamming2418Uncorrectable = 0xFFFFFFFFu;

// Hamming 24/18 over the three bytes of a triplet: the 18 data bits; with a corrected single
// error (or a wrong overall parity bit alone), the data with kHamming2418Corrected set; with an
// uncorrectable error, kHamming2418Uncorrectable.
std::uint32_t DecodeHamming2418(const std::uint8_t* triplet);
// The three protected bytes of an 18-bit value.
void EncodeHamming2418(std::uint32_t value, std::uint8_t* triplet);

// True when the byte has an odd number of set bits (a displayable byte without a parity error).
bool HasOddParity(std::uint8_t byte);
// The byte with its top bit set or cleared so that it has odd parity.
std::uint8_t WithOddParity(std::uint8_t code7);

// A bit reader over the 13 Hamming 24/18 triplets of one 40-byte packet (the designation byte
// excluded: the reader starts at the first triplet). Bits are taken least significant first from
// the 18 data bits of each triplet in turn; a read past the 234 bits of the packet counts as an
// uncorrectable triplet and gives 0.
class TtTripletReader {
public:
    // triplets: the 39 bytes after the designation code.
    explicit TtTripletReader(const std::uint8_t* triplets);

    // Up to 18 bits.
    std::uint32_t Read(int bits);
    // Jumps whole triplets without decoding them and decodes the triplet it lands in.
    void Skip(int bits);

    int Position() const { return m_position; }
    int CorrectedTriplets() const { return m_corrected; }
    int UncorrectableTriplets() const { return m_uncorrectable; }
    // The last triplet decoded (with its flags) and the OR of the last two.
    std::uint32_t LastTriplet() const { return m_last; }
    std::uint32_t LastTwoOr() const { return m_lastTwoOr; }

    static constexpr int kTriplets = 13;
    static constexpr int kBits = kTriplets * 18;

private:
    void LoadTriplet(int index);

    const std::uint8_t* m_triplets;
    int m_position = 0;
    // The data bits of the triplet that holds the position, and which triplet that is.
    std::uint32_t m_buffer = 0;
    int m_loaded = -1;
    std::uint32_t m_last = 0;
    std::uint32_t m_lastTwoOr = 0;
    int m_corrected = 0;
    int m_uncorrectable = 0;
};

}  // namespace Teletext
