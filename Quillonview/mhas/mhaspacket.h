#pragma once
// MHAS packets: the header of three escaped values (type, label, payload length), the payload, the
// way back to bytes, and the factory that recognises one complete packet at the front of a byte
// range and builds the class of its type.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mmt {

using ByteIter = const std::uint8_t*;

// Shared parts of a stream description compare by what they hold, not by where they are.
template <class T>
bool SamePointee(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b)
{
    return a == b || (a != nullptr && b != nullptr && *a == *b);
}

enum class EMhasPacketType : std::uint32_t {
    PACTYP_FILLDATA = 0,
    PACTYP_MPEGH3DACFG = 1,
    PACTYP_MPEGH3DAFRAME = 2,
    PACTYP_AUDIOSCENEINFO = 3,
    PACTYP_SYNC = 6,
    PACTYP_CRC16 = 9,
    PACTYP_CUTRUNCATION = 17,
    PACTYP_FRAMELENGTH = 129,
};

// The one payload byte of a sync packet.
constexpr std::uint8_t SYNC_PAYLOAD = 0xA5;

// The largest payload the library accepts. The header can announce about 32 MiB; real packets
// (configurations, frames, scene information) stay far below this, and a hostile length must not
// make a reader hold or allocate that much.
constexpr std::uint64_t kMaxMhasPayloadLength = 1u << 20;

// The display name of a packet type ("UNKNOWN" for a type without a name).
std::string packetTypeName(std::uint32_t packetType);

// Width in bits of each header field for a value.
std::uint32_t packetTypeBits(std::uint64_t type);
std::uint32_t packetLabelBits(std::uint64_t label);
std::uint32_t packetLengthBits(std::uint64_t length);

class CMhasPacket {
public:
    // Reads one packet from [begin, end) and moves begin past it.
    CMhasPacket(ByteIter& begin, ByteIter end);
    // A packet made from its parts, to be written.
    CMhasPacket(std::uint32_t packetType, std::uint64_t packetLabel, std::vector<std::uint8_t> payload);
    virtual ~CMhasPacket() = default;
    CMhasPacket(const CMhasPacket&) = default;
    CMhasPacket& operator=(const CMhasPacket&) = default;

    virtual std::vector<std::uint8_t> payload() const { return m_payload; }
    virtual void setPayload(ByteIter begin, ByteIter end);
    virtual void setPacketLabel(std::uint64_t label) { m_packetLabel = label; }
    // "TYPE, Packet-Name: ..., Packet-Label: ..., Payload-Length: ..., Header-Length: ..." with the
    // payload bytes when asked, then the packet-specific info.
    virtual std::string toString(bool withPayload) const;
    // Serialises the packet into at least packetSize() bytes.
    virtual void write(std::uint8_t* rawBuffer, std::size_t rawBufferSize, std::size_t& bytesWritten) const;
    // Serialises into a range of exactly packetSize() bytes.
    virtual void write(std::uint8_t* begin, std::uint8_t* end) const;
    // Resizes the vector to packetSize() and serialises into it.
    virtual void write(std::vector<std::uint8_t>& bytes) const;
    virtual std::string packetName() const { return "Mhas-Packet"; }
    virtual std::string packetSpecificInfo() const { return {}; }

    std::uint32_t packetType() const { return m_packetType; }
    std::uint64_t packetLabel() const { return m_packetLabel; }
    // Header plus payload, in bytes.
    std::uint32_t packetSize() const;

protected:
    const std::vector<std::uint8_t>& rawPayload() const { return m_payload; }
    std::vector<std::uint8_t>& rawPayload() { return m_payload; }

private:
    std::uint32_t m_packetType = 0;
    std::vector<std::uint8_t> m_payload;
    std::uint64_t m_packetLabel = 0;
};

// The packet at the front of [begin, end), built by its type; null while the packet is not
// complete (begin unchanged). Errors of the packet's content pass through as exceptions.
std::unique_ptr<CMhasPacket> createMhasPacket(ByteIter& begin, ByteIter end);

// The header of the packet at the front of the bytes, without building it.
struct MhasHeader {
    std::uint64_t type = 0;
    std::uint64_t label = 0;
    std::uint64_t length = 0;
    std::uint32_t headerBytes = 0;
};
// False when the bytes end inside the header.
bool peekMhasHeader(ByteIter begin, ByteIter end, MhasHeader& header);

}  // namespace mmt
