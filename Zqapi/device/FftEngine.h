#pragma once
// A forward complex FFT with its own input and output buffers (interleaved float re, im). The
// carrier-ID acquisition reads output bin k below size / 2 as frequency +k × rate / size and the
// bins from size / 2 as (k − size) × rate / size.

#include "Zqapi/public/ZqResult.h"

struct AVTXContext;

namespace Zqapi {

class FftEngine {
public:
    FftEngine() = default;
    FftEngine(const FftEngine&) = delete;
    FftEngine& operator=(const FftEngine&) = delete;
    ~FftEngine();

    // (size, 0): ZQAPI_E_INIT_ERROR when already created, ZQAPI_E_INVALID_SIZE unless size is a
    // power of two (2 or more), ZQAPI_E_OUT_OF_MEM when the plan or the buffers cannot be had. The
    // second argument is kept for the kit's signature and must be 0 (ZQAPI_E_INVALID_ARG).
    ZQAPI_RESULT Init(int size, int flags = 0);
    // Transforms the input buffer into the output buffer; ZQAPI_E_NOT_INITIALIZED without a plan.
    ZQAPI_RESULT Run() noexcept;

    int Size() const noexcept { return m_Size; }
    // size × 2 floats each, zeroed at creation.
    float* Input() noexcept { return m_pIn; }
    const float* Output() const noexcept { return m_pOut; }

private:
    AVTXContext* m_pContext = nullptr;
    void* m_pFn = nullptr;
    float* m_pIn = nullptr;
    float* m_pOut = nullptr;
    int m_Size = 0;
};

}  // namespace Zqapi
