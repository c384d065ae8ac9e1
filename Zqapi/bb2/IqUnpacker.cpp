#include "Zqapi/bb2/IqUnpacker.h"

#include <algorithm>
#include <cstring>

namespace Zqapi {

namespace {

inline std::uint32_t IqUnpackWord(const std::uint8_t* p) noexcept
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// One group of W-bit fields: `Words` words give 32 x Words / W values. The fields run through the
// words from bit 31 down; each lands in the top W bits of a 16-bit word.
template <int W, int Words>
inline void IqUnpackGroup(const std::uint8_t* in, std::int16_t* out) noexcept
{
    constexpr int kValues = 32 * Words / W;
    std::uint64_t acc = 0;
    int bits = 0;
    int word = 0;
    for (int v = 0; v < kValues; ++v) {
        if (bits < W) {
            acc = (acc << 32) | IqUnpackWord(in + 4 * word++);
            bits += 32;
        }
        bits -= W;
        const auto field = static_cast<std::uint32_t>(acc >> bits) & ((1u << W) - 1);
        out[v] = static_cast<std::int16_t>(static_cast<std::uint16_t>(field << (16 - W)));
    }
}

}  // namespace

void IqUnpacker::Expand(const std::uint8_t* payload, std::int32_t values, std::int32_t w, std::int16_t* out) noexcept
{
    switch (w) {
    case 16:
        for (std::int32_t v = 0; v < values; v += 2, payload += 4, out += 2) IqUnpackGroup<16, 1>(payload, out);
        break;
    case 12:
        for (std::int32_t v = 0; v < values; v += 8, payload += 12, out += 8) IqUnpackGroup<12, 3>(payload, out);
        break;
    case 10:
        for (std::int32_t v = 0; v < values; v += 16, payload += 20, out += 16) IqUnpackGroup<10, 5>(payload, out);
        break;
    default: break;
    }
}

ZQAPI_RESULT IqUnpacker::Configure(IIqPacketStream* stream, RxRingBuffer* ring, bool raw, std::int32_t n, std::int32_t w)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_configured = false;
    if ((w != 10 && w != 12 && w != 16) || n <= 0 || n > 0x7FFF || (2 * n * w) % 32 != 0) return ZQAPI_E_INVALID_ARG;
    m_stream = stream;
    m_ring = ring;
    m_raw = raw;
    m_samples = n;
    m_width = w;
    if (!raw) {
        m_packetBytes = PacketBytes(n, w);
        m_outputBytes = OutputBytes(n);
        m_bounce.assign(static_cast<std::size_t>(m_packetBytes), 0);
        m_sampleBuf.assign(static_cast<std::size_t>(m_outputBytes / 2), 0);
    }
    m_configured = true;
    return ZQAPI_OK;
}

ZQAPI_RESULT IqUnpacker::Pump()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_configured || m_stream == nullptr || m_ring == nullptr) return ZQAPI_E_NOT_INITIALIZED;
    return m_raw ? CopyRaw() : UnpackLoop();
}

bool IqUnpacker::HeaderAt(const std::uint8_t* p) const noexcept
{
    const std::uint32_t format = IqUnpackWord(p + 4);
    return IqUnpackWord(p) == kSync && static_cast<std::int32_t>(format & 0x1F) == m_width &&
           static_cast<std::int32_t>(format >> 16) == m_samples;
}

std::int32_t IqUnpacker::Unpack(const std::uint8_t* in, std::int32_t m)
{
    std::int32_t at = 0;
    while (m - at >= m_packetBytes) {
        if (m_ring->GetFreeSpace() < m_outputBytes) break;
        if (!HeaderAt(in + at)) {
            // Resynchronise on the next word that starts a valid header.
            do
                at += 4;
            while (m - at >= 8 && !HeaderAt(in + at));
            continue;
        }
        Expand(in + at + kHeaderBytes, 2 * m_samples, m_width, m_sampleBuf.data());
        m_ring->Write(reinterpret_cast<const std::uint8_t*>(m_sampleBuf.data()), m_outputBytes);
        at += m_packetBytes;
    }
    return at;
}

ZQAPI_RESULT IqUnpacker::UnpackLoop()
{
    for (;;) {
        std::int32_t available = 0;
        std::int32_t contiguous = 0;
        const std::uint8_t* p = m_stream->GetReadPointer(available, contiguous);
        if (p == nullptr || available < m_packetBytes || m_ring->GetFreeSpace() < m_outputBytes) return ZQAPI_OK;
        std::int32_t consumed = 0;
        if (contiguous < m_packetBytes) {
            // The packet wraps around the DMA ring's end.
            const ZQAPI_RESULT r = m_stream->Read(m_bounce.data(), m_packetBytes);
            if (ZqFailed(r)) return r;
            consumed = Unpack(m_bounce.data(), m_packetBytes);
        } else {
            consumed = Unpack(p, contiguous);
        }
        if (consumed == 0) return ZQAPI_OK;  // the host ring is full
        const ZQAPI_RESULT r = m_stream->Advance(consumed);
        if (ZqFailed(r)) return r;
        if (available - consumed < m_packetBytes) return ZQAPI_OK;
    }
}

ZQAPI_RESULT IqUnpacker::CopyRaw()
{
    for (;;) {
        std::int32_t available = 0;
        std::int32_t contiguous = 0;
        const std::uint8_t* p = m_stream->GetReadPointer(available, contiguous);
        if (p == nullptr || available <= 0 || contiguous <= 0) return ZQAPI_OK;
        const std::int32_t n = std::min(contiguous, m_ring->GetFreeSpace());
        if (n <= 0) return ZQAPI_OK;
        m_ring->Write(p, n);
        const ZQAPI_RESULT r = m_stream->Advance(n);
        if (ZqFailed(r)) return r;
    }
}

}  // namespace Zqapi
