#include "Quillonview/foundation/StreamTypeNames.h"

#include <utility>

namespace {

struct FlagName {
    std::uint32_t bit;
    const char16_t* name;
};

// ---- Table types ------------------------------------------------------------------------------

constexpr FlagName kCommonTables[] = {
    {kTableTypePat, u"PAT"}, {kTableTypeCat, u"CAT"}, {kTableTypePmt, u"PMT"}, {kTableTypeEcm, u"ECM"}};

constexpr FlagName kDvbTables[] = {
    {0x80000, u"TSDT"},        {0x8, u"NIT-actual"},
    {0x10, u"NIT-other"},      {0x20, u"SDT-actual"},
    {0x40, u"SDT-other"},      {0x80, u"BAT"},
    {0x200000, u"INT"},        {0x100, u"EIT-actual"},
    {0x200, u"EIT-actual schedule"}, {0x400, u"EIT-other"},
    {0x800, u"EIT-other schedule"},  {0x1000, u"TDT"},
    {0x2000, u"RST"},          {0x4000, u"ST"},
    {0x8000, u"TOT"},          {0x10000, u"DIT"},
    {0x20000, u"SIT"},         {0x100000, u"MIP"},
    {0x400000, u"RNT"},        {0x40000000, u"Reserved"},
    {0x800000, u"RMT"},        {0x1000000, u"SCT"},
    {0x2000000, u"FCT"},       {0x4000000, u"TCT"},
    {0x8000000, u"SPT"},       {0x10000000, u"CMT"},
    {0x20000000, u"TBTP"},     {0x80000000, u"User defined"},
};

// The ATSC table tests the top bit before 0x40000000, the DVB table the other way round.
constexpr FlagName kAtscTables[] = {
    {0x8, u"MGT"},   {0x10, u"TVCT"}, {0x20, u"CVCT"},  {0x40, u"RRT"},          {0x80, u"EIT"},
    {0x100, u"ETT"}, {0x400, u"DCCT"}, {0x200, u"STT"}, {0x800, u"DCCSCT"}, {0x80000000, u"Custom"},
    {0x40000000, u"Reserved"},
};

bool UsesDvbHints(std::int32_t standard)
{
    return standard == 0 || standard == 2 || standard == 3;
}

// Takes the first name of the table whose bit is set and clears that bit; "Unknown", clearing
// every bit, when the table names none of them.
template <std::size_t N>
const char16_t* TakeName(const FlagName (&table)[N], std::uint32_t& flags)
{
    for (const FlagName& entry : table) {
        if ((flags & entry.bit) != 0) {
            flags &= ~entry.bit;
            return entry.name;
        }
    }
    flags = 0;
    return u"Unknown";
}

}  // namespace

std::u16string FormatPidTableTypes(std::uint32_t flags, std::int32_t standard)
{
    std::u16string text = u"Unknown";
    bool named = false;
    auto append = [&](const char16_t* name) {
        if (named) {
            text += u", ";
            text += name;
        } else {
            text = name;
            named = true;
        }
    };
    for (const FlagName& entry : kCommonTables) {
        if ((flags & entry.bit) != 0) {
            flags &= ~entry.bit;
            append(entry.name);
        }
    }
    while (flags != 0) {
        if (standard == kStandardAtsc) {
            append(TakeName(kAtscTables, flags));
        } else if (UsesDvbHints(standard)) {
            append(TakeName(kDvbTables, flags));
        } else {
            flags = 0;
            append(u"Unknown");
        }
    }
    return text;
}

// ---- Stream types -----------------------------------------------------------------------------

namespace {

struct StreamNames {
    const char16_t* longName;
    const char16_t* shortName;
};

constexpr StreamNames Same(const char16_t* name)
{
    return {name, name};
}

// The names that the standard's own codes or the PMT descriptors give; {nullptr} when they say nothing.
StreamNames HintedNames(std::uint32_t type, std::int32_t descriptorKind, std::int32_t standard)
{
    if (standard == kStandardAtsc) {
        switch (type) {
        case 0x80: return {u"Digicypher-2 Video", u"Digicypher-2"};
        case 0x81: return {u"AC-3 Audio", u"AC-3"};
        case 0x87: return {u"E-AC-3 Audio", u"E-AC-3"};
        case 0x99: return {u"AC-4 Audio", u"AC-4"};
        default: break;
        }
        if (descriptorKind == kDescriptorKindT2mi) {
            return Same(u"T2-MI");
        }
        return {nullptr, nullptr};
    }
    if (!UsesDvbHints(standard)) {
        return {nullptr, nullptr};
    }
    if (type == 5 && descriptorKind == kDescriptorKindInt) {
        return Same(u"INT");
    }
    if (type == 6) {
        switch (descriptorKind) {
        case kDescriptorKindAc3: return {u"AC-3 Audio", u"AC-3"};
        case kDescriptorKindTeletext: return Same(u"Teletext Data");
        case kDescriptorKindEac3: return {u"E-AC-3 Audio", u"E-AC-3"};
        case kDescriptorKindAc4: return {u"AC-4 Audio", u"AC-4"};
        case kDescriptorKindT2mi: return Same(u"T2-MI");
        case kDescriptorKindDvbSubtitling: return Same(u"DVB Subtitling");
        default: break;
        }
    }
    if (type == 13) {
        if (descriptorKind == kDescriptorKindMpe) {
            return Same(u"MPE");
        }
        if (descriptorKind == kDescriptorKindInt) {
            return Same(u"INT");
        }
    }
    if (type >= 0x80 && descriptorKind == kDescriptorKindMpe) {
        return Same(u"MPE");
    }
    return {nullptr, nullptr};
}

StreamNames GenericNames(std::uint32_t typeAndFlags, std::int32_t streamId, std::int32_t descriptorKind)
{
    const std::uint32_t type = typeAndFlags & kStreamTypeMask;
    switch (type) {
    case 0:
        if ((typeAndFlags & kStreamFlagPcr) != 0) {
            return Same(u"PCR");
        }
        return Same((typeAndFlags & kStreamFlagNcr) != 0 ? u"NCR" : u"Unknown");
    case 1: return {u"MPEG-1 Video", u"MPEG-1"};
    case 2: return {u"MPEG-2 Video", u"MPEG-2"};
    case 3: return {u"MPEG-1 Audio", u"MPEG-1"};
    case 4: return {u"MPEG-2 Audio", u"MPEG-2"};
    case 5: return Same(u"Private Sections");
    case 6:
        if (descriptorKind == kDescriptorKindDvbSubtitling) {
            return Same(u"DVB Subtitling");
        }
        if (streamId == kStreamIdPrivate1) {
            return Same(u"PES Private Data 1");
        }
        return Same(streamId == kStreamIdPrivate2 ? u"PES Private Data 2" : u"PES Private Data");
    case 7: return Same(u"MHEG");
    case 8: return Same(u"DSM CC");
    case 9: return Same(u"H.222.1");
    case 10: return Same(u"13818-6 type A");
    case 11: return Same(u"13818-6 type B");
    case 12: return Same(u"13818-6 type C");
    case 13: return Same(u"13818-6 type D");
    case 14: return Same(u"Auxilary Data");  // spelt as the views have always shown it
    case 15: return {u"AAC Audio", u"AAC"};
    case 16: return {u"MPEG-4 Video", u"MPEG-4"};
    case 17: return {u"HE-AAC Audio", u"HE-AAC"};
    case 18: return Same(u"MPEG-4 PES");
    case 19: return Same(u"MPEG-4 Sections");
    case 20: return Same(u"Synchronized Download Protocol");
    case 21: return Same(u"Metadata/PES");
    case 22: return Same(u"Metadata/Sections");
    case 23: return Same(u"Metadata/Data Carousel");
    case 24: return Same(u"Metadata/Object Carousel");
    case 25: return Same(u"Metadata/SDP");
    case 26:
    case 127: return Same(u"IPMP Stream");
    case 27: return {u"AVC/H.264 Video", u"AVC"};
    case 33: return {u"JPEG-2000 Video", u"JPEG-2000"};
    case 36: return {u"HEVC/H.265 Video", u"HEVC"};
    case 45: return {u"MPEG-H Audio", u"MPEG-H"};
    case 50: return {u"JPEG-XS Video", u"JPEG-XS"};
    case 66:
        if (descriptorKind == kDescriptorKindAvsPlus) {
            return {u"AVS+ Video", u"AVS+"};
        }
        return {u"AVS Video", u"AVS"};
    case 134: return Same(u"SCTE-35");
    case 210: return {u"AVS2 Video", u"AVS2"};
    case 212:
    case 214: return {u"AVS3 Video", u"AVS3"};
    case 230: return {u"WM9 Audio", u"WM9"};
    case 234: return {u"VC-1 Video", u"VC-1"};
    default: return Same(type >= 128 ? u"User private" : u"Reserved");
    }
}

StreamNames StreamTypeNames(std::uint32_t typeAndFlags, std::int32_t streamId, std::int32_t descriptorKind,
                            std::int32_t standard)
{
    const StreamNames hinted = HintedNames(typeAndFlags & kStreamTypeMask, descriptorKind, standard);
    if (hinted.longName != nullptr) {
        return hinted;
    }
    return GenericNames(typeAndFlags, streamId, descriptorKind);
}

}  // namespace

std::u16string GetStreamTypeLongName(std::uint32_t typeAndFlags, std::int32_t streamId, std::int32_t descriptorKind,
                                     std::int32_t standard)
{
    return StreamTypeNames(typeAndFlags, streamId, descriptorKind, standard).longName;
}

std::u16string GetStreamTypeShortName(std::uint32_t typeAndFlags, std::int32_t streamId, std::int32_t descriptorKind,
                                      std::int32_t standard)
{
    return StreamTypeNames(typeAndFlags, streamId, descriptorKind, standard).shortName;
}

// ---- Icons ------------------------------------------------------------------------------------

std::int32_t GetStreamTypeIcon(std::uint32_t typeAndFlags, std::int32_t descriptorKind, std::int32_t standard)
{
    const std::uint32_t type = typeAndFlags & kStreamTypeMask;
    if (UsesDvbHints(standard)) {
        if (type == 5 && descriptorKind == kDescriptorKindInt) {
            return 31;
        }
        if (type == 6) {
            if (descriptorKind == kDescriptorKindAc3 || descriptorKind == kDescriptorKindEac3 ||
                descriptorKind == kDescriptorKindAc4) {
                return 13;
            }
            if (descriptorKind == kDescriptorKindTeletext || descriptorKind == kDescriptorKindDvbSubtitling) {
                return 17;
            }
        }
        if ((type == 13 || type >= 0x80) && descriptorKind == kDescriptorKindMpe) {
            return 17;
        }
    } else if (standard == kStandardAtsc) {
        if (type == 128) {
            return 9;
        }
        if (type == 129 || type == 135 || type == 153) {
            return 13;
        }
    }
    switch (type) {
    case 0: return (typeAndFlags & (kStreamFlagPcr | kStreamFlagNcr)) != 0 ? 6 : 8;
    case 1: case 2: case 16: case 27: case 33: case 36: case 50: case 66: case 210: case 212: case 214: case 234:
        return 9;
    case 3: case 4: case 15: case 17: case 45: case 129: case 135: case 153: case 230:
        return 13;
    case 5: return 31;
    case 6: case 7: case 8: case 9: case 10: case 13: case 14: case 134:
        return 17;
    case 11: return 21;
    case 12: return 23;
    default: return 6;
    }
}

std::int32_t GetServiceTypeIcon(std::int32_t serviceType)
{
    switch (serviceType) {
    case 1: case 17: case 22: case 25: return 33;  // television
    case 2: case 10: return 35;                    // radio
    case 3: return 37;                             // teletext
    case 4: case 5: case 23: case 24: case 26: case 27: return 39;  // NVOD
    case 6: case 11: return 41;                    // mosaic
    case 12: return 43;                            // data broadcast
    default: return 6;
    }
}

std::int32_t GetStateIcon(std::int32_t icon, std::int32_t state)
{
    if (state == 0) {
        return icon;
    }
    if (icon == 6) {
        return 7;
    }
    if (icon == 9 || icon == 13 || icon == 17) {
        // Three state images follow each of these; a state beyond them has no image of its own.
        return state >= 1 && state <= 3 ? icon + state : icon;
    }
    if (icon >= 21 && icon <= 43 && icon % 2 == 1) {
        return icon + 1;
    }
    return icon;
}

// ---- ISDB layers ------------------------------------------------------------------------------

std::u16string FormatIsdbLayers(std::uint32_t flags)
{
    if (flags == 0) {
        return u"?";
    }
    static constexpr FlagName kLayers[] = {{0x2, u"A"},        {0x4, u"B"},    {0x8, u"C"},
                                           {0x1, u"NULL-TPS"}, {0x20, u"IIP"}, {0x40, u"Others"}};
    std::u16string text;
    for (const FlagName& layer : kLayers) {
        if ((flags & layer.bit) != 0) {
            if (!text.empty()) {
                text += u", ";
            }
            text += layer.name;
        }
    }
    return text;
}
