#pragma once
// Binary BCH codes over GF(2^m) (m 2 to 16, up to 12 correctable errors), as the modulation kit
// offers them: the carrier-ID decoder corrects its 111-bit blocks with one. Codewords may be
// shortened: a block of L bits (deg g < L <= 2^m - 1) is a codeword of the full code whose leading
// bits are zero. Bits are taken most significant first: bit i of a block is bit 7 - i % 8 of byte
// i / 8, and is the coefficient of x^(L-1-i); the message comes first, the parity last.
//
// The modulation kit itself is not on this system: this stand-in offers only its binary BCH codec
// (what the carrier-ID decoder needs of it), none of its modulators, demodulators or LDPC codecs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Modkit {

class BchCodec {
public:
    // A codec for the code of designed distance 2t+1 over GF(2^m) built with the primitive
    // polynomial `primitive` (bit k is the coefficient of x^k, degree m). Null for parameters
    // outside the ranges above, a polynomial that is not primitive of degree m, or a code with no
    // message bits.
    static std::unique_ptr<BchCodec> Create(int m, std::uint32_t primitive, int t);

    int M() const noexcept { return m_M; }
    int T() const noexcept { return m_T; }
    int N() const noexcept { return m_N; }  // 2^m - 1
    // Degree of the generator polynomial: the number of parity bits.
    int ParityBits() const noexcept { return static_cast<int>(m_Generator.size()) - 1; }
    // Coefficients of the generator polynomial, index = power of x.
    const std::vector<std::uint8_t>& Generator() const noexcept { return m_Generator; }

    // Writes the codeword of `lengthBits` bits whose first lengthBits - ParityBits() bits are the
    // message bits of `block`, by filling in the parity bits. False when the length is unusable.
    bool Encode(std::uint8_t* block, int lengthBits) const;
    // Corrects a block of `lengthBits` bits in place. Returns the number of bits corrected, or -1
    // when the block cannot be corrected (more errors than the code can locate, or an unusable
    // length); a block that is not corrected is left unchanged.
    int Decode(std::uint8_t* block, int lengthBits) const;

private:
    BchCodec() = default;
    bool Build(int m, std::uint32_t primitive, int t);
    int Mul(int a, int b) const noexcept { return (a && b) ? m_Exp[m_Log[a] + m_Log[b]] : 0; }
    void Syndromes(const std::uint8_t* block, int lengthBits, std::vector<int>& s) const;

    int m_M = 0;
    int m_T = 0;
    int m_N = 0;
    std::vector<int> m_Exp;  // 2N entries so that sums of logs need no reduction
    std::vector<int> m_Log;
    std::vector<std::uint8_t> m_Generator;
};

}  // namespace Modkit
