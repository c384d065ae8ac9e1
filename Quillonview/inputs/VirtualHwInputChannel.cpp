#include "Quillonview/inputs/VirtualHwInputChannel.h"

#include "Quillonview/atsc3/UdpDatagram.h"
#include "Quillonview/inputs/CaptureInputChannel.h"

#include <exception>

VirtualHwInputChannel::VirtualHwInputChannel(std::unique_ptr<InputChannel> inner, std::function<int64_t()> clock,
                                             std::size_t maxQueued, std::size_t maxQueuedBytes)
    : m_inner(std::move(inner)),
      m_clock(clock ? std::move(clock) : std::function<int64_t()>(SteadyNanoseconds)),
      m_maxQueued(maxQueued),
      m_maxQueuedBytes(maxQueuedBytes),
      m_demux([this](const std::uint8_t* packet, std::size_t size, std::uint8_t) {
          // The receiver's pseudo header: IPv4 without addresses, UDP without ports. The UDP
          // length is filled in, so that the payload ends where the ALP packet does.
          const std::size_t total = size + kPseudoHeader;
          if (total > 0xFFFF || m_queue.size() >= m_maxQueued || total > m_maxQueuedBytes - m_queuedBytes) {
              ++m_dropped;
              return;
          }
          std::vector<uint8_t> datagram(total, 0);
          datagram[0] = 0x45;
          datagram[2] = static_cast<uint8_t>(total >> 8);
          datagram[3] = static_cast<uint8_t>(total);
          datagram[9] = 17;
          datagram[24] = static_cast<uint8_t>((size + 8) >> 8);
          datagram[25] = static_cast<uint8_t>(size + 8);
          std::copy(packet, packet + size, datagram.begin() + kPseudoHeader);
          m_queuedBytes += total;
          m_queue.push_back(std::move(datagram));
      })
{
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
        const std::vector<uint8_t> packet = m_inner->ReadPacket();
        if (packet.size() < kPseudoHeader)
            continue;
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
    if (m_queue.empty())
        TakeInner();
    return !m_queue.empty();
}

std::vector<uint8_t> VirtualHwInputChannel::ReadPacket()
{
    std::lock_guard lock(m_mutex);
    if (m_queue.empty())
        TakeInner();
    if (m_queue.empty())
        return {};
    std::vector<uint8_t> packet = std::move(m_queue.front());
    m_queue.pop_front();
    m_queuedBytes -= packet.size();
    return packet;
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
    status.receiver.modulationType = 69;
    status.receiver.atsc3L1.Reset();
    if (m_demux.HasL1())
        status.receiver.atsc3L1 = m_demux.L1();
    status.flags |= InputStatusMsg::kReceiverValuesChanged;
    return status;
}

void VirtualHwInputChannel::Tune(const InputParamsRecord& parameters)
{
    std::lock_guard lock(m_mutex);
    if (m_inner)
        m_inner->Tune(parameters);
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
