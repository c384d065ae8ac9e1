/*
 * Lets the base class read the packet, then accepts it only if the type is sync and the payload is
 * the single SYNC_PAYLOAD byte.
 */
#include "Quillonview/mhas/mhassyncpacket.h"

#include "Quillonview/mhas/mhaslog.h"

#include <stdexcept>

namespace mmt {

CMhasSyncPacket::CMhasSyncPacket(ByteIter& first, ByteIter last) : CMhasPacket(first, last)
{
    MHAS_CHECK(EMhasPacketType(packetType()) == EMhasPacketType::PACTYP_SYNC, std::invalid_argument,
               "Invalid packet type.");
    const std::vector<std::uint8_t>& bytes = rawPayload();
    const std::uint8_t* begin = bytes.data();
    const std::uint8_t* end = begin + bytes.size();
    // The length is tested first, so an empty payload is never indexed.
    MHAS_CHECK(end - begin == 1 && begin[0] == SYNC_PAYLOAD, std::invalid_argument, "Invalid payload provided.");
}

}  // namespace mmt
