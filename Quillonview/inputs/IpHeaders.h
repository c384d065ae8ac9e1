#pragma once
// The headers around a transport stream travelling over IP: Ethernet with VLAN tags, the Linux
// cooked-capture header, IPv4, UDP, RTP and the DEPI (L2TPv3) headers. Each parser starts at the
// first byte of its header and leaves the reader on the first byte after it, so parsers chain
// (Ethernet, IPv4, UDP, RTP) and the payload is the rest of the window. Short data throws
// OutOfBoundsException; a header that is plainly something else throws std::logic_error.

#include "Quillonview/foundation/ByteReader.h"

#include <array>
#include <cstdint>
#include <vector>

// Reads bit fields most significant bit first from a ByteReader, a byte at a time.
class BitStreamReader {
public:
    explicit BitStreamReader(ByteReader& reader) noexcept : m_reader(reader) {}

    // The next n bits (1 to 56), most significant first.
    std::uint64_t ReadBits(int n);
    // The next single bit.
    std::uint32_t ReadBit();

private:
    std::uint64_t m_accumulator = 0;  // unread bits are the lowest m_bitsLeft bits
    std::int32_t m_bitsLeft = 0;
    ByteReader& m_reader;
};

struct Ipv4Header {
    std::uint8_t version = 0;
    std::uint8_t ihl = 0;  // header length in 32-bit words
    std::uint8_t dscp = 0;
    std::uint8_t ecn = 0;
    std::uint16_t totalLength = 0;
    std::uint16_t identification = 0;
    std::uint8_t flags = 0;
    std::uint16_t fragmentOffset = 0;
    std::uint8_t ttl = 0;
    std::uint8_t protocol = 0;
    std::uint16_t headerChecksum = 0;
    std::uint32_t sourceAddress = 0;       // first wire byte most significant
    std::uint32_t destinationAddress = 0;  // first wire byte most significant
    std::vector<std::uint8_t> options;     // IHL x 4 - 20 bytes
};

struct UdpHeader {
    std::uint16_t sourcePort = 0;
    std::uint16_t destinationPort = 0;
    std::uint16_t length = 0;
    std::uint16_t checksum = 0;
};

struct RtpHeader {
    std::uint8_t version = 0;
    bool padding = false;
    bool extension = false;
    std::uint8_t csrcCount = 0;
    bool marker = false;
    std::uint8_t payloadType = 0;
    std::uint16_t sequenceNumber = 0;
    std::uint32_t timeStamp = 0;
    std::uint32_t ssrc = 0;
    std::array<std::uint32_t, 15> csrc{};
    std::uint16_t extensionProfile = 0;
    std::uint16_t extensionLength = 0;  // in 32-bit words
    std::vector<std::uint8_t> extensionData;
};

struct DepiUdpHeader {
    bool t = false;
    std::uint8_t version = 0;
    std::uint32_t sessionId = 0;
};

struct DepiSublayerHeader {
    bool v = false;
    bool s = false;
    std::uint8_t h = 0;
    bool x = false;
    std::uint8_t flowId = 0;
    std::uint8_t entryCount = 0;
    std::uint16_t sequenceNumber = 0;
};

struct EthernetHeader {
    std::array<std::uint8_t, 6> destinationMac{};
    std::array<std::uint8_t, 6> sourceMac{};
    std::uint16_t etherType = 0;  // the inner type after any VLAN tags
};

struct LinuxSllHeader {
    std::uint16_t packetType = 0;
    std::uint16_t arphrdType = 0;
    std::uint16_t addressLength = 0;  // at most 8
    std::vector<std::uint8_t> address;
    std::vector<std::uint8_t> padding;
    std::uint16_t protocolType = 0;
};

// Version must be 4 and IHL at least 5, else std::logic_error "Malformed IPv4 Header".
void ParseIpv4Header(ByteReader& reader, Ipv4Header& header);
// The same fields without the version and IHL checks.
void ParseIpv4HeaderUnchecked(ByteReader& reader, Ipv4Header& header);
void ParseUdpHeader(ByteReader& reader, UdpHeader& header);
// Version must be 2, else std::logic_error "Malformed RTP Header".
void ParseRtpHeader(ByteReader& reader, RtpHeader& header);
// The L2TPv3 data-message header that follows the UDP header.
void ParseDepiUdpHeader(ByteReader& reader, DepiUdpHeader& header);
void ParseDepiSublayerHeader(ByteReader& reader, DepiSublayerHeader& header);
// Skips 802.1Q and 802.1ad tags; etherType is the type after the last tag.
void ParseEthernetHeader(ByteReader& reader, EthernetHeader& header);
// Always 16 bytes.
void ParseLinuxSllHeader(ByteReader& reader, LinuxSllHeader& header);

// Append a header in wire order: exactly 20 bytes (checksum as held, no options) / 8 bytes.
void WriteIpv4Header(std::vector<std::uint8_t>& out, const Ipv4Header& header);
void WriteUdpHeader(std::vector<std::uint8_t>& out, const UdpHeader& header);

// For addresses held in network byte order: true when they differ.
bool IpAddressDiffers(std::uint32_t a, std::uint32_t b);
