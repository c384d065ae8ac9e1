/*
 * Reads the big-endian bit fields of MMTP packet, signalling and MPU headers into plain records,
 * without copying any payload. The packet header comes first; its packet type tells the caller
 * which of the two payload readers applies to the remaining range.
 */
#include "Quillonview/atsc3/mmt/MmtpHeaders.h"

#include "Quillonview/foundation/ByteReader.h"

#include <stdexcept>

namespace Atsc3 {

MmtpHeader::~MmtpHeader() = default;

MmtpHeader ParseMmtpHeader(const std::uint8_t* data, std::size_t size)
{
    ByteReader reader(data, size);
    MmtpHeader h;
    // The first two bytes hold the flags that decide which optional fields follow. For example,
    // 0x24 gives version 0, a packet counter, FEC type 0 and a header extension.
    const std::uint8_t b0 = reader.ReadUInt8();
    h.version = static_cast<std::uint8_t>(b0 >> 6);
    h.packetCounterFlag = (b0 >> 5) & 1;
    h.fecType = (b0 >> 3) & 3;
    h.extensionFlag = (b0 >> 2) & 1;
    h.randomAccessPoint = (b0 >> 1) & 1;
    h.qosFlag = b0 & 1;
    const std::uint8_t b1 = reader.ReadUInt8();
    h.flowIdentifierFlag = (b1 >> 7) & 1;
    h.flowExtensionFlag = (b1 >> 6) & 1;
    h.compressionFlag = (b1 >> 5) & 1;
    h.indicatorFlag = (b1 >> 4) & 1;
    h.packetType = b1 & 0x0F;
    h.packetId = static_cast<std::uint16_t>(reader.ReadUInt(2));
    h.timestamp = reader.ReadUInt32();
    h.packetSequenceNumber = reader.ReadUInt32();
    if (h.packetCounterFlag)
        h.packetCounter = reader.ReadUInt32();
    // Sixteen bits split 1, 2, 3, 3 and 7 from the top: 0x2A85 gives tb 1, ds 2, tp 5 and flow
    // label 5.
    const std::uint16_t qos = static_cast<std::uint16_t>(reader.ReadUInt(2));
    h.reserved = (qos >> 15) & 1;
    h.tb = (qos >> 13) & 3;
    h.ds = (qos >> 10) & 7;
    h.tp = (qos >> 7) & 7;
    h.flowLabel = qos & 0x7F;
    if (h.extensionFlag) {
        reader.Skip(2);  // type
        reader.Skip(static_cast<std::int32_t>(reader.ReadUInt(2)));
    }
    std::size_t payloadEnd = size;
    if (h.fecType == 1) {
        // At least four unread bytes must remain for the trailer, which also keeps the payload
        // size from wrapping below zero. A 100-byte packet with a 14-byte header has its payload
        // end at 96, which leaves 82 bytes.
        if (reader.Remaining() < 4)
            throw OutOfBoundsException();
        payloadEnd = size - 4;
        ByteReader trailer(data + payloadEnd, 4);
        h.sourceFecPayloadId = trailer.ReadUInt32();
    }
    h.payload = reader.Current();
    h.payloadSize = payloadEnd - reader.Position();
    return h;
}

SignalingPayloadHeader ParseSignalingPayloadHeader(const std::uint8_t* data, std::size_t size)
{
    ByteReader reader(data, size);
    SignalingPayloadHeader h;
    const std::uint8_t b0 = reader.ReadUInt8();
    h.fragmentationIndicator = b0 >> 6;
    h.lengthExtension = (b0 >> 1) & 1;
    h.aggregation = b0 & 1;
    h.fragmentCounter = reader.ReadUInt8();
    // With aggregation the message stays null and its size 0, so callers must test the flag first.
    if (!h.aggregation) {
        h.message = reader.Current();
        h.messageSize = reader.Remaining();
    }
    return h;
}

MpuPayloadHeader ParseMpuPayloadHeader(const std::uint8_t* data, std::size_t size)
{
    ByteReader reader(data, size);
    MpuPayloadHeader h;
    h.length = static_cast<std::uint16_t>(reader.ReadUInt(2));
    if (reader.Remaining() < h.length)
        throw std::logic_error("Invalid bytestream");
    // For example, 0x2C is fragment type 2, timed, fragmentation indicator 2, not aggregated.
    const std::uint8_t flags = reader.ReadUInt8();
    h.fragmentType = flags >> 4;
    h.timed = (flags >> 3) & 1;
    h.fragmentationIndicator = (flags >> 1) & 3;
    h.aggregation = flags & 1;
    h.fragmentCounter = reader.ReadUInt8();
    h.mpuSequenceNumber = reader.ReadUInt32();
    if (h.aggregation)
        h.dataUnitLength = static_cast<std::uint16_t>(reader.ReadUInt(2));
    if (h.fragmentType == kMpuFragmentMfu) {
        if (h.timed) {
            h.movieFragmentSequenceNumber = reader.ReadUInt32();
            h.sampleNumber = reader.ReadUInt32();
            h.offset = reader.ReadUInt32();
            h.priority = reader.ReadUInt8();
            h.dependencyCounter = reader.ReadUInt8();
        } else {
            h.itemId = reader.ReadUInt32();
        }
    }
    // The end is counted from the start of the range, hence the 2 bytes of the length field
    // itself. The optional fields may be present in the buffer yet exceed the announced length, so
    // the position is checked before the subtraction. A timed MFU without aggregation needs a
    // length of at least 6 + 14 = 20.
    const std::size_t end = 2 + static_cast<std::size_t>(h.length);
    if (reader.Position() > end)
        throw OutOfBoundsException();
    h.data = reader.Current();
    h.dataSize = end - reader.Position();
    return h;
}

}  // namespace Atsc3
