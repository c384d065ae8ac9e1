// MMTP flows as an MMT service receives them. The first record is the text of an SLT (sent
// compressed on the LLS flow, so that the services it declares get their analyzers); every
// further record is "destination address, port, MMTP packet" on those services' flows. Each
// packet's headers and signalling messages are also read on their own.

#include "fuzz/FuzzAtsc3.h"

#include "Quillonview/atsc3/LowLevelSignaling.h"
#include "Quillonview/atsc3/mmt/MmtpHeaders.h"
#include "Quillonview/atsc3/mmt/SignalingMessages.h"

#include <exception>

namespace {

void ReadAlone(const std::uint8_t* packet, std::size_t length)
{
    try {
        const Atsc3::MmtpHeader header = Atsc3::ParseMmtpHeader(packet, length);
        if (header.packetType == Atsc3::kMmtpPacketSignaling) {
            const Atsc3::SignalingPayloadHeader signaling =
                Atsc3::ParseSignalingPayloadHeader(header.payload, header.payloadSize);
            if (signaling.fragmentationIndicator == 0 && signaling.message != nullptr)
                (void)Atsc3::CreateSignalingMessage(signaling.message, signaling.messageSize);
        } else if (header.packetType == Atsc3::kMmtpPacketMpu) {
            (void)Atsc3::ParseMpuPayloadHeader(header.payload, header.payloadSize);
        }
    } catch (const std::exception&) {
    }
}

}  // namespace

int QvFuzz_Atsc3Mmt(const std::uint8_t* data, std::size_t size)
{
    QvFuzz::RunSltAndFlows(data, size, ReadAlone);
    return 0;
}
