#include "Zqapi/inpchannel/TrpFmtConverter.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace Zqapi {

// ---- BitrateMeas ------------------------------------------------------------------------------

BitrateMeas::BitrateMeas(std::int64_t windowNs, std::int32_t thresholdBytes)
    : m_driftWindowNs(windowNs / 10), m_windowNs(windowNs), m_threshold(thresholdBytes)
{
    // Every closed sample lasts at least the minimum interval, and one is dropped whenever the
    // window is overfull, so the queue never holds more than window / interval + 1 samples.
    const std::int64_t capacity = std::clamp<std::int64_t>(windowNs / kMinSampleNs + 2, 2, std::int64_t{1} << 20);
    m_samples.resize(static_cast<std::size_t>(capacity));
}

void BitrateMeas::Push(const Sample& s) noexcept
{
    if (m_count == m_samples.size()) PopOldest();
    m_samples[(m_head + m_count) % m_samples.size()] = s;
    ++m_count;
    m_totalNs += s.m_DurationNs;
    m_totalBytes += s.m_Bytes;
}

void BitrateMeas::PopOldest() noexcept
{
    if (m_count == 0) return;
    const Sample& s = m_samples[m_head];
    m_totalNs -= s.m_DurationNs;
    m_totalBytes -= s.m_Bytes;
    m_head = (m_head + 1) % m_samples.size();
    --m_count;
}

void BitrateMeas::Restart(const ZqTimeOfDay& t, int bytes) noexcept
{
    m_head = 0;
    m_count = 0;
    m_totalNs = 0;
    m_totalBytes = 0;
    m_deviation = 0.0;
    m_rate = 0.0;
    m_restartPending = false;
    m_last = t;
    m_pendingBytes = bytes;
}

void BitrateMeas::Update(const ZqTimeOfDay& t, int bytes) noexcept
{
    if (m_restartPending) {
        Restart(t, bytes);
        return;
    }
    const std::int64_t delta = ZqTimeOfDay::DiffNanoseconds(t, m_last);
    if (delta < 0 || delta > kMaxGapNs) {
        Restart(t, bytes);
        return;
    }
    if (delta < kMinSampleNs) {
        m_pendingBytes += bytes;
        return;
    }
    const std::int64_t b = m_pendingBytes;
    m_pendingBytes = bytes;
    m_last = t;
    if (m_totalNs > m_windowNs) PopOldest();
    Push({delta, b});
    if (m_totalNs > 0) m_rate = static_cast<double>(m_totalBytes) * 8e9 / static_cast<double>(m_totalNs);
    if (m_totalNs >= m_driftWindowNs) {
        m_deviation = m_deviation - m_deviation / 1e6 +
                      (static_cast<double>(b) - static_cast<double>(delta) * m_rate / 8e9);
        if (m_deviation < -m_threshold || m_deviation > m_threshold) {
            m_head = 0;
            m_count = 0;
            m_totalNs = 0;
            m_totalBytes = 0;
            Push({delta, b});
            m_deviation = 0.0;
            m_rate = static_cast<double>(b) * 8e9 / static_cast<double>(delta);
        }
    }
}

double BitrateMeas::GetRate(const ZqTimeOfDay& now) const noexcept
{
    if (m_restartPending) return 0.0;
    const std::int64_t since = ZqTimeOfDay::DiffNanoseconds(now, m_last);
    if (since < 0 || since > kMaxGapNs) return 0.0;
    return m_rate;
}

// ---- TrpFmtConverter ---------------------------------------------------------------------------

TrpFmtConverter::TrpFmtConverter(IConverterOutput* output)
    : m_bounce(new std::uint8_t[4 * TRP_UNIT_SIZE]()), m_meter(10000000000LL, 250), m_output(output)
{
}

int TrpFmtConverter::SetRxMode(std::uint32_t mode) noexcept
{
    m_mode = mode;
    m_searching = false;
    return 0;
}

bool TrpFmtConverter::SizeValid(std::uint8_t size) const noexcept
{
    const std::uint32_t fmt = m_mode & 0x1F;
    if (fmt == ZQAPI_RXMODE_STRAW || fmt == ZQAPI_RXMODE_STTRP) return size <= 204;
    return size == 188 || size == 204;
}

// A trailer at p whose two successors 216 and 432 bytes on are trailers of the next units.
bool TrpFmtConverter::Aligned(const std::uint8_t* p) const noexcept
{
    if ((p[0] & 0xF0) != 0x50 || p[1] > 204) return false;
    std::uint16_t seq = static_cast<std::uint16_t>(p[2] | (p[3] << 8));
    for (int k = 1; k <= 2; ++k) {
        const std::uint8_t* q = p + k * TRP_UNIT_SIZE;
        const std::uint16_t next = static_cast<std::uint16_t>(q[2] | (q[3] << 8));
        if ((q[0] & 0xF0) != 0x50 || !SizeValid(q[1]) || next != static_cast<std::uint16_t>(seq + 1)) return false;
        seq = next;
    }
    return true;
}

void TrpFmtConverter::Convert(const std::uint8_t* data, int count, int& consumed) noexcept
{
    int n = 0;
    if (count < TRP_UNIT_SIZE) {
        consumed = 0;
        return;
    }
    while (n + TRP_UNIT_SIZE <= count) {
        if (!m_searching) ProcessUnit(data + n);
        if (!m_searching) {
            n += TRP_UNIT_SIZE;
            continue;
        }
        const int remaining = count - n;
        if (remaining < 3 * TRP_UNIT_SIZE) {
            consumed = count;
            return;
        }
        bool found = false;
        for (int i = 0; 3 * TRP_UNIT_SIZE + i <= remaining; ++i) {
            if (!Aligned(data + n + i)) continue;
            n = i > TRP_UNIT_MARKER ? n + i - TRP_UNIT_MARKER : n + i + 4;
            m_searching = false;
            found = true;
            break;
        }
        if (!found) {
            consumed = count;
            return;
        }
    }
    consumed = n;
}

void TrpFmtConverter::ProcessUnit(const std::uint8_t* unit) noexcept
{
    const std::uint8_t marker = unit[TRP_UNIT_MARKER];
    const std::uint8_t size = unit[TRP_UNIT_MARKER + 1];
    if ((marker & 0xF0) != 0x50) {
        m_searching = true;
        return;
    }
    const std::uint32_t fmt = m_mode & 0x1F;
    bool dropped = false;
    if (fmt != ZQAPI_RXMODE_STRAW) {
        const bool invalid = (marker & 0x08) == 0;
        m_unitErrorStatus = invalid;
        if (invalid) {
            m_unitErrorLatched = true;
            if (fmt != ZQAPI_RXMODE_STTRP) dropped = true;
        }
    }
    if (!SizeValid(size)) {
        m_searching = true;
        return;
    }
    if (fmt != ZQAPI_RXMODE_ST188 && fmt != ZQAPI_RXMODE_ST204 && fmt != ZQAPI_RXMODE_STMP2 &&
        fmt != ZQAPI_RXMODE_STRAW && fmt != ZQAPI_RXMODE_STTRP)
        return;

    ZqTimeOfDay time;
    std::memcpy(&time.m_Seconds, unit, 4);
    std::memcpy(&time.m_Nanoseconds, unit + 4, 4);
    m_meter.Update(time, fmt == ZQAPI_RXMODE_STRAW ? size : 188);
    if (dropped) return;

    int length = 0;
    int filler = 0;
    switch (fmt) {
    case ZQAPI_RXMODE_ST188: length = 188; break;
    case ZQAPI_RXMODE_ST204:
        length = size;
        if (size == 188) filler = 16;
        break;
    case ZQAPI_RXMODE_STTRP: length = 208; break;
    default: length = size; break;
    }
    const std::uint8_t* source = unit + TRP_UNIT_PAYLOAD;
    int prefix = 0;
    if ((m_mode & ZQAPI_RXMODE_TIMESTAMP32) != 0) {
        prefix = 4;
    } else if ((m_mode & ZQAPI_RXMODE_TIMESTAMP64) != 0) {
        length += 8;
        source = unit;
    }
    if (m_output == nullptr || m_output->GetFreeSpace() < prefix + length + filler) {
        m_overflowStatus = true;
        m_overflowLatched = true;
        return;
    }
    if (prefix != 0) {
        const auto ts = static_cast<std::uint32_t>(ZqTicks54(time));
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(ts), static_cast<std::uint8_t>(ts >> 8),
                                       static_cast<std::uint8_t>(ts >> 16), static_cast<std::uint8_t>(ts >> 24)};
        m_output->Write(&time, 0xFFFFFFFFu, bytes, 4);
    }
    m_output->Write(&time, 0xFFFFFFFFu, source, length);
    if (filler != 0) {
        static constexpr std::uint8_t kZeros[16] = {};
        m_output->Write(&time, 0xFFFFFFFFu, kZeros, filler);
    }
}

int TrpFmtConverter::GetFlags(int& status, int& latched) const noexcept
{
    status = (m_overflowStatus ? ZQAPI_RX_FLAG_OVERFLOW : 0) | (m_unitErrorStatus ? ZQAPI_RX_FLAG_UNIT_ERROR : 0);
    latched = (m_overflowLatched ? ZQAPI_RX_FLAG_OVERFLOW : 0) | (m_unitErrorLatched ? ZQAPI_RX_FLAG_UNIT_ERROR : 0);
    return 0;
}

int TrpFmtConverter::GetTsRate(const ZqTimeOfDay& now, int& rate) const noexcept
{
    rate = static_cast<int>(std::min<double>(m_meter.GetRate(now), INT_MAX));
    return 0;
}

int TrpFmtConverter::ClearFlags(int flags) noexcept
{
    if ((flags & ZQAPI_RX_FLAG_OVERFLOW) != 0) m_overflowStatus = m_overflowLatched = false;
    if ((flags & ZQAPI_RX_FLAG_UNIT_ERROR) != 0) m_unitErrorStatus = m_unitErrorLatched = false;
    return 0;
}

}  // namespace Zqapi
