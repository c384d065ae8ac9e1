#pragma once
// The LCT header (RFC 5651) of a ROUTE packet. Only the form ROUTE uses for source packets is
// accepted: version 1, no congestion control information beyond 32 bits, a 32-bit TSI and TOI and
// no half-word fields. The start offset of the source FEC payload ID follows the header.

#include "Quillonview/foundation/ByteReader.h"

#include <cstdint>
#include <optional>

namespace Atsc3 {

struct LctHeader {
    std::uint8_t version = 0;                     // V
    std::uint8_t congestionControlFlag = 0;       // C
    std::uint8_t protocolSpecificIndication = 0;  // PSI
    std::uint8_t tsiFlag = 0;                     // S
    std::uint8_t toiFlag = 0;                     // O
    std::uint8_t halfWordFlag = 0;                // H
    std::uint8_t closeSessionFlag = 0;            // A
    std::uint8_t closeObjectFlag = 0;             // B: the object's last packet
    std::uint8_t headerLength = 0;                // HDR_LEN in 32-bit words
    std::uint8_t codepoint = 0;                   // CP
    std::uint64_t congestionControlInfo = 0;      // CCI
    std::uint32_t tsi = 0;
    std::uint32_t toi = 0;
    // The object's transfer length when a header extension gives it (EXT_TOL, 24 or 48 bits, or
    // the transfer length of EXT_FTI).
    std::optional<std::uint64_t> transferLength;
};

// Smallest header length in words: the fixed fields up to the TOI.
inline constexpr std::uint8_t kMinLctHeaderWords = 4;

// Reads the header at the reader's position and leaves the reader on the first byte after it
// (header start + 4 x HDR_LEN). The header extensions within that length are measured; of their
// contents only a transfer length is read. Throws std::invalid_argument ("Invalid LCT version: 2", ...,
// "Invalid LCT header length: 3") for a form that is not accepted and OutOfBoundsException when
// the data ends inside the header. A header length below 4 words would place the payload inside
// the fixed fields, so it is refused.
LctHeader ParseLctHeader(ByteReader& reader);

}  // namespace Atsc3
