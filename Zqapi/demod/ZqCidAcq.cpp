#include "Zqapi/demod/ZqCidAcq.h"

#include "Zqapi/demod/CidAcqImpl.h"
#include "Zqapi/demod/CidPortSource.h"
#include "Zqapi/device/Device.h"
#include "Zqapi/inpchannel/InpChannel.h"
#include "Zqapi/public/CpuFeatures.h"
#include "Zqapi/public/device/ZqDevice.h"

#include <atomic>

namespace Zqapi {

namespace {

constexpr int kCapRxCid = 196;
std::atomic<CpuFeatures& (*)(CpuFeatures&) noexcept> g_CpuDetect{nullptr};

bool HasAvx2() noexcept
{
    CpuFeatures f;
    auto* detect = g_CpuDetect.load();
    return (detect ? detect(f) : DetectCpuFeatures(f)).m_HasAvx2;
}

}  // namespace

void ZqCidAcqSetCpuDetectForTest(CpuFeatures& (*detect)(CpuFeatures&) noexcept)
{
    g_CpuDetect.store(detect);
}

ZqCidAcq::ZqCidAcq() = default;

ZqCidAcq::~ZqCidAcq()
{
    // Every thread stops and is joined before the parts go, whatever the channel answers.
    if (m_pImpl)
        m_pImpl->StopAll();
    if (m_pImpl && m_pImpl->Source())
        m_pImpl->Source()->Release();
    delete m_pImpl;
}

ZQAPI_RESULT ZqCidAcq::AttachToPort(ZqDevice* device, std::int32_t port, bool exclusive)
{
    if (!HasAvx2())
        return ZQAPI_E_CPU_NO_AVX2;
    if (m_pImpl)
        return ZQAPI_E_ATTACHED;
    if (!device || !device->IsAttached() || !device->GetDevice())
        return ZQAPI_E_DEVICE;
    Device* d = device->GetDevice();
    if (port < 1 || port > d->NumPorts())
        return ZQAPI_E_NO_SUCH_PORT;
    const ZqCapSet caps = d->GetPortCaps(port - 1);
    if (!exclusive)
        return ZQAPI_E_EXCL_MANDATORY;
    if (!caps.Has(ZQCAP_INPUT) && !caps.Has(ZQCAP_IP))
        return ZQAPI_E_NO_ZQ_INPUT;
    if (!caps.Has(kCapRxCid))
        return ZQAPI_E_NOT_SUPPORTED;
    // Only the analyzer's device object has channels that can attach.
    auto* deviceInt = dynamic_cast<ZqDeviceInt*>(device);
    if (!deviceInt)
        return ZQAPI_E_DEVICE;

    m_EventQueue = std::make_shared<ZqCidEventQueue>();
    auto source = std::make_unique<CidPortSource>();
    const ZQAPI_RESULT r = source->Attach(deviceInt, port, exclusive);
    if (ZqFailed(r)) {
        source->Release();
        return r;
    }
    auto* impl = new CidAcqImpl;
    impl->Init(std::move(source), m_EventQueue.get());
    m_pImpl = impl;
    if (device->PortTable() && port - 1 < device->PortTableSize())
        m_PortDesc = device->PortTable()[port - 1];
    return r;
}

ZQAPI_RESULT ZqCidAcq::Detach()
{
    if (!m_pImpl)
        return ZQAPI_E_NOT_ATTACHED;
    m_pImpl->StopAll();
    const ZQAPI_RESULT r = m_pImpl->Source()->Release();
    if (ZqFailed(r))
        return r;
    delete m_pImpl;
    m_pImpl = nullptr;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqCidAcq::GetSignals(std::vector<int>& ids)
{
    if (!m_pImpl)
        return ZQAPI_E_NOT_ATTACHED;
    m_pImpl->GetSignals(ids);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqCidAcq::GetSearchProgress(int, int& percent)
{
    if (!m_pImpl)
        return ZQAPI_E_NOT_ATTACHED;
    percent = m_pImpl->SearchProgress();
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqCidAcq::GetSignalInfo(int id, CidSignalInfo& info)
{
    if (!m_pImpl) {
        info = CidSignalInfo{};
        return ZQAPI_E_NOT_ATTACHED;
    }
    return m_pImpl->GetSignalInfo(id, info);
}

ZQAPI_RESULT ZqCidAcq::GetSpectrum(int id, bool& valid, CidSpectrum& spectrum)
{
    valid = false;
    if (!m_pImpl)
        return ZQAPI_E_NOT_ATTACHED;
    return m_pImpl->GetSpectrum(id, valid, spectrum);
}

ZQAPI_RESULT ZqCidAcq::StartSearch(std::int64_t hz)
{
    return m_pImpl ? m_pImpl->StartSearch(hz) : ZQAPI_E_NOT_ATTACHED;
}

ZQAPI_RESULT ZqCidAcq::StartDemod(int id)
{
    return m_pImpl ? m_pImpl->StartDemod(id) : ZQAPI_E_NOT_ATTACHED;
}

ZQAPI_RESULT ZqCidAcq::StopSearch()
{
    return m_pImpl ? m_pImpl->StopSearch() : ZQAPI_E_NOT_ATTACHED;
}

ZQAPI_RESULT ZqCidAcq::StopDemod(int id)
{
    return m_pImpl ? m_pImpl->StopDemod(id) : ZQAPI_E_NOT_ATTACHED;
}

}  // namespace Zqapi
