/*
 * Pins the texts and icon numbers that the name functions return for numeric stream, service,
 * audio, codec and modulation codes. Most tests walk a table of inputs and expected results and
 * print the input when a row fails; the rest check single calls. The tables mix ordinary codes
 * with values outside the known ones, because the fallback differs from function to function: a
 * fixed word, a dash, a text with the number in it, or the input unchanged. Strings are compared
 * exactly, so a change in spacing or punctuation fails too.
 */
#include "Quillonview/foundation/CodecNames.h"
#include "Quillonview/foundation/ModulationNames.h"
#include "Quillonview/foundation/StreamTypeNames.h"

#include <gtest/gtest.h>

#include <vector>

namespace NamesTestLocal {

namespace {

// Used for failure messages. Each UTF-16 unit is cut down to one char, so only ASCII text comes
// through unchanged.
std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// The values passed as the standard argument. The tables also use bare numbers such as 5, 7 and 9
// for standards that have no constant here.
constexpr std::int32_t kDvb = 0;
constexpr std::int32_t kDvbRcs = 2;
constexpr std::int32_t kIsdb = 3;
constexpr std::int32_t kAtsc = 1;

TEST(FormatPidTableTypes, Table)
{
    struct Case {
        std::uint32_t flags;
        std::int32_t standard;
        std::u16string text;
    };
    // The same bit can mean different tables: 0x200 belongs to an EIT entry for kDvb but to an
    // ATSC table in the kAtsc row. For standard 5, PAT is still named while 0x20 turns into
    // Unknown. No flags at all also give Unknown, not an empty text. The last row sets all 32 bits
    // and expects 32 names, so it fixes the complete DVB order.
    const Case cases[] = {
        {0x1 | 0x2 | 0x4, kDvb, u"PAT, CAT, PMT"},
        {0, kDvb, u"Unknown"},
        {0x1 | 0x20, kDvbRcs, u"PAT, SDT-actual"},
        {0x20, 5, u"Unknown"},
        {0x1 | 0x20, 5, u"PAT, Unknown"},
        {0x40000 | 0x4, kDvb, u"PMT, ECM"},  // common tables in their fixed order
        {0x20 | 0x8 | 0x80000, kIsdb, u"TSDT, NIT-actual, SDT-actual"},
        {0x100 | 0x200 | 0x400 | 0x800, kDvb, u"EIT-actual, EIT-actual schedule, EIT-other, EIT-other schedule"},
        {0x80000000 | 0x40000000, kDvb, u"Reserved, User defined"},  // DVB tests 0x40000000 first
        {0x80000000 | 0x40000000, kAtsc, u"Custom, Reserved"},       // ATSC the top bit first
        {0x8 | 0x10 | 0x200 | 0x400, kAtsc, u"MGT, TVCT, DCCT, STT"},
        {0x1 | 0x1000, kAtsc, u"PAT, Unknown"},  // a bit ATSC does not name ends the list
        {0x1000 | 0x8, kAtsc, u"MGT, Unknown"},
        {0xFFFFFFFFu, kDvb,
         u"PAT, CAT, PMT, ECM, TSDT, NIT-actual, NIT-other, SDT-actual, SDT-other, BAT, INT, EIT-actual, "
         u"EIT-actual schedule, EIT-other, EIT-other schedule, TDT, RST, ST, TOT, DIT, SIT, MIP, RNT, Reserved, "
         u"RMT, SCT, FCT, TCT, SPT, CMT, TBTP, User defined"},
    };
    for (const Case& c : cases) {
        // The text after << is evaluated only when the comparison fails, so the second call costs
        // nothing in a passing run.
        EXPECT_EQ(FormatPidTableTypes(c.flags, c.standard), c.text)
            << std::hex << c.flags << " " << Narrow(FormatPidTableTypes(c.flags, c.standard));
    }
}

// One row feeds three functions: both name functions get all four inputs, while the icon function
// is not given streamId. A stream id can therefore change a name but not an icon.
struct StreamCase {
    std::uint32_t typeAndFlags;
    std::int32_t streamId;
    std::int32_t descriptorKind;
    std::int32_t standard;
    std::u16string longName;
    std::u16string shortName;
    std::int32_t icon;
};

TEST(StreamTypeNames, GenericTable)
{
    // The flags give a name only when the type is 0, and PCR wins when both are set. Type 6 is
    // refined by the stream id: 189 and 191 add the 1 and the 2. Type 66 becomes AVS+ with
    // descriptor kind 128. Types 1 and 3 share the short name MPEG-1, so there only the long name
    // or the icon (9 for video, 13 for audio) tells them apart. 0x12345 is read as 0x2345, which
    // lies above the one-byte types and is still User private.
    const StreamCase cases[] = {
        {0, 0, 0, kDvb, u"Unknown", u"Unknown", 8},
        {kStreamFlagPcr, 0, 0, kDvb, u"PCR", u"PCR", 6},
        {kStreamFlagNcr, 0, 0, kDvb, u"NCR", u"NCR", 6},
        {kStreamFlagPcr | kStreamFlagNcr, 0, 0, kDvb, u"PCR", u"PCR", 6},
        {1, 0, 0, kDvb, u"MPEG-1 Video", u"MPEG-1", 9},
        {2, 0, 0, kDvb, u"MPEG-2 Video", u"MPEG-2", 9},
        {3, 0, 0, kDvb, u"MPEG-1 Audio", u"MPEG-1", 13},
        {4, 0, 0, kDvb, u"MPEG-2 Audio", u"MPEG-2", 13},
        {5, 0, 0, kDvb, u"Private Sections", u"Private Sections", 31},
        {6, 0, 0, kDvb, u"PES Private Data", u"PES Private Data", 17},
        {6, 189, 0, kDvb, u"PES Private Data 1", u"PES Private Data 1", 17},
        {6, 191, 0, kDvb, u"PES Private Data 2", u"PES Private Data 2", 17},
        {7, 0, 0, kDvb, u"MHEG", u"MHEG", 17},
        {8, 0, 0, kDvb, u"DSM CC", u"DSM CC", 17},
        {9, 0, 0, kDvb, u"H.222.1", u"H.222.1", 17},
        {10, 0, 0, kDvb, u"13818-6 type A", u"13818-6 type A", 17},
        {11, 0, 0, kDvb, u"13818-6 type B", u"13818-6 type B", 21},
        {12, 0, 0, kDvb, u"13818-6 type C", u"13818-6 type C", 23},
        {13, 0, 0, kDvb, u"13818-6 type D", u"13818-6 type D", 17},
        {14, 0, 0, kDvb, u"Auxilary Data", u"Auxilary Data", 17},
        {15, 0, 0, kDvb, u"AAC Audio", u"AAC", 13},
        {16, 0, 0, kDvb, u"MPEG-4 Video", u"MPEG-4", 9},
        {17, 0, 0, kDvb, u"HE-AAC Audio", u"HE-AAC", 13},
        {18, 0, 0, kDvb, u"MPEG-4 PES", u"MPEG-4 PES", 6},
        {19, 0, 0, kDvb, u"MPEG-4 Sections", u"MPEG-4 Sections", 6},
        {20, 0, 0, kDvb, u"Synchronized Download Protocol", u"Synchronized Download Protocol", 6},
        {21, 0, 0, kDvb, u"Metadata/PES", u"Metadata/PES", 6},
        {22, 0, 0, kDvb, u"Metadata/Sections", u"Metadata/Sections", 6},
        {23, 0, 0, kDvb, u"Metadata/Data Carousel", u"Metadata/Data Carousel", 6},
        {24, 0, 0, kDvb, u"Metadata/Object Carousel", u"Metadata/Object Carousel", 6},
        {25, 0, 0, kDvb, u"Metadata/SDP", u"Metadata/SDP", 6},
        {26, 0, 0, kDvb, u"IPMP Stream", u"IPMP Stream", 6},
        {127, 0, 0, kDvb, u"IPMP Stream", u"IPMP Stream", 6},
        {27, 0, 0, kDvb, u"AVC/H.264 Video", u"AVC", 9},
        {33, 0, 0, kDvb, u"JPEG-2000 Video", u"JPEG-2000", 9},
        {36, 0, 0, kDvb, u"HEVC/H.265 Video", u"HEVC", 9},
        {45, 0, 0, kDvb, u"MPEG-H Audio", u"MPEG-H", 13},
        {50, 0, 0, kDvb, u"JPEG-XS Video", u"JPEG-XS", 9},
        {66, 0, 0, kDvb, u"AVS Video", u"AVS", 9},
        {66, 0, 128, kDvb, u"AVS+ Video", u"AVS+", 9},
        {134, 0, 0, kDvb, u"SCTE-35", u"SCTE-35", 17},
        {210, 0, 0, kDvb, u"AVS2 Video", u"AVS2", 9},
        {212, 0, 0, kDvb, u"AVS3 Video", u"AVS3", 9},
        {214, 0, 0, kDvb, u"AVS3 Video", u"AVS3", 9},
        {230, 0, 0, kDvb, u"WM9 Audio", u"WM9", 13},
        {234, 0, 0, kDvb, u"VC-1 Video", u"VC-1", 9},
        {0x45, 0, 0, kDvb, u"Reserved", u"Reserved", 6},
        {0x45 | kStreamFlagPcr, 0, 0, kDvb, u"Reserved", u"Reserved", 6},
        {0x85 | kStreamFlagPcr, 0, 0, kDvb, u"User private", u"User private", 6},
        {0x1B | kStreamFlagPcr, 0, 0, kDvb, u"AVC/H.264 Video", u"AVC", 9},  // flags never change the type
        {0x12345, 0, 0, kDvb, u"User private", u"User private", 6},         // only the low 16 bits count
    };
    for (const StreamCase& c : cases) {
        // std::hex makes a failing row print as it is usually written in the standards: type 36
        // shows up as 24.
        EXPECT_EQ(GetStreamTypeLongName(c.typeAndFlags, c.streamId, c.descriptorKind, c.standard), c.longName)
            << std::hex << c.typeAndFlags;
        EXPECT_EQ(GetStreamTypeShortName(c.typeAndFlags, c.streamId, c.descriptorKind, c.standard), c.shortName)
            << std::hex << c.typeAndFlags;
        EXPECT_EQ(GetStreamTypeIcon(c.typeAndFlags, c.descriptorKind, c.standard), c.icon) << std::hex << c.typeAndFlags;
    }
}

TEST(StreamTypeNames, DescriptorHintsByStandard)
{
    // Name and icon are decided separately, and several rows hold them apart. Type 27 with kind 64
    // under ATSC is named T2-MI but keeps video icon 9, and 0x81 under DVB is User private with
    // audio icon 13. For 0x90 with kind 4 both change with the standard: MPE and 17 for DVB, User
    // private and 6 for ATSC. Standards 7 and 9 show which hints work without a known standard:
    // kind 256 does, kind 2 does not.
    const StreamCase cases[] = {
        // DVB family: the PMT descriptors name private streams.
        {6, 0, 2, kDvbRcs, u"Teletext Data", u"Teletext Data", 17},
        {6, 189, 2, kAtsc, u"PES Private Data 1", u"PES Private Data 1", 17},  // ATSC ignores the DVB hints
        {6, 0, 2, kAtsc, u"PES Private Data", u"PES Private Data", 17},
        {6, 0, 1, kDvb, u"AC-3 Audio", u"AC-3", 13},
        {6, 0, 16, kIsdb, u"E-AC-3 Audio", u"E-AC-3", 13},
        {6, 0, 32, kDvb, u"AC-4 Audio", u"AC-4", 13},
        {6, 0, 64, kDvb, u"T2-MI", u"T2-MI", 17},
        {6, 0, 256, kDvb, u"DVB Subtitling", u"DVB Subtitling", 17},
        {6, 0, 256, 7, u"DVB Subtitling", u"DVB Subtitling", 17},  // also from the generic table
        {5, 0, 0x10000, kDvb, u"INT", u"INT", 31},
        {13, 0, 4, kDvb, u"MPE", u"MPE", 17},
        {13, 0, 0x10000, kDvb, u"INT", u"INT", 17},
        {0x90, 0, 4, kDvb, u"MPE", u"MPE", 17},
        {0x90, 0, 4, kAtsc, u"User private", u"User private", 6},
        // ATSC codes.
        {0x80, 0, 0, kAtsc, u"Digicypher-2 Video", u"Digicypher-2", 9},
        {0x81, 0, 0, kAtsc, u"AC-3 Audio", u"AC-3", 13},
        {0x87, 0, 0, kAtsc, u"E-AC-3 Audio", u"E-AC-3", 13},
        {0x99, 0, 0, kAtsc, u"AC-4 Audio", u"AC-4", 13},
        {0x81, 0, 0, kDvb, u"User private", u"User private", 13},  // the icon of 129 is audio everywhere
        {0x80, 0, 0, kDvb, u"User private", u"User private", 6},
        {27, 0, 64, kAtsc, u"T2-MI", u"T2-MI", 9},
        {2, 0, 64, kDvb, u"MPEG-2 Video", u"MPEG-2", 9},  // DVB names T2-MI only on stream type 6
        {6, 0, 2, 9, u"PES Private Data", u"PES Private Data", 17},  // other standards: generic table only
    };
    for (const StreamCase& c : cases) {
        // std::hex stays in force for the whole message, so kind and standard are printed in hex
        // as well: kind 256 appears as 100.
        EXPECT_EQ(GetStreamTypeLongName(c.typeAndFlags, c.streamId, c.descriptorKind, c.standard), c.longName)
            << std::hex << c.typeAndFlags << " kind " << c.descriptorKind << " std " << c.standard;
        EXPECT_EQ(GetStreamTypeShortName(c.typeAndFlags, c.streamId, c.descriptorKind, c.standard), c.shortName)
            << std::hex << c.typeAndFlags << " kind " << c.descriptorKind << " std " << c.standard;
        EXPECT_EQ(GetStreamTypeIcon(c.typeAndFlags, c.descriptorKind, c.standard), c.icon)
            << std::hex << c.typeAndFlags << " kind " << c.descriptorKind << " std " << c.standard;
    }
}

TEST(ServiceTypeIcon, Table)
{
    // Several service types share one icon, for example 1, 17, 22 and 25. The last three rows, 0,
    // 31 and -1, cover the fallback icon 6, including a negative type.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {1, 33}, {17, 33}, {22, 33}, {25, 33}, {2, 35}, {10, 35}, {3, 37}, {4, 39}, {5, 39}, {23, 39},
        {24, 39}, {26, 39}, {27, 39}, {6, 41}, {11, 41}, {12, 43}, {0, 6}, {31, 6}, {-1, 6},
    };
    for (const auto& [type, icon] : cases) {
        EXPECT_EQ(GetServiceTypeIcon(type), icon) << type;
    }
}

TEST(StateIcon, Table)
{
    struct Case {
        std::int32_t icon, state, result;
    };
    // Two patterns are checked. Icons 9, 13 and 17 move on by the state, so 13 in state 3 gives
    // 16. Icons 6, 31 and 43 have one alternative that serves different states: 6 gives 7 in
    // states 1 and 3, and 43 in state 3 gives 44. Icons 8, 22 and 45 come back unchanged, and 22
    // is itself what 21 turns into, so applying state 1 twice does not move it further. State 0
    // leaves the icon as it is.
    const Case cases[] = {
        {9, 2, 11}, {33, 1, 34}, {8, 2, 8},  {9, 0, 9},   {6, 1, 7},   {6, 3, 7},  {13, 1, 14},
        {13, 3, 16}, {17, 2, 19}, {21, 1, 22}, {43, 3, 44}, {22, 1, 22}, {45, 1, 45}, {31, 2, 32},
        {9, 4, 9},   // no image for a state beyond 3
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetStateIcon(c.icon, c.state), c.result) << c.icon << "/" << c.state;
    }
}

TEST(FormatIsdbLayers, Table)
{
    // 0x0E sets the three bits for A, B and C; 0x21 sets the two for NULL-TPS and IIP.
    EXPECT_EQ(FormatIsdbLayers(0x0E), u"A, B, C");
    EXPECT_EQ(FormatIsdbLayers(0x21), u"NULL-TPS, IIP");
    // No bits and an unnamed bit are told apart: 0 gives a question mark, 0x10 an empty text. In
    // 0x7F that bit adds nothing, which leaves 0x40 for Others.
    EXPECT_EQ(FormatIsdbLayers(0), u"?");
    EXPECT_EQ(FormatIsdbLayers(0x10), u"");
    EXPECT_EQ(FormatIsdbLayers(0x7F), u"A, B, C, NULL-TPS, IIP, Others");
}

TEST(AudioChannelLayoutName, Table)
{
    // Different codes may share a name: 1 and 24 are both Stereo, 4 and 23 both Mono. Codes 0 and
    // 41 give a dash, and 41 comes right after the named code 40.
    const std::pair<std::int32_t, std::u16string> cases[] = {
        {1, u"Stereo"},  {24, u"Stereo"}, {4, u"Mono"}, {23, u"Mono"}, {2, u"Joint Stereo"},
        {27, u"5.1 (L,C,R,Ls,Rs,LFE)"}, {31, u"7.1 (L,C,R,Lw,Rw,Ls,Rs,LFE)"},
        {38, u"Left, Center, Right, Surround, Rear"}, {40, u"7+1"}, {0, u"-"}, {41, u"-"},
    };
    for (const auto& [code, name] : cases) {
        EXPECT_EQ(GetAudioChannelLayoutName(code), name) << code;
    }
}

TEST(AacObjectTypeName, Table)
{
    struct Case {
        std::int32_t type, extension;
        std::u16string name;
    };
    // The extension adds its suffix independently of the type: 29 gives PS, 5 gives SBR, 0
    // nothing. The last row shows that even a reserved type keeps the suffix. Types 10, 11 and 18
    // are gaps inside the range, 42 and -1 lie outside it, and type 0 has a name of its own.
    const Case cases[] = {
        {2, 29, u"AAC LC (+ PS)"}, {2, 5, u"AAC LC (+ SBR)"}, {2, 0, u"AAC LC"}, {0, 0, u"Null"},
        {16, 0, u"Algorithmic Synthesis and Audio FX"}, {31, 0, u"(escape)"}, {41, 0, u"SMR Main"},
        {10, 0, u"reserved"}, {11, 0, u"reserved"}, {18, 0, u"reserved"}, {42, 0, u"reserved"},
        {-1, 0, u"reserved"}, {42, 5, u"reserved (+ SBR)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetAacObjectTypeName(c.type, c.extension), c.name) << c.type;
    }
}

TEST(TransferCharacteristicsName, Table)
{
    EXPECT_EQ(GetTransferCharacteristicsName(6), u"BT.709 (BT.2020 10bit)");
    EXPECT_EQ(GetTransferCharacteristicsName(12), u"PQ");
    EXPECT_EQ(GetTransferCharacteristicsName(14), u"HLG");
    // An unnamed code appears in the text in decimal with its sign. 3 and 13 are gaps between
    // named codes.
    EXPECT_EQ(GetTransferCharacteristicsName(13), u"Reserved (13)");
    EXPECT_EQ(GetTransferCharacteristicsName(3), u"Reserved (3)");
    EXPECT_EQ(GetTransferCharacteristicsName(-5), u"Reserved (-5)");
}

TEST(CodecName, ByKindElseTheFourCharacterCode)
{
    // The characters are packed with the first one in the highest byte: 0x61, 0x76, 0x63, 0x31.
    const std::uint32_t avc1 = 0x61766331;  // "avc1"
    struct Case {
        std::int32_t kind;
        std::u16string name;
    };
    // Every row carries the same character code, so a differing result can come only from the
    // kind. A known kind wins over the code, as kind 1 shows with Audio. The first four kinds are
    // not known and fall back to the code, among them 0 and a negative one.
    const Case cases[] = {
        {25, u"avc1"}, {0, u"avc1"}, {-3, u"avc1"}, {20, u"avc1"}, {10, u"AVC"}, {1, u"Audio"},
        {2, u"MPEG"},  {9, u"MPEG"}, {3, u"MPEG-H"}, {6, u"E-AC3"}, {15, u"HE-AAC"}, {18, u"AVS3"}, {19, u"AVS3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetCodecName(CodecsEntry{avc1, c.kind, u""}), c.name) << c.kind;
    }
}

TEST(CodecName, SupportedCodecs)
{
    // The character code is 0 in each entry, so the answer rests on the kind alone.
    auto entries = [](std::initializer_list<std::int32_t> kinds) {
        std::vector<CodecsEntry> list;
        for (std::int32_t kind : kinds) {
            list.push_back(CodecsEntry{0, kind, u""});
        }
        return list;
    };
    EXPECT_FALSE(HasSupportedCodec(entries({})));
    EXPECT_FALSE(HasSupportedCodec(entries({5, 6, 11, 13, 16})));
    // Kind 5 is refused in the list above and stands first here, so a supported entry must be
    // found even when it is not the first. An empty list counts as unsupported.
    for (std::int32_t kind : {3, 7, 10, 12, 14, 15}) {
        EXPECT_TRUE(HasSupportedCodec(entries({5, kind}))) << kind;
    }
}

TEST(ModulationNames, KeepTheirSpellingAndBlanks)
{
    EXPECT_EQ(GetInterleavingName(3), u"I=64  J=2");
    EXPECT_EQ(GetInterleavingName(9), u"I=8   J=16");
    EXPECT_EQ(GetInterleavingName(1), u"I=128 J=1D");
    // The codes are not contiguous: 4096 has a name while 11 does not.
    EXPECT_EQ(GetInterleavingName(4096), u"In-depth");
    EXPECT_EQ(GetInterleavingName(11), u"Unknown");
    EXPECT_EQ(GetCodeRateName(2), u"3/4");
    EXPECT_EQ(GetCodeRateName(37), u"77/90");
    EXPECT_EQ(GetCodeRateName(8), u"Unknown");
    EXPECT_EQ(GetS2xConstellationName(0x43), u"256-APSK-L");
    EXPECT_EQ(GetS2xConstellationName(0x24), u"Unknown");
    // The code is not the constellation size: 48 stands for 64-QAM.
    EXPECT_EQ(GetConstellationName(48), u"64-QAM");
    EXPECT_EQ(GetConstellationName(2), u"Unknown");
}

TEST(ModulationNames, Atsc3PhysicalLayer)
{
    EXPECT_EQ(GetAtsc3BandwidthName(3), u">8 MHz");
    EXPECT_EQ(GetAtsc3FftSizeName(2), u"32K");
    // Zero is no valid code for the guard interval or the L1 FEC mode, hence the Unknown for 0 in
    // both.
    EXPECT_EQ(GetAtsc3GuardIntervalName(12), u"12_4864");
    EXPECT_EQ(GetAtsc3GuardIntervalName(0), u"Unknown");
    EXPECT_EQ(GetAtsc3PilotPatternName(7), u"DX=32");
    EXPECT_EQ(GetAtsc3L1FecModeName(7), u"Mode 7");
    EXPECT_EQ(GetAtsc3L1FecModeName(0), u"Unknown");
    EXPECT_EQ(GetAtsc3PaprReductionName(3), u"TR+ACE");
    EXPECT_EQ(GetAtsc3FrameLengthModeName(1), u"Symbol aligned");
    // Codes 3 here and 4 for the time info come directly after named ones and check the upper end.
    EXPECT_EQ(GetAtsc3ReducedCarriersName(2), u"K=2");
    EXPECT_EQ(GetAtsc3ReducedCarriersName(3), u"Unknown");
    EXPECT_EQ(GetAtsc3TimeInfoName(3), u"Time in nanoseconds");
    EXPECT_EQ(GetAtsc3TimeInfoName(4), u"Unknown");
}

}  // namespace

}  // namespace NamesTestLocal
