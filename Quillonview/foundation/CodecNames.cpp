/*
 * Turns numeric coding parameters into display text through constant tables local to each
 * function. Channel layouts and transfer characteristics are lists of code and name pairs searched
 * by FindName, while audio object types and codec kinds index an array directly, so there the
 * position of a name is its code. A code without a name gets a fallback: a dash, "reserved", the
 * number itself or the four-character code. HasSupportedCodec uses no table and decides from the
 * kind alone. Nothing here keeps state between calls.
 */
#include "Quillonview/foundation/CodecNames.h"

#include "Quillonview/foundation/WideFormat.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Scans from the front and returns the first match, so a table needs no sorting, but a repeated
// code would hide its later entry. The result points at a string literal and stays valid; nullptr
// leaves the fallback to the caller.
template <std::size_t N>
const char16_t* FindName(const std::pair<std::int32_t, const char16_t*> (&table)[N], std::int32_t code)
{
    for (const auto& [value, name] : table) {
        if (value == code) {
            return name;
        }
    }
    return nullptr;
}

}  // namespace

// ---- Audio channel layouts --------------------------------------------------------------------

std::u16string GetAudioChannelLayoutName(std::int32_t code)
{
    // Codes sharing a name stand together (1 and 24, 4 and 23), so the list is not in ascending
    // order and can't be binary searched as it stands.
    static constexpr std::pair<std::int32_t, const char16_t*> kLayouts[] = {
        {1, u"Stereo"},
        {24, u"Stereo"},
        {2, u"Joint Stereo"},
        {3, u"Dual Channel"},
        {4, u"Mono"},
        {23, u"Mono"},
        {5, u"Ch1,Ch2"},
        {6, u"Ch1,Ch2,LFE"},
        {7, u"C"},
        {8, u"C,LFE"},
        {9, u"L,R"},
        {10, u"L,R,LFE"},
        {11, u"L,C,R"},
        {12, u"L,C,R,LFE"},
        {13, u"L,R,S"},
        {14, u"L,R,S,LFE"},
        {15, u"L,C,R,S"},
        {16, u"L,C,R,S,LFE"},
        {17, u"L,R,Ls,Rs"},
        {18, u"L,R,Ls,Rs,LFE"},
        {19, u"L,C,R,Ls,Rs"},
        {20, u"L,C,R,Ls,Rs,LFE"},
        {21, u"L,C,R,Ls,Rs,Lrs,Rrs"},
        {22, u"L,C,R,Ls,Rs,Lrs,Rrs,LFE"},
        {25, u"3.0 (L,C,R)"},
        {26, u"5.0 (L,C,R,Ls,Rs)"},
        {27, u"5.1 (L,C,R,Ls,Rs,LFE)"},
        {28, u"7.0 (L,C,R,Ls,Rs,Lrs,Rrs)"},
        {29, u"7.1 (L,C,R,Ls,Rs,Lrs,Rrs,LFE)"},
        {30, u"7.0 (L,C,R,Lw,Rw,Ls,Rs)"},
        {31, u"7.1 (L,C,R,Lw,Rw,Ls,Rs,LFE)"},
        {32, u"7.0 (L,C,R,Ls,Rs,Vhl,Vhr)"},
        {33, u"7.1 (L,C,R,Ls,Rs,Vhl,Vhr,LFE)"},
        {34, u"Center Only"},
        {35, u"Left, Right"},
        {36, u"Left, Center, Right"},
        {37, u"Left, Center, Right, Surround"},
        {38, u"Left, Center, Right, Surround, Rear"},
        {39, u"5+1"},
        {40, u"7+1"},
    };
    const char16_t* name = FindName(kLayouts, code);
    return name != nullptr ? name : u"-";
}

// ---- MPEG-4 audio object types ----------------------------------------------------------------

namespace {

const char16_t* AacObjectTypeName(std::int32_t type)
{
    // Indexed by the audio object type of ISO/IEC 14496-3; nullptr marks the reserved values.
    static constexpr std::array<const char16_t*, 42> kNames = {
        u"Null",         u"AAC main",       u"AAC LC",          u"AAC SSR",
        u"AAC LTP",      u"SBR",            u"AAC Scalable",    u"TwinVQ",
        u"CELP",         u"HVXC",           nullptr,            nullptr,
        u"TTSI",         u"Main synthetic", u"Wavetable synthesis", u"General MIDI",
        u"Algorithmic Synthesis and Audio FX", u"ER AAC LC", nullptr, u"ER AAC LTP",
        u"ER AAC scalable", u"ER TwinVQ",   u"ER BSAC",         u"ER AAC LD",
        u"ER CELP",      u"ER HVXC",        u"ER HILN",         u"ER Parametric",
        u"SSC",          u"PS",             u"MPEG Surround",   u"(escape)",
        u"Layer-1",      u"Layer-2",        u"Layer-3",         u"DST",
        u"ALS",          u"SLS",            u"SLS non-core",    u"ER AAC ELD",
        u"SMR Simple",   u"SMR Main",
    };
    // The range test comes first because a negative type cast to size_t would index far outside
    // the array. Types 10, 11 and 18 are the nullptr entries; they must not reach the string
    // constructor or the %s of the caller.
    if (type < 0 || type >= static_cast<std::int32_t>(kNames.size()) || kNames[static_cast<std::size_t>(type)] == nullptr) {
        return u"reserved";
    }
    return kNames[static_cast<std::size_t>(type)];
}

}  // namespace

std::u16string GetAacObjectTypeName(std::int32_t type, std::int32_t extension)
{
    // Zero means no extension, so the name "Null" can appear only as the main type. Type 2 with
    // extension 5 gives "AAC LC (+ SBR)", and with extension 10 "AAC LC (+ reserved)".
    if (extension == 0) {
        return AacObjectTypeName(type);
    }
    return FormatWide(u"%s (+ %s)", AacObjectTypeName(type), AacObjectTypeName(extension));
}

// ---- Transfer characteristics -----------------------------------------------------------------

std::u16string GetTransferCharacteristicsName(std::int32_t code)
{
    // The gaps at 3 and 13 are deliberate misses: code 3 comes out as "Reserved (3)".
    static constexpr std::pair<std::int32_t, const char16_t*> kNames[] = {
        {0, u"Forbidden"},
        {1, u"GY/T 155-200"},
        {2, u"Unspecified"},
        {4, u"BT.470 System M"},
        {5, u"BT.470 System B,G"},
        {6, u"BT.709 (BT.2020 10bit)"},
        {7, u"SMPTE 240M"},
        {8, u"Linear"},
        {9, u"Log 100:1"},
        {10, u"Log 316.2:1"},
        {11, u"BT.2020 12bit"},
        {12, u"PQ"},
        {14, u"HLG"},
    };
    const char16_t* name = FindName(kNames, code);
    return name != nullptr ? std::u16string(name) : FormatWide(u"Reserved (%d)", code);
}

// ---- OTT codecs -------------------------------------------------------------------------------

std::u16string CodecsEntry::GetFourCcText() const
{
    std::u16string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // The signed step makes byte 0xE9 become U+FFE9, whereas GetCodecName widens unsigned and
        // yields U+00E9. The two texts agree only for bytes below 0x80.
        const auto byte = static_cast<std::int8_t>((m_fourCc >> shift) & 0xFF);
        text += static_cast<char16_t>(static_cast<std::int16_t>(byte));
    }
    return text;
}

std::u16string GetCodecName(const CodecsEntry& entry)
{
    // The position is the kind, so a new name has to go at its kind's index. Kinds 2 and 9 share a
    // name, as do 18 and 19, so a name can't be mapped back to one kind.
    static constexpr std::array<const char16_t*, 20> kNames = {
        nullptr, u"Audio", u"MPEG", u"MPEG-H", u"JPEG-XS", u"AC3",    u"E-AC3", u"AC4",  u"Video", u"MPEG",
        u"AVC",  u"VC1",   u"HEVC", u"J2K",    u"AAC",     u"HE-AAC", u"AVS",   u"AVS2", u"AVS3",  u"AVS3",
    };
    // Starting at 1 keeps the nullptr at index 0 from being used; kind 0, the default of an entry,
    // falls through to the code text.
    if (entry.m_kind >= 1 && entry.m_kind < static_cast<std::int32_t>(kNames.size())) {
        return kNames[static_cast<std::size_t>(entry.m_kind)];
    }
    // Unknown kinds show the sample-entry code itself, each byte one character.
    std::u16string code;
    for (int shift = 24; shift >= 0; shift -= 8) {
        code += static_cast<char16_t>((entry.m_fourCc >> shift) & 0xFF);
    }
    return code;
}

bool HasSupportedCodec(std::span<const CodecsEntry> codecs)
{
    // Stops at the first match; an empty list gives false.
    return std::any_of(codecs.begin(), codecs.end(), [](const CodecsEntry& entry) {
        switch (entry.m_kind) {
        case kCodecKindMpegH:
        case kCodecKindAc4:
        case kCodecKindAvc:
        case kCodecKindHevc:
        case kCodecKindAac:
        case kCodecKindHeAac:
            return true;
        default:
            return false;
        }
    });
}
