/*
 * Accepts a packet as an audio frame only if its type says so; another type makes the constructor
 * throw.
 */
#include "Quillonview/mhas/mhasframepacket.h"

#include "Quillonview/mhas/mhaslog.h"

#include <stdexcept>

namespace mmt {

CMhasFramePacket::CMhasFramePacket(ByteIter& begin, ByteIter end) : CMhasPacket(begin, end)
{
    MHAS_CHECK(EMhasPacketType(packetType()) == EMhasPacketType::PACTYP_MPEGH3DAFRAME, std::invalid_argument,
               "Invalid packet type.");
}

}  // namespace mmt
