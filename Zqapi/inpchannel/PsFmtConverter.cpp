#include "Zqapi/inpchannel/PsFmtConverter.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace Zqapi {

namespace {

constexpr std::uint32_t kPsTag = 0xFFFFFFFFu;

std::uint32_t PsLe32(const std::uint8_t* p) noexcept
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

PsFmtConverter::PsFmtConverter(IConverterOutput* output)
    : m_scratch(new std::uint8_t[kScratchSize]()), m_gseRecord(new std::uint8_t[16 + kMaxGsePacket]()),
      m_meter(10000000000LL, 250), m_output(output)
{
}

int PsFmtConverter::SetRxMode(std::uint32_t mode) noexcept
{
    m_mode = mode;
    m_searching = true;
    if (m_gse != nullptr) m_gse->Reset();
    return 0;
}

bool PsFmtConverter::HeaderValid(const std::uint8_t* h) noexcept
{
    if (h[0] != PS_SYNC) return false;
    const bool start = (h[10] & 0x80) != 0;
    switch (h[1]) {
    case 0:
    case 3: return true;
    case 1: return !start;
    case 2: return start && (h[11] == 187 || h[11] == 203);
    default: return false;
    }
}

bool PsFmtConverter::FindSync(const std::uint8_t* data, int n, int& offset) noexcept
{
    int i = 0;
    for (; i + PS_HEADER_SIZE <= n; ++i) {
        if (!HeaderValid(data + i)) continue;
        const int next = i + PS_HEADER_SIZE + 1 + data[i + 11];
        if (next + PS_HEADER_SIZE > n) {
            // The following header is not in the span yet: check this candidate next time.
            offset = i;
            return false;
        }
        if (HeaderValid(data + next)) {
            offset = i;
            return true;
        }
    }
    offset = i;
    return false;
}

int PsFmtConverter::Process(const std::uint8_t* data, int n) noexcept
{
    int consumed = 0;
    if (n < PS_MAX_PACKET) return 0;
    while (consumed + PS_MAX_PACKET <= n) {
        if (!m_searching) {
            consumed += ProcessPacket(data + consumed);
            if (!m_searching) continue;
        }
        int offset = 0;
        const bool found = FindSync(data + consumed, n - consumed, offset);
        consumed += offset;
        if (!found) break;
        m_searching = false;
    }
    return consumed;
}

int PsFmtConverter::ProcessPacket(const std::uint8_t* p) noexcept
{
    const int length = p[11] + 1;
    const int size = length + PS_HEADER_SIZE;
    const std::uint32_t fmt = m_mode & 0x1F;
    if (!HeaderValid(p)) {
        m_searching = true;
        return 0;
    }
    const bool error = (p[10] & 0x40) != 0;
    const bool start = (p[10] & 0x80) != 0;
    if (fmt != ZQAPI_RXMODE_STRAW) {
        m_syncErrorStatus = error;
        if (error) m_syncErrorLatched = true;
    }
    if (fmt == ZQAPI_RXMODE_GSE) {
        if (m_gse != nullptr) {
            if (start)
                m_gse->OnPayload(p + PS_HEADER_SIZE + 1, length - 1, true);
            else
                m_gse->OnPayload(p + PS_HEADER_SIZE, length, false);
        }
        return size;
    }
    bool dropped = false;
    if (fmt != ZQAPI_RXMODE_STRAW) {
        if (!error && p[1] == 2) {
            if (length != 188 && length != 204) {
                m_searching = true;
                return size;
            }
        } else {
            dropped = true;
        }
    }
    const ZqTimeOfDay t{PsLe32(p + 2), PsLe32(p + 6)};
    int out = 0;
    int filler = 0;
    switch (fmt) {
    case ZQAPI_RXMODE_ST188: out = 188; break;
    case ZQAPI_RXMODE_ST204:
    case ZQAPI_RXMODE_STTRP:
        out = length;
        filler = length == 188 ? 16 : 0;
        break;
    case ZQAPI_RXMODE_STMP2:
    case ZQAPI_RXMODE_STRAW: out = length; break;
    default: ++m_counter; return size;
    }
    m_meter.Update(t, fmt == ZQAPI_RXMODE_STRAW ? out : 188);
    if (dropped) {
        ++m_counter;
        return size;
    }
    const int prefix = (m_mode & ZQAPI_RXMODE_TIMESTAMP32) != 0 ? 4 : (m_mode & ZQAPI_RXMODE_TIMESTAMP64) != 0 ? 8 : 0;
    const int trailer = fmt == ZQAPI_RXMODE_STTRP ? 4 : 0;
    // The trailer is part of what is written, so it counts in the room needed as well.
    if (m_output->GetFreeSpace() < out + filler + prefix + trailer) {
        m_overflowStatus = true;
        m_overflowLatched = true;
        ++m_counter;
        return size;
    }
    if (prefix == 4) {
        const std::uint32_t ticks = static_cast<std::uint32_t>(ZqTicks54(t));
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(ticks), static_cast<std::uint8_t>(ticks >> 8),
                                   static_cast<std::uint8_t>(ticks >> 16), static_cast<std::uint8_t>(ticks >> 24)};
        m_output->Write(&t, kPsTag, b, 4);
    } else if (prefix == 8) {
        m_output->Write(&t, kPsTag, p + 2, 8);
    }
    m_output->Write(&t, kPsTag, p + PS_HEADER_SIZE, out);
    if (filler != 0) {
        static constexpr std::uint8_t kZeros[16] = {};
        m_output->Write(&t, kPsTag, kZeros, 16);
    }
    if (trailer != 0) {
        const std::uint8_t b[4] = {0x58, static_cast<std::uint8_t>(out), static_cast<std::uint8_t>(m_counter),
                                   static_cast<std::uint8_t>(m_counter >> 8)};
        m_output->Write(&t, kPsTag, b, 4);
    }
    ++m_counter;
    return size;
}

void PsFmtConverter::OnGsePacket(const std::uint8_t* packet, int length) noexcept
{
    // Header and packet go out as one record, and only whole: a record cut by a full FIFO would
    // leave the reader out of step.
    if (length <= 0 || length > kMaxGsePacket) return;
    if (m_output->GetFreeSpace() < 16 + length) {
        m_overflowStatus = m_overflowLatched = true;
        return;
    }
    const ZqTimeOfDay zero{};
    const std::uint32_t n = static_cast<std::uint32_t>(length);
    std::uint8_t* record = m_gseRecord.get();
    const std::uint8_t header[16] = {0x47, 0x53, 0x45, 0x50, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                     static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
    std::memcpy(record, header, 16);
    std::memcpy(record + 16, packet, static_cast<std::size_t>(length));
    m_output->Write(&zero, kPsTag, record, 16 + length);
}

int PsFmtConverter::GetFlags(int& status, int& latched) const noexcept
{
    status = (m_overflowStatus ? ZQAPI_RX_FLAG_OVERFLOW : 0) | (m_syncErrorStatus ? ZQAPI_RX_FLAG_UNIT_ERROR : 0);
    latched = (m_overflowLatched ? ZQAPI_RX_FLAG_OVERFLOW : 0) | (m_syncErrorLatched ? ZQAPI_RX_FLAG_UNIT_ERROR : 0);
    return 0;
}

int PsFmtConverter::GetTsRate(const ZqTimeOfDay& now, int& rate) const noexcept
{
    rate = static_cast<int>(std::min<double>(m_meter.GetRate(now), INT_MAX));
    return 0;
}

int PsFmtConverter::ClearFlags(int flags) noexcept
{
    if ((flags & ZQAPI_RX_FLAG_OVERFLOW) != 0) m_overflowStatus = m_overflowLatched = false;
    if ((flags & ZQAPI_RX_FLAG_UNIT_ERROR) != 0) m_syncErrorStatus = m_syncErrorLatched = false;
    return 0;
}

}  // namespace Zqapi
