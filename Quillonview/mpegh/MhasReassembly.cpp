/*
 * Cuts a stream's pieces into MHAS packets and files them by label and type. The state between
 * calls lives in RawMhasEsInfo: the sync flag, the bytes of an unfinished header and the packet in
 * assembly, so the pieces of a stream must arrive in order with the same record. Each call first
 * finishes what the last one left, then alternates between searching for the sync packet and
 * reading header plus payload. Filing a packet can itself drop sync, which sends the loop back to
 * searching.
 */
#include "Quillonview/mpegh/MhasReassembly.h"

#include "Quillonview/mhas/mhaspacket.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Read as a header, the first two bytes give type 6 (110), label 0 (00) and length 1
// (00000000001); the third is the payload.
constexpr std::uint8_t kSyncPacket[3] = {0xC0, 0x01, 0xA5};

// ---- header ----------------------------------------------------------------------------------------

class HeaderBits {
public:
    HeaderBits(const std::uint8_t* data, int length) : m_data(data), m_bits(static_cast<std::uint64_t>(length) * 8) {}

    // Takes bits from the most significant end. The whole field is checked against the end
    // beforehand, so a failed read leaves the value and position unchanged.
    bool Read(std::uint32_t count, std::uint64_t& value)
    {
        if (m_position + count > m_bits) {
            return false;
        }
        value = 0;
        for (std::uint32_t i = 0; i < count; ++i, ++m_position) {
            value = (value << 1) | ((m_data[m_position / 8] >> (7 - m_position % 8)) & 1u);
        }
        return true;
    }
    // A field of all ones means that the next, wider field is added to it. With widths 3, 8, 8 the
    // bits 101 give 5, while 111 followed by 00000101 give 7 + 5 = 12. On false, value may already
    // hold a partial sum.
    bool Escaped(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint64_t& value)
    {
        std::uint64_t part = 0;
        if (!Read(a, value)) {
            return false;
        }
        if (value != (std::uint64_t{1} << a) - 1) {
            return true;
        }
        if (!Read(b, part)) {
            return false;
        }
        value += part;
        if (part != (std::uint64_t{1} << b) - 1) {
            return true;
        }
        if (!Read(c, part)) {
            return false;
        }
        value += part;
        return true;
    }
    std::uint64_t Position() const { return m_position; }

private:
    const std::uint8_t* m_data;
    std::uint64_t m_bits;
    std::uint64_t m_position = 0;
};

// ---- filing ----------------------------------------------------------------------------------------

bool EntryExists(const RawMhasEsInfo& info, std::uint64_t label, std::int32_t type)
{
    // Must build the key just as FilePacket does. The factor 1024 keeps labels apart because a
    // type read from a header is at most 7 + 255 + 255 = 517.
    return info.packets.count(label * 1024 + static_cast<std::uint64_t>(type)) != 0;
}

// Files the packet held in `bytes` (header and payload) under its label and type, when its kind is
// one that is kept; may drop sync.
void FilePacket(RawMhasEsInfo& info, const RawMhasEsInfo::PacketEntry& packet, const std::uint8_t* bytes,
                TsRefTime time, TableDecoder::Mp2TableDecoder& decoder)
{
    const std::uint64_t label = packet.label;
    const std::int32_t type = packet.type;
    const std::uint8_t* payload = bytes + packet.headerSize;
    bool keep = true;
    // Decides by type which labels are plausible. A refused packet is dropped, but just types 1
    // and 6 also give up sync, as a bad one suggests that the packet boundaries are wrong. Types
    // not listed are kept under any label.
    switch (type) {
    case 0: case 7: case 11: case 15: case 16:
        keep = label == 0;
        break;
    // Once a nonzero label has a type 1 entry, further ones are accepted without consulting the
    // decoder. Label 0 is checked against the templates each time.
    case 1:
        keep = (label != 0 && EntryExists(info, label, 1)) ||
               decoder.CheckMpegHPacket(1, TableDecoder::BitCursor(payload, static_cast<std::size_t>(packet.payloadLength)));
        if (!keep) {
            info.inSync = false;
        }
        break;
    // These depend on a type 1 packet already filed under the same label; until one arrives they
    // are dropped while sync is kept.
    case 2: case 3:
        keep = label != 0 && EntryExists(info, label, 1);
        break;
    case 6:
        keep = label == 0 && packet.payloadLength == 1 && payload[0] == 0xA5;
        if (!keep) {
            info.inSync = false;
        }
        break;
    case 12: case 13:
        keep = label >= 1 && label <= 16;
        break;
    case 17: case 22:
        keep = label != 0;
        break;
    case 20: case 21:
        keep = label > 2048;
        break;
    default:
        break;
    }
    if (!keep) {
        return;
    }
    const std::size_t size = static_cast<std::size_t>(packet.headerSize) + static_cast<std::size_t>(packet.payloadLength);
    const std::uint64_t key = label * 1024 + static_cast<std::uint64_t>(type);
    const std::int64_t now = info.m_wallClock();
    auto found = info.packets.find(key);
    // The first packet of a key has no predecessor, so no interval is added.
    if (found == info.packets.end()) {
        RawMhasEsInfo::PacketEntry entry;
        entry.label = label;
        entry.type = type;
        entry.payloadLength = packet.payloadLength;
        entry.headerSize = packet.headerSize;
        entry.bytes = std::make_shared<std::vector<std::uint8_t>>(bytes, bytes + size);
        entry.filled = static_cast<std::int32_t>(size);
        entry.lastWallTime = now;
        entry.receiveTime = time;
        info.packets.emplace(key, std::move(entry));
        return;
    }
    RawMhasEsInfo::PacketEntry& entry = found->second;
    entry.lastWallTime = now;
    // The interval has to be taken before receiveTime is overwritten in the next step.
    entry.intervals.Add(time - entry.receiveTime);
    entry.receiveTime = time;
    const bool same = entry.headerSize == packet.headerSize && entry.payloadLength == packet.payloadLength &&
                      entry.bytes && entry.bytes->size() == size && std::memcmp(entry.bytes->data(), bytes, size) == 0;
    // Changed content goes into a new vector instead of the old one, so whoever still shares the
    // old buffer keeps its bytes intact. Equal content keeps the existing buffer.
    if (!same) {
        entry.headerSize = packet.headerSize;
        entry.payloadLength = packet.payloadLength;
        entry.bytes = std::make_shared<std::vector<std::uint8_t>>(bytes, bytes + size);
        entry.filled = static_cast<std::int32_t>(size);
    }
}

// Used where the sync bytes were found by comparison, not through a header. It restores sync
// first; FilePacket then accepts the fixed bytes, since label, length and payload match its type 6
// rule.
void FileSyncPacket(RawMhasEsInfo& info, TsRefTime time, TableDecoder::Mp2TableDecoder& decoder)
{
    RawMhasEsInfo::PacketEntry sync;
    sync.label = 0;
    sync.type = 6;
    sync.payloadLength = 1;
    sync.headerSize = 2;
    info.inSync = true;
    FilePacket(info, sync, kSyncPacket, time, decoder);
}

// Starts the packet of `header` as the current one; false (and out of sync) when its length is
// beyond what is accepted.
bool StartPacket(RawMhasEsInfo& info, const MhasPacketHeader& header)
{
    // Checked before the buffer is allocated, so a corrupt length can't size it, and before both
    // values are narrowed to 32 bits.
    if (header.payloadLength > mmt::kMaxMhasPayloadLength || header.type > INT32_MAX) {
        info.inSync = false;
        return false;
    }
    info.current = RawMhasEsInfo::PacketEntry{};
    info.current.label = header.label;
    info.current.type = static_cast<std::int32_t>(header.type);
    info.current.payloadLength = static_cast<std::int32_t>(header.payloadLength);
    info.current.headerSize = header.headerSize;
    // Sized for the whole packet at once; the difference between this size and filled is what is
    // still missing.
    info.current.bytes = std::make_shared<std::vector<std::uint8_t>>(
        static_cast<std::size_t>(header.headerSize) + static_cast<std::size_t>(header.payloadLength));
    info.current.filled = 0;
    return true;
}

void FileCurrent(RawMhasEsInfo& info, TsRefTime time, TableDecoder::Mp2TableDecoder& decoder)
{
    // The copy shares the buffer and keeps it alive while current is reset. A null current.bytes
    // is the mark that no packet is in assembly.
    const RawMhasEsInfo::PacketEntry packet = info.current;
    info.current = RawMhasEsInfo::PacketEntry{};
    FilePacket(info, packet, packet.bytes->data(), time, decoder);
}

}  // namespace

bool ReadMhasHeader(const std::uint8_t*& data, int& length, MhasPacketHeader& header)
{
    if (length < 2) {
        return false;
    }
    // The position is counted from the packet's first byte. data and length are moved after all
    // three values were read, so a failure leaves them as they were and the caller can save the
    // bytes.
    HeaderBits bits(data, std::min(length, RawMhasEsInfo::kMaxHeaderSize));
    if (!bits.Escaped(3, 8, 8, header.type) || !bits.Escaped(2, 8, 32, header.label) ||
        !bits.Escaped(11, 24, 24, header.payloadLength)) {
        return false;
    }
    header.headerSize = static_cast<std::int32_t>((bits.Position() + 7) / 8);
    data += header.headerSize;
    length -= header.headerSize;
    return true;
}

void AssembleMhasPackets(RawMhasEsInfo& info, const std::uint8_t* data, int length, TsRefTime time,
                         TableDecoder::Mp2TableDecoder& decoder)
{
    // Set even for an empty piece, so stream time advances without any packet.
    info.lastTime = time;
    if (length <= 0 || data == nullptr) {
        return;
    }

    // ---- what the previous piece left ----
    if (info.pendingCount > 0) {
        // Pending bytes mean two things: in sync they are the start of a header, out of sync they
        // are the start of a possible sync packet.
        if (info.inSync) {
            const int appended = std::min(RawMhasEsInfo::kMaxHeaderSize - info.pendingCount, length);
            std::memcpy(info.pendingHeader + info.pendingCount, data, static_cast<std::size_t>(appended));
            const std::uint8_t* header = info.pendingHeader;
            int available = info.pendingCount + appended;
            MhasPacketHeader read;
            if (!ReadMhasHeader(header, available, read)) {
                info.pendingCount += appended;
                return;
            }
            // Counts the header bytes that came from this piece: 1 pending byte and a 3-byte
            // header give 2. Bytes copied beyond the header stay in the piece and are read again
            // as payload, because data moves by this count alone.
            const int fromPiece = read.headerSize - info.pendingCount;
            const bool started = StartPacket(info, read);
            if (started) {
                std::memcpy(info.current.bytes->data(), info.pendingHeader, static_cast<std::size_t>(read.headerSize));
                info.current.filled = read.headerSize;
            }
            data += fromPiece;
            length -= fromPiece;
            info.pendingCount = 0;
        } else {
            // Completes a sync packet split after its second or first byte. Otherwise the pending
            // start is forgotten and this piece is searched from its front.
            if ((info.pendingCount == 2 && data[0] == 0xA5) ||
                (info.pendingCount == 1 && length >= 2 && data[0] == 0x01 && data[1] == 0xA5)) {
                const int skip = 3 - info.pendingCount;
                FileSyncPacket(info, time, decoder);
                data += skip;
                length -= skip;
            }
            info.pendingCount = 0;
        }
    }

    // ---- the packet in assembly ----
    if (info.current.bytes) {
        // Is 0 for a packet without payload whose header was just completed, which is then filed
        // at once even if the piece is used up.
        const int missing = static_cast<int>(info.current.bytes->size()) - info.current.filled;
        if (length < missing) {
            std::memcpy(info.current.bytes->data() + info.current.filled, data, static_cast<std::size_t>(length));
            info.current.filled += length;
            return;
        }
        std::memcpy(info.current.bytes->data() + info.current.filled, data, static_cast<std::size_t>(missing));
        info.current.filled += missing;
        data += missing;
        length -= missing;
        FileCurrent(info, time, decoder);
    }

    // ---- the rest of the piece ----
    while (length > 0) {
        if (!info.inSync) {
            bool found = false;
            while (length > 0) {
                if (data[0] != 0xC0) {
                    ++data;
                    --length;
                    continue;
                }
                if (length < 3) {
                    // Storing the count is enough here, since the bytes it stands for are known to
                    // be 0xC0 and 0x01.
                    info.pendingCount = length == 1 ? 1 : (data[1] == 0x01 ? 2 : 0);
                    return;
                }
                if (data[1] == 0x01 && data[2] == 0xA5) {
                    found = true;
                    break;
                }
                // Moves one byte and not three, so that in C0 C0 01 A5 the match starting at the
                // second byte is found.
                ++data;
                --length;
            }
            if (!found) {
                return;
            }
            data += 3;
            length -= 3;
            FileSyncPacket(info, time, decoder);
            continue;
        }
        // ReadMhasHeader moves data past the header, but the stored packet includes it, so copying
        // begins from this pointer.
        const std::uint8_t* start = data;
        int left = length;
        MhasPacketHeader header;
        if (!ReadMhasHeader(data, left, header)) {
            std::memcpy(info.pendingHeader, start, static_cast<std::size_t>(length));
            info.pendingCount = length;
            return;
        }
        const std::uint64_t whole = static_cast<std::uint64_t>(header.headerSize) + header.payloadLength;
        if (!StartPacket(info, header)) {
            // A length beyond the limit: the header is skipped and sync is searched again.
            length = left;
            continue;
        }
        // With a 2-byte header, 100 payload bytes and 40 bytes left, filled becomes 40 and the
        // next piece has to supply 62.
        if (whole > static_cast<std::uint64_t>(length)) {
            std::memcpy(info.current.bytes->data(), start, static_cast<std::size_t>(length));
            info.current.filled = length;
            return;
        }
        std::memcpy(info.current.bytes->data(), start, static_cast<std::size_t>(whole));
        info.current.filled = static_cast<std::int32_t>(whole);
        data = start + whole;
        length -= static_cast<int>(whole);
        FileCurrent(info, time, decoder);
    }
}

void MhasAssembler::AssembleMhasPackets(EsInfo& info, const std::uint8_t* bytes, std::size_t length, TsRefTime arrival)
{
    // Records of another kind are ignored without an error.
    auto* raw = dynamic_cast<RawMhasEsInfo*>(&info);
    if (raw == nullptr) {
        return;
    }
    // Pieces are PES payloads; a piece beyond int range is handed over in parts.
    while (length > 0) {
        // All parts carry the same arrival time. The call needs the leading :: because this
        // member's name hides the free function.
        const int part = static_cast<int>(std::min<std::size_t>(length, INT_MAX));
        ::AssembleMhasPackets(*raw, bytes, part, arrival, m_decoder);
        bytes += part;
        length -= static_cast<std::size_t>(part);
    }
}
