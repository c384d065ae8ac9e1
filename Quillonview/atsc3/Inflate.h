#pragma once
// Gzip decompression of the broadcast's signalling (LLS tables, service-layer signalling objects,
// MMT signalling contents). The output is capped: a stream that inflates beyond kMaxInflatedSize
// is refused, so a small hostile datagram cannot make the analysis allocate without bound.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Atsc3 {

inline constexpr std::size_t kMaxInflatedSize = 16u * 1024 * 1024;

// Status of InflateGzip beyond zlib's own: the output would pass the cap. The output is emptied.
inline constexpr int kInflateTooLarge = -100;

// Inflates one gzip stream into `out` (resized to what was produced) and returns zlib's status,
// 0 on success. A data error counts as the end of the stream, so a gzip member followed by
// garbage, or corrupt data after some good output, gives the good part and 0; bytes that are not
// gzip at all give 0 and no output. A truncated stream gives Z_BUF_ERROR with what it produced.
// `out` is reused: its capacity stays for the next call.
int InflateGzip(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

// Inflates and converts the UTF-8 result to wide text; empty when inflating fails.
std::u16string InflateToWide(const std::uint8_t* data, std::size_t size);

}  // namespace Atsc3
