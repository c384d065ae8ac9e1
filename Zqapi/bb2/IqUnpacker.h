#pragma once
// IqUnpacker: takes the IQ packets of a second-generation SDR receiver out of the DMA ring of its
// receive stream, checks each header, expands the packed 10-, 12- or 16-bit values to 16-bit
// words (the field in the top bits, zeros below) and appends them to the host ring that the
// software demodulator reads. It runs on demand, from the ring reader's calls, not on a thread of
// its own; one pump at a time (its own mutex).
//
// A packet, little-endian 32-bit words: the sync word 0x789A8765; the sample width w in bits 0-4
// and the IQ pairs per packet n in bits 16-31; eight bytes not looked at; then 2n values of w
// bits, packed into a bit stream that runs through each word from bit 31 down to bit 0. A packet
// whose header does not say (w, n) is garbage: the pump skips it four bytes at a time until a
// valid header starts. A full host ring stops the pump; what is left stays in the DMA ring.

#include "Zqapi/inpchannel/RxRingBuffer.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Zqapi {

// The DMA side the pump reads from (the receive stream of the SDR function, or a test's ring).
class IIqPacketStream {
public:
    virtual ~IIqPacketStream() = default;
    // The next unread bytes, how many wait in all and how many lie before the ring's end;
    // null (and 0, 0) when nothing can be read.
    virtual const std::uint8_t* GetReadPointer(std::int32_t& available, std::int32_t& contiguous) = 0;
    // Copies n bytes from the read position, across the ring's end, without moving it.
    virtual ZQAPI_RESULT Read(std::uint8_t* dst, std::int32_t n) = 0;
    virtual ZQAPI_RESULT Advance(std::int32_t n) = 0;
};

class IqUnpacker {
public:
    static constexpr std::uint32_t kSync = 0x789A8765u;
    static constexpr std::int32_t kHeaderBytes = 16;

    // Packet bytes for n pairs of w bits, and what they expand to.
    static constexpr std::int32_t PacketBytes(std::int32_t n, std::int32_t w) { return (2 * n * w + 31) / 32 * 4 + kHeaderBytes; }
    static constexpr std::int32_t OutputBytes(std::int32_t n) { return n * 4; }

    // ZQAPI_E_INVALID_ARG unless w is 10, 12 or 16 and 2 n w is a positive multiple of 32. `raw`
    // copies the bytes unchanged. Only while the stream is stopped.
    ZQAPI_RESULT Configure(IIqPacketStream* stream, RxRingBuffer* ring, bool raw, std::int32_t n, std::int32_t w);
    // Moves what the DMA ring holds into the host ring; the last stream error, else 0.
    ZQAPI_RESULT Pump();

    // Expands one payload of `values` values (a multiple of the width's group) into `out`.
    static void Expand(const std::uint8_t* payload, std::int32_t values, std::int32_t w, std::int16_t* out) noexcept;

private:
    bool HeaderAt(const std::uint8_t* p) const noexcept;
    // Unpacks whole packets of m bytes at `in` while the host ring has room; bytes consumed.
    std::int32_t Unpack(const std::uint8_t* in, std::int32_t m);
    ZQAPI_RESULT UnpackLoop();
    ZQAPI_RESULT CopyRaw();

    IIqPacketStream* m_stream = nullptr;
    RxRingBuffer* m_ring = nullptr;
    bool m_raw = false;
    std::int32_t m_width = -1;
    std::int32_t m_samples = -1;
    std::int32_t m_packetBytes = -1;
    std::int32_t m_outputBytes = -1;
    std::vector<std::uint8_t> m_bounce;
    std::vector<std::int16_t> m_sampleBuf;
    std::mutex m_lock;
    bool m_configured = false;
};

}  // namespace Zqapi
