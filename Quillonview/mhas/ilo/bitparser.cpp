/*
 * Extracts bit fields from a byte range, keeping the position as a byte index plus a bit offset.
 * The wider reads all end in read(), which takes 1 to 8 bits and advances the position; seek sets
 * it outright. The readBits methods test the whole width before taking the first bit, so a field
 * that does not fit leaves the position alone.
 */
#include "Quillonview/mhas/ilo/bitparser.h"

#include "Quillonview/mhas/mhaslog.h"

namespace ilo_v1 {

#define ILO_CHECK(cond, Exception, ...) MHAS_CHECK_TAGGED("ilo", cond, Exception, __VA_ARGS__)

BitParser::BitParser(const std::uint8_t* begin, const std::uint8_t* end)
    : m_data(begin), m_nofValidBits(static_cast<std::uint32_t>(end - begin) * 8u)
{
}

std::uint8_t BitParser::read(std::uint32_t nnofBits)
{
    // Subtracting 1 makes a width of 0 wrap to a huge number, so this one mask rejects 0 as well
    // as 9 and above.
    ILO_CHECK(!((nnofBits - 1) & 0xFFFFFFF8), ReadException, "Number of bits to read larger than available bitbuffer length.");
    // Exactly at the end the message is "EOF reached."; with 3 bits left and 5 wanted it is "More
    // data needed."
    ILO_CHECK(m_nofValidBits > (m_localReadBits + (m_readIter << 3)), ReadException, "EOF reached.");
    ILO_CHECK(m_nofValidBits >= (m_readIter << 3) + m_localReadBits + nnofBits, ReadException, "More data needed.");
    // A position may be held as byte n with 8 bits read; normalise before touching the bytes.
    std::uint32_t index = m_readIter + (m_localReadBits >> 3);
    const std::uint32_t k = m_localReadBits & 7u;
    const std::uint32_t b0 = m_data[index];
    std::uint8_t result;
    if (k + nnofBits <= 8) {
        result = static_cast<std::uint8_t>((b0 & (0xFFu >> k)) >> (8 - k - nnofBits));
        m_readIter = index;
        m_localReadBits = k + nnofBits;
    } else {
        // The field straddles two bytes. With k = 6 and 5 bits wanted, the mask keeps the low 10
        // bits of the pair, the shift by 5 drops the rest, and the position becomes 3 bits into
        // the next byte.
        const std::uint32_t b1 = m_data[index + 1];
        result = static_cast<std::uint8_t>((((b0 << 8) | b1) & (0xFFFFu >> k)) >> (16 - k - nnofBits));
        m_readIter = index + 1;
        m_localReadBits = k + nnofBits - 8;
    }
    return result;
}

void BitParser::seek(std::int32_t position, std::int32_t origin)
{
    std::uint32_t absoluteBitPosition = 0;
    switch (origin) {
    case kBegin:
        absoluteBitPosition = static_cast<std::uint32_t>(position);
        break;
    case kEnd:
        absoluteBitPosition = m_nofValidBits + static_cast<std::uint32_t>(position);
        break;
    case kCurrent:
        // A negative offset works through unsigned wraparound: 10 with -2 gives 8, while 10 with
        // -12 becomes huge and fails the range check below.
        absoluteBitPosition = this->position() + static_cast<std::uint32_t>(position);
        break;
    default:
        ILO_CHECK(false, SeekException, "Invalid seeking position found.");
    }
    ILO_CHECK(absoluteBitPosition <= m_nofValidBits, SeekException, "Seeking out of range.");
    m_readIter = absoluteBitPosition / 8;
    m_localReadBits = absoluteBitPosition % 8;
}

void BitParser::check(bool cond, const std::string& message)
{
    ILO_CHECK(cond, ReadException, "%s", message.c_str());
}

std::uint8_t BitParser::readBits8(std::uint32_t n)
{
    check(nofBitsLeft() >= n, "Not enough data left to parse.");
    if (n == 0) {
        return 0;
    }
    return read(n);
}

template <typename T>
T BitParser::readWide(std::uint32_t n)
{
    check(nofBitsLeft() >= n, "Not enough data left to parse.");
    if (n == 0) {
        return 0;
    }
    check(n <= sizeof(T) * 8, "Number of bits does not fit into the given variable");
    // The odd bits come first so that whole bytes remain: 12 bits are read as 4, then 8.
    T value = readBits8(n % 8);
    for (std::uint32_t i = 0; i < (n - n % 8) / 8; ++i) {
        check(nofBitsLeft() > 7, "Not enough data left to parse.");
        value = static_cast<T>((static_cast<std::uint64_t>(value) << 8) | read(8));
    }
    return value;
}

std::uint16_t BitParser::readBits16(std::uint32_t n) { return readWide<std::uint16_t>(n); }
std::uint32_t BitParser::readBits32(std::uint32_t n) { return readWide<std::uint32_t>(n); }
std::uint64_t BitParser::readBits64(std::uint32_t n) { return readWide<std::uint64_t>(n); }

std::uint64_t BitParser::readEscapedValue(std::uint8_t nBits1, std::uint8_t nBits2, std::uint8_t nBits3)
{
    auto stage = [this](std::uint8_t bits) {
        if (nofBitsLeft() < bits) {
            throw std::invalid_argument("not enoug bits left");
        }
        return readBits64(bits);
    };
    // Shifting a 64-bit one by 64 is undefined, hence the separate case.
    auto allOnes = [](std::uint8_t bits) { return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1; };
    const std::uint64_t part1 = stage(nBits1);
    if (part1 != allOnes(nBits1)) {
        return part1;
    }
    // All ones means the value goes on in the next field, and the parts add up: with widths 4 and
    // 8, 15 then 20 gives 35.
    const std::uint64_t part2 = stage(nBits2);
    if (part2 != allOnes(nBits2)) {
        return part1 + part2;
    }
    return part1 + part2 + stage(nBits3);
}

}  // namespace ilo_v1
