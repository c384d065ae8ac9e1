#include "Zqapi/inpchannel/IqDemodRxChannel.h"

#include "Zqapi/device/Device.h"
#include "Zqapi/hal/ZqPcieProxyCore.h"

#include <numeric>

namespace Zqapi {

IqDemodRxChannel::~IqDemodRxChannel() { Detach(); }

bool IqDemodRxChannel::RatioFor(std::int32_t sampleRate, std::int32_t inputRate, bool& bypass, std::uint32_t& ratio)
{
    // A down-sampler cannot raise the rate, and a ratio of 1 or more has no 32-bit fraction.
    if (sampleRate <= 0 || inputRate <= 0 || sampleRate > inputRate) return false;
    const std::int64_t g = std::gcd(std::int64_t{sampleRate}, std::int64_t{inputRate});
    const std::int64_t num = sampleRate / g, den = inputRate / g;
    bypass = num == den;
    // num / den x 2^32 to the nearest integer, halves up; the product needs more than 64 bits.
    const __int128 scaled = ((static_cast<__int128>(num) << 33) + den) / (2 * static_cast<__int128>(den));
    ratio = static_cast<std::uint32_t>(static_cast<unsigned __int128>(scaled) & 0xFFFFFFFFu);
    return true;
}

void IqDemodRxChannel::ForgetBlocks()
{
    m_dma = nullptr;
    m_burst = nullptr;
    m_downSampler = nullptr;
    m_iqCoupler = nullptr;
    m_inverter = nullptr;
    m_rawCoupler = nullptr;
    m_rawSelect = nullptr;
}

void IqDemodRxChannel::ReleaseBoth()
{
    if (m_haveIqFunction) m_iqFunction.ExclusiveAccess(2);
    m_dmaFunction.ExclusiveAccess(2);
    ForgetBlocks();
    m_haveIqFunction = false;
    m_exclusive = false;
    m_attached = false;
}

ZQAPI_RESULT IqDemodRxChannel::Attach(Device* device, std::int32_t port, bool exclusive, std::int32_t dmaBufferSize,
                                      IZqDal* dal)
{
    if (m_attached) return ZQAPI_E_INIT_ERROR;
    if (!exclusive) return ZQAPI_E_EXCL_MANDATORY;
    if (device == nullptr || !device->HasDal() || port < 1) return ZQAPI_E_INVALID_ARG;
    if (dal == nullptr) dal = device->GetDal();
    ZQAPI_RESULT r = m_dmaFunction.Init(ZQ_AF_DMA, dal, port - 1);
    if (ZqSuccess(r)) r = m_dmaFunction.ExclusiveAccess(1);
    if (ZqFailed(r)) return r;
    r = m_iqFunction.Init(ZQ_AF_IQDEMODRX, dal, port - 1);
    m_haveIqFunction = ZqSuccess(r);
    if (ZqSuccess(r)) r = m_iqFunction.ExclusiveAccess(1);
    if (r == ZQAPI_E_NOT_FOUND && !m_haveIqFunction) r = ZQAPI_OK;
    if (ZqFailed(r)) {
        // The IQ function was not acquired: only the DMA function is given back.
        m_haveIqFunction = false;
        m_dmaFunction.ExclusiveAccess(2);
        return r;
    }
    m_exclusive = true;
    m_dmaBufferSize = dmaBufferSize;

    r = m_dmaFunction.GetPalCdmacRx(&m_dma, std::string());
    if (ZqSuccess(r)) r = m_dma->AllocDmaBuffer(dmaBufferSize);
    if (ZqSuccess(r)) r = m_dmaFunction.GetPalBurstFifoRx(&m_burst, std::string());
    if (ZqFailed(r)) {
        ReleaseBoth();
        return r;
    }
    if (m_haveIqFunction) {
        // Each block is optional.
        m_iqFunction.GetIqDownSrc(&m_downSampler, std::string());
        m_iqFunction.GetDataC(&m_iqCoupler, "IQ_COUPLER");
        m_iqFunction.GetDataC(&m_rawCoupler, "RAW_ADC_COUPLER");
        m_iqFunction.GetSwitch(&m_rawSelect, "RAW_ADC_SELECT");
        m_iqFunction.GetIqInv(&m_inverter, std::string());
    }
    m_rxControl = 0;
    r = Stop();
    if (ZqSuccess(r)) r = m_burst->ClearFlags(255);
    if (ZqFailed(r)) {
        ReleaseBoth();
        return r;
    }
    m_attached = true;
    return ZQAPI_OK;
}

ZQAPI_RESULT IqDemodRxChannel::ProbeAccess(Device* device, std::int32_t port)
{
    if (device == nullptr || !device->HasDal() || port < 1) return ZQAPI_E_INVALID_ARG;
    for (std::int32_t afType : {ZQ_AF_DMA, ZQ_AF_IQDEMODRX}) {
        ZqAf probe;
        ZQAPI_RESULT r = probe.Init(afType, device->GetDal(), port - 1);
        if (ZqSuccess(r)) r = probe.ExclusiveAccess(3);
        if (ZqFailed(r)) return r;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT IqDemodRxChannel::Detach()
{
    if (!m_attached) return ZQAPI_E_NOT_INITIALIZED;
    if (m_exclusive) {
        Stop();
        m_rxControl = 0;
        // The ring goes back before the DMA function is given back.
        if (m_dma != nullptr) m_dma->FreeDmaBuffer();
        ReleaseBoth();
    }
    m_attached = false;
    m_exclusive = false;
    return ZQAPI_OK;
}

ZQAPI_RESULT IqDemodRxChannel::Start()
{
    ZQAPI_RESULT r = m_dma->ClearFifo();
    if (ZqSuccess(r)) r = m_burst->ClearFlags(255);
    if (ZqSuccess(r) && m_rawSelect != nullptr) r = m_rawSelect->Control(0, 0);
    if (ZqSuccess(r) && m_downSampler != nullptr) {
        bool bypass = false;
        std::uint32_t ratio = 0;
        if (!RatioFor(m_sampleRate, m_inputRate, bypass, ratio)) return ZQAPI_E_INVALID_PARS;
        r = m_downSampler->SetRatio(bypass, ratio);
    }
    if (ZqSuccess(r) && m_inverter != nullptr) r = m_inverter->SetInversion(m_inversion);
    if (ZqSuccess(r)) r = m_dma->SetRxState(1);
    if (ZqSuccess(r)) r = m_burst->SetOperationalMode(2);
    if (ZqSuccess(r) && m_rawSelect != nullptr) r = m_rawSelect->SetOperationalMode(2);
    if (ZqSuccess(r) && m_downSampler != nullptr) r = m_downSampler->SetOperationalMode(2);
    if (ZqSuccess(r) && m_inverter != nullptr) r = m_inverter->SetOperationalMode(2);
    if (ZqSuccess(r) && m_iqCoupler != nullptr) r = m_iqCoupler->SetOperationalMode(2);
    if (ZqSuccess(r) && m_rawCoupler != nullptr) r = m_rawCoupler->SetOperationalMode(2);
    return r;
}

ZQAPI_RESULT IqDemodRxChannel::Stop()
{
    if (m_rawCoupler != nullptr) {
        const ZQAPI_RESULT first = m_rawCoupler->SetOperationalMode(0);
        if (ZqFailed(first)) return first;
    }
    ZQAPI_RESULT last = ZQAPI_OK;
    auto step = [&last](ZQAPI_RESULT r) {
        if (ZqFailed(r)) last = r;
    };
    if (m_iqCoupler != nullptr) step(m_iqCoupler->SetOperationalMode(0));
    if (m_inverter != nullptr) step(m_inverter->SetOperationalMode(0));
    if (m_downSampler != nullptr) step(m_downSampler->SetOperationalMode(0));
    if (m_rawSelect != nullptr) step(m_rawSelect->SetOperationalMode(0));
    if (m_burst != nullptr) step(m_burst->SetOperationalMode(0));
    if (m_dma != nullptr) step(m_dma->SetRxState(0));
    return last;
}

ZQAPI_RESULT IqDemodRxChannel::SetRxControl(std::int32_t state)
{
    if (!m_attached) return ZQAPI_E_NOT_INITIALIZED;
    if (static_cast<std::uint32_t>(state) > 1) return ZQAPI_E_INVALID_ARG;
    if (state == m_rxControl) return ZQAPI_OK;
    const ZQAPI_RESULT r = state == 1 ? Start() : Stop();
    if (ZqSuccess(r)) m_rxControl = state;
    return r;
}

ZQAPI_RESULT IqDemodRxChannel::ClearFlags(std::int32_t mask)
{
    if (!m_attached) return ZQAPI_E_NOT_INITIALIZED;
    return m_burst->ClearFlags(mask);
}

ZQAPI_RESULT IqDemodRxChannel::GetFlags(std::int32_t& current, std::int32_t& latched)
{
    if (!m_attached) return ZQAPI_E_NOT_INITIALIZED;
    return m_burst->GetFlags(current, latched);
}

ZQAPI_RESULT IqDemodRxChannel::GetFifoLoad(std::int32_t& bytes)
{
    if (!m_attached) return ZQAPI_E_NOT_INITIALIZED;
    return m_dma->GetLoad(bytes);
}

ZQAPI_RESULT IqDemodRxChannel::Read(std::uint8_t* destination, std::int32_t count)
{
    if (!m_attached) return ZQAPI_E_NOT_INITIALIZED;
    if (m_rxControl != 1) return ZQAPI_E_IDLE;
    return m_dma->Read(destination, count);
}

const std::uint8_t* IqDemodRxChannel::GetReadPointer(std::int32_t& contiguous, std::int32_t& waiting)
{
    contiguous = waiting = 0;
    if (!m_attached) return nullptr;
    return m_dma->GetReadPointer(waiting, contiguous);
}

ZQAPI_RESULT IqDemodRxChannel::AdvanceReadPointer(std::int32_t count)
{
    if (!m_attached) return ZQAPI_E_NOT_INITIALIZED;
    return m_dma->AdvanceReadPointer(count);
}

ZQAPI_RESULT IqDemodRxChannel::SetSpectralInversion(bool on)
{
    if (!m_attached) return ZQAPI_E_NOT_INITIALIZED;
    if (on == m_inversion) return ZQAPI_OK;
    if (m_inverter == nullptr) return ZQAPI_E_NOT_SUPPORTED;
    const ZQAPI_RESULT r = m_inverter->SetInversion(on);
    if (ZqSuccess(r)) m_inversion = on;
    return r;
}

ZQAPI_RESULT IqDemodRxChannel::SetSampleRate(std::int32_t hz)
{
    if (!m_attached) return ZQAPI_E_NOT_INITIALIZED;
    if (hz != m_sampleRate && m_rxControl != 0) return ZQAPI_E_NOT_IDLE;
    m_sampleRate = hz;
    return ZQAPI_OK;
}

ZQAPI_RESULT IqDemodRxChannel::SetInputRate(std::int32_t hz)
{
    if (!m_attached) return ZQAPI_E_NOT_INITIALIZED;
    if (hz != m_inputRate && m_rxControl != 0) return ZQAPI_E_NOT_IDLE;
    m_inputRate = hz;
    return ZQAPI_OK;
}

}  // namespace Zqapi
