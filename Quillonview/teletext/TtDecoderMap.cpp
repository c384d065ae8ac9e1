/*
 * Routes the PES packets of teletext PIDs to one decoder per PID, made on first use. FilterPes
 * passes a packet to ProcessPes, which finds the payload, checks its data identifier and cuts it
 * into 46-byte units. Units whose address bytes and unit id pass reach the decoder; the others are
 * logged and skipped.
 */
#include "Quillonview/teletext/TtDecoderMap.h"

#include "Quillonview/foundation/TempString.h"
#include "Quillonview/teletext/TtHamming.h"
#include "Quillonview/tsanalysis/PesBuffer.h"
#include "Quillonview/tsanalysis/RawSection.h"

#include <cstring>

namespace Teletext {

ZQTeletext& TtDecoderMap::GetDecoder(std::int32_t pid)
{
    auto it = m_decoders.find(pid);
    if (it == m_decoders.end()) {
        std::unique_ptr<ZQTeletext> decoder = m_factory ? m_factory(pid) : std::make_unique<ZQTeletext>(pid);
        decoder->pid = pid;
        it = m_decoders.emplace(pid, std::move(decoder)).first;
    }
    // The reference survives the adding of other PIDs, because the map holds each decoder through
    // a pointer; erasing this PID or clearing the map ends it.
    return *it->second;
}

ZQTeletext* TtDecoderMap::FindDecoder(std::int32_t pid)
{
    auto it = m_decoders.find(pid);
    return it == m_decoders.end() ? nullptr : it->second.get();
}

void TtDecoderMap::DeleteTeletextDecoder(std::int32_t pid)
{
    m_decoders.erase(pid);
}

void TtDecoderMap::FilterPes(int pid, const PesBuffer& pes)
{
    ProcessPes(pid, pes.GetData(), pes.GetLength());
}

void TtDecoderMap::Interrupted(int pid)
{
    // Looks up without creating, so an interruption on an unknown PID leaves the map unchanged.
    if (ZQTeletext* decoder = FindDecoder(pid))
        decoder->Interrupt();
}

namespace {

bool HasNoOptionalHeader(std::uint8_t streamId)
{
    switch (streamId) {
        case 0xBC: case 0xBE: case 0xBF: case 0xF0: case 0xF1: case 0xF2: case 0xF8: case 0xFF:
            return true;
        default:
            return false;
    }
}

}  // namespace

void TtDecoderMap::ProcessPes(std::int32_t pid, const std::uint8_t* data, std::size_t length)
{
    ZQTeletext& decoder = GetDecoder(pid);
    if (data == nullptr || length < 4)
        return;
    std::size_t offset;
    if (HasNoOptionalHeader(data[3])) {
        offset = 6;
    } else {
        if (length < 9)
            return;
        offset = 9 + static_cast<std::size_t>(data[8]);
    }
    if (offset >= length)
        return;

    const std::uint8_t dataIdentifier = data[offset];
    if (!((dataIdentifier >= 0x10 && dataIdentifier <= 0x1F) || (dataIdentifier >= 0x99 && dataIdentifier <= 0x9B))) {
        decoder.Log(u"PES teletext: not EBU data, ignored");
        return;
    }
    // offset was below length, so the remainder cannot wrap: 1288 bytes with the identifier at 45
    // leave 1242, exactly 27 units.
    ++offset;

    // Data units of exactly 46 bytes; a shorter rest is not a unit.
    const std::size_t units = (length - offset) / 46;
    for (std::size_t u = 0; u < units; ++u) {
        const std::uint8_t* unit = data + offset + u * 46;
        const int lineOffset = unit[2] & 0x1F;
        const int line = lineOffset + ((unit[2] & 0x20) == 0 && lineOffset != 0 ? 313 : 0);
        std::uint8_t bytes[42];
        std::memcpy(bytes, unit + 4, 42);
        ReverseTeletextBits(bytes);
        const std::uint8_t a = DecodeHamming84(bytes[0]);
        const std::uint8_t b = DecodeHamming84(bytes[1]);
        if (a >= 240 || b >= 240) {
            decoder.Log(TempString(u"PES teletext: MRAG error at line %d", line).view());
            continue;
        }
        const std::uint8_t unitId = unit[0];
        if (unitId != 2 && unitId != 3) {
            decoder.Log(u"PES teletext: ignored, non EBU Teletext data");
            continue;
        }
        const int magazine = a & 7;
        // The lowest bit of the packet number comes from a: a = 9 and b = 2 give magazine 1,
        // packet 5.
        const int packet = (b & 0xF) * 2 + ((a >> 3) & 1);
        decoder.ReceivePacket(magazine, packet, bytes + 2);
    }
}

}  // namespace Teletext
