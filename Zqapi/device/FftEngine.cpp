#include "Zqapi/device/FftEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

namespace Zqapi {

namespace {

// On a processor with AVX2 the library's transform loads its input with gather instructions,
// which cost more than the loads of its FMA3 form beside it where gathers are slow (a 4096-point
// transform: 5.4 against 4.3 µs on an AMD EPYC); the two forms compute alike. A second plan is
// made with the wider vector forms masked from the library's processor flags (put back as they
// were; the lock keeps two engines made at once from leaving them masked), and it replaces the
// library's own plan only when both give the same values, to the last bit, for a test signal
// over every bin: otherwise the engine keeps what the library picked.
std::mutex g_PlanLock;

struct Plan {
    AVTXContext* m_Context = nullptr;
    av_tx_fn m_Fn = nullptr;
};

Plan MakePlan(int size, int cpuFlags)
{
    const float scale = 1.0f;
    Plan plan;
    const int flags = av_get_cpu_flags();
    if (cpuFlags != flags)
        av_force_cpu_flags(cpuFlags);
    if (av_tx_init(&plan.m_Context, &plan.m_Fn, AV_TX_FLOAT_FFT, 0, size, &scale, 0) < 0 || !plan.m_Fn) {
        av_tx_uninit(&plan.m_Context);
        plan = Plan{};
    }
    if (cpuFlags != flags)
        av_force_cpu_flags(flags);
    return plan;
}

// The plan for `size`; `in` and `out` are the engine's buffers (size × 2 floats), used for the
// comparison and zeroed after it.
Plan ChoosePlan(int size, float* in, float* out)
{
    std::lock_guard<std::mutex> lock(g_PlanLock);
    const int flags = av_get_cpu_flags();
    Plan chosen = MakePlan(size, flags);
    const int narrow = flags & ~(AV_CPU_FLAG_AVX2 | AV_CPU_FLAG_AVX512);
    if (!chosen.m_Context || !(flags & AV_CPU_FLAG_AVX2) || !(flags & AV_CPU_FLAG_FMA3))
        return chosen;
    Plan other = MakePlan(size, narrow);
    const std::size_t floats = 2 * static_cast<std::size_t>(size);
    float* second = static_cast<float*>(av_malloc(floats * sizeof(float)));
    if (other.m_Context && second) {
        // A test signal with every bin in it.
        std::uint32_t x = 12345u;
        for (std::size_t i = 0; i < floats; ++i) {
            x = x * 1664525u + 1013904223u;
            in[i] = static_cast<float>(static_cast<std::int32_t>(x)) * 0x1p-24f;
        }
        chosen.m_Fn(chosen.m_Context, out, in, static_cast<ptrdiff_t>(2 * sizeof(float)));
        other.m_Fn(other.m_Context, second, in, static_cast<ptrdiff_t>(2 * sizeof(float)));
        if (std::memcmp(out, second, floats * sizeof(float)) == 0)
            std::swap(chosen, other);
        std::memset(in, 0, floats * sizeof(float));
        std::memset(out, 0, floats * sizeof(float));
    }
    av_free(second);
    av_tx_uninit(&other.m_Context);
    return chosen;
}

}  // namespace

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
    Plan plan;
    if (in && out)
        plan = ChoosePlan(size, in, out);
    if (!plan.m_Context) {
        av_free(in);
        av_free(out);
        return ZQAPI_E_OUT_OF_MEM;
    }
    m_pContext = plan.m_Context;
    m_pFn = reinterpret_cast<void*>(plan.m_Fn);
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
