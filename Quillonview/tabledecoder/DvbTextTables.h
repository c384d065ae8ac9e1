#pragma once
// Data of the default DVB character table (generated: tools/textdata/gen_dvb_text_tables.py).

namespace TableDecoder::DvbTextTables {

// Bytes 0x80-0xFF on their own, indexed by byte - 0x80.
extern const char16_t kIso6937High[128];

// A diacritic byte 0xC0-0xCF followed by a byte below 0x80: [diacritic - 0xC0][next byte] is the
// composed letter, or 0 where the pair does not compose.
extern const char16_t kIso6937Compose[16][128];

}  // namespace TableDecoder::DvbTextTables
