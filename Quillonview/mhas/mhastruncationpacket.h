#pragma once
// The truncation packet: type 17, the audio truncation info of the frame that follows.

#include "Quillonview/mhas/mhaspacket.h"

namespace mmt {

class CMhasTruncationPacket : public CMhasPacket {
public:
    CMhasTruncationPacket(ByteIter& begin, ByteIter end);
    void setPayload(ByteIter begin, ByteIter end) override;
    std::string packetName() const override { return "Truncation-Packet"; }
    // "isActive: 1, truncFromBegin: 0, nTruncSamples: 10".
    std::string packetSpecificInfo() const override;

    bool isActive = false;
    bool truncFromBegin = false;
    std::uint16_t nTruncSamples = 0;

private:
    void parse(ByteIter begin, ByteIter end);
};

}  // namespace mmt
