#pragma once
// Reed-Solomon codes over GF(2^8) as the modulation kit offers them: RS(255, k) with a chosen field
// polynomial, first consecutive root and root step, usable in shortened form (a codeword of L
// bytes is a full codeword whose first 255 - L bytes are zero). DAB+ superframes use RS(120, 110),
// the shortened RS(255, 245) over the field of polynomial 0x11D, first root 0, step 1.

#include <cstdint>
#include <memory>
#include <vector>

namespace Modkit {

class ReedSolomon {
public:
    // Null for parameters this codec does not cover (symbols other than 8 bits, k outside 1..254, a
    // polynomial that is not primitive of degree 8, a root step other than 1).
    static std::unique_ptr<ReedSolomon> Create(int symbolBits, int dataSymbols, std::uint32_t fieldPolynomial,
                                               int firstRoot, int rootStep);

    int ParitySymbols() const noexcept { return m_Parity; }
    // Writes the parity (the last ParitySymbols() bytes) of a codeword of `length` bytes.
    bool Encode(std::uint8_t* codeword, int length) const;
    // Corrects a codeword of `length` bytes in place: the number of symbols corrected, or -1 when it
    // cannot be corrected (it is then left unchanged).
    int Decode(std::uint8_t* codeword, int length) const;

private:
    ReedSolomon() = default;
    int Mul(int a, int b) const noexcept { return (a && b) ? m_Exp[m_Log[a] + m_Log[b]] : 0; }
    int Pow(int power) const noexcept { return m_Exp[((power % 255) + 255) % 255]; }

    int m_Parity = 0;
    int m_FirstRoot = 0;
    int m_RootStep = 1;
    int m_Exp[512] = {};
    int m_Log[256] = {};
    std::vector<int> m_Generator;  // index = power of x, monic
};

}  // namespace Modkit
