#pragma once
// Makes a studio-to-transmitter link stream look like an ATSC 3.0 receiver: wraps another channel
// (a capture replay or the live network channel) whose datagrams carry the STL tunnel, takes the
// tunnel apart (Atsc3::StltpDemux) and delivers every ALP packet of the broadcast behind a 28-byte
// pseudo IPv4/UDP header with zero addresses and ports, as a receiver port would. The status
// reports lock (a valid preamble within the last second) and the L1 record of the last preamble,
// and the replay position of a capture.
//
// The channel is configured as a receiver is: a channel bandwidth code (0 6 MHz, 1 7 MHz, 2 8 MHz;
// 6 MHz at first) and the TTA mode, handed to the demultiplexer as the demodulation parameters
// of modulation type 72. A tuning record that changes either configures it again, which restarts
// the reception and empties the queue; a record without an STLTP bandwidth (-1) keeps the one in
// use. The broadcast is received only while its timing and management data signal the
// configured bandwidth.
//
// The queue of pseudo datagrams is bounded by count and bytes; what would pass either bound is
// dropped and counted. Tunnel datagrams are read into one buffer and pseudo datagrams are built
// in the queue's slots, so that a steady stream allocates nothing per packet.

#include "Quillonview/atsc3/Stltp.h"
#include "Quillonview/inputs/InputChannel.h"
#include "Quillonview/inputs/PacketQueue.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class VirtualHwInputChannel : public InputChannel {
public:
    static constexpr std::size_t kMaxQueued = 100000;
    static constexpr std::size_t kMaxQueuedBytes = 256u * 1024 * 1024;
    static constexpr std::size_t kPseudoHeader = 28;

    // Takes the inner channel over and configures the reception for 6 MHz without TTA. clock:
    // steady nanoseconds, for the lock window.
    explicit VirtualHwInputChannel(std::unique_ptr<InputChannel> inner, std::function<int64_t()> clock = nullptr,
                                   std::size_t maxQueued = kMaxQueued, std::size_t maxQueuedBytes = kMaxQueuedBytes);
    ~VirtualHwInputChannel() override;

    bool AddSource(const IpSourceKey& key) override;
    void RemoveSource(const IpSourceKey& key) override;
    // Takes the tunnel datagrams the inner channel has ready and answers whether a pseudo
    // datagram waits.
    bool IsDataAvailable() override;
    bool ReadPacket(std::vector<uint8_t>& out) override;
    InputStatusMsg GetStatus() override;
    // Configures the reception for the record's STLTP bandwidth code and TTA flag when they
    // differ from those in use, then hands the record to the inner channel. A configuration that
    // is refused (a bandwidth code outside 0 to 2) raises std::runtime_error "SetDemodControl
    // failed", keeps the reception as it was and does not reach the inner channel.
    void Tune(const InputParamsRecord& parameters) override;

    std::uint64_t DroppedPackets() const;
    Atsc3::StltpDemux::Counters GetDemuxCounters() const;
    Atsc3::StltpDemux::Reception GetReception() const;

private:
    void TakeInner();
    // Hands the demultiplexer the demodulation parameters of the bandwidth and TTA mode in use.
    void Configure();

    std::unique_ptr<InputChannel> m_inner;
    std::function<int64_t()> m_clock;
    mutable std::mutex m_mutex;
    Atsc3::StltpDemux m_demux;
    PacketQueue m_queue;
    std::vector<uint8_t> m_tunnelDatagram;  // the inner channel's datagram being taken apart
    std::uint64_t m_dropped = 0;
    std::int32_t m_bandwidth = 0;
    bool m_tta = false;
};
