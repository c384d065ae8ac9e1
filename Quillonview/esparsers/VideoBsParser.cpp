/*
 * Runs a codec's ParseFrame over one buffer and gives it the start-code search it needs. The
 * current unit is held in m_unitStart, m_unitEnd and m_code, which point into the caller's buffer
 * and are reset by Parse. The prefix searches move to a unit without looking for its end, so that
 * a parser can skip that scan; the start-code searches also find the end. The factories at the end
 * choose the parser for a stream kind.
 */
#include "Quillonview/esparsers/VideoBsParser.h"

#include "Quillonview/esparsers/AvcParser.h"
#include "Quillonview/esparsers/AvsParser.h"
#include "Quillonview/esparsers/HevcParser.h"
#include "Quillonview/esparsers/J2kParser.h"
#include "Quillonview/esparsers/MpvParser.h"
#include "Quillonview/esparsers/Vc1Parser.h"

#include <cstring>


namespace Ves {

// ---- Parse ------------------------------------------------------------------------------------

std::int32_t VideoBsParser::Parse(const std::uint8_t* data, std::int32_t length, VideoEsInfo* out)
{
    if (data == nullptr) {
        return EsResult::kInvalidBuffer;
    }
    if (length <= 0) {
        return EsResult::kInvalidSize;
    }
    // The old pointers refer to the buffer of the previous call, so they are dropped before the
    // search starts on the new one.
    m_unitStart = nullptr;
    m_unitEnd = nullptr;
    m_code = 0;
    m_data = data;
    m_length = length;
    m_info.FreeExtraData();
    const std::int32_t result = ParseFrame();
    // On failure the caller's record is not written, though m_info may already hold some new
    // fields.
    if (result != 0) {
        return result;
    }
    m_info.kind = m_kind;
    if (out != nullptr) {
        *out = m_info;
    }
    return 0;
}

// The base version asks for the full length, whatever the data holds.
std::size_t VideoBsParser::ReadExtent(const std::uint8_t*, std::size_t length)
{
    return length;
}

// ---- Start codes ------------------------------------------------------------------------------

const std::uint8_t* VideoBsParser::ScanPrefix(const std::uint8_t* from) const
{
    // A prefix at i needs i <= length - 4, so that the byte after it exists.
    const std::uint8_t* last = m_data + m_length - 4;
    const std::uint8_t* p = from + 2;  // where the 01 of a prefix at `from` would be
    while (p <= last + 2) {
        // The count ends the search at last + 2, the final place for a 01 that still has a code
        // byte after it. Starting at from + 2 keeps p[-2] inside the range. In 00 00 00 01 B3 the
        // hit is at offset 3 and the prefix returned is at 1.
        const void* hit = std::memchr(p, 0x01, static_cast<std::size_t>(last + 3 - p));
        if (hit == nullptr) {
            return nullptr;
        }
        p = static_cast<const std::uint8_t*>(hit);
        if (p[-1] == 0 && p[-2] == 0) {
            return p - 2;
        }
        // This 01 ends no prefix, so the search resumes just after it.
        ++p;
    }
    return nullptr;
}

std::int32_t VideoBsParser::FindFirstStartCode()
{
    const std::int32_t result = FindFirstPrefix();
    if (result == 0) {
        FindUnitEnd();
    }
    return result;
}

std::int32_t VideoBsParser::FindFirstPrefix()
{
    if (m_data == nullptr || m_length < 4) {
        return EsResult::kInvalidBuffer;
    }
    // No code byte equals -1, so after a failed search m_code matches nothing.
    m_code = -1;
    m_unitStart = nullptr;
    m_unitEnd = nullptr;
    const std::uint8_t* prefix = ScanPrefix(m_data);
    if (prefix == nullptr) {
        return EsResult::kNotFound;
    }
    m_unitStart = prefix;
    m_code = prefix[3];
    return 0;
}

std::int32_t VideoBsParser::FindNextStartCode()
{
    if (m_unitStart == nullptr) {
        return FindFirstStartCode();
    }
    // When no further prefix exists, the current unit stays as it was.
    const std::int32_t result = FindNextPrefix();
    if (result == 0) {
        FindUnitEnd();
    }
    return result;
}

std::int32_t VideoBsParser::FindNextPrefix()
{
    if (m_data == nullptr || m_length < 4) {
        return EsResult::kInvalidBuffer;
    }
    // With no current unit this starts at the first one, and in that case the unit's end is found
    // as well.
    if (m_unitStart == nullptr) {
        return FindFirstStartCode();
    }
    // Skips the three prefix bytes and the code byte.
    const std::uint8_t* from = m_unitStart + 4;
    if (from > m_data + m_length - 4) {
        return EsResult::kNotFound;
    }
    // The end of the current unit is the next prefix already found, unless it is the buffer end.
    const std::uint8_t* prefix =
        (m_unitEnd != nullptr && m_unitEnd >= from && m_unitEnd < m_data + m_length) ? m_unitEnd : ScanPrefix(from);
    if (prefix == nullptr) {
        return EsResult::kNotFound;
    }
    m_unitStart = prefix;
    m_code = prefix[3];
    // The old end is now this unit's start, so it is cleared; a caller that needs the end must
    // call FindUnitEnd.
    m_unitEnd = nullptr;
    return 0;
}

// The current unit is tested first: if it already has the code, nothing moves, so finding a second
// unit of the same code takes a FindNextStartCode in between.
std::int32_t VideoBsParser::FindStartCode(std::int32_t code)
{
    if (m_data == nullptr || m_length < 4) {
        return EsResult::kInvalidBuffer;
    }
    if (m_unitStart == nullptr) {
        const std::int32_t result = FindFirstStartCode();
        if (result != 0) {
            return result;
        }
    }
    while (m_code != code) {
        const std::int32_t result = FindNextStartCode();
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

std::int32_t VideoBsParser::FindUnitEnd()
{
    if (m_unitStart == nullptr) {
        m_unitEnd = nullptr;
        return EsResult::kNotFound;
    }
    // The buffer end stands unless another prefix follows. In 00 00 01 0F AA 00 00 01 0E BB the
    // first unit ends at offset 5, where the next prefix begins.
    m_unitEnd = m_data + m_length;
    const std::uint8_t* from = m_unitStart + 4;
    if (from <= m_data + m_length - 4) {
        const std::uint8_t* next = ScanPrefix(from);
        if (next != nullptr) {
            m_unitEnd = next;
        }
    }
    return 0;
}

// ---- Factories --------------------------------------------------------------------------------

std::unique_ptr<VideoBsParser> MakeVideoParser(std::uint32_t kind)
{
    switch (kind) {
    case EsStreamKind::kMpv: return std::make_unique<MpvParser>();
    case EsStreamKind::kAvc: return std::make_unique<AvcParser>();
    case EsStreamKind::kVc1: return std::make_unique<Vc1Parser>();
    case EsStreamKind::kHevc: return std::make_unique<HevcParser>();
    case EsStreamKind::kJ2k: return std::make_unique<J2kParser>();
    case EsStreamKind::kAvs: return std::make_unique<AvsParser>(0xB0);
    case EsStreamKind::kAvs2: return std::make_unique<Avs2Parser>(0xB0);
    default: return nullptr;
    }
}

// With a null out this only tells whether the kind is supported. The cases must match those of
// MakeVideoParser, or a kind could return 0 with an empty pointer. For an unknown kind, out is
// left alone.
std::int32_t CreateVideoParser(std::uint32_t kind, std::unique_ptr<VideoBsParser>* out)
{
    switch (kind) {
    case EsStreamKind::kMpv:
    case EsStreamKind::kAvc:
    case EsStreamKind::kVc1:
    case EsStreamKind::kHevc:
    case EsStreamKind::kJ2k:
    case EsStreamKind::kAvs:
    case EsStreamKind::kAvs2:
        if (out != nullptr) {
            *out = MakeVideoParser(kind);
        }
        return 0;
    default: return EsResult::kNotFound;
    }
}

}  // namespace Ves
