/*
 * Tests the bits left before handing each fixed-width read to BitParser, so running short raises
 * std::invalid_argument here instead of the parser's own ReadException. A width beyond the result
 * type, such as readU8(9) with enough bits left, passes this test and is refused by the parser
 * with ReadException.
 */
#include "Quillonview/mhas/bitparserwrapper.h"

#include "Quillonview/mhas/mhaslog.h"

#include <stdexcept>

namespace mmt {

std::uint8_t BitParserWrapper::readU8(std::uint8_t numBits)
{
    MHAS_CHECK(m_bitParser.nofBitsLeft() >= numBits, std::invalid_argument, "Not enough bits left in bitparser.");
    return m_bitParser.readBits8(numBits);
}

std::uint16_t BitParserWrapper::readU16(std::uint8_t numBits)
{
    MHAS_CHECK(m_bitParser.nofBitsLeft() >= numBits, std::invalid_argument, "Not enough bits left in bitparser.");
    return m_bitParser.readBits16(numBits);
}

std::uint32_t BitParserWrapper::readU32(std::uint8_t numBits)
{
    MHAS_CHECK(m_bitParser.nofBitsLeft() >= numBits, std::invalid_argument, "Not enough bits left in bitparser.");
    return m_bitParser.readBits32(numBits);
}

bool BitParserWrapper::readBool()
{
    MHAS_CHECK(m_bitParser.nofBitsLeft() >= 1, std::invalid_argument, "Not enough bits left in bitparser.");
    return m_bitParser.read(1) == 1;
}

}  // namespace mmt
