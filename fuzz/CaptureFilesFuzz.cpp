// A packet-capture file as the capture input and the content probe read it: the input's bytes are
// read as a classic capture and as a pcapng capture, record by record to the end or the first
// damage, each record's IPv4 packet found behind its link header and classified as the probe
// classifies it; then each reader starts over and reads its first record again, as a replay's
// next pass does.

#include "fuzz/FuzzInput.h"

#include "Quillonview/inputs/CaptureFlowProbe.h"
#include "Quillonview/inputs/CaptureInputChannel.h"
#include "Quillonview/inputs/PcapFileReader.h"
#include "Quillonview/inputs/PcapNgFileReader.h"

namespace {

// Records read per reader at most: far more than a seed holds, so that no input lingers.
constexpr int kMaxRecords = 100000;

std::uint32_t Look(std::uint32_t linkType, const std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>& packet)
{
    std::size_t offset = 0;
    if (!CapturedIpOffset(linkType, frame, offset) || offset >= frame.size())
        return 0;
    packet.assign(frame.begin() + std::ptrdiff_t(offset), frame.end());
    return std::uint32_t(CaptureFlowProbe::ClassifyPacket(packet).size()) + std::uint32_t(packet.size());
}

}  // namespace

int QvFuzz_CaptureFiles(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t sum = 0;
    std::vector<std::uint8_t> packet;
    {
        PcapFileReader reader;
        if (reader.OpenBytes(data, size)) {
            PcapRecord record;
            for (int i = 0; i < kMaxRecords && reader.ReadRecord(record); ++i)
                sum += Look(reader.GetHeader().linkType, record.bytes, packet) + record.capturedLength;
            sum += std::uint32_t(reader.GetStatusText().size());
            reader.Rewind();
            if (reader.ReadRecord(record))
                sum += std::uint32_t(record.bytes.size());
        }
    }
    {
        PcapNgFileReader reader;
        if (reader.OpenBytes(data, size)) {
            PcapNgRecord record;
            for (int i = 0; i < kMaxRecords && reader.CanRead(); ++i)
                if (reader.ReadNextPacket(record))
                    sum += Look(record.linkType, record.bytes, packet) + std::uint32_t(record.timeStamp);
            sum += std::uint32_t(reader.GetStatusText().size() + reader.GetInterfaces().size());
            reader.Rewind();
            if (reader.ReadNextPacket(record))
                sum += std::uint32_t(record.bytes.size());
        }
    }
    QvFuzz::Keep(sum);
    return 0;
}
