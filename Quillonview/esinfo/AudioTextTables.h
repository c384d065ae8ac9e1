#pragma once
// Display texts of the loudspeaker and profile metadata of MPEG-H 3D audio and of the CICP code
// points it carries. Constant tables, complete before main() runs and read-only afterwards.

#include <array>
#include <cstdint>
#include <string>

struct SpeakerPositionName {
    std::int32_t index;
    const char* label;  // short CICP label
    const char* name;   // long description
};

struct ChannelConfigurationName {
    std::int32_t index;
    const char* shortName;
    const char* labels;    // CICP labels separated by one blank
    const char* speakers;  // one "label name" line per loudspeaker, joined by "\n"
};

// Speaker indices 0 to 43 at their own positions, then 126 and 127 (positions 44 and 45); the row
// of 43 stands for the reserved range 43 to 125.
extern const std::array<SpeakerPositionName, 46> SpeakerPositionNames;
// Channel configurations 0 to 21 at their own positions.
extern const std::array<ChannelConfigurationName, 22> ChannelConfigurationNames;
// By mpegh3daProfileLevelIndication 0 to 20.
extern const std::array<const char16_t*, 21> MpeghProfileLevelNames;
extern const std::array<const char16_t*, 21> MpeghProfileNames;
extern const std::array<const char16_t*, 21> MpeghLevelNames;
// By mae_contentKind 0 to 13.
extern const std::array<const char16_t*, 14> MpeghContentKindNames;

// The row of a speaker index (compared as unsigned): 0..42 their own, 43..125 "Reserved",
// 126 "Expl", everything above "?".
const SpeakerPositionName& GetSpeakerPosition(std::int32_t index);
// The row of a channel configuration; indexes outside 0..21 read row 21.
const ChannelConfigurationName& GetChannelConfiguration(std::int32_t index);
// "Main L1" ... for 0 to 20 ("Reserved (0)" for 0), otherwise
// "Reserved for future profile definition (n)".
std::u16string GetProfileLevelName(std::int32_t indication);
// Profile and level texts of an indication: "Reserved (n)" and "-" outside 1..20.
std::u16string GetMpeghProfileName(std::int32_t indication);
std::u16string GetMpeghLevelName(std::int32_t indication);
// Content kind text: "Not defined" for 0, rows 1..13, 14 and above "Reserved".
std::u16string GetMpeghContentKindName(std::int32_t kind);
