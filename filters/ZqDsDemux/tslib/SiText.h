#pragma once
// Text of PSI/SI tables to wide strings: the DVB character coding (a selector in the first bytes
// chooses the table) and the segments of ATSC multiple string structures.

#include <cstdint>
#include <string>
#include <vector>

namespace ZqapiTs {

// A DVB text field; at most 255 characters come out.
std::u16string DvbTextToWide(const std::uint8_t* bytes, std::int32_t length);

// One ATSC segment: optionally Huffman-decompressed (compression types 1 and 2), then mapped by
// its mode; an unknown compression type or mode gives an empty string.
std::u16string AtscSegmentToWide(const std::uint8_t* bytes, std::int32_t count, std::int32_t compressionType, std::int32_t mode);

// Decompresses a Huffman-coded segment; false when no table exists for the compression type.
bool AtscHuffmanDecode(std::int32_t compressionType, const std::uint8_t* bytes, std::int32_t count, std::vector<std::uint8_t>& out);

}  // namespace ZqapiTs
