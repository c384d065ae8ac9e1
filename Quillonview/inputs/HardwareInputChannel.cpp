#include "Quillonview/inputs/HardwareInputChannel.h"

#include "Quillonview/inputs/AdapterDescriptionHw.h"
#include "Zqapi/public/ZqCapSet.h"
#include "Zqapi/public/advdemod/ZqAdvDemod.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/values/ZqAtsc3L1Data.h"
#include "Zqapi/values/ZqDemodPars.h"
#include "Zqapi/values/ZqStatistic.h"
#include "Zqapi/values/ZqStreamSelPars.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

constexpr int32_t kStatMer = 262;
constexpr int32_t kStatRfLevel = 5;
constexpr int32_t kCapRxAtsc3Korean = 191;
constexpr int32_t kModAtsc3 = 69;
constexpr int kInversionStepMs = 1000;

void Require(Zqapi::ZQAPI_RESULT r, const char* message)
{
    if (r != Zqapi::ZQAPI_OK)
        throw std::runtime_error(message);
}

}  // namespace

float MerWindow::Add(double mer)
{
    if (std::isnan(mer))
        return static_cast<float>(mer);
    m_values.push_back(static_cast<float>(mer));
    m_sum += static_cast<float>(mer);
    if (m_values.size() > kSize) {
        m_sum -= m_values.front();
        m_values.pop_front();
    }
    return static_cast<float>(m_sum / static_cast<double>(m_values.size()));
}

HardwareInputChannel::HardwareInputChannel(int64_t serial, int32_t port, std::size_t maxQueued,
                                           std::size_t maxQueuedBytes)
    : Atsc3ReceiverChannel(maxQueued, maxQueuedBytes),
      m_device(std::make_unique<Zqapi::ZqDeviceInt>()),
      m_serial(serial),
      m_port(port)
{
    // Warnings count as failures here: a device that attaches with one is not used.
    Require(m_device->AttachToSerial(serial), "Can't attach to device");
    try {
        m_ttaCapable = m_device->HasCaps(port, Zqapi::ZqCapSet(kCapRxAtsc3Korean));
        m_autoInversionPort = m_device->HasCaps(port, Zqapi::ZqCapSet(Adapter::DescriptionHw::kCapAutoInversion));
        const Zqapi::ZQAPI_RESULT attached = m_demod->AttachToPort(m_device.get(), port, true, false);
        if (attached == Zqapi::ZQAPI_E_IN_USE)
            throw std::runtime_error("Device in use");
        Require(attached, "AttachToPort failed");
        Require(m_demod->SetTunerFrequency(m_frequency), "SetTunerFrequency failed");
        Require(m_demod->RegisterCallback(&HardwareInputChannel::OnData, this), "RegisterCallback failed");
        Require(m_demod->ClearFlags(static_cast<std::int32_t>(0xFFFFFFFF)), "ClearFlags failed");
        std::lock_guard lock(m_channelMutex);
        Configure();
    } catch (...) {
        // Nothing of the channel survives a failed construction.
        if (m_demod->IsAttached()) {
            m_demod->SetRxControl(0);
            m_demod->Detach(1);
        }
        m_device->Detach();
        throw;
    }
    StartThread();
}

HardwareInputChannel::~HardwareInputChannel()
{
    StopThread();
    m_demod->SetRxControl(0);
    m_demod->Detach(1);
    m_device->Detach();
}

bool HardwareInputChannel::AutoInverted() const
{
    std::lock_guard lock(m_channelMutex);
    return m_autoInverted;
}

std::string HardwareInputChannel::ThreadError() const
{
    std::lock_guard lock(m_channelMutex);
    return m_threadError;
}

void HardwareInputChannel::ApplyInversion()
{
    if (m_autoInversionPort)
        return;
    const bool inverted = m_inversion == 2 || (m_inversion == 1 && m_autoInverted);
    Require(m_demod->SetSpectralInversion(inverted), "Set Spectral Inversion failed");
}

void HardwareInputChannel::Configure()
{
    Require(m_demod->SetRxControl(0), "SetRxControl failed");
    Zqapi::ZqDemodPars pars;
    Require(pars.SetModType(kModAtsc3), "SetModType failed");
    Zqapi::ZqDemodParsAtsc3* atsc3 = pars.GetAtsc3Pars();
    atsc3->m_Bandwidth = m_bandwidth;
    // The record's flag is the TTA mode's.
    atsc3->m_Ainca = m_ttaCapable && m_tta;
    Require(m_demod->SetDemodControl(pars), "SetDemodControl failed");
    m_merAvailable = false;
    m_levelAvailable = false;
    std::vector<Zqapi::ZqStatistic> supported(64);
    std::int32_t count = static_cast<std::int32_t>(supported.size());
    if (m_demod->GetSupportedStatistics(count, supported.data()) == Zqapi::ZQAPI_OK) {
        for (std::int32_t i = 0; i < count && i < static_cast<std::int32_t>(supported.size()); ++i) {
            m_levelAvailable = m_levelAvailable || supported[static_cast<std::size_t>(i)].m_StatId == kStatRfLevel;
            m_merAvailable = m_merAvailable || supported[static_cast<std::size_t>(i)].m_StatId == kStatMer;
        }
    }
    Require(m_demod->SetRxControl(1), "SetRxControl failed");
    ApplyInversion();
}

void HardwareInputChannel::WaitForLock()
{
    while (!m_locked && m_running) {
        if (!Pause(kPollMs))
            return;
        std::lock_guard lock(m_channelMutex);
        m_locked = Atsc3Receiver::ReadLock(*m_demod);
        if (m_locked || m_autoInversionPort || m_inversion != 1 || m_searchStopped)
            continue;
        m_autoInverted = !m_autoInverted;
        try {
            ApplyInversion();
        } catch (const std::exception& e) {
            // The search ends; the failure stays readable instead of ending the process.
            m_threadError = e.what();
            m_searchStopped = true;
            continue;
        }
        // The status and tuning calls wait while the new inversion gets its chance.
        Pause(kInversionStepMs);
    }
}

void HardwareInputChannel::ReadMerAndLevel(double& mer, double& level)
{
    mer = std::numeric_limits<double>::quiet_NaN();
    level = std::numeric_limits<double>::quiet_NaN();
    m_locked = Atsc3Receiver::ReadLock(*m_demod);
    // The MER of the enhanced layer's first PLP, else of the first PLP.
    int32_t plp = -1;
    Zqapi::ZqAtsc3L1Data l1;
    if (Atsc3Receiver::ReadL1(*m_demod, l1)) {
        bool found = false;
        for (const auto& subframe : l1.m_L1Detail.m_Subframes) {
            for (const auto& p : subframe.m_Plps) {
                if (plp < 0)
                    plp = p.m_Id;
                if (p.m_Layer == 1) {
                    plp = p.m_Id;
                    found = true;
                    break;
                }
            }
            if (found)
                break;
        }
    }
    const bool locked = Atsc3Receiver::ReadLock(*m_demod);
    std::vector<Zqapi::ZqStatistic> request;
    if (m_merAvailable && locked) {
        request.emplace_back(kStatMer);
        request.back().m_XtraId[0] = plp < 0 ? 0 : plp;
    }
    if (m_levelAvailable)
        request.emplace_back(kStatRfLevel);
    if (request.empty())
        return;
    if (m_demod->GetStatistics(static_cast<std::int32_t>(request.size()), request.data()) != Zqapi::ZQAPI_OK)
        return;
    for (const Zqapi::ZqStatistic& st : request) {
        std::int32_t value = 0;
        if (st.m_Result != Zqapi::ZQAPI_OK || st.GetValueInt(value) != Zqapi::ZQAPI_OK)
            continue;
        if (st.m_StatId == kStatMer)
            mer = value / 10.0;
        else
            level = value / 10.0 - 48.8;
    }
}

InputStatusMsg HardwareInputChannel::GetStatus()
{
    std::lock_guard lock(m_channelMutex);
    InputStatusMsg status;
    status.flags = InputStatusMsg::kLockChanged;
    status.lock = m_locked;
    double mer = 0.0, level = 0.0;
    ReadMerAndLevel(mer, level);
    if (m_merAvailable) {
        status.mer = m_merWindow.Add(mer);
        status.flags |= InputStatusMsg::kMerChanged;
    }
    if (m_levelAvailable) {
        status.rfLevel = static_cast<float>(level);
        status.flags |= InputStatusMsg::kRfLevelChanged;
    }
    std::int32_t flags = 0, latched = 0;
    if (m_demod->GetFlags(flags, latched) == Zqapi::ZQAPI_OK) {
        m_demod->ClearFlags(latched);
        if ((latched & 0x100) != 0)
            status.overflowKind = 2;
        else if ((latched & 0x400) != 0)
            status.overflowKind = 1;
        else if ((latched & 0x2) != 0)
            status.overflowKind = 3;
        if (status.overflowKind != 0)
            status.flags |= InputStatusMsg::kHardwareOverflow;
    }
    status.receiver.m_modType = kModAtsc3;
    status.receiver.m_atsc3L1 = Zqapi::ZqAtsc3L1Data();
    Zqapi::ZqAtsc3L1Data l1;
    if (Atsc3Receiver::ReadL1(*m_demod, l1))
        status.receiver.m_atsc3L1 = l1;
    status.flags |= InputStatusMsg::kReceiverValuesChanged;
    return status;
}

void HardwareInputChannel::Tune(const InputParamsRecord& parameters)
{
    std::lock_guard lock(m_channelMutex);
    // An inversion search that failed on the thread is the reader's next tuning failure; the
    // search starts again with the next tuning.
    if (!m_threadError.empty()) {
        const std::string error = std::move(m_threadError);
        m_threadError.clear();
        m_searchStopped = false;
        throw std::runtime_error(error);
    }
    const RfParams& rf = parameters.rf;
    if (rf.bandwidth != m_bandwidth) {
        m_bandwidth = rf.bandwidth;
        Configure();
    }
    if (rf.frequency != m_frequency) {
        m_frequency = rf.frequency;
        Require(m_demod->SetTunerFrequency(m_frequency), "SetTunerFrequency failed");
    }
    if (rf.spectralInversion != m_inversion) {
        m_inversion = rf.spectralInversion;
        ApplyInversion();
    }
    if ((rf.ttaFlag != 0) != m_tta) {
        m_tta = rf.ttaFlag != 0;
        Configure();
    }
}

void HardwareInputChannel::WriteAvailability(RfParams& rf) const
{
    std::lock_guard lock(m_channelMutex);
    rf.rfLevelAvailable = m_levelAvailable;
    rf.merAvailable = m_merAvailable;
}
