#include "Quillonview/inputs/VirtualHwInputChannel.h"

#include "Quillonview/inputs/HardwareInputChannel.h"
#include "Zqapi/values/ZqAtsc3L1Data.h"
#include "Zqapi/values/ZqDemodPars.h"

#include <algorithm>
#include <chrono>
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
    : m_inner(std::move(inner)), m_demod(std::make_unique<Zqapi::ZqAdvDemod>()), m_queue(maxQueued, maxQueuedBytes)
{
    m_device.m_DvcDesc.m_Serial = Zqapi::ZQAPI_MARKER_DEVICE_SERIAL;
    m_ttaCapable = true;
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
    m_thread = std::thread([this] { ReceiveLoop(); });
}

VirtualHwInputChannel::~VirtualHwInputChannel()
{
    Shutdown();
}

void VirtualHwInputChannel::Shutdown()
{
    {
        std::lock_guard lock(m_stopMutex);
        m_running = false;
    }
    m_stopCv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_demod->IsAttached()) {
        m_demod->SetRxControl(0);
        m_demod->Detach(1);
    }
    m_device.Detach();
    // The demodulator's threads have ended: nothing reads the inner channel any more.
    m_inner.reset();
    std::lock_guard lock(m_queueMutex);
    m_queue.Clear();
}

void VirtualHwInputChannel::Configure()
{
    RequireVirtual(m_demod->SetRxControl(0), "SetRxControl failed");
    Zqapi::ZqDemodPars pars;
    RequireVirtual(pars.SetModType(kStltpModType), "SetModType failed");
    Zqapi::ZqDemodParsAtsc3* stltp = pars.GetModType72Pars();
    stltp->m_Bandwidth = m_bandwidth;
    // The record's flag is the TTA mode's; the virtual receiver is always capable of it.
    stltp->m_Ainca = m_tta;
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

void VirtualHwInputChannel::OnData(void* context, std::int64_t, const std::uint8_t* block, std::int32_t size)
{
    auto* self = static_cast<VirtualHwInputChannel*>(context);
    if (size < 0)
        return;
    std::lock_guard lock(self->m_queueMutex);
    if (!Atsc3Receiver::QueuePseudoDatagram(self->m_queue, block, static_cast<std::size_t>(size)))
        ++self->m_dropped;
}

bool VirtualHwInputChannel::Pause(int ms)
{
    std::unique_lock lock(m_stopMutex);
    return !m_stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_running.load(); });
}

void VirtualHwInputChannel::ReceiveLoop()
{
    while (m_running) {
        while (!m_locked && m_running) {
            if (!Pause(kPollMs))
                break;
            std::lock_guard lock(m_channelMutex);
            m_locked = Atsc3Receiver::ReadLock(*m_demod);
        }
        FollowPlps();
        // Lock lost (or stopping): what came under the old lock never reaches the reader.
        {
            std::lock_guard lock(m_queueMutex);
            m_queue.Clear();
        }
        std::lock_guard lock(m_channelMutex);
        m_demod->ClearFlags(static_cast<std::int32_t>(0xFFFFFFFF));
        m_openPlps.clear();
    }
}

void VirtualHwInputChannel::FollowPlps()
{
    while (m_locked && m_running) {
        if (!Pause(kPollMs))
            return;
        std::lock_guard lock(m_channelMutex);
        m_locked = Atsc3Receiver::ReadLock(*m_demod);
        if (!m_locked)
            return;
        Zqapi::ZqAtsc3L1Data l1;
        if (Atsc3Receiver::ReadL1(*m_demod, l1))
            Atsc3Receiver::OpenPlpStreams(*m_demod, l1, m_openPlps);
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

bool VirtualHwInputChannel::IsDataAvailable()
{
    std::lock_guard lock(m_queueMutex);
    return !m_queue.Empty();
}

bool VirtualHwInputChannel::ReadPacket(std::vector<uint8_t>& out)
{
    std::lock_guard lock(m_queueMutex);
    if (m_queue.PopSwap(out))
        return true;
    out.clear();
    return false;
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

std::uint64_t VirtualHwInputChannel::DroppedPackets() const
{
    std::lock_guard lock(m_queueMutex);
    return m_dropped;
}

std::size_t VirtualHwInputChannel::QueuedPackets() const
{
    std::lock_guard lock(m_queueMutex);
    return m_queue.Size();
}
