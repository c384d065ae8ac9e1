#pragma once
// The sync packet: type 6, one payload byte 0xA5.

#include "Quillonview/mhas/mhaspacket.h"

namespace mmt {

class CMhasSyncPacket : public CMhasPacket {
public:
    CMhasSyncPacket(ByteIter& begin, ByteIter end);
    std::string packetName() const override { return "Sync-Packet"; }
};

}  // namespace mmt
