#include "Quillonview/inputs/PcapInputChannel.h"

PcapInputChannel::PcapInputChannel(const std::u16string& path, NanosecondClock clock)
    : CaptureInputChannel(std::move(clock))
{
    if (m_reader.Open(path))
        Prime();
}

bool PcapInputChannel::ReaderNext(CapturedPacket& packet)
{
    // The record is read into the packet's own buffer, whose memory is reused.
    PcapRecord record;
    record.bytes.swap(packet.bytes);
    const bool read = m_reader.ReadRecord(record);
    packet.bytes.swap(record.bytes);
    if (!read)
        return false;
    const uint64_t fraction = m_reader.IsNanosecond() ? record.fraction : uint64_t{record.fraction} * 1000;
    packet.timeNs = uint64_t{record.seconds} * 1000000000 + fraction;
    packet.linkType = m_reader.GetHeader().linkType;
    return true;
}

std::string PcapInputChannel::ReaderDamage() const
{
    const CaptureReadStatus status = m_reader.GetStatus();
    if (status == CaptureReadStatus::kTruncated || status == CaptureReadStatus::kOversized)
        return m_reader.GetStatusText();
    return {};
}
