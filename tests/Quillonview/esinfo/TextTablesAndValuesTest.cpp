// The audio text tables, the tree-node value builders and their number formatters.

#include "Quillonview/esinfo/AudioTextTables.h"
#include "Quillonview/esinfo/TreeNodeValues.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace TextTablesAndValuesTestLocal {

// The cases sit at the edges of the table: 32 carries its number in its text, 43 to 125 read plain
// "Reserved", 126 has a text of its own, and an index outside 0 to 127, such as 128 or -1, gives
// the same texts as 127.
TEST(AudioTextTables, SpeakerPositionsByIndex)
{
    const std::pair<std::int32_t, std::pair<const char*, const char*>> cases[] = {
        {0, {"L", "Left front"}},        {32, {"-", "Reserved (32)"}}, {36, {"LFE3", "Low frequency enhancement 3"}},
        {42, {"Rbs", "Right back surround"}}, {43, {"-", "Reserved"}},   {44, {"-", "Reserved"}},
        {45, {"-", "Reserved"}},         {125, {"-", "Reserved"}},     {126, {"Expl", "Explicit position (see text)"}},
        {127, {"?", "Unknown / undefined"}}, {128, {"?", "Unknown / undefined"}}, {255, {"?", "Unknown / undefined"}},
        {-1, {"?", "Unknown / undefined"}}};
    for (const auto& [index, texts] : cases) {
        const SpeakerPositionName& row = GetSpeakerPosition(index);
        // The texts are C strings, so STREQ compares characters where EXPECT_EQ would compare
        // pointers.
        EXPECT_STREQ(row.label, texts.first) << index;
        EXPECT_STREQ(row.name, texts.second) << index;
    }
    // Rows 0..43 stand at their own positions.
    for (std::size_t i = 0; i <= 43; ++i) {
        // Reads the table directly, not through GetSpeakerPosition: a row inserted or removed
        // among these 44 shifts the ones after it and fails here.
        EXPECT_EQ(SpeakerPositionNames[i].index, static_cast<std::int32_t>(i));
    }
}

TEST(AudioTextTables, ChannelConfigurationsAndTheirSpeakerLists)
{
    for (const ChannelConfigurationName& row : ChannelConfigurationNames) {
        SCOPED_TRACE(row.index);
        // The label-by-label comparison does not suit these rows: 8, for instance, pairs the
        // single label "1+1" with the lines Channel1 and Channel2. Their texts are checked one by
        // one after the loop.
        if (row.index == 0 || row.index == 8 || row.index == 21) {
            continue;
        }
        // Every speaker line starts with the label the label list gives at its place.
        std::istringstream labels(row.labels);
        // Labels are split at white space but speakers at line ends, because a speaker line holds
        // a label followed by further words.
        std::istringstream speakers(row.speakers);
        std::string label;
        std::string line;
        int count = 0;
        while (std::getline(speakers, line)) {
            // ASSERT leaves the test when the labels run out first, as there would be no label
            // left to compare the line with.
            ASSERT_TRUE(labels >> label);
            // A line without a space is compared whole, since find then gives npos and substr
            // takes everything.
            EXPECT_EQ(line.substr(0, line.find(' ')), label);
            ++count;
        }
        // No label may be left over; with the assertion in the loop this makes both lists equally
        // long.
        EXPECT_FALSE(labels >> label);
        // 22 full-range channels and 2 low-frequency ones make 24 speaker lines.
        if (row.index == 13) {
            EXPECT_STREQ(row.shortName, "22.2");
            EXPECT_EQ(count, 24);
        }
    }
    // Indexes without a row of their own share the texts of 21, so the short name says "(21)" even
    // when 22 or -1 was asked for.
    for (const std::int32_t index : {21, 22, 63, -1}) {
        const ChannelConfigurationName& row = GetChannelConfiguration(index);
        EXPECT_STREQ(row.shortName, "reserved (21)");
        EXPECT_STREQ(row.labels, "");
        EXPECT_STREQ(row.speakers, "");
    }
    EXPECT_STREQ(GetChannelConfiguration(8).labels, "1+1");
    EXPECT_STREQ(GetChannelConfiguration(8).speakers, "Channel1\nChannel2");
    EXPECT_STREQ(GetChannelConfiguration(0).speakers, "any setup");
}

// Values 1 to 20 hold four profiles of five levels each: 12 gives (12 - 1) / 5 = 2, the third
// profile, and (12 - 1) % 5 + 1 = 2, so "Low complexity L2". Outside that range the text carries
// the number asked for, negative ones included.
TEST(AudioTextTables, ProfileLevelAndContentKind)
{
    EXPECT_EQ(GetProfileLevelName(0), u"Reserved (0)");
    EXPECT_EQ(GetProfileLevelName(12), u"Low complexity L2");
    EXPECT_EQ(GetProfileLevelName(20), u"Baseline profile L5");
    EXPECT_EQ(GetProfileLevelName(21), u"Reserved for future profile definition (21)");
    EXPECT_EQ(GetProfileLevelName(-3), u"Reserved for future profile definition (-3)");
    const std::tuple<std::int32_t, std::u16string, std::u16string> profiles[] = {
        {12, u"Low complexity", u"L2"}, {1, u"Main", u"L1"}, {10, u"High", u"L5"},
        {0, u"Reserved (0)", u"-"},     {25, u"Reserved (25)", u"-"}};
    for (const auto& [indication, profile, level] : profiles) {
        EXPECT_EQ(GetMpeghProfileName(indication), profile) << indication;
        EXPECT_EQ(GetMpeghLevelName(indication), level) << indication;
    }
    for (int p = 1; p <= 20; ++p) {
        // For p = 7 the level is 6 % 5 + 1 = 2, so "L2". The sum with u'0' is an int, and the cast
        // turns it back into one character to append.
        EXPECT_EQ(std::u16string(MpeghLevelNames[static_cast<std::size_t>(p)]),
                  std::u16string(u"L") + static_cast<char16_t>(u'0' + (p - 1) % 5 + 1));
    }
    EXPECT_EQ(GetMpeghContentKindName(0), u"Not defined");
    EXPECT_EQ(GetMpeghContentKindName(9), u"Audio description / visually impaired");
    for (const std::int32_t kind : {13, 14, 15}) {
        EXPECT_EQ(GetMpeghContentKindName(kind), u"Reserved") << kind;
    }
}

TEST(TreeNodeValues, ColumnsFlagsAndStyles)
{
    struct Case {
        const char* name;
        GenTreeItem item;
        std::u16string label, value, unit;
        bool labelBold, valueBold;
        std::uint32_t labelColour;
        std::uint32_t flags;
    };
    // One bit pattern goes through both byte builders: unsigned it is 200, signed it is 200 - 256
    // = -56.
    const std::uint8_t byte = 0xC8;
    const std::int8_t signedByte = static_cast<std::int8_t>(0xC8);
    // The largest 32-bit and 64-bit values show that the builders print them unsigned and without
    // losing digits; read as signed, both would come out as -1.
    const std::uint32_t all = 0xFFFFFFFFu;
    const std::uint64_t big = 18446744073709551615ull;
    const std::uint32_t grey = GenTreeColour::Label;
    const std::uint32_t blue = GenTreeColour::Value;
    // A value or unit that is not empty gets two leading spaces, while an empty one stays empty. A
    // count of 0 is still shown as "(0)", but -1 leaves the column blank. Title and section nodes
    // differ from the others in their flags.
    const Case cases[] = {
        {"u8", MakeValueNodeU8(u"Gain", byte, u"dB"), u"Gain", u"  200", u"  dB", true, true, grey, 0x08000000},
        {"i8", MakeValueNodeI8(u"Gain", signedByte), u"Gain", u"  -56", u"", true, true, grey, 0x08000000},
        {"int", MakeValueNodeInt(u"N", all), u"N", u"  4294967295", u"", true, true, grey, 0x08000000},
        {"u64", MakeValueNodeU64(u"N", big), u"N", u"  18446744073709551615", u"", true, true, grey, 0x08000000},
        {"text", MakeValueNodeText(u"Mode", u"Contribution mode"), u"Mode", u"  Contribution mode", u"", true, true,
         grey, 0x08000000},
        {"empty text", MakeValueNodeText(u"Mode", u"", u""), u"Mode", u"", u"", true, true, grey, 0x08000000},
        {"utf8", MakeValueNodeUtf8(u"Name", "caf\xC3\xA9"), u"Name", u"  caf\u00E9", u"", true, true, grey, 0x08000000},
        {"label value", MakeLabelValueNode(u"A", u"b"), u"A", u"  b", u"", true, true, grey, 0x08000000},
        {"count", MakeCountNode(u"Groups", 3), u"Groups", u"  (3)", u"", true, false, grey, 0x08000000},
        {"count 0", MakeCountNode(u"Groups", 0), u"Groups", u"  (0)", u"", true, false, grey, 0x08000000},
        {"count -1", MakeCountNode(u"Groups", -1), u"Groups", u"", u"", true, false, grey, 0x08000000},
        {"entry", MakeEntryNode(u"Preset 1", u"x"), u"Preset 1", u"  x", u"", true, false, blue, 0x08000000},
        {"title", MakeTitleNode(u"Group", u"id 3", u"extra"), u"Group", u"  id 3", u"  extra", true, false, blue,
         0x10000000},
        {"section", MakeSectionNode(u"Presets"), u"Presets", u"", u"", true, false, grey, 0x10000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.item.m_column[0].m_text, c.label);
        EXPECT_EQ(c.item.m_column[1].m_text, c.value);
        EXPECT_EQ(c.item.m_column[2].m_text, c.unit);
        EXPECT_EQ(c.item.m_column[0].m_bold, c.labelBold);
        EXPECT_EQ(c.item.m_column[1].m_bold, c.valueBold);
        // The unit column is never bold, and image and user value are the same for each builder,
        // so these are fixed here and not part of Case.
        EXPECT_FALSE(c.item.m_column[2].m_bold);
        EXPECT_EQ(c.item.m_column[0].m_colour, c.labelColour);
        EXPECT_EQ(c.item.m_flags, c.flags);
        EXPECT_EQ(c.item.m_image, 1);
        EXPECT_EQ(c.item.m_userValue, 0);
    }
}

TEST(TreeNodeValues, NumberFormatters)
{
    // Trailing zeros and a bare decimal point are dropped, and negative zero loses its sign. The
    // fractions are exact in binary, so rounding cannot disturb the expected texts.
    const std::pair<double, std::u16string> plain[] = {
        {1.5, u"1.5"}, {-45.0, u"-45"}, {0.25, u"0.25"}, {-0.0, u"0"}, {0.0, u"0"}, {100.0, u"100"}, {-3.125, u"-3.125"}};
    for (const auto& [value, text] : plain) {
        EXPECT_EQ(FormatNumber(value), text) << value;
    }
    // Zero counts as positive here: -0.0 gives "+0", not "-0".
    const std::pair<double, std::u16string> signedCases[] = {{6.0, u"+6"}, {-0.0, u"+0"}, {-3.0, u"-3"}, {0.5, u"+0.5"}};
    for (const auto& [value, text] : signedCases) {
        EXPECT_EQ(FormatSignedNumber(value), text) << value;
    }
    // A very large number appears in exponent form and keeps its zeros, unlike 100.0, which gives
    // "100"; the signed formatter only puts the plus in front.
    EXPECT_EQ(FormatNumber(1e300), u"1.000000e+300");
    EXPECT_EQ(FormatSignedNumber(1e300), u"+1.000000e+300");
}

}  // namespace TextTablesAndValuesTestLocal
