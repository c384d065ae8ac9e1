#pragma once
// The link-layer packets of an ATSC 3.0 broadcast: one packet read from a byte range, with its
// base header, additional header, sub-stream identifier, header extension, the signalling header
// of link-layer signalling packets and the bounds of its payload. Segmented and concatenated
// packets are read but not reassembled; their payload is handed on as it stands.
//
// Every failure throws: OutOfBoundsException for a read past the end, std::invalid_argument with
// a fixed text otherwise. The payload is a view into the caller's bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Atsc3 {

enum AlpPacketType : std::int32_t {
    kAlpIpv4 = 0,
    kAlpCompressedIp = 2,
    kAlpSignaling = 4,
    kAlpTypeExtension = 6,
};

enum AlpAdditionalHeaderType : std::int32_t {
    kAlpNoAdditionalHeader = 0,
    kAlpSinglePacketHeader = 1,
    kAlpSegmentationHeader = 2,
    kAlpConcatenationHeader = 3,
};

// The header that follows the base header; this base class stands for "none".
class AlpAdditionalHeader {
public:
    virtual ~AlpAdditionalHeader() = default;
    virtual std::int32_t Size() const { return 0; }
    virtual std::uint8_t LengthMsb() const { return 0; }
    virtual bool SubStreamIdentifierFlag() const { return false; }
    virtual bool HeaderExtensionFlag() const { return false; }
};

class AlpSinglePacketHeader : public AlpAdditionalHeader {
public:
    explicit AlpSinglePacketHeader(std::uint8_t byte) noexcept : m_byte(byte) {}
    std::int32_t Size() const override { return 1; }
    std::uint8_t LengthMsb() const override { return static_cast<std::uint8_t>(m_byte >> 3); }
    bool SubStreamIdentifierFlag() const override { return (m_byte & 0x02) != 0; }
    bool HeaderExtensionFlag() const override { return (m_byte & 0x01) != 0; }

private:
    std::uint8_t m_byte;
};

class AlpSegmentationHeader : public AlpAdditionalHeader {
public:
    explicit AlpSegmentationHeader(std::uint8_t byte) noexcept : m_byte(byte) {}
    std::int32_t Size() const override { return 1; }
    bool SubStreamIdentifierFlag() const override { return (m_byte & 0x02) != 0; }
    bool HeaderExtensionFlag() const override { return (m_byte & 0x01) != 0; }
    std::uint8_t SegmentSequenceNumber() const noexcept { return static_cast<std::uint8_t>(m_byte >> 3); }
    bool LastSegmentIndicator() const noexcept { return (m_byte & 0x04) != 0; }

private:
    std::uint8_t m_byte;
};

class AlpConcatenationHeader : public AlpAdditionalHeader {
public:
    // Reads the header from `data` (at most `size` bytes); throws OutOfBoundsException when short.
    AlpConcatenationHeader(const std::uint8_t* data, std::size_t size);
    std::int32_t Size() const override;
    std::uint8_t LengthMsb() const override { return m_lengthMsb; }
    bool SubStreamIdentifierFlag() const override { return m_sif; }
    const std::vector<std::uint16_t>& ComponentLengths() const noexcept { return m_componentLengths; }

private:
    std::uint8_t m_lengthMsb = 0;
    bool m_sif = false;
    std::vector<std::uint16_t> m_componentLengths;
};

struct AlpHeaderExtension {
    std::uint8_t type = 0;
    std::uint8_t lengthMinus1 = 0;
    std::vector<std::uint8_t> bytes;  // lengthMinus1 + 1 bytes
};

struct AlpSignalingInfo {
    std::uint8_t signalingType = 0;
    std::uint16_t signalingTypeExtension = 0;
    std::uint8_t signalingVersion = 0;
    std::uint8_t signalingFormat = 0;    // 2 bits
    std::uint8_t signalingEncoding = 0;  // 2 bits
};

struct AlpHeader {
    std::int32_t packetType = 0;
    std::int32_t additionalHeaderType = kAlpNoAdditionalHeader;
    std::uint16_t length = 0;  // the 11 bits of the base header
    std::shared_ptr<const AlpAdditionalHeader> additionalHeader;
    std::optional<std::uint8_t> subStreamIdentifier;
    std::optional<AlpHeaderExtension> headerExtension;
    std::optional<AlpSignalingInfo> signalingInfo;  // packet type 4 only

    // Bytes of the header on the wire, base header included.
    std::int32_t HeaderSize() const;
};

struct AlpPacket {
    const std::uint8_t* payload = nullptr;
    std::size_t payloadSize = 0;
    AlpHeader header;
};

// Types 0 to 3; any other throws std::invalid_argument "Invalid AdditionalHeaderType: N".
std::shared_ptr<const AlpAdditionalHeader> CreateAlpAdditionalHeader(std::int32_t type, const std::uint8_t* data,
                                                                     std::size_t size);
// The five-byte signalling header; fewer bytes throw std::invalid_argument "Invalid bytestream".
AlpSignalingInfo ParseAlpSignalingInfo(const std::uint8_t* data, std::size_t size);
AlpHeader ParseAlpHeader(const std::uint8_t* data, std::size_t size);
// One whole packet filling the range exactly. The length may count the payload alone or
// everything after the base header; both are accepted, the first taking precedence.
AlpPacket ParseAlpPacket(const std::uint8_t* data, std::size_t size);
// Whether the range is exactly one packet; never throws.
bool IsAlpPacket(const std::uint8_t* data, std::size_t size) noexcept;

}  // namespace Atsc3
