#pragma once
// Makes a studio-to-transmitter link stream look like an ATSC 3.0 receiver: wraps another channel
// (a capture replay or the live network channel) whose datagrams carry the STL tunnel and feeds
// them to an advanced demodulator attached to the virtual device, whose software path for
// modulation type 72 takes the tunnel apart into the PLPs' ALP packets. From there on it is a
// receiver port's channel (Atsc3ReceiverChannel: pseudo datagrams, a stream per PLP while locked,
// a lost lock empties the queue). The status reports lock and the L1 record, and the replay
// position of a capture.
//
// The demodulator's software thread asks for input through the read call-back, which hands over
// one inner datagram a request (its UDP payload: bytes 28 on); its data call-back queues. The
// inner channel is called from that thread without the channel mutex, while the reader's thread
// adds or removes its sources: the inner channel guards itself.
//
// The reception is configured as a receiver is: a channel bandwidth code (0 6 MHz, 1 7 MHz,
// 2 8 MHz; 6 MHz at first) and the TTA mode. The broadcast is received only while its timing and
// management data signal the configured bandwidth.

#include "Quillonview/inputs/Atsc3ReceiverChannel.h"
#include "Zqapi/public/advdemod/ZqAdvDemod.h"
#include "Zqapi/public/device/ZqDevice.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class VirtualHwInputChannel : public Atsc3ReceiverChannel {
public:
    // What the reception is configured for.
    struct Reception {
        std::int32_t bandwidth = 0;
        bool tta = false;
        bool operator==(const Reception&) const = default;
    };

    // Takes the inner channel over (the caller's pointer is empty afterwards) and starts the
    // reception for 6 MHz without TTA. Throws std::runtime_error "AttachToPort failed",
    // "RegisterCallback failed", "ClearFlags failed", "SetRxControl failed", "SetModType failed"
    // or "SetDemodControl failed"; the inner channel is then destroyed.
    explicit VirtualHwInputChannel(std::unique_ptr<InputChannel> inner, std::size_t maxQueued = kMaxQueued,
                                   std::size_t maxQueuedBytes = kMaxQueuedBytes);
    ~VirtualHwInputChannel() override;
    VirtualHwInputChannel(const VirtualHwInputChannel&) = delete;
    VirtualHwInputChannel& operator=(const VirtualHwInputChannel&) = delete;

    bool AddSource(const IpSourceKey& key) override;
    void RemoveSource(const IpSourceKey& key) override;
    InputStatusMsg GetStatus() override;
    // Configures the reception again for the record's STLTP bandwidth code and TTA flag when they
    // differ from those in use, then hands the record to the inner channel. A configuration that
    // fails raises std::runtime_error with the constructor's texts and does not reach the inner
    // channel; a refused bandwidth code (outside 0 to 2) leaves the reception as it was.
    void Tune(const InputParamsRecord& parameters) override;

    Reception GetReception() const;

    // The demodulator's read call-back (its software thread): at most one inner datagram's UDP
    // payload, bytes 28 on, cut to `maximum`; inner packets shorter than 28 bytes are skipped
    // while more are there; 0 bytes at once when the inner channel has nothing.
    static void OnReadRequest(void* context, std::uint8_t* buffer, std::int32_t maximum, std::int32_t* count);

private:
    void Configure();
    void Shutdown();

    std::unique_ptr<InputChannel> m_inner;
    // The virtual device: never attached, it names the demodulator's sample source.
    Zqapi::ZqDevice m_device;
    bool m_ttaCapable = true;
    std::int32_t m_bandwidth = 0;
    bool m_tta = false;
    std::vector<std::uint8_t> m_readBuffer;  // the inner datagram being handed over
};
