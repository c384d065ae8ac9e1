/*
 * Holds the display texts for loudspeaker, channel layout and MPEG-H codes and turns raw code
 * numbers into them. The lookups use the code as an array position and never search, so the order
 * of the rows carries the meaning. Codes outside a table are folded into a reserved, unknown or
 * dash text, so callers need no range check of their own. The speaker and channel lookups return
 * references into the constant tables; the others build a new UTF-16 string.
 */
#include "Quillonview/esinfo/AudioTextTables.h"

#include "Quillonview/foundation/TempString.h"

// Rows up to 43 must stay at the position equal to their index, because GetSpeakerPosition indexes
// by position. The last two rows break that rule, since 44 to 125 have no rows. The size is fixed
// in the type: a forgotten row would still compile and leave a last row with null texts, while an
// extra one would not compile.
const std::array<SpeakerPositionName, 46> SpeakerPositionNames = {{
    {0, "L", "Left front"},
    {1, "R", "Right front"},
    {2, "C", "Centre front"},
    {3, "LFE", "Low frequency enhancement"},
    {4, "Ls", "Left surround"},
    {5, "Rs", "Right surround"},
    {6, "Lc", "Left front centre"},
    {7, "Rc", "Right front centre"},
    {8, "Lsr", "Rear surround left"},
    {9, "Rsr", "Rear surround right"},
    {10, "Cs", "Rear centre"},
    {11, "Lsd", "Left surround direct"},
    {12, "Rsd", "Right surround direct"},
    {13, "Lss", "Left side surround"},
    {14, "Rss", "Right side surround"},
    {15, "Lw", "Left wide front"},
    {16, "Rw", "Right wide front"},
    {17, "Lv", "Left front vertical height"},
    {18, "Rv", "Right front vertical height"},
    {19, "Cv", "Centre front vertical height"},
    {20, "Lvr", "Left surround vertical height rear"},
    {21, "Rvr", "Right surround vertical height rear"},
    {22, "Cvr", "Centre vertical height rear"},
    {23, "Lvss", "Left vertical height side surround"},
    {24, "Rvss", "Right vertical height side surround"},
    {25, "Ts", "Top centre surround"},
    {26, "LFE2", "Low frequency enhancement 2"},
    {27, "Lb", "Left front vertical bottom"},
    {28, "Rb", "Right front vertical bottom"},
    {29, "Cb", "Centre front vertical bottom"},
    {30, "Lvs", "Left vertical height surround"},
    {31, "Rvs", "Right vertical height surround"},
    {32, "-", "Reserved (32)"},
    {33, "-", "Reserved (33)"},
    {34, "-", "Reserved (34)"},
    {35, "-", "Reserved (35)"},
    {36, "LFE3", "Low frequency enhancement 3"},
    {37, "Leos", "Left edge of screen"},
    {38, "Reos", "Right edge of screen"},
    {39, "Hwbcal", "Half-way between centre of screen and left edge of screen"},
    {40, "Hwbcar", "Half-way between centre of screen and right edge of screen"},
    {41, "Lbs", "Left back surround"},
    {42, "Rbs", "Right back surround"},
    {43, "-", "Reserved"},
    {126, "Expl", "Explicit position (see text)"},
    {127, "?", "Unknown / undefined"},
}};

// The labels and speaker lines of a row list the same loudspeakers in the same order: row 9 has "L
// R Cs" and one line each for L, R and Cs. Row 8 differs, with "1+1" beside two channel lines, and
// rows 0 and 21 have no labels. The texts are independent of SpeakerPositionNames; row 15 writes
// LFE1 where that table has LFE. Adjacent literals join without a separator, so a text continued
// on the next source line needs its own newline escape.
const std::array<ChannelConfigurationName, 22> ChannelConfigurationNames = {{
    {0, "-", "", "any setup"},
    {1, "Mono", "C", "C Centre front"},
    {2, "2.0", "L R", "L Left front\nR Right front"},
    {3, "3.0", "C L R", "C Centre front\nL Left front\nR Right front"},
    {4, "LRCS", "C L R Cs", "C Centre front\nL Left front\nR Right front\nCs Rear centre"},
    {5, "5.0", "C L R Ls Rs", "C Centre front\nL Left front\nR Right front\nLs Left surround\nRs Right surround"},
    {6, "5.1", "C L R Ls Rs LFE",
     "C Centre front\nL Left front\nR Right front\nLs Left surround\nRs Right surround\nLFE Low-frequency effects"},
    {7, "7.1(5/2)", "C Lc Rc L R Ls Rs LFE",
     "C Centre front\nLc Left front centre\nRc Right front centre\nL Left front\nR Right front\nLs Left surround\n"
     "Rs Right surround\nLFE Low-frequency effects"},
    {8, "Dual", "1+1", "Channel1\nChannel2"},
    {9, "3.0Surr", "L R Cs", "L Left front\nR Right front\nCs Rear centre"},
    {10, "Quad", "L R Ls Rs", "L Left front\nR Right front\nLs Left surround\nRs Right surround"},
    {11, "5.1/Back", "C L R Ls Rs Cs LFE",
     "C Centre front\nL Left front\nR Right front\nLs Left surround\nRs Right surround\nCs Rear centre\n"
     "LFE Low-frequency effects"},
    {12, "7.1(3/4)", "C L R Ls Rs Lsr Rsr LFE",
     "C Centre front\nL Left front\nR Right front\nLs Left surround\nRs Right surround\nLsr Rear surround left\n"
     "Rsr Rear surround right\nLFE Low-frequency effects"},
    {13, "22.2", "C Lc Rc L R Lss Rss Lsr Rsr Cs LFE LFE2 Cv Lv Rv Lvss Rvss Ts Lvr Rvr Cvr Cb Lb Rb",
     "C Centre front\nLc Left front centre\nRc Right front centre\nL Left front\nR Right front\n"
     "Lss Left side surround\nRss Right side surround\nLsr Rear left surround\nRsr Rear right surround\n"
     "Cs Rear centre\nLFE Left front LFE\nLFE2 Right front LFE\nCv Centre front vertical height\n"
     "Lv Left front vertical height\nRv Right front vertical height\nLvss Left vertical height side surround\n"
     "Rvss Right vertical height side surround\nTs Top centre surround\nLvr Left surround vertical height rear\n"
     "Rvr Right surround vertical height rear\nCvr Centre vertical height rear\nCb Centre front vertical bottom\n"
     "Lb Left front vertical bottom\nRb Right front vertical bottom"},
    {14, "5.1/2H", "C L R Ls Rs LFE Lv Rv",
     "C Centre front\nL Left front\nR Right front\nLs Left surround\nRs Right surround\nLFE Low-frequency effects\n"
     "Lv Left front vertical height\nRv Right front vertical height"},
    {15, "7.2/3H", "C L R Lss Rss Ls Rs Lv Rv Cvr LFE1 LFE2",
     "C Centre front\nL Left front\nR Right front\nLss Left side surround\nRss Right side surround\n"
     "Ls Left surround\nRs Right surround\nLv Left front vertical height\nRv Right front vertical height\n"
     "Cvr Centre vertical height rear\nLFE1 Low-frequency effects 1\nLFE2 Low-frequency effects 2"},
    {16, "5.1/4H", "C L R Ls Rs LFE Lv Rv Lvs Rvs",
     "C Centre front\nL Left front\nR Right front\nLs Left surround\nRs Right surround\nLFE Low-frequency effects\n"
     "Lv Left front vertical height\nRv Right front vertical height\nLvs Left vertical height surround\n"
     "Rvs Right vertical height surround"},
    {17, "5.1/6H", "C L R Ls Rs LFE Lv Rv Cv Lvs Rvs Ts",
     "C Centre front\nL Left front\nR Right front\nLs Left surround\nRs Right surround\nLFE Low-frequency effects\n"
     "Lv Left front vertical height\nRv Right front vertical height\nCv Centre front vertical height\n"
     "Lvs Left vertical height surround\nRvs Right vertical height surround\nTs Top centre surround"},
    {18, "7.1/6H", "C L R Ls Rs Lbs Rbs LFE Lv Rv Cv Lvs Rvs Ts",
     "C Centre front\nL Left front\nR Right front\nLs Left surround\nRs Right surround\nLbs Left back surround\n"
     "Rbs Right back surround\nLFE Low-frequency effects\nLv Left front vertical height\n"
     "Rv Right front vertical height\nCv Centre front vertical height\nLvs Left vertical height surround\n"
     "Rvs Right vertical height surround\nTs Top centre surround"},
    {19, "7.1/4H", "C L R Lss Rss Lsr Rsr LFE Lv Rv Lvr Rvr",
     "C Centre front\nL Left front\nR Right front\nLss Left side surround\nRss Right side surround\n"
     "Lsr Rear surround left\nRsr Rear surround right\nLFE Low-frequency effects\nLv Left front vertical height\n"
     "Rv Right front vertical height\nLvr Left surround vertical height rear\nRvr Right surround vertical height rear"},
    {20, "9.1/4H", "C Leos Reos L R Lss Rss Lsr Rsr LFE Lv Rv Lvs Rvs",
     "C Centre front\nLeos Left edge of screen\nReos Right edge of screen\nL Left front\nR Right front\n"
     "Lss Left side surround\nRss Right side surround\nLsr Rear surround left\nRsr Rear surround right\n"
     "LFE Low-frequency effects\nLv Left front vertical height\nRv Right front vertical height\n"
     "Lvs Left vertical height surround\nRvs Right vertical height surround"},
    {21, "reserved (21)", "", ""},
}};

// After the reserved row come four profiles of five levels each: Main from 1, High from 6, Low
// complexity from 11, Baseline from 16. The size of this array is also the bound that
// GetMpeghProfileName and GetMpeghLevelName test against, so the three arrays must grow together
// or those two could read past their own end.
const std::array<const char16_t*, 21> MpeghProfileLevelNames = {
    u"Reserved (0)",        u"Main L1",             u"Main L2",             u"Main L3",
    u"Main L4",             u"Main L5",             u"High L1",             u"High L2",
    u"High L3",             u"High L4",             u"High L5",             u"Low complexity L1",
    u"Low complexity L2",   u"Low complexity L3",   u"Low complexity L4",   u"Low complexity L5",
    u"Baseline profile L1", u"Baseline profile L2", u"Baseline profile L3", u"Baseline profile L4",
    u"Baseline profile L5"};

const std::array<const char16_t*, 21> MpeghProfileNames = {
    u"",     u"Main",           u"Main",           u"Main",           u"Main",           u"Main",
    u"High", u"High",           u"High",           u"High",           u"High",           u"Low complexity",
    u"Low complexity", u"Low complexity", u"Low complexity", u"Low complexity", u"Baseline profile",
    u"Baseline profile", u"Baseline profile", u"Baseline profile", u"Baseline profile"};

// The level half of the combined text: for n from 1 to 20 it is L followed by (n - 1) % 5 + 1, so
// 13 gives 12 % 5 + 1 = 3 and reads L3.
const std::array<const char16_t*, 21> MpeghLevelNames = {
    u"",   u"L1", u"L2", u"L3", u"L4", u"L5", u"L1", u"L2", u"L3", u"L4", u"L5",
    u"L1", u"L2", u"L3", u"L4", u"L5", u"L1", u"L2", u"L3", u"L4", u"L5"};

// The last row doubles as the answer for kinds outside the table, so "Reserved" has to stay last,
// and the 13 in GetMpeghContentKindName has to move with it.
const std::array<const char16_t*, 14> MpeghContentKindNames = {
    u"Undefined", u"Complete main", u"Dialogue",        u"Music",           u"Effect",
    u"Mixed",     u"LFE",           u"Voiceover",       u"Spoken subtitle", u"Audio description / visually impaired",
    u"Commentary", u"Hearing impaired", u"Emergency",   u"Reserved"};

const SpeakerPositionName& GetSpeakerPosition(std::int32_t index)
{
    // The cast sends negative values to the top of the unsigned range: -1 becomes 4294967295,
    // fails both range tests and ends at the unknown row. Compared as signed, it would pass the
    // first test and read before the array.
    const std::uint32_t i = static_cast<std::uint32_t>(index);
    if (i <= 43) {
        return SpeakerPositionNames[i];
    }
    // Codes 44 to 125 share the row of 43, so the index member of the result can differ from the
    // code asked for: 100 returns a row whose index is 43.
    if (i <= 125) {
        return SpeakerPositionNames[43];
    }
    return SpeakerPositionNames[i == 126 ? 44 : 45];
}

const ChannelConfigurationName& GetChannelConfiguration(std::int32_t index)
{
    // With the size cast to a signed type, both tests compare signed numbers. 22 and -1 both
    // become 21, and the row then reads "reserved (21)" whatever number was asked for.
    if (index < 0 || index >= static_cast<std::int32_t>(ChannelConfigurationNames.size())) {
        index = 21;
    }
    return ChannelConfigurationNames[static_cast<std::size_t>(index)];
}

std::u16string GetProfileLevelName(std::int32_t indication)
{
    // 0 is accepted here because row 0 has a text of its own, unlike in the two split lookups
    // below.
    if (indication >= 0 && indication < static_cast<std::int32_t>(MpeghProfileLevelNames.size())) {
        return MpeghProfileLevelNames[static_cast<std::size_t>(indication)];
    }
    // The text is copied into the result within one expression, while the temporary that formats
    // it still exists.
    return std::u16string(TempString(u"Reserved for future profile definition (%d)", indication).view());
}

std::u16string GetMpeghProfileName(std::int32_t indication)
{
    if (indication >= 1 && indication < static_cast<std::int32_t>(MpeghProfileLevelNames.size())) {
        return MpeghProfileNames[static_cast<std::size_t>(indication)];
    }
    return std::u16string(TempString(u"Reserved (%d)", indication).view());
}

std::u16string GetMpeghLevelName(std::int32_t indication)
{
    // The range must match the one in GetMpeghProfileName so that the two texts agree: 8 gives
    // High and L3, while 25 gives "Reserved (25)" and a dash.
    if (indication >= 1 && indication < static_cast<std::int32_t>(MpeghProfileLevelNames.size())) {
        return MpeghLevelNames[static_cast<std::size_t>(indication)];
    }
    return u"-";
}

std::u16string GetMpeghContentKindName(std::int32_t kind)
{
    // Kind 0 is answered before the table is consulted, so a change to row 0 does not show here.
    if (kind == 0) {
        return u"Not defined";
    }
    // Negatives must be caught before the cast below, which would turn -1 into a huge position.
    if (kind < 0) {
        return MpeghContentKindNames[13];
    }
    return MpeghContentKindNames[static_cast<std::size_t>(kind > 13 ? 13 : kind)];
}
