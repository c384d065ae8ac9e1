// The SSE4.1 (level 5) kernels: the shared SIMD body built with this level's instruction-set flags
// (CMakeLists.txt gives this source its flags).

#define QV_PXCNV_LEVEL Sse41
#define QV_PXCNV_RGB_BLOCK 16
#include "Zqapi/pixelconv/PxCnvSimdBody.h"
