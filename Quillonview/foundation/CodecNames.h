#pragma once
// Words for audio and video coding parameters: channel layouts, MPEG-4 audio object types,
// transfer characteristics, and the codecs of OTT streams.

#include <cstdint>
#include <span>
#include <string>

// "Stereo", "5.1 (L,C,R,Ls,Rs,LFE)", ...; "-" for a code not listed.
std::u16string GetAudioChannelLayoutName(std::int32_t code);

// The ISO/IEC 14496-3 audio object type, with the extension type in brackets when there is one:
// "AAC LC", "AAC LC (+ SBR)".
std::u16string GetAacObjectTypeName(std::int32_t type, std::int32_t extension);

// "BT.709 (BT.2020 10bit)", "PQ", "HLG", ...; "Reserved (n)" for a code not listed.
std::u16string GetTransferCharacteristicsName(std::int32_t code);

// One entry of an RFC 6381 codecs attribute, as the OTT manifest code splits it.
struct CodecsEntry {
    std::uint32_t m_fourCc = 0;  // the sample-entry code, first character in the top byte
    std::int32_t m_kind = 0;     // see the kCodecKind... values
    std::u16string m_profile;    // the text after the first dot (profile and level)

    // The code as four characters, most significant byte first, each byte widened as a signed
    // byte (0x80 to 0xFF give U+FF80 to U+FFFF, a zero byte a NUL character).
    std::u16string GetFourCcText() const;
};

// Codec kinds of CodecsEntry.
enum CodecKind : std::int32_t {
    kCodecKindAudio = 1,
    kCodecKindMpegH = 3,
    kCodecKindJpegXs = 4,
    kCodecKindAc3 = 5,
    kCodecKindEac3 = 6,
    kCodecKindAc4 = 7,
    kCodecKindVideo = 8,
    kCodecKindAvc = 10,
    kCodecKindVc1 = 11,
    kCodecKindHevc = 12,
    kCodecKindJ2k = 13,
    kCodecKindAac = 14,
    kCodecKindHeAac = 15,
    kCodecKindAvs = 16,
    kCodecKindAvs2 = 17,
};

// "AVC", "HE-AAC", ... by kind; for a kind outside 1..19 the four-character code itself ("avc1").
std::u16string GetCodecName(const CodecsEntry& entry);

// True when any entry is a codec the player decodes (MPEG-H, AC-4, AVC, HEVC, AAC, HE-AAC).
// The caller splits the codecs attribute first (the manifest code owns that parser).
bool HasSupportedCodec(std::span<const CodecsEntry> codecs);
