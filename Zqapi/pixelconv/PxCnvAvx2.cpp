// The AVX2 (level 0) kernels: the shared SIMD body built with this level's instruction-set flags
// (CMakeLists.txt gives this source its flags).

#define QV_PXCNV_LEVEL Avx2
#define QV_PXCNV_RGB_BLOCK 32
#include "Zqapi/pixelconv/PxCnvSimdBody.h"
