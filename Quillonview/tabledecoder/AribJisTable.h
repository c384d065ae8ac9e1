#pragma once
// The kanji set of the ARIB 8-unit code (generated: tools/textdata/gen_arib_jis_table.py).

namespace TableDecoder::AribJisTable {

// JIS X 0208 rows 1-84, cells 1-94: [row - 1][cell - 1], 0 for an empty cell.
extern const char16_t kJisX0208[84][94];

}  // namespace TableDecoder::AribJisTable
