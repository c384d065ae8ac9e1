/*
 * Takes the 16-bit value out of a CRC16 packet at construction: the base class reads the packet,
 * then the type and the exact size are checked before the two bytes are read.
 */
#include "Quillonview/mhas/mhascrc16packet.h"

#include "Quillonview/mhas/bitparserwrapper.h"
#include "Quillonview/mhas/mhaslog.h"

#include <stdexcept>

namespace mmt {

CMhasCRC16Packet::CMhasCRC16Packet(ByteIter& first, ByteIter last) : CMhasPacket(first, last)
{
    MHAS_CHECK(EMhasPacketType(packetType()) == EMhasPacketType::PACTYP_CRC16, std::invalid_argument,
               "Invalid packet type.");
    const std::uint8_t* begin = rawPayload().data();
    const std::uint8_t* end = begin + rawPayload().size();
    MHAS_CHECK(end - begin == 2, std::invalid_argument, "The payload size must be two bytes (16 bit).");
    BitParserWrapper reader(begin, end);
    mhasParity16Data = reader.readU16(16);
}

}  // namespace mmt
