#pragma once
// Line routines of the transform object's processor-specific operations: the SSSE3 ones
// (MxTransformSsse3Lines.cpp) and the AVX2 ones (MxTransformAvx2Lines.cpp), each source built with
// its level's flags; call them only on a processor that has the level. Each converts one line and
// gives the base operation's bytes unless its comment says otherwise. Routines that stream do so
// only into 16-byte (AVX2: 32-byte) aligned destinations and store unaligned otherwise; the caller
// of a streaming routine ends its operation with a store fence.

#include <cstdint>

namespace Zqapi::Dez1_0::MxLinesSsse3 {

// Uyvy8 <-> Yuyv8: the two bytes of each of `pairs` sample pairs exchanged.
void SwapBytePairs(const std::uint8_t* in, std::uint8_t* out, std::int64_t pairs) noexcept;
// Uyvy16 <-> Yuyv16: the two words of each pair exchanged.
void SwapWordPairs(const std::uint8_t* in, std::uint8_t* out, std::int64_t pairs) noexcept;
// Uyvy8 to Y8 and Uyvy16 to Y16: the second sample of each of `count` pairs.
void OddBytes(const std::uint8_t* in, std::uint8_t* out, std::int64_t count) noexcept;
void OddWords(const std::uint8_t* in, std::uint8_t* out, std::int64_t count) noexcept;
// Uyvy8 / Uyvy16 to three planes: `groups` groups of Cb, Y, Cr, Y.
void Uyvy8ToPlanar3(const std::uint8_t* in, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v,
                    std::int64_t groups) noexcept;
void Uyvy16ToPlanar3(const std::uint8_t* in, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v,
                     std::int64_t groups) noexcept;
// Uyvy8 / Uyvy16 to luma and interleaved chroma: `pairs` (chroma, luma) sample pairs.
void Uyvy8ToPlanar2(const std::uint8_t* in, std::uint8_t* y, std::uint8_t* c, std::int64_t pairs) noexcept;
void Uyvy16ToPlanar2(const std::uint8_t* in, std::uint8_t* y, std::uint8_t* c, std::int64_t pairs) noexcept;
// Uyvy8 / Uyvy16 halving: `pairs` output pairs from two source lines (a above b): luma the
// truncated mean of each 2 x 2 block, chroma of b's first pair of the block. Blocks are streamed
// when `out` is 16-byte aligned and stored unaligned otherwise.
void HalveLine8(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::int64_t pairs) noexcept;
void HalveLine16(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::int64_t pairs) noexcept;
// One raw line of 16-bit words and its four link lines (entries 0 to 3): raw word 4n + j is word
// n of entry 3, 1, 2, 0 for j = 0..3, for every n with 4n < `rawWords`.
void CombineRaw16Line(std::uint8_t* const links[4], std::uint8_t* raw, std::int64_t rawWords) noexcept;
void SplitRaw16Line(const std::uint8_t* raw, std::uint8_t* const links[4], std::int64_t rawWords) noexcept;
// Two-sample interleave of one line: unit m of `a`, then unit m of `b`, for `units` units of five
// bytes (a packed 10-bit group), four or eight bytes; and the reverse split of a line.
void Interleave5(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::int64_t units) noexcept;
void Deinterleave5(const std::uint8_t* in, std::uint8_t* a, std::uint8_t* b, std::int64_t units) noexcept;
void Interleave4(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::int64_t units) noexcept;
void Interleave8(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::int64_t units) noexcept;
// Uyvy8 line pair (a above b) to 4:2:0: `units` (chroma, luma) byte pairs a line; luma bytes to
// `ya` and `yb`, chroma to `c` as the mean of the two lines. Blocks of 16 units round the mean up,
// (a + b + 1) / 2; the units after the last block truncate, (a + b) / 2. Blocks are streamed when
// all three outputs are 16-byte aligned.
void Uyvy8To420Line(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* ya, std::uint8_t* yb, std::uint8_t* c,
                    std::int64_t units) noexcept;
// The vector blocks of the 8-bit RGB conversions, in single precision with the sample scaling
// folded into the coefficients; each returns the pixel pairs it converted from the line start, the
// caller converts the rest as the base does. YCbCr to RGB: blocks of four pairs (16 bytes) while
// at least 24 source bytes remain, each channel rounded to nearest and saturated, B G R (and 255
// with `quad`) per pixel; `vr`, `ug`, `vg`, `ub` are the colour matrix's. RGB to YCbCr: blocks of
// eight pixels (24 bytes) while at least 32 source bytes remain, chroma from the first pixel of each
// pair, the final add and truncation in single precision; `y`, `cb`, `cr` are the rows (R, G, B).
std::int64_t YuvToRgbBlocks(const std::uint8_t* in, std::uint8_t* out, std::int64_t srcBytes, bool quad, float vr,
                            float ug, float vg, float ub) noexcept;
std::int64_t RgbToYuvBlocks(const std::uint8_t* in, std::uint8_t* out, std::int64_t srcBytes, const float y[3],
                            const float cb[3], const float cr[3]) noexcept;
// Packed 10-bit and V210: `blocks` groups of twelve samples, 15 packed bytes and four words each.
// Each block reads (packed to V210) or writes (V210 to packed) 16 packed bytes: the one after its
// samples too, which the caller leaves readable, or writes again with the next sample's bits.
void PackedToV210Blocks(const std::uint8_t* in, std::uint8_t* out, std::int64_t blocks) noexcept;
void V210ToPackedBlocks(const std::uint8_t* in, std::uint8_t* out, std::int64_t blocks) noexcept;
// Stores streamed by the routines above become visible to other threads.
void Fence() noexcept;

}  // namespace Zqapi::Dez1_0::MxLinesSsse3

// The AVX2 line routines (MxTransformAvx2Lines.cpp); call them only on a processor with AVX2.
namespace Zqapi::Dez1_0::MxLinesAvx2 {

// Two-sample-interleave 8-bit combine of one line: `units` four-byte units of each link, unit m
// of `a` then unit m of `b`. Blocks are streamed when `out` is 32-byte aligned.
void InterleaveUnits4(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::int64_t units) noexcept;
// As MxLinesSsse3::SplitRaw16Line, 64 raw words a block.
void SplitRaw16Line(const std::uint8_t* raw, std::uint8_t* const links[4], std::int64_t rawWords) noexcept;
void Fence() noexcept;

}  // namespace Zqapi::Dez1_0::MxLinesAvx2
