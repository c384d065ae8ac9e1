#include "Quillonview/inputs/RtpTsInputChannel.h"

#include "Quillonview/inputs/IpHeaders.h"

void RtpTsInputChannel::OnDatagram(const uint8_t* payload, size_t size)
{
    ByteReader reader(payload, size);
    RtpHeader header;
    try {
        ParseRtpHeader(reader, header);
    } catch (const std::exception&) {
        return;  // plain TS over UDP (0x47 reads as version 1) or a cut header
    }
    // The payload runs to the end, padding included; time stamp, SSRC and type are not used.
    if (!m_batch.Insert(header.sequenceNumber, std::vector<uint8_t>(reader.Current(), reader.End())))
        return;
    if (m_batch.IsFull())
        m_batch.Flush([this](uint16_t, const std::vector<uint8_t>& bytes) { PushPayload(0, bytes); });
}

void RtpTsInputChannel::OnLoopStart()
{
    m_batch.Flush([this](uint16_t, const std::vector<uint8_t>& bytes) { PushPayload(0, bytes); });
    TsInputChannel::OnLoopStart();
}
