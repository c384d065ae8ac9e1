#pragma once
// The frame packet: type 2, one coded audio frame kept as bytes.

#include "Quillonview/mhas/mhaspacket.h"

namespace mmt {

class CMhasFramePacket : public CMhasPacket {
public:
    CMhasFramePacket(ByteIter& begin, ByteIter end);
    std::string packetName() const override { return "Frame-Packet"; }
};

}  // namespace mmt
