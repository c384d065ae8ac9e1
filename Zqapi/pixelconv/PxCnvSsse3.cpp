// The SSSE3 (level 4) kernels: the shared SIMD body built with this level's instruction-set flags
// (CMakeLists.txt gives this source its flags).

#define QV_PXCNV_LEVEL Ssse3
#define QV_PXCNV_RGB_BLOCK 16
#include "Zqapi/pixelconv/PxCnvSimdBody.h"
