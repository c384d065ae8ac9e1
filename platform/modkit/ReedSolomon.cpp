/*
 * Encodes and corrects Reed-Solomon codewords with arithmetic on logarithm tables of GF(2^8).
 * Create builds the tables and the generator polynomial once; Encode and Decode are const and just
 * read them. Encode divides the data by the generator and writes the remainder as parity. Decode
 * runs syndromes, error locator, position search and error values in that order, each stage
 * feeding the next, and writes the caller's buffer only after the corrected copy has passed a
 * second syndrome check.
 */
#include "platform/modkit/ReedSolomon.h"

#include <cstring>

namespace Modkit {

std::unique_ptr<ReedSolomon> ReedSolomon::Create(int symbolBits, int dataSymbols, std::uint32_t fieldPolynomial,
                                                 int firstRoot, int rootStep)
{
    if (symbolBits != 8 || dataSymbols < 1 || dataSymbols > 254 || rootStep != 1 ||
        (fieldPolynomial & ~0x1FFu) != 0 || (fieldPolynomial & 0x100u) == 0)
        return nullptr;
    std::unique_ptr<ReedSolomon> rs(new ReedSolomon());
    int x = 1;
    for (int i = 0; i < 255; ++i) {
        if (i > 0 && x == 1)
            return nullptr;  // the polynomial is not primitive
        rs->m_Exp[i] = x;
        rs->m_Log[x] = i;
        x <<= 1;
        if (x & 0x100)
            x ^= static_cast<int>(fieldPolynomial);
    }
    // A polynomial without a constant term never comes back to 1, which the test inside the loop
    // cannot notice: 0x100 turns x from 0x80 into 0, and x stays there.
    if (x != 1)
        return nullptr;
    // The table is doubled so that Mul can add two logarithms without a modulo: the largest sum is
    // 254 + 254 = 508.
    for (int i = 255; i < 512; ++i)
        rs->m_Exp[i] = rs->m_Exp[i - 255];
    rs->m_Parity = 255 - dataSymbols;
    rs->m_FirstRoot = firstRoot;
    rs->m_RootStep = rootStep;
    // g(x) = prod (x - a^(step (first + i))).
    rs->m_Generator.assign(1, 1);
    for (int i = 0; i < rs->m_Parity; ++i) {
        const int root = rs->Pow(rootStep * (firstRoot + i));
        std::vector<int> next(rs->m_Generator.size() + 1, 0);
        // Multiplies the product so far by (x + root), as subtraction is XOR in this field: next[j
        // + 1] takes the shift by x, next[j] the product with root.
        for (std::size_t j = 0; j < rs->m_Generator.size(); ++j) {
            next[j + 1] ^= rs->m_Generator[j];
            next[j] ^= rs->Mul(rs->m_Generator[j], root);
        }
        rs->m_Generator = std::move(next);
    }
    return rs;
}

bool ReedSolomon::Encode(std::uint8_t* cw, int length) const
{
    if (length <= m_Parity || length > 255)
        return false;
    const int k = length - m_Parity;
    std::vector<int> rem(m_Parity, 0);  // rem[0] is the highest power
    // Long division, one data byte per round. The zero bytes that a shortened word leaves out
    // would keep rem at zero, so skipping them does not change the parity.
    for (int i = 0; i < k; ++i) {
        const int feedback = cw[i] ^ rem[0];
        for (int j = 0; j < m_Parity - 1; ++j)
            rem[j] = rem[j + 1] ^ Mul(feedback, m_Generator[m_Parity - 1 - j]);
        rem[m_Parity - 1] = Mul(feedback, m_Generator[0]);
    }
    for (int j = 0; j < m_Parity; ++j)
        cw[k + j] = static_cast<std::uint8_t>(rem[j]);
    return true;
}

int ReedSolomon::Decode(std::uint8_t* cw, int length) const
{
    if (length <= m_Parity || length > 255)
        return -1;
    const int n2 = m_Parity;
    // Syndromes: S_i = c(a^(step (first + i))), byte j is the coefficient of x^(length - 1 - j).
    int s[255];
    bool clean = true;
    for (int i = 0; i < n2; ++i) {
        const int root = Pow(m_RootStep * (m_FirstRoot + i));
        int v = 0;
        for (int j = 0; j < length; ++j)
            v = Mul(v, root) ^ cw[j];
        s[i] = v;
        clean = clean && v == 0;
    }
    if (clean)
        return 0;
    // Berlekamp-Massey: the error locator lambda.
    int lambda[256] = {1};
    int prev[256] = {1};
    int lambdaLen = 1;
    int l = 0;
    int m = 1;
    int b = 1;
    for (int r = 0; r < n2; ++r) {
        int d = s[r];
        for (int i = 1; i <= l; ++i)
            d ^= Mul(lambda[i], s[r - i]);
        if (d == 0) {
            ++m;
            continue;
        }
        int t[256];
        // prev must later become lambda as it was before this correction, hence the copy.
        std::memcpy(t, lambda, sizeof(t));
        // b starts at 1 and afterwards takes a nonzero d, so its logarithm exists; 255 minus that
        // logarithm is the logarithm of the inverse.
        const int coef = Mul(d, m_Exp[255 - m_Log[b]]);
        for (int i = 0; i + m < 256; ++i)
            if (prev[i])
                lambda[i + m] ^= Mul(coef, prev[i]);
        if (2 * l <= r) {
            l = r + 1 - l;
            std::memcpy(prev, t, sizeof(prev));
            b = d;
            m = 1;
        } else {
            ++m;
        }
    }
    lambdaLen = l + 1;
    // Locating l errors takes 2 * l syndromes: with 10 parity bytes at most 5 errors can be
    // corrected.
    if (l == 0 || 2 * l > n2)
        return -1;
    // Chien search over the positions of the shortened codeword. Position j (power p = length-1-j)
    // is in error when lambda(X^-1) = 0 with X = a^(step p).
    int positions[128];
    int count = 0;
    for (int j = 0; j < length; ++j) {
        const int p = length - 1 - j;
        const int xinv = Pow(-m_RootStep * p);
        int v = 0;
        for (int i = lambdaLen - 1; i >= 0; --i)
            v = Mul(v, xinv) ^ lambda[i];
        if (v == 0) {
            if (count == 128)
                return -1;
            positions[count++] = j;
        }
    }
    // The locator must have l distinct roots inside the word. With fewer, some are repeated,
    // missing from the field or in the omitted zero bytes, and the word cannot be corrected.
    if (count != l)
        return -1;
    // Forney: omega = S(x) lambda(x) mod x^n2; e = X^(1 - first) omega(X^-1) / lambda'(X^-1).
    int omega[256] = {};
    for (int i = 0; i < n2; ++i)
        for (int j = 0; j < lambdaLen && i + j < n2; ++j)
            omega[i + j] ^= Mul(s[i], lambda[j]);
    // Corrections go into a copy, so that a failure further down leaves cw as it came.
    std::uint8_t fixed[255];
    std::memcpy(fixed, cw, static_cast<std::size_t>(length));
    for (int k = 0; k < count; ++k) {
        const int p = length - 1 - positions[k];
        const int xinv = Pow(-m_RootStep * p);
        int num = 0;
        for (int i = n2 - 1; i >= 0; --i)
            num = Mul(num, xinv) ^ omega[i];
        int den = 0;
        // lambda'(x): the odd terms.
        for (int i = 1; i < lambdaLen; i += 2) {
            // Builds lambda[i] * xinv^(i - 1), so i = 3 takes two multiplications. Even terms
            // vanish from a derivative in characteristic 2.
            int term = lambda[i];
            for (int e = 0; e < i - 1; ++e)
                term = Mul(term, xinv);
            den ^= term;
        }
        if (den == 0)
            return -1;
        // e = X^(1 - first) * num / den
        int e = Mul(num, m_Exp[255 - m_Log[den]]);
        e = Mul(e, Pow(p * (1 - m_FirstRoot)));
        fixed[positions[k]] ^= static_cast<std::uint8_t>(e);
    }
    // Check: the corrected word must have zero syndromes.
    for (int i = 0; i < n2; ++i) {
        const int root = Pow(m_RootStep * (m_FirstRoot + i));
        int v = 0;
        for (int j = 0; j < length; ++j)
            v = Mul(v, root) ^ fixed[j];
        if (v != 0)
            return -1;
    }
    std::memcpy(cw, fixed, static_cast<std::size_t>(length));
    return count;
}

}  // namespace Modkit
