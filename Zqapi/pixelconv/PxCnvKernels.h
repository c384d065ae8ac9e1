#pragma once
// The kernels of every CPU level, by converter. Each level's kernels are defined in the source of
// that level (PxCnvPlain.cpp, ...); the registry puts them into the converters.

#include "Zqapi/pixelconv/PxCnv.h"

namespace Zqapi::PixelConversions {

// Plain level: scalar code.
std::int32_t PlainBlankUyvy10(PxCnvKernelArgs* a);
std::int32_t PlainCnv8To10(PxCnvKernelArgs* a);
std::int32_t PlainCnv10To8(PxCnvKernelArgs* a);
std::int32_t PlainCnv10To16(PxCnvKernelArgs* a);
std::int32_t PlainCnv16To10(PxCnvKernelArgs* a);
std::int32_t PlainCopy10(PxCnvKernelArgs* a);
std::int32_t PlainSwapPairs10(PxCnvKernelArgs* a);  // Uyvy10 <-> Yuyv10, its own inverse
std::int32_t PlainUyvy10ToYuv422P10(PxCnvKernelArgs* a);
std::int32_t PlainUyvy10ToYuv422P2_10(PxCnvKernelArgs* a);
std::int32_t PlainYuv422P10ToUyvy10(PxCnvKernelArgs* a);
std::int32_t PlainYuv422P2_10ToUyvy10(PxCnvKernelArgs* a);
std::int32_t PlainUyvy10ToV210(PxCnvKernelArgs* a);
std::int32_t PlainV210ToUyvy10(PxCnvKernelArgs* a);
std::int32_t PlainPackV210(PxCnvKernelArgs* a);
std::int32_t PlainUnpackV210(PxCnvKernelArgs* a);
std::int32_t PlainUyvy10ToYuv420P2_10(PxCnvKernelArgs* a);
std::int32_t PlainYuv420P2_10ToUyvy10(PxCnvKernelArgs* a);
std::int32_t PlainFullToQ2si(PxCnvKernelArgs* a);
std::int32_t PlainQ2siToFull(PxCnvKernelArgs* a);
std::int32_t PlainRgb10ToUyvy10(PxCnvKernelArgs* a);
std::int32_t PlainUyvy10ToRgb10(PxCnvKernelArgs* a);
std::int32_t PlainUyvy10ToY10(PxCnvKernelArgs* a);
std::int32_t PlainY10ToUyvy10(PxCnvKernelArgs* a);
std::int32_t PlainUyvy10Scale2(PxCnvKernelArgs* a);
std::int32_t PlainUyvy10Scale4(PxCnvKernelArgs* a);
// Direct: planar 16-bit 4:2:2 straight to V210 (see PxCnvFindDirectKernel).
std::int32_t PlainYuv422P16ToV210(PxCnvKernelArgs* a);

}  // namespace Zqapi::PixelConversions

namespace Zqapi::PixelConversions {

// Reference level: symbol by symbol through the symbol pointers; the slowest, kept as the yardstick.
// Packed outputs are written with masked read-modify-writes, and each line then ends with the
// same last byte as at the other levels (PxCnvReference.cpp says how).
std::int32_t ReferenceBlankUyvy10(PxCnvKernelArgs* a);
std::int32_t ReferenceCnv8To10(PxCnvKernelArgs* a);
std::int32_t ReferenceCnv10To8(PxCnvKernelArgs* a);
std::int32_t ReferenceCnv10To16(PxCnvKernelArgs* a);
std::int32_t ReferenceCnv16To10(PxCnvKernelArgs* a);
std::int32_t ReferenceCopy10(PxCnvKernelArgs* a);
std::int32_t ReferenceSwapPairs10(PxCnvKernelArgs* a);
std::int32_t ReferenceUyvy10ToYuv422P10(PxCnvKernelArgs* a);
std::int32_t ReferenceUyvy10ToYuv422P2_10(PxCnvKernelArgs* a);
std::int32_t ReferenceYuv422P10ToUyvy10(PxCnvKernelArgs* a);
std::int32_t ReferenceYuv422P2_10ToUyvy10(PxCnvKernelArgs* a);
std::int32_t ReferenceUyvy10ToV210(PxCnvKernelArgs* a);
std::int32_t ReferenceV210ToUyvy10(PxCnvKernelArgs* a);
std::int32_t ReferencePackV210(PxCnvKernelArgs* a);
std::int32_t ReferenceUnpackV210(PxCnvKernelArgs* a);
std::int32_t ReferenceUyvy10ToYuv420P2_10(PxCnvKernelArgs* a);
std::int32_t ReferenceYuv420P2_10ToUyvy10(PxCnvKernelArgs* a);
std::int32_t ReferenceFullToQ2si(PxCnvKernelArgs* a);
std::int32_t ReferenceQ2siToFull(PxCnvKernelArgs* a);
std::int32_t ReferenceRgb10ToUyvy10(PxCnvKernelArgs* a);
std::int32_t ReferenceUyvy10ToRgb10(PxCnvKernelArgs* a);
std::int32_t ReferenceUyvy10ToY10(PxCnvKernelArgs* a);
std::int32_t ReferenceY10ToUyvy10(PxCnvKernelArgs* a);
std::int32_t ReferenceUyvy10Scale2(PxCnvKernelArgs* a);
std::int32_t ReferenceUyvy10Scale4(PxCnvKernelArgs* a);
std::int32_t ReferenceDemux4k(PxCnvKernelArgs* a);
std::int32_t ReferenceMux4k(PxCnvKernelArgs* a);
std::int32_t ReferenceDemux4k2si(PxCnvKernelArgs* a);
std::int32_t ReferenceMux4k2si(PxCnvKernelArgs* a);

}  // namespace Zqapi::PixelConversions

// The SIMD levels. One body (PxCnvSimdBody.h) is compiled once per level, in PxCnvSsse3.cpp,
// PxCnvSse41.cpp and PxCnvAvx2.cpp with that level's instruction-set flags, each into a namespace of
// its own; the registry takes from each level only the kernels that level registers. These
// functions may be called only on a processor that has the level.
#define QV_PXCNV_SIMD_KERNELS(X)                                                                              \
    X(BlankUyvy10) X(Cnv8To10) X(Cnv10To8) X(Cnv10To16) X(Cnv16To10) X(Copy10) X(SwapPairs10)                \
    X(Uyvy10ToYuyv16) X(Uyvy10ToYuyv8) X(Uyvy10ToYuv422P10) X(Uyvy10ToYuv422P16) X(Uyvy10ToYuv422P8)         \
    X(Uyvy10ToYuv422P2_10) X(Uyvy10ToYuv422P2_16) X(Uyvy10ToYuv422P2_8) X(Yuv422P10ToUyvy10)                 \
    X(Yuv422P16ToUyvy10) X(Yuv422P8ToUyvy10) X(Yuv422P2_10ToUyvy10) X(Yuv422P2_16ToUyvy10)                   \
    X(Yuv422P2_8ToUyvy10) X(Uyvy10ToYuv420P2_10) X(Uyvy10ToYuv420P2_8) X(Yuv420P2_10ToUyvy10)                \
    X(Yuv420P2_8ToUyvy10) X(Uyvy10ToV210) X(V210ToUyvy10) X(Rgb10ToUyvy10) X(Uyvy10ToRgb10) X(Uyvy10ToY10)   \
    X(Y10ToUyvy10) X(Uyvy10Scale2) X(Uyvy10Scale4) X(Demux4k) X(Demux4kFrom16) X(Mux4k) X(Mux4kTo16)         \
    X(Demux4k2si) X(Demux4k2siFrom16) X(Mux4k2si) X(Mux4k2siTo16) X(Yuv422P16ToV210)

#define QV_PXCNV_DECLARE_KERNEL(name) std::int32_t name(PxCnvKernelArgs* a);

namespace Zqapi::PixelConversions::Ssse3 {
QV_PXCNV_SIMD_KERNELS(QV_PXCNV_DECLARE_KERNEL)
}
namespace Zqapi::PixelConversions::Sse41 {
QV_PXCNV_SIMD_KERNELS(QV_PXCNV_DECLARE_KERNEL)
}
namespace Zqapi::PixelConversions::Avx2 {
QV_PXCNV_SIMD_KERNELS(QV_PXCNV_DECLARE_KERNEL)
}
