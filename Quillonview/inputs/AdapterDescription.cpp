/*
 * Works out from the first bytes of a transport-stream file where its packets begin, how long they
 * are, the bit rate and the stretch of whole packets that can be looped. Probe reads the head of
 * the file and passes it to ProbeBytes, which lets FindPacketStart locate the packets before any
 * rate is estimated. The results stay in the object's public fields, with defaults where nothing
 * was found.
 */
#include "Quillonview/inputs/AdapterDescription.h"

#include "Quillonview/tsanalysis/PcrRateEstimator.h"

#include "Quillonview/inputs/SourceUrl.h"
#include "Zqapi/public/ZqTsRate.h"

#include <algorithm>
#include <vector>

namespace {

// Looks for the sync byte 0x47 at four packet starts; the caller must ensure that i + 3 * step
// lies inside the data.
bool FourPacketsAt(const uint8_t* data, size_t i, size_t step)
{
    return data[i] == 0x47 && data[i + step] == 0x47 && data[i + 2 * step] == 0x47 && data[i + 3 * step] == 0x47;
}

}  // namespace

std::u16string Adapter::DescriptionFile::GetSourceUrl() const
{
    return SourceUrl::MakeFile(m_path);
}

std::u16string Adapter::DescriptionFile::GetTypeName() const
{
    const size_t slash = m_path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? m_path : m_path.substr(slash + 1);
}

void Adapter::DescriptionFile::ClearFacts()
{
    m_fileSize = m_loopLength = m_startOffset = m_endOffset = 0;
    m_packetSize = 188;
    m_rate = 0;
}

bool Adapter::DescriptionFile::Probe(std::FILE* file, std::u16string_view path)
{
    if (file == nullptr)
        return false;
    m_path = path;
    uint64_t fileSize = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        fileSize = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
    std::fseek(file, 0, SEEK_SET);
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(fileSize, kProbeBytes)));
    // A short read is fine, as only the bytes really read are probed.
    const size_t got = head.empty() ? 0 : std::fread(head.data(), 1, head.size(), file);
    std::fseek(file, 0, SEEK_SET);
    ProbeBytes(head.data(), got, fileSize);
    return true;
}

void Adapter::DescriptionFile::ProbeBytes(const uint8_t* data, size_t length, uint64_t fileSize)
{
    m_fileSize = fileSize;
    size_t start = 0;
    uint32_t packetSize = 188;
    const bool found = FindPacketStart(data, length, start, packetSize);
    // A start at or past the file size is treated as not found, which also keeps the subtraction
    // below from wrapping.
    if (!found || start >= fileSize) {
        m_startOffset = 0;
        m_packetSize = 188;
        m_loopLength = m_endOffset = fileSize;
        m_rate = kDefaultRate;
        return;
    }
    m_startOffset = start;
    m_packetSize = packetSize;
    // Drops a trailing partial packet: 2000 bytes with start 100 and size 188 give 10 packets, a
    // loop of 1880 and an end at 1980.
    m_loopLength = packetSize * ((fileSize - start) / packetSize);
    m_endOffset = start + m_loopLength;
    uint32_t rate = EstimateRateFromPcr(data + start, length - start, packetSize);
    // Without PCRs the device library's estimator reads the PES time stamps of the same bytes.
    if (rate == 0) {
        const int64_t estimate = Zqapi::ZqEstimateTsRate(data + start, static_cast<int64_t>(length - start));
        // An estimate that is not positive or exceeds INT32_MAX counts as none, so the default
        // rate applies.
        rate = estimate > 0 && estimate <= INT32_MAX ? static_cast<uint32_t>(estimate) : 0;
    }
    m_rate = rate > 0 ? rate : kDefaultRate;
}

bool Adapter::DescriptionFile::FindPacketStart(const uint8_t* data, size_t length, size_t& start, uint32_t& packetSize)
{
    // The search needs room for four 204-byte packets past the offset.
    if (length < 188 || length <= 1019)
        return false;
    // The earliest offset wins, whichever size matches there; 188 is preferred only at the same
    // offset.
    for (size_t i = 0; i < length - 1019; ++i) {
        if (FourPacketsAt(data, i, 188)) {
            start = i;
            packetSize = 188;
            return true;
        }
        if (FourPacketsAt(data, i, 204)) {
            start = i;
            packetSize = 204;
            return true;
        }
    }
    return false;
}

uint32_t Adapter::DescriptionFile::EstimateRateFromPcr(const uint8_t* data, size_t length, uint32_t packetSize)
{
    return PcrRateEstimator::Estimate(data, length, packetSize);
}
