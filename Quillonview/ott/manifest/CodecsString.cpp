/*
 * Splits a codecs attribute into entries and gives each the stream kind of its four-character
 * code. ParseCodecsString packs the characters into a 32-bit number, which GetCodecStreamKind
 * looks up in a fixed table. Codes that are not in the table still produce an entry, with kind 0,
 * so entry positions match the text.
 */
#include "Quillonview/ott/manifest/CodecsString.h"

#include "Quillonview/esparsers/EsResult.h"

namespace Ott {

namespace {

// Packs the first character into the highest byte, the same order the parser uses: "avc1" becomes
// 0x61766331. The array size of 5 is four characters and the terminating zero.
constexpr std::uint32_t Code(const char (&c)[5])
{
    return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
           (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

struct KindOfCode {
    std::uint32_t code;
    std::uint32_t kind;
};

constexpr KindOfCode kKinds[] = {
    {Code("mha1"), EsStreamKind::kMpegH},    {Code("mha2"), EsStreamKind::kMpegH},
    {Code("mhm1"), EsStreamKind::kMpegH},    {Code("mhm2"), EsStreamKind::kMpegH},
    {Code("ac-3"), EsStreamKind::kAc3},      {Code("ec-3"), EsStreamKind::kEAc3},
    {Code("ac-4"), EsStreamKind::kAc4},      {Code("avc1"), EsStreamKind::kAvc},
    {Code("avc2"), EsStreamKind::kAvc},      {Code("avc3"), EsStreamKind::kAvc},
    {Code("avc4"), EsStreamKind::kAvc},      {Code("h264"), EsStreamKind::kAvc},
    {Code("vc-1"), EsStreamKind::kVc1},      {Code("wvc1"), EsStreamKind::kVc1},
    {Code("hev1"), EsStreamKind::kHevc},     {Code("hev2"), EsStreamKind::kHevc},
    {Code("hvc1"), EsStreamKind::kHevc},     {Code("hvc2"), EsStreamKind::kHevc},
    {Code("mjp2"), EsStreamKind::kJ2k},      {Code("mp4a"), EsStreamKind::kAdts},
    {Code("aacl"), EsStreamKind::kAdts},     {Code("stpp"), EsStreamKind::kSubtitle},
    {Code("stxt"), EsStreamKind::kSubtitle}, {Code("sbtt"), EsStreamKind::kSubtitle},
    {Code("tx3g"), EsStreamKind::kSubtitle},
};

// The low byte of a character, as a signed byte, below 0x20 ends a code.
bool EndsCode(char16_t c)
{
    // Bytes from 0x80 up are negative as signed values and so end a code too: 0xE9 is -23.
    return static_cast<std::int8_t>(c & 0xFF) < 0x20;
}

}  // namespace

std::int32_t GetCodecStreamKind(std::uint32_t fourCc)
{
    for (const KindOfCode& entry : kKinds)
        if (entry.code == fourCc)
            return static_cast<std::int32_t>(entry.kind);
    return 0;
}

std::vector<CodecsEntry> ParseCodecsString(std::u16string_view codecs)
{
    std::vector<CodecsEntry> entries;
    std::size_t pos = 0;
    const std::size_t end = codecs.size();
    for (;;) {
        while (pos < end && codecs[pos] == u' ')
            ++pos;
        if (pos >= end)
            return entries;
        CodecsEntry entry;
        // A code cut short by the end of the text fills just the low bytes: "ab" gives 0x6162.
        for (int i = 0; i < 4 && pos < end && !EndsCode(codecs[pos]); ++i, ++pos)
            entry.m_fourCc = (entry.m_fourCc << 8) | codecs[pos];
        if (pos < end && codecs[pos] == u'.') {
            ++pos;
            // Parameters run to the next comma, so further dots belong to them: "mp4a.40.2" gives
            // the profile "40.2".
            const std::size_t comma = codecs.find(u',', pos);
            const std::size_t stop = comma == std::u16string_view::npos ? end : comma;
            entry.m_profile = std::u16string(codecs.substr(pos, stop - pos));
            pos = stop;
        }
        entry.m_kind = GetCodecStreamKind(entry.m_fourCc);
        entries.push_back(std::move(entry));
        // Anything but a comma here ends the whole list: "avc1 ,mp4a" gives one entry. A trailing
        // comma adds no empty entry.
        if (pos >= end || codecs[pos] != u',')
            return entries;
        ++pos;
    }
}

std::u16string GetFourCcText(std::uint32_t fourCc)
{
    CodecsEntry entry;
    entry.m_fourCc = fourCc;
    return entry.GetFourCcText();
}

}  // namespace Ott
