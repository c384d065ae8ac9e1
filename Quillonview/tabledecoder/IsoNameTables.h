#pragma once
// Language and country name rows (generated: tools/textdata/gen_iso_names.py).

namespace TableDecoder::IsoNameTables {

struct IsoNameRow {
    const char16_t* code;  // three lower-case letters
    const char16_t* name;
};

// ISO 639-2 language codes: 429 rows, 426 codes; of a code's two rows the first one counts.
extern const IsoNameRow kIso639Rows[429];
// ISO 3166-1 alpha-3 country codes: 239 rows.
extern const IsoNameRow kIso3166Rows[239];

}  // namespace TableDecoder::IsoNameTables
