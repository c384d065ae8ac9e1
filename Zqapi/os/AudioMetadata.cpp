// ST 2020 packets of the driver's ancillary words and the RDD 6 frames they carry.

#include "Zqapi/os/AudioMetadata.h"

#include <algorithm>

namespace Zqapi {

namespace {

// The first 10-bit word sits in the lowest bits. The whole driver word is compared, so its top two
// bits must be zero as well.
constexpr std::uint32_t kAdfWord = 0x3FFFFC00;  // 0x000, 0x3FF, 0x3FF in one driver word

// Programs of the Dolby E program configurations 0 to 23.
constexpr std::uint8_t kPrograms[24] = {2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 8, 1, 2, 3, 3, 4, 5, 6, 1, 2, 3, 4, 1, 1};

// Needs at least one byte before end when the result is used as a pointer into the range. A miss
// is not null, so callers test the bytes or the remaining length again.
const std::uint8_t* FindPair(const std::uint8_t* from, const std::uint8_t* end, std::uint8_t a, std::uint8_t b)
{
    for (const std::uint8_t* p = from; p + 1 < end; ++p)
        if (p[0] == a && p[1] == b)
            return p;
    return end - 1;  // none: the last byte
}

void ParseDeProgram(MetadataBitReader& r, ZqAudioMetadataDeProgram& d)
{
    d.m_ProgramConfig = r.Read(6);
    d.m_Code4 = r.Read(4);
    d.m_Value12 = r.Read(12);
    for (std::uint8_t& b : d.m_Bytes)
        b = std::uint8_t(r.Read(8));
    // A configuration of 24 to 63, or the -1 of a payload that is too short, gives no programs and
    // stays clear of the table.
    const std::int32_t programs = d.m_ProgramConfig >= 0 && d.m_ProgramConfig <= 23 ? kPrograms[d.m_ProgramConfig] : 0;
    // Each program takes ten bits, of which the last two are skipped: configuration 0 has 2
    // programs, so 20 bits follow the 86 read above.
    for (std::int32_t i = 0; i < programs; ++i) {
        d.m_ProgramValues.push_back(std::uint8_t(r.Read(8)));
        r.Read(2);
    }
    d.m_Present = true;
}

// The fields take 125 bits in all, which is why the caller asks for 16 payload bytes (128 bits)
// first.
void ParseDd(MetadataBitReader& r, ZqAudioMetadataDd& d)
{
    d.m_Value5a = r.Read(5);
    d.m_Value5b = r.Read(5);
    d.m_Bsmod = r.Read(3);
    d.m_Acmod = r.Read(3);
    d.m_Cmixlev = r.Read(2);
    d.m_Surmixlev = r.Read(2);
    d.m_Dsurmod = r.Read(2);
    d.m_Lfeon = r.Flag();
    d.m_Dialnorm = r.Read(5);
    d.m_Langcode = r.Flag();
    // Read whether or not the flag before it is set: the layout is fixed, and skipping a field
    // would shift all later ones.
    d.m_Langcod = r.Read(8);
    d.m_Audprodie = r.Flag();
    d.m_Mixlevel = r.Read(5);
    d.m_Roomtyp = r.Read(2);
    d.m_CopyBit = r.Flag();
    d.m_Origbs = r.Flag();
    d.m_Xbsi1e = r.Flag();
    d.m_Dmixmod = r.Read(2);
    d.m_Ltrtcmixlev = r.Read(3);
    d.m_Ltrtsurmixlev = r.Read(3);
    d.m_Lorocmixlev = r.Read(3);
    d.m_Lorosurmixlev = r.Read(3);
    d.m_Xbsi2e = r.Flag();
    d.m_Dsurexmod = r.Read(2);
    d.m_Dheadphonmod = r.Read(2);
    d.m_Adconvtyp = r.Flag();
    // Nine bits that are not kept; the flags start right after them.
    r.Read(9);
    for (bool& f : d.m_Flags)
        f = r.Flag();
    d.m_Compre = r.Flag();
    d.m_Compr = r.Read(8);
    d.m_Dynrnge = r.Flag();
    for (std::int32_t& v : d.m_Dynrng)
        v = r.Read(8);
    d.m_Present = true;
}

// Takes exactly 64 bits. The length is not checked beforehand: in a payload under 8 bytes the
// numbers past its end become -1 and the flags false, and the record still counts as present.
void ParseDdShort(MetadataBitReader& r, ZqAudioMetadataDdShort& d)
{
    d.m_Value5a = r.Read(5);
    d.m_Value5b = r.Read(5);
    d.m_Bsmod = r.Read(3);
    d.m_Acmod = r.Read(3);
    d.m_Lfeon = r.Flag();
    d.m_Dialnorm = r.Read(5);
    d.m_Compre = r.Flag();
    d.m_Compr = r.Read(8);
    d.m_Dynrnge = r.Flag();
    for (std::int32_t& v : d.m_Dynrng)
        v = r.Read(8);
    d.m_Present = true;
}

}  // namespace

std::int32_t MetadataBitReader::Read(int n) noexcept
{
    // Whole bytes after the current one plus what is left of it: with two more bytes and 3 unread
    // bits this is 19.
    const std::int64_t left = m_Byte < m_End ? (m_End - m_Byte - 1) * 8 + m_BitsLeft : 0;
    if (n > left) {
        // A field past the end: it and every later one read as all ones.
        m_Byte = m_End;
        return -1;
    }
    std::int32_t v = 0;
    for (int i = 0; i < n; ++i) {
        // Appends the highest unread bit: Read(6) on a fresh byte 0xB4 (10110100) gives 101101, or
        // 45, and leaves 2 bits for the next field.
        v = (v << 1) | ((*m_Byte >> (m_BitsLeft - 1)) & 1);
        if (--m_BitsLeft == 0) {
            ++m_Byte;
            m_BitsLeft = 8;
        }
    }
    return v;
}

void CollectAudioMetadataPackets(const std::uint8_t* buffer, std::int32_t count, std::int32_t bufferBytes,
                                 std::array<std::vector<std::uint8_t>, 9>& lists)
{
    // The driver's count never reaches past the buffer it filled.
    const std::int32_t limit = std::clamp(count, 0, std::max(bufferBytes, 0));
    // Holds three flag words, DID, SDID, data count, up to 255 data words and the checksum: 262
    // bytes, rounded up to 264 because words arrive in threes.
    std::uint8_t packet[264];
    std::int32_t collected = -1;  // -1: outside a packet
    // A word that begins below the limit is read whole: a count of 10 still takes the bytes 8 to
    // 11 if the buffer holds them.
    for (std::int32_t offset = 0; offset < limit && offset + 4 <= bufferBytes; offset += 4) {
        const std::uint32_t w = std::uint32_t(buffer[offset]) | std::uint32_t(buffer[offset + 1]) << 8 |
                                std::uint32_t(buffer[offset + 2]) << 16 | std::uint32_t(buffer[offset + 3]) << 24;
        if (w == kAdfWord)
            collected = 0;  // restarts a packet too
        else if (collected < 0)
            continue;
        // The cast keeps the low eight bits of each 10-bit word and drops the two above them.
        for (int k = 0; k < 3; ++k)
            packet[collected++] = std::uint8_t(w >> (10 * k));
        // The count in packet[5] is valid only from six bytes on. A count of 10 needs 17 bytes, so
        // the packet completes at 18.
        if (collected < 6 || collected < packet[5] + 7)
            continue;
        const std::int32_t sdid = packet[4], dc = packet[5];
        collected = -1;
        if (sdid < 1 || sdid > 9 || dc == 0)
            continue;  // a packet without user data gives nothing: less its first byte it would be -1 bytes long
        // Packets with the same SDID are joined in order, so a frame may span several of them.
        std::vector<std::uint8_t>& list = lists[std::size_t(sdid - 1)];
        // Data that open with 0x00 or with 0xCF, the first sync byte of a frame, are kept whole;
        // otherwise the first byte is left out, so a count of 10 adds 9 bytes.
        if (packet[6] == 0x00 || packet[6] == 0xCF)
            list.insert(list.end(), packet + 6, packet + 6 + dc);
        else
            list.insert(list.end(), packet + 7, packet + 6 + dc);
    }
}

ZQAPI_RESULT ParseMetadataFrame(const std::uint8_t*& position, const std::uint8_t* end, ZqAudioMetadata& record)
{
    const std::uint8_t* const frame = position;
    if (end - frame < 9 || !((frame[0] == 0xCF && frame[1] == 0xFC) || (frame[0] == 0x3F && frame[1] == 0xF3)))
        return ZQAPI_E_OUT_OF_SYNC;
    // Such a frame is accepted unparsed and position stays on its sync bytes, so the caller's next
    // search starts there.
    if ((frame[2] & 0xF0) != 0)
        return ZQAPI_OK;
    // Segments follow the nine leading bytes, each as id, length, payload and checksum; an id of 0
    // ends the frame. Position moves only at that end.
    const std::uint8_t* p = frame + 9;
    for (;;) {
        if (p >= end)
            return ZQAPI_E_OUT_OF_SYNC;
        const std::uint8_t id = p[0];
        if (id == 0) {
            position = p + 1;
            return ZQAPI_OK;
        }
        if (p + 1 >= end)
            return ZQAPI_E_OUT_OF_SYNC;
        const std::int32_t length = p[1] == 0 ? 256 : p[1];
        const std::uint8_t* const payload = p + 2;
        // The extra byte is the checksum, which the sum below reads too.
        if (end - payload < length + 1)
            return ZQAPI_E_OUT_OF_SYNC;
        // Length, payload and checksum must add up to 0 modulo 256, the id not counted: 0x02,
        // 0x10, 0x20 and 0xCE make 256. A segment that fails is skipped by its length and the
        // frame goes on.
        std::uint32_t sum = p[1];
        for (std::int32_t i = 0; i <= length; ++i)
            sum += payload[i];
        if ((sum & 0xFF) == 0) {
            // Ending the reader at the payload keeps a short segment from taking bits of its
            // checksum or of the next segment.
            MetadataBitReader r(payload, payload + length);
            switch (id) {
            case 1: ParseDeProgram(r, record.m_DeProgram); break;
            case 2:
                record.m_DeShort.m_ProgramConfig = r.Read(6);
                record.m_DeShort.m_Code4 = r.Read(4);
                record.m_DeShort.m_Value12 = r.Read(12);
                record.m_DeShort.m_Present = true;
                break;
            case 3:
                if (length >= 16)
                    ParseDd(r, record.m_Dd);
                break;
            case 4:
            case 6: ParseDdShort(r, record.m_DdShort); break;
            default: break;
            }
        }
        p = payload + length + 1;
        if (p >= end)
            return ZQAPI_E_OUT_OF_SYNC;
    }
}

ZQAPI_RESULT ParseAudioMetadata(const std::array<std::vector<std::uint8_t>, 9>& lists, std::vector<ZqAudioMetadata>& out)
{
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const std::vector<std::uint8_t>& list = lists[i];
        // FindPair would step before the start of an empty list.
        if (list.empty())
            continue;
        const std::int32_t sdid = std::int32_t(i) + 1;
        ZqAudioMetadata record;
        // SDID 2 gives channel 0, SDID 3 channel 2 and SDID 9 channel 14.
        record.m_FirstChannel = sdid == 1 ? -1 : 2 * sdid - 4;
        const std::uint8_t* const end = list.data() + list.size();
        const std::uint8_t* p = FindPair(list.data(), end, 0xCF, 0xFC);
        if (ZqFailed(ParseMetadataFrame(p, end, record)))
            continue;
        // Both frames fill the same record. If the first ended the list, FindPair returns the last
        // byte and the nine-byte minimum rejects it.
        p = FindPair(p, end, 0x3F, 0xF3);
        if (ZqFailed(ParseMetadataFrame(p, end, record)))
            continue;
        const std::uint8_t* closing = FindPair(p, end, 0x0A, 0x0A);
        // Tested again because FindPair also returns a position when it finds no pair; without the
        // closing bytes the record is dropped.
        if (closing + 1 < end && closing[0] == 0x0A && closing[1] == 0x0A)
            out.push_back(std::move(record));
    }
    return ZQAPI_OK;
}

}  // namespace Zqapi
