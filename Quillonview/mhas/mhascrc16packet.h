#pragma once
// The CRC16 packet: type 9, a 16-bit parity value that is kept but not verified.

#include "Quillonview/mhas/mhaspacket.h"

namespace mmt {

class CMhasCRC16Packet : public CMhasPacket {
public:
    CMhasCRC16Packet(ByteIter& begin, ByteIter end);
    std::string packetName() const override { return "CRC16-Packet"; }

    // The two payload bytes read at construction, first byte high.
    std::uint16_t mhasParity16Data = 0;
};

}  // namespace mmt
