/*
 * Builds the tables and generator polynomial of a binary BCH code, then encodes and corrects bit
 * blocks with them. Create validates the parameters and runs Build once; afterwards Encode and
 * Decode only read the tables and keep their working state in locals. Field elements are ints
 * whose bits are polynomial coefficients, so addition is XOR and multiplication adds logarithms.
 * Decode goes from syndromes to an error locator, to its roots, to flipped bits, and then checks
 * the result.
 */
#include "platform/modkit/BchCodec.h"

#include <algorithm>

namespace Modkit {

namespace {

// For i = 10 this reads byte 1 and shifts by 5, which is the bit FlipBit reaches with 0x80 >> 2 =
// 0x20.
bool GetBit(const std::uint8_t* block, int i) { return (block[i >> 3] >> (7 - (i & 7))) & 1; }
void FlipBit(std::uint8_t* block, int i) { block[i >> 3] ^= static_cast<std::uint8_t>(0x80 >> (i & 7)); }
void SetBit(std::uint8_t* block, int i, bool v)
{
    if (GetBit(block, i) != v)
        FlipBit(block, i);
}

}  // namespace

std::unique_ptr<BchCodec> BchCodec::Create(int m, std::uint32_t primitive, int t)
{
    if (m < 2 || m > 16 || t < 1 || t > 12)
        return nullptr;
    std::unique_ptr<BchCodec> codec(new BchCodec());
    if (!codec->Build(m, primitive, t))
        return nullptr;
    return codec;
}

bool BchCodec::Build(int m, std::uint32_t primitive, int t)
{
    // With m = 4, 0x13 >> 4 is 1 and passes, while 0x25 >> 4 is 2 and is refused.
    if ((primitive >> m) != 1)
        return false;  // degree must be m
    m_M = m;
    m_T = t;
    m_N = (1 << m) - 1;
    m_Exp.assign(2 * static_cast<std::size_t>(m_N), 0);
    m_Log.assign(static_cast<std::size_t>(m_N) + 1, -1);
    // Walks the powers of alpha by doubling and reducing. With m = 4 and 0x13 the values run 1, 2,
    // 4, 8, then 16 ^ 19 = 3.
    int x = 1;
    for (int i = 0; i < m_N; ++i) {
        if (m_Log[x] != -1)
            return false;  // alpha's order is below N: not primitive
        m_Exp[i] = x;
        m_Log[x] = i;
        x <<= 1;
        if (x & (1 << m))
            x ^= static_cast<int>(primitive);
    }
    if (x != 1)
        return false;
    // Two logs add up to at most 2N - 2, for example 28 with N = 15, so a second copy of the cycle
    // lets Mul index without a modulo.
    for (int i = m_N; i < 2 * m_N; ++i)
        m_Exp[i] = m_Exp[i - m_N];

    // Generator: product of the minimal polynomials of alpha^1 .. alpha^2t, each conjugacy class
    // (cyclotomic coset) once. Coefficients live in GF(2^m) while multiplying, end up 0 or 1.
    std::vector<bool> used(static_cast<std::size_t>(m_N), false);
    std::vector<int> g = {1};
    for (int i = 1; i <= 2 * t; ++i) {
        // The exponent wraps in small fields: with m = 2 and t = 2, i = 4 becomes 1, which is
        // already used.
        int e = i % m_N;
        if (used[e])
            continue;
        // Doubling the exponent visits all conjugates of a root, which makes the coefficients
        // binary. For m = 4, t = 2 the cosets are {1, 2, 4, 8} and {3, 6, 12, 9}, giving 8 parity
        // bits.
        for (int c = e; !used[c]; c = (c * 2) % m_N) {
            used[c] = true;
            // g *= (x + alpha^c)
            std::vector<int> next(g.size() + 1, 0);
            for (std::size_t k = 0; k < g.size(); ++k) {
                next[k + 1] ^= g[k];
                next[k] ^= Mul(g[k], m_Exp[c]);
            }
            g.swap(next);
        }
    }
    m_Generator.clear();
    for (int c : g) {
        if (c > 1)
            return false;  // cannot happen for a true minimal-polynomial product
        m_Generator.push_back(static_cast<std::uint8_t>(c));
    }
    return ParityBits() < m_N;
}

bool BchCodec::Encode(std::uint8_t* block, int lengthBits) const
{
    const int parity = ParityBits();
    if (lengthBits <= parity || lengthBits > m_N)
        return false;
    const int k = lengthBits - parity;
    // Remainder of message(x) * x^parity divided by g(x), by shift register.
    std::vector<std::uint8_t> reg(static_cast<std::size_t>(parity), 0);  // reg[j]: coefficient of x^j
    for (int i = 0; i < k; ++i) {
        // The feedback is 0 or 1, so the AND below either applies a generator coefficient or
        // leaves it out. The leading coefficient is 1 and needs no register cell.
        const std::uint8_t feedback = static_cast<std::uint8_t>(GetBit(block, i) ^ reg[parity - 1]);
        for (int j = parity - 1; j > 0; --j)
            reg[j] = static_cast<std::uint8_t>(reg[j - 1] ^ (feedback & m_Generator[j]));
        reg[0] = static_cast<std::uint8_t>(feedback & m_Generator[0]);
    }
    // The highest power is written first, to match the block's bit order. Whatever stood in the
    // parity bits is overwritten unread.
    for (int j = 0; j < parity; ++j)
        SetBit(block, k + j, reg[parity - 1 - j]);
    return true;
}

// Evaluates the block at alpha^1 to alpha^2t; s[j] belongs to alpha^j and s[0] stays an unused
// zero. A codeword gives zero throughout.
void BchCodec::Syndromes(const std::uint8_t* block, int lengthBits, std::vector<int>& s) const
{
    s.assign(2 * static_cast<std::size_t>(m_T) + 1, 0);
    for (int i = 0; i < lengthBits; ++i) {
        if (!GetBit(block, i))
            continue;
        const int power = lengthBits - 1 - i;
        for (int j = 1; j <= 2 * m_T; ++j)
            s[j] ^= m_Exp[(static_cast<long long>(power) * j) % m_N];
    }
}

int BchCodec::Decode(std::uint8_t* block, int lengthBits) const
{
    if (lengthBits <= ParityBits() || lengthBits > m_N)
        return -1;
    std::vector<int> s;
    Syndromes(block, lengthBits, s);
    if (std::all_of(s.begin() + 1, s.end(), [](int v) { return v == 0; }))
        return 0;

    // Berlekamp-Massey: the error locator sigma(x) of least degree.
    const int size = 2 * m_T + 2;
    std::vector<int> sigma(size, 0), prev(size, 0), tmp;
    sigma[0] = prev[0] = 1;
    int degree = 0, shift = 1, prevDiscrepancy = 1;
    for (int r = 1; r <= 2 * m_T; ++r) {
        // The discrepancy is the difference between s[r] and what the current locator predicts.
        // For one error at power p, round 1 yields sigma = 1 + alpha^p x, and round 2 then finds d
        // = 0.
        int d = s[r];
        for (int i = 1; i <= degree; ++i)
            d ^= Mul(sigma[i], s[r - i]);
        if (d == 0) {
            ++shift;
            continue;
        }
        // Divides by subtracting logs; adding N keeps the index from going negative, as in 3 - 10
        // + 15 = 8.
        const int factor = m_Exp[(m_Log[d] - m_Log[prevDiscrepancy] + m_N) % m_N];
        // The locator from before this update is needed as prev if the degree grows.
        tmp = sigma;
        for (int i = 0; i + shift < size; ++i)
            sigma[i + shift] ^= Mul(factor, prev[i]);
        if (2 * degree < r) {
            degree = r - degree;
            prev = tmp;
            prevDiscrepancy = d;
            shift = 1;
        } else {
            ++shift;
        }
    }
    if (degree > m_T)
        return -1;

    // Chien search over the positions of this (possibly shortened) block: an error at power p
    // makes alpha^-p a root of sigma.
    std::vector<int> positions;
    // Roots that point into the omitted leading bits of a shortened block are not searched, so
    // they leave too few positions and the block is rejected below.
    for (int p = 0; p < lengthBits && static_cast<int>(positions.size()) <= degree; ++p) {
        const int inv = (m_N - p) % m_N;
        int value = 0;
        for (int i = 0; i <= degree; ++i) {
            // Zero has no logarithm (its table entry is -1), so such terms must be skipped.
            if (sigma[i])
                value ^= m_Exp[(m_Log[sigma[i]] + static_cast<long long>(inv) * i) % m_N];
        }
        if (value == 0)
            positions.push_back(p);
    }
    if (static_cast<int>(positions.size()) != degree)
        return -1;

    for (int p : positions)
        FlipBit(block, lengthBits - 1 - p);
    // Confirms that the flips produced a codeword. If not, flipping the same bits again restores
    // the caller's block.
    Syndromes(block, lengthBits, s);
    if (!std::all_of(s.begin() + 1, s.end(), [](int v) { return v == 0; })) {
        for (int p : positions)
            FlipBit(block, lengthBits - 1 - p);
        return -1;
    }
    return degree;
}

}  // namespace Modkit
