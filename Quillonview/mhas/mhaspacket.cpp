/*
 * Reads and writes MHAS packets, each a header of three escaped values (type, label, payload
 * length) followed by the payload. For reading, createMhasPacket peeks at the header to tell an
 * incomplete packet from a complete one, then has the class chosen by type parse the same bytes
 * from the start. For writing, packetSize derives the size from the field widths, and write fills
 * a buffer and checks that its position agrees with that size. The width functions must therefore
 * match the field widths used by the reading and writing calls.
 */
#include "Quillonview/mhas/mhaspacket.h"

#include "Quillonview/mhas/ilo/bitparser.h"
#include "Quillonview/mhas/mhasasipacket.h"
#include "Quillonview/mhas/mhasconfigpacket.h"
#include "Quillonview/mhas/mhascrc16packet.h"
#include "Quillonview/mhas/mhasframepacket.h"
#include "Quillonview/mhas/mhaslog.h"
#include "Quillonview/mhas/mhassyncpacket.h"
#include "Quillonview/mhas/mhastruncationpacket.h"
#include "Quillonview/mhas/mhasutilities.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

namespace mmt {

// ---- header ----------------------------------------------------------------------------------------

std::string packetTypeName(std::uint32_t packetType)
{
    // Without a default case the compiler can warn about a missing enumerator; values outside the
    // enumeration fall through to the last return.
    switch (static_cast<EMhasPacketType>(packetType)) {
    case EMhasPacketType::PACTYP_FILLDATA: return "FILLDATA";
    case EMhasPacketType::PACTYP_MPEGH3DACFG: return "MPEGH3DACFG";
    case EMhasPacketType::PACTYP_MPEGH3DAFRAME: return "MPEGH3DAFRAME";
    case EMhasPacketType::PACTYP_AUDIOSCENEINFO: return "AUDIOSCENEINFO";
    case EMhasPacketType::PACTYP_SYNC: return "SYNC";
    case EMhasPacketType::PACTYP_CRC16: return "CRC16";
    case EMhasPacketType::PACTYP_CUTRUNCATION: return "CUTRUNCATION";
    case EMhasPacketType::PACTYP_FRAMELENGTH: return "FRAMELENGTH";
    }
    return "UNKNOWN";
}

// A field of all ones means that the next field follows and is added. Types up to 6 fit 3 bits, 7
// to 261 (7 + 254) take 3 + 8, and larger ones 3 + 8 + 8.
std::uint32_t packetTypeBits(std::uint64_t type) { return type <= 6 ? 3 : type <= 261 ? 11 : 19; }
std::uint32_t packetLabelBits(std::uint64_t label) { return label <= 2 ? 2 : label <= 257 ? 10 : 42; }
std::uint32_t packetLengthBits(std::uint64_t length)
{
    // The same scheme with fields of 11, 24 and 24 bits: 2046 is the last length in the short
    // form, and 2047 takes 35 bits.
    return length <= 2046 ? 11 : length <= 2047 + 0xFFFFFEu ? 35 : 59;
}

namespace {

void readHeader(ByteIter begin, ByteIter end, MhasHeader& header)
{
    ilo_v1::BitParser parser(begin, end);
    header.type = parser.readEscapedValue(3, 8, 8);
    header.label = parser.readEscapedValue(2, 8, 32);
    header.length = parser.readEscapedValue(11, 24, 24);
    // Rounds the bits read up to whole bytes; the shortest header, 3 + 2 + 11 = 16 bits, gives 2.
    header.headerBytes = (parser.position() + 7) / 8;
}

}  // namespace

bool peekMhasHeader(ByteIter begin, ByteIter end, MhasHeader& header)
{
    // Running out of bytes inside the header becomes false instead of an exception. Some fields of
    // header may already be set then, so callers must ignore it.
    try {
        readHeader(begin, end, header);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// ---- packet ----------------------------------------------------------------------------------------

CMhasPacket::CMhasPacket(ByteIter& begin, ByteIter end)
{
    MHAS_CHECK(begin < end, std::invalid_argument, "Invalid iterators provided (begin >= end).");
    MhasHeader header;
    readHeader(begin, end, header);
    // The largest type the fields can carry is 7 + 255 + 255 = 517, so narrowing loses nothing. A
    // label can exceed 32 bits and stays 64 bits wide.
    m_packetType = static_cast<std::uint32_t>(header.type);
    m_packetLabel = header.label;
    const std::uint64_t read = header.headerBytes;
    const std::uint64_t packetLength = header.length;
    MHAS_CHECK(packetLength <= kMaxMhasPayloadLength, std::runtime_error, "Packet length above the limit.");
    MHAS_CHECK(static_cast<size_t>(end - begin) >= read + packetLength, std::runtime_error,
               "Payload is not completely covered by begin and end.");
    // begin moves only after the header and both length checks have passed, so a failure there
    // leaves the caller's position unchanged.
    begin += read;
    m_payload.assign(begin, begin + packetLength);
    begin += packetLength;
}

CMhasPacket::CMhasPacket(std::uint32_t packetType, std::uint64_t packetLabel, std::vector<std::uint8_t> payload)
    : m_packetType(packetType), m_payload(std::move(payload)), m_packetLabel(packetLabel)
{
}

void CMhasPacket::setPayload(ByteIter begin, ByteIter end)
{
    // An empty range is allowed and clears the payload. The range must not point into this
    // packet's own payload, which assign does not permit. The coded length needs no update, as it
    // is taken from the payload size when writing.
    MHAS_CHECK(begin <= end, std::invalid_argument, "Invalid iterators provided (end < begin).");
    m_payload.assign(begin, end);
}

std::uint32_t CMhasPacket::packetSize() const
{
    // The shortest fields add up to 16 bits and each escape adds a multiple of 8, so the header
    // fills whole bytes. With type 1, label 1 and 3000 payload bytes it is 3 + 2 + 35 = 40 bits,
    // making 3005 bytes in total.
    const std::uint64_t bits =
        packetTypeBits(m_packetType) + packetLabelBits(m_packetLabel) + packetLengthBits(m_payload.size());
    MHAS_CHECK(bits % 8u == 0u, std::runtime_error, "Size calculation is wrong.");
    return static_cast<std::uint32_t>(bits / 8 + m_payload.size());
}

void CMhasPacket::write(std::uint8_t* rawBuffer, std::size_t rawBufferSize, std::size_t& bytesWritten) const
{
    // Set first, so that a failed check leaves the count at zero.
    bytesWritten = 0;
    const std::size_t bytes = packetSize();
    // A larger buffer is accepted here, and bytes beyond the packet stay untouched.
    MHAS_CHECK(bytes <= rawBufferSize, std::invalid_argument, "Provided buffer is too small.");
    std::memset(rawBuffer, 0, bytes - m_payload.size());
    BitBuffer bitBuffer(rawBuffer, rawBufferSize);
    WriteEscapedValue(bitBuffer, m_packetType, 3, 8, 8);
    WriteEscapedValue(bitBuffer, m_packetLabel, 2, 8, 32);
    WriteEscapedValue(bitBuffer, m_payload.size(), 11, 24, 24);
    MHAS_CHECK(bitBuffer.tellw() % 8u == 0u, std::runtime_error, "Wrote invalid amount of bits.");
    std::uint8_t* payloadStart = rawBuffer + bitBuffer.tellw() / 8;
    // Compares the position actually reached with the computed size before the copy, so a
    // disagreement throws instead of placing the payload wrongly.
    MHAS_CHECK(payloadStart - rawBuffer + m_payload.size() == bytes, std::runtime_error, "Size calculation is wrong.");
    // An empty vector may return a null pointer, which memcpy must not receive even for zero
    // bytes.
    if (!m_payload.empty()) {
        std::memcpy(payloadStart, m_payload.data(), m_payload.size());
    }
    bytesWritten = bytes;
}

void CMhasPacket::write(std::uint8_t* begin, std::uint8_t* end) const
{
    MHAS_CHECK(end >= begin, std::invalid_argument, "Begin iterator > end iterator.");
    const std::size_t packetSize = this->packetSize();
    // Unlike the overload with a buffer size, this one needs an exact fit and also refuses a
    // larger range.
    MHAS_CHECK(static_cast<size_t>(end - begin) == packetSize, std::invalid_argument,
               "Provided iterator range is too small.");
    std::size_t bytesWritten = 0;
    write(begin, static_cast<std::size_t>(end - begin), bytesWritten);
    MHAS_CHECK(bytesWritten == packetSize, std::runtime_error, "Packet was not completely written.");
}

void CMhasPacket::write(std::vector<std::uint8_t>& bytes) const
{
    const std::uint32_t newSize = packetSize();
    MHAS_CHECK(newSize != 0, std::runtime_error, "Packet doesn't contain payload or payload is too big.");
    // Earlier content of bytes is replaced, not appended to, and the vector ends up exactly as
    // long as the packet.
    bytes.resize(newSize);
    std::size_t bytesWritten = 0;
    write(bytes.data(), bytes.size(), bytesWritten);
}

std::string CMhasPacket::toString(bool withPayload) const
{
    std::ostringstream out;
    out << packetTypeName(m_packetType) << ", Packet-Name: " << packetName() << ", Packet-Label: " << m_packetLabel
        << ", Payload-Length: " << m_payload.size() << ", Header-Length: " << (packetSize() - m_payload.size());
    if (withPayload) {
        out << ", Payload: ";
        for (const std::uint8_t byte : m_payload) {
            // The hex setting stays on the stream, so it is switched back after each byte to keep
            // later numbers decimal.
            out << "0x" << std::hex << static_cast<unsigned>(byte) << std::dec;
        }
    } else {
        out << "\n";
    }
    const std::string info = packetSpecificInfo();
    if (!info.empty()) {
        out << " - Packet specific info: " << info << "\n";
    }
    return out.str();
}

// ---- factory ---------------------------------------------------------------------------------------

std::unique_ptr<CMhasPacket> createMhasPacket(ByteIter& begin, ByteIter end)
{
    // Empty input is a normal case and gives null; only a reversed range throws.
    if (begin == end) {
        return nullptr;
    }
    MHAS_CHECK(begin < end, std::invalid_argument, "Invalid iterators provided (begin >= end)");
    MhasHeader header;
    if (!peekMhasHeader(begin, end, header)) {
        return nullptr;
    }
    // Checked before completeness: otherwise an excessive length would give null and look like a
    // packet whose remaining bytes are still to come.
    MHAS_CHECK(header.length <= kMaxMhasPayloadLength, std::runtime_error, "Packet length above the limit.");
    // Null leaves begin in place, so the caller can try again from the same position with more
    // bytes.
    if (static_cast<std::uint64_t>(end - begin) < header.headerBytes + header.length) {
        return nullptr;
    }
    // The constructors read from a copy, so that a packet whose content fails leaves begin alone.
    ByteIter it = begin;
    std::unique_ptr<CMhasPacket> packet;
    switch (static_cast<EMhasPacketType>(header.type)) {
    case EMhasPacketType::PACTYP_MPEGH3DACFG: packet = std::make_unique<CMhasConfigPacket>(it, end); break;
    case EMhasPacketType::PACTYP_MPEGH3DAFRAME: packet = std::make_unique<CMhasFramePacket>(it, end); break;
    case EMhasPacketType::PACTYP_AUDIOSCENEINFO: packet = std::make_unique<CMhasAsiPacket>(it, end); break;
    case EMhasPacketType::PACTYP_SYNC: packet = std::make_unique<CMhasSyncPacket>(it, end); break;
    case EMhasPacketType::PACTYP_CRC16: packet = std::make_unique<CMhasCRC16Packet>(it, end); break;
    case EMhasPacketType::PACTYP_CUTRUNCATION: packet = std::make_unique<CMhasTruncationPacket>(it, end); break;
    // Fill data, frame length and unknown types become plain packets that keep their payload
    // uninterpreted, so reading can go on behind them.
    default: packet = std::make_unique<CMhasPacket>(it, end); break;
    }
    begin = it;
    return packet;
}

}  // namespace mmt
