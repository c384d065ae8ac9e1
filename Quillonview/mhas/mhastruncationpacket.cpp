/*
 * Decodes the two-byte truncation payload into three fields and writes the same values back into
 * the stored bytes. The constructor and setPayload share parse, so a payload refused there changes
 * neither the fields nor the bytes. Assigning the public fields directly does not touch the stored
 * payload.
 */
#include "Quillonview/mhas/mhastruncationpacket.h"

#include "Quillonview/mhas/bitparserwrapper.h"
#include "Quillonview/mhas/mhaslog.h"
#include "Quillonview/mhas/mhasutilities.h"

#include <stdexcept>

namespace mmt {

CMhasTruncationPacket::CMhasTruncationPacket(ByteIter& begin, ByteIter end) : CMhasPacket(begin, end)
{
    MHAS_CHECK(EMhasPacketType(packetType()) == EMhasPacketType::PACTYP_CUTRUNCATION, std::invalid_argument,
               "Invalid packet type.");
    // parse gets a copy, so the range it reads does not overlap the stored payload it rewrites.
    const std::vector<std::uint8_t> bytes = rawPayload();
    parse(bytes.data(), bytes.data() + bytes.size());
}

void CMhasTruncationPacket::setPayload(ByteIter begin, ByteIter end)
{
    // Every field is read (and checked) before the stored payload is written.
    parse(begin, end);
}

void CMhasTruncationPacket::parse(ByteIter begin, ByteIter end)
{
    MHAS_CHECK(end - begin == 2, std::invalid_argument, "Invalid payload size.");
    BitParserWrapper parser(begin, end);
    const bool active = parser.readBool();
    MHAS_CHECK(!parser.readBool(), std::runtime_error, "Reserved value doesn't match.");
    const bool fromBegin = parser.readBool();
    const std::uint16_t samples = parser.readU16(13);

    // The values go into the stored payload bit by bit; the reserved bit keeps its place.
    std::vector<std::uint8_t>& payload = rawPayload();
    payload.resize(2);
    // An active packet with truncFromBegin false and 10 samples ends up as 0x80 0x0A. The seek to
    // bit 2 works at once because BitBuffer allows seeks over its whole buffer from the start.
    BitBuffer writer(payload.data(), payload.size());
    writer.write(active ? 1 : 0, 1);
    writer.seekw(2);
    writer.write(fromBegin ? 1 : 0, 1);
    writer.seekw(3);
    writer.write64(samples, 13);
    isActive = active;
    truncFromBegin = fromBegin;
    nTruncSamples = samples;
}

std::string CMhasTruncationPacket::packetSpecificInfo() const
{
    return "isActive: " + std::to_string(isActive ? 1 : 0) + ", truncFromBegin: " + std::to_string(truncFromBegin ? 1 : 0) +
           ", nTruncSamples: " + std::to_string(nTruncSamples);
}

}  // namespace mmt
