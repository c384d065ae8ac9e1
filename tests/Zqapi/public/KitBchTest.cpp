/*
 * Checks a binary BCH codec, first by the algebra of its generator polynomial and then by encoding
 * random blocks, flipping a known number of bits and decoding. Decode corrects in place and
 * returns the number of corrected bits, or a negative value for a block it refuses. The last test
 * drives the same codec through KitObjectPair, which owns it together with a decoder object that
 * is released through a callback.
 */
#include "Zqapi/public/KitBch.h"
#include "platform/modkit/BchCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace KitBchTestLocal {

using namespace Zqapi;
using Modkit::BchCodec;

namespace {

// Remainder of x^n + 1 divided by g over GF(2).
bool DividesXnPlusOne(const std::vector<std::uint8_t>& g, int n)
{
    // r[i] is the coefficient of x^i, the same lowest-first order as g.
    std::vector<std::uint8_t> r(static_cast<std::size_t>(n) + 1, 0);
    r[0] = r[n] = 1;
    const int deg = static_cast<int>(g.size()) - 1;
    // Long division from the top term down, for a g whose leading coefficient is 1. With n = 3 and
    // g = 1,1,1 the remainder goes from 1,0,0,1 to 1,1,1,0 and then to all zeros, so g divides.
    for (int i = n; i >= deg; --i) {
        if (!r[i])
            continue;
        for (int j = 0; j <= deg; ++j)
            r[i - deg + j] ^= g[j];
    }
    return std::all_of(r.begin(), r.end(), [](std::uint8_t b) { return b == 0; });
}

TEST(BchCodec, GeneratorPolynomials)
{
    struct Case {
        int m;
        std::uint32_t primitive;
        int t;
        int degree;
    };
    // The degree is at most m times t, and less where a root lies in a smaller field: for m = 4
    // and t = 3 the minimal polynomials have degrees 4, 4 and 2, which gives 10 and not 12.
    const Case cases[] = {{2, 0x7, 1, 2},      {3, 0xB, 1, 3},     {4, 0x13, 1, 4},   {4, 0x13, 2, 8},
                          {4, 0x13, 3, 10},    {5, 0x25, 1, 5},    {5, 0x25, 2, 10},  {5, 0x25, 3, 15},
                          {7, 0x89, 1, 7},     {7, 0x89, 8, 56},   {8, 0x11D, 1, 8},  {8, 0x11D, 9, 68},
                          {8, 0x11D, 12, 92},  {10, 0x409, 5, 50}, {16, 0x1100B, 3, 48}};
    for (const Case& c : cases) {
        const auto codec = BchCodec::Create(c.m, c.primitive, c.t);
        ASSERT_NE(codec, nullptr) << c.m << "," << c.t;
        EXPECT_EQ(codec->ParityBits(), c.degree) << c.m << "," << c.t;
        EXPECT_TRUE(DividesXnPlusOne(codec->Generator(), (1 << c.m) - 1)) << c.m << "," << c.t;
    }
    // BCH(15,7): x^8 + x^7 + x^6 + x^4 + 1.
    const auto bch157 = BchCodec::Create(4, 0x13, 2);
    EXPECT_EQ(bch157->Generator(), (std::vector<std::uint8_t>{1, 0, 0, 0, 1, 0, 1, 1, 1}));
}

TEST(BchCodec, RefusesParametersOutsideItsRange)
{
    EXPECT_EQ(BchCodec::Create(1, 0x3, 1), nullptr);
    EXPECT_EQ(BchCodec::Create(17, 0x20009, 1), nullptr);
    EXPECT_EQ(BchCodec::Create(4, 0x13, 0), nullptr);
    // 13 corrections would still leave 155 message bits in a block of 255, so this hits the limit
    // on t itself; 12 is accepted above.
    EXPECT_EQ(BchCodec::Create(8, 0x11D, 13), nullptr);
    EXPECT_EQ(BchCodec::Create(4, 0x1F, 1), nullptr);  // irreducible, but alpha has order 5
    EXPECT_EQ(BchCodec::Create(4, 0x9, 1), nullptr);   // degree 3
    EXPECT_EQ(BchCodec::Create(2, 0x7, 2), nullptr);   // x^3 + 1 itself: no message bits left
}

void RoundTrip(int m, std::uint32_t primitive, int t, int length, std::uint32_t seed)
{
    const auto codec = BchCodec::Create(m, primitive, t);
    ASSERT_NE(codec, nullptr);
    std::mt19937 random(seed);
    const std::size_t bytes = static_cast<std::size_t>(length + 7) / 8;
    int beyondCorrected = 0, beyondRefused = 0;
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<std::uint8_t> word(bytes);
        for (auto& b : word)
            b = static_cast<std::uint8_t>(random());
        // Zeroes the unused low bits of the last byte, as bits are counted from the top: a length
        // of 111 leaves 7 bits in use and the mask is 0xFE.
        if (length % 8)
            word.back() &= static_cast<std::uint8_t>(0xFF << (8 - length % 8));
        ASSERT_TRUE(codec->Encode(word.data(), length));
        std::vector<std::uint8_t> check = word;
        ASSERT_EQ(codec->Decode(check.data(), length), 0);

        const int errors = trial % (t + 4);  // 0 to t + 3
        std::vector<int> positions(static_cast<std::size_t>(length));
        for (int i = 0; i < length; ++i)
            positions[i] = i;
        // Taking the first entries of a shuffled list gives distinct positions. A position drawn
        // twice would flip back and leave fewer errors than counted.
        std::shuffle(positions.begin(), positions.end(), random);
        std::vector<std::uint8_t> received = word;
        for (int e = 0; e < errors; ++e)
            received[positions[e] / 8] ^= static_cast<std::uint8_t>(0x80 >> (positions[e] % 8));
        std::vector<std::uint8_t> decoded = received;
        const int result = codec->Decode(decoded.data(), length);
        if (errors <= t) {
            EXPECT_EQ(result, errors) << "trial " << trial;
            EXPECT_EQ(decoded, word) << "trial " << trial;
        } else if (result < 0) {
            EXPECT_EQ(decoded, received) << "a refused block is left as it was";
            ++beyondRefused;
        } else {
            // A miscorrection may land on another codeword, never on a non-codeword.
            std::vector<std::uint8_t> again = decoded;
            EXPECT_EQ(codec->Decode(again.data(), length), 0) << "trial " << trial;
            // The received block is more than t flips away from word, so a correction of at most t
            // bits cannot lead back to it.
            EXPECT_NE(decoded, word);
            ++beyondCorrected;
        }
    }
    // Shows that the trials did go past t, so the branches for too many errors were run.
    EXPECT_GT(beyondRefused + beyondCorrected, 0);
}

TEST(BchCodec, CorrectsUpToTErrorsInFullBlocks) { RoundTrip(4, 0x13, 2, 15, 1); }
// A shortened block uses 111 of the 127 bits, 56 of them parity.
TEST(BchCodec, CorrectsUpToTErrorsInShortenedCarrierIdBlocks) { RoundTrip(7, 0x89, 8, 111, 2); }
TEST(BchCodec, CorrectsUpToTErrorsInLargeFields) { RoundTrip(10, 0x409, 6, 700, 3); }

TEST(BchCodec, RefusesUnusableLengths)
{
    const auto codec = BchCodec::Create(4, 0x13, 2);
    std::uint8_t block[4] = {};
    // A block may have at most 15 bits here, and it needs more than its 8 parity bits to carry a
    // message.
    EXPECT_EQ(codec->Decode(block, 16), -1);
    EXPECT_EQ(codec->Decode(block, 8), -1);
    EXPECT_FALSE(codec->Encode(block, 8));
}

TEST(KitBch, HolderLifecycle)
{
    auto* holder = new KitObjectPair();
    static int released = 0;
    // The counter is static, so it is reset for a repeated run in the same process.
    released = 0;
    holder->m_pDecoder = &released;
    holder->m_ReleaseDecoder = [](void* object) { ++*static_cast<int*>(object); };
    std::uint8_t block[14] = {};
    int corrected = 99;
    EXPECT_EQ(KitBchDecode(holder, block, 111, corrected), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(corrected, 99);
    // A failed creation leaves the holder usable: the next call with valid parameters succeeds.
    EXPECT_EQ(CreateKitBchDecoder(holder, 17, 0x20009, 1), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(CreateKitBchDecoder(holder, 7, 0x89, 8), ZQAPI_OK);
    Modkit::BchCodec* first = holder->m_pBch;
    EXPECT_EQ(CreateKitBchDecoder(holder, 4, 0x13, 2), ZQAPI_OK);
    EXPECT_EQ(holder->m_pBch, first) << "an existing codec is kept";
    block[0] = 0x80;  // one error in the all-zero codeword
    // A length of 111 also proves that the first codec is in use, as one with m = 4 takes no more
    // than 15 bits.
    EXPECT_EQ(KitBchDecode(holder, block, 111, corrected), ZQAPI_OK);
    EXPECT_EQ(corrected, 1);
    EXPECT_EQ(block[0], 0);
    // Deleting the pair calls the release callback once, which raises the counter through the
    // stored pointer.
    DeleteKitObjectPair(holder);
    EXPECT_EQ(released, 1);
    DeleteKitObjectPair(nullptr);
}

}  // namespace

}  // namespace KitBchTestLocal
