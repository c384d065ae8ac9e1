#pragma once

#include <cstddef>
#include <cstdint>

// A view over the bytes of one transport-stream packet. It owns nothing and costs nothing to make;
// the accessors read the header fields where ISO/IEC 13818-1 puts them. Every length taken from the
// packet is clamped here, so no caller can be led past the 188 bytes by an adaptation_field_length.
// In 204-byte streams the view covers the first 188 bytes; the trailer is read by its users directly.
class Tp {
public:
    static constexpr std::size_t kSize = 188;
    static constexpr std::uint8_t kSyncByte = 0x47;
    static constexpr std::uint16_t kNullPid = 0x1FFF;
    // The largest adaptation_field_length that still fits in a packet.
    static constexpr std::uint8_t kMaxAfLength = 183;

    explicit Tp(const std::uint8_t* bytes) : m_p(bytes) {}
    Tp(const Tp&) = default;
    Tp& operator=(const Tp&) = default;
    virtual ~Tp() = default;

    // The first byte of the packet.
    const std::uint8_t* Bytes() const { return m_p; }
    std::uint8_t GetSyncByte() const { return m_p[0]; }
    bool HasValidSync() const { return m_p[0] == kSyncByte; }

    // transport_error_indicator, payload_unit_start_indicator, transport_priority.
    bool GetTei() const { return (m_p[1] & 0x80) != 0; }
    bool GetPusi() const { return (m_p[1] & 0x40) != 0; }
    bool GetPriority() const { return (m_p[1] & 0x20) != 0; }
    std::uint16_t GetPid() const { return static_cast<std::uint16_t>(((m_p[1] & 0x1F) << 8) | m_p[2]); }

    // transport_scrambling_control (0 clear), adaptation_field_control bits, continuity_counter.
    std::uint8_t GetScrambling() const { return static_cast<std::uint8_t>(m_p[3] >> 6); }
    bool IsScrambled() const { return (m_p[3] & 0xC0) != 0; }
    bool HasAf() const { return (m_p[3] & 0x20) != 0; }
    bool HasPayload() const { return (m_p[3] & 0x10) != 0; }
    std::uint8_t GetAfc() const { return static_cast<std::uint8_t>(m_p[3] & 0x30); }
    std::uint8_t GetCc() const { return static_cast<std::uint8_t>(m_p[3] & 0x0F); }

    // adaptation_field_length as sent (0 without an adaptation field); it may exceed kMaxAfLength.
    std::uint8_t GetAfLength() const { return HasAf() ? m_p[4] : 0; }
    // The adaptation field claims more bytes than the packet has: there is no payload.
    bool HasAfOverflow() const { return HasAf() && m_p[4] > kMaxAfLength; }

    // Offset of the first payload byte: 4, or behind the adaptation field, never beyond 188.
    std::size_t GetHeaderSize() const
    {
        if (!HasAf()) {
            return 4;
        }
        const std::size_t end = 5u + m_p[4];
        return end < kSize ? end : kSize;
    }
    const std::uint8_t* GetPayload() const { return m_p + GetHeaderSize(); }
    std::size_t GetPayloadSize() const { return kSize - GetHeaderSize(); }

    // The flags byte of a non-empty adaptation field (byte 5), 0 otherwise.
    std::uint8_t GetAfFlags() const { return (HasAf() && m_p[4] != 0) ? m_p[5] : 0; }
    bool GetDiscontinuity() const { return (GetAfFlags() & 0x80) != 0; }
    bool GetRandomAccess() const { return (GetAfFlags() & 0x40) != 0; }
    bool HasPcr() const { return (GetAfFlags() & 0x10) != 0; }

    // program_clock_reference in 27 MHz units (base x 300 + extension); valid when HasPcr().
    // Bytes 6 to 11 always lie inside the packet, whatever the adaptation_field_length says.
    std::uint64_t GetPcr() const
    {
        const std::uint64_t base = (static_cast<std::uint64_t>(m_p[6]) << 25) |
                                   (static_cast<std::uint64_t>(m_p[7]) << 17) |
                                   (static_cast<std::uint64_t>(m_p[8]) << 9) |
                                   (static_cast<std::uint64_t>(m_p[9]) << 1) |
                                   (static_cast<std::uint64_t>(m_p[10]) >> 7);
        const std::uint64_t ext = (static_cast<std::uint64_t>(m_p[10] & 0x01) << 8) | m_p[11];
        return base * 300 + ext;
    }

private:
    const std::uint8_t* m_p;
};
