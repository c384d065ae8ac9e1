#include "Quillonview/inputs/IpHeaders.h"

#include <arpa/inet.h>

#include <stdexcept>

// ---- bit reader ----

std::uint64_t BitStreamReader::ReadBits(int n)
{
    while (m_bitsLeft < n) {
        m_accumulator = (m_accumulator << 8) | m_reader.ReadUInt8();
        m_bitsLeft += 8;
    }
    m_bitsLeft -= n;
    const std::uint64_t mask = n >= 64 ? ~0ull : ((1ull << n) - 1);
    return (m_accumulator >> m_bitsLeft) & mask;
}

std::uint32_t BitStreamReader::ReadBit()
{
    if (m_bitsLeft == 0) {
        m_accumulator = m_reader.ReadUInt8();
        m_bitsLeft = 8;
    }
    --m_bitsLeft;
    return static_cast<std::uint32_t>((m_accumulator >> m_bitsLeft) & 1u);
}

// ---- parsers ----

namespace {

std::uint16_t Read16(ByteReader& r)
{
    return static_cast<std::uint16_t>(r.ReadUInt(2));
}

void ParseIpv4(ByteReader& reader, Ipv4Header& h, bool checked)
{
    BitStreamReader bits(reader);
    h.version = static_cast<std::uint8_t>(bits.ReadBits(4));
    if (checked && h.version != 4)
        throw std::logic_error("Malformed IPv4 Header");
    h.ihl = static_cast<std::uint8_t>(bits.ReadBits(4));
    if (checked && h.ihl < 5)
        throw std::logic_error("Malformed IPv4 Header");
    h.dscp = static_cast<std::uint8_t>(bits.ReadBits(6));
    h.ecn = static_cast<std::uint8_t>(bits.ReadBits(2));
    h.totalLength = Read16(reader);
    h.identification = Read16(reader);
    h.flags = static_cast<std::uint8_t>(bits.ReadBits(3));
    h.fragmentOffset = static_cast<std::uint16_t>(bits.ReadBits(13));
    h.ttl = reader.ReadUInt8();
    h.protocol = reader.ReadUInt8();
    h.headerChecksum = Read16(reader);
    h.sourceAddress = reader.ReadUInt32();
    h.destinationAddress = reader.ReadUInt32();
    if (h.ihl > 5) {
        h.options.resize(static_cast<std::size_t>(h.ihl) * 4 - 20);  // at most 40 bytes
        for (std::uint8_t& b : h.options)
            b = reader.ReadUInt8();
    }
}

}  // namespace

void ParseIpv4Header(ByteReader& reader, Ipv4Header& header)
{
    ParseIpv4(reader, header, true);
}

void ParseIpv4HeaderUnchecked(ByteReader& reader, Ipv4Header& header)
{
    ParseIpv4(reader, header, false);
}

void ParseUdpHeader(ByteReader& reader, UdpHeader& h)
{
    h.sourcePort = Read16(reader);
    h.destinationPort = Read16(reader);
    h.length = Read16(reader);
    h.checksum = Read16(reader);
}

void ParseRtpHeader(ByteReader& reader, RtpHeader& h)
{
    BitStreamReader bits(reader);
    h.version = static_cast<std::uint8_t>(bits.ReadBits(2));
    if (h.version != 2)
        throw std::logic_error("Malformed RTP Header");
    h.padding = bits.ReadBit() != 0;
    h.extension = bits.ReadBit() != 0;
    h.csrcCount = static_cast<std::uint8_t>(bits.ReadBits(4));
    h.marker = bits.ReadBit() != 0;
    h.payloadType = static_cast<std::uint8_t>(bits.ReadBits(7));
    h.sequenceNumber = Read16(reader);
    h.timeStamp = reader.ReadUInt32();
    h.ssrc = reader.ReadUInt32();
    for (std::uint8_t i = 0; i < h.csrcCount; ++i)
        h.csrc[i] = reader.ReadUInt32();
    if (h.extension) {
        h.extensionProfile = Read16(reader);
        h.extensionLength = Read16(reader);
        const std::size_t size = static_cast<std::size_t>(h.extensionLength) * 4;
        if (size > reader.Remaining()) {
            reader.Skip(static_cast<std::int32_t>(reader.Remaining()));
            reader.ReadUInt8();  // throws: the window ends inside the extension
        }
        h.extensionData.assign(reader.Current(), reader.Current() + size);
        reader.Skip(static_cast<std::int32_t>(size));
    }
}

void ParseDepiUdpHeader(ByteReader& reader, DepiUdpHeader& h)
{
    BitStreamReader bits(reader);
    h.t = bits.ReadBit() != 0;
    bits.ReadBits(11);  // reserved
    h.version = static_cast<std::uint8_t>(bits.ReadBits(4));
    if (h.t)
        throw std::logic_error("Malformed Depi UDP Header - not a data message");
    if (h.version != 3)
        throw std::logic_error("Malformed Depi UDP Header");
    reader.Skip(2);  // reserved
    h.sessionId = reader.ReadUInt32();
}

void ParseDepiSublayerHeader(ByteReader& reader, DepiSublayerHeader& h)
{
    const std::uint8_t b0 = reader.ReadUInt8();
    h.v = (b0 & 0x80) != 0;
    h.s = (b0 & 0x40) != 0;
    h.h = static_cast<std::uint8_t>((b0 >> 4) & 0x03);
    h.x = (b0 & 0x08) != 0;
    h.flowId = static_cast<std::uint8_t>(b0 & 0x07);
    h.entryCount = static_cast<std::uint8_t>(reader.ReadUInt8() & 0x0F);
    h.sequenceNumber = Read16(reader);
}

void ParseEthernetHeader(ByteReader& reader, EthernetHeader& h)
{
    for (std::uint8_t& b : h.destinationMac)
        b = reader.ReadUInt8();
    for (std::uint8_t& b : h.sourceMac)
        b = reader.ReadUInt8();
    h.etherType = Read16(reader);
    while ((h.etherType == 0x8100 || h.etherType == 0x88A8) && reader.Remaining() >= 4) {
        reader.Skip(2);  // tag control information
        h.etherType = Read16(reader);
    }
}

void ParseLinuxSllHeader(ByteReader& reader, LinuxSllHeader& h)
{
    h.packetType = Read16(reader);
    h.arphrdType = Read16(reader);
    h.addressLength = Read16(reader);
    if (h.addressLength > 8)
        h.addressLength = 8;
    std::uint8_t field[8];
    for (std::uint8_t& b : field)
        b = reader.ReadUInt8();
    h.address.assign(field, field + h.addressLength);
    h.padding.assign(field + h.addressLength, field + 8);
    h.protocolType = Read16(reader);
}

// ---- writers ----

namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    Put16(out, static_cast<std::uint16_t>(v >> 16));
    Put16(out, static_cast<std::uint16_t>(v));
}

}  // namespace

void WriteIpv4Header(std::vector<std::uint8_t>& out, const Ipv4Header& h)
{
    out.push_back(static_cast<std::uint8_t>(h.version * 16 + h.ihl));
    out.push_back(static_cast<std::uint8_t>(h.dscp * 4 + h.ecn));
    Put16(out, h.totalLength);
    Put16(out, h.identification);
    out.push_back(static_cast<std::uint8_t>(h.flags * 32 + ((h.fragmentOffset >> 8) & 0x1F)));
    out.push_back(static_cast<std::uint8_t>(h.fragmentOffset));
    out.push_back(h.ttl);
    out.push_back(h.protocol);
    Put16(out, h.headerChecksum);
    Put32(out, h.sourceAddress);
    Put32(out, h.destinationAddress);
}

void WriteUdpHeader(std::vector<std::uint8_t>& out, const UdpHeader& h)
{
    Put16(out, h.sourcePort);
    Put16(out, h.destinationPort);
    Put16(out, h.length);
    Put16(out, h.checksum);
}

bool IpAddressDiffers(std::uint32_t a, std::uint32_t b)
{
    return ntohl(a) != ntohl(b);
}
