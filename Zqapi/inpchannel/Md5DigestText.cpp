/*
 * Computes an MD5 digest and spells it as text. Md5DigestText passes the whole 64-byte blocks to
 * Md5Block straight from the caller's memory, then one or two padded blocks built on the stack.
 * The four state words carry the result from block to block, so the blocks must go in input order.
 * Nothing is kept between calls.
 */
#include "Zqapi/inpchannel/Md5DigestText.h"

#include <array>
#include <cstring>

namespace Zqapi {

namespace {

// Per-round shift amounts and the sine-derived constants of RFC 1321.
constexpr std::uint32_t kMd5Shift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                         5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                         4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                         6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr std::uint32_t kMd5Sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Mixes one block into the state in place; 64 bytes must be readable at `block`.
void Md5Block(std::array<std::uint32_t, 4>& state, const std::uint8_t* block)
{
    std::uint32_t m[16];
    // Words are put together byte by byte, least significant first, so neither the host's byte
    // order nor the block's alignment matters.
    for (int i = 0; i < 16; ++i)
        m[i] = std::uint32_t(block[4 * i]) | std::uint32_t(block[4 * i + 1]) << 8 |
               std::uint32_t(block[4 * i + 2]) << 16 | std::uint32_t(block[4 * i + 3]) << 24;
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each group of 16 steps visits all 16 words in its own order: here step 16 takes word
            // 81 % 16 = 1 and step 17 word 86 % 16 = 6.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // Taken before the four variables move on, as it needs the old a. The unsigned addition
        // wraps modulo 2^32, which the algorithm relies on.
        const std::uint32_t sum = a + f + kMd5Sine[i] + m[g];
        a = d;
        d = c;
        c = b;
        // A left rotation. The shifts lie between 4 and 23, so neither shift count reaches 0 or
        // 32.
        b = b + (sum << kMd5Shift[i] | sum >> (32 - kMd5Shift[i]));
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

// With length 0 `data` is not read, so it may be null; the digest then comes from the padding
// block alone.
std::string Md5DigestText(const std::uint8_t* data, std::size_t length)
{
    std::array<std::uint32_t, 4> state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::size_t whole = length / 64;
    for (std::size_t i = 0; i < whole; ++i)
        Md5Block(state, data + 64 * i);
    // The tail, the 0x80 marker, zeros to 56 mod 64 and the bit length little-endian.
    std::uint8_t tail[128] = {};
    const std::size_t rest = length - whole * 64;
    if (rest)
        std::memcpy(tail, data + whole * 64, rest);
    tail[rest] = 0x80;
    // The marker and the length need 9 bytes after the tail: 55 + 9 = 64 still fits one block,
    // while a rest of 56 needs a second one.
    const std::size_t tailLength = rest < 56 ? 64 : 128;
    const std::uint64_t bits = std::uint64_t(length) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailLength - 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    Md5Block(state, tail);
    if (tailLength == 128)
        Md5Block(state, tail + 64);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(32);
    // The low byte of each word comes first: a word 0x67452301 is written as "01234567".
    for (std::uint32_t word : state)
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t byte = static_cast<std::uint8_t>(word >> (8 * i));
            text += kHex[byte >> 4];
            text += kHex[byte & 0xF];
        }
    return text;
}

}  // namespace Zqapi
