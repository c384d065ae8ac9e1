#include "Quillonview/inputs/VirtualHwInputChannel.h"

#include "Quillonview/atsc3/UdpDatagram.h"
#include "Quillonview/inputs/CaptureInputChannel.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

VirtualHwInputChannel::VirtualHwInputChannel(std::unique_ptr<InputChannel> inner, std::function<int64_t()> clock,
                                             std::size_t maxQueued, std::size_t maxQueuedBytes)
    : m_inner(std::move(inner)),
      m_clock(clock ? std::move(clock) : std::function<int64_t()>(SteadyNanoseconds)),
      m_demux([this](const std::uint8_t* packet, std::size_t size, std::uint8_t) {
          // The receiver's pseudo header: IPv4 without addresses, UDP without ports. The UDP
          // length is filled in, so that the payload ends where the ALP packet does.
          const std::size_t total = size + kPseudoHeader;
          std::uint8_t* datagram = total > 0xFFFF ? nullptr : m_queue.Append(total);
          if (!datagram) {
              ++m_dropped;
              return;
          }
          std::fill(datagram, datagram + kPseudoHeader, std::uint8_t{0});
          datagram[0] = 0x45;
          datagram[2] = static_cast<uint8_t>(total >> 8);
          datagram[3] = static_cast<uint8_t>(total);
          datagram[9] = 17;
          datagram[24] = static_cast<uint8_t>((size + 8) >> 8);
          datagram[25] = static_cast<uint8_t>(size + 8);
          std::copy(packet, packet + size, datagram + kPseudoHeader);
      }),
      m_queue(maxQueued, maxQueuedBytes)
{
    Configure();
}

void VirtualHwInputChannel::Configure()
{
    Zqapi::ZqDemodPars pars;
    if (pars.SetModType(Zqapi::ZQ_MOD_ATSC3_STLTP) != Zqapi::ZQAPI_OK)
        throw std::runtime_error("SetModType failed");
    Zqapi::ZqDemodParsAtsc3* stltp = pars.GetModType72Pars();
    stltp->m_Bandwidth = m_bandwidth;
    stltp->m_Ainca = m_tta;  // the record's flag is the TTA mode's
    if (m_demux.SetDemodControl(pars) != Zqapi::ZQAPI_OK)
        throw std::runtime_error("SetDemodControl failed");
    // What was demodulated before belongs to the reception that ended.
    m_queue.Clear();
}

VirtualHwInputChannel::~VirtualHwInputChannel() = default;

bool VirtualHwInputChannel::AddSource(const IpSourceKey& key)
{
    std::lock_guard lock(m_mutex);
    return m_inner && m_inner->AddSource(key);
}

void VirtualHwInputChannel::RemoveSource(const IpSourceKey& key)
{
    std::lock_guard lock(m_mutex);
    if (m_inner)
        m_inner->RemoveSource(key);
}

void VirtualHwInputChannel::TakeInner()
{
    // Bounded per call so that a fast source cannot keep the caller here.
    for (int i = 0; i < 256 && m_inner && m_inner->IsDataAvailable(); ++i) {
        const int64_t now = m_clock();
        if (!m_inner->ReadPacket(m_tunnelDatagram) || m_tunnelDatagram.size() < kPseudoHeader)
            continue;
        const std::vector<uint8_t>& packet = m_tunnelDatagram;
        try {
            const Atsc3::UdpDatagramView d = Atsc3::ParseUdpDatagram(packet.data(), packet.size());
            m_demux.HandleTunnelPayload(d.payload, d.payloadSize, now);
        } catch (const std::exception&) {
            // Not a datagram of the tunnel.
        }
    }
}

bool VirtualHwInputChannel::IsDataAvailable()
{
    std::lock_guard lock(m_mutex);
    if (m_queue.Empty())
        TakeInner();
    return !m_queue.Empty();
}

bool VirtualHwInputChannel::ReadPacket(std::vector<uint8_t>& out)
{
    std::lock_guard lock(m_mutex);
    if (m_queue.Empty())
        TakeInner();
    if (m_queue.PopSwap(out))
        return true;
    out.clear();
    return false;
}

InputStatusMsg VirtualHwInputChannel::GetStatus()
{
    std::lock_guard lock(m_mutex);
    InputStatusMsg status;
    status.flags = InputStatusMsg::kLockChanged;
    status.lock = m_demux.Locked(m_clock());
    if (m_inner) {
        const InputStatusMsg inner = m_inner->GetStatus();
        if (inner.flags & InputStatusMsg::kPositionChanged) {
            status.position = inner.position;
            status.flags |= InputStatusMsg::kPositionChanged;
        }
    }
    status.receiver.m_modType = 69;
    status.receiver.m_atsc3L1.Reset();
    if (m_demux.HasL1())
        status.receiver.m_atsc3L1 = m_demux.L1();
    status.flags |= InputStatusMsg::kReceiverValuesChanged;
    return status;
}

void VirtualHwInputChannel::Tune(const InputParamsRecord& parameters)
{
    std::lock_guard lock(m_mutex);
    // -1 is a record that names no STLTP bandwidth: the one in use stays.
    const std::int32_t bandwidth = parameters.ip.stltpBandwidth;
    if (bandwidth != -1 && bandwidth != m_bandwidth) {
        const std::int32_t previous = m_bandwidth;
        m_bandwidth = bandwidth;
        try {
            Configure();
        } catch (...) {
            m_bandwidth = previous;  // the demultiplexer refused it and kept its reception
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

Atsc3::StltpDemux::Reception VirtualHwInputChannel::GetReception() const
{
    std::lock_guard lock(m_mutex);
    return m_demux.GetReception();
}

std::uint64_t VirtualHwInputChannel::DroppedPackets() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

Atsc3::StltpDemux::Counters VirtualHwInputChannel::GetDemuxCounters() const
{
    std::lock_guard lock(m_mutex);
    return m_demux.GetCounters();
}
