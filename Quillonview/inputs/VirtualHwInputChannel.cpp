#include "Quillonview/inputs/VirtualHwInputChannel.h"

#include "Zqapi/public/advdemod/ZqAdvDemod.h"
#include "Zqapi/values/ZqAtsc3L1Data.h"
#include "Zqapi/values/ZqDemodPars.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::int32_t kStltpModType = 72;
constexpr std::int32_t kReportedModType = 69;

void RequireVirtual(Zqapi::ZQAPI_RESULT r, const char* message)
{
    if (r != Zqapi::ZQAPI_OK)
        throw std::runtime_error(message);
}

}  // namespace

VirtualHwInputChannel::VirtualHwInputChannel(std::unique_ptr<InputChannel> inner, std::size_t maxQueued,
                                             std::size_t maxQueuedBytes)
    : Atsc3ReceiverChannel(maxQueued, maxQueuedBytes), m_inner(std::move(inner))
{
    m_device.m_DvcDesc.m_Serial = Zqapi::ZQAPI_MARKER_DEVICE_SERIAL;
    try {
        RequireVirtual(m_demod->AttachToPort(&m_device, &VirtualHwInputChannel::OnReadRequest, this), "AttachToPort failed");
        RequireVirtual(m_demod->RegisterCallback(&VirtualHwInputChannel::OnData, this), "RegisterCallback failed");
        RequireVirtual(m_demod->ClearFlags(static_cast<std::int32_t>(0xFFFFFFFF)), "ClearFlags failed");
        std::lock_guard lock(m_channelMutex);
        Configure();
    } catch (...) {
        Shutdown();
        throw;
    }
    StartThread();
}

VirtualHwInputChannel::~VirtualHwInputChannel()
{
    Shutdown();
}

void VirtualHwInputChannel::Shutdown()
{
    StopThread();
    if (m_demod->IsAttached()) {
        m_demod->SetRxControl(0);
        m_demod->Detach(1);
    }
    m_device.Detach();
    // The demodulator's threads have ended: nothing reads the inner channel any more.
    m_inner.reset();
}

void VirtualHwInputChannel::Configure()
{
    RequireVirtual(m_demod->SetRxControl(0), "SetRxControl failed");
    Zqapi::ZqDemodPars pars;
    RequireVirtual(pars.SetModType(kStltpModType), "SetModType failed");
    Zqapi::ZqDemodParsAtsc3* stltp = pars.GetModType72Pars();
    stltp->m_Bandwidth = m_bandwidth;
    // The record's flag is the TTA mode's; the virtual receiver is always capable of it.
    stltp->m_Ainca = m_ttaCapable && m_tta;
    RequireVirtual(m_demod->SetDemodControl(pars), "SetDemodControl failed");
    RequireVirtual(m_demod->SetRxControl(1), "SetRxControl failed");
}

void VirtualHwInputChannel::OnReadRequest(void* context, std::uint8_t* buffer, std::int32_t maximum,
                                          std::int32_t* count)
{
    auto* self = static_cast<VirtualHwInputChannel*>(context);
    *count = 0;
    if (!self->m_running || !self->m_inner || !self->m_inner->IsDataAvailable())
        return;
    std::vector<std::uint8_t>& packet = self->m_readBuffer;
    while (self->m_running) {
        if (self->m_inner->ReadPacket(packet) && packet.size() >= kPseudoHeader) {
            // A payload larger than the space offered is cut at its end; the rest is dropped.
            const std::size_t size =
                std::min(packet.size() - kPseudoHeader, static_cast<std::size_t>(std::max(maximum, 0)));
            std::memcpy(buffer, packet.data() + kPseudoHeader, size);
            *count = static_cast<std::int32_t>(size);
            return;
        }
        if (!self->m_inner->IsDataAvailable())
            return;
    }
}

bool VirtualHwInputChannel::AddSource(const IpSourceKey& key)
{
    return m_inner && m_inner->AddSource(key);
}

void VirtualHwInputChannel::RemoveSource(const IpSourceKey& key)
{
    if (m_inner)
        m_inner->RemoveSource(key);
}

InputStatusMsg VirtualHwInputChannel::GetStatus()
{
    std::lock_guard lock(m_channelMutex);
    InputStatusMsg status;
    status.flags = InputStatusMsg::kLockChanged;
    status.lock = m_locked;
    if (m_inner) {
        const InputStatusMsg inner = m_inner->GetStatus();
        if (inner.flags & InputStatusMsg::kPositionChanged) {
            status.position = inner.position;
            status.flags |= InputStatusMsg::kPositionChanged;
        }
    }
    status.receiver.m_modType = kReportedModType;
    status.receiver.m_atsc3L1.Reset();
    Zqapi::ZqAtsc3L1Data l1;
    if (Atsc3Receiver::ReadL1(*m_demod, l1))
        status.receiver.m_atsc3L1 = l1;
    status.flags |= InputStatusMsg::kReceiverValuesChanged;
    return status;
}

void VirtualHwInputChannel::Tune(const InputParamsRecord& parameters)
{
    std::lock_guard lock(m_channelMutex);
    // -1 is a record that names no STLTP bandwidth (a capture record of another mode): the one in
    // use stays, where configuring it would fail every such record's tuning.
    const std::int32_t bandwidth = parameters.ip.stltpBandwidth;
    if (bandwidth != -1 && bandwidth != m_bandwidth) {
        const std::int32_t previous = m_bandwidth;
        m_bandwidth = bandwidth;
        try {
            Configure();
        } catch (...) {
            // The demodulator refused it: the reception it had is set up again.
            m_bandwidth = previous;
            try {
                Configure();
            } catch (...) {
            }
            throw;
        }
    }
    const bool tta = parameters.ip.ttaFlag != 0;
    if (tta != m_tta) {
        m_tta = tta;
        Configure();
    }
    if (m_inner)
        m_inner->Tune(parameters);
}

VirtualHwInputChannel::Reception VirtualHwInputChannel::GetReception() const
{
    std::lock_guard lock(m_channelMutex);
    return {m_bandwidth, m_tta};
}

