#include "Quillonview/inputs/PcapInputChannel.h"

PcapInputChannel::PcapInputChannel(const std::u16string& path, NanosecondClock clock)
    : CaptureInputChannel(std::move(clock))
{
    if (m_reader.Open(path))
        Prime();
}

bool PcapInputChannel::ReaderNext(CapturedPacket& packet)
{
    PcapRecord record;
    if (!m_reader.ReadRecord(record))
        return false;
    const uint64_t fraction = m_reader.IsNanosecond() ? record.fraction : uint64_t{record.fraction} * 1000;
    packet.timeNs = uint64_t{record.seconds} * 1000000000 + fraction;
    packet.linkType = m_reader.GetHeader().linkType;
    packet.bytes = std::move(record.bytes);
    return true;
}

std::string PcapInputChannel::ReaderDamage() const
{
    const CaptureReadStatus status = m_reader.GetStatus();
    if (status == CaptureReadStatus::kTruncated || status == CaptureReadStatus::kOversized)
        return m_reader.GetStatusText();
    return {};
}
