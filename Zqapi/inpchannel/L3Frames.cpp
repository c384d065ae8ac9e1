#include "Zqapi/inpchannel/L3Frames.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace Zqapi {

// ---- CRC-8 and the PLS byte ----------------------------------------------------------------------

namespace {

constexpr std::array<std::uint8_t, 256> MakeL3Crc8Table()
{
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        auto c = static_cast<std::uint8_t>(i);
        for (int b = 0; b < 8; ++b) c = static_cast<std::uint8_t>((c & 0x80) != 0 ? (c << 1) ^ 0xD5 : c << 1);
        t[static_cast<std::size_t>(i)] = c;
    }
    return t;
}
constexpr std::array<std::uint8_t, 256> kL3Crc8 = MakeL3Crc8Table();

// Code-rate codes.
constexpr std::int32_t kR12 = 0, kR23 = 1, kR34 = 2, kR45 = 3, kR56 = 4, kR14 = 7, kR13 = 8, kR25 = 9, kR35 = 10,
                       kR89 = 11, kR910 = 12;

struct L3S2Modcod {
    std::int32_t m_Constellation, m_Rate, m_KNormal, m_KShort;
};
// DVB-S2 MODCODs 1 to 28 (EN 302 307-1); K = Kbch / 8 of normal and short frames (-1: none).
constexpr L3S2Modcod kL3S2[28] = {
    {32, kR14, 2001, 384},  {32, kR13, 2676, 654},  {32, kR25, 3216, 789},  {32, kR12, 4026, 879},
    {32, kR35, 4836, 1194}, {32, kR23, 5380, 1329}, {32, kR34, 6051, 1464}, {32, kR45, 6456, 1554},
    {32, kR56, 6730, 1644}, {32, kR89, 7184, 1779}, {32, kR910, 7274, -1},  {33, kR35, 4836, 1194},
    {33, kR23, 5380, 1329}, {33, kR34, 6051, 1464}, {33, kR56, 6730, 1644}, {33, kR89, 7184, 1779},
    {33, kR910, 7274, -1},  {34, kR23, 5380, 1329}, {34, kR34, 6051, 1464}, {34, kR45, 6456, 1554},
    {34, kR56, 6730, 1644}, {34, kR89, 7184, 1779}, {34, kR910, 7274, -1},  {35, kR34, 6051, 1464},
    {35, kR45, 6456, 1554}, {35, kR56, 6730, 1644}, {35, kR89, 7184, 1779}, {35, kR910, 7274, -1},
};

struct L3S2xCode {
    std::uint8_t m_Key;
    std::int32_t m_Constellation, m_Rate, m_K;
};
// DVB-S2X PLS codes (EN 302 307-2); keys from 216 are short frames.
constexpr L3S2xCode kL3S2x[] = {
    {132, 32, 20, 2316}, {134, 32, 22, 3621}, {136, 32, 25, 4431}, {138, 60, 26, 4476}, {140, 60, 27, 4656},
    {142, 33, 29, 5151}, {144, 33, 32, 5601}, {146, 33, 34, 5826}, {148, 61, 0, 4026},  {150, 61, 24, 4296},
    {152, 61, 26, 4476}, {154, 34, 27, 4656}, {156, 34, 10, 4836}, {158, 61, 10, 4836}, {160, 34, 28, 5016},
    {162, 34, 29, 5151}, {164, 61, 1, 5376},  {166, 34, 32, 5601}, {168, 34, 34, 5826}, {170, 34, 36, 6276},
    {172, 34, 37, 6906}, {174, 62, 1, 5380},  {178, 35, 33, 5736}, {180, 35, 35, 5916}, {182, 35, 36, 6276},
    {184, 64, 33, 5736}, {186, 63, 35, 5916}, {190, 63, 36, 6276}, {194, 63, 3, 6456},  {198, 63, 4, 6730},
    {200, 65, 2, 6051},  {202, 65, 36, 6276}, {204, 67, 30, 5196}, {206, 67, 1, 5376},  {208, 67, 31, 5556},
    {210, 66, 33, 5736}, {212, 67, 35, 5916}, {214, 66, 2, 6051},  {216, 32, 18, 474},  {218, 32, 19, 519},
    {220, 32, 21, 609},  {222, 32, 23, 924},  {224, 32, 24, 1059}, {226, 32, 33, 1419}, {228, 33, 23, 924},
    {230, 33, 24, 1059}, {232, 33, 27, 1149}, {234, 33, 33, 1419}, {236, 34, 23, 924},  {238, 34, 24, 1059},
    {240, 34, 27, 1149}, {242, 34, 10, 1194}, {244, 34, 33, 1419}, {246, 35, 1, 1329},  {248, 35, 33, 1419},
};

}  // namespace

std::uint8_t Dvbs2Crc8(const std::uint8_t* data, int length) noexcept
{
    std::uint8_t crc = 0;
    for (int i = 0; i < length; ++i) crc = kL3Crc8[static_cast<std::uint8_t>(crc ^ data[i])];
    return crc;
}

PlsInfo DecodePls(std::uint8_t plsByte) noexcept
{
    const auto code = static_cast<std::uint8_t>((plsByte >> 1) | ((plsByte & 1) << 7));
    const int pilots = code & 1;
    const int key = code & 0xFE;
    PlsInfo info;
    if (key < 128) {
        const int modcod = key >> 2;
        const bool isShort = (key & 2) != 0;
        if (modcod < 1 || modcod > 28) return info;
        const L3S2Modcod& m = kL3S2[modcod - 1];
        const int k = isShort ? m.m_KShort : m.m_KNormal;
        if (k < 0) return info;
        return {m.m_Constellation, m.m_Rate, pilots, isShort ? 8 : 0, k};
    }
    for (const auto& c : kL3S2x)
        if (c.m_Key == key) return {c.m_Constellation, c.m_Rate, pilots, key >= 216 ? 8 : 0, c.m_K};
    return info;
}

int PlsBitsPerSymbol(std::int32_t constellation) noexcept
{
    switch (constellation) {
    case 32: return 2;
    case 33:
    case 60: return 3;
    case 34:
    case 61: return 4;
    case 35:
    case 62: return 5;
    case 63:
    case 64: return 6;
    case 65: return 7;
    case 66:
    case 67: return 8;
    default: return -1;
    }
}

// ---- The frame assembler -------------------------------------------------------------------------

L3FrameAssembler::L3FrameAssembler()
    : m_partial(new std::uint8_t[kPartialBytes]()), m_data(new std::uint8_t[kDataBytes]())
{
}

void L3FrameAssembler::SetHeaderOffset(int offset, bool fullFrame) noexcept
{
    m_offset = offset;
    m_fullFrame = fullFrame;
}

void L3FrameAssembler::Reset() noexcept
{
    m_partialCount = m_read = m_write = m_lastLength = m_padding = 0;
}

void L3FrameAssembler::GetWriteArea(std::uint8_t*& area, int& free) noexcept
{
    if (m_read == m_write) m_read = m_write = 0;
    area = m_data.get() + m_write;
    free = kDataBytes - m_write;
}

void L3FrameAssembler::Commit(int n) noexcept { m_write = std::min(kDataBytes, m_write + std::max(0, n)); }

void L3FrameAssembler::Advance(int n) noexcept
{
    m_read += n;
    if (m_read >= m_write) m_read = m_write = 0;
}

bool L3FrameAssembler::HeaderValid(const std::uint8_t* p) const noexcept
{
    const std::uint8_t* s = p + m_offset;
    if (s[0] != 0xB8) return false;
    // A transport-stream null packet is no frame.
    if (s[1] == 0x1F && s[2] == 0xFF && s[3] == 0x10 &&
        std::all_of(s + 4, s + 13, [](std::uint8_t b) { return b == 0; }))
        return false;
    const std::uint8_t* bb = s + 4;
    const std::uint32_t dfl = (std::uint32_t{bb[4]} << 8) | bb[5];
    if (dfl > kMaxDfl) return false;
    const std::uint8_t crc = Dvbs2Crc8(bb, 9);
    return bb[9] == crc || bb[9] == (crc ^ 1);
}

const std::uint8_t* L3FrameAssembler::Gather(int n) noexcept
{
    if (n > kPartialBytes) return nullptr;
    if (m_partialCount > 0) {
        if (m_partialCount < n) {
            const int take = std::min(n - m_partialCount, m_write - m_read);
            std::memcpy(m_partial.get() + m_partialCount, m_data.get() + m_read, static_cast<std::size_t>(take));
            m_partialCount += take;
            Advance(take);
        }
        return m_partialCount >= n ? m_partial.get() : nullptr;
    }
    if (m_write - m_read >= n) return m_data.get() + m_read;
    // The start of a frame whose rest has not come: kept aside, the buffer starts over.
    const int rest = m_write - m_read;
    std::memcpy(m_partial.get(), m_data.get() + m_read, static_cast<std::size_t>(rest));
    m_partialCount = rest;
    m_read = m_write = 0;
    return nullptr;
}

ZQAPI_RESULT L3FrameAssembler::GetFrame(const std::uint8_t*& frame, int& length) noexcept
{
    frame = nullptr;
    length = 0;
    m_lastLength = 0;
    const std::uint8_t* p = Gather(m_offset + 14);
    if (p == nullptr) return ZQAPI_OK;
    if (!HeaderValid(p)) return ZQAPI_E_OUT_OF_SYNC;
    const std::uint8_t* bb = p + m_offset + 4;
    const int dataBytes = static_cast<int>(((std::uint32_t{bb[4]} << 8) | bb[5]) + 7) / 8;
    m_padding = 0;
    int total = m_offset + 14 + dataBytes;
    if (m_fullFrame && dataBytes > 0) {
        const PlsInfo pls = DecodePls(p[m_offset + 1]);
        if (pls.m_K > 0 && dataBytes + 10 < pls.m_K) {
            m_padding = pls.m_K - dataBytes - 10;
            total = m_offset + 4 + pls.m_K;
        }
    }
    p = Gather(total);
    if (p == nullptr) return ZQAPI_OK;
    frame = p;
    length = total;
    m_lastLength = total;
    return ZQAPI_OK;
}

void L3FrameAssembler::Release() noexcept
{
    if (m_partialCount > 0)
        m_partialCount = 0;
    else
        Advance(m_lastLength);
    m_lastLength = 0;
}

bool L3FrameAssembler::Resync() noexcept
{
    m_lastLength = 0;
    const int need = m_offset + 14;
    if (m_write - m_read >= need) {
        if (m_partialCount > 0) {
            // Candidates that begin in the kept bytes, checked with the buffer's bytes behind them.
            const int n = m_partialCount;
            if (n + need <= kPartialBytes) {
                std::memcpy(m_partial.get() + n, m_data.get() + m_read, static_cast<std::size_t>(need));
                for (int i = 0; i < n; ++i) {
                    if (HeaderValid(m_partial.get() + i)) {
                        std::memmove(m_partial.get(), m_partial.get() + i, static_cast<std::size_t>(n - i));
                        m_partialCount = n - i;
                        return true;
                    }
                }
            }
            m_partialCount = 0;
        }
        while (m_write - m_read >= need) {
            if (HeaderValid(m_data.get() + m_read)) return true;
            ++m_read;
        }
    }
    // Too little to decide: what is left waits in the partial buffer.
    const int rest = std::min(m_write - m_read, kPartialBytes - m_partialCount);
    std::memcpy(m_partial.get() + m_partialCount, m_data.get() + m_read, static_cast<std::size_t>(rest));
    m_partialCount += rest;
    m_read = m_write = 0;
    return false;
}

// ---- Transport packets out of the frames ------------------------------------------------------------

L3TsExtractor::L3TsExtractor(IL3PacketSink* sink) : m_sink(sink)
{
    m_null[0] = 0x47;
    m_null[1] = 0x1F;
    m_null[2] = 0xFF;
    m_null[3] = 0x10;
}

void L3TsExtractor::Deliver(const std::uint8_t* packet, int upl, bool npd, int& count) noexcept
{
    // The deleted-null-packet count (the user packet's last byte) re-inserts that many null
    // packets before the packet.
    if (npd)
        for (int i = 0; i < packet[upl - 1]; ++i) {
            m_sink->OnPacket(m_null);
            ++count;
            ++m_nulls;
        }
    m_sink->OnPacket(packet);
    ++count;
}

int L3TsExtractor::Frame(const std::uint8_t* frame, int length, int offset, bool resynced) noexcept
{
    const int fieldAt = offset + 14;
    m_nulls = 0;
    if (length < fieldAt) return 0;
    const std::uint8_t* bb = frame + offset + 4;
    const int tsgs = bb[0] >> 6;
    const bool single = (bb[0] & 0x20) != 0;
    const bool issyi = (bb[0] & 0x08) != 0;
    const bool npd = (bb[0] & 0x04) != 0;
    const int isi = single ? 0 : bb[1];
    const bool dummy = std::all_of(bb, bb + 10, [](std::uint8_t b) { return b == 0; });
    if (tsgs != 3 || dummy || (!single && isi != std::max(m_isi, 0))) return 0;
    const std::uint8_t sync = bb[6];
    const int syncd = (bb[7] << 8) | bb[8];
    const int upl = ((bb[2] << 8) | bb[3]) / 8;
    const int dataBytes = std::min<int>(length - fieldAt, static_cast<int>((((bb[4] << 8) | bb[5]) + 7) / 8));
    const std::uint8_t* field = frame + fieldAt;
    int count = 0;
    // The user packet: 188 bytes, the 1 to 2 ISSY bytes when MATYPE says so, the DNP byte with NPD.
    const int expected = 188 + (issyi ? 2 : 0) + (npd ? 1 : 0);
    const bool uplOk = upl == expected || (issyi && upl == expected + 1);
    if (syncd == 0xFFFF || !uplOk || resynced) m_held = 0;
    if (syncd == 0xFFFF || !uplOk) return 0;
    const int first = syncd / 8;
    // The packet cut by the previous frame's end.
    if (m_held > 0) {
        if (first + m_held == upl && first < dataBytes) {
            std::memcpy(m_partial + m_held, field, static_cast<std::size_t>(first));
            if (field[first] == Dvbs2Crc8(m_partial + 1, upl - 1)) {
                m_partial[0] = sync;
                Deliver(m_partial, upl, npd, count);
            }
        }
        m_held = 0;
    }
    // The packets that start in this frame; a packet's CRC-8 sits in the next one's sync byte.
    for (int at = first; at < dataBytes; at += upl) {
        const int remaining = dataBytes - at;
        if (upl >= remaining) {
            std::memcpy(m_partial, field + at, static_cast<std::size_t>(std::min(remaining, upl)));
            m_held = std::min(remaining, upl);
            break;
        }
        if (field[at + upl] != Dvbs2Crc8(field + at + 1, upl - 1)) continue;  // skipped silently
        std::memcpy(m_partial, field + at, static_cast<std::size_t>(upl));
        m_partial[0] = sync;
        Deliver(m_partial, upl, npd, count);
    }
    return count;
}

// ---- Dummy frames and the symbol rate ----------------------------------------------------------------

double L3DummyFrames::Rate() const noexcept
{
    if (m_count == 0) return kDefaultRate;
    double sum = 0.0;
    for (int i = 0; i < m_count; ++i) sum += m_history[i];
    return sum / m_count;
}

L3DummyFrames::Gap L3DummyFrames::Frame(std::uint32_t ticks, std::uint8_t counter, std::uint8_t pls,
                                        bool outOfSync) noexcept
{
    Gap gap;
    const std::uint32_t previousTicks = m_lastTicks;
    const std::uint8_t previousCounter = m_lastCounter;
    gap.m_FirstTime = previousTicks;
    gap.m_FirstCounter = static_cast<std::uint8_t>(previousCounter + 1);
    const double delta = static_cast<std::int32_t>(ticks - previousTicks) / 54000000.0;
    m_lastTicks = ticks;
    m_lastCounter = counter;
    if (delta < 0 || outOfSync) {
        m_count = 0;
        m_index = 0;
        gap.m_FirstTime = previousTicks;  // no dummies: the step is 0
        return gap;
    }
    // The symbols of this frame: a dummy frame's 3330, else by its modulation and size.
    double symbols = 3330.0;
    if (pls > 7) {
        const PlsInfo info = DecodePls(pls);
        const int bits = PlsBitsPerSymbol(info.m_Constellation);
        int slots = -1;
        if (info.m_FrameSize == 0) {
            static constexpr int kNormal[] = {360, 240, 180, 144, 120, 103, 90};
            if (bits >= 2 && bits <= 8) slots = kNormal[bits - 2];
        } else if (info.m_FrameSize == 8) {
            static constexpr int kShort[] = {90, 60, 45, 36};
            if (bits >= 2 && bits <= 5) slots = kShort[bits - 2];
        }
        if (slots < 0) return gap;  // no estimate for this frame
        symbols = 90.0 * slots + 90.0 + (info.m_Pilots == 1 ? ((slots - 1) / 16) * 36.0 : 0.0);
    }
    const double rate = Rate();
    const double dummy = 3330.0 / rate;
    const int m = static_cast<std::uint8_t>(counter - previousCounter - 1);
    const double whole = std::floor(((delta - symbols / rate) / dummy - m + 128.0) / 256.0);
    // A gap of years (a clock that jumped) is still a number: the count is taken in 64 bits.
    const double dummies = std::clamp(whole, -1.0, 1.0e9) * 256.0 + m;
    if (delta > 0 && dummies * 3330.0 + symbols > 0) {
        m_history[m_index] = std::min((dummies * 3330.0 + symbols) / delta, 100000000.0);
        m_index = (m_index + 1) % kHistory;
        m_count = std::min(m_count + 1, kHistory);
    }
    gap.m_Step = static_cast<std::uint32_t>(static_cast<std::int64_t>(dummy * 54000000.0));
    gap.m_FirstTime = previousTicks + gap.m_Step;
    gap.m_Count = dummies <= 0 ? 0 : static_cast<int>(std::min<double>(dummies, kMaxDummies));
    return gap;
}

void L3DummyFrames::Record(const Gap& gap, int i, std::uint8_t* record) noexcept
{
    const std::uint32_t t = gap.m_FirstTime + static_cast<std::uint32_t>(i) * gap.m_Step;
    std::memcpy(record, &t, 4);
    std::memset(record + 4, 0, 14);
    record[4] = 0xB8;
    record[7] = static_cast<std::uint8_t>(gap.m_FirstCounter + i);
}

}  // namespace Zqapi
