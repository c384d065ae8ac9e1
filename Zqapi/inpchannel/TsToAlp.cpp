#include "Zqapi/inpchannel/TsToAlp.h"

#include <cstring>

namespace Zqapi {

TsToAlp::TsToAlp(IConverterOutput* output) : m_buffer(new std::uint8_t[kBufferSize]), m_output(output) {}

bool TsToAlp::PacketLength(const std::uint8_t* p, int rest, bool ainca, int& length, int& plp, bool& carrier) noexcept
{
    carrier = false;
    if (rest < 1) return false;
    const int type = p[0] >> 5;
    if (type == 7) {
        // Transport packets: NUMTS in bits 4-1 (0 meaning 16), an additional header byte with bit 0.
        int numts = (p[0] >> 1) & 0x0F;
        if (numts == 0) numts = 16;
        const int flag = p[0] & 1;
        if (flag != 0 && rest < 2) return false;
        const bool deletion = flag != 0 && (p[1] & 0x80) != 0;
        length = 1 + flag + (deletion && numts > 1 ? 184 * numts + 3 : 187 * numts);
        return true;
    }
    if (rest < 2) return false;
    int x = ((p[0] & 0x07) << 8) | p[1];
    if (type == 4 && !ainca) x += 5;
    if (type == 6) x += 2;
    const bool payloadConfig = (p[0] & 0x10) != 0;
    const bool modeBit = (p[0] & 0x08) != 0;
    if (!payloadConfig && !modeBit) {
        length = x + 2;
        return true;
    }
    if (rest < 3) return false;
    const int a = p[2];
    if (payloadConfig && modeBit) {
        // Concatenation: length MSB bits 7-4, count bits 3-1, sub-stream flag bit 0.
        const int count = (a >> 1) & 0x07;
        length = x + (a >> 4) * 2048 + 3 + (12 * count + 16) / 8 + (a & 1);
        return true;
    }
    // A single packet with an additional header, or a segment: sub-stream flag bit 1, extension bit 0.
    const int s = (a >> 1) & 1;
    length = x + 3 + s + (payloadConfig ? 0 : (a >> 3) * 2048);
    if ((a & 1) != 0) {
        const int typeAt = 3 + s;
        const int lengthAt = 4 + s;
        if (lengthAt >= rest) return false;
        length += 3 + p[lengthAt];
        const int dataAt = 5 + s;
        if (p[typeAt] == 0xF1 && dataAt < rest) plp = p[dataAt] >> 2;
    }
    carrier = p[0] == 0x08 && p[1] == 0x00 && p[2] == 0x05 && (p[3] == 0xF0 || p[3] == 0xF1);
    return true;
}

void TsToAlp::Split(bool ainca) noexcept
{
    int q = 0;
    int rest = m_collected;
    while (rest > 0) {
        int n = 0;
        bool carrier = false;
        if (!PacketLength(m_buffer.get() + q, rest, ainca, n, m_plp, carrier)) break;
        if (!carrier && n <= rest) {
            m_output->Write(&m_time, static_cast<std::uint32_t>(m_plp), m_buffer.get() + q, n);
            m_plp = -1;
        }
        q += n;
        rest -= n;
    }
    m_collected = 0;
}

void TsToAlp::OnTsPacket(const std::uint8_t* p, const ZqTimeOfDay& time, bool ainca) noexcept
{
    const int pid = ((p[1] & 0x1F) << 8) | p[2];
    if (p[0] != 0x47 || pid != ALP_CARRIER_PID || (p[1] & 0x80) != 0) return;
    const bool start = (p[1] & 0x40) != 0;
    const int d = start ? 4 + p[3] : 3;
    if (d > 188) {
        Idle();
        return;
    }
    if (start) {
        if (m_state == 0) {
            m_state = 1;
            m_time = time;
        } else {
            const int tail = p[3];
            if (m_collected + tail > kBufferSize) {
                Idle();
                return;
            }
            std::memcpy(m_buffer.get() + m_collected, p + 4, static_cast<std::size_t>(tail));
            m_collected += tail;
            Split(ainca);
            m_state = 1;
            m_time = time;
        }
    }
    if (m_state == 1) {
        const int count = 188 - d;
        if (m_collected + count <= kBufferSize) {
            std::memcpy(m_buffer.get() + m_collected, p + d, static_cast<std::size_t>(count));
            m_collected += count;
        } else {
            Idle();
        }
    }
}

}  // namespace Zqapi
