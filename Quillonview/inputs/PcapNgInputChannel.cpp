#include "Quillonview/inputs/PcapNgInputChannel.h"

PcapNgInputChannel::PcapNgInputChannel(const std::u16string& path, NanosecondClock clock)
    : CaptureInputChannel(std::move(clock))
{
    if (m_reader.Open(path))
        Prime();
}

bool PcapNgInputChannel::ReaderNext(CapturedPacket& packet)
{
    // The record is read into the packet's own buffer, whose memory is reused.
    PcapNgRecord record;
    record.bytes.swap(packet.bytes);
    const bool read = m_reader.ReadNextPacket(record);
    packet.bytes.swap(record.bytes);
    if (!read)
        return false;
    packet.timeNs = record.nanosecond ? record.timeStamp : record.timeStamp * 1000;
    packet.linkType = record.linkType;
    return true;
}

std::string PcapNgInputChannel::ReaderDamage() const
{
    const CaptureReadStatus status = m_reader.GetStatus();
    if (status == CaptureReadStatus::kTruncated || status == CaptureReadStatus::kOversized)
        return m_reader.GetStatusText();
    return {};
}

bool IsPcapNgPath(std::u16string_view path)
{
    // The extension of the file-name part: from its last dot, without regard to case, as the
    // source URL's capture test takes it: a ".PCAPNG" file read with the classic reader would
    // fail its header check and replay nothing.
    const size_t slash = path.find_last_of(u"/\\");
    const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos)
        return false;
    std::u16string ext(name.substr(dot));
    for (char16_t& c : ext)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return ext == u".pcapng";
}
