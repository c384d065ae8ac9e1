#include "Zqapi/inpchannel/ZqStProbeChannel_Bb2.h"
#include "Zqapi/inpchannel/ReadStall.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace Zqapi {

ZqStProbeChannel_Bb2::~ZqStProbeChannel_Bb2() { Release(); }

void ZqStProbeChannel_Bb2::Release()
{
    if (!m_function) return;
    if (m_rxControl == 1 && m_burst != nullptr && m_dma != nullptr) {
        // Each step runs whatever the one before it gave.
        const bool modeOff = ZqSuccess(m_burst->SetOperationalMode(0));
        const bool rxOff = ZqSuccess(m_dma->SetRxState(0));
        const bool cleared = ZqSuccess(m_dma->ClearFifo());
        if (modeOff && rxOff && cleared) m_rxControl = 0;
    }
    if (m_dma != nullptr) m_dma->FreeDmaBuffer();
    if (m_exclusiveTaken) m_function->ExclusiveAccess(2);
    m_exclusiveTaken = false;
    m_dma = nullptr;
    m_burst = nullptr;
    m_function.reset();
}

ZQAPI_RESULT ZqStProbeChannel_Bb2::Attach(Device* device, bool exclusive)
{
    if (m_function) return ZQAPI_E_ATTACHED;
    if (!exclusive) return ZQAPI_E_EXCL_MANDATORY;
    if (device == nullptr || !device->HasDal()) return ZQAPI_E_INVALID_ARG;
    ZQAPI_RESULT r = InpChannel::Attach(device, exclusive);
    if (ZqFailed(r)) return r;
    // The channel's own access object: the blocks it claims belong to its own handle.
    r = device->GetDal()->CreateProxyCore(m_core);
    if (ZqFailed(r)) return r;
    m_function = std::make_unique<ZqAf>();
    r = m_function->Init(ZQ_AF_MORVIKSTPROBE, m_core.get(), m_portIndex);
    if (ZqSuccess(r)) {
        r = m_function->ExclusiveAccess(1);
        m_exclusiveTaken = ZqSuccess(r);
    }
    if (ZqSuccess(r)) r = m_function->GetPalCdmacRx(&m_dma, std::string());
    if (ZqSuccess(r)) r = m_dma->AllocDmaBuffer(kRingBytes);
    if (ZqSuccess(r)) r = m_dma->ClearFifo();
    if (ZqSuccess(r)) r = m_function->GetPalBurstFifoRx(&m_burst, std::string());
    if (ZqSuccess(r)) r = m_burst->SetOperationalMode(0);
    if (ZqFailed(r)) Release();
    return r;
}

ZQAPI_RESULT ZqStProbeChannel_Bb2::CheckReadArgs(const std::uint8_t* buffer, std::int32_t count)
{
    if (!m_function) return ZQAPI_E_NOT_ATTACHED;
    if (count < 0 || count % 4 != 0) return ZQAPI_E_INVALID_SIZE;
    if (buffer == nullptr || reinterpret_cast<std::uintptr_t>(buffer) % 4 != 0) return ZQAPI_E_INVALID_BUF;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqStProbeChannel_Bb2::GetFifoLoad(std::int32_t& bytes)
{
    if (!m_function) return ZQAPI_E_NOT_ATTACHED;
    return m_dma->GetLoad(bytes);
}

ZQAPI_RESULT ZqStProbeChannel_Bb2::GetRxControl(std::int32_t& value)
{
    if (!m_function) return ZQAPI_E_NOT_ATTACHED;
    value = m_rxControl;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqStProbeChannel_Bb2::SetRxControl(std::int32_t value)
{
    if (!m_function) return ZQAPI_E_NOT_ATTACHED;
    if (value < 0 || value > 1) return ZQAPI_E_INVALID_ARG;
    if (value == m_rxControl) return ZQAPI_OK;
    ZQAPI_RESULT r = ZQAPI_OK;
    if (value == 1) {
        r = m_dma->SetRxState(1);
        if (ZqSuccess(r)) r = m_burst->SetOperationalMode(2);
    } else {
        r = m_burst->SetOperationalMode(0);
        if (ZqSuccess(r)) r = m_dma->SetRxState(0);
        if (ZqSuccess(r)) r = m_dma->ClearFifo();
    }
    if (ZqSuccess(r)) m_rxControl = value;
    return r;
}

ZQAPI_RESULT ZqStProbeChannel_Bb2::Reset(std::int32_t)
{
    if (!m_function) return ZQAPI_E_NOT_ATTACHED;
    return SetRxControl(0);
}

ZQAPI_RESULT ZqStProbeChannel_Bb2::Read(std::uint8_t* buffer, std::int32_t count)
{
    ZQAPI_RESULT r = CheckReadArgs(buffer, count);
    if (ZqFailed(r)) return r;
    constexpr std::int32_t kChunk = 1048576;
    // Nothing comes while reception is stopped, nor from a silent input.
    ReadStall stall(kReadStallMs);
    return stall.ReadInPieces(
        buffer, count, kChunk, [&](std::int32_t& load) { return GetFifoLoad(load); },
        [&](std::uint8_t* to, std::int32_t n) { return m_dma->Read(to, n); }, [&] { return m_rxControl != 0; });
}

}  // namespace Zqapi
