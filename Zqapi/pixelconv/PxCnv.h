#pragma once
// The converter registry of the matrix framework: every elementary line conversion (symbol width,
// pixel layout, scaling, multiplex, copy, blanking) is a named converter carrying kernels for
// several CPU levels. The registry is built once, on first use, and is read-only afterwards; one
// kernel per converter is selected for this processor at the same time.

#include <cstdint>
#include <vector>

#include "Zqapi/public/CpuFeatures.h"

namespace Zqapi {

// Matrix pixel formats. Names ending in 10 use the packed 10-bit layout (symbol n in bits 10n to
// 10n+9 of a little-endian bit stream), names ending in 16 one little-endian word per symbol
// holding the value in bits 0-9, names ending in 8 one byte (the value shifted right by 2).
enum MxPixelFormat : std::int32_t {
    MX_PXFMT_NONE = -1,
    MX_PXFMT_UYVY8 = 0,
    MX_PXFMT_UYVY10 = 1,
    MX_PXFMT_UYVY16 = 2,
    MX_PXFMT_UYVY10_MSB = 3,
    MX_PXFMT_YUYV8 = 4,
    MX_PXFMT_YUYV10 = 5,
    MX_PXFMT_YUYV16 = 6,
    MX_PXFMT_Y8 = 7,
    MX_PXFMT_Y16 = 8,
    MX_PXFMT_YUV422P8 = 9,
    MX_PXFMT_YUV422P16 = 10,
    MX_PXFMT_YUV422P2_8 = 11,
    MX_PXFMT_YUV422P2_16 = 12,
    MX_PXFMT_YUV420P2_8 = 13,
    MX_PXFMT_RGB8 = 14,
    MX_PXFMT_QUAD8 = 15,
    MX_PXFMT_V210 = 16,
    MX_PXFMT_Y10 = 17,
    MX_PXFMT_YUV422P10 = 18,
    MX_PXFMT_YUV422P2_10 = 19,
    MX_PXFMT_YUV420P2_10 = 20,
    MX_PXFMT_YUV420P2_16 = 21,
    MX_PXFMT_RGB10 = 22,
    MX_PXFMT_RGB16 = 23,
    MX_PXFMT_QUAD10 = 24,
    MX_PXFMT_QUAD16 = 25,
};

// The CPU level a kernel variant is registered under.
enum class PxCnvCpuLevel : std::int32_t {
    Avx2 = 0,
    Reserved = 1,  // no converter registers a kernel under it
    Plain = 2,
    Reference = 3,
    Ssse3 = 4,
    Sse41 = 5,
};

// One conversion step. Step sets are compared as whole 64-bit values.
enum class PxCnvStep : std::uint64_t {
    Widen8To10 = 0x1,
    Narrow10To8 = 0x2,
    Widen10To16 = 0x4,
    Narrow16To10 = 0x8,
    FullToQ2si = 0x10,
    Q2siToFull = 0x20,
    UyvyToYuyv = 0x40,
    UyvyToY = 0x80,
    UyvyToYuv422P = 0x100,
    UyvyToYuv422P2 = 0x200,
    UyvyToYuv420P2 = 0x400,
    UyvyToRgb = 0x800,
    Scale2 = 0x1000,
    Scale4 = 0x2000,
    UyvyToV210 = 0x4000,
    YuyvToUyvy = 0x8000,
    YToUyvy = 0x10000,
    Yuv422PToUyvy = 0x20000,
    Yuv422P2ToUyvy = 0x40000,
    Yuv420P2ToUyvy = 0x80000,
    RgbToUyvy = 0x100000,
    V210ToUyvy = 0x200000,
    Pack = 0x400000,
    Unpack = 0x800000,
    Copy = 0x1000000,
    PackV210 = 0x2000000,
    UnpackV210 = 0x4000000,
    Blank = 0x8000000,
    Mux4k = 0x10000000,
    Mux4k2si = 0x20000000,
    Demux4k = 0x40000000,
    Demux4k2si = 0xFFFFFFFF80000000ull,  // bit 31 and every bit above it
};

struct PxCnvPlaneArgs {
    std::int32_t numLines = 0;
    std::uint8_t* lines[8] = {};
    std::int32_t numSymbols = 0;
};

struct PxCnvKernelArgs {
    std::int64_t numInputs = 0;
    PxCnvPlaneArgs inputs[3];
    std::int64_t numOutputs = 0;
    PxCnvPlaneArgs outputs[3];
    std::int32_t state = 0;
    // Colour coefficients, read only by the RGB converters.
    double rgbToYuv[9] = {};
    std::int16_t rgbToYuvFixed[9] = {};
    double yuvToRgb[4] = {};
    std::int16_t yuvToRgbFixed[8] = {};
};

// Fills the colour fields of a kernel argument block with the BT.2020 (non-constant luminance) set
// for studio-range YCbCr and RGB 0..1020; every script does so for each of its calls.
void InitColourCoefficients(PxCnvKernelArgs& args) noexcept;

// Converts the lines the block points at; returns the state after the last symbol handled (the
// three stateful converters) or 0.
using PxCnvKernel = std::int32_t (*)(PxCnvKernelArgs*);

struct PxCnvFormatPair {
    std::int32_t in;
    std::int32_t out;
};

struct PxCnvKernelEntry {
    PxCnvCpuLevel level;
    PxCnvKernel kernel;
};

struct PxCnvConverter {
    const wchar_t* name = L"";
    std::int32_t linesIn = 0;
    std::int32_t linesOut = 0;
    std::uint32_t unitMultiplier = 1;
    std::vector<PxCnvStep> steps;
    std::vector<PxCnvFormatPair> formatMap;
    std::vector<PxCnvKernelEntry> kernels;  // registration order; a level at most once
};

// The kernel registered under the level, or null; never another level's.
PxCnvKernel FindKernel(const PxCnvConverter& converter, PxCnvCpuLevel level) noexcept;
// The output format for the input format, or -1 when the converter does not take it.
std::int32_t MapPixelFormat(const PxCnvConverter& converter, std::int32_t inputFormat) noexcept;
// The OR of the converter's steps.
std::uint64_t GetStepMask(const PxCnvConverter& converter) noexcept;

// The 46 converters, by identity.
enum class PxCnvId : int {
    Blank_Uyvy10,
    Cnv8_10,
    Cnv10_8,
    Cnv10_16,
    Cnv16_10,
    CnvFull_Q2si,
    CnvQ2si_Full,
    Copy10,
    Demux4k2si_Uyvy10,
    Demux4k2si_Uyvy16_Uyvy10,
    Demux4k_Uyvy10,
    Demux4k_Uyvy16_Uyvy10,
    Mux4k2si_Uyvy10,
    Mux4k2si_Uyvy10_Uyvy16,
    Mux4k_Uyvy10,
    Mux4k_Uyvy10_Uyvy16,
    Pack_V210,
    Rgb10_Uyvy10,
    Unpack_V210,
    Uyvy10_Rgb10,
    Uyvy10_Scale2,
    Uyvy10_Scale4,
    Uyvy10_V210,
    Uyvy10_Y10,
    Uyvy10_Yuv420P2_10,
    Uyvy10_Yuv420P2_8,
    Uyvy10_Yuv422P10,
    Uyvy10_Yuv422P16,
    Uyvy10_Yuv422P2_10,
    Uyvy10_Yuv422P2_16,
    Uyvy10_Yuv422P2_8,
    Uyvy10_Yuv422P8,
    Uyvy10_Yuyv10,
    Uyvy10_Yuyv16,
    Uyvy10_Yuyv8,
    V210_Uyvy10,
    Y10_Uyvy10,
    Yuv420P2_10_Uyvy10,
    Yuv420P2_8_Uyvy10,
    Yuv422P10_Uyvy10,
    Yuv422P16_Uyvy10,
    Yuv422P2_10_Uyvy10,
    Yuv422P2_16_Uyvy10,
    Yuv422P2_8_Uyvy10,
    Yuv422P8_Uyvy10,
    Yuyv10_Uyvy10,
    Count
};

constexpr int PxCnvConverterCount = static_cast<int>(PxCnvId::Count);

const PxCnvConverter& PxCnvGetConverter(PxCnvId id);

// The 45 converters the script generator searches, in its fixed order (not Blank_Uyvy10).
const std::vector<const PxCnvConverter*>& PxCnvConverterList();

// The kernel the start-up rule picks for these processor features: AVX2, then SSE4.1, then SSSE3,
// then plain; never the reference level. Null when none of the allowed levels has one.
PxCnvKernel PxCnvSelectKernel(const PxCnvConverter& converter, const CpuFeatures& cpu) noexcept;
// The level that rule picks, or Reserved when it picks nothing.
PxCnvCpuLevel PxCnvSelectLevel(const PxCnvConverter& converter, const CpuFeatures& cpu) noexcept;

// The kernel selected once for this processor (null: the converter is unavailable here).
PxCnvKernel PxCnvSelectedKernel(PxCnvId id);

// Direct kernels join two formats in one pass where a script would go through Uyvy10 and back, for
// the pairs whose two-step path is too slow for the frame rate. They are not converters: scripts
// never plan them; whole-frame callers take them when a pair has one. Planar 16-bit 4:2:2 to V210
// is the only pair: inputs as Yuv422P16_Uyvy10 reads them (luma count in plane 0, an odd last
// luma sample dropped), one V210 output line of 4 x (luma count / 2) symbols, the last word's
// free slots zero; the same words as Yuv422P16_Uyvy10 followed by Uyvy10_V210.
// The kernel of the pair at the level (Plain, Ssse3, Sse41 or Avx2), or null.
PxCnvKernel PxCnvFindDirectKernel(std::int32_t from, std::int32_t to, PxCnvCpuLevel level) noexcept;
// The kernel the start-up rule picks for the pair on these processor features, or null.
PxCnvKernel PxCnvSelectDirectKernel(std::int32_t from, std::int32_t to, const CpuFeatures& cpu) noexcept;
// The same for this processor.
PxCnvKernel PxCnvSelectedDirectKernel(std::int32_t from, std::int32_t to);

}  // namespace Zqapi
