#include "Quillonview/inputs/AdapterFile.h"

#include "Quillonview/inputs/SourceUrl.h"
#include "platform/os/Utf8.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {
constexpr int32_t kOpenEmptyOrUnusable = 4096;
}

AdapterFile::AdapterFile(TickSource ticks) : Adapter(kFile), m_ticks(std::move(ticks)) {}

AdapterFile::~AdapterFile()
{
    Close();
}

int32_t AdapterFile::Open(std::u16string_view sourceUrl)
{
    if (IsOpen())
        Close();
    std::u16string path;
    if (!SourceUrl::GetFilePath(sourceUrl, path))
        return kOpenEmptyOrUnusable;
    if (path.empty()) {
        m_noFile = true;
    } else {
        m_file = std::fopen(Platform::Utf16ToUtf8(path).c_str(), "rb");
        if (m_file == nullptr || !m_description.Probe(m_file, path)) {
            Close();
            return kOpenEmptyOrUnusable;
        }
    }
    m_defaultRate = m_description.m_rate > 0 ? m_description.m_rate : DescriptionFile::kDefaultRate;
    m_currentRate = m_defaultRate;
    m_bytesRead = 0;
    m_offset = m_description.m_startOffset;
    m_allowed = 0;
    m_seamsTaken = 0;
    m_pacingTick = m_ticks();
    return 0;
}

void AdapterFile::Close()
{
    if (m_file != nullptr)
        std::fclose(m_file);
    m_file = nullptr;
    m_noFile = false;
    m_description.m_path.clear();
    m_description.ClearFacts();
    m_selectedRate = -1;
}

uint32_t AdapterFile::EffectiveRate() const
{
    // The probed rate counts 188-byte packets; files of 204-byte packets are read faster.
    return static_cast<uint32_t>(
        std::llround(static_cast<double>(m_currentRate) * m_description.m_packetSize / 188.0));
}

bool AdapterFile::GetAvailable(uint32_t& bytes)
{
    if (!IsOpen())
        return false;
    if (m_noFile) {
        bytes = 0;
        return true;
    }
    const uint64_t now = m_ticks();
    const uint64_t delta = now >= m_pacingTick ? now - m_pacingTick : 0;
    const uint64_t increment = (delta * EffectiveRate() + 999) / 8000;
    m_allowed += increment;
    if (delta != 0 && increment != 0)
        m_pacingTick = now;
    const uint64_t available = m_allowed > m_bytesRead ? m_allowed - m_bytesRead : 0;
    bytes = static_cast<uint32_t>(std::min<uint64_t>(available, 2147483647u));
    return true;
}

bool AdapterFile::GetLockState(int32_t& lock, int32_t& second)
{
    lock = m_noFile ? 0 : 1;
    second = 0;
    return true;
}

bool AdapterFile::GetRate(uint32_t& bitsPerSecond)
{
    bitsPerSecond = m_noFile ? 0 : EffectiveRate();
    return true;
}

bool AdapterFile::Read(uint8_t* destination, uint32_t count)
{
    if (m_file == nullptr)
        return false;
    const int fd = ::fileno(m_file);
    uint32_t done = 0;
    while (done < count) {
        if (m_offset >= m_description.m_endOffset || m_offset < m_description.m_startOffset) {
            // The file plays in a loop from its first packet.
            m_offset = m_description.m_startOffset;
        }
        const uint64_t left = m_description.m_endOffset - m_offset;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(count - done, left));
        if (want == 0)
            return false;
        const ssize_t got = ::pread(fd, destination + done, want, static_cast<off_t>(m_offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<uint32_t>(got);
        m_offset += static_cast<uint64_t>(got);
        m_bytesRead += static_cast<uint64_t>(got);
    }
    return true;
}

bool AdapterFile::SetFileParams(int32_t rate, bool& changed)
{
    changed = rate != m_selectedRate;
    m_selectedRate = rate;
    m_currentRate = rate < 1 ? m_defaultRate : static_cast<uint32_t>(rate);
    return true;
}

bool AdapterFile::Start()
{
    if (!IsOpen())
        return false;
    m_bytesRead = 0;
    m_allowed = 0;
    m_pacingTick = m_ticks();
    m_offset = m_description.m_startOffset;
    m_seamsTaken = 0;
    return true;
}

bool AdapterFile::TakeLoopSeam(uint64_t& bytesSince)
{
    // Every pass is the whole loop long: the k-th seam lies after k loops' bytes, and it was
    // passed once a byte after it was read.
    const uint64_t loop = m_description.m_endOffset - m_description.m_startOffset;
    if (loop == 0)
        return false;
    const uint64_t seam = (m_seamsTaken + 1) * loop;
    if (seam >= m_bytesRead)
        return false;
    bytesSince = m_bytesRead - seam;
    ++m_seamsTaken;
    return true;
}

double AdapterFile::GetPosition() const
{
    const uint64_t loop = m_description.m_loopLength;
    if (loop == 0)
        return 0.0;
    const double position =
        static_cast<double>(m_description.m_startOffset + m_bytesRead % loop) / static_cast<double>(loop);
    // A junk prefix (start offset) would otherwise carry the value past the end of the bar.
    return std::min(position, 1.0);
}
