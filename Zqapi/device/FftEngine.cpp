#include "Zqapi/device/FftEngine.h"

#include <cstddef>
#include <cstring>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

namespace Zqapi {

FftEngine::~FftEngine()
{
    av_tx_uninit(&m_pContext);
    av_free(m_pIn);
    av_free(m_pOut);
}

ZQAPI_RESULT FftEngine::Init(int size, int flags)
{
    if (m_pContext)
        return ZQAPI_E_INIT_ERROR;
    if (flags != 0)
        return ZQAPI_E_INVALID_ARG;
    if (size < 2 || (size & (size - 1)) != 0)
        return ZQAPI_E_INVALID_SIZE;
    const std::size_t bytes = static_cast<std::size_t>(size) * 2 * sizeof(float);
    float* in = static_cast<float*>(av_mallocz(bytes));
    float* out = static_cast<float*>(av_mallocz(bytes));
    AVTXContext* context = nullptr;
    av_tx_fn fn = nullptr;
    const float scale = 1.0f;
    if (!in || !out || av_tx_init(&context, &fn, AV_TX_FLOAT_FFT, 0, size, &scale, 0) < 0 || !context) {
        av_tx_uninit(&context);
        av_free(in);
        av_free(out);
        return ZQAPI_E_OUT_OF_MEM;
    }
    m_pContext = context;
    m_pFn = reinterpret_cast<void*>(fn);
    m_pIn = in;
    m_pOut = out;
    m_Size = size;
    return ZQAPI_OK;
}

ZQAPI_RESULT FftEngine::Run() noexcept
{
    if (!m_pContext)
        return ZQAPI_E_NOT_INITIALIZED;
    reinterpret_cast<av_tx_fn>(m_pFn)(m_pContext, m_pOut, m_pIn, static_cast<ptrdiff_t>(2 * sizeof(float)));
    return ZQAPI_OK;
}

}  // namespace Zqapi
