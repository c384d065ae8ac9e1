// The 46 converters, the list the script generator searches and the kernel selected per converter.

#include <array>

#include "Zqapi/pixelconv/PxCnvKernels.h"

namespace Zqapi {

namespace {

using S = PxCnvStep;
using L = PxCnvCpuLevel;
namespace K = PixelConversions;

// The width converters' format maps: each narrow format against its 10-bit form.
const std::vector<PxCnvFormatPair> k8To10 = {
    {MX_PXFMT_UYVY8, MX_PXFMT_UYVY10},           {MX_PXFMT_RGB8, MX_PXFMT_RGB10},
    {MX_PXFMT_QUAD8, MX_PXFMT_QUAD10},           {MX_PXFMT_Y8, MX_PXFMT_Y10},
    {MX_PXFMT_YUV420P2_8, MX_PXFMT_YUV420P2_10}, {MX_PXFMT_YUV422P8, MX_PXFMT_YUV422P10},
    {MX_PXFMT_YUV422P2_8, MX_PXFMT_YUV422P2_10}, {MX_PXFMT_YUYV8, MX_PXFMT_YUYV10},
};
// The 10-bit side names the same eight layouts as k8To10, so every format that can be widened from
// 8 bits can also go on to 16. Cnv10_16 uses the table as it stands and Cnv16_10 uses it through
// Inverse, so a pair added here extends both directions at once.
const std::vector<PxCnvFormatPair> k10To16 = {
    {MX_PXFMT_UYVY10, MX_PXFMT_UYVY16},           {MX_PXFMT_RGB10, MX_PXFMT_RGB16},
    {MX_PXFMT_QUAD10, MX_PXFMT_QUAD16},           {MX_PXFMT_Y10, MX_PXFMT_Y16},
    {MX_PXFMT_YUV420P2_10, MX_PXFMT_YUV420P2_16}, {MX_PXFMT_YUV422P10, MX_PXFMT_YUV422P16},
    {MX_PXFMT_YUV422P2_10, MX_PXFMT_YUV422P2_16}, {MX_PXFMT_YUYV10, MX_PXFMT_YUYV16},
};

// Swaps the two sides of each pair, so {UYVY8, UYVY10} becomes {UYVY10, UYVY8}. This gives a
// usable map only while no output format occurs twice in the source: MapPixelFormat takes the
// first match, and a second pair with the same swapped input would never be reached.
std::vector<PxCnvFormatPair> Inverse(const std::vector<PxCnvFormatPair>& m)
{
    std::vector<PxCnvFormatPair> r;
    for (const auto& p : m)
        r.push_back({p.out, p.in});
    return r;
}

// Pairs every 10-bit format of k8To10 with itself, for a copy that leaves the format alone. V210
// is not among them, so MapPixelFormat answers -1 when Copy10 is asked about V210.
std::vector<PxCnvFormatPair> Same10()
{
    std::vector<PxCnvFormatPair> r;
    for (const auto& p : k8To10)
        r.push_back({p.out, p.out});
    return r;
}

// Builds a complete converter record. The vectors are taken by value and moved into place, so a
// caller can pass a shared table such as k8To10 and keep it intact. Leaving out the kernels is
// valid: a two-step converter starts with an empty kernel list and receives its entries from the
// SIMD table in the Registry constructor.
PxCnvConverter Make(const wchar_t* name, int in, int out, std::uint32_t mult, std::vector<PxCnvStep> steps,
                    std::vector<PxCnvFormatPair> map, std::vector<PxCnvKernelEntry> kernels = {})
{
    PxCnvConverter c;
    c.name = name;
    c.linesIn = in;
    c.linesOut = out;
    c.unitMultiplier = mult;
    c.steps = std::move(steps);
    c.formatMap = std::move(map);
    c.kernels = std::move(kernels);
    return c;
}

// Shorthand for a converter with exactly one format pair and a unit multiplier of 1. Converters
// that need a larger map or another multiplier, such as Cnv8_10 or Pack_V210, call Make directly.
PxCnvConverter One(const wchar_t* name, int in, int out, std::vector<PxCnvStep> steps, int fmtIn, int fmtOut,
                   std::vector<PxCnvKernelEntry> kernels = {})
{
    return Make(name, in, out, 1, std::move(steps), {{fmtIn, fmtOut}}, std::move(kernels));
}

// Holds all converters together with two views derived from them. The pointers in list refer to
// elements of this object's own converters array, so a copied Registry would still point into the
// one it was copied from. TheRegistry therefore builds a single instance in place and hands it out
// by const reference.
struct Registry {
    std::array<PxCnvConverter, PxCnvConverterCount> converters;
    std::vector<const PxCnvConverter*> list;
    // Indexed by PxCnvId like converters. An entry stays null when the converter has no kernel the
    // running CPU can use, so callers have to be ready for null.
    std::array<PxCnvKernel, PxCnvConverterCount> selected{};

    // The enumerator value is the array index and is not range-checked, so ids must run from 0 to
    // PxCnvConverterCount - 1.
    PxCnvConverter& At(PxCnvId id) { return converters[std::size_t(id)]; }

    // The order of the stages matters. Each assignment below replaces a whole record, kernels
    // included, so the SIMD entries can be appended only afterwards, and selection has to come
    // last because it looks at the finished kernel lists.
    Registry()
    {
        using I = PxCnvId;
        // Kernels are registered per converter in the order the levels were written: reference,
        // plain, then the SIMD levels below.
        At(I::Blank_Uyvy10) = Make(L"Blank_Uyvy10", 0, 1, 4, {S::Blank}, {{MX_PXFMT_NONE, MX_PXFMT_UYVY10}},
                                   {{L::Reference, K::ReferenceBlankUyvy10}, {L::Plain, K::PlainBlankUyvy10}});
        // Widening shifts left by two and leaves the low bits zero in the reference kernel: 255
        // becomes 1020, not 1023.
        At(I::Cnv8_10) = Make(L"Cnv8_10", 1, 1, 1, {S::Widen8To10}, k8To10, {{L::Reference, K::ReferenceCnv8To10}, {L::Plain, K::PlainCnv8To10}});
        // Narrowing drops the low two bits without rounding, so 1020 to 1023 all become 255. An
        // 8-bit value that was widened by Cnv8_10 comes back unchanged.
        At(I::Cnv10_8) = Make(L"Cnv10_8", 1, 1, 1, {S::Narrow10To8}, Inverse(k8To10), {{L::Reference, K::ReferenceCnv10To8}, {L::Plain, K::PlainCnv10To8}});
        // Unlike the 8-bit case, the reference kernel does not scale: a 10-bit 1023 is stored as
        // 1023 in its 16-bit symbol.
        At(I::Cnv10_16) = Make(L"Cnv10_16", 1, 1, 1, {S::Widen10To16}, k10To16, {{L::Reference, K::ReferenceCnv10To16}, {L::Plain, K::PlainCnv10To16}});
        At(I::Cnv16_10) =
            Make(L"Cnv16_10", 1, 1, 1, {S::Narrow16To10}, Inverse(k10To16), {{L::Reference, K::ReferenceCnv16To10}, {L::Plain, K::PlainCnv16To10}});
        // Input and output formats are equal because only the symbol order changes. The reference
        // kernel alternates runs of four symbols from the two halves of the line: with 16 symbols
        // the second half starts at byte 16 / 2 * 10 / 8 = 10, and the output takes first 0-3,
        // second 0-3, first 4-7, second 4-7. No SIMD entry exists for this converter or its
        // inverse, so Plain is selected on every CPU.
        At(I::CnvFull_Q2si) = One(L"CnvFull_Q2si", 1, 1, {S::FullToQ2si}, MX_PXFMT_UYVY10, MX_PXFMT_UYVY10,
                                  {{L::Reference, K::ReferenceFullToQ2si}, {L::Plain, K::PlainFullToQ2si}});
        At(I::CnvQ2si_Full) = One(L"CnvQ2si_Full", 1, 1, {S::Q2siToFull}, MX_PXFMT_UYVY10, MX_PXFMT_UYVY10,
                                  {{L::Reference, K::ReferenceQ2siToFull}, {L::Plain, K::PlainQ2siToFull}});
        At(I::Copy10) = Make(L"Copy10", 1, 1, 1, {S::Copy}, Same10(), {{L::Reference, K::ReferenceCopy10}, {L::Plain, K::PlainCopy10}});
        // Without a Plain entry, the SSSE3 kernel added below is the only one that selection can
        // return, since it does not consider Reference. On a CPU without SSSE3 the selected kernel
        // is null. The same holds for Demux4k, Mux4k2si and Mux4k.
        At(I::Demux4k2si_Uyvy10) =
            One(L"Demux4k2si_Uyvy10", 1, 2, {S::Demux4k2si}, MX_PXFMT_UYVY10, MX_PXFMT_UYVY10,
                {{L::Reference, K::ReferenceDemux4k2si}});
        // Steps are listed in the order they apply: narrow to 10 bits first, then split the line.
        // One kernel from the SIMD table does both, and there is no Reference or Plain entry to
        // fall back on.
        At(I::Demux4k2si_Uyvy16_Uyvy10) = One(L"Demux4k2si_Uyvy16_Uyvy10", 1, 2, {S::Narrow16To10, S::Demux4k2si},
                                              MX_PXFMT_UYVY16, MX_PXFMT_UYVY10);
        At(I::Demux4k_Uyvy10) = One(L"Demux4k_Uyvy10", 1, 4, {S::Demux4k}, MX_PXFMT_UYVY10, MX_PXFMT_UYVY10,
                                    {{L::Reference, K::ReferenceDemux4k}});
        At(I::Demux4k_Uyvy16_Uyvy10) = One(L"Demux4k_Uyvy16_Uyvy10", 1, 4, {S::Narrow16To10, S::Demux4k},
                                           MX_PXFMT_UYVY16, MX_PXFMT_UYVY10);
        At(I::Mux4k2si_Uyvy10) = One(L"Mux4k2si_Uyvy10", 2, 1, {S::Mux4k2si}, MX_PXFMT_UYVY10, MX_PXFMT_UYVY10,
                                     {{L::Reference, K::ReferenceMux4k2si}});
        At(I::Mux4k2si_Uyvy10_Uyvy16) = One(L"Mux4k2si_Uyvy10_Uyvy16", 2, 1, {S::Mux4k2si, S::Widen10To16},
                                            MX_PXFMT_UYVY10, MX_PXFMT_UYVY16);
        At(I::Mux4k_Uyvy10) = One(L"Mux4k_Uyvy10", 4, 1, {S::Mux4k}, MX_PXFMT_UYVY10, MX_PXFMT_UYVY10,
                                  {{L::Reference, K::ReferenceMux4k}});
        At(I::Mux4k_Uyvy10_Uyvy16) =
            One(L"Mux4k_Uyvy10_Uyvy16", 4, 1, {S::Mux4k, S::Widen10To16}, MX_PXFMT_UYVY10, MX_PXFMT_UYVY16);
        // The multiplier 3 matches the three symbols in a V210 word. The kernel's state is the
        // position within the current output word: with state 2 and 5 symbols it fills positions 2
        // to 6, clears a word on reaching positions 3 and 6, and returns (2 + 5) % 3 = 1. The
        // first word is not cleared, since it already holds the symbols of the previous call.
        At(I::Pack_V210) = Make(L"Pack_V210", 1, 1, 3, {S::PackV210}, {{MX_PXFMT_V210, MX_PXFMT_V210}},
                                {{L::Reference, K::ReferencePackV210}, {L::Plain, K::PlainPackV210}});
        At(I::Rgb10_Uyvy10) = One(L"Rgb10_Uyvy10", 1, 1, {S::RgbToUyvy}, MX_PXFMT_RGB10, MX_PXFMT_UYVY10,
                                  {{L::Reference, K::ReferenceRgb10ToUyvy10}, {L::Plain, K::PlainRgb10ToUyvy10}});
        // The mirror of Pack_V210: here the state is an offset into the input, and output starts
        // at a word boundary. With state 2 and 5 symbols it reads positions 2 to 6, writes 0 to 4
        // into two freshly cleared words and returns 1 for the next call.
        At(I::Unpack_V210) = Make(L"Unpack_V210", 1, 1, 3, {S::UnpackV210}, {{MX_PXFMT_V210, MX_PXFMT_V210}},
                                  {{L::Reference, K::ReferenceUnpackV210}, {L::Plain, K::PlainUnpackV210}});
        At(I::Uyvy10_Rgb10) = One(L"Uyvy10_Rgb10", 1, 1, {S::UyvyToRgb}, MX_PXFMT_UYVY10, MX_PXFMT_RGB10,
                                  {{L::Reference, K::ReferenceUyvy10ToRgb10}, {L::Plain, K::PlainUyvy10ToRgb10}});
        At(I::Uyvy10_Scale2) = One(L"Uyvy10_Scale2", 2, 1, {S::Scale2}, MX_PXFMT_UYVY10, MX_PXFMT_UYVY10,
                                   {{L::Reference, K::ReferenceUyvy10Scale2}, {L::Plain, K::PlainUyvy10Scale2}});
        At(I::Uyvy10_Scale4) = One(L"Uyvy10_Scale4", 4, 1, {S::Scale4}, MX_PXFMT_UYVY10, MX_PXFMT_UYVY10,
                                   {{L::Reference, K::ReferenceUyvy10Scale4}, {L::Plain, K::PlainUyvy10Scale4}});
        // Three symbols take 30 bits of each 32-bit word, and a partly filled last word is still
        // written whole: 8 symbols need (8 + 2) / 3 = 3 words, 12 bytes.
        At(I::Uyvy10_V210) = One(L"Uyvy10_V210", 1, 1, {S::UyvyToV210}, MX_PXFMT_UYVY10, MX_PXFMT_V210,
                                 {{L::Reference, K::ReferenceUyvy10ToV210}, {L::Plain, K::PlainUyvy10ToV210}});
        At(I::Uyvy10_Y10) = One(L"Uyvy10_Y10", 1, 1, {S::UyvyToY}, MX_PXFMT_UYVY10, MX_PXFMT_Y10,
                                {{L::Reference, K::ReferenceUyvy10ToY10}, {L::Plain, K::PlainUyvy10ToY10}});
        // Two input lines share one chroma line. The reference kernel averages their chroma and
        // rounds down, so 512 and 515 give 513, while each line keeps its own luma.
        At(I::Uyvy10_Yuv420P2_10) =
            One(L"Uyvy10_Yuv420P2_10", 2, 2, {S::UyvyToYuv420P2}, MX_PXFMT_UYVY10, MX_PXFMT_YUV420P2_10,
                {{L::Reference, K::ReferenceUyvy10ToYuv420P2_10}, {L::Plain, K::PlainUyvy10ToYuv420P2_10}});
        At(I::Uyvy10_Yuv420P2_8) = One(L"Uyvy10_Yuv420P2_8", 2, 2, {S::UyvyToYuv420P2, S::Narrow10To8},
                                       MX_PXFMT_UYVY10, MX_PXFMT_YUV420P2_8);
        // Output planes are Y, U, V in that order, although U comes first in the input. Eight
        // input symbols give four Y, two U and two V.
        At(I::Uyvy10_Yuv422P10) = One(L"Uyvy10_Yuv422P10", 1, 1, {S::UyvyToYuv422P}, MX_PXFMT_UYVY10,
                                      MX_PXFMT_YUV422P10, {{L::Reference, K::ReferenceUyvy10ToYuv422P10}, {L::Plain, K::PlainUyvy10ToYuv422P10}});
        At(I::Uyvy10_Yuv422P16) = One(L"Uyvy10_Yuv422P16", 1, 1, {S::UyvyToYuv422P, S::Widen10To16},
                                      MX_PXFMT_UYVY10, MX_PXFMT_YUV422P16);
        At(I::Uyvy10_Yuv422P2_10) = One(L"Uyvy10_Yuv422P2_10", 1, 1, {S::UyvyToYuv422P2}, MX_PXFMT_UYVY10,
                                        MX_PXFMT_YUV422P2_10, {{L::Reference, K::ReferenceUyvy10ToYuv422P2_10}, {L::Plain, K::PlainUyvy10ToYuv422P2_10}});
        At(I::Uyvy10_Yuv422P2_16) = One(L"Uyvy10_Yuv422P2_16", 1, 1, {S::UyvyToYuv422P2, S::Widen10To16},
                                        MX_PXFMT_UYVY10, MX_PXFMT_YUV422P2_16);
        At(I::Uyvy10_Yuv422P2_8) = One(L"Uyvy10_Yuv422P2_8", 1, 1, {S::UyvyToYuv422P2, S::Narrow10To8},
                                       MX_PXFMT_UYVY10, MX_PXFMT_YUV422P2_8);
        At(I::Uyvy10_Yuv422P8) = One(L"Uyvy10_Yuv422P8", 1, 1, {S::UyvyToYuv422P, S::Narrow10To8},
                                     MX_PXFMT_UYVY10, MX_PXFMT_YUV422P8);
        At(I::Uyvy10_Yuyv10) = One(L"Uyvy10_Yuyv10", 1, 1, {S::UyvyToYuyv}, MX_PXFMT_UYVY10, MX_PXFMT_YUYV10,
                                   {{L::Reference, K::ReferenceSwapPairs10}, {L::Plain, K::PlainSwapPairs10}});
        At(I::Uyvy10_Yuyv16) =
            One(L"Uyvy10_Yuyv16", 1, 1, {S::UyvyToYuyv, S::Widen10To16}, MX_PXFMT_UYVY10, MX_PXFMT_YUYV16);
        At(I::Uyvy10_Yuyv8) =
            One(L"Uyvy10_Yuyv8", 1, 1, {S::UyvyToYuyv, S::Narrow10To8}, MX_PXFMT_UYVY10, MX_PXFMT_YUYV8);
        At(I::V210_Uyvy10) = One(L"V210_Uyvy10", 1, 1, {S::V210ToUyvy}, MX_PXFMT_V210, MX_PXFMT_UYVY10,
                                 {{L::Reference, K::ReferenceV210ToUyvy10}, {L::Plain, K::PlainV210ToUyvy10}});
        At(I::Y10_Uyvy10) = One(L"Y10_Uyvy10", 1, 1, {S::YToUyvy}, MX_PXFMT_Y10, MX_PXFMT_UYVY10,
                                {{L::Reference, K::ReferenceY10ToUyvy10}, {L::Plain, K::PlainY10ToUyvy10}});
        // The reference kernel writes the single chroma line into both output lines, so the
        // averaging done by Uyvy10_Yuv420P2_10 is not undone.
        At(I::Yuv420P2_10_Uyvy10) =
            One(L"Yuv420P2_10_Uyvy10", 2, 2, {S::Yuv420P2ToUyvy}, MX_PXFMT_YUV420P2_10, MX_PXFMT_UYVY10,
                {{L::Reference, K::ReferenceYuv420P2_10ToUyvy10}, {L::Plain, K::PlainYuv420P2_10ToUyvy10}});
        At(I::Yuv420P2_8_Uyvy10) = One(L"Yuv420P2_8_Uyvy10", 2, 2, {S::Widen8To10, S::Yuv420P2ToUyvy},
                                       MX_PXFMT_YUV420P2_8, MX_PXFMT_UYVY10);
        At(I::Yuv422P10_Uyvy10) = One(L"Yuv422P10_Uyvy10", 1, 1, {S::Yuv422PToUyvy}, MX_PXFMT_YUV422P10,
                                      MX_PXFMT_UYVY10, {{L::Reference, K::ReferenceYuv422P10ToUyvy10}, {L::Plain, K::PlainYuv422P10ToUyvy10}});
        At(I::Yuv422P16_Uyvy10) = One(L"Yuv422P16_Uyvy10", 1, 1, {S::Narrow16To10, S::Yuv422PToUyvy},
                                      MX_PXFMT_YUV422P16, MX_PXFMT_UYVY10);
        At(I::Yuv422P2_10_Uyvy10) = One(L"Yuv422P2_10_Uyvy10", 1, 1, {S::Yuv422P2ToUyvy}, MX_PXFMT_YUV422P2_10,
                                        MX_PXFMT_UYVY10, {{L::Reference, K::ReferenceYuv422P2_10ToUyvy10}, {L::Plain, K::PlainYuv422P2_10ToUyvy10}});
        At(I::Yuv422P2_16_Uyvy10) = One(L"Yuv422P2_16_Uyvy10", 1, 1, {S::Narrow16To10, S::Yuv422P2ToUyvy},
                                        MX_PXFMT_YUV422P2_16, MX_PXFMT_UYVY10);
        At(I::Yuv422P2_8_Uyvy10) = One(L"Yuv422P2_8_Uyvy10", 1, 1, {S::Widen8To10, S::Yuv422P2ToUyvy},
                                       MX_PXFMT_YUV422P2_8, MX_PXFMT_UYVY10);
        At(I::Yuv422P8_Uyvy10) = One(L"Yuv422P8_Uyvy10", 1, 1, {S::Widen8To10, S::Yuv422PToUyvy},
                                     MX_PXFMT_YUV422P8, MX_PXFMT_UYVY10);
        // The pair swap is its own inverse: both directions share the kernels.
        At(I::Yuyv10_Uyvy10) = One(L"Yuyv10_Uyvy10", 1, 1, {S::YuyvToUyvy}, MX_PXFMT_YUYV10, MX_PXFMT_UYVY10,
                                   {{L::Reference, K::ReferenceSwapPairs10}, {L::Plain, K::PlainSwapPairs10}});

        // The SIMD levels follow, in the order they were written: SSSE3, then SSE4.1, then AVX2.
        struct SimdEntry {
            I id;
            L level;
            PxCnvKernel kernel;
        };
        // At most one entry per converter and level is useful, because FindKernel stops at the
        // first match. For the two-step converters these are the only kernels. The V210
        // conversions start at SSE4.1, so a CPU that stops at SSSE3 runs their Plain kernels.
        const SimdEntry simd[] = {
            {I::Blank_Uyvy10, L::Ssse3, K::Ssse3::BlankUyvy10},
            {I::Cnv8_10, L::Ssse3, K::Ssse3::Cnv8To10},
            {I::Cnv8_10, L::Avx2, K::Avx2::Cnv8To10},
            {I::Cnv10_8, L::Ssse3, K::Ssse3::Cnv10To8},
            {I::Cnv10_8, L::Avx2, K::Avx2::Cnv10To8},
            {I::Cnv10_16, L::Ssse3, K::Ssse3::Cnv10To16},
            {I::Cnv10_16, L::Avx2, K::Avx2::Cnv10To16},
            {I::Cnv16_10, L::Ssse3, K::Ssse3::Cnv16To10},
            {I::Cnv16_10, L::Avx2, K::Avx2::Cnv16To10},
            {I::Copy10, L::Ssse3, K::Ssse3::Copy10},
            {I::Demux4k2si_Uyvy10, L::Ssse3, K::Ssse3::Demux4k2si},
            {I::Demux4k2si_Uyvy16_Uyvy10, L::Ssse3, K::Ssse3::Demux4k2siFrom16},
            {I::Demux4k_Uyvy10, L::Ssse3, K::Ssse3::Demux4k},
            {I::Demux4k_Uyvy16_Uyvy10, L::Ssse3, K::Ssse3::Demux4kFrom16},
            {I::Mux4k2si_Uyvy10, L::Ssse3, K::Ssse3::Mux4k2si},
            {I::Mux4k2si_Uyvy10_Uyvy16, L::Ssse3, K::Ssse3::Mux4k2siTo16},
            {I::Mux4k_Uyvy10, L::Ssse3, K::Ssse3::Mux4k},
            {I::Mux4k_Uyvy10_Uyvy16, L::Ssse3, K::Ssse3::Mux4kTo16},
            {I::Rgb10_Uyvy10, L::Ssse3, K::Ssse3::Rgb10ToUyvy10},
            {I::Uyvy10_Rgb10, L::Ssse3, K::Ssse3::Uyvy10ToRgb10},
            {I::Uyvy10_Rgb10, L::Avx2, K::Avx2::Uyvy10ToRgb10},
            {I::Uyvy10_Scale2, L::Ssse3, K::Ssse3::Uyvy10Scale2},
            {I::Uyvy10_Scale4, L::Ssse3, K::Ssse3::Uyvy10Scale4},
            {I::Uyvy10_V210, L::Sse41, K::Sse41::Uyvy10ToV210},
            {I::Uyvy10_V210, L::Avx2, K::Avx2::Uyvy10ToV210},
            {I::Uyvy10_Y10, L::Ssse3, K::Ssse3::Uyvy10ToY10},
            {I::Uyvy10_Yuv420P2_10, L::Ssse3, K::Ssse3::Uyvy10ToYuv420P2_10},
            {I::Uyvy10_Yuv420P2_10, L::Avx2, K::Avx2::Uyvy10ToYuv420P2_10},
            {I::Uyvy10_Yuv420P2_8, L::Ssse3, K::Ssse3::Uyvy10ToYuv420P2_8},
            {I::Uyvy10_Yuv422P10, L::Ssse3, K::Ssse3::Uyvy10ToYuv422P10},
            {I::Uyvy10_Yuv422P10, L::Avx2, K::Avx2::Uyvy10ToYuv422P10},
            {I::Uyvy10_Yuv422P16, L::Ssse3, K::Ssse3::Uyvy10ToYuv422P16},
            {I::Uyvy10_Yuv422P2_10, L::Ssse3, K::Ssse3::Uyvy10ToYuv422P2_10},
            {I::Uyvy10_Yuv422P2_10, L::Avx2, K::Avx2::Uyvy10ToYuv422P2_10},
            {I::Uyvy10_Yuv422P2_16, L::Ssse3, K::Ssse3::Uyvy10ToYuv422P2_16},
            {I::Uyvy10_Yuv422P2_16, L::Avx2, K::Avx2::Uyvy10ToYuv422P2_16},
            {I::Uyvy10_Yuv422P2_8, L::Ssse3, K::Ssse3::Uyvy10ToYuv422P2_8},
            {I::Uyvy10_Yuv422P8, L::Ssse3, K::Ssse3::Uyvy10ToYuv422P8},
            {I::Uyvy10_Yuyv10, L::Ssse3, K::Ssse3::SwapPairs10},
            {I::Uyvy10_Yuyv10, L::Avx2, K::Avx2::SwapPairs10},
            {I::Uyvy10_Yuyv16, L::Ssse3, K::Ssse3::Uyvy10ToYuyv16},
            {I::Uyvy10_Yuyv8, L::Ssse3, K::Ssse3::Uyvy10ToYuyv8},
            {I::V210_Uyvy10, L::Sse41, K::Sse41::V210ToUyvy10},
            {I::Y10_Uyvy10, L::Ssse3, K::Ssse3::Y10ToUyvy10},
            {I::Yuv420P2_10_Uyvy10, L::Ssse3, K::Ssse3::Yuv420P2_10ToUyvy10},
            {I::Yuv420P2_8_Uyvy10, L::Ssse3, K::Ssse3::Yuv420P2_8ToUyvy10},
            {I::Yuv422P10_Uyvy10, L::Ssse3, K::Ssse3::Yuv422P10ToUyvy10},
            {I::Yuv422P16_Uyvy10, L::Ssse3, K::Ssse3::Yuv422P16ToUyvy10},
            {I::Yuv422P2_10_Uyvy10, L::Ssse3, K::Ssse3::Yuv422P2_10ToUyvy10},
            {I::Yuv422P2_16_Uyvy10, L::Ssse3, K::Ssse3::Yuv422P2_16ToUyvy10},
            {I::Yuv422P2_8_Uyvy10, L::Ssse3, K::Ssse3::Yuv422P2_8ToUyvy10},
            {I::Yuv422P8_Uyvy10, L::Ssse3, K::Ssse3::Yuv422P8ToUyvy10},
            {I::Yuyv10_Uyvy10, L::Ssse3, K::Ssse3::SwapPairs10},
            {I::Yuyv10_Uyvy10, L::Avx2, K::Avx2::SwapPairs10},
        };
        // Appending leaves the kernels in no order of preference; PxCnvSelectLevel asks for levels
        // by name, so position does not matter.
        for (const SimdEntry& e : simd)
            At(e.id).kernels.push_back({e.level, e.kernel});

        // Every converter except Blank_Uyvy10, which takes no input, with the single-step ones
        // ahead of the two-step ones. A new converter must be added here too, or
        // PxCnvConverterList will not show it.
        for (I id : {I::Cnv8_10, I::Cnv10_8, I::Cnv10_16, I::Cnv16_10, I::CnvFull_Q2si, I::CnvQ2si_Full,
                     I::Demux4k_Uyvy10, I::Demux4k2si_Uyvy10, I::Mux4k_Uyvy10, I::Mux4k2si_Uyvy10,
                     I::Rgb10_Uyvy10, I::Uyvy10_Rgb10, I::Uyvy10_Scale2, I::Uyvy10_Scale4, I::Uyvy10_Y10,
                     I::Y10_Uyvy10, I::Uyvy10_Yuv420P2_10, I::Yuv420P2_10_Uyvy10, I::Uyvy10_Yuv422P10,
                     I::Yuv422P10_Uyvy10, I::Uyvy10_Yuv422P2_10, I::Yuv422P2_10_Uyvy10, I::Uyvy10_Yuyv10,
                     I::Yuyv10_Uyvy10, I::Uyvy10_V210, I::V210_Uyvy10, I::Copy10, I::Pack_V210, I::Unpack_V210,
                     I::Demux4k_Uyvy16_Uyvy10, I::Demux4k2si_Uyvy16_Uyvy10, I::Mux4k_Uyvy10_Uyvy16,
                     I::Mux4k2si_Uyvy10_Uyvy16, I::Uyvy10_Yuv420P2_8, I::Uyvy10_Yuv422P16, I::Uyvy10_Yuv422P8,
                     I::Uyvy10_Yuv422P2_16, I::Uyvy10_Yuv422P2_8, I::Uyvy10_Yuyv8, I::Uyvy10_Yuyv16,
                     I::Yuv420P2_8_Uyvy10, I::Yuv422P8_Uyvy10, I::Yuv422P16_Uyvy10, I::Yuv422P2_8_Uyvy10,
                     I::Yuv422P2_16_Uyvy10})
            list.push_back(&At(id));

        CpuFeatures cpu;
        DetectCpuFeatures(cpu);
        // Runs over the array rather than list, so Blank_Uyvy10 gets its kernel too and index i
        // stays equal to the id that PxCnvSelectedKernel looks up.
        for (std::size_t i = 0; i < converters.size(); ++i)
            selected[i] = PxCnvSelectKernel(converters[i], cpu);
    }
};

// The registry is built on the first call, and the language guarantees that concurrent first
// callers wait for that one construction. The constructor copies the format tables above, so the
// first call must come after this file's namespace-scope variables are initialized.
const Registry& TheRegistry()
{
    static const Registry r;
    return r;
}

}  // namespace

// Returns null when the converter has no entry for exactly this level; it does not try a lower
// one. Copy10 asked for Avx2 gives null even though it has an SSSE3 kernel.
PxCnvKernel FindKernel(const PxCnvConverter& converter, PxCnvCpuLevel level) noexcept
{
    for (const auto& k : converter.kernels)
        if (k.level == level)
            return k.kernel;
    return nullptr;
}

// Returns the output format for an input format, or -1 if the converter does not accept it.
// Cnv10_8 turns UYVY10 into UYVY8, while V210 gives -1.
std::int32_t MapPixelFormat(const PxCnvConverter& converter, std::int32_t inputFormat) noexcept
{
    for (const auto& p : converter.formatMap)
        if (p.in == inputFormat)
            return p.out;
    return -1;
}

// Combines the steps into one value for comparing converters by what they do. The order of the
// steps is lost, and an empty step list gives 0.
std::uint64_t GetStepMask(const PxCnvConverter& converter) noexcept
{
    std::uint64_t mask = 0;
    for (PxCnvStep s : converter.steps)
        mask |= std::uint64_t(s);
    return mask;
}

// Tries levels from fastest to plainest and takes the first that both the CPU and the converter
// offer. With all features present, Uyvy10_V210 gets Avx2 but V210_Uyvy10 gets Sse41, having no
// AVX2 entry. Reference is never chosen; it can only be fetched by naming it to FindKernel.
PxCnvCpuLevel PxCnvSelectLevel(const PxCnvConverter& converter, const CpuFeatures& cpu) noexcept
{
    if (cpu.m_HasAvx2 && FindKernel(converter, PxCnvCpuLevel::Avx2))
        return PxCnvCpuLevel::Avx2;
    if (cpu.m_HasSse41 && FindKernel(converter, PxCnvCpuLevel::Sse41))
        return PxCnvCpuLevel::Sse41;
    if (cpu.m_HasSsse3 && FindKernel(converter, PxCnvCpuLevel::Ssse3))
        return PxCnvCpuLevel::Ssse3;
    if (FindKernel(converter, PxCnvCpuLevel::Plain))
        return PxCnvCpuLevel::Plain;
    // Reserved stands for "no usable kernel" and is turned into null by PxCnvSelectKernel.
    return PxCnvCpuLevel::Reserved;
}

PxCnvKernel PxCnvSelectKernel(const PxCnvConverter& converter, const CpuFeatures& cpu) noexcept
{
    const PxCnvCpuLevel level = PxCnvSelectLevel(converter, cpu);
    return level == PxCnvCpuLevel::Reserved ? nullptr : FindKernel(converter, level);
}

// The reference stays valid until the registry is destroyed at program exit. The id is not checked
// against the array size.
const PxCnvConverter& PxCnvGetConverter(PxCnvId id) { return TheRegistry().converters[std::size_t(id)]; }

const std::vector<const PxCnvConverter*>& PxCnvConverterList() { return TheRegistry().list; }

// Returns the choice made when the registry was built, so a lookup costs no new CPU detection. May
// be null.
PxCnvKernel PxCnvSelectedKernel(PxCnvId id) { return TheRegistry().selected[std::size_t(id)]; }

// Covers the one conversion that bypasses the registry: no converter there maps YUV422P16 to V210,
// which would otherwise take Yuv422P16_Uyvy10 followed by Uyvy10_V210. Any other pair gives null.
PxCnvKernel PxCnvFindDirectKernel(std::int32_t from, std::int32_t to, PxCnvCpuLevel level) noexcept
{
    if (from != MX_PXFMT_YUV422P16 || to != MX_PXFMT_V210)
        return nullptr;
    switch (level) {
    case PxCnvCpuLevel::Plain:
        return K::PlainYuv422P16ToV210;
    case PxCnvCpuLevel::Ssse3:
        return K::Ssse3::Yuv422P16ToV210;
    case PxCnvCpuLevel::Sse41:
        return K::Sse41::Yuv422P16ToV210;
    case PxCnvCpuLevel::Avx2:
        return K::Avx2::Yuv422P16ToV210;
    // Reference and Reserved end up here, as this conversion has no reference kernel.
    default:
        return nullptr;
    }
}

// Chooses the level from the CPU flags alone, without the fallback PxCnvSelectLevel has. That is
// enough because the one supported pair has a kernel at all four levels. A further pair lacking
// one of them would yield null on such a CPU instead of a lower level.
PxCnvKernel PxCnvSelectDirectKernel(std::int32_t from, std::int32_t to, const CpuFeatures& cpu) noexcept
{
    const PxCnvCpuLevel level = cpu.m_HasAvx2    ? PxCnvCpuLevel::Avx2
                                : cpu.m_HasSse41 ? PxCnvCpuLevel::Sse41
                                : cpu.m_HasSsse3 ? PxCnvCpuLevel::Ssse3
                                                 : PxCnvCpuLevel::Plain;
    return PxCnvFindDirectKernel(from, to, level);
}

PxCnvKernel PxCnvSelectedDirectKernel(std::int32_t from, std::int32_t to)
{
    // Detected once on first use and kept apart from the registry's own detection, so asking for a
    // direct kernel does not build the converter tables.
    static const CpuFeatures cpu = [] {
        CpuFeatures f;
        DetectCpuFeatures(f);
        return f;
    }();
    return PxCnvSelectDirectKernel(from, to, cpu);
}

}  // namespace Zqapi
