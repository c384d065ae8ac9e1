#pragma once
// The decode tables of ATSC A/65 Annex C in their published layout
// (generated: tools/textdata/gen_atsc_huffman_tables.py).

#include <cstdint>

namespace TableDecoder::AtscHuffmanTables {

// Table C.5, program titles (compression type 1).
extern const std::uint8_t kAtscHuffmanTitle[1940];
// Table C.7, program descriptions (compression type 2).
extern const std::uint8_t kAtscHuffmanDescription[1782];

}  // namespace TableDecoder::AtscHuffmanTables
