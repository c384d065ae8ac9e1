#include "Zqapi/swdemod/DemodDecoders.h"

#include "platform/modkit/ReedSolomon.h"

#include <algorithm>
#include <cstring>

namespace Zqapi {

// ---------------------------------------------------------------- plain

void DemodDecoder::Process(const std::uint8_t* data, std::int32_t length, SwDemodDataFn callback, void* user,
                           const ZqStreamSelPars& stream, const SwDemodTimeStamp& stamp)
{
    if (callback)
        callback(user, stream, data, length, stamp);
}

// ---------------------------------------------------------------- GSE

void GseExtractor::FromBbFrame(GseExtractorState& s, const std::uint8_t* frame, std::int32_t length, GseSink sink,
                               void* ctx)
{
    if (!frame || length <= 10)
        return;
    FromHeader(s, frame, frame + 10, length - 10, sink, ctx);
}

void GseExtractor::FromL3Frame(GseExtractorState& s, const std::uint8_t* frame, std::int32_t length, GseSink sink,
                               void* ctx)
{
    if (!frame || length <= 14 || frame[0] != 0xB8)
        return;
    FromHeader(s, frame + 4, frame + 14, length - 14, sink, ctx);
}

void GseExtractor::FromL3FrameWithPrefix(GseExtractorState& s, const std::uint8_t* frame, std::int32_t length,
                                         GseSink sink, void* ctx)
{
    if (!frame || length <= 22 || frame[8] != 0xB8)
        return;
    FromHeader(s, frame + 12, frame + 22, length - 22, sink, ctx);
}

void GseExtractor::FromPayload(GseExtractorState& s, const std::uint8_t* data, std::int32_t length, bool start,
                               GseSink sink, void* ctx)
{
    if (!data || length <= 0)
        return;
    if (start) {
        if (length <= 1)
            return;
        Reassemble(s, data + 1, length - 1, true, 0, sink, ctx);
    } else {
        Reassemble(s, data, length, false, 0, sink, ctx);
    }
}

void GseExtractor::FromHeader(GseExtractorState& s, const std::uint8_t* h, const std::uint8_t* field,
                              std::int32_t available, GseSink sink, void* ctx)
{
    const int tsgs = h[0] >> 6;
    std::uint32_t syncd;
    if (tsgs == 1)
        syncd = 0;
    else if (tsgs == 2)
        syncd = (std::uint32_t{h[7]} << 8) | h[8];
    else
        return;
    const std::uint32_t dfl = (std::uint32_t{h[4]} << 8) | h[5];
    // The data field must lie within the frame, SYNCD within the data field, and the realigned
    // bytes within the realignment buffer.
    if (static_cast<std::uint32_t>(available) < dfl / 8 || (syncd != 0xFFFF && dfl < syncd) ||
        dfl / 8 + 1 >= sizeof(s.m_Realign))
        return;
    if (dfl / 8 + 1 > static_cast<std::uint32_t>(available) && dfl % 8 != 0)
        return;  // the partial last byte is outside the frame
    // Realign the data field behind the bits carried from the previous one.
    std::uint32_t c = syncd == 0xFFFF ? 7 : syncd % 8;
    const std::uint8_t* data;
    std::int32_t bytes;
    if (c == 0 || (syncd == 0xFFFF && s.m_CarriedBits == 0)) {
        data = field;
        bytes = static_cast<std::int32_t>(dfl / 8);
        s.m_Carry = dfl % 8 ? field[dfl / 8] : 0;
        s.m_CarriedBits = static_cast<std::int32_t>(dfl % 8);
    } else {
        const std::int32_t oldCarried = s.m_CarriedBits;
        if (syncd == 0xFFFF) {
            c = static_cast<std::uint32_t>(8 - s.m_CarriedBits);
        } else {
            syncd = (syncd + 7) / 8 * 8;
            s.m_CarriedBits = static_cast<std::int32_t>(8 - c);
        }
        const std::int32_t outBytes = static_cast<std::int32_t>((dfl - c + 8) / 8);
        const std::int32_t fieldBytes = static_cast<std::int32_t>((dfl + 7) / 8);
        auto in = [&](std::int32_t i) -> std::uint32_t { return i < fieldBytes ? field[i] : 0; };
        s.m_Realign[0] = static_cast<std::uint8_t>((s.m_Carry & (0xFF << c)) | (in(0) >> (8 - c)));
        for (std::int32_t i = 1; i <= outBytes && i < static_cast<std::int32_t>(sizeof(s.m_Realign)); ++i)
            s.m_Realign[i] = static_cast<std::uint8_t>((in(i - 1) << c) | (in(i) >> (8 - c)));
        data = s.m_Realign;
        bytes = outBytes;
        s.m_Carry = s.m_Realign[std::min<std::int32_t>(outBytes, sizeof(s.m_Realign) - 1)];
        s.m_CarriedBits = static_cast<std::int32_t>((dfl + static_cast<std::uint32_t>(oldCarried)) % 8);
    }
    const bool hasStart = syncd != 0xFFFF;
    Reassemble(s, data, bytes, hasStart, hasStart ? static_cast<std::int32_t>(syncd / 8) : 0, sink, ctx);
}

void GseExtractor::Reassemble(GseExtractorState& s, const std::uint8_t* data, std::int32_t length, bool hasStart,
                              std::int32_t startOffset, GseSink sink, void* ctx)
{
    std::int32_t at = 0;
    bool first = true;
    while (at < length) {
        switch (s.m_State) {
        case 0:
            s.m_Packet.clear();
            if (hasStart && startOffset >= at && startOffset < length) {
                at = startOffset;
                s.m_State = 1;
                first = false;
                continue;
            }
            return;
        case 1:
            if (first && hasStart && at != startOffset) {
                first = false;
                s.m_State = 0;
                continue;
            }
            first = false;
            s.m_Packet.clear();
            s.m_State = 2;
            continue;
        case 2: {
            while (s.m_Packet.size() < 2 && at < length)
                s.m_Packet.push_back(data[at++]);
            if (s.m_Packet.size() < 2)
                return;
            const std::uint8_t b0 = s.m_Packet[0];
            const int start = b0 >> 7;
            const int end = (b0 >> 6) & 1;
            const int lt = (b0 >> 4) & 3;
            const std::int32_t gseLength = ((b0 & 0x0F) << 8) | s.m_Packet[1];
            if (!start && !end && lt == 0) {
                s.m_State = 3;
                continue;
            }
            std::int32_t minimum = start && end ? 4 : start ? 7 : 3;
            if (start)
                minimum += lt == 0 ? 6 : lt == 1 ? 3 : 0;
            if (gseLength < minimum - 2) {
                s.m_State = 0;
                continue;
            }
            s.m_Expected = gseLength;
            s.m_State = 4;
            continue;
        }
        case 3:
            s.m_State = 1;
            return;
        case 4: {
            const std::int32_t take = std::min(s.m_Expected, length - at);
            s.m_Packet.insert(s.m_Packet.end(), data + at, data + at + take);
            at += take;
            s.m_Expected -= take;
            if (s.m_Expected > 0)
                return;
            if (sink)
                sink(ctx, s.m_Packet);
            s.m_State = 1;
            continue;
        }
        default:
            s.m_State = 0;
            return;
        }
    }
}

void GseDecoderBase::Process(const std::uint8_t* data, std::int32_t length, SwDemodDataFn callback, void* user,
                             const ZqStreamSelPars& stream, const SwDemodTimeStamp& stamp)
{
    m_User = user;
    m_Callback = callback;
    m_Stream = stream;
    m_Stamp = stamp;
    Extract(data, length);
}

void GseDecoderBase::Deliver(void* decoder, const std::vector<std::uint8_t>& packet)
{
    auto* d = static_cast<GseDecoderBase*>(decoder);
    if (!d || !d->m_Callback)
        return;
    const SwDemodTimeStamp stamp = d->m_Stamp;
    d->m_Callback(d->m_User, d->m_Stream, packet.data(), static_cast<std::int32_t>(packet.size()), stamp);
}

// ---------------------------------------------------------------- DAB+

std::uint32_t CrcEngine::Compute(const std::uint8_t* data, std::size_t length) const noexcept
{
    std::uint32_t reg = m_Initial;
    const std::uint32_t top = 1u << (m_Width - 1);
    for (std::size_t i = 0; i < length; ++i) {
        reg ^= static_cast<std::uint32_t>(data[i]) << (m_Width - 8);
        for (int b = 0; b < 8; ++b)
            reg = ((reg & top) ? (reg << 1) ^ m_Polynomial : reg << 1) & m_Mask;
    }
    return reg ^ m_FinalXor;
}

SuperFrameAssembler::SuperFrameAssembler(std::int32_t s)
    : m_S(s), m_DataSize(110 * s), m_Buffer(static_cast<std::size_t>(120 * std::max(s, 0) + 7)),
      m_Rs(Modkit::ReedSolomon::Create(8, 245, 0x11D, 0, 1))
{
}

SuperFrameAssembler::~SuperFrameAssembler() = default;

bool SuperFrameAssembler::Add(const std::uint8_t* frame, std::int32_t n)
{
    if (m_S <= 0 || n <= 0 || n % 24 != 0 || 110 * (n / 24) != m_DataSize)
        return false;
    const std::int32_t total = 120 * m_S;
    if (m_Fill + n > total)
        return false;
    std::uint8_t* sf = m_Buffer.data() + 7;
    std::memcpy(sf + m_Fill, frame, static_cast<std::size_t>(n));
    m_Fill += n;
    if (m_Fill < total)
        return false;
    // Every codeword of the virtual interleaving: bytes i, i + s, ..., i + 119 s. Any uncorrectable
    // codeword fails the superframe, not only the last one: an earlier failure would otherwise pass
    // corrupted bytes on as a good superframe.
    bool failed = !m_Rs;
    std::uint8_t cw[120];
    for (std::int32_t i = 0; i < m_S && m_Rs; ++i) {
        for (int k = 0; k < 120; ++k)
            cw[k] = sf[i + k * m_S];
        const int corrected = m_Rs->Decode(cw, 120);
        if (corrected < 0) {
            failed = true;
            continue;
        }
        if (corrected > 0) {
            m_Corrected += static_cast<std::uint64_t>(corrected);
            for (int k = 0; k < 120; ++k)
                sf[i + k * m_S] = cw[k];
        }
    }
    const std::uint32_t fire = kDabFireCode.Compute(sf + 2, 9);
    const std::uint32_t stored = (std::uint32_t{sf[0]} << 8) | sf[1];
    if (fire != stored || (fire == 0 && failed)) {
        // Not aligned on a superframe yet: slide the window by one logical frame.
        std::memmove(sf, sf + n, static_cast<std::size_t>(total - n));
        m_Fill -= n;
        return false;
    }
    m_Fill = 0;
    if (failed) {
        ++m_Uncorrectable;
        return false;
    }
    ++m_Good;
    return true;
}

void WriteDabPlusAdtsHeader(std::uint8_t h[7], std::uint8_t sfHeader, std::int32_t auLength)
{
    const bool dac48 = (sfHeader & 0x40) != 0;
    const bool sbr = (sfHeader & 0x20) != 0;
    const bool stereo = (sfHeader & 0x10) != 0;
    const bool ps = (sfHeader & 0x08) != 0;
    // The header follows the superframe's rate, SBR, channel mode and parametric stereo rather than
    // a fixed 48 kHz stereo: a fixed header makes a 32 kHz or SBR stream play at the wrong speed.
    // The AAC core runs at half the output rate with SBR; with parametric stereo the core is mono.
    int sfi;
    if (dac48)
        sfi = sbr ? 6 : 3;  // 24 or 48 kHz
    else
        sfi = sbr ? 8 : 5;  // 16 or 32 kHz
    const int channels = (stereo && !ps) ? 2 : 1;
    const std::int32_t f = auLength + 7;
    h[0] = 0xFF;
    h[1] = 0xF1;
    h[2] = static_cast<std::uint8_t>((1 << 6) | (sfi << 2) | ((channels >> 2) & 1));
    h[3] = static_cast<std::uint8_t>(((channels & 3) << 6) | ((f >> 11) & 3));
    h[4] = static_cast<std::uint8_t>((f >> 3) & 0xFF);
    h[5] = static_cast<std::uint8_t>(((f << 5) | 0x1F) & 0xFF);
    h[6] = 0xFC;
}

void AacDecoder::Process(const std::uint8_t* data, std::int32_t length, SwDemodDataFn callback, void* user,
                         const ZqStreamSelPars& stream, const SwDemodTimeStamp& stamp)
{
    if (!m_Assembler.Add(data, length))
        return;
    std::uint8_t* sf = m_Assembler.Superframe();
    const std::int32_t size = m_Assembler.DataSize();
    const std::uint8_t header = sf[2];
    // The top bit is reserved; the next one is the DAC rate (48 kHz when set). The two top bits are
    // not taken as one selector: a set reserved bit would then choose six units at 11 for a 32 kHz
    // superframe and every unit would fail its CRC.
    const bool dac48 = (header & 0x40) != 0;
    const bool sbr = (header & 0x20) != 0;
    int count;
    std::int32_t first;
    if (!dac48 && sbr) {
        count = 2;
        first = 5;
    } else if (!dac48) {
        count = 4;
        first = 8;
    } else if (sbr) {
        count = 3;
        first = 6;
    } else {
        count = 6;
        first = 11;
    }
    std::int32_t starts[7];
    starts[0] = first;
    for (int j = 1; j < count; ++j) {
        const std::uint8_t* p = sf + 3 + ((j - 1) / 2) * 3;
        starts[j] = (j - 1) % 2 == 0 ? (p[0] << 4) | (p[1] >> 4) : ((p[1] & 0x0F) << 8) | p[2];
    }
    starts[count] = size;
    for (int j = 0; j < count; ++j) {
        const std::int32_t len = starts[j + 1] - starts[j];
        // Offsets come from the stream: a unit must lie inside the superframe's data.
        if (len < 3 || len >= size || starts[j] < 0 || starts[j + 1] > size)
            break;
        std::uint8_t* au = sf + starts[j];
        const std::uint32_t crc = kDabAuCrc.Compute(au, static_cast<std::size_t>(len - 2));
        if (crc != ((std::uint32_t{au[len - 2]} << 8) | au[len - 1])) {
            ++m_BadAus;
            continue;
        }
        // The header goes into the 7 bytes before the unit (already used or spare).
        WriteDabPlusAdtsHeader(au - 7, header, len - 2);
        if (callback)
            callback(user, stream, au - 7, len + 5, stamp);
    }
}

void SuperFrameDecoder::Process(const std::uint8_t* data, std::int32_t length, SwDemodDataFn callback, void* user,
                                const ZqStreamSelPars& stream, const SwDemodTimeStamp& stamp)
{
    if (m_Assembler.Add(data, length) && callback)
        callback(user, stream, m_Assembler.Superframe(), m_Assembler.DataSize(), stamp);
}

}  // namespace Zqapi
