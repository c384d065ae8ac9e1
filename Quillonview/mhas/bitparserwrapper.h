#pragma once
// The guarded reads the packet readers use for every syntax element: each tests the bits left
// first and throws std::invalid_argument("Not enough bits left in bitparser.") after logging.

#include "Quillonview/mhas/ilo/bitparser.h"

#include <cstdint>

namespace mmt {

class BitParserWrapper {
public:
    BitParserWrapper(const std::uint8_t* begin, const std::uint8_t* end) : m_bitParser(begin, end) {}

    std::uint8_t readU8(std::uint8_t numBits);
    std::uint16_t readU16(std::uint8_t numBits);
    std::uint32_t readU32(std::uint8_t numBits);
    bool readBool();
    std::uint64_t readEscapedValue(std::uint8_t nBits1, std::uint8_t nBits2, std::uint8_t nBits3)
    {
        return m_bitParser.readEscapedValue(nBits1, nBits2, nBits3);
    }

    ilo_v1::BitParser m_bitParser;
};

}  // namespace mmt
