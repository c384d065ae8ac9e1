#pragma once
// The processor's SIMD features, as the start-up code that picks pixel-conversion kernels and the
// carrier-ID acquisition (which needs AVX2) ask for them. Not cached: each call asks the processor.

namespace Zqapi {

struct CpuFeatures {
    bool m_HasSse2 = false;
    bool m_HasSse3 = false;
    bool m_HasSsse3 = false;
    bool m_HasSse41 = false;
    bool m_HasSse42 = false;
    bool m_HasAvx = false;   // the processor has it and the system saves the AVX state
    bool m_HasAvx2 = false;
};

CpuFeatures& DetectCpuFeatures(CpuFeatures& features) noexcept;

}  // namespace Zqapi
