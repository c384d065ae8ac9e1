#include "Quillonview/inputs/AdapterDescription.h"

#include "Quillonview/tsanalysis/Tp.h"

#include "Quillonview/inputs/SourceUrl.h"
#include "Zqapi/public/ZqTsRate.h"

#include <array>
#include <cmath>
#include <map>
#include <vector>

namespace {

// PCR is 33 bits of 90 kHz base times 300 plus a 9-bit extension: it wraps at this value.
constexpr uint64_t kPcrWrap = (uint64_t{1} << 33) * 300;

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
    const size_t got = head.empty() ? 0 : std::fread(head.data(), 1, head.size(), file);
    std::fseek(file, 0, SEEK_SET);
    ProbeBytes(head.data(), got, fileSize);
    return true;
}

void Adapter::DescriptionFile::ProbeBytes(const uint8_t* data, size_t length, uint64_t fileSize)
{
    m_fileSize = fileSize;
    bool found = false;
    size_t start = 0;
    uint32_t packetSize = 188;
    // The search needs room for four 204-byte packets past the offset.
    if (length >= 188 && length > 1019) {
        for (size_t i = 0; i < length - 1019 && !found; ++i) {
            if (FourPacketsAt(data, i, 188)) {
                found = true;
                start = i;
                packetSize = 188;
            } else if (FourPacketsAt(data, i, 204)) {
                found = true;
                start = i;
                packetSize = 204;
            }
        }
    }
    if (!found || start >= fileSize) {
        m_startOffset = 0;
        m_packetSize = 188;
        m_loopLength = m_endOffset = fileSize;
        m_rate = kDefaultRate;
        return;
    }
    m_startOffset = start;
    m_packetSize = packetSize;
    m_loopLength = packetSize * ((fileSize - start) / packetSize);
    m_endOffset = start + m_loopLength;
    uint32_t rate = EstimateRateFromPcr(data + start, length - start, packetSize);
    // Without PCRs the device library's estimator reads the PES time stamps of the same bytes.
    if (rate == 0) {
        const int64_t estimate = Zqapi::ZqEstimateTsRate(data + start, static_cast<int64_t>(length - start));
        rate = estimate > 0 && estimate <= INT32_MAX ? static_cast<uint32_t>(estimate) : 0;
    }
    m_rate = rate > 0 ? rate : kDefaultRate;
}

uint32_t Adapter::DescriptionFile::EstimateRateFromPcr(const uint8_t* data, size_t length, uint32_t packetSize)
{
    if (packetSize < 188)
        return 0;
    // (packet index, PCR) per PID, in ascending PID order; at most 10 per PID.
    std::map<uint32_t, std::vector<std::pair<uint64_t, uint64_t>>> pcrs;
    const size_t packets = length / packetSize;
    for (size_t index = 0; index < packets; ++index) {
        const Tp packet(data + index * packetSize);
        // The PCR needs the flags byte and six PCR bytes inside the adaptation field.
        if (!packet.HasValidSync() || packet.GetAfLength() < 7 || !packet.HasPcr())
            continue;
        auto& list = pcrs[packet.GetPid()];
        list.emplace_back(index, packet.GetPcr());
        if (list.size() > 9)
            break;
    }
    int64_t r = 0;
    bool first = true;
    for (const auto& [pid, list] : pcrs) {
        if (list.size() <= 2)
            continue;
        double sum = 0;
        size_t pairs = 0;
        for (size_t k = 1; k < list.size(); ++k) {
            const uint64_t indexDiff = list[k].first - list[k - 1].first;
            uint64_t pcrDiff = (list[k].second + kPcrWrap - list[k - 1].second) % kPcrWrap;
            if (pcrDiff == 0)
                pcrDiff = 1;
            sum += 1504.0 * static_cast<double>(indexDiff) * 27000000.0 / static_cast<double>(pcrDiff);
            ++pairs;
        }
        if (pairs <= 1 || sum <= 0)
            continue;
        const int64_t value = std::llround(sum / static_cast<double>(pairs));
        if (first || r == 0)
            r = value;
        else
            r = value / 2 + r / 2;
        first = false;
    }
    if (r <= 0 || r > INT32_MAX)
        return 0;
    return static_cast<uint32_t>(r);
}
